/*
 * Runs the main window content from a button press through to the saved results, with a fast fake
 * loopback device driving the sweep engine. The fixture writes four archived rows, builds
 * MainComponent on the log page and lets queued messages run. Each test presses measure through
 * the button's onClick, waits on the message loop until a ResultCollector sees the engine's
 * result, then checks the panel, control states, sorted table, rewritten archive, results-file
 * lines and alert boxes. AlertRecorder records boxes by standing in as the default look-and-feel,
 * and the last test shows that change messages from any other broadcaster are ignored.
 */
#include "ApplicationFixture.h"
#include "DisplayForWindows.h"
#include "EngineWatch.h"
#include "FakeAudioDeviceType.h"
#include "MainComponent.h"
#include "RtlTestSupport.h"

using namespace rtltest;

namespace
{
/** Notes the title and message of every alert box the framework builds while it is the default
    look-and-feel, then builds the box as usual. */
class AlertRecorder : public juce::LookAndFeel_V4
{
public:
    // Being installed and removed with the object means only boxes built during its lifetime are
    // recorded, so it must exist before the measurement starts.
    AlertRecorder() { juce::LookAndFeel::setDefaultLookAndFeel (this); }
    ~AlertRecorder() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // Records the box, then builds it as usual, so it still appears and counts as a modal
    // component.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1, const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType iconType, int numButtons, juce::Component* associatedComponent) override
    {
        boxes.push_back ({ title, message });
        return LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons, associatedComponent);
    }

    // Title and message pairs, in the order the boxes were built.
    std::vector<std::pair<juce::String, juce::String>> boxes;
};

/** The program's window content in a fresh HOME, with a fake duplex device open whose loop
    reads 768 samples (512 of loop plus one block of 256), running four times faster than real
    time, and the engine as its audio callback, as the start-up leaves them. */
class IntakeTest : public ApplicationFixture
{
protected:
    // The latencySamples every measurement from this loop should report. It falls between the
    // seeded 500 and 1000 rows.
    static constexpr int loopLatency = 768;

    void SetUp() override
    {
        // With no display the test fails here rather than being skipped.
        ASSERT_TRUE (haveDisplay) << "the alert boxes need a display";
        ApplicationFixture::SetUp();

        openFastFakeLoop();

        // openFastFakeLoop may fail an assertion. Going on would build the component with no
        // device open.
        if (HasFatalFailure())
            return;

        // Rows around the figure the loop will give, so its sorted place is in the middle.
        archiveFile().getParentDirectory().createDirectory();
        {
            // The scope ends this object before MainComponent is built, and the component starts
            // with these four rows.
            RtlResults earlier (archiveFile());

            // The minutes give distinct times in order, while the latencies are shuffled, so
            // sorting by latency gives a different order from time. Sorted, they read 100, 500,
            // 1000, 2000.
            for (const auto [minute, latency] : { std::pair (1, 2000), std::pair (2, 100), std::pair (3, 1000), std::pair (4, 500) })
            {
                auto r = typicalResult();
                r.dateTime = utcTime (2024, 1, 31, 9, minute, 0, 0);
                r.latencySamples = latency;
                earlier.rows.add (new RtlResult (r));
            }

            // Writes the four rows to the archive file that the component will load.
            earlier.toXml();
        }

        component = std::make_unique<MainComponent> (application->deviceManager, application->sweepTester, juce::File());
        component->setSize (1000, 700);
        component->showPage (WindowLayout::Page::log);
        // Lets the page switch and any queued updates finish before a test begins.
        deliverMessages();
    }

    void TearDown() override
    {
        // Boxes left on screen, such as the glitch box, are closed before the component they
        // belong to is destroyed.
        rig::dismissModalComponents();
        component = nullptr;
        // The engine is detached before the device closes, so no callback reaches it during
        // shutdown.
        application->deviceManager.removeAudioCallback (&application->sweepTester);
        application->deviceManager.closeAudioDevice();
        ApplicationFixture::TearDown();
    }

    static void deliverMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

