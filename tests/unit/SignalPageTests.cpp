/*
 * Checks the texts, the plot geometry and the behaviour of the page that shows a round-trip
 * latency measurement. SignalPage::summarise turns an RtlResult plus the sweep analysis details
 * into verdict, unreported and beyond-window texts, which are checked here, one case per outcome,
 * against fragments they must contain. SignalPlot's static helpers pick which recording samples
 * and correlation lags a view shows, and where they land in pixels. A fixture runs the real
 * SweepTester on a fake device whose loop lies outside the search window. It feeds each finished
 * measurement into a ResultIntake the page reads, to test the whole-recording search and saving
 * the recording.
 */
#include "FakeAudioDeviceType.h"
#include "LookAndFeel.h"
#include "RtlTestSupport.h"
#include "SignalPage.h"
#include "StubOpener.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
//==============================================================================
// The texts: one case per verdict, and the unreported part with what to do with it.
struct SummaryCase
{
    // Names the case in failure output through PrintTo.
    const char* what;
    // Edits the shared baseline result and details into this case's situation; an empty lambda
    // keeps the exact-as-reported baseline.
    std::function<void (RtlResult&, SweepAnalysis::Details&)> set;
    // Fragments that must appear in the verdict, unreported and beyond-window texts; an empty list
    // for either of the last two demands that text be empty.
    juce::StringArray verdictHas, unreportedHas, beyondHas;
};

void PrintTo (const SummaryCase& c, std::ostream* os) { *os << c.what; }

class SignalSummary : public testing::TestWithParam<SummaryCase>
{
};

TEST_P (SignalSummary, SaysTheVerdictItsReasonAndTheUnreportedPart)
{
    // Baseline: a valid measurement at 48 kHz whose 512 samples equal the 256 + 256 the device
    // reports, so nothing is unreported.
    RtlResult result;
    result.sampleRateHz = 48000.0;
    result.bufferSizeSamples = 256;
    result.deviceInputLatencySamples = 256;
    result.deviceOutputLatencySamples = 256;
    result.latencySamples = 512;
    result.validMeasurement = true;
    result.returnLevelDb = -6.0f;
    result.noiseFloorDb = -90.0f;

    SweepAnalysis::Details details;
    details.reportedRtl = 512;
    // 200 + 5 × 512 + 1 = 2761 lags for the reported 512.
    details.windowNumLags = 200 + 5 * 512 + 1;
    details.bestChannel = 0;
    details.channels.resize (1);
    details.channels[0].success = true;
    details.channels[0].search.numPeaks = 1;

    // Applied after the baseline, so each case changes only what it names.
    GetParam().set (result, details);
    const auto s = SignalPage::summarise (result, &details);

    for (const auto& part : GetParam().verdictHas)
        EXPECT_TRUE (s.verdict.contains (part)) << s.verdict << "\nwants: " << part;

    for (const auto& part : GetParam().unreportedHas)
        EXPECT_TRUE (s.unreported.contains (part)) << s.unreported << "\nwants: " << part;

    // Without expected fragments the text must be empty, so a case cannot pass by showing a part
    // it should not.
    if (GetParam().unreportedHas.isEmpty())
        EXPECT_TRUE (s.unreported.isEmpty()) << s.unreported;

    for (const auto& part : GetParam().beyondHas)
        EXPECT_TRUE (s.beyondWindow.contains (part)) << s.beyondWindow << "\nwants: " << part;

    if (GetParam().beyondHas.isEmpty())
        EXPECT_TRUE (s.beyondWindow.isEmpty()) << s.beyondWindow;
}

