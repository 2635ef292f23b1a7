/*
 * Exercises the results table on an archive in a temporary folder: loading and sorting rows, the
 * header built from the column definitions, saved layouts, auto-sized columns, grey cells, note
 * edits and deletion. Each test writes rows with saveRows, then start builds the collection and
 * the table on them and pumps the message loop, so the header's asynchronous notices have saved
 * the archive before the checks. Header clicks and drags go through the framework's own mouse
 * handling, so those tests put the table on screen and skip without an X display.
 * ReplacementCounter compares inodes to count how often the archive file is replaced.
 */
#include "DisplayForWindows.h"
#include "LookAndFeel.h"
#include "RtlTestSupport.h"
#include "TableComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rtltest;

namespace
{
// Header column ids, not positions: sample rate is id 6 and sits at index 5.
constexpr int sampleRateId = 6, deviceId = 3, measuredRtlId = 18, notesId = 31;

// A typical result varied only in time, rate and device, so the minute orders rows by date and the
// rate tells them apart.
RtlResult resultAt (int minute, double sampleRate, const char* device = "system")
{
    auto r = typicalResult();
    r.dateTime = utcTime (2024, 1, 31, 9, minute, 0, 0);
    r.sampleRateHz = sampleRate;
    r.deviceName = device;
    return r;
}

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    // One click at the given point, not dragged, with no modifiers or pressure and the component
    // as both the event's and the originating component.
    return { juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 1, false };
}

/** Counts the writes that replace a file by rename. The file each count last saw is held
    open, so its inode cannot be handed to the next write's file and hide it. */
class ReplacementCounter
{
public:
    // The file is held open from the start, so the first look compares against the file as it was
    // then.
    explicit ReplacementCounter (juce::File fileToWatch)
        : file (std::move (fileToWatch)) { hold(); }
    ~ReplacementCounter() { release(); }

    /** The replacements since the last call. */
    int replacementsSinceLastLook()
    {
        struct stat onPath
        {
        }, held {};

        // A failure to stat the path or the held descriptor counts as no replacement; the same
        // inode on both means the file was not swapped.
        if (::stat (file.getFullPathName().toRawUTF8(), &onPath) != 0 || ::fstat (descriptor, &held) != 0 || onPath.st_ino == held.st_ino)
            return 0;

        // Holds the new file, so the next look compares against it.
        hold();
        return 1; // two writes between two looks count once; the callers look after every step
    }

private:
    void hold()
    {
        release();
        // A failed open leaves -1, after which fstat fails and every look returns 0.
        descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    }

    void release()
    {
        if (descriptor >= 0)
            ::close (descriptor);

        descriptor = -1;
    }

    juce::File file;
    int descriptor = -1;
};

class TableComponentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Looked for before any component exists: the framework takes its displays once.
        haveDisplay = rig::haveDisplayForWindows();

        // The table takes its colours and its typeface from the program's look-and-feel.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // Clearing the cache makes text use the look-and-feel's typeface instead of one cached
        // before it was set.
        juce::Typeface::clearTypefaceCache();
    }

    void TearDown() override
    {
        if (table != nullptr && table->isOnDesktop())
            table->removeFromDesktop();

        // The table goes before the results it points to, and both before the default
        // look-and-feel is unset.
        table = nullptr;
        results = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    void saveRows (const std::vector<RtlResult>& rows, const juce::String& headerState = {})
    {
        // Deleted first, so the archive holds only these rows and this header state.
        folder.archive().deleteFile();
        RtlResults writer (folder.archive());
        writer.tableHeaderState = headerState;

        for (const auto& r : rows)
            writer.rows.add (new RtlResult (r));

        // Writes the archive file, which start then loads.
        writer.toXml();
    }

    /** Loads the archive and builds the table on it, as the log page does at start. */
    void start()
    {
        // The old table is destroyed before the results it points to are replaced.
        table = nullptr;
        results = std::make_unique<RtlResults> (folder.archive());
        table = std::make_unique<TableComponent> (results.get());
        table->setSize (1200, 400);
        deliverHeaderNotices();
    }

    /** The header's notices arrive asynchronously, as they do in the program. */
    void deliverHeaderNotices() const
    {
        // 30 ms of message loop delivers the header's posted change notices.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    juce::TableHeaderComponent& header() const { return table->getListBox().getHeader(); }

    std::vector<double> sampleRates() const
    {
        std::vector<double> rates;

        for (auto* r : results->rows)
            rates.push_back (r->sampleRateHz);

        return rates;
    }

    // Parsed from disk on every call; null if the file is missing or not XML.
    std::unique_ptr<juce::XmlElement> archive() const { return juce::parseXML (folder.archive()); }

    std::vector<double> archivedSampleRates() const
    {
        std::vector<double> rates;

        if (auto doc = archive())
            if (auto* rows = doc->getChildByName ("ROWS"))
                for (auto* row : rows->getChildIterator())
                    rates.push_back (row->getDoubleAttribute ("sampleRateHz"));

        return rates;
    }

    juce::String archivedHeaderState() const
    {
        auto doc = archive();
        auto* element = doc != nullptr ? doc->getChildByName ("TABLE_HEADER") : nullptr;
        // A placeholder instead of an empty string, so a missing element never equals a layout
        // string.
        return element != nullptr ? element->getStringAttribute ("state") : juce::String ("<no header element>");
    }

    /** A mouse click on a header column, through the header's own mouse handling; the header
        only takes clicks when it is on screen. */
    void clickHeader (int columnId)
    {
        auto& h = header();
        // The centre of the column's caption, found among the visible columns only.
        const auto event = mouseEventAt (h, h.getColumnPosition (h.getIndexOfColumnId (columnId, true)).getCentre().toFloat());
        // A move, then a press and release at the same point, as a real click arrives, so the
        // header handles it as a click on that column.
        h.mouseMove (event);
        h.mouseDown (event);
        h.mouseUp (event);
        deliverHeaderNotices();
    }

    bool putOnScreen()
    {
        if (! haveDisplay)
            return false;

        // A borderless window; once on screen the header takes clicks.
        table->addToDesktop (0);
        table->setVisible (true);
        return true;
    }

    bool haveDisplay = false;
    Gui::RtlLookAndFeel lookAndFeel;
    TemporaryFolder folder;
    std::unique_ptr<RtlResults> results;
    std::unique_ptr<TableComponent> table;
};

//==============================================================================
TEST_F (TableComponentTest, EmptyCollectionShowsNoRowsAndSavesTheDefaultLayout)
{
    start();
    EXPECT_EQ (table->getNumRows(), 0);
    EXPECT_EQ (table->getListBox().getNumRows(), 0);
    // Without a saved layout the table sorts by column id 1 descending, which the collection holds
    // as index 0 and not forwards.
    EXPECT_EQ (header().getSortColumnId(), 1);
    EXPECT_FALSE (header().isSortedForwards()) << "column 1 descending";
    EXPECT_EQ (results->sortColumnIndex, 0);
    EXPECT_FALSE (results->sortForwards);

    // The notices that follow construction rewrite the archive with the layout and no rows.
    EXPECT_EQ (archivedHeaderState(), header().toString());
    EXPECT_EQ (results->tableHeaderState, header().toString());
    ASSERT_NE (archive(), nullptr);
    EXPECT_EQ (archive()->getChildByName ("ROWS")->getNumChildElements(), 0);
}

TEST_F (TableComponentTest, HeaderIsBuiltFromTheColumnDefinitions)
{
    start();
    const RtlResults definitions (folder.path().getChildFile ("other.xml"));
    auto& h = header();
    // A second collection on an unused file supplies the definitions to compare the header with.
    ASSERT_EQ (h.getNumColumns (false), definitions.columnDefinitions.size());

    for (int i = 0; i < definitions.columnDefinitions.size(); ++i)
    {
        const auto& d = definitions.columnDefinitions.getReference (i);
        SCOPED_TRACE (d.name);
        EXPECT_EQ (h.getColumnIdOfIndex (i, false), d.id);
        EXPECT_EQ (h.getColumnName (d.id), d.name);
        EXPECT_EQ (h.getColumnWidth (d.id), d.defaultWidth);
        EXPECT_EQ (h.isColumnVisible (d.id), d.visibleByDefault);

        // Widths stay between 50 and 400, whoever sets them.
        h.setColumnWidth (d.id, 10);
        EXPECT_EQ (h.getColumnWidth (d.id), 50);
        h.setColumnWidth (d.id, 1000);
        EXPECT_EQ (h.getColumnWidth (d.id), 400);
    }

    EXPECT_EQ (table->getListBox().getRowHeight(), 18);
    EXPECT_EQ (table->getListBox().getTooltip(), "Right-click header for more columns, hover over cells for description, select row and press DEL key to delete");
}

TEST_F (TableComponentTest, WithoutSavedLayoutRowsAreSortedNewestFirst)
{
    saveRows ({ resultAt (1, 44100.0), resultAt (3, 48000.0), resultAt (2, 96000.0) });
    start();
    // Minutes 1, 3 and 2 carry 44.1, 48 and 96 kHz; newest first orders them minute 3, 2, 1, that
    // is 48000, 96000, 44100.
    EXPECT_EQ (sampleRates(), (std::vector<double> { 48000.0, 96000.0, 44100.0 }));
    // The sort done at load time is written back to the archive too.
    EXPECT_EQ (archivedSampleRates(), sampleRates());
}

TEST_F (TableComponentTest, SavedLayoutIsRestoredAtTheNextStart)
{
    saveRows ({ resultAt (1, 96000.0), resultAt (2, 44100.0), resultAt (3, 48000.0) });
    start();

    auto& h = header();
    // Hides the device column, resizes notes, moves sample rate to the front and sorts by it, then
    // lets the notices save that layout.
    h.setColumnVisible (deviceId, false);
    h.setColumnWidth (notesId, 321);
    h.moveColumn (sampleRateId, 0);
    h.setSortColumnId (sampleRateId, true);
    deliverHeaderNotices();
    const auto layout = h.toString();
    EXPECT_EQ (archivedHeaderState(), layout);

    // The rows are stored in another order than the layout's sort gives.
    saveRows ({ resultAt (2, 44100.0), resultAt (1, 96000.0), resultAt (3, 48000.0) }, layout);
    start();

    EXPECT_FALSE (header().isColumnVisible (deviceId)) << "a hidden column stays hidden";
    EXPECT_EQ (header().getColumnWidth (notesId), 321);
    EXPECT_EQ (header().getColumnIdOfIndex (0, false), sampleRateId);
    EXPECT_EQ (header().getSortColumnId(), sampleRateId);
    EXPECT_TRUE (header().isSortedForwards());
    // Sorting by rate forwards gives 44100, 48000, 96000 whatever order the rows were stored in.
    EXPECT_EQ (sampleRates(), (std::vector<double> { 44100.0, 48000.0, 96000.0 }));
    EXPECT_EQ (results->sortColumnIndex, table->columnIndexOf (sampleRateId));
    EXPECT_TRUE (results->sortForwards);
    EXPECT_EQ (archivedHeaderState(), layout);
}

TEST_F (TableComponentTest, HeaderClickSortsBothWaysAndSavesTheOrder)
{
    saveRows ({ resultAt (1, 48000.0), resultAt (2, 96000.0), resultAt (3, 44100.0) });
    start();

    if (! putOnScreen())
        GTEST_SKIP() << "no X display";

    // The first click sorts forwards; the collection keeps the column by index, 5 for id 6.
    clickHeader (sampleRateId);
    EXPECT_EQ (header().getSortColumnId(), sampleRateId);
    EXPECT_TRUE (header().isSortedForwards());
    EXPECT_EQ (sampleRates(), (std::vector<double> { 44100.0, 48000.0, 96000.0 }));
    EXPECT_EQ (results->sortColumnIndex, 5);
    EXPECT_TRUE (results->sortForwards);
    EXPECT_EQ (archivedSampleRates(), sampleRates());
    EXPECT_EQ (archivedHeaderState(), header().toString());

    clickHeader (sampleRateId);
    EXPECT_FALSE (header().isSortedForwards()) << "the second click reverses";
    EXPECT_EQ (sampleRates(), (std::vector<double> { 96000.0, 48000.0, 44100.0 }));
    EXPECT_EQ (results->sortColumnIndex, 5);
    EXPECT_FALSE (results->sortForwards);
    EXPECT_EQ (archivedSampleRates(), sampleRates());
    EXPECT_EQ (archivedHeaderState(), header().toString());

    clickHeader (notesId);
    EXPECT_EQ (header().getSortColumnId(), sampleRateId) << "notes are not sortable";
}

TEST_F (TableComponentTest, HeaderClickLeavesTheArchiveAsAFreshSaveWouldWriteIt)
{
    std::vector<RtlResult> rows;

    // Two devices and two rates over 40 rows make many rows tie on each key, so the saved order
    // must not depend on how ties fall.
    for (int i = 0; i < 40; ++i)
        rows.push_back (resultAt (i, i % 2 == 0 ? 48000.0 : 44100.0, i % 3 == 0 ? "b" : "a")); // many equal keys

    saveRows (rows);
    start();

    if (! putOnScreen())
        GTEST_SKIP() << "no X display";

    // The device column twice, reversing it, then sample rate.
    for (const auto id : { deviceId, deviceId, sampleRateId })
    {
        clickHeader (id);
        // The file the click left is compared with a full save of the collection's current order.
        const auto onDisk = folder.archive().loadFileAsString();
        results->toXml();
        EXPECT_EQ (onDisk, folder.archive().loadFileAsString()) << "after a click on column " << id;
    }
}

TEST_F (TableComponentTest, AutoSizeFitsTheCaptionOrTheWidestCell)
{
    start();
    // The table's cell font: 0.7 of the 18-pixel row height.
    const auto font = juce::Font().withHeight (18 * 0.7f);
    const auto widthOf = [&] (const juce::String& text)
    { return (int) std::ceil (font.getStringWidthFloat (text)); };

    // A short caption on an empty table falls to the 50-pixel minimum.
    EXPECT_EQ (table->getColumnAutoSizeWidth (sampleRateId), 50) << "a short caption on an empty table";
    // Column 22's caption is measured with a 40-pixel floor, then 10 pixels of padding are added.
    EXPECT_EQ (table->getColumnAutoSizeWidth (22), juce::jmax (widthOf ("Correlation"), 40) + 10);

    auto wide = resultAt (1, 48000.0, "A device with a rather long name, longer than its caption");
    results->rows.add (new RtlResult (wide));
    results->rows.add (new RtlResult (resultAt (2, 48000.0, "short")));
    // Tells the table about rows added to the collection behind its back.
    table->rowsChanged();

    // The widest cell, here the long device name, plus 10 pixels of padding.
    const auto expected = widthOf (wide.deviceName) + 10;
    EXPECT_EQ (table->getColumnAutoSizeWidth (deviceId), expected);

    table->cellDoubleClicked (1, deviceId, mouseEventAt (*table, {}));
    // A double-click on a cell auto-sizes its column, limited to 400.
    EXPECT_EQ (header().getColumnWidth (deviceId), juce::jmin (expected, 400));

    // 200 letters W are far wider than 400 pixels.
    results->rows.getUnchecked (0)->deviceName = juce::String::repeatedString ("W", 200);
    table->cellDoubleClicked (0, deviceId, mouseEventAt (*table, {}));
    EXPECT_EQ (header().getColumnWidth (deviceId), 400) << "auto-size stops at the maximum";
}

TEST_F (TableComponentTest, CellsAreGreyOnlyForExactlyNotAvailable)
{
    auto invalid = resultAt (1, 48000.0);
    // Invalid, so the measured RTL cell shows N/A; the device name is set to a lower-case n/a that
    // must stay black.
    invalid.validMeasurement = false;
    invalid.deviceName = "n/a";
    saveRows ({ invalid });
    start();

    const auto darkestIn = [&] (int columnId, bool selected)
    {
        // Taller than a row on screen, so the small letters' strokes in the program's typeface
        // cover whole pixels.
        constexpr int height = 24;
        juce::Image image (juce::Image::RGB, 100, height, true);
        {
            juce::Graphics g (image);
            table->paintRowBackground (g, 0, 100, height, selected);
            table->paintCell (g, 0, columnId, 100, height, selected);
        }

        float darkest = 1.0f;

        // x stops at 98, keeping the separator line at x 99 out of the darkest-pixel scan.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 98; ++x)
                darkest = juce::jmin (darkest, image.getPixelAt (x, y).getBrightness());

        // The darkest brightness of the cell's text area, and the separator's pixel half-way down.
        return std::pair { darkest, image.getPixelAt (99, height / 2) };
    };

    const auto [measured, separator] = darkestIn (measuredRtlId, false);
    // A brightness near 0.5 is mid grey.
    EXPECT_NEAR (measured, 0.5f, 0.03f) << "\"N/A\" is drawn grey";
    // 0x33 is 51, so white dimmed by black at that alpha is 255 − 51 = 204, 0xcc per channel.
    EXPECT_EQ (separator.getARGB(), 0xffccccccu) << "black at alpha 0x33 over white";
    EXPECT_LT (darkestIn (deviceId, false).first, 0.2f) << "\"n/a\" stays black";
    EXPECT_NEAR (darkestIn (measuredRtlId, true).first, 0.5f, 0.03f) << "selection does not change the text colour";
}

TEST_F (TableComponentTest, NotesEditIsSavedToTheArchive)
{
    saveRows ({ resultAt (1, 48000.0) });
    start();

    // Only the notes column has a custom component; other columns return null.
    EXPECT_EQ (table->refreshComponentForCell (0, sampleRateId, false, nullptr), nullptr);

    std::unique_ptr<juce::Component> component (table->refreshComponentForCell (0, notesId, false, nullptr));
    auto* cell = dynamic_cast<TableComponent::EditableTextCustomComponent*> (component.get());
    ASSERT_NE (cell, nullptr);
    EXPECT_EQ (cell->getText(), "loop cable");
    EXPECT_EQ (cell->getTooltip(), "User notes/comments (double-click to edit)");
    EXPECT_EQ (cell->findColour (juce::Label::backgroundWhenEditingColourId), juce::Colours::black);
    EXPECT_EQ (cell->findColour (juce::Label::textWhenEditingColourId), juce::Colours::white);
    EXPECT_TRUE (cell->isEditableOnDoubleClick());
    EXPECT_FALSE (cell->isEditableOnSingleClick());
    // Handing the existing cell back returns that cell instead of building another.
    EXPECT_EQ (table->refreshComponentForCell (0, notesId, false, cell), cell) << "the cell is reused";

    // Quotes, an ampersand, angle brackets and a non-ASCII letter, all of which the XML archive
    // must escape and restore.
    const auto note = juce::String::fromUTF8 ("new note, with \"quotes\" & <angles> \xc3\xa4");
    cell->showEditor();
    ASSERT_NE (cell->getCurrentTextEditor(), nullptr);
    cell->getCurrentTextEditor()->setText (note);
    // false keeps the edited text rather than discarding it, which commits it to the row.
    cell->hideEditor (false);

    EXPECT_EQ (results->rows[0]->notes, note);
    // A second collection read from the file shows the note was written out.
    EXPECT_EQ (RtlResults (folder.archive()).rows[0]->notes, note) << "saved at once";
}

TEST_F (TableComponentTest, DeleteRemovesTheSelectedRowOnly)
{
    saveRows ({ resultAt (1, 48000.0) });
    start();

    // keyPressed returns false when no row is selected, and no row goes.
    EXPECT_FALSE (table->getListBox().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey))) << "nothing selected";
    EXPECT_EQ (results->rows.size(), 1);

    table->getListBox().selectRow (0);
    table->getListBox().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (results->rows.size(), 0);
    EXPECT_EQ (table->getListBox().getNumRows(), 0);
    const auto doc = archive();
    ASSERT_NE (doc, nullptr);
    ASSERT_NE (doc->getChildByName ("ROWS"), nullptr);
    EXPECT_EQ (doc->getChildByName ("ROWS")->getNumChildElements(), 0) << "an empty ROWS element";

    saveRows ({ resultAt (1, 48000.0), resultAt (2, 44100.0) });
    start();
    // Newest first puts the minute-2 row at 44.1 kHz at index 0, so row 1 is the 48 kHz one and
    // deleting it leaves 44100.
    table->getListBox().selectRow (1);
    table->getListBox().keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (sampleRates(), (std::vector<double> { 44100.0 })) << "Backspace deletes too";
    EXPECT_EQ (archivedSampleRates(), sampleRates());
}

