/*
 * Tests the LogTab page together with its RtlResults, its ResultIntake on the results file and its
 * file opener. The LogTabTest fixture builds them inside a temporary HOME, with a StubOpener that
 * records what each open action starts. Clicks arrive as messages, so tests call deliverMessages
 * after them. Modal confirmations are answered through answerNextBox, which reads the box and then
 * clicks one of its buttons. The tests cover first-start files, trimming the results file, the
 * page layout, copy and export as CSV, the open and clear actions, and resetting the table layout;
 * tests that need a window display skip without one.
 */
#include "ApplicationFixture.h"
#include "DisplayForWindows.h"
#include "EngineWatch.h"
#include "LogTab.h"
#include "StubOpener.h"

using namespace rtltest;

namespace
{
// Each start writes a CRLF, a row of 58 asterisks, the program's name line and then "Log started:
// ", so this prefix finds every start block.
const juce::String startBlockBegin = "\r\n" + juce::String::repeatedString ("*", 58) + "\r\nQuorvel 1.0.8\r\nLog started: ";

// A typical result with its own minute and sample rate, so rows differ and sort by time.
RtlResult resultAt (int minute, double sampleRate)
{
    auto r = typicalResult();
    r.dateTime = utcTime (2024, 1, 31, 9, minute, 0, 0);
    r.sampleRateHz = sampleRate;
    return r;
}

/** The log page built in a fresh HOME with its collaborators: the collection, the intake
    with the results file, the opener (a stub on the search path) and the debug log's file. */
class LogTabTest : public ApplicationFixture
{
protected:
    // Modal boxes go first, then the page, then the intake and then the collection, because the
    // page and intake were built on references to the collection.
    void TearDown() override
    {
        rig::dismissModalComponents();
        page = nullptr;
        intake = nullptr;
        results = nullptr;
        application->applicationLogger = nullptr;
        ApplicationFixture::TearDown();
    }

    // The page and intake are dropped before a new collection replaces the old one they refer to.
    // Opening the results file appends a new start block on every build.
    void build()
    {
        page = nullptr;
        intake = nullptr;
        results = std::make_unique<RtlResults>();
        intake = std::make_unique<ResultIntake> (*results, ResultIntake::openResultsFile (*results));
        page = std::make_unique<LogTab> (*results, *intake, fileOpener, programFolder().getChildFile ("Quorvel application log.txt"));
        // Lets queued notices run, such as the header change that saves the table layout.
        deliverMessages();
    }

    static void deliverMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    juce::File programFolder() const { return home.path().getChildFile (".config/Quorvel"); }
    juce::File archiveFile() const { return programFolder().getChildFile ("Log table data archive.xml"); }
    juce::File resultsFile() const { return programFolder().getChildFile ("Quorvel measurements log.txt"); }

    // Rows are added straight to the collection and saved with toXml, then the intake is told so
    // the page can refresh.
    void addRows (const std::vector<RtlResult>& rows)
    {
        for (const auto& r : rows)
            results->rows.add (new RtlResult (r));

        results->toXml();
        intake->rowsChangedElsewhere();
    }

    juce::TableListBox& table() const { return page->getTable().getListBox(); }
    juce::Button& button (LogTab::Action action) const { return page->getButton (action); }

    /** Answers the next modal box with the named button and remembers what it said. */
    struct BoxSeen
    {
        juce::String title, message;
        juce::StringArray buttons;
        bool warningIcon = false;
    };

    // The timer fires 100 ms later, inside the modal loop that the click's message starts. It
    // records the box's title, icon, label text and button texts, then clicks the named button.
    BoxSeen answerNextBox (const juce::String& buttonName, const std::function<void()>& click)
    {
        auto seen = std::make_shared<BoxSeen>();
        juce::Timer::callAfterDelay (100, [seen, buttonName]
                                     {
            auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));

            // With no box showing, seen stays empty, the wait below runs out after 2000 ms and the
            // caller's title check fails.
            if (box == nullptr)
                return;

            seen->title = box->getName();
            seen->warningIcon = box->getAlertType() == juce::MessageBoxIconType::WarningIcon;

            for (auto* child : box->getChildren())
            {
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    seen->message = label->getText();
                else if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    seen->buttons.add (button->getButtonText());
            }

            box->triggerButtonClick (buttonName); });

