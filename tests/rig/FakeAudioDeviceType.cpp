/*
 * Simulates a duplex audio device for tests, with no hardware. A LoopbackLine stores what the
 * device plays and returns it on the inputs a fixed number of samples later. FakeAudioDevice owns
 * one such line and a thread of its own. Once a callback is started, each pass of that thread
 * first handles any requests a test has posted (restart, error, stop), then reads the loop into
 * the inputs, runs the callback and writes the first output back into the loop.
 * FakeAudioDeviceType lists a fixed set of these devices to a juce::AudioDeviceManager and creates
 * them by name.
 */
#include "FakeAudioDeviceType.h"

namespace rig
{
// A negative delay becomes zero and the ring is cleared, so samples from an earlier open never
// come back. The ring holds the delay plus one block: with a 256-sample block and a 256-sample
// delay it holds 512 samples, enough to keep every sample until it is read back.
void LoopbackLine::prepare (int maxBlockSize, int delaySamples, float gainToApply)
{
    delay = juce::jmax (0, delaySamples);
    gain = gainToApply;
    samplesWritten = 0;
    // The block size counts as at least one, so the ring is never empty and the modulo in
    // readInputs and writeOutput never divides by zero.
    ring.assign ((size_t) (delay + juce::jmax (1, maxBlockSize)), 0.0f);
}

void LoopbackLine::setInputGains (std::vector<float> gains)
{
    inputGains = std::move (gains);
}

// Input sample j of the next block is the output sample written `delay` samples earlier. With
// delay 256 and 256-sample blocks, after two blocks (samplesWritten 512), j = 10 maps to time 266,
// which is sample 10 of the previous block.
void LoopbackLine::readInputs (float* const* inputs, int numInputs, int numSamples) const
{
    const auto size = (juce::int64) ring.size();

    for (int j = 0; j < numSamples; ++j)
    {
        // A time before zero (not yet played) or not yet written reads as silence, and so does a
        // time that has already been overwritten in the ring.
        const auto time = samplesWritten + j - delay;
        const auto value = time >= 0 && time < samplesWritten && time >= samplesWritten - size
                               ? gain * ring[(size_t) (time % size)]
                               : 0.0f;

        // Null input pointers are skipped. Inputs past the end of inputGains keep the line's value
        // unscaled.
        for (int c = 0; c < numInputs; ++c)
            if (inputs[c] != nullptr)
                inputs[c][j] = (size_t) c < inputGains.size() ? value * inputGains[(size_t) c] : value;
    }
}

// Only one channel is stored, and the caller passes a null pointer when there are no outputs, so
// the ring records silence and time still moves on.
void LoopbackLine::writeOutput (const float* output, int numSamples)
{
    const auto size = (juce::int64) ring.size();

    for (int j = 0; j < numSamples; ++j)
        ring[(size_t) ((samplesWritten + j) % size)] = output != nullptr ? output[j] : 0.0f;

    samplesWritten += numSamples;
}

//==============================================================================
FakeAudioDevice::FakeAudioDevice (const juce::String& typeName, const FakeDeviceSettings& s)
    : juce::AudioIODevice (s.name, typeName)
    , juce::Thread ("Fake audio device")
    , settings (s)
    , inputLatency (s.reportedInputLatency)
    , outputLatency (s.reportedOutputLatency)
    , xRuns (s.xRunCount)
{
}

// close() stops the device thread, so it cannot run into a device that is being destroyed.
FakeAudioDevice::~FakeAudioDevice()
{
    close();
}

juce::StringArray FakeAudioDevice::getOutputChannelNames() { return settings.outputChannelNames; }
juce::StringArray FakeAudioDevice::getInputChannelNames() { return settings.inputChannelNames; }
juce::Array<double> FakeAudioDevice::getAvailableSampleRates() { return settings.sampleRates; }
juce::Array<int> FakeAudioDevice::getAvailableBufferSizes() { return settings.bufferSizes; }
int FakeAudioDevice::getDefaultBufferSize() { return settings.defaultBufferSize; }

// Any previous session is closed first, so the thread and callback of an earlier open never
// overlap with this one.
juce::String FakeAudioDevice::open (const juce::BigInteger& inputChannels,
                                    const juce::BigInteger& outputChannels,
                                    double sampleRate,
                                    int bufferSizeSamples)
{
    close();

    if (settings.openError.isNotEmpty())
    {
        lastError = settings.openError;
        return lastError;
    }

    activeInputs = inputChannels;
    // Bits beyond the named channels are cleared. With three input names and a request of 0b11111,
    // the highest bit is 4, so setRange (3, 5, false) clears bits 3 to 7 and leaves 0b00111.
    activeInputs.setRange (settings.inputChannelNames.size(), juce::jmax (0, activeInputs.getHighestBit() + 1), false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (settings.outputChannelNames.size(), juce::jmax (0, activeOutputs.getHighestBit() + 1), false);

    // A rate or buffer size of zero or less takes the settings' default.
    currentRate = sampleRate > 0.0 ? sampleRate : settings.defaultSampleRate;
    currentBufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : settings.defaultBufferSize;

    auto loopDelay = settings.loopDelay;
    callbacksStalled = false;
    scheduledError.clear();
    scheduledErrorAtSample = -1;
    samplesSinceOpen = 0;

    if (settings.figuresAtOpen != nullptr)
    {
        // numOpens is a shared pointer, so every device made from copies of the same settings
        // counts on one counter. The pre-increment numbers the first open 1.
        const auto figures = settings.figuresAtOpen (currentRate, currentBufferSize, ++*settings.numOpens);

        // A failing open leaves deviceIsOpen false, because close() above already cleared it.
        if (figures.openError.isNotEmpty())
        {
            lastError = figures.openError;
            return lastError;
        }

        inputLatency = figures.reportedInputLatency;
        outputLatency = figures.reportedOutputLatency;
        loopDelay = figures.loopDelay;

        if (figures.runError.isNotEmpty())
        {
            scheduledError = figures.runError;
            scheduledErrorAtSample = figures.errorAfterSamples;
        }
    }

    // Each buffer keeps at least one channel even when no channel is active, so its pointer arrays
    // are never empty.
    inputBuffer.setSize (juce::jmax (1, activeInputs.countNumberOfSetBits()), currentBufferSize);
    outputBuffer.setSize (juce::jmax (1, activeOutputs.countNumberOfSetBits()), currentBufferSize);
    // The loop's delay is one block plus the extra loopDelay, so inputs are only ever read from
    // samples already written.
    loop.prepare (currentBufferSize, currentBufferSize + loopDelay, settings.loopGain);

    lastError.clear();
    deviceIsOpen = true;
    return {};
}

void FakeAudioDevice::close()
{
    stop();
    deviceIsOpen = false;
}

bool FakeAudioDevice::isOpen() { return deviceIsOpen; }

// audioDeviceAboutToStart runs before the new callback is swapped in and outside the lock. So the
// device thread can only call a callback that has already been told the device is starting.
void FakeAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! deviceIsOpen || newCallback == callback)
        return;

