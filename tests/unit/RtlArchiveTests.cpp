/*
 * Tests RtlResults' XML archive against real files in temporary folders. It checks exact bytes and
 * field-for-field round trips of awkward values, and time text that keeps its instant under any
 * TZ. It also checks tolerant loading of hand-written XML, removal of interrupted saves, and
 * copies of damaged archives kept before the first save replaces them. Further cases cover folders
 * and file size limits that refuse writes, plus deleteItem and sortData. Helper classes set the
 * logger, the immutable flag and RLIMIT_FSIZE for one scope and restore them on destruction.
 */
#include "AppInfo.h"
#include "RtlTestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <limits>
#include <regex>

using namespace rtltest;

namespace
{
// Reads the literal as UTF-8, so multi-byte escapes become single characters instead of separate
// bytes.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// A failing ASSERT_TRUE in a void helper returns only from the helper; the calling test keeps
// running.
void writeBytes (const juce::File& file, const void* data, size_t size)
{
    ASSERT_TRUE (file.replaceWithData (data, size));
}

void writeText (const juce::File& file, const juce::String& text)
{
    // getNumBytesAsUTF8 leaves out the terminator, so no trailing zero byte reaches the file.
    writeBytes (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** Records what is written to the debug log while it exists. */
class CapturedLog : public juce::Logger
{
public:
    // Installs itself as the current logger and stores the one it replaced. The destructor puts
    // that one back, so captures nest in scope order and lines gets one entry per logMessage call.
    CapturedLog()
        : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override { lines.add (message); }

    juce::StringArray lines;

private:
    juce::Logger* previous;
};

/** Makes a folder read-only for everyone, root included: the file system's immutable flag
    (what chattr +i sets) forbids creating, renaming and removing entries in the folder, and
    permission bits alone would not stop root. */
class ScopedReadOnlyFolder
{
public:
    // reason starts with the flag-failure text and is replaced once the flag is set. When holds()
    // returns false, reason then names whichever step failed.
    explicit ScopedReadOnlyFolder (const juce::File& folderToProtect)
        : folder (folderToProtect)
    {
        applied = setImmutable (true);

        if (applied)
            reason = "probe file could still be created";
    }

    // Clears the flag again; while it is set, nothing inside the folder could be deleted when the
    // temporary folder is cleaned up.
    ~ScopedReadOnlyFolder()
    {
        if (applied)
            setImmutable (false);
    }

    /** True when the folder really refuses new files. */
    bool holds() const
    {
        // Trusts only an actual attempt: the probe is created and deleted either way, and the
        // result counts as holding only if creation failed.
        if (! applied)
            return false;

        const auto probe = folder.getChildFile ("probe");
        const auto created = probe.create().wasOk() && probe.existsAsFile();
        probe.deleteFile();
        return ! created;
    }

    juce::String reason { "the immutable flag could not be set on this file system" };

private:
    bool setImmutable (bool shouldBeImmutable)
    {
        // Reads the inode flags, changes only FS_IMMUTABLE_FL and writes them back. A failure of
        // open or of either ioctl returns false, and setting this flag normally requires
        // CAP_LINUX_IMMUTABLE.
        const auto fd = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);

        if (fd < 0)
            return false;

        int flags = 0;
        auto ok = ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;

        if (ok)
        {
            flags = shouldBeImmutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        }

        // Reached on every path after a successful open, so the descriptor is never kept.
        close (fd);
        return ok;
    }

    juce::File folder;
    bool applied = false;
};

// A typical result that differs only in notes, which the ordering tests use as a row label.
RtlResult withNotes (const char* notes)
{
    auto r = typicalResult();
    r.notes = notes;
    return r;
}

// Collects notes in the collection's current row order, so comparisons check both the rows and
// their order.
std::vector<juce::String> notesOf (const RtlResults& results)
{
    std::vector<juce::String> notes;

    for (auto* r : results.rows)
        notes.push_back (r->notes);

    return notes;
}

// The writer first loads whatever the archive already holds, and the given rows are appended after
// it. Callers therefore pass a new folder or an empty file when they want exactly these rows.
void saveRows (const juce::File& archive, const std::vector<RtlResult>& results, const juce::String& headerState = {})
{
    RtlResults writer (archive);
    writer.tableHeaderState = headerState;

    for (const auto& r : results)
        writer.rows.add (new RtlResult (r));

    // toXml is the call that writes the archive to disk.
    writer.toXml();
}

//==============================================================================
/** Results with every field set to something a naive writer or reader would get wrong. */
std::vector<RtlResult> unusualResults()
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    std::vector<RtlResult> results;

    auto a = typicalResult();
    a.dateTime = juce::Time (1683183907999); // .999 ms
    a.deviceTypeName = utf8 ("quote \" apostrophe ' comma , less < greater > amp & semicolon ;");
    a.deviceName = utf8 ("Ger\xc3\xa4t \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 caf\xc3\xa9");
    a.activeInput = utf8 ("line\nbreak, crlf\r\nand tab\tend");
    a.notes = utf8 ("control \x01"
                    "char, escape \x1b"
                    " and delete \x7f"
                    " &amp; literal &#65; <ROW/>");
    a.measurementType = std::numeric_limits<int>::min();
    a.sampleRateHz = 100000.0 / 3.0; // needs 17 significant digits
    a.bufferSizeSamples = std::numeric_limits<int>::max();
    a.deviceInputLatencySamples = std::numeric_limits<int>::min();
    a.deviceOutputLatencySamples = -1;
    a.coreAudioDeviceInputLatency = 1000000000;
    a.coreAudioOutputStreamLatency = -999999999;
    a.latencySamples = std::numeric_limits<int>::min();
    a.returnLevelDb = -0.0f;
    a.noiseFloorDb = std::numeric_limits<float>::max();
    // denorm_min is the smallest subnormal float, about 1.4e-45, which text with too few digits
    // would read back as 0.
    a.correlationFactor = std::numeric_limits<float>::denorm_min();
    a.validMeasurement = false;
    a.deviceRestarted = a.deviceStopped = a.deviceError = a.xRunOccurred = a.suspectResult = a.extendedMode = true;
    a.bitDepth = -32;
    results.push_back (a);

    auto b = typicalResult();
    // -1500 ms is 1.5 s before the epoch. Whole seconds must round down to -2 s plus 500 ms,
    // because truncating gives -1 s and a negative millisecond field.
    b.dateTime = juce::Time (-1500); // before 1970, with milliseconds
    b.deviceTypeName = "   leading and trailing spaces   ";
    // Empty strings must read back empty, not as "N/A" or some other default.
    b.deviceName = {};
    b.activeInput = {};
    b.notes = utf8 ("\xe2\x80\x8b zero-width space and \xef\xbb\xbf byte order mark");
    // NaN and the infinities must survive as text, in both the double and the float fields.
    b.sampleRateHz = std::numeric_limits<double>::quiet_NaN();
    b.returnLevelDb = nan;
    b.noiseFloorDb = -inf;
    b.correlationFactor = inf;
    b.measurementType = 7;
    results.push_back (b);

    auto c = typicalResult();
    c.dateTime = juce::Time (32503679999999); // 2999-12-31T23:59:59.999Z
    c.sampleRateHz = std::numeric_limits<double>::min(); // the framework reads anything smaller as 0
    c.returnLevelDb = 1.0e-30f;
    c.noiseFloorDb = 123456.789f;
    c.correlationFactor = 0.1f;
    results.push_back (c);

    auto d = typicalResult();
    d.sampleRateHz = 1.0e300;
    d.returnLevelDb = -1.17549435e-38f; // smallest normal float, negated
    d.noiseFloorDb = 1.0e6f;
    d.correlationFactor = 0.999999f;
    results.push_back (d);

    results.push_back (RtlResult()); // nothing measured: -1, -200, -250, "N/A"
    return results;
}

TEST (RtlArchive, UnusualValuesReadBackFieldForField)
{
    // Berlin gives every written time a nonzero offset, so offset handling is exercised by the
    // round trip.
    const ScopedEnvironmentVariable zone ("TZ", std::string (zones::berlin));
    TemporaryFolder folder;
    const auto expected = unusualResults();
    // The header state carries XML markup, a newline and a control character, all of which must
    // survive as an attribute value.
    const auto headerState = utf8 ("<TABLELAYOUT sortedCol=\"1\" sortForwards=\"0\"><COLUMN id=\"1\" width=\"121\"/></TABLELAYOUT>\n\x02");
    saveRows (folder.archive(), expected, headerState);

    const RtlResults reader (folder.archive());
    EXPECT_EQ (reader.tableHeaderState, headerState);
    ASSERT_EQ (reader.rows.size(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        expectSameResult (expected[i], *reader.rows[(int) i], "row " + std::to_string (i));

    EXPECT_TRUE (folder.otherFiles().isEmpty()) << "nothing but the archive, no temporary file left";
}

/** A save writes the rows it formatted before as it kept them: after any change it must still
    write exactly what a fresh save of the same rows writes. */
TEST (RtlArchive, SavesAfterChangesAreTheBytesOfAFreshSave)
{
    const ScopedEnvironmentVariable zone ("TZ", std::string (zones::berlin));
    TemporaryFolder folder;
    // This one collection stays alive through every change, so each save after the first can reuse
    // what earlier saves formatted.
    RtlResults results (folder.archive());
    results.tableHeaderState = "<TABLELAYOUT sortedCol=\"1\" sortForwards=\"0\"/>";

    for (const auto& r : unusualResults())
        results.rows.add (new RtlResult (r));

    results.toXml();

    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        { "nothing", [] {} },
        { "a note edited in place", [&]
          { results.rows[1]->notes = utf8 ("edited <note> & \"quote\", na\xc3\xafve, long enough to wrap the line of attributes somewhere"); } },
        { "a figure changed in place", [&]
          { results.rows[0]->latencySamples += 1; } },
        { "a time moved by a millisecond", [&]
          { results.rows[0]->dateTime = results.rows[0]->dateTime + juce::RelativeTime::milliseconds (1); } },
        { "a row deleted", [&]
          { results.rows.remove (2); } },
        { "a row added", [&]
          { results.rows.add (new RtlResult (typicalResult())); } },
        { "a row replaced by another at the same place", [&]
          { results.rows.set (0, new RtlResult (typicalResult())); } },
        { "the rows reversed", [&]
          { std::reverse (results.rows.begin(), results.rows.end()); } },
        { "the header's state changed", [&]
          { results.tableHeaderState = "<TABLELAYOUT sortedCol=\"3\" sortForwards=\"1\"/>"; } },
    };

    // Changes accumulate: each case runs on the rows left by the cases before it, so later cases
    // check saves after a series of edits.
    for (const auto& c : changes)
    {
        c.change();
        results.toXml();

        // Copies of the current rows are saved into a new folder, where no earlier formatting
        // exists, and both files must be identical.
        std::vector<RtlResult> copies;

        for (const auto* row : results.rows)
            copies.push_back (*row);

        TemporaryFolder freshFolder;
        saveRows (freshFolder.archive(), copies, results.tableHeaderState);
        EXPECT_EQ (folder.archive().loadFileAsString(), freshFolder.archive().loadFileAsString()) << c.what;
    }

    // Clearing every row and saving must leave an archive that loads with no rows.
    results.rows.clear();
    results.toXml();
    EXPECT_EQ (RtlResults (folder.archive()).rows.size(), 0) << "every row removed";
}

TEST (RtlArchive, NumbersUseTheFrameworkFormWhereItReadsBack)
{
    TemporaryFolder folder;
    auto r = typicalResult();
    r.sampleRateHz = 48000.0;
    r.returnLevelDb = -6.0f;
    r.noiseFloorDb = -90.5f;
    r.correlationFactor = 0.98765f;
    saveRows (folder.archive(), { r });

    const auto document = juce::parseXML (folder.archive());
    ASSERT_NE (document, nullptr);
    const auto* row = document->getChildByName ("ROWS")->getChildElement (0);
    ASSERT_NE (row, nullptr);

    // The reference element shows what juce::XmlElement writes for the float widened to double,
    // and the archive must write the same text.
    juce::XmlElement reference ("R");
    reference.setAttribute ("correlationFactor", (double) 0.98765f);

    // Whole numbers keep a trailing ".0", and flags are written as 1 and 0.
    EXPECT_EQ (row->getStringAttribute ("sampleRateHz"), "48000.0");
    EXPECT_EQ (row->getStringAttribute ("returnLevelDb"), "-6.0");
    EXPECT_EQ (row->getStringAttribute ("noiseFloorDb"), "-90.5");
    EXPECT_EQ (row->getStringAttribute ("correlationFactor"), reference.getStringAttribute ("correlationFactor"));
    EXPECT_EQ (row->getStringAttribute ("validMeasurement"), "1");
    EXPECT_EQ (row->getStringAttribute ("deviceError"), "0");
    EXPECT_EQ (row->getStringAttribute ("latencySamples"), "256");
}

//==============================================================================
// Times: the text is local time with its offset; the instant survives any change of zone.

TEST (RtlArchive, TimesKeepTheirInstantAcrossTimeZones)
{
    // Most instants sit around offset changes, where converting local text back to an instant is
    // ambiguous or skips an hour.
    const std::vector<juce::Time> instants {
        utcTime (2023, 5, 4, 7, 5, 7, 123),
        utcTime (2024, 1, 15, 12, 0, 0, 1),
        utcTime (2023, 3, 26, 1, 30, 0, 250), // Berlin: the hour after clocks went forward
        utcTime (2023, 10, 29, 0, 30, 0, 500), // Berlin: 02:30 summer time ...
        utcTime (2023, 10, 29, 1, 30, 0, 500), // ... and 02:30 winter time an hour later
        utcTime (2023, 3, 12, 10, 15, 0, 42), // Los Angeles and Newfoundland: just after the change
        utcTime (2023, 11, 5, 8, 30, 0, 7), // Los Angeles: the repeated hour
        utcTime (2023, 9, 24, 14, 0, 0, 999), // Chatham: the hour after the change
        juce::Time (0),
        juce::Time (-1500),
    };

    const char* zoneList[] { zones::utc, zones::berlin, zones::losAngeles, zones::newfoundland, zones::india, zones::chatham, zones::localMeanTime };

    // Every pairing of writing zone and reading zone, 7 x 7 = 49 in all, must give back the same
    // millisecond count.
    for (const auto* savedIn : zoneList)
    {
        TemporaryFolder folder;
        std::vector<RtlResult> results;

        for (const auto& instant : instants)
        {
            auto r = typicalResult();
            r.dateTime = instant;
            results.push_back (r);
        }

        {
            // The zone is restored before reading, so the reads run under a zone other than the
            // one used for writing.
            const ScopedEnvironmentVariable zone ("TZ", std::string (savedIn));
            saveRows (folder.archive(), results);
        }

        for (const auto* readIn : zoneList)
        {
            const ScopedEnvironmentVariable zone ("TZ", std::string (readIn));
            const RtlResults reader (folder.archive());
            ASSERT_EQ (reader.rows.size(), (int) instants.size());

            for (size_t i = 0; i < instants.size(); ++i)
                EXPECT_EQ (reader.rows[(int) i]->dateTime.toMilliseconds(), instants[i].toMilliseconds())
                    << "saved in " << savedIn << ", read in " << readIn << ", instant " << i;
        }
    }
}

TEST (RtlArchive, TimeTextIsLocalTimeWithItsOffset)
{
    struct Case
    {
        const char* zone;
        juce::Time instant;
        const char* text;
        bool sameAsFramework;
    };

    // Worked case: Newfoundland is UTC-03:30 in winter, so 07:05:07.005 UTC shows as 03:35:07.005
    // with -03:30. In India, at +05:30, 07:05:59.999 becomes 12:35:59.999.
    const Case cases[] {
        { zones::berlin, utcTime (2023, 5, 4, 7, 5, 7, 123), "2023-05-04T09:05:07.123+02:00", true },
        { zones::berlin, utcTime (2023, 1, 4, 7, 5, 7, 0), "2023-01-04T08:05:07.000+01:00", true },
        { zones::utc, utcTime (2023, 5, 4, 7, 5, 7, 123), "2023-05-04T07:05:07.123Z", true },
        { zones::newfoundland, utcTime (2023, 1, 4, 7, 5, 7, 5), "2023-01-04T03:35:07.005-03:30", true },
        { zones::india, utcTime (2023, 1, 4, 7, 5, 59, 999), "2023-01-04T12:35:59.999+05:30", true },
        { zones::berlin, utcTime (2023, 3, 26, 1, 30, 0, 250), "2023-03-26T03:30:00.250+02:00", false },
        { zones::berlin, utcTime (2023, 10, 29, 1, 30, 0, 500), "2023-10-29T02:30:00.500+01:00", false },
        { zones::localMeanTime, utcTime (2023, 1, 4, 7, 5, 7, 5), "2023-01-04T07:05:07.005Z", false },
    };

    for (const auto& c : cases)
    {
        const ScopedEnvironmentVariable zone ("TZ", std::string (c.zone));
        TemporaryFolder folder;
        auto r = typicalResult();
        r.dateTime = c.instant;
        saveRows (folder.archive(), { r });

        const auto document = juce::parseXML (folder.archive());
        ASSERT_NE (document, nullptr);
        const auto* row = document->getChildByName ("ROWS")->getChildElement (0);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->getStringAttribute ("dateTime"), c.text) << c.zone;

        // Away from a change of offset this is exactly the framework's own ISO 8601 text; in
        // the hour after a change the framework takes the offset of the hour before.
        if (c.sameAsFramework)
            EXPECT_EQ (row->getStringAttribute ("dateTime"), c.instant.toISO8601 (true)) << c.zone;
        else
            EXPECT_NE (c.instant.toISO8601 (true), c.text) << c.zone;
    }
}

//==============================================================================
// The exact text of the file.

TEST (RtlArchive, EmptyCollectionText)
{
    // Lines end in CRLF, and a blank line follows the declaration. An empty header state is still
    // written, as an empty attribute.
    TemporaryFolder folder;
    RtlResults results (folder.archive());
    results.toXml();

    EXPECT_EQ (folder.archive().loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
               "<Log_Table_Data_Archive>\r\n"
               "  <TABLE_HEADER state=\"\"/>\r\n"
               "  <ROWS/>\r\n"
               "</Log_Table_Data_Archive>\r\n");
}

TEST (RtlArchive, TextMatchesTheCommittedFixture)
{
    const ScopedEnvironmentVariable zone ("TZ", std::string (zones::berlin));
    TemporaryFolder folder;

    auto first = typicalResult();
    first.notes = utf8 ("Loop \"A\" & <B>, caf\xc3\xa9");
    auto second = typicalResult();
    second.dateTime = utcTime (2024, 1, 15, 12, 0, 0, 1);
    second.deviceName = "Scarlett 2i2 USB";
    second.validMeasurement = false;
    second.latencySamples = -1;
    second.sampleRateHz = 44100.0;
    second.returnLevelDb = -200.0f;
    second.noiseFloorDb = -250.0f;
    second.correlationFactor = 0.0f;
    second.xRunOccurred = true;
    second.notes = {};

    saveRows (folder.archive(), { first, second }, "<TABLELAYOUT sortedCol=\"1\" sortForwards=\"0\"/>");

    // The archive is compared byte for byte with the committed file, so any change to formatting
    // must update that file too. Loading it then confirms the reader agrees with the writer.
    const auto fixture = juce::File (QUORVEL_SOURCE_DIR).getChildFile ("tests/fixtures/results-archive.xml");
    ASSERT_TRUE (fixture.existsAsFile()) << fixture.getFullPathName();
    EXPECT_EQ (bytesOf (folder.archive()), bytesOf (fixture)) << folder.archive().loadFileAsString();

    const RtlResults reader (fixture);
    ASSERT_EQ (reader.rows.size(), 2);
    expectSameResult (first, *reader.rows[0], "first fixture row");
    expectSameResult (second, *reader.rows[1], "second fixture row");
}

//==============================================================================
// Files written by hand or by other versions.

struct HandEdited
{
    const char* what;
    const char* xml;
    std::function<void (const RtlResults&)> check;
};

// gtest calls PrintTo to name a parameter in test output instead of dumping its bytes.
void PrintTo (const HandEdited& c, std::ostream* os) { *os << c.what; }

class RtlHandEditedArchive : public testing::TestWithParam<HandEdited>
{
};

TEST_P (RtlHandEditedArchive, Loads)
{
    const auto& c = GetParam();
    const ScopedEnvironmentVariable zone ("TZ", std::string (zones::berlin));
    TemporaryFolder folder;
    writeText (folder.archive(), c.xml);

    const RtlResults results (folder.archive());
    SCOPED_TRACE (c.what);
    c.check (results);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Cases, RtlHandEditedArchive, testing::Values (
    HandEdited { "only 1 is true",
        R"(<A><ROWS><ROW validMeasurement="true" deviceRestarted="yes" deviceStopped="2" deviceError="1" xRunOccurred=" 1" suspectResult="01" extendedMode="-1"/></ROWS></A>)",
        [] (const RtlResults& r)
        {
            // A flag is true only when its text reads as the integer 1. " 1" and "01" count, while
            // "true", "yes", "2" and "-1" do not.
            ASSERT_EQ (r.rows.size(), 1);
            EXPECT_FALSE (r.rows[0]->validMeasurement);
            EXPECT_FALSE (r.rows[0]->deviceRestarted);
            EXPECT_FALSE (r.rows[0]->deviceStopped);
            EXPECT_TRUE (r.rows[0]->deviceError);
            EXPECT_TRUE (r.rows[0]->xRunOccurred);
            EXPECT_TRUE (r.rows[0]->suspectResult);
            EXPECT_FALSE (r.rows[0]->extendedMode);
        } },
    HandEdited { "missing attributes take the reader's defaults",
        R"(<A><ROWS><ROW/></ROWS></A>)",
        [] (const RtlResults& r)
        {
            // Missing attributes fall back per field. latencySamples and noiseFloorDb become 0 and
            // activeInput becomes empty, unlike a fresh RtlResult, while returnLevelDb stays at
            // -200.
            ASSERT_EQ (r.rows.size(), 1);
            RtlResult expected;
            expected.latencySamples = 0;
            expected.noiseFloorDb = 0.0f;
            expected.activeInput = {};
            expectSameResult (expected, *r.rows[0], "empty row");
            EXPECT_EQ (r.rows[0]->returnLevelDb, -200.0f);
        } },
    HandEdited { "malformed values",
        R"(<A><ROWS><ROW latencySamples="12abc" bufferSizeSamples="abc" numInputs="+3" sampleRateHz="fast" returnLevelDb="" noiseFloorDb="-3.5dB" dateTime="yesterday" bitDepth="4294967297" numOutputs="-2147483648"/></ROWS></A>)",
        [] (const RtlResults& r)
        {
            ASSERT_EQ (r.rows.size(), 1);
            // Numbers take their leading digits: "12abc" gives 12, "abc" 0, "+3" 3 and "-3.5dB"
            // -3.5. A time that cannot be parsed gives 0 ms, and 4294967297 is 2^32 + 1, so it
            // wraps to 1.
            EXPECT_EQ (r.rows[0]->latencySamples, 12);
            EXPECT_EQ (r.rows[0]->bufferSizeSamples, 0);
            EXPECT_EQ (r.rows[0]->numInputs, 3);
            EXPECT_EQ (r.rows[0]->sampleRateHz, 0.0);
            EXPECT_EQ (r.rows[0]->returnLevelDb, 0.0f) << "present but empty is not missing";
            EXPECT_EQ (r.rows[0]->noiseFloorDb, -3.5f);
            EXPECT_EQ (r.rows[0]->dateTime.toMilliseconds(), 0);
            EXPECT_EQ (r.rows[0]->bitDepth, 1) << "wraps modulo 2^32 like the framework's reader";
            EXPECT_EQ (r.rows[0]->numOutputs, std::numeric_limits<int>::min());
        } },
    HandEdited { "times in UTC and with an offset",
        R"(<A><ROWS><ROW dateTime="2023-05-04T07:05:07.123Z"/><ROW dateTime="2023-05-04T03:35:07.123-03:30"/><ROW dateTime="2023-05-04"/></ROWS></A>)",
        [] (const RtlResults& r)
        {
            ASSERT_EQ (r.rows.size(), 3);
            // A Z suffix and a -03:30 offset give the same instant. A bare date is read as
            // midnight UTC even with TZ set to Berlin.
            EXPECT_EQ (r.rows[0]->dateTime, utcTime (2023, 5, 4, 7, 5, 7, 123));
            EXPECT_EQ (r.rows[1]->dateTime, utcTime (2023, 5, 4, 7, 5, 7, 123));
            EXPECT_EQ (r.rows[2]->dateTime, utcTime (2023, 5, 4, 0, 0, 0, 0));
        } },
    HandEdited { "lower-case tags are found, the root's name does not matter",
        R"(<?xml version="1.0"?><whatever><table_header state="layout"/><rows><row latencySamples="5"/></rows></whatever>)",
        [] (const RtlResults& r)
        {
            // Element names are found in lower case too, and the root element may have any name.
            EXPECT_EQ (r.tableHeaderState, "layout");
            ASSERT_EQ (r.rows.size(), 1);
            EXPECT_EQ (r.rows[0]->latencySamples, 5);
        } },
    HandEdited { "any child element of ROWS is a row, in document order, text is not",
        R"(<A><ROWS><Measurement latencySamples="1"/>stray text<X latencySamples="2"/><![CDATA[more]]><ROW latencySamples="3"><child/></ROW></ROWS></A>)",
        [] (const RtlResults& r)
        {
            // Every element child of ROWS is a row, whatever its tag. Text and CDATA between rows
            // are skipped, and elements inside a row are ignored.
            ASSERT_EQ (r.rows.size(), 3);
            EXPECT_EQ (r.rows[0]->latencySamples, 1);
            EXPECT_EQ (r.rows[1]->latencySamples, 2);
            EXPECT_EQ (r.rows[2]->latencySamples, 3);
        } },
    HandEdited { "attribute names match with case",
        R"(<A><TABLE_HEADER STATE="layout"/><ROWS><ROW DateTime="2023-05-04T07:05:07.123Z" LATENCYSAMPLES="5" Notes="x" latencysamples="6"/></ROWS></A>)",
        [] (const RtlResults& r)
        {
            // Element names match in any case, but attribute names only as written. STATE,
            // DateTime, LATENCYSAMPLES, Notes and latencysamples are all ignored, which leaves the
            // defaults.
            EXPECT_EQ (r.tableHeaderState, "");
            ASSERT_EQ (r.rows.size(), 1);
            EXPECT_EQ (r.rows[0]->dateTime.toMilliseconds(), 0);
            EXPECT_EQ (r.rows[0]->latencySamples, 0);
            EXPECT_EQ (r.rows[0]->notes, "");
        } },
    HandEdited { "the first of repeated elements and attributes counts, unknown attributes are ignored",
        R"(<A><TABLE_HEADER state="one"/><TABLE_HEADER state="two"/><ROWS><ROW latencySamples="1" latencySamples="2" colour="red"/></ROWS><ROWS><ROW/><ROW/></ROWS></A>)",
        [] (const RtlResults& r)
        {
            // Repeated attributes break XML's rules, but the loader keeps the first value. Only
            // the first TABLE_HEADER and the first ROWS are read, so the second ROWS's two rows
            // never load.
            EXPECT_EQ (r.tableHeaderState, "one");
            ASSERT_EQ (r.rows.size(), 1);
            EXPECT_EQ (r.rows[0]->latencySamples, 1);
        } },
    HandEdited { "attributes in another order",
        R"(<A><ROWS><ROW notes="n" latencySamples="9" dateTime="2023-05-04T07:05:07.123Z" deviceName="d"/></ROWS></A>)",
        [] (const RtlResults& r)
        {
            // Each field is found by name, whatever position its attribute has in the element.
            ASSERT_EQ (r.rows.size(), 1);
            EXPECT_EQ (r.rows[0]->notes, "n");
            EXPECT_EQ (r.rows[0]->latencySamples, 9);
            EXPECT_EQ (r.rows[0]->dateTime, utcTime (2023, 5, 4, 7, 5, 7, 123));
            EXPECT_EQ (r.rows[0]->deviceName, "d");
        } },
    HandEdited { "no TABLE_HEADER gives an empty layout, an empty ROWS no rows",
        R"(<A><ROWS/></A>)",
        [] (const RtlResults& r)
        {
            EXPECT_EQ (r.tableHeaderState, "");
            EXPECT_EQ (r.rows.size(), 0);
        } }));
// clang-format on

TEST (RtlArchive, LoadingKeepsTheStoredOrderAndTheInitialSort)
{
    TemporaryFolder folder;
    saveRows (folder.archive(), { withNotes ("b"), withNotes ("c"), withNotes ("a") });

    // Loading applies no sort. Rows keep file order, and the sort state starts at column 0,
    // forwards.
    const RtlResults results (folder.archive());
    EXPECT_EQ (notesOf (results), (std::vector<juce::String> { "b", "c", "a" }));
    EXPECT_EQ (results.sortColumnIndex, 0);
    EXPECT_TRUE (results.sortForwards);
}

TEST (RtlArchive, LoadingRemovesUnfinishedSavesOfThisArchiveAndNothingElse)
{
    TemporaryFolder folder;
    saveRows (folder.archive(), { withNotes ("kept") });

    // What a kill in the middle of a save leaves: the framework's own temporary names.
    const juce::StringArray leftovers {
        juce::TemporaryFile (folder.archive()).getFile().getFileName(),
        juce::TemporaryFile (folder.archive()).getFile().getFileName(),
        "Log table data archive_temp7f3a09c1.xml",
        "Log table data archive_temp7f3a09c2_2.xml",
        "Log table data archive_tempbeef3.xml",
    };
    const juce::StringArray others {
        "Log table data archive.xml.unreadable-20240131_091500",
        "Log table data archive_temp.xml",
        "Log table data archive_tempnotes.xml",
        "Log table data archive_temp7f3a09c1.csv",
        "Log table data archive_temp7f3a09c1 copy.xml",
        "Log table data archive_temp7F3A.xml",
        "Log table data archive_temp7f3a_.xml",
        "Other archive_temp7f3a09c1.xml",
        "Quorvel measurements log.txt",
    };

    // Leftovers hold cut-off XML, like a save that was killed part way; they are removed, never
    // loaded.
    for (const auto& name : leftovers)
        ASSERT_TRUE (folder.path().getChildFile (name).replaceWithText ("<Log_Table_Data_Archive><RO")) << name;

    for (const auto& name : others)
        ASSERT_TRUE (folder.path().getChildFile (name).replaceWithText ("mine")) << name;

    RtlResults results (folder.archive());
    // Cleanup is a separate call after construction, and the archive's own row still loads
    // afterwards.
    results.removeLeftoverSaves();
    EXPECT_EQ (notesOf (results), (std::vector<juce::String> { "kept" }));

    for (const auto& name : leftovers)
        EXPECT_FALSE (folder.path().getChildFile (name).exists()) << name << " was left behind";

    for (const auto& name : others)
        EXPECT_EQ (folder.path().getChildFile (name).loadFileAsString(), "mine") << name << " is not ours to remove";
}

//==============================================================================
// Where the archive lives and what happens when it is missing.

TEST (RtlArchive, MissingFileIsCreatedEmptyWithItsFolders)
{
    TemporaryFolder folder;
    const auto archive = folder.path().getChildFile ("not/yet/there/Log table data archive.xml");

    // Construction creates the whole missing folder chain and an empty file of 0 bytes, with no
    // XML written yet.
    const RtlResults results (archive);
    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_EQ (archive.getSize(), 0);
    EXPECT_TRUE (results.rows.isEmpty());
    EXPECT_EQ (results.tableHeaderState, "");
}

TEST (RtlArchive, EmptyFileLoadsNothingAndIsSimplyReplaced)
{
    TemporaryFolder folder;
    folder.archive().create();

    RtlResults results (folder.archive());
    EXPECT_TRUE (results.rows.isEmpty());
    results.rows.add (new RtlResult (typicalResult()));
    results.toXml();

    // An empty file does not count as damaged, so the save keeps no copy beside it.
    EXPECT_TRUE (folder.otherFiles().isEmpty()) << "nothing to keep from an empty file";
    EXPECT_EQ (RtlResults (folder.archive()).rows.size(), 1);
}

TEST (RtlArchive, DefaultArchiveIsInTheProgramFolderUnderHome)
{
    TemporaryFolder home;
    const ScopedEnvironmentVariable homeVariable ("HOME", home.path().getFullPathName().toStdString());
    // With XDG_CONFIG_HOME unset, the default place is .config under HOME. A second
    // default-constructed collection then reads back what the first one saved.
    const ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", std::nullopt);
    const auto expected = home.path().getChildFile (".config/Quorvel/Log table data archive.xml");

    {
        RtlResults results;
        EXPECT_EQ (results.archiveFile, expected);
        EXPECT_EQ (results.archiveFile, AppInfo::programFolder().getChildFile (AppInfo::archiveFileName));
        EXPECT_TRUE (expected.existsAsFile());
        results.rows.add (new RtlResult (withNotes ("kept under HOME")));
        results.toXml();
    }

    const RtlResults again;
    ASSERT_EQ (again.rows.size(), 1);
    EXPECT_EQ (again.rows[0]->notes, "kept under HOME");
}

//==============================================================================
// Archives that cannot be loaded are kept, byte for byte, before they are replaced.

juce::MemoryBlock validArchiveBytes()
{
    // Three rows and the header state "layout", saved in a temporary folder that is gone once the
    // bytes have been read out.
    TemporaryFolder folder;
    saveRows (folder.archive(), { withNotes ("one"), withNotes ("two"), withNotes ("three") }, "layout");
    return bytesOf (folder.archive());
}

struct Damaged
{
    // reason is the word expected in the kept copy's name. headerState is what the loader still
    // takes from the file: "layout" for the one case that has a header but no ROWS, which counts
    // as unrecognised.
    const char* what;
    std::function<juce::MemoryBlock()> bytes;
    const char* reason;
    const char* headerState;
};

juce::MemoryBlock blockOf (const std::string& text) { return { text.data(), text.size() }; }

juce::MemoryBlock truncatedArchive()
{
    auto bytes = validArchiveBytes();
    // Keeps the first two thirds, rounded down: 900 bytes would become 600, cutting the XML part
    // way through.
    bytes.setSize (bytes.getSize() * 2 / 3);
    return bytes;
}

juce::MemoryBlock archiveWithOneBadByte()
{
    auto text = validArchiveBytes().toString().toStdString();
    // find returns the position of the '<' in "</ROWS>", so changing it to '{' leaves ROWS
    // unclosed and the XML no longer parses.
    text[text.find ("</ROWS>")] = '{';
    return blockOf (text);
}

void PrintTo (const Damaged& c, std::ostream* os) { *os << c.what; }

class RtlDamagedArchive : public testing::TestWithParam<Damaged>
{
};

// The archive's name, then ".unreadable" or ".unrecognised", then an 8-digit and 6-digit stamp,
// with "-N" added when that name is already taken.
const std::regex keptName (R"(Log table data archive\.xml\.(unreadable|unrecognised)-\d{8}_\d{6}(-\d+)?)");

TEST_P (RtlDamagedArchive, LoadsNothingAndKeepsTheBytesBeforeTheFirstSave)
{
    const auto& c = GetParam();
    TemporaryFolder folder;
    CapturedLog log;
    juce::Array<juce::File> kept;

    // Both passes use the same folder. The second writes different bytes, so its copy needs a new
    // name and must not overwrite the first.
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE (std::string (c.what) + ", start " + std::to_string (start));
        auto original = c.bytes();

        // 21 is the length of "\n second copy differs".
        if (start == 1)
            original.append ("\n second copy differs", 21);

        writeBytes (folder.archive(), original.getData(), original.getSize());

        RtlResults results (folder.archive());
        EXPECT_TRUE (results.rows.isEmpty());
        EXPECT_EQ (results.tableHeaderState, c.headerState);
        EXPECT_EQ (bytesOf (folder.archive()), original) << "loading alone changes nothing";
        // Pass 0 has no copy yet. In pass 1, the copy from pass 0 is the only other file.
        EXPECT_EQ (folder.otherFiles().size(), start) << "no copy before a save";

        results.rows.add (new RtlResult (withNotes ("new")));
        results.toXml();
        results.toXml(); // only the first save keeps a copy

        const auto others = folder.otherFiles();
        ASSERT_EQ (others.size(), start + 1);

        // Looks only at copies made in this pass; those found in earlier passes are already in
        // kept.
        for (const auto& file : others)
        {
            if (kept.contains (file))
                continue;

            const auto name = file.getFileName().toStdString();
            EXPECT_TRUE (std::regex_match (name, keptName)) << name;
            EXPECT_NE (name.find (c.reason), std::string::npos) << name;
            EXPECT_EQ (bytesOf (file), original) << "the copy holds the exact bytes";
            kept.add (file);
        }

        EXPECT_EQ (RtlResults (folder.archive()).rows.size(), 1) << "the archive itself was replaced";
    }

