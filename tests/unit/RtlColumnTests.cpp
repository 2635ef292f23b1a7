/*
 * Unit tests for the result table's column definitions. They cover ids and their index order,
 * captions, default widths and visibility, tips, how each getter writes a cell for the screen and
 * for CSV, the comparators, and sortData. Each test builds a Collection, changes a typicalResult
 * or a default RtlResult through Change lambdas, and looks up columns by id through indexOf.
 * columnOrders gives each column a list of values in ascending order. The pairwise comparator test
 * and the shuffled sort test both use these lists, so one list pins down both behaviours.
 */
#include "RtlTestSupport.h"

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <set>

using namespace rtltest;

namespace
{
/** A collection on an archive of its own in a temporary folder. */
struct Collection
{
    // Members are initialised in declaration order, so the folder must be declared before results,
    // which is built from the folder's archive.
    TemporaryFolder folder;
    RtlResults results { folder.archive() };

    /** The index of a column id, found as the table view finds it; -1 when no column has it. */
    int indexOf (int columnId) const
    {
        // Linear scan over the definitions in index order; the first definition whose id matches
        // gives the index.
        for (int i = 0; i < results.columnDefinitions.size(); ++i)
            if (results.columnDefinitions.getReference (i).id == columnId)
                return i;

        return -1;
    }

    // The index from indexOf goes straight to getReference, so callers pass only ids that have a
    // column.
    const RtlColumnDefinition& column (int columnId) const { return results.columnDefinitions.getReference (indexOf (columnId)); }
};

using Change = std::function<void (RtlResult&)>;

// Takes the result by value, so the caller's result keeps its own fields; the change is applied to
// the copy, which is returned.
RtlResult changed (RtlResult r, const Change& change)
{
    change (r);
    return r;
}

//==============================================================================
TEST (RtlColumns, IdsInIndexOrder)
{
    Collection c;
    // Ids are not sequential in index order: 29 and 30 follow 10, 35 and 36 follow 14, 32 to 34
    // follow 23, 31 and 37 come last, and 11 and 12 are absent. That makes 35 columns in all.
    const std::vector<int> expected { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 29, 30, 13, 14, 35, 36, 15, 16, 17, 18, 19, 20, 21, 22, 23, 32, 33, 34, 24, 25, 26, 27, 28, 31, 37 };
    std::vector<int> ids;

    // The ids are read through getColumnId, the index-based accessor, rather than from the
    // definitions directly.
    for (int i = 0; i < c.results.columnDefinitions.size(); ++i)
        ids.push_back (c.results.getColumnId (i));

    EXPECT_EQ (ids, expected);
    // Ids 11 and 12 have no column, so the scan in indexOf ends without a match.
    EXPECT_EQ (c.indexOf (11), -1);
    EXPECT_EQ (c.indexOf (12), -1);
}

TEST (RtlColumns, PopulatingAgainReplacesTheDefinitions)
{
    Collection c;
    // An extra empty definition is added first; populating again must discard it and leave exactly
    // the 35 standard columns.
    c.results.columnDefinitions.add ({});
    c.results.populateColumnDefinitions();
    EXPECT_EQ (c.results.columnDefinitions.size(), 35);
}

// One expected row of column metadata: id, short caption, full name, default width, default
// visibility, sortability and tooltip.
struct ColumnText
{
    int id;
    const char* name;
    const char* fullName;
    int width;
    bool visible;
    bool sortable;
    const char* tip;
};

TEST (RtlColumns, CaptionsLayoutAndTips)
{
    // clang-format off
    const ColumnText expected[] {
        { 1, "Date/Time", "Date/Time", 121, true, true, "Date/Time" },
        { 2, "Type", "Type", 101, true, true, "Audio device type" },
        { 3, "Device", "Device", 135, true, true, "Audio device name" },
        { 4, "Meas Type", "Measurement Type", 58, false, true, "Type of measurement" },
        { 5, "Inp Ch", "Input Channel", 35, false, true, "Active input channel" },
        { 6, "SR", "Sample Rate", 50, true, true, "Sample rate (Hz)" },
        { 7, "Bits", "Bit Depth", 20, false, true, "Bit depth" },
        { 8, "Buffer", "Buffer Size", 50, true, true, "Buffer size (in samples)" },
        { 9, "Rep In Lat", "Reported Input Latency", 53, false, true, "Reported input latency (in samples)" },
        { 10, "Rep Out Lat", "Reported Output Latency", 63, false, true, "Reported output latency (in samples)" },
        { 29, "OSX In Dev Lat", "CoreAudio Input Device Latency", 71, false, true, "Device latency reported by CoreAudio for the input excluding the buffer size (in samples) - this is just one sub-component of the overall input latency" },
        { 30, "OSX Out Dev Lat", "CoreAudio Output Device Latency", 81, false, true, "Device latency reported by CoreAudio for the output excluding the buffer size (in samples) - this is just one sub-component of the overall output latency" },
        { 13, "OSX In Safety", "CoreAudio Input Safety Offset", 81, false, true, "Safety offset reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency" },
        { 14, "OSX Out Safety", "CoreAudio Output Safety Offset", 81, false, true, "Safety offset reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency" },
        { 35, "OSX In Buf", "CoreAudio Input Buffer Frame Size", 81, false, true, "Buffer frame size reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency" },
        { 36, "OSX Out Buf", "CoreAudio Output Buffer Frame Size", 91, false, true, "Buffer frame size reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency" },
        { 15, "OSX In StrmLat", "CoreAudio Input Stream Latency", 81, false, true, "Stream latency reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency" },
        { 16, "OSX Out StrmLat", "CoreAudio Output Stream Latency", 91, false, true, "Stream latency reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency" },
        { 17, "Rep RTL", "Reported RTL", 50, true, true, "Reported RTL (in samples)" },
        { 18, "Meas RTL", "Measured RTL", 57, true, true, "Measured RTL (in samples)" },
        { 19, "Meas RTL (ms)", "Measured RTL (ms)", 81, true, true, "Measured RTL (in milliseconds)" },
        { 20, "Return", "Return Level", 50, true, true, "Return level (dB)" },
        { 21, "Noise", "Noise Floor", 50, true, true, "Noise floor (dB)" },
        { 22, "Correlation", "Correlation Factor", 65, true, true, "This factor indicates how well the returned signal matches the test signal at the measured RTL offset" },
        { 23, "Valid", "Valid", 50, true, true, "Valid measurement" },
        { 32, "Device Restarted", "Device Restarted", 50, true, true, "Device restarted during measurement (perhaps due to a change in device settings)" },
        { 33, "Device Stopped", "Device Stopped", 50, true, true, "Device stopped during measurement (perhaps due to a change in device settings)" },
        { 34, "Device Error", "Device Error", 50, true, true, "Device error occurred during measurement" },
        { 24, "Suspect", "Suspect Result", 50, true, true, "Suspect result (too different from reported RTL)" },
        { 25, "Glitch", "Audio Glitch", 50, true, true, "Buffer under/overrun detected" },
        { 26, "Num Ins", "Num Inputs", 46, false, true, "Number of active inputs" },
        { 27, "Num Outs", "Num Outputs", 56, false, true, "Number of active outputs" },
        { 28, "Num I/O", "Num I/O", 46, false, true, "Number of active inputs & outputs" },
        { 31, "Notes", "Notes", 200, true, false, "User notes/comments (double-click to edit)" },
        { 37, "Ext", "Extended Mode", 50, true, true, "Extended mode measurement" },
    };
    // clang-format on

    Collection c;
    // ASSERT rather than EXPECT, so the loop below never indexes past the end of either list.
    ASSERT_EQ (c.results.columnDefinitions.size(), (int) std::size (expected));

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        const auto& e = expected[i];
        const auto& d = c.results.columnDefinitions.getReference (i);
        SCOPED_TRACE ("column index " + std::to_string (i));
        EXPECT_EQ (d.id, e.id);
        EXPECT_EQ (c.results.getColumnName (i), e.name);
        EXPECT_EQ (d.fullName, e.fullName);
        // Width, visibility, caption and tip are read through the RtlResults accessors by index;
        // id, full name, sortability and the function members are read from the definition itself.
        EXPECT_EQ (c.results.getColumnDefaultWidth (i), e.width);
        EXPECT_EQ (c.results.isVisibleByDefault (i), e.visible);
        EXPECT_EQ (d.sortable, e.sortable);
        EXPECT_EQ (c.results.getColumnTip (i), e.tip);
        EXPECT_TRUE (d.getter != nullptr);
        EXPECT_TRUE (d.comparator != nullptr);
        // Every column must have a getter and a comparator, but only column 31 may have a setter.
        EXPECT_EQ (d.setter != nullptr, e.id == 31) << "only the notes column is editable";
    }
}

