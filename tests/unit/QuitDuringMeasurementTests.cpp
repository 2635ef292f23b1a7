#include "ApplicationFixture.h"
#include "CapturedLog.h"
#include "EngineWatch.h"
#include "FakeAudioDeviceType.h"

namespace
{
/** The application object as the start-up device thread leaves it: a device open and the
    engine its audio callback, with a debug log installed. The device is a fake duplex device
    looping its output back, running four times faster than real time. */
class QuitDuringMeasurement : public ApplicationFixture
{
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();

        openFastFakeLoop();

        if (HasFatalFailure())
            return;
        ASSERT_TRUE (device().waitForMoreBlocks (4, 5000));
    }

    rig::FakeAudioDevice& device() { return *rig::currentFakeDevice (application->deviceManager); }

    static void runMessageLoopFor (int milliseconds)
    {
        rig::runMessageLoopUntil ([]
                                  { return false; },
                                  milliseconds);
    }

    rig::CapturedLog log;
};

TEST_F (QuitDuringMeasurement, AbandonsTheMeasurementWithoutAResultOrALogLine)
{
    auto& engine = application->sweepTester;
    rig::ResultCollector collector (engine);

    engine.setExtendedMode (true);
    engine.startMeasurement();
    ASSERT_TRUE (device().waitForMoreBlocks (20, 5000));
    ASSERT_TRUE (engine.isTestRunning()) << "five seconds of recording are far from done";

    application->shutdown();

    // Long enough for any announcement or timer tick to arrive, and for the device to go on
    // with blocks that must no longer reach the engine.
    const auto blocksAtQuit = device().getNumBlocksProcessed();
    runMessageLoopFor (500);
    ASSERT_GT (device().getNumBlocksProcessed(), blocksAtQuit) << "the device still runs";

    EXPECT_TRUE (collector.results.empty()) << "no result is announced";
    EXPECT_FALSE (engine.isTestRunning());
    EXPECT_FALSE (engine.isTimerRunning());

    const auto lines = log.lines();
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("during test")) << lines.joinIntoString ("\n");
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("RTL Measurement: ")) << "nothing of the measurement is logged";
    ASSERT_GE (lines.size(), 2);
    EXPECT_EQ (lines[lines.size() - 2], "Shutting down app");
    EXPECT_EQ (lines[lines.size() - 1], juce::String::repeatedString ("*", 58) + "\n\n");
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr) << "the log is uninstalled";
}

TEST_F (QuitDuringMeasurement, MeasurementThatEndedBeforeTheQuitKeepsItsResult)
{
    auto& engine = application->sweepTester;
    rig::ResultCollector collector (engine);

    engine.startMeasurement();
    ASSERT_TRUE (rig::runMessageLoopUntil ([&]
                                           { return ! collector.results.empty(); },
                                           10000));
    application->shutdown();
    runMessageLoopFor (200);

    ASSERT_EQ (collector.results.size(), 1u);
    EXPECT_EQ (collector.results.front().latencySamples, 768);
    EXPECT_EQ (engine.getLatestResult().latencySamples, 768) << "abandoning at quit leaves the last result alone";
}
} // namespace
