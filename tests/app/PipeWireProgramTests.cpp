// The real program on a private PipeWire graph with a dummy driver, through both routes a user
// has. The JACK route, as `pw-jack Quorvel` runs it: PipeWire's libjack first on the library path
// and the delay client as the only other client; without a session manager the framework's JACK
// type lists every client of the graph as a device and opens the first one, the loop, which is
// what a user would pick as the card with the cable. The ALSA route: ALSA's default led into the
// graph by PipeWire's ALSA plug-in, through an ALSA configuration of the test's own.

#include "AppInfo.h"
#include "AppRunner.h"
#include "RtlTypes.h"
#include "WindowLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>

using namespace rig;

namespace
{
using ReportedLatency = JackDelayClient::Options::ReportedLatency;

const auto window = WindowLayout::firstStartWindow();
const auto mainPage = WindowLayout::mainPage (WindowLayout::page (window));
const auto measureButton = mainPage.measureButton.getCentre();
const auto extButton = mainPage.extButton.getCentre();
const auto resetDeviceButton = mainPage.resetDeviceButton.getCentre();

const std::string loopName = "quorvel_loop";

constexpr const char* alertTitles = "^(Buffer under/overrun detected|Device was restarted during test|Device was stopped during test|Device error occurred during test|Couldn't reliably detect test signal)$";

juce::String describe (const RtlResult& r)
{
    return r.deviceTypeName + " / " + r.deviceName + ", " + juce::String (r.sampleRateHz, 0) + " Hz, buffer "
           + juce::String (r.bufferSizeSamples) + ": latency " + juce::String (r.latencySamples)
           + (r.validMeasurement ? " valid" : " invalid") + (r.suspectResult ? " suspect" : "") + (r.xRunOccurred ? " xrun" : "")
           + (r.deviceStopped ? " stopped" : "") + (r.deviceError ? " error" : "") + ", reported in "
           + juce::String (r.deviceInputLatencySamples) + " out " + juce::String (r.deviceOutputLatencySamples);
}

class ProgramOnPipeWire : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (builtProgram().existsAsFile()) << builtProgram().getFullPathName();

