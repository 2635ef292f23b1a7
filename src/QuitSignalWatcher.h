#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <thread>

/** Turns SIGTERM and SIGINT into a call on the message thread.

    The desktop's quit request at logout and a plain `kill` arrive as SIGTERM, which would end
    the process on the spot and skip everything a normal quit saves. The signal handler only
    writes one byte into a pipe (the one thing it may safely do); a small thread waits on that
    pipe and hands the request to the message thread.
*/
class QuitSignalWatcher
{
public:
    /** Installs the handlers; onQuitRequested runs on the message thread once per signal. */
    explicit QuitSignalWatcher (std::function<void()> onQuitRequested);

    /** Restores the default actions and stops the watching thread. Only one watcher may
        exist at a time. */
    ~QuitSignalWatcher();

    bool isActive() const noexcept { return watcher.joinable(); }

private:
    void watch();

    std::function<void()> onQuitRequested;
    int pipeEnds[2] { -1, -1 };
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignalWatcher)
};