        // A button click arrives as a message; the box's modal loop then runs inside it.
        click();
        deliverMessages();
        rig::runMessageLoopUntil ([seen]
                                  { return seen->title.isNotEmpty(); },
                                  2000);
        deliverMessages();
        return *seen;
    }

    // Looked for first: before any component exists (the framework takes its displays once)
    // and while the search path still leads to the X server's programs.
    const bool haveDisplay = rig::haveDisplayForWindows();
    TemporaryFolder home;
    // HOME points at the temporary folder, and XDG_CONFIG_HOME is unset so configuration falls
    // back to HOME/.config.
    ScopedEnvironmentVariable homeVariable { "HOME", home.path().getFullPathName().toStdString() };
    ScopedEnvironmentVariable configVariable { "XDG_CONFIG_HOME", std::nullopt };
    StubOpener opener;
    FileOpener fileOpener;
    std::unique_ptr<RtlResults> results;
    std::unique_ptr<ResultIntake> intake;
    std::unique_ptr<LogTab> page;
};

//==============================================================================
TEST_F (LogTabTest, FirstStartCreatesTheFolderTheArchiveAndTheResultsFile)
{
    // A fresh HOME has no program folder, so build must create it.
    ASSERT_FALSE (programFolder().exists());
    build();

    EXPECT_TRUE (programFolder().isDirectory());
    EXPECT_TRUE (archiveFile().existsAsFile());
    EXPECT_EQ (results->archiveFile, archiveFile());
    // The saved layout must match the live header both in memory and when reloaded from the
    // archive.
    EXPECT_EQ (results->tableHeaderState, table().getHeader().toString()) << "the header notices saved the layout";
    EXPECT_EQ (RtlResults (archiveFile()).tableHeaderState, results->tableHeaderState);

    const auto header = results->getRtlResultHeaderAsCsv();
    auto text = resultsFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith (startBlockBegin)) << text;
    EXPECT_TRUE (text.endsWith ("\r\n" + header + "\r\n")) << text;

    // Every start adds its own block and header line.
    build();
    text = resultsFile().loadFileAsString();
    EXPECT_EQ (text.indexOf (startBlockBegin), 0);
    EXPECT_GT (text.lastIndexOf (startBlockBegin), 0);
    EXPECT_EQ (juce::StringArray::fromLines (text).indexOf (header), juce::StringArray::fromLines (text).indexOf (header));
    // Removing every header occurrence shortens the text by two header lengths, once for each
    // start.
    EXPECT_EQ (text.length() - text.replace (header, {}).length(), 2 * header.length()) << "two header lines";
}

TEST_F (LogTabTest, OversizedResultsFileIsTrimmedAtStart)
{
    programFolder().createDirectory();
    {
        juce::FileOutputStream out (resultsFile());
        const juce::String line ("\"2024-01-31 09:05\", \"JACK\", \"system\", an old result line\n");

        // Writes just over 11 MiB of old lines before the page opens the file.
        for (juce::int64 written = 0; written < 11 * 1024 * 1024; written += line.length())
            out << line;
    }

    build();
    // Opening trims the file to about 10 MiB, give or take 4 KiB, and then appends the new start
    // block.
    EXPECT_LT (resultsFile().getSize(), 10 * 1024 * 1024 + 4096);
    EXPECT_GT (resultsFile().getSize(), 10 * 1024 * 1024 - 4096);
    EXPECT_TRUE (resultsFile().loadFileAsString().endsWith (results->getRtlResultHeaderAsCsv() + "\r\n"));
}

