#pragma once

#include "JackBufferSize.h"
#include "SettingsScan.h"
#include "SweepTester.h"

#include <functional>

/** Runs a settings scan on the application's device: for each step it applies the setup
    through the device manager (reopening the device when asked), waits until the device runs
    again and has settled, has the engine measure, and takes the engine's result from the
    intake. At the end, whichever way it comes, the original setup is applied again.

    On JACK the step's buffer size is the server's: the runner holds a client of its own on the
    server for the whole scan, sets the server's size before each step, and waits until the
    device's blocks come at that size before it counts the settling. The server's original
    size is set back before that client closes.

    Used on the message thread. The engine announces each ended measurement to the intake,
    which hands it here while isAwaitingMeasurement() is true; the runner then calls onAttempt
    with the result, its note added, so that it takes the same road as any other. */
class SettingsScanRunner : private juce::Timer
{
public:
    SettingsScanRunner (juce::AudioDeviceManager& deviceManagerToUse, SweepTester& engineToUse);
    ~SettingsScanRunner() override;

    /** Starts a scan. Returns why it cannot start, or an empty text once it has. On JACK it
        changes the server's size without asking: the page asks the user first. */
    juce::String start (const SettingsScan::Selection& selection);

    /** Stops after the measurement that is running, or at once when none is. */
    void cancel();

    bool isRunning() const noexcept { return phase != Phase::idle; }
    bool isCancelling() const noexcept { return isRunning() && cancelRequested; }

    /** The engine is measuring for the scan: its next result belongs to measurementEnded. */
    bool isAwaitingMeasurement() const noexcept { return phase == Phase::measuring || phase == Phase::closingStalledDevice; }

    /** The engine's result of the scan's measurement, handed over by the intake. */
    void measurementEnded (const RtlResult& result);

    const std::vector<SettingsScan::Attempt>& getAttempts() const noexcept { return attempts; }
    int getNumSteps() const noexcept { return (int) steps.size(); }

    /** The scan steps the JACK server's buffer size rather than the device's: on JACK, when
        it measures at another size than the server's. */
    bool isSteppingServer() const noexcept { return serverBufferSize != nullptr; }

    struct Outcome
    {
        SettingsScan::Ending ending = SettingsScan::Ending::completed;
        juce::String restoreError;
        juce::String summary;
    };

    /** The scan has been accepted and is about to apply its first step. */
    std::function<void()> onStarted;

    /** A step begins: its index and setting. */
    std::function<void (int stepIndex, const SettingsScan::Step&)> onStepStarted;

    /** An attempt has ended; its result carries the scan's note. */
    std::function<void (const SettingsScan::Attempt&)> onAttempt;

    /** The scan has ended and the original setup has been applied again. */
    std::function<void (const Outcome&)> onFinished;

    /** Device time a new setup runs before the measurement starts: drivers and sound servers
        often need a moment after a restart (reconnecting ports, filling their buffers). */
    int settlingMs = 500;

    /** Wall-clock limits, so that a device that stops delivering audio ends the scan. */
    int startTimeoutMs = 5000;
    int measurementTimeoutMs = 20000;

private:
    enum class Phase
    {
        idle,
        settling,
        measuring,
        closingStalledDevice,
        betweenSteps
    };

    /** Counts the device's blocks since it last started, so the runner knows when audio flows. */
    class BlockCounter : public juce::AudioIODeviceCallback
    {
    public:
        void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                               int numInputChannels,
                                               float* const* outputChannelData,
                                               int numOutputChannels,
                                               int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;
        void audioDeviceError (const juce::String& errorMessage) override;

        void reset();

        /** Blocks of another size do not count towards the settling; 0 counts every block. */
        void expectBlockSize (int samples);

        std::atomic<juce::int64> samplesSinceStart { 0 };
        std::atomic<int> expectedBlockSize { 0 }, lastBlockSize { 0 };
        std::atomic<bool> stopped { false }, failed { false };
    };

    void timerCallback() override;
    void beginStep (int index);
    void checkSettling();
    void checkMeasurement();
    void finishAttempt (SettingsScan::Attempt attempt);
    void failStep (const juce::String& problem);
    void refuseStep (const juce::String& problem);
    RtlResult unmeasuredResult() const;
    juce::String restoreServerBufferSize();
    void finish (SettingsScan::Ending ending);
    juce::String restoreOriginalSetup();
    double elapsedMs() const;

    juce::AudioDeviceManager& deviceManager;
    SweepTester& engine;
    BlockCounter blockCounter;

    Phase phase = Phase::idle;
    bool cancelRequested = false;
    bool reopenEachAttempt = true;
    std::vector<SettingsScan::Step> steps;
    std::vector<SettingsScan::Attempt> attempts;
    int stepIndex = -1;
    juce::AudioDeviceManager::AudioDeviceSetup originalSetup;
    double originalSampleRate = 0.0;
    int originalBufferSize = 0;
    juce::Time scanStart;
    double phaseStartMs = 0.0;
    juce::String stallProblem;
    std::unique_ptr<JackBufferSize> serverBufferSize;
    int originalServerBufferSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsScanRunner)
};
