#pragma once

#include <juce_core/juce_core.h>

/** The program's identity and where its files live: the one place for these facts. */
namespace AppInfo
{
/** "Quorvel". */
juce::String name();

/** "1.0.8". */
juce::String version();

/** The name, one space, the version: the welcome line of the debug log and the results file. */
juce::String welcomeMessage();

/** The maker's web-site host ("corvane.example" unless the build names another): the link on
    the About page and the place of the version file. */
juce::String websiteHost();

/** The web site as a secure address: "https://" and the host. */
juce::String websiteAddress();

/** The sub-folder of the user's configuration folder that holds the program's own files. */
juce::File programFolder();

/** The name of the program's sub-folder, as the file loggers want it. */
juce::String programFolderName();

inline constexpr const char* debugLogFileName = "Quorvel application log.txt";
inline constexpr const char* resultsFileName = "Quorvel measurements log.txt";
inline constexpr const char* archiveFileName = "Log table data archive.xml";
inline constexpr const char* iconFileName = "application.svg";

/** The CSV export's file name, as a pattern of the local time (strftime fields). */
inline constexpr const char* exportFileNamePattern = "Quorvel Results %Y%m%d_%H%M.csv";

/** Existing debug logs larger than this are trimmed at start. */
inline constexpr juce::int64 maxDebugLogBytes = 10 * 1024 * 1024;

/** An existing results file larger than this is trimmed at start, as the debug log is. */
inline constexpr juce::int64 maxResultsFileBytes = 10 * 1024 * 1024;
} // namespace AppInfo
