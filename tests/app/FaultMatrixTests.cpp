// The real program under faults: killed while it rewrites its archive, started on damaged
// archives, in a read-only folder, with its audio server dying or reset under a measurement,
// with loops that carry noise instead of the test signal, and for many measurements in a row.
// What must hold throughout: nothing logged is lost, nothing false is shown as valid, nothing
// crashes.

#include "AppInfo.h"
#include "AppRunner.h"
#include "RtlTypes.h"
#include "WindowLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace rig;

namespace
{
//==============================================================================
// Where things are in the window at its first start, at 100 % (no window manager: the content
// starts at the window's 0, 0).
const auto window = WindowLayout::firstStartWindow();
const auto mainPage = WindowLayout::mainPage (WindowLayout::page (window));
const auto logPage = WindowLayout::logPage (WindowLayout::page (window));

const auto measureButton = mainPage.measureButton.getCentre();
const auto extButton = mainPage.extButton.getCentre();
const auto resetDeviceButton = mainPage.resetDeviceButton.getCentre();
const auto copyTableButton = logPage.copyButton.getCentre();

/** A table cell's middle: the row under the header, and a place across the table. */
juce::Point<int> tableCell (int row, int x) { return { x, logPage.tableRow (row).getCentreY() }; }

//==============================================================================
/** The archive as the program left it: the rows, read by the program's own row reader, or
    nothing when the file does not parse to a document with a ROWS element. */
std::optional<std::vector<RtlResult>> readArchive (const juce::File& file)
{
    const auto root = juce::XmlDocument::parse (file);

    if (root == nullptr)
        return std::nullopt;

    auto* rowsElement = root->getChildByName ("ROWS");

    if (rowsElement == nullptr)
        return std::nullopt;

    std::vector<RtlResult> rows;

    for (auto* row : rowsElement->getChildIterator())
    {
        std::unique_ptr<RtlResult> result (RtlResults::rtlResultFromXml (row));
        rows.push_back (*result);
    }

    return rows;
}

/** Files in the folder whose bytes equal the given ones. */
int countCopiesOf (const juce::File& folder, const juce::File& original, const juce::MemoryBlock& bytes)
{
    int copies = 0;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        if (file == original || file.getSize() != (juce::int64) bytes.getSize())
            continue;

        juce::MemoryBlock content;

        if (file.loadFileAsData (content) && content == bytes)
            ++copies;
    }

    return copies;
}

juce::String describe (const RtlResult& r)
{
    return "latency " + juce::String (r.latencySamples) + (r.validMeasurement ? " valid" : " invalid")
           + (r.xRunOccurred ? " xrun" : "") + (r.deviceStopped ? " stopped" : "") + (r.deviceRestarted ? " restarted" : "")
           + (r.deviceError ? " error" : "") + ", return " + juce::String (r.returnLevelDb, 1) + " dB, noise "
           + juce::String (r.noiseFloorDb, 1) + " dB, peak " + juce::String (r.correlationFactor, 2);
}

//==============================================================================
class FaultMatrix : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (builtProgram().existsAsFile()) << builtProgram().getFullPathName();
        ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
    }

    juce::File archive() const { return home.programFolder().getChildFile (AppInfo::archiveFileName); }
    juce::File resultsFile() const { return home.programFolder().getChildFile (AppInfo::resultsFileName); }

    std::unique_ptr<AppRunner> launch (EnvironmentChanges extra = {})
    {
        auto app = std::make_unique<AppRunner> (home, display, std::move (extra));

        if (! app->start() || app->waitForWindow().empty())
        {
            ADD_FAILURE() << "no window; program output:\n"
                          << app->outputFile().loadFileAsString();
            return nullptr;
        }

        return app;
    }

    /** Waits until the start-up thread has opened the device and the controls are enabled. */
    bool waitUntilReady (AppRunner& app)
    {
        const auto opened = waitUntil ([&]
                                       { return ! app.process().isRunning()
                                                || home.debugLog().loadFileAsString().contains ("RTL: Audio Device about to start or restart"); },
                                       15000,
                                       50);

        sleepFor (700);
        return opened && app.process().isRunning();
    }

    std::vector<RtlResult> archiveRows() const { return readArchive (archive()).value_or (std::vector<RtlResult> {}); }

    /** Closes every warning box the program shows (they are modal); how many there were. A box
        that a busy machine left open after its first Return is pressed again, and counted once. */
    int dismissAlerts()
    {
        std::set<juce::String> boxes;

        for (int round = 0; round < 5; ++round)
        {
            const auto found = juce::StringArray::fromLines (juce::String (runCommand ({ "xdotool", "search", "--name", alertTitles },
                                                                                       { { "DISPLAY", display.display() } })
                                                                               .output)
                                                                 .trim());
            bool any = false;

            for (const auto& id : found)
            {
                if (id.isEmpty())
                    continue;

                any = true;
                runCommand ({ "xdotool", "windowfocus", id.toStdString(), "key", "Return" }, { { "DISPLAY", display.display() } });
                boxes.insert (id);
            }

            if (! any)
                break;

            sleepFor (200);
        }

        return (int) boxes.size();
    }

    juce::StringArray alertWindowsShown() const
    {
        auto found = juce::StringArray::fromLines (juce::String (runCommand ({ "xdotool", "search", "--name", alertTitles },
                                                                             { { "DISPLAY", display.display() } })
                                                                     .output)
                                                       .trim());
        found.removeEmptyStrings();
        return found;
    }

    /** Waits for a warning box to appear, then closes every one shown; how many were closed. */
    int dismissAlertsOnceShown (int timeoutMs = 3000)
    {
        waitUntil ([&]
                   { return ! alertWindowsShown().isEmpty(); },
                   timeoutMs,
                   50);
        sleepFor (300); // a second box, if there were one, would follow at once
        return dismissAlerts();
    }

    /** Clicks the "Log" tab until the log page shows: its table (rows or empty area, light
        where no text is) lies where the main page is dark. */
    bool showLogPage (AppRunner& app)
    {
        const auto shotFile = home.path().getChildFile ("tab-check.png");

        // Right of the result panel and below the device selector's lists on the main page.
        const auto inTheTable = logPage.table.getRelativePoint (0.55f, 0.8f);

        return app.clickUntil (logTabCaption.x, logTabCaption.y, [&]
                               {
            const auto shot = app.screenshot (shotFile) ? juce::ImageFileFormat::loadFrom (shotFile) : juce::Image();
            return shot.isValid() && shot.getPixelAt (inTheTable.x, inTheTable.y).getBrightness() > 0.6f; });
    }

    static constexpr const char* alertTitles = "^(Buffer under/overrun detected|Device was restarted during test|Device was stopped during test|Device error occurred during test|Couldn't reliably detect test signal)$";

    TemporaryHome home;
    XvfbServer display;
    const juce::Point<int> logTabCaption = WindowLayout::tabButton (window, WindowLayout::Page::log).getCentre();
};

