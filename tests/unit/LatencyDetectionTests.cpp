/*
 * Tests the auto-correlation latency detector through SyntheticMeasurement. Each test builds a
 * recording from returns, noise or slips, then runs detect with reported input and output
 * latencies or with a Device. It then checks the RtlResult and the exact lines the fixture's
 * CapturedLog collected. Parameterised suites sweep delays across the search window, return gain
 * and polarity, noise around the 15 dB validity margin, suspicion bounds and loop slips. Single
 * tests cover silence, the correlation average, the peak threshold, choosing between channels,
 * empty windows and the logged chart with its symbol helpers.
 */
#include "CapturedLog.h"
#include "SyntheticMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The chart symbols are built from their UTF-8 bytes so they compare equal to the characters in
// the logged chart line; the tests refer to them only by these names.
const juce::String fullBlock = juce::String::fromUTF8 ("\xe2\x96\x88");
const juce::String darkShade = juce::String::fromUTF8 ("\xe2\x96\x93");
const juce::String middleDot = juce::String::fromUTF8 ("\xc2\xb7");

// The exact text logged for a channel whose correlation found a lag. Tests match it as a whole
// line, so its wording must follow the detector's word for word.
juce::String measuredLine (int channel, int latency)
{
    return "RTL Measurement: Ch = " + juce::String (channel) + ", measured RTL = " + juce::String (latency);
}

// The exact line a channel logs when no lag passes; in these tests the result then carries latency
// -1.
juce::String failedLine (int channel)
{
    return "RTL Measurement: Ch = " + juce::String (channel) + ", correlation failed - no RTL measurement";
}

/** The symbols between "| " and " |" of the chart line of a channel. */
juce::String chartOf (const rig::CapturedLog& log, int channel)
{
    // The prefix ends with "| ", so the substring starts at the first symbol, and dropping the
    // last two characters removes " |". With no matching line, the "(no chart)" text fails every
    // length or content check instead of passing as an empty chart.
    const auto prefix = "RTL Measurement: Ch = " + juce::String (channel) + ", correlation chart: | ";

    for (const auto& line : log.lines())
        if (line.startsWith (prefix) && line.endsWith (" |"))
            return line.substring (prefix.length(), line.length() - 2);

    return "(no chart)";
}

// Each test gets a fresh log, so its assertions see only that test's lines; tests that detect more
// than once call log.clear() between passes.
class LatencyDetection : public testing::Test
{
protected:
    rig::CapturedLog log;
};

//==============================================================================
struct WindowCase
{
    int delay;
    int channelLatency; // what the channel reports in its log line; -1: the channel fails
    // Expected validMeasurement; when false the result's latency must be -1 even if the channel
    // line reports a lag.
    bool valid;
};

// Lets gtest name a failing case by its delay instead of dumping the struct's bytes.
void PrintTo (const WindowCase& c, std::ostream* os) { *os << "delay " << c.delay; }

class DelayAcrossTheSearchWindow : public LatencyDetection,
                                   public testing::WithParamInterface<WindowCase>
{
};

