#include "SettingsScanRunner.h"

#include "AppInfo.h"

namespace
{
constexpr int tickMs = 20;

// After the runner closes a device whose measurement never ended, the engine announces the
// stop; this is how long that may take before the runner gives up on it.
constexpr int stalledCloseTimeoutMs = 2000;
} // namespace

//==============================================================================
void SettingsScanRunner::BlockCounter::audioDeviceIOCallbackWithContext (const float* const*,
                                                                         int,
                                                                         float* const* outputChannelData,
                                                                         int numOutputChannels,
                                                                         int numSamples,
                                                                         const juce::AudioIODeviceCallbackContext&)
{
    // The manager adds every further callback's output to the engine's: add nothing.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (auto* output = outputChannelData[channel])
            juce::FloatVectorOperations::clear (output, numSamples);

    lastBlockSize = numSamples;

    // After a change of the server's size a few blocks may still come at the old one: the
    // settling starts again from the first block at the new size.
    if (const auto expected = expectedBlockSize.load(); expected > 0 && numSamples != expected)
        samplesSinceStart = 0;
    else
        samplesSinceStart += numSamples;
}

void SettingsScanRunner::BlockCounter::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    reset();
}

void SettingsScanRunner::BlockCounter::audioDeviceStopped() { stopped = true; }

void SettingsScanRunner::BlockCounter::audioDeviceError (const juce::String&) { failed = true; }

void SettingsScanRunner::BlockCounter::reset()
{
    samplesSinceStart = 0;
    lastBlockSize = 0;
    stopped = false;
    failed = false;
}

void SettingsScanRunner::BlockCounter::expectBlockSize (int samples)
{
    expectedBlockSize = samples;
}

//==============================================================================
SettingsScanRunner::SettingsScanRunner (juce::AudioDeviceManager& deviceManagerToUse, SweepTester& engineToUse)
    : deviceManager (deviceManagerToUse), engine (engineToUse)
{
}

SettingsScanRunner::~SettingsScanRunner()
{
    if (! isRunning())
        return;

    // Going away mid-scan (the window closes): leave the device as the user had it.
    stopTimer();
    phase = Phase::idle;
    restoreOriginalSetup();
}

juce::String SettingsScanRunner::start (const SettingsScan::Selection& selection)
{
    if (isRunning())
        return "A sweep is already running.";

    auto newSteps = SettingsScan::stepsFor (selection);

    if (newSteps.empty())
        return "Tick at least one sample rate and one buffer size.";

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return "No audio device selected!";

    const auto setup = deviceManager.getAudioDeviceSetup();

    if (setup.inputChannels.isZero() || setup.outputChannels.isZero())
        return "The device needs an active input and an active output channel.";

    if (engine.isTestRunning())
        return "A measurement is running: start the sweep once it has ended.";

    std::unique_ptr<JackBufferSize> server;

    // A sweep at the server's own size only needs no client of its own and changes nothing.
    if (SettingsScan::changesServerBufferSize (selection, device->getTypeName(), device->getCurrentBufferSizeSamples()))
    {
        server = std::make_unique<JackBufferSize>();

        if (const auto error = server->open (AppInfo::name() + " sweep"); error.isNotEmpty())
            return "The JACK server's buffer size cannot be stepped: " + error + ".";
    }

    steps = std::move (newSteps);
    attempts.clear();
    attempts.reserve (steps.size());
    originalSetup = setup;
    originalSampleRate = device->getCurrentSampleRate();
    originalBufferSize = device->getCurrentBufferSizeSamples();
    reopenEachAttempt = selection.reopenBetweenRepeats;
    serverBufferSize = std::move (server);
    originalServerBufferSize = serverBufferSize != nullptr ? serverBufferSize->getBufferSize() : 0;
    cancelRequested = false;
    scanStart = juce::Time::getCurrentTime();

    if (onStarted != nullptr)
        onStarted();

    deviceManager.addAudioCallback (&blockCounter);
    beginStep (0);
    return {};
}

