#pragma once

#include "RtlTypes.h"
#include "SlipDetection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <vector>

/** The parts of a latency measurement that need no device: the test signal, the correlation,
    the level rules and the judgement of a result. They work on plain values and buffers, so
    they can be checked on synthetic data; SweepTester feeds them its own members. */
namespace SweepAnalysis
{
/** The fixed shape of the test pattern and the thresholds of the analysis. */
struct Constants
{
    /** Start offset of each pulse inside the pattern; each pulse ends where the next begins. */
    std::vector<int> testPatternSegments { 0, 7, 17, 29, 43, 59, 67, 79, 107, 139, 163, 179 };
    float testLevelDb = -3.0f;
    int testPatternLength = 200;
    int searchWindowRtlFactor = 5;
    float peakThreshold = 0.98f;
    float minimumSignalToNoiseDb = 15.0f;

    /** A figure outside these shares of the reported round trip, or with more lags than this
        as strong as its peak, is suspect. */
    double lowestTrustedRtlFactor = 0.99;
    double highestTrustedRtlFactor = 1.25;
    int mostTrustedPeaks = 3;
};

/** Every log line of a measurement starts with this. */
inline constexpr const char* measurementPrefix = "RTL Measurement: ";

/** Writes one line of a measurement to the current logger. */
void logMeasurement (const juce::String& text);

/** Returned as a level when nothing above zero was found. */
inline constexpr float silenceDb = -250.0f;

/** Samples of test signal (and recording): 0.5 s or 5 s of silence plus the pattern. */
int testLengthFor (double sampleRate, bool extendedMode, int testPatternLength);

/** The pattern sits a quarter of the way in, after the silence that gives the noise floor. */
int testPatternStartFor (int testLength);

/** Peak amplitude of the pattern for a level in dBFS. */
float patternAmplitude (float testLevelDb);

/** Writes the alternating half-sine pulses at patternStart; the caller has zeroed the rest. */
void writeTestPattern (float* signal, int signalLength, int patternStart, const std::vector<int>& segments, int patternLength, float amplitude);

/** RMS level in dB of samples 0 … patternStart − 2, or silenceDb when they are all zero. */
float noiseFloorDb (const float* samples, int patternStart);

/** Mean of the numLargest largest magnitudes in [begin, end), in dB, minus testLevelDb;
    silenceDb − testLevelDb when the mean is zero. An empty range gives RtlResult's
    "not measured" level. */
float returnLevelDb (const float* samples, int begin, int end, int numLargest, float testLevelDb);

/** correlation[d] = Σ pattern[s] · recording[first + d + s] over s < patternLength, leaving out
    the terms that would read at or past recordingLength. */
void correlate (const float* pattern, int patternLength, const float* recording, int recordingLength, int first, float* correlation, int numLags);

/** correlate's figures for a long stretch of lags at a fraction of its cost: an FFT correlation,
    in which every lag whose magnitude reaches exactShare of the largest is summed again by
    correlate itself. The peak, its lag and the lags that count as peaks are then exactly what
    correlate gives, as long as exactShare lies a little below the peak threshold. */
void correlateLong (const float* pattern, int patternLength, const float* recording, int recordingLength, int first, float* correlation, int numLags, float exactShare);

struct PeakSearch
{
    float average = 0.0f;
    float peak = 0.0f;
    int peakIndex = -1;
    int numPeaks = 0;
};

/** Finds the strongest lag (never lag 0, earlier lag on ties), then normalises the
    correlation by that peak in place and counts the lags above the threshold. */
PeakSearch findPeak (float* correlation, int numLags, float peakThreshold);

/** A channel yields a latency only for a peak past lag 1, above 1.0 and inside the window. */
bool channelSucceeds (const PeakSearch& search, int numLags);

/** Why a figure is suspect: each rule of the judgement on its own. */
struct Suspicions
{
    bool noFigure = false; ///< no latency was found at all
    bool shorterThanReported = false;
    bool longerThanTrusted = false; ///< beyond the trusted multiple of the reported round trip
    bool manyPeaks = false; ///< more lags as strong as the peak than trusted