    if (newCallback != nullptr)
        newCallback->audioDeviceAboutToStart (this);

    juce::AudioIODeviceCallback* oldCallback = nullptr;

    {
        const juce::ScopedLock sl (callbackLock);
        oldCallback = std::exchange (callback, newCallback);
    }

    // The thread is created only once, for the first non-null callback. Later swaps reuse it.
    if (newCallback != nullptr && ! isThreadRunning())
        startThread();

    if (newCallback == nullptr)
        stopThreadUnlessCalledFromIt();

    // The old callback is told it has stopped only after the swap, so it is never called again
    // once it hears that.
    if (oldCallback != nullptr)
        oldCallback->audioDeviceStopped();
}

// start (nullptr) returns early on a device that is already closed, for example after requestStop.
// So the thread is also stopped here directly.
void FakeAudioDevice::stop()
{
    start (nullptr);
    stopThreadUnlessCalledFromIt();
}

// Waiting for its own thread to end would block forever, for instance when a callback running on
// the device thread stops the device. That thread ends itself instead, once threadShouldExit is
// set.
void FakeAudioDevice::stopThreadUnlessCalledFromIt()
{
    if (juce::Thread::getCurrentThread() != this)
        stopThread (5000);
}

bool FakeAudioDevice::isPlaying()
{
    const juce::ScopedLock sl (callbackLock);
    return callback != nullptr;
}

