/*
 * Drives the sweep engine end to end through a real device manager on a fake loopback device,
 * pumping the message loop until results arrive. Each fixture opens the device, registers the
 * engine as its audio callback and lets a few blocks run before the test body starts, so the
 * captured log only holds what the test itself causes. Results reach the tests through a collector
 * attached to the engine, and restarts, stops, errors and xrun counts are injected through the
 * fake device to check that each measurement ends with one flagged result. The last tests open
 * warning boxes on an X display and count them.
 */
#include "CapturedLog.h"
#include "EngineWatch.h"
#include "FakeAudioDeviceType.h"
#include "SweepTester.h"
#include "TestServers.h"
#include "WarningBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
using rig::ResultCollector;
using rig::runMessageLoopUntil;

// The condition never becomes true, so the loop runs for the whole period; tests use it to let
// asynchronous callbacks arrive, or to show that nothing more arrives.
void runMessageLoopFor (int milliseconds)
{
    runMessageLoopUntil ([]
                         { return false; },
                         milliseconds);
}

// The loop every fixture uses: the reported input and output latencies add up to 256 + 512 = 768,
// the same figure the loop itself produces, so a correct measurement agrees with the device's
// report.
rig::FakeDeviceSettings loopOfReportedLatency()
{
    rig::FakeDeviceSettings settings;
    settings.defaultSampleRate = 48000.0;
    settings.defaultBufferSize = 256;
    settings.loopDelay = 512; // plus one block: 768, what the device reports
    settings.reportedInputLatency = 256;
    settings.reportedOutputLatency = 512;
    settings.speed = 2.0;
    return settings;
}

/** The application's arrangement: one device manager with our fake device type, the engine
    listening to it and registered as its audio callback. */
class EngineSequencing : public testing::Test
{
protected:
    // The name becomes the fake device type's name and is checked in results; a subclass passes
    // another name so that another type becomes the manager's default.
    explicit EngineSequencing (const juce::String& typeName = "Fake Audio")
    {
        manager.addAudioDeviceType (std::make_unique<rig::FakeAudioDeviceType> (typeName, std::vector<rig::FakeDeviceSettings> { loopOfReportedLatency() }));
    }

    void SetUp() override
    {
        // An empty error string means the device opened; one input and one output channel are
        // asked for.
        ASSERT_EQ (manager.initialiseWithDefaultDevices (1, 1), "");
        ASSERT_NE (rig::currentFakeDevice (manager), nullptr);
        manager.addAudioCallback (&engine);
        // Four blocks show the engine is receiving audio, and the 100 ms pump lets its start-up
        // notices and log lines arrive, so clearing the log afterwards leaves only what the test
        // causes.
        ASSERT_TRUE (device().waitForMoreBlocks (4, 5000));
        runMessageLoopFor (100);
        log.clear();
    }

    void TearDown() override
    {
        // Members are destroyed in reverse order, the engine before the manager, so the engine is
        // unregistered and the device closed here while both still exist.
        manager.removeAudioCallback (&engine);
        manager.closeAudioDevice();
    }

    // Valid only while a fake device is current; SetUp asserts one is.
    rig::FakeAudioDevice& device() { return *rig::currentFakeDevice (manager); }

    // The count is cumulative over the test: waiting for 2 after one result has arrived waits for
    // the second run.
    bool waitForResults (size_t count, int timeoutMs = 10000)
    {
        return runMessageLoopUntil ([&]
                                    { return collector.results.size() >= count; },
                                    timeoutMs);
    }

    // Declared first, so it is built before and destroyed after the manager and the engine.
    rig::CapturedLog log;
    juce::AudioDeviceManager manager;
    // Built after the manager it refers to, by declaration order.
    SweepTester engine { manager };
    ResultCollector collector { engine };
};

