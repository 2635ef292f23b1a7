#include "SlipDetection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
const std::vector<int> segments { 0, 7, 17, 29, 43, 59, 67, 79, 107, 139, 163, 179 };
constexpr int patternLength = 200;

// 0.5 s at 48 kHz plus the pattern, which sits a quarter of the way in: the program's layout.
constexpr int recordingLength = 24200;
constexpr int patternStart = recordingLength / 4;

/** The test pattern at time t in samples, between samples as well: the half-sines themselves. */
double patternAt (double t)
{
    if (t < 0.0 || t >= patternLength)
        return 0.0;

    const auto pulse = (size_t) (std::upper_bound (segments.begin(), segments.end(), (int) std::floor (t)) - segments.begin() - 1);
    const auto begin = segments[pulse];
    const auto end = pulse + 1 < segments.size() ? segments[pulse + 1] : patternLength;
    const auto sign = pulse % 2 == 0 ? 1.0 : -1.0;
    return std::pow (10.0, -3.0 / 20.0) * sign * std::sin (pi * (t - begin) / (end - begin));
}

const std::vector<float>& pattern()
{
    static const auto samples = []
    {
        std::vector<float> values (patternLength);

        for (int s = 0; s < patternLength; ++s)
            values[(size_t) s] = (float) patternAt (s);

        return values;
    }();

    return samples;
}

double blackman (double x, double halfWidth)
{
    if (std::abs (x) >= halfWidth)
        return 0.0;

    const auto phase = pi * (x + halfWidth) / halfWidth;
    return 0.42 - 0.5 * std::cos (phase) + 0.08 * std::cos (2.0 * phase);
}

double sinc (double x)
{
    return std::abs (x) < 1.0e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
}

void onePoleLowPass (std::vector<double>& signal, double cutoff)
{
    const auto feedback = std::exp (-2.0 * pi * cutoff);
    double state = 0.0;

    for (auto& sample : signal)
        sample = state = (1.0 - feedback) * sample + feedback * state;
}

/** A windowed-sinc low-pass of 2 · halfLength + 1 taps: a delay of halfLength samples. */
void linearPhaseLowPass (std::vector<double>& signal, double cutoff, int halfLength)
{
    std::vector<double> taps;
    double sum = 0.0;

    for (int j = -halfLength; j <= halfLength; ++j)
    {
        taps.push_back (sinc (2.0 * cutoff * j) * blackman (j, halfLength + 1));
        sum += taps.back();
    }

    const auto input = signal;

    for (size_t n = 0; n < signal.size(); ++n)
    {
        double out = 0.0;

        for (size_t j = 0; j < taps.size() && j <= n; ++j)
            out += taps[j] / sum * input[n - j];

        signal[n] = out;
    }
}

/** Windowed-sinc resampling, band-limited below the lower of the two rates. */
std::vector<double> resample (const std::vector<double>& input, double fromRate, double toRate, size_t outputLength)
{
    constexpr int halfWidth = 24;
    const auto step = fromRate / toRate;
    const auto cutoff = 0.45 * std::min (1.0, toRate / fromRate);
    std::vector<double> output (outputLength, 0.0);

    for (size_t m = 0; m < outputLength; ++m)
    {
        const auto t = (double) m * step;
        const auto centre = (int) std::floor (t);

        for (auto n = std::max (0, centre - halfWidth); n <= centre + halfWidth + 1 && n < (int) input.size(); ++n)
            output[m] += input[(size_t) n] * 2.0 * cutoff * sinc (2.0 * cutoff * (t - n)) * blackman (t - n, halfWidth + 1);
    }

    return output;
}

enum class Filter
{
    none,
    rc, // a minimum-phase one-pole low-pass at 0.08 · fs, 3.8 kHz at 48 kHz
    heavyRc, // the same at 0.02 · fs: a response far longer than the pulses
    linearPhase, // a short FIR: 0.15 · fs, 25 taps
    resampled, // through 48 kHz and back, the recording at 44.1 kHz
    echo // a reflection at -6 dB, 150 samples after the direct sound
};

enum class Kind
{
    drop,
    repeat
};

/** A sample lost or repeated at `at` samples into the pattern as it returns (negative: before
    it). */
struct Glitch
{
    Kind kind;
    int at;
};

struct Loop
{
    double delay = 777.0;
    double gain = 1.0;
    Filter filter = Filter::none;

    /** Return level over noise floor as the program measures them; nothing: no noise. */
    std::optional<double> signalToNoiseDb;
    std::uint32_t seed = 1;

