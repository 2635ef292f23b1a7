#include "AppRunner.h"
#include "LookAndFeel.h"
#include "WindowLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <csignal>

using namespace rig;

namespace
{
constexpr int delaySamples = 100;

/** Where the window's sweep tab and the sweep page's controls are, in the window at its first
    start; the JACK device offers one sample rate, the server's. */
struct SweepLayout
{
    juce::Rectangle<int> window { WindowLayout::firstStartWindow() };
    juce::Rectangle<int> sweepTab { WindowLayout::tabButton (window, WindowLayout::Page::sweep) };
    WindowLayout::SweepPage page { WindowLayout::sweepPage (WindowLayout::page (window), 1) };
    juce::Rectangle<int> morePerRepeat { WindowLayout::repeatIncrementButton (page.repeatSlider) };
};

/** Stands in for the desktop's opener: records the path it is given and opens nothing. */
struct RecordingOpener
{
    RecordingOpener()
    {
        bin.createDirectory();
        const auto script = bin.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (true);
    }

    ~RecordingOpener() { folder.deleteRecursively(); }

    std::string path() const { return bin.getFullPathName().toStdString() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin").toStdString(); }

    juce::File folder { juce::File::createTempFile ("opener") };
    juce::File bin { folder.getChildFile ("bin") };
    juce::File record { folder.getChildFile ("record") };
};

/** The archive's rows that a sweep made, as the program wrote them, oldest first. */
std::vector<std::unique_ptr<juce::XmlElement>> sweepRows (const TemporaryHome& home)
{
    std::vector<std::unique_ptr<juce::XmlElement>> rows;
    const auto archive = juce::parseXML (home.programFolder().getChildFile ("Log table data archive.xml"));

    if (archive == nullptr)
        return rows;

    std::function<void (const juce::XmlElement&)> collect = [&] (const juce::XmlElement& element)
    {
        if (element.hasAttribute ("notes") && element.getStringAttribute ("notes").startsWith ("Sweep "))
            rows.push_back (std::make_unique<juce::XmlElement> (element));

        for (auto* child : element.getChildIterator())
            collect (*child);
    };

    collect (*archive);

    // The table keeps its own sort; attempts are compared in the order they were made.
    std::stable_sort (rows.begin(), rows.end(), [] (const auto& a, const auto& b)
                      { return a->getStringAttribute ("dateTime") < b->getStringAttribute ("dateTime"); });
    return rows;
}

int linesIn (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    return lines.size();
}

class SweepPageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (builtProgram().existsAsFile());
        ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
        ASSERT_TRUE (server.isRunning()) << "the JACK server did not start";
    }

    juce::String summaryWindow() const
    {
        const auto env = EnvironmentChanges { { "DISPLAY", display.display() } };
        return juce::String (runCommand ({ "xdotool", "search", "--name", "^Sweep " }, env).output).trim().upToFirstOccurrenceOf ("\n", false, false);
    }

    /** A busy X server can answer one search with nothing: a box counts as gone only when a
        second of searches in a row found none. */
    bool noSummaryFor (int timeoutMs) const
    {
        int emptySearches = 0;
        return waitUntil ([&]
                          {
            emptySearches = summaryWindow().isEmpty() ? emptySearches + 1 : 0;
            return emptySearches >= 5; },
                          timeoutMs,
                          200);
    }

    /** Clicks "OK" on the summary box (a window of its own, named by its title) once it shows. */
    bool dismissSummary()
    {
        const auto env = EnvironmentChanges { { "DISPLAY", display.display() } };
        juce::String window;

        if (! waitUntil ([&]
                         { return (window = summaryWindow()).isNotEmpty(); },
                         15000,
                         100))
            return false;

        sleepFor (300); // the box is mapped before it takes clicks

        juce::StringPairArray geometry;

        for (const auto& line : juce::StringArray::fromLines (runCommand ({ "xdotool", "getwindowgeometry", "--shell", window.toStdString() }, env).output))
            geometry.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

        // The box's single button sits centred near its bottom edge.
        const auto x = geometry["WIDTH"].getIntValue() / 2;
        const auto y = geometry["HEIGHT"].getIntValue() - 39;
        runCommand ({ "xdotool", "mousemove", "--window", window.toStdString(), std::to_string (x), std::to_string (y) }, env);
        sleepFor (200);
        runCommand ({ "xdotool", "click", "1" }, env);
        return noSummaryFor (8000);
    }

    TemporaryHome home;
    XvfbServer display;
    JackServer server { 48000, 256, true };
    RecordingOpener opener;
    SweepLayout layout;
    Gui::RtlLookAndFeel lookAndFeel;
};