// Reported RTL 768 at 48 kHz: lags 0 … 4040 stand for latencies -1 … 4039.
TEST_P (DelayAcrossTheSearchWindow, FindsTheDelayOrFailsAtTheEdges)
{
    const auto& c = GetParam();
    SyntheticMeasurement m;
    // One return on channel 0 at the case's delay, at unity gain.
    m.addReturn (0, c.delay);

    // With 256 + 512 reported, the window ends at patternStart + 200 + 5 × 768 = patternStart +
    // 4040, which gives the 4041 lags of the comment above.
    const auto result = m.detect (256, 512);

    // A channelLatency of -1 means the channel must log its failure line rather than a measured
    // one.
    if (c.channelLatency >= 0)
        EXPECT_TRUE (log.contains (measuredLine (0, c.channelLatency))) << log.lines().joinIntoString ("\n");
    else
        EXPECT_TRUE (log.contains (failedLine (0))) << log.lines().joinIntoString ("\n");

    EXPECT_EQ (result.validMeasurement, c.valid);
    // An invalid result reports -1 whatever the channel found: delay 4039 is logged as 4039, but
    // the result still reads -1.
    EXPECT_EQ (result.latencySamples, c.valid ? c.channelLatency : -1);

    // A unity return peaks at about 50.12; the two-channel test divides gains by 50.1187 to aim at
    // chosen peaks.
    if (c.valid)
        EXPECT_NEAR (result.correlationFactor, 50.12f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    DelayAcrossTheSearchWindow,
    testing::Values (WindowCase { -1, -1, false }, // strongest at the first lag
                     WindowCase { 0, -1, false }, // latency 0 is not a measurement
                     WindowCase { 1, 1, true },
                     WindowCase { 2, 2, true },
                     WindowCase { 768, 768, true },
                     WindowCase { 3840, 3840, true }, // last delay whose return lies wholly in the level window
                     WindowCase { 4038, 4038, true },
                     // The last lag: found, but the level window ends before the returned pulses.
                     WindowCase { 4039, 4039, false },
                     // One past the end: the edge lag shows the neighbouring correlation.
                     WindowCase { 4040, 4039, false },
                     WindowCase { 4300, -1, false }),
    [] (const testing::TestParamInfo<WindowCase>& info)
    {
        // gtest names allow only letters, digits and underscores, so a negative delay is spelled
        // with "Minus", e.g. -1 becomes "DelayMinus1".
        return "Delay" + std::string (info.param.delay < 0 ? "Minus" : "") + std::to_string (std::abs (info.param.delay));
    });

//==============================================================================
struct GainCase
{
    float gainDb;
    bool inverted;
};

void PrintTo (const GainCase& c, std::ostream* os) { *os << c.gainDb << " dB" << (c.inverted ? " inverted" : ""); }

class ReturnGainAndPolarity : public LatencyDetection,
                              public testing::WithParamInterface<GainCase>
{
};

TEST_P (ReturnGainAndPolarity, KeepTheLatencyAndScaleTheLevels)
{
    const auto& c = GetParam();
    // Decibels to linear gain, negated for an inverted return; -20 dB inverted gives -0.1.
    const auto gain = juce::Decibels::decibelsToGain (c.gainDb) * (c.inverted ? -1.0f : 1.0f);
    SyntheticMeasurement m;
    m.addReturn (0, 768, gain);

    const auto result = m.detect (256, 512);

    EXPECT_EQ (result.latencySamples, 768);
    EXPECT_TRUE (result.validMeasurement);
    EXPECT_FALSE (result.suspectResult);
    // The tolerance scales with the gain and keeps a small absolute floor, so the -30 dB case
    // (gain ≈ 0.0316, peak ≈ 1.585) still gets a usable margin. Polarity must not change the
    // reported magnitude.
    EXPECT_NEAR (result.correlationFactor, 50.12f * std::abs (gain), 0.01f * std::abs (gain) + 1.0e-4f);
    // The return level follows the gain in dB, so the level comes out the same for inverted and
    // upright returns.
    EXPECT_NEAR (result.returnLevelDb, c.gainDb, 0.05f) << "a unity loop reads about 0 dB";
    // With no noise added the noise floor reads -250 dB, the same value the silent channel gives
    // below.
    EXPECT_EQ (result.noiseFloorDb, -250.0f);
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    ReturnGainAndPolarity,
    testing::Values (GainCase { 0.0f, false }, GainCase { -6.0f, false }, GainCase { -20.0f, false }, GainCase { -30.0f, false }, GainCase { 0.0f, true }, GainCase { -20.0f, true }),
    [] (const testing::TestParamInfo<GainCase>& info)
    {
        // Gains here are whole dB, so the int cast loses nothing: -20 dB becomes "Minus20dB".
        const auto level = info.param.gainDb == 0.0f ? std::string ("Unity") : "Minus" + std::to_string ((int) -info.param.gainDb) + "dB";
        return level + (info.param.inverted ? "Inverted" : "");
    });

//==============================================================================
struct NoiseCase
{
    float noiseRmsDb;
    bool valid;
};

void PrintTo (const NoiseCase& c, std::ostream* os) { *os << "noise " << c.noiseRmsDb << " dB RMS"; }

class NoiseAroundTheValidityMargin : public LatencyDetection,
                                     public testing::WithParamInterface<NoiseCase>
{
};

TEST_P (NoiseAroundTheValidityMargin, IsValidOnlyWithFifteenDbToSpare)
{
    const auto& c = GetParam();
    SyntheticMeasurement m;
    m.addReturn (0, 768);
    // The second argument is the noise seed; a fixed seed keeps the margin's crossing between
    // -12.2 and -12 dB repeatable.
    m.addNoise (c.noiseRmsDb, 42);

    const auto result = m.detect (256, 512);
    // The validity rule tested here is return level minus noise floor, both in dB.
    const auto margin = result.returnLevelDb - result.noiseFloorDb;

    EXPECT_NEAR (result.noiseFloorDb, c.noiseRmsDb, 0.2f);
    EXPECT_EQ (result.validMeasurement, c.valid) << "return level " << result.returnLevelDb
                                                 << " dB, noise floor " << result.noiseFloorDb << " dB";
    // Validity must follow the margin exactly and strictly: a margin of exactly 15 dB is not
    // enough.
    EXPECT_EQ (result.validMeasurement, margin > 15.0f);
    EXPECT_EQ (result.latencySamples, c.valid ? 768 : -1);
    // Even an invalid result still logs the found lag, so noise only vetoes the figure and does
    // not hide the correlation.
    EXPECT_TRUE (log.contains (measuredLine (0, 768))) << "the correlation still finds the loop";
}

// The return level includes the noise riding on the pulses, so with this seed the margin
// closes between -12.2 dB (15.04 dB to spare) and -12 dB (14.9 dB).
INSTANTIATE_TEST_SUITE_P (
    Cases,
    NoiseAroundTheValidityMargin,
    testing::Values (NoiseCase { -40.0f, true }, NoiseCase { -20.0f, true }, NoiseCase { -13.0f, true }, NoiseCase { -12.2f, true }, NoiseCase { -12.0f, false }, NoiseCase { -11.0f, false }, NoiseCase { -6.0f, false }),
    [] (const testing::TestParamInfo<NoiseCase>& info)
    {
        // Names count tenths of a dB, because -12.2 and -12 would both become 12 as whole numbers
        // (here 122 and 120).
        return "NoiseMinus" + std::to_string ((int) std::round (-10.0f * info.param.noiseRmsDb)) + "TenthsDb";
    });

//==============================================================================
TEST_F (LatencyDetection, SilentChannelFailsWithSilentLevels)
{
    // With no return and no noise, the recording stays silent.
    const SyntheticMeasurement m;
    const auto result = m.detect (256, 512);

    EXPECT_EQ (result.latencySamples, -1);
    EXPECT_FALSE (result.validMeasurement);
    EXPECT_TRUE (result.suspectResult);
    EXPECT_EQ (result.correlationFactor, 0.0f);
    EXPECT_EQ (result.noiseFloorDb, -250.0f);
    // The silent return level is 3 dB above the -250 dB floor, far short of the 15 dB margin.
    EXPECT_EQ (result.returnLevelDb, -247.0f);
    EXPECT_TRUE (log.contains (failedLine (0)));
    // A channel with no peak logs zeros, peak index -1 and no peaks, together with the pattern's
    // fixed start and length.
    EXPECT_TRUE (log.contains ("RTL Measurement: Ch = 0, correlation avg = 0.00000, correlation peak = 0.00000, "
                               "correlation peak index = -1, number of peaks = 0, test pattern start = 6050, "
                               "test pattern length = 200"));
}

TEST_F (LatencyDetection, CorrelationAverageIsTheSignedMeanOverEveryLag)
{
    // A steady offset under the return gives every lag the same sizeable share of the
    // pattern's signed sum, so the average is far from 0 and the count of lags shows in it.
    for (const auto reportedOutput : { 512, 0 })
    {
        // Each pass starts a new log, so lines[1] below is this pass's statistics line.
        log.clear();
        SyntheticMeasurement m;
        m.addReturn (0, 150);
        // Adds 0.25 to every recorded sample, so every lag picks up a share of the pattern's
        // signed sum.
        juce::FloatVectorOperations::add (m.recording.getWritePointer (0), 0.25f, m.testLength);

        // The second pass reports 0 + 0, which shrinks the window to 201 lags, so the average must
        // divide by a different count.
        const auto reportedInput = reportedOutput / 2;
        m.detect (reportedInput, reportedOutput);

        const auto& pattern = m.signal;
        // Mirrors the detector's window: for 256 + 512 the end is patternStart + 4040 (4041 lags),
        // for 0 + 0 it is patternStart + 200 (201 lags), and both are clipped to the recording.
        const auto searchEnd = juce::jmin (m.patternStart + 200 + 5 * (reportedInput + reportedOutput), m.testLength);
        const auto numLags = searchEnd - m.patternStart + 1;
        double sum = 0.0;

        // Each lag d lines up pattern sample s with the recording at patternStart - 1 + d + s, so
        // lag d stands for latency d - 1. Recording samples past testLength count as zero.
        for (int d = 0; d < numLags; ++d)
        {
            float lag = 0.0f;

            for (int s = 0; s < 200; ++s)
                if (const auto index = m.patternStart - 1 + d + s; index < m.testLength)
                    lag += pattern.getSample (0, m.patternStart + s) * m.recording.getSample (0, index);

            sum += (double) lag;
        }

        const auto expected = sum / numLags;
        // Guards against a setup where the average is near zero and a wrong divisor would go
        // unnoticed.
        ASSERT_GT (std::abs (expected), 0.5) << "a case where the average matters";

        const juce::String label ("correlation avg = ");
        // lines[0] is the summary line; the channel's statistics line follows it.
        const auto line = log.lines()[1];
        ASSERT_TRUE (line.contains (label)) << line;
        const auto logged = line.fromFirstOccurrenceOf (label, false, false).upToFirstOccurrenceOf (",", false, false);

        // The average is printed with exactly five decimals.
        EXPECT_EQ (logged.fromFirstOccurrenceOf (".", false, false).length(), 5) << logged;
        // The tolerance is just over half the last printed digit (0.5e-5), so only rounding to
        // five decimals may separate the two values.
        EXPECT_NEAR (logged.getDoubleValue(), expected, 0.6e-5) << numLags << " lags";
    }
}

TEST_F (LatencyDetection, PeakOfExactlyOneFailsAndJustAboveSucceeds)
{
    // One impulse in the recording: the correlation is a reversed copy of the pattern times the
    // impulse, whose largest magnitude (amplitude × value) we make exactly 1.0.
    const auto amplitude = SweepAnalysis::patternAmplitude (-3.0f);
    // Starts at the reciprocal and then steps one float at a time until the product rounds to
    // exactly 1.0f, since amplitude × (1 / amplitude) need not.
    auto value = 1.0f / amplitude;

    while (amplitude * value < 1.0f)
        value = std::nextafter (value, 2.0f);

    while (amplitude * value > 1.0f)
        value = std::nextafter (value, 0.0f);

    ASSERT_EQ (amplitude * value, 1.0f);

    // The second impulse is one float step larger, which puts the peak just above 1.0.
    for (const auto impulse : { value, std::nextafter (value, 2.0f) })
    {
        log.clear();
        SyntheticMeasurement m;
        // One impulse 300 samples into the pattern region of an otherwise silent recording.
        m.recording.setSample (0, m.patternStart + 300, impulse);
        const auto result = m.detect (256, 512);

        // A peak of exactly 1.0 is rejected: the correlation must be strictly greater than 1 to
        // count.
        if (impulse == value)
        {
            EXPECT_TRUE (log.contains (failedLine (0)));
            // A rejected channel reports a correlation factor of 0, not the sub-threshold peak.
            EXPECT_EQ (result.correlationFactor, 0.0f);
            EXPECT_EQ (result.latencySamples, -1);
        }
        else
        {
            // The last full-amplitude sample of the pattern (offset 171) meets the impulse first.
            EXPECT_TRUE (log.contains (measuredLine (0, 300 - 171))) << log.lines().joinIntoString ("\n");
            EXPECT_GT (result.correlationFactor, 1.0f);
        }
    }
}

TEST_F (LatencyDetection, StrongestOfTwoChannelsWinsAndNamesItsDeviceInput)
{
    // Two recording channels at 48 kHz.
    SyntheticMeasurement m (48000.0, false, 2);
    // Gains are a target peak divided by 50.1187, so channel 0 peaks near 30 and channel 1 near
    // 45.
    m.addReturn (0, 400, 30.0f / 50.1187f);
    m.addReturn (1, 700, 45.0f / 50.1187f);

    SyntheticMeasurement::Device device;
    // The reported latency is 300 + 400 = 700, which puts both returns inside the search window.
    device.inputLatency = 300;
    device.outputLatency = 400;
    // Recording channel i belongs to the i-th set bit, so channel 0 is input 1 ("In B") and
    // channel 1 is input 3 ("In D").
    device.activeInputs.setBit (1);
    device.activeInputs.setBit (3);
    device.inputNames = { "In A", "In B", "In C", "In D" };

    const auto result = m.detect (device);

    // The channel with the higher correlation peak wins, not the lower channel index.
    EXPECT_EQ (result.latencySamples, 700);
    EXPECT_NEAR (result.correlationFactor, 45.0f, 0.01f);
    EXPECT_NEAR (result.returnLevelDb, juce::Decibels::gainToDecibels (45.0f / 50.1187f), 0.05f);
    EXPECT_EQ (result.activeInput, "In D") << "recording channel 1 holds the second active input";
    EXPECT_TRUE (log.contains (measuredLine (0, 400)));
    // Every channel logs its own measured line, including the one that loses.
    EXPECT_TRUE (log.contains (measuredLine (1, 700)));
}

TEST_F (LatencyDetection, EveryChannelFailingLeavesChannelZeroAsTheBest)
{
    SyntheticMeasurement m (48000.0, false, 2);
    // Noise at -60 dB with seed 7 and no return; channel 1 is then silenced, so neither channel
    // finds a pulse.
    m.addNoise (-60.0f, 7);
    m.recording.clear (1, 0, m.testLength);

    SyntheticMeasurement::Device device;
    device.activeInputs.setRange (0, 2, true);
    device.inputNames = { "Left", "Right" };

    const auto result = m.detect (device);

    // With no winner the record keeps channel 0, named after the first set bit.
    EXPECT_EQ (result.activeInput, "Left");
    EXPECT_NEAR (result.noiseFloorDb, -60.0f, 0.2f) << "channel 0's levels go into the record";
    EXPECT_EQ (result.latencySamples, -1);
}

//==============================================================================
struct SuspicionCase
{
    int delay;
    bool suspect;
};

void PrintTo (const SuspicionCase& c, std::ostream* os) { *os << "measured " << c.delay; }

class SuspicionAgainstReportedLatency : public LatencyDetection,
                                        public testing::WithParamInterface<SuspicionCase>
{
};

TEST_P (SuspicionAgainstReportedLatency, BoundsAreNinetyNineAndOneHundredTwentyFivePercent)
{
    const auto& c = GetParam();
    SyntheticMeasurement m;
    m.addReturn (0, c.delay);

    // The reported latency is 400 + 600 = 1000, so the bounds work out to 990 and 1250.
    const auto result = m.detect (400, 600);

    EXPECT_EQ (result.latencySamples, c.delay);
    EXPECT_TRUE (result.validMeasurement);
    // 989 falls below 99 % and 1251 above 125 %; 990 and 1250 sit exactly on the bounds and pass.
    EXPECT_EQ (result.suspectResult, c.suspect);
}

INSTANTIATE_TEST_SUITE_P (
    ReportedRtl1000,
    SuspicionAgainstReportedLatency,
    testing::Values (SuspicionCase { 989, true }, SuspicionCase { 990, false }, SuspicionCase { 1250, false }, SuspicionCase { 1251, true }),
    [] (const testing::TestParamInfo<SuspicionCase>& info)
    { return "Measured" + std::to_string (info.param.delay); });

TEST_F (LatencyDetection, RingingReturnWithFourPeaksIsSuspect)
{
    // Echoes are 300 samples apart and of equal strength, at 1000, 1300, 1600 and, on the second
    // pass, 1900.
    for (const auto numEchoes : { 3, 4 })
    {
        SyntheticMeasurement m;

        for (int echo = 0; echo < numEchoes; ++echo)
            m.addReturn (0, 1000 + 300 * echo);

        const auto result = m.detect (400, 600);

        EXPECT_EQ (result.latencySamples, 1000) << numEchoes << " equal echoes: the first one wins";
        EXPECT_TRUE (result.validMeasurement);
        // Three peaks pass, but four mark the result as suspect while it stays valid.
        EXPECT_EQ (result.suspectResult, numEchoes > 3) << numEchoes << " echoes";
        EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("number of peaks = " + juce::String (numEchoes)));
        // Cleared at the end of each pass, so the peak-count check only sees its own pass's lines.
        log.clear();
    }
}