        if (const auto reason = PipeWireServer::missingPackagesReason(); ! reason.empty())
            GTEST_SKIP() << reason;

        ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
    }

    void TearDown() override
    {
        quitProgram();
        loop = nullptr;
        server = nullptr;
    }

    /** A graph at this rate and quantum, or why it would not start. */
    juce::String startGraph (int rate, int quantum)
    {
        quitProgram();
        loop = nullptr;
        server = nullptr;
        PipeWireServer::Options options;
        options.sampleRate = rate;
        options.quantum = quantum;
        server = std::make_unique<PipeWireServer> (options);
        return server->isRunning() ? juce::String() : "the private PipeWire daemon did not start: " + server->daemonLog();
    }

    /** The delay client under the loop's name; its ports report `reported`, or nothing as a
        virtual device's do. */
    bool startLoop (int delay, std::optional<ReportedLatency> reported)
    {
        loop = nullptr;
        JackDelayClient::Options options;
        options.name = loopName;
        options.delay = delay;
        options.reportedLatency = reported;
        loop = std::make_unique<JackDelayClient> (server->environment(), options);
        return loop->isReady() && loop->inputPort() == loopName + ":in_1";
    }

    /** Starts the program and waits until it has opened the loop as its device, both ways. */
    void startProgram()
    {
        app = std::make_unique<AppRunner> (home, display, server->environment());
        ASSERT_TRUE (app->start() && ! app->waitForWindow().empty()) << app->outputFile().loadFileAsString();
        ASSERT_TRUE (waitUntilLoopOpened()) << "the program did not open the loop: " << programPortConnections() << "\n"
                                            << "the loop " << (loop->isRunning() ? "runs" : "has ended") << ", saying: " << loop->output() << "\n"
                                            << "the daemon said: " << server->daemonLog() << "\n"
                                            << debugLog();
        sleepFor (700); // the page enables its controls a moment after the device starts
    }

    bool waitUntilLoopOpened()
    {
        return waitUntil ([&]
                          { return connectionsOf ("Quorvel:out_1").contains (loopName + ":in_1")
                                   && connectionsOf ("Quorvel:in_1").contains (loopName + ":out_1"); },
                          15000,
                          100);
    }

    void quitProgram()
    {
        if (app != nullptr)
            app->quitWithSignal (SIGTERM);

        app = nullptr;
    }

    juce::StringArray connectionsOf (const std::string& port) const
    {
        juce::StringArray connections;
        bool inPort = false;

        for (const auto& line : juce::StringArray::fromLines (juce::String (server->jackCommand ({ "jack_lsp", "-c" }).output)))
        {
            if (! line.startsWithChar (' '))
                inPort = line.trim() == juce::String (port);
            else if (inPort)
                connections.add (line.trim());
        }

        return connections;
    }

    juce::String programPortConnections() const
    {
        return "Quorvel:out_1 -> [" + connectionsOf ("Quorvel:out_1").joinIntoString (", ") + "], Quorvel:in_1 <- ["
               + connectionsOf ("Quorvel:in_1").joinIntoString (", ") + "]";
    }

    juce::String debugLog() const { return home.debugLog().loadFileAsString(); }

    int linesWith (const juce::String& text) const { return home.debugLogLinesWith (text); }

    std::vector<RtlResult> archiveRows() const
    {
        std::vector<RtlResult> rows;

        if (const auto root = juce::XmlDocument::parse (home.programFolder().getChildFile (AppInfo::archiveFileName)))
            if (auto* rowsElement = root->getChildByName ("ROWS"))
                for (auto* row : rowsElement->getChildIterator())
                    rows.push_back (*std::unique_ptr<RtlResult> (RtlResults::rtlResultFromXml (row)));

        return rows;
    }

    juce::StringArray alertWindowsShown() const
    {
        auto found = juce::StringArray::fromLines (juce::String (runCommand ({ "xdotool", "search", "--onlyvisible", "--name", alertTitles },
                                                                             { { "DISPLAY", display.display() } })
                                                                     .output)
                                                       .trim());
        found.removeEmptyStrings();
        return found;
    }

    /** Clicks "Measure RTL" and waits for the new row in the archive; the newest row. A click
        lost while the page was busy is made again only after longer than an extended
        measurement lasts, so a second click never starts a second measurement. */
    std::optional<RtlResult> measure (int timeoutMs = 16000)
    {
        const auto before = archiveRows().size();
        const auto ended = [&]
        { return archiveRows().size() > before || ! app->process().isRunning(); };

        app->dismissAlerts();
        bool hasEnded = false;

        for (int waited = 0; waited < timeoutMs && ! hasEnded; waited += 8000)
        {
            if (! app->clickAt (measureButton.x, measureButton.y))
                return std::nullopt;

            hasEnded = waitUntil (ended, juce::jmin (8000, timeoutMs - waited), 50);
        }

        const auto rows = archiveRows();

        if (rows.size() <= before)
            return std::nullopt;

        sleepFor (300); // the warning box of a failed result follows the row
        return *std::max_element (rows.begin(), rows.end(), [] (const RtlResult& a, const RtlResult& b)
                                  { return a.dateTime < b.dateTime; });
    }

    /** An xrun rightly spoils a measurement, and the graph misses a deadline now and then on a
        busy machine: measured again then. */
    std::optional<RtlResult> measureWithoutXrun()
    {
        std::optional<RtlResult> result;

        for (int attempt = 0; attempt < 6; ++attempt)
        {
            result = measure();

            if (! result.has_value() || ! result->xRunOccurred)
                break;

            sleepFor (1000);
        }

        return result;
    }

    TemporaryHome home;
    XvfbServer display;
    std::unique_ptr<PipeWireServer> server;
    std::unique_ptr<JackDelayClient> loop;
    std::unique_ptr<AppRunner> app;
};

TEST_F (ProgramOnPipeWire, CardLikeLoopReadsDelayPlusOneQuantumJudgedByWhatItsPortsReport)
{
    for (const auto& c : rig::cardLikeLoops())
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, quantum " + juce::String (c.quantum) + ": " + c.what);

        if (const auto trouble = startGraph (c.rate, c.quantum); trouble.isNotEmpty())
            GTEST_SKIP() << trouble;

        const auto delay = c.delay();
        ASSERT_TRUE (startLoop (delay, c.reported)) << "the delay client did not start on the graph";
        ASSERT_NO_FATAL_FAILURE (startProgram());

        const auto result = measureWithoutXrun();
        ASSERT_TRUE (result.has_value()) << debugLog();
        EXPECT_FALSE (result->xRunOccurred) << "every attempt had an xrun: " << describe (*result);
        EXPECT_EQ (result->latencySamples, delay + c.quantum) << describe (*result);
        EXPECT_TRUE (result->validMeasurement) << describe (*result);
        EXPECT_EQ (result->suspectResult, c.suspect) << describe (*result);
        EXPECT_EQ (result->sampleRateHz, (double) c.rate);
        EXPECT_EQ (result->bufferSizeSamples, c.quantum);
        EXPECT_EQ (result->deviceTypeName, "JACK");
        EXPECT_EQ (result->deviceName, juce::String (loopName));

        // PipeWire hands an input port the playback latency of what feeds it and an output port
        // the capture latency, the other way round from jackd; the round trip is the same.
        EXPECT_EQ (result->deviceInputLatencySamples, c.reported.playback) << describe (*result);
        EXPECT_EQ (result->deviceOutputLatencySamples, c.reported.capture) << describe (*result);
        std::cout << "PipeWire JACK route, " << c.what << ": " << describe (*result) << std::endl;
    }
}

