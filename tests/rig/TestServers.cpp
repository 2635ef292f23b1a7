/*
 * Sets up the outside world that tests run the program against: temporary home folders, a virtual
 * X display, and private JACK or PipeWire servers started from the built tree. Each helper starts
 * its daemon through TestProcess, polls until the daemon answers one of its own command-line
 * tools, and records the result in `running`. A later restart relaunches only after kill has
 * cleared that flag. Each helper returns environment changes that point children, or the test
 * process itself, at its own instance. Names from uniqueSuffix keep concurrent test processes and
 * repeated fixtures apart.
 */
#include "TestServers.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace rig
{
namespace
{
    // Process id plus a per-process counter, for example "4321_0" and then "4321_1". This keeps
    // names apart both within one run and across test processes running at the same time.
    std::string uniqueSuffix()
    {
        static std::atomic<int> counter { 0 };
        return std::to_string (::getpid()) + "_" + std::to_string (counter++);
    }
} // namespace

// QUORVEL_BINARY_DIR comes from the build as a compile-time definition, so these paths point into
// the build tree rather than an installed copy.
juce::File builtProgram()
{
    return juce::File (QUORVEL_BINARY_DIR).getChildFile ("Quorvel");
}

juce::File builtTool (const juce::String& name)
{
    return juce::File (QUORVEL_BINARY_DIR).getChildFile (name);
}

juce::File screenshotFolder()
{
    auto folder = juce::File (QUORVEL_BINARY_DIR).getChildFile ("tests/screenshots");
    folder.createDirectory();
    return folder;
}

// A prefix for a command line. It is empty for a non-root user, so commands run unchanged. For
// root it runs the command under user and group 65534 with no extra groups.
std::vector<std::string> ordinaryUserLauncher()
{
    if (::getuid() != 0)
        return {};

    return { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
}

// As root, the home is handed to user 65534 but the program folder goes back to root, so the chmod
// 555 below cannot be undone by the unprivileged program. The lock file is made writable by anyone
// so a run as that user can still take it. The result is true only when the final chmod succeeds.
bool makeProgramFolderReadOnly (const TemporaryHome& home)
{
    const auto programFolder = home.programFolder();

    if (! programFolder.createDirectory())
        return false;

    if (::getuid() == 0)
    {
        if (runCommand ({ "chown", "-R", "65534:65534", home.path().getFullPathName().toStdString() }).exitCode != 0
            || runCommand ({ "chown", "0:0", programFolder.getFullPathName().toStdString() }).exitCode != 0)
            return false;

        const juce::File lock ("/var/tmp/juceAppLock_Quorvel");
        lock.create();
        runCommand ({ "chmod", "666", lock.getFullPathName().toStdString() });
    }

    return runCommand ({ "chmod", "555", programFolder.getFullPathName().toStdString() }).exitCode == 0;
}

//==============================================================================
TemporaryHome::TemporaryHome()
{
    // A leftover folder with the same name is removed first, so every home starts empty.
    home = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("quorvel-home-" + juce::String (uniqueSuffix()));
    home.deleteRecursively();
    home.createDirectory();
}

TemporaryHome::~TemporaryHome()
{
    // A test may have made folders read-only; give them back before removing them.
    runCommand ({ "chmod", "-R", "u+rwx", home.getFullPathName().toStdString() });
    // deleteRecursively cannot enter folders without write and execute permission, which is why
    // the chmod has to come first.
    home.deleteRecursively();
}

juce::File TemporaryHome::programFolder() const { return home.getChildFile (".config/Quorvel"); }
juce::File TemporaryHome::settingsFile() const { return home.getChildFile ("Quorvel/Quorvel.settings"); }
juce::File TemporaryHome::debugLog() const { return programFolder().getChildFile ("Quorvel application log.txt"); }
juce::File TemporaryHome::desktopEntry() const { return home.getChildFile (".local/share/applications/Quorvel.desktop"); }

// XDG_CONFIG_HOME and XDG_DATA_HOME are removed, so the standard defaults under the new HOME
// apply. That is where programFolder and desktopEntry look.
EnvironmentChanges TemporaryHome::environment() const
{
    return { { "HOME", home.getFullPathName().toStdString() },
             { "XDG_CONFIG_HOME", std::nullopt },
             { "XDG_DATA_HOME", std::nullopt } };
}

//==============================================================================
XvfbServer::XvfbServer()
{
    // The search starts from a number derived from the process id, to spread concurrent test
    // processes apart. Process 12345 starts at 135 and tries up to 399, skipping any number whose
    // lock file or socket already exists.
    for (int candidate = 90 + (::getpid() % 100); candidate < 400; ++candidate)
    {
        const auto lock = juce::File ("/tmp/.X" + juce::String (candidate) + "-lock");
        const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (candidate));

        if (lock.exists() || socket.exists())
            continue;

        displayNumber = candidate;
        break;
    }

    // With no free number, displayNumber stays negative and the server is never started.
    if (displayNumber < 0)
        return;

    if (! process.start ({ "Xvfb", display(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp" }))
        return;

    // The server is counted as running only once xdpyinfo can open the display within 10 seconds.
    // Each xdpyinfo is cut off after 5 seconds.
    running = waitUntil ([this]
                         { return process.isRunning()
                                  && runCommand ({ "xdpyinfo", "-display", display() }, {}, 5000).exitCode == 0; },
                         10000,
                         50);
}

XvfbServer::~XvfbServer()
{
    process.stop();
}

//==============================================================================
JackServer::JackServer (int sampleRate, int period, bool realtime, std::vector<std::string> launcher)
    : serverName ("quorvel_test_" + uniqueSuffix()), rate (sampleRate), periodSize (period), realtimeMode (realtime), commandLauncher (std::move (launcher))
{
    // The ALSA configuration file is empty, and environment() points ALSA_CONFIG_PATH at it.
    emptyAlsaConfig = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("quorvel-empty-alsa-" + juce::String (serverName) + ".conf");
    emptyAlsaConfig.replaceWithText ({});
    launch();
}

// Stale shared state is cleared before each start. Otherwise servers killed in earlier tests can
// keep a new one from starting.
bool JackServer::launch()
{
    resetSharedStateIfNoServerRuns();
    removeStaleFiles();

    auto arguments = commandLauncher;
    // -R asks for realtime scheduling and -r runs without it. The dummy driver runs the server at
    // the given rate and period with no sound card.
    arguments.insert (arguments.end(), { "jackd", "-n", serverName, realtimeMode ? "-R" : "-r", "-d", "dummy", "-r", std::to_string (rate), "-p", std::to_string (periodSize) });

    if (! process.start (arguments, { { "JACK_NO_AUDIO_RESERVATION", "1" } }))
        return false;

    // The server counts as up once jack_lsp can reach it by name within 15 seconds.
    running = waitUntil ([this]
                         { return process.isRunning() && jackCommand ({ "jack_lsp" }).exitCode == 0; },
                         15000,
                         50);

    return running;
}

// Relaunches only after kill or a failed launch, since `running` is cleared in no other case.
bool JackServer::restart()
{
    if (running)
        return true;

    process.stop();
    return launch();
}

// The variables set by useInThisProcess are unset only when that call was made, leaving an
// untouched environment alone.
JackServer::~JackServer()
{
    if (environmentInstalled)
    {
        ::unsetenv ("JACK_DEFAULT_SERVER");
        ::unsetenv ("ALSA_CONFIG_PATH");
    }

    process.stop();
    removeStaleFiles();
    emptyAlsaConfig.deleteFile();
}

EnvironmentChanges JackServer::environment() const
{
    return { { "JACK_DEFAULT_SERVER", serverName },
             { "JACK_NO_START_SERVER", "1" },
             { "ALSA_CONFIG_PATH", emptyAlsaConfig.getFullPathName().toStdString() } };
}

// Each of the three entries from environment() carries a value, so each is set in this process's
// own environment for clients created in-process.
void JackServer::useInThisProcess()
{
    for (const auto& [name, value] : environment())
        ::setenv (name.c_str(), value->c_str(), 1);

    environmentInstalled = true;
}

// SIGKILL gives the server no chance to clean up. Its files stay in /dev/shm until the next launch
// or the destructor removes them.
void JackServer::kill()
{
    process.sendSignal (SIGKILL);
    process.waitForExit (5000);
    running = false;
}

// Commands run under the same launcher as the server, so they act as the same user as the daemon.
CommandResult JackServer::jackCommand (const std::vector<std::string>& arguments) const
{
    auto command = commandLauncher;
    command.insert (command.end(), arguments.begin(), arguments.end());
    return runCommand (command, environment(), 10000);
}

bool JackServer::connect (const std::string& source, const std::string& destination) const
{
    return jackCommand ({ "jack_connect", source, destination }).exitCode == 0;
}

// One port per non-empty line of jack_lsp's output.
std::vector<std::string> JackServer::ports() const
{
    std::vector<std::string> result;
    const auto listing = juce::StringArray::fromLines (juce::String (jackCommand ({ "jack_lsp" }).output));

    for (const auto& line : listing)
        if (line.isNotEmpty())
            result.push_back (line.toStdString());

    return result;
}

namespace
{
    /** Removes what matches in /dev/shm; JACK's files there include sockets, which std::filesystem
    removes as readily as files. */
    template <typename Predicate>
    void removeFromSharedMemoryFolder (Predicate&& shouldRemove)
    {
        std::error_code error;

        for (const auto& entry : std::filesystem::directory_iterator ("/dev/shm", error))
        {
            const auto name = entry.path().filename().string();

            // Only names beginning with "jack" are ever passed to the predicate, and errors are
            // swallowed through the error code.
            if (name.rfind ("jack", 0) == 0 && shouldRemove (name))
                std::filesystem::remove_all (entry.path(), error);
        }
    }
} // namespace

void JackServer::removeStaleFiles() const
{
    // A name matches when it starts with "jack_<server>_" or contains "_<server>_" anywhere, so
    // other servers' files are left alone.
    removeFromSharedMemoryFolder ([this] (const std::string& name)
                                  { return name.rfind ("jack_" + serverName + "_", 0) == 0 || name.find ("_" + serverName + "_") != std::string::npos; });
}

// Any process whose command name is exactly "jackd" counts as a server, whoever started it.
// Entries of /proc that are not all digits are not processes and are skipped.
bool JackServer::anyServerRunning()
{
    std::error_code error;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
    {
        const auto pid = entry.path().filename().string();

        if (pid.find_first_not_of ("0123456789") != std::string::npos)
            continue;

        std::ifstream comm (entry.path() / "comm");
        std::string command;

        if (std::getline (comm, command) && command == "jackd")
            return true;
    }

    return false;
}

void JackServer::resetSharedStateIfNoServerRuns()
{
    // JACK keeps a machine-wide table of servers with eight places, and a server that is killed
    // never gives its place back: after a few killed servers no new one can start. With no
    // server running at all, that table and every JACK file is stale and can go.
    if (anyServerRunning())
        return;

    removeFromSharedMemoryFolder ([] (const std::string&)
                                  { return true; });

    // The table's semaphore (the key JACK derives for it).
    runCommand ({ "ipcrm", "-S", "0x00282929" });
}

//==============================================================================
namespace
{
    /** The folder the packages keep their libraries in (usr/lib/<multiarch>), found by what
        only it holds; nonexistent when the packages are missing. */
    juce::File unpackedLibraryFolder (const juce::File& root)
    {
        // Only the first folder under usr/lib that holds pipewire-0.3/jack is used. A default
        // juce::File means none was found.
        for (const auto& candidate : root.getChildFile ("usr/lib").findChildFiles (juce::File::findDirectories, false))
            if (candidate.getChildFile ("pipewire-0.3/jack").isDirectory())
                return candidate;

        return {};
    }
} // namespace

juce::File PipeWireServer::packageFolder()
{
    return juce::File (QUORVEL_BINARY_DIR).getChildFile ("pipewire");
}

// An empty string means the packages are in place. Otherwise it gives the reason to show when
// PipeWire tests are skipped.
std::string PipeWireServer::missingPackagesReason()
{
    const auto root = packageFolder();

    if (! root.getChildFile ("usr/bin/pipewire").existsAsFile() || unpackedLibraryFolder (root) == juce::File())
        return "PipeWire's packages are not unpacked in " + root.getFullPathName().toStdString()
               + " (the build runs tools/fetch-pipewire.sh there; it could not fetch them)";

    return {};
}

// Every path lives under one unique base folder, which the destructor removes as a whole. When the
// packages are missing or a folder cannot be made, nothing is launched.
PipeWireServer::PipeWireServer (const Options& options)
    : rate (options.sampleRate), quantumSize (options.quantum), nullSinks (options.nullSinks)
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("quorvel-pipewire-" + juce::String (uniqueSuffix()));
    base.deleteRecursively();
    runtimeFolder = base.getChildFile ("run");
    configFolder = base.getChildFile ("config");
    logFile = base.getChildFile ("daemon.log");
    emptyAlsaConfig = base.getChildFile ("empty-alsa.conf");

    if (! missingPackagesReason().empty() || ! runtimeFolder.createDirectory() || ! configFolder.createDirectory())
        return;

    // The daemon refuses a runtime folder others may enter.
    runCommand ({ "chmod", "700", runtimeFolder.getFullPathName().toStdString() });
    emptyAlsaConfig.replaceWithText ({});
    launch();
}

// The base folder is the runtime folder's parent, so the socket, configuration and log all go with
// it.
PipeWireServer::~PipeWireServer()
{
    process.stop();
    runtimeFolder.getParentDirectory().deleteRecursively();
}

juce::File PipeWireServer::libraryFolder() const { return unpackedLibraryFolder (packageFolder()); }

juce::String PipeWireServer::daemonLog() const { return logFile.loadFileAsString(); }

// The rate appears both as the default and as the only allowed rate. Quantum, minimum and maximum
// are all the same: rate 48000 with quantum 256 gives min-quantum = max-quantum = 256. This only
// changes later through the forced settings in setQuantum and setRate.
void PipeWireServer::writeConfiguration() const
{
    const auto rateText = std::to_string (rate);
    const auto quantumText = std::to_string (quantumSize);

    // Rate and quantum fixed (a JACK client's wish for another quantum would move the graph),
    // no larger quantum on virtual machines, and a driver that runs the graph with no card.
    std::string text = "context.properties = {\n"
                       "    core.daemon = true\n"
                       "    core.name = pipewire-0\n"
                       "    default.clock.rate = "
                       + rateText + "\n    default.clock.allowed-rates = [ " + rateText + " ]\n"
                       + "    default.clock.quantum = " + quantumText + "\n"
                       + "    default.clock.min-quantum = " + quantumText + "\n"
                       + "    default.clock.max-quantum = " + quantumText + "\n"
                       + "    vm.overrides = { }\n"
                         "    mem.warn-mlock = false\n"
                         "    log.level = 2\n"
                         "}\n"
                         "context.spa-libs = {\n"
                         "    audio.convert.* = audioconvert/libspa-audioconvert\n"
                         "    support.* = support/libspa-support\n"
                         "}\n"
                         "context.modules = [\n"
                         "    { name = libpipewire-module-rt flags = [ ifexists nofail ] }\n"
                         "    { name = libpipewire-module-protocol-native }\n"
                         "    { name = libpipewire-module-profiler }\n"
                         "    { name = libpipewire-module-metadata }\n"
                         "    { name = libpipewire-module-spa-node-factory }\n"
                         "    { name = libpipewire-module-client-node }\n"
                         "    { name = libpipewire-module-access }\n"
                         "    { name = libpipewire-module-adapter }\n"
                         "    { name = libpipewire-module-link-factory }\n"
                         "]\n"
                         "context.objects = [\n"
                         "    { factory = metadata args = { metadata.name = default } }\n"
                         "    { factory = spa-node-factory\n"
                         "        args = { factory.name = support.node.driver node.name = Dummy-Driver\n"
                         "                 node.group = pipewire.dummy priority.driver = 20000 } }\n";

    // Without the monitor a sink offers no ports to record from.
    for (const auto& sink : nullSinks)
        text += "    { factory = adapter\n"
                "        args = { factory.name = support.null-audio-sink node.name = \""
                + sink + "\" media.class = Audio/Sink\n"
                + "                 audio.channels = 2 audio.position = [ FL FR ]\n"
                  "                 adapter.auto-port-config = { mode = dsp monitor = true position = preserve } } }\n";

    text += "]\n";
    // The file name is the one launch passes with -c. daemonEnvironment's PIPEWIRE_CONFIG_DIR
    // makes the daemon look for it in configFolder.
    configFolder.getChildFile ("quorvel-test.conf").replaceWithText (text);
}

// The runtime folder serves both as PIPEWIRE_RUNTIME_DIR and as XDG_RUNTIME_DIR, so the daemon's
// socket ends up there. Plugins, modules and libraries come from the unpacked packages.
// PIPEWIRE_REMOTE and PIPEWIRE_DEBUG are removed so that values inherited from the caller do not
// apply.
EnvironmentChanges PipeWireServer::daemonEnvironment() const
{
    const auto libraries = libraryFolder();
    return { { "PIPEWIRE_RUNTIME_DIR", runtimeFolder.getFullPathName().toStdString() },
             { "XDG_RUNTIME_DIR", runtimeFolder.getFullPathName().toStdString() },
             { "SPA_PLUGIN_DIR", libraries.getChildFile ("spa-0.2").getFullPathName().toStdString() },
             { "PIPEWIRE_MODULE_DIR", libraries.getChildFile ("pipewire-0.3").getFullPathName().toStdString() },
             { "PIPEWIRE_CONFIG_DIR", configFolder.getFullPathName().toStdString() },
             { "LD_LIBRARY_PATH", libraries.getFullPathName().toStdString() },
             { "PIPEWIRE_REMOTE", std::nullopt },
             { "PIPEWIRE_DEBUG", std::nullopt } };
}

EnvironmentChanges PipeWireServer::environment() const
{
    auto changes = daemonEnvironment();
    const auto libraries = libraryFolder();

    // The daemon's own configuration would leave clients without theirs (client.conf,
    // jack.conf): they take the packages' stock files, as an installed PipeWire's would.
    changes["PIPEWIRE_CONFIG_DIR"] = packageFolder().getChildFile ("usr/share/pipewire").getFullPathName().toStdString();
    // The JACK library folder comes first in the search path, so a JACK client loads the libjack
    // found there ahead of any other library.
    changes["LD_LIBRARY_PATH"] = libraries.getChildFile ("pipewire-0.3/jack").getFullPathName().toStdString() + ":" + libraries.getFullPathName().toStdString();
    // JACK_DEFAULT_SERVER is removed so a name set by a JackServer in this process does not carry
    // over. JACK_NO_START_SERVER keeps a client from starting a jackd of its own.
    changes["JACK_DEFAULT_SERVER"] = std::nullopt;
    changes["JACK_NO_START_SERVER"] = "1";
    changes["ALSA_CONFIG_PATH"] = emptyAlsaConfig.getFullPathName().toStdString();
    return changes;
}

bool PipeWireServer::launch()
{
    writeConfiguration();

    // A killed daemon leaves its socket and lock behind.
    runtimeFolder.getChildFile ("pipewire-0").deleteFile();
    runtimeFolder.getChildFile ("pipewire-0.lock").deleteFile();

    const auto daemon = packageFolder().getChildFile ("usr/bin/pipewire").getFullPathName().toStdString();

    // The daemon's output goes to logFile, which daemonLog reads back.
    if (! process.start ({ daemon, "-c", "quorvel-test.conf" }, daemonEnvironment(), logFile.getFullPathName().toStdString()))
        return false;

    // The server is counted as up once pw-cli can read object 0 within 15 seconds.
    running = waitUntil ([this]
                         { return process.isRunning() && pipeWireCommand ({ "pw-cli", "info", "0" }).exitCode == 0; },
                         15000,
                         50);

    return running;
}

bool PipeWireServer::restart()
{
    if (running)
        return true;

    process.stop();
    return launch();
}

void PipeWireServer::kill()
{
    process.sendSignal (SIGKILL);
    process.waitForExit (5000);
    running = false;
}

// The program name is replaced with the binary of the same name in the packages' usr/bin. An empty
// command is passed on unchanged.
CommandResult PipeWireServer::pipeWireCommand (const std::vector<std::string>& arguments) const
{
    auto command = arguments;

    if (! command.empty())
        command[0] = packageFolder().getChildFile ("usr/bin").getChildFile (command[0]).getFullPathName().toStdString();

    return runCommand (command, environment(), 10000);
}

// The JACK tools are found on PATH but get the client environment, so they talk to this daemon
// through its libjack.
CommandResult PipeWireServer::jackCommand (const std::vector<std::string>& arguments) const
{
    return runCommand (arguments, environment(), 10000);
}

// The quantum is forced through the "settings" metadata, and success means jack_bufsize prints the
// new size within 5 seconds. quantumSize is updated as soon as the metadata command succeeds,
// before that check.
bool PipeWireServer::setQuantum (int samples)
{
    if (pipeWireCommand ({ "pw-metadata", "-n", "settings", "0", "clock.force-quantum", std::to_string (samples) }).exitCode != 0)
        return false;

    quantumSize = samples;
    return waitUntil ([&]
                      { return juce::String (jackCommand ({ "jack_bufsize" }).output).trim() == juce::String (samples); },
                      5000,
                      50);
}

// Works like setQuantum: the rate is recorded once clock.force-rate is accepted, and the call
// succeeds once jack_samplerate reports it.
bool PipeWireServer::setRate (int hz)
{
    if (pipeWireCommand ({ "pw-metadata", "-n", "settings", "0", "clock.force-rate", std::to_string (hz) }).exitCode != 0)
        return false;

    rate = hz;
    return waitUntil ([&]
                      { return juce::String (jackCommand ({ "jack_samplerate" }).output).trim() == juce::String (hz); },
                      5000,
                      50);
}

bool PipeWireServer::connect (const std::string& source, const std::string& destination) const
{
    return pipeWireCommand ({ "pw-link", source, destination }).exitCode == 0;
}

// Output ports come first, then input ports, one trimmed entry per non-empty line.
std::vector<std::string> PipeWireServer::ports() const
{
    std::vector<std::string> result;

    for (const auto* direction : { "-o", "-i" })
        for (const auto& line : juce::StringArray::fromLines (juce::String (pipeWireCommand ({ "pw-link", direction }).output)))
            if (line.trim().isNotEmpty())
                result.push_back (line.trim().toStdString());

    return result;
}

//==============================================================================
JackDelayClient::JackDelayClient (const JackServer& server, const Options& options)
    : JackDelayClient (server.environment(), options, server.launcher())
{
}

// The delay tool runs under the launcher prefix. The delay, name, gain and seed are always passed;
// the other options only when set.
JackDelayClient::JackDelayClient (const EnvironmentChanges& environment, const Options& options, const std::vector<std::string>& launcher)
    : clientName (options.name)
{
    outputFile = juce::File::createTempFile (".delay-client.txt");
    auto arguments = launcher;
    arguments.insert (arguments.end(), { builtTool ("quorvel_jack_delay").getFullPathName().toStdString(), "--delay", std::to_string (options.delay), "--name", options.name, "--gain-db", std::to_string (options.gainDb), "--seed", std::to_string (options.seed) });

    if (options.noiseDb.has_value())
    {
        arguments.push_back ("--noise-db");
        arguments.push_back (std::to_string (*options.noiseDb));
    }

    if (options.invert)
        arguments.push_back ("--invert");

    if (! options.follow.empty())
    {
        arguments.push_back ("--follow");
        arguments.push_back (options.follow);
    }

    if (options.slipDirection != 0)
    {
        // A negative slipDirection drops samples at slipAt, and a positive one repeats them there.
        // Zero passes neither.
        arguments.push_back (options.slipDirection < 0 ? "--drop-at" : "--repeat-at");
        arguments.push_back (std::to_string (options.slipAt));
    }

    if (options.reportedLatency.has_value())
    {
        arguments.push_back ("--report-latency");
        // Both latencies go as one argument, capture first: 256 and 512 give "256,512".
        arguments.push_back (std::to_string (options.reportedLatency->capture) + "," + std::to_string (options.reportedLatency->playback));
    }

    if (! process.start (arguments, environment, outputFile.getFullPathName().toStdString()))
        return;

    // JACK's own warnings (e.g. about locking memory as an ordinary user) may come first.
    auto readyLine = [this]
    {
        for (const auto& line : juce::StringArray::fromLines (outputFile.loadFileAsString()))
            if (line.startsWith ("ready"))
                return line;

        return juce::String();
    };

    // The file is re-read every 20 ms for up to 10 seconds until a line starting with "ready"
    // appears.
    ready = waitUntil ([&]
                       { return readyLine().isNotEmpty(); },
                       10000,
                       20);

    // The name after "ready " replaces the requested one, since the tool reports the name it
    // actually runs under. Without a ready line, clientName stays as requested.
    if (ready)
        clientName = readyLine().fromFirstOccurrenceOf ("ready ", false, false).trim().toStdString();
}

// Only a line that is exactly "signal" counts, because StringArray::contains compares whole
// strings.
bool JackDelayClient::hasHeardSignal() const
{
    return juce::StringArray::fromLines (outputFile.loadFileAsString()).contains ("signal");
}

// Each line starting with "connected " counts once, so repeated connections add up.
int JackDelayClient::timesConnected() const
{
    juce::StringArray lines;
    lines.addLines (outputFile.loadFileAsString());
    int count = 0;

    for (const auto& line : lines)
        if (line.startsWith ("connected "))
            ++count;

    return count;
}

JackDelayClient::~JackDelayClient()
{
    process.stop();
    outputFile.deleteFile();
}
// Built once on the first call and returned by reference for the rest of the program's life.
const std::vector<CardLikeLoop>& cardLikeLoops()
{
    static const std::vector<CardLikeLoop> loops {
        { 48000, 256, { 256, 512 }, false, "reports three quanta, five samples short of the loop" },
        { 48000, 256, { 128, 128 }, true, "reports a third of the loop: found in the window, but too far from the report" },
        { 96000, 512, { 512, 1024 }, false, "the same card at twice the rate and quantum" },
        { 48000, 1024, { 1024, 2048 }, false, "back at 48 kHz with a large quantum" },
    };
    return loops;
}

// Counts lines that contain the text anywhere, so one line with two matches counts once. A missing
// log reads as empty and gives 0.
int TemporaryHome::debugLogLinesWith (const juce::String& text) const
{
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (debugLog().loadFileAsString()))
        count += line.contains (text) ? 1 : 0;

    return count;
}
} // namespace rig
