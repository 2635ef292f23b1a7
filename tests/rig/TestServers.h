#pragma once

#include <vector>

#include "TestProcess.h"

#include <juce_core/juce_core.h>

namespace rig
{
/** A temporary folder used as a HOME: the program's files all land inside it. */
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    const juce::File& path() const noexcept { return home; }

    /** "~/.config/Quorvel" as the program sees it with this HOME. */
    juce::File programFolder() const;
    juce::File settingsFile() const;
    juce::File debugLog() const;
    juce::File desktopEntry() const;

    /** How many lines of the debug log contain the text. */
    int debugLogLinesWith (const juce::String& text) const;

    /** HOME set to this folder, and no XDG variable that could lead the program elsewhere. */
    EnvironmentChanges environment() const;

private:
    juce::File home;
};

/** A private X server (Xvfb) on a free display number. */
class XvfbServer
{
public:
    XvfbServer();
    ~XvfbServer();

    bool isRunning() const noexcept { return running; }
    std::string display() const { return ":" + std::to_string (displayNumber); }

private:
    int displayNumber = -1;
    bool running = false;
    TestProcess process;
};

/** A private JACK server with the dummy backend, under a name of its own, so the tests
    neither see nor disturb any other server on the machine. Tests that start one must not run
    at the same time as each other (ctest runs them alone: RUN_SERIAL). */
class JackServer
{
public:
    /** launcher, when given, is put before every JACK command (server, clients, tools): e.g. a
        setpriv call that runs them as another user, who then owns the server. */
    JackServer (int sampleRate, int period, bool realtime = false, std::vector<std::string> launcher = {});
    ~JackServer();

    bool isRunning() const noexcept { return running; }
    const std::string& name() const noexcept { return serverName; }
    int sampleRate() const noexcept { return rate; }
    int period() const noexcept { return periodSize; }

    /** Variables that point JACK clients at this server and hide every ALSA device. */
    EnvironmentChanges environment() const;

    /** Points this process's own JACK clients at the server (and hides ALSA) until destruction. */
    void useInThisProcess();

    /** Ends the server at once, as a crash would. */
    void kill();

    /** Starts the server again under the same name (after kill()); true once it answers. */
    bool restart();

    const std::vector<std::string>& launcher() const noexcept { return commandLauncher; }

    CommandResult jackCommand (const std::vector<std::string>& arguments) const;
    bool connect (const std::string& source, const std::string& destination) const;
    std::vector<std::string> ports() const;

private:
    bool launch();
    void removeStaleFiles() const;
    static bool anyServerRunning();
    static void resetSharedStateIfNoServerRuns();

    std::string serverName;
    int rate, periodSize;
    bool realtimeMode;
    std::vector<std::string> commandLauncher;
    bool running = false;
    bool environmentInstalled = false;
    juce::File emptyAlsaConfig;
    TestProcess process;
};

/** A private PipeWire graph run from the packages tools/fetch-pipewire.sh unpacked into the
    build tree (nothing installed): its own runtime folder, a fixed rate and quantum, a dummy
    driver that runs the graph with no card, and optional null sinks standing in for cards
    (playback_* ports in, monitor_* ports out, all reporting a latency of 0). JACK programs reach
    it through PipeWire's own libjack, as pw-jack does. */
class PipeWireServer
{
public:
    struct Options
    {
        int sampleRate = 48000;
        int quantum = 256;

        /** Node names of null sinks to create as stand-in cards. */
        std::vector<std::string> nullSinks;
    };

    explicit PipeWireServer (const Options& options);
    ~PipeWireServer();

    /** Where the build put the unpacked packages (QUORVEL_BINARY_DIR/pipewire). */
    static juce::File packageFolder();

    /** Why no graph can be started here (the packages were not fetched); empty when it can. */
    static std::string missingPackagesReason();

    bool isRunning() const noexcept { return running; }
    int sampleRate() const noexcept { return rate; }
    int quantum() const noexcept { return quantumSize; }

    /** The daemon's own messages so far: why it did not start, when it did not. */
    juce::String daemonLog() const;

    /** Variables for JACK clients of this graph: PipeWire's libjack first on the library path,
        the graph's runtime folder, PipeWire's plug-ins and its stock client configuration from
        the unpacked packages, and no ALSA device. */
    EnvironmentChanges environment() const;

