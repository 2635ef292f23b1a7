#include "TestProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace rig
{
namespace
{
    std::vector<std::string> buildEnvironment (const EnvironmentChanges& changes)
    {
        std::map<std::string, std::string> variables;

        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto equals = text.find ('=');

            if (equals != std::string::npos)
                variables[text.substr (0, equals)] = text.substr (equals + 1);
        }

        for (const auto& [name, value] : changes)
        {
            if (value.has_value())
                variables[name] = *value;
            else
                variables.erase (name);
        }

        std::vector<std::string> result;

        for (const auto& [name, value] : variables)
            result.push_back (name + "=" + value);

        return result;
    }

    std::vector<char*> pointersTo (std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;

        for (auto& s : strings)
            pointers.push_back (s.data());

        pointers.push_back (nullptr);
        return pointers;
    }

    int decodeStatus (int status)
    {
        if (WIFEXITED (status))
            return WEXITSTATUS (status);

        if (WIFSIGNALED (status))
            return 128 + WTERMSIG (status);

        return -1;
    }

    // Forks and execs; the child's stdout/stderr go to outputFd (or /dev/null when negative).
    int spawn (const std::vector<std::string>& arguments, const EnvironmentChanges& environment, int outputFd)
    {
        auto args = arguments;
        auto env = buildEnvironment (environment);
        auto argv = pointersTo (args);
        auto envp = pointersTo (env);

        const auto parent = ::getpid();
        const auto pid = ::fork();

        if (pid == 0)
        {
            // A child outlives a test that crashed or was killed at its time limit: the program's
            // single-instance lock, a display or an audio server left behind would spoil every test
            // after it. The kernel ends the child when the test's thread that started it ends.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);

            if (::getppid() != parent)
                ::_exit (127);

            // A process group of its own, so a stop reaches whatever the child starts too.
            ::setpgid (0, 0);
            const auto target = outputFd >= 0 ? outputFd : ::open ("/dev/null", O_WRONLY);
            ::dup2 (target, STDOUT_FILENO);
            ::dup2 (target, STDERR_FILENO);
            const auto devNull = ::open ("/dev/null", O_RDONLY);
            ::dup2 (devNull, STDIN_FILENO);

            // Only the three standard streams go on. Anything else inherited (a lock file that the
            // test's caller holds, say) would stay held for as long as the child lives, also when
            // the test that started it died and left it behind.
            ::close_range (3, ~0u, 0);
            ::execvpe (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }

        return pid;
    }
} // namespace

void sleepFor (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

TestProcess::~TestProcess()
{
    stop();
}

bool TestProcess::start (const std::vector<std::string>& arguments, const EnvironmentChanges& environment, const std::string& outputFile)
{
    auto outputFd = -1;

    if (! outputFile.empty())
        outputFd = ::open (outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    processId = spawn (arguments, environment, outputFd);

    if (outputFd >= 0)
        ::close (outputFd);

    exitStatus.reset();
    return processId > 0;
}

bool TestProcess::isRunning()
{
    if (processId <= 0 || exitStatus.has_value())
        return false;

    int status = 0;
    const auto result = ::waitpid (processId, &status, WNOHANG);

    if (result == processId)
    {
        exitStatus = decodeStatus (status);
        return false;
    }

    return result == 0;
}

std::optional<int> TestProcess::waitForExit (int timeoutMs)
{
    if (processId <= 0)
        return exitStatus;

    waitUntil ([this]
               { return ! isRunning(); },
               timeoutMs,
               10);
    return exitStatus;
}

void TestProcess::sendSignal (int signalNumber)
{
    if (isRunning())
        ::kill (processId, signalNumber);
}

void TestProcess::stop()
{
    if (! isRunning())
        return;

    ::kill (processId, SIGTERM);

    if (! waitForExit (3000).has_value())
    {
        ::kill (-processId, SIGKILL);
        ::kill (processId, SIGKILL);
        waitForExit (5000);
    }
}

CommandResult runCommand (const std::vector<std::string>& arguments, const EnvironmentChanges& environment, int timeoutMs)
{
    int fds[2];

    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return {};

    const auto pid = spawn (arguments, environment, fds[1]);
    ::close (fds[1]);

    CommandResult result;
    ::fcntl (fds[0], F_SETFL, ::fcntl (fds[0], F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    int status = 0;
    bool exited = false;

    for (;;)
    {
        // Checked before reading, so everything written before the exit is read below.
        if (! exited && ::waitpid (pid, &status, WNOHANG) == pid)
            exited = true;

        char buffer[4096];
        const auto n = ::read (fds[0], buffer, sizeof (buffer));

        if (n > 0)
        {
            result.output.append (buffer, (size_t) n);
            continue;
        }

        // End of output (n == 0) after the exit; or the child exited while something it
        // started still holds the pipe open.
        if (exited && (n == 0 || errno == EAGAIN))
            break;

        if (std::chrono::steady_clock::now() > deadline)
        {
            if (! exited)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
            }

            ::close (fds[0]);
            result.exitCode = -1;
            return result;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    ::close (fds[0]);
    result.exitCode = decodeStatus (status);
    return result;
}
} // namespace rig
