#include "CapturedLog.h"
#include "SyntheticMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// At 48 kHz with a reported round trip of 768 the window's lags end at a latency of 4039; the
// recording holds returns up to a latency of about 17950.
constexpr int lastWindowLatency = 4039;

struct Return
{
    int channel;
    int delay;
    float gain = 1.0f;
};

struct SearchCase
{
    const char* name;
    std::vector<Return> returns;
    float noiseDb; // 0: none
    bool wholeRecording;

    int latency; // -1: none
    bool valid;
    bool suspect;
    std::optional<int> returnBeyondWindow;

    // Noise before the pattern only: it sets the noise floor and leaves the correlation clean.
    bool noiseBeforePatternOnly = false;
};

void PrintTo (const SearchCase& c, std::ostream* os) { *os << c.name; }

class WholeRecordingSearch : public testing::TestWithParam<SearchCase>
{
protected:
    rig::CapturedLog log;
};

TEST_P (WholeRecordingSearch, FindsJudgesAndPointsAtTheReturn)
{
    const auto& c = GetParam();
    SyntheticMeasurement m (48000.0, false, 2);

    if (c.noiseDb != 0.0f)
        m.addNoise (c.noiseDb, 11);

    if (c.noiseBeforePatternOnly)
        for (int ch = 0; ch < m.recording.getNumChannels(); ++ch)
            m.recording.clear (ch, m.patternStart - 1, m.testLength - m.patternStart + 1);

    for (const auto& r : c.returns)
        m.addReturn (r.channel, r.delay, r.gain);

    m.searchWholeRecording = c.wholeRecording;
    SweepAnalysis::Details details;
    const auto result = m.detect (SyntheticMeasurement::Device(), &details);
    const auto lines = log.lines();

    EXPECT_EQ (result.latencySamples, c.latency);
    EXPECT_EQ (result.validMeasurement, c.valid);
    EXPECT_EQ (result.suspectResult, c.suspect);
    EXPECT_EQ (details.wholeRecordingSearched, c.wholeRecording);
    EXPECT_EQ (details.windowNumLags, lastWindowLatency + 2);
    EXPECT_EQ (details.numLags, c.wholeRecording ? m.testLength - m.patternStart + 1 : details.windowNumLags);
    EXPECT_EQ ((int) details.channels[0].correlation.size(), details.numLags) << "the correlation covers the lags searched";

    // Only a figure from beyond the window is marked on its row.
    const auto noted = c.valid && c.latency > lastWindowLatency;
    EXPECT_EQ (result.notes, noted ? "Whole recording searched" : "");
    EXPECT_EQ (details.returnBeyondWindow, c.returnBeyondWindow);

    const auto pointer = lines.joinIntoString ("\n").contains ("Strongest return at");

    if (c.returnBeyondWindow.has_value())
        EXPECT_EQ (lines[lines.size() - 1], "RTL Measurement: Strongest return at " + juce::String (*c.returnBeyondWindow) + " samples, beyond the search window ending at 4039; \"Search the whole recording\" measures it");
    else
        EXPECT_FALSE (pointer) << lines.joinIntoString ("\n");

    // Without the option the usual lines stay as they are: four per channel, then the pointer.
    if (! c.wholeRecording)
        EXPECT_EQ (lines.size(), 8 + (c.returnBeyondWindow.has_value() ? 1 : 0)) << lines.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    WholeRecordingSearch,
    testing::Values (
        SearchCase { "InsideTheWindow", { { 0, 768 } }, 0.0f, false, 768, true, false, {} },
        SearchCase { "InsideTheWindowSearchedWhole", { { 0, 768 } }, 0.0f, true, 768, true, false, {} },
        // The window's edge lag holds its neighbour's correlation: the whole recording shows
        // the return one lag further on.
        SearchCase { "OnePastTheLastLag", { { 0, 4040 } }, 0.0f, false, -1, false, true, 4040 },
        SearchCase { "OnePastTheLastLagSearchedWhole", { { 0, 4040 } }, 0.0f, true, 4040, true, true, {} },
        // The pattern's tail reaches into the window: a partial overlap peaks inside it, while
        // the window holds none of the return's level.
        SearchCase { "TailInsideTheWindow", { { 0, 4056 } }, 0.0f, false, -1, false, true, 4056 },
        SearchCase { "TailInsideTheWindowSearchedWhole", { { 0, 4056 } }, 0.0f, true, 4056, true, true, {} },
        SearchCase { "AtTheLastLag", { { 0, 4039 } }, 0.0f, false, -1, false, true, {} },
        SearchCase { "AtTheLastLagSearchedWhole", { { 0, 4039 } }, 0.0f, true, 4039, true, true, {} },
        SearchCase { "BeyondTheWindow", { { 0, 9000 } }, 0.0f, false, -1, false, true, 9000 },
        SearchCase { "BeyondTheWindowSearchedWhole", { { 0, 9000 } }, 0.0f, true, 9000, true, true, {} },
        SearchCase { "BeyondTheWindowOnTheSecondChannel", { { 1, 9000, 0.5f } }, -70.0f, false, -1, false, true, 9000 },
        SearchCase { "StrongerChannelBeyondTheWindowWins", { { 0, 9000, 0.5f }, { 1, 11000 } }, 0.0f, false, -1, false, true, 11000 },
        SearchCase { "Silent", {}, 0.0f, false, -1, false, true, {} },
        SearchCase { "SilentSearchedWhole", {}, 0.0f, true, -1, false, true, {} },
        SearchCase { "NoiseOnly", {}, -20.0f, false, -1, false, true, {} },
        SearchCase { "NoiseOnlySearchedWhole", {}, -20.0f, true, -1, false, true, {} },
        // A clean peak, but a return too close to the noise floor to be measured, and one just
        // far enough above it.
        SearchCase { "ReturnBeyondTheWindowTenDbOverTheNoise", { { 0, 9000, 0.1f } }, -30.0f, false, -1, false, true, {}, true },
        SearchCase { "ReturnBeyondTheWindowSixteenDbOverTheNoise", { { 0, 9000, 0.1f } }, -36.0f, false, -1, false, true, 9000, true },
        // Two returns beyond the window: a weaker echo leaves the first clean, an equal one
        // makes two peaks, which is not clean enough to point at.
        SearchCase { "TwoReturnsBeyondWeakerEcho", { { 0, 9000 }, { 0, 12000, 0.5f } }, 0.0f, false, -1, false, true, 9000 },
        SearchCase { "TwoReturnsBeyondWeakerEchoSearchedWhole", { { 0, 9000 }, { 0, 12000, 0.5f } }, 0.0f, true, 9000, true, true, {} },
        SearchCase { "TwoEqualReturnsBeyond", { { 0, 9000 }, { 0, 12000 } }, 0.0f, false, -1, false, true, {} },
        SearchCase { "TwoEqualReturnsBeyondSearchedWholeTakesTheFirst", { { 0, 9000 }, { 0, 12000 } }, 0.0f, true, 9000, true, true, {} },
        // A return inside the window stands: nothing beyond it is looked for.
        SearchCase { "WeakInsideStrongBeyond", { { 0, 768, 0.3f }, { 0, 9000 } }, 0.0f, false, 768, true, false, {} },
        SearchCase { "WeakInsideStrongBeyondSearchedWhole", { { 0, 768, 0.3f }, { 0, 9000 } }, 0.0f, true, 9000, true, true, {} },
        SearchCase { "StrongInsideWeakBeyondSearchedWhole", { { 0, 768 }, { 0, 9000, 0.3f } }, 0.0f, true, 768, true, false, {} }),
    [] (const auto& info)
    { return std::string (info.param.name); });

