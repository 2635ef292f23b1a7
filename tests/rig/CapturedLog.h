#pragma once

#include <juce_core/juce_core.h>

namespace rig
{
/** Becomes the current juce::Logger for its lifetime and keeps every message it is given,
    from any thread; the previous logger is put back afterwards. */
class CapturedLog : public juce::Logger
{
public:
    CapturedLog();
    ~CapturedLog() override;

    void logMessage (const juce::String& message) override;

    juce::StringArray lines() const;
    int count (const juce::String& line) const;
    bool contains (const juce::String& line) const { return count (line) > 0; }
    void clear();

private:
    juce::Logger* previous = nullptr;
    juce::CriticalSection lock;
    juce::StringArray messages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CapturedLog)
};
} // namespace rig