TEST_F (LatencyDetection, XrunMakesTheResultInvalid)
{
    SyntheticMeasurement m;
    m.addReturn (0, 768);

    SyntheticMeasurement::Device device;
    // The xrun flag comes from the device; the recording itself is clean.
    device.xRunOccurred = true;
    const auto result = m.detect (device);

    // The correlation still logs its lag, but the xrun vetoes the result.
    EXPECT_TRUE (log.contains (measuredLine (0, 768)));
    EXPECT_TRUE (result.xRunOccurred);
    EXPECT_FALSE (result.validMeasurement);
    EXPECT_EQ (result.latencySamples, -1);
    EXPECT_TRUE (result.suspectResult);
}

//==============================================================================
struct SlipCase
{
    const char* name;
    int slipInPattern; // samples past the pattern's start where the loop slips
    int direction; // -1 drops a sample, +1 repeats one
    // Expected xRunOccurred, and the inverse of validMeasurement.
    bool glitch;
};

void PrintTo (const SlipCase& c, std::ostream* os) { *os << c.name; }

class LoopSlip : public LatencyDetection,
                 public testing::WithParamInterface<SlipCase>
{
};

// A slip inside the returned pattern is a glitch, as a reported xrun is; one before or after
// it only moves or leaves the figure, which then stands.
TEST_P (LoopSlip, InsideThePatternIsAGlitchOutsideItIsNot)
{
    const auto& c = GetParam();
    constexpr int delay = 768;
    SyntheticMeasurement m;
    // The slip position is absolute, patternStart + offset, so negative offsets fall before the
    // pattern.
    m.addSlippedReturn (0, delay, m.patternStart + c.slipInPattern, c.direction, 0.5f);
    // Faint noise at -70 dB with seed 3.
    m.addNoise (-70.0f, 3);
    const auto result = m.detect();

    EXPECT_EQ (result.xRunOccurred, c.glitch);
    EXPECT_EQ (result.validMeasurement, ! c.glitch);
    EXPECT_EQ (log.lines().joinIntoString ("\n").contains ("delay stepped inside the returned pattern"), c.glitch)
        << log.lines().joinIntoString ("\n");

    if (c.glitch)
    {
        EXPECT_EQ (result.latencySamples, -1);
        EXPECT_TRUE (result.suspectResult);
        // The slip note comes last, after the summary, statistics, measured and chart lines.
        EXPECT_TRUE (log.lines()[log.lines().size() - 1].contains ("delay stepped")) << "after the usual lines";
    }
    else
    {
        // Slipped before the pattern, the whole pattern moved by the slip.
        const auto shift = c.slipInPattern <= 0 ? c.direction : 0;
        // For example, a repeat 5 samples before the pattern gives 769, and a drop at offset 205
        // leaves 768.
        EXPECT_EQ (result.latencySamples, delay + shift);
    }
}