    juce::File programFolder() const { return home.path().getChildFile (".config/Quorvel"); }
    juce::File archiveFile() const { return programFolder().getChildFile ("Log table data archive.xml"); }
    juce::File resultsFile() const { return programFolder().getChildFile ("Quorvel measurements log.txt"); }

    RtlResults& results() { return component->getIntake().getResults(); }

    // sortColumnIndex holds a position, not an id, so the test maps the header's column id to a
    // position. It returns -1 if no column has that id.
    int columnIndexWithId (int id)
    {
        for (int i = 0; i < results().columnDefinitions.size(); ++i)
            if (results().columnDefinitions.getReference (i).id == id)
                return i;

        return -1;
    }

    /** The lines after the results file's last header line. */
    juce::StringArray resultLines()
    {
        // Scans back from the end for the last line equal to the header. If there is none, header
        // stays at -1, the loop below never runs, and the result is empty. Blank lines are
        // skipped.
        const auto lines = juce::StringArray::fromLines (resultsFile().loadFileAsString());
        auto header = lines.size() - 1;

        while (header >= 0 && lines[header] != results().getRtlResultHeaderAsCsv())
            --header;
        juce::StringArray after;

        for (int i = header + 1; header >= 0 && i < lines.size(); ++i)
            if (lines[i].isNotEmpty())
                after.add (lines[i]);

        return after;
    }

    // Counts open modal components, which is how a shown alert box is detected.
    static int modalBoxes() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

    // Millisecond timestamps, used to compare the order of rows between two results lists.
    juce::Array<juce::int64> rowTimes (const juce::OwnedArray<RtlResult>& rows)
    {
        juce::Array<juce::int64> times;

        for (auto* r : rows)
            times.add (r->dateTime.toMilliseconds());

        return times;
    }

    // Worked out when the fixture is built; SetUp checks it before anything else.
    const bool haveDisplay = rig::haveDisplayForWindows();
    TemporaryFolder home;
    // Declared after home because it reads home's path while being built.
    ScopedEnvironmentVariable homeVariable { "HOME", home.path().getFullPathName().toStdString() };
    // Unsets the variable so the config folder falls back to HOME/.config, which is where
    // programFolder looks.
    ScopedEnvironmentVariable configVariable { "XDG_CONFIG_HOME", std::nullopt };
    std::unique_ptr<MainComponent> component;
};

//==============================================================================
TEST_F (IntakeTest, AValidMeasurementGoesToPanelTableArchiveAndResultsFileWithoutABox)
{
    auto& mainTab = component->getMainTab();
    auto& table = component->getLogTab().getTable().getListBox();
    auto& measureButton = mainTab.getButton (MainTab::Control::measure);
    ASSERT_EQ (results().rows.size(), 4);

    // Measured RTL ascending, through the header as a click on it would.
    table.getHeader().setSortColumnId (18, true);
    deliverMessages();
    ASSERT_EQ (results().sortColumnIndex, columnIndexWithId (18));
    ASSERT_TRUE (results().sortForwards);

    const auto archiveBefore = archiveFile().loadFileAsString();
    ASSERT_TRUE (resultLines().isEmpty());

    // Attached before the click so that the engine's single result is not missed.
    rig::ResultCollector collector (application->sweepTester);
    ASSERT_TRUE (measureButton.onClick != nullptr);
    measureButton.onClick();
    ASSERT_FALSE (measureButton.isEnabled()) << "the controls are the engine's while it measures";
    // Waits for up to 15 seconds of message-loop time.
    ASSERT_TRUE (rig::runMessageLoopUntil ([&]
                                           { return ! collector.results.empty(); },
                                           15000));
    // The collector can see the result before the intake has finished, so queued messages run once
    // more.
    deliverMessages();

    const auto latest = collector.results.front();
    ASSERT_TRUE (latest.validMeasurement);
    ASSERT_EQ (latest.latencySamples, loopLatency);

    // Panel and controls.
    EXPECT_EQ (mainTab.currentResult().dateTime, latest.dateTime);
    EXPECT_EQ (mainTab.panelTexts().rtlSamples.text, juce::String (loopLatency));
    EXPECT_TRUE (measureButton.isEnabled());
    EXPECT_TRUE (mainTab.getButton (MainTab::Control::nextSampleRate).isEnabled());
    EXPECT_TRUE (mainTab.getButton (MainTab::Control::nextBufferSize).isEnabled());

    // One row, in its place between 500 and 1000.
    ASSERT_EQ (results().rows.size(), 5);
    std::vector<int> latencies;

    for (auto* r : results().rows)
        latencies.push_back (r->latencySamples);

    // The new 768-sample row is placed in order, at index 2.
    EXPECT_EQ (latencies, (std::vector<int> { 100, 500, loopLatency, 1000, 2000 }));
    EXPECT_EQ (results().rows[2]->dateTime, latest.dateTime);

    // The archive on disk holds the same rows in the same order.
    EXPECT_NE (archiveFile().loadFileAsString(), archiveBefore);
    RtlResults archived (archiveFile());
    EXPECT_EQ (rowTimes (archived.rows), rowTimes (results().rows));

    // The table knows of the new row: its list is five rows tall.
    EXPECT_EQ (table.getViewport()->getViewedComponent()->getHeight(), 5 * table.getRowHeight());

    // One result line, the row's CSV.
    const auto lines = resultLines();
    ASSERT_EQ (lines.size(), 1) << resultsFile().loadFileAsString();
    EXPECT_EQ (lines[0], results().rtlResultToCsv (results().rows[2]));

    EXPECT_EQ (modalBoxes(), 0) << "a valid measurement raises no box";
}

