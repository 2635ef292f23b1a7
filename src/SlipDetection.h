#pragma once

#include <optional>
#include <vector>

/** Finds a clock slip inside the returned test pattern: a sample the loop dropped or repeated
    while the pattern was coming back, so that the pulses before some point return at one delay
    and the pulses after it one sample earlier or later. The whole-pattern correlation cannot
    see this; it only smears over two lags.

    The loop's response is fitted to the recording as a short filter around the latency, once as
    it is and once with the recording slipped by a sample either way at each pulse boundary, then
    at each sample of the pulse beside the best boundary. A slip is reported when the slipped fit
    explains the recording by half a sample or more of the move better, beyond what the noise
    could do, leaves little over, and a fit with taps far beyond the latency (an echo, the tail of
    a slow filter) agrees. Fitting a response rather than comparing correlation peaks keeps what
    never changes during the pattern (a fractional delay, a filter, a resampler) from looking
    like a step. */
namespace SlipDetection
{
struct Slip
{
    /** The pulse in which the later part starts; for a slip between two pulses, the first
        pulse after it. */
    int pulseIndex = 0;

    /** The sample of the returned pattern from which on the delay differs. */
    int patternOffset = 0;

    /** Latency in samples, with a fraction, of the pattern before and after the step, where the
        whole-pattern correlation would have found it had all of the pattern come back alike. */
    double delayBefore = 0.0;
    double delayAfter = 0.0;
};

/** A step of half a sample or more in the delay inside the returned pattern, or nothing.

    The pattern is made of pulses: pulse k starts at segments[k] and ends where the next one
    starts (the last at patternLength). recording[patternStart + latency + s] holds the return
    of pattern[s], possibly inverted, scaled, filtered or delayed by a fraction of a sample more.
    noiseRms is the RMS of the recording's silence before the pattern. Only steps with at least
    one whole pulse on either side are looked for. Nothing is reported either when the recording
    does not hold the pattern with some 64 samples to spare on both sides. */
std::optional<Slip> findSlip (const float* pattern, int patternLength, const std::vector<int>& segments, const float* recording, int recordingLength, int patternStart, int latency, float noiseRms);
} // namespace SlipDetection
