/*
 * Runs one latency measurement on an audio device. startMeasurement builds the test signal and an
 * empty recording under the lock; the audio callback then plays the signal on every output and
 * copies the inputs into the recording. A timer polls until the recording is full, analyses it
 * through SweepAnalysis and publishes the result with its details. The timer and the device start,
 * stop and error events each end a running test by exchanging testRunning to false under the lock,
 * and only the caller that saw it true reports that measurement. The lock guards the buffers,
 * positions and published result; audioDevice is an atomic pointer that is dropped when its device
 * stops or stops being current.
 */
#include "SweepTester.h"

#include "AppInfo.h"

#include <limits>
#include <utility>

namespace
{
using SweepAnalysis::logMeasurement;

// Adds in 64 bits and clamps at the largest int, so a position that keeps advancing past the
// buffers' ends cannot wrap to a negative value; for example, a position 10 below the maximum plus
// a 512-sample block stays at the maximum.
int saturatingAdd (int position, int numSamples)
{
    return (int) juce::jmin ((juce::int64) position + numSamples, (juce::int64) std::numeric_limits<int>::max());
}
} // namespace

//==============================================================================
SweepTester::SweepTester (juce::AudioDeviceManager& deviceManagerToUse)
    : deviceManager (deviceManagerToUse)
{
    // Lets changeListenerCallback drop the stored device pointer once the manager no longer uses
    // that device.
    deviceManager.addChangeListener (this);
}

SweepTester::~SweepTester()
{
    deviceManager.removeChangeListener (this);
    // Normally the owner has already done this; an audio block must never reach a dead engine.
    deviceManager.removeAudioCallback (this);
    // Stops timerCallback from firing on a destroyed tester.
    stopTimer();
}

//==============================================================================
void SweepTester::startMeasurement()
{
    // Held throughout so the audio callback never sees a buffer halfway through resizing or a
    // half-reset set of positions.
    const juce::ScopedLock sl (lock);

    // Both modes are latched for this run, so toggling them mid-measurement changes only the next
    // one.
    measurementExtended = extendedMode;
    measurementSearchesWholeRecording = searchWholeRecording;
    testLength = SweepAnalysis::testLengthFor (sampleRate, measurementExtended, constants.testPatternLength);
    // Keeps at least one channel even with no active inputs, so the analysis always has a channel
    // to read.
    recording.setSize (juce::jmax (1, numActiveInputs), testLength, false, false, true);
    recording.clear();

    const auto amplitude = SweepAnalysis::patternAmplitude (constants.testLevelDb);
    testPatternStart = SweepAnalysis::testPatternStartFor (testLength);

    testSignal.setSize (1, testLength, false, false, true);
    testSignal.clear();
    SweepAnalysis::writeTestPattern (testSignal.getWritePointer (0), testLength, testPatternStart, constants.testPatternSegments, constants.testPatternLength, amplitude);

    playbackPosition = 0;
    recordPosition = 0;
    restartPending = false;
    testRunning = true;
    // −2 means no device count was read; timerCallback then treats the run as having had an xrun.
    xRunsAtStart = -2;
    xRunOccurred = false;

    if (auto* device = audioDevice.load())
        xRunsAtStart = device->getXRunCount();

    // The first wait is the longest; timerCallback shortens the interval as the end of the
    // recording nears.
    startTimer (longestPollMs);
}

void SweepTester::abandonMeasurement()
{
    {
        const juce::ScopedLock sl (lock);
        testRunning = false;
        // Also drops a pending restart report, so the next timer tick publishes nothing.
        restartPending = false;
    }

    stopTimer();
}

void SweepTester::setExtendedMode (bool shouldUseExtendedMode)
{
    extendedMode = shouldUseExtendedMode;
}

void SweepTester::setSearchWholeRecording (bool shouldSearchWholeRecording)
{
    searchWholeRecording = shouldSearchWholeRecording;
}

bool SweepTester::getSearchWholeRecording() const
{
    return searchWholeRecording;
}

bool SweepTester::isTestRunning() const
{
    return testRunning;
}

RtlResult SweepTester::getLatestResult() const
{
    const juce::ScopedLock sl (lock);
    return latestResult;
}

