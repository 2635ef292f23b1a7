#include "AppRunner.h"
#include "WindowLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace rig;

namespace
{
// The main page of the window at its first start, in window coordinates.
const auto mainPage = WindowLayout::mainPage (WindowLayout::page (WindowLayout::firstStartWindow()));
const auto resultPanel = WindowLayout::resultPanel (mainPage.resultPanel);

/** The process id of a private JACK server, found by its unique name. */
int serverProcessId (const JackServer& server)
{
    std::error_code error;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
    {
        const auto pid = entry.path().filename().string();

        if (pid.find_first_not_of ("0123456789") != std::string::npos)
            continue;

        std::ifstream file (entry.path() / "cmdline");
        std::string commandLine ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        std::replace (commandLine.begin(), commandLine.end(), '\0', ' ');

        if (commandLine.rfind ("jackd ", 0) == 0 && commandLine.find (" " + server.name() + " ") != std::string::npos)
            return std::stoi (pid);
    }

    return -1;
}

struct Pixels
{
    juce::Image image;

    float brightest (juce::Rectangle<int> area) const
    {
        float best = 0.0f;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, image.getPixelAt (x, y).getBrightness());

        return best;
    }

    /** Rows of the area with a dark pixel: text in a white label. */
    int inkRows (juce::Rectangle<int> area) const
    {
        int rows = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                {
                    ++rows;
                    break;
                }
            }
        }

        return rows;
    }

    /** An enabled text button is light; a disabled one is drawn half transparent over the page. */
    bool buttonLooksEnabled (juce::Rectangle<int> button) const
    {
        return image.getPixelAt (button.getX() + 8, button.getCentreY()).getBrightness() > 0.7f;
    }
};

/** The panel's labels, a pixel inside their edges. */
const auto rtlSamplesArea = resultPanel.rtlSamples.reduced (2);
const auto reportedLatencyArea = resultPanel.reportedLatency.reduced (2);

/** The device selector's first rows. */
const auto selectorTop = mainPage.deviceSelector.withSize (400, 40);

class MainPageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (builtProgram().existsAsFile()) << builtProgram().getFullPathName();
        ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
    }

    std::unique_ptr<AppRunner> launch (EnvironmentChanges extra)
    {
        auto app = std::make_unique<AppRunner> (home, display, std::move (extra));

        if (! app->start() || app->waitForWindow().empty())
        {
            ADD_FAILURE() << "no window; program output:\n"
                          << app->outputFile().loadFileAsString();
            return nullptr;
        }

        return app;
    }

    Pixels screenshot (AppRunner& app, const char* name)
    {
        const auto file = screenshotFolder().getChildFile (name);
        EXPECT_TRUE (app.screenshot (file)) << name;
        return { juce::ImageFileFormat::loadFrom (file) };
    }

    juce::String debugLog() const { return home.debugLog().loadFileAsString(); }
    juce::String archiveText() const { return home.programFolder().getChildFile ("Log table data archive.xml").loadFileAsString(); }

    bool waitForLog (const juce::String& text, int timeoutMs = 15000) const
    {
        return waitUntil ([&]
                          { return debugLog().contains (text); },
                          timeoutMs,
                          50);
    }

    /** The "measured RTL" figures of the debug log, in order. */
    std::vector<int> measuredFigures() const
    {
        std::vector<int> figures;

        for (const auto& line : juce::StringArray::fromLines (debugLog()))
            if (line.contains ("measured RTL = "))
                figures.push_back (line.fromLastOccurrenceOf ("measured RTL = ", false, false).getIntValue());

        return figures;
    }

    /** The number of correlation peaks of each measurement: one when the loop carried the
        pattern cleanly. */
    std::vector<int> correlationPeakCounts() const
    {
        std::vector<int> counts;

        for (const auto& line : juce::StringArray::fromLines (debugLog()))
            if (line.contains ("number of peaks = "))
                counts.push_back (line.fromLastOccurrenceOf ("number of peaks = ", false, false).getIntValue());

        return counts;
    }

    static void quit (AppRunner& app)
    {
        const auto exitCode = app.quitWithSignal (SIGTERM);
        ASSERT_TRUE (exitCode.has_value()) << "the program did not end";
        EXPECT_EQ (*exitCode, 0) << app.outputFile().loadFileAsString();
    }

    TemporaryHome home;
    XvfbServer display;
};

