#include "AppRunner.h"
#include "RtlTypes.h"
#include "WindowLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

using namespace rig;

namespace
{
// The main page of the window at its first start, in window coordinates.
const auto mainPageLayout = WindowLayout::mainPage (WindowLayout::page (WindowLayout::firstStartWindow()));
const auto measureButtonCentre = mainPageLayout.measureButton.getCentre();

/** The "Measured RTL" label of the panel, a pixel inside its edge. */
const auto rtlSamplesArea = WindowLayout::resultPanel (mainPageLayout.resultPanel).rtlSamples.reduced (2);

/** Rows of the area with a dark pixel: text in a white label. */
int inkRows (const juce::Image& image, juce::Rectangle<int> area)
{
    int rows = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (image.getPixelAt (x, y).getBrightness() < 0.5f)
            {
                ++rows;
                break;
            }
        }
    }

    return rows;
}

/** Every member of a result as text, named, so two results can be compared field for field
    with a readable difference. */
std::vector<std::pair<std::string, juce::String>> fieldsOf (const RtlResult& r)
{
    auto number = [] (auto value)
    { return juce::String (value); };
    auto real = [] (double value)
    { return juce::String (value, 17); };

    return {
        { "dateTime", juce::String (r.dateTime.toMilliseconds()) },
        { "deviceTypeName", r.deviceTypeName },
        { "deviceName", r.deviceName },
        { "measurementType", number (r.measurementType) },
        { "sampleRateHz", real (r.sampleRateHz) },
        { "bufferSizeSamples", number (r.bufferSizeSamples) },
        { "deviceInputLatencySamples", number (r.deviceInputLatencySamples) },
        { "deviceOutputLatencySamples", number (r.deviceOutputLatencySamples) },
        { "coreAudioDeviceInputLatency", number (r.coreAudioDeviceInputLatency) },
        { "coreAudioDeviceOutputLatency", number (r.coreAudioDeviceOutputLatency) },
        { "coreAudioInputSafetyOffset", number (r.coreAudioInputSafetyOffset) },
        { "coreAudioOutputSafetyOffset", number (r.coreAudioOutputSafetyOffset) },
        { "coreAudioInputBufferFrameSize", number (r.coreAudioInputBufferFrameSize) },
        { "coreAudioOutputBufferFrameSize", number (r.coreAudioOutputBufferFrameSize) },
        { "coreAudioInputStreamLatency", number (r.coreAudioInputStreamLatency) },
        { "coreAudioOutputStreamLatency", number (r.coreAudioOutputStreamLatency) },
        { "latencySamples", number (r.latencySamples) },
        { "returnLevelDb", real (r.returnLevelDb) },
        { "noiseFloorDb", real (r.noiseFloorDb) },
        { "correlationFactor", real (r.correlationFactor) },
        { "validMeasurement", number ((int) r.validMeasurement) },
        { "deviceRestarted", number ((int) r.deviceRestarted) },
        { "deviceStopped", number ((int) r.deviceStopped) },
        { "deviceError", number ((int) r.deviceError) },
        { "numInputs", number (r.numInputs) },
        { "numOutputs", number (r.numOutputs) },
        { "activeInput", r.activeInput },
        { "bitDepth", number (r.bitDepth) },
        { "xRunOccurred", number ((int) r.xRunOccurred) },
        { "suspectResult", number ((int) r.suspectResult) },
        { "extendedMode", number ((int) r.extendedMode) },
        { "notes", r.notes },
    };
}

int columnIndexNamed (const RtlResults& results, const juce::String& name)
{
    for (int i = 0; i < results.columnDefinitions.size(); ++i)
        if (results.columnDefinitions.getReference (i).name == name || results.columnDefinitions.getReference (i).fullName == name)
            return i;

    return -1;
}

class MeasurementRoadTest : public testing::Test
{
protected:
    static constexpr int delay = 300;

    void SetUp() override
    {
        ASSERT_TRUE (builtProgram().existsAsFile()) << builtProgram().getFullPathName();
        ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
        ASSERT_TRUE (server.isRunning()) << "jackd did not start";
    }

