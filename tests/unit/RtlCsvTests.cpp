/*
 * Checks the CSV text that RtlResults builds from RtlResult rows: the header, a full data line,
 * how lines are joined and ordered, and that text holding separators is written as it is. Each
 * test makes a Collection, so the results archive points into its own temporary folder. Each test
 * then compares whole strings, or the fields cut out by splitAtSeparators. The parameterised
 * RtlCsvLine cases change one member of typicalResult and check that chosen fields sit at their
 * index in a line with as many fields as the header.
 */
#include "RtlTestSupport.h"

using namespace rtltest;

namespace
{
const char* const expectedHeader =
    "\"Date/Time\", \"Type\", \"Device\", \"Measurement Type\", \"Input Channel\", \"Sample Rate\", \"Bit Depth\", "
    "\"Buffer Size\", \"Reported Input Latency\", \"Reported Output Latency\", \"CoreAudio Input Device Latency\", "
    "\"CoreAudio Output Device Latency\", \"CoreAudio Input Safety Offset\", \"CoreAudio Output Safety Offset\", "
    "\"CoreAudio Input Buffer Frame Size\", \"CoreAudio Output Buffer Frame Size\", \"CoreAudio Input Stream Latency\", "
    "\"CoreAudio Output Stream Latency\", \"Reported RTL\", \"Measured RTL\", \"Measured RTL (ms)\", \"Return Level\", "
    "\"Noise Floor\", \"Correlation Factor\", \"Valid\", \"Device Restarted\", \"Device Stopped\", \"Device Error\", "
    "\"Suspect Result\", \"Audio Glitch\", \"Num Inputs\", \"Num Outputs\", \"Num I/O\", \"Notes\", \"Extended Mode\"";

// Members are built in order, so the folder exists before RtlResults gets its archive path, and
// results is destroyed before the folder is deleted.
struct Collection
{
    TemporaryFolder folder;
    RtlResults results { folder.archive() };
};

/** Splits at every ", " exactly, as a reader of the file would. */
juce::StringArray splitAtSeparators (const juce::String& line)
{
    juce::StringArray parts;
    int start = 0;

    // Worked case: "a, b" finds ", " at 1 and adds "a", then resumes at 3 and finds none, so the
    // last add takes "b". An empty line gives one empty part.
    for (int found; (found = line.indexOf (start, ", ")) >= 0; start = found + 2)
        parts.add (line.substring (start, found));

    parts.add (line.substring (start));
    return parts;
}

TEST (RtlCsv, HeaderLineIsEveryFullNameQuoted)
{
    Collection c;
    EXPECT_EQ (c.results.getRtlResultHeaderAsCsv(), expectedHeader);
    EXPECT_EQ (c.results.toCsv(), expectedHeader) << "no rows: the header alone, without a line end";
}

TEST (RtlCsv, NoColumnsGiveEmptyLines)
{
    Collection c;
    // With no column definitions, both the header and the data line come out as empty strings, not
    // as lone separators.
    c.results.columnDefinitions.clear();
    const auto r = typicalResult();
    EXPECT_EQ (c.results.getRtlResultHeaderAsCsv(), "");
    EXPECT_EQ (c.results.rtlResultToCsv (&r), "");
}

TEST (RtlCsv, DataLineOfAValidResult)
{
    // typicalResult is 07:05:07 UTC on 4 May, which falls in this rule's summer time, two hours
    // east, so the line starts with 9:05:07. The milliseconds don't appear.
    const ScopedEnvironmentVariable zone ("TZ", std::string (zones::berlin));
    Collection c;
    const auto r = typicalResult();

    // Other derived fields in the expected line: 256 samples at 48000 Hz gives 5.333 ms,
    // correlation 0.98765 shows as 1.0, and Num I/O is 2 + 2 = 4.
    EXPECT_EQ (c.results.rtlResultToCsv (&r),
               "\"4 May 2023 9:05:07\", \"JACK\", \"system\", \"Electric\", \"in_1\", 48000, 32, 256, 256, 512, "
               "1, 2, 3, 4, 5, 6, 7, 8, 768, 256, 5.333, -6.0, -90.5, 1.0, True, False, False, False, False, False, "
               "2, 2, 4, \"loop cable\", False");
}

TEST (RtlCsv, TwoRowsGiveThreeLinesWithoutAFinalLineEnd)
{
    Collection c;
    auto first = typicalResult();
    auto second = typicalResult();
    second.notes = "second";
    c.results.rows.add (new RtlResult (first));
    c.results.rows.add (new RtlResult (second));

    const auto csv = c.results.toCsv();
    // The header and the rows are joined by a single "\n", with nothing after the last row.
    EXPECT_EQ (csv, juce::String (expectedHeader) + "\n" + c.results.rtlResultToCsv (&first) + "\n" + c.results.rtlResultToCsv (&second));
    EXPECT_FALSE (csv.endsWith ("\n"));
    EXPECT_FALSE (csv.contains ("\r"));
}

TEST (RtlCsv, RowsFollowTheCurrentOrder)
{
    Collection c;

    // Rows go in as "b" then "a", so seeing "a" first after sortData shows that toCsv follows the
    // sorted order, not insertion order.
    for (const auto* notes : { "b", "a" })
    {
        auto r = typicalResult();
        r.notes = notes;
        c.results.rows.add (new RtlResult (r));
    }

    c.results.sortData (33, true);
    const auto lines = juce::StringArray::fromLines (c.results.toCsv());
    ASSERT_EQ (lines.size(), 3);
    EXPECT_TRUE (lines[1].contains ("\"a\""));
    EXPECT_TRUE (lines[2].contains ("\"b\""));
}

TEST (RtlCsv, NoteWithSeparatorIsWrittenWholeAndUnescaped)
{
    Collection c;
    auto r = typicalResult();
    r.notes = "left, right";
    const auto line = c.results.rtlResultToCsv (&r);
    const auto parts = splitAtSeparators (line);

    // The header splits into 35 parts, and the comma inside the note splits this line once more,
    // giving 36.
    EXPECT_EQ (parts.size(), 36);
    EXPECT_TRUE (line.contains (", \"left, right\", ")) << line;

    // Embedded quotes are not doubled either: the note goes out byte for byte between the outer
    // quotes.
    r.notes = "say \"hi\",now";
    EXPECT_TRUE (c.results.rtlResultToCsv (&r).contains (", \"say \"hi\",now\", "));
}

//==============================================================================
// Where a value's CSV form lands in the whole line: every line keeps its 35 fields, so an
// empty text or "N/A" never merges with its neighbours and bare numbers stay bare.

struct CsvLineCase
{
    const char* what;
    std::function<void (RtlResult&)> change;
    // Indices count from 0 over the parts that splitAtSeparators returns.
    std::vector<std::pair<int, const char*>> fields; // index in the line, expected text
};

// gtest calls this to print a parameter in failure output, so it shows the case name rather than
// raw bytes.
void PrintTo (const CsvLineCase& c, std::ostream* os) { *os << c.what; }

class RtlCsvLine : public testing::TestWithParam<CsvLineCase>
{
};

TEST_P (RtlCsvLine, KeepsEveryFieldInItsPlace)
{
    const auto& c = GetParam();
    Collection collection;
    auto r = typicalResult();
    c.change (r);
    const auto fields = splitAtSeparators (collection.results.rtlResultToCsv (&r));

    // Guards the indexed checks below, since a lost or merged field would shift every later index.
    ASSERT_EQ (fields.size(), splitAtSeparators (expectedHeader).size());

    for (const auto& [index, text] : c.fields)
        EXPECT_EQ (fields[index], text) << "field " << index;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Cases, RtlCsvLine, testing::Values (
    CsvLineCase { "EmptyDeviceName", [] (RtlResult& r) { r.deviceName = {}; }, { { 2, "\"\"" }, { 1, "\"JACK\"" }, { 3, "\"Electric\"" } } },
    CsvLineCase { "UnnamedMeasurementType", [] (RtlResult& r) { r.measurementType = 7; }, { { 3, "\"\"" }, { 4, "\"in_1\"" } } },
    CsvLineCase { "InvalidResult", [] (RtlResult& r) { r.validMeasurement = false; },
                  { { 19, "\"N/A\"" }, { 20, "\"N/A\"" }, { 5, "48000" }, { 18, "768" }, { 21, "-6.0" }, { 24, "False" } } }),
    [] (const testing::TestParamInfo<CsvLineCase>& info) { return std::string (info.param.what); });
// clang-format on
} // namespace
