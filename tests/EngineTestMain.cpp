#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The engine's and the model's tests: the framework without any GUI module, as the
// command-line tool runs it.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const auto result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return result;
}
