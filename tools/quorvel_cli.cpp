// quorvel-cli: measures the round-trip latency of an audio interface without a window, with the
// window's engine, and prints one line per measurement. `quorvel-cli --help` lists the options.

#include "AppInfo.h"
#include "CommandLine.h"
#include "ResultIntake.h"
#include "SettingsScanRunner.h"
#include "SweepTester.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace
{
using namespace CommandLine;

//==============================================================================
std::atomic<int> stopSignal { 0 };
static_assert (std::atomic<int>::is_always_lock_free, "set from a signal handler");

void rememberStopSignal (int signalNumber)
{
    stopSignal = signalNumber;
}

/** SIGINT and SIGTERM only set a flag: the waits below look at it and end the run in order. */
void installStopSignalHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = rememberStopSignal;
    sigemptyset (&action.sa_mask);

    for (const auto signalNumber : { SIGINT, SIGTERM })
        sigaction (signalNumber, &action, nullptr);
}

void printError (const juce::String& message)
{
    std::cerr << toolName << ": " << message << std::endl;
}

/** Standard output carries results and nothing else; a line goes out as soon as it is known. */
void printResult (const juce::String& line)
{
    std::cout << line << std::endl;
}

//==============================================================================
/** The log the analysis writes through juce::Logger: into the application log in the program
    folder when the run saves (it then holds the window's lock, so nobody else writes there),
    to standard error with --verbose, and never to standard output. */
class ToolLogger : public juce::Logger
{
public:
    ToolLogger (std::unique_ptr<juce::FileLogger> applicationLog, bool copyToStandardError)
        : file (std::move (applicationLog)), toStandardError (copyToStandardError)
    {
    }

    void logMessage (const juce::String& message) override
    {
        if (file != nullptr)
            file->logMessage (message);

        if (toStandardError)
        {
            // Device threads log too.
            const juce::ScopedLock sl (lock);
            std::cerr << message << std::endl;
        }
    }

private:
    std::unique_ptr<juce::FileLogger> file;
    const bool toStandardError;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolLogger)
};

/** Installs a logger for its lifetime. */
class ScopedLogger
{
public:
    explicit ScopedLogger (std::unique_ptr<juce::Logger> loggerToUse)
        : logger (std::move (loggerToUse))
    {
        juce::Logger::setCurrentLogger (logger.get());
    }

    ~ScopedLogger() { juce::Logger::setCurrentLogger (nullptr); }

private:
    std::unique_ptr<juce::Logger> logger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopedLogger)
};

//==============================================================================
/** The sweep's timing, which the tool follows: it is read from a runner, so the two never differ. */
struct SweepTiming
{
    int settlingMs = 0;
    int startTimeoutMs = 0;
    int measurementTimeoutMs = 0;
};

SweepTiming sweepTiming()
{
    juce::AudioDeviceManager manager;
    SweepTester engine { manager };
    const SettingsScanRunner runner { manager, engine };
    return { runner.settlingMs, runner.startTimeoutMs, runner.measurementTimeoutMs };
}

// After a stalled device is closed, the engine announces the stop within this time.
constexpr int stalledCloseTimeoutMs = 2000;

//==============================================================================
std::unique_ptr<juce::AudioIODeviceType> createDeviceType (const juce::String& typeName)
{
    std::unique_ptr<juce::AudioIODeviceType> type (typeName == "JACK" ? juce::AudioIODeviceType::createAudioIODeviceType_JACK()
                                                                      : juce::AudioIODeviceType::createAudioIODeviceType_ALSA());

    if (type != nullptr)
        type->scanForDevices();

    return type;
}

bool listsDevices (const juce::AudioIODeviceType& type)
{
    return ! type.getDeviceNames (true).isEmpty() || ! type.getDeviceNames (false).isEmpty();
}