    std::unique_ptr<AppRunner> launch()
    {
        auto app = std::make_unique<AppRunner> (home, display, server.environment());

        if (! app->start() || app->waitForWindow().empty())
        {
            ADD_FAILURE() << "no window; program output:\n"
                          << app->outputFile().loadFileAsString();
            return nullptr;
        }

        return app;
    }

    juce::File archiveFile() const { return home.programFolder().getChildFile ("Log table data archive.xml"); }
    juce::File resultsFile() const { return home.programFolder().getChildFile ("Quorvel measurements log.txt"); }
    juce::String debugLog() const { return home.debugLog().loadFileAsString(); }

    bool hasPort (const std::string& port) const
    {
        const auto ports = server.ports();
        return std::find (ports.begin(), ports.end(), port) != ports.end();
    }

    /** Waits until the program has opened its device and its page is ready for a click. */
    bool waitForDevice()
    {
        return waitUntil ([&]
                          { return debugLog().contains ("RTL: Audio Device about to start or restart"); },
                          15000,
                          50)
               && waitUntil ([&]
                             { return hasPort ("Quorvel:in_1") && hasPort ("Quorvel:out_1"); },
                             5000,
                             50);
    }

    /** The ports a port of the server is connected to. */
    std::vector<std::string> connectionsOf (const std::string& port) const
    {
        const auto listing = juce::StringArray::fromLines (juce::String (server.jackCommand ({ "jack_lsp", "-c" }).output));
        std::vector<std::string> connections;
        auto inPort = false;

        for (const auto& line : listing)
        {
            if (! line.startsWithChar (' ') && ! line.startsWithChar ('\t'))
                inPort = line.trim() == juce::String (port);
            else if (inPort && line.trim().isNotEmpty())
                connections.push_back (line.trim().toStdString());
        }

        return connections;
    }

    /** Visible top-level windows with a title: the main window, and an alert box when one is up.
        The private display shows nothing else. */
    int titledWindows() const
    {
        const auto found = runCommand ({ "xdotool", "search", "--onlyvisible", "--name", "." }, { { "DISPLAY", display.display() } });
        auto ids = juce::StringArray::fromLines (juce::String (found.output).trim());
        ids.removeEmptyStrings();
        return ids.size();
    }

    /** Clicks "Measure RTL" and returns the row it added to the archive, or nothing. */
    std::optional<RtlResult> measureOnce (AppRunner& app)
    {
        const auto rowsBefore = RtlResults (archiveFile()).rows.size();

        if (! app.clickAt (measureButtonCentre.x, measureButtonCentre.y))
            return std::nullopt;

        if (! waitUntil ([&]
                         { return RtlResults (archiveFile()).rows.size() > rowsBefore; },
                         20000,
                         100))
            return std::nullopt;

        RtlResults results (archiveFile());
        const auto newest = std::max_element (results.rows.begin(), results.rows.end(), [] (auto* a, auto* b)
                                              { return a->dateTime < b->dateTime; });
        return **newest;
    }

    /** The lines the results file holds after its last start block's header line. */
    juce::StringArray resultLinesOfThisRun() const
    {
        const RtlResults model (home.path().getChildFile ("scratch-archive.xml"));
        const auto lines = juce::StringArray::fromLines (resultsFile().loadFileAsString());
        auto header = lines.size() - 1;

        while (header >= 0 && lines[header] != model.getRtlResultHeaderAsCsv())
            --header;
        juce::StringArray after;

        if (header >= 0)
            for (int i = header + 1; i < lines.size(); ++i)
                if (lines[i].isNotEmpty())
                    after.add (lines[i]);

        return after;
    }

    std::vector<int> measuredFigures() const
    {
        std::vector<int> figures;

        for (const auto& line : juce::StringArray::fromLines (debugLog()))
            if (line.contains ("measured RTL = "))
                figures.push_back (line.fromLastOccurrenceOf ("measured RTL = ", false, false).getIntValue());

        return figures;
    }

    void quit (AppRunner& app)
    {
        const auto exitCode = app.quitWithSignal (SIGTERM);
        ASSERT_TRUE (exitCode.has_value()) << "the program did not end";
        EXPECT_EQ (*exitCode, 0) << app.outputFile().loadFileAsString();
    }

