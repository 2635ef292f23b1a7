/*
 * Captures log messages by making itself the current logger from construction to destruction, then
 * putting the previous one back; every access to the message list holds one lock, so log calls
 * from any thread and reads from the test interleave safely.
 */
#include "CapturedLog.h"

namespace rig
{
CapturedLog::CapturedLog()
    : previous (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

CapturedLog::~CapturedLog()
{
    juce::Logger::setCurrentLogger (previous);
}

void CapturedLog::logMessage (const juce::String& message)
{
    const juce::ScopedLock sl (lock);
    messages.add (message);
}

juce::StringArray CapturedLog::lines() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy, so the caller can go through it without holding the lock.
    return messages;
}

int CapturedLog::count (const juce::String& line) const
{
    const juce::ScopedLock sl (lock);
    int found = 0;

    // Counts only whole messages that match exactly.
    for (const auto& message : messages)
        if (message == line)
            ++found;

    return found;
}

void CapturedLog::clear()
{
    const juce::ScopedLock sl (lock);
    messages.clear();
}
} // namespace rig
