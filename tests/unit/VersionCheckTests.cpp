/*
 * Tests how a version reply becomes one of four user messages, by comparing it with the running
 * version 1.0.8 and then fetching it over HTTP. The first part is table-driven:
 * `VersionCheck::compare` and `messageFor` turn raw reply text into a message, and `parse` is
 * checked part by part. The second part starts a `LocalWebServer` thread on a free loopback port
 * that gives a fixed reply, possibly stalled, cut short or with an error status.
 * `fetchVersionText` is run against it with a 1000 ms limit, and the test checks both the
 * resulting message and the request line the server received.
 */
#include "AppInfo.h"
#include "VersionCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <thread>

#include <sys/socket.h>

namespace
{
// Expected texts are compared exactly with what `messageFor` returns, so their wording must match
// it character for character.
const juce::String upToDate = "Application is up to date";
const juce::String notYetReleased = "This version of the application han't been released yet";
const juce::String newerAvailable = "Newer version of application is available from website\n(url at bottom of this page)";
const juce::String notRetrieved = "Couldn't retrieve version details from website";

// A non-empty page that does not start with a version number: the tables expect it to compare as
// not yet released, not as not retrieved.
const char* const notFoundPage = "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
                                 "<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body></html>\n";

juce::String messageForReply (const juce::String& reply)
{
    return VersionCheck::messageFor (VersionCheck::compare (reply, AppInfo::version()));
}

//==============================================================================
struct ReplyCase
{
    const char* reply;
    juce::String expectedMessage;
};

// Escapes newlines and keeps at most 40 characters, so long replies such as the HTML page stay
// readable in gtest's parameter output.
void PrintTo (const ReplyCase& c, std::ostream* os) { *os << '"' << juce::String (c.reply).replace ("\n", "\\n").substring (0, 40) << '"'; }

class VersionReply : public testing::TestWithParam<ReplyCase>
{
};

TEST_P (VersionReply, GivesTheMessageForHowTheRunningVersionCompares)
{
    // Every expected message in the table depends on this version, so the test stops here if it
    // differs.
    ASSERT_EQ (AppInfo::version(), "1.0.8") << "the table is written for the running version 1.0.8";
    EXPECT_EQ (messageForReply (GetParam().reply), GetParam().expectedMessage);
}

// Only an empty reply is not retrieved; a lone newline is text, parses to 0.0.0 and so compares as
// older.
INSTANTIATE_TEST_SUITE_P (
    Table,
    VersionReply,
    testing::Values (
        ReplyCase { "1.0.8", upToDate },
        ReplyCase { "1.0.8\n", upToDate },
        ReplyCase { "1.0.8\r\n", upToDate },
        ReplyCase { " 1. 0. 8", upToDate },
        ReplyCase { "1.0.9", newerAvailable },
        ReplyCase { "1.1.0", newerAvailable },
        ReplyCase { "2.0", newerAvailable },
        ReplyCase { "1.0.7", notYetReleased },
        ReplyCase { "0.9.9", notYetReleased },
        // Differs in its parts, but 8000 thousandths outweigh 8: newer.
        ReplyCase { "1.0.8000", newerAvailable },
        // Other parts, the same score (1000 + 8 thousandths): not newer.
        ReplyCase { "0.1000.8", notYetReleased },
        // Minor from after the first dot, patch from after the last one.
        ReplyCase { "1.0.x.9", newerAvailable },
        ReplyCase { notFoundPage, notYetReleased },
        // Without a dot the one number is major, minor and patch at once.
        ReplyCase { "7", newerAvailable },
        ReplyCase { "-1.0.9", notYetReleased },
        ReplyCase { "+1.0.9", newerAvailable },
        ReplyCase { "99999999999999999999.0.0", newerAvailable },
        ReplyCase { "\n", notYetReleased },
        ReplyCase { "", notRetrieved }));

TEST (VersionParsing, ReadsEachPartFromItsPlace)
{
    struct Case
    {
        const char* text;
        int major, minor, patch;
    };

    const Case cases[] = {
        { "1.0.8", 1, 0, 8 },
        { "12.34.56", 12, 34, 56 },
        { "2.0", 2, 0, 0 },
        { "3.4", 3, 4, 4 },
        { "7", 7, 7, 7 },
        { "1.2.3.4", 1, 2, 4 },
        { "v1.2.3", 0, 2, 3 },
        { "  -4.+5.-6", -4, 5, -6 },
        { "99999999999.1.1", 2147483647, 1, 1 },
        { "", 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto version = VersionCheck::parse (c.text);
        EXPECT_EQ (version.major, c.major) << c.text;
        EXPECT_EQ (version.minor, c.minor) << c.text;
        EXPECT_EQ (version.patch, c.patch) << c.text;
    }
}

//==============================================================================
/** A one-file web server on 127.0.0.1 that answers every request with the same reply, and
    remembers the request lines it was sent. */
class LocalWebServer
{
public:
    // `stall` and `cutShort` are read only after the request has been fully received, so the
    // request line is still recorded in both cases.
    struct Reply
    {
        int status = 200;
        std::string body;
        bool stall = false; // accept, read the request, answer 15 s later
        bool cutShort = false; // announce the whole body, send half of it, hang up
    };

    // Port 0 lets the system choose a free port. The thread starts only if the listener was
    // created, which is what `isListening` reports.
    explicit LocalWebServer (Reply replyToSend)
        : reply (std::move (replyToSend))
    {
        if (listener.createListener (0, "127.0.0.1"))
            serving = std::thread ([this]
                                   { serve(); });
    }

    // The thread is joined before the listener is closed, so `serve` never waits on a socket that
    // has already been closed.
    ~LocalWebServer()
    {
        stopping = true;

        if (serving.joinable())
            serving.join();

        listener.close();
    }

    bool isListening() const { return serving.joinable(); }
    int port() const { return listener.getBoundPort(); }
    juce::String address() const { return "http://127.0.0.1:" + juce::String (port()); }

    // Returns a copy taken under the lock, because the server thread may still be appending to the
    // list.
    std::vector<std::string> requestLines() const
    {
        const std::scoped_lock lock (requestsMutex);
        return requests;
    }

private:
    // Each round waits at most 50 ms, and there are at most 600 rounds, so an unused server stops
    // by itself after about 30 s.
    void serve()
    {
        // Bounded: the server ends with the test, whatever the client does.
        for (int idle = 0; ! stopping && idle < 600; ++idle)
        {
            if (listener.waitUntilReady (true, 50) <= 0)
                continue;

            // The connection is owned only for this round and closes when `answer` returns, which
            // ends the reply for a client that reads until the socket closes.
            if (std::unique_ptr<juce::StreamingSocket> connection { listener.waitForNextConnection() })
                answer (*connection);
        }
    }

    // Reads until the blank line that ends the headers. A silence longer than 2 s, or a closed or
    // failed read, drops the connection without a reply.
    void answer (juce::StreamingSocket& connection)
    {
        std::string request;
        char buffer[1024];

        while (request.find ("\r\n\r\n") == std::string::npos && ! stopping)
        {
            if (connection.waitUntilReady (true, 2000) <= 0)
                return;

            const auto received = connection.read (buffer, (int) sizeof (buffer), false);

            if (received <= 0)
                return;

            request.append (buffer, (size_t) received);
        }

        {
            const std::scoped_lock lock (requestsMutex);
            // Keeps only the first line, for example "GET /path HTTP/1.1", which the fetch test
            // then checks exactly.
            requests.push_back (request.substr (0, request.find ("\r\n")));
        }

        // Answers only once a client that gives up in time has long gone.
        if (reply.stall)
            for (int waited = 0; waited < 15000 && ! stopping && connection.waitUntilReady (true, 50) == 0; waited += 50)
            {
            }

        // For "1.0.9 is the newest" (19 bytes), only "1.0.9 is " (9 bytes) is sent, while
        // `Content-Length` still announces 19.
        const auto bodyToSend = reply.cutShort ? reply.body.substr (0, reply.body.size() / 2) : reply.body;
        const auto response = "HTTP/1.1 " + std::to_string (reply.status) + " Reply\r\n"
                              + "Content-Type: text/plain\r\n"
                              + "Content-Length: " + std::to_string (reply.body.size()) + "\r\n"
                              + "Connection: close\r\n\r\n"
                              + bodyToSend;

        // `send` may accept only part of the buffer, so the loop continues from the byte where the
        // last call stopped.
        for (size_t sent = 0; sent < response.size();)
        {
            // The client may hang up before the end: that must not end this process with SIGPIPE.
            const auto written = ::send (connection.getRawSocketHandle(), response.data() + sent, response.size() - sent, MSG_NOSIGNAL);

            // Zero or an error means the client is gone; what has not been sent is dropped.
            if (written <= 0)
                return;

            sent += (size_t) written;
        }

        // Hang up only once the client has started reading, so the break comes mid-transfer.
        if (reply.cutShort)
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    Reply reply;
    juce::StreamingSocket listener;
    // Set by the destructor and polled by the server thread, which ends every wait in the loops
    // above.
    std::atomic<bool> stopping { false };
    mutable std::mutex requestsMutex;
    std::vector<std::string> requests;
    std::thread serving;
};

struct FetchCase
{
    const char* name;
    LocalWebServer::Reply reply;
    juce::String expectedMessage;
};

void PrintTo (const FetchCase& c, std::ostream* os) { *os << c.name; }

class VersionFetch : public testing::TestWithParam<FetchCase>
{
};

TEST_P (VersionFetch, AsksForTheVersionFileAndAnswersFromItsReply)
{
    LocalWebServer server (GetParam().reply);
    ASSERT_TRUE (server.isListening());

    // The 1000 ms limit is what makes the stalled server, which answers after 15 s, end up as not
    // retrieved.
    const auto fetched = VersionCheck::fetchVersionText (VersionCheck::versionFileUrl (server.address()), 1000);
    EXPECT_EQ (VersionCheck::messageFor (VersionCheck::compare (fetched, AppInfo::version())), GetParam().expectedMessage)
        << "fetched: " << fetched.substring (0, 80);

    const auto requests = server.requestLines();
    // Even for failed fetches the request must have reached the server, so each case also checks
    // the path that was asked for.
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.front(), "GET /product_versions/Quorvel.txt HTTP/1.1");
}

INSTANTIATE_TEST_SUITE_P (
    LocalServer,
    VersionFetch,
    testing::Values (
        FetchCase { "same version", { 200, "1.0.8\n" }, upToDate },
        FetchCase { "newer version", { 200, "1.0.9" }, newerAvailable },
        FetchCase { "older version", { 200, "0.9.9" }, notYetReleased },
        FetchCase { "text that is no version", { 200, notFoundPage }, notYetReleased },
        // An error status is the server's word, not the version file's, whatever its body says.
        FetchCase { "not found", { 404, notFoundPage }, notRetrieved },
        FetchCase { "server error with a version in its body", { 500, "1.0.9" }, notRetrieved },
        FetchCase { "empty file", { 200, "" }, notRetrieved },
        FetchCase { "reply far longer than a version file", { 200, "1.0.9" + std::string (1024 * 1024, 'x') }, notRetrieved },
        FetchCase { "reply cut short", { 200, "1.0.9 is the newest", false, true }, notRetrieved },
        FetchCase { "server that answers too late", { 200, "1.0.9", true }, notRetrieved }),
    [] (const auto& info)
    {
        // Spaces become underscores so that each case name can serve as a gtest parameter name.
        return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString();
    });

TEST (VersionFetch, LongestAcceptedReplyIsRead)
{
    // The reply is exactly `maxReplyBytes` long: 5 bytes of "1.0.9" followed by `maxReplyBytes` -
    // 5 spaces.
    LocalWebServer server ({ 200, "1.0.9" + std::string ((size_t) VersionCheck::maxReplyBytes - 5, ' ') });
    ASSERT_TRUE (server.isListening());

    const auto fetched = VersionCheck::fetchVersionText (VersionCheck::versionFileUrl (server.address()), 1000);
    // A reply of exactly the limit is read in full and kept whole, whereas the 1 MB reply above it
    // ends up not retrieved.
    EXPECT_EQ (fetched.length(), VersionCheck::maxReplyBytes);
    EXPECT_EQ (VersionCheck::compare (fetched, AppInfo::version()), VersionCheck::Outcome::newerAvailable);
}

TEST (VersionFetch, PortWhereNothingListensIsNotRetrieved)
{
    int freePort = 0;

    {
        // The probe takes a free port and releases it when this scope closes, so that nothing
        // listens on it during the fetch.
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        freePort = probe.getBoundPort();
    }

    const auto fetched = VersionCheck::fetchVersionText (VersionCheck::versionFileUrl ("http://127.0.0.1:" + juce::String (freePort)), 1000);
    // A failed connection gives empty text, which `compare` reports as not retrieved.
    EXPECT_TRUE (fetched.isEmpty()) << fetched;
    EXPECT_EQ (VersionCheck::messageFor (VersionCheck::compare (fetched, AppInfo::version())), notRetrieved);
}
} // namespace
