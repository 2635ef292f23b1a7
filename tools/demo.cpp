// quorvel_demo: the program's main job on a machine without a sound card, start to end.
//
// Starts a private JACK server (dummy backend), or with --server pipewire a private PipeWire
// graph reached through PipeWire's libjack as `pw-jack` does, Quorvel on it with a temporary HOME
// (on the desktop's display when there is one, else on a private Xvfb), a loop of known latency
// through the delay client, clicks "Measure RTL", prints the result, saves screenshots of the
// Main and Log pages, quits Quorvel through its quit path and stops everything it started.
//
//   quorvel_demo [--server jack|pipewire] [--delay D] [--rate R] [--period P]
//                [--screenshots FOLDER] [--private-display]
//
// Exit status 0 only when the measurement is valid and equals the loop's latency to the sample.

#include "AppRunner.h"
#include "MostRecentResultPanel.h"
#include "RtlTypes.h"
#include "WindowLayout.h"

#include <csignal>
#include <iostream>

using namespace rig;

namespace
{
struct Options
{
    int delay = 100;
    int rate = 48000;
    int period = 256;
    juce::File screenshots;
    bool privateDisplay = false;
    bool pipeWire = false;
};

[[noreturn]] void usage()
{
    std::cerr << "usage: quorvel_demo [--server jack|pipewire] [--delay D] [--rate R] [--period P] [--screenshots FOLDER] [--private-display]\n";
    std::exit (2);
}

Options parseOptions (int argc, char** argv)
{
    Options options;
    options.screenshots = juce::File::getCurrentWorkingDirectory().getChildFile ("quorvel-demo-screenshots");

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        auto next = [&]
        {
            if (i + 1 >= argc)
                usage();

            return juce::String (argv[++i]);
        };

        if (arg == "--server")
        {
            const auto server = next();

            if (server != "jack" && server != "pipewire")
                usage();

            options.pipeWire = server == "pipewire";
        }
        else if (arg == "--delay")
            options.delay = next().getIntValue();
        else if (arg == "--rate")
            options.rate = next().getIntValue();
        else if (arg == "--period")
            options.period = next().getIntValue();
        else if (arg == "--screenshots")
            options.screenshots = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--private-display")
            options.privateDisplay = true;
        else
            usage();
    }

    if (options.delay < 0 || options.rate <= 0 || options.period <= 0)
        usage();

    return options;
}

void step (const juce::String& text)
{
    std::cout << "-- " << text << std::endl;
}

int fail (const juce::String& text)
{
    std::cerr << "quorvel_demo: " << text << std::endl;
    return 1;
}

juce::String yesNo (bool value) { return value ? "yes" : "no"; }

void printResult (const RtlResult& result, int loopLatency)
{
    const auto reported = reportedRoundTrip (result);
    const auto ms = [&result] (int samples)
    { return juce::String (1000.0 * samples / result.sampleRateHz, 3) + " ms"; };

    std::cout << "\n"
              << "  Measured RTL:      " << result.latencySamples << " samples (" << ms (result.latencySamples) << ")\n"
              << "  Loop's real RTL:   " << loopLatency << " samples (" << ms (loopLatency) << ")\n"
              << "  Reported RTL:      " << reported << " samples (input " << result.deviceInputLatencySamples
              << " + output " << result.deviceOutputLatencySamples << ")\n"
              << "  Device:            " << result.deviceTypeName << " / " << result.deviceName << ", "
              << juce::String (result.sampleRateHz, 0) << " Hz, buffer " << result.bufferSizeSamples << " samples\n"
              << "  Return level:      " << ResultPanelText::levelDb (result.returnLevelDb) << " dB\n"
              << "  Noise floor:       " << ResultPanelText::levelDb (result.noiseFloorDb) << " dB\n"
              << "  Valid:             " << yesNo (result.validMeasurement) << "   Suspect: " << yesNo (result.suspectResult)
              << "   Glitch: " << yesNo (result.xRunOccurred) << "\n"
              << std::endl;
}

/** The rows of the archive the program keeps in this HOME. */
int archivedRowCount (const TemporaryHome& home)
{
    RtlResults results (home.programFolder().getChildFile ("Log table data archive.xml"));
    return results.rows.size();
}
} // namespace