    ASSERT_EQ (kept.size(), 2);
    EXPECT_EQ (bytesOf (kept[0]), c.bytes()) << "the first copy survives the second";

    // One log line per kept copy, each naming that copy's full path.
    ASSERT_EQ (log.lines.size(), 2);

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (log.lines[i].contains (kept[i].getFullPathName())) << log.lines[i];
        EXPECT_FALSE (log.lines[i].containsAnyOf ("\r\n")) << "one line";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Cases, RtlDamagedArchive, testing::Values (
    Damaged { "not XML", [] { return blockOf ("Date/Time, Type, Device\n1 May 2023, JACK, system\n"); }, "unreadable", "" },
    Damaged { "binary", [] { return blockOf (std::string ("\x00\xff\xfe<ROWS>\x01", 8)); }, "unreadable", "" },
    Damaged { "truncated", truncatedArchive, "unreadable", "" },
    Damaged { "one bad byte", archiveWithOneBadByte, "unreadable", "" },
    Damaged { "foreign XML", [] { return blockOf ("<?xml version=\"1.0\"?>\n<html><body><p>hello</p></body></html>\n"); }, "unrecognised", "" },
    Damaged { "layout without rows", [] { return blockOf ("<Log_Table_Data_Archive><TABLE_HEADER state=\"layout\"/></Log_Table_Data_Archive>"); }, "unrecognised", "layout" }));
