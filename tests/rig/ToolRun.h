#pragma once

#include "TestProcess.h"

#include <juce_core/juce_core.h>

namespace rig
{
/** quorvel-cli, as built in this tree, run as a child with the given environment and no
    display, its standard output and standard error in files of their own. */
class ToolRun
{
public:
    ToolRun (const std::vector<std::string>& arguments, EnvironmentChanges environment);
    ~ToolRun();

    std::optional<int> waitForExit() { return process.waitForExit (90000); }

    /** Standard output, one entry per non-empty line. */
    juce::StringArray lines() const;
    juce::String standardError() const { return errors.loadFileAsString(); }

    static juce::File program();

    bool started = false;
    TestProcess process;

private:
    juce::File output = juce::File::createTempFile (".cli-stdout.txt");
    juce::File errors = juce::File::createTempFile (".cli-stderr.txt");
};
} // namespace rig
