/*
 * End-to-end tests that start the built program on a virtual X display with a throwaway home
 * folder, then check what it shows and leaves on disk: window geometry and screenshot pixels, the
 * debug log, the desktop entry and icon, the window state kept in its settings file,
 * single-instance start, a read-only program folder, log trimming, a redirected configuration
 * folder and a JACK server dying. Every test gets a fresh TemporaryHome and XvfbServer from the
 * fixture; SetUp refuses to run without the program or the display. launch starts the program and
 * waits for its window, and quit ends it with SIGTERM expecting exit code 0. savedWindowState and
 * writeSettingsValue read and seed the settings entry, so a test can plant stored state before
 * launch and inspect what was saved after quit.
 */
#include "AppRunner.h"
#include "BinaryData.h"
#include "WindowLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace rig;

namespace
{
// The banner line that frames the log: the start check and the shutdown check both build their
// expected text from these 58 asterisks.
const juce::String asterisks = juce::String::repeatedString ("*", 58);

/** The window element the program keeps under the key "Quorvel" in its settings file. */
std::unique_ptr<juce::XmlElement> savedWindowState (const TemporaryHome& home)
{
    // A missing or unparsable settings file gives null here, and so no state.
    const auto settings = juce::parseXML (home.settingsFile());

    if (settings == nullptr)
        return nullptr;

    // Only the first VALUE named "Quorvel" counts; the loop returns on it whatever it holds.
    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
    {
        if (value->getStringAttribute ("name") != "Quorvel")
            continue;

        // The state may be kept as a nested element or as XML text inside the "val" attribute; the
        // nested form wins, and unparsable text gives null.
        if (auto* child = value->getFirstChildElement())
            return std::make_unique<juce::XmlElement> (*child);

        return juce::parseXML (value->getStringAttribute ("val"));
    }

    return nullptr;
}

void writeSettingsValue (const TemporaryHome& home, const juce::String& value)
{
    // A whole new settings document with the single entry replaces any earlier file; the state
    // goes in as "val" text, the second form savedWindowState reads.
    juce::XmlElement properties ("PROPERTIES");
    auto* entry = properties.createNewChildElement ("VALUE");
    entry->setAttribute ("name", "Quorvel");
    entry->setAttribute ("val", value);
    // The folder may not exist yet in a fresh home, and writeTo cannot create it.
    home.settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (properties.writeTo (home.settingsFile()));
}

class QuorvelAppTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (builtProgram().existsAsFile()) << builtProgram().getFullPathName();
        ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
    }

    /** Starts the program and waits for its window. */
    std::unique_ptr<AppRunner> launch (EnvironmentChanges extra = {})
    {
        // extra carries added environment variables, such as the JACK server's, into the program's
        // process.
        auto app = std::make_unique<AppRunner> (home, display, std::move (extra));

        // An empty window list means no window appeared; the caller gets null and stops on its
        // ASSERT_NE.
        if (! app->start() || app->waitForWindow().empty())
        {
            ADD_FAILURE() << "no window; program output:\n"
                          << app->outputFile().loadFileAsString();
            return nullptr;
        }

        return app;
    }

    /** Quits through SIGTERM and expects a clean exit. */
    static void quit (AppRunner& app)
    {
        // No value means the program was still running when quitWithSignal gave up.
        const auto exitCode = app.quitWithSignal (SIGTERM);
        ASSERT_TRUE (exitCode.has_value()) << "the program did not end after SIGTERM";
        EXPECT_EQ (*exitCode, 0) << app.outputFile().loadFileAsString();
    }

    TemporaryHome home;
    XvfbServer display;
};

