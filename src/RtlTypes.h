#pragma once

#include "ArchiveWriter.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

/** The levels a record holds when the analysis did not measure them, and the cut-offs from
    which the result panel shows a figure instead of "--". The intake tests the first two, the
    panel the last two: they sit side by side so neither rule drifts from the other. */
namespace LevelNotMeasured
{
inline constexpr float returnLevelDb = -200.0f;
inline constexpr float noiseFloorDb = -250.0f;

/** The panel shows "--" for a return level below this. */
inline constexpr double lowestShownReturnLevelDb = -199.9;

/** The panel shows a noise floor only above this. */
inline constexpr double noiseFloorShownAboveDb = -249.9;
} // namespace LevelNotMeasured

/** One round-trip-latency measurement with the device configuration it was taken with.

    A plain value: the member names are also the attribute names of the results archive, in
    the same order, so renaming or reordering a member changes the archive format.
    A default-constructed record means "nothing measured yet".
*/
struct RtlResult
{
    juce::Time dateTime;
    juce::String deviceTypeName;
    juce::String deviceName;
    int measurementType = 0;
    double sampleRateHz = 0.0;
    int bufferSizeSamples = 0;
    int deviceInputLatencySamples = 0;
    int deviceOutputLatencySamples = 0;
    int coreAudioDeviceInputLatency = 0;
    int coreAudioDeviceOutputLatency = 0;
    int coreAudioInputSafetyOffset = 0;
    int coreAudioOutputSafetyOffset = 0;
    int coreAudioInputBufferFrameSize = 0;
    int coreAudioOutputBufferFrameSize = 0;
    int coreAudioInputStreamLatency = 0;
    int coreAudioOutputStreamLatency = 0;
    int latencySamples = -1;
    float returnLevelDb = LevelNotMeasured::returnLevelDb;
    float noiseFloorDb = LevelNotMeasured::noiseFloorDb;
    float correlationFactor = 0.0f;
    bool validMeasurement = false;
    bool deviceRestarted = false;
    bool deviceStopped = false;
    bool deviceError = false;
    int numInputs = 0;
    int numOutputs = 0;
    juce::String activeInput { "N/A" };
    int bitDepth = 0;
    bool xRunOccurred = false;
    bool suspectResult = false;
    bool extendedMode = false;
    juce::String notes;
};

/** The round trip the driver reports, input plus output latency, summed in 64 bits so that
    absurd figures from a driver or a hand-edited archive cannot wrap round to plausible ones. */
inline juce::int64 reportedRoundTrip (const RtlResult& result) noexcept
{
    return (juce::int64) result.deviceInputLatencySamples + result.deviceOutputLatencySamples;
}

/** One column of the results table: its captions, its starting layout, and how a result is
    shown, compared and (for notes) edited in it. The behaviour is held as function objects, so
    the table, its tooltips and the CSV text all follow this one list.
*/
struct RtlColumnDefinition
{
    int id = -1;
    juce::String fullName;
    juce::String name;
    juce::String tip;
    int defaultWidth = 0;
    bool visibleByDefault = true;
    bool sortable = true;

    /** The text of a result in this column; forCsv asks for the CSV form. */
    std::function<juce::String (const RtlResult*, bool forCsv)> getter;

    /** Writes edited text back into a result; only the notes column has one. */
    std::function<void (RtlResult*, const juce::String&)> setter;

    /** Strict less-than of the first result against the second in this column. */
    std::function<bool (const RtlResult*, const RtlResult*)> comparator;
};

/** The program's results: the rows of the log table in display order, the column definitions,
    the saved table-header layout and the remembered sort, kept across runs in an XML archive.

    Accessors take a column index (a position in columnDefinitions); an index out of range gets
    the answer of a default-constructed definition. Used on the message thread only.
*/
class RtlResults
{
public:
    /** Loads the archive in the program folder, or creates it empty. */
    RtlResults();

    /** Loads the given archive file, or creates it empty. */
    explicit RtlResults (const juce::File& archiveFileToUse);

    ~RtlResults();

    //==============================================================================
    /** Replaces the column definitions with the program's 35 columns. */
    void populateColumnDefinitions();

    juce::String getColumnName (int columnIndex) const;
    juce::String getColumnTip (int columnIndex) const;
    int getColumnDefaultWidth (int columnIndex) const;
    bool isVisibleByDefault (int columnIndex) const;
    int getColumnId (int columnIndex) const;

    /** The screen text of one cell; empty when either index is out of range. */
    juce::String getDataAsString (int rowIndex, int columnIndex) const;

    //==============================================================================
    /** Rewrites the whole archive. Failures are silent and leave the previous file whole.
        Returns once the archive is in place, or at once when saves are written in the
        background. */
    void toXml();