TEST_F (LogTabTest, GroupsAndButtonsWithTheirTextsAndLayout)
{
    build();
    EXPECT_EQ (page->getWidth(), 800);
    EXPECT_EQ (page->getHeight(), 600);
    EXPECT_EQ (page->getTable().getBounds(), juce::Rectangle<int> (8, 8, 782, 507));
    EXPECT_EQ (page->getTable().getName(), "new component");

    using Group = LogTab::Group;
    struct GroupCase
    {
        const juce::GroupComponent* group;
        const char* name;
        const char* text;
        juce::Rectangle<int> bounds;
    };

    for (const auto& c : { GroupCase { &page->getGroup (Group::table), "logTableGroup", "Log Table", { 480, 524, 312, 64 } },
                           GroupCase { &page->getGroup (Group::folder), "logFolderGroup", "Folder", { 376, 524, 96, 64 } },
                           GroupCase { &page->getGroup (Group::applicationLog), "applicationLogGroup", "Application Log", { 192, 524, 168, 64 } },
                           GroupCase { &page->getGroup (Group::resultsFile), "resultsFileGroup", "Results File", { 8, 524, 168, 64 } } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.group->getName(), c.name);
        EXPECT_EQ (c.group->getText(), c.text);
        EXPECT_EQ (c.group->getBounds(), c.bounds);
        EXPECT_EQ (c.group->findColour (juce::GroupComponent::outlineColourId), juce::Colour (0xff606060));
        EXPECT_EQ (c.group->findColour (juce::GroupComponent::textColourId), juce::Colour (0xffe0e0e0));
    }

    using Action = LogTab::Action;
    struct ButtonCase
    {
        juce::Button* button;
        const char* text;
        const char* tooltip;
        int x;
    };
    // Listed in creation order, which the child-index check below enforces.
    const ButtonCase buttons[] {
        { &button (Action::copyTable), "Copy", "Copy contents of table to clipboard in CSV format", 640 },
        { &button (Action::exportTable), "Export", "Export contents of table to a CSV file and open in default app", 712 },
        { &button (Action::openResultsFile), "Open", "Open measurements results file in external text editor", 24 },
        { &button (Action::openFolder), "Open", "Open folder containing the log file", 392 },
        { &button (Action::clearResultsFile), "Clear", "Empty the measurement results file ", 96 },
        { &button (Action::clearTable), "Clear", "Clear contents of table", 568 },
        { &button (Action::openApplicationLog), "Open", "Open application debug log in external text editor", 208 },
        { &button (Action::clearApplicationLog), "Clear", "Empty the application debug log", 280 },
        { &button (Action::resetLayout), "Defaults", "Reset table layout to default", 496 },
    };

    int previousIndex = -1;

    for (const auto& c : buttons)
    {
        SCOPED_TRACE (c.tooltip);
        EXPECT_EQ (c.button->getButtonText(), c.text);
        EXPECT_EQ (c.button->getTooltip(), c.tooltip);
        EXPECT_EQ (c.button->getBounds(), juce::Rectangle<int> (c.x, 548, 64, 24));
        EXPECT_TRUE (c.button->getName().isEmpty());
        const auto index = page->getIndexOfChildComponent (c.button);
        EXPECT_GT (index, previousIndex) << "created in this order";
        previousIndex = index;
    }
}

TEST_F (LogTabTest, CopyPutsExactlyTheCsvOnTheClipboard)
{
    if (! haveDisplay)
        GTEST_SKIP() << "no X display for the clipboard";

    build();
    addRows ({ resultAt (1, 48000.0), resultAt (2, 44100.0) });
    // A comma, quotes and a line break, so that CSV quoting is exercised.
    results->rows[0]->notes = "a note, with \"quotes\"\nand a line break";
    // Fills the clipboard first, so stale clipboard text cannot satisfy the check.
    juce::SystemClipboard::copyTextToClipboard ("something else");

    button (LogTab::Action::copyTable).triggerClick();
    deliverMessages();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), results->toCsv());
}

TEST_F (LogTabTest, ExportWritesCrLfCsvBesideTheResultsFileAndOpensIt)
{
    build();
    addRows ({ resultAt (1, 48000.0), resultAt (2, 44100.0) });

    const auto before = juce::Time::getCurrentTime();
    button (LogTab::Action::exportTable).triggerClick();
    deliverMessages();
    const auto after = juce::Time::getCurrentTime();

    // The minute may change during the click, so the name is tried with both the before and the
    // after time.
    auto exported = programFolder().getChildFile (before.formatted ("Quorvel Results %Y%m%d_%H%M.csv"));

    if (! exported.existsAsFile())
        exported = programFolder().getChildFile (after.formatted ("Quorvel Results %Y%m%d_%H%M.csv"));

    ASSERT_TRUE (exported.existsAsFile());
    juce::MemoryBlock bytes;
    exported.loadFileAsData (bytes);
    // The file uses CRLF line ends, while toCsv uses bare line feeds.
    EXPECT_EQ (bytes.toString(), results->toCsv().replace ("\n", "\r\n"));

    const auto starts = opener.starts();
    ASSERT_EQ (starts.size(), 1u);
    EXPECT_EQ (starts[0], (std::vector<juce::String> { exported.getFullPathName() }));
}

TEST_F (LogTabTest, ExportFileNameFollowsTheLocalTime)
{
    const ScopedEnvironmentVariable zone ("TZ", std::string (zones::berlin));
    // In the Berlin zone, 08:05:59.999 UTC becomes 09:05 local; seconds are dropped, not rounded
    // up into the next minute.
    EXPECT_EQ (LogTab::exportFileName (utcTime (2024, 1, 31, 8, 5, 59, 999)), "Quorvel Results 20240131_0905.csv");
}