TEST_F (EngineSequencing, FullMeasurementPublishesOneResultWithTheConfiguration)
{
    // Taken before starting, so the result's timestamp can be checked not to predate the
    // measurement.
    const auto started = juce::Time::getCurrentTime();
    engine.startMeasurement();

    ASSERT_TRUE (waitForResults (1));
    // With the timer stopped no poll can publish again; the 300 ms pump that follows confirms the
    // count stays at one.
    EXPECT_FALSE (engine.isTimerRunning()) << "nothing is left to publish a second result";
    runMessageLoopFor (300);
    ASSERT_EQ (collector.results.size(), 1u);

    const auto& result = collector.results.front();
    EXPECT_EQ (result.latencySamples, 768);
    EXPECT_TRUE (result.validMeasurement);
    EXPECT_FALSE (result.suspectResult);
    EXPECT_FALSE (result.xRunOccurred);
    EXPECT_FALSE (result.deviceRestarted || result.deviceStopped || result.deviceError);
    EXPECT_EQ (result.deviceTypeName, "Fake Audio");
    EXPECT_EQ (result.deviceName, "Fake Loopback");
    EXPECT_EQ (result.sampleRateHz, 48000.0);
    EXPECT_EQ (result.bufferSizeSamples, 256);
    EXPECT_EQ (result.deviceInputLatencySamples, 256);
    EXPECT_EQ (result.deviceOutputLatencySamples, 512);
    EXPECT_EQ (result.bitDepth, 32);
    EXPECT_EQ (result.numInputs, 1);
    EXPECT_EQ (result.numOutputs, 1);
    EXPECT_EQ (result.activeInput, "Fake In 1");
    EXPECT_EQ (result.measurementType, 0);
    EXPECT_FALSE (result.extendedMode);
    EXPECT_GE (result.dateTime.toMilliseconds(), started.toMilliseconds());
    EXPECT_FALSE (engine.isTestRunning());
    EXPECT_EQ (engine.getLatestResult().latencySamples, 768);

    // The analysis behind the figure comes with it, for views that draw it.
    const auto details = engine.getLatestDetails();
    ASSERT_NE (details, nullptr);
    ASSERT_EQ (details->channels.size(), 1u);
    EXPECT_EQ (details->bestChannel, 0);
    EXPECT_EQ (details->reportedRtl, 768);
    const auto& channel = details->channels[0];
    EXPECT_TRUE (channel.success);
    EXPECT_EQ (channel.latency, 768);
    EXPECT_EQ (channel.inputName, "Fake In 1");
    ASSERT_EQ ((int) channel.correlation.size(), details->numLags);
    // Compared by magnitude, so a peak of either sign passes.
    EXPECT_FLOAT_EQ (std::abs (channel.correlation[769]), 1.0f) << "normalised, with its peak at latency + 1";
}

TEST_F (EngineSequencing, AMeasurementCutShortLeavesNoDetailsOfTheOneBefore)
{
    engine.startMeasurement();
    ASSERT_TRUE (waitForResults (1));
    ASSERT_NE (engine.getLatestDetails(), nullptr);

    // A second run starts while the first one's details are held; the restart ten blocks in cuts
    // it short, so it publishes a result without analysis.
    engine.startMeasurement();
    ASSERT_TRUE (device().waitForMoreBlocks (10, 5000));
    device().requestRestart();
    ASSERT_TRUE (waitForResults (2));

    EXPECT_TRUE (collector.results.back().deviceRestarted);
    EXPECT_EQ (engine.getLatestDetails(), nullptr) << "the details of the measurement before stayed";
}

TEST_F (EngineSequencing, TwoMeasurementsInARowPublishOneResultEach)
{
    // Set explicitly so both runs use the normal-length signal whatever the default.
    engine.setExtendedMode (false);

    for (size_t run = 1; run <= 2; ++run)
    {
        engine.startMeasurement();
        ASSERT_TRUE (waitForResults (run));
        EXPECT_EQ (collector.results.back().latencySamples, 768) << "run " << run;
    }

    // A further pump shows no stray third result follows the two runs.
    runMessageLoopFor (200);
    EXPECT_EQ (collector.results.size(), 2u);
}

//==============================================================================
/** The value after `label` in the analysis log line that contains it, or -1. */
int loggedNumber (const rig::CapturedLog& log, const juce::String& label)
{
    // Only the first line holding the label is read, and getIntValue parses the digits right after
    // it, so text without leading digits there gives 0, not -1.
    for (const auto& line : log.lines())
        if (line.contains (label))
            return line.fromFirstOccurrenceOf (label, false, false).getIntValue();

    return -1;
}