    /** Noise that starts with the pattern, so that the silence before it shows none. */
    bool noiseOnlyWithThePattern = false;

    Loop withGain (double newGain) const
    {
        auto loop = *this;
        loop.gain = newGain;
        return loop;
    }

    Loop through (Filter newFilter) const
    {
        auto loop = *this;
        loop.filter = newFilter;
        return loop;
    }

    Loop withNoise (double snrDb, std::uint32_t firstSeed) const
    {
        auto loop = *this;
        loop.signalToNoiseDb = snrDb;
        loop.seed = firstSeed;
        return loop;
    }

    Loop withNoiseOnlyWithThePattern (double snrDb, std::uint32_t firstSeed) const
    {
        auto loop = withNoise (snrDb, firstSeed);
        loop.noiseOnlyWithThePattern = true;
        return loop;
    }
};

Loop delayedBy (double delay)
{
    Loop loop;
    loop.delay = delay;
    return loop;
}

/** Gaussian noise from a generator whose output the standard fixes, so every library gives the
    same samples. */
class Noise
{
public:
    explicit Noise (std::uint32_t seed)
        : generator (seed) {}

    double next()
    {
        const auto uniform = [this]
        { return ((double) generator() + 0.5) / 4294967296.0; };
        const auto radius = std::sqrt (-2.0 * std::log (uniform()));
        return radius * std::cos (2.0 * pi * uniform());
    }

private:
    std::mt19937 generator;
};

/** Mean of the 12 largest magnitudes in dB, less the test level: the program's return level. */
double returnLevelDb (const std::vector<double>& signal)
{
    std::vector<double> magnitudes;

    for (const auto sample : signal)
        magnitudes.push_back (std::abs (sample));

    std::partial_sort (magnitudes.begin(), magnitudes.begin() + 12, magnitudes.end(), std::greater<>());
    double sum = 0.0;

    for (int i = 0; i < 12; ++i)
        sum += magnitudes[(size_t) i];

    return 20.0 * std::log10 (sum / 12.0) + 3.0;
}

/** The lag of the strongest |correlation| of the whole pattern, as the program measures the
    latency (earlier lag on ties). */
int strongestLag (const std::vector<float>& recording, int first, int last)
{
    auto best = first;
    auto bestMagnitude = -1.0;

    for (auto lag = first; lag <= last; ++lag)
    {
        double sum = 0.0;

        for (int s = 0; s < patternLength; ++s)
            if (const auto index = patternStart + lag + s; index >= 0 && index < (int) recording.size())
                sum += (double) pattern()[(size_t) s] * recording[(size_t) index];

        if (std::abs (sum) > bestMagnitude)
        {
            bestMagnitude = std::abs (sum);
            best = lag;
        }
    }

    return best;
}

float silenceRms (const std::vector<float>& recording)
{
    double sum = 0.0;

    for (int i = 0; i < patternStart - 1; ++i)
        sum += (double) recording[(size_t) i] * recording[(size_t) i];

    return (float) std::sqrt (sum / (patternStart - 1));
}

/** What the program would have recorded, and what it would hand the check. */
struct Measurement
{
    std::vector<float> recording;
    int latency = 0;
    float noiseRms = 0.0f;

    /** The latency of the pattern before any glitch: where the glitch's `at` counts from. */
    int steadyLatency = 0;

    std::optional<SlipDetection::Slip> findSlip() const { return findSlipAt (latency); }

    std::optional<SlipDetection::Slip> findSlipAt (int latencyToUse) const
    {
        return SlipDetection::findSlip (pattern().data(), patternLength, segments, recording.data(), (int) recording.size(), patternStart, latencyToUse, noiseRms);
    }
};