TEST_F (ProgramOnPipeWire, VirtualLoopReportingNothingIsNamedBeyondTheWindowThenMeasuredWithTheWholeRecording)
{
    if (const auto trouble = startGraph (48000, 256); trouble.isNotEmpty())
        GTEST_SKIP() << trouble;

    // Ports that report 0 leave a search window of the pattern's length alone; the loop's
    // return comes later than that.
    constexpr int delay = 517;
    const auto exact = delay + server->quantum();
    ASSERT_TRUE (startLoop (delay, std::nullopt)) << "the delay client did not start on the graph";
    ASSERT_NO_FATAL_FAILURE (startProgram());

    const juce::String named ("Strongest return at " + juce::String (exact) + " samples, beyond the search window");
    std::optional<RtlResult> result;

    for (int click = 0; click < 5 && linesWith (named) == 0; ++click)
        result = measure();

    ASSERT_EQ (linesWith (named), 1) << debugLog();
    ASSERT_TRUE (result.has_value());
    EXPECT_FALSE (result->validMeasurement) << describe (*result);
    EXPECT_EQ (result->latencySamples, -1);
    EXPECT_EQ (reportedRoundTrip (*result), 0) << describe (*result);
    EXPECT_TRUE (waitUntil ([&]
                            { return alertWindowsShown().size() == 1; },
                            3000,
                            100))
        << "its warning box";
    app->dismissAlerts();

    // The choice on the Signal page; the next measurement searches the whole recording.
    const auto signalTab = WindowLayout::tabButton (window, WindowLayout::Page::signal).getCentre();
    const auto mainTab = WindowLayout::tabButton (window, WindowLayout::Page::main).getCentre();
    const auto wholeRecording = WindowLayout::signalPage (WindowLayout::page (window)).wholeRecordingToggle.getCentre();
    ASSERT_TRUE (app->clickAt (signalTab.x, signalTab.y));
    sleepFor (400);
    ASSERT_TRUE (app->clickAt (wholeRecording.x, wholeRecording.y));
    sleepFor (300);
    ASSERT_TRUE (app->clickAt (mainTab.x, mainTab.y));
    sleepFor (400);

    result = measureWithoutXrun();
    ASSERT_TRUE (result.has_value()) << debugLog();
    EXPECT_EQ (result->latencySamples, exact) << describe (*result);
    EXPECT_TRUE (result->validMeasurement) << describe (*result);
    EXPECT_TRUE (result->suspectResult) << "nothing reported to compare with: " << describe (*result);
    EXPECT_TRUE (result->notes.contains ("Whole recording searched")) << result->notes;
}

