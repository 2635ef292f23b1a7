#include "CapturedLog.h"
#include "EngineWatch.h"
#include "SettingsScanRunner.h"
#include "SweepTester.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

namespace
{
using rig::ResultCollector;
using rig::runMessageLoopUntil;

/** The JACK client name of this process's device: the client that owns in_1 and out_1 and is
    neither the server's own ports nor the delay client. */
std::string deviceClientName (const rig::JackServer& server, const std::string& delayClient)
{
    for (const auto& port : server.ports())
    {
        const auto client = port.substr (0, port.rfind (':'));

        if (client != "system" && client != delayClient && port.size() > 5 && port.compare (port.size() - 5, 5, ":in_1") == 0)
            return client;
    }

    return {};
}

/** A private JACK server opened through a device manager as the program opens its device, with
    the engine as the audio callback and a loop through the delay client beside the device's own
    connections to system ports (which keep its reported latencies). */
class EngineOnJack
{
public:
    /** followDevice: the delay client closes the loop again whenever the device's ports lose it
        (a reopen of the device drops every connection). */
    EngineOnJack (int sampleRate, int period, int delay, bool followDevice = false)
        : server (sampleRate, period, true)
    {
        if (! server.isRunning())
        {
            problem = "the JACK server did not start";
            return;
        }

        server.useInThisProcess();
        manager.initialiseWithDefaultDevices (1, 1);
        auto* device = manager.getCurrentAudioDevice();

        if (device == nullptr || device->getTypeName() != "JACK")
        {
            problem = "no JACK device was opened";
            return;
        }

        rig::JackDelayClient::Options options;
        options.delay = delay;

        if (followDevice)
            options.follow = deviceClientName (server, options.name);

        delayClient = std::make_unique<rig::JackDelayClient> (server, options);

        if (! delayClient->isReady())
        {
            problem = "the delay client did not start";
            return;
        }

        const auto client = deviceClientName (server, delayClient->inputPort().substr (0, delayClient->inputPort().rfind (':')));

        const auto looped = followDevice ? rig::waitUntil ([this]
                                                           { return delayClient->timesConnected() > 0; },
                                                           5000,
                                                           20)
                                         : server.connect (client + ":out_1", delayClient->inputPort())
                                               && server.connect (delayClient->outputPort(), client + ":in_1");

        if (client.empty() || ! looped)
        {
            problem = "could not loop the device through the delay client";
            return;
        }

        // Port changes reach the device on the message thread.
        runMessageLoopUntil ([]
                             { return false; },
                             200);
        manager.addAudioCallback (&engine);
        runMessageLoopUntil ([]
                             { return false; },
                             200);
    }

    ~EngineOnJack()
    {
        manager.removeAudioCallback (&engine);
        manager.closeAudioDevice();
    }

    std::string problem;
    rig::CapturedLog log;
    rig::JackServer server;
    std::unique_ptr<rig::JackDelayClient> delayClient;
    juce::AudioDeviceManager manager;
    SweepTester engine { manager };
    ResultCollector collector { engine };
};

struct JackCase
{
    int sampleRate;
    int period;
    int delay;
};

void PrintTo (const JackCase& c, std::ostream* os) { *os << c.sampleRate << " Hz, " << c.period << " frames, delay " << c.delay; }

class EngineOnJackServer : public testing::TestWithParam<JackCase>
{
};

TEST_P (EngineOnJackServer, MeasuresTheDelayClientPlusOnePeriodExactly)
{
    const auto& c = GetParam();
    EngineOnJack jack (c.sampleRate, c.period, c.delay);
    ASSERT_EQ (jack.problem, "");

    // The dummy backend on a busy machine misses a deadline now and then even in realtime mode,
    // and a measurement with an xrun is rightly invalid: measure again, a few times at most.
    constexpr size_t maxAttempts = 5;

    for (size_t attempt = 1; attempt <= maxAttempts; ++attempt)
    {
        jack.log.clear();
        jack.engine.startMeasurement();
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return jack.collector.results.size() >= attempt; },
                                          10000))
            << jack.log.lines().joinIntoString ("\n");
        runMessageLoopUntil ([]
                             { return false; },
                             200);
        ASSERT_EQ (jack.collector.results.size(), attempt) << "one result per measurement";

        if (! jack.collector.results.back().xRunOccurred)
            break;
    }

    const auto& result = jack.collector.results.back();
    ASSERT_FALSE (result.xRunOccurred) << "every attempt had an xrun";
    EXPECT_EQ (result.latencySamples, c.delay + c.period) << jack.log.lines().joinIntoString ("\n");
    EXPECT_TRUE (result.validMeasurement);
    EXPECT_FALSE (result.suspectResult);
    EXPECT_EQ (result.deviceTypeName, "JACK");
    EXPECT_EQ (result.sampleRateHz, (double) c.sampleRate);
    EXPECT_EQ (result.bufferSizeSamples, c.period);
    EXPECT_EQ (result.deviceInputLatencySamples, c.period);
    EXPECT_EQ (result.deviceOutputLatencySamples, 2 * c.period);
    EXPECT_NEAR (result.returnLevelDb, 0.0f, 0.1f);
    EXPECT_EQ (result.noiseFloorDb, -250.0f) << "the dummy backend's capture ports are silent";
}

