#include "CapturedLog.h"
#include "EngineWatch.h"
#include "SweepTester.h"
#include "TestServers.h"

#include <gtest/gtest.h>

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
    EngineOnJack (int sampleRate, int period, int delay)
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
        delayClient = std::make_unique<rig::JackDelayClient> (server, options);

        if (! delayClient->isReady())
        {
            problem = "the delay client did not start";
            return;
        }

        const auto client = deviceClientName (server, delayClient->inputPort().substr (0, delayClient->inputPort().rfind (':')));

        if (client.empty()
            || ! server.connect (client + ":out_1", delayClient->inputPort())
            || ! server.connect (delayClient->outputPort(), client + ":in_1"))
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
} // namespace
