// Times the header gestures of the results table on 10,000 rows through the real
// TableComponent: a header click (its sort notice, then the columns-changed and
// columns-resized notices) and a ten-step drag of a column's edge, the mouse events handed
// to the window's peer as the window system hands them over, each step's notice delivered
// before the next step as it is at the speed of a hand. The table is on screen (the DISPLAY
// given, or a private Xvfb).
//
// Each resized notice used to rewrite the whole archive, about 0.2 s at 10,000 rows: a drag
// stalled for that long at every step (ten steps: 2.4 s, longest step 0.24 s). The layout
// changes of a gesture made with the button held on the header are now written once, when
// the button is released, so the steps cost only the repaint. Saves are written on a thread
// of their own, as in the program, so a click's and a release's figures are the message
// thread's part of the save: the rows' kept texts handed over, the changed ones formatted.

#include "DisplayForWindows.h"
#include "LookAndFeel.h"
#include "TableComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
double now() { return juce::Time::getMillisecondCounterHiRes(); }

RtlResult generatedResult (std::mt19937& random, int index)
{
    static const char* const devices[] { "system", "Scarlett 2i2 USB", "hw:1,0", "UMC204HD 192k" };
    static const double rates[] { 44100.0, 48000.0, 96000.0 };

    RtlResult r;
    r.dateTime = juce::Time (1683183907123LL + (juce::int64) index * 61013);
    r.deviceTypeName = random() % 2 == 0 ? "ALSA" : "JACK";
    r.deviceName = devices[random() % 4];
    r.sampleRateHz = rates[random() % 3];
    r.bufferSizeSamples = 256;
    r.deviceInputLatencySamples = 256;
    r.deviceOutputLatencySamples = 512;
    r.validMeasurement = random() % 10 != 0;
    r.latencySamples = r.validMeasurement ? (int) (random() % 4000) : -1;
    r.returnLevelDb = -(float) (random() % 4000) / 100.0f;
    r.noiseFloorDb = -60.0f - (float) (random() % 5000) / 100.0f;
    r.correlationFactor = (float) (random() % 100000) / 100000.0f;
    r.numInputs = r.numOutputs = 2;
    r.activeInput = "in_1";
    r.bitDepth = 32;
    r.notes = random() % 3 == 0 ? juce::String ("loop cable, run ") + juce::String (index) : juce::String();
    return r;
}

/** Registered on the header after the table, so the header calls it first in each of its
    passes: the time between two calls is the time the listeners took in one pass. */
struct PassClock : public juce::TableHeaderComponent::Listener
{
    void tableColumnsChanged (juce::TableHeaderComponent*) override { stamps.push_back (now()); }
    void tableColumnsResized (juce::TableHeaderComponent*) override { stamps.push_back (now()); }
    void tableSortOrderChanged (juce::TableHeaderComponent*) override { stamps.push_back (now()); }

    std::vector<double> stamps;
};

/** Runs the message loop until the header's notices of the last change are delivered. */
void deliverNotices (const PassClock& clock, size_t expectedPasses)
{
    const auto end = now() + 30000;

    while (clock.stamps.size() < expectedPasses && now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    // The last pass ends when the loop next gets a chance to run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

/** A mouse event as the window system hands it to the framework: through the window's peer. */
void mouseThroughPeer (juce::Component& window, juce::Component& target, juce::Point<float> position, bool buttonDown)
{
    static juce::int64 time = juce::Time::currentTimeMillis();
    time += 40;
    const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint (&target, position), mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
}

struct Figures
{
    double gesture = 0, longestNotice = 0, release = 0;
    int notices = 0;
};

void print (const char* what, const Figures& f)
{
    std::printf ("  %-22s %8.1f ms for the gesture, %2d notices, longest notice %7.1f ms", what, f.gesture, f.notices, f.longestNotice);

    if (f.release > 0)
        std::printf (", release (the one write) %6.1f ms", f.release);

    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    if (! rig::haveDisplayForWindows())
    {
        std::printf ("No X display and no Xvfb: nothing measured\n");
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI gui;

    // The table draws in the program's colours and typefaces, as in the program.
    Gui::RtlLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const int numRows = argc > 1 ? std::atoi (argv[1]) : 10000;
    const int runs = 3;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvel_table_bench", {}, false);
    folder.createDirectory();
    const auto archive = folder.getChildFile ("Log table data archive.xml");

    {
        RtlResults writer (archive);
        std::mt19937 random (20240131);

        for (int i = 0; i < numRows; ++i)
            writer.rows.add (new RtlResult (generatedResult (random, i)));

        writer.toXml();
    }

    // Saves go to the writer's thread, as in the program: the figures are the message thread's.
    RtlResults results (archive);
    results.writeSavesInBackground();
    TableComponent table (&results);
    table.setSize (1600, 600);
    table.addToDesktop (0);
    table.setVisible (true);
    auto& header = table.getListBox().getHeader();
    PassClock clock;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the notices after construction
    header.addListener (&clock);

    std::printf ("Results table on %d rows, archive %.1f MB (best of %d runs)\n", numRows, (double) archive.getSize() / (1024.0 * 1024.0), runs);

    Figures bestClick, bestDrag;
    bestClick.gesture = bestDrag.gesture = 1.0e12;
    const int sortColumns[] { 3, 6, 18 };

    for (int run = 0; run < runs; ++run)
    {
        // A header click: what the header does when a sortable caption is clicked.
        clock.stamps.clear();
        const auto start = now();
        const auto id = sortColumns[run % 3];
        header.setSortColumnId (id, header.getSortColumnId() == id ? ! header.isSortedForwards() : true);
        deliverNotices (clock, 3);
        const auto end = now();

        Figures click;
        click.gesture = end - start;
        click.notices = (int) clock.stamps.size();
        clock.stamps.push_back (end);

        for (size_t i = 1; i < clock.stamps.size(); ++i)
            click.longestNotice = std::max (click.longestNotice, clock.stamps[i] - clock.stamps[i - 1]);

        if (click.gesture < bestClick.gesture)
            bestClick = click;

        // A ten-step drag of the right edge of the device column, through the header's own
        // mouse handling.
        clock.stamps.clear();
        const auto edge = header.getColumnPosition (header.getIndexOfColumnId (3, true)).getRight() - 1;
        const juce::Point<float> downAt ((float) edge, 10.0f);
        const auto dragStart = now();
        mouseThroughPeer (table, header, downAt, false);
        mouseThroughPeer (table, header, downAt, true);
        Figures drag;

        for (int step = 1; step <= 10; ++step)
        {
            const auto stepStart = now();
            const auto before = clock.stamps.size();
            mouseThroughPeer (table, header, downAt + juce::Point<float> ((run % 2 == 0 ? 6.0f : -6.0f) * (float) step, 0.0f), true);
            deliverNotices (clock, before + 1);
            drag.longestNotice = std::max (drag.longestNotice, now() - stepStart);
        }

        const auto releaseStart = now();
        mouseThroughPeer (table, header, downAt + juce::Point<float> ((run % 2 == 0 ? 60.0f : -60.0f), 0.0f), false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        drag.release = now() - releaseStart;
        drag.gesture = now() - dragStart;
        drag.notices = (int) clock.stamps.size();

        if (drag.gesture < bestDrag.gesture)
            bestDrag = drag;
    }

    print ("header click", bestClick);
    print ("ten-step column drag", bestDrag);

    header.removeListener (&clock);
    table.removeFromDesktop();
    folder.deleteRecursively();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
