/*
 * Tests the command-line tool on a private JACK server with a delay client closing a loop around
 * the tool's ports. Each test starts the tool with some arguments, then checks its exit status,
 * its standard output and what it left in a temporary home. `CliOnJack` does the setup: it
 * snapshots the server's clients, starts the tool, and finds the one new client that owns `in_1`
 * and `out_1`. Only then does it attach the delay client that follows that client. The expected
 * figure is the loop's delay plus one period, 517 + 256 = 773 samples.
 */
#include "AppInfo.h"
#include "AppRunner.h"
#include "RtlTypes.h"
#include "TestServers.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>

namespace
{
// These must match the server that `CliOnJack` starts, because the expected lines and JSON fields
// are computed from them.
constexpr int rate = 48000;
// The dummy backend reports an input latency of one period and an output latency of two periods,
// so the reported round trip checked below is 3 × 256 = 768.
constexpr int period = 256;

// Inside the reported round trip (three periods), so the figure is valid and not suspect.
constexpr int delay = 517;
// 517 + 256 = 773 samples, which is 773 × 1000 / 48000 ≈ 16.104 ms in the text line; it exceeds
// the reported 768 by 5, the unreported latency in the JSON test.
constexpr int loopLatency = delay + period;

// Long enough after opening for the test to find the tool's ports and close the loop around them.
const std::string settleForTheLoop = "2000";

using rig::ToolRun;

// `SetUp` checks this path before any test runs, so a missing build fails every test at once with
// the path in the message.
juce::File builtTool() { return ToolRun::program(); }

/** The names of the clients that have ports on the server now. */
std::set<std::string> clientsOn (const rig::JackServer& server)
{
    // A set, so that a client with many ports is counted once.
    std::set<std::string> clients;

    // Port names have the form "client:port". `rfind` takes the last colon, so a client name that
    // itself holds a colon stays whole.
    for (const auto& port : server.ports())
        clients.insert (port.substr (0, port.rfind (':')));

    return clients;
}

/** A client that owns in_1 and out_1 and is none of the known ones: the tool's, whatever name
    the server gave it; empty when none appears in time. */
std::string newClientWithLoopPorts (const rig::JackServer& server, const std::set<std::string>& known)
{
    // Stays empty if the wait gives up, which `startLooped` treats as the tool's ports never
    // appearing.
    std::string found;

    rig::waitUntil ([&]
                    {
        // The port list is read once per poll, so the `out_1` lookup sees the same snapshot as the
        // `in_1` match.
        const auto ports = server.ports();

        for (const auto& port : ports)
        {
            const auto client = port.substr (0, port.rfind (':'));

            // Matching on `in_1` and then looking up `out_1` needs both ports to exist; a client
            // that already existed before the tool started is skipped even if it has such ports.
            if (known.count (client) == 0 && port == client + ":in_1"
                && std::find (ports.begin(), ports.end(), client + ":out_1") != ports.end())
            {
                found = client;
                return true;
            }
        }

        // Polled with 15000 and 20 as `waitUntil`'s limits, which gives the tool time to open its
        // device.
        return false; },
                    15000,
                    20);

    return found;
}

/** A run of the tool with the delay client's loop closed around its ports. */
struct LoopedRun
{
    // Owns the process; it is non-null even when the client was not found, so callers can still
    // read its standard error.
    std::unique_ptr<ToolRun> tool;
    // The client name the server gave the tool, which may differ from the program's name when that
    // is taken.
    std::string toolClient;
    // Null when the tool's client never appeared. It is destroyed with the run, which disconnects
    // the loop.
    std::unique_ptr<rig::JackDelayClient> loop;
    // Empty unless `startLooped` waited for the end and the wait returned a status.
    std::optional<int> exitCode;
};

// The server is a member, so each test gets a fresh server and home, and neither outlives the
// test.
class CliOnJack : public testing::Test
{
protected:
    // Fails early with a clear message, instead of every test failing later on a missing port.
    void SetUp() override
    {
        ASSERT_TRUE (builtTool().existsAsFile()) << builtTool().getFullPathName();
        ASSERT_TRUE (server.isRunning()) << "the JACK server did not start";
    }

    // The server's variables come first and the home's are laid over them, so a name that both set
    // takes the home's value.
    rig::EnvironmentChanges environment() const
    {
        auto changes = server.environment();

        for (const auto& [name, value] : home.environment())
            changes[name] = value;

        return changes;
    }