// Delays that put the loop inside the reported round trip (3 periods) give a plausible result.
// 44100/64 is not used: the dummy backend shows xruns there even in realtime mode on this machine.
INSTANTIATE_TEST_SUITE_P (
    Settings,
    EngineOnJackServer,
    testing::Values (JackCase { 48000, 256, 517 }, JackCase { 96000, 512, 1031 }),
    [] (const testing::TestParamInfo<JackCase>& info)
    {
        return std::to_string (info.param.sampleRate) + "Hz" + std::to_string (info.param.period) + "Frames";
    });

TEST (EngineOnJackServerKilled, PublishesOneStoppedResultAndSurvives)
{
    EngineOnJack jack (48000, 256, 300);
    ASSERT_EQ (jack.problem, "");

    jack.engine.setExtendedMode (true);
    jack.engine.startMeasurement();
    runMessageLoopUntil ([]
                         { return false; },
                         300);
    ASSERT_TRUE (jack.engine.isTestRunning());

    jack.server.kill();

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return ! jack.collector.results.empty(); },
                                      10000))
        << jack.log.lines().joinIntoString ("\n");
    runMessageLoopUntil ([]
                         { return false; },
                         500);
    ASSERT_EQ (jack.collector.results.size(), 1u);

    const auto& result = jack.collector.results.front();
    EXPECT_TRUE (result.deviceStopped || result.deviceError);
    EXPECT_EQ (result.latencySamples, -1);
    EXPECT_FALSE (result.validMeasurement);
    EXPECT_FALSE (jack.engine.isTestRunning());
    EXPECT_EQ (jack.log.count ("RTL Measurement: RTL: Audio Device stopped during test"), result.deviceStopped ? 1 : 0);

    // The closed device is still the manager's current one; the engine asks nothing of it.
    const auto configuration = jack.engine.getConfiguration();
    EXPECT_EQ (configuration.deviceName, "");
}

//==============================================================================
/** The server's buffer size as a JACK tool of the server's own reads it; 0 when it cannot. */
int serverBufferSize (const rig::JackServer& server)
{
    const auto run = server.jackCommand ({ "jack_bufsize" });
    std::smatch match;

    if (run.exitCode != 0 || ! std::regex_search (run.output, match, std::regex ("([0-9]+)")))
        return 0;

    return std::stoi (match[1]);
}

/** A sweep runner on the engine of EngineOnJack, wired as the program wires it: the engine's
    results go to the runner while it awaits one. */
class SweepOnJack : private juce::ChangeListener
{
public:
    explicit SweepOnJack (int delay)
        : jack (48000, 256, delay, true)
    {
        jack.engine.addChangeListener (this);
        runner->settlingMs = 300;
        runner->onStepStarted = [this] (int index, const SettingsScan::Step&)
        { stepsStarted = index + 1; };
        runner->onAttempt = [this] (const SettingsScan::Attempt& attempt)
        { attempts.push_back (attempt); };
        runner->onFinished = [this] (const SettingsScanRunner::Outcome& outcome)
        { outcomes.push_back (outcome); };
    }

    ~SweepOnJack() override
    {
        runner = nullptr;
        jack.engine.removeChangeListener (this);
    }

