#include "TestServers.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

namespace
{
using rig::ToolRun;
using ReportedLatency = rig::JackDelayClient::Options::ReportedLatency;

// The loop client's name, given to the tool as its input and output device: the framework's
// JACK type lists every client of a graph without a session manager as a device.
const std::string loopName = "quorvel_loop";

/** The tool measuring through PipeWire's JACK library, on a private graph with a delay client
    as the device it plays into and records from. */
class CliOnPipeWire : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ToolRun::program().existsAsFile()) << ToolRun::program().getFullPathName();

        if (const auto reason = rig::PipeWireServer::missingPackagesReason(); ! reason.empty())
            GTEST_SKIP() << reason;

        server = std::make_unique<rig::PipeWireServer> (rig::PipeWireServer::Options {});

        if (! server->isRunning())
            GTEST_SKIP() << "the private PipeWire daemon did not start: " << server->daemonLog();
    }

    rig::EnvironmentChanges environment() const
    {
        auto changes = server->environment();

        for (const auto& [name, value] : home.environment())
            changes[name] = value;

        return changes;
    }

    struct Measurement
    {
        std::optional<int> exitCode;
        juce::var json;
        juce::String line, errors;
    };

    /** One JSON measurement through a loop of `delay` samples whose ports report `reported`
        (nothing when unset); measured again when the graph missed a deadline, since an xrun
        rightly spoils a measurement. */
    Measurement measureThroughLoop (int delay, std::optional<ReportedLatency> reported, const std::vector<std::string>& extraArguments = {})
    {
        rig::JackDelayClient::Options options;
        options.name = loopName;
        options.delay = delay;
        options.reportedLatency = reported;
        const rig::JackDelayClient loop (server->environment(), options);
        EXPECT_TRUE (loop.isReady()) << "the delay client did not start on the graph";

        std::vector<std::string> arguments { "--measure", "--type", "JACK", "--json", "--input", loopName, "--output", loopName };
        arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());
        Measurement measurement;

        for (int attempt = 1; attempt <= 5; ++attempt)
        {
            ToolRun tool (arguments, environment());
            measurement.exitCode = tool.waitForExit();
            measurement.line = tool.lines().joinIntoString ("\n");
            measurement.errors = tool.standardError();
            measurement.json = juce::JSON::parse (measurement.line);

            if (! measurement.json.isObject() || ! (bool) measurement.json["xRunOccurred"])
                break;
        }

        return measurement;
    }

    std::unique_ptr<rig::PipeWireServer> server;
    rig::TemporaryHome home;
};

TEST_F (CliOnPipeWire, CardLikeLoopReadsDelayPlusOneQuantumJudgedByWhatItsPortsReport)
{
    for (const auto& c : rig::cardLikeLoops())
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, quantum " + juce::String (c.quantum) + ": " + c.what);
        ASSERT_TRUE (server->setRate (c.rate));
        ASSERT_TRUE (server->setQuantum (c.quantum));

        // The loop's input side of a card: the pattern crosses the graph once, one quantum.
        const auto delay = c.delay();
        const auto m = measureThroughLoop (delay, c.reported);
        ASSERT_TRUE (m.json.isObject()) << m.line << "\n"
                                        << m.errors;

        EXPECT_EQ (m.json["latencySamples"], juce::var (delay + c.quantum)) << m.line;
        EXPECT_EQ ((double) m.json["sampleRateHz"], (double) c.rate);
        EXPECT_EQ (m.json["bufferSizeSamples"], juce::var (c.quantum));
        EXPECT_EQ (m.json["xRunOccurred"], juce::var (false)) << "five attempts, every one with an xrun";
        EXPECT_EQ (m.json["validMeasurement"], juce::var (true)) << m.line;
        EXPECT_EQ (m.json["suspectResult"], juce::var (c.suspect)) << m.line;
        EXPECT_EQ (m.exitCode, 0) << m.errors;
        EXPECT_EQ (m.json["deviceName"], juce::var (loopName));

        // PipeWire hands an input port the playback latency of what feeds it and an output
        // port the capture latency, the other way round from jackd; the round trip is the same.
        EXPECT_EQ (m.json["deviceInputLatencySamples"], juce::var (c.reported.playback)) << m.line;
        EXPECT_EQ (m.json["deviceOutputLatencySamples"], juce::var (c.reported.capture)) << m.line;
        EXPECT_EQ (m.json["reportedRoundTripSamples"], juce::var (c.reported.capture + c.reported.playback));
    }
}

TEST_F (CliOnPipeWire, VirtualLoopReportingNothingIsFoundBeyondTheWindowOrWithTheWholeRecording)
{
    // Ports that report 0 give a search window of the pattern's length alone; the loop's
    // return comes later than that.
    constexpr int delay = 517;
    const auto loopLatency = delay + server->quantum();

    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
        bool valid, suspect;
        juce::var returnBeyondWindow;
    } cases[] {
        { {}, 1, false, true, loopLatency },
        { { "--whole-recording" }, 0, true, true, juce::var() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.empty() ? "the reported window" : "the whole recording");
        const auto m = measureThroughLoop (delay, std::nullopt, c.arguments);
        ASSERT_TRUE (m.json.isObject()) << m.line << "\n"
                                        << m.errors;

        EXPECT_EQ (m.json["xRunOccurred"], juce::var (false)) << "five attempts, every one with an xrun";
        EXPECT_EQ (m.json["reportedRoundTripSamples"], juce::var (0)) << m.line;
        EXPECT_EQ (m.json["validMeasurement"], juce::var (c.valid)) << m.line;
        EXPECT_EQ (m.json["suspectResult"], juce::var (c.suspect)) << m.line;
        EXPECT_EQ (m.json["returnBeyondWindow"], c.returnBeyondWindow) << m.line;
        EXPECT_EQ (m.exitCode, c.exitCode) << m.errors;

        if (c.valid)
            EXPECT_EQ (m.json["latencySamples"], juce::var (loopLatency)) << m.line;
    }
}
} // namespace