std::shared_ptr<const SweepAnalysis::Details> SweepTester::getLatestDetails() const
{
    const juce::ScopedLock sl (lock);
    return latestDetails;
}

//==============================================================================
void SweepTester::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                    int numInputChannels,
                                                    float* const* outputChannelData,
                                                    int numOutputChannels,
                                                    int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedLock sl (lock);

    // An empty block has nothing to record or play.
    if (numSamples <= 0)
        return;

    if (! testRunning)
    {
        // Outputs stay silent whenever no test runs.
        for (int c = 0; c < numOutputChannels; ++c)
            if (outputChannelData[c] != nullptr)
                juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);

        return;
    }

    // Sample by sample this is: record at recordPosition while it is inside the recording,
    // play testSignal[playbackPosition] (or silence past its end) on every output, advance both.
    const auto recordStart = recordPosition.load();
    const auto playStart = playbackPosition.load();

    // The count is clamped to what is left of the recording; for example, 24000 samples,
    // recordStart 23800 and a 512-sample block record 200, and a start past the end records none.
    const auto numToRecord = juce::jlimit (0, numSamples, recording.getNumSamples() - recordStart);

    if (numToRecord > 0 && recordStart >= 0)
    {
        // Extra device inputs are dropped; with fewer inputs, the remaining recording channels
        // stay zero.
        const auto numChannels = juce::jmin (numInputChannels, recording.getNumChannels());

        for (int c = 0; c < numChannels; ++c)
            if (inputChannelData[c] != nullptr)
                juce::FloatVectorOperations::copy (recording.getWritePointer (c, recordStart), inputChannelData[c], numToRecord);
    }

    // Clears the silence flag that clear() set, so JUCE calls that skip buffers flagged as clear,
    // such as copyFrom in copyAudio, still read the recording.
    recording.setNotClear();

    // For example, a 24000-sample signal, playStart 23900 and a 256-sample block copy 100 samples
    // and zero the other 156.
    const auto numToPlay = playStart >= 0 ? juce::jlimit (0, numSamples, testSignal.getNumSamples() - playStart) : 0;

    for (int c = 0; c < numOutputChannels; ++c)
    {
        if (auto* out = outputChannelData[c])
        {
            if (numToPlay > 0)
                juce::FloatVectorOperations::copy (out, testSignal.getReadPointer (0, playStart), numToPlay);

            juce::FloatVectorOperations::clear (out + numToPlay, numSamples - numToPlay);
        }
    }

    // Both positions advance by the full block even when nothing was copied, so they stay equal,
    // and timerCallback sees the recording end once recordPosition reaches its length.
    recordPosition = saturatingAdd (recordStart, numSamples);
    playbackPosition = saturatingAdd (playStart, numSamples);
}

void SweepTester::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Asked before taking the lock: a device may hold its own lock around our callback.
    const auto rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    const auto inputs = device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 0;
    const auto outputs = device != nullptr ? device->getActiveOutputChannels().countNumberOfSetBits() : 0;

    bool endedTest = false;

    {
        const juce::ScopedLock sl (lock);
        audioDevice = device;
        // A restart ends a running test; restartPending makes the next timer tick publish it as a
        // restart.
        endedTest = testRunning.exchange (false);

        if (endedTest)
            restartPending = true;

        sampleRate = rate;
        numActiveInputs = inputs;
        numActiveOutputs = outputs;
        // Positions restart from zero for whichever test runs on the new device.
        playbackPosition = 0;
        recordPosition = 0;
    }

    // The timer keeps running: its next tick publishes the aborted measurement.
    if (endedTest)
        logMeasurement ("RTL: Audio Device about to start or restart during test");
    else
        juce::Logger::writeToLog ("RTL: Audio Device about to start or restart");
}

void SweepTester::audioDeviceStopped()
{
    // Read before anything else so the exchange at the end can clear only this device.
    auto* stoppedDevice = audioDevice.load();
    bool endedTest = false;

    {
        const juce::ScopedLock sl (lock);
        endedTest = testRunning.exchange (false);
    }

    if (endedTest)
    {
        logMeasurement ("RTL: Audio Device stopped during test");
        stopTimer();
        auto result = getConfiguration();
        result.deviceStopped = true;
        // Only the configuration is published, flagged as stopped; no analysis is run on a partial
        // recording.
        publish (std::move (result));
    }
    else
    {
        juce::Logger::writeToLog ("RTL: Audio Device stopped");
    }

    // The manager may delete a stopped device at any time; a later start brings the next one.
    audioDevice.compare_exchange_strong (stoppedDevice, nullptr);
}