TEST (WholeRecordingJudgement, FigureBeyondTheWindowIsSuspectWhateverTheTrustedRange)
{
    rig::CapturedLog log;
    SyntheticMeasurement m;
    m.addReturn (0, 9000);
    m.searchWholeRecording = true;

    // Trusted up to 100 times the reported round trip: only where the figure came from is left
    // to make it suspect.
    m.constants.highestTrustedRtlFactor = 100.0;
    const auto result = m.detect (256, 512);

    EXPECT_EQ (result.latencySamples, 9000);
    EXPECT_TRUE (result.validMeasurement);
    EXPECT_TRUE (result.suspectResult);
}

//==============================================================================
/** A return between two samples: linear interpolation puts two nearly equal correlations side
    by side, where a correlation with any rounding of its own could pick the other lag. */
void addFractionalReturn (juce::AudioBuffer<float>& recording, const juce::AudioBuffer<float>& signal, int channel, int delay, float fraction, float gain)
{
    auto* out = recording.getWritePointer (channel);
    const auto* in = signal.getReadPointer (0);
    const auto length = recording.getNumSamples();

    for (int t = 0; t + delay + 1 < length; ++t)
    {
        out[t + delay] += gain * (1.0f - fraction) * in[t];
        out[t + delay + 1] += gain * fraction * in[t];
    }
}

