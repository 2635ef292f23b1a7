/*
 * End-to-end tests that run the built program on a private X display and JACK server, feed its
 * first output back to its first input through a delay client, and click "Measure RTL". Results
 * are read from two places: counted lines of the debug log and the newest row of the XML archive.
 * SetUp only returns once the log shows the device starting, so every test can close a loop at
 * once. `closeLoop` must come before `measure`, and `newestRow` is read after `measure` has seen
 * its log line.
 */
#include "AppRunner.h"
#include "WindowLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <csignal>

using namespace rig;

namespace
{
// Taken once from the first-start layout, so every click assumes the window still has that size
// and page.
const auto measureButtonCentre = WindowLayout::mainPage (WindowLayout::page (WindowLayout::firstStartWindow())).measureButton.getCentre();

/** The real program on a JACK loop of a chosen delay, which may drop or repeat one sample while
    the pattern comes back and tell nobody. */
class ProgramOnAJackLoop : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (builtProgram().existsAsFile()) << builtProgram().getFullPathName();
        ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
        ASSERT_TRUE (server.isRunning());

        app = std::make_unique<AppRunner> (home, display, server.environment());
        ASSERT_TRUE (app->start() && ! app->waitForWindow().empty()) << app->outputFile().loadFileAsString();
        // The device-start line shows the audio device is open; a click before it would find the
        // page not ready to measure.
        ASSERT_TRUE (waitUntil ([&]
                                { return debugLog().contains ("RTL: Audio Device about to start or restart"); },
                                15000,
                                50))
            << debugLog();
    }

    void TearDown() override
    {
        // The delay client is destroyed before the program is signalled, so its ports go while the
        // server still serves the program.
        loop = nullptr;

        if (app != nullptr)
            app->quitWithSignal (SIGTERM);
    }

    /** A loop of `delay` samples beside the program's system connections, which keep the
        reported latency and so the search window. */
    void closeLoop (int delay, int slipDirection = 0, int slipAt = 0)
    {
        // Releasing the old client first keeps at most one loop connected; the counter gives each
        // new client its own name, such as loop_1 then loop_2.
        loop = nullptr;
        JackDelayClient::Options options;
        options.delay = delay;
        options.slipDirection = slipDirection;
        options.slipAt = slipAt;
        options.name = "loop_" + std::to_string (++loopsMade);
        loop = std::make_unique<JackDelayClient> (server, options);
        ASSERT_TRUE (loop->isReady());
        ASSERT_TRUE (server.connect ("Quorvel:out_1", loop->inputPort()));
        ASSERT_TRUE (server.connect (loop->outputPort(), "Quorvel:in_1"));
        // A pause so the device learns of its new connections before the first click.
        sleepFor (500);
    }

    juce::String debugLog() const { return home.debugLog().loadFileAsString(); }

    int linesWith (const juce::String& text) const { return home.debugLogLinesWith (text); }

    /** The archive's newest row (ISO times of one run sort as text). */
    std::unique_ptr<juce::XmlElement> newestRow() const
    {
        // Stays null when the archive is missing, unparsable or has no ROWS element.
        std::unique_ptr<juce::XmlElement> newest;

        if (const auto archive = juce::parseXML (home.programFolder().getChildFile ("Log table data archive.xml")))
            if (auto* rowsElement = archive->getChildByName ("ROWS"))
                for (auto* row : rowsElement->getChildIterator())
                    if (newest == nullptr || row->getStringAttribute ("dateTime") > newest->getStringAttribute ("dateTime"))
                        newest = std::make_unique<juce::XmlElement> (*row);

        return newest;
    }

    int windowsNamed (const std::string& title) const
    {
        // Anchoring the title with ^ and $ counts only windows with exactly that title; with no
        // match the output is empty and the count is 0.
        const auto found = runCommand ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }, { { "DISPLAY", display.display() } });
        auto ids = juce::StringArray::fromLines (juce::String (found.output).trim());
        ids.removeEmptyStrings();
        return ids.size();
    }

    /** Clicks "Measure RTL" and waits for the measurement's line in the log. */
    void measure()
    {
        // Counted before the click, so only a line this measurement adds ends the wait.
        const auto before = linesWith ("number of peaks = ");
        // An open alert box takes all clicks, so it goes before the button is pressed.
        app->dismissAlerts();
        ASSERT_TRUE (app->clickAt (measureButtonCentre.x, measureButtonCentre.y));
        ASSERT_TRUE (waitUntil ([&]
                                { return linesWith ("number of peaks = ") > before; },
                                15000,
                                50))
            << debugLog();
        // A short pause after the log line before callers read the archive or the screen.
        sleepFor (300);
    }

    TemporaryHome home;
    XvfbServer display;
    JackServer server { 48000, 256, true };
    std::unique_ptr<AppRunner> app;
    std::unique_ptr<JackDelayClient> loop;
    int loopsMade = 0;
};