int listDevices (const Options& options)
{
    std::vector<ListedDeviceType> listing;

    for (const auto* typeName : { "JACK", "ALSA" })
    {
        if (options.deviceType.isNotEmpty() && options.deviceType != typeName)
            continue;

        ListedDeviceType entry { typeName, {} };

        if (auto type = createDeviceType (typeName))
        {
            for (const auto isInput : { false, true })
            {
                const auto names = type->getDeviceNames (isInput);
                const auto defaultIndex = type->getDefaultDeviceIndex (isInput);

                for (int i = 0; i < names.size(); ++i)
                {
                    ListedDevice listed;
                    listed.name = names[i];
                    listed.isInput = isInput;
                    listed.isDefault = i == defaultIndex;

                    if (std::unique_ptr<juce::AudioIODevice> device { type->createDevice (isInput ? juce::String() : names[i], isInput ? names[i] : juce::String()) })
                    {
                        listed.channelNames = isInput ? device->getInputChannelNames() : device->getOutputChannelNames();
                        listed.sampleRates = device->getAvailableSampleRates();
                        listed.bufferSizes = device->getAvailableBufferSizes();
                    }

                    entry.devices.push_back (std::move (listed));
                }
            }
        }

        listing.push_back (std::move (entry));
    }

    std::cout << deviceListText (listing) << std::flush;
    return ExitStatus::allValid;
}

//==============================================================================
/** Counts the samples the device has run since it last started, so a wait after opening is
    measured in audio, as the sweep measures it. */
class SampleCounter : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*,
                                           int,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        // The manager adds this output to the engine's: it must add nothing.
        for (int channel = 0; channel < numOutputChannels; ++channel)
            if (auto* output = outputChannelData[channel])
                juce::FloatVectorOperations::clear (output, numSamples);

        samples += numSamples;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override { reset(); }
    void audioDeviceStopped() override { stopped = true; }
    void audioDeviceError (const juce::String&) override { failed = true; }

    void reset()
    {
        samples = 0;
        stopped = false;
        failed = false;
    }

    std::atomic<juce::int64> samples { 0 };
    std::atomic<bool> stopped { false }, failed { false };
};

//==============================================================================
/** One run of --measure: opens the device, measures as often as asked, prints every result
    and, with --save, takes each into the archive and the results file. Message thread only. */
class MeasurementRun : private juce::ChangeListener
{
public:
    MeasurementRun (const Options& optionsToUse, const SweepTiming& timingToUse)
        : options (optionsToUse), timing (timingToUse)
    {
        engine.addChangeListener (this);
    }

    ~MeasurementRun() override
    {
        engine.removeChangeListener (this);
        engine.abandonMeasurement();
        deviceManager.removeAudioCallback (&counter);
        deviceManager.removeAudioCallback (&engine);
        deviceManager.closeAudioDevice();
    }

    /** The exit status of the run. */
    int run()
    {
        if (const auto problem = chooseDevices(); problem.isNotEmpty())
            return fail (problem);

        deviceManager.addAudioCallback (&engine);
        deviceManager.addAudioCallback (&counter);
        engine.setExtendedMode (options.extended);
        engine.setSearchWholeRecording (options.wholeRecording);

        for (int index = 0; index < options.repeat; ++index)
        {
            if (index == 0 || options.reopen)
            {
                deviceManager.closeAudioDevice();

                if (const auto problem = openDevice(); problem.isNotEmpty())
                    return stopped() ? stoppedStatus() : fail (problem);

                if (const auto problem = settle(); problem.isNotEmpty())
                    return stopped() ? stoppedStatus() : fail (problem);
            }

            if (options.repeat > 1)
                std::cerr << toolName << ": measurement " << index + 1 << " of " << options.repeat << std::endl;

            const auto taken = measure();

            if (stopped())
                return stoppedStatus();

            if (! taken)
                return fail ("the engine announced no result");

            const auto& result = results.back();

            if ((result.deviceStopped || result.deviceError) && index + 1 < options.repeat)
            {
                printError ("the device " + juce::String (result.deviceStopped ? "stopped" : "failed") + "; no further measurement");
                break;
            }
        }

        return exitStatusFor (results);
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        announced = true;
    }

    bool stopped() const { return stopSignal.load() != 0; }

    int stoppedStatus()
    {
        // Whatever runs is dropped unannounced: no line, no row.
        engine.abandonMeasurement();
        std::cerr << toolName << ": stopped by signal " << stopSignal.load() << std::endl;
        return ExitStatus::forSignal (stopSignal.load());
    }

    int fail (const juce::String& problem)
    {
        printError (problem);
        return ExitStatus::cannotMeasure;
    }