    juce::Image screenshot (AppRunner& app, const char* name)
    {
        const auto file = screenshotFolder().getChildFile (name);
        EXPECT_TRUE (app.screenshot (file)) << name;
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** Clicks the "Log" tab until the log page shows: its table (rows or empty area, light
        where no text is) lies where the main page is dark. */
    bool showLogPage (AppRunner& app)
    {
        const auto geometry = app.windowGeometry();

        if (! geometry.has_value())
            return false;

        const juce::Rectangle<int> window (geometry->width, geometry->height);
        const auto logTab = WindowLayout::tabButton (window, WindowLayout::Page::log).getCentre();
        // Right of the result panel and below the device selector's lists on the main page.
        const auto inTheTable = WindowLayout::logPage (WindowLayout::page (window)).table.getRelativePoint (0.55f, 0.8f);

        return app.clickUntil (logTab.x, logTab.y, [&]
                               {
            const auto shot = screenshot (app, "measurement-road-tab-check.png");
            return shot.isValid() && shot.getPixelAt (inTheTable.x, inTheTable.y).getBrightness() > 0.6f; });
    }

    TemporaryHome home;
    XvfbServer display;
    JackServer server { 48000, 256, true };
};

//==============================================================================
TEST_F (MeasurementRoadTest, AMeasuredLoopReachesPanelArchiveResultsFileAndSurvivesARestart)
{
    auto app = launch();
    ASSERT_NE (app, nullptr);
    ASSERT_TRUE (waitForDevice()) << debugLog();

    // Opened by default, the device is connected to the system ports.
    const auto systemConnections = connectionsOf ("Quorvel:out_1");
    EXPECT_NE (std::find (systemConnections.begin(), systemConnections.end(), "system:playback_1"), systemConnections.end());

    JackDelayClient::Options options;
    options.delay = delay;
    JackDelayClient loop (server, options);
    ASSERT_TRUE (loop.isReady());
    ASSERT_TRUE (server.connect ("Quorvel:out_1", loop.inputPort()));
    ASSERT_TRUE (server.connect (loop.outputPort(), "Quorvel:in_1"));
    sleepFor (1000); // the device learns of its new connections, and so of its reported latencies

    const auto expected = delay + server.period();

    // A measurement with a buffer under/overrun is invalid by design, and the dummy backend
    // misses a deadline now and then on a busy machine: measure again when the result says so.
    std::optional<RtlResult> valid;
    int attempts = 0;

    while (attempts < 8 && ! (valid.has_value() && ! valid->xRunOccurred))
    {
        if (++attempts > 1)
            sleepFor (1000); // a busy spell glitches measurements in a row: let it pass

        app->dismissAlerts(); // a glitched attempt leaves its box up
        valid = measureOnce (*app);
        ASSERT_TRUE (valid.has_value()) << "attempt " << attempts << " added no row:\n"
                                        << debugLog();
    }

    std::cout << "Measured " << valid->latencySamples << " samples through a loop of " << delay << " + " << server.period()
              << " in " << attempts << " attempt(s); reported " << valid->deviceInputLatencySamples << " + "
              << valid->deviceOutputLatencySamples << ", return " << valid->returnLevelDb << " dB, noise "
              << valid->noiseFloorDb << " dB" << std::endl;

    ASSERT_FALSE (valid->xRunOccurred) << "every attempt glitched";
    EXPECT_EQ (valid->deviceTypeName, "JACK");
    EXPECT_EQ (valid->deviceName, "system");
    EXPECT_EQ (valid->latencySamples, expected);
    EXPECT_TRUE (valid->validMeasurement);

    {
        // The archived row as the table shows it.
        RtlResults archived (archiveFile());
        ASSERT_EQ (archived.rows.size(), attempts);
        const auto row = archived.rows.indexOf (*std::find_if (archived.rows.begin(), archived.rows.end(), [&] (auto* r)
                                                               { return r->dateTime == valid->dateTime; }));
        EXPECT_EQ (archived.getDataAsString (row, columnIndexNamed (archived, "Measured RTL")), juce::String (expected));
        EXPECT_EQ (archived.getDataAsString (row, columnIndexNamed (archived, "Valid")), "True");

        // One line per attempt in the results file, the last exactly the archived row's CSV.
        const auto lines = resultLinesOfThisRun();
        ASSERT_EQ (lines.size(), attempts) << resultsFile().loadFileAsString();
        EXPECT_EQ (lines[lines.size() - 1], archived.rtlResultToCsv (archived.rows[row]));
    }

    // The panel: the engine's figure in the debug log, and the label with text on screen.
    ASSERT_FALSE (measuredFigures().empty());
    EXPECT_EQ (measuredFigures().back(), expected);
    sleepFor (500);
    const auto mainPage = screenshot (*app, "measurement-road-main-page.png");
    ASSERT_TRUE (mainPage.isValid());
    EXPECT_GE (inkRows (mainPage, rtlSamplesArea), 8) << "the panel shows the measured figure";
    EXPECT_EQ (titledWindows(), 1) << "a valid measurement raises no alert";

    // Without the loop the signal never returns: an invalid row, and a box that says so.
    ASSERT_EQ (server.jackCommand ({ "jack_disconnect", "Quorvel:out_1", loop.inputPort() }).exitCode, 0);
    sleepFor (500);
    const auto invalid = measureOnce (*app);
    ASSERT_TRUE (invalid.has_value()) << debugLog();
    EXPECT_FALSE (invalid->validMeasurement);
    EXPECT_EQ (RtlResults (archiveFile()).rows.size(), attempts + 1);
    EXPECT_EQ (resultLinesOfThisRun().size(), attempts + 1);
    EXPECT_TRUE (waitUntil ([&]
                            { return titledWindows() == 2; },
                            5000,
                            100))
        << "the alert box appears";
    const auto alertShot = screenshotFolder().getChildFile ("measurement-road-alert.png");
    EXPECT_EQ (runCommand ({ "import", "-window", "root", alertShot.getFullPathName().toStdString() }, { { "DISPLAY", display.display() } }).exitCode, 0);

    app->dismissAlerts();
    EXPECT_EQ (titledWindows(), 1) << "the box goes with its OK";
    EXPECT_TRUE (showLogPage (*app));
    sleepFor (500);
    screenshot (*app, "measurement-road-log-page-before-restart.png");

    quit (*app);
    app.reset();

    // Restarted, the program still has both rows and shows them.
    app = launch();
    ASSERT_NE (app, nullptr);
    ASSERT_TRUE (waitForDevice()) << debugLog();
    RtlResults reloaded (archiveFile());
    ASSERT_EQ (reloaded.rows.size(), attempts + 1);
    auto hasRowOf = [&] (const RtlResult& wanted)
    {
        return std::any_of (reloaded.rows.begin(), reloaded.rows.end(), [&] (auto* r)
                            { return fieldsOf (*r) == fieldsOf (wanted); });
    };
    EXPECT_TRUE (hasRowOf (*valid));
    EXPECT_TRUE (hasRowOf (*invalid));

    ASSERT_TRUE (showLogPage (*app));
    sleepFor (800);
    const auto logPage = screenshot (*app, "measurement-road-log-page.png");
    ASSERT_TRUE (logPage.isValid());
    // Rows of the table start below its 28-pixel header at y 150, 18 pixels each, with dark
    // text on light rows; below them the table is empty. A glitched attempt is a row too.
    const auto rowsShown = reloaded.rows.size();
    EXPECT_GE (inkRows (logPage, { 12, 151, 340, 18 * rowsShown }), 7 * rowsShown) << rowsShown << " rows of text";
    EXPECT_EQ (inkRows (logPage, { 12, 154 + 18 * rowsShown, 340, 60 }), 0) << "and nothing below them";

    quit (*app);
}

TEST_F (MeasurementRoadTest, AHandWrittenArchiveWithUnusualNotesSurvivesAStartAndAMeasurement)
{
    // Written as a person or an older version might have left it: attributes over several
    // lines, character references, and notes that CSV, XML and line-based readers all trip on.
    const juce::StringArray notes {
        juce::String::fromUTF8 ("He said \"loop A\", then \xe2\x80\x9c"
                                "B\xe2\x80\x9d"),
        "a, b,, c,",
        juce::String::fromUTF8 ("caf\xc3\xa9 \xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa7"),
        "first line\nsecond line",
        "<&> and &amp; as text",
        "",
    };

    const char* rowTemplate = R"(    <ROW dateTime="%DATE%" deviceTypeName="JACK"
         deviceName="%DEVICE%" measurementType="1" sampleRateHz="%RATE%"
         bufferSizeSamples="%BUFFER%" deviceInputLatencySamples="256" deviceOutputLatencySamples="512"
         coreAudioDeviceInputLatency="0" coreAudioDeviceOutputLatency="0"
         coreAudioInputSafetyOffset="0" coreAudioOutputSafetyOffset="0"
         coreAudioInputBufferFrameSize="0" coreAudioOutputBufferFrameSize="0"
         coreAudioInputStreamLatency="0" coreAudioOutputStreamLatency="0"
         latencySamples="%LATENCY%" returnLevelDb="-6.25" noiseFloorDb="-93.5"
         correlationFactor="0.9876499772071838" validMeasurement="%VALID%" deviceRestarted="0"
         deviceStopped="0" deviceError="0" numInputs="2" numOutputs="2"
         activeInput="in_1" bitDepth="32" xRunOccurred="0" suspectResult="%SUSPECT%"
         extendedMode="%EXT%" notes="%NOTES%"/>
)";

    juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Log_Table_Data_Archive>\n"
                      "  <TABLE_HEADER state=\"\"/>\n  <ROWS>\n");

    for (int i = 0; i < notes.size(); ++i)
    {
        auto escaped = notes[i].replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;").replace ("\n", "&#10;");
        xml << juce::String (rowTemplate)
                   .replace ("%DATE%", "2024-0" + juce::String (i + 1) + "-1" + juce::String (i) + "T1" + juce::String (i) + ":0" + juce::String (i) + ":07.12" + juce::String (i) + "+02:00")
                   .replace ("%DEVICE%", i % 2 == 0 ? "system" : "Scarlett 2i2 USB")
                   .replace ("%RATE%", i % 3 == 0 ? "48000.0" : "44100.0")
                   .replace ("%BUFFER%", juce::String (64 << i))
                   .replace ("%LATENCY%", i == 1 ? "-1" : juce::String (300 + 17 * i))
                   .replace ("%VALID%", i == 1 ? "0" : "1")
                   .replace ("%SUSPECT%", i == 4 ? "1" : "0")
                   .replace ("%EXT%", i == 2 ? "1" : "0")
                   .replace ("%NOTES%", escaped);
    }

    xml << "  </ROWS>\n</Log_Table_Data_Archive>\n";
    ASSERT_TRUE (home.programFolder().createDirectory());
    ASSERT_TRUE (archiveFile().replaceWithText (xml));

    std::vector<RtlResult> before;
    {
        RtlResults handWritten (archiveFile());
        ASSERT_EQ (handWritten.rows.size(), notes.size()) << "the hand-written archive loads";

        for (auto* r : handWritten.rows)
            before.push_back (*r);
    }

    for (int i = 0; i < notes.size(); ++i)
        EXPECT_TRUE (std::any_of (before.begin(), before.end(), [&] (auto& r)
                                  { return r.notes == notes[i]; }))
            << notes[i];

    auto app = launch();
    ASSERT_NE (app, nullptr);
    ASSERT_TRUE (waitForDevice()) << debugLog();
    sleepFor (500);

    // No loop: the measurement fails, but its row goes in beside the old ones all the same.
    const auto added = measureOnce (*app);
    ASSERT_TRUE (added.has_value()) << debugLog();

    RtlResults after (archiveFile());
    ASSERT_EQ (after.rows.size(), notes.size() + 1);

    for (const auto& old : before)
    {
        const auto found = std::find_if (after.rows.begin(), after.rows.end(), [&] (auto* r)
                                         { return r->dateTime == old.dateTime; });
        ASSERT_NE (found, after.rows.end()) << "lost: " << old.notes;
        const auto expectedFields = fieldsOf (old);
        const auto actualFields = fieldsOf (**found);

        for (size_t f = 0; f < expectedFields.size(); ++f)
            EXPECT_EQ (actualFields[f].second, expectedFields[f].second) << expectedFields[f].first << " of the row noted " << old.notes;
    }

    quit (*app);
}
} // namespace