//==============================================================================
TEST_F (MainPageTest, ShowsTheSpinnerUntilTheDeviceIsOpenThenTheReadyPage)
{
    JackServer server (48000, 256);
    ASSERT_TRUE (server.isRunning());
    const auto serverPid = serverProcessId (server);
    ASSERT_GT (serverPid, 0);

    // A frozen server keeps the start-up thread waiting in the device scan: the page stays in
    // its initialising state for as long as the test wants to look at it.
    ASSERT_EQ (::kill (serverPid, SIGSTOP), 0);
    auto app = launch (server.environment());

    if (app == nullptr)
    {
        ::kill (serverPid, SIGCONT);
        return;
    }

    sleepFor (1000);
    const auto initialising = screenshot (*app, "main-page-initialising.png");
    ::kill (serverPid, SIGCONT);

    ASSERT_TRUE (initialising.image.isValid());
    EXPECT_GT (initialising.brightest (mainPage.spinner), 0.6f) << "the spinner is drawn";
    EXPECT_GT (initialising.brightest (mainPage.initialisingText.withSizeKeepingCentre (90, 97)), 0.4f) << "\"Initialising device...\" in grey";
    EXPECT_LT (initialising.brightest (selectorTop), 0.3f) << "no device selector yet";
    // Left of the values, between two rows of captions.
    const auto insideTheBox = mainPage.resultPanel.getTopLeft() + juce::Point<int> (40, 140);
    EXPECT_EQ (initialising.image.getPixelAt (insideTheBox.x, insideTheBox.y).getARGB(), 0xff202020u) << "the panel's box";
    EXPECT_FALSE (initialising.buttonLooksEnabled (mainPage.measureButton));
    EXPECT_FALSE (initialising.buttonLooksEnabled (mainPage.nextSampleRateButton));

    ASSERT_TRUE (waitForLog ("RTL: Audio Device about to start or restart")) << debugLog();
    sleepFor (1000);
    const auto ready = screenshot (*app, "main-page-ready.png");
    ASSERT_TRUE (ready.image.isValid());
    EXPECT_GT (ready.brightest (selectorTop), 0.6f) << "the device selector is shown";
    EXPECT_TRUE (ready.buttonLooksEnabled (mainPage.measureButton));
    EXPECT_TRUE (ready.buttonLooksEnabled (mainPage.nextSampleRateButton));
    EXPECT_EQ (ready.inkRows (rtlSamplesArea), 0) << "the panel's labels are empty";
    EXPECT_EQ (ready.inkRows (reportedLatencyArea), 0);

    quit (*app);
}

TEST_F (MainPageTest, ChangingTheRateWithoutADeviceSaysSo)
{
    const auto emptyAlsaConfig = home.path().getChildFile ("empty-alsa.conf");
    emptyAlsaConfig.replaceWithText ({});
    auto app = launch ({ { "ALSA_CONFIG_PATH", emptyAlsaConfig.getFullPathName().toStdString() } });
    ASSERT_NE (app, nullptr);

    // With no server and no sound card the start-up opens nothing, but the page becomes ready.
    sleepFor (1500);
    auto windowsNamedQuorvel = [this]
    {
        const auto found = runCommand ({ "xdotool", "search", "--onlyvisible", "--name", "^Quorvel$" }, { { "DISPLAY", display.display() } });
        auto ids = juce::StringArray::fromLines (juce::String (found.output).trim());
        ids.removeEmptyStrings();
        return ids.size();
    };
    ASSERT_EQ (windowsNamedQuorvel(), 1);

    ASSERT_TRUE (app->clickAt (mainPage.nextSampleRateButton.getCentreX(), mainPage.nextSampleRateButton.getCentreY()));
    EXPECT_TRUE (waitUntil ([&]
                            { return windowsNamedQuorvel() == 2; },
                            5000,
                            100))
        << "a message box titled \"Quorvel\" appears";

    const auto shot = screenshotFolder().getChildFile ("main-page-no-device-box.png");
    EXPECT_EQ (runCommand ({ "import", "-window", "root", shot.getFullPathName().toStdString() }, { { "DISPLAY", display.display() } }).exitCode, 0);

    app->process().sendSignal (SIGKILL); // the box is modal: this test only looks at it
    app->process().waitForExit (5000);
}