void SweepTester::audioDeviceError (const juce::String& errorMessage)
{
    bool endedTest = false;

    {
        const juce::ScopedLock sl (lock);
        // Unlike a stop, an error leaves audioDevice in place.
        endedTest = testRunning.exchange (false);
    }

    if (endedTest)
    {
        logMeasurement ("RTL: Audio Device error while running test: " + errorMessage);
        stopTimer();
        auto result = getConfiguration();
        result.deviceError = true;
        publish (std::move (result));
    }
    else
    {
        juce::Logger::writeToLog ("RTL: Audio Device error: " + errorMessage);
    }
}

//==============================================================================
int SweepTester::pollIntervalMs (int samplesLeft, double rate)
{
    // With no known rate there is nothing to time against, so the longest interval is used.
    if (rate <= 0.0)
        return longestPollMs;

    // Aimed a millisecond short of the expected end; the device's blocks may come a little late.
    const auto msLeft = (double) samplesLeft * 1000.0 / rate;
    // For example, 4800 samples left at 48000 Hz are 100 ms, giving a 99 ms wait, clamped to
    // between 1 ms and longestPollMs.
    return juce::jlimit (1, longestPollMs, (int) msLeft - 1);
}

void SweepTester::timerCallback()
{
    if (testRunning)
    {
        // Only this thread resizes the recording, so its length can be read without the lock.
        if (const auto left = recording.getNumSamples() - recordPosition; left > 0)
        {
            // The timer is restarted only when the interval changes.
            if (const auto interval = pollIntervalMs (left, sampleRate); interval != getTimerInterval())
                startTimer (interval);

            return;
        }

        {
            const juce::ScopedLock sl (lock);

            // A device event got there first and publishes (or has published) this measurement.
            if (! testRunning.exchange (false))
                return;
        }

        // Without a count from the start, an xrun is assumed; with no device now, none is assumed.
        if (xRunsAtStart == -2)
            xRunOccurred = true;
        else if (auto* device = audioDevice.load())
            xRunOccurred = xRunsAtStart != device->getXRunCount();
        else
            xRunOccurred = false;

        // Stopped before the analysis, so no further tick runs while it works.
        stopTimer();
        auto details = std::make_shared<SweepAnalysis::Details>();
        auto result = calculateLatencySamples (details.get());
        // The audio is copied once the analysis is done and travels with its details.
        details->audio = copyAudio();
        publish (std::move (result), std::move (details));
        return;
    }

    // No test is running, so this tick either follows a restart during a test or is left over.
    bool restarted = false;

    {
        const juce::ScopedLock sl (lock);
        // Exchanged so the restart is published once.
        restarted = std::exchange (restartPending, false);
    }

    stopTimer();

    if (restarted)
    {
        auto result = getConfiguration();
        result.deviceRestarted = true;
        publish (std::move (result));
    }
}

void SweepTester::publish (RtlResult result, std::shared_ptr<const SweepAnalysis::Details> details)
{
    {
        const juce::ScopedLock sl (lock);
        latestResult = std::move (result);
        latestDetails = std::move (details);
    }

    // Sent after the lock is released; listeners read the stored values through getLatestResult
    // and getLatestDetails.
    sendChangeMessage();
}

//==============================================================================
void SweepTester::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* manager = dynamic_cast<juce::AudioDeviceManager*> (source);

    // Only device managers are of interest here.
    if (manager == nullptr)
        return;

    auto* current = manager->getCurrentAudioDevice();

    // Only this tester's own manager decides which device pointer is dropped.
    if (manager == &deviceManager)
        forgetDeviceUnlessCurrent (current);

    // The warning is shown once per tester, for any device type whose name contains "Windows".
    if (current != nullptr
        && ! windowsAudioWarningShown
        && current->getTypeName().containsIgnoreCase ("Windows"))
    {
        if (onWarning != nullptr)
            onWarning (AppInfo::name(),
                       "You are unlikely to get consistent latency measurements with Windows Audio "
                       "(especially if you use built-in speakers & microphones).\n\n"
                       "We recommend using an ASIO driver instead.");

        windowsAudioWarningShown = true;
    }

    // Cached CoreAudio figures belong to the previous device, so getConfiguration reads none of
    // them until they are filled again.
    coreAudioProperties.clear();
}

