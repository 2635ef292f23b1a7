// The real program on PipeWire's JACK route, as `pw-jack Quorvel` runs it: PipeWire's libjack
// first on the library path, a private graph with a dummy driver, and the delay client as the
// only other client. Without a session manager the framework's JACK type lists every client of
// the graph as a device and opens the first one: the loop, which is what a user would pick as
// the card with the cable.

#include "AppInfo.h"
#include "AppRunner.h"
#include "RtlTypes.h"
#include "WindowLayout.h"

#include <gtest/gtest.h>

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

    int linesWith (const juce::String& text) const
    {
        int count = 0;

        for (const auto& line : juce::StringArray::fromLines (debugLog()))
            count += line.contains (text) ? 1 : 0;

        return count;
    }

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
    const struct
    {
        int rate, quantum;
        ReportedLatency reported;
        bool suspect;
        const char* what;
    } cases[] {
        { 48000, 256, { 256, 512 }, false, "reports three quanta, five samples short of the loop" },
        { 48000, 256, { 128, 128 }, true, "reports a third of the loop: found in the window, but too far from the report" },
        { 96000, 512, { 512, 1024 }, false, "the same card at twice the rate and quantum" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, quantum " + juce::String (c.quantum) + ": " + c.what);

        if (const auto trouble = startGraph (c.rate, c.quantum); trouble.isNotEmpty())
            GTEST_SKIP() << trouble;

        const auto delay = 2 * c.quantum + 5;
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

    // Back with the graph and the loop, "Reset audio device" opens the framework's default
    // device again: the first client listed, the loop under its old name.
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
} // namespace