TEST_F (MainPageTest, MeasureRtlThroughALoopOfKnownDelay)
{
    constexpr int delay = 300;
    JackServer server (48000, 256, true);
    ASSERT_TRUE (server.isRunning());

    auto app = launch (server.environment());
    ASSERT_NE (app, nullptr);
    ASSERT_TRUE (waitForLog ("RTL: Audio Device about to start or restart")) << debugLog();

    JackDelayClient::Options options;
    options.delay = delay;
    JackDelayClient loop (server, options);
    ASSERT_TRUE (loop.isReady());

    // The loop goes beside the program's own connections to the system ports, which keep the
    // latencies the device reports and so the engine's search window.
    ASSERT_TRUE (waitUntil ([&]
                            {
        const auto ports = server.ports();
        return std::find (ports.begin(), ports.end(), "Quorvel:in_1") != ports.end(); },
                            5000,
                            50));
    ASSERT_TRUE (server.connect ("Quorvel:out_1", loop.inputPort()));
    ASSERT_TRUE (server.connect (loop.outputPort(), "Quorvel:in_1"));
    sleepFor (800); // the page becomes ready and the device learns of its new connections

    const auto expected = delay + server.period();
    const auto shotFile = screenshotFolder().getChildFile ("main-page-measured.png");
    auto validFigureShown = false;
    size_t clicks = 0;

    // A second click only measures if the first measurement gave the controls back. The dummy
    // backend misses a deadline now and then on a busy machine, and a measurement with an
    // xrun is rightly shown as invalid: click on until the panel shows a valid figure.
    while (clicks < 2 || (! validFigureShown && clicks < 10))
    {
        ++clicks;
        app->dismissAlerts(); // a glitched attempt leaves its warning box up, which takes all clicks
        ASSERT_TRUE (app->clickAt (mainPage.measureButton.getCentreX(), mainPage.measureButton.getCentreY()));
        ASSERT_TRUE (waitUntil ([&]
                                { return measuredFigures().size() >= clicks; },
                                15000,
                                100))
            << "click " << clicks << " did not measure:\n"
            << debugLog();

        // On a loaded machine the recording can come back smeared without an xrun having been
        // reported to the program by the time it was full (seen once in some thirty runs with
        // a busy loop beside the tests: four correlation peaks, one sample off). Such a result
        // is marked suspect by its peaks; a clean correlation must give the exact figure.
        const auto cleanLoop = correlationPeakCounts().back() == 1;

        if (cleanLoop)
            EXPECT_EQ (measuredFigures().back(), expected) << debugLog();

        sleepFor (500);

        ASSERT_TRUE (app->screenshot (shotFile));
        const Pixels after { juce::ImageFileFormat::loadFrom (shotFile) };
        ASSERT_TRUE (after.image.isValid());
        EXPECT_GE (after.inkRows (reportedLatencyArea), 8) << "the panel shows the reported latency again";
        EXPECT_TRUE (after.buttonLooksEnabled (mainPage.measureButton)) << "\"Measure RTL\" is enabled again";
        validFigureShown = after.inkRows (rtlSamplesArea) >= 8 && cleanLoop;
    }

    EXPECT_EQ (measuredFigures().size(), clicks) << "one measurement per click";
    EXPECT_TRUE (validFigureShown) << "no valid measurement in " << clicks << " clicks";

    quit (*app);
}
TEST_F (MainPageTest, ResetDuringAnExtendedMeasurementEndsItAndTheNextOneIsExact)
{
    constexpr int delay = 300;
    JackServer server (48000, 256, true);
    ASSERT_TRUE (server.isRunning());

    auto app = launch (server.environment());
    ASSERT_NE (app, nullptr);
    ASSERT_TRUE (waitForLog ("RTL: Audio Device about to start or restart")) << debugLog();

    JackDelayClient::Options options;
    options.delay = delay;
    JackDelayClient loop (server, options);
    ASSERT_TRUE (loop.isReady());

    const auto connectLoop = [&]
    {
        return waitUntil ([&]
                          {
            const auto ports = server.ports();
            return std::find (ports.begin(), ports.end(), "Quorvel:in_1") != ports.end()
                && server.connect ("Quorvel:out_1", loop.inputPort())
                && server.connect (loop.outputPort(), "Quorvel:in_1"); },
                          5000,
                          50);
    };
    ASSERT_TRUE (connectLoop());
    sleepFor (800);

    // Five seconds of recording, cut short by the reset a second in.
    ASSERT_TRUE (app->clickAt (mainPage.extButton.getCentreX(), mainPage.extButton.getCentreY()));
    sleepFor (200);
    ASSERT_TRUE (app->clickAt (mainPage.measureButton.getCentreX(), mainPage.measureButton.getCentreY()));
    sleepFor (1000);
    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (app->clickAt (mainPage.resetDeviceButton.getCentreX(), mainPage.resetDeviceButton.getCentreY()));

    ASSERT_TRUE (waitForLog ("during test", 3000)) << "the reset did not end the measurement:\n"
                                                   << debugLog();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u) << "it ended with the recording, not with the reset";
    EXPECT_TRUE (measuredFigures().empty()) << debugLog();
    EXPECT_TRUE (waitUntil ([&]
                            { return archiveText().contains ("deviceRestarted=\"1\"")
                                     || archiveText().contains ("deviceStopped=\"1\""); },
                            3000,
                            50))
        << "one flagged row:\n"
        << archiveText();

    // The reset reopened the device with its system connections only; the box is modal.
    app->dismissAlerts();
    ASSERT_TRUE (connectLoop());
    ASSERT_TRUE (app->clickAt (mainPage.extButton.getCentreX(), mainPage.extButton.getCentreY()));
    sleepFor (800);

    const auto expected = delay + server.period();
    size_t clicks = 0;

    // A measurement an xrun spoilt is clicked again, as in the test above.
    while (clicks < 5)
    {
        ++clicks;
        app->dismissAlerts();
        ASSERT_TRUE (app->clickAt (mainPage.measureButton.getCentreX(), mainPage.measureButton.getCentreY()));
        ASSERT_TRUE (waitUntil ([&]
                                { return measuredFigures().size() >= clicks; },
                                15000,
                                100))
            << debugLog();

        if (correlationPeakCounts().back() == 1)
            break;
    }

    EXPECT_EQ (measuredFigures().back(), expected) << debugLog();
    quit (*app);
}
} // namespace