void SettingsScanRunner::cancel()
{
    if (! isRunning())
        return;

    cancelRequested = true;

    if (! isAwaitingMeasurement())
        finish (SettingsScan::Ending::cancelled);
}

void SettingsScanRunner::beginStep (int index)
{
    stepIndex = index;
    const auto& step = steps[(size_t) index];

    if (onStepStarted != nullptr)
        onStepStarted (index, step);

    if (serverBufferSize != nullptr)
    {
        blockCounter.expectBlockSize (step.bufferSize);

        if (const auto error = serverBufferSize->setBufferSize (step.bufferSize); error.isNotEmpty())
        {
            // A server that is gone ends the scan; one that only turned the size down does not.
            if (serverBufferSize->isServerRunning())
                refuseStep (error);
            else
                failStep (error);

            return;
        }
    }

    // A device opened afresh shows whether its offset changes from one open to the next.
    if (reopenEachAttempt)
        deviceManager.closeAudioDevice();

    blockCounter.reset();

    // A running JACK device follows the server's size by itself, and is left running: the
    // manager would reopen it for the new size, and a reopen drops every connection made to
    // its ports by hand, a loop through another client among them.
    if (serverBufferSize == nullptr || reopenEachAttempt)
    {
        const auto error = deviceManager.setAudioDeviceSetup (SettingsScan::setupForStep (originalSetup, step), true);

        if (error.isNotEmpty())
        {
            failStep ("the setup could not be applied: " + error);
            return;
        }
    }

    phase = Phase::settling;
    phaseStartMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (tickMs);
}

void SettingsScanRunner::timerCallback()
{
    switch (phase)
    {
        case Phase::settling:
            checkSettling();
            break;
        case Phase::measuring:
        case Phase::closingStalledDevice:
            checkMeasurement();
            break;
        case Phase::betweenSteps:
            beginStep (stepIndex + 1);
            break;
        case Phase::idle:
            stopTimer();
            break;
    }
}

double SettingsScanRunner::elapsedMs() const
{
    return juce::Time::getMillisecondCounterHiRes() - phaseStartMs;
}

void SettingsScanRunner::checkSettling()
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr || blockCounter.stopped)
    {
        failStep ("the device stopped after the setup was applied");
        return;
    }

    if (blockCounter.failed)
    {
        failStep ("the device reported an error after the setup was applied");
        return;
    }

    const auto rate = device->getCurrentSampleRate();
    const auto ranMs = rate > 0.0 ? 1000.0 * (double) blockCounter.samplesSinceStart.load() / rate : 0.0;

    if (ranMs >= settlingMs)
    {
        phase = Phase::measuring;
        phaseStartMs = juce::Time::getMillisecondCounterHiRes();
        engine.startMeasurement();
        return;
    }

    if (elapsedMs() > startTimeoutMs && serverBufferSize != nullptr && blockCounter.lastBlockSize > 0)
    {
        // The server took the size but runs at another one: it refused it after all.
        refuseStep ("the JACK server kept running at " + juce::String (blockCounter.lastBlockSize.load()) + " samples");
        return;
    }

    if (elapsedMs() > startTimeoutMs)
        failStep ("the device delivered no audio within " + juce::String (startTimeoutMs / 1000.0, 1) + " s of the setup");
}

void SettingsScanRunner::checkMeasurement()
{
    if (phase == Phase::measuring && elapsedMs() > measurementTimeoutMs)
    {
        // The device has stopped calling back without saying so. Closing it ends the engine's
        // measurement with a flagged result, which then arrives through the intake.
        stallProblem = "no audio from the device for " + juce::String (measurementTimeoutMs / 1000) + " s";
        phase = Phase::closingStalledDevice;
        phaseStartMs = juce::Time::getMillisecondCounterHiRes();
        deviceManager.closeAudioDevice();
        return;
    }

    if (phase == Phase::closingStalledDevice && elapsedMs() > stalledCloseTimeoutMs)
        failStep (stallProblem);
}

void SettingsScanRunner::measurementEnded (const RtlResult& result)
{
    if (! isAwaitingMeasurement())
        return;

    SettingsScan::Attempt attempt { steps[(size_t) stepIndex], result, stallProblem };
    stallProblem.clear();
    finishAttempt (std::move (attempt));
}

