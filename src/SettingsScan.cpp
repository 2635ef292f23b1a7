/*
 * Implements the settings-scan rules as pure functions over plain values. stepsFor expands a
 * selection into ordered steps, and setupForStep turns one step into a device setup. Once the
 * runner has recorded an Attempt for a step, failureReason and endsScan judge it. pointsFor groups
 * the attempts by setting and reduces them to order statistics, which pointTooltip, pointCells and
 * summaryText turn into text, while attemptsAsCsv reuses the results table's columns so exported
 * rows match the results file. The only shared state is the function-local list of failure rules,
 * built once.
 */
#include "SettingsScan.h"

#include "AppInfo.h"

#include <algorithm>
#include <functional>

namespace SettingsScan
{
namespace
{
    // Rates compare by their nearest integer, so 44100.0 and 44099.7 are one setting; step
    // equality, failure matching and point grouping all use this so they agree.
    bool sameRate (double a, double b) { return juce::roundToInt (a) == juce::roundToInt (b); }

    // Keeps values above 0, sorts them and drops exact duplicates: {256, 0, 128, 256} gives {128,
    // 256}. Duplicates are removed by exact equality here, not by sameRate.
    template <typename Value>
    std::vector<Value> sortedPositiveUnique (const juce::Array<Value>& values)
    {
        std::vector<Value> sorted;

        for (auto value : values)
            if (value > 0)
                sorted.push_back (value);

        std::sort (sorted.begin(), sorted.end());
        sorted.erase (std::unique (sorted.begin(), sorted.end()), sorted.end());
        return sorted;
    }

    // Rounds to whole hertz, so 44100.4 shows as "44100 Hz".
    juce::String rateText (double sampleRate) { return juce::String (juce::roundToInt (sampleRate)) + " Hz"; }

    /** The first rule that holds gives the reason; the order puts the cause before its effects
        (a device stop also leaves the signal undetected). */
    struct FailureRule
    {
        std::function<bool (const Attempt&)> applies;
        std::function<juce::String (const Attempt&)> reason;
    };

    // The setting-mismatch rule comes before the validity rule, so a measurement at the wrong
    // setting reports the setting the device actually ran at, e.g. "the device ran at 44100 Hz,
    // 512 samples", rather than a missing signal.
    const std::vector<FailureRule>& failureRules()
    {
        static const std::vector<FailureRule> rules {
            { [] (const Attempt& a)
              { return a.problem.isNotEmpty(); },
              [] (const Attempt& a)
              { return a.problem; } },
            { [] (const Attempt& a)
              { return a.result.xRunOccurred; },
              [] (const Attempt&)
              { return juce::String ("buffer under/overrun"); } },
            { [] (const Attempt& a)
              { return a.result.deviceRestarted; },
              [] (const Attempt&)
              { return juce::String ("device restarted during the test"); } },
            { [] (const Attempt& a)
              { return a.result.deviceStopped; },
              [] (const Attempt&)
              { return juce::String ("device stopped during the test"); } },
            { [] (const Attempt& a)
              { return a.result.deviceError; },
              [] (const Attempt&)
              { return juce::String ("device error during the test"); } },
            { [] (const Attempt& a)
              { return ! sameRate (a.result.sampleRateHz, a.step.sampleRate) || a.result.bufferSizeSamples != a.step.bufferSize; },
              [] (const Attempt& a)
              { return "the device ran at " + settingText (a.result.sampleRateHz, a.result.bufferSizeSamples); } },
            { [] (const Attempt& a)
              { return ! a.result.validMeasurement; },
              [] (const Attempt&)
              { return juce::String ("test signal not detected"); } },
        };

        return rules;
    }

    /** The device answered with its configuration, so its reported latencies mean something. */
    bool hasConfiguration (const Attempt& attempt)
    {
        // A non-empty problem means the engine did not measure, and an empty device name means the
        // record holds no configuration, so its latencies would be the defaults of 0.
        return attempt.problem.isEmpty() && attempt.result.deviceName.isNotEmpty();
    }

