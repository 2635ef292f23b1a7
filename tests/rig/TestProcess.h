#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rig
{
/** Environment changes for a child: a value sets the variable, std::nullopt removes it. */
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

/** A child process started directly (no shell), with its own environment changes and its
    output sent to a file. Destroying the object ends the child by its process id and reaps
    it, so a failing test never leaves it running. */
class TestProcess
{
public:
    TestProcess() = default;
    ~TestProcess();

    TestProcess (const TestProcess&) = delete;
    TestProcess& operator= (const TestProcess&) = delete;

    /** Starts the program; output (stdout and stderr) goes to outputFile, or is discarded. */
    bool start (const std::vector<std::string>& arguments,
                const EnvironmentChanges& environment = {},
                const std::string& outputFile = {});

    int pid() const noexcept { return processId; }
    bool isRunning();

    /** Waits for the child to end; its exit code, 128 + signal when killed, or nothing on timeout. */
    std::optional<int> waitForExit (int timeoutMs);

    void sendSignal (int signalNumber);

    /** SIGTERM, a short wait, then SIGKILL; reaps the child. */
    void stop();

private:
    int processId = -1;
    std::optional<int> exitStatus;
};

struct CommandResult
{
    int exitCode = -1;
    std::string output;
};

/** Runs a program to its end and collects its standard output. */
CommandResult runCommand (const std::vector<std::string>& arguments,
                          const EnvironmentChanges& environment = {},
                          int timeoutMs = 20000);

/** Polls the condition every few milliseconds until it holds or the time is up. */
template <typename Condition>
bool waitUntil (Condition&& condition, int timeoutMs, int pollMs = 20);

void sleepFor (int milliseconds);

template <typename Condition>
bool waitUntil (Condition&& condition, int timeoutMs, int pollMs)
{
    for (int waited = 0;; waited += pollMs)
    {
        if (condition())
            return true;

        if (waited >= timeoutMs)
            return false;

        sleepFor (pollMs);
    }
}
} // namespace rig
