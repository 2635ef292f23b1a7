/*
 * Checks that a results collection that writes its archive in the background keeps the archive and
 * the table in step. A row handed over while saves are pending waits and is counted as waiting. It
 * joins the table in its sorted place only once a save holding it is written, whatever edits come
 * meanwhile. Through ResultIntake the same rule reaches listeners and the results text file, and
 * destroying the intake still writes a waiting row and its line.
 */
#include "ResultIntake.h"
#include "RtlTestSupport.h"

#include <juce_events/juce_events.h>

using namespace rtltest;

namespace
{
// resultAt gives each row its own minute, so comparing these millisecond lists compares which rows
// are present and in what order.
juce::Array<juce::int64> timesOf (const juce::OwnedArray<RtlResult>& rows)
{
    juce::Array<juce::int64> times;

    for (const auto* row : rows)
        times.add (row->dateTime.toMilliseconds());

    return times;
}

// A typical result moved to the given minute of one fixed day, with the given latency and a note
// naming the minute, so rows differ in time, latency and notes.
RtlResult resultAt (int minute, int latency)
{
    auto r = typicalResult();
    r.dateTime = utcTime (2024, 1, 31, 9, minute, 0, 0);
    r.latencySamples = latency;
    r.notes = "row of minute " + juce::String (minute);
    return r;
}

/** Three rows in an archive, sorted by measured latency, ascending: 100, 500, 1000; the
    collection writes its saves in the background from here on and counts the rows it shows. */
struct ThreeSavedRows
{
    ThreeSavedRows()
    {
        // Sorts on the column with id 18 before any row exists; the expected lists below show this
        // order is ascending latency, so a new row must land between the others.
        for (int i = 0; i < results.columnDefinitions.size(); ++i)
            if (results.columnDefinitions.getReference (i).id == 18)
                results.sortData (i, true);

        for (const auto [minute, latency] : { std::pair (1, 100), std::pair (2, 500), std::pair (3, 1000) })
            results.rows.add (new RtlResult (resultAt (minute, latency)));

        // This first save is written in the foreground, so the archive already holds the three
        // rows before background writing starts.
        results.toXml();
        results.writeSavesInBackground();
        // Set last, so shown counts only rows added after setup; each case expects exactly one.
        results.onRowsShown = [this] (int numShown)
        { shown += numShown; };
    }

