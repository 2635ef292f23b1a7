#include "SettingsScanRunner.h"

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
    stopped = false;
    failed = false;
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

    steps = std::move (newSteps);
    attempts.clear();
    attempts.reserve (steps.size());
    originalSetup = setup;
    originalSampleRate = device->getCurrentSampleRate();
    originalBufferSize = device->getCurrentBufferSizeSamples();
    reopenEachAttempt = selection.reopenBetweenRepeats;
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

    // A device opened afresh shows whether its offset changes from one open to the next.
    if (reopenEachAttempt)
        deviceManager.closeAudioDevice();

    blockCounter.reset();
    const auto error = deviceManager.setAudioDeviceSetup (SettingsScan::setupForStep (originalSetup, step), true);

    if (error.isNotEmpty())
    {
        failStep ("the setup could not be applied: " + error);
        return;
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

void SettingsScanRunner::failStep (const juce::String& problem)
{
    // No measurement ran, so the row carries only what is known without the engine, which
    // must not be asked: its device may just have been deleted.
    RtlResult result;
    result.dateTime = juce::Time::getCurrentTime();
    result.deviceTypeName = deviceManager.getCurrentAudioDeviceType();
    result.deviceName = originalSetup.outputDeviceName.isNotEmpty() ? originalSetup.outputDeviceName : originalSetup.inputDeviceName;
    result.deviceError = true;

    stallProblem.clear();
    finishAttempt ({ steps[(size_t) stepIndex], result, problem });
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

juce::String SettingsScanRunner::restoreOriginalSetup()
{
    deviceManager.removeAudioCallback (&blockCounter);

    // A device that stopped or failed may still be the manager's, with the original setup:
    // applying that setup alone would then leave it dead.
    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && ! (device->isOpen() && device->isPlaying()))
        deviceManager.closeAudioDevice();

    const auto error = deviceManager.setAudioDeviceSetup (originalSetup, true);

    // Listeners that keep a pointer to the device learn that it is gone.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        deviceManager.sendChangeMessage();

    return error;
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