    /** Forces the graph's quantum or rate through the settings metadata; true once a JACK
        client of the graph sees it. */
    bool setQuantum (int samples);
    bool setRate (int hz);

    /** Ends the daemon at once, as a crash would. */
    void kill();

    /** Starts the daemon again (after kill()) at the current rate and quantum; true once it answers. */
    bool restart();

    /** Runs one of the unpacked PipeWire tools (pw-link, pw-metadata, ...) or any JACK tool
        against this graph. */
    CommandResult pipeWireCommand (const std::vector<std::string>& arguments) const;
    CommandResult jackCommand (const std::vector<std::string>& arguments) const;

    bool connect (const std::string& source, const std::string& destination) const;

    /** Every port in the graph, "node:port", as JACK clients name them. */
    std::vector<std::string> ports() const;

private:
    bool launch();
    void writeConfiguration() const;
    EnvironmentChanges daemonEnvironment() const;
    juce::File libraryFolder() const;

    int rate, quantumSize;
    std::vector<std::string> nullSinks;
    bool running = false;
    juce::File runtimeFolder, configFolder, logFile, emptyAlsaConfig;
    TestProcess process;
};

/** The project's delay client (tools/) on a JACK server: in_1 back to out_1, D samples later. */
class JackDelayClient
{
public:
    struct Options
    {
        int delay = 0;
        double gainDb = 0.0;
        std::optional<double> noiseDb;
        unsigned long long seed = 1;
        bool invert = false;
        std::string name = "quorvel_delay";

        /** A client whose out_1 and in_1 the delay client connects itself to whenever they appear. */
        std::string follow;

        /** Samples into each returning signal at which the loop drops (negative direction) or
            repeats (positive) one sample without telling anyone; 0 direction: never. */
        int slipDirection = 0;
        int slipAt = 0;

        /** Ports flagged physical that report these latencies, as a card's do; unset: the ports
            report nothing, as a virtual device's. */
        struct ReportedLatency
        {
            int capture = 0;
            int playback = 0;
        };
        std::optional<ReportedLatency> reportedLatency;
    };

    JackDelayClient (const JackServer& server, const Options& options);

    /** On whatever server the environment leads a JACK client to (e.g. PipeWireServer's). */
    JackDelayClient (const EnvironmentChanges& environment, const Options& options, const std::vector<std::string>& launcher = {});
    ~JackDelayClient();

    bool isReady() const noexcept { return ready; }
    std::string inputPort() const { return clientName + ":in_1"; }
    std::string outputPort() const { return clientName + ":out_1"; }

    /** True once anything but silence has reached the client's input. */
    bool hasHeardSignal() const;

    /** How often it has closed the loop around the followed client so far. */
    int timesConnected() const;

    /** Whether the client still runs, and what it has said so far: why a loop went away. */
    bool isRunning() { return process.isRunning(); }
    juce::String output() const { return outputFile.loadFileAsString(); }

private:
    bool ready = false;
    std::string clientName;
    juce::File outputFile;
    TestProcess process;
};

/** Loops through the delay client that look like a card with a cable, as the tests on a
    PipeWire graph run them: the graph's rate and quantum, what the loop's ports report, and
    whether the figure is then suspect. The loop's delay is two quanta and five samples, so
    that it is found at the delay plus one quantum. */
struct CardLikeLoop
{
    int rate, quantum;
    JackDelayClient::Options::ReportedLatency reported;
    bool suspect;
    const char* what;

    int delay() const noexcept { return 2 * quantum + 5; }
};

const std::vector<CardLikeLoop>& cardLikeLoops();

/** The path of the program built in this tree, and of its tools. */
juce::File builtProgram();
juce::File builtTool (const juce::String& name);

/** Where program tests leave their screenshots for a person to look at (created if needed). */
juce::File screenshotFolder();

/** root writes through any permission, so a program that must meet a folder it may not write
    to runs as an ordinary user (nobody) when the tests run as root: the command prefix that
    does that, empty when no switch is needed. */
std::vector<std::string> ordinaryUserLauncher();

/** Makes the home's program folder one the program cannot write to (mode 555). When the tests
    run as root, the home goes to the ordinary user above, the folder stays root's, and the
    program's single-instance lock file is opened to that user too. */
bool makeProgramFolderReadOnly (const TemporaryHome& home);
} // namespace rig
