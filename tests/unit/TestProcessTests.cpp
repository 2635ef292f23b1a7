#include "TestProcess.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** Running, as opposed to gone or ended and waiting to be reaped (whoever adopts an orphan
    here may take its time). */
bool processRuns (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.isNotEmpty() && ! stat.fromLastOccurrenceOf (")", false, false).trim().startsWithChar ('Z');
}

// A test that crashes, or that ctest kills at its time limit, runs no destructors: whatever it
// started must not stay behind holding the program's single-instance lock or a server.
TEST (TestProcess, ChildrenEndWithTheProcessThatStartedThem)
{
    int fds[2];
    ASSERT_EQ (::pipe (fds), 0);

    const auto starter = ::fork();
    ASSERT_GE (starter, 0);

    if (starter == 0)
    {
        ::close (fds[0]);
        rig::TestProcess sleeper;
        pid_t pid = sleeper.start ({ "sleep", "60" }) ? sleeper.pid() : -1;
        [[maybe_unused]] const auto written = ::write (fds[1], &pid, sizeof (pid));
        ::_exit (0); // no destructor runs, as in a crash
    }

    ::close (fds[1]);
    pid_t sleeper = -1;
    ASSERT_EQ (::read (fds[0], &sleeper, sizeof (sleeper)), (ssize_t) sizeof (sleeper));
    ::close (fds[0]);
    ASSERT_GT (sleeper, 0);
    ASSERT_EQ (::waitpid (starter, nullptr, 0), starter);

    EXPECT_TRUE (rig::waitUntil ([&]
                                 { return ! processRuns (sleeper); },
                                 5000,
                                 20))
        << "sleep " << sleeper << " outlived its starter";

    if (processRuns (sleeper))
        ::kill (sleeper, SIGKILL);
}
} // namespace
