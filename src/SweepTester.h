#pragma once

#include "RtlTypes.h"
#include "SweepAnalysis.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>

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

    /** Ends a measurement in progress without a result and without a log line, for a quit:
        nothing is left to take it. Device events that follow find no measurement. */
    void abandonMeasurement();

    /** Takes effect at the next startMeasurement. */
    void setExtendedMode (bool shouldUseExtendedMode);

    /** Search the whole recording rather than the window the reported latency gives. Any
        thread; a measurement keeps the choice it started with. */
    void setSearchWholeRecording (bool shouldSearchWholeRecording);
    bool getSearchWholeRecording() const;

    bool isTestRunning() const;
    RtlResult getLatestResult() const;

    /** Told, on the message thread, of a warning for the user: the shell shows it, since the
        engine links no GUI. */
    std::function<void (const juce::String& title, const juce::String& message)> onWarning;

    /** The device configuration now, as a result record with nothing measured. */
    RtlResult getConfiguration() const;

    /** What the analysis of the latest measurement found, beside getLatestResult(); null when
        that measurement ended without an analysis (a device event cut it short). */
    std::shared_ptr<const SweepAnalysis::Details> getLatestDetails() const;

    /** Analyses the finished recording into a result record; its details go to detailsOut
        when one is given. */
    RtlResult calculateLatencySamples (SweepAnalysis::Details* detailsOut = nullptr) const;

    /** How long the message thread waits before it looks again whether the recording is
        complete: long while much is left, a millisecond as its end comes near, so the end is
        noticed within a few milliseconds without the audio thread telling anyone. */
    static int pollIntervalMs (int samplesLeft, double sampleRate);

    /** The wait before the first look, and the longest between two. */
    static constexpr int longestPollMs = 50;

private:
    /** Stores an ended measurement's result and announces it. */
    void publish (RtlResult result, std::shared_ptr<const SweepAnalysis::Details> details = nullptr);

    /** The measurement's signal and recording, for views of the latest details. */
    std::shared_ptr<const SweepAnalysis::Audio> copyAudio() const;

    /** Drops the device pointer if the manager no longer has that device. */
    void forgetDeviceUnlessCurrent (juce::AudioIODevice* current);

    juce::AudioDeviceManager& deviceManager;

    RtlResult latestResult;
    std::shared_ptr<const SweepAnalysis::Details> latestDetails;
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
    // The mode the running (or last) measurement was started with; a toggle meanwhile waits.
    bool measurementExtended = false;
    std::atomic<bool> searchWholeRecording { false };
    bool measurementSearchesWholeRecording = false;
    int xRunsAtStart = -2;
    bool xRunOccurred = false;
    int testLength = 0;
    int testPatternStart = 0;
    const SweepAnalysis::Constants constants;
    int numActiveInputs = 0;
    int numActiveOutputs = 0;
    bool windowsAudioWarningShown = false;

    // A device restart ended the measurement; the next timer tick publishes it. Guarded by
    // lock, so that a restart, a stop, an error and the timer never publish the same
    // measurement twice or not at all.
    bool restartPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepTester)
};
