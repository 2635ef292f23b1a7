#include "AppInfo.h"
#include "AppRunner.h"
#include "RtlTypes.h"
#include "SweepAnalysis.h"
#include "WindowLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace rig;

namespace
{
const juce::String asterisks = juce::String::repeatedString ("*", 58);

// The main page of the window at its first start, in window coordinates.
const auto mainPage = WindowLayout::mainPage (WindowLayout::page (WindowLayout::firstStartWindow()));

constexpr int sampleRate = 48000, period = 256, loopDelay = 100;

/** The real program on a private JACK server whose default device carries a loop of
    loopDelay samples beside its connections to the server's own ports. */
class QuitDuringMeasurementTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (builtProgram().existsAsFile()) << builtProgram().getFullPathName();
        ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
        ASSERT_TRUE (server.isRunning()) << "jackd did not start";
        ASSERT_TRUE (loop.isReady()) << "the delay client did not start";
    }

    juce::String debugLog() const { return home.debugLog().loadFileAsString(); }

    juce::StringArray measurementLines() const
    {
        juce::StringArray lines;

        for (const auto& line : juce::StringArray::fromLines (debugLog()))
            if (line.startsWith (SweepAnalysis::measurementPrefix))
                lines.add (line);

        return lines;
    }

    /** The results file's lines without the empty ones: a start block of asterisks, welcome
        message and start time, then the header line, then one line per measurement. */
    juce::StringArray resultsFileLines() const
    {
        auto lines = juce::StringArray::fromLines (home.programFolder().getChildFile (AppInfo::resultsFileName).loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::String resultsHeaderLine() const
    {
        return RtlResults (home.path().getChildFile ("unused archive.xml")).getRtlResultHeaderAsCsv();
    }

    /** Rows in the archive; an empty file (as the program leaves it before its first save) has none. */
    int archivedRows() const
    {
        const auto archive = home.programFolder().getChildFile (AppInfo::archiveFileName);

        if (archive.getSize() == 0)
            return 0;

        const auto root = juce::parseXML (archive);

        if (root == nullptr || root->getChildByName ("ROWS") == nullptr)
        {
            ADD_FAILURE() << "unreadable archive:\n"
                          << archive.loadFileAsString();
            return -1;
        }

        return root->getChildByName ("ROWS")->getNumChildElements();
    }

    void expectStartBlockThenHeader (const juce::StringArray& lines) const
    {
        ASSERT_GE (lines.size(), 4) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[0], asterisks);
        EXPECT_EQ (lines[1], AppInfo::welcomeMessage());
        EXPECT_TRUE (lines[2].startsWith ("Log started: ")) << lines[2];
        EXPECT_EQ (lines[3], resultsHeaderLine());
    }

    bool hasPort (const std::string& name) const
    {
        const auto ports = server.ports();
        return std::find (ports.begin(), ports.end(), name) != ports.end();
    }

    /** Starts the program, closes the loop, switches on the extended mode and starts a
        measurement; returns once the loop carries the test pattern, about a quarter of the way
        into the five seconds of recording. */
    void startExtendedMeasurement()
    {
        app = std::make_unique<AppRunner> (home, display, server.environment());
        ASSERT_TRUE (app->start());
        ASSERT_FALSE (app->waitForWindow().empty()) << app->outputFile().loadFileAsString();

        ASSERT_TRUE (waitUntil ([&]
                                { return debugLog().contains ("RTL: Audio Device about to start or restart"); },
                                10000,
                                50))
            << debugLog();
        ASSERT_TRUE (waitUntil ([&]
                                { return hasPort ("Quorvel:out_1") && hasPort ("Quorvel:in_1"); },
                                5000,
                                50));
        ASSERT_TRUE (server.connect ("Quorvel:out_1", loop.inputPort()));
        ASSERT_TRUE (server.connect (loop.outputPort(), "Quorvel:in_1"));

        ASSERT_TRUE (app->clickAt (mainPage.extButton.getCentreX(), mainPage.extButton.getCentreY()));

        // "Measure RTL" is disabled until the device selector is in place, a moment after the
        // device has started: a click that came too early starts nothing and is repeated.
        auto heard = false;

        for (int attempt = 0; attempt < 5 && ! heard; ++attempt)
        {
            ASSERT_TRUE (app->clickAt (mainPage.measureButton.getCentreX(), mainPage.measureButton.getCentreY()));
            heard = waitUntil ([&]
                               { return loop.hasHeardSignal(); },
                               2500,
                               10);
        }

        ASSERT_TRUE (heard) << "no measurement started; debug log:\n"
                            << debugLog();
    }

    TemporaryHome home;
    XvfbServer display;
    JackServer server { sampleRate, period, true };
    JackDelayClient loop { server, []
                           { JackDelayClient::Options o; o.delay = loopDelay; return o; }() };
    std::unique_ptr<AppRunner> app;
};