TEST_F (SweepPageTest, ThreeReopenedRepeatsOnJackGiveThreeValidRowsPlottedAndExported)
{
    JackDelayClient::Options options;
    options.delay = delaySamples;
    options.follow = "Quorvel";
    JackDelayClient delay (server, options);
    ASSERT_TRUE (delay.isReady());

    auto environment = server.environment();
    environment["PATH"] = opener.path();
    AppRunner app (home, display, environment);
    ASSERT_TRUE (app.start());
    ASSERT_FALSE (app.waitForWindow().empty()) << app.outputFile().loadFileAsString();

    ASSERT_TRUE (waitUntil ([&]
                            { return home.debugLog().loadFileAsString().contains ("RTL: Audio Device about to start or restart"); },
                            10000,
                            50));
    ASSERT_TRUE (waitUntil ([&]
                            { return delay.timesConnected() >= 1; },
                            10000,
                            50))
        << "the delay client closes the loop around the program";

    ASSERT_TRUE (app.clickAt (layout.sweepTab.getCentreX(), layout.sweepTab.getCentreY()));
    sleepFor (400);

    // Repeat each: 1 → 3. "Reopen the device between repeats" is on from the start.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE (app.clickAt (layout.morePerRepeat.getCentreX(), layout.morePerRepeat.getCentreY()));
        sleepFor (200);
    }

    // The dummy backend drops a block now and then on a busy machine, and a measurement that
    // met one is invalid by design: a sweep that met one runs again.
    std::vector<std::unique_ptr<juce::XmlElement>> rows;
    size_t rowsBefore = 0;

    // On a loaded machine (another test beside this one) a few sweeps in a row can meet one.
    for (int run = 0; run < 10; ++run)
    {
        ASSERT_TRUE (app.clickAt (layout.page.runButton.getCentreX(), layout.page.runButton.getCentreY()));
        ASSERT_TRUE (waitUntil ([&]
                                { return sweepRows (home).size() >= rowsBefore + 3; },
                                60000,
                                100))
            << sweepRows (home).size() << " rows\n"
            << home.debugLog().loadFileAsString();
        ASSERT_TRUE (dismissSummary()) << "one summary at the end of the sweep";

        rows = sweepRows (home);
        rows.erase (rows.begin(), rows.begin() + (long) rowsBefore);
        rowsBefore += rows.size();

        if (std::none_of (rows.begin(), rows.end(), [] (const auto& row)
                          { return row->getBoolAttribute ("xRunOccurred"); }))
            break;
    }

    ASSERT_EQ (rows.size(), 3u) << "one row per attempt";

    for (const auto& row : rows)
    {
        EXPECT_TRUE (row->getBoolAttribute ("validMeasurement")) << row->toString();
        EXPECT_EQ (row->getIntAttribute ("latencySamples"), delaySamples + server.period()) << row->toString();
        EXPECT_EQ (row->getIntAttribute ("bufferSizeSamples"), 256);
    }

    EXPECT_GE (delay.timesConnected(), 4) << "each reopened device got its loop back";

    const auto notes = [&] (size_t i)
    { return rows[i]->getStringAttribute ("notes"); };
    EXPECT_TRUE (notes (0).endsWith ("step 1 of 3: 48000 Hz, 256 samples, 1 of 3")) << notes (0);
    EXPECT_TRUE (notes (2).endsWith ("step 3 of 3: 48000 Hz, 256 samples, 3 of 3")) << notes (2);

    // The results file got one line per attempt as well.
    juce::StringArray resultLines;
    resultLines.addLines (home.programFolder().getChildFile ("Quorvel measurements log.txt").loadFileAsString());
    int sweepLines = 0;

    for (const auto& line : resultLines)
        if (line.contains ("Sweep "))
            ++sweepLines;

    EXPECT_EQ (sweepLines, (int) rowsBefore);

    sleepFor (800); // the window repaints where the summary was
    screenshotFolder().createDirectory();
    const auto shotFile = screenshotFolder().getChildFile ("sweep-page.png");
    ASSERT_TRUE (app.screenshot (shotFile));
    const auto shot = juce::ImageFileFormat::loadFrom (shotFile);
    ASSERT_TRUE (shot.isValid());

    // The one buffer size sits in the middle of the x axis, below the legend; its point is in
    // the first rate's colour.
    const auto accent = lookAndFeel.findColour (Gui::plotFirstRateColourId);
    int accentPixels = 0;

    for (int y = layout.page.plot.getY() + 80; y < layout.page.plot.getBottom() - 40; ++y)
        for (int x = layout.page.plot.getCentreX() - 20; x < layout.page.plot.getCentreX() + 20; ++x)
            if (shot.getPixelAt (x, y).getARGB() == accent.getARGB())
                ++accentPixels;

    EXPECT_GT (accentPixels, 20) << "the measured point is drawn";

    ASSERT_TRUE (app.clickAt (layout.page.exportButton.getCentreX(), layout.page.exportButton.getCentreY()));
    ASSERT_TRUE (waitUntil ([&]
                            { return opener.record.existsAsFile(); },
                            5000));
    EXPECT_EQ (opener.record.loadFileAsString().trim(), home.programFolder().getFullPathName()) << "the folder is opened";

    const auto pngs = home.programFolder().findChildFiles (juce::File::findFiles, false, "Quorvel Sweep *.png");
    const auto csvs = home.programFolder().findChildFiles (juce::File::findFiles, false, "Quorvel Sweep *.csv");
    ASSERT_EQ (pngs.size(), 1);
    ASSERT_EQ (csvs.size(), 1);

    const auto exported = juce::ImageFileFormat::loadFrom (pngs[0]);
    ASSERT_TRUE (exported.isValid());
    EXPECT_EQ (exported.getBounds(), layout.page.plot.withZeroOrigin()) << "the image is the plot";
    EXPECT_EQ (linesIn (csvs[0]), 1 + (int) rows.size()) << "a header and one line per attempt";

    EXPECT_EQ (app.quitWithSignal (SIGTERM), std::optional<int> (0));
}
} // namespace