// Offsets 7 to 179 fall within the 200-sample pattern; -5 and -3000 come before it, 205 and 9000
// after it.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    LoopSlip,
    testing::Values (SlipCase { "DropAfterTheFirstPulse", 7, -1, true },
                     SlipCase { "RepeatInsideTheSecondPulse", 12, 1, true },
                     SlipCase { "DropInTheMiddle", 97, -1, true },
                     SlipCase { "RepeatInTheMiddle", 107, 1, true },
                     SlipCase { "DropBeforeTheLastPulse", 179, -1, true },
                     SlipCase { "DropLongBeforeThePattern", -3000, -1, false },
                     SlipCase { "RepeatJustBeforeThePattern", -5, 1, false },
                     SlipCase { "DropJustAfterThePattern", 205, -1, false },
                     SlipCase { "RepeatLongAfterThePattern", 9000, 1, false }),
    [] (const auto& info)
    { return std::string (info.param.name); });

TEST_F (LatencyDetection, NoReportedLatencySearchesTwoHundredAndOneLags)
{
    SyntheticMeasurement m (48000.0, false, 2);
    m.addReturn (0, 150);

    // With 0 + 0 reported, the window spans patternStart + 200, i.e. 201 lags standing for
    // latencies -1 to 199.
    const auto result = m.detect (0, 0);

    EXPECT_EQ (result.latencySamples, 150);
    EXPECT_TRUE (result.validMeasurement);
    // A reported latency of 0 gives bounds of 0 and 0, and 150 lies outside them.
    EXPECT_TRUE (result.suspectResult) << "both bounds are 0";
    // Channel 1 has no return and fails, but its chart still shows all 201 lags.
    EXPECT_EQ (chartOf (log, 1).length(), 201) << "a failed channel's chart covers every lag";

    log.clear();
    SyntheticMeasurement late;
    late.addReturn (0, 250);
    // The window reaches latency 199, so a return at 250 cannot be found.
    EXPECT_NE (late.detect (0, 0).latencySamples, 250) << "latencies past 199 lie outside the window";
}

