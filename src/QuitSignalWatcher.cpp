#include "QuitSignalWatcher.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
std::atomic<int> signalPipeWriteEnd { -1 };

void forwardSignal (int signalNumber)
{
    const auto savedErrno = errno;
    const auto fd = signalPipeWriteEnd.load();

    if (fd >= 0)
    {
        const auto byte = static_cast<char> (signalNumber);
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }

    errno = savedErrno;
}

void setHandler (int signalNumber, void (*handler) (int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (signalNumber, &action, nullptr);
}
} // namespace

QuitSignalWatcher::QuitSignalWatcher (std::function<void()> callback)
    : onQuitRequested (std::move (callback))
{
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return;

    // A full pipe must never block the signal handler; a dropped byte only loses a repeat.
    ::fcntl (pipeEnds[1], F_SETFL, ::fcntl (pipeEnds[1], F_GETFL) | O_NONBLOCK);
    signalPipeWriteEnd = pipeEnds[1];
    watcher = std::thread ([this] { watch(); });
    setHandler (SIGTERM, forwardSignal);
    setHandler (SIGINT, forwardSignal);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (pipeEnds[0] < 0)
        return;

    setHandler (SIGTERM, SIG_DFL);
    setHandler (SIGINT, SIG_DFL);
    signalPipeWriteEnd = -1;
    ::close (pipeEnds[1]); // the watcher reads end-of-file and returns

    if (watcher.joinable())
        watcher.join();

    ::close (pipeEnds[0]);
}

void QuitSignalWatcher::watch()
{
    for (;;)
    {
        char byte = 0;
        const auto result = ::read (pipeEnds[0], &byte, 1);

        if (result == 0)
            return;

        if (result < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        juce::MessageManager::callAsync (onQuitRequested);
    }
}