TEST (RtlColumns, OutOfRangeIndexesAnswerLikeADefaultDefinition)
{
    Collection c;
    // One row is added, so row 0 exists and getDataAsString can be tested with a valid row and an
    // invalid column.
    c.results.rows.add (new RtlResult (typicalResult()));

    // The indexes cover -1, the first index past the last column (35), the one after it, and both
    // int extremes.
    for (const int index : { -1, 35, 36, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE ("column index " + std::to_string (index));
        EXPECT_EQ (c.results.getColumnName (index), "");
        EXPECT_EQ (c.results.getColumnTip (index), "");
        EXPECT_EQ (c.results.getColumnDefaultWidth (index), 0);
        // Out-of-range indexes answer as visible, while every other accessor answers empty, zero
        // or -1.
        EXPECT_TRUE (c.results.isVisibleByDefault (index));
        EXPECT_EQ (c.results.getColumnId (index), -1);
        EXPECT_EQ (c.results.getDataAsString (0, index), "");
    }

    // Column index 2 is the Device column (id 3). Row 0 exists, but rows -1 and 1 do not, so only
    // the first call returns text.
    EXPECT_EQ (c.results.getDataAsString (0, 2), "system");
    EXPECT_EQ (c.results.getDataAsString (-1, 2), "");
    EXPECT_EQ (c.results.getDataAsString (1, 2), "");
}

TEST (RtlColumns, NotesSetterWritesTheTextUnchanged)
{
    Collection c;
    RtlResult r;
    // The text has leading and trailing spaces, embedded quotes, a comma and a newline, so any
    // trimming or escaping would show up.
    const juce::String text = "  spaces kept, \"quotes\" too\nand lines  ";
    // The setter takes a pointer to the result and the new text.
    c.column (31).setter (&r, text);
    EXPECT_EQ (r.notes, text);
}

//==============================================================================
// Value rules: the screen text and the CSV text of one cell.

struct ValueCase
{
    // Label used by PrintTo and in failure messages.
    const char* what;
    int columnId;
    // Applied to a typicalResult before both getters run.
    Change change;
    // Expected getter output with the CSV flag false; both strings are UTF-8 and are compared as
    // juce::String.
    const char* screen;
    const char* csv;
};

// googletest would otherwise try to print the struct's bytes, including the std::function;
// printing just the label keeps parameter names readable.
void PrintTo (const ValueCase& v, std::ostream* os) { *os << v.what; }

class RtlColumnValues : public testing::TestWithParam<ValueCase>
{
};

TEST_P (RtlColumnValues, ScreenAndCsvForms)
{
    const auto& v = GetParam();
    // The zone is set while this object lives, so the date column renders local time the same way
    // on every machine.
    const ScopedEnvironmentVariable berlin ("TZ", std::string (zones::berlin));
    Collection c;
    const auto result = changed (typicalResult(), v.change);
    const auto& column = c.column (v.columnId);

    // The getter's second argument selects the form: false gives screen text, true gives CSV text.
    EXPECT_EQ (column.getter (&result, false), juce::String (juce::CharPointer_UTF8 (v.screen))) << v.what;
    EXPECT_EQ (column.getter (&result, true), juce::String (juce::CharPointer_UTF8 (v.csv))) << v.what;
}

// The rules below show that CSV text quotes strings, type names and "N/A" but leaves numbers and
// True/False bare, and that notes are quoted without escaping inner quotes. Worked numbers: 256
// samples at 48000 Hz is 5.333 ms; 441 at 44100 is 10.000, always three decimals. Reported RTL is
// the sum of input and output latency, and two int maxima give 4294967294, so the sum does not
// wrap. 23:00:05.999 UTC on 31 Dec 2023 shows as 1 Jan 2024 0:00:05, so seconds are cut, not
// rounded. Levels have one decimal: -9.96 gives -10.0.
const auto noChange = [] (RtlResult&) {};

// clang-format off
INSTANTIATE_TEST_SUITE_P (Rules, RtlColumnValues, testing::Values (
    ValueCase { "time: local time in Berlin", 1, noChange, "4 May 2023 9:05:07", "\"4 May 2023 9:05:07\"" },
    ValueCase { "time: single-digit day, midnight hour", 1, [] (RtlResult& r) { r.dateTime = utcTime (2023, 12, 31, 23, 0, 5, 999); }, "1 Jan 2024 0:00:05", "\"1 Jan 2024 0:00:05\"" },
    ValueCase { "text: device type", 2, noChange, "JACK", "\"JACK\"" },
    ValueCase { "text: empty device name", 3, [] (RtlResult& r) { r.deviceName = {}; }, "", "\"\"" },
    ValueCase { "text: input channel", 5, noChange, "in_1", "\"in_1\"" },
    ValueCase { "text: notes are not escaped", 31, [] (RtlResult& r) { r.notes = "a \"b\", c"; }, "a \"b\", c", "\"a \"b\", c\"" },
    ValueCase { "text: non-ASCII", 3, [] (RtlResult& r) { r.deviceName = juce::CharPointer_UTF8 ("Ger\xc3\xa4t"); }, "Ger\xc3\xa4t", "\"Ger\xc3\xa4t\"" },
    ValueCase { "type: 0", 4, [] (RtlResult& r) { r.measurementType = 0; }, "None", "\"None\"" },
    ValueCase { "type: 1", 4, noChange, "Electric", "\"Electric\"" },
    ValueCase { "type: 2", 4, [] (RtlResult& r) { r.measurementType = 2; }, "Acoustic", "\"Acoustic\"" },
    ValueCase { "type: 3", 4, [] (RtlResult& r) { r.measurementType = 3; }, "Correlation", "\"Correlation\"" },
    ValueCase { "type: 7 has no name", 4, [] (RtlResult& r) { r.measurementType = 7; }, "", "\"\"" },
    ValueCase { "type: negative has no name", 4, [] (RtlResult& r) { r.measurementType = -1; }, "", "\"\"" },
    ValueCase { "rate: 48 kHz", 6, noChange, "48000", "48000" },
    ValueCase { "rate: fractional rate", 6, [] (RtlResult& r) { r.sampleRateHz = 44100.5; }, "44100.5", "44100.5" },
    ValueCase { "rate: six significant digits", 6, [] (RtlResult& r) { r.sampleRateHz = 1234567.0; }, "1.23457e+06", "1.23457e+06" },
    ValueCase { "integer: negative", 8, [] (RtlResult& r) { r.bufferSizeSamples = -5; }, "-5", "-5" },
    ValueCase { "reported RTL: reported RTL", 17, noChange, "768", "768" },
    ValueCase { "reported RTL: sum beyond int", 17, [] (RtlResult& r) { r.deviceInputLatencySamples = r.deviceOutputLatencySamples = std::numeric_limits<int>::max(); }, "4294967294", "4294967294" },
    ValueCase { "measured RTL: valid", 18, noChange, "256", "256" },
    ValueCase { "measured RTL: invalid", 18, [] (RtlResult& r) { r.validMeasurement = false; }, "N/A", "\"N/A\"" },
    ValueCase { "milliseconds: 256 samples at 48 kHz", 19, noChange, "5.333", "5.333" },
    ValueCase { "milliseconds: always three decimals", 19, [] (RtlResult& r) { r.latencySamples = 441; r.sampleRateHz = 44100.0; }, "10.000", "10.000" },
    ValueCase { "milliseconds: invalid", 19, [] (RtlResult& r) { r.validMeasurement = false; }, "N/A", "\"N/A\"" },
    ValueCase { "level: -6", 20, noChange, "-6.0", "-6.0" },
    ValueCase { "level: rounds to one decimal", 21, [] (RtlResult& r) { r.noiseFloorDb = -9.96f; }, "-10.0", "-10.0" },
    ValueCase { "level: 0.98765", 22, noChange, "1.0", "1.0" },
    ValueCase { "flag: true", 23, noChange, "True", "True" },
    ValueCase { "flag: false", 23, [] (RtlResult& r) { r.validMeasurement = false; }, "False", "False" },
    ValueCase { "channels: inputs and outputs", 28, [] (RtlResult& r) { r.numInputs = 3; r.numOutputs = 8; }, "11", "11" }));
// clang-format on

/** Each E, I and J column shows its own member and no other. */
TEST (RtlColumns, EachColumnShowsItsOwnMember)
{
    // One column and a sentinel value for the member it should show, with the screen text that
    // value must produce.
    struct Wiring
    {
        int id;
        Change set;
        const char* screen;
    };

    // clang-format off
    const Wiring wirings[] {
        { 7, [] (RtlResult& r) { r.bitDepth = 1007; }, "1007" },
        { 8, [] (RtlResult& r) { r.bufferSizeSamples = 1008; }, "1008" },
        { 9, [] (RtlResult& r) { r.deviceInputLatencySamples = 1009; }, "1009" },
        { 10, [] (RtlResult& r) { r.deviceOutputLatencySamples = 1010; }, "1010" },
        { 29, [] (RtlResult& r) { r.coreAudioDeviceInputLatency = 1029; }, "1029" },
        { 30, [] (RtlResult& r) { r.coreAudioDeviceOutputLatency = 1030; }, "1030" },
        { 13, [] (RtlResult& r) { r.coreAudioInputSafetyOffset = 1013; }, "1013" },
        { 14, [] (RtlResult& r) { r.coreAudioOutputSafetyOffset = 1014; }, "1014" },
        { 35, [] (RtlResult& r) { r.coreAudioInputBufferFrameSize = 1035; }, "1035" },
        { 36, [] (RtlResult& r) { r.coreAudioOutputBufferFrameSize = 1036; }, "1036" },
        { 15, [] (RtlResult& r) { r.coreAudioInputStreamLatency = 1015; }, "1015" },
        { 16, [] (RtlResult& r) { r.coreAudioOutputStreamLatency = 1016; }, "1016" },
        { 26, [] (RtlResult& r) { r.numInputs = 1026; }, "1026" },
        { 27, [] (RtlResult& r) { r.numOutputs = 1027; }, "1027" },
        { 20, [] (RtlResult& r) { r.returnLevelDb = 20.25f; }, "20.2" },
        { 21, [] (RtlResult& r) { r.noiseFloorDb = 21.25f; }, "21.2" },
        { 22, [] (RtlResult& r) { r.correlationFactor = 22.75f; }, "22.8" },
        { 23, [] (RtlResult& r) { r.validMeasurement = true; }, "True" },
        { 32, [] (RtlResult& r) { r.deviceRestarted = true; }, "True" },
        { 33, [] (RtlResult& r) { r.deviceStopped = true; }, "True" },
        { 34, [] (RtlResult& r) { r.deviceError = true; }, "True" },
        { 24, [] (RtlResult& r) { r.suspectResult = true; }, "True" },
        { 25, [] (RtlResult& r) { r.xRunOccurred = true; }, "True" },
        { 37, [] (RtlResult& r) { r.extendedMode = true; }, "True" },
    };
    // clang-format on

    Collection c;

    // Each wiring starts from a default RtlResult, so only one member differs from its default.
    // Every listed column is then read: the own column must show the sentinel, and no other column
    // may show its own sentinel. For flag columns the sentinel is "True", so each other flag must
    // read differently when only one flag is set.
    for (const auto& w : wirings)
    {
        const auto result = changed (RtlResult(), w.set);

        for (const auto& other : wirings)
        {
            // Only the screen form is checked here; the CSV forms are covered by the value rules
            // above.
            const auto text = c.column (other.id).getter (&result, false);

            if (other.id == w.id)
                EXPECT_EQ (text, w.screen) << "column " << other.id;
            else
                EXPECT_NE (text, other.screen) << "column " << other.id << " shows the member of column " << w.id;
        }
    }
}

//==============================================================================
// Comparators and sorting. Every column has a list of values in ascending order.

struct ColumnOrder
{
    // Column id whose comparator is being tested.
    int id;
    // Changes giving strictly increasing values under the column's comparator: each entry must
    // compare less than every later one.
    std::vector<Change> ascending;
};

// Builds one Change per value. Each lambda captures the member pointer and the value by value, so
// it stays usable after the initializer_list is gone. The value is cast to the member's type,
// which lets int literals feed double members and bools feed bool members.
template <typename Member, typename Value>
std::vector<Change> levels (Member RtlResult::*member, std::initializer_list<Value> values)
{
    std::vector<Change> changes;

    // Every value becomes its own Change, in the order given.
    for (auto v : values)
        changes.push_back ([member, v] (RtlResult& r)
                           { r.*member = (Member) v; });

    return changes;
}

// clang-format off
std::vector<ColumnOrder> columnOrders()
{
    // Flag columns order false before true.
    const auto flag = [] (bool RtlResult::*member) { return levels (member, { false, true }); };
    // Integer columns span both int extremes, so a comparator built on subtraction would fail at
    // the ends.
    const auto integer = [] (int RtlResult::*member) { return levels (member, { std::numeric_limits<int>::min(), -1, 0, 7, std::numeric_limits<int>::max() }); };
    // Level columns start at negative infinity. Columns 17, 18, 19 and 28 get hand-written lists
    // below, because their values come from two members.
    const auto level = [] (float RtlResult::*member) { return levels (member, { -std::numeric_limits<float>::infinity(), -250.0f, -6.5f, 0.0f, 1.0f }); };

    // Text columns order without regard to case and treat digit runs as numbers: "JACK 2" before
    // "JACK 10", "Note 9" before "note 10". Time runs from 1 ms before the epoch to the epoch
    // juce::Time() to 1 ms steps. Type ranks 3, 1, 2, 0. Sample rate puts NaN first. Reported RTL
    // sums 600 versus 601, with the int extremes summed without wrapping. Measured RTL orders by
    // samples whatever the validity. Milliseconds order 0/0 (NaN), then -1/0, -1/48000, 256/48000,
    // 256/44100, 1/0. Num I/O sums -9, 4, 5 and two maxima.
    return {
        { 1, levels (&RtlResult::dateTime, { utcTime (1969, 12, 31, 23, 59, 59, 999), juce::Time(), utcTime (2023, 5, 4, 7, 5, 7, 123), utcTime (2023, 5, 4, 7, 5, 7, 124) }) },
        { 2, levels (&RtlResult::deviceTypeName, { "", "ALSA", "jack", "JACK 2", "JACK 10" }) },
        { 3, levels (&RtlResult::deviceName, { "", "Card 2", "card 10", "Device" }) },
        { 4, levels (&RtlResult::measurementType, { 3, 1, 2, 0 }) },
        { 5, levels (&RtlResult::activeInput, { "in_1", "in_2", "In_10", "N/A" }) },
        { 6, levels (&RtlResult::sampleRateHz, { std::numeric_limits<double>::quiet_NaN(), 0.0, 44100.0, 48000.0, 96000.0 }) },
        { 7, integer (&RtlResult::bitDepth) },
        { 8, integer (&RtlResult::bufferSizeSamples) },
        { 9, integer (&RtlResult::deviceInputLatencySamples) },
        { 10, integer (&RtlResult::deviceOutputLatencySamples) },
        { 29, integer (&RtlResult::coreAudioDeviceInputLatency) },
        { 30, integer (&RtlResult::coreAudioDeviceOutputLatency) },
        { 13, integer (&RtlResult::coreAudioInputSafetyOffset) },
        { 14, integer (&RtlResult::coreAudioOutputSafetyOffset) },
        { 35, integer (&RtlResult::coreAudioInputBufferFrameSize) },
        { 36, integer (&RtlResult::coreAudioOutputBufferFrameSize) },
        { 15, integer (&RtlResult::coreAudioInputStreamLatency) },
        { 16, integer (&RtlResult::coreAudioOutputStreamLatency) },
        { 17, { [] (RtlResult& r) { r.deviceInputLatencySamples = r.deviceOutputLatencySamples = std::numeric_limits<int>::min(); },
                [] (RtlResult& r) { r.deviceInputLatencySamples = 500; r.deviceOutputLatencySamples = 100; },
                [] (RtlResult& r) { r.deviceInputLatencySamples = 100; r.deviceOutputLatencySamples = 501; },
                [] (RtlResult& r) { r.deviceInputLatencySamples = r.deviceOutputLatencySamples = std::numeric_limits<int>::max(); } } },
        { 18, { [] (RtlResult& r) { r.latencySamples = -1; r.validMeasurement = true; },
                [] (RtlResult& r) { r.latencySamples = 100; r.validMeasurement = true; },
                [] (RtlResult& r) { r.latencySamples = 200; r.validMeasurement = false; },
                [] (RtlResult& r) { r.latencySamples = 300; r.validMeasurement = true; } } },
        { 19, { [] (RtlResult& r) { r.latencySamples = 0; r.sampleRateHz = 0.0; },
                [] (RtlResult& r) { r.latencySamples = -1; r.sampleRateHz = 0.0; },
                [] (RtlResult& r) { r.latencySamples = -1; r.sampleRateHz = 48000.0; },
                [] (RtlResult& r) { r.latencySamples = 256; r.sampleRateHz = 48000.0; r.validMeasurement = false; },
                [] (RtlResult& r) { r.latencySamples = 256; r.sampleRateHz = 44100.0; },
                [] (RtlResult& r) { r.latencySamples = 1; r.sampleRateHz = 0.0; } } },
        { 20, level (&RtlResult::returnLevelDb) },
        { 21, level (&RtlResult::noiseFloorDb) },
        { 22, levels (&RtlResult::correlationFactor, { std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.25f, 0.5f }) },
        { 23, flag (&RtlResult::validMeasurement) },
        { 32, flag (&RtlResult::deviceRestarted) },
        { 33, flag (&RtlResult::deviceStopped) },
        { 34, flag (&RtlResult::deviceError) },
        { 24, flag (&RtlResult::suspectResult) },
        { 25, flag (&RtlResult::xRunOccurred) },
        { 26, integer (&RtlResult::numInputs) },
        { 27, integer (&RtlResult::numOutputs) },
        { 28, { [] (RtlResult& r) { r.numInputs = -10; r.numOutputs = 1; },
                [] (RtlResult& r) { r.numInputs = 4; r.numOutputs = 0; },
                [] (RtlResult& r) { r.numInputs = 2; r.numOutputs = 3; },
                [] (RtlResult& r) { r.numInputs = r.numOutputs = std::numeric_limits<int>::max(); } } },
        { 31, levels (&RtlResult::notes, { "", "a note", "B note", "Note 9", "note 10" }) },
        { 37, flag (&RtlResult::extendedMode) },
    };
}
// clang-format on

std::string levelTrace (int columnId, size_t lower, size_t higher)
{
    // Label for a failed comparison: the column id and the two positions in its ascending list.
    return "column " + std::to_string (columnId) + ", values " + std::to_string (lower) + " and " + std::to_string (higher);
}

TEST (RtlColumns, EveryComparatorBothWays)
{
    Collection c;
    const auto orders = columnOrders();
    // The count check catches a column left without an order list, though not a duplicated id.
    EXPECT_EQ ((int) orders.size(), c.results.columnDefinitions.size()) << "every column has an order to test";

    for (const auto& order : orders)
    {
        // The comparator is a less-than over two result pointers.
        const auto& less = c.column (order.id).comparator;

        for (size_t i = 0; i < order.ascending.size(); ++i)
        {
            const auto a = changed (typicalResult(), order.ascending[i]);
            // A value compared with itself must not be less than itself.
            EXPECT_FALSE (less (&a, &a)) << levelTrace (order.id, i, i);

            for (size_t j = i + 1; j < order.ascending.size(); ++j)
            {
                const auto b = changed (typicalResult(), order.ascending[j]);
                // For each earlier position i and later position j, a must be less than b and b
                // must not be less than a, so the whole list is checked both ways.
                EXPECT_TRUE (less (&a, &b)) << levelTrace (order.id, i, j);
                EXPECT_FALSE (less (&b, &a)) << levelTrace (order.id, j, i);
            }
        }
    }
}

TEST (RtlColumns, EqualValuesCompareFalseBothWays)
{
    // Pairs that must compare equivalent. Device names differ only in case. Types 3 and 7, and -4
    // and 3, rank together because unnamed types share Correlation's rank. Measured RTL ignores
    // validity. 480/48000 and 441/44100 are both 10 ms. Inputs plus outputs are 4 in both Num I/O
    // cases.
    struct EqualPair
    {
        int columnId;
        Change first, second;
    };

    // clang-format off
    const EqualPair pairs[] {
        { 3, [] (RtlResult& r) { r.deviceName = "Focusrite USB"; }, [] (RtlResult& r) { r.deviceName = "FOCUSRITE usb"; } },
        { 4, [] (RtlResult& r) { r.measurementType = 3; }, [] (RtlResult& r) { r.measurementType = 7; } },
        { 4, [] (RtlResult& r) { r.measurementType = -4; }, [] (RtlResult& r) { r.measurementType = 3; } },
        { 18, [] (RtlResult& r) { r.validMeasurement = false; }, [] (RtlResult& r) { r.validMeasurement = true; } },
        { 19, [] (RtlResult& r) { r.latencySamples = 480; r.sampleRateHz = 48000.0; }, [] (RtlResult& r) { r.latencySamples = 441; r.sampleRateHz = 44100.0; } },
        { 28, [] (RtlResult& r) { r.numInputs = 1; r.numOutputs = 3; }, [] (RtlResult& r) { r.numInputs = 2; r.numOutputs = 2; } },
    };
    // clang-format on

    Collection c;

    for (const auto& pair : pairs)
    {
        const auto a = changed (typicalResult(), pair.first);
        const auto b = changed (typicalResult(), pair.second);
        // Equivalence means neither direction is less; checking both catches a comparator that
        // only breaks ties one way.
        EXPECT_FALSE (c.column (pair.columnId).comparator (&a, &b)) << "column " << pair.columnId;
        EXPECT_FALSE (c.column (pair.columnId).comparator (&b, &a)) << "column " << pair.columnId;
    }
}

/** Rows with every value of a column several times over, shuffled; more than sixteen rows so
    that the sort partitions instead of only inserting. */
std::vector<std::pair<RtlResult, size_t>> shuffledLevels (const ColumnOrder& order, std::mt19937& random)
{
    // The second member of each pair records the row's position in the ascending list, so its
    // expected rank is known after sorting.
    std::vector<std::pair<RtlResult, size_t>> rows;

    // Twelve copies of each level give at least 24 rows for the shortest list (flags) and 72 for
    // the longest (column 19).
    for (int copy = 0; copy < 12; ++copy)
        for (size_t level = 0; level < order.ascending.size(); ++level)
        {
            rows.emplace_back (changed (typicalResult(), order.ascending[level]), level);
        }

    // The caller's generator advances with each call, so every column gets a different but
    // repeatable shuffle.
    std::shuffle (rows.begin(), rows.end(), random);
    return rows;
}

TEST (RtlColumns, SortByEachColumnBothWays)
{
    // A fixed seed makes every shuffle, and so every failure, repeatable.
    std::mt19937 random (42);

    for (const auto& order : columnOrders())
    {
        for (const bool forwards : { true, false })
        {
            // A fresh collection for each column and direction, so rows from an earlier sort never
            // mix in.
            Collection c;
            const auto columnIndex = c.indexOf (order.id);
            std::map<const RtlResult*, size_t> levelOf;

            // The pointer returned by rows.add is the key, so each row's level can still be found
            // after sortData reorders the pointers.
            for (auto& [result, level] : shuffledLevels (order, random))
                levelOf[c.results.rows.add (new RtlResult (result))] = level;

            // sortData takes a column index and a direction and must record both, as the next two
            // checks expect.
            c.results.sortData (columnIndex, forwards);

            EXPECT_EQ (c.results.sortColumnIndex, columnIndex);
            EXPECT_EQ (c.results.sortForwards, forwards);
            // Every added pointer is a distinct key, so the row count must equal the map size.
            ASSERT_EQ (c.results.rows.size(), (int) levelOf.size());

            // Only adjacent rows are compared. Equal levels may appear in any order, so the checks
            // allow equality in both directions.
            for (int i = 1; i < c.results.rows.size(); ++i)
            {
                const auto previous = levelOf.at (c.results.rows[i - 1]);
                const auto current = levelOf.at (c.results.rows[i]);

                if (forwards)
                    EXPECT_LE (previous, current) << "column " << order.id << " ascending, row " << i;
                else
                    EXPECT_GE (previous, current) << "column " << order.id << " descending, row " << i;
            }
        }
    }
}

TEST (RtlColumns, MeasurementTypeRanksCorrelationAndUnnamedFirstNoneLast)
{
    Collection c;

    // Types include one without a name (7) and a negative one (-5), both of which must rank with
    // Correlation (3).
    for (const int type : { 0, 2, 7, 1, 3, -5 })
    {
        auto r = typicalResult();
        r.measurementType = type;
        c.results.rows.add (new RtlResult (r));
    }

    c.results.sortData (c.indexOf (4), true);

    std::vector<int> types;

    for (auto* row : c.results.rows)
        types.push_back (row->measurementType);

    // The first three are equivalent and their order is not fixed, so they are sorted before the
    // comparison.
    std::vector<int> firstThree (types.begin(), types.begin() + 3);
    std::sort (firstThree.begin(), firstThree.end());
    EXPECT_EQ (firstThree, (std::vector<int> { -5, 3, 7 }));
    // After them come Electric (1), Acoustic (2) and None (0), in that order.
    EXPECT_EQ (std::vector<int> (types.begin() + 3, types.end()), (std::vector<int> { 1, 2, 0 }));
}

TEST (RtlColumns, SortingAscendingByValidPutsInvalidFirst)
{
    Collection c;

    for (int i = 0; i < 40; ++i)
    {
        auto r = typicalResult();
        // (i * 7) % 3 is zero exactly when i is a multiple of 3, so 14 of the 40 rows are valid
        // and 26 are not.
        r.validMeasurement = (i * 7) % 3 == 0;
        c.results.rows.add (new RtlResult (r));
    }

    c.results.sortData (c.indexOf (23), true);
    // Finds the first valid row. Every row from there on must be valid, and it must not be the
    // first row, so invalid rows lead.
    const auto firstValid = std::find_if (c.results.rows.begin(), c.results.rows.end(), [] (auto* r)
                                          { return r->validMeasurement; });
    EXPECT_TRUE (std::all_of (firstValid, c.results.rows.end(), [] (auto* r)
                              { return r->validMeasurement; }));
    EXPECT_NE (firstValid, c.results.rows.begin());
}

/** Checks the four laws of a strict weak order on every pair and triple of the values. */
void expectStrictWeakOrder (const RtlColumnDefinition& column, const std::vector<RtlResult>& values)
{
    // Wraps the comparator to take references, matching the shape of the standard library's
    // ordering requirements.
    const auto less = [&column] (const RtlResult& a, const RtlResult& b)
    { return column.comparator (&a, &b); };
    // Two values are equivalent when neither compares less than the other.
    const auto equivalent = [&less] (const RtlResult& a, const RtlResult& b)
    { return ! less (a, b) && ! less (b, a); };

    for (size_t i = 0; i < values.size(); ++i)
    {
        // No value may be less than itself.
        EXPECT_FALSE (less (values[i], values[i])) << "irreflexive, column " << column.id << ", value " << i;

        // Every ordered triple is visited, repeats included, so the loops run values.size() cubed
        // times.
        for (size_t j = 0; j < values.size(); ++j)
            for (size_t k = 0; k < values.size(); ++k)
            {
                // Transitivity: if i is less than j and j is less than k, then i must be less than
                // k.
                if (less (values[i], values[j]) && less (values[j], values[k]))
                    EXPECT_TRUE (less (values[i], values[k])) << "transitive, column " << column.id << ", values " << i << j << k;

                // Equivalence must be transitive too, which is what breaks when NaN compares false
                // against everything.
                if (equivalent (values[i], values[j]) && equivalent (values[j], values[k]))
                    EXPECT_TRUE (equivalent (values[i], values[k])) << "equivalence, column " << column.id << ", values " << i << j << k;
            }
    }
}

TEST (RtlColumns, NotANumberKeepsEveryFloatingComparatorAStrictWeakOrder)
{
    Collection c;
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    std::vector<RtlResult> quotients, rates, levelsWithNaN;

    // Quotients include 0/0 and 0/NaN (NaN), 1/0 (positive infinity), -1/0 (negative infinity),
    // and 256 over negative infinity, which is negative zero and must rank with 0/48000.
    for (const auto [latency, rate] : std::initializer_list<std::pair<int, double>> {
             { 0, 0.0 }, { 0, nan }, { 1, 0.0 }, { -1, 0.0 }, { 256, 48000.0 }, { 100, 48000.0 }, { 0, 48000.0 }, { 256, -inf } })
    {
        auto r = typicalResult();
        r.latencySamples = latency;
        r.sampleRateHz = rate;
        quotients.push_back (r);
        // The same rows also test the sample rate column, whose values include 0, NaN, 48000 and
        // negative infinity.
        rates.push_back (r);
    }

    // NaN appears twice, so two NaN values must also be equivalent to each other.
    for (const float value : { (float) nan, -6.0f, (float) -inf, 0.0f, (float) nan, 3.0f })
    {
        auto r = typicalResult();
        // Setting all three level members at once lets one list serve columns 20, 21 and 22.
        r.returnLevelDb = r.noiseFloorDb = r.correlationFactor = value;
        levelsWithNaN.push_back (r);
    }

    expectStrictWeakOrder (c.column (19), quotients);
    expectStrictWeakOrder (c.column (6), rates);

    for (const int id : { 20, 21, 22 })
        expectStrictWeakOrder (c.column (id), levelsWithNaN);
}

TEST (RtlColumns, NotANumberInMeasuredMillisecondsSortsFirstAndLosesNoRow)
{
    std::mt19937 random (7);
    std::uniform_int_distribution<int> pick (0, 5);

    for (const bool forwards : { true, false })
    {
        Collection c;
        std::set<const RtlResult*> added;

        // With 500 rows, kind 0 gives 0/0 (NaN) and kind 1 gives -1/0. Kind 2 gives a sample count
        // over zero, which is NaN when i % 97 is 0. Kinds 3 to 5 use rates 55800, 59700 and 63600
        // Hz.
        for (int i = 0; i < 500; ++i)
        {
            auto r = typicalResult();
            const auto kind = pick (random);
            r.latencySamples = kind == 0 ? 0 : (kind == 1 ? -1 : i % 97);
            r.sampleRateHz = kind <= 2 ? 0.0 : 44100.0 + 3900.0 * kind;
            added.insert (c.results.rows.add (new RtlResult (r)));
        }

        c.results.sortData (c.indexOf (19), forwards);

        // The set of pointers after sorting must equal the set added: nothing was lost and nothing
        // was brought in.
        ASSERT_EQ (std::set<const RtlResult*> (c.results.rows.begin(), c.results.rows.end()), added) << "the sort kept every row once";

        std::vector<double> quotients;

        // The quotient is recomputed from each row the same way the milliseconds column orders it,
        // before scaling.
        for (auto* r : c.results.rows)
            quotients.push_back ((double) r->latencySamples / r->sampleRateHz);

        // Reversing the descending result means the same checks apply to both directions. It
        // requires NaN to come last when descending.
        if (! forwards)
            std::reverse (quotients.begin(), quotients.end());

        const auto firstNumber = std::find_if (quotients.begin(), quotients.end(), [] (double q)
                                               { return ! std::isnan (q); });
        // The first entry must be NaN, so at least one NaN leads.
        EXPECT_NE (firstNumber, quotients.begin()) << "some quotients are not numbers";
        // No NaN may appear after the first number, so all NaNs sit together at the front.
        EXPECT_TRUE (std::none_of (firstNumber, quotients.end(), [] (double q)
                                   { return std::isnan (q); }))
            << "not-a-number first, together";
        // The numbers after the NaNs, including both infinities, must be in ascending order.
        EXPECT_TRUE (std::is_sorted (firstNumber, quotients.end()));
    }
}
} // namespace