    // Shows one decimal only when the value has a fraction: a median of 256.5 from two figures
    // gives "256.5 samples", and 256 gives "256 samples".
    juce::String samplesText (double samples)
    {
        return juce::String (samples, std::floor (samples) == samples ? 0 : 1) + " samples";
    }
} // namespace

bool Step::sameSetting (const Step& other) const noexcept
{
    return sameRate (sampleRate, other.sampleRate) && bufferSize == other.bufferSize;
}

std::vector<Step> stepsFor (const Selection& selection)
{
    // Out-of-range repeat counts are clamped, not rejected: 0 becomes 1 and 25 becomes 10.
    const auto repeats = juce::jlimit (minRepeats, maxRepeats, selection.repeats);
    std::vector<Step> steps;

    // Rates are the outer loop, so for rates {48000, 44100}, sizes {256, 128} and 2 repeats the 8
    // steps start 44100/128 #1, 44100/128 #2, 44100/256 #1. Each step also carries the repeat
    // total for the progress text.
    for (auto rate : sortedPositiveUnique (selection.sampleRates))
        for (auto size : sortedPositiveUnique (selection.bufferSizes))
            for (int repeat = 1; repeat <= repeats; ++repeat)
                steps.push_back ({ rate, size, repeat, repeats });

    return steps;
}

bool canRun (const Selection& selection)
{
    // Empty when either list has no value above 0, whatever the repeat count.
    return ! stepsFor (selection).empty();
}

juce::AudioDeviceManager::AudioDeviceSetup setupForStep (const juce::AudioDeviceManager::AudioDeviceSetup& original, const Step& step)
{
    // Only rate and size change; the device names and channels stay as in the original.
    auto setup = original;
    setup.sampleRate = step.sampleRate;
    setup.bufferSize = step.bufferSize;
    return setup;
}

bool stepsServerBufferSize (const juce::String& deviceTypeName)
{
    // An exact, case-sensitive match on the device type's name.
    return deviceTypeName == "JACK";
}

juce::Array<int> serverBufferSizes()
{
    juce::Array<int> sizes;

    // Doubles from 32 up to 4096: eight sizes, 32, 64, 128, 256, 512, 1024, 2048 and 4096.
    for (int size = 32; size <= 4096; size *= 2)
        sizes.add (size);

    return sizes;
}

bool changesServerBufferSize (const Selection& selection, const juce::String& deviceTypeName, int currentBufferSize)
{
    if (! stepsServerBufferSize (deviceTypeName))
        return false;

    // True as soon as one step's size differs from the current one; a selection holding only the
    // current size asks nothing.
    const auto steps = stepsFor (selection);
    return std::any_of (steps.begin(), steps.end(), [currentBufferSize] (const Step& step)
                        { return step.bufferSize != currentBufferSize; });
}

juce::String serverChangeTitle()
{
    return "Change the JACK server's buffer size?";
}

juce::String serverChangeQuestion (int originalBufferSize)
{
    return "The sweep changes the buffer size of the JACK server itself, and with it the size of every program "
           "connected to that server, not only of this one.\n\nThe original size ("
           + juce::String (originalBufferSize) + " samples) will be set back at the end of the sweep.";
}

juce::String fixedRateNote (double sampleRate)
{
    return "Sample rates cannot change on a running JACK server: the sweep runs at " + rateText (sampleRate) + ".";
}

juce::String settingText (double sampleRate, int bufferSize)
{
    return rateText (sampleRate) + ", " + juce::String (bufferSize) + " samples";
}

juce::String progressText (const Step& step)
{
    return settingText (step.sampleRate, step.bufferSize) + ", " + juce::String (step.repeat) + " of " + juce::String (step.numRepeats);
}

juce::String attemptNote (juce::Time scanStart, int stepIndex, int numSteps, const Step& step)
{
    // stepIndex counts from 0 and is shown from 1, so index 0 of 8 reads "step 1 of 8".
    return "Sweep " + scanStart.formatted ("%Y-%m-%d %H:%M:%S") + ", step " + juce::String (stepIndex + 1)
           + " of " + juce::String (numSteps) + ": " + progressText (step);
}

//==============================================================================
juce::String failureReason (const Attempt& attempt)
{
    // The first rule that applies wins; an empty text from here is what isValid treats as a valid
    // attempt.
    for (const auto& rule : failureRules())
        if (rule.applies (attempt))
            return rule.reason (attempt);

    return {};
}

bool isValid (const Attempt& attempt)
{
    return failureReason (attempt).isEmpty();
}

bool endsScan (const Attempt& attempt)
{
    // A problem ends the scan unless it came from a refused setting, and a stop or error ends it
    // even with a measurement. An xrun, a restart or an undetected signal fails only that attempt.
    return (attempt.problem.isNotEmpty() && ! attempt.settingRefused) || attempt.result.deviceStopped || attempt.result.deviceError;
}

//==============================================================================
Spread spreadOf (std::vector<double> values)
{
    Spread spread;
    // The count is set before the empty check, so no values give a count of 0 and zero statistics.
    spread.count = (int) values.size();

    if (values.empty())
        return spread;

    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    spread.minimum = values.front();
    spread.maximum = values.back();
    // With {3, 1, 2} sorted to {1, 2, 3}, middle is 1 and the median is 2; with {4, 1, 3, 2},
    // middle is 2 and the median is 0.5 * (2 + 3) = 2.5.
    spread.median = values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
    return spread;
}

double Point::toMs (double samples) const noexcept
{
    // A rate of 0 gives 0 ms rather than a division by zero; 480 samples at 48000 Hz give 10 ms.
    return sampleRate > 0.0 ? 1000.0 * samples / sampleRate : 0.0;
}

std::vector<Point> pointsFor (const std::vector<Attempt>& attempts)
{
    std::vector<Point> points;

    for (const auto& attempt : attempts)
    {
        // A linear search by setting, so repeats of one setting join the same point wherever they
        // occur, and points keep the order in which their settings first appeared.
        auto existing = std::find_if (points.begin(), points.end(), [&] (const Point& p)
                                      { return sameRate (p.sampleRate, attempt.step.sampleRate) && p.bufferSize == attempt.step.bufferSize; });

        if (existing == points.end())
        {
            Point point;
            point.sampleRate = attempt.step.sampleRate;
            point.bufferSize = attempt.step.bufferSize;
            existing = points.insert (points.end(), point);
        }

        // Stores the address of an element of the caller's vector, which is why the attempts must
        // outlive the points.
        existing->attempts.push_back (&attempt);
    }

    for (auto& point : points)
    {
        std::vector<double> measured, reported;

        for (const auto* attempt : point.attempts)
        {
            // Only valid attempts give measured figures, and suspect results are counted among
            // those alone.
            if (isValid (*attempt))
            {
                measured.push_back ((double) attempt->result.latencySamples);

                if (attempt->result.suspectResult)
                    ++point.numSuspect;
            }

            // Reported figures are gathered separately: an attempt that failed, say with no signal
            // detected, still adds the driver's round trip if the device was configured.
            if (hasConfiguration (*attempt))
                reported.push_back ((double) reportedRoundTrip (attempt->result));
        }

        point.numAttempts = (int) point.attempts.size();
        point.measured = spreadOf (measured);
        point.reported = spreadOf (reported);
    }

    return points;
}

juce::String formatMs (double milliseconds)
{
    return juce::String (milliseconds, 2);
}

juce::String pointTooltip (const Point& point)
{
    juce::StringArray lines;
    lines.add (settingText (point.sampleRate, point.bufferSize));
    // For example "Valid: 2 of 3 (1 suspect)", with the bracket left out when no valid figure is
    // suspect.
    lines.add ("Valid: " + juce::String (point.measured.count) + " of " + juce::String (point.numAttempts)
               + (point.numSuspect > 0 ? " (" + juce::String (point.numSuspect) + " suspect)" : juce::String()));

    if (point.measured.count > 0)
    {
        lines.add ("Measured min / median / max: " + formatMs (point.toMs (point.measured.minimum)) + " / "
                   + formatMs (point.toMs (point.measured.median)) + " / " + formatMs (point.toMs (point.measured.maximum))
                   + " ms (" + samplesText (point.measured.median) + " median)");
        lines.add ("Spread: " + samplesText (point.measured.range()) + " (" + formatMs (point.toMs (point.measured.range())) + " ms)");
    }

    if (point.reported.count > 0)
        lines.add ("Reported: " + formatMs (point.toMs (point.reported.median)) + " ms (" + samplesText (point.reported.median) + ")"
                   + (point.reported.range() > 0.0 ? ", varies by " + samplesText (point.reported.range()) : juce::String()));

    // Lists every failed repeat of this setting with its reason, in the order attempted.
    for (const auto* attempt : point.attempts)
        if (const auto reason = failureReason (*attempt); reason.isNotEmpty())
            lines.add ("Repeat " + juce::String (attempt->step.repeat) + " failed: " + reason);

    return lines.joinIntoString ("\n");
}

juce::StringArray pointColumnNames()
{
    return { "Rate (Hz)", "Buffer", "Reported (ms)", "Min (ms)", "Median (ms)", "Max (ms)", "Spread (samples)", "Valid" };
}

juce::StringArray pointCells (const Point& point)
{
    const auto measuredMs = [&point] (double samples)
    { return point.measured.count > 0 ? formatMs (point.toMs (samples)) : juce::String ("-"); };

    // Every measured cell, spread included, shows "-" when no attempt was valid; the spread keeps
    // one decimal only when it has a fraction.
    return { juce::String (juce::roundToInt (point.sampleRate)),
             juce::String (point.bufferSize),
             point.reported.count > 0 ? formatMs (point.toMs (point.reported.median)) : juce::String ("-"),
             measuredMs (point.measured.minimum),
             measuredMs (point.measured.median),
             measuredMs (point.measured.maximum),
             point.measured.count > 0 ? juce::String (point.measured.range(), std::floor (point.measured.range()) == point.measured.range() ? 0 : 1) : juce::String ("-"),
             juce::String (point.measured.count) + " of " + juce::String (point.numAttempts) };
}

//==============================================================================
juce::String summaryText (const std::vector<Attempt>& attempts,
                          int numSteps,
                          Ending ending,
                          double originalSampleRate,
                          int originalBufferSize,
                          const juce::String& restoreError)
{
    // Suspect attempts are counted only among valid ones, so numSuspect never exceeds numValid.
    const auto numValid = (int) std::count_if (attempts.begin(), attempts.end(), [] (const Attempt& a)
                                               { return isValid (a); });
    const auto numSuspect = (int) std::count_if (attempts.begin(), attempts.end(), [] (const Attempt& a)
                                                 { return isValid (a) && a.result.suspectResult; });
    // Compares the attempts made with the steps planned, e.g. "3 of 8 attempts", for sweeps that
    // stopped early; a completed sweep counts valid ones against numSteps.
    const auto made = juce::String ((int) attempts.size()) + " of " + juce::String (numSteps) + " attempts";

    juce::String text;

    switch (ending)
    {
        case Ending::completed:
            text << "Sweep finished: " << juce::String (numValid) << " of " << juce::String (numSteps) << " attempts valid.";
            break;
        case Ending::cancelled:
            text << "Sweep cancelled after " << made << ": " << juce::String (numValid) << " valid.";
            break;
        case Ending::deviceFailed:
            text << "Sweep ended by a device failure after " << made << ": " << juce::String (numValid) << " valid.";
            break;
    }

    if (numSuspect > 0)
        text << " " << juce::String (numSuspect) << " of the valid ones " << (numSuspect == 1 ? "is" : "are") << " suspect.";

    juce::StringArray failures;

    // Steps are numbered by their position among the attempts, counting from 1.
    for (size_t i = 0; i < attempts.size(); ++i)
        if (const auto reason = failureReason (attempts[i]); reason.isNotEmpty())
            failures.add ("Step " + juce::String ((int) i + 1) + " (" + progressText (attempts[i].step) + "): " + reason);

    if (! failures.isEmpty())
        text << "\n\nFailed:\n"
             << failures.joinIntoString ("\n");

    text << "\n\nThe original setup (" << settingText (originalSampleRate, originalBufferSize) << ") ";

    // An empty restoreError is taken to mean the original setup was set back.
    if (restoreError.isEmpty())
        text << "is back.";
    else
        text << "could not be restored: " << restoreError;

    return text;
}

juce::String attemptsAsCsv (const RtlResults& columns, const std::vector<Attempt>& attempts)
{
    // Each line ends in CR LF, unlike the "\n" between the lines of RtlResults::toCsv.
    juce::String csv = columns.getRtlResultHeaderAsCsv() + "\r\n";

    for (const auto& attempt : attempts)
        csv << columns.rtlResultToCsv (&attempt.result) << "\r\n";

    return csv;
}

juce::String exportBaseName (juce::Time time)
{
    // createLegalFileName replaces characters a file name cannot hold; the timestamp format itself
    // uses no colons or slashes.
    return juce::File::createLegalFileName (AppInfo::name() + " Sweep " + time.formatted ("%Y%m%d_%H%M%S"));
}
} // namespace SettingsScan