//==============================================================================
/** The program on a private JACK server, with a loop through the delay client beside its own
    connections to the server's system ports (which keep the latencies it reports). */
class FaultMatrixOnJack : public FaultMatrix
{
protected:
    static constexpr int rate = 48000, period = 256, delay = 300;

    void SetUp() override
    {
        FaultMatrix::SetUp();
        server = std::make_unique<JackServer> (rate, period, true);
        ASSERT_TRUE (server->isRunning()) << "the JACK server did not start";
    }

    std::unique_ptr<AppRunner> launchOnJack()
    {
        auto app = launch (server->environment());

        if (app == nullptr)
            return nullptr;

        if (! waitUntilReady (*app) || ! waitForProgramPorts())
        {
            ADD_FAILURE() << "the program did not open the JACK device:\n"
                          << home.debugLog().loadFileAsString();
            return nullptr;
        }

        return app;
    }

    bool waitForProgramPorts() const
    {
        return waitUntil ([&]
                          {
            const auto ports = server->ports();
            return std::find (ports.begin(), ports.end(), "Quorvel:out_1") != ports.end()
                && std::find (ports.begin(), ports.end(), "Quorvel:in_1") != ports.end(); },
                          10000,
                          100);
    }

    /** Puts a (new) delay client between the program's out_1 and in_1. */
    bool loopThrough (JackDelayClient::Options options)
    {
        loop.reset();
        loop = std::make_unique<JackDelayClient> (*server, options);

        if (! loop->isReady())
            return false;

        const auto connected = server->connect ("Quorvel:out_1", loop->inputPort()) && server->connect (loop->outputPort(), "Quorvel:in_1");
        sleepFor (300); // port changes reach the device on the message thread
        return connected;
    }

    static JackDelayClient::Options cleanLoop()
    {
        JackDelayClient::Options options;
        options.delay = delay;
        return options;
    }

    /** Clicks "Measure RTL" and waits for the new row in the archive; the newest row. */
    std::optional<RtlResult> measure (AppRunner& app, int timeoutMs = 15000)
    {
        const auto before = archiveRows().size();
        const auto ended = [&]
        { return archiveRows().size() > before || ! app.process().isRunning(); };

        // A box of an earlier attempt that came late on a busy machine is modal and would take
        // the click. A click lost while the page was busy is made again, but only after longer
        // than an extended measurement lasts, so a second click never starts a second one.
        dismissAlerts();
        bool hasEnded = false;

        for (int waited = 0; waited < timeoutMs && ! hasEnded; waited += 8000)
        {
            if (! app.clickAt (measureButton.x, measureButton.y))
                return std::nullopt;

            hasEnded = waitUntil (ended, juce::jmin (8000, timeoutMs - waited), 50);
        }

        if (! hasEnded)
            return std::nullopt;

        const auto rows = archiveRows();

        if (rows.size() <= before)
            return std::nullopt;

        return *std::max_element (rows.begin(), rows.end(), [] (const RtlResult& a, const RtlResult& b)
                                  { return a.dateTime < b.dateTime; });
    }

    /** Measures again while an xrun spoils the result (the dummy backend misses a deadline now
        and then on a busy machine, and such a result is rightly invalid). */
    std::optional<RtlResult> measureWithoutXrun (AppRunner& app, int* xruns = nullptr)
    {
        std::optional<RtlResult> result;

        for (int attempt = 0; attempt < 8; ++attempt)
        {
            result = measure (app);

            if (! result.has_value() || ! result->xRunOccurred)
                break;

            if (xruns != nullptr)
                ++*xruns;

            dismissAlertsOnceShown();
            sleepFor (1000); // a busy spell glitches measurements in a row: let it pass
        }

        return result;
    }

    std::unique_ptr<JackServer> server;
    std::unique_ptr<JackDelayClient> loop;
};

//==============================================================================
TEST_F (FaultMatrixOnJack, MeasuresTheLoopExactly)
{
    auto app = launchOnJack();
    ASSERT_NE (app, nullptr);
    ASSERT_TRUE (loopThrough (cleanLoop()));

    const auto result = measureWithoutXrun (*app);
    ASSERT_TRUE (result.has_value()) << home.debugLog().loadFileAsString();
    EXPECT_TRUE (result->validMeasurement) << describe (*result);
    EXPECT_EQ (result->latencySamples, delay + period) << describe (*result);
    EXPECT_TRUE (app->process().isRunning());
}

//==============================================================================
// Archives found damaged at start.
struct DamagedArchiveCase
{
    const char* name;
    std::function<juce::MemoryBlock()> bytes;
};

void PrintTo (const DamagedArchiveCase& c, std::ostream* os) { *os << c.name; }

juce::MemoryBlock validArchiveBytes (int numRows, const juce::String& headerState = {})
{
    const auto file = juce::File::createTempFile (".xml");
    {
        RtlResults results (file);
        results.tableHeaderState = headerState;

        for (int i = 0; i < numRows; ++i)
        {
            auto* row = results.rows.add (new RtlResult());
            row->dateTime = juce::Time (1700000000000 + i * 1000);
            row->deviceTypeName = "JACK";
            row->latencySamples = 500 + i;
            row->validMeasurement = true;
            row->notes = "row " + juce::String (i);
        }

        results.toXml();
    }

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    file.deleteFile();
    return bytes;
}