// clang-format on

//==============================================================================
// A folder that refuses writing.

TEST (RtlArchive, ReadOnlyFolderFailsSilentlyAndKeepsTheRowsAndTheFile)
{
    TemporaryFolder folder;
    saveRows (folder.archive(), { withNotes ("saved") });
    const auto before = bytesOf (folder.archive());

    RtlResults results (folder.archive());
    results.rows.add (new RtlResult (withNotes ("unsaved")));

    {
        // Setting the flag normally needs privileges, so without them the test is skipped with the
        // reason that was recorded.
        ScopedReadOnlyFolder readOnly (folder.path());

        if (! readOnly.holds())
            GTEST_SKIP() << readOnly.reason;

        // Both saves fail: the direct one, and the one inside deleteItem. With two rows, index 5
        // removes nothing but still tries to save.
        results.toXml();
        results.deleteItem (5);

        EXPECT_EQ (bytesOf (folder.archive()), before) << "the previous archive is untouched";
        EXPECT_TRUE (folder.otherFiles().isEmpty()) << "no temporary file left";
        EXPECT_EQ (notesOf (results), (std::vector<juce::String> { "saved", "unsaved" }));
    }

    // Leaving the scope clears the flag, so the same rows in memory now save normally.
    results.toXml();
    EXPECT_EQ (notesOf (RtlResults (folder.archive())), (std::vector<juce::String> { "saved", "unsaved" })) << "the next save succeeds";
}

