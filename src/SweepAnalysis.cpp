/*
 * Measures a round-trip latency from a recording of a test pattern made of half-sine pulses of
 * alternating sign. analyse correlates every recorded channel with the pattern from one sample
 * before the pattern's start, keeps the channel with the strongest successful peak, and hands that
 * channel to SlipDetection::findSlip to look for a delay step inside the pattern. When only the
 * search window was correlated, it also looks past the window for a return. logDetails writes each
 * channel's figures and a text chart of its correlation, and judge turns the same Details into the
 * result. detectLatency runs analyse, logDetails and judge in that order, because the last two
 * only read what analyse produced.
 */
#include "SweepAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace
{
// Clamps instead of truncating, so a 64-bit value above the int maximum becomes that maximum
// rather than wrapping to a negative number.
int toIntRange (juce::int64 value)
{
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(),
                               value);
}
} // namespace

namespace SweepAnalysis
{
void logMeasurement (const juce::String& text)
{
    juce::Logger::writeToLog (juce::String (measurementPrefix) + text);
}

// Half a second of samples, or five seconds in extended mode, plus the pattern, with the fraction
// dropped; at 48000 Hz with a 4096-sample pattern this gives 24000 + 4096 = 28096.
int testLengthFor (double sampleRate, bool extendedMode, int testPatternLength)
{
    return (int) (sampleRate * (extendedMode ? 5.0 : 0.5)) + testPatternLength;
}

// Puts the pattern a quarter of the way in, which leaves silence before it for noiseFloorDb; 28096
// gives 7024.
int testPatternStartFor (int testLength)
{
    return testLength / 4;
}

// Converts decibels to a linear gain; −6 dB gives about 0.501.
float patternAmplitude (float testLevelDb)
{
    return (float) std::pow (10.0, (double) testLevelDb / 20.0);
}

// Writes pulse k over segments[k] up to the next entry, or up to patternLength for the last one.
// Samples outside the pulses are left as they are, so the caller supplies a cleared signal. An
// empty segment list writes nothing.
void writeTestPattern (float* signal, int signalLength, int patternStart, const std::vector<int>& segments, int patternLength, float amplitude)
{
    float sign = 1.0f;

    for (size_t k = 0; k < segments.size(); ++k)
    {
        const auto begin = segments[k];
        const auto end = k + 1 < segments.size() ? segments[k + 1] : patternLength;
        const auto length = end - begin;

        for (int i = 0; i < length; ++i)
        {
            const auto index = patternStart + begin + i;

            // Only a device without a sample rate makes a signal too short for its pattern.
            if (index < 0 || index >= signalLength)
                continue;

            // The pulse starts at zero and peaks in its middle; i never reaches length, so a
            // four-sample pulse gives 0, 0.707, 1, 0.707.
            const auto shape = (float) std::sin (juce::MathConstants<double>::pi * (double) i / (double) length);
            signal[index] = shape * sign * amplitude;
        }

        // Pulse 0 is positive, pulse 1 negative, and so on.
        sign = -sign;
    }
}

// RMS over samples 0 … patternStart − 2, which stops before patternStart − 1, the first sample the
// correlation reads. Returns silenceDb when that range is empty or all of it is zero.
float noiseFloorDb (const float* samples, int patternStart)
{
    const auto count = patternStart - 1;

    if (count <= 0)
        return silenceDb;

    double sumOfSquares = 0.0;

    for (int i = 0; i < count; ++i)
        sumOfSquares += (double) samples[i] * (double) samples[i];

    // The sum is cast to float before dividing, so very long stretches lose precision at this
    // step.
    const auto rms = std::sqrt ((float) sumOfSquares / (float) count);
    return rms > 0.0f ? (float) (20.0 * std::log10 ((double) rms)) : silenceDb;
}

// Mean of the numLargest largest magnitudes in [begin, end), in dB relative to testLevelDb. For
// example, a −6 dB pattern whose peaks come back at 0.25 gives −12.04 − (−6) = −6.04 dB. An empty
// range, or a count of zero, returns the default RtlResult level.
float returnLevelDb (const float* samples, int begin, int end, int numLargest, float testLevelDb)
{
    if (begin >= end || numLargest <= 0)
        return RtlResult().returnLevelDb;

    // The K largest magnitudes, without sorting: a new value only replaces the smallest held one.
    // The smallest is remembered, so the long quiet stretches of a whole recording cost one
    // comparison a sample.
    std::vector<float> held;
    held.reserve ((size_t) numLargest);
    // Stays at end() until the buffer is full; it is only dereferenced after that.
    auto smallest = held.end();

    for (int i = begin; i < end; ++i)
    {
        const auto magnitude = std::abs (samples[i]);

        if ((int) held.size() < numLargest)
        {
            held.push_back (magnitude);

            if ((int) held.size() == numLargest)
                smallest = std::min_element (held.begin(), held.end());

            continue;
        }

        // Strictly greater, so a value equal to the smallest one held does not replace it.
        if (magnitude > *smallest)
        {
            *smallest = magnitude;
            smallest = std::min_element (held.begin(), held.end());
        }
    }

    double sum = 0.0;

    for (const auto value : held)
        sum += (double) value;

    // held is not empty here, because begin < end and numLargest > 0. A range shorter than
    // numLargest averages every sample in it.
    const auto mean = (float) (sum / (double) held.size());
    const auto level = mean > 0.0f ? (float) (20.0 * std::log10 ((double) mean)) : silenceDb;
    return level - testLevelDb;
}

// correlation[d] = Σ pattern[s] · recording[first + s + d]. Terms that fall outside the recording
// are skipped, which is the same as reading zeros there.
void correlate (const float* pattern, int patternLength, const float* recording, int recordingLength, int first, float* correlation, int numLags)
{
    juce::FloatVectorOperations::clear (correlation, numLags);

    // Lags run in the inner loop so that it vectorises; each lag still sums its terms in
    // ascending s, exactly as a per-lag loop would.
    for (int s = 0; s < patternLength; ++s)
    {
        const auto weight = pattern[s];
        const auto offset = first + s;
        // firstLag and endLag keep offset + d inside [0, recordingLength) for this s.
        const auto firstLag = juce::jmax (0, -offset);
        const auto endLag = juce::jmin (numLags, recordingLength - offset);

        for (int d = firstLag; d < endLag; ++d)
            correlation[d] += weight * recording[offset + d];
    }
}

// Gives the same lags as correlate, but through FFT blocks. It falls back to the direct sum when
// there are fewer than 4096 lags or when the pattern is longer than 2048 samples.
void correlateLong (const float* pattern, int patternLength, const float* recording, int recordingLength, int first, float* correlation, int numLags, float exactShare)
{
    constexpr int fftOrder = 12;
    constexpr int fftSize = 1 << fftOrder;

    if (numLags <= 0)
        return;

    // Too short to be worth a transform, or a pattern the blocks cannot hold.
    if (patternLength <= 0 || patternLength > fftSize / 2 || numLags < fftSize)
    {
        correlate (pattern, patternLength, recording, recordingLength, first, correlation, numLags);
        return;
    }

    using Complex = std::complex<float>;
    const juce::dsp::FFT fft (fftOrder);
    // Vectors of std::complex start at zero, so the pattern is zero-padded up to fftSize.
    std::vector<Complex> patternSpectrum ((size_t) fftSize), block ((size_t) fftSize), spectrum ((size_t) fftSize);

    for (int s = 0; s < patternLength; ++s)
        block[(size_t) s] = pattern[s];

    fft.perform (block.data(), patternSpectrum.data(), false);

    // Overlap-save: a block of fftSize samples gives this many lags free of wrap-around. Two
    // blocks travel in one transform, as its real and imaginary parts: the pattern is real, so
    // their correlations come back apart in the same two parts.
    const auto lagsPerBlock = fftSize - patternLength + 1;
    // Reads outside the recording as zero; the 64-bit index keeps first + lag from overflowing.
    const auto sampleAt = [&] (int lag) -> float
    {
        const auto index = (juce::int64) first + lag;
        return index >= 0 && index < recordingLength ? recording[index] : 0.0f;
    };

    for (int blockStart = 0; blockStart < numLags; blockStart += 2 * lagsPerBlock)
    {
        const auto secondStart = blockStart + lagsPerBlock;

        for (int m = 0; m < fftSize; ++m)
            block[(size_t) m] = { sampleAt (blockStart + m), sampleAt (secondStart + m) };

        fft.perform (block.data(), spectrum.data(), false);

        // Multiplying by the conjugate of the pattern's spectrum gives circular cross-correlation.
        // Only the first lagsPerBlock outputs are untouched by wrap-around, because the pattern is
        // zero beyond patternLength.
        for (int m = 0; m < fftSize; ++m)
            spectrum[(size_t) m] *= std::conj (patternSpectrum[(size_t) m]);

        fft.perform (spectrum.data(), block.data(), true);

        // The last transform can reach past numLags, so both halves are checked against it.
        for (int d = 0; d < lagsPerBlock; ++d)
        {
            if (blockStart + d < numLags)
                correlation[blockStart + d] = block[(size_t) d].real();

            if (secondStart + d < numLags)
                correlation[secondStart + d] = block[(size_t) d].imag();
        }
    }

    // The transform's rounding moves a value by far less than the gap between exactShare and
    // the peak threshold, so every lag that can be the peak or count as one is summed again,
    // and the search finds exactly the lag the direct sum finds.
    float largest = 0.0f;

    for (int d = 0; d < numLags; ++d)
        largest = juce::jmax (largest, std::abs (correlation[d]));

    // Every lag whose magnitude is at least this share of the largest one is recomputed with the
    // direct sum. analyseChannel passes peakThreshold − 0.02.
    const auto limit = exactShare * largest;

    // magnitude > 0 keeps an all-zero correlation from recomputing every lag against a limit of
    // zero.
    for (int d = 0; d < numLags; ++d)
        if (const auto magnitude = std::abs (correlation[d]); magnitude > 0.0f && magnitude >= limit)
            correlate (pattern, patternLength, recording, recordingLength, first + d, correlation + d, 1);
}

// Records the signed mean, then the first lag of largest magnitude (on a tie the earliest lag
// wins), then normalises in place so that the peak has magnitude 1. It then counts lags above the
// threshold; a broad peak with three lags over it counts as three.
PeakSearch findPeak (float* correlation, int numLags, float peakThreshold)
{
    PeakSearch search;

    if (numLags <= 0)
        return search;

    double sum = 0.0;

    for (int d = 0; d < numLags; ++d)
        sum += (double) correlation[d];

    search.average = (float) (sum / numLags);
    search.peak = std::abs (correlation[0]);

    for (int d = 1; d < numLags; ++d)
    {
        const auto magnitude = std::abs (correlation[d]);

        if (magnitude > search.peak)
        {
            search.peak = magnitude;
            search.peakIndex = d;
        }
    }

    // An all-zero correlation stays zero rather than turning into NaNs.
    if (search.peak > 0.0f)
        for (int d = 0; d < numLags; ++d)
            correlation[d] /= search.peak;

    for (int d = 0; d < numLags; ++d)
        if (std::abs (correlation[d]) > peakThreshold)
            ++search.numPeaks;

    return search;
}

// A peak index of at least 2 means a latency of at least 1. The peak is the magnitude before
// normalisation, so the raw correlation has to exceed 1.0.
bool channelSucceeds (const PeakSearch& search, int numLags)
{
    return search.peakIndex >= 2 && search.peak > 1.0f && search.peakIndex < numLags;
}

Suspicions suspicionsOf (int latencySamples, int reportedRtl, int numPeaks, const Constants& constants)
{
    // Both bounds scale the reported RTL and truncate; with a reported 512 and a factor of 0.5,
    // lowest is 256.
    const auto lowest = (int) ((double) reportedRtl * constants.lowestTrustedRtlFactor);
    const auto highest = (int) ((double) reportedRtl * constants.highestTrustedRtlFactor);

    Suspicions found;
    // analyse and judge store a negative latency when no figure was measured.
    found.noFigure = latencySamples < 0;
    found.shorterThanReported = latencySamples < lowest;
    found.longerThanTrusted = latencySamples > highest;
    found.manyPeaks = numPeaks > constants.mostTrustedPeaks;
    return found;
}

bool isSuspect (int latencySamples, int reportedRtl, int numPeaks, const Constants& constants)
{
    return suspicionsOf (latencySamples, reportedRtl, numPeaks, constants).any();
}

// Checks run from the strongest band down, and the first match wins. The full block is drawn only
// for values within one relative float epsilon of magnitude 1, which means the normalised peak
// itself.
const char* chartSymbol (float value, float peakThreshold)
{
    const auto magnitude = std::abs (value);
    const auto distanceFromOne = std::abs (magnitude - 1.0f);

    if (distanceFromOne <= std::numeric_limits<float>::epsilon() * juce::jmax (1.0f, magnitude)
        || distanceFromOne <= std::numeric_limits<float>::min())
        return "\xe2\x96\x88"; // full block

    if (magnitude >= peakThreshold)
        return "\xe2\x96\x93"; // dark shade
    if (magnitude >= 0.8f)
        return "#";
    if (magnitude >= 0.6f)
        return "O";
    if (magnitude >= 0.45f)
        return "o";
    if (magnitude >= 0.3f)
        return "=";
    if (magnitude >= 0.15f)
        return "-";
    if (magnitude >= 0.05f)
        return "\xc2\xb7"; // middle dot

    return " ";
}

// Starts at max(start, 0), so a window that begins before lag 0 draws only its part from lag 0 on.
// The caller keeps start + count within data.
juce::String chartSymbols (const float* data, int start, int count, float peakThreshold)
{
    std::string symbols;

    // A window with no lags at all draws an empty chart instead of reading past its data.
    for (auto position = juce::jmax (start, 0); position < start + count; ++position)
        symbols += chartSymbol (data[position], peakThreshold);

    // Decoded as UTF-8 because the block, shade and dot symbols take several bytes each.
    return juce::String::fromUTF8 (symbols.data(), (int) symbols.size());
}

juce::String correlationChartLine (const juce::String& title, const float* data, int start, int count, float peakThreshold)
{
    return juce::String (measurementPrefix) + title + "| " + chartSymbols (data, start, count, peakThreshold) + " |";
}

void logCorrelationChart (const juce::String& title, const float* data, int start, int count, float peakThreshold)
{
    juce::Logger::writeToLog (correlationChartLine (title, data, start, count, peakThreshold));
}

// recordedChannel counts only active inputs, while names is indexed by device input. With inputs 1
// and 3 active, recordedChannel 1 gives names[3]. Returns an empty string when there is no such
// input or no name for it.
juce::String activeInputName (const juce::BigInteger& activeInputs, const juce::StringArray& names, int recordedChannel)
{
    int numActiveSeen = 0;

    for (int index = 0; index <= activeInputs.getHighestBit(); ++index)
    {
        if (! activeInputs[index])
            continue;

        if (++numActiveSeen == recordedChannel + 1)
            return index < names.size() ? names[index] : juce::String();
    }

    return {};
}

namespace
{
    /** What one channel shows over the lags 0 … numLags − 1 that end at searchEnd. */
    ChannelDetails analyseChannel (const float* samples, int recordingLength, const float* pattern, int patternLength, int patternStart, int searchEnd, int numLags, bool longSearch, const Constants& constants)
    {
        ChannelDetails channel;
        channel.noiseFloorDb = noiseFloorDb (samples, patternStart);
        // One value per pulse, taken over the same range the correlation reads, from patternStart
        // − 1 to searchEnd.
        channel.returnLevelDb = returnLevelDb (samples, juce::jmax (0, patternStart - 1), searchEnd, (int) constants.testPatternSegments.size(), constants.testLevelDb);

        if (numLags > 0)
        {
            channel.correlation.resize ((size_t) numLags);

            // The window keeps the direct sum; only the whole recording needs the faster one.
            if (longSearch)
                correlateLong (pattern, patternLength, samples, recordingLength, patternStart - 1, channel.correlation.data(), numLags, constants.peakThreshold - 0.02f);
            else
                correlate (pattern, patternLength, samples, recordingLength, patternStart - 1, channel.correlation.data(), numLags);

            channel.search = findPeak (channel.correlation.data(), numLags, constants.peakThreshold);
        }

        channel.success = channelSucceeds (channel.search, numLags);

        if (channel.success)
            channel.latency = channel.search.peakIndex - 1;

        return channel;
    }