    /** Runs the message loop until the condition holds (true), the time is up or a stop
        signal came (false). */
    template <typename Condition>
    bool waitUntil (Condition&& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        for (;;)
        {
            if (stopped())
                return false;

            if (condition())
                return true;

            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
    }

    //==============================================================================
    /** Picks the type and the devices as asked, and hands the type to the manager. */
    juce::String chooseDevices()
    {
        auto typeName = options.deviceType;
        std::unique_ptr<juce::AudioIODeviceType> type;

        if (typeName.isEmpty())
        {
            type = createDeviceType ("JACK");
            typeName = "JACK";

            if (type == nullptr || ! listsDevices (*type))
            {
                type = createDeviceType ("ALSA");
                typeName = "ALSA";
            }
        }
        else
        {
            type = createDeviceType (typeName);
        }

        if (type == nullptr || ! listsDevices (*type))
        {
            if (typeName == "JACK")
                return "no JACK server answers";

            return options.deviceType.isEmpty() ? "no JACK server answers and ALSA lists no device" : "ALSA lists no device";
        }

        const auto output = chooseDevice (typeName, false, type->getDeviceNames (false), type->getDefaultDeviceIndex (false), options.outputDevice);
        const auto input = chooseDevice (typeName, true, type->getDeviceNames (true), type->getDefaultDeviceIndex (true), options.inputDevice);

        if (output.error.isNotEmpty())
            return output.error;

        if (input.error.isNotEmpty())
            return input.error;

        setup.outputDeviceName = output.name;
        setup.inputDeviceName = input.name;
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        description = output.name == input.name ? typeName + " device " + output.name.quoted()
                                                : typeName + " devices " + output.name.quoted() + " (output) and " + input.name.quoted() + " (input)";

        // The manager then knows this one type only, and opens nothing before it is asked.
        deviceManager.addAudioDeviceType (std::move (type));
        return {};
    }

    /** Creates the device without opening it, checks what it offers against what was asked,
        then opens it and checks what it runs at. */
    juce::String openDevice()
    {
        auto unopened = setup;
        unopened.inputChannels.clear();
        unopened.outputChannels.clear();

        if (const auto error = deviceManager.setAudioDeviceSetup (unopened, false); error.isNotEmpty())
            return "cannot open the " + description + ": " + error;

        auto* device = deviceManager.getCurrentAudioDevice();

        if (device == nullptr)
            return "cannot open the " + description;

        DeviceOffer offer;
        offer.description = description;
        offer.numInputs = device->getInputChannelNames().size();
        offer.numOutputs = device->getOutputChannelNames().size();
        offer.sampleRates = device->getAvailableSampleRates();
        offer.bufferSizes = device->getAvailableBufferSizes();

        if (const auto problem = checkOffer (offer, options); problem.isNotEmpty())
            return problem;

        auto asked = setup;
        asked.inputChannels = options.inputChannels;
        asked.outputChannels = options.outputChannels;
        asked.sampleRate = options.sampleRate.value_or (0);
        asked.bufferSize = options.bufferSize.value_or (0);
        counter.reset();

        if (const auto error = deviceManager.setAudioDeviceSetup (asked, false); error.isNotEmpty())
            return "cannot open the " + description + ": " + error;

        device = deviceManager.getCurrentAudioDevice();

        if (device == nullptr || ! device->isPlaying())
            return "cannot start the " + description;

        // The framework counts a channel as active once its port is connected, and a graph
        // that links ports on its own thread (PipeWire's JACK library) tells it so only a
        // little after the device has opened.
        waitUntil ([&]
                   { return device->getActiveInputChannels() == options.inputChannels
                            && device->getActiveOutputChannels() == options.outputChannels; },
                   timing.startTimeoutMs);

        DeviceState state;
        state.sampleRate = device->getCurrentSampleRate();
        state.bufferSize = device->getCurrentBufferSizeSamples();
        state.activeInputs = device->getActiveInputChannels();
        state.activeOutputs = device->getActiveOutputChannels();

        if (const auto problem = checkRunning (description, state, options); problem.isNotEmpty())
            return problem;

        std::cerr << toolName << ": " << description << ", " << state.sampleRate << " Hz, buffer " << state.bufferSize << std::endl;
        return {};
    }

    juce::String settle()
    {
        const auto settleMs = options.settleMs.value_or (timing.settlingMs);
        auto* device = deviceManager.getCurrentAudioDevice();
        const auto rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;

        const auto settled = waitUntil ([&]
                                        { return counter.stopped || counter.failed || (rate > 0.0 && 1000.0 * (double) counter.samples.load() >= settleMs * rate); },
                                        settleMs + timing.startTimeoutMs);

        if (counter.stopped || counter.failed)
            return "the " + description + " stopped after opening";

        if (! settled)
            return "the " + description + " delivered no audio within " + juce::String (timing.startTimeoutMs / 1000.0, 1) + " s of opening";

        return {};
    }

    /** One measurement, to its announced end; false when none was announced. */
    bool measure()
    {
        announced = false;
        engine.startMeasurement();

        if (! waitUntil ([this]
                         { return announced; },
                         timing.measurementTimeoutMs))
        {
            if (stopped())
                return false;

            // The device stopped calling back without saying so: closing it ends the
            // measurement with a flagged result.
            printError ("no audio from the " + description + " for " + juce::String (timing.measurementTimeoutMs / 1000) + " s");
            deviceManager.closeAudioDevice();

            if (! waitUntil ([this]
                             { return announced; },
                             stalledCloseTimeoutMs))
                return false;
        }

        take (engine.getLatestResult(), engine.getLatestDetails());
        return true;
    }

    void take (const RtlResult& result, const std::shared_ptr<const SweepAnalysis::Details>& details)
    {
        results.push_back (result);
        printResult (options.json ? resultJson (result, details.get()) : resultLine (result));

        if (! options.save)
            return;

        // Opened at the first result, so a run that measures nothing writes nothing.
        if (intake == nullptr)
        {
            archive = std::make_unique<RtlResults>();
            const auto sort = rememberedSort (archive->tableHeaderState, archive->columnDefinitions);
            archive->sortColumnIndex = sort.columnIndex;
            archive->sortForwards = sort.forwards;
            intake = std::make_unique<ResultIntake> (*archive, ResultIntake::openResultsFile (*archive));
        }

        intake->take (result, details, false);
    }

    //==============================================================================
    const Options options;
    const SweepTiming timing;

    juce::AudioDeviceManager deviceManager;
    SweepTester engine { deviceManager };
    SampleCounter counter;
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    juce::String description;
    bool announced = false;

    std::vector<RtlResult> results;
    std::unique_ptr<RtlResults> archive;
    std::unique_ptr<ResultIntake> intake;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasurementRun)
};