TEST_F (EngineSequencing, ExtendedModeRecordsFiveSecondsFromTheNextMeasurementOn)
{
    engine.setExtendedMode (true);
    // The block count before starting measures how many blocks the extended recording spans.
    const auto blocksBefore = device().getNumBlocksProcessed();
    engine.startMeasurement();
    // Four blocks in, the extended run is under way, so switching the mode back now must not
    // shorten it.
    ASSERT_TRUE (device().waitForMoreBlocks (4, 5000));
    ASSERT_TRUE (engine.isTestRunning());
    engine.setExtendedMode (false); // waits for the next measurement

    ASSERT_TRUE (waitForResults (1, 20000));
    const auto extendedBlocks = device().getNumBlocksProcessed() - blocksBefore;

    // 5 s of silence plus the pattern at 48 kHz: 240200 samples, the pattern a quarter in.
    const auto& extended = collector.results.front();
    EXPECT_TRUE (extended.extendedMode);
    EXPECT_EQ (extended.latencySamples, 768);
    EXPECT_TRUE (extended.validMeasurement);
    EXPECT_EQ (loggedNumber (log, "test pattern start = "), 60050) << log.lines().joinIntoString ("\n");
    // 240200 / 256 is 938 blocks in integer division, the least that can carry the whole
    // recording.
    EXPECT_GE (extendedBlocks, 240200 / 256) << "the whole recording was played and recorded";

    // Cleared so loggedNumber finds this run's pattern line, not the extended one's.
    log.clear();
    engine.startMeasurement();
    ASSERT_TRUE (waitForResults (2));

    const auto& normal = collector.results.back();
    EXPECT_FALSE (normal.extendedMode);
    EXPECT_EQ (normal.latencySamples, 768);
    // 6050 is a quarter of the normal 24200-sample signal, showing the switch back took effect on
    // this run.
    EXPECT_EQ (loggedNumber (log, "test pattern start = "), 6050);
}

//==============================================================================
enum class DeviceEvent
{
    restart,
    stop,
    error,
    // The manager closes and reopens the device itself; the engine sees this as a stop, not a
    // restart.
    reopenedByManager
};

// One parameter set: the event, the log line expected once if it comes during a measurement, and
// the line expected when the engine is idle.
struct EventCase
{
    const char* name;
    DeviceEvent event;
    const char* duringTestLine;
    const char* idleLine;
};

// Lets gtest print a failing parameter by its case name.
void PrintTo (const EventCase& c, std::ostream* os) { *os << c.name; }

class DeviceEventDuringMeasurement : public EngineSequencing,
                                     public testing::WithParamInterface<EventCase>
{
protected:
    void trigger (DeviceEvent event)
    {
        switch (event)
        {
            case DeviceEvent::restart:
                // New latencies are set before the restart so the result can show it carries the
                // restarted device's configuration, not the one from before.
                device().setReportedLatencies (300, 600);
                device().requestRestart();
                break;
            case DeviceEvent::stop:
                device().requestStop();
                break;
            case DeviceEvent::error:
                device().requestError ("boom");
                break;
            case DeviceEvent::reopenedByManager:
                // Closing and then reopening the last device, as opposed to a restart the device
                // asks for.
                manager.closeAudioDevice();
                manager.restartLastAudioDevice();
                break;
        }
    }
};

TEST_P (DeviceEventDuringMeasurement, EndsItWithOneFlaggedResult)
{
    const auto& c = GetParam();
    engine.startMeasurement();
    // Ten blocks are about a tenth of the 24200-sample signal at 256 samples a block, so the event
    // lands mid-recording.
    ASSERT_TRUE (device().waitForMoreBlocks (10, 5000));
    ASSERT_TRUE (engine.isTestRunning()) << "still recording when the event comes";

    trigger (c.event);

    ASSERT_TRUE (waitForResults (1));
    EXPECT_FALSE (engine.isTimerRunning()) << "nothing is left to publish a second result";
    runMessageLoopFor (300);
    ASSERT_EQ (collector.results.size(), 1u);

    const auto& result = collector.results.front();
    // -1 together with validMeasurement false marks a result without a figure.
    EXPECT_EQ (result.latencySamples, -1);
    EXPECT_FALSE (result.validMeasurement);
    EXPECT_EQ (result.deviceRestarted, c.event == DeviceEvent::restart);
    // The reopen by the manager is flagged as a stop, like a stop from the device.
    EXPECT_EQ (result.deviceStopped, c.event == DeviceEvent::stop || c.event == DeviceEvent::reopenedByManager);
    EXPECT_EQ (result.deviceError, c.event == DeviceEvent::error);
    EXPECT_EQ (result.deviceTypeName, "Fake Audio");
    EXPECT_EQ (result.sampleRateHz, 48000.0);

    if (c.event == DeviceEvent::restart)
    {
        EXPECT_EQ (result.deviceInputLatencySamples, 300) << "the restarted device's configuration";
        EXPECT_EQ (result.deviceOutputLatencySamples, 600);
    }

    // Exactly once: a second notice of the same event would log the line a second time.
    EXPECT_EQ (log.count (c.duringTestLine), 1) << log.lines().joinIntoString ("\n");
    EXPECT_FALSE (engine.isTestRunning());
}

