// Texts found by fuzzing archive loading on which the framework's XML reader hangs or reads
// past the end of its input: the collection must not hand them to the reader, must start empty
// and must keep the text beside the new archive before it first saves.

#include "RtlTestSupport.h"

namespace
{
struct ReaderFaultCase
{
    const char* name;
    const char* text;
};

void PrintTo (const ReaderFaultCase& c, std::ostream* os) { *os << c.name; }

class ArchiveTheReaderCannotTake : public testing::TestWithParam<ReaderFaultCase>
{
};

TEST_P (ArchiveTheReaderCannotTake, LoadsNothingAndKeepsItsBytes)
{
    rtltest::TemporaryFolder folder;
    const juce::String text (juce::CharPointer_UTF8 (GetParam().text));
    ASSERT_TRUE (folder.archive().replaceWithText (text));

    RtlResults results (folder.archive());
    EXPECT_EQ (results.rows.size(), 0);
    EXPECT_EQ (results.tableHeaderState, "");

    results.toXml();
    const auto others = folder.otherFiles();
    ASSERT_EQ (others.size(), 1);
    EXPECT_EQ (others[0].loadFileAsString(), text);

    RtlResults reloaded (folder.archive());
    EXPECT_EQ (reloaded.rows.size(), 0) << "the new archive is a readable empty table";
}

INSTANTIATE_TEST_SUITE_P (
    FoundByFuzzing,
    ArchiveTheReaderCannotTake,
    testing::Values (
        // The reader loops for ever on an instruction followed by text inside an element.
        ReaderFaultCase { "InstructionThenText", "<Log_Table_Data_Archive><ROWS><?x?>text</ROWS></Log_Table_Data_Archive>" },
        ReaderFaultCase { "TextThenInstruction", "<?xml version=\"1.0\"?><Log_Table_Data_Archive><ROWS>a<?x?>b</ROWS></Log_Table_Data_Archive>" },
        // It steps over the end of its input after a hexadecimal reference cut short there.
        ReaderFaultCase { "HexReferenceCutAtTheEnd", "<Log_Table_Data_Archive><ROWS>&#x1F6" },
        ReaderFaultCase { "HexReferenceWithoutDigitsAtTheEnd", "<Log_Table_Data_Archive><ROWS>&#x" },
        // ... and inside a named entity, which it expands and reads as elements.
        ReaderFaultCase { "HexReferenceInsideAnEntity", "<_>&<r>&#x;" },
        ReaderFaultCase { "UnknownEntity", "<Log_Table_Data_Archive><ROWS>&nbsp;</ROWS></Log_Table_Data_Archive>" }),
    [] (const auto& info)
    { return std::string (info.param.name); });

TEST (ArchiveTheReaderCanTake, DeclarationAndDecimalReferencesStillLoad)
{
    rtltest::TemporaryFolder folder;
    ASSERT_TRUE (folder.archive().replaceWithText (juce::CharPointer_UTF8 ("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                                                           "<Log_Table_Data_Archive><TABLE_HEADER state=\"s\"/><ROWS>"
                                                                           "<ROW latencySamples=\"12\" notes=\"caf&#233; &#x41; &AMP; &lt;&gt;&quot;&apos;\"/></ROWS></Log_Table_Data_Archive>")));

    RtlResults results (folder.archive());
    ASSERT_EQ (results.rows.size(), 1);
    EXPECT_EQ (results.rows[0]->latencySamples, 12);
    EXPECT_EQ (results.rows[0]->notes, juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 A & <>\"'")));
    EXPECT_EQ (results.tableHeaderState, "s");
}
} // namespace
