#pragma once

#include "SweepAnalysis.h"

#include <juce_core/juce_core.h>

/** Saves a measurement's audio as a WAV file, for a look at it in any audio editor. */
namespace RecordingWriter
{
/** "Quorvel recording YYYY-MM-DD HH-MM-SS.wav" in folder, in local time. */
juce::File fileFor (const juce::File& folder, juce::Time when);

/** Every recorded channel, then the test signal as the last channel, 32-bit float at the
    audio's rate. Empty string on success, else a message for the user; a failed write leaves
    no file behind, and an existing file is replaced only by a complete one. */
juce::String write (const juce::File& file, const SweepAnalysis::Audio& audio);
} // namespace RecordingWriter
