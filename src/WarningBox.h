#pragma once

#include <juce_core/juce_core.h>

/** The program's one way of telling the user of a problem: the framework's non-blocking box
    with the warning icon and a single "OK", owned by no component. */
namespace WarningBox
{
void show (const juce::String& title, const juce::String& message);
} // namespace WarningBox