Measurement measure (const Loop& loop, std::optional<Glitch> glitch = std::nullopt)
{
    std::vector<double> signal (recordingLength);

    for (int n = 0; n < recordingLength; ++n)
        signal[(size_t) n] = loop.gain * patternAt (n - patternStart - loop.delay);

    switch (loop.filter)
    {
        case Filter::none:
            break;
        case Filter::rc:
            onePoleLowPass (signal, 0.08);
            break;
        case Filter::heavyRc:
            onePoleLowPass (signal, 0.02);
            break;
        case Filter::linearPhase:
            linearPhaseLowPass (signal, 0.15, 12);
            break;
        case Filter::resampled:
            signal = resample (resample (signal, 44100.0, 48000.0, (size_t) recordingLength * 48000 / 44100), 48000.0, 44100.0, signal.size());
            break;
        case Filter::echo:
            for (auto n = signal.size(); n-- > 150;)
                signal[n] += 0.5 * signal[n - 150];
            break;
    }

    const auto searchFrom = (int) loop.delay - 20;
    const auto searchTo = (int) loop.delay + 40;
    Measurement measurement;
    measurement.steadyLatency = strongestLag (std::vector<float> (signal.begin(), signal.end()), searchFrom, searchTo);

    if (glitch)
    {
        const auto position = (size_t) (patternStart + measurement.steadyLatency + glitch->at);
        const auto steady = signal;

        for (auto n = position; n < signal.size(); ++n)
        {
            if (glitch->kind == Kind::drop)
                signal[n] = n + 1 < steady.size() ? steady[n + 1] : 0.0;
            else if (n > position)
                signal[n] = steady[n - 1];
        }
    }

    if (loop.signalToNoiseDb)
    {
        const auto noiseRms = std::pow (10.0, (returnLevelDb (signal) - *loop.signalToNoiseDb) / 20.0);
        Noise noise (loop.seed);

        for (auto n = loop.noiseOnlyWithThePattern ? (size_t) patternStart : 0; n < signal.size(); ++n)
            signal[n] += noiseRms * noise.next();
    }

    measurement.recording.assign (signal.begin(), signal.end());
    measurement.latency = strongestLag (measurement.recording, searchFrom, searchTo);
    measurement.noiseRms = silenceRms (measurement.recording);
    return measurement;
}

int pulseHolding (int sample)
{
    return (int) (std::upper_bound (segments.begin(), segments.end(), sample) - segments.begin()) - 1;
}

//==============================================================================
struct SlipCase
{
    const char* name;
    Glitch glitch;
    Loop loop;

    /** Half a sample late, where the earlier part starts is itself a sample in doubt. */
    int offsetTolerance = 0;
};

void PrintTo (const SlipCase& c, std::ostream* os) { *os << c.name; }

class SlipInsideThePattern : public testing::TestWithParam<SlipCase>
{
};

TEST_P (SlipInsideThePattern, IsFoundWhereItHappened)
{
    const auto& c = GetParam();
    const auto measurement = measure (c.loop, c.glitch);
    const auto slip = measurement.findSlip();

    ASSERT_TRUE (slip.has_value());

    // The first sample to follow the later delay; a repeated sample shows one sample after the
    // one it repeats.
    const auto firstMoved = c.glitch.at + (c.glitch.kind == Kind::repeat ? 1 : 0);
    EXPECT_NEAR (slip->patternOffset, firstMoved, c.offsetTolerance);
    EXPECT_EQ (slip->pulseIndex, pulseHolding (firstMoved));

    const auto expectedStep = c.glitch.kind == Kind::drop ? -1.0 : 1.0;
    EXPECT_NEAR (slip->delayAfter - slip->delayBefore, expectedStep, 0.3);
    EXPECT_NEAR (slip->delayBefore, measurement.steadyLatency, 0.75);
}

const auto plain = delayedBy (777.0);

INSTANTIATE_TEST_SUITE_P (
    Cases,
    SlipInsideThePattern,
    testing::Values (SlipCase { "drop on the first boundary", { Kind::drop, 7 }, plain },
                     SlipCase { "repeat on the first boundary", { Kind::repeat, 7 }, plain },
                     SlipCase { "drop inside the second pulse", { Kind::drop, 12 }, plain },
                     SlipCase { "repeat in the middle, inverted", { Kind::repeat, 79 }, plain.withGain (-1.0) },
                     SlipCase { "drop inside a long pulse at -24 dB, a quarter sample late", { Kind::drop, 120 }, delayedBy (1234.25).withGain (0.063) },
                     SlipCase { "repeat inside the pulse before the last, half a sample late", { Kind::repeat, 170 }, delayedBy (777.5), 1 },
                     SlipCase { "drop on the last boundary", { Kind::drop, 179 }, plain },
                     SlipCase { "repeat on the last boundary, with noise 40 dB down", { Kind::repeat, 179 }, plain.withNoise (40.0, 7) },
                     SlipCase { "drop behind an RC low-pass", { Kind::drop, 59 }, delayedBy (777.3).through (Filter::rc) },
                     SlipCase { "repeat inside a pulse on a resampled route", { Kind::repeat, 100 }, plain.withGain (-1.0).through (Filter::resampled) }));

//==============================================================================
struct BeforeCase
{
    const char* name;
    Glitch glitch;
};

