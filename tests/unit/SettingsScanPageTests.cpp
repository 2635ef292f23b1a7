/*
 * Tests SettingsScanPage on a fake audio device: which sample rates and buffer sizes it offers and
 * ticks, when its buttons are enabled, and a whole sweep with its single summary and export. It
 * also covers the JACK case, where changing the server's buffer size needs the user's consent. The
 * ScanPage fixture wires a real AudioDeviceManager and SweepTester to a ResultIntake, listening
 * for the engine's change messages and passing each result to the intake. It replaces the page's
 * onAttemptResult, showSummary and, on JACK, askFirst callbacks with recorders, so tests can count
 * rows and summaries and answer the question themselves. Tests click the page's controls and pump
 * the message loop between steps.
 */
#include "EngineWatch.h"
#include "FakeAudioDeviceType.h"
#include "LookAndFeel.h"
#include "RtlTestSupport.h"
#include "SettingsScanPage.h"

#include <gtest/gtest.h>

namespace
{
rig::FakeDeviceSettings deviceOfThreeBuffers()
{
    rig::FakeDeviceSettings settings;
    settings.sampleRates = { 44100.0, 48000.0 };
    settings.bufferSizes = { 128, 256, 512 };
    settings.defaultSampleRate = 48000.0;
    settings.defaultBufferSize = 256;
    settings.speed = 4.0;
    // The third argument, the open count, is ignored, so every open loops back after two buffers.
    settings.figuresAtOpen = [] (double, int bufferSize, int)
    {
        rig::FakeOpenFigures figures;
        figures.reportedInputLatency = bufferSize;
        figures.reportedOutputLatency = 2 * bufferSize;
        figures.loopDelay = 2 * bufferSize;
        return figures;
    };
    return settings;
}

/** The page on a fake device, with an intake that takes the engine's results as the window's
    does (the page claims them while its runner awaits one), the attempts counted instead of
    taken, and a summary that is counted instead of shown. */
class ScanPage : public testing::Test,
                 private juce::ChangeListener
{
protected:
    // Delegates to the two-argument form, which subclasses call with another type name and other
    // settings.
    ScanPage()
        : ScanPage ("Fake Audio", deviceOfThreeBuffers())
    {
    }

    ScanPage (const juce::String& typeName, const rig::FakeDeviceSettings& settings)
    {
        // Added in the constructor, before SetUp calls initialiseWithDefaultDevices, so the fake
        // type is already registered when the manager opens its default device.
        manager.addAudioDeviceType (std::make_unique<rig::FakeAudioDeviceType> (typeName, std::vector<rig::FakeDeviceSettings> { settings }));
    }

    void SetUp() override
    {
        // Set before the page is built. TearDown clears it again, before the lookAndFeel member is
        // destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        ASSERT_EQ (manager.initialiseWithDefaultDevices (1, 1), "");
        manager.addAudioCallback (&engine);
        engine.addChangeListener (this);

        // TearDown resets page first, before the engine listener and the device are released.
        page = std::make_unique<SettingsScanPage> (manager, engine, intake);
        page->refreshDeviceOptions();
        page->setSize (838, 496);
        page->setSettlingMs (100);
        // Keeps each attempt instead of passing it on, and notes how many summaries had been shown
        // at that moment.
        page->onAttemptResult = [this] (const RtlResult& result)
        {
            rows.push_back (result);
            summariesWhenRowArrived.push_back (summaries.size());
        };
        // Records the title and the message instead of opening a box.
        page->showSummary = [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)
        { summaries.push_back (title + "\n" + message); };
    }

    void TearDown() override
    {
        page = nullptr;
        engine.removeChangeListener (this);
        manager.removeAudioCallback (&engine);
        manager.closeAudioDevice();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        // Engine messages can still arrive between page's reset and the listener's removal in
        // TearDown. This check keeps them from reaching the intake then.
        if (page != nullptr)
            intake.measurementEnded (engine.getLatestResult(), engine.getLatestDetails());
    }

    // Texts of the ticked toggles, in the order the page returns them.
    static juce::StringArray ticked (const juce::Array<juce::ToggleButton*>& toggles)
    {
        juce::StringArray texts;

        for (auto* toggle : toggles)
            if (toggle->getToggleState())
                texts.add (toggle->getButtonText());

        return texts;
    }

    juce::Array<juce::ToggleButton*> rateTicks() const { return page->getTickBoxes (SettingsScanPage::Setting::sampleRate); }
    juce::Array<juce::ToggleButton*> sizeTicks() const { return page->getTickBoxes (SettingsScanPage::Setting::bufferSize); }
    juce::Button& button (SettingsScanPage::Control control) const { return page->getButton (control); }

    Gui::RtlLookAndFeel lookAndFeel;
    juce::AudioDeviceManager manager;
    SweepTester engine { manager };
    // Declared before results so the archive's folder exists, and declaration order builds intake
    // after results.
    rtltest::TemporaryFolder folder;
    RtlResults results { folder.archive() };
    ResultIntake intake { results, nullptr };
    std::unique_ptr<SettingsScanPage> page;
    std::vector<RtlResult> rows;
    // For each row, the number of summaries shown before it arrived. All zeros means none came
    // mid-sweep.
    std::vector<size_t> summariesWhenRowArrived;
    std::vector<juce::String> summaries;
};

TEST_F (ScanPage, OffersTheDevicesSettingsWithEveryBufferSizeAtTheCurrentRateTicked)
{
    EXPECT_EQ (rateTicks().size(), 2);
    // Two rates are offered but only the device's current 48000 Hz is ticked, while every size at
    // that rate is ticked.
    EXPECT_EQ (ticked (rateTicks()), juce::StringArray ({ "48000 Hz" }));
    EXPECT_EQ (ticked (sizeTicks()), juce::StringArray ({ "128 samples", "256 samples", "512 samples" }));
    EXPECT_TRUE (page->getSelection().reopenBetweenRepeats);
    EXPECT_EQ (page->getRepeatSlider().getValue(), 1.0);
    EXPECT_EQ (page->getRepeatSlider().getMinimum(), 1.0);
    EXPECT_EQ (page->getRepeatSlider().getMaximum(), 10.0);
    EXPECT_TRUE (button (SettingsScanPage::Control::run).isEnabled());
    EXPECT_FALSE (button (SettingsScanPage::Control::cancel).isEnabled());
    EXPECT_FALSE (button (SettingsScanPage::Control::exportSweep).isEnabled()) << "nothing to export yet";

    for (auto* toggle : sizeTicks())
        toggle->triggerClick();

    // Lets updates queued by the clicks reach the buttons before they are checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (ticked (sizeTicks()).isEmpty());
    EXPECT_FALSE (button (SettingsScanPage::Control::run).isEnabled()) << "no buffer size ticked";

    sizeTicks()[1]->triggerClick();
    // Index 1 is the ticked 48000 Hz box, so this click leaves one size ticked and no rate.
    rateTicks()[1]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (button (SettingsScanPage::Control::run).isEnabled()) << "no rate ticked";
}

TEST_F (ScanPage, OneSummaryAfterTheLastAttemptThenExportWritesThePlotAndTheRows)
{
    // Leaves 128 and 256 ticked. With two repeats at 48000 Hz, that makes 4 attempts.
    sizeTicks()[2]->setToggleState (false, juce::sendNotificationSync);
    page->getRepeatSlider().setValue (2.0, juce::sendNotificationSync);
    button (SettingsScanPage::Control::run).triggerClick();
    // A short pump lets the sweep start before its state is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_TRUE (page->isRunning());
    EXPECT_FALSE (button (SettingsScanPage::Control::run).isEnabled());
    EXPECT_TRUE (button (SettingsScanPage::Control::cancel).isEnabled());
    EXPECT_FALSE (sizeTicks()[0]->isEnabled()) << "the ticks stay put while the sweep runs";

    ASSERT_TRUE (rig::runMessageLoopUntil ([this]
                                           { return ! summaries.empty(); },
                                           60000));
    // Lets anything queued after the summary finish before the counts are read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    ASSERT_EQ (rows.size(), 4u) << "48000 Hz × 128, 256 × 2 repeats";
    EXPECT_EQ (summariesWhenRowArrived, std::vector<size_t> ({ 0, 0, 0, 0 })) << "no summary while the sweep runs";
    ASSERT_EQ (summaries.size(), 1u);
    EXPECT_TRUE (summaries[0].startsWith ("Sweep finished\nSweep finished: 4 of 4 attempts valid.")) << summaries[0];
    EXPECT_EQ (page->getNumPoints(), 2);
    EXPECT_TRUE (button (SettingsScanPage::Control::exportSweep).isEnabled());
    EXPECT_TRUE (button (SettingsScanPage::Control::run).isEnabled());

    // A second folder that shadows the fixture's member, so the export lands in an empty folder.
    rtltest::TemporaryFolder folder;
    RtlResults columns (folder.archive());
    const auto time = juce::Time::getCurrentTime();
    // Returns the PNG first and the CSV second, both named from time.
    const auto files = page->exportTo (folder.path(), time, columns);
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0].getFileName(), SettingsScan::exportBaseName (time) + ".png");
    EXPECT_EQ (files[1].getFileName(), SettingsScan::exportBaseName (time) + ".csv");

    const auto image = juce::ImageFileFormat::loadFrom (files[0]);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), page->getPlot().getLocalBounds());

    juce::StringArray lines;
    lines.addLines (files[1].loadFileAsString());
    lines.removeEmptyStrings();
    // The header plus one line per row, once blank lines are removed.
    ASSERT_EQ (lines.size(), 5);
    EXPECT_EQ (lines[0], columns.getRtlResultHeaderAsCsv());
    // columns formats with its own column definitions, so the file must match what a fresh
    // RtlResults writes.
    EXPECT_EQ (lines[4], columns.rtlResultToCsv (&rows[3]));

    // Kept for a look at the page as the sweep left it.
    const auto shots = juce::File (QUORVEL_BINARY_DIR).getChildFile ("tests/screenshots");
    shots.createDirectory();
    juce::FileOutputStream out (shots.getChildFile ("sweep-page-offscreen.png"));
    // JUCE's FileOutputStream opens an existing file at its end, so rewinding and truncating
    // replaces the earlier screenshot instead of appending to it.
    out.setPosition (0);
    out.truncate();
    // Starts fully transparent. The fill below then gives the page's snapshot an opaque
    // background.
    juce::Image shot (juce::Image::ARGB, page->getWidth(), page->getHeight(), true);
    {
        juce::Graphics g (shot);
        g.fillAll (juce::Colour (0xff303030)); // the tab's colour behind the page
        g.drawImageAt (page->createComponentSnapshot (page->getLocalBounds()), 0, 0);
    }
    juce::PNGImageFormat().writeImageToStream (shot, out);
}