// Worked numbers: 612 measured against 512 reported leaves 100 samples, 100 / 48000 s = 2.08 ms,
// split 50 to input and 50 to output; 613 leaves 101, with the extra sample going to output; 500
// is 12 samples (0.25 ms) under the report; 4256 leaves 3744, split 1872 each. The final lambda
// names the instantiations case0, case1 and so on by index.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    SignalSummary,
    testing::Values (
        SummaryCase { "exact as reported", [] (RtlResult&, SweepAnalysis::Details&) {}, { "Valid:" }, { "reports the round trip exactly" }, {} },
        SummaryCase { "100 unreported samples", [] (RtlResult& r, SweepAnalysis::Details&)
                      { r.latencySamples = 612; },
                      { "Valid:" },
                      { "100 samples (2.08 ms)", "-I 50 -O 50", "systemic latency" },
                      {} },
        SummaryCase { "an odd number unreported splits with the larger half on the output", [] (RtlResult& r, SweepAnalysis::Details&)
                      { r.latencySamples = 613; },
                      {},
                      { "101 samples", "-I 50 -O 51" },
                      {} },
        SummaryCase { "less than reported", [] (RtlResult& r, SweepAnalysis::Details&)
                      { r.latencySamples = 500; r.suspectResult = true; },
                      { "Valid but suspect", "shorter than the round trip the driver reports" },
                      { "reports 12 samples (0.25 ms) more than was measured" },
                      {} },
        SummaryCase { "many peaks", [] (RtlResult& r, SweepAnalysis::Details& d)
                      { r.suspectResult = true; d.channels[0].search.numPeaks = 5; },
                      { "Valid but suspect", "5 lags correlate" },
                      { "exactly" },
                      {} },
        SummaryCase { "found beyond the window", [] (RtlResult& r, SweepAnalysis::Details&)
                      { r.latencySamples = 4256; r.suspectResult = true; r.notes = SweepAnalysis::wholeRecordingNote; },
                      { "Valid but suspect", "beyond the search window", "more than 1.25 times" },
                      { "3744 samples", "-I 1872 -O 1872" },
                      {} },
        SummaryCase { "a slip nobody reported", [] (RtlResult& r, SweepAnalysis::Details& d)
                      { r.validMeasurement = false; r.xRunOccurred = true; r.latencySamples = -1; d.slip = SlipDetection::Slip {}; },
                      { "Not valid", "dropped or repeated a sample" },
                      {},
                      {} },
        SummaryCase { "a reported xrun", [] (RtlResult& r, SweepAnalysis::Details&)
                      { r.validMeasurement = false; r.xRunOccurred = true; r.latencySamples = -1; },
                      { "Not valid", "under- or overrun" },
                      {},
                      {} },
        SummaryCase { "a restart outranks an xrun", [] (RtlResult& r, SweepAnalysis::Details&)
                      { r.validMeasurement = false; r.xRunOccurred = true; r.deviceRestarted = true; r.latencySamples = -1; },
                      { "Not valid", "restarted" },
                      {},
                      {} },
        SummaryCase { "no signal, a clean return beyond the window", [] (RtlResult& r, SweepAnalysis::Details& d)
                      { r.validMeasurement = false; r.latencySamples = -1; d.channels[0].success = false; d.returnBeyondWindow = 4256; },
                      { "Not valid", "no input returned the pattern" },
                      {},
                      { "4256 samples", "ends at 2759", "Search the whole recording" } }),
    [] (const auto& info)
    { return "case" + std::to_string (info.index); });

//==============================================================================
// The drawing's geometry: which samples and lags a view shows and where they land.
SweepAnalysis::Details detailsWithPeakAt (int peakIndex, int numLags, bool success = true)
{
    // patternStart 12000 is where the pattern sits in the recording, so the recording spans in the
    // cases below are offset by it.
    SweepAnalysis::Details d;
    d.patternStart = 12000;
    d.reportedRtl = 512;
    d.numLags = numLags;
    d.windowNumLags = numLags;
    d.bestChannel = 0;
    d.channels.resize (1);
    d.channels[0].success = success;
    d.channels[0].search.peakIndex = peakIndex;
    return d;
}