void PrintTo (const BeforeCase& c, std::ostream* os) { *os << c.name; }

class SlipBeforeThePattern : public testing::TestWithParam<BeforeCase>
{
};

// The whole pattern arrives one sample early or late; no part of it moved against another,
// whether the latency was measured after the slip or, a sample off, before it.
TEST_P (SlipBeforeThePattern, IsNotFlagged)
{
    const auto measurement = measure (delayedBy (777.25), GetParam().glitch);

    for (const auto latency : { measurement.latency, measurement.steadyLatency })
    {
        SCOPED_TRACE ("latency " + std::to_string (latency));
        EXPECT_FALSE (measurement.findSlipAt (latency).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    SlipBeforeThePattern,
    testing::Values (BeforeCase { "drop well before", { Kind::drop, -40 } },
                     BeforeCase { "repeat well before", { Kind::repeat, -40 } },
                     BeforeCase { "drop just before", { Kind::drop, -1 } },
                     BeforeCase { "repeat just before", { Kind::repeat, -1 } }));

//==============================================================================
struct FractionalStepCase
{
    double step; // how much later the pulses from the middle on return than those before
    bool reported;
};

void PrintTo (const FractionalStepCase& c, std::ostream* os) { *os << "step of " << c.step; }

class FractionalStep : public testing::TestWithParam<FractionalStepCase>
{
};

// No loop steps by a fraction of a sample, but the line between a step and none lies at half a
// sample, and a step's size is measured, not rounded to a whole sample.
TEST_P (FractionalStep, IsReportedFromHalfASampleOn)
{
    const auto& c = GetParam();
    constexpr int boundary = 79;
    std::vector<float> recording ((size_t) recordingLength);

    for (int n = 0; n < recordingLength; ++n)
    {
        const auto t = n - patternStart - 777.0;
        const auto earlier = t < boundary ? patternAt (t) : 0.0;
        const auto later = t - c.step >= boundary ? patternAt (t - c.step) : 0.0;
        recording[(size_t) n] = (float) (earlier + later);
    }

    const auto slip = SlipDetection::findSlip (pattern().data(), patternLength, segments, recording.data(), recordingLength, patternStart, strongestLag (recording, 757, 797), 0.0f);
    ASSERT_EQ (slip.has_value(), c.reported);

    if (c.reported)
    {
        EXPECT_NEAR (slip->delayAfter - slip->delayBefore, c.step, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    FractionalStep,
    testing::Values (FractionalStepCase { 0.45, false },
                     FractionalStepCase { -0.45, false },
                     FractionalStepCase { 0.55, true },
                     FractionalStepCase { -0.75, true }));

//==============================================================================
struct SteadyCase
{
    const char* name;
    Loop loop;

    /** Noise seeds to try, from loop.seed on; 1 without noise. */
    int numSeeds;
};

void PrintTo (const SteadyCase& c, std::ostream* os) { *os << c.name; }

class SteadyLoop : public testing::TestWithParam<SteadyCase>
{
};

TEST_P (SteadyLoop, NeverReportsASlip)
{
    const auto& c = GetParam();

    for (int i = 0; i < c.numSeeds; ++i)
    {
        auto loop = c.loop;
        loop.seed += (std::uint32_t) i;
        SCOPED_TRACE ("seed " + std::to_string (loop.seed));

        const auto slip = measure (loop).findSlip();
        EXPECT_FALSE (slip.has_value()) << "step from " << slip->delayBefore << " to " << slip->delayAfter
                                        << " at pattern sample " << slip->patternOffset;
    }
}

// The smallest return level over noise floor at which the program accepts a measurement.
constexpr double margin = 15.0;

INSTANTIATE_TEST_SUITE_P (
    Cases,
    SteadyLoop,
    testing::Values (SteadyCase { "no delay", delayedBy (0.0), 1 },
                     SteadyCase { "one sample", delayedBy (1.0), 1 },
                     SteadyCase { "777 samples", delayedBy (777.0), 1 },
                     SteadyCase { "4000 samples, inverted", delayedBy (4000.0).withGain (-1.0), 1 },
                     SteadyCase { "a quarter sample more", delayedBy (777.25), 1 },
                     SteadyCase { "half a sample more", delayedBy (777.5), 1 },
                     SteadyCase { "three quarters more, inverted, -24 dB", delayedBy (2000.75).withGain (-0.063), 1 },
                     SteadyCase { "behind an RC low-pass", delayedBy (777.3).through (Filter::rc), 1 },
                     SteadyCase { "behind a low-pass far below the pattern's band", delayedBy (777.3).through (Filter::heavyRc), 1 },
                     SteadyCase { "with an echo", delayedBy (777.0).through (Filter::echo), 1 },
                     SteadyCase { "behind a linear-phase FIR", delayedBy (777.5).through (Filter::linearPhase), 1 },
                     SteadyCase { "resampled 44.1 to 48 kHz and back", delayedBy (777.0).through (Filter::resampled), 1 },
                     SteadyCase { "noise at the margin", delayedBy (777.0).withNoise (margin, 100), 40 },
                     SteadyCase { "noise at the margin, half a sample late, inverted, -24 dB", delayedBy (777.5).withGain (-0.063).withNoise (margin, 200), 40 },
                     SteadyCase { "noise 25 dB down behind a low-pass far below the pattern's band", delayedBy (777.3).through (Filter::heavyRc).withNoise (25.0, 500), 20 },
                     SteadyCase { "noise 30 dB down that only starts with the pattern", delayedBy (777.5).withNoiseOnlyWithThePattern (30.0, 600), 20 }));

//==============================================================================
/** A recording with a slip that would be found, handed over in a way the check cannot use. */
struct UnusableCase
{
    const char* name;
    int recordingLength; // how much of the recording is handed over
    int patternStart;
    int latencyChange; // added to the measured latency
    std::optional<float> noiseRms; // nothing: the measured one
    std::vector<int> segments;
    bool withoutPattern;
};

void PrintTo (const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusableInput : public testing::TestWithParam<UnusableCase>
{
};

TEST_P (UnusableInput, GivesNothing)
{
    const auto& c = GetParam();
    auto measurement = measure (plain, Glitch { Kind::drop, 100 });
    ASSERT_TRUE (measurement.findSlip().has_value());

    // A copy of exactly the length handed over, so that a read past its end shows up under
    // AddressSanitizer; the part before the new start is cut off the same way.
    const auto cut = patternStart - c.patternStart;
    const auto length = std::clamp (c.recordingLength - cut, 0, (int) measurement.recording.size() - cut);
    std::vector<float> recording (measurement.recording.begin() + cut, measurement.recording.begin() + cut + length);
    const auto latency = (int) std::clamp ((long long) measurement.latency + c.latencyChange,
                                           (long long) std::numeric_limits<int>::min(),
                                           (long long) std::numeric_limits<int>::max());
    const auto noiseRms = c.noiseRms.value_or (measurement.noiseRms);

    const auto slip = SlipDetection::findSlip (c.withoutPattern ? nullptr : pattern().data(), patternLength, c.segments, recording.data(), (int) recording.size(), c.patternStart, latency, noiseRms);
    EXPECT_FALSE (slip.has_value());
}

const auto nan = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P (
    Cases,
    UnusableInput,
    testing::Values (UnusableCase { "recording ends inside the pattern", patternStart + 777 + 150, patternStart, 0, std::nullopt, segments, false },
                     UnusableCase { "recording ends where the pattern does", patternStart + 777 + patternLength, patternStart, 0, std::nullopt, segments, false },
                     UnusableCase { "recording starts where the pattern does", recordingLength, -777, 0, std::nullopt, segments, false },
                     UnusableCase { "latency far past the end", recordingLength, patternStart, recordingLength, std::nullopt, segments, false },
                     UnusableCase { "latency that overflows", recordingLength, patternStart, std::numeric_limits<int>::max(), std::nullopt, segments, false },
                     UnusableCase { "noise level not a number", recordingLength, patternStart, 0, nan, segments, false },
                     UnusableCase { "negative noise level", recordingLength, patternStart, 0, -1.0e-4f, segments, false },
                     UnusableCase { "no pulses", recordingLength, patternStart, 0, std::nullopt, {}, false },
                     UnusableCase { "pulses out of order", recordingLength, patternStart, 0, std::nullopt, { 0, 100, 7, 150 }, false },
                     UnusableCase { "a pulse past the pattern", recordingLength, patternStart, 0, std::nullopt, { 0, 7, patternLength }, false },
                     UnusableCase { "no pattern", recordingLength, patternStart, 0, std::nullopt, segments, true }));

TEST (SlipDetection, SilenceGivesNothing)
{
    const std::vector<float> silence ((size_t) recordingLength, 0.0f);
    EXPECT_FALSE (SlipDetection::findSlip (pattern().data(), patternLength, segments, silence.data(), recordingLength, patternStart, 777, 0.0f)
                      .has_value());
}
} // namespace
