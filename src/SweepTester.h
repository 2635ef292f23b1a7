#pragma once

#include "RtlTypes.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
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
};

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
void correlate (const float* pattern, int patternLength,
                const float* recording, int recordingLength, int first,
                float* correlation, int numLags);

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

/** Far from what the driver reports, or more than three lags as strong as the peak. */
bool isSuspect (int latencySamples, int reportedRtl, int numPeaks);

/** One chart symbol for the magnitude of a normalised correlation value (UTF-8). */
const char* chartSymbol (float value, float peakThreshold);

/** The chart's symbols for data[max (start, 0)] … data[start + count − 1]. */
juce::String chartSymbols (const float* data, int start, int count, float peakThreshold);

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
    bool hasDevice = false;
    juce::BigInteger activeInputChannels;
    juce::StringArray inputChannelNames;
};

/** Adds the measured figures to a configuration snapshot, writing every step to the log. */
RtlResult detectLatency (RtlResult configuration, const Recording& input, const Constants& constants);

/** The log line of a correlation chart. */
juce::String correlationChartLine (const juce::String& title, const float* data, int start, int count, float peakThreshold);
} // namespace SweepAnalysis

//==============================================================================
/** The measurement engine: plays the test signal on every active output, records every active
    input, finds the round trip by correlation and announces each ended measurement with a
    change message; getLatestResult() then holds its result.

    Construct it with the application's device manager (it listens to it for device changes),
    register it as that manager's audio callback, and remove it as the audio callback before
    destroying it. */
class SweepTester : public juce::AudioIODeviceCallback,
                    public juce::Timer,
                    public juce::ChangeBroadcaster,
                    public juce::ChangeListener
{
public:
    explicit SweepTester (juce::AudioDeviceManager& deviceManagerToUse);
    ~SweepTester() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    void timerCallback() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Builds the test signal and starts playing and recording it at the next audio block.
        The caller has made sure a device with an active input and output is running. */
    void startMeasurement();

    /** Takes effect at the next startMeasurement. */
    void setExtendedMode (bool shouldUseExtendedMode);
    bool isTestRunning() const;
    RtlResult getLatestResult() const;

    /** The device configuration now, as a result record with nothing measured. */
    RtlResult getConfiguration() const;

    /** Analyses the finished recording into a result record. */
    RtlResult calculateLatencySamples() const;

    void logCorrelationChart (const juce::String& title, const float* data, int start, int count) const;

private:
    /** Stores an ended measurement's result and announces it. */
    void publish (RtlResult result);

    /** Drops the device pointer if the manager no longer has that device. */
    void forgetDeviceUnlessCurrent (juce::AudioIODevice* current);

    juce::AudioDeviceManager& deviceManager;

    RtlResult latestResult;
    juce::DynamicObject coreAudioProperties;
    // Written by device callbacks on other threads, cleared when the device goes away.
    std::atomic<juce::AudioIODevice*> audioDevice { nullptr };
    juce::AudioBuffer<float> testSignal { 1, 1 };
    juce::AudioBuffer<float> recording { 1, 1 };
    std::atomic<int> playbackPosition { 0 };
    std::atomic<int> recordPosition { -1 };
    juce::CriticalSection lock;
    double sampleRate = 0.0;
    std::atomic<bool> testRunning { false };
    bool extendedMode = false;
    int xRunsAtStart = -2;
    bool xRunOccurred = false;
    int testLength = 0;
    int testPatternStart = 0;
    const std::vector<int> testPatternSegments;
    const float testLevelDb;
    const int testPatternLength;
    const int searchWindowRtlFactor;
    const float peakThreshold;
    const float minimumSignalToNoiseDb;
    int numActiveInputs = 0;
    int numActiveOutputs = 0;
    bool windowsAudioWarningShown = false;

    // A device restart ended the measurement; the next timer tick publishes it. Guarded by
    // lock, so that a restart, a stop, an error and the timer never publish the same
    // measurement twice or not at all.
    bool restartPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepTester)
};