TEST (SignalPlotGeometry, ViewsShowTheReturnedPatternOrEverything)
{
    using View = SignalPlot::View;
    using Span = SignalPlot::Span;

    // With 200 samples of padding, a peak at lag 613 gives a recording span from 12000 + 613 - 200
    // = 12413 over 600 samples, and a lag span of 150 lags on each side, 463 to 763. A peak at lag
    // 20 clips to lags 0..170 (171 lags), and one at 2760 to 2610..2760 in a 2761-lag window. In a
    // 48200-sample recording, a span starting at 47900 keeps only 300 samples. Without a peak the
    // view centres on lag 513, one past the reported 512.
    const struct
    {
        const char* what;
        SweepAnalysis::Details details;
        View view;
        int recordingLength;
        Span recording, lags;
    } cases[] = {
        { "around a peak in the middle", detailsWithPeakAt (613, 2761), View::aroundPeak, 48200, { 12000 + 613 - 200, 600 }, { 613 - 150, 301 } },
        { "a peak near lag 0 clips at the first lag", detailsWithPeakAt (20, 2761), View::aroundPeak, 48200, { 12000 + 20 - 200, 600 }, { 0, 171 } },
        { "a peak at the window's end clips at the last lag", detailsWithPeakAt (2760, 2761), View::aroundPeak, 48200, { 12000 + 2760 - 200, 600 }, { 2610, 151 } },
        { "a return at the recording's end clips there", detailsWithPeakAt (36100, 36201), View::aroundPeak, 48200, { 12000 + 36100 - 200, 300 }, { 35950, 251 } },
        { "no peak: centred on the reported round trip", detailsWithPeakAt (-1, 2761, false), View::aroundPeak, 48200, { 12000 + 513 - 200, 600 }, { 513 - 150, 301 } },
        { "the whole recording", detailsWithPeakAt (613, 2761), View::wholeRecording, 48200, { 0, 48200 }, { 0, 2761 } },
    };

    for (const auto& c : cases)
    {
        const auto recording = SignalPlot::recordingSpan (c.details, c.view, c.recordingLength, 200);
        const auto lags = SignalPlot::lagSpan (c.details, c.view);
        EXPECT_EQ (recording.first, c.recording.first) << c.what;
        EXPECT_EQ (recording.count, c.recording.count) << c.what;
        EXPECT_EQ (lags.first, c.lags.first) << c.what;
        EXPECT_EQ (lags.count, c.lags.count) << c.what;
    }

    // focusLag gives 4256 for returnBeyondWindow 4255, the same one-past offset the fixture test
    // sees as roundTrip + 1.
    auto beyond = detailsWithPeakAt (-1, 2761, false);
    beyond.returnBeyondWindow = 4255;
    EXPECT_EQ (SignalPlot::focusLag (beyond), 4256) << "a return found beyond the window is where the eye goes";
}

TEST (SignalPlotGeometry, SamplesAndValuesMapOntoTheArea)
{
    // The area starts at x 10, y 20 and is 400 by 100, so its vertical centre is y 70.
    const juce::Rectangle<float> area (10.0f, 20.0f, 400.0f, 100.0f);
    const SignalPlot::Span span { 1000, 200 };

    // The span's 200 samples fill 400 pixels: sample 1100 lies half way, at x 210, and 1200, one
    // past the last sample, lands on the right edge at 410.
    EXPECT_FLOAT_EQ (SignalPlot::xFor (area, span, 1000), 10.0f);
    EXPECT_FLOAT_EQ (SignalPlot::xFor (area, span, 1100), 210.0f);
    EXPECT_FLOAT_EQ (SignalPlot::xFor (area, span, 1200), 410.0f);

    // With a scale of 0.5 the value 0.5 reaches the top edge, -0.25 lies a quarter height below
    // centre at 95, and 2.0 is clamped to the top rather than drawn outside the area.
    EXPECT_FLOAT_EQ (SignalPlot::yForSigned (area, 0.0f, 0.5f), 70.0f);
    EXPECT_FLOAT_EQ (SignalPlot::yForSigned (area, 0.5f, 0.5f), 20.0f);
    EXPECT_FLOAT_EQ (SignalPlot::yForSigned (area, -0.25f, 0.5f), 95.0f);
    EXPECT_FLOAT_EQ (SignalPlot::yForSigned (area, 2.0f, 0.5f), 20.0f) << "clipped at the top";
}

//==============================================================================
/** The page on a fake device whose loop lies far beyond the window its reported latency
    gives, with an intake that takes the engine's results as the window's does. */