    /** When the window found nothing it can trust, or only its own edge, the return may lie past it: a
        clean one there (a single peak, strong enough over the noise to count) is worth telling
        the user about, the strongest of them. */
    std::optional<int> findReturnBeyondWindow (const Details& details, const float* pattern, int patternLength, const juce::AudioBuffer<float>& recording, int recordingLength, const Constants& constants)
    {
        if (details.bestChannel < 0)
            return std::nullopt;

        const auto& best = details.channels[(size_t) details.bestChannel];

        // A peak inside the window can be the return's tail overlapping its end: the window
        // then holds none of the return's level, and the measurement fails for want of it.
        const auto heard = best.success && best.returnLevelDb > best.noiseFloorDb + constants.minimumSignalToNoiseDb;

        // Nothing is looked for when the window heard the return and its peak is not at the
        // window's last lag.
        if (heard && best.search.peakIndex != details.numLags - 1)
            return std::nullopt;

        // Covers every lag up to the end of the recording; longSearch is set, so the FFT path is
        // taken.
        const auto numLags = recordingLength - details.patternStart + 1;
        std::optional<int> found;
        float strongest = 0.0f;

        for (int ch = 0; ch < recording.getNumChannels(); ++ch)
        {
            const auto channel = analyseChannel (recording.getReadPointer (ch), recordingLength, pattern, patternLength, details.patternStart, recordingLength, numLags, true, constants);
            // Only a single counted lag above the threshold, enough level over the noise, and a
            // latency past lastWindowLatency qualify.
            const auto clean = channel.success
                               && channel.search.numPeaks == 1
                               && channel.returnLevelDb >= channel.noiseFloorDb + constants.minimumSignalToNoiseDb
                               && channel.latency > lastWindowLatency (details);

            // strongest starts at zero and the comparison is strict, so the earliest channel wins
            // a tie.
            if (clean && channel.search.peak > strongest)
            {
                strongest = channel.search.peak;
                found = channel.latency;
            }
        }

        return found;
    }
} // namespace

Details analyse (const RtlResult& configuration, const Recording& input, const Constants& constants)
{
    const auto& recording = input.recording;
    // The recording is cut to the test length even when the buffer holds more.
    const auto recordingLength = juce::jmin (input.testLength, recording.getNumSamples());
    const auto patternStart = juce::jlimit (0, recordingLength, input.testPatternStart);
    // The pattern is clipped to the test signal's samples after patternStart, so the pointer below
    // is never read past the signal.
    const auto patternLength = juce::jlimit (0, juce::jmax (0, input.testSignal.getNumSamples() - patternStart), constants.testPatternLength);
    const auto* pattern = input.testSignal.getReadPointer (0, patternStart);

    Details details;
    details.reportedRtl = toIntRange (reportedRoundTrip (configuration));
    details.patternStart = patternStart;
    // Window end = pattern start + pattern length + factor × reported RTL, capped at the
    // recording. The 64-bit sum keeps a huge reported RTL from overflowing. For example, 7024 +
    // 4096 + 2 × 512 = 12144.
    const auto windowEnd = (int) juce::jmin ((juce::int64) patternStart + constants.testPatternLength
                                                 + (juce::int64) constants.searchWindowRtlFactor * details.reportedRtl,
                                             (juce::int64) recordingLength);
    // One more lag than samples, because the lags begin one sample before patternStart.
    details.windowNumLags = windowEnd - patternStart + 1;
    details.wholeRecordingSearched = input.searchWholeRecording;
    details.searchEnd = details.wholeRecordingSearched ? recordingLength : windowEnd;
    details.numLags = details.searchEnd - patternStart + 1;

    // Starting below zero lets the first channel win with a zero peak, so bestChannel is set
    // whenever there is any channel.
    float bestPeak = -1.0f;

    for (int ch = 0; ch < recording.getNumChannels(); ++ch)
    {
        auto channel = analyseChannel (recording.getReadPointer (ch), recordingLength, pattern, patternLength, patternStart, details.searchEnd, details.numLags, details.wholeRecordingSearched, constants);

        if (! input.inputChannelNames.isEmpty())
            channel.inputName = activeInputName (input.activeInputChannels, input.inputChannelNames, ch);

        // Only a channel that found the pattern competes with its peak; the first one stands
        // when none did.
        const auto peak = channel.success ? channel.search.peak : 0.0f;

        if (peak > bestPeak)
            details.bestChannel = ch;

        bestPeak = juce::jmax (bestPeak, peak);
        details.channels.push_back (std::move (channel));
    }

    // The whole pattern's peak hides a delay that changed halfway through: look at its parts.
    if (details.bestChannel >= 0 && details.channels[(size_t) details.bestChannel].success)
    {
        const auto& best = details.channels[(size_t) details.bestChannel];
        // Converts the noise floor back to linear RMS; a floor of −60 dB gives 0.001.
        const auto noiseRms = (float) std::pow (10.0, (double) best.noiseFloorDb / 20.0);
        details.slip = SlipDetection::findSlip (pattern, patternLength, constants.testPatternSegments, recording.getReadPointer (details.bestChannel), recordingLength, patternStart, best.latency, noiseRms);
    }

    // After a whole-recording search there is nothing beyond the searched range.
    if (! details.wholeRecordingSearched)
        details.returnBeyondWindow = findReturnBeyondWindow (details, pattern, patternLength, recording, recordingLength, constants);

    return details;
}

void logDetails (const Details& details, const Recording& input, const Constants& constants)
{
    for (size_t index = 0; index < details.channels.size(); ++index)
    {
        const auto& channel = details.channels[index];
        const auto ch = juce::String ((int) index);

        logMeasurement ("Auto-correlation detection method, reported RTL = " + juce::String (details.reportedRtl) + ", "
                        + "return level = " + juce::String (channel.returnLevelDb, 1) + "dB, "
                        + "noise floor = " + juce::String (channel.noiseFloorDb, 1) + "dB");

        logMeasurement ("Ch = " + ch
                        + ", correlation avg = " + juce::String (channel.search.average, 5)
                        + ", correlation peak = " + juce::String (channel.search.peak, 5)
                        + ", correlation peak index = " + juce::String (channel.search.peakIndex)
                        + ", number of peaks = " + juce::String (channel.search.numPeaks)
                        + ", test pattern start = " + juce::String (input.testPatternStart)
                        + ", test pattern length = " + juce::String (constants.testPatternLength));

        const auto chartTitle = "Ch = " + ch + ", correlation chart: ";
        const auto* chartData = channel.correlation.empty() ? nullptr : channel.correlation.data();

        if (channel.success)
        {
            logMeasurement ("Ch = " + ch + ", measured RTL = " + juce::String (channel.latency));

            // Centres the chart on the peak, with half a pattern on either side. A latency of 300
            // with a 4096-sample pattern starts at −1748, and chartSymbols then draws lags 0 …
            // 2347.
            const auto chartStart = channel.latency - constants.testPatternLength / 2;
            // Keeps the chart from reading past the last lag.
            const auto chartCount = juce::jmin (constants.testPatternLength, details.numLags - chartStart);
            logCorrelationChart (chartTitle, chartData, chartStart, chartCount, constants.peakThreshold);
        }
        else
        {
            // Over a whole recording a chart of every lag would be a line of a million symbols.
            const auto chartCount = details.wholeRecordingSearched ? juce::jmin (details.numLags, details.windowNumLags) : details.numLags;
            logMeasurement ("Ch = " + ch + ", correlation failed - no RTL measurement");
            logCorrelationChart (chartTitle, chartData, 0, chartCount, constants.peakThreshold);
        }
    }

    // The slip was looked for only on the best channel, so the line names that channel.
    if (details.slip.has_value())
        logMeasurement (slipLine (*details.slip, details.bestChannel));

    if (details.wholeRecordingSearched)
        logMeasurement ("Whole recording searched: latencies up to " + juce::String (details.numLags - 2)
                        + " samples; the search window would end at " + juce::String (lastWindowLatency (details)));

    if (details.returnBeyondWindow.has_value())
        logMeasurement (returnBeyondWindowLine (*details.returnBeyondWindow, lastWindowLatency (details)));
}

juce::String returnBeyondWindowLine (int latency, int lastWindowLatency)
{
    return "Strongest return at " + juce::String (latency) + " samples, beyond the search window ending at "
           + juce::String (lastWindowLatency) + "; \"Search the whole recording\" measures it";
}

juce::String slipLine (const SlipDetection::Slip& slip, int channel)
{
    // The pulse is shown counted from 1, while Slip stores it counted from 0.
    return "Ch = " + juce::String (channel) + ", delay stepped inside the returned pattern: "
           + juce::String (slip.delayBefore, 2) + " samples before pattern sample " + juce::String (slip.patternOffset)
           + " (pulse " + juce::String (slip.pulseIndex + 1) + "), " + juce::String (slip.delayAfter, 2)
           + " samples from there on; the loop dropped or repeated a sample unreported";
}

RtlResult judge (RtlResult result, const Details& details, const Recording& input, const Constants& constants)
{
    // A slip counts as an xrun here, so it also keeps the measurement from being valid below.
    result.xRunOccurred = input.xRunOccurred || details.slip.has_value();
    result.extendedMode = input.extendedMode;

    // Without any channel there is nothing to measure, so only the flags set above are changed.
    if (details.bestChannel < 0)
    {
        result.suspectResult = true;
        return result;
    }

    const auto& best = details.channels[(size_t) details.bestChannel];
    result.returnLevelDb = best.returnLevelDb;
    result.noiseFloorDb = best.noiseFloorDb;
    result.correlationFactor = best.success ? best.search.peak : 0.0f;

    if (! input.inputChannelNames.isEmpty())
        result.activeInput = best.inputName;

    // A figure is kept only with enough signal over the noise, a positive latency and no xrun;
    // otherwise latencySamples keeps the value it came in with.
    if (result.returnLevelDb > result.noiseFloorDb + constants.minimumSignalToNoiseDb
        && best.latency > 0
        && ! result.xRunOccurred)
    {
        result.latencySamples = best.latency;
        result.validMeasurement = true;
    }

    // A failed channel passes zero peaks, so any suspicion then comes from the latency figures
    // alone.
    result.suspectResult = isSuspect (result.latencySamples, details.reportedRtl, best.success ? best.search.numPeaks : 0, constants);

    // A figure the window could not have found: the driver's report cannot vouch for it, and
    // the row says how it came about.
    if (details.wholeRecordingSearched && result.validMeasurement && result.latencySamples > lastWindowLatency (details))
    {
        result.suspectResult = true;
        // Adds the note after any existing notes, separated by "; ".
        result.notes = result.notes.isEmpty() ? juce::String (wholeRecordingNote) : result.notes + "; " + wholeRecordingNote;
    }

    return result;
}

RtlResult detectLatency (RtlResult configuration, const Recording& input, const Constants& constants, Details* detailsOut)
{
    auto details = analyse (configuration, input, constants);
    logDetails (details, input, constants);
    // judge reads details before it is moved out, so these two steps must stay in this order.
    auto result = judge (std::move (configuration), details, input, constants);

    if (detailsOut != nullptr)
        *detailsOut = std::move (details);

    return result;
}
} // namespace SweepAnalysis