TEST_F (QuorvelAppTest, FirstStartShowsDefaultWindowAndWritesLogAndDesktopFiles)
{
    auto app = launch();
    ASSERT_NE (app, nullptr);

    const auto geometry = app->windowGeometry();
    ASSERT_TRUE (geometry.has_value());
    // The centring checks imply a 1280 by 1024 display: x is (1280 - 840) / 2 = 220 and y is (1024
    // - 640) / 2 = 192.
    EXPECT_EQ (geometry->width, 840);
    EXPECT_EQ (geometry->height, 640);
    EXPECT_EQ (geometry->x, (1280 - 840) / 2) << "centred";
    EXPECT_EQ (geometry->y, (1024 - 640) / 2) << "centred";

    // Let the device start-up and the first paints happen before the picture is taken.
    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    screenshotFolder().createDirectory();
    const auto shotFile = screenshotFolder().getChildFile ("first-start.png");
    ASSERT_TRUE (app->screenshot (shotFile));
    const auto shot = juce::ImageFileFormat::loadFrom (shotFile);
    // A width of 840 shows the picture holds just the window, so WindowLayout's coordinates map
    // straight onto its pixels.
    ASSERT_EQ (shot.getWidth(), 840);

    // The title is drawn with a gradient from grey at its left to white further right, and
    // the front tab's caption is opaque white.
    auto brightestIn = [&shot] (juce::Rectangle<int> area)
    {
        // Brightness runs from 0 to 1; the lambda keeps the largest over every pixel of the area.
        float best = 0.0f;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, shot.getPixelAt (x, y).getBrightness());

        return best;
    };

    const auto window = WindowLayout::firstStartWindow();
    const auto title = WindowLayout::title (window).withTrimmedTop (2);
    // The first 20 pixels of the title against 30 pixels starting 100 in: with the gradient the
    // start must be dimmer by more than 0.05.
    const auto titleStart = brightestIn (title.withWidth (20));
    const auto titleEnd = brightestIn (title.withTrimmedLeft (100).withWidth (30));
    EXPECT_GT (titleStart, 0.5f) << "title text is drawn";
    EXPECT_LT (titleStart, titleEnd - 0.05f) << "the title starts greyer than it ends";
    EXPECT_GT (titleEnd, 0.97f) << "the title ends white";
    EXPECT_GT (brightestIn (WindowLayout::tabButton (window, WindowLayout::Page::main).reduced (2)), 0.97f) << "the front tab's caption is white";

    // Between the title bar and the logo, near the header's bottom.
    const juce::Point<int> belowTheTitle (WindowLayout::titleBar (window).getRight() + 150, WindowLayout::header (window).getBottom() - 12);
    // An exact ARGB match, so any tint, gradient or stray drawing at that point fails.
    EXPECT_EQ (shot.getPixelAt (belowTheTitle.x, belowTheTitle.y).getARGB(), 0xff303030u) << "page colour under the header";

    const auto log = home.debugLog().loadFileAsString();
    // The log opens with CR LF, the banner, the name and version, then the start time.
    EXPECT_TRUE (log.startsWith ("\r\n" + asterisks + "\r\nQuorvel 1.0.8\r\nLog started: ")) << log;

    const auto icon = home.programFolder().getChildFile ("application.svg");
    juce::MemoryBlock iconBytes;
    ASSERT_TRUE (icon.loadFileAsData (iconBytes));
    // The file carries an .svg name, yet its bytes must equal the embedded PNG exactly.
    EXPECT_EQ (iconBytes, juce::MemoryBlock (BinaryData::quorvellogo_png, (size_t) BinaryData::quorvellogo_pngSize));

    juce::MemoryBlock entryBytes;
    ASSERT_TRUE (home.desktopEntry().loadFileAsData (entryBytes));
    const auto entry = entryBytes.toString();
    EXPECT_TRUE (entry.endsWith ("\r\n"));
    // With every CR LF pair removed, any LF left would be a line ending without its CR.
    EXPECT_EQ (entry.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends in CR LF";

    juce::StringArray lines;
    // CR and LF each act as a break character here, so empty tokens appear between them and are
    // dropped next.
    lines.addTokens (entry, "\r\n", "");
    lines.removeEmptyStrings();
    const juce::StringArray expected {
        "[Desktop Entry]",
        "Type=Application",
        "Name=Quorvel",
        "Version=1.0.8",
        "Comment=Quorvel is a tool for measuring the Round Trip Latency of your Digital Audio Workstation (DAW) and audio interface.",
        "Exec='" + builtProgram().getLinkedTarget().getFullPathName() + "'",
        "Icon=" + icon.getFullPathName(),
    };
    EXPECT_EQ (lines, expected);
    // The expected lines joined by CR LF, plus 2 for the final CR LF, must give the exact length,
    // catching blank lines or stray text the token split would hide.
    EXPECT_EQ (entry.length(), expected.joinIntoString ("\r\n").length() + 2);

    quit (*app);
}

// Runs the same shutdown checks once per quit signal.
class QuitSignalTest : public QuorvelAppTest, public testing::WithParamInterface<int>
{
};