TEST_F (ProgramOnPipeWire, KilledMidMeasurementGivesOneFlaggedRowAndResetReopensTheLoop)
{
    if (const auto trouble = startGraph (48000, 256); trouble.isNotEmpty())
        GTEST_SKIP() << trouble;

    // A card that reports its loop truthfully: one quantum in, the delay out.
    constexpr int delay = 300;
    const ReportedLatency card { 256, delay };
    ASSERT_TRUE (startLoop (delay, card)) << "the delay client did not start on the graph";
    ASSERT_NO_FATAL_FAILURE (startProgram());

    // An extended measurement records for about 5 s: the graph dies in the middle of it.
    ASSERT_TRUE (app->clickAt (extButton.x, extButton.y));
    sleepFor (200);
    ASSERT_TRUE (app->clickAt (measureButton.x, measureButton.y));
    sleepFor (1500);
    ASSERT_TRUE (archiveRows().empty()) << "the measurement ended too early";

    server->kill();

    ASSERT_TRUE (waitUntil ([&]
                            { return ! archiveRows().empty(); },
                            10000,
                            50))
        << debugLog();
    ASSERT_TRUE (waitUntil ([&]
                            { return ! alertWindowsShown().isEmpty(); },
                            5000,
                            100))
        << "the flagged row has its box";
    sleepFor (2000); // a second row or box, were there one, would come by now

    auto rows = archiveRows();
    ASSERT_EQ (rows.size(), 1u) << "exactly one row";
    EXPECT_TRUE (rows[0].deviceStopped || rows[0].deviceError) << describe (rows[0]);
    EXPECT_FALSE (rows[0].validMeasurement) << describe (rows[0]);
    EXPECT_EQ (rows[0].latencySamples, -1);
    EXPECT_EQ (alertWindowsShown().size(), 1);
    app->dismissAlerts();
    ASSERT_TRUE (app->process().isRunning());

    // Back with the graph and the loop, "Reset audio device" opens the framework's default device
    // again: the first client listed when the program started, so the loop must come back under
    // its name (under another one, Reset opens the old name and connects to nothing).
    loop = nullptr;
    ASSERT_TRUE (server->restart()) << server->daemonLog();
    ASSERT_TRUE (startLoop (delay, card)) << "the delay client did not start on the graph again";
    ASSERT_TRUE (app->clickAt (extButton.x, extButton.y)); // back to the short measurement
    ASSERT_TRUE (app->clickAt (resetDeviceButton.x, resetDeviceButton.y));
    ASSERT_TRUE (waitUntilLoopOpened()) << "Reset did not reopen " << loopName << ": " << programPortConnections() << "\n"
                                        << debugLog();
    sleepFor (500);

    const auto result = measureWithoutXrun();
    ASSERT_TRUE (result.has_value()) << debugLog();
    EXPECT_EQ (result->deviceName, juce::String (loopName)) << describe (*result);
    EXPECT_TRUE (result->validMeasurement) << describe (*result);
    EXPECT_FALSE (result->suspectResult) << describe (*result);
    EXPECT_EQ (result->latencySamples, delay + server->quantum()) << describe (*result);
    EXPECT_FALSE (result->extendedMode);
    EXPECT_EQ (reportedRoundTrip (*result), card.capture + card.playback) << describe (*result);

    for (const auto& row : archiveRows())
        std::cout << "row: " << describe (row) << std::endl;
}
//==============================================================================
/** The ALSA plug-in PipeWire's packages bring, or nothing when they were fetched without it. */
juce::File pipeWireAlsaPlugin (const juce::String& kind)
{
    for (const auto& folder : PipeWireServer::packageFolder().getChildFile ("usr/lib").findChildFiles (juce::File::findDirectories, false))
        if (const auto plugin = folder.getChildFile ("alsa-lib/libasound_module_" + kind + "_pipewire.so"); plugin.existsAsFile())
            return plugin;

    return {};
}

/** ALSA's "default" into the PipeWire graph, as pipewire-alsa sets it up system-wide, but in a
    file of the test's own that takes the place of the machine's whole ALSA configuration. */
juce::String alsaConfigIntoPipeWire()
{
    return "pcm_type.pipewire { lib \"" + pipeWireAlsaPlugin ("pcm").getFullPathName() + "\" }\n"
           + "ctl_type.pipewire { lib \"" + pipeWireAlsaPlugin ("ctl").getFullPathName() + "\" }\n"
           + "pcm.!default {\n"
             "    type pipewire\n"
             "    playback_node \"-1\"\n"
             "    capture_node \"-1\"\n"
             "    hint {\n        show on\n        description \"Default ALSA Output (currently PipeWire Media Server)\"\n    }\n"
             "}\n"
             "ctl.!default { type pipewire }\n";
}