class SignalPageOnALoop : public testing::Test,
                          private juce::ChangeListener
{
protected:
    // Loop delay in samples on the fake device; with both reported latencies zero, the round trip
    // lies far past the window those reports give.
    static constexpr int loopDelay = 1500;

    // The fake device's loop adds one period to its delay.
    static constexpr int roundTrip = loopDelay + 256;

    // Registers the fake device type before SetUp asks the manager for default devices, so the
    // fake one is found; it offers only 48 kHz and 256 samples.
    SignalPageOnALoop()
    {
        rig::FakeDeviceSettings device;
        device.sampleRates = { 48000.0 };
        device.bufferSizes = { 256 };
        device.defaultSampleRate = 48000.0;
        device.defaultBufferSize = 256;
        device.speed = 4.0;
        device.figuresAtOpen = [] (double, int, int)
        {
            rig::FakeOpenFigures figures;
            figures.reportedInputLatency = 0;
            figures.reportedOutputLatency = 0;
            figures.loopDelay = loopDelay;
            return figures;
        };
        manager.addAudioDeviceType (std::make_unique<rig::FakeAudioDeviceType> ("Fake Audio", std::vector<rig::FakeDeviceSettings> { device }));
    }

    void SetUp() override
    {
        // Set as the default before the page is built, so the page draws with it; it is reset in
        // TearDown before lookAndFeel is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // An empty string means the devices opened; a failure stops the test here instead of
        // letting it wait for results that never come.
        ASSERT_EQ (manager.initialiseWithDefaultDevices (2, 1), "");
        manager.addAudioCallback (&engine);
        engine.addChangeListener (this);
        // The settings set is passed so the page keeps, and later reads back, the whole-recording
        // choice.
        page = std::make_unique<SignalPage> (engine, intake, fileOpener, &settings);
        page->setSize (838, 497);
    }

    void TearDown() override
    {
        // The page goes first because it holds references to engine and intake; then the listener
        // and callback are removed before the device closes.
        page = nullptr;
        engine.removeChangeListener (this);
        manager.removeAudioCallback (&engine);
        manager.closeAudioDevice();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Runs on the message thread when the engine broadcasts a change, and hands its latest result
    // and details to the intake, which adds the row that measure() waits for.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { intake.measurementEnded (engine.getLatestResult(), engine.getLatestDetails()); }

    RtlResult measure()
    {
        // Counts rows first, because a new row is the sign the measurement finished. The callback
        // only fires through the message loop pumped here in 10 ms slices, with 20000 as the
        // waitUntil limit.
        const auto before = results.rows.size();
        engine.startMeasurement();
        rig::waitUntil ([&]
                        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            return results.rows.size() > before; },
                        20000);
        return page->getShownResult();
    }

    // Declaration order is construction order: engine needs manager, results needs folder, and
    // intake needs results and folder; page is declared last, so it is destroyed first.
    Gui::RtlLookAndFeel lookAndFeel;
    juce::AudioDeviceManager manager;
    SweepTester engine { manager };
    rtltest::TemporaryFolder folder;
    RtlResults results { folder.archive() };
    ResultIntake intake { results, std::make_unique<juce::FileLogger> (folder.path().getChildFile ("results.txt"), "results") };
    StubOpener opener;
    FileOpener fileOpener;
    juce::PropertySet settings;
    std::unique_ptr<SignalPage> page;
};

TEST_F (SignalPageOnALoop, BeforeTheFirstMeasurementThereIsNothingToShowOrSave)
{
    // Before any result the page has no rows, saves no file (an empty File), says so in its status
    // and opens nothing.
    EXPECT_EQ (page->shownSummary().measured, SignalPage::nothingYet);
    EXPECT_EQ (page->getNumChannelRows(), 0);
    EXPECT_EQ (page->saveRecording (juce::Time::getCurrentTime()), juce::File());
    EXPECT_TRUE (page->getStatusText().contains ("recorded nothing")) << page->getStatusText();
    EXPECT_TRUE (opener.nothingStarted());
}