juce::MemoryBlock textBytes (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

class DamagedArchiveAtStart : public FaultMatrixOnJack, public testing::WithParamInterface<DamagedArchiveCase>
{
};

TEST_P (DamagedArchiveAtStart, StartsEmptyKeepsTheOriginalAndSavesTheNextMeasurement)
{
    const auto original = GetParam().bytes();
    ASSERT_TRUE (home.programFolder().createDirectory());
    ASSERT_TRUE (archive().replaceWithData (original.getData(), original.getSize()));

    auto app = launchOnJack();
    ASSERT_NE (app, nullptr);

    // The table starts empty: the program rewrites its archive shortly after every start.
    ASSERT_TRUE (waitUntil ([&]
                            { return readArchive (archive()).has_value(); },
                            15000,
                            100))
        << "the archive was not rewritten after the start";
    EXPECT_EQ (archiveRows().size(), 0u);

    if (original.getSize() > 0)
        EXPECT_EQ (countCopiesOf (home.programFolder(), archive(), original), 1) << "the unreadable original is kept beside, byte for byte";

    ASSERT_TRUE (loopThrough (cleanLoop()));
    int xruns = 0;
    const auto result = measureWithoutXrun (*app, &xruns);
    ASSERT_TRUE (result.has_value()) << "the next measurement is saved";
    EXPECT_TRUE (result->validMeasurement) << describe (*result);
    EXPECT_EQ (result->latencySamples, delay + period);
    EXPECT_EQ ((int) archiveRows().size(), 1 + xruns) << "the measurement and " << xruns << " with an xrun";
    EXPECT_TRUE (app->process().isRunning());

    if (original.getSize() > 0)
        EXPECT_EQ (countCopiesOf (home.programFolder(), archive(), original), 1) << "the copy is made once";
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    DamagedArchiveAtStart,
    testing::Values (
        DamagedArchiveCase { "Truncated", []
                             { auto bytes = validArchiveBytes (3); bytes.setSize (bytes.getSize() / 2); return bytes; } },
        DamagedArchiveCase { "NotXml", []
                             { return textBytes ("these are not the results you are looking for\n"); } },
        DamagedArchiveCase { "ForeignXml", []
                             { return textBytes ("<?xml version=\"1.0\"?>\n<html><body><p>hello</p></body></html>\n"); } },
        DamagedArchiveCase { "Empty", []
                             { return juce::MemoryBlock(); } },
        DamagedArchiveCase { "FiftyMegabytesOnOneLine", []
                             {
                                 juce::MemoryOutputStream out;
                                 out << "<Log_Table_Data_Archive><ROWS><ROW notes=\"";

                                 const juce::String chunk = juce::String::repeatedString ("x", 1 << 20);

                                 for (int i = 0; i < 50; ++i)
                                     out << chunk;

                                 return out.getMemoryBlock();
                             } }),
    [] (const auto& info)
    { return std::string (info.param.name); });

//==============================================================================
TEST_F (FaultMatrixOnJack, ServerKilledDuringAnExtendedMeasurementGivesOneFlaggedRowAndResetRecovers)
{
    auto app = launchOnJack();
    ASSERT_NE (app, nullptr);
    ASSERT_TRUE (loopThrough (cleanLoop()));

    ASSERT_TRUE (app->clickAt (extButton.x, extButton.y));
    sleepFor (200);
    ASSERT_TRUE (app->clickAt (measureButton.x, measureButton.y));
    sleepFor (1500); // an extended measurement records for about 5 s
    ASSERT_TRUE (archiveRows().empty()) << "the measurement ended too early";

    server->kill();

    ASSERT_TRUE (waitUntil ([&]
                            { return ! archiveRows().empty(); },
                            10000,
                            50))
        << home.debugLog().loadFileAsString();
    ASSERT_TRUE (waitUntil ([&]
                            { return alertWindowsShown().size() > 0; },
                            5000,
                            100))
        << "the flagged row has its alert";
    sleepFor (2000);

    auto rows = archiveRows();
    ASSERT_EQ (rows.size(), 1u) << "exactly one row";
    EXPECT_TRUE (rows[0].deviceStopped || rows[0].deviceError) << describe (rows[0]);
    EXPECT_FALSE (rows[0].validMeasurement);
    EXPECT_EQ (rows[0].latencySamples, -1);
    EXPECT_EQ (alertWindowsShown().size(), 1);
    EXPECT_EQ (dismissAlerts(), 1);
    ASSERT_TRUE (app->process().isRunning());

    // Back with the server, "Reset audio device" opens it again.
    ASSERT_TRUE (server->restart());
    ASSERT_TRUE (app->clickAt (extButton.x, extButton.y)); // back to the short measurement
    ASSERT_TRUE (app->clickAt (resetDeviceButton.x, resetDeviceButton.y));
    ASSERT_TRUE (waitForProgramPorts()) << home.debugLog().loadFileAsString();
    ASSERT_TRUE (loopThrough (cleanLoop()));

    int xruns = 0;
    const auto result = measureWithoutXrun (*app, &xruns);
    ASSERT_TRUE (result.has_value()) << home.debugLog().loadFileAsString();
    EXPECT_TRUE (result->validMeasurement) << describe (*result);
    EXPECT_EQ (result->latencySamples, delay + period);
    EXPECT_FALSE (result->extendedMode);

    rows = archiveRows();
    EXPECT_EQ ((int) rows.size(), 2 + xruns) << "the flagged row, the new one and " << xruns << " with an xrun";

    for (const auto& row : rows)
        RecordProperty ("row", describe (row).toStdString());
}

TEST_F (FaultMatrixOnJack, ResetDuringAMeasurementGivesExactlyOneRow)
{
    auto app = launchOnJack();
    ASSERT_NE (app, nullptr);
    ASSERT_TRUE (loopThrough (cleanLoop()));

    for (const int wait : { 100, 300 })
    {
        SCOPED_TRACE ("reset " + std::to_string (wait) + " ms into the measurement");
        const auto before = archiveRows().size();
        ASSERT_TRUE (app->clickAt (measureButton.x, measureButton.y));
        sleepFor (wait);
        ASSERT_TRUE (app->clickAt (resetDeviceButton.x, resetDeviceButton.y));

        ASSERT_TRUE (waitUntil ([&]
                                { return archiveRows().size() > before; },
                                10000,
                                50));
        sleepFor (2000); // time for a second row, if one were to come
        const auto rows = archiveRows();
        ASSERT_EQ (rows.size(), before + 1) << "one row, never a second";

        // The page's busy overlay takes the click while a measurement runs, so the measurement
        // normally completes; a reset that got through ends it with a flagged row instead.
        const auto newest = *std::max_element (rows.begin(), rows.end(), [] (const auto& a, const auto& b)
                                               { return a.dateTime < b.dateTime; });
        const auto flagged = newest.deviceStopped || newest.deviceRestarted || newest.xRunOccurred;
        EXPECT_TRUE (flagged || (newest.validMeasurement && newest.latencySamples == delay + period)) << describe (newest);
        EXPECT_EQ (dismissAlertsOnceShown (flagged ? 3000 : 500), flagged ? 1 : 0);

        ASSERT_TRUE (waitForProgramPorts());
        ASSERT_TRUE (loopThrough (cleanLoop()));
    }
}

//==============================================================================
// Loops that do not carry a clean copy of the test signal.
enum class Expected
{
    invalid,
    validAndExact,
    exactIfValid
};

struct LoopCase
{
    const char* name;
    double gainDb;
    std::optional<double> noiseDb;
    bool invert;
    Expected expected;
};

TEST_F (FaultMatrixOnJack, NoisyWeakAndInvertedLoopsAreNeverFalselyValid)
{
    const LoopCase cases[] {
        { "noise only", -200.0, -20.0, false, Expected::invalid },
        { "noise only, loud", -200.0, -3.0, false, Expected::invalid },
        { "30 dB down, noise 5 dB below", -30.0, -35.0, false, Expected::exactIfValid },
        { "30 dB down, noise 10 dB below", -30.0, -40.0, false, Expected::exactIfValid },
        { "30 dB down, noise 15 dB below", -30.0, -45.0, false, Expected::exactIfValid },
        { "30 dB down, noise 30 dB below", -30.0, -60.0, false, Expected::validAndExact },
        { "inverted", 0.0, std::nullopt, true, Expected::validAndExact },
        { "inverted, 30 dB down with noise", -30.0, -60.0, true, Expected::validAndExact },
    };

    auto app = launchOnJack();
    ASSERT_NE (app, nullptr);
    int falseValid = 0, measured = 0;

    for (const auto& c : cases)
    {
        for (unsigned long long seed = 1; seed <= (c.noiseDb.has_value() ? 3u : 1u); ++seed)
        {
            SCOPED_TRACE (std::string (c.name) + ", seed " + std::to_string (seed));
            auto options = cleanLoop();
            options.gainDb = c.gainDb;
            options.noiseDb = c.noiseDb;
            options.invert = c.invert;
            options.seed = seed;
            ASSERT_TRUE (loopThrough (options));

            const auto result = measureWithoutXrun (*app);
            ASSERT_TRUE (result.has_value()) << home.debugLog().loadFileAsString();
            ++measured;

            if (result->validMeasurement && result->latencySamples != delay + period)
                ++falseValid;

            EXPECT_FALSE (result->validMeasurement && result->latencySamples != delay + period) << "false valid: " << describe (*result);

            if (c.expected == Expected::validAndExact)
            {
                EXPECT_TRUE (result->validMeasurement) << describe (*result);
                EXPECT_EQ (result->latencySamples, delay + period) << describe (*result);
            }
            else if (c.expected == Expected::invalid)
            {
                EXPECT_FALSE (result->validMeasurement) << describe (*result);
            }

            RecordProperty (std::string (c.name) + " " + std::to_string (seed), describe (*result).toStdString());

            if (! result->validMeasurement)
                EXPECT_EQ (dismissAlertsOnceShown(), 1) << "an invalid result has its alert";
        }
    }

    EXPECT_EQ (falseValid, 0) << "of " << measured << " measurements";
}

//==============================================================================
TEST_F (FaultMatrixOnJack, TwoHundredMeasurementsInARowAreAllKeptAndMemoryStaysFlat)
{
    auto app = launchOnJack();
    ASSERT_NE (app, nullptr);
    ASSERT_TRUE (loopThrough (cleanLoop()));

    constexpr int wanted = 200;
    int valid = 0, xruns = 0;
    long residentAfterTenth = 0;

    // On a busy machine the dummy backend misses deadlines now and then; such a measurement is
    // rightly flagged, and another one is made in its place.
    for (int attempt = 0; valid < wanted && attempt < 2 * wanted; ++attempt)
    {
        const auto result = measure (*app);
        ASSERT_TRUE (result.has_value()) << "measurement " << attempt << "\n"
                                         << app->outputFile().loadFileAsString();

        if (result->xRunOccurred)
        {
            ++xruns;
            EXPECT_FALSE (result->validMeasurement);
            dismissAlertsOnceShown();
            continue;
        }

        ASSERT_TRUE (result->validMeasurement) << "measurement " << attempt << ": " << describe (*result);
        ASSERT_EQ (result->latencySamples, delay + period) << "measurement " << attempt;

        if (++valid == 10)
            residentAfterTenth = app->residentKilobytes().value_or (0);
    }

    ASSERT_EQ (valid, wanted) << xruns << " measurements had an xrun";
    const auto residentAtEnd = app->residentKilobytes().value_or (0);
    ASSERT_GT (residentAfterTenth, 0);
    EXPECT_LE (residentAtEnd, residentAfterTenth + residentAfterTenth / 10)
        << "resident memory after the tenth: " << residentAfterTenth << " kB, after the last: " << residentAtEnd << " kB";
    std::cout << "resident memory after the tenth measurement " << residentAfterTenth << " kB, after the last "
              << residentAtEnd << " kB; " << xruns << " measurements had an xrun" << std::endl;

    // Every row in the archive, in the results file and in the table.
    const auto rows = archiveRows();
    EXPECT_EQ ((int) rows.size(), wanted + xruns);
    EXPECT_EQ (std::count_if (rows.begin(), rows.end(), [] (const RtlResult& r)
                              { return r.validMeasurement && r.latencySamples == delay + period; }),
               wanted);

    juce::StringArray resultLines;
    resultLines.addLines (resultsFile().loadFileAsString());
    resultLines.removeEmptyStrings();
    const auto csvRows = std::count_if (resultLines.begin(), resultLines.end(), [] (const juce::String& line)
                                        { return line.startsWith ("\"") && line.contains ("\"JACK\""); });
    EXPECT_EQ ((int) csvRows, wanted + xruns) << "one results-file line per measurement";

    ASSERT_TRUE (showLogPage (*app));
    ASSERT_TRUE (app->clickAt (copyTableButton.x, copyTableButton.y));
    sleepFor (500);
    const auto clipboard = runCommand ({ "xclip", "-o", "-selection", "clipboard" }, { { "DISPLAY", display.display() } });
    juce::StringArray tableLines;
    tableLines.addLines (juce::String (clipboard.output));
    tableLines.removeEmptyStrings();
    EXPECT_EQ (tableLines.size(), wanted + xruns + 1) << "the table holds every row (and its header line)";
}

//==============================================================================
std::optional<ino_t> inodeOf (const juce::File& file)
{
    struct stat info
    {
    };

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;

    return info.st_ino;
}

std::map<juce::int64, juce::String> notesByTime (const std::vector<RtlResult>& rows)
{
    std::map<juce::int64, juce::String> notes;

    for (const auto& row : rows)
        notes[row.dateTime.toMilliseconds()] = row.notes;

    return notes;
}

TEST_F (FaultMatrix, KilledAtRandomMomentsWhileRewritingTheArchiveLosesNoRow)
{
    constexpr int numRows = 10000, numKills = 50;

    // Column 1 first and 150 wide, the notes beside it: both on screen, the notes cell at 250.
    const auto tableHeader = logPage.tableHeader();
    const int notesX = tableHeader.getX() + 250;
    const int headerClickXs[] { tableHeader.getX() + 60, tableHeader.getX() + 400, tableHeader.getX() + 490, tableHeader.getX() + 580 };
    const auto original = validArchiveBytes (numRows, "<TABLELAYOUT sortedCol=\"1\" sortForwards=\"0\"><COLUMN id=\"1\" visible=\"1\" width=\"150\"/>"
                                                      "<COLUMN id=\"31\" visible=\"1\" width=\"200\"/></TABLELAYOUT>");
    ASSERT_TRUE (home.programFolder().createDirectory());
    ASSERT_TRUE (archive().replaceWithData (original.getData(), original.getSize()));

    auto expected = notesByTime (*readArchive (archive()));
    ASSERT_EQ ((int) expected.size(), numRows);

    const auto seed = (unsigned) juce::Time::currentTimeMillis();
    RecordProperty ("Seed", (int) seed);
    std::mt19937 random (seed);
    auto randomBelow = [&random] (int limit)
    { return (int) (random() % (unsigned) limit); };

    enum Action
    {
        none,
        headerClick,
        deletion,
        noteEdit,
        numActions
    };
    const char* const actionNames[] { "start-up only", "header click", "deletion", "note edit" };
    int kills[numActions] {}, killsDuringASave[numActions] {}, rowsDeleted = 0, notesEdited = 0;

    const auto temporaryFiles = [this]
    { return home.programFolder().findChildFiles (juce::File::findFiles, false, "*_temp*"); };
    juce::Array<juce::File> leftOver;
    const auto temporaryFilesBesides = [&] (const juce::Array<juce::File>& earlier)
    {
        juce::Array<juce::File> fresh;

        for (const auto& file : temporaryFiles())
            if (! earlier.contains (file))
                fresh.add (file);

        return fresh;
    };

    for (int kill = 0; kill < numKills; ++kill)
    {
        SCOPED_TRACE ("kill " + std::to_string (kill) + ", seed " + std::to_string (seed));
        const auto inodeBefore = inodeOf (archive());
        const auto modifiedBefore = archive().getLastModificationTime();

        // Held open for the round, the archive's old file keeps its inode number: a file made by
        // a later save of the round cannot be given it again, so a new number means a rename.
        const auto heldOpen = ::open (archive().getFullPathName().toRawUTF8(), O_RDONLY);
        const auto action = (Action) randomBelow (numActions);
        const auto editedNote = "edited in round " + juce::String (kill);

        auto app = launch();
        ASSERT_NE (app, nullptr);

        // Rewrites come from the start itself (the header's notices), from header clicks, from
        // deletions and from note edits. A kill aimed at an action's own save waits until no
        // other save runs (the start's, the one a page switch may bring) before the click or
        // key that sets it off, or it would mostly land in another.
        const auto waitUntilQuiet = [&]
        {
            int quietPolls = 0;
            waitUntil ([&]
                       {
                quietPolls = temporaryFiles().isEmpty() ? quietPolls + 1 : 0;
                return quietPolls >= 60; },
                       8000,
                       5);
        };

        if (action != none)
        {
            waitUntil ([&]
                       { return inodeOf (archive()) != inodeBefore; },
                       5000,
                       5);
            app->clickAt (logTabCaption.x, logTabCaption.y);
            sleepFor (200 + randomBelow (300));

            if (action == headerClick)
            {
                waitUntilQuiet();
                app->clickAt (headerClickXs[randomBelow (4)], tableHeader.getCentreY());
            }
            else if (action == deletion)
            {
                const auto cell = tableCell (randomBelow (10), tableHeader.getX() + 60);
                app->clickAt (cell.x, cell.y);
                waitUntilQuiet();
                app->pressKeys ({ "Delete" });
            }
            else
            {
                const auto cell = tableCell (randomBelow (10), notesX);
                app->doubleClickAt (cell.x, cell.y);
                sleepFor (200);
                app->pressKeys ({ "ctrl+a" });
                app->typeText (editedNote.toStdString());
                waitUntilQuiet();
                app->pressKeys ({ "Return" });
            }
        }

        // Most kills are aimed into a save: once its temporary file shows, a few milliseconds later.
        if (randomBelow (5) > 0)
        {
            waitUntil ([&]
                       { return ! temporaryFilesBesides (leftOver).isEmpty(); },
                       3000,
                       1);
            sleepFor (randomBelow (30));
        }
        else
        {
            sleepFor (randomBelow (1500));
        }

        app->process().sendSignal (SIGKILL);
        ASSERT_TRUE (app->process().waitForExit (5000).has_value());
        app.reset();
        ++kills[action];

        // The start of this round has read the archive once it has saved: by then the files an
        // earlier kill left behind are gone.
        if (inodeOf (archive()) != inodeBefore)
            for (const auto& file : leftOver)
                EXPECT_FALSE (file.exists()) << file.getFileName() << ", left by an earlier kill, is still there";

        // A kill in the middle of a save leaves the save's temporary file beside the archive;
        // the next start removes it.
        if (! temporaryFilesBesides (leftOver).isEmpty())
            ++killsDuringASave[action];

        leftOver = temporaryFiles();

        const auto rows = readArchive (archive());
        ASSERT_TRUE (rows.has_value()) << "the archive must parse after every kill";
        const auto found = notesByTime (*rows);
        ASSERT_EQ (found.size(), rows->size()) << "no row twice";

        int missing = 0, unknown = 0, changedNotes = 0, otherNotes = 0;

        for (const auto& [time, note] : expected)
            if (found.count (time) == 0)
                ++missing;

        for (const auto& [time, note] : found)
        {
            const auto before = expected.find (time);

            if (before == expected.end())
                ++unknown;
            else if (note == editedNote)
                ++changedNotes;
            else if (note != before->second)
                ++otherNotes;
        }

        EXPECT_EQ (unknown, 0) << "rows that were never there";
        EXPECT_LE (missing, action == deletion ? 1 : 0) << "rows lost";
        EXPECT_LE (changedNotes, action == noteEdit ? 1 : 0) << "notes changed that were not edited";
        EXPECT_EQ (otherNotes, 0) << "notes that are neither the old nor the typed text";

        rowsDeleted += missing;
        notesEdited += changedNotes;
        expected = found;

        // A rewrite replaces the file by a rename: a new inode, never the old one written over.
        if (archive().getLastModificationTime() != modifiedBefore)
            EXPECT_NE (inodeOf (archive()), inodeBefore) << "the archive was written in place";

        if (heldOpen >= 0)
            ::close (heldOpen);
    }

    std::cout << numKills << " kills; by what was going on (kills, of which in the middle of a save):";

    for (int a = 0; a < numActions; ++a)
        std::cout << (a == 0 ? " " : ", ") << actionNames[a] << " " << kills[a] << "/" << killsDuringASave[a];

    std::cout << "; " << rowsDeleted << " rows deleted, " << notesEdited << " notes edited, " << expected.size() << " rows left" << std::endl;
    EXPECT_GE ((int) expected.size(), numRows - numKills);
    EXPECT_GT (rowsDeleted + notesEdited, 0) << "the clicks and keys reached the table";
}

//==============================================================================
// The program shows a measurement's row, and writes its results-file line right after, only
// once the archive holding the row is in place. A kill the moment the line shows (or a few
// milliseconds later) must find the row in the archive, even where the save of a 10,000-row
// archive takes long enough for a kill to land in it.
TEST_F (FaultMatrixOnJack, KilledRightAfterAMeasurementsRowAppearsKeepsTheRow)
{
    constexpr int numRows = 10000, numRounds = 8;
    const auto original = validArchiveBytes (numRows);
    ASSERT_TRUE (home.programFolder().createDirectory());
    ASSERT_TRUE (archive().replaceWithData (original.getData(), original.getSize()));

    const auto seed = (unsigned) juce::Time::currentTimeMillis();
    RecordProperty ("Seed", (int) seed);
    std::mt19937 random (seed);
    // Rows' lines only: the program's start writes its own lines (the block's header) into the
    // results file too, and a slow start may write them after the test has looked.
    const auto numLines = [this]
    {
        int rowLines = 0;

        for (const auto& line : juce::StringArray::fromLines (resultsFile().loadFileAsString()))
            rowLines += line.contains ("\"JACK\", ") ? 1 : 0;

        return rowLines;
    };
    int rowsExpected = numRows, roundsWithoutAMeasurement = 0;

    for (int round = 0; round < numRounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round) + ", seed " + std::to_string (seed));
        auto app = launchOnJack();
        ASSERT_NE (app, nullptr);
        ASSERT_TRUE (loopThrough (cleanLoop()));

        dismissAlerts();
        const auto linesBefore = numLines();
        // A 10,000-row table may still be coming up in a Debug build and take the first click;
        // a click is made again only after longer than a measurement lasts.
        bool lineShown = false;

        for (int click = 0; click < 3 && ! lineShown; ++click)
        {
            ASSERT_TRUE (app->clickAt (measureButton.x, measureButton.y));
            lineShown = waitUntil ([&]
                                   { return numLines() > linesBefore; },
                                   5000,
                                   1);
        }

        const auto after = std::array { 0, 0, 0, 1, 2, 5 }[random() % 6];
        sleepFor (after);
        app->process().sendSignal (SIGKILL);
        ASSERT_TRUE (app->process().waitForExit (5000).has_value());
        app.reset();

        if (! lineShown)
        {
            ++roundsWithoutAMeasurement;
            ADD_FAILURE() << "no line: " << home.debugLog().loadFileAsString().getLastCharacters (2500);
            continue;
        }

        const auto rows = readArchive (archive());
        ASSERT_TRUE (rows.has_value()) << "the archive must parse after every kill";
        ++rowsExpected;
        EXPECT_EQ ((int) rows->size(), rowsExpected) << "killed " << after << " ms after the row's line showed: the row must be in the archive";
        rowsExpected = (int) rows->size();
    }

    EXPECT_EQ (roundsWithoutAMeasurement, 0) << "every click measured";
}