TEST_P (DeviceEventDuringMeasurement, OutsideAMeasurementOnlyLogs)
{
    const auto& c = GetParam();
    // No measurement is running, so the event must only produce its idle log line.
    trigger (c.event);

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return log.contains (c.idleLine); },
                                      5000))
        << log.lines().joinIntoString ("\n");
    // Further time for any result or timer the event might have started wrongly.
    runMessageLoopFor (300);

    EXPECT_FALSE (engine.isTimerRunning()) << "no measurement is pending";
    EXPECT_TRUE (collector.results.empty());
    EXPECT_EQ (log.count (c.duringTestLine), 0);
}

// The last argument names each instance after its case's name, such as Restart.
INSTANTIATE_TEST_SUITE_P (
    Events,
    DeviceEventDuringMeasurement,
    testing::Values (EventCase { "Restart", DeviceEvent::restart, "RTL Measurement: RTL: Audio Device about to start or restart during test", "RTL: Audio Device about to start or restart" },
                     EventCase { "Stop", DeviceEvent::stop, "RTL Measurement: RTL: Audio Device stopped during test", "RTL: Audio Device stopped" },
                     EventCase { "Error", DeviceEvent::error, "RTL Measurement: RTL: Audio Device error while running test: boom", "RTL: Audio Device error: boom" },
                     EventCase { "ReopenedByManager", DeviceEvent::reopenedByManager, "RTL Measurement: RTL: Audio Device stopped during test", "RTL: Audio Device stopped" }),
    [] (const testing::TestParamInfo<EventCase>& info)
    { return std::string (info.param.name); });

//==============================================================================
struct XrunCase
{
    const char* name;
    // The device's xrun count when the run starts; -1, as in the NotCounted case, is a count the
    // device does not report.
    int countAtStart;
    int countDuringMeasurement;
    bool xRunOccurred;
};

void PrintTo (const XrunCase& c, std::ostream* os) { *os << c.name; }

class XrunsDuringMeasurement : public EngineSequencing,
                               public testing::WithParamInterface<XrunCase>
{
};

TEST_P (XrunsDuringMeasurement, ChangedCountInvalidatesTheResult)
{
    const auto& c = GetParam();
    // Set before starting, so the count the engine takes at the start already includes it.
    device().setXRunCount (c.countAtStart);
    engine.startMeasurement();
    ASSERT_TRUE (device().waitForMoreBlocks (5, 5000));
    // Changed five blocks in; only a difference from the start count flags the run: 2 to 3 does, 0
    // to 0 and -1 to -1 do not.
    device().setXRunCount (c.countDuringMeasurement);

    ASSERT_TRUE (waitForResults (1));
    const auto& result = collector.results.front();

    EXPECT_EQ (result.xRunOccurred, c.xRunOccurred);
    EXPECT_EQ (result.validMeasurement, ! c.xRunOccurred);
    // An xrun voids the figure as well as the validity.
    EXPECT_EQ (result.latencySamples, c.xRunOccurred ? -1 : 768);
}

INSTANTIATE_TEST_SUITE_P (
    Counts,
    XrunsDuringMeasurement,
    testing::Values (XrunCase { "Unchanged", 0, 0, false }, XrunCase { "Changed", 2, 3, true }, XrunCase { "NotCounted", -1, -1, false }),
    [] (const testing::TestParamInfo<XrunCase>& info)
    { return std::string (info.param.name); });

//==============================================================================
TEST_F (EngineSequencing, StoppedDeviceIsForgottenBeforeTheManagerDeletesIt)
{
    device().requestStop();
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return log.contains ("RTL: Audio Device stopped"); },
                                      5000));
    // Closing deletes the device; the engine must have let go of it on the stop notice, so the
    // configuration read next does not reach the deleted device.
    manager.closeAudioDevice();
    runMessageLoopFor (100);

    const auto configuration = engine.getConfiguration();
    // The device name is cleared while the channel count keeps its last value.
    EXPECT_EQ (configuration.deviceName, "");
    EXPECT_EQ (configuration.numInputs, 1);

    // A measurement without a device has nothing to play through and never ends by itself.
    engine.startMeasurement();
    runMessageLoopFor (300);
    EXPECT_TRUE (engine.isTestRunning());
    EXPECT_TRUE (engine.isTimerRunning()) << "it keeps polling until a device event ends it";
    EXPECT_TRUE (collector.results.empty());
}

