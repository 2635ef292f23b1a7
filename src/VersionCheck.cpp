/*
 * Reads a version text into three numbers, compares a fetched version with the running one, words
 * the outcome for the user and fetches the version file over HTTP. parse reads the start of the
 * text with leadingNumber, and reads after the first and last dots through numberAfter. compare
 * runs both texts through parse, then decides with Version's == and score. fetchVersionText
 * returns an empty string on each failure it checks, and compare reads an empty string as
 * notRetrieved, so a fetch's result can go straight to compare and its outcome to messageFor.
 */
#include "VersionCheck.h"

#include <limits>

namespace VersionCheck
{
namespace
{
    /** The number written at the start of the text: white space, an optional sign, digits. */
    int leadingNumber (juce::String::CharPointerType text)
    {
        // Leading white space is skipped, so a reply such as "  1.2.3" still yields its major; a
        // sign counts only directly after that white space.
        text.incrementToEndOfWhitespace();

        const bool negative = *text == '-';

        if (negative || *text == '+')
            ++text;

        // The value is held in 64 bits and capped at INT_MAX after every digit, so value * 10 + 9
        // never overflows: "99999999999" gives 2147483647, "-5x" gives -5, and text with no digit
        // gives 0.
        constexpr juce::int64 limit = std::numeric_limits<int>::max();
        juce::int64 value = 0;

        for (auto c = *text; c >= '0' && c <= '9'; c = *++text)
            value = juce::jmin (limit, value * 10 + (c - '0'));

        // The magnitude is at most INT_MAX, so its negation also fits in an int.
        return (int) (negative ? -value : value);
    }

    /** The text after the dot at `dotIndex`; the whole text when there is no dot (index -1). */
    int numberAfter (const juce::String& text, int dotIndex)
    {
        // dotIndex + 1 turns the -1 of a missing dot into 0, so the whole text is read again.
        return leadingNumber (text.substring (dotIndex + 1).getCharPointer());
    }
} // namespace

double Version::score() const noexcept
{
    // 2.3.4 scores 2003.004, and 1.3.0 scores 1003.
    return major * 1000.0 + minor + patch / 1000.0;
}

bool Version::operator== (const Version& other) const noexcept
{
    return major == other.major && minor == other.minor && patch == other.patch;
}

Version parse (const juce::String& text)
{
    // For "1.2.3" the first dot (index 1) leaves "2.3", read as 2, and the last dot (index 3)
    // leaves "3"; "1.2" has one dot that is both first and last, giving 1.2.2.
    return { leadingNumber (text.getCharPointer()),
             numberAfter (text, text.indexOfChar ('.')),
             numberAfter (text, text.lastIndexOfChar ('.')) };
}

Outcome compare (const juce::String& fetchedText, const juce::String& runningVersion)
{
    if (fetchedText.isEmpty())
        return Outcome::notRetrieved;

    const auto published = parse (fetchedText);
    const auto running = parse (runningVersion);

    // Equality is tested before the scores are compared.
    if (published == running)
        return Outcome::upToDate;

    // A published score no higher than the running one, such as 1.2.0 (1002) against 1.3.0 (1003),
    // means the running build is ahead of what the site lists.
    if (published.score() <= running.score())
        return Outcome::notYetReleased;

    return Outcome::newerAvailable;
}

juce::String messageFor (Outcome outcome)
{
    switch (outcome)
    {
        case Outcome::notRetrieved:
            return "Couldn't retrieve version details from website";
        case Outcome::upToDate:
            return "Application is up to date";
        case Outcome::notYetReleased:
            return "This version of the application han't been released yet";
        case Outcome::newerAvailable:
            return "Newer version of application is available from website\n(url at bottom of this page)";
    }

    // Reached only for a value outside the four enumerators, which gets an empty text.
    return {};
}

juce::URL versionFileUrl (const juce::String& siteAddress)
{
    // The path brings its own leading slash, so siteAddress is joined without adding one.
    return juce::URL (siteAddress + "/product_versions/Quorvel.txt");
}

juce::String fetchVersionText (const juce::URL& address, int timeoutMs)
{
    int statusCode = 0;
    // inAddress keeps any parameters in the address itself, and the status code is written into
    // statusCode when the stream is created.
    const auto stream = address.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                       .withConnectionTimeoutMs (timeoutMs)
                                                       .withStatusCode (&statusCode));

    // An error page is the server's text, not the version file.
    if (stream == nullptr || statusCode < 200 || statusCode > 299)
        return {};

    juce::MemoryBlock body;
    // One byte beyond the limit is asked for, so a reply longer than maxReplyBytes shows up as
    // longer instead of being cut to exactly the limit.
    stream->readIntoMemoryBlock (body, maxReplyBytes + 1);

    if (body.getSize() > (size_t) maxReplyBytes)
        return {};

    // A reply cut short could read as another version.
    if (auto* web = dynamic_cast<juce::WebInputStream*> (stream.get()); web != nullptr && web->isError())
        return {};

    // A reply of zero bytes gives an empty text here, which compare then reports as notRetrieved.
    return juce::String::createStringFromData (body.getData(), (int) body.getSize());
}
} // namespace VersionCheck