TEST_F (FaultMatrix, ReadOnlyProgramFolderMeasuresShowsTheRowAndClaimsNothing)
{
    // Under root the program runs as an ordinary user, and so does its audio server, whose
    // sockets belong to the user that runs it.
    const auto launcher = ordinaryUserLauncher();
    JackServer server (48000, 256, false, launcher);
    ASSERT_TRUE (server.isRunning()) << "the JACK server did not start";

    const auto programFolder = home.programFolder();
    ASSERT_TRUE (makeProgramFolderReadOnly (home));

    AppRunner app (home, display, server.environment());
    ASSERT_TRUE (app.start (launcher));
    ASSERT_FALSE (app.waitForWindow().empty()) << app.outputFile().loadFileAsString();

    ASSERT_TRUE (waitUntil ([&]
                            {
        const auto ports = server.ports();
        return std::find (ports.begin(), ports.end(), "Quorvel:in_1") != ports.end(); },
                            15000,
                            100))
        << app.outputFile().loadFileAsString();
    sleepFor (700);

    JackDelayClient::Options options;
    options.delay = 300;
    JackDelayClient loop (server, options);
    ASSERT_TRUE (loop.isReady());
    ASSERT_TRUE (server.connect ("Quorvel:out_1", loop.inputPort()));
    ASSERT_TRUE (server.connect (loop.outputPort(), "Quorvel:in_1"));
    sleepFor (300);

    const auto panelShot = home.path().getChildFile ("panel-before.png");
    ASSERT_TRUE (app.screenshot (panelShot));
    const auto before = juce::ImageFileFormat::loadFrom (panelShot);

    // Nothing is saved to read back, so an attempt that met an xrun (rightly invalid) is known
    // by its box: measure again then.
    int attempts = 0;
    bool glitched = true;

    while (glitched && attempts < 8)
    {
        ++attempts;
        ASSERT_TRUE (app.clickAt (measureButton.x, measureButton.y));
        sleepFor (2500);
        ASSERT_TRUE (app.process().isRunning()) << app.outputFile().loadFileAsString();
        glitched = dismissAlerts() > 0;

        if (glitched)
            sleepFor (1000); // a busy spell glitches measurements in a row: let it pass
    }

    ASSERT_FALSE (glitched) << "every attempt met an xrun";

    // The panel shows something new.
    ASSERT_TRUE (app.screenshot (panelShot));
    const auto after = juce::ImageFileFormat::loadFrom (panelShot);
    int changedPixels = 0;

    const auto panel = mainPage.resultPanel;

    for (int y = panel.getY(); y < panel.getBottom(); ++y)
        for (int x = panel.getX(); x < panel.getRight(); ++x)
            if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                ++changedPixels;

    EXPECT_GT (changedPixels, 100) << "the panel shows the result";

    // The table holds the row: its CSV form on the clipboard.
    ASSERT_TRUE (showLogPage (app));
    ASSERT_TRUE (app.clickAt (copyTableButton.x, copyTableButton.y));
    sleepFor (500);
    juce::StringArray tableLines;
    tableLines.addLines (juce::String (runCommand ({ "xclip", "-o", "-selection", "clipboard" }, { { "DISPLAY", display.display() } }).output));
    tableLines.removeEmptyStrings();
    ASSERT_EQ (tableLines.size(), 1 + attempts) << tableLines.joinIntoString ("\n");
    EXPECT_TRUE (tableLines[1].contains (", 768, " + juce::String (300 + 256) + ", ")) << "the newest row's reported and measured RTL: " << tableLines[1];

    // Nothing claims to be saved: no file appeared, and the program did not report one.
    EXPECT_EQ (programFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (app.process().isRunning());
    const auto exitCode = app.quitWithSignal (SIGTERM);
    ASSERT_TRUE (exitCode.has_value());
    EXPECT_EQ (*exitCode, 0) << app.outputFile().loadFileAsString();
}

//==============================================================================
/** The ALSA plugin that routes an ALSA device into a JACK server, where Debian installs it. */
juce::File alsaJackPlugin()
{
    for (const auto* folder : { "/usr/lib/x86_64-linux-gnu/alsa-lib", "/usr/lib/aarch64-linux-gnu/alsa-lib", "/usr/lib/alsa-lib" })
    {
        const auto plugin = juce::File (folder).getChildFile ("libasound_module_pcm_jack.so");

        if (plugin.existsAsFile())
            return plugin;
    }

    return {};
}

/** An ALSA configuration of the test's own: a default device into the JACK server's system
    ports, as a machine with the plugin offers one, and a device whose ports go through the delay
    client. The plugin finds the server through JACK_DEFAULT_SERVER, as every client here does. */
juce::String alsaConfigWithLoop (const juce::String& loopDescription, const JackDelayClient& loop)
{
    const auto jackDevice = [] (const juce::String& name, const juce::String& description, const juce::String& playbackPort, const juce::String& capturePort)
    {
        return "pcm." + name + " {\n"
                               "    type jack\n"
                               "    playback_ports {\n        0 "
               + playbackPort + "\n    }\n"
                                "    capture_ports {\n        0 "
               + capturePort + "\n    }\n"
                               "    hint {\n        show on\n        description \""
               + description + "\"\n    }\n"
                               "}\n";
    };

    return jackDevice ("!default", "JACK system ports", "system:playback_1", "system:capture_1")
           + jackDevice ("quorvel_loop", loopDescription, loop.inputPort(), loop.outputPort());
}

/** The connections of a JACK port, as jack_lsp lists them. */
juce::StringArray connectionsOf (const JackServer& server, const std::string& port)
{
    juce::StringArray connections;
    bool inPort = false;

    for (const auto& line : juce::StringArray::fromLines (juce::String (server.jackCommand ({ "jack_lsp", "-c" }).output)))
    {
        if (! line.startsWithChar (' '))
            inPort = line == juce::String (port);
        else if (inPort)
            connections.add (line.trim());
    }

    return connections;
}

// The device selector on the main page, for a type with separate output and input devices: a
// row of 20 pixels each for the type, then (15 pixels lower) the output and the input device,
// their boxes starting at 35 % of the selector's width. A box's list opens below it, inside a
// 2-pixel border, one 20-pixel item per device. The rows are the framework's own layout.
const auto selector = mainPage.deviceSelector;
constexpr int itemHeight = 20;
const int deviceBoxLeft = selector.getX() + juce::roundToInt (0.35 * selector.getWidth());
const int outputBoxTop = selector.getY() + 15 + itemHeight + 15, inputBoxTop = outputBoxTop + itemHeight + itemHeight / 4;

juce::Point<int> boxCentre (int boxTop) { return { deviceBoxLeft + 60, boxTop + itemHeight / 2 }; }
juce::Point<int> listItemCentre (int boxTop, int item) { return { deviceBoxLeft + 60, boxTop + itemHeight + 2 + item * itemHeight + itemHeight / 2 }; }

TEST_F (FaultMatrixOnJack, AlsaDeviceIntoJackMeasuresTheSameFigureThreeTimes)
{
    if (alsaJackPlugin() == juce::File())
        GTEST_SKIP() << "this machine's ALSA offers no device that reaches a JACK server (libasound2-plugins is not installed)";

    // The plugin connects its ports when the device starts: the delay client is there first.
    loop = std::make_unique<JackDelayClient> (*server, cleanLoop());
    ASSERT_TRUE (loop->isReady());

    const juce::String loopDevice ("Quorvel loop through JACK");
    const auto alsaConfig = home.path().getChildFile ("alsa-with-loop.conf");
    ASSERT_TRUE (alsaConfig.replaceWithText (alsaConfigWithLoop (loopDevice, *loop)));

    // The framework opens the first type that lists a device, ALSA here, with its default one.
    auto environment = server->environment();
    environment["ALSA_CONFIG_PATH"] = alsaConfig.getFullPathName().toStdString();
    std::unique_ptr<AppRunner> app;

    // The loop device for the output, then for the input, chosen from the boxes' lists (the
    // default device is first, the loop device second). A choice has taken once the program's
    // ALSA client for that direction is connected to the delay client; a list that opened late
    // on a busy machine missed the click, and is opened again.
    const auto connectedToProgram = [&] (const std::string& port, const juce::String& clientPrefix)
    {
        for (const auto& connection : connectionsOf (*server, port))
            if (connection.startsWith (clientPrefix))
                return true;

        return false;
    };

    struct Choice
    {
        int boxTop;
        std::string loopPort;
        juce::String programClientPrefix;
    };

    const auto deviceRunning = [&]
    {
        const auto log = home.debugLog().loadFileAsString();
        return log.lastIndexOf ("RTL: Audio Device about to start or restart") > log.lastIndexOf ("RTL: Audio Device stopped");
    };

    // Picks the loop device in both boxes; the trouble, or nothing.
    const auto chooseLoopDevice = [&]() -> juce::String
    {
        for (const auto& choice : { Choice { outputBoxTop, loop->inputPort(), "Quorvel.P." },
                                    Choice { inputBoxTop, loop->outputPort(), "Quorvel.C." } })
        {
            bool chosen = false;

            for (int attempt = 0; attempt < 3 && ! chosen; ++attempt)
            {
                if (! app->clickAt (boxCentre (choice.boxTop).x, boxCentre (choice.boxTop).y))
                    return "no click";

                sleepFor (600);

                if (! app->clickAt (listItemCentre (choice.boxTop, 1).x, listItemCentre (choice.boxTop, 1).y))
                    return "no click";

                chosen = waitUntil ([&]
                                    { return connectedToProgram (choice.loopPort, choice.programClientPrefix); },
                                    5000,
                                    100);
            }

            if (! chosen)
                return "the loop device did not start: " + juce::String (choice.loopPort) + " is connected to \""
                       + connectionsOf (*server, choice.loopPort).joinIntoString (", ") + "\"";
        }

        sleepFor (500);
        return deviceRunning() ? juce::String() : juce::String ("the loop device stopped right after it was chosen");
    };

    // Through the plugin the loop changes by whole JACK periods now and then, between
    // measurements, while the device counts no xrun (seen at D = 300: 812, 812, 1068 and 812,
    // 1068, 1068, 1580, 1324, 1324, 1324; the device's thread is not a realtime one). Such a
    // change is the loop's, and the program measures it; what must hold is that the loop is
    // measured the same three times in a row once it keeps still.
    constexpr int wanted = 3, maxMeasurements = 10;
    std::vector<RtlResult> results;
    int xruns = 0;

    const auto lastOnesAgree = [&]
    {
        if ((int) results.size() < wanted)
            return false;

        const auto last = results.back().latencySamples;
        return std::all_of (results.end() - wanted, results.end(), [last] (const RtlResult& r)
                            { return r.latencySamples == last; });
    };

    // The trouble of the device, or nothing; an invalid figure is the test's failure.
    const auto measureLoop = [&]() -> juce::String
    {
        while ((int) results.size() < maxMeasurements && ! lastOnesAgree())
        {
            const auto result = measureWithoutXrun (*app, &xruns);

            if (! result.has_value())
                return "measurement " + juce::String ((int) results.size()) + " never ended";

            EXPECT_TRUE (result->validMeasurement) << "measurement " << results.size() << ": " << describe (*result);

            if (! result->validMeasurement)
                return {};

            results.push_back (*result);
        }

        return {};
    };

    // On a busy machine the plug-in device sometimes stops right after it was chosen, or its
    // capture stops delivering while it says it runs (its ALSA thread then waits in a read with
    // no timeout) and a measurement never ends; picked again, it does not come back. A user
    // then starts the program again, and so does the test, up to three times.
    juce::String trouble;

    for (int start = 0; start < 3; ++start)
    {
        if (app != nullptr)
            app->quitWithSignal (SIGTERM);

        results.clear();
        app = launch (environment);
        ASSERT_NE (app, nullptr);
        ASSERT_TRUE (waitUntilReady (*app)) << home.debugLog().loadFileAsString();

        trouble = chooseLoopDevice();

        if (trouble.isEmpty())
            trouble = measureLoop();

        if (trouble.isEmpty() || HasFailure())
            break;

        std::cout << "the plug-in device failed (" << trouble << "); the program starts again" << std::endl;
    }

    ASSERT_TRUE (trouble.isEmpty()) << trouble << "\n"
                                    << home.debugLog().loadFileAsString();
    ASSERT_FALSE (HasFailure());

    // The selector with the loop device chosen, and the last figure beside it.
    const auto shot = screenshotFolder().getChildFile ("fault-matrix-alsa-loop-device.png");
    EXPECT_TRUE (app->screenshot (shot)) << shot.getFullPathName();

    juce::StringArray figures;

    for (const auto& result : results)
    {
        figures.add (juce::String (result.latencySamples));
        EXPECT_EQ (result.deviceTypeName, "ALSA");
        EXPECT_EQ (result.deviceName, loopDevice);
        EXPECT_GE (result.latencySamples, delay) << "the loop holds the delay client's " << delay << " samples";
        EXPECT_EQ ((result.latencySamples - results.front().latencySamples) % period, 0)
            << "the loop can only have settled by whole JACK periods: " << describe (result);
    }

    std::cout << "ALSA device \"" << results.back().deviceName << "\" (" << results.back().deviceTypeName << ", "
              << results.back().sampleRateHz << " Hz, buffer " << results.back().bufferSizeSamples << "): "
              << figures.joinIntoString (", ") << " samples with a delay client of " << delay << " on a "
              << rate << "/" << period << " server; " << xruns << " measurements had an xrun" << std::endl;
    EXPECT_TRUE (lastOnesAgree()) << "no " << wanted << " valid measurements in a row agree: " << figures.joinIntoString (", ");
    EXPECT_TRUE (app->process().isRunning());
}
} // namespace