TEST_F (IntakeTest, AGlitchedMeasurementIsKeptAndWarnsWithItsBox)
{
    AlertRecorder alerts;
    rig::ResultCollector collector (application->sweepTester);
    component->getMainTab().getButton (MainTab::Control::measure).onClick();

    auto* device = rig::currentFakeDevice (application->deviceManager);
    ASSERT_NE (device, nullptr);
    // Waits until the sweep is under way, so the xrun count changes during the measurement.
    ASSERT_TRUE (device->waitForMoreBlocks (2, 5000));
    device->setXRunCount (1);

    ASSERT_TRUE (rig::runMessageLoopUntil ([&]
                                           { return ! collector.results.empty(); },
                                           15000));
    deliverMessages();

    ASSERT_TRUE (collector.results.front().xRunOccurred);
    // The glitched result is still stored and logged; only the box differs.
    EXPECT_EQ (results().rows.size(), 5) << "a glitched attempt is a row like any other";
    EXPECT_EQ (resultLines().size(), 1);

    ASSERT_EQ (alerts.boxes.size(), 1u);
    EXPECT_EQ (alerts.boxes[0].first, "Buffer under/overrun detected");
    EXPECT_EQ (alerts.boxes[0].second, "Audio is glitching, try changing the buffer size");
    EXPECT_EQ (modalBoxes(), 1) << "the box is on screen until answered";
}

TEST_F (IntakeTest, AChangeMessageFromAnotherBroadcasterChangesNothing)
{
    auto& mainTab = component->getMainTab();
    // Disabled first, so a stray message that enabled the controls would show up below.
    mainTab.setGUIEnabled (false);
    const auto archiveBefore = archiveFile().loadFileAsString();
    const auto resultsBefore = resultsFile().loadFileAsString();
    const auto panelBefore = mainTab.panelTexts().rtlSamples.text;

    juce::ChangeBroadcaster stranger;
    stranger.addChangeListener (component.get());
    // Synchronous, so the component handles the message before the checks.
    stranger.sendSynchronousChangeMessage();
    stranger.removeChangeListener (component.get());
    deliverMessages();

    EXPECT_EQ (results().rows.size(), 4);
    EXPECT_EQ (archiveFile().loadFileAsString(), archiveBefore);
    EXPECT_EQ (resultsFile().loadFileAsString(), resultsBefore);
    // The current result keeps its default-constructed value.
    EXPECT_EQ (mainTab.currentResult().latencySamples, RtlResult().latencySamples);
    EXPECT_EQ (mainTab.panelTexts().rtlSamples.text, panelBefore);
    EXPECT_FALSE (mainTab.getButton (MainTab::Control::measure).isEnabled()) << "the controls stay as they were";
    EXPECT_EQ (modalBoxes(), 0);
}
} // namespace