void SweepTester::forgetDeviceUnlessCurrent (juce::AudioIODevice* current)
{
    auto* known = audioDevice.load();

    if (known != nullptr && known != current)
        audioDevice.compare_exchange_strong (known, nullptr);
}

//==============================================================================
RtlResult SweepTester::getConfiguration() const
{
    RtlResult result;

    // Without a device, the result carries only the rate, time and channel counts.
    if (auto* device = audioDevice.load())
    {
        result.deviceTypeName = device->getTypeName();
        result.deviceName = device->getName();
        result.bufferSizeSamples = device->getCurrentBufferSizeSamples();
        result.deviceInputLatencySamples = device->getInputLatencyInSamples();
        result.deviceOutputLatencySamples = device->getOutputLatencyInSamples();

        if (result.deviceTypeName == "CoreAudio")
        {
            const auto readProperty = [this] (const char* key, int& field)
            {
                // A property that is absent leaves its field at the RtlResult default.
                const juce::Identifier id (key);

                if (coreAudioProperties.hasProperty (id))
                    field = (int) coreAudioProperties.getProperty (id);
            };

            readProperty ("inputDeviceLatency", result.coreAudioDeviceInputLatency);
            readProperty ("inputSafetyOffset", result.coreAudioInputSafetyOffset);
            readProperty ("inputBufferFrameSize", result.coreAudioInputBufferFrameSize);
            readProperty ("inputStreamLatency", result.coreAudioInputStreamLatency);
            readProperty ("outputDeviceLatency", result.coreAudioDeviceOutputLatency);
            readProperty ("outputSafetyOffset", result.coreAudioOutputSafetyOffset);
            readProperty ("outputBufferFrameSize", result.coreAudioOutputBufferFrameSize);
            readProperty ("outputStreamLatency", result.coreAudioOutputStreamLatency);
        }

        result.bitDepth = device->getCurrentBitDepth();
    }

    result.sampleRateHz = sampleRate;
    result.dateTime = juce::Time::getCurrentTime();
    result.numInputs = numActiveInputs;
    result.numOutputs = numActiveOutputs;
    return result;
}

RtlResult SweepTester::calculateLatencySamples (SweepAnalysis::Details* detailsOut) const
{
    SweepAnalysis::Recording input { testSignal, recording };
    input.testPatternStart = testPatternStart;
    input.testLength = testLength;
    input.xRunOccurred = xRunOccurred;
    input.extendedMode = measurementExtended;
    input.searchWholeRecording = measurementSearchesWholeRecording;

    // Without a device, the input lists stay empty and the result names no input.
    if (auto* device = audioDevice.load())
    {
        input.activeInputChannels = device->getActiveInputChannels();
        input.inputChannelNames = device->getInputChannelNames();
    }

    return SweepAnalysis::detectLatency (getConfiguration(), input, constants, detailsOut);
}

std::shared_ptr<const SweepAnalysis::Audio> SweepTester::copyAudio() const
{
    // The timer calls this once the recording is full and before the next startMeasurement
    // can resize it: no audio block writes it any more.
    auto audio = std::make_shared<SweepAnalysis::Audio>();
    // The smallest of the three lengths, so neither copyFrom reads past its source.
    const auto length = juce::jmin (testLength, recording.getNumSamples(), testSignal.getNumSamples());
    audio->recording.setSize (recording.getNumChannels(), length);
    audio->testSignal.setSize (1, length);

    for (int ch = 0; ch < recording.getNumChannels(); ++ch)
        audio->recording.copyFrom (ch, 0, recording, ch, 0, length);

    audio->testSignal.copyFrom (0, 0, testSignal, 0, 0, length);
    audio->sampleRate = sampleRate;
    return audio;
}