TEST_P (QuitSignalTest, SavesWindowStateAndClosesTheLog)
{
    auto app = launch();
    ASSERT_NE (app, nullptr);
    const auto exitCode = app->quitWithSignal (GetParam());
    ASSERT_TRUE (exitCode.has_value());
    EXPECT_EQ (*exitCode, 0);

    const auto log = home.debugLog().loadFileAsString();
    // The log must end with the shutdown line, the banner and the bytes "\n\n\r\n".
    EXPECT_TRUE (log.endsWith ("Shutting down app\r\n" + asterisks + "\n\n\r\n")) << log;

    const auto state = savedWindowState (home);
    ASSERT_NE (state, nullptr) << home.settingsFile().loadFileAsString();
    EXPECT_EQ (state->getTagName(), "Quorvel");
    EXPECT_EQ (state->getStringAttribute ("WindowWidth"), "840");
    EXPECT_EQ (state->getStringAttribute ("WindowHeight"), "640");
    EXPECT_EQ (state->getStringAttribute ("WindowFullScreen"), "0");
    EXPECT_EQ (state->getStringAttribute ("DesktopScaleFactor"), "1.0");
}

// Names each instance after its signal rather than its index.
INSTANTIATE_TEST_SUITE_P (Signals, QuitSignalTest, testing::Values (SIGTERM, SIGINT), [] (const auto& info)
                          { return info.param == SIGTERM ? std::string ("SIGTERM") : std::string ("SIGINT"); });

// A stored settings value and what the program must make of it; an expectedWidth of 0 skips the
// size checks, and savedScale is the exact text saved.
struct StoredStateCase
{
    const char* name;
    const char* storedValue;
    int expectedWidth, expectedHeight;
    const char* savedScale;
};

// Lets gtest print a case by its name.
void PrintTo (const StoredStateCase& c, std::ostream* os) { *os << c.name; }

class RestoreTest : public QuorvelAppTest, public testing::WithParamInterface<StoredStateCase>
{
};

TEST_P (RestoreTest, RestoresOrCorrectsTheStoredWindowState)
{
    const auto& c = GetParam();
    // Seeded before launch, so the program reads it at start.
    writeSettingsValue (home, c.storedValue);

    auto app = launch();
    ASSERT_NE (app, nullptr);

    const auto geometry = app->windowGeometry();
    ASSERT_TRUE (geometry.has_value());

    if (c.expectedWidth > 0)
    {
        EXPECT_EQ (geometry->width, c.expectedWidth);
        EXPECT_EQ (geometry->height, c.expectedHeight);
        // Only x is checked, against the 1280-pixel display width.
        EXPECT_EQ (geometry->x, (1280 - c.expectedWidth) / 2);
    }

    quit (*app);
    const auto state = savedWindowState (home);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("DesktopScaleFactor"), c.savedScale);

    if (c.expectedWidth > 0)
    {
        EXPECT_EQ (state->getIntAttribute ("WindowWidth"), c.expectedWidth);
        EXPECT_EQ (state->getIntAttribute ("WindowHeight"), c.expectedHeight);
    }
}

// Sizes below the minimum or not numbers, and text that is not XML, fall back to 840 by 640 at
// 1.0; scales are held within 0.7 and 2.0, the lower bound saved as the float 0.7 written out as a
// double, and a negative scale resets to 1.0.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    RestoreTest,
    testing::Values (
        StoredStateCase { "SavedSize", R"(<Quorvel WindowWidth="1000" WindowHeight="700" WindowFullScreen="0" DesktopScaleFactor="1.0"/>)", 1000, 700, "1.0" },
        StoredStateCase { "BelowMinimum", R"(<Quorvel WindowWidth="300" WindowHeight="200"/>)", 840, 640, "1.0" },
        StoredStateCase { "NotNumbers", R"(<Quorvel WindowWidth="wide" WindowHeight="tall" DesktopScaleFactor="big"/>)", 840, 640, "1.0" },
        StoredStateCase { "NotXml", "this is not xml <", 840, 640, "1.0" },
        StoredStateCase { "ScaleAboveRange", R"(<Quorvel DesktopScaleFactor="5.0"/>)", 0, 0, "2.0" },
        StoredStateCase { "ScaleBelowRange", R"(<Quorvel DesktopScaleFactor="0.25"/>)", 0, 0, "0.699999988079071" },
        StoredStateCase { "ScaleNegative", R"(<Quorvel DesktopScaleFactor="-2"/>)", 840, 640, "1.0" },
        StoredStateCase { "ZoomedWindow", R"(<Quorvel WindowWidth="900" WindowHeight="650" DesktopScaleFactor="1.5"/>)", 0, 0, "1.5" }),
    [] (const auto& info)
    { return std::string (info.param.name); });