juce::String FakeAudioDevice::getLastError() { return lastError; }
int FakeAudioDevice::getCurrentBufferSizeSamples() { return currentBufferSize > 0 ? currentBufferSize : settings.defaultBufferSize; }
double FakeAudioDevice::getCurrentSampleRate() { return currentRate > 0.0 ? currentRate : settings.defaultSampleRate; }
int FakeAudioDevice::getCurrentBitDepth() { return settings.bitDepth; }
juce::BigInteger FakeAudioDevice::getActiveOutputChannels() const { return activeOutputs; }
juce::BigInteger FakeAudioDevice::getActiveInputChannels() const { return activeInputs; }
int FakeAudioDevice::getOutputLatencyInSamples() { return outputLatency; }
int FakeAudioDevice::getInputLatencyInSamples() { return inputLatency; }
int FakeAudioDevice::getXRunCount() const noexcept { return xRuns; }

void FakeAudioDevice::setReportedLatencies (int input, int output)
{
    inputLatency = input;
    outputLatency = output;
}

void FakeAudioDevice::setXRunCount (int count) { xRuns = count; }
void FakeAudioDevice::requestRestart() { restartRequested = true; }
void FakeAudioDevice::requestStop() { stopRequested = true; }

void FakeAudioDevice::stallCallbacks() { callbacksStalled = true; }

void FakeAudioDevice::requestError (const juce::String& message)
{
    {
        const juce::ScopedLock sl (errorLock);
        errorMessage = message;
    }

    errorRequested = true;
}