    juce::String start (std::initializer_list<int> sizes)
    {
        SettingsScan::Selection selection;
        selection.sampleRates.add (48000.0);
        selection.bufferSizes.addArray (sizes);
        selection.reopenBetweenRepeats = false;
        return runner->start (selection);
    }

    bool runUntilFinished()
    {
        return runMessageLoopUntil ([this]
                                    { return ! outcomes.empty(); },
                                    120000);
    }

    EngineOnJack jack;
    std::unique_ptr<SettingsScanRunner> runner = std::make_unique<SettingsScanRunner> (jack.manager, jack.engine);
    std::vector<SettingsScan::Attempt> attempts;
    std::vector<SettingsScanRunner::Outcome> outcomes;
    int stepsStarted = 0;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (runner != nullptr && runner->isAwaitingMeasurement())
            runner->measurementEnded (jack.engine.getLatestResult());
    }
};

constexpr int sweepDelay = 100;

// The device is left running between steps (the page's reopen switch off): it follows the
// server's size on its own. A device reopened for every attempt reported xruns after the reopen
// here (at 64 samples in every round), which would leave nothing to compare.
TEST (SweepOnJackServer, StepsTheServersBufferSizeAndReadsTheDelayPlusOnePeriodAtEverySize)
{
    SweepOnJack sweep (sweepDelay);
    ASSERT_EQ (sweep.jack.problem, "");

    // Small periods meet xruns on a busy machine, and a measurement with one is rightly
    // flagged: those sizes are swept again, a few times at most.
    std::vector<int> sizesLeft { 64, 128, 256, 512, 1024 };
    std::map<int, RtlResult> exact;
    std::ostringstream xRuns;

    for (int round = 1; round <= 8 && ! sizesLeft.empty(); ++round)
    {
        SettingsScan::Selection selection;
        selection.sampleRates.add (48000.0);
        selection.bufferSizes.addArray (sizesLeft.data(), (int) sizesLeft.size());
        selection.reopenBetweenRepeats = false;
        sweep.outcomes.clear();
        sweep.attempts.clear();

        ASSERT_EQ (sweep.runner->start (selection), "");
        ASSERT_TRUE (sweep.runUntilFinished()) << sweep.jack.log.lines().joinIntoString ("\n");
        ASSERT_EQ (sweep.outcomes.front().ending, SettingsScan::Ending::completed) << sweep.outcomes.front().summary;
        EXPECT_EQ (sweep.outcomes.front().restoreError, "");
        EXPECT_EQ (serverBufferSize (sweep.jack.server), 256) << "the server is back at its original size after round " << round;
        ASSERT_EQ (sweep.attempts.size(), sizesLeft.size());

        sizesLeft.clear();

        for (const auto& attempt : sweep.attempts)
        {
            const auto size = attempt.step.bufferSize;
            const auto& result = attempt.result;

            if (result.xRunOccurred)
            {
                xRuns << size << " samples: xrun in round " << round << "\n";
                sizesLeft.push_back (size);
                continue;
            }

            EXPECT_EQ (SettingsScan::failureReason (attempt), "") << size << " samples";
            EXPECT_EQ (result.bufferSizeSamples, size) << "the device ran at the server's new size";
            EXPECT_EQ (result.latencySamples, sweepDelay + size) << size << " samples";
            exact[size] = result;
        }
    }

    EXPECT_TRUE (sizesLeft.empty()) << "every round had an xrun at " << sizesLeft.front() << " samples:\n"
                                    << xRuns.str();
    EXPECT_EQ (exact.size(), 5u);

    for (const auto& [size, result] : exact)
        std::cout << "period " << size << ": read " << result.latencySamples << std::endl;
}