/** Limits the size of files this process may write (root included): a longer write fails
    with EFBIG instead of raising SIGXFSZ, which is ignored meanwhile. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t maxBytes)
    {
        // Only the soft limit is lowered while the hard limit stays. Restoring the saved value in
        // the destructor can therefore raise it again, and applied is false if the request was
        // refused.
        getrlimit (RLIMIT_FSIZE, &previousLimit);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limit = previousLimit;
        limit.rlim_cur = maxBytes;
        applied = setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previousLimit);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool applied = false;

private:
    // Saved at construction so the destructor can restore both the limit and the SIGXFSZ handler.
    rlimit previousLimit {};
    void (*previousHandler) (int) = nullptr;
};

TEST (RtlArchive, UnloadableArchiveIsNeverReplacedWhileNoCopyCanBeKept)
{
    TemporaryFolder folder;
    CapturedLog log;
    // 65536 bytes of '#' cannot be parsed, so the archive is unreadable and must be copied before
    // it is replaced.
    const auto original = blockOf (std::string (64 * 1024, '#'));
    writeBytes (folder.archive(), original.getData(), original.getSize());

    RtlResults results (folder.archive());
    results.rows.add (new RtlResult (withNotes ("new")));

    {
        // A copy of the large damaged file cannot be written, a save of the small archive could.
        ScopedFileSizeLimit limit (16 * 1024);
        ASSERT_TRUE (limit.applied);

        results.toXml();
        // deleteItem(-1) removes nothing but still saves, which gives the second skipped save.
        results.deleteItem (-1);
        EXPECT_EQ (bytesOf (folder.archive()), original) << "not replaced without a copy";
        EXPECT_TRUE (folder.otherFiles().isEmpty()) << "no partial copy left";

        // Each skipped save tells the user why the table was not kept.
        ASSERT_EQ (log.lines.size(), 2) << log.lines.joinIntoString ("\n");

        for (const auto& line : log.lines)
        {
            EXPECT_TRUE (line.startsWith ("Results archive not saved: ")) << line;
            EXPECT_TRUE (line.contains (folder.archive().getFullPathName())) << line;
            EXPECT_TRUE (line.contains ("(unreadable)")) << line;
            EXPECT_FALSE (line.containsAnyOf ("\r\n")) << "one line";
        }
    }

    log.lines.clear();
    // With the limit gone, this save copies the damaged bytes and then replaces the archive. Its
    // only log line names the copy.
    results.toXml();
    ASSERT_EQ (folder.otherFiles().size(), 1);
    EXPECT_EQ (bytesOf (folder.otherFiles()[0]), original);
    EXPECT_EQ (RtlResults (folder.archive()).rows.size(), 1);
    ASSERT_EQ (log.lines.size(), 1) << "the save that succeeds names the copy, and nothing was skipped";
    EXPECT_TRUE (log.lines[0].contains (folder.otherFiles()[0].getFullPathName())) << log.lines[0];
}

//==============================================================================
// Deleting and sorting.

TEST (RtlArchive, DeleteItemInRangeRemovesTheRowAndSaves)
{
    TemporaryFolder folder;
    saveRows (folder.archive(), { withNotes ("a"), withNotes ("b"), withNotes ("c") });

    RtlResults results (folder.archive());
    // Each deleteItem saves at once, so a new reader of the file already sees the removal.
    results.deleteItem (1);
    EXPECT_EQ (notesOf (results), (std::vector<juce::String> { "a", "c" }));
    EXPECT_EQ (notesOf (RtlResults (folder.archive())), (std::vector<juce::String> { "a", "c" }));

    results.deleteItem (0);
    // After index 1 and then index 0 twice, none of the three rows is left.
    results.deleteItem (0);
    EXPECT_TRUE (folder.archive().loadFileAsString().contains ("<ROWS/>")) << "deleting the last row leaves an empty ROWS";
}

TEST (RtlArchive, DeleteItemOutOfRangeRemovesNothingButStillSaves)
{
    TemporaryFolder folder;
    saveRows (folder.archive(), { withNotes ("a"), withNotes ("b") });
    RtlResults results (folder.archive());

    // For two rows, -1, 2 and INT_MAX are all out of range. The changed header state shows that a
    // save still happened each time.
    for (const int index : { -1, 2, std::numeric_limits<int>::max() })
    {
        results.tableHeaderState = "changed for " + juce::String (index);
        results.deleteItem (index);

        const RtlResults reader (folder.archive());
        EXPECT_EQ (notesOf (results), (std::vector<juce::String> { "a", "b" })) << index;
        EXPECT_EQ (notesOf (reader), (std::vector<juce::String> { "a", "b" })) << index;
        EXPECT_EQ (reader.tableHeaderState, results.tableHeaderState) << "saved although nothing was removed";
    }
}

TEST (RtlArchive, SortDataOutOfRangeChangesNothing)
{
    TemporaryFolder folder;
    saveRows (folder.archive(), { withNotes ("b"), withNotes ("c"), withNotes ("a") });
    RtlResults results (folder.archive());
    results.sortColumnIndex = 3;
    results.sortForwards = false;

    for (const int index : { -1, 35, std::numeric_limits<int>::min() })
    {
        // Indexes outside the accepted range leave the rows, the column and the direction as they
        // were; 5 and 33 are accepted in the next test.
        results.sortData (index, true);
        EXPECT_EQ (results.sortColumnIndex, 3) << index;
        EXPECT_FALSE (results.sortForwards) << index;
        EXPECT_EQ (notesOf (results), (std::vector<juce::String> { "b", "c", "a" })) << index;
    }
}

TEST (RtlArchive, SortDataRemembersTheSortEvenWithoutRowsAndDoesNotSave)
{
    TemporaryFolder folder;
    RtlResults empty (folder.archive());
    empty.sortForwards = false;
    empty.sortData (5, true);
    EXPECT_EQ (empty.sortColumnIndex, 5);
    EXPECT_TRUE (empty.sortForwards);

    saveRows (folder.archive(), { withNotes ("b"), withNotes ("a") });
    const auto before = bytesOf (folder.archive());
    RtlResults results (folder.archive());
    // Sorting reorders the rows in memory only. The bytes on disk stay the same, because sortData
    // does not save.
    results.sortData (33, true);
    EXPECT_EQ (notesOf (results), (std::vector<juce::String> { "a", "b" }));
    EXPECT_EQ (bytesOf (folder.archive()), before);
}
} // namespace