TEST_F (SignalPageOnALoop, AReturnBeyondTheWindowIsNamedThenMeasuredWithTheWholeRecordingSearched)
{
    ASSERT_FALSE (page->getSearchWholeRecording()) << "off unless the user asks";

    // The first run searches only the window given by the zero reported latencies and misses the
    // 1756-sample return, yet names it in the beyond-window text.
    const auto missed = measure();
    EXPECT_FALSE (missed.validMeasurement);
    EXPECT_TRUE (page->shownSummary().beyondWindow.contains (juce::String (roundTrip) + " samples")) << page->shownSummary().beyondWindow;
    EXPECT_EQ (page->getNumChannelRows(), 2);
    EXPECT_EQ (page->channelCell (0, 7), "no");

    // The click's effects arrive through the message loop, which is pumped before the engine and
    // the stored setting are checked.
    page->getButton (SignalPage::Control::wholeRecording).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (engine.getSearchWholeRecording());
    EXPECT_TRUE (settings.getBoolValue (SignalPage::wholeRecordingKey, false)) << "kept for the next start";

    // The second run searches the whole recording and finds the exact round trip, marked suspect
    // and carrying the whole-recording note. The beyond-window text goes empty because the return
    // is now measured.
    const auto found = measure();
    EXPECT_TRUE (found.validMeasurement);
    EXPECT_TRUE (found.suspectResult);
    EXPECT_EQ (found.latencySamples, roundTrip);
    EXPECT_TRUE (found.notes.contains (SweepAnalysis::wholeRecordingNote)) << found.notes;
    EXPECT_TRUE (page->shownSummary().beyondWindow.isEmpty());
    EXPECT_EQ (page->channelCell (0, 2), juce::String (roundTrip));
    EXPECT_EQ (page->channelCell (0, 7), "yes");
    EXPECT_EQ (SignalPlot::focusLag (*page->getShownDetails()), roundTrip + 1);

    // The next start reads the choice back and hands it to the engine.
    page = nullptr;
    // Reset, so that only the new page's reading of settings can turn the engine's search back on.
    engine.setSearchWholeRecording (false);
    page = std::make_unique<SignalPage> (engine, intake, fileOpener, &settings);
    EXPECT_TRUE (page->getSearchWholeRecording());
    EXPECT_TRUE (engine.getSearchWholeRecording());
}

TEST_F (SignalPageOnALoop, SavedRecordingReadsBackAsTheRecordingThenTheTestSignal)
{
    measure();
    const auto details = page->getShownDetails();
    ASSERT_NE (details, nullptr);
    ASSERT_NE (details->audio, nullptr);
    const auto& audio = *details->audio;

    // Saving at a fixed time puts the file in the results folder and shows its name in the status.
    const auto file = page->saveRecording (juce::Time (2026, 11, 13, 15, 4, 5));
    ASSERT_TRUE (file.existsAsFile()) << page->getStatusText();
    EXPECT_EQ (file.getParentDirectory(), folder.path()) << "beside the results file";
    EXPECT_TRUE (page->getStatusText().contains (file.getFileName())) << page->getStatusText();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // One channel more than recorded: the test signal's first channel is written after the
    // recording channels.
    EXPECT_EQ ((int) reader->numChannels, audio.recording.getNumChannels() + 1);
    EXPECT_EQ ((int) reader->lengthInSamples, audio.recording.getNumSamples());

    juce::AudioBuffer<float> back ((int) reader->numChannels, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&back, 0, back.getNumSamples(), 0, true, true));

    for (int ch = 0; ch < back.getNumChannels(); ++ch)
    {
        const auto* expected = ch < audio.recording.getNumChannels() ? audio.recording.getReadPointer (ch) : audio.testSignal.getReadPointer (0);
        // memcmp demands that each channel read back bit for bit, so the file must keep the float
        // samples unchanged.
        EXPECT_EQ (std::memcmp (back.getReadPointer (ch), expected, sizeof (float) * (size_t) back.getNumSamples()), 0) << "channel " << ch;
    }

    // Saving opens the results folder once through the stub, which records that start.
    const auto starts = opener.starts();
    ASSERT_EQ (starts.size(), 1u);
    EXPECT_EQ (starts[0][0], folder.path().getFullPathName()) << "the folder is opened";
}
} // namespace
