#pragma once

#include <juce_core/juce_core.h>

/** Opens files and folders with the desktop's default application.

    The opener is started directly with the path as its one argument: no shell reads the
    path, so quotes, `$(...)` or backticks in a folder name stay part of the name, and an
    executable file is handed to the opener like any other file, never run. */
class FileOpener
{
public:
    FileOpener() = default;
    ~FileOpener();

    /** Hands an existing file or folder to the opener. False, and nothing else happens, when
        it does not exist or no opener could be started. */
    bool open (const juce::File& fileOrFolder);

    /** The program that opens files on this desktop. */
    static constexpr const char* openerProgram = "xdg-open";

    /** The opener found first on the search path, or no file. */
    static juce::File findOpener();

private:
    void forgetFinishedOpeners();

    // Kept until they have ended, so that each is reaped rather than left behind as a zombie.
    juce::OwnedArray<juce::ChildProcess> runningOpeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileOpener)
};