//==============================================================================
/** The window's single-instance lock, named as the framework names it for the application,
    and a lock of the saving tool's own, which tells a second saving tool apart from a window. */
struct SaveLocks
{
    juce::InterProcessLock tool { "juceAppLock_" + AppInfo::name() + "_cli_save" };
    juce::InterProcessLock window { "juceAppLock_" + AppInfo::name() };
};

int measure (const Options& options)
{
    SaveLocks locks;

    // Taken before the archive is read and held until the last write: the window reads the
    // archive at start and rewrites all of it at every result, so the two must never overlap.
    if (options.save)
    {
        if (! locks.tool.enter (0))
        {
            printError ("another " + juce::String (toolName) + " --save is running on this machine");
            return ExitStatus::cannotMeasure;
        }

        if (! locks.window.enter (0))
        {
            printError ("a " + AppInfo::name() + " window is running on this machine");
            return ExitStatus::cannotMeasure;
        }
    }

    std::unique_ptr<juce::FileLogger> applicationLog;

    if (options.save)
        applicationLog.reset (juce::FileLogger::createDefaultAppLogger (AppInfo::programFolderName(),
                                                                        AppInfo::debugLogFileName,
                                                                        AppInfo::welcomeMessage() + " " + toolName,
                                                                        AppInfo::maxDebugLogBytes));

    const ScopedLogger logger (std::make_unique<ToolLogger> (std::move (applicationLog), options.verbose));
    return MeasurementRun (options, sweepTiming()).run();
}
} // namespace

//==============================================================================
int main (int argc, char* argv[])
{
    installStopSignalHandlers();

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parse (arguments);

    if (parsed.error.isNotEmpty())
    {
        printError (parsed.error);
        std::cerr << "Try '" << toolName << " --help'." << std::endl;
        return ExitStatus::cannotMeasure;
    }

    const juce::ScopedJuceInitialiser_GUI messageLoop;

    switch (parsed.options.action)
    {
        case Action::help:
            std::cout << helpText (sweepTiming().settlingMs) << std::flush;
            return ExitStatus::allValid;
        case Action::version:
            std::cout << versionText() << std::endl;
            return ExitStatus::allValid;
        case Action::listDevices:
            return listDevices (parsed.options);
        case Action::measure:
            return measure (parsed.options);
        case Action::none:
            break;
    }

    return ExitStatus::cannotMeasure;
}
