#include "FileOpener.h"

#include <unistd.h>

FileOpener::~FileOpener()
{
    // Openers still running are left to finish on their own: the user asked for the file.
    forgetFinishedOpeners();
}

bool FileOpener::open (const juce::File& fileOrFolder)
{
    forgetFinishedOpeners();

    if (fileOrFolder == juce::File() || ! fileOrFolder.exists())
        return false;

    const auto program = findOpener();

    if (program == juce::File())
        return false;

    auto opener = std::make_unique<juce::ChildProcess>();

    // An argument array is executed without a shell; the path is always absolute, so it can
    // never be taken for one of the opener's options.
    if (! opener->start (juce::StringArray { program.getFullPathName(), fileOrFolder.getFullPathName() }, 0))
        return false;

    runningOpeners.add (opener.release());
    return true;
}

juce::File FileOpener::findOpener()
{
    // Only absolute entries of the search path count: an empty or relative one would make the
    // opener depend on the folder the program happens to run in.
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (openerProgram);

        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

void FileOpener::forgetFinishedOpeners()
{
    for (int i = runningOpeners.size(); --i >= 0;)
        if (! runningOpeners.getUnchecked (i)->isRunning())
            runningOpeners.remove (i);
}