    std::unique_ptr<ToolRun> startTool (const std::vector<std::string>& arguments)
    {
        return std::make_unique<ToolRun> (arguments, environment());
    }

    /** Starts the tool, finds its client, closes the loop around it and, unless asked not to,
        waits for the tool's end. */
    LoopedRun startLooped (const std::vector<std::string>& arguments, bool waitForEnd = true)
    {
        // Clients present before the tool starts are recorded first; otherwise the tool's own
        // client could be taken as already known and never found.
        LoopedRun run;
        const auto known = clientsOn (server);
        run.tool = startTool (arguments);
        run.toolClient = newClientWithLoopPorts (server, known);

        if (run.toolClient.empty())
        {
            ADD_FAILURE() << "the tool's ports did not appear; its errors:\n"
                          << run.tool->standardError();
            return run;
        }

        // `follow` ties the delay client to the tool's client name, since the name can vary from
        // run to run.
        rig::JackDelayClient::Options options;
        options.delay = delay;
        options.follow = run.toolClient;
        run.loop = std::make_unique<rig::JackDelayClient> (server, options);
        // `EXPECT` rather than `ASSERT`, so the run is still returned and the caller can report
        // its output.
        EXPECT_TRUE (run.loop->isReady());

        // With `waitForEnd` false the caller keeps control while the tool is still measuring, as
        // the signal tests need.
        if (waitForEnd)
            run.exitCode = run.tool->waitForExit();

        return run;
    }

    /** A looped run that printed a line without a glitch: the dummy backend misses a deadline
        now and then on a busy machine, and a measurement with an xrun is rightly invalid. */
    LoopedRun loopedRunWithoutGlitch (const std::vector<std::string>& arguments, const juce::String& glitchMark)
    {
        // Up to five runs. A run is returned at once unless it printed exactly one line that
        // carries the glitch mark, so a failing or silent run reaches the assertions instead of
        // being retried.
        for (int attempt = 1;; ++attempt)
        {
            auto run = startLooped (arguments);

            // On the fifth attempt even a glitched run is returned, and the test's checks then
            // report it.
            if (attempt == 5 || run.tool->lines().size() != 1 || ! run.tool->lines()[0].contains (glitchMark))
                return run;
        }
    }

    // Both files live in the program folder of the temporary home, so their absence means this run
    // wrote nothing there.
    juce::File archiveFile() const { return home.programFolder().getChildFile (AppInfo::archiveFileName); }
    juce::File resultsFile() const { return home.programFolder().getChildFile (AppInfo::resultsFileName); }

