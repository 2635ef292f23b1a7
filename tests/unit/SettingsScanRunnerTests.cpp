/*
 * Runs settings scans end to end against a fake audio device inside the program's real wiring. A
 * device manager hosts the fake device type, the `SweepTester` engine is its audio callback, and
 * the engine's change messages are routed to the runner while it awaits a measurement. The runner
 * opens each step's setup, waits for the engine's result, and reports each attempt and the final
 * outcome through callbacks collected into `rows` and `outcomes`. Fake devices are configured per
 * open, so one test can make results drift, fail, refuse to open or stop at a chosen open. Every
 * test ends by checking that the device is back at its original 48000 Hz and 256 samples and
 * running.
 */
#include "EngineWatch.h"
#include "FakeAudioDeviceType.h"
#include "SettingsScanRunner.h"

#include <gtest/gtest.h>

using namespace SettingsScan;

namespace
{
/** A device whose figures follow the buffer size: it reports one buffer in and two out, and
    its loop takes exactly that, so every measurement reads three buffers. */
rig::FakeDeviceSettings honestDevice()
{
    // The defaults of 48000 Hz and 256 samples are the setup `expectOriginalSetupBack` expects to
    // find after every scan.
    rig::FakeDeviceSettings settings;
    settings.sampleRates = { 44100.0, 48000.0, 96000.0 };
    settings.bufferSizes = { 64, 128, 256, 512 };
    settings.defaultSampleRate = 48000.0;
    settings.defaultBufferSize = 256;
    settings.speed = 4.0;
    // Called for each open of the device with its rate, buffer size and open number. This one
    // ignores the rate and open number, so every open at buffer size b reports b in and 2b out and
    // measures 3b.
    settings.figuresAtOpen = [] (double, int bufferSize, int)
    {
        rig::FakeOpenFigures figures;
        figures.reportedInputLatency = bufferSize;
        figures.reportedOutputLatency = 2 * bufferSize;
        figures.loopDelay = 2 * bufferSize; // the loop adds the one block every round trip takes
        return figures;
    };
    return settings;
}

/** The program's arrangement around a runner: one device manager with the fake device type,
    the engine as its audio callback, and an intake that hands the scan's results to the runner
    and keeps every other result apart. */
class ScanRunning : public testing::Test,
                    private juce::ChangeListener
{
protected:
    // The settings are copied, but `numOpens` is reached through a pointer, so the fixture's copy
    // reads the same counter that the fake device type increments.
    explicit ScanRunning (rig::FakeDeviceSettings settings = honestDevice())
        : deviceSettings (settings)
    {
        // The manager must get the fake device type before `SetUp` initialises it, so it is added
        // in the constructor.
        manager.addAudioDeviceType (std::make_unique<rig::FakeAudioDeviceType> ("Fake Audio", std::vector<rig::FakeDeviceSettings> { settings }));
    }

    void SetUp() override
    {
        // An empty string means the manager opened its default devices with one input and one
        // output channel without error.
        ASSERT_EQ (manager.initialiseWithDefaultDevices (1, 1), "");
        manager.addAudioCallback (&engine);
        engine.addChangeListener (this);
        // 100 ms of settling keeps each attempt short; the failing device times its error at 350
        // ms so that it falls after this wait.
        runner.settlingMs = 100;
        runner.onAttempt = [this] (const Attempt& attempt)
        { rows.push_back (attempt.result); };
        runner.onFinished = [this] (const SettingsScanRunner::Outcome& o)
        { outcomes.push_back (o); };
        // Waits up to 5 s for four blocks, so the device is running before any scan. The open
        // count is then sampled after the manager's own first open.
        ASSERT_TRUE (rig::currentFakeDevice (manager)->waitForMoreBlocks (4, 5000));
        opensBeforeScan = deviceSettings.numOpens->load();
    }

    void TearDown() override
    {
        // Undoes `SetUp` in reverse order, so the engine is no longer called back or listened to
        // once the device closes.
        engine.removeChangeListener (this);
        manager.removeAudioCallback (&engine);
        manager.closeAudioDevice();
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        // Only a result the runner is waiting for goes to `measurementEnded`; anything else is
        // kept apart, so a non-empty `resultsOutsideTheScan` shows a result that escaped the
        // runner.
        if (runner.isAwaitingMeasurement())
            runner.measurementEnded (engine.getLatestResult());
        else
            resultsOutsideTheScan.push_back (engine.getLatestResult());
    }

    bool runUntilFinished (int timeoutMs = 60000)
    {
        // Pumps the message loop until `onFinished` has fired and returns false if the timeout
        // passes first.
        return rig::runMessageLoopUntil ([this]
                                         { return ! outcomes.empty(); },
                                         timeoutMs);
    }

    void expectOriginalSetupBack()
    {
        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_TRUE (device->isOpen());
        EXPECT_TRUE (device->isPlaying());
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    }

    // Declared before the manager, and the manager before `engine` and `runner`, because members
    // are built in declaration order and both of those take the manager.
    rig::FakeDeviceSettings deviceSettings;
    juce::AudioDeviceManager manager;
    SweepTester engine { manager };
    SettingsScanRunner runner { manager, engine };
    int opensBeforeScan = 0;

    std::vector<RtlResult> rows, resultsOutsideTheScan;
    std::vector<SettingsScanRunner::Outcome> outcomes;
};

TEST_F (ScanRunning, EveryRateSizeAndRepeatGivesOneRowInOrderAndTheSetupComesBack)
{
    // The rates and sizes are given unsorted. This is 3 rates × 4 sizes × 2 repeats = 24 steps,
    // and the rows must come back in the order `stepsFor` sorts them into.
    const Selection selection { { 96000.0, 44100.0, 48000.0 }, { 512, 64, 128, 256 }, 2, true };
    ASSERT_EQ (runner.start (selection), "");
    EXPECT_TRUE (runner.isRunning());
    ASSERT_TRUE (runUntilFinished (120000)) << rows.size() << " rows so far";

    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_EQ (outcomes[0].ending, Ending::completed);
    EXPECT_EQ (outcomes[0].restoreError, "");
    EXPECT_TRUE (outcomes[0].summary.startsWith ("Sweep finished: 24 of 24 attempts valid.")) << outcomes[0].summary;
    EXPECT_TRUE (resultsOutsideTheScan.empty());

    const auto steps = stepsFor (selection);
    ASSERT_EQ (rows.size(), 24u);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& step = steps[i];
        EXPECT_EQ (row.sampleRateHz, step.sampleRate) << i;
        EXPECT_EQ (row.bufferSizeSamples, step.bufferSize) << i;
        // The honest device measures three buffers, so a 512 sample step reads 1536.
        EXPECT_EQ (row.latencySamples, 3 * step.bufferSize) << i;
        EXPECT_EQ (row.deviceInputLatencySamples, step.bufferSize) << i;
        EXPECT_EQ (row.deviceOutputLatencySamples, 2 * step.bufferSize) << i;
        EXPECT_TRUE (row.validMeasurement) << i;
        EXPECT_TRUE (row.notes.startsWith ("Sweep ")) << row.notes;
        // The step number in a note counts from one, so row 0 reads "step 1 of 24".
        EXPECT_TRUE (row.notes.endsWith ("step " + juce::String ((int) i + 1) + " of 24: " + progressText (step))) << row.notes;
    }