TEST_F (QuorvelAppTest, FullScreenExitKeepsTheStoredSize)
{
    // The stored state asks for full screen at 1000 by 700.
    writeSettingsValue (home, R"(<Quorvel WindowWidth="1000" WindowHeight="700" WindowFullScreen="1" DesktopScaleFactor="1.0"/>)");
    auto app = launch();
    ASSERT_NE (app, nullptr);

    // Without a window manager the switch leaves no trace in the geometry; the saved flag,
    // which is taken from the window itself, tells whether it happened.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    quit (*app);
    const auto state = savedWindowState (home);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("WindowFullScreen"), "1");
    EXPECT_EQ (state->getStringAttribute ("WindowWidth"), "1000");
    EXPECT_EQ (state->getStringAttribute ("WindowHeight"), "700");
}

TEST_F (QuorvelAppTest, ZoomByButtonWheelAndDoubleClickIsSavedAndRestored)
{
    auto app = launch();
    ASSERT_NE (app, nullptr);
    const auto settle = []
    { std::this_thread::sleep_for (std::chrono::milliseconds (500)); };

    const auto window = WindowLayout::firstStartWindow();
    const auto zoomIn = WindowLayout::zoomInButton (window).getCentre();
    // The header's middle stays inside the header at any zoom the test reaches.
    const auto overTheHeader = WindowLayout::header (window).getCentre();

    ASSERT_TRUE (app->clickAt (zoomIn.x, zoomIn.y));
    settle();
    ASSERT_TRUE (app->scrollAt (overTheHeader.x, overTheHeader.y, true, true)); // Ctrl + wheel up
    settle();
    ASSERT_TRUE (app->scrollAt (overTheHeader.x, overTheHeader.y, true, false)); // no Ctrl: no zoom
    settle();

    quit (*app);
    auto state = savedWindowState (home);
    ASSERT_NE (state, nullptr);
    juce::XmlElement expectedScale ("expected");
    // Built from float additions and written by the same attribute setter, so the rounding of 1.0f
    // + 0.1f + 0.1f matches the program's text rather than a literal "1.2".
    expectedScale.setAttribute ("scale", (double) (1.0f + 0.1f + 0.1f));
    EXPECT_EQ (state->getStringAttribute ("DesktopScaleFactor"), expectedScale.getStringAttribute ("scale"));

    // Zooming keeps the window's size on screen, so its width in content pixels shrinks to
    // 840 / 1.2; the next start raises that to the minimum of 840, which at 1.2 is 1008 on screen.
    app = launch();
    ASSERT_NE (app, nullptr);
    EXPECT_EQ (app->windowGeometry()->width, 1008) << "the zoom is restored at the next start";

    // A double-click over the header must reset the zoom.
    ASSERT_TRUE (app->doubleClickAt (overTheHeader.x, overTheHeader.y));
    settle();
    quit (*app);
    state = savedWindowState (home);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("DesktopScaleFactor"), "1.0") << "double-click resets to 100%";
}

TEST_F (QuorvelAppTest, SecondLaunchExitsAndLeavesTheFirstUndisturbed)
{
    auto first = launch();
    ASSERT_NE (first, nullptr);

    // A second launch with its own home on the same display must still see the first and end by
    // itself.
    TemporaryHome otherHome;
    AppRunner second (otherHome, display);
    ASSERT_TRUE (second.start());
    const auto secondExit = second.process().waitForExit (10000);
    ASSERT_TRUE (secondExit.has_value()) << "the second launch must end by itself";
    EXPECT_EQ (*secondExit, 0);
    EXPECT_FALSE (otherHome.debugLog().exists()) << "the second launch does not start up";

    EXPECT_TRUE (first->process().isRunning());
    EXPECT_TRUE (first->windowGeometry().has_value()) << "the first window is still there";

    quit (*first);
    const auto log = home.debugLog().loadFileAsString();
    // indexOf equals lastIndexOf only when "Log started" occurs once or not at all, so the second
    // launch wrote nothing into this log.
    EXPECT_EQ (log.indexOf ("Log started"), log.lastIndexOf ("Log started"));
}

