/*
 * Runs the quorvel-cli tool built in this tree as a child with no display, its standard output and
 * standard error going to two temporary files that the destructor deletes.
 */
#include "ToolRun.h"

#include "TestServers.h"

namespace rig
{
juce::File ToolRun::program() { return builtTool ("quorvel-cli"); }

ToolRun::ToolRun (const std::vector<std::string>& arguments, EnvironmentChanges environment)
{
    // The shell is there only to part the two streams.
    std::vector<std::string> command { "sh", "-c", "exec \"$0\" \"$@\" 2>\"$QUORVEL_TEST_STDERR\"", program().getFullPathName().toStdString() };
    command.insert (command.end(), arguments.begin(), arguments.end());
    // The shell sends standard error to the file named by this variable, and the tool's path,
    // given as $0, is exec'd with the appended arguments as "$@".
    environment["QUORVEL_TEST_STDERR"] = errors.getFullPathName().toStdString();
    environment["DISPLAY"] = std::nullopt;
    environment["WAYLAND_DISPLAY"] = std::nullopt;
    started = process.start (command, environment, output.getFullPathName().toStdString());
}

ToolRun::~ToolRun()
{
    process.stop();
    output.deleteFile();
    errors.deleteFile();
}

juce::StringArray ToolRun::lines() const
{
    juce::StringArray result;
    result.addLines (output.loadFileAsString());
    result.removeEmptyStrings();
    return result;
}
} // namespace rig