    // With reopening on, each of the 24 steps opens the device at least once; closing and
    // reopening to restore the setup may add more.
    EXPECT_GE (deviceSettings.numOpens->load() - opensBeforeScan, 24) << "a fresh open for every attempt";
    expectOriginalSetupBack();
    EXPECT_FALSE (runner.isRunning());
    EXPECT_FALSE (engine.isTestRunning());
}

//==============================================================================
rig::FakeDeviceSettings deviceWithNewOffsetAtEveryOpen()
{
    auto settings = honestDevice();
    settings.figuresAtOpen = [] (double, int bufferSize, int openNumber)
    {
        rig::FakeOpenFigures figures;
        figures.reportedInputLatency = bufferSize;
        figures.reportedOutputLatency = 2 * bufferSize;
        // The loop delay grows by 0, 10, 20 or 30 samples as the open number cycles through its
        // remainder by 4, so three consecutive opens give three different measurements.
        figures.loopDelay = 2 * bufferSize + 10 * (openNumber % 4);
        return figures;
    };
    return settings;
}

class ScanOfDriftingDevice : public ScanRunning
{
protected:
    ScanOfDriftingDevice()
        : ScanRunning (deviceWithNewOffsetAtEveryOpen()) {}
};

TEST_F (ScanOfDriftingDevice, ReopeningShowsTheOffsetChangingAsASpread)
{
    ASSERT_EQ (runner.start ({ { 48000.0 }, { 256 }, 3, true }), "");
    ASSERT_TRUE (runUntilFinished());
    // With one rate, one size and three repeats, all attempts collapse into one point whose
    // measured range shows the drift.
    ASSERT_EQ (runner.getAttempts().size(), 3u);

    const auto points = pointsFor (runner.getAttempts());
    ASSERT_EQ (points.size(), 1u);
    EXPECT_EQ (points[0].measured.count, 3);
    EXPECT_GT (points[0].measured.range(), 0.0) << "each open lands on another offset";
}