//==============================================================================
/** What JUCE's JACK device offers: the server's one rate and one size. */
rig::FakeDeviceSettings jackServerAt256()
{
    rig::FakeDeviceSettings settings;
    settings.name = "system";
    settings.sampleRates = { 48000.0 };
    settings.bufferSizes = { 256 };
    settings.defaultSampleRate = 48000.0;
    settings.defaultBufferSize = 256;
    settings.speed = 4.0;
    return settings;
}

/** The page on a device of the JACK type, with the question before a change of the server's
    size answered by the test. No server runs: JACK_DEFAULT_SERVER names one nobody starts. */
class ScanPageOnJack : public ScanPage
{
protected:
    ScanPageOnJack()
        : ScanPageOnJack (jackServerAt256())
    {
    }

    // Shares the settings' counter, so a test can compare the opens before and after a step.
    explicit ScanPageOnJack (const rig::FakeDeviceSettings& settings)
        : ScanPage ("JACK", settings), numOpens (settings.numOpens)
    {
    }

    void SetUp() override
    {
        ScanPage::SetUp();
        // Stores the question and keeps the answer callback, so each test decides when and how to
        // answer.
        page->askFirst = [this] (const juce::String& title, const juce::String& question, std::function<void (bool)> answer)
        {
            questions.add (title + "\n" + question);
            answerQuestion = std::move (answer);
        };
    }