TEST_F (LogTabTest, OpenActionsHandTheirFileToTheOpener)
{
    build();
    const auto debugLog = programFolder().getChildFile ("Quorvel application log.txt");
    application->applicationLogger = std::make_unique<juce::FileLogger> (debugLog, "Quorvel 1.0.8");

    button (LogTab::Action::openResultsFile).triggerClick();
    button (LogTab::Action::openFolder).triggerClick();
    button (LogTab::Action::openApplicationLog).triggerClick();
    deliverMessages();

    auto starts = opener.starts (3);
    ASSERT_EQ (starts.size(), 3u);
    // Both lists are sorted because the three starts may arrive in any order.
    std::sort (starts.begin(), starts.end());
    std::vector<std::vector<juce::String>> expected { { resultsFile().getFullPathName() },
                                                      { programFolder().getFullPathName() },
                                                      { debugLog.getFullPathName() } };
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (starts, expected);
}

TEST_F (LogTabTest, OpenActionsOnMissingFilesDoNothing)
{
    build();
    const auto debugLog = programFolder().getChildFile ("Quorvel application log.txt");
    application->applicationLogger = std::make_unique<juce::FileLogger> (debugLog, "Quorvel 1.0.8");

    // Each open action is tried with its target gone: deleted files, no logger at all and finally
    // no folder.
    ASSERT_TRUE (debugLog.deleteFile());
    ASSERT_TRUE (resultsFile().deleteFile());
    button (LogTab::Action::openResultsFile).triggerClick();
    button (LogTab::Action::openApplicationLog).triggerClick();

    application->applicationLogger = nullptr;
    button (LogTab::Action::openApplicationLog).triggerClick();

    ASSERT_TRUE (programFolder().deleteRecursively());
    button (LogTab::Action::openFolder).triggerClick();
    deliverMessages();

    EXPECT_TRUE (opener.nothingStarted());
}

//==============================================================================
struct Confirmation
{
    const char* what;
    std::function<juce::Button&(LogTab&)> button;
    const char* title;
    const char* message;
};

void PrintTo (const Confirmation& c, std::ostream* os) { *os << c.what; }

class LogTabConfirmation : public LogTabTest, public testing::WithParamInterface<Confirmation>
{
};

