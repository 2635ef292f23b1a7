/*
 * Turns the build's QUORVEL_ macros into strings and derives from them the welcome line, the https
 * address and the per-user program folder.
 */
#include "AppInfo.h"

namespace AppInfo
{
juce::String name() { return QUORVEL_APPLICATION_NAME; }

juce::String version() { return QUORVEL_APPLICATION_VERSION; }

juce::String welcomeMessage() { return name() + " " + version(); }

juce::String websiteHost() { return QUORVEL_WEBSITE_HOST; }

juce::String websiteAddress() { return "https://" + websiteHost(); }

juce::String programFolderName() { return name(); }

juce::File programFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (programFolderName());
}
} // namespace AppInfo
