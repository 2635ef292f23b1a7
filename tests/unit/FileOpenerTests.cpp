#include "FileOpener.h"
#include "StubOpener.h"

#include <unistd.h>

using namespace rtltest;

namespace
{
/** Runs the test with the working directory in a fresh folder, where commands smuggled into a
    path would leave their marks. */
class FileOpenerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        previousDirectory = juce::File::getCurrentWorkingDirectory();
        ASSERT_TRUE (workingFolder.path().setAsCurrentWorkingDirectory());
    }

    void TearDown() override { previousDirectory.setAsCurrentWorkingDirectory(); }

    /** Files that only a shell reading the path (or the file run as a program) would make. */
    juce::StringArray marks() const
    {
        juce::StringArray found;

        for (const auto& folder : { workingFolder.path(), files.path() })
            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*-mark", juce::File::findFiles))
                found.add (entry.getFile().getFullPathName());

        return found;
    }

    TemporaryFolder workingFolder, files;
    StubOpener opener;
    FileOpener fileOpener;

private:
    juce::File previousDirectory;
};

struct OpenCase
{
    const char* what;
    const char* folderName; // inside the test's folder; empty: the folder itself
    const char* fileName; // empty: open the folder
    bool executable;
};

void PrintTo (const OpenCase& c, std::ostream* os) { *os << c.what; }

class FileOpenerCases : public FileOpenerTest, public testing::WithParamInterface<OpenCase>
{
};

TEST_P (FileOpenerCases, TheExactPathReachesTheOpenerAndNothingElseRuns)
{
    const auto& c = GetParam();
    auto folder = files.path();

    if (*c.folderName != 0)
    {
        folder = folder.getChildFile (juce::String::fromUTF8 (c.folderName));
        ASSERT_TRUE (folder.createDirectory());
    }

    auto target = folder;

    if (*c.fileName != 0)
    {
        target = folder.getChildFile (c.fileName);
        // Run as a program, this file would leave a mark.
        ASSERT_TRUE (target.replaceWithText ("#!/bin/sh\ntouch '" + files.path().getChildFile ("executed-mark").getFullPathName() + "'\n", false, false, "\n"));
        ASSERT_TRUE (target.setExecutePermission (c.executable));
    }

    ASSERT_TRUE (fileOpener.open (target));

    const auto starts = opener.starts();
    ASSERT_EQ (starts.size(), 1u);
    ASSERT_EQ (starts[0].size(), 1u) << "one argument, whatever the path holds";
    EXPECT_EQ (starts[0][0], target.getFullPathName());

    rig::sleepFor (200);
    EXPECT_TRUE (marks().isEmpty()) << marks().joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    FileOpenerCases,
    testing::Values (
        OpenCase { "file in a folder with a quote, a command substitution and backticks",
                   "say \"hi\" $(touch subst-mark) `touch backtick-mark` 'single' ; touch semicolon-mark",
                   "Quorvel measurements log.txt",
                   false },
        OpenCase { "executable results file", "", "Quorvel measurements log.txt", true },
        OpenCase { "executable file in a hostile folder", "a\"$(touch x-mark)\"b", "results\"$(touch y-mark).txt", true },
        OpenCase { "hostile folder itself", "-rf $HOME `touch folder-mark` \\\"", "", false },
        OpenCase { "non-ASCII folder", "Messungen \xc3\xa4\xc3\xb6\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac", "log.txt", false }),
    [] (const auto& info)
    { return "case" + std::to_string (info.index); });

TEST_F (FileOpenerTest, MissingFileStartsNothing)
{
    EXPECT_FALSE (fileOpener.open (files.path().getChildFile ("not there.txt")));
    EXPECT_FALSE (fileOpener.open (juce::File()));
    EXPECT_TRUE (opener.nothingStarted());
}

TEST_F (FileOpenerTest, WithoutAnOpenerOnThePathNothingHappens)
{
    const auto target = files.path().getChildFile ("log.txt");
    ASSERT_TRUE (target.replaceWithText ("text"));

    for (const auto* searchPath : { "", ":", "relative/bin:.", "/nonexistent/bin" })
    {
        ScopedEnvironmentVariable path ("PATH", std::string (searchPath));
        EXPECT_FALSE (fileOpener.open (target)) << "PATH=" << searchPath;
    }

    EXPECT_TRUE (opener.nothingStarted());
}

/** The state letter of a process in /proc, or 0 when it is gone (reaped). */
char processState (int processId)
{
    const auto stat = juce::File ("/proc/" + juce::String (processId) + "/stat").loadFileAsString();
    const auto state = stat.fromLastOccurrenceOf (")", false, false).trim();
    return state.isEmpty() ? 0 : (char) state[0];
}

/** Children of this process that have ended but were never waited for. */
int zombieChildren()
{
    int count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

        if (fields.size() > 1 && fields[0] == "Z" && fields[1].getIntValue() == (int) ::getpid())
            ++count;
    }

    return count;
}

TEST_F (FileOpenerTest, OpenersThatEndedAreReapedOnTheNextOpen)
{
    const auto target = files.path().getChildFile ("log.txt");
    ASSERT_TRUE (target.replaceWithText ("text"));

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (fileOpener.open (target));

    // Generous waits: on a machine busy compiling, three shells can take seconds to start.
    ASSERT_EQ (opener.starts (3, 20000).size(), 3u);
    const auto ids = opener.processIds();
    ASSERT_EQ (ids.size(), 3u);

    // All three must have ended: one still running when the next open looks would end later and
    // be counted against it. An early one may already be reaped (gone) by the opens after it.
    ASSERT_TRUE (rig::waitUntil ([&]
                                 {
        for (auto id : ids)
            if (const auto state = processState (id); state != 0 && state != 'Z')
                return false;
        return true; },
                                 30000));

    ASSERT_TRUE (fileOpener.open (target));
    EXPECT_LE (zombieChildren(), 1) << "the three that ended are gone";
}
} // namespace