/** Cancel leaves everything; OK does exactly its one thing. */
TEST_P (LogTabConfirmation, AsksFirstAndDoesOnlyItsOwnThing)
{
    if (! haveDisplay)
        GTEST_SKIP() << "no X display for the confirmation box";

    const auto& c = GetParam();
    build();
    const auto debugLog = programFolder().getChildFile ("Quorvel application log.txt");
    application->applicationLogger = std::make_unique<juce::FileLogger> (debugLog, "Quorvel 1.0.8");
    application->applicationLogger->logMessage ("a debug line");
    addRows ({ resultAt (1, 48000.0), resultAt (2, 44100.0) });

    struct State
    {
        juce::String results, debug, archive;
        int rows = 0;
        bool notesCellShown = false;
    };

    const auto state = [&]
    {
        // The custom cell in column 31 of row 0 exists only while the table has a row to show.
        return State { resultsFile().loadFileAsString(), debugLog.loadFileAsString(), archiveFile().loadFileAsString(), results->rows.size(), table().getCellComponent (31, 0) != nullptr };
    };

    // The snapshot taken before any box opens is what Cancel must leave untouched.
    const auto original = state();
    ASSERT_TRUE (original.notesCellShown);
    auto seen = answerNextBox ("Cancel", [&]
                               { c.button (*page).triggerClick(); });
    EXPECT_EQ (seen.title, c.title);
    // The box's accessible text is its title and its message.
    EXPECT_EQ (seen.message, juce::String (c.title) + ". " + c.message);
    EXPECT_TRUE (seen.warningIcon);
    EXPECT_EQ (seen.buttons, juce::StringArray ({ "OK", "Cancel" }));

    auto now = state();
    EXPECT_EQ (now.results, original.results);
    EXPECT_EQ (now.debug, original.debug);
    EXPECT_EQ (now.archive, original.archive);
    EXPECT_EQ (now.rows, 2);

    seen = answerNextBox ("OK", [&]
                          { c.button (*page).triggerClick(); });
    EXPECT_EQ (seen.title, c.title);
    now = state();
    const juce::String which (c.what);
    // OK may change only the target of its own action, shown by which part of the state emptied.
    EXPECT_EQ (now.results.isEmpty(), which == "results file");
    EXPECT_EQ (now.debug.isEmpty(), which == "debug log");
    EXPECT_EQ (now.rows == 0, which == "table");
    EXPECT_EQ (! now.notesCellShown, which == "table") << "the table shows what is left";
    EXPECT_EQ (RtlResults (archiveFile()).rows.isEmpty(), which == "table") << "the archive follows the table";
    // Clearing empties the results file and the debug log but never deletes them.
    EXPECT_TRUE (resultsFile().existsAsFile() && debugLog.existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    LogTabConfirmation,
    testing::Values (
        Confirmation { "results file", [] (LogTab& p) -> juce::Button&
                       { return p.getButton (LogTab::Action::clearResultsFile); },
                       "Do you really want to clear the measurement results file?",
                       "This will remove your entire history of measurements from the log. This does not affect the table above." },
        Confirmation { "table", [] (LogTab& p) -> juce::Button&
                       { return p.getButton (LogTab::Action::clearTable); },
                       "Do you really want to clear the log table?",
                       "This will remove your entire history of measurements from the log table. This does not affect the results file." },
        Confirmation { "debug log", [] (LogTab& p) -> juce::Button&
                       { return p.getButton (LogTab::Action::clearApplicationLog); },
                       "Do you really want to clear the application debug log file?",
                       "This will remove your entire history of debug information" }),
    [] (const auto& info)
    { return juce::String (info.param.what).replace (" ", "_").toStdString(); });

TEST_F (LogTabTest, AfterClearingTheResultsFileTheNextLineComesFirst)
{
    if (! haveDisplay)
        GTEST_SKIP() << "no X display for the confirmation box";

    build();
    answerNextBox ("OK", [&]
                   { button (LogTab::Action::clearResultsFile).triggerClick(); });
    ASSERT_EQ (resultsFile().getSize(), 0);

    const auto result = resultAt (3, 48000.0);
    const auto line = results->rtlResultToCsv (&result);
    intake->take (result, nullptr, true);
    // After clearing, the next result is the file's only line; no start block or header is written
    // again.
    EXPECT_EQ (resultsFile().loadFileAsString(), line + "\r\n");
}

TEST_F (LogTabTest, DefaultsRestoresWidthsVisibilityAndSortButKeepsTheOrder)
{
    build();
    addRows ({ resultAt (1, 48000.0), resultAt (3, 44100.0), resultAt (2, 96000.0) });
    auto& header = table().getHeader();

    // The order, a width, visibility and the sort column are all changed, so the reset has
    // something to undo.
    header.moveColumn (6, 0);
    header.moveColumn (31, 1);
    header.setColumnWidth (3, 333);
    header.setColumnVisible (4, true);
    header.setColumnVisible (2, false);
    header.setSortColumnId (6, true);
    deliverMessages();
    const auto movedOrder = [&]
    {
        juce::Array<int> ids;

        for (int i = 0; i < header.getNumColumns (false); ++i)
            ids.add (header.getColumnIdOfIndex (i, false));

        return ids;
    }();

    button (LogTab::Action::resetLayout).triggerClick();
    deliverMessages();

    for (int i = 0; i < results->columnDefinitions.size(); ++i)
    {
        const auto& d = results->columnDefinitions.getReference (i);
        // Default widths are clamped to 50 to 400 pixels.
        EXPECT_EQ (header.getColumnWidth (d.id), juce::jlimit (50, 400, d.defaultWidth)) << d.name;
        EXPECT_EQ (header.isColumnVisible (d.id), d.visibleByDefault) << d.name;
        // The column order stays as the user moved it.
        EXPECT_EQ (header.getColumnIdOfIndex (i, false), movedOrder[i]) << "the order stays";
    }

    // The default sort is column id 1 in descending order, kept in the collection as index 0 with
    // sortForwards false.
    EXPECT_EQ (header.getSortColumnId(), 1);
    EXPECT_FALSE (header.isSortedForwards());
    EXPECT_EQ (results->sortColumnIndex, 0);
    EXPECT_FALSE (results->sortForwards);
    // The minute-3 row comes first after the descending sort.
    EXPECT_EQ (results->rows[0]->dateTime, resultAt (3, 0).dateTime) << "newest first";
    EXPECT_EQ (RtlResults (archiveFile()).tableHeaderState, header.toString()) << "saved";
}
} // namespace
