/*
 * Starts the built program on a virtual display with a temporary home, with its HTTPS traffic sent
 * to a proxy the test listens on. The test opens the About page and checks from a screenshot that
 * the page shows its headings, text and link. It then clicks the version check and reads the
 * request the program makes. Hanging up makes the check fail, and the test confirms that a
 * "Version check" box with a warning icon appears. Finally it stops the program with SIGTERM and
 * expects a clean exit.
 */
#include "AppInfo.h"
#include "AppRunner.h"
#include "WindowLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace rig;

namespace
{
/** How many pixels of the area pass the test. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& matches)
{
    int count = 0;

    // Scans the area row by row and calls matches once for each pixel.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (matches (image.getPixelAt (x, y)))
                ++count;

    return count;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    // Only red, green and blue are compared, each within the tolerance; alpha is ignored. For
    // example, 0xff4aa2cb is near 0xff42a2cb with a tolerance of 8, since only red differs, by
    // exactly 8.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST (AboutPage, ShowsCreditsAndAnswersTheVersionCheckWithoutARealSite)
{
    // The window at its first start (no window manager: the content starts at 0, 0).
    const auto window = WindowLayout::firstStartWindow();
    // Both the click point and the page layout come from the same functions the program uses,
    // computed for the first-start size the program opens at.
    const auto aboutTab = WindowLayout::tabButton (window, WindowLayout::Page::about).getCentre();
    const auto aboutPage = WindowLayout::aboutPage (WindowLayout::page (window));
    // The text area is shrunk so its border is not counted, and the link row is grown so
    // anti-aliased edges of the link are counted.
    const auto textArea = aboutPage.text.reduced (1, 2);
    const auto linkRow = aboutPage.websiteLink.expanded (1, 2);

    ASSERT_TRUE (builtProgram().existsAsFile()) << builtProgram().getFullPathName();
    TemporaryHome home;
    XvfbServer display;
    ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";

    // The program's web requests go through a proxy of the test's own, which sees what the
    // check asks for and refuses it; no name server is asked about the reserved host.
    juce::StreamingSocket proxy;
    // Port 0 lets the system pick a free port, which getBoundPort reads back for the proxy
    // address.
    ASSERT_TRUE (proxy.createListener (0, "127.0.0.1"));
    const auto proxyAddress = "http://127.0.0.1:" + std::to_string (proxy.getBoundPort());
    // The check's address uses https, so https_proxy and all_proxy both name the listener;
    // no_proxy and NO_PROXY are passed as std::nullopt rather than given a value.
    AppRunner app (home, display, { { "https_proxy", proxyAddress }, { "all_proxy", proxyAddress }, { "no_proxy", std::nullopt }, { "NO_PROXY", std::nullopt } });
    ASSERT_TRUE (app.start());
    ASSERT_FALSE (app.waitForWindow().empty()) << app.outputFile().loadFileAsString();

    ASSERT_TRUE (app.clickAt (aboutTab.x, aboutTab.y));
    sleepFor (600); // the text is filled 100 ms after the page is built

    screenshotFolder().createDirectory();
    const auto pageShot = screenshotFolder().getChildFile ("about-page.png");
    ASSERT_TRUE (app.screenshot (pageShot));
    const auto page = juce::ImageFileFormat::loadFrom (pageShot);
    // 840 is the first-start width, so the layout's coordinates apply to the screenshot directly.
    ASSERT_EQ (page.getWidth(), 840);

    const juce::Colour heading (0xff42a2cb), body (0xffe0e0e0);
    EXPECT_GT (countPixels (page, textArea, [&] (auto c)
                            { return near (c, heading, 8); }),
               200)
        << "the blue headings are shown";
    EXPECT_GT (countPixels (page, textArea, [&] (auto c)
                            { return near (c, body, 8); }),
               2000)
        << "the credits text is shown";
    EXPECT_GT (countPixels (page, linkRow, [] (auto c)
                            { return near (c, juce::Colours::lightblue, 24); }),
               20)
        << "the link is shown";

    // The check cannot reach the site and says so.
    ASSERT_TRUE (app.clickAt (aboutPage.checkVersionButton.getCentreX(), aboutPage.checkVersionButton.getCentreY()));

    // A result of 1 means a connection is waiting on the listener within 15 seconds.
    ASSERT_EQ (proxy.waitUntilReady (true, 15000), 1) << "the check made no request";
    {
        std::unique_ptr<juce::StreamingSocket> request { proxy.waitForNextConnection() };
        ASSERT_NE (request, nullptr);
        std::string received;
        char buffer[512];

        // Reading stops at the blank line that ends the request headers, after 5 seconds without
        // data, or when a read returns nothing.
        while (received.find ("\r\n\r\n") == std::string::npos && request->waitUntilReady (true, 5000) == 1)
        {
            const auto count = request->read (buffer, (int) sizeof (buffer), false);

            if (count <= 0)
                break;

            received.append (buffer, (size_t) count);
        }

        const auto host = AppInfo::websiteHost().toStdString();
        // CONNECT to port 443 is how a client asks a proxy for a tunnel to an HTTPS site; only the
        // first line is compared.
        EXPECT_EQ (received.substr (0, received.find ("\r\n")), "CONNECT " + host + ":443 HTTP/1.1")
            << "the check asks the maker's site over TLS";
    } // the proxy hangs up: the site cannot be reached
    // Polls every 100 ms for up to 15 seconds for a visible window whose name is exactly "Version
    // check"; it is found when xdotool exits with 0 and prints something.
    const auto boxFound = waitUntil ([&]
                                     {
        const auto found = runCommand ({ "xdotool", "search", "--onlyvisible", "--name", "^Version check$" }, { { "DISPLAY", display.display() } });
        return found.exitCode == 0 && ! juce::String (found.output).trim().isEmpty(); },
                                     15000,
                                     100);
    ASSERT_TRUE (boxFound) << "no \"Version check\" box appeared";

    sleepFor (300);
    const auto boxShot = screenshotFolder().getChildFile ("about-version-check.png");
    // The old file is deleted first, so a failed capture cannot leave an earlier screenshot to be
    // loaded.
    boxShot.deleteFile();
    // The whole root window is captured, because the box is a window of its own.
    ASSERT_EQ (runCommand ({ "import", "-window", "root", boxShot.getFullPathName().toStdString() }, { { "DISPLAY", display.display() } }).exitCode, 0);
    const auto screen = juce::ImageFileFormat::loadFrom (boxShot);
    ASSERT_TRUE (screen.isValid());

    // The warning icon is red; the information icon, shown only when up to date, is blue.
    const auto reddish = countPixels (screen, screen.getBounds(), [] (auto c)
                                      { return c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60; });
    // A pixel counts as reddish when its red exceeds both green and blue by more than 60.
    EXPECT_GT (reddish, 500) << "the answer carries the warning icon";

    // SIGTERM is expected to end the program normally, with exit code 0.
    const auto exitCode = app.quitWithSignal (SIGTERM);
    ASSERT_TRUE (exitCode.has_value());
    EXPECT_EQ (*exitCode, 0);
}
} // namespace
