/*
 * Checks the test signal as the analysis writes it: its length and pattern start for each rate and
 * mode, silence outside the 200-sample pattern, the alternating signs of its pulses and its
 * energy. Further tests pin the pulse lengths given by the segment table, show that a pattern
 * written into a too-short signal stops at its end, and trace the engine's poll interval as a
 * recording nears its end.
 */
#include "SweepTester.h"
#include "SyntheticMeasurement.h"

#include <gtest/gtest.h>

namespace
{
struct SignalCase
{
    double sampleRate;
    bool extendedMode;
    // The silence at the rate plus the 200-sample pattern: 24000 + 200 = 24200 at 48 kHz normally,
    // 240000 + 200 = 240200 extended.
    int testLength;
    // A quarter of the length, rounded down: 22250 / 4 = 5562 at 44.1 kHz.
    int patternStart;
};

void PrintTo (const SignalCase& c, std::ostream* os) { *os << c.sampleRate << " Hz" << (c.extendedMode ? " extended" : ""); }

class TestSignalShape : public testing::TestWithParam<SignalCase>
{
};

TEST_P (TestSignalShape, HasTheLengthPatternStartPulsesAndEnergy)
{
    const auto& c = GetParam();
    const SyntheticMeasurement m (c.sampleRate, c.extendedMode);
    const auto amplitude = SweepAnalysis::patternAmplitude (m.constants.testLevelDb);
    const auto* s = m.signal.getReadPointer (0);

    EXPECT_EQ (m.testLength, c.testLength);
    EXPECT_EQ (m.patternStart, c.patternStart);
    // 0.7079458 is 10^(−3/20), a level of −3 dB as a gain.
    EXPECT_NEAR (amplitude, 0.7079458f, 1.0e-6f);

    int nonZeroOutside = 0;

    // The pattern occupies [patternStart, patternStart + 200); any nonzero sample outside it
    // counts.
    for (int t = 0; t < m.testLength; ++t)
        if ((t < c.patternStart || t >= c.patternStart + 200) && s[t] != 0.0f)
            ++nonZeroOutside;

    EXPECT_EQ (nonZeroOutside, 0) << "samples outside the pattern must stay silent";
    EXPECT_EQ (s[c.patternStart], 0.0f) << "each pulse starts at sin 0";

    const auto& segments = m.constants.testPatternSegments;
    double sumOfSquares = 0.0;
    float largest = 0.0f;

    for (size_t k = 0; k < segments.size(); ++k)
    {
        const auto begin = c.patternStart + segments[k];
        // Each pulse runs to the next segment's offset, the last one to the pattern's end at 200.
        const auto end = c.patternStart + (k + 1 < segments.size() ? segments[k + 1] : 200);
        // Pulses alternate in sign, the first positive.
        const auto expectedSign = k % 2 == 0 ? 1.0f : -1.0f;

        // Starts one sample in, since a pulse's first sample is zero and has no sign.
        for (int t = begin + 1; t < end; ++t)
            EXPECT_EQ (s[t] * expectedSign > 0.0f, true) << "pulse " << k << " has the wrong sign at " << t - c.patternStart;

        for (int t = begin; t < end; ++t)
        {
            sumOfSquares += (double) s[t] * s[t];
            largest = std::max (largest, std::abs (s[t]));
        }
    }

    // If each pulse of L samples is a half sine, its squares add to A²·L/2, so the 200 pattern
    // samples give 100 × 0.7079458² ≈ 50.12.
    EXPECT_NEAR (sumOfSquares, 50.12, 0.01);
    EXPECT_EQ (largest, amplitude) << "even-length pulses reach the full amplitude";
}

INSTANTIATE_TEST_SUITE_P (
    RatesAndModes,
    TestSignalShape,
    testing::Values (SignalCase { 44100.0, false, 22250, 5562 },
                     SignalCase { 48000.0, false, 24200, 6050 },
                     SignalCase { 96000.0, false, 48200, 12050 },
                     SignalCase { 44100.0, true, 220700, 55175 },
                     SignalCase { 48000.0, true, 240200, 60050 },
                     SignalCase { 96000.0, true, 480200, 120050 }),
    [] (const testing::TestParamInfo<SignalCase>& info)
    {
        return std::to_string ((int) info.param.sampleRate) + (info.param.extendedMode ? "Extended" : "Normal");
    });

TEST (TestSignalShape, PulseLengthsFollowTheSegmentTable)
{
    const SweepAnalysis::Constants constants;
    std::vector<int> lengths;

    // Each length is the gap to the next segment's offset, the last one to testPatternLength; the
    // twelve lengths add up to 200.
    for (size_t k = 0; k < constants.testPatternSegments.size(); ++k)
        lengths.push_back ((k + 1 < constants.testPatternSegments.size() ? constants.testPatternSegments[k + 1]
                                                                         : constants.testPatternLength)
                           - constants.testPatternSegments[k]);

    EXPECT_EQ (lengths, (std::vector<int> { 7, 10, 12, 14, 16, 8, 12, 28, 32, 24, 16, 21 }));
}

TEST (TestSignalShape, ASignalTooShortForItsPatternIsNotWrittenPast)
{
    // A device without a sample rate gives a 200-sample signal whose pattern would start at 50.
    std::vector<float> signal (210, 0.0f);
    const SweepAnalysis::Constants constants;
    // A pattern of 200 starting at 50 would end at 250; the ten spare samples past 200 would show
    // any write beyond the signal's end.
    SweepAnalysis::writeTestPattern (signal.data(), 200, 50, constants.testPatternSegments, 200, 0.7f);

    for (size_t t = 200; t < signal.size(); ++t)
        EXPECT_EQ (signal[t], 0.0f) << "wrote past the end at " << t;
}
} // namespace

namespace
{
TEST (RecordingEndPoll, LongWhileMuchIsLeftAMillisecondNearTheEnd)
{
    const struct
    {
        int samplesLeft;
        double sampleRate;
        int intervalMs;
    } cases[] = {
        { 24000, 48000.0, SweepTester::longestPollMs }, // half a second: the longest wait
        { 2448, 48000.0, SweepTester::longestPollMs }, // 51 ms
        { 2400, 48000.0, 49 },
        { 441, 44100.0, 9 },
        { 9600, 96000.0, SweepTester::longestPollMs },
        { 960, 96000.0, 9 },
        { 96, 48000.0, 1 }, // 2 ms: from here on, every millisecond
        { 1, 48000.0, 1 },
        { 24000, 0.0, SweepTester::longestPollMs }, // no device rate known
    };

    // The cases trace one millisecond less than the time left, at least 1 and never above
    // longestPollMs: 2400 samples at 48 kHz are 50 ms, giving 49, and 441 at 44.1 kHz are 10 ms,
    // giving 9; with rate 0 the longest wait is used.
    for (const auto& c : cases)
        EXPECT_EQ (SweepTester::pollIntervalMs (c.samplesLeft, c.sampleRate), c.intervalMs) << c.samplesLeft << " samples at " << c.sampleRate;
}
} // namespace