// The target counts from the current total, so blocks processed before the call do not count. The
// message loop keeps running so that work posted to the message thread can go on while the test
// waits.
bool FakeAudioDevice::waitForMoreBlocks (juce::int64 count, int timeoutMs)
{
    const auto target = blocksProcessed + count;
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (blocksProcessed < target)
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

//==============================================================================
void FakeAudioDevice::run()
{
    // Real-time length of one block: 256 samples at 48 kHz with speed 1 give about 5.33 ms, and
    // with speed 4 about 1.33 ms. A speed of zero or less gives 0, which makes the loop below run
    // flat out.
    const auto blockMs = settings.speed > 0.0 ? 1000.0 * currentBufferSize / (currentRate * settings.speed) : 0.0;
    auto nextBlockTime = juce::Time::getMillisecondCounterHiRes();

    // Each pass handles requests in a fixed order: restart, posted error, scheduled error, stop,
    // and only then the block. So a test's request is always seen before the next block is
    // processed.
    while (! threadShouldExit())
    {
        if (restartRequested.exchange (false))
        {
            // The callback lock is held while announcing, so start cannot swap or release the
            // callback in the middle of the call.
            const juce::ScopedLock sl (callbackLock);

            if (callback != nullptr)
                callback->audioDeviceAboutToStart (this);
        }

        if (errorRequested.exchange (false))
        {
            juce::String message;

            {
                const juce::ScopedLock sl (errorLock);
                message = errorMessage;
            }

            const juce::ScopedLock sl (callbackLock);

            if (callback != nullptr)
                callback->audioDeviceError (message);
        }

        // The scheduled error fires at most once per open, at the first block boundary at or after
        // errorAfterSamples. It is checked before the block, so an error due at sample 0 comes
        // before any audio.
        if (scheduledErrorAtSample >= 0 && samplesSinceOpen >= scheduledErrorAtSample)
        {
            scheduledErrorAtSample = -1;
            const juce::ScopedLock sl (callbackLock);

            if (callback != nullptr)
                callback->audioDeviceError (scheduledError);
        }

        if (stopRequested.exchange (false))
        {
            juce::AudioIODeviceCallback* oldCallback = nullptr;

            {
                const juce::ScopedLock sl (callbackLock);
                oldCallback = std::exchange (callback, nullptr);
            }

            // The device closes itself and the thread returns, which ends it. The manager is not
            // told, so it still holds the device.
            deviceIsOpen = false;

            if (oldCallback != nullptr)
                oldCallback->audioDeviceStopped();

            return;
        }

        // A stalled device keeps pacing but does no callback, so blocksProcessed stops rising.
        if (! callbacksStalled)
            processBlock();

        if (blockMs <= 0.0)
        {
            juce::Thread::yield();
            continue;
        }

        nextBlockTime += blockMs;
        const auto now = juce::Time::getMillisecondCounterHiRes();

        // After a stall, carry on from now rather than rushing through the missed blocks.
        if (nextBlockTime < now - 10.0 * blockMs)
            nextBlockTime = now;

        // The thread waits for the rounded-up remainder, so a block is never early. A thread
        // notification cuts the wait short when the thread is stopped.
        if (nextBlockTime > now)
            wait ((int) std::ceil (nextBlockTime - now));
    }
}

// The channel counts match the packed buffers: the first numInputs rows of inputBuffer are filled
// and passed, whatever bit numbers the active channels have.
void FakeAudioDevice::processBlock()
{
    const auto numInputs = activeInputs.countNumberOfSetBits();
    const auto numOutputs = activeOutputs.countNumberOfSetBits();

    const juce::ScopedLock sl (callbackLock);

    if (callback == nullptr)
        return;

    loop.readInputs (inputBuffer.getArrayOfWritePointers(), numInputs, currentBufferSize);
    // The output is cleared first, so channels the callback does not write play silence into the
    // loop.
    outputBuffer.clear();

    callback->audioDeviceIOCallbackWithContext (inputBuffer.getArrayOfReadPointers(), numInputs, outputBuffer.getArrayOfWritePointers(), numOutputs, currentBufferSize, {});

    loop.writeOutput (numOutputs > 0 ? outputBuffer.getReadPointer (0) : nullptr, currentBufferSize);
    // These counts advance only when a callback actually ran.
    samplesSinceOpen += currentBufferSize;
    ++blocksProcessed;
}

//==============================================================================
FakeAudioDeviceType::FakeAudioDeviceType (const juce::String& typeName, std::vector<FakeDeviceSettings> devicesToOffer)
    : juce::AudioIODeviceType (typeName), devices (std::move (devicesToOffer))
{
}

// Both directions get the same list, since a device here is always duplex.
juce::StringArray FakeAudioDeviceType::getDeviceNames (bool) const
{
    juce::StringArray names;

    for (const auto& device : devices)
        names.add (device.name);

    return names;
}

int FakeAudioDeviceType::getDefaultDeviceIndex (bool) const { return devices.empty() ? -1 : 0; }

// Devices are matched by name, so two settings with the same name both map to the first index.
int FakeAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return device != nullptr ? getDeviceNames (false).indexOf (device->getName()) : -1;
}

bool FakeAudioDeviceType::hasSeparateInputsAndOutputs() const { return false; }

// The output name is used when given, and the input name otherwise. The device keeps its own copy
// of the matching settings, and the caller owns the new object. An unknown name gives null.
juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    const auto& wanted = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;

    for (const auto& device : devices)
        if (device.name == wanted)
            return new FakeAudioDevice (getTypeName(), device);

    return nullptr;
}

// Null when there is no current device or it is of another type.
FakeAudioDevice* currentFakeDevice (juce::AudioDeviceManager& manager)
{
    return dynamic_cast<FakeAudioDevice*> (manager.getCurrentAudioDevice());
}
} // namespace rig