TEST_F (ProgramOnAJackLoop, ADroppedSampleInsideThePatternIsAGlitchAndOneAfterItIsNot)
{
    constexpr int delay = 300;
    // The measured figure is the loop's delay plus one server period; with a 256-sample period
    // that is 300 + 256 = 556.
    const auto exact = delay + server.period();
    const juce::String slipLine ("delay stepped inside the returned pattern");

    // A one-sample drop at sample 97 lands while the pattern is coming back.
    closeLoop (delay, -1, 97);

    // The dummy backend may miss a deadline on a busy machine: an attempt its xrun spoilt says
    // nothing of the slip, so click until one shows the slip.
    for (int click = 0; click < 5 && linesWith (slipLine) == 0; ++click)
        measure();

    ASSERT_EQ (linesWith (slipLine), 1) << debugLog();
    const auto row = newestRow();
    ASSERT_NE (row, nullptr);
    const auto& flagged = *row;
    // The slip is reported as an xrun, so the row is invalid and suspect, with -1 for the latency.
    EXPECT_EQ (flagged.getIntAttribute ("xRunOccurred"), 1) << flagged.toString();
    EXPECT_EQ (flagged.getIntAttribute ("validMeasurement"), 0);
    EXPECT_EQ (flagged.getIntAttribute ("suspectResult"), 1);
    EXPECT_EQ (flagged.getIntAttribute ("latencySamples"), -1);
    // The glitch also raises its warning box, found by its exact title.
    EXPECT_TRUE (waitUntil ([&]
                            { return windowsNamed ("Buffer under/overrun detected") == 1; },
                            3000,
                            100))
        << "its warning box";

    // The same slip long after the pattern leaves the measurement alone: exact.
    closeLoop (delay, -1, 20000);
    auto lastFigure = -1;

    for (int click = 0; click < 5 && lastFigure != exact; ++click)
    {
        measure();
        const auto newest = newestRow();
        ASSERT_NE (newest, nullptr);
        // An invalid row counts as -1, so the loop clicks again until a valid exact figure or five
        // clicks.
        lastFigure = newest->getIntAttribute ("validMeasurement") == 1 ? newest->getIntAttribute ("latencySamples") : -1;
    }

    EXPECT_EQ (lastFigure, exact) << debugLog();
    // The slip count is still the one from the first loop: the late slip raised no new line.
    EXPECT_EQ (linesWith (slipLine), 1) << "no slip found where there was none";
}

TEST_F (ProgramOnAJackLoop, AReturnBeyondTheWindowIsNamedThenMeasuredWithTheWholeRecordingSearched)
{
    // The server's system ports report 768 samples: the window ends near 4039, the loop returns later.
    constexpr int delay = 3800;
    // With a 256-sample period the loop returns at 3800 + 256 = 4056, past the window's end near
    // 4039.
    const auto exact = delay + server.period();
    const auto window = WindowLayout::firstStartWindow();
    const auto signalTab = WindowLayout::tabButton (window, WindowLayout::Page::signal).getCentre();
    const auto mainTab = WindowLayout::tabButton (window, WindowLayout::Page::main).getCentre();
    const auto wholeRecording = WindowLayout::signalPage (WindowLayout::page (window)).wholeRecordingToggle.getCentre();
    // The expected line quotes the exact figure, so finding it also checks where the return was
    // found.
    const juce::String named ("Strongest return at " + juce::String (exact) + " samples, beyond the search window");

    closeLoop (delay);

    for (int click = 0; click < 5 && linesWith (named) == 0; ++click)
        measure();

    ASSERT_EQ (linesWith (named), 1) << debugLog();
    auto row = newestRow();
    ASSERT_NE (row, nullptr);
    // A return outside the window is named in the log but not accepted as a measurement.
    EXPECT_EQ (row->getIntAttribute ("validMeasurement"), 0) << row->toString();
    EXPECT_EQ (row->getIntAttribute ("latencySamples"), -1);
    EXPECT_TRUE (waitUntil ([&]
                            { return windowsNamed ("Couldn't reliably detect test signal") == 1; },
                            3000,
                            100))
        << "its warning box";
    // The warning box is modal and would swallow the tab clicks that follow.
    app->dismissAlerts();

    // The choice on the Signal page; the next measurement searches the whole recording.
    ASSERT_TRUE (app->clickAt (signalTab.x, signalTab.y));
    // Each pause lets a page switch or toggle take effect before the next click.
    sleepFor (400);
    ASSERT_TRUE (app->clickAt (wholeRecording.x, wholeRecording.y));
    sleepFor (300);
    ASSERT_TRUE (app->clickAt (mainTab.x, mainTab.y));
    sleepFor (400);

    auto figure = -1;

    for (int click = 0; click < 5 && figure != exact; ++click)
    {
        measure();
        row = newestRow();
        ASSERT_NE (row, nullptr);
        figure = row->getIntAttribute ("validMeasurement") == 1 ? row->getIntAttribute ("latencySamples") : -1;
    }

    ASSERT_EQ (figure, exact) << debugLog();
    // Even when exact, a whole-recording result is marked suspect, and its notes say how it was
    // found.
    EXPECT_EQ (row->getIntAttribute ("suspectResult"), 1) << row->toString();
    EXPECT_TRUE (row->getStringAttribute ("notes").contains ("Whole recording searched")) << row->toString();

    app->dismissAlerts();
    ASSERT_TRUE (app->clickAt (signalTab.x, signalTab.y));
    sleepFor (500);
    // The screenshot records the Signal page with the toggle left on.
    const auto shot = screenshotFolder().getChildFile ("signal-page-whole-recording.png");
    EXPECT_TRUE (app->screenshot (shot)) << shot.getFullPathName();
}
} // namespace