TEST_F (QuorvelAppTest, ReadOnlyProgramFolderStillShowsTheWindow)
{
    const auto programFolder = home.programFolder();
    // Root ignores permission bits, so the launch goes through an ordinary user for the read-only
    // folder to bite.
    ASSERT_TRUE (makeProgramFolderReadOnly (home));

    AppRunner app (home, display);
    ASSERT_TRUE (app.start (ordinaryUserLauncher()));

    ASSERT_FALSE (app.waitForWindow().empty()) << app.outputFile().loadFileAsString();
    // Neither file can be written, yet the window must show and the program exit cleanly.
    EXPECT_FALSE (programFolder.getChildFile ("application.svg").exists());
    EXPECT_FALSE (home.desktopEntry().exists());

    const auto exitCode = app.quitWithSignal (SIGTERM);
    ASSERT_TRUE (exitCode.has_value());
    EXPECT_EQ (*exitCode, 0);
}

TEST_F (QuorvelAppTest, OversizedDebugLogIsTrimmedFromALineBreak)
{
    const auto log = home.debugLog();
    log.getParentDirectory().createDirectory();
    {
        juce::FileOutputStream out (log);
        const juce::String line ("an old line of the debug log, long enough to matter\n");

        // About 11 MiB of whole lines, above the roughly 10 MiB the checks below expect after
        // trimming.
        for (juce::int64 written = 0; written < 11 * 1024 * 1024; written += line.length())
            out << line;
    }

    auto app = launch();
    ASSERT_NE (app, nullptr);
    quit (*app);

    const auto text = log.loadFileAsString();
    // The cut falls at a line break: the kept text starts at the newline itself or at the line
    // after it.
    EXPECT_TRUE (text.startsWith ("\nan old line") || text.startsWith ("an old line")) << text.substring (0, 80);
    EXPECT_LT (log.getSize(), 10 * 1024 * 1024 + 4096);
    EXPECT_GT (log.getSize(), 10 * 1024 * 1024 - 4096);
}

TEST_F (QuorvelAppTest, DebugLogFollowsTheUsersConfigurationFolder)
{
    home.path().getChildFile (".config").createDirectory();
    home.path().getChildFile ("elsewhere").createDirectory(); // only an existing folder is followed
    // Points XDG_CONFIG_HOME at $HOME/elsewhere; the log must then go to elsewhere/Quorvel and not
    // to the usual place.
    home.path().getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_CONFIG_HOME=\"$HOME/elsewhere\"\n");

    auto app = launch();
    ASSERT_NE (app, nullptr);
    quit (*app);

    EXPECT_TRUE (home.path().getChildFile ("elsewhere/Quorvel/Quorvel application log.txt").existsAsFile());
    EXPECT_FALSE (home.debugLog().exists());
}
TEST_F (QuorvelAppTest, OpensTheDefaultJackDeviceAndSurvivesItsServerDying)
{
    // A private server at 48000 Hz with a 256-sample period; its environment points the program at
    // it.
    JackServer server (48000, 256);
    ASSERT_TRUE (server.isRunning());

    auto app = launch (server.environment());
    ASSERT_NE (app, nullptr);

    // The start-up thread opens the default device and registers the engine as its callback.
    ASSERT_TRUE (waitUntil ([&]
                            { return home.debugLog().loadFileAsString().contains ("RTL: Audio Device about to start or restart"); },
                            10000,
                            50))
        << home.debugLog().loadFileAsString();
    EXPECT_TRUE (waitUntil ([&]
                            {
        const auto ports = server.ports();
        return std::find (ports.begin(), ports.end(), "Quorvel:out_1") != ports.end(); },
                            5000,
                            50))
        << "the program's JACK client is named after it";

    // Killing the server must stop the device, as the log shows, while the program keeps running
    // and still quits cleanly.
    server.kill();
    EXPECT_TRUE (waitUntil ([&]
                            { return home.debugLog().loadFileAsString().contains ("RTL: Audio Device stopped"); },
                            10000,
                            50));
    EXPECT_TRUE (app->process().isRunning()) << "a dead audio server does not take the program with it";
    quit (*app);
}
} // namespace