TEST_F (ProgramOnPipeWire, AlsaDefaultAtTheGraphsRateMeasuresTheSameFigureThreeTimes)
{
    if (pipeWireAlsaPlugin ("pcm") == juce::File())
        GTEST_SKIP() << "PipeWire's ALSA plug-in is not among the unpacked packages in " << PipeWireServer::packageFolder().getFullPathName();

    // The framework opens ALSA's default at 44100 Hz: the graph runs at that rate, so that nothing
    // is resampled on the way.
    constexpr int rate = 44100, quantum = 256, delay = 300;

    if (const auto trouble = startGraph (rate, quantum); trouble.isNotEmpty())
        GTEST_SKIP() << trouble;

    ASSERT_TRUE (startLoop (delay, std::nullopt)) << "the delay client did not start on the graph";

    const auto alsaConfig = home.path().getChildFile ("alsa-into-pipewire.conf");
    ASSERT_TRUE (alsaConfig.replaceWithText (alsaConfigIntoPipeWire()));
    auto environment = server->environment();
    environment["ALSA_CONFIG_PATH"] = alsaConfig.getFullPathName().toStdString();
    app = std::make_unique<AppRunner> (home, display, environment);
    ASSERT_TRUE (app->start() && ! app->waitForWindow().empty()) << app->outputFile().loadFileAsString();

    // The plug-in's two streams, as they appear in the graph: "node id" per node name.
    const auto nodeId = [&] (const juce::String& name)
    {
        juce::String id;

        for (const auto& line : juce::StringArray::fromLines (juce::String (server->pipeWireCommand ({ "pw-cli", "ls", "Node" }).output)))
        {
            if (line.trim().startsWith ("id "))
                id = line.trim().fromFirstOccurrenceOf ("id ", false, false).upToFirstOccurrenceOf (",", false, false);
            else if (line.trim() == "node.name = \"" + name + "\"")
                return id;
        }

        return juce::String();
    };

    ASSERT_TRUE (waitUntil ([&]
                            { return nodeId ("ALSA Playback").isNotEmpty() && nodeId ("ALSA Capture").isNotEmpty(); },
                            15000,
                            100))
        << "the program's ALSA streams did not appear in the graph\n"
        << debugLog();

    // With no session manager no one gives the streams their ports or links them: the test does
    // what WirePlumber would, one mono port each at the stream's rate, linked through the loop.
    const auto portConfig = [&] (const char* direction)
    {
        return juce::String ("{ direction: ") + direction + ", mode: dsp, format: { mediaType: audio, mediaSubtype: raw, format: F32P, rate: "
               + juce::String (rate) + ", channels: 1, position: [ MONO ] } }";
    };

    ASSERT_EQ (server->pipeWireCommand ({ "pw-cli", "set-param", nodeId ("ALSA Playback").toStdString(), "PortConfig", portConfig ("Output").toStdString() }).exitCode, 0);
    ASSERT_EQ (server->pipeWireCommand ({ "pw-cli", "set-param", nodeId ("ALSA Capture").toStdString(), "PortConfig", portConfig ("Input").toStdString() }).exitCode, 0);
    ASSERT_TRUE (waitUntil ([&]
                            { return server->connect ("ALSA Playback:output_MONO", loop->inputPort())
                                     && server->connect (loop->outputPort(), "ALSA Capture:input_MONO"); },
                            10000,
                            200))
        << "the streams' ports could not be linked to the loop";
    ASSERT_TRUE (waitUntil ([&]
                            { return debugLog().contains ("RTL: Audio Device about to start or restart"); },
                            15000,
                            50))
        << debugLog();
    sleepFor (700);

    // The figure is the loop's delay plus the program's ALSA period (512 at this rate: 812 at
    // quanta 128, 256 and 512 alike), where the JACK route through the same graph reads the delay
    // plus one quantum; between measurements the plug-in's buffer now and then settles one
    // quantum later (seen: 812, 1068, 1068, 1068). Such a step is the route's, and the program
    // measures it; what must hold is that it measures the route the same three times in a row
    // once it keeps still.
    constexpr int wanted = 3, maxMeasurements = 8;
    std::vector<RtlResult> results;

    const auto lastOnesAgree = [&]
    {
        return (int) results.size() >= wanted
               && std::all_of (results.end() - wanted, results.end(), [&] (const RtlResult& r)
                               { return r.latencySamples == results.back().latencySamples; });
    };

    while ((int) results.size() < maxMeasurements && ! lastOnesAgree())
    {
        const auto result = measureWithoutXrun();
        ASSERT_TRUE (result.has_value()) << "measurement " << results.size() << " never ended\n"
                                         << debugLog();
        ASSERT_TRUE (result->validMeasurement) << "measurement " << results.size() << ": " << describe (*result);
        results.push_back (*result);
    }

    juce::StringArray figures;

    for (const auto& r : results)
    {
        figures.add (juce::String (r.latencySamples));
        EXPECT_EQ (r.deviceTypeName, "ALSA");
        EXPECT_EQ (r.sampleRateHz, (double) rate);
        EXPECT_GE (r.latencySamples, delay + quantum) << "the loop and one cycle of the graph at least: " << describe (r);
        EXPECT_EQ ((r.latencySamples - results.front().latencySamples) % quantum, 0) << "the route settles by whole quanta only: " << describe (r);
    }

    std::cout << "PipeWire ALSA route: " << describe (results.back()) << "; figures " << figures.joinIntoString (", ")
              << " with a delay client of " << delay << " on a " << rate << "/" << quantum << " graph" << std::endl;
    EXPECT_TRUE (lastOnesAgree()) << "no " << wanted << " measurements in a row agree: " << figures.joinIntoString (", ");
}
} // namespace
