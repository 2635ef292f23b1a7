// Feeds arbitrary bytes to the results collection as its archive file and checks what the
// program relies on when it starts with whatever it finds on disk:
//  - loading never crashes, leaks or reads out of bounds (the sanitizers watch);
//  - the first save keeps an unreadable, non-empty archive beside the new one, byte for byte;
//  - what is saved loads back to the same thing: saving that again gives the same bytes.

#include "RtlTypes.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
/** Keeps the collection's notices about kept copies off the fuzzer's output. */
struct SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

juce::File workFolder()
{
    // Shared memory where there is some: a fuzzing run writes and reads files all the time.
    const juce::File shm ("/dev/shm");
    const auto base = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return base.getChildFile ("quorvel-archive-fuzz-" + juce::String (::getpid()));
}

void check (bool condition, const char* what)
{
    if (! condition)
    {
        fprintf (stderr, "archive fuzzer: %s\n", what);
        std::abort();
    }
}

/** Looks in the raw bytes, whatever their encoding. */
bool containsWordIgnoringCase (const uint8_t* data, size_t size, const std::string& word)
{
    const auto* end = data + size;
    return std::search (data, end, word.begin(), word.end(), [] (uint8_t a, char b)
                        { return std::tolower (a) == b; })
           != end;
}

juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static SilentLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = workFolder();
    folder.deleteRecursively();
    check (folder.createDirectory().wasOk(), "cannot create the work folder");

    const auto archive = folder.getChildFile ("Log table data archive.xml");
    const juce::MemoryBlock original (data, size);
    check (archive.replaceWithData (data, size), "cannot write the input");

    // Loading nothing from bytes is right only for an archive whose ROWS element is empty,
    // which needs the word somewhere; anything else with bytes in it must survive the first save
    // as a copy. (The framework's reader is not used here: on some inputs it never returns.)
    const auto mightBeEmptyTable = containsWordIgnoringCase (data, size, "rows");

    juce::File firstSave;
    {
        RtlResults loaded (archive);
        const auto loadedRows = loaded.rows.size();
        loaded.toXml();
        check (loaded.rows.size() == loadedRows, "saving changed the rows in memory");

        if (size > 0 && loadedRows == 0 && loaded.tableHeaderState.isEmpty() && ! mightBeEmptyTable)
        {
            bool keptWhole = false;

            for (const auto& file : filesIn (folder))
            {
                juce::MemoryBlock bytes;

                if (file != archive && file.loadFileAsData (bytes) && bytes == original)
                    keptWhole = true;
            }

            check (keptWhole, "an unloaded archive was replaced without a copy");
        }

        firstSave = folder.getChildFile ("first-save.xml");
        check (archive.copyFileTo (firstSave), "cannot copy the first save");
    }

    {
        RtlResults reloaded (archive);
        reloaded.toXml();

        juce::MemoryBlock before, after;
        check (firstSave.loadFileAsData (before) && archive.loadFileAsData (after), "cannot read the saves");
        check (before == after, "a saved archive does not load back to the same table");
    }

    folder.deleteRecursively();
    return 0;
}