//==============================================================================
int numAlertWindows()
{
    // Only top-level windows that are alert windows count; other windows on the desktop are
    // ignored.
    int count = 0;

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)) != nullptr)
            ++count;

    return count;
}

void dismissAlertWindows()
{
    // Takes the topmost modal component each time and closes it with result 0, until none is left.
    while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        modal->exitModalState (0);

    // Lets the message loop handle what closing the boxes posted.
    runMessageLoopFor (50);
}

/** Alert windows need an X display. The framework keeps its first connection for the rest of
    the process, so the private server started here stays up until the process ends. */
bool haveDisplayForWindows()
{
    static rig::XvfbServer server;
    // Evaluated once per process; later calls reuse its answer.
    static const bool displaySet = [&]
    {
        // The framework makes Xlib thread-safe and installs its X error handlers only in an
        // application, as the real program is. Without them the first harmless error from a
        // server without a window manager (an atom it does not know) ends the process.
        if (juce::JUCEApplicationBase::createInstance == nullptr)
            juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
            { return nullptr; };

        // A display already set in the environment is used as it is, and the private server plays
        // no part.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            return true;

        // Overwrites DISPLAY so the framework's first connection goes to the private server;
        // setenv returns 0 on success.
        return server.isRunning() && ::setenv ("DISPLAY", server.display().c_str(), 1) == 0;
    }();

    // The framework must also find a primary display, without which no window can open.
    return displaySet && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** The engine's arrangement on a display, where a warning box can open and be counted. */
class EngineOnDisplay : public EngineSequencing
{
protected:
    // Boxes are the shell's: it shows the engine's warnings as the program does.
    explicit EngineOnDisplay (const juce::String& typeName = "Fake Audio")
        : EngineSequencing (typeName)
    {
        // Set before SetUp opens the device, so a warning raised as the device starts already
        // reaches a box.
        engine.onWarning = WarningBox::show;
    }

    void SetUp() override
    {
        // Without a display (an earlier test in this process may already have looked for one
        // without success) no window can open; ctest runs every test in a process of its own.
        if (! haveDisplayForWindows())
            GTEST_SKIP() << "no X display for the warning window";

        EngineSequencing::SetUp();
    }

    void TearDown() override
    {
        // Boxes are closed before the device and engine go, so no modal window outlives the test.
        dismissAlertWindows();
        EngineSequencing::TearDown();
    }
};

class WindowsAudioWarning : public EngineOnDisplay
{
protected:
    WindowsAudioWarning()
        : EngineOnDisplay ("Windows Audio")
    {
        // The base constructor added the Windows Audio type first, so the manager's default device
        // comes from it; this second type exists only to switch to and back.
        manager.addAudioDeviceType (std::make_unique<rig::FakeAudioDeviceType> ("Fake Audio"));
    }
};

TEST_F (WindowsAudioWarning, IsShownOnceWhateverTheSwitchesBackAndForth)
{
    ASSERT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "Windows Audio");
    // The box opens through the message loop, so the test waits up to 2 s for it.
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return numAlertWindows() == 1; },
                                      2000));

    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Quorvel");
    // The window keeps its message only in its accessible description: "<title>. <message>".
    EXPECT_EQ (alert->getDescription(), "Quorvel. You are unlikely to get consistent latency measurements with Windows Audio "
                                        "(especially if you use built-in speakers & microphones).\n\n"
                                        "We recommend using an ASIO driver instead.");
    EXPECT_EQ (alert->getNumButtons(), 1);
    dismissAlertWindows();
    EXPECT_EQ (numAlertWindows(), 0);

    // With true the manager treats the switch as chosen and opens the new type's device; switching
    // away and back must not raise the box again.
    manager.setCurrentAudioDeviceType ("Fake Audio", true);
    runMessageLoopFor (100);
    manager.setCurrentAudioDeviceType ("Windows Audio", true);
    ASSERT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "Windows Audio");
    runMessageLoopFor (300);

    EXPECT_EQ (numAlertWindows(), 0) << "the warning comes once per run";
}

class OtherDeviceTypes : public EngineOnDisplay
{
};

TEST_F (OtherDeviceTypes, ShowNoWarning)
{
    // Fake Audio is the only type here, so no warning should come in the 300 ms that follow.
    ASSERT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "Fake Audio");
    runMessageLoopFor (300);
    EXPECT_EQ (numAlertWindows(), 0);
}
} // namespace
