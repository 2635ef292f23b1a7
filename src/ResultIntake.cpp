#include "ResultIntake.h"

#include "AppInfo.h"

#include <algorithm>
#include <iterator>

ResultIntake::ResultIntake (RtlResults& resultsToFill, std::unique_ptr<juce::FileLogger> resultsFileLogger)
    : results (resultsToFill), resultsFile (std::move (resultsFileLogger))
{
    results.onRowsShown = [this] (int numRowsShown)
    { rowsShown (numRowsShown); };
}

ResultIntake::~ResultIntake()
{
    // A row still on its way to the archive gets there, and its line into the results file,
    // when the program closes; the views and the boxes are gone by then.
    listeners.clear();
    onAlert = nullptr;
    results.finishSaves();
    results.onRowsShown = nullptr;
}

std::unique_ptr<juce::FileLogger> ResultIntake::openResultsFile (const RtlResults& results)
{
    // Every start begins a new block with its own header line, so each block reads as CSV.
    std::unique_ptr<juce::FileLogger> logger (juce::FileLogger::createDefaultAppLogger (AppInfo::programFolderName(),
                                                                                        AppInfo::resultsFileName,
                                                                                        AppInfo::welcomeMessage(),
                                                                                        AppInfo::maxResultsFileBytes));
    logger->logMessage (results.getRtlResultHeaderAsCsv());
    return logger;
}

void ResultIntake::measurementEnded (const RtlResult& result, std::shared_ptr<const SweepAnalysis::Details> details)
{
    if (claimant != nullptr && claimant (result, details))
        return;

    take (result, std::move (details), false);
}

void ResultIntake::take (const RtlResult& result, std::shared_ptr<const SweepAnalysis::Details> details, bool partOfSweep)
{
    listeners.call ([&] (Listener& l)
                    { l.measurementTaken (result, details, partOfSweep); });

    // The rest of the road waits until the archive holding the row is in place.
    waiting.push_back ({ result, std::move (details), partOfSweep });
    results.addRowOnceSaved (std::make_unique<RtlResult> (result));
}

void ResultIntake::rowsShown (int numRowsShown)
{
    const auto numTaken = std::min ((size_t) numRowsShown, waiting.size());
    std::vector<Waiting> shown (std::make_move_iterator (waiting.begin()), std::make_move_iterator (waiting.begin() + (std::ptrdiff_t) numTaken));
    waiting.erase (waiting.begin(), waiting.begin() + (std::ptrdiff_t) numTaken);

    listeners.call ([] (Listener& l)
                    { l.rowsChanged(); });

    for (const auto& taken : shown)
    {
        if (resultsFile != nullptr)
            resultsFile->logMessage (results.rtlResultToCsv (&taken.result));

        // A sweep tells of its failures once, in its summary at the end.
        if (taken.partOfSweep || onAlert == nullptr)
            continue;

        if (const auto alert = alertFor (taken.result, taken.details.get()))
            onAlert (alert->title, alert->message);
    }
}

void ResultIntake::addListener (Listener* listener)
{
    listeners.add (listener);
}

void ResultIntake::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void ResultIntake::rowsChangedElsewhere()
{
    listeners.call ([] (Listener& l)
                    { l.rowsChanged(); });
}

juce::File ResultIntake::getResultsFile() const
{
    return resultsFile != nullptr ? resultsFile->getLogFile() : juce::File();
}

namespace
{
std::optional<ResultIntake::Alert> alertWithoutDetails (const RtlResult& result)
{
    const juce::String waitLonger ("If you just changed device settings (e.g. sample rate) then try waiting longer until you start a measurement");

    // The first condition that holds decides; a valid measurement needs no box.
    const struct
    {
        bool RtlResult::*condition;
        const char* title;
        juce::String message;
    } alerts[] {
        { &RtlResult::xRunOccurred, "Buffer under/overrun detected", "Audio is glitching, try changing the buffer size" },
        { &RtlResult::deviceRestarted, "Device was restarted during test", waitLonger },
        { &RtlResult::deviceStopped, "Device was stopped during test", waitLonger },
        { &RtlResult::deviceError, "Device error occurred during test", "Some sort of device error occurred. Check that power is OK and device drivers are up to date" },
    };

    for (const auto& alert : alerts)
        if (result.*(alert.condition))
            return ResultIntake::Alert { alert.title, alert.message };

    if (result.validMeasurement)
        return std::nullopt;

    // Only measured levels get a line.
    juce::String message ("Check connections and channel gains\n\n");

    if (result.returnLevelDb > LevelNotMeasured::returnLevelDb)
        message << "Return level: " << juce::String (result.returnLevelDb, 1) << " dB\n";

    if (result.noiseFloorDb > LevelNotMeasured::noiseFloorDb)
        message << "Noise floor: " << juce::String (result.noiseFloorDb, 1) << " dB\n";

    return ResultIntake::Alert { "Couldn't reliably detect test signal", message };
}
} // namespace

std::optional<ResultIntake::Alert> ResultIntake::alertFor (const RtlResult& result, const SweepAnalysis::Details* details)
{
    auto alert = alertWithoutDetails (result);

    if (! alert.has_value() || details == nullptr || ! details->returnBeyondWindow.has_value())
        return alert;

    // The levels' lines end the message with a line break; the sentence then starts its own line.
    auto& message = alert->message;
    message << (message.endsWithChar ('\n') || message.isEmpty() ? "" : " ")
            << "A clean return was found at " << *details->returnBeyondWindow
            << " samples, beyond the search window; switch on \"Search the whole recording\" on the Signal page to measure it.";
    return alert;
}
