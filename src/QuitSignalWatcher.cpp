#include "QuitSignalWatcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Bytes through the pipe: a signal number, or this to stop the watcher (no signal is 0).
constexpr char stopWatching = 0;

/** One pipe for the whole process, never closed: a handler that is still running on another
    thread while the watcher goes away must never write into a descriptor reused since. */
struct SignalPipe
{
    SignalPipe()
    {
        if (::pipe2 (ends, O_CLOEXEC) != 0)
            return;

        // A full pipe must never block a signal handler; a dropped byte only loses a repeat.
        ::fcntl (ends[1], F_SETFL, ::fcntl (ends[1], F_GETFL) | O_NONBLOCK);
    }

    bool isOpen() const noexcept { return ends[0] >= 0; }

    int ends[2] { -1, -1 };
};

SignalPipe& signalPipe()
{
    static SignalPipe pipe;
    return pipe;
}

int signalPipeWriteEnd = -1;

void forwardSignal (int signalNumber)
{
    const auto savedErrno = errno;
    const auto byte = static_cast<char> (signalNumber);
    [[maybe_unused]] const auto written = ::write (signalPipeWriteEnd, &byte, 1);
    errno = savedErrno;
}

void setHandler (int signalNumber, void (*handler) (int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (signalNumber, &action, nullptr);
}
} // namespace

QuitSignalWatcher::QuitSignalWatcher (std::function<void()> callback)
    : onQuitRequested (std::move (callback))
{
    auto& pipe = signalPipe();

    if (! pipe.isOpen())
        return;

    pipeEnds[0] = pipe.ends[0];
    pipeEnds[1] = pipe.ends[1];
    signalPipeWriteEnd = pipeEnds[1];
    watcher = std::thread ([this]
                           { watch(); });
    setHandler (SIGTERM, forwardSignal);
    setHandler (SIGINT, forwardSignal);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (! watcher.joinable())
        return;

    setHandler (SIGTERM, SIG_DFL);
    setHandler (SIGINT, SIG_DFL);

    while (::write (pipeEnds[1], &stopWatching, 1) < 0 && errno == EINTR)
    {
    }

    watcher.join();
}

void QuitSignalWatcher::watch()
{
    for (;;)
    {
        char byte = stopWatching;
        const auto result = ::read (pipeEnds[0], &byte, 1);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0 || byte == stopWatching)
            return;

        juce::MessageManager::callAsync (onQuitRequested);
    }
}