TEST_F (LatencyDetection, EmptySearchWindowFailsEveryChannel)
{
    SyntheticMeasurement m (48000.0, false, 2);
    m.addReturn (0, 100);
    m.addReturn (1, 100);

    // Reported -41: the window would end before the pattern starts.
    const auto result = m.detect (-41, 0);

    EXPECT_EQ (result.latencySamples, -1);
    EXPECT_FALSE (result.validMeasurement);
    EXPECT_TRUE (result.suspectResult);
    EXPECT_EQ (result.correlationFactor, 0.0f);
    // With no sample examined, the return level keeps RtlResult's default, which the summary logs
    // as -200.0 dB.
    EXPECT_EQ (result.returnLevelDb, RtlResult().returnLevelDb) << "no sample was examined: not measured";
    EXPECT_EQ (result.noiseFloorDb, -250.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_TRUE (log.contains (failedLine (ch)));
        EXPECT_TRUE (log.contains ("RTL Measurement: Ch = " + juce::String (ch) + ", correlation avg = 0.00000, "
                                   + "correlation peak = 0.00000, correlation peak index = -1, number of peaks = 0, "
                                   + "test pattern start = 6050, test pattern length = 200"));
        // With no lags, the chart is empty between its bars.
        EXPECT_EQ (chartOf (log, ch), "");
    }

    EXPECT_TRUE (log.contains ("RTL Measurement: Auto-correlation detection method, reported RTL = -41, "
                               "return level = -200.0dB, noise floor = -250.0dB"));
}

