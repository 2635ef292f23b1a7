/*
 * Checks, for SIGTERM and for SIGINT, that a raised signal leaves the process running and reaches
 * the watcher's callback exactly once on the message thread, and that destroying the watcher
 * restores the default action for that signal.
 */
#include "QuitSignalWatcher.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
class QuitSignalWatcherTest : public testing::TestWithParam<int>
{
};

TEST_P (QuitSignalWatcherTest, SignalBecomesOneCallOnTheMessageThread)
{
    int calls = 0;
    bool onMessageThread = false;

    {
        QuitSignalWatcher watcher ([&]
                                   {
            ++calls;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); });
        ASSERT_TRUE (watcher.isActive());

        // raise returns only after the handler has run, but the callback arrives through the
        // dispatch loop, so the loop below polls it in up to 100 slices of 20 ms.
        ASSERT_EQ (::raise (GetParam()), 0);
        // The process is still alive here: the signal was turned into a request.
        for (int i = 0; i < 100 && calls == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (onMessageThread);

    struct sigaction current
    {
    };
    ::sigaction (GetParam(), nullptr, &current);
    EXPECT_EQ (current.sa_handler, SIG_DFL) << "the default action comes back with the watcher gone";
}

INSTANTIATE_TEST_SUITE_P (Signals, QuitSignalWatcherTest, testing::Values (SIGTERM, SIGINT));
} // namespace