    /** From now on saves are written on a thread of their own, in the order they were asked
        for, so that the message thread goes on while the disk works. Rows added with
        addRowOnceSaved then join the rows when that thread has put an archive holding them in
        place; until this is called, every save is written before it returns. */
    void writeSavesInBackground();

    /** Saves the archive with a new row in it; the row joins the rows, in its sorted place,
        only once that archive is in place (or its save has failed, leaving the previous file):
        whatever shows a row can be sure it survives a kill. Later saves hold it too. */
    void addRowOnceSaved (std::unique_ptr<RtlResult> row);

    /** Told on the message thread when rows added with addRowOnceSaved have joined the rows:
        how many, the oldest first. */
    std::function<void (int numRowsShown)> onRowsShown;

    /** Waits until every save asked for is in place, then lets the rows waiting for one join. */
    void finishSaves();

    /** Rows added with addRowOnceSaved that have not joined the rows yet. */
    int getNumRowsWaitingForSave() const noexcept { return (int) rowsWaitingForSave.size(); }

    /** A new result read from one row element of the archive; the caller owns it. */
    static RtlResult* rtlResultFromXml (juce::XmlElement* rowElement);

    /** Sorts the rows by one column and remembers the sort. Does not save. */
    void sortData (int columnIndex, bool forwards);

    /** Removes one row when the index is valid, then saves in any case. */
    void deleteItem (int rowIndex);

    //==============================================================================
    /** Every column's full name in double quotes, joined by ", ", without a line end. */
    juce::String getRtlResultHeaderAsCsv() const;

    /** Every column's CSV text for one result, joined by ", ", without a line end. */
    juce::String rtlResultToCsv (const RtlResult* result) const;

    /** The header line and one line per row, joined by "\n", with no line end at the end. */
    juce::String toCsv() const;

    //==============================================================================
    juce::String tableHeaderState;
    juce::OwnedArray<RtlResult> rows;
    juce::Array<RtlColumnDefinition> columnDefinitions;
    juce::File archiveFile;
    int sortColumnIndex = 0;
    bool sortForwards = true;

    /** Whether a file beside the archive is a save that never finished: the framework's
        temporary name for it, and nothing else. */
    static bool isLeftoverSave (const juce::File& archive, const juce::String& fileName);

    /** Removes the saves a kill left unfinished beside the archive. Only the program's start
        may call it: a reader of the archive would delete a running program's save. */
    void removeLeftoverSaves();

private:
    /** A row's text in the archive and the values it was written from. */
    struct WrittenRow
    {
        RtlResult values;
        juce::String text;

        /** The save that last wrote it; 0 for none yet. */
        juce::int64 generation = 0;
    };

    std::unordered_map<const RtlResult*, WrittenRow> writtenRows;
    juce::int64 saveGeneration = 0;

    /** A row added with addRowOnceSaved and the number of the first save that holds it. */
    struct RowWaitingForSave
    {
        std::unique_ptr<RtlResult> row;
        juce::int64 saveNumber = 0;
    };

    std::vector<RowWaitingForSave> rowsWaitingForSave;

    /** Brings the writer's news to the message thread. */
    struct SavedNotice : public juce::AsyncUpdater
    {
        explicit SavedNotice (RtlResults& ownerToTell)
            : owner (ownerToTell) {}
        void handleAsyncUpdate() override;
        RtlResults& owner;
    };

    SavedNotice savedNotice { *this };
    std::unique_ptr<ArchiveWriter> writer;

    /** Saves every row, the waiting ones in their sorted places: the number of the save when
        it was queued for the writer, or 0 when it is done (or was skipped). */
    juce::int64 save();

    /** The rows and the waiting rows in the order the archive stores them. */
    std::vector<const RtlResult*> rowsInArchiveOrder() const;

    /** Moves the waiting rows whose save is done into the rows and tells onRowsShown. */
    void showRowsSavedUpTo (juce::int64 lastSaveDone);

    void loadArchive();
    bool keepUnloadedArchive();
    const RtlColumnDefinition& columnAt (int columnIndex) const;

    /** Non-empty while the archive holds bytes that loading could not use: the first save
        keeps a copy of them first, and the text says why in the copy's name. */
    juce::String unloadedArchiveReason;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RtlResults)
};

//==============================================================================
/** One attribute of a row of the results archive: its name (the member's), what kind of value
    it holds, and its text as the archive writes it. */
struct RtlArchiveAttribute
{
    enum class Kind
    {
        time,
        text,
        integer,
        number,
        flag
    };

    juce::String name;
    Kind kind = Kind::text;
    juce::String text;
};

/** The attributes of a result's row in the results archive, in the archive's order. */
std::vector<RtlArchiveAttribute> rtlArchiveAttributes (const RtlResult& result);
