// Times the real program on a private X server and a private JACK server (dummy backend,
// 48000 Hz, period 256): launch to window, launch to the audio device being open, resident
// memory once idle (with an empty archive and with 10,000 rows), and click to row on a loop of
// known latency, beside the time the command-line tool jack_delay needs for its first reading of
// the same loop.
//
// Resident memory is split in two: the pages of the JACK server's shared segment, which the
// server maps into every one of its clients (jack_delay, a bare command-line client, carries
// the same), and the program's own pages (private memory and its mapped files). The shared
// segment's size follows the server's port maximum (about 100 MiB at jackd's default, about
// 38 MiB with --port-max 64), not anything the program allocates. So the 40 MB target is
// missed on the whole resident figure by about the size of that segment, and met by the
// program's own pages; only a server started with a smaller port maximum shrinks the rest.
//
// Click to row starts when the command that releases the mouse button starts (the button
// acts on the release; xdotool's own click command holds the button for about 100 ms) and
// ends when the results file has grown by the new line. Above the floor (the recording itself,
// 0.5 s + 200 samples, and one period for its last block) come the engine noticing the full
// recording (it looks a millisecond before the end is due, then every millisecond), the
// analysis, and the archive's save: the row and its line come only once the archive that
// holds the row is in place. The save's writing, syncing and renaming run on a writer thread
// while the window goes on answering; the message thread only formats the new row and hands
// over the kept texts of the others (see results_bench, "new row"). So the 10,000- and
// 100,000-row figures still carry the disk's write and sync of the whole archive. Measured
// with an empty archive, 10,000 and 100,000 rows.
//
// The device opens on its own thread from the program's first moment, while the window is
// built and the archive read, so with 10,000 rows it opens about as soon as with none.

#include "AppRunner.h"
#include "ArchiveWriter.h"
#include "GeneratedResults.h"
#include "WindowLayout.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>

using namespace rig;

namespace
{
constexpr int sampleRate = 48000;
constexpr int period = 256;
constexpr int loopDelay = 100;
constexpr int runs = 5;

using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}

juce::String fixed (double value, int decimals)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

juce::String range (const std::vector<double>& values, int decimals = 0)
{
    const auto [low, high] = std::minmax_element (values.begin(), values.end());
    return fixed (*low, decimals) + "–" + fixed (*high, decimals) + " (median " + fixed (median (values), decimals) + ")";
}

struct Resident
{
    double all = 0, jackShared = 0;

    double own() const { return all - jackShared; }
};

/** Resident memory of a process in MiB, from /proc: all of it, and the shared memory pages,
    which for a JACK client are the server's segment. */
Resident residentMiB (int pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    Resident resident;

    while (std::getline (status, line))
    {
        if (line.rfind ("VmRSS:", 0) == 0)
            resident.all = std::stod (line.substr (6)) / 1024.0;
        else if (line.rfind ("RssShmem:", 0) == 0)
            resident.jackShared = std::stod (line.substr (9)) / 1024.0;
    }

    return resident;
}

bool windowVisible (const XvfbServer& display)
{
    const auto found = runCommand ({ "xdotool", "search", "--onlyvisible", "--name", "^Quorvel$" }, { { "DISPLAY", display.display() } }, 5000);
    return found.exitCode == 0 && ! juce::String (found.output).trim().isEmpty();
}

bool hasPort (const JackServer& server, const std::string& port)
{
    const auto ports = server.ports();
    return std::find (ports.begin(), ports.end(), port) != ports.end();
}

juce::String verdict (double value, double target, const char* unit)
{
    if (value <= target)
        return "met";

    return "missed by " + fixed (value - target, 1) + " " + unit;
}

struct StartFigures
{
    std::vector<double> toWindow, toDevice, idleMiB, idleSharedMiB, idleOwnMiB;
};

/** An archive of generated rows in the home's program folder; none for 0 rows. */
void writeArchive (const TemporaryHome& home, int archiveRows)
{
    if (archiveRows <= 0)
        return;

    home.programFolder().createDirectory();
    RtlResults results (home.programFolder().getChildFile ("Log table data archive.xml"));
    std::mt19937 random (20240101);

    for (int i = 0; i < archiveRows; ++i)
        results.rows.add (new RtlResult (generatedResult (random, i)));

    results.toXml();
}