RtlResult SettingsScanRunner::unmeasuredResult() const
{
    // No measurement ran, so the row carries only what is known without the engine, which
    // must not be asked: its device may just have been deleted.
    RtlResult result;
    result.dateTime = juce::Time::getCurrentTime();
    result.deviceTypeName = deviceManager.getCurrentAudioDeviceType();
    result.deviceName = originalSetup.outputDeviceName.isNotEmpty() ? originalSetup.outputDeviceName : originalSetup.inputDeviceName;
    return result;
}

void SettingsScanRunner::failStep (const juce::String& problem)
{
    auto result = unmeasuredResult();
    result.deviceError = true;

    stallProblem.clear();
    finishAttempt ({ steps[(size_t) stepIndex], result, problem });
}

void SettingsScanRunner::refuseStep (const juce::String& problem)
{
    stallProblem.clear();
    finishAttempt ({ steps[(size_t) stepIndex], unmeasuredResult(), problem, true });
}

void SettingsScanRunner::finishAttempt (SettingsScan::Attempt attempt)
{
    auto note = SettingsScan::attemptNote (scanStart, stepIndex, (int) steps.size(), attempt.step);

    if (attempt.problem.isNotEmpty())
        note << " (" << attempt.problem << ")";

    attempt.result.notes = attempt.result.notes.isEmpty() ? note : note + "; " + attempt.result.notes;
    attempts.push_back (std::move (attempt));

    // Nothing may run between the attempt and its intake, so the step's state stays put until
    // the next timer tick.
    phase = Phase::betweenSteps;
    stopTimer();

    if (onAttempt != nullptr)
        onAttempt (attempts.back());

    // A cancel from within onAttempt has already ended the scan.
    if (phase == Phase::idle)
        return;

    if (SettingsScan::endsScan (attempts.back()))
        finish (SettingsScan::Ending::deviceFailed);
    else if (cancelRequested)
        finish (SettingsScan::Ending::cancelled);
    else if (stepIndex + 1 >= (int) steps.size())
        finish (SettingsScan::Ending::completed);
    else
        startTimer (tickMs);
}

juce::String SettingsScanRunner::restoreServerBufferSize()
{
    if (serverBufferSize == nullptr)
        return {};

    // The client closes when this goes out of scope, once the size is back: on PipeWire a size
    // lapses with the client that set it, but the graph may stay at the last one, so the
    // original is set explicitly even when the server already reports it.
    const auto server = std::move (serverBufferSize);
    const auto error = server->setBufferSize (originalServerBufferSize);

    if (error.isEmpty())
        return {};

    return "the JACK server's buffer size could not be set back to " + juce::String (originalServerBufferSize) + " samples (" + error + ")";
}

juce::String SettingsScanRunner::restoreOriginalSetup()
{
    deviceManager.removeAudioCallback (&blockCounter);
    blockCounter.expectBlockSize (0);

    // The server first, so that the device opens again at the original size.
    const auto serverError = restoreServerBufferSize();

    // A device that stopped or failed may still be the manager's, with the original setup:
    // applying that setup alone would then leave it dead.
    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && ! (device->isOpen() && device->isPlaying()))
        deviceManager.closeAudioDevice();

    const auto deviceError = deviceManager.setAudioDeviceSetup (originalSetup, true);

    // Listeners that keep a pointer to the device learn that it is gone.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        deviceManager.sendChangeMessage();

    juce::StringArray errors { serverError, deviceError };
    errors.removeEmptyStrings();
    return errors.joinIntoString ("; ");
}

void SettingsScanRunner::finish (SettingsScan::Ending ending)
{
    stopTimer();
    phase = Phase::idle;

    Outcome outcome;
    outcome.ending = ending;
    outcome.restoreError = restoreOriginalSetup();
    outcome.summary = SettingsScan::summaryText (attempts, (int) steps.size(), ending, originalSampleRate, originalBufferSize, outcome.restoreError);

    if (onFinished != nullptr)
        onFinished (outcome);
}