//==============================================================================
TEST_F (LatencyDetection, CleanLoopbackLogsEveryLineAndAChartCentredOnThePeak)
{
    SyntheticMeasurement m;
    m.addReturn (0, 768);

    const auto result = m.detect (256, 512);
    const auto lines = log.lines();

    // The four lines are: summary, channel statistics, the measured line and the chart.
    ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "RTL Measurement: Auto-correlation detection method, reported RTL = 768, return level = " + juce::String (result.returnLevelDb, 1) + "dB, noise floor = -250.0dB");
    // A unity return reads just below 0 dB and prints as "-0.0" with one decimal.
    EXPECT_EQ (juce::String (result.returnLevelDb, 1), "-0.0");

    const juce::String peak (result.correlationFactor, 5);
    EXPECT_TRUE (peak.startsWith ("50.11")) << peak;
    EXPECT_TRUE (lines[1].startsWith ("RTL Measurement: Ch = 0, correlation avg = ")) << lines[1];
    // The peak index is 769, one more than the latency 768, because lag d stands for latency d -
    // 1.
    EXPECT_TRUE (lines[1].endsWith (", correlation peak = " + peak + ", correlation peak index = 769, number of peaks = 1, "
                                    + "test pattern start = 6050, test pattern length = 200"))
        << lines[1];
    EXPECT_EQ (lines[2], measuredLine (0, 768));

    const auto chart = chartOf (log, 0);
    // The 200-symbol chart places the peak lag at position 101.
    EXPECT_EQ (chart.length(), 200);
    EXPECT_EQ (chart.indexOf (fullBlock), 101);
    EXPECT_EQ (chart.lastIndexOf (fullBlock), 101) << "exactly one lag at the peak";
    EXPECT_FALSE (chart.contains (darkShade)) << "the neighbours stay just below the threshold";
    EXPECT_EQ (chart.substring (101 - 3, 101), "###");
    EXPECT_EQ (chart.substring (102, 102 + 3), "###");

    // Moving outwards, each side passes through every lower symbol in order.
    const juce::StringArray outwards { "#", "O", "o", "=", "-", middleDot };

    for (const auto direction : { -1, 1 })
    {
        juce::StringArray seen;

        // Walks outward from the peak, records each new symbol as it changes, and stops at the
        // first blank.
        for (int position = 101 + direction; position >= 0 && position < chart.length(); position += direction)
        {
            const auto symbol = chart.substring (position, position + 1);

            if (symbol != " " && (seen.isEmpty() || seen[seen.size() - 1] != symbol))
                seen.add (symbol);

            if (symbol == " ")
                break;
        }

        // Each side must fall through every step from '#' down to middleDot without skipping or
        // repeating a level.
        EXPECT_EQ (seen, outwards) << "direction " << direction << ": " << seen.joinIntoString (",");
    }

    EXPECT_TRUE (lines[3].startsWith ("RTL Measurement: Ch = 0, correlation chart: | "));
    // Checks the raw bytes, so the chart reaches the log as UTF-8 and not in another encoding.
    EXPECT_TRUE (lines[3].toStdString().find ("\xe2\x96\x88") != std::string::npos) << "written as UTF-8";
}