StartFigures measureStarts (const XvfbServer& display, const JackServer& server, int archiveRows)
{
    StartFigures figures;

    for (int run = 0; run < runs; ++run)
    {
        TemporaryHome home;

        writeArchive (home, archiveRows);

        AppRunner app (home, display, server.environment());
        const auto launched = Clock::now();

        if (! app.start())
            continue;

        if (! waitUntil ([&]
                         { return windowVisible (display); },
                         20000,
                         1))
            continue;

        figures.toWindow.push_back (millisecondsSince (launched));

        if (waitUntil ([&]
                       { return hasPort (server, "Quorvel:in_1"); },
                       20000,
                       1))
            figures.toDevice.push_back (millisecondsSince (launched));

        sleepFor (3000);
        const auto resident = residentMiB (app.process().pid());
        figures.idleMiB.push_back (resident.all);
        figures.idleSharedMiB.push_back (resident.jackShared);
        figures.idleOwnMiB.push_back (resident.own());
        app.quitWithSignal (SIGTERM);
    }

    return figures;
}

/** Wall time from starting jack_delay on the loop to its first printed reading, or -1; its
    resident memory then. */
double jackDelayFirstReading (const JackServer& server, const JackDelayClient& delay, Resident& resident)
{
    const auto output = juce::File::createTempFile (".jack_delay.txt");
    TestProcess process;
    const auto started = Clock::now();

    if (! process.start ({ "jack_delay", "-O", delay.inputPort(), "-I", delay.outputPort() }, server.environment(), output.getFullPathName().toStdString()))
        return -1.0;

    double result = -1.0;

    if (waitUntil ([&]
                   { return output.loadFileAsString().contains (" ms"); },
                   20000,
                   1))
        result = millisecondsSince (started);

    resident = residentMiB (process.pid());
    process.stop();
    output.deleteFile();
    return result;
}
} // namespace

/** What the disk alone takes to put an archive of this many rows in place, as the program's
    writer does it (written beside it, synced, renamed), on the disk the benchmark's homes are
    on: the median of several runs; 0 for no rows. */
double archiveWriteAndSyncMs (int archiveRows)
{
    if (archiveRows <= 0)
        return 0.0;

    TemporaryHome home;
    writeArchive (home, archiveRows);
    const auto archive = home.programFolder().getChildFile ("Log table data archive.xml");
    const ArchiveWriter::Parts parts { archive.loadFileAsString() };
    std::vector<double> times;

    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();
        ArchiveWriter::write (archive, parts);
        times.push_back (millisecondsSince (start));
    }

    return median (times);
}

/** Click to row: one program with an archive of the given size, a loop of known latency, several
    measurements; from the release of the button to the results file's new line. */
std::vector<double> measureClicksToRow (const XvfbServer& display, const JackServer& server, int archiveRows)
{
    TemporaryHome home;
    writeArchive (home, archiveRows);
    AppRunner app (home, display, server.environment());

    if (! app.start() || app.waitForWindow().empty() || ! waitUntil ([&]
                                                                     { return hasPort (server, "Quorvel:out_1"); },
                                                                     20000,
                                                                     10))
    {
        std::printf ("app_bench: the program did not open the device\n");
        return {};
    }

    JackDelayClient::Options options;
    options.delay = loopDelay;
    JackDelayClient delay (server, options);

    if (! delay.isReady() || ! server.connect ("Quorvel:out_1", delay.inputPort()) || ! server.connect (delay.outputPort(), "Quorvel:in_1"))
    {
        std::printf ("app_bench: the loop could not be made\n");
        return {};
    }

    sleepFor (1000);
    const auto resultsFile = home.programFolder().getChildFile ("Quorvel measurements log.txt");
    const auto measureButton = WindowLayout::mainPage (WindowLayout::page (WindowLayout::firstStartWindow())).measureButton.getCentre();
    std::vector<double> clickToRow;

    for (int run = 0; run < runs; ++run)
    {
        app.dismissAlerts(); // a glitched attempt's warning box would take the click
        const auto sizeBefore = resultsFile.getSize();

        // "Measure RTL" acts on the release; the clock starts as the command that releases it
        // starts (it takes 10 to 20 ms, so the figure errs on the long side by at most that).
        app.pressButtonAt (measureButton.x, measureButton.y);
        const auto clicked = Clock::now();
        app.releaseButton();

        if (waitUntil ([&]
                       { return resultsFile.getSize() > sizeBefore; },
                       20000,
                       1))
            clickToRow.push_back (millisecondsSince (clicked));

        sleepFor (500);
    }

    app.quitWithSignal (SIGTERM);
    return clickToRow;
}