TEST (LongCorrelation, FindsTheDirectSumsPeakExactly)
{
    const SweepAnalysis::Constants constants;
    int checked = 0;

    for (const auto fraction : { 0.5f, 0.4999f, 0.5001f, 0.25f, 0.75f })
    {
        for (const auto noiseDb : { 0.0f, -40.0f })
        {
            SyntheticMeasurement m (96000.0, false, 1);
            addFractionalReturn (m.recording, m.signal, 0, 20000 + checked * 17, fraction, 0.7f);

            if (noiseDb != 0.0f)
                m.addNoise (noiseDb, 5 + checked);

            const auto numLags = m.testLength - m.patternStart + 1;
            const auto* pattern = m.signal.getReadPointer (0, m.patternStart);
            std::vector<float> direct ((size_t) numLags), fast ((size_t) numLags);
            SweepAnalysis::correlate (pattern, 200, m.recording.getReadPointer (0), m.testLength, m.patternStart - 1, direct.data(), numLags);
            SweepAnalysis::correlateLong (pattern, 200, m.recording.getReadPointer (0), m.testLength, m.patternStart - 1, fast.data(), numLags, constants.peakThreshold - 0.02f);

            const auto directPeak = SweepAnalysis::findPeak (direct.data(), numLags, constants.peakThreshold);
            const auto fastPeak = SweepAnalysis::findPeak (fast.data(), numLags, constants.peakThreshold);

            EXPECT_EQ (fastPeak.peakIndex, directPeak.peakIndex) << "fraction " << fraction << ", noise " << noiseDb;
            EXPECT_EQ (fastPeak.peak, directPeak.peak) << "fraction " << fraction << ", noise " << noiseDb;
            EXPECT_EQ (fastPeak.numPeaks, directPeak.numPeaks) << "fraction " << fraction << ", noise " << noiseDb;

            // Away from the peak the transform's figures are close, not equal.
            for (int d = 0; d < numLags; d += 97)
                ASSERT_NEAR (fast[(size_t) d], direct[(size_t) d], 1.0e-4f) << "lag " << d;

            ++checked;
        }
    }
}

TEST (LongCorrelation, WholeRecordingAnalysisTakesTheDirectSumsLag)
{
    rig::CapturedLog log;
    SyntheticMeasurement m (96000.0, true, 1);
    addFractionalReturn (m.recording, m.signal, 0, 250000, 0.5f, 0.5f);
    m.addNoise (-50.0f, 3);
    m.searchWholeRecording = true;

    SweepAnalysis::Details details;
    const auto result = m.detect (SyntheticMeasurement::Device(), &details);

    const auto numLags = m.testLength - m.patternStart + 1;
    std::vector<float> direct ((size_t) numLags);
    SweepAnalysis::correlate (m.signal.getReadPointer (0, m.patternStart), 200, m.recording.getReadPointer (0), m.testLength, m.patternStart - 1, direct.data(), numLags);
    const auto directPeak = SweepAnalysis::findPeak (direct.data(), numLags, 0.98f);

    ASSERT_TRUE (result.validMeasurement);
    EXPECT_EQ (result.latencySamples, directPeak.peakIndex - 1);
    EXPECT_EQ (result.correlationFactor, directPeak.peak);
    EXPECT_TRUE (result.suspectResult);
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("Whole recording searched: latencies up to " + juce::String (numLags - 2)));
}
} // namespace
