#pragma once

#include "SweepTester.h"

#include <vector>

namespace rig
{
/** Keeps every result the engine announces. */
struct ResultCollector : public juce::ChangeListener
{
    explicit ResultCollector (SweepTester& engineToWatch)
        : engine (engineToWatch) { engine.addChangeListener (this); }
    ~ResultCollector() override { engine.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { results.push_back (engine.getLatestResult()); }

    SweepTester& engine;
    std::vector<RtlResult> results;
};

/** Runs the message loop until the condition holds or the time is up. */
template <typename Condition>
bool runMessageLoopUntil (Condition&& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}
} // namespace rig