TEST (SweepOnJackServer, ASizeTheServerRefusesGivesFlaggedRowsAndTheSweepGoesOn)
{
    SweepOnJack sweep (sweepDelay);
    ASSERT_EQ (sweep.jack.problem, "");

    // Beyond what any JACK server takes; each size twice, so that a refused step is followed by another.
    SettingsScan::Selection selection;
    selection.sampleRates.add (48000.0);
    selection.bufferSizes = { 512, 16384 };
    selection.repeats = 2;
    selection.reopenBetweenRepeats = false;
    ASSERT_EQ (sweep.runner->start (selection), "");
    ASSERT_TRUE (sweep.runUntilFinished());

    ASSERT_EQ (sweep.attempts.size(), 4u) << sweep.outcomes.front().summary;
    EXPECT_EQ (sweep.outcomes.front().ending, SettingsScan::Ending::completed) << sweep.outcomes.front().summary;
    EXPECT_EQ (sweep.outcomes.front().restoreError, "");

    for (size_t i = 2; i < 4; ++i)
    {
        const auto& refused = sweep.attempts[i];
        EXPECT_TRUE (refused.settingRefused);
        EXPECT_FALSE (SettingsScan::isValid (refused));
        EXPECT_TRUE (SettingsScan::failureReason (refused).contains ("refused a buffer size of 16384")) << SettingsScan::failureReason (refused);
        EXPECT_TRUE (refused.result.notes.contains ("refused")) << "the row says why: " << refused.result.notes;
        EXPECT_FALSE (refused.result.validMeasurement);
    }

    EXPECT_TRUE (sweep.attempts[0].result.xRunOccurred || sweep.attempts[0].result.latencySamples == sweepDelay + 512);
    EXPECT_EQ (serverBufferSize (sweep.jack.server), 256);
}

/** Ways a sweep can be left before its end, with what is then expected of it. */
struct Interruption
{
    const char* name;
    std::function<void (SweepOnJack&)> interrupt;
    std::optional<SettingsScan::Ending> ending; // none: the runner is gone and reports nothing
};

void PrintTo (const Interruption& interruption, std::ostream* os) { *os << interruption.name; }

class SweepOnJackServerInterrupted : public testing::TestWithParam<Interruption>
{
};

TEST_P (SweepOnJackServerInterrupted, SetsTheOriginalSizeBack)
{
    SweepOnJack sweep (sweepDelay);
    ASSERT_EQ (sweep.jack.problem, "");
    sweep.runner->settlingMs = 1000;

    ASSERT_EQ (sweep.start ({ 512, 1024 }), "");
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return serverBufferSize (sweep.jack.server) == 512; },
                                      10000))
        << "the sweep changed the server's size";

    GetParam().interrupt (sweep);

    if (GetParam().ending.has_value())
    {
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return ! sweep.outcomes.empty(); },
                                          30000));
        ASSERT_EQ (sweep.outcomes.size(), 1u);
        EXPECT_EQ (sweep.outcomes.front().ending, *GetParam().ending) << sweep.outcomes.front().summary;
        EXPECT_EQ (sweep.outcomes.front().restoreError, "");
    }

    EXPECT_EQ (serverBufferSize (sweep.jack.server), 256);
}

INSTANTIATE_TEST_SUITE_P (
    Ways,
    SweepOnJackServerInterrupted,
    testing::Values (Interruption { "Cancelled", [] (SweepOnJack& sweep)
                                    { sweep.runner->cancel(); },
                                    SettingsScan::Ending::cancelled },
                     Interruption { "ProgramQuits", [] (SweepOnJack& sweep)
                                    { sweep.runner = nullptr; },
                                    std::nullopt }),
    [] (const testing::TestParamInfo<Interruption>& info)
    { return std::string (info.param.name); });

TEST (SweepOnJackServerKilled, EndsLikeADeviceFailureAndSaysTheSizeCouldNotBeSetBack)
{
    SweepOnJack sweep (sweepDelay);
    ASSERT_EQ (sweep.jack.problem, "");

    ASSERT_EQ (sweep.start ({ 128, 512, 1024 }), "");
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return sweep.stepsStarted == 2 && sweep.runner->isAwaitingMeasurement(); },
                                      30000));

    sweep.jack.server.kill();
    ASSERT_TRUE (sweep.runUntilFinished()) << sweep.jack.log.lines().joinIntoString ("\n");

    const auto& outcome = sweep.outcomes.front();
    EXPECT_EQ (outcome.ending, SettingsScan::Ending::deviceFailed) << outcome.summary;
    EXPECT_EQ (sweep.attempts.size(), 2u) << "no step after the failure";
    EXPECT_TRUE (outcome.restoreError.contains ("could not be set back to 256 samples")) << outcome.restoreError;
    EXPECT_TRUE (outcome.summary.contains ("buffer size could not be set back to 256 samples")) << outcome.summary;
}
} // namespace
