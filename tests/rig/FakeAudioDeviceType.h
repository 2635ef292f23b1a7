#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace rig
{
/** A sound card's loop cable in software: the first output channel comes back on every input
    `delay` samples later, scaled by `gain`. The delay must be at least the block size, since a
    block's inputs are read before its outputs exist; a real duplex device is no different. */
class LoopbackLine
{
public:
    /** Allocates the line; nothing allocates afterwards. */
    void prepare (int maxBlockSize, int delaySamples, float gainToApply);

    /** Scales input c by gains[c] on top of the line's gain (inputs past the list: 1). */
    void setInputGains (std::vector<float> gains);

    /** Fills the inputs of the next block of numSamples from what was played earlier. */
    void readInputs (float* const* inputs, int numInputs, int numSamples) const;

    /** Takes the block's first output channel (null plays silence) and moves time on. */
    void writeOutput (const float* output, int numSamples);

    int getDelay() const noexcept { return delay; }

private:
    std::vector<float> ring, inputGains;
    juce::int64 samplesWritten = 0;
    int delay = 0;
    float gain = 1.0f;
};

/** What one open of a fake device gives: its reported latencies, the loop's extra delay, and
    optionally a failure. */
struct FakeOpenFigures
{
    int reportedInputLatency = 0;
    int reportedOutputLatency = 0;
    int loopDelay = 0;

    /** When set, this open fails with the text. */
    juce::String openError;

    /** When set, the device reports this error once it has run errorAfterSamples after the open. */
    juce::String runError;
    int errorAfterSamples = 0;
};

/** What a fake device reports and how its loop behaves. */
struct FakeDeviceSettings
{
    juce::String name { "Fake Loopback" };
    juce::StringArray inputChannelNames { "Fake In 1", "Fake In 2", "Fake In 3" };
    juce::StringArray outputChannelNames { "Fake Out 1", "Fake Out 2" };
    juce::Array<double> sampleRates { 44100.0, 48000.0, 96000.0 };
    juce::Array<int> bufferSizes { 64, 128, 256, 512, 1024 };
    double defaultSampleRate = 48000.0;
    int defaultBufferSize = 256;

    /** The loop adds this to the one block every round trip takes. */
    int loopDelay = 0;
    float loopGain = 1.0f;

    int reportedInputLatency = 256;
    int reportedOutputLatency = 512;
    int bitDepth = 32;
    int xRunCount = 0; // -1: the device does not count xruns

    /** 1 runs in real time, 4 four times faster; 0 or less as fast as the machine goes. */
    double speed = 1.0;

    /** When set, open() fails with this text. */
    juce::String openError;

    /** When set, asked at every open with the rate, the buffer size and the number of the open
        among all devices made from copies of these settings (1 for the first); its figures
        replace the fixed ones above for that open. */
    std::function<FakeOpenFigures (double sampleRate, int bufferSize, int openNumber)> figuresAtOpen;
    std::shared_ptr<std::atomic<int>> numOpens = std::make_shared<std::atomic<int>> (0);
};

/** A duplex device that runs its callback on a thread of its own at its sample rate and block
    size, loops its output back into its inputs, and can be made to restart, stop or fail from
    a test, the way real drivers do. Active channels are passed to the callback packed, as the
    framework's own devices do. */
class FakeAudioDevice : public juce::AudioIODevice,
                        private juce::Thread
{
public:
    FakeAudioDevice (const juce::String& typeName, const FakeDeviceSettings& settings);
    ~FakeAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels,
                       const juce::BigInteger& outputChannels,
                       double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override;

    //==============================================================================
    // Test controls; any thread.

    void setReportedLatencies (int input, int output);
    void setXRunCount (int count);

    /** Before its next block the device thread announces a restart (audioDeviceAboutToStart
        again, with whatever the device reports by then), as a driver does after a reset. */
    void requestRestart();

    /** Before its next block the device thread stops for good, as when the sound server goes
        away: it calls audioDeviceStopped and closes. The manager still holds the device. */
    void requestStop();

    /** From its next block on the device stays open and playing but calls nobody back, and
        says nothing of it, as a hung driver does; the next open clears it. */
    void stallCallbacks();

    /** Before its next block the device thread reports an error and then carries on. */
    void requestError (const juce::String& message);

    juce::int64 getNumBlocksProcessed() const noexcept { return blocksProcessed; }

    /** Runs the message loop until the device has processed `count` more blocks. */
    bool waitForMoreBlocks (juce::int64 count, int timeoutMs);

private:
    void run() override;
    void processBlock();
    void stopThreadUnlessCalledFromIt();

    const FakeDeviceSettings settings;

    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;

    std::atomic<bool> deviceIsOpen { false };
    juce::String lastError;
    juce::BigInteger activeInputs, activeOutputs;
    double currentRate = 0.0;
    int currentBufferSize = 0;

    std::atomic<int> inputLatency, outputLatency, xRuns;
    std::atomic<bool> restartRequested { false }, stopRequested { false }, errorRequested { false }, callbacksStalled { false };
    juce::CriticalSection errorLock;
    juce::String errorMessage;

    juce::AudioBuffer<float> inputBuffer, outputBuffer;
    LoopbackLine loop;

    // An error scheduled by figuresAtOpen; set before the device thread starts.
    juce::String scheduledError;
    juce::int64 scheduledErrorAtSample = -1;
    juce::int64 samplesSinceOpen = 0;
    std::atomic<juce::int64> blocksProcessed { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FakeAudioDevice)
};

/** A device type of our own to add to a juce::AudioDeviceManager before initialising it (the
    manager then creates no system types). Name it with "Windows" to look like Windows Audio. */
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    explicit FakeAudioDeviceType (const juce::String& typeName = "Fake Audio",
                                  std::vector<FakeDeviceSettings> devicesToOffer = { FakeDeviceSettings() });

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    std::vector<FakeDeviceSettings> devices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FakeAudioDeviceType)
};

/** The manager's current device if it is one of ours. */
FakeAudioDevice* currentFakeDevice (juce::AudioDeviceManager& manager);
} // namespace rig