int main (int argc, char** argv)
{
    // The tabs' places are measured as the program measures them, which takes the framework.
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto options = parseOptions (argc, argv);
    if (! builtProgram().existsAsFile())
        return fail ("the program is not built: " + builtProgram().getFullPathName());

    std::unique_ptr<JackServer> jackServer;
    std::unique_ptr<PipeWireServer> pipeWireServer;
    std::unique_ptr<JackDelayClient> delay;
    JackDelayClient::Options delayOptions;
    delayOptions.delay = options.delay;

    if (options.pipeWire)
    {
        if (const auto reason = PipeWireServer::missingPackagesReason(); ! reason.empty())
            return fail (reason);

        step ("starting a private PipeWire graph (dummy driver, " + juce::String (options.rate) + " Hz, quantum "
              + juce::String (options.period) + "), reached through PipeWire's libjack as `pw-jack` does");
        PipeWireServer::Options graph;
        graph.sampleRate = options.rate;
        graph.quantum = options.period;
        pipeWireServer = std::make_unique<PipeWireServer> (graph);

        if (! pipeWireServer->isRunning())
            return fail ("the PipeWire daemon did not start: " + pipeWireServer->daemonLog());

        // With no session manager the program's JACK type lists every client of the graph as a
        // device and opens the first: the loop, there before the program, as a card with a cable
        // whose driver tells the truth (one quantum in, the delay out).
        step ("a loop of " + juce::String (options.delay) + " samples as the graph's only device, reporting what it adds");
        delayOptions.name = "quorvel_loop";
        delayOptions.reportedLatency = JackDelayClient::Options::ReportedLatency { options.period, options.delay };
        delay = std::make_unique<JackDelayClient> (pipeWireServer->environment(), delayOptions);

        if (! delay->isReady())
            return fail ("the delay client did not start on the graph");
    }
    else
    {
        step ("starting a private JACK server (dummy backend, " + juce::String (options.rate) + " Hz, period "
              + juce::String (options.period) + ")");
        jackServer = std::make_unique<JackServer> (options.rate, options.period, true);

        if (! jackServer->isRunning())
            return fail ("jackd did not start");
    }

    const auto serverEnvironment = options.pipeWire ? pipeWireServer->environment() : jackServer->environment();
    const auto jackCommand = [&] (const std::vector<std::string>& arguments)
    { return options.pipeWire ? pipeWireServer->jackCommand (arguments) : jackServer->jackCommand (arguments); };

    std::unique_ptr<XvfbServer> privateDisplay;
    auto displayName = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).toStdString();

    if (displayName.empty() || options.privateDisplay)
    {
        step ("no display to use: starting a private X server (Xvfb)");
        privateDisplay = std::make_unique<XvfbServer>();

        if (! privateDisplay->isRunning())
            return fail ("Xvfb did not start");

        displayName = privateDisplay->display();
    }

    TemporaryHome home;
    step ("starting Quorvel with a temporary HOME (" + home.path().getFullPathName() + ") on display " + displayName);
    AppRunner app (home, displayName, serverEnvironment);

    if (! app.start() || app.waitForWindow().empty())
        return fail ("Quorvel did not show its window; its output is in " + app.outputFile().getFullPathName());

    // The window's content as laid out at its size (a window manager may have chosen one).
    const auto geometry = app.windowGeometry();
    const auto window = geometry.has_value() ? juce::Rectangle<int> (geometry->width, geometry->height) : WindowLayout::firstStartWindow();
    const auto measureButton = WindowLayout::mainPage (WindowLayout::page (window)).measureButton.getCentre();

    // "Port" then the ports it is connected to, indented, one a line.
    const auto connected = [&] (const std::string& from, const std::string& to)
    {
        const auto lines = juce::StringArray::fromLines (juce::String (jackCommand ({ "jack_lsp", "-c" }).output));
        const auto at = lines.indexOf (juce::String (from));

        for (int i = at + 1; at >= 0 && i < lines.size() && lines[i].startsWithChar (' '); ++i)
            if (lines[i].trim() == juce::String (to))
                return true;

        return false;
    };

    const auto hasPort = [&] (const std::string& port)
    {
        const auto lines = juce::StringArray::fromLines (juce::String (jackCommand ({ "jack_lsp" }).output));
        return lines.contains (juce::String (port));
    };

    if (options.pipeWire)
    {
        if (! waitUntil ([&]
                         { return connected ("Quorvel:out_1", delay->inputPort()) && connected ("Quorvel:in_1", delay->outputPort()); },
                         15000,
                         50))
            return fail ("Quorvel did not open the loop as its JACK device");

        step ("Quorvel opened \"" + juce::String (delayOptions.name) + "\", the graph's first device: its out_1 goes into the loop, which returns into its in_1");
    }
    else
    {
        if (! waitUntil ([&]
                         { return hasPort ("Quorvel:out_1") && hasPort ("Quorvel:in_1"); },
                         15000,
                         50))
            return fail ("Quorvel did not open the JACK device");

        step ("looping Quorvel:out_1 back to Quorvel:in_1 through a delay of " + juce::String (options.delay) + " samples");
        delay = std::make_unique<JackDelayClient> (*jackServer, delayOptions);

        if (! delay->isReady()
            || ! jackServer->connect ("Quorvel:out_1", delay->inputPort())
            || ! jackServer->connect (delay->outputPort(), "Quorvel:in_1"))
            return fail ("the delay client could not be connected");
    }

    // The page becomes ready a moment after the device opens, and the device learns of its new
    // connections (and so of its reported latencies) a moment after they are made.
    sleepFor (1000);

    // The loop crosses one cycle of the server (a JACK period, a PipeWire quantum) on top of the delay.
    const auto loopLatency = options.delay + options.period;
    const auto archive = home.programFolder().getChildFile ("Log table data archive.xml");

    std::optional<RtlResult> result;
    options.screenshots.createDirectory();

    // A measurement with a buffer under/overrun is invalid by design; the dummy backend has one
    // now and then, so a glitched attempt is repeated (every attempt stays in the table).
    for (int attempt = 1; attempt <= 5 && ! (result.has_value() && ! result->xRunOccurred); ++attempt)
    {
        const auto rowsBefore = archivedRowCount (home);
        step ("clicking \"Measure RTL\" (attempt " + juce::String (attempt) + ")");

        // On a busy machine the page may still be getting ready at the first click; a click
        // while a measurement runs lands on the page's overlay and starts nothing, so clicking
        // again until a row arrives never measures twice.
        const auto rowArrived = [&]
        { return archivedRowCount (home) > rowsBefore; };
        bool arrived = false;

        // A glitched attempt leaves its warning box up, and the box takes every click.
        app.dismissAlerts();

        for (int click = 0; click < 7 && ! arrived; ++click)
        {
            if (! app.clickAt (measureButton.x, measureButton.y))
                return fail ("could not click");

            arrived = waitUntil (rowArrived, 3000, 50);
        }

        if (! arrived)
        {
            app.screenshot (options.screenshots.getChildFile ("no-result.png"));
            const auto logLines = juce::StringArray::fromLines (home.debugLog().loadFileAsString());
            std::cerr << "The end of Quorvel's debug log:\n"
                      << logLines.joinIntoString ("\n", juce::jmax (0, logLines.size() - 20)) << std::endl;
            return fail ("no result reached the table within 20 s");
        }

        RtlResults results (archive);
        const auto newest = std::max_element (results.rows.begin(), results.rows.end(), [] (auto* a, auto* b)
                                              { return a->dateTime < b->dateTime; });
        result = **newest;
    }

    printResult (*result, loopLatency);

    options.screenshots.createDirectory();
    step ("screenshots in " + options.screenshots.getFullPathName());
    app.screenshot (options.screenshots.getChildFile ("main-page.png"));

    const auto logTab = WindowLayout::tabButton (window, WindowLayout::Page::log).getCentre();
    app.clickAt (logTab.x, logTab.y);
    sleepFor (500);
    app.screenshot (options.screenshots.getChildFile ("log-page.png"));

    step ("quitting Quorvel through its quit path");
    const auto exitCode = app.quitWithSignal (SIGTERM);

    if (exitCode != 0)
        return fail ("Quorvel did not quit cleanly");

    const auto exact = result->validMeasurement && result->latencySamples == loopLatency;
    std::cout << (exact ? "Measurement valid and exact." : "Measurement NOT valid and exact.") << std::endl;
    return exact ? 0 : 1;
}