TEST_F (QuitDuringMeasurementTest, QuitAbandonsTheMeasurementWithoutAResult)
{
    ASSERT_NO_FATAL_FAILURE (startExtendedMeasurement());

    // A short recording would have ended by now; an extended one has seconds to go.
    sleepFor (1000);
    ASSERT_TRUE (measurementLines().isEmpty()) << "the recording already ended before the quit:\n"
                                               << measurementLines().joinIntoString ("\n");

    const auto exitCode = app->quitWithSignal (SIGTERM);
    ASSERT_TRUE (exitCode.has_value()) << "the program did not end after SIGTERM";
    EXPECT_EQ (*exitCode, 0) << app->outputFile().loadFileAsString();

    const auto log = debugLog();
    EXPECT_TRUE (log.endsWith ("Shutting down app\r\n" + asterisks + "\n\n\r\n")) << log;
    EXPECT_FALSE (log.contains ("during test")) << log;
    EXPECT_TRUE (measurementLines().isEmpty()) << "the abandoned measurement left lines:\n"
                                               << measurementLines().joinIntoString ("\n");

    const auto results = resultsFileLines();
    expectStartBlockThenHeader (results);
    EXPECT_EQ (results.size(), 4) << "no line for the abandoned measurement:\n"
                                  << results.joinIntoString ("\n");
    EXPECT_EQ (archivedRows(), 0);
}

TEST_F (QuitDuringMeasurementTest, MeasurementLeftToFinishLogsItsResult)
{
    ASSERT_NO_FATAL_FAILURE (startExtendedMeasurement());

    const auto measuredLine = juce::String (SweepAnalysis::measurementPrefix) + "Ch = 0, measured RTL = " + juce::String (loopDelay + period);
    ASSERT_TRUE (waitUntil ([&]
                            { return measurementLines().contains (measuredLine); },
                            15000,
                            50))
        << "debug log:\n"
        << debugLog();

    const auto extendedPatternStart = SweepAnalysis::testPatternStartFor (
        SweepAnalysis::testLengthFor (sampleRate, true, SweepAnalysis::Constants().testPatternLength));
    const auto lines = measurementLines();
    EXPECT_TRUE (lines[0].startsWith (juce::String (SweepAnalysis::measurementPrefix) + "Auto-correlation detection method, reported RTL = "))
        << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[1].contains (", test pattern start = " + juce::String (extendedPatternStart) + ","))
        << "an extended recording; " << lines.joinIntoString ("\n");

    const auto exitCode = app->quitWithSignal (SIGTERM);
    ASSERT_TRUE (exitCode.has_value());
    EXPECT_EQ (*exitCode, 0);

    const auto results = resultsFileLines();
    expectStartBlockThenHeader (results);
    ASSERT_EQ (results.size(), 5) << "one line for the measurement:\n"
                                  << results.joinIntoString ("\n");
    // The dummy backend has an occasional xrun of its own, which a five-second recording often
    // catches; the row is then invalid and has no measured figure, so only its reported
    // round trip (input P plus output 2P) and the extended mode, the last column, are checked.
    EXPECT_TRUE (results[4].contains (", " + juce::String (3 * period) + ", ")) << results[3] << "\n"
                                                                                << results[4];
    EXPECT_TRUE (results[4].endsWith (", True")) << results[3] << "\n"
                                                 << results[4];
    EXPECT_EQ (archivedRows(), 1);

    const auto log = debugLog();
    EXPECT_TRUE (log.endsWith ("Shutting down app\r\n" + asterisks + "\n\n\r\n")) << log;
    EXPECT_FALSE (log.contains ("during test")) << log;
}
} // namespace