int main()
{
    if (! builtProgram().existsAsFile())
    {
        std::printf ("app_bench: build the program first (%s)\n", builtProgram().getFullPathName().toRawUTF8());
        return 1;
    }

    XvfbServer display;
    JackServer server (sampleRate, period, true);

    if (! display.isRunning() || ! server.isRunning())
    {
        std::printf ("app_bench: Xvfb or jackd did not start\n");
        return 1;
    }

    std::printf ("The real program on Xvfb and a JACK server (dummy backend, %d Hz, period %d); %d runs each\n\n", sampleRate, period, runs);

    const auto empty = measureStarts (display, server, 0);
    const auto large = measureStarts (display, server, 10000);

    if (empty.toWindow.empty() || large.toWindow.empty() || empty.toDevice.empty() || large.toDevice.empty())
    {
        std::printf ("app_bench: the program did not start\n");
        return 1;
    }

    std::printf ("| Start-up | Empty archive | 10,000 rows | Target (empty archive) |\n|---|---|---|---|\n");
    std::printf ("| launch to window mapped | %s ms | %s ms | ≤ 100 ms: %s |\n", range (empty.toWindow).toRawUTF8(), range (large.toWindow).toRawUTF8(), verdict (median (empty.toWindow), 100.0, "ms").toRawUTF8());
    std::printf ("| launch to JACK device open | %s ms | %s ms | |\n", range (empty.toDevice).toRawUTF8(), range (large.toDevice).toRawUTF8());
    std::printf ("| resident memory, idle | %s MiB | %s MiB | ≤ 40 MB: %s |\n", range (empty.idleMiB, 1).toRawUTF8(), range (large.idleMiB, 1).toRawUTF8(), verdict (median (empty.idleMiB) * 1.048576, 40.0, "MB").toRawUTF8());
    std::printf ("| of which the JACK server's shared segment | %s MiB | %s MiB | |\n", range (empty.idleSharedMiB, 1).toRawUTF8(), range (large.idleSharedMiB, 1).toRawUTF8());
    std::printf ("| the program's own pages | %s MiB | %s MiB | ≤ 40 MB: %s |\n", range (empty.idleOwnMiB, 1).toRawUTF8(), range (large.idleOwnMiB, 1).toRawUTF8(), verdict (median (empty.idleOwnMiB) * 1.048576, 40.0, "MB").toRawUTF8());

    // Click to row: with an empty archive, and with the rows a long-used archive holds.
    const auto clickToRow = measureClicksToRow (display, server, 0);
    const auto clickToRowLarge = measureClicksToRow (display, server, 10000);
    const auto clickToRowHuge = measureClicksToRow (display, server, 100000);

    std::vector<double> jackDelay;
    Resident jackDelayResident;
    JackDelayClient::Options options;
    options.delay = loopDelay;
    JackDelayClient delay (server, options);

    for (int run = 0; run < 3 && delay.isReady(); ++run)
        if (const auto ms = jackDelayFirstReading (server, delay, jackDelayResident); ms > 0)
            jackDelay.push_back (ms);

    if (clickToRow.empty())
    {
        std::printf ("app_bench: no measurement reached the results file\n");
        return 1;
    }

    const auto signalMs = 500.0 + 200.0 * 1000.0 / sampleRate;
    // What no program can beat: the signal itself and one period for its last block to arrive.
    const auto floorMs = signalMs + period * 1000.0 / sampleRate;
    std::printf ("\n| Measurement on the loop (delay %d + period %d) | Time | Target |\n|---|---|---|\n", loopDelay, period);
    std::printf ("| click to row (results file written), empty archive | %s ms | ≤ %.1f ms (floor %.1f ms + 25): %s |\n", range (clickToRow).toRawUTF8(), floorMs + 25.0, floorMs, verdict (median (clickToRow), floorMs + 25.0, "ms").toRawUTF8());

    // The archive adds at most 15 ms, unless the disk's own write and sync of it takes longer:
    // then that is the allowance.
    const auto syncLarge = archiveWriteAndSyncMs (10000);
    const auto allowance = std::max (15.0, syncLarge);

    if (! clickToRowLarge.empty())
        std::printf ("| click to row, 10,000 rows | %s ms | ≤ %.1f ms (floor + 25 + %.1f): %s |\n", range (clickToRowLarge).toRawUTF8(), floorMs + 25.0 + allowance, allowance, verdict (median (clickToRowLarge), floorMs + 25.0 + allowance, "ms").toRawUTF8());

    std::printf ("| of it, the disk's write and sync of the 10,000-row archive alone | %.1f ms (median) | the allowance when above 15 ms |\n", syncLarge);

    if (! clickToRowHuge.empty())
        std::printf ("| click to row, 100,000 rows | %s ms | reported |\n", range (clickToRowHuge).toRawUTF8());

    if (! jackDelay.empty())
    {
        std::printf ("| jack_delay, start to first reading | %s ms | ratio click-to-row / jack_delay %.2f |\n",
                     range (jackDelay).toRawUTF8(),
                     median (clickToRow) / median (jackDelay));
        std::printf ("\njack_delay resident at its first reading: %.1f MiB, of which the JACK server's shared segment %.1f MiB\n",
                     jackDelayResident.all,
                     jackDelayResident.jackShared);
    }
    else
        std::printf ("| jack_delay | not available (package jack-delay) | |\n");

    return 0;
}
