#pragma once

#include "RtlTypes.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <optional>
#include <vector>

/** A settings scan measures the round trip at every ticked sample rate and buffer size,
    a number of times each, so that one run shows how the latency follows the buffer size and
    whether the device lands on the same figure at every open. These are its rules, as
    functions over plain values: the runner applies them to a device, the page to the screen. */
namespace SettingsScan
{
inline constexpr int minRepeats = 1;
inline constexpr int maxRepeats = 10;

/** What the user ticked on the page. */
struct Selection
{
    juce::Array<double> sampleRates;
    juce::Array<int> bufferSizes;
    int repeats = 1;
    bool reopenBetweenRepeats = true;
};

/** One attempt of the scan: a setting and which of its repeats this is (1-based). */
struct Step
{
    double sampleRate = 0.0;
    int bufferSize = 0;
    int repeat = 1;
    int numRepeats = 1;

    bool sameSetting (const Step& other) const noexcept;
};

/** Rates ascending, and within each rate the buffer sizes ascending, each setting repeated
    in a row: the device changes rate as seldom as it can. Duplicates and values of 0 or less
    are left out; the repeat count is kept within minRepeats … maxRepeats. */
std::vector<Step> stepsFor (const Selection& selection);

/** A scan needs at least one rate and one buffer size. */
bool canRun (const Selection& selection);

/** The setup that measures a step: the original device and channels, the step's rate and size. */
juce::AudioDeviceManager::AudioDeviceSetup setupForStep (const juce::AudioDeviceManager::AudioDeviceSetup& original, const Step& step);

//==============================================================================
/** A JACK server runs at one rate and one size, which JUCE's device offers as its only ones.
    The size can be changed on the running server by any client, so a sweep there steps the
    server; the rate cannot. */
bool stepsServerBufferSize (const juce::String& deviceTypeName);

/** The sizes offered for a server: no JACK call lists the ones it accepts. */
juce::Array<int> serverBufferSizes();

/** Whether running the selection would change the server's size away from the current one,
    which every program on that server would then run at. */
bool changesServerBufferSize (const Selection& selection, const juce::String& deviceTypeName, int currentBufferSize);

/** The OK/Cancel question asked before the first change of a server's size. */
juce::String serverChangeTitle();
juce::String serverChangeQuestion (int originalBufferSize);

/** What the page says instead of offering rates on such a server. */
juce::String fixedRateNote (double sampleRate);

//==============================================================================
/** "48000 Hz, 256 samples". */
juce::String settingText (double sampleRate, int bufferSize);

/** "48000 Hz, 256 samples, 2 of 3": what the progress bar shows while a step runs. */
juce::String progressText (const Step& step);

/** The note that ties a row of the results table to its scan and step. */
juce::String attemptNote (juce::Time scanStart, int stepIndex, int numSteps, const Step& step);

//==============================================================================
/** A step and what came of it. `problem` holds a failure found outside the engine (the setup
    could not be applied, the device delivered no audio); empty when the engine measured. */
struct Attempt
{
    Step step;
    RtlResult result;
    juce::String problem;

    /** The step's setting was refused (a server that does not take that size): the row is
        flagged, but the device is as good as before and the scan goes on. */
    bool settingRefused = false;
};

/** Why an attempt does not count, or an empty text when it does. A measurement taken at
    another setting than the step asked for does not count for that step. */
juce::String failureReason (const Attempt& attempt);

bool isValid (const Attempt& attempt);

/** Attempts after which the device cannot be trusted to carry on: it stopped, failed or
    could not be set up. A refused setting is not one of them. */
bool endsScan (const Attempt& attempt);

//==============================================================================
/** Order statistics of one setting's valid figures. */
struct Spread
{
    int count = 0;
    double minimum = 0.0;
    double median = 0.0;
    double maximum = 0.0;

    double range() const noexcept { return maximum - minimum; }
};

/** Minimum, median (the mean of the middle two for an even count) and maximum; all 0 with a
    count of 0 for no values. */
Spread spreadOf (std::vector<double> values);

/** Everything the plot and the points table show for one setting. Latencies in samples. */
struct Point
{
    double sampleRate = 0.0;
    int bufferSize = 0;
    int numAttempts = 0;
    int numSuspect = 0;
    Spread measured;
    Spread reported;

    /** Samples to milliseconds at this point's rate. */
    double toMs (double samples) const noexcept;

    std::vector<const Attempt*> attempts;
};

/** One point per setting, in the order the settings were first attempted. The pointers refer
    into `attempts`, which must outlive the points. */
std::vector<Point> pointsFor (const std::vector<Attempt>& attempts);

/** The points table's and the tooltip's figures. */
juce::String formatMs (double milliseconds);
juce::String pointTooltip (const Point& point);

/** The points table's column captions, and one point's cells in the same order: rate, buffer
    size, reported, measured minimum, median and maximum (ms), spread (samples), valid count. */
juce::StringArray pointColumnNames();
juce::StringArray pointCells (const Point& point);

//==============================================================================
enum class Ending
{
    completed,
    cancelled,
    deviceFailed
};

/** The summary shown once a scan has ended: how many attempts were valid, which failed and
    why, and whether the original setup is back. */
juce::String summaryText (const std::vector<Attempt>& attempts,
                          int numSteps,
                          Ending ending,
                          double originalSampleRate,
                          int originalBufferSize,
                          const juce::String& restoreError);

/** Every attempt's row as CSV, in the results file's format: the header line, then one line
    per attempt, each ended by CR LF as the results file's lines are. */
juce::String attemptsAsCsv (const RtlResults& columns, const std::vector<Attempt>& attempts);

/** The exported files' names for the given local time, without folder. */
juce::String exportBaseName (juce::Time time);
} // namespace SettingsScan
