/*
 * Runs a sweep end to end through the window's MainComponent, with the application's device
 * manager and engine driving a fake device that loses the signal once. The fixture hooks the
 * page's onAttemptResult: it calls the original handler first, then records how many modal boxes
 * are open. That lets the test show that no box appears per attempt and that exactly one summary
 * follows the run. It then checks the rows the intake collected and the lines written to its
 * results file. HOME points at a temporary folder, so files the run writes under HOME land there.
 */
#include "ApplicationFixture.h"
#include "DisplayForWindows.h"
#include "EngineWatch.h"
#include "FakeAudioDeviceType.h"
#include "MainComponent.h"
#include "RtlTestSupport.h"

namespace
{
using rtltest::ScopedEnvironmentVariable;
using rtltest::TemporaryFolder;

/** Its third open loops the signal back far too late to be found: that attempt fails the way
    that shows "Couldn't reliably detect test signal" after a single measurement. */
rig::FakeDeviceSettings deviceLosingTheSignalOnce()
{
    rig::FakeDeviceSettings settings;
    settings.sampleRates = { 48000.0 };
    settings.bufferSizes = { 128, 256 };
    settings.defaultSampleRate = 48000.0;
    settings.defaultBufferSize = 256;
    settings.speed = 4.0;
    // Called at each open with the rate, the buffer size and the count of that open.
    settings.figuresAtOpen = [] (double, int bufferSize, int openNumber)
    {
        rig::FakeOpenFigures figures;
        figures.reportedInputLatency = bufferSize;
        figures.reportedOutputLatency = 2 * bufferSize;
        // Other opens loop back after two buffers, such as 512 samples at 256, and 20000 lies far
        // outside that.
        figures.loopDelay = openNumber == 3 ? 20000 : 2 * bufferSize;
        return figures;
    };
    return settings;
}

/** The window's content in a fresh HOME, on the application's own device manager and engine
    with the fake device, as the program runs them. */
class ScanThroughTheIntake : public ApplicationFixture
{
protected:
    void SetUp() override
    {
        // Returns before the base SetUp, so no application or device is set up on such a machine.
        if (! rig::haveDisplayForWindows())
            GTEST_SKIP() << "no display for the alert boxes";

        ApplicationFixture::SetUp();
        auto& manager = application->deviceManager;
        manager.addAudioDeviceType (std::make_unique<rig::FakeAudioDeviceType> ("Fake Audio", std::vector<rig::FakeDeviceSettings> { deviceLosingTheSignalOnce() }));
        // An empty string means the manager opened the fake device without error.
        ASSERT_EQ (manager.initialiseWithDefaultDevices (1, 1), "");
        manager.addAudioCallback (&application->sweepTester);

        component = std::make_unique<MainComponent> (application->deviceManager, application->sweepTester, juce::File());
        component->setSize (840, 528);
        auto& page = component->getSweepPage();
        page.refreshDeviceOptions();
        page.setSettlingMs (100);

        // Count the boxes open right after each attempt has taken its road.
        auto intake = page.onAttemptResult;
        page.onAttemptResult = [this, intake] (const RtlResult& result)
        {
            intake (result);
            // Read after the original handler returns, so any box it opened is counted.
            boxesAfterAttempt.push_back (juce::ModalComponentManager::getInstance()->getNumModalComponents());
        };
    }

    void TearDown() override
    {
        // Open boxes are dismissed before the component and the device go away.
        rig::dismissModalComponents();
        component = nullptr;

        // application may be null here, in which case the device is left alone.
        if (application != nullptr)
        {
            application->deviceManager.removeAudioCallback (&application->sweepTester);
            application->deviceManager.closeAudioDevice();
        }

        ApplicationFixture::TearDown();
    }

    TemporaryFolder home;
    // Declared after home so the path exists when HOME is set. It is destroyed first, so HOME is
    // restored before the folder is removed.
    ScopedEnvironmentVariable homeVariable { "HOME", home.path().getFullPathName().toStdString() };
    // std::nullopt removes the variable for the test, and the destructor puts back any earlier
    // value.
    ScopedEnvironmentVariable configVariable { "XDG_CONFIG_HOME", std::nullopt };
    std::unique_ptr<MainComponent> component;
    std::vector<int> boxesAfterAttempt;
};

TEST_F (ScanThroughTheIntake, EveryAttemptIsARowAndALineWithNoBoxUntilTheOneSummary)
{
    auto& page = component->getSweepPage();
    auto& measureButton = component->getMainTab().getButton (MainTab::Control::measure);
    // With both buffer sizes ticked and two repeats, this makes the four attempts that the rows
    // below expect.
    page.getRepeatSlider().setValue (2.0, juce::sendNotificationSync);
    page.getButton (SettingsScanPage::Control::run).triggerClick();
    ASSERT_TRUE (rig::runMessageLoopUntil ([&]
                                           { return page.isRunning(); },
                                           5000));

    EXPECT_FALSE (measureButton.isEnabled()) << "the main page waits for the sweep";

    ASSERT_TRUE (rig::runMessageLoopUntil ([&]
                                           { return ! page.isRunning(); },
                                           60000));
    // Gives the summary box, which opens after the run ends, time to appear before boxes are
    // counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_EQ (boxesAfterAttempt, std::vector<int> ({ 0, 0, 0, 0 })) << "no box while the sweep runs, not even for the lost signal";
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    auto* summary = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (summary, nullptr);
    EXPECT_EQ (summary->getName(), "Sweep finished");
    EXPECT_EQ (summary->getAlertType(), juce::MessageBoxIconType::WarningIcon) << "one attempt failed";

    EXPECT_TRUE (measureButton.isEnabled()) << "the main page is back";

    auto& rows = component->getIntake().getResults().rows;
    ASSERT_EQ (rows.size(), 4);
    int failed = 0;

    for (auto* row : rows)
    {
        // Every row's note begins with "Sweep ", the same marker counted in the results file
        // below.
        EXPECT_TRUE (row->notes.startsWith ("Sweep ")) << row->notes;
        failed += row->validMeasurement ? 0 : 1;
    }

    EXPECT_EQ (failed, 1);

    juce::StringArray lines;
    lines.addLines (component->getIntake().getResultsFile().loadFileAsString());
    int sweepLines = 0;

    for (const auto& line : lines)
        sweepLines += line.contains ("Sweep ") ? 1 : 0;

    EXPECT_EQ (sweepLines, 4) << "one results-file line per attempt";
}
} // namespace