    // 48000 Hz, 256-sample periods; the third argument is passed as `true`, as in every fixture
    // here.
    rig::JackServer server { rate, period, true };
    rig::TemporaryHome home;
};

// The exact text line for a valid run: 773 samples, "16.104" ms, reported 768 samples, 48000 Hz,
// buffer 256.
juce::String expectedLine()
{
    return "measured " + juce::String (loopLatency) + " samples (" + juce::String (loopLatency * 1000.0 / rate, 3) + " ms), reported "
           + juce::String (3 * period) + " samples, " + juce::String (rate) + " Hz, buffer " + juce::String (period)
           + ", return 0.0 dB, noise floor --, valid";
}

TEST_F (CliOnJack, TextLineGivesTheLoopExactlyAndWritesNothingWithoutSave)
{
    // The glitch mark is looked for in the text line; a line that contains it makes
    // `loopedRunWithoutGlitch` try again.
    const auto run = loopedRunWithoutGlitch ({ "--measure", "--settle", settleForTheLoop }, "glitch");
    ASSERT_NE (run.tool, nullptr);

    EXPECT_EQ (run.exitCode, 0) << run.tool->standardError();
    EXPECT_EQ (run.tool->lines(), juce::StringArray (expectedLine())) << run.tool->standardError();
    EXPECT_FALSE (run.tool->standardError().contains ("measured")) << "results go to standard output only";
    // Searches the whole temporary home recursively, so any file or folder the tool created would
    // fail this check.
    EXPECT_TRUE (home.path().findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty())
        << "without --save the program folder is left alone";
}

TEST_F (CliOnJack, JsonLineGivesTheLoopExactlyWithTypedFieldsAndChannelDetails)
{
    // In JSON output an xrun shows up as this exact field, so that field is the glitch mark.
    const auto run = loopedRunWithoutGlitch ({ "--measure", "--json", "--settle", settleForTheLoop }, "\"xRunOccurred\":true");
    ASSERT_NE (run.tool, nullptr);
    ASSERT_EQ (run.tool->lines().size(), 1) << run.tool->standardError();
    EXPECT_EQ (run.exitCode, 0) << run.tool->standardError();

    const auto json = juce::JSON::parse (run.tool->lines()[0]);
    ASSERT_TRUE (json.isObject()) << run.tool->lines()[0];
    EXPECT_EQ (json["latencySamples"], juce::var (loopLatency));
    EXPECT_EQ (json["validMeasurement"], juce::var (true));
    EXPECT_EQ (json["suspectResult"], juce::var (false));
    EXPECT_EQ (json["xRunOccurred"], juce::var (false));
    EXPECT_EQ (json["deviceTypeName"], juce::var ("JACK"));
    EXPECT_EQ (json["deviceName"], juce::var ("system"));
    // Compared as doubles because the JSON number may come back as an integer or a floating value.
    EXPECT_EQ ((double) json["sampleRateHz"], (double) rate);
    EXPECT_EQ (json["bufferSizeSamples"], juce::var (period));
    EXPECT_EQ (json["deviceInputLatencySamples"], juce::var (period));
    EXPECT_EQ (json["deviceOutputLatencySamples"], juce::var (2 * period));
    EXPECT_EQ (json["reportedRoundTripSamples"], juce::var (3 * period));
    // 773 − 768 = 5 samples that the device did not report.
    EXPECT_EQ (json["unreportedLatencySamples"], juce::var (loopLatency - 3 * period));
    EXPECT_EQ (json["activeInput"], juce::var ("capture_1"));

    const auto time = juce::Time::fromISO8601 (json["dateTime"].toString());
    // The timestamp must lie within two minutes of now, which allows for slow runs and still
    // catches a fixed or wrong-zone time.
    EXPECT_LT (std::abs (time.toMilliseconds() - juce::Time::currentTimeMillis()), 120000) << json["dateTime"].toString();

    const auto* channels = json["channels"].getArray();
    ASSERT_TRUE (channels != nullptr && channels->size() == 1) << run.tool->lines()[0];
    const auto& channel = channels->getReference (0);
    EXPECT_EQ (channel["name"], juce::var ("capture_1"));
    EXPECT_EQ (channel["latency"], juce::var (loopLatency));
    EXPECT_EQ (channel["numPeaks"], juce::var (1));
    EXPECT_EQ (channel["success"], juce::var (true));
    EXPECT_NEAR ((double) channel["returnLevelDb"], 0.0, 0.1);
}

// Exit status 1 means a measurement ran but was invalid; 2 means the tool refused or could not
// measure at all.
TEST_F (CliOnJack, ExitStatusTellsInvalidFromCannotMeasure)
{
    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
        // The first case has a settle of 0, so the tool measures before any loop is closed and
        // prints an invalid line.
        const char* firstLine; // empty: nothing on standard output
        const char* error;
    } cases[] {
        { { "--measure", "--settle", "0" }, 1, "measured --, reported 768 samples, 48000 Hz, buffer 256, return --, noise floor --, invalid", "" },
        { { "--measure", "--rate", "44100" }, 2, "", "quorvel-cli: the JACK device \"system\" does not offer 44100 Hz; it offers 48000 Hz\n" },
        { { "--measure", "--buffer", "128" }, 2, "", "quorvel-cli: the JACK device \"system\" does not offer a buffer of 128 samples; it offers 256 samples\n" },
        { { "--measure", "--inputs", "1,3" }, 2, "", "quorvel-cli: the JACK device \"system\" has 2 inputs, so it has no input 3\n" },
        { { "--measure", "--output", "nosuch" }, 2, "", "quorvel-cli: no JACK output device is called \"nosuch\"; the JACK output devices are \"system\"\n" },
        { { "--measure", "--input", "nosuch" }, 2, "", "quorvel-cli: no JACK input device is called \"nosuch\"; the JACK input devices are \"system\"\n" },
        { { "--measure", "--type", "ALSA" }, 2, "", "quorvel-cli: ALSA lists no device\n" },
        { { "--measure", "--repeat", "0" }, 2, "", "quorvel-cli: --repeat \"0\": give a whole number from 1 to 99999999\n" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray arguments;

        for (const auto& argument : c.arguments)
            arguments.add (argument);

        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto tool = startTool (c.arguments);
        ASSERT_TRUE (tool->started);
        EXPECT_EQ (tool->waitForExit(), c.exitCode);

        const auto lines = tool->lines();
        // An empty `firstLine` means no standard output is expected, so the count must be zero.
        EXPECT_EQ (lines.size(), *c.firstLine == 0 ? 0 : 1) << lines.joinIntoString ("\n");

        if (*c.firstLine != 0)
            EXPECT_TRUE (lines[0].startsWith (c.firstLine)) << lines[0];

        if (*c.error != 0)
            EXPECT_TRUE (tool->standardError().contains (c.error)) << tool->standardError();
    }
}

TEST_F (CliOnJack, SaveAddsEveryRowAsTheWindowDoesInTheRememberedSort)
{
    // The fixture's table is sorted by date, newest first; its rows are stored oldest first.
    ASSERT_TRUE (home.programFolder().createDirectory());
    // The fixture archive already holds rows sorted by date, newest first, which the saved rows
    // must keep.
    ASSERT_TRUE (juce::File (QUORVEL_SOURCE_DIR "/tests/fixtures/results-archive.xml").copyFileTo (archiveFile()));
    const auto rowsBefore = RtlResults (archiveFile()).rows.size();

    // `--repeat 2` with `--reopen` gives two measurements, each on a freshly opened device, as the
    // log count below checks.
    const auto run = startLooped ({ "--measure", "--save", "--json", "--repeat", "2", "--reopen", "--settle", settleForTheLoop });
    ASSERT_NE (run.tool, nullptr);
    const auto lines = run.tool->lines();
    ASSERT_EQ (lines.size(), 2) << run.tool->standardError();

    RtlResults saved (archiveFile());
    ASSERT_EQ (saved.rows.size(), rowsBefore + 2);

    // Every pair of adjacent rows must be non-increasing in time, which shows the new rows were
    // merged into the remembered sort.
    for (int i = 0; i + 1 < saved.rows.size(); ++i)
        EXPECT_GE (saved.rows[i]->dateTime.toMilliseconds(), saved.rows[i + 1]->dateTime.toMilliseconds()) << "row " << i;

    // Newest first: the second measurement is the first row.
    for (int i = 0; i < 2; ++i)
    {
        const auto printed = juce::JSON::parse (lines[1 - i]);
        const auto& row = *saved.rows[i];
        SCOPED_TRACE (lines[1 - i]);

        // Only time and text attributes are compared as strings; numbers and flags are checked
        // through their typed fields below.
        for (const auto& attribute : rtlArchiveAttributes (row))
            if (attribute.kind == RtlArchiveAttribute::Kind::time || attribute.kind == RtlArchiveAttribute::Kind::text)
                EXPECT_EQ (printed[juce::Identifier (attribute.name)].toString(), attribute.text) << attribute.name;

        EXPECT_EQ (printed["latencySamples"], juce::var (row.latencySamples));
        EXPECT_EQ (printed["validMeasurement"], juce::var (row.validMeasurement));
        EXPECT_EQ (printed["xRunOccurred"], juce::var (row.xRunOccurred));

        // An xrun makes the figure unreliable, so the latency is checked only for a clean row.
        if (! row.xRunOccurred)
            EXPECT_EQ (row.latencySamples, loopLatency);
    }

    // The results file: this run's block, its header line, one line per measurement in order.
    juce::StringArray resultLines;
    resultLines.addLines (resultsFile().loadFileAsString());
    resultLines.removeEmptyStrings();
    ASSERT_GE (resultLines.size(), 3);
    // The results file is written in measurement order, the reverse of the archive's: the older
    // row, `rows[1]`, comes before `rows[0]`.
    EXPECT_EQ (resultLines[resultLines.size() - 3], saved.getRtlResultHeaderAsCsv());
    EXPECT_EQ (resultLines[resultLines.size() - 2], saved.rtlResultToCsv (saved.rows[1]));
    EXPECT_EQ (resultLines[resultLines.size() - 1], saved.rtlResultToCsv (saved.rows[0]));

    const auto debugLog = home.debugLog().loadFileAsString();
    EXPECT_TRUE (debugLog.contains ("RTL Measurement: Ch = 0, measured RTL = " + juce::String (loopLatency))) << debugLog;
    const auto logLines = juce::StringArray::fromLines (debugLog);
    // Two measurements with `--reopen` open the device twice; without the reopen the line would
    // appear once.
    EXPECT_EQ (std::count (logLines.begin(), logLines.end(), "RTL: Audio Device about to start or restart"), 2) << "the device opened for each measurement";
}

struct StopCase
{
    int signalNumber;
    int exitCode;
};

// Lets gtest print a case readably when a parameterised test fails.
void PrintTo (const StopCase& c, std::ostream* os) { *os << "signal " << c.signalNumber << ", exit " << c.exitCode; }

class CliStoppedBySignal : public CliOnJack, public testing::WithParamInterface<StopCase>
{
};

// With `--save` given, the tool must still write neither file when it is stopped mid-recording.
TEST_P (CliStoppedBySignal, EndsWithoutALineOrARow)
{
    const auto& c = GetParam();

    // Extended mode: the pattern starts a second and more into a five-second recording.
    auto run = startLooped ({ "--measure", "--save", "--extended", "--settle", settleForTheLoop }, false);
    // A null loop means the tool's client never appeared, and the signal would go to a run that is
    // not measuring.
    ASSERT_NE (run.loop, nullptr);
    ASSERT_TRUE (rig::waitUntil ([&]
                                 { return run.loop->hasHeardSignal(); },
                                 20000))
        << run.tool->standardError();

    // Sent only after the loop has carried the test pattern, so the stop falls inside the
    // five-second extended recording.
    run.tool->process.sendSignal (c.signalNumber);
    EXPECT_EQ (run.tool->waitForExit(), c.exitCode) << run.tool->standardError();
    EXPECT_TRUE (run.tool->lines().isEmpty()) << run.tool->lines().joinIntoString ("\n");
    EXPECT_FALSE (archiveFile().exists());
    EXPECT_FALSE (resultsFile().exists());
}

// The expected statuses are 128 plus the signal number: 15 for SIGTERM gives 143, and 2 for SIGINT
// gives 130.
INSTANTIATE_TEST_SUITE_P (
    Signals,
    CliStoppedBySignal,
    testing::Values (StopCase { SIGTERM, 143 }, StopCase { SIGINT, 130 }),
    [] (const auto& info)
    { return info.param.signalNumber == SIGTERM ? std::string ("SIGTERM") : std::string ("SIGINT"); });

// A window started on the same server takes the client name first, so the tool must either refuse
// or rename itself.
TEST_F (CliOnJack, BesideAWindowSaveRefusesAndMeasuringUsesARenamedClient)
{
    const rig::XvfbServer display;
    ASSERT_TRUE (display.isRunning());
    const rig::TemporaryHome windowHome;
    rig::AppRunner window (windowHome, display, server.environment());
    ASSERT_TRUE (window.start());
    ASSERT_FALSE (window.waitForWindow().empty()) << window.outputFile().loadFileAsString();
    // Waiting for exactly one "Quorvel" client ensures the window's device is open before the tool
    // starts.
    ASSERT_TRUE (rig::waitUntil ([this]
                                 { return clientsOn (server).count ("Quorvel") == 1; },
                                 15000))
        << "the window's device";

    {
        const auto refused = startTool ({ "--measure", "--save", "--json" });
        EXPECT_EQ (refused->waitForExit(), 2);
        EXPECT_TRUE (refused->standardError().endsWith ("quorvel-cli: a Quorvel window is running on this machine\n")) << refused->standardError();
        EXPECT_TRUE (refused->lines().isEmpty());
        // The tool is checked against its own home, not the window's, so a refusal must leave that
        // home empty.
        EXPECT_TRUE (home.path().findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty()) << "a refused save writes nothing";
    }

    const auto run = loopedRunWithoutGlitch ({ "--measure", "--settle", settleForTheLoop }, "glitch");
    EXPECT_NE (run.toolClient, "Quorvel") << "the window's client is called so";
    // The renamed client still begins with the program's name.
    EXPECT_TRUE (juce::String (run.toolClient).startsWith ("Quorvel")) << run.toolClient;
    EXPECT_EQ (run.exitCode, 0) << run.tool->standardError();
    EXPECT_EQ (run.tool->lines(), juce::StringArray (expectedLine())) << run.tool->standardError();

    // The refusal was the window's doing: once it has gone, the same save goes through.
    ASSERT_EQ (window.quitWithSignal (SIGTERM), 0);
    // With a settle of 0 the loop is never closed, so the save gives exit 1 for an invalid
    // measurement.
    const auto saving = startTool ({ "--measure", "--save", "--settle", "0" });
    EXPECT_EQ (saving->waitForExit(), 1) << saving->standardError();
    // The invalid row is still saved: one row in a fresh archive.
    EXPECT_EQ (RtlResults (archiveFile()).rows.size(), 1) << saving->standardError();
}
} // namespace
