/*
 * Tests the scan's pure logic with no device involved. It covers turning a rate, size and repeat
 * selection into ordered steps, and judging each attempt's failure reason and whether it ends the
 * scan. It also covers folding attempts into per-setting points with minimum, median and maximum,
 * and the texts built from them: tooltips, table cells, summaries and CSV export. Most tests are
 * tables of cases run through one function, with the case name attached to each failure.
 */
#include "RtlTestSupport.h"
#include "SettingsScan.h"

#include <functional>

using namespace SettingsScan;

namespace
{
juce::String describe (const std::vector<Step>& steps)
{
    // Writes each step as "rate/size#repeat of repeats", with the rate rounded to a whole number,
    // so a whole step list compares as one string.
    juce::StringArray parts;

    for (const auto& step : steps)
        parts.add (juce::String (juce::roundToInt (step.sampleRate)) + "/" + juce::String (step.bufferSize) + "#" + juce::String (step.repeat) + "of" + juce::String (step.numRepeats));

    return parts.joinIntoString (" ");
}

//==============================================================================
struct StepsCase
{
    const char* name;
    juce::Array<double> rates;
    juce::Array<int> sizes;
    int repeats;
    const char* expected;
};

TEST (SettingsScanSteps, RatesThenSizesAscendingEachRepeatedInARow)
{
    // Steps sort by rate, then by size, and each setting's repeats run back to back. Duplicates
    // and values of zero or less are dropped, and a repeat count below one counts as one.
    const StepsCase cases[] = {
        { "one setting", { 48000.0 }, { 256 }, 1, "48000/256#1of1" },
        { "sorted by rate, then size, repeats together", { 96000.0, 44100.0 }, { 512, 64 }, 2, "44100/64#1of2 44100/64#2of2 44100/512#1of2 44100/512#2of2 96000/64#1of2 96000/64#2of2 96000/512#1of2 96000/512#2of2" },
        { "duplicates and non-positive values left out", { 48000.0, 48000.0, 0.0, -1.0 }, { 256, 0, 256, -64 }, 1, "48000/256#1of1" },
        { "no repeat count below one", { 48000.0 }, { 128 }, 0, "48000/128#1of1" },
        { "no rate ticked", {}, { 64, 128 }, 3, "" },
        { "no buffer size ticked", { 44100.0 }, {}, 3, "" },
    };

    for (const auto& c : cases)
    {
        const Selection selection { c.rates, c.sizes, c.repeats, true };
        EXPECT_EQ (describe (stepsFor (selection)), juce::String (c.expected)) << c.name;
        // `canRun` must agree with `stepsFor`: the run button is enabled exactly when the
        // selection yields at least one step.
        EXPECT_EQ (canRun (selection), juce::String (c.expected).isNotEmpty()) << c.name << ": run button enabled only with steps";
    }
}

TEST (SettingsScanSteps, RepeatCountStopsAtTen)
{
    // Asking for 25 repeats yields only 10 steps, and both the last repeat number and the count
    // stop at ten.
    const auto steps = stepsFor ({ { 48000.0 }, { 64 }, 25, true });
    ASSERT_EQ (steps.size(), 10u);
    EXPECT_EQ (steps.back().repeat, 10);
    EXPECT_EQ (steps.back().numRepeats, 10);
}

TEST (SettingsScanSteps, ThreeRatesFourSizesTwoRepeatsMakeTwentyFour)
{
    const auto steps = stepsFor ({ { 44100.0, 48000.0, 96000.0 }, { 64, 128, 256, 512 }, 2, true });
    EXPECT_EQ (steps.size(), 24u);
}

TEST (SettingsScanSteps, SetupForStepChangesOnlyRateAndSize)
{
    juce::AudioDeviceManager::AudioDeviceSetup original;
    original.outputDeviceName = "Out";
    original.inputDeviceName = "In";
    original.sampleRate = 44100.0;
    original.bufferSize = 512;
    original.inputChannels.setBit (1);
    original.outputChannels.setBit (0);
    original.useDefaultInputChannels = false;
    original.useDefaultOutputChannels = false;

    // Device names, channel bits and the default-channel flags must carry over untouched; only the
    // rate and buffer size take the step's values.
    const auto setup = setupForStep (original, { 96000.0, 64, 1, 1 });
    auto expected = original;
    expected.sampleRate = 96000.0;
    expected.bufferSize = 64;
    EXPECT_TRUE (setup == expected);
}

TEST (SettingsScanSteps, TextsNameTheSettingAndTheRepeat)
{
    const Step step { 48000.0, 256, 2, 3 };
    EXPECT_EQ (progressText (step), "48000 Hz, 256 samples, 2 of 3");

    const juce::Time start (2024, 4, 3, 14, 5, 9, 0, true);
    // `juce::Time` counts months from zero, so the month printed in the note is one higher than
    // the argument. Step index 4 counts from zero and appears as step 5.
    EXPECT_EQ (attemptNote (start, 4, 24, step), "Sweep 2024-05-03 14:05:09, step 5 of 24: 48000 Hz, 256 samples, 2 of 3");
}

//==============================================================================
struct SpreadCase
{
    std::vector<double> values;
    int count;
    double minimum, median, maximum;
};

TEST (SettingsScanStatistics, MinimumMedianMaximum)
{
    // With an even count the median is the mean of the two middle values: {900, 800} gives 850, 1
    // to 10 gives (5 + 6) / 2 = 5.5, and {5, 5, 5, 100} gives 5. An empty list gives zeros with a
    // count of 0.
    const SpreadCase cases[] = {
        { {}, 0, 0.0, 0.0, 0.0 },
        { { 768.0 }, 1, 768.0, 768.0, 768.0 },
        { { 900.0, 800.0 }, 2, 800.0, 850.0, 900.0 },
        { { 9.0, 1.0, 4.0 }, 3, 1.0, 4.0, 9.0 },
        { { 10.0, 1.0, 9.0, 2.0, 8.0, 3.0, 7.0, 4.0, 6.0, 5.0 }, 10, 1.0, 5.5, 10.0 },
        { { 5.0, 5.0, 5.0, 100.0 }, 4, 5.0, 5.0, 100.0 },
    };

    for (const auto& c : cases)
    {
        const auto spread = spreadOf (c.values);
        const auto label = ::testing::PrintToString (c.values);
        EXPECT_EQ (spread.count, c.count) << label;
        EXPECT_DOUBLE_EQ (spread.minimum, c.minimum) << label;
        EXPECT_DOUBLE_EQ (spread.median, c.median) << label;
        EXPECT_DOUBLE_EQ (spread.maximum, c.maximum) << label;
        EXPECT_DOUBLE_EQ (spread.range(), c.maximum - c.minimum) << label;
    }
}

//==============================================================================
RtlResult measured (double rate, int size, int latency, int reportedIn = 256, int reportedOut = 512)
{
    RtlResult r;
    r.deviceTypeName = "Fake Audio";
    r.deviceName = "Fake Loopback";
    r.sampleRateHz = rate;
    r.bufferSizeSamples = size;
    r.latencySamples = latency;
    // By default the reported input and output sum to 768, which matches the default measured
    // latency used in the judgement tests.
    r.deviceInputLatencySamples = reportedIn;
    r.deviceOutputLatencySamples = reportedOut;
    r.validMeasurement = true;
    return r;
}

Attempt attemptOf (Step step, RtlResult result, juce::String problem = {})
{
    return { step, std::move (result), std::move (problem) };
}

struct ReasonCase
{
    const char* name;
    std::function<void (Attempt&)> change;
    const char* reason;
};

TEST (SettingsScanJudgement, FirstFailingRuleGivesTheReason)
{
    // Every case starts from a valid 48000 Hz, 256 sample attempt measuring 768. The first rule
    // that fails names the reason, in this order: the runner's problem text, xrun, restart, stop,
    // device error, a different rate or size, then a missing signal.
    const ReasonCase cases[] = {
        { "valid measurement at the asked setting", [] (Attempt&) {}, "" },
        { "suspect but valid", [] (Attempt& a)
          { a.result.suspectResult = true; },
          "" },
        { "rate within rounding", [] (Attempt& a)
          { a.result.sampleRateHz = 47999.6; },
          "" },
        { "problem found by the runner", [] (Attempt& a)
          { a.problem = "the setup could not be applied: busy"; a.result.deviceError = true; },
          "the setup could not be applied: busy" },
        { "xrun before restart", [] (Attempt& a)
          { a.result.xRunOccurred = true; a.result.deviceRestarted = true; a.result.validMeasurement = false; },
          "buffer under/overrun" },
        { "restart", [] (Attempt& a)
          { a.result.deviceRestarted = true; a.result.validMeasurement = false; },
          "device restarted during the test" },
        { "stop", [] (Attempt& a)
          { a.result.deviceStopped = true; a.result.validMeasurement = false; },
          "device stopped during the test" },
        { "error", [] (Attempt& a)
          { a.result.deviceError = true; a.result.validMeasurement = false; },
          "device error during the test" },
        { "other buffer size", [] (Attempt& a)
          { a.result.bufferSizeSamples = 512; },
          "the device ran at 48000 Hz, 512 samples" },
        { "other rate", [] (Attempt& a)
          { a.result.sampleRateHz = 44100.0; },
          "the device ran at 44100 Hz, 256 samples" },
        { "signal not found", [] (Attempt& a)
          { a.result.validMeasurement = false; a.result.latencySamples = -1; },
          "test signal not detected" },
    };

    for (const auto& c : cases)
    {
        // `isValid` must hold exactly when `failureReason` is empty; a suspect result or a rate
        // within rounding, such as 47999.6, still counts as valid.
        auto attempt = attemptOf ({ 48000.0, 256, 1, 1 }, measured (48000.0, 256, 768));
        c.change (attempt);
        EXPECT_EQ (failureReason (attempt), juce::String (c.reason)) << c.name;
        EXPECT_EQ (isValid (attempt), juce::String (c.reason).isEmpty()) << c.name;
    }
}

TEST (SettingsScanJudgement, OnlyAStoppedOrFailedDeviceEndsTheScan)
{
    // A stopped or failed device, or a problem from the runner, ends the scan. A plain failed
    // measurement, xrun or restart does not. A refused setting with a problem text lets the scan
    // go on, unless the device also stopped.
    const std::pair<std::function<void (Attempt&)>, bool> cases[] = {
        { [] (Attempt&) {}, false },
        { [] (Attempt& a)
          { a.result.validMeasurement = false; },
          false },
        { [] (Attempt& a)
          { a.result.xRunOccurred = true; },
          false },
        { [] (Attempt& a)
          { a.result.deviceRestarted = true; },
          false },
        { [] (Attempt& a)
          { a.result.deviceStopped = true; },
          true },
        { [] (Attempt& a)
          { a.result.deviceError = true; },
          true },
        { [] (Attempt& a)
          { a.problem = "no audio"; },
          true },
        { [] (Attempt& a)
          {
              a.problem = "the JACK server refused a buffer size of 16384 samples";
              a.settingRefused = true;
          },
          false },
        { [] (Attempt& a)
          {
              a.settingRefused = true;
              a.result.deviceStopped = true;
          },
          true },
    };

    int i = 0;

    for (const auto& [change, ends] : cases)
    {
        auto attempt = attemptOf ({ 48000.0, 256, 1, 1 }, measured (48000.0, 256, 768));
        change (attempt);
        EXPECT_EQ (endsScan (attempt), ends) << "case " << i++;
    }
}

TEST (SettingsScanServer, OnlyAJackSelectionAwayFromTheServersSizeChangesIt)
{
    struct Case
    {
        const char* name;
        const char* typeName;
        juce::Array<int> sizes;
        bool changes;
    };

    // Changing the server's buffer size is reported only for JACK, and only when some ticked size
    // differs from the server's current 256. An empty selection, or any selection for ALSA,
    // reports no change.
    const Case cases[] = {
        { "the server's own size only", "JACK", { 256 }, false },
        { "another size", "JACK", { 512 }, true },
        { "the own size among others", "JACK", { 128, 256 }, true },
        { "nothing ticked", "JACK", {}, false },
        { "ALSA steps its own device", "ALSA", { 128, 512 }, false },
    };

    for (const auto& c : cases)
    {
        Selection selection;
        selection.sampleRates = { 48000.0 };
        selection.bufferSizes = c.sizes;
        EXPECT_EQ (changesServerBufferSize (selection, c.typeName, 256), c.changes) << c.name;
    }

    // The sizes offered for the server are the powers of two from 32 to 4096.
    EXPECT_EQ (serverBufferSizes(), juce::Array<int> ({ 32, 64, 128, 256, 512, 1024, 2048, 4096 }));
}

//==============================================================================
TEST (SettingsScanPoints, OnePointPerSettingFromItsValidAttempts)
{
    std::vector<Attempt> attempts;
    // Reported latency is input plus output: 128 + 256 = 384 for the first two repeats, and 128 +
    // 300 = 428 for the failed third.
    attempts.push_back (attemptOf ({ 48000.0, 128, 1, 3 }, measured (48000.0, 128, 400, 128, 256)));
    attempts.push_back (attemptOf ({ 48000.0, 128, 2, 3 }, measured (48000.0, 128, 420, 128, 256)));
    auto failed = measured (48000.0, 128, -1, 128, 300);
    failed.validMeasurement = false;
    attempts.push_back (attemptOf ({ 48000.0, 128, 3, 3 }, failed));
    auto suspect = measured (44100.0, 64, 9000, 64, 128);
    suspect.suspectResult = true;
    attempts.push_back (attemptOf ({ 44100.0, 64, 1, 1 }, suspect));
    attempts.push_back (attemptOf ({ 96000.0, 32, 1, 1 }, RtlResult(), "the setup could not be applied: no"));

    const auto points = pointsFor (attempts);
    // The three points follow the order in which their settings first appear among the attempts,
    // not sorted by rate.
    ASSERT_EQ (points.size(), 3u);

    const auto& first = points[0];
    EXPECT_EQ (first.sampleRate, 48000.0);
    EXPECT_EQ (first.bufferSize, 128);
    EXPECT_EQ (first.numAttempts, 3);
    EXPECT_EQ (first.measured.count, 2) << "the failed repeat does not count";
    EXPECT_DOUBLE_EQ (first.measured.minimum, 400.0);
    // Only the two valid repeats count: (400 + 420) / 2 = 410.
    EXPECT_DOUBLE_EQ (first.measured.median, 410.0);
    EXPECT_DOUBLE_EQ (first.measured.maximum, 420.0);
    EXPECT_EQ (first.reported.count, 3) << "a failed measurement still reports what the driver says";
    EXPECT_DOUBLE_EQ (first.reported.minimum, 384.0);
    EXPECT_DOUBLE_EQ (first.reported.maximum, 428.0);
    // 480 samples at this point's 48000 Hz is 10 ms.
    EXPECT_DOUBLE_EQ (first.toMs (480.0), 10.0);

    EXPECT_EQ (points[1].sampleRate, 44100.0);
    EXPECT_EQ (points[1].numSuspect, 1);
    EXPECT_EQ (points[1].measured.count, 1);

    // An attempt that never reached the device leaves a default result, so its point exists but
    // holds no values.
    EXPECT_EQ (points[2].measured.count, 0);
    EXPECT_EQ (points[2].reported.count, 0) << "a step that never reached the device reports nothing";

    const auto tip = pointTooltip (first);
    EXPECT_TRUE (tip.contains ("48000 Hz, 128 samples")) << tip;
    EXPECT_TRUE (tip.contains ("Valid: 2 of 3")) << tip;
    // 400, 410 and 420 samples at 48 kHz are 8.33, 8.54 and 8.75 ms; the 20 sample spread is 0.42
    // ms.
    EXPECT_TRUE (tip.contains ("8.33 / 8.54 / 8.75 ms")) << tip;
    EXPECT_TRUE (tip.contains ("Spread: 20 samples (0.42 ms)")) << tip;
    EXPECT_TRUE (tip.contains ("Repeat 3 failed: test signal not detected")) << tip;
}

TEST (SettingsScanPoints, TableCellsInColumnOrder)
{
    std::vector<Attempt> attempts;
    attempts.push_back (attemptOf ({ 48000.0, 256, 1, 2 }, measured (48000.0, 256, 864)));
    attempts.push_back (attemptOf ({ 48000.0, 256, 2, 2 }, measured (48000.0, 256, 960)));
    auto failed = measured (96000.0, 64, -1);
    failed.validMeasurement = false;
    attempts.push_back (attemptOf ({ 96000.0, 64, 1, 1 }, failed));

    const auto points = pointsFor (attempts);
    ASSERT_EQ (points.size(), 2u);
    EXPECT_EQ (pointColumnNames().size(), 8);
    // The columns are rate, size, reported ms, measured minimum / median / maximum ms, spread in
    // samples, and valid count. Reported 768 is 16 ms, the measurements 864, 912 (the median) and
    // 960 are 18, 19 and 20 ms, and 960 − 864 = 96.
    EXPECT_EQ (pointCells (points[0]), juce::StringArray ({ "48000", "256", "16.00", "18.00", "19.00", "20.00", "96", "2 of 2" }));
    // Reported 768 at 96000 Hz is 8 ms; with no valid measurement the measured columns show "-".
    EXPECT_EQ (pointCells (points[1]), juce::StringArray ({ "96000", "64", "8.00", "-", "-", "-", "-", "0 of 1" }));
}

//==============================================================================
TEST (SettingsScanSummary, CompletedScanWithEveryAttemptValid)
{
    std::vector<Attempt> attempts;
    attempts.push_back (attemptOf ({ 48000.0, 256, 1, 2 }, measured (48000.0, 256, 868)));
    attempts.push_back (attemptOf ({ 48000.0, 256, 2, 2 }, measured (48000.0, 256, 868)));

    EXPECT_EQ (summaryText (attempts, 2, Ending::completed, 48000.0, 256, {}),
               "Sweep finished: 2 of 2 attempts valid.\n\nThe original setup (48000 Hz, 256 samples) is back.");
}

TEST (SettingsScanSummary, NamesEachFailureAndTheRestore)
{
    std::vector<Attempt> attempts;
    attempts.push_back (attemptOf ({ 44100.0, 64, 1, 1 }, measured (44100.0, 64, 500)));
    auto xrun = measured (44100.0, 128, 600);
    xrun.xRunOccurred = true;
    attempts.push_back (attemptOf ({ 44100.0, 128, 1, 1 }, xrun));
    auto suspect = measured (44100.0, 256, 700);
    suspect.suspectResult = true;
    attempts.push_back (attemptOf ({ 44100.0, 256, 1, 1 }, suspect));
    auto error = measured (48000.0, 64, -1);
    error.deviceError = true;
    error.validMeasurement = false;
    attempts.push_back (attemptOf ({ 48000.0, 64, 1, 1 }, error));

    // Two of the four are valid (the plain one and the suspect one). Only the two failures are
    // listed, each numbered by its position plus one, and the restore error is quoted at the end.
    EXPECT_EQ (summaryText (attempts, 8, Ending::deviceFailed, 48000.0, 512, "device gone"),
               "Sweep ended by a device failure after 4 of 8 attempts: 2 valid. 1 of the valid ones is suspect.\n\n"
               "Failed:\n"
               "Step 2 (44100 Hz, 128 samples, 1 of 1): buffer under/overrun\n"
               "Step 4 (48000 Hz, 64 samples, 1 of 1): device error during the test\n\n"
               "The original setup (48000 Hz, 512 samples) could not be restored: device gone");

    EXPECT_TRUE (summaryText ({ attempts[0] }, 8, Ending::cancelled, 48000.0, 512, {}).startsWith ("Sweep cancelled after 1 of 8 attempts: 1 valid."));
}

//==============================================================================
TEST (SettingsScanExport, OneCsvLinePerAttemptInTheResultsFileFormat)
{
    rtltest::TemporaryFolder folder;
    // The results archive in the temporary folder supplies the CSV header and row format that the
    // export must match.
    RtlResults columns (folder.archive());

    std::vector<Attempt> attempts;
    auto first = measured (48000.0, 256, 868);
    // The comma and quotes in the notes check that the export goes through the results file's own
    // row formatting rather than joining fields itself.
    first.notes = "Sweep 1, step 1, \"quoted\"";
    attempts.push_back (attemptOf ({ 48000.0, 256, 1, 2 }, first));
    attempts.push_back (attemptOf ({ 48000.0, 256, 2, 2 }, measured (48000.0, 256, 870)));

    const auto csv = attemptsAsCsv (columns, attempts);
    EXPECT_TRUE (csv.endsWith ("\r\n"));
    // Every line, including the last, ends with CR LF, starting with the header.
    EXPECT_EQ (csv, columns.getRtlResultHeaderAsCsv() + "\r\n" + columns.rtlResultToCsv (&attempts[0].result) + "\r\n" + columns.rtlResultToCsv (&attempts[1].result) + "\r\n");

    // The month argument counts from zero, so it prints one higher; the base name ends with the
    // time as year, month and day, an underscore, then hours, minutes and seconds.
    EXPECT_EQ (exportBaseName (juce::Time (2024, 0, 2, 3, 4, 5, 0, true)), "Quorvel Sweep 20240102_030405");
}
} // namespace