TEST_F (ScanOfDriftingDevice, WithoutReopeningTheDeviceKeepsItsOffset)
{
    // The fourth field turns reopening off. The device already runs at 48000 Hz and 256 samples,
    // so all three repeats share one open and one offset.
    ASSERT_EQ (runner.start ({ { 48000.0 }, { 256 }, 3, false }), "");
    ASSERT_TRUE (runUntilFinished());

    const auto points = pointsFor (runner.getAttempts());
    ASSERT_EQ (points.size(), 1u);
    EXPECT_EQ (points[0].measured.count, 3);
    EXPECT_EQ (points[0].measured.range(), 0.0);
    EXPECT_EQ (deviceSettings.numOpens->load(), opensBeforeScan) << "the setup was already in place";
}

//==============================================================================
/** Fails during the measurement of the fifth open after the first, or cannot open at all then. */
rig::FakeDeviceSettings deviceFailingAtOpen (int failingOpen, bool failToOpen)
{
    auto settings = honestDevice();
    // Each open except `failingOpen` behaves like the honest device. At that open the fake either
    // refuses with `openError` or starts and then raises `runError`.
    settings.figuresAtOpen = [failingOpen, failToOpen] (double, int bufferSize, int openNumber)
    {
        rig::FakeOpenFigures figures;
        figures.reportedInputLatency = bufferSize;
        figures.reportedOutputLatency = 2 * bufferSize;
        figures.loopDelay = 2 * bufferSize;

        if (openNumber == failingOpen)
        {
            if (failToOpen)
            {
                figures.openError = "Fake device is busy";
            }
            else
            {
                // Well after the settling time, well before the measurement's end.
                figures.runError = "Fake device lost its clock";
                // 48000 × 350 / 1000 = 16800 samples, 350 ms at 48 kHz, which is past the 100 ms
                // settling time.
                figures.errorAfterSamples = 48000 * 350 / 1000;
            }
        }

        return figures;
    };
    return settings;
}

class ScanOfFailingDevice : public ScanRunning
{
protected:
    // The manager's first open is number 1, so step N of a reopening scan is open N + 1.
    ScanOfFailingDevice()
        : ScanRunning (deviceFailingAtOpen (6, false)) {}
};

TEST_F (ScanOfFailingDevice, ErrorAtStepFiveEndsTheScanWithOneFlaggedRow)
{
    // The manager's own open in `SetUp` is the first, so open 6 is step 5.
    ASSERT_EQ (opensBeforeScan, 1);
    // 1 rate × 4 sizes × 2 repeats makes 8 steps. Step 5 is 256 samples, repeat 1, after both
    // repeats of 64 and of 128.
    ASSERT_EQ (runner.start ({ { 48000.0 }, { 64, 128, 256, 512 }, 2, true }), "");
    ASSERT_TRUE (runUntilFinished());

    // The scan stops at the failing step, so steps 6 to 8 produce no rows.
    ASSERT_EQ (rows.size(), 5u);

    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE (rows[i].validMeasurement) << i;

    EXPECT_TRUE (rows[4].deviceError);
    EXPECT_FALSE (rows[4].validMeasurement);
    EXPECT_NE (rows[4].notes.indexOf ("step 5 of 8"), -1) << rows[4].notes;

    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_EQ (outcomes[0].ending, Ending::deviceFailed);
    EXPECT_NE (outcomes[0].summary.indexOf ("Step 5 (48000 Hz, 256 samples, 1 of 2): device error during the test"), -1) << outcomes[0].summary;
    expectOriginalSetupBack();
    EXPECT_TRUE (resultsOutsideTheScan.empty());
}

class ScanOfDeviceThatCannotOpen : public ScanRunning
{
protected:
    // Open 4 is step 3. Here that is 96000 Hz at 128 samples, repeat 1, after the two 44100 Hz
    // repeats.
    ScanOfDeviceThatCannotOpen()
        : ScanRunning (deviceFailingAtOpen (4, true)) {}
};

