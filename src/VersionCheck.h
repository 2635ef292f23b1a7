#pragma once

#include <juce_core/juce_core.h>

/** Asking the maker's web site for the newest published version, and how the running version
    compares with it.

    Reading and comparing are pure functions over texts, so a table of replies can drive them;
    the fetch takes its address as a parameter, so it can be pointed at any server.
*/
namespace VersionCheck
{
/** The three numbers of a version text. */
struct Version
{
    int major = 0;
    int minor = 0;
    int patch = 0;

    /** Major counts in thousands, minor in ones and patch in thousandths. */
    double score() const noexcept;

    bool operator== (const Version& other) const noexcept;
};

/** Reads "major.minor.patch": major from the start of the text, minor from just after the
    first dot, patch from just after the last dot. Each number is read in base 10 after optional
    white space and sign, and is 0 where no digit follows; a text without a dot gives the same
    number three times. Numbers too large for an int are held at the int's limits. */
Version parse (const juce::String& text);

enum class Outcome
{
    notRetrieved,
    upToDate,
    notYetReleased,
    newerAvailable
};

/** How the running version compares with the fetched text; an empty text was not retrieved. */
Outcome compare (const juce::String& fetchedText, const juce::String& runningVersion);

/** The text the user is shown for an outcome. */
juce::String messageFor (Outcome);

/** The version file on a web site given as scheme and host, e.g. "https://corvane.example". */
juce::URL versionFileUrl (const juce::String& siteAddress);

/** A version file is a few bytes: a longer reply is something else. */
inline constexpr int maxReplyBytes = 64 * 1024;

/** Long enough for a slow site, short enough that a site that accepts the connection and then
    stalls does not freeze the window for minutes. */
inline constexpr int defaultTimeoutMs = 10000;

/** The body of a successful GET of the address, as text; empty when no connection could be
    made, the server answered with anything but success, or the reply was longer than
    maxReplyBytes. Blocks until the request ends. */
juce::String fetchVersionText (const juce::URL& address, int timeoutMs = defaultTimeoutMs);
} // namespace VersionCheck