TEST (CorrelationChart, SymbolsFollowTheMagnitudeSteps)
{
    // Magnitude decides the symbol and sign is ignored (-1 and -0.5); each value sits on or just
    // past a step. Values from the 0.98 threshold up to just below 1 show darkShade; 1.0 and its
    // neighbouring floats show fullBlock.
    const std::vector<std::pair<float, const char*>> cases {
        { 1.0f, "\xe2\x96\x88" },
        { -1.0f, "\xe2\x96\x88" },
        { std::nextafter (1.0f, 2.0f), "\xe2\x96\x88" },
        { std::nextafter (1.0f, 0.0f), "\xe2\x96\x88" },
        { 0.999f, "\xe2\x96\x93" },
        { 0.98f, "\xe2\x96\x93" },
        { 0.979f, "#" },
        { 0.8f, "#" },
        { 0.79f, "O" },
        { 0.6f, "O" },
        { -0.5f, "o" },
        { 0.45f, "o" },
        { 0.3f, "=" },
        { 0.15f, "-" },
        { 0.05f, "\xc2\xb7" },
        { 0.049f, " " },
        { 0.0f, " " },
    };

    for (const auto& [value, symbol] : cases)
        EXPECT_STREQ (SweepAnalysis::chartSymbol (value, 0.98f), symbol) << value;
}

TEST (CorrelationChart, WindowIsClippedAtTheStartAndNeverReadsPastCount)
{
    const std::vector<float> data { 1.0f, 0.5f, 0.2f };

    // The window starts two places before index 0, so only data[0] (1.0, fullBlock) and data[1]
    // (0.5, 'o') are charted.
    EXPECT_EQ (SweepAnalysis::correlationChartLine ("T: ", data.data(), -2, 4, 0.98f),
               "RTL Measurement: T: | " + fullBlock + "o |");
    // From index 1 the window covers 0.5 ('o') and 0.2 ('-').
    EXPECT_EQ (SweepAnalysis::correlationChartLine ("T: ", data.data(), 1, 2, 0.98f), "RTL Measurement: T: | o- |");
    // A null pointer with zero length gives an empty chart and reads nothing.
    EXPECT_EQ (SweepAnalysis::correlationChartLine ("T: ", nullptr, 0, 0, 0.98f), "RTL Measurement: T: |  |");
}
} // namespace