    std::shared_ptr<std::atomic<int>> numOpens;
    juce::StringArray questions;
    std::function<void (bool)> answerQuestion;
};

TEST_F (ScanPageOnJack, OffersThePowersOfTwoFrom32To4096AndSaysTheRateCannotChange)
{
    juce::StringArray sizes;

    for (auto* toggle : sizeTicks())
        sizes.add (toggle->getButtonText());

    // The offered sizes are the powers of two from 32 to 4096, not only the single 256 the device
    // lists.
    EXPECT_EQ (sizes, juce::StringArray ({ "32 samples", "64 samples", "128 samples", "256 samples", "512 samples", "1024 samples", "2048 samples", "4096 samples" }));
    EXPECT_EQ (ticked (sizeTicks()), juce::StringArray ({ "256 samples" })) << "only the server's own size until the user asks for more";
    EXPECT_TRUE (rateTicks().isEmpty()) << "no rate to choose on a running server";
    EXPECT_EQ (page->getRateNote(), "Sample rates cannot change on a running JACK server: the sweep runs at 48000 Hz.");
    EXPECT_EQ (page->getSelection().sampleRates, juce::Array<double> ({ 48000.0 })) << "the sweep runs at the server's rate";
    EXPECT_TRUE (button (SettingsScanPage::Control::run).isEnabled());
}

