#pragma once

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
    };

    JackDelayClient (const JackServer& server, const Options& options);
    ~JackDelayClient();

    bool isReady() const noexcept { return ready; }
    std::string inputPort() const { return clientName + ":in_1"; }
    std::string outputPort() const { return clientName + ":out_1"; }

    /** True once anything but silence has reached the client's input. */
    bool hasHeardSignal() const;

    /** How often it has closed the loop around the followed client so far. */
    int timesConnected() const;

private:
    bool ready = false;
    std::string clientName;
    juce::File outputFile;
    TestProcess process;
};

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