TEST_F (ScanOfDeviceThatCannotOpen, AFailedOpenIsAFlaggedRowAndTheOriginalSetupIsOpenedAgain)
{
    ASSERT_EQ (runner.start ({ { 44100.0, 96000.0 }, { 128 }, 2, true }), "");
    ASSERT_TRUE (runUntilFinished());

    ASSERT_EQ (rows.size(), 3u);
    EXPECT_TRUE (rows[2].deviceError);
    // The device never opened, so no measurement was taken and the latency stays at -1.
    EXPECT_EQ (rows[2].latencySamples, -1);
    EXPECT_NE (rows[2].notes.indexOf ("the setup could not be applied: Fake device is busy"), -1) << rows[2].notes;
    EXPECT_EQ (runner.getAttempts()[2].problem, "the setup could not be applied: Fake device is busy");
    EXPECT_EQ (outcomes.at (0).ending, Ending::deviceFailed);
    expectOriginalSetupBack();
}

//==============================================================================
TEST_F (ScanRunning, CancelBetweenStepsStopsAtOnce)
{
    // Replaces the collector set in `SetUp` with one that also cancels after the second of the 4
    // steps (2 rates × 2 sizes × 1 repeat).
    runner.onAttempt = [this] (const Attempt& attempt)
    {
        rows.push_back (attempt.result);

        if (rows.size() == 2)
            runner.cancel();
    };

    ASSERT_EQ (runner.start ({ { 44100.0, 96000.0 }, { 64, 512 }, 1, true }), "");
    ASSERT_TRUE (runUntilFinished());

    EXPECT_EQ (rows.size(), 2u);
    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_EQ (outcomes[0].ending, Ending::cancelled);
    EXPECT_TRUE (outcomes[0].summary.startsWith ("Sweep cancelled after 2 of 4 attempts: 2 valid.")) << outcomes[0].summary;
    expectOriginalSetupBack();
    EXPECT_FALSE (engine.isTestRunning());
}

TEST_F (ScanRunning, CancelDuringAMeasurementLetsItFinish)
{
    ASSERT_EQ (runner.start ({ { 44100.0, 96000.0 }, { 64, 512 }, 1, true }), "");
    // Waits until two rows are in and the third step's measurement is under way, so the cancel
    // lands mid-measurement.
    ASSERT_TRUE (rig::runMessageLoopUntil ([this]
                                           { return rows.size() == 2 && runner.isAwaitingMeasurement(); },
                                           30000));

    runner.cancel();
    EXPECT_TRUE (runner.isCancelling());
    ASSERT_TRUE (runUntilFinished());

    // The running measurement still yields its row, making 3, but the fourth step never starts.
    EXPECT_EQ (rows.size(), 3u);
    EXPECT_TRUE (rows[2].validMeasurement) << "the measurement under way was taken";
    EXPECT_EQ (outcomes.at (0).ending, Ending::cancelled);
    expectOriginalSetupBack();
}

TEST_F (ScanRunning, ADeviceThatStopsEndsTheScanWithItsRowInsteadOfHanging)
{
    ASSERT_EQ (runner.start ({ { 48000.0 }, { 128, 256, 512 }, 1, true }), "");
    // The device is stopped while the second step is being measured, so that step's row carries
    // `deviceStopped`.
    ASSERT_TRUE (rig::runMessageLoopUntil ([this]
                                           { return rows.size() == 1 && runner.isAwaitingMeasurement(); },
                                           30000));

    rig::currentFakeDevice (manager)->requestStop();
    // The 20 s limit checks that the runner ends by itself once the device stops instead of
    // waiting forever for a result.
    ASSERT_TRUE (runUntilFinished (20000));

    ASSERT_EQ (rows.size(), 2u);
    EXPECT_TRUE (rows[1].deviceStopped);
    EXPECT_EQ (outcomes.at (0).ending, Ending::deviceFailed);
    expectOriginalSetupBack();
}

TEST_F (ScanRunning, RefusesToStartWithoutStepsOrWhileTheEngineMeasures)
{
    // No rate is ticked, so there are no steps and `start` returns an error text.
    EXPECT_NE (runner.start ({ {}, { 256 }, 1, true }), "");
    EXPECT_FALSE (runner.isRunning());

    // A measurement started directly on the engine makes it busy, so the runner refuses. The loop
    // then waits for that measurement's result, which arrives outside the scan, so the test does
    // not end with it still running.
    engine.startMeasurement();
    EXPECT_NE (runner.start ({ { 48000.0 }, { 256 }, 1, true }), "");
    EXPECT_FALSE (runner.isRunning());
    ASSERT_TRUE (rig::runMessageLoopUntil ([this]
                                           { return ! resultsOutsideTheScan.empty(); },
                                           10000));
}
} // namespace