TEST_F (ScanPageOnJack, AsksBeforeTheFirstChangeAndCancelLeavesEverythingAsItWas)
{
    // Index 0 is 32 samples, a size other than the server's 256, so running has to ask first.
    sizeTicks()[0]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto opensBefore = numOpens->load();

    button (SettingsScanPage::Control::run).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    ASSERT_EQ (questions.size(), 1);
    EXPECT_EQ (questions[0], "Change the JACK server's buffer size?\nThe sweep changes the buffer size of the JACK server itself, and with it the size "
                             "of every program connected to that server, not only of this one.\n\nThe original size (256 samples) will be set back at the end of the sweep.");
    EXPECT_FALSE (page->isRunning()) << "nothing starts before the answer";
    EXPECT_FALSE (button (SettingsScanPage::Control::run).isEnabled()) << "one question at a time";

    // Answering no must not start the sweep or reopen the device.
    answerQuestion (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_FALSE (page->isRunning());
    EXPECT_TRUE (rows.empty());
    EXPECT_TRUE (summaries.empty());
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 256);
    EXPECT_TRUE (button (SettingsScanPage::Control::run).isEnabled()) << "the user can ask again";
    EXPECT_EQ (numOpens->load(), opensBefore) << "the device was not touched";
}

TEST_F (ScanPageOnJack, OkStartsTheSweepWhichTellsWhyWithoutAServer)
{
    // A server name nobody starts, so that no JACK server on the machine is touched.
    setenv ("JACK_DEFAULT_SERVER", ("quorvel-none-" + std::to_string (getpid())).c_str(), 1);

    // Index 4 is 512 samples, again not the server's own size.
    sizeTicks()[4]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    button (SettingsScanPage::Control::run).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (questions.size(), 1);
    // Answering yes starts the sweep, which cannot reach the named server and stops, leaving its
    // reason in the progress text.
    answerQuestion (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    unsetenv ("JACK_DEFAULT_SERVER");
    EXPECT_FALSE (page->isRunning());
    EXPECT_TRUE (page->getProgressText().startsWith ("The JACK server's buffer size cannot be stepped: ")) << page->getProgressText();
}

TEST_F (ScanPageOnJack, AsksNothingAndRunsAsOnAnyDeviceWhenOnlyTheServersOwnSizeIsTicked)
{
    button (SettingsScanPage::Control::run).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_TRUE (questions.isEmpty()) << "the server's size does not change";
    EXPECT_TRUE (page->isRunning()) << page->getProgressText();

    // Cancelled and awaited, so TearDown does not close the device under a running sweep.
    page->cancelScan();
    EXPECT_TRUE (rig::runMessageLoopUntil ([this]
                                           { return ! page->isRunning(); },
                                           10000));
}
} // namespace