    TemporaryFolder folder;
    RtlResults results { folder.archive() };
    int shown = 0;
};

// Whatever the table does while a new row waits for its archive, every save from then on holds
// the row: the last save written is the one that stays, and it must not lose the row.
TEST (BackgroundSave, EverySaveWhileARowWaitsHoldsItAndTheRowJoinsInItsSortedPlace)
{
    const struct
    {
        const char* what;
        std::function<void (RtlResults&)> change;
        std::vector<int> latenciesAfter;
    } cases[] = {
        { "nothing", [] (RtlResults&) {}, { 100, 500, 768, 1000 } },
        { "a note edited", [] (RtlResults& r)
          {
              r.rows[0]->notes = "edited while the row waits";
              r.toXml();
          },
          { 100, 500, 768, 1000 } },
        { "a row deleted", [] (RtlResults& r)
          { r.deleteItem (1); },
          { 100, 768, 1000 } },
        { "the table cleared", [] (RtlResults& r)
          {
              r.rows.clear();
              r.toXml();
          },
          { 768 } },
        { "sorted the other way", [] (RtlResults& r)
          {
              r.sortData (r.sortColumnIndex, false);
              r.toXml();
          },
          { 1000, 768, 500, 100 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ThreeSavedRows table;
        auto& results = table.results;

        // Latency 768 falls between 500 and 1000, so its sorted place is third of four.
        results.addRowOnceSaved (std::make_unique<RtlResult> (resultAt (4, 768)));
        EXPECT_EQ (results.rows.size(), 3) << "the row waits for its archive";
        EXPECT_EQ (results.getNumRowsWaitingForSave(), 1);

        // The change runs while the row still waits; deleteItem (1) removes the 500 row, and the
        // changes that call toXml queue further saves.
        c.change (results);
        results.finishSaves();

        EXPECT_EQ (table.shown, 1);
        EXPECT_EQ (results.getNumRowsWaitingForSave(), 0);

        std::vector<int> latencies;

        for (const auto* row : results.rows)
            latencies.push_back (row->latencySamples);

        EXPECT_EQ (latencies, c.latenciesAfter);

        // The file holds what the table shows, in the same order and with the same notes.
        RtlResults archived (table.folder.archive());
        // A fresh collection reads the file back, so the last save written must have held the
        // waiting row even when queued after the change.
        EXPECT_EQ (timesOf (archived.rows), timesOf (results.rows));

        for (int i = 0; i < juce::jmin (archived.rows.size(), results.rows.size()); ++i)
            EXPECT_EQ (archived.rows[i]->notes, results.rows[i]->notes) << "row " << i;
    }
}

//==============================================================================
/** An intake on a collection that writes in the background, with a results file. */
class BackgroundIntake : public testing::Test, protected ResultIntake::Listener
{
protected:
    void SetUp() override
    {
        results.writeSavesInBackground();
        // Background saving is switched on before the intake exists, so each taken row goes
        // through the waiting path; its lines go to results.txt in the temporary folder.
        intake = std::make_unique<ResultIntake> (results, std::make_unique<juce::FileLogger> (resultsFile(), juce::String()));
        intake->addListener (this);
    }

    void TearDown() override
    {
        if (intake != nullptr)
            intake->removeListener (this);

        intake = nullptr;
    }

    juce::File resultsFile() const { return folder.path().getChildFile ("results.txt"); }

    bool resultsFileHasLineOf (const RtlResult& r) const
    {
        return resultsFile().loadFileAsString().contains (results.rtlResultToCsv (&r));
    }

    // Reads the archive from disk at the moment of notification, so the test can tell whether the
    // file held the row before listeners were told.
    void rowsChanged() override
    {
        ++timesTold;
        const RtlResults archived (folder.archive());
        archivedRowsWhenTold = archived.rows.size();
        tableRowsWhenTold = results.rows.size();
    }

    TemporaryFolder folder;
    RtlResults results { folder.archive() };
    std::unique_ptr<ResultIntake> intake;
    int timesTold = 0, archivedRowsWhenTold = -1, tableRowsWhenTold = -1;
};

TEST_F (BackgroundIntake, TheRowAndItsLineComeOnlyOnceTheArchiveHoldingThemIsInPlace)
{
    const auto result = resultAt (1, 768);
    intake->take (result, nullptr, false);

    EXPECT_EQ (results.rows.size(), 0) << "not shown before its archive is in place";
    EXPECT_EQ (timesTold, 0);
    EXPECT_FALSE (resultsFileHasLineOf (result));

    // Pumps the message loop in 10 ms steps, at most 500 times (about five seconds), because the
    // row is shown only after its save completes.
    for (int i = 0; i < 500 && timesTold == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    ASSERT_EQ (timesTold, 1);
    EXPECT_EQ (archivedRowsWhenTold, 1) << "the views are told of the row only once the file on disk holds it";
    EXPECT_EQ (tableRowsWhenTold, 1);
    EXPECT_TRUE (resultsFileHasLineOf (result));
}

TEST_F (BackgroundIntake, ClosingWritesAWaitingRowAndItsLine)
{
    const auto result = resultAt (1, 768);
    intake->take (result, nullptr, false);
    intake->removeListener (this);
    // Destroying the intake while the row still waits must write both the archive row and its
    // results line; no message loop runs in between.
    intake = nullptr;

    EXPECT_EQ (RtlResults (folder.archive()).rows.size(), 1);
    EXPECT_TRUE (resultsFileHasLineOf (result)) << "the line of a row saved at closing is not lost";
}
} // namespace