struct HeaderDragCase
{
    const char* what;
    bool fromTheEdge; // else from the middle of the caption, which moves the column
    // Pixels moved per mouse step; ten steps make the whole drag.
    float step;
};

void PrintTo (const HeaderDragCase& c, std::ostream* os) { *os << c.what; }

class HeaderDragTest : public TableComponentTest, public testing::WithParamInterface<HeaderDragCase>
{
protected:
    /** A mouse event as the window system hands it to the framework: through the window's peer. */
    void mouseThroughPeer (juce::Point<float> inHeader, bool buttonDown)
    {
        const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        // Each event is stamped 40 ms after the one before, so the peer receives times that
        // increase as a real pointer's do.
        eventTime += 40;
        // The point is converted from header to table coordinates, since the peer belongs to the
        // table's window.
        table->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, table->getLocalPoint (&header(), inHeader), mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, eventTime);
    }

    juce::int64 eventTime = juce::Time::currentTimeMillis();
};

TEST_P (HeaderDragTest, IsSavedOnceWhenTheButtonIsReleased)
{
    const auto& c = GetParam();
    std::vector<RtlResult> rows;

    for (int i = 0; i < 30; ++i)
        rows.push_back (resultAt (i, i % 2 == 0 ? 48000.0 : 44100.0));

    saveRows (rows);
    start();

    if (! putOnScreen())
        GTEST_SKIP() << "no X display";

    deliverHeaderNotices();
    const auto columns = header().getColumnPosition (header().getIndexOfColumnId (deviceId, true));
    // One pixel inside the right edge grabs the column's resize edge; the centre grabs its caption
    // and moves the column.
    const juce::Point<float> downAt (c.fromTheEdge ? (float) columns.getRight() - 1.0f : (float) columns.getCentreX(), 10.0f);
    const auto widthBefore = header().getColumnWidth (deviceId);
    const auto layoutBefore = header().toString();
    // Counting starts once the layout has settled, so only the drag's writes are counted.
    ReplacementCounter writes (folder.archive());

    // A move without the button, then the press at the same point.
    mouseThroughPeer (downAt, false);
    mouseThroughPeer (downAt, true);

    for (int step = 1; step <= 10; ++step)
    {
        mouseThroughPeer (downAt.translated (c.step * (float) step, 0.0f), true);
        deliverHeaderNotices();
        // Each step is checked after its notices are delivered, so a notice that saved would show
        // here.
        EXPECT_EQ (writes.replacementsSinceLastLook(), 0) << "no write while the button is held, step " << step;
    }

    ASSERT_NE (header().toString(), layoutBefore) << "the drag changed the layout";

    if (c.fromTheEdge)
        EXPECT_EQ (header().getColumnWidth (deviceId), widthBefore + (int) (10.0f * c.step));

    // Written by the time the release has been handled, before anything else runs: a kill
    // right after the gesture loses nothing.
    mouseThroughPeer (downAt.translated (c.step * 10.0f, 0.0f), false);
    EXPECT_EQ (writes.replacementsSinceLastLook(), 1);
    EXPECT_EQ (archivedHeaderState(), header().toString());

    // The notices still on their way leave the file as a save of the final state writes it.
    deliverHeaderNotices();
    const auto onDisk = folder.archive().loadFileAsString();
    results->toXml();
    // Rewrites the file from the collection and compares it with what the gesture left.
    EXPECT_EQ (onDisk, folder.archive().loadFileAsString());
}

// Names follow the index order of the values: 0 Widen, 1 Narrow, 2 Move, so a reordered list
// renames the instances.
INSTANTIATE_TEST_SUITE_P (Gestures, HeaderDragTest, testing::Values (HeaderDragCase { "widening a column by its edge", true, 6.0f }, HeaderDragCase { "narrowing a column by its edge", true, -4.0f }, HeaderDragCase { "moving a column to the right", false, 30.0f }), [] (const auto& info)
                          { return std::string (info.index == 0 ? "Widen" : info.index == 1 ? "Narrow"
                                                                                            : "Move"); });
} // namespace