    bool any() const noexcept { return noFigure || shorterThanReported || longerThanTrusted || manyPeaks; }
};

Suspicions suspicionsOf (int latencySamples, int reportedRtl, int numPeaks, const Constants& constants);

/** Far from what the driver reports, or more lags as strong as the peak than the constants trust. */
bool isSuspect (int latencySamples, int reportedRtl, int numPeaks, const Constants& constants);

/** One chart symbol for the magnitude of a normalised correlation value (UTF-8). */
const char* chartSymbol (float value, float peakThreshold);

/** The chart's symbols for data[max (start, 0)] … data[start + count − 1]. */
juce::String chartSymbols (const float* data, int start, int count, float peakThreshold);

/** The log line of a correlation chart. */
juce::String correlationChartLine (const juce::String& title, const float* data, int start, int count, float peakThreshold);

/** Writes the log line of a correlation chart. */
void logCorrelationChart (const juce::String& title, const float* data, int start, int count, float peakThreshold);

/** Name of the device input recorded into recording channel `recordedChannel`: the
    recordedChannel-th active input, or an empty name when it has no entry in `names`. */
juce::String activeInputName (const juce::BigInteger& activeInputs, const juce::StringArray& names, int recordedChannel);

/** Everything one analysis reads besides the constants. */
struct Recording
{
    Recording (const juce::AudioBuffer<float>& signal, const juce::AudioBuffer<float>& recorded)
        : testSignal (signal), recording (recorded) {}

    const juce::AudioBuffer<float>& testSignal;
    const juce::AudioBuffer<float>& recording;
    int testPatternStart = 0;
    int testLength = 0;
    bool xRunOccurred = false;
    bool extendedMode = false;

    /** Search every lag from the pattern's start to the recording's end, not only the window
        the reported latency suggests: for drivers that report far less than they take. */
    bool searchWholeRecording = false;

    /** The device's inputs; both stay empty when no device is known, and the result then
        names no input. */
    juce::BigInteger activeInputChannels;
    juce::StringArray inputChannelNames;
};

/** What was played and recorded, copied for views: the engine reuses its buffers for the next measurement. */
struct Audio
{
    juce::AudioBuffer<float> recording, testSignal;
    double sampleRate = 0.0;
};

/** What the analysis found in one recorded channel. */
struct ChannelDetails
{
    /** The device input recorded in this channel; empty when no device was known. */
    juce::String inputName;
    float noiseFloorDb = silenceDb;
    float returnLevelDb = silenceDb;

    /** The correlation over the lags searched (the window, or the whole recording), normalised
        by its peak: lag d is a latency of d − 1. Empty when there are no lags. */
    std::vector<float> correlation;
    PeakSearch search;

    /** Whether the channel yields a latency, and which. */
    bool success = false;
    int latency = -1;
};

/** Everything one analysis found, before any judgement. */
struct Details
{
    int reportedRtl = 0;

    /** The recording index of the pattern's start, and the last sample the search reads. */
    int patternStart = 0;
    int searchEnd = 0;
    int numLags = 0;

    /** The lags of the window the reported latency gives, searched or not: a view marks its
        end even when the whole recording was searched. Equal to numLags when it was not. */
    int windowNumLags = 0;
    bool wholeRecordingSearched = false;

    /** A clean return that lies past the window, found when the window held none (or only its
        edge): its latency, for telling the user where to look. Never set when the whole
        recording was searched. */
    std::optional<int> returnBeyondWindow;

    std::vector<ChannelDetails> channels;

    /** The channel whose figure the result takes; −1 without channels. */
    int bestChannel = -1;

    /** A step in the delay inside the best channel's returned pattern: the loop dropped or
        repeated a sample while the pattern came back, and nobody said so. */
    std::optional<SlipDetection::Slip> slip;

    /** The measurement's audio; null when nobody copied it (an analysis outside the engine). */
    std::shared_ptr<const Audio> audio;
};

/** The latency of the window's last lag: anything later lies beyond it. */
inline int lastWindowLatency (const Details& details) { return details.windowNumLags - 2; }

/** Correlates every recorded channel with the pattern. Writes nothing to the log. */
Details analyse (const RtlResult& configuration, const Recording& input, const Constants& constants);

/** The log lines of an analysis, channel by channel. */
void logDetails (const Details& details, const Recording& input, const Constants& constants);

/** The log line that points at a clean return beyond the window. */
juce::String returnBeyondWindowLine (int latency, int lastWindowLatency);

/** Appended to a result's notes when its figure comes from beyond the window. */
inline constexpr const char* wholeRecordingNote = "Whole recording searched";

/** The log line that tells a slip found in the pattern from a reported xrun. */
juce::String slipLine (const SlipDetection::Slip& slip, int channel);

/** Adds the figures of the best channel to a configuration snapshot and judges them: valid
    and suspect. A slip inside the pattern counts as the glitch it is, like a reported xrun. A
    figure from beyond the window (whole recording searched) is always suspect and noted. */
RtlResult judge (RtlResult configuration, const Details& details, const Recording& input, const Constants& constants);

/** Analyses, logs and judges: the measured figures added to a configuration snapshot. The
    details go to detailsOut when one is given. */
RtlResult detectLatency (RtlResult configuration, const Recording& input, const Constants& constants, Details* detailsOut = nullptr);
} // namespace SweepAnalysis
