/*
 * Shows the last measurement the intake announces: a written summary of the round trip, its levels
 * and verdict, a signal plot, and a table with one row per analysed input channel.
 * measurementTaken replaces the shown result and details, rebuilds the summary through summarise,
 * hands the details to the plot and to the table model, and clears the status line; paint then
 * lays the summary lines out as wrapped text. The whole-recording search setting is read from the
 * property set at construction, pushed to the engine, and written back on each change.
 * saveRecording writes the shown details' audio beside the results file. The page registers with
 * the intake in its constructor and unregisters in its destructor, so the intake must outlive it.
 */
#include "SignalPage.h"

#include "AppInfo.h"
#include "LookAndFeel.h"
#include "RecordingWriter.h"
#include "WindowLayout.h"

#include <limits>

namespace
{
// Column ids start at 1 because a JUCE table header does not take 0 as a column id; cellText and
// paintCell switch on these.
enum ChannelColumn
{
    nameColumn = 1,
    latencyColumn,
    peakColumn,
    peaksColumn,
    returnColumn,
    noiseColumn,
    successColumn
};

// Example: 480 samples at 48000 Hz gives "480 samples (10.00 ms)"; a rate of zero or below leaves
// the milliseconds out rather than dividing by it.
juce::String samplesAndMs (juce::int64 samples, double sampleRate)
{
    auto text = juce::String (samples) + " samples";

    if (sampleRate > 0.0)
        text << " (" << juce::String ((double) samples * 1000.0 / sampleRate, 2) << " ms)";

    return text;
}

// A level at or below its threshold counts as not measured and shows "--"; with a threshold of
// -100, -12.34 shows "-12.3 dB".
juce::String level (float db, float notMeasuredBelow)
{
    return db > notMeasuredBelow ? juce::String (db, 1) + " dB" : juce::String ("--");
}

/** Why a valid figure is suspect, in words: the judgement's own rules. */
juce::StringArray suspicions (const RtlResult& result, const SweepAnalysis::Details* details)
{
    const SweepAnalysis::Constants constants;
    // The best channel index is checked against the channel count, so an index outside it yields
    // no best channel and a peak count of 0; a channel whose search failed also gives 0.
    const auto haveChannel = details != nullptr && juce::isPositiveAndBelow (details->bestChannel, (int) details->channels.size());
    const auto* best = haveChannel ? &details->channels[(size_t) details->bestChannel] : nullptr;
    const auto peaks = best != nullptr && best->success ? best->search.numPeaks : 0;
    // Without details the reported round trip comes from the result as a 64-bit value, clamped
    // into int range so the narrowing cast cannot wrap.
    const auto reported = details != nullptr ? details->reportedRtl
                                             : (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), reportedRoundTrip (result));
    const auto found = SweepAnalysis::suspicionsOf (result.latencySamples, reported, peaks, constants);
    juce::StringArray reasons;

    if (found.shorterThanReported)
        reasons.add ("it is shorter than the round trip the driver reports");

    if (found.longerThanTrusted)
        reasons.add ("it is more than " + juce::String (constants.highestTrustedRtlFactor) + " times the round trip the driver reports");

    if (found.manyPeaks)
        reasons.add (juce::String (peaks) + " lags correlate almost as strongly as the peak");

    // This reason comes from the note text the analysis adds, not from suspicionsOf.
    if (result.notes.contains (SweepAnalysis::wholeRecordingNote))
        reasons.add ("it was found beyond the search window");

    return reasons;
}
} // namespace

SignalPage::SignalPage (SweepTester& engineToUse, ResultIntake& intakeToUse, FileOpener& opener, juce::PropertySet* settingsToUse)
    : engine (engineToUse)
    , intake (intakeToUse)
    , fileOpener (opener)
    , settings (settingsToUse)
{
    // Until the first measurement arrives the summary holds only this placeholder line.
    summary.measured = nothingYet;

    addAndMakeVisible (wholeRecordingToggle);
    wholeRecordingToggle.setColour (juce::ToggleButton::textColourId, findColour (Gui::controlOnPageColourId));
    wholeRecordingToggle.setTooltip ("Search every lag of the recording instead of the window the driver's reported latency gives. "
                                     "A figure found beyond that window is marked suspect. Applies from the next measurement.");
    // The click goes through setSearchWholeRecording, so the engine and the stored setting follow
    // it.
    wholeRecordingToggle.onClick = [this]
    { setSearchWholeRecording (wholeRecordingToggle.getToggleState()); };

    addAndMakeVisible (viewChoice);
    viewChoice.addItem ("Around the peak", 1);
    viewChoice.addItem ("Whole recording", 2);
    // Set without notification, so the plot's view is not changed during construction.
    viewChoice.setSelectedId (1, juce::dontSendNotification);
    viewChoice.onChange = [this]
    { plot.setView (viewChoice.getSelectedId() == 2 ? SignalPlot::View::wholeRecording : SignalPlot::View::aroundPeak); };

    addAndMakeVisible (saveButton);
    saveButton.setTooltip ("Save the last measurement's recording as a WAV file beside the results file, the test signal as its last channel");
    saveButton.onClick = [this]
    { saveRecording (juce::Time::getCurrentTime()); };

    addAndMakeVisible (statusLabel);
    statusLabel.setColour (juce::Label::textColourId, findColour (Gui::controlOnPageColourId));

    addAndMakeVisible (plot);

    // The model reaches back to the page for its colours; its paint methods draw nothing while
    // owner is null.
    channelsModel.owner = this;
    channelsTable.setModel (&channelsModel);
    auto& header = channelsTable.getHeader();
    const auto columnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
    // Each column: default width, 40 pixels minimum, -1 for no maximum.
    header.addColumn ("Input", nameColumn, 210, 40, -1, columnFlags);
    header.addColumn ("Latency", latencyColumn, 90, 40, -1, columnFlags);
    header.addColumn ("Peak", peakColumn, 80, 40, -1, columnFlags);
    header.addColumn ("Peaks", peaksColumn, 60, 40, -1, columnFlags);
    header.addColumn ("Return level", returnColumn, 100, 40, -1, columnFlags);
    header.addColumn ("Noise floor", noiseColumn, 100, 40, -1, columnFlags);
    header.addColumn ("Success", successColumn, 70, 40, -1, columnFlags);
    channelsTable.setRowHeight (WindowLayout::tableRowHeight);
    channelsTable.setHeaderHeight (22);
    channelsTable.setColour (juce::ListBox::backgroundColourId, findColour (Gui::tableBackgroundColourId));
    addAndMakeVisible (channelsTable);

    // Without a property set the toggle starts off; the engine is set directly, so the stored
    // value is not rewritten at start-up.
    const auto on = settings != nullptr && settings->getBoolValue (wholeRecordingKey, false);
    wholeRecordingToggle.setToggleState (on, juce::dontSendNotification);
    engine.setSearchWholeRecording (on);

    // Registered last, once every control that measurementTaken touches exists.
    intake.addListener (this);
}

SignalPage::~SignalPage()
{
    intake.removeListener (this);
}

void SignalPage::setSearchWholeRecording (bool on)
{
    // Without notification, so setting the state here does not call onClick and loop back into
    // this method.
    wholeRecordingToggle.setToggleState (on, juce::dontSendNotification);
    engine.setSearchWholeRecording (on);

    if (settings != nullptr)
        settings->setValue (wholeRecordingKey, on);
}

bool SignalPage::getSearchWholeRecording() const
{
    return wholeRecordingToggle.getToggleState();
}

void SignalPage::setView (SignalPlot::View view)
{
    // Synchronous, so onChange has changed the plot's view before this returns.
    viewChoice.setSelectedId (view == SignalPlot::View::wholeRecording ? 2 : 1, juce::sendNotificationSync);
}

juce::Button& SignalPage::getButton (Control control)
{
    // The cast gives both branches of the conditional one common reference type.
    return control == Control::wholeRecording ? static_cast<juce::Button&> (wholeRecordingToggle) : saveButton;
}

// The shared pointer to the details keeps the recorded audio alive for saveRecording; the plot
// keeps whatever view it has.
void SignalPage::measurementTaken (const RtlResult& result, const std::shared_ptr<const SweepAnalysis::Details>& details, bool)
{
    shownResult = result;
    shownDetails = details;
    summary = summarise (result, details.get());
    plot.show (details, plot.getView());
    channelsModel.details = details;
    channelsTable.updateContent();
    // An earlier save message refers to the earlier recording, so it is cleared.
    statusLabel.setText ({}, juce::dontSendNotification);
    repaint();
}

//==============================================================================
SignalPage::Summary SignalPage::summarise (const RtlResult& result, const SweepAnalysis::Details* details)
{
    Summary s;
    const auto rate = result.sampleRateHz;
    const auto reported = reportedRoundTrip (result);
    const auto setting = " at " + juce::String (rate, 0) + " Hz, buffer " + juce::String (result.bufferSizeSamples) + " samples; the driver reports " + samplesAndMs (reported, rate) + ".";

    // A negative latency means no round trip was found; the setting and reported figure are shown
    // either way.
    s.measured = result.latencySamples >= 0 ? "Measured round trip: " + samplesAndMs (result.latencySamples, rate) + setting
                                            : "No round trip measured" + setting;

    s.levels = "Return level " + level (result.returnLevelDb, (float) LevelNotMeasured::lowestShownReturnLevelDb)
               + ", noise floor " + level (result.noiseFloorDb, (float) LevelNotMeasured::noiseFloorShownAboveDb) + ".";

    // The first matching case wins: device restart, stop and error come before an xrun, which
    // comes before an analysis failure, so a restarted run that also had an xrun reads as
    // restarted.
    if (result.deviceRestarted)
        s.verdict = "Not valid: the device was restarted during the measurement.";
    else if (result.deviceStopped)
        s.verdict = "Not valid: the device was stopped during the measurement.";
    else if (result.deviceError)
        s.verdict = "Not valid: the device reported an error during the measurement.";
    else if (result.xRunOccurred)
        s.verdict = details != nullptr && details->slip.has_value()
                        ? "Not valid: the loop dropped or repeated a sample while the pattern came back, and nobody reported it."
                        : "Not valid: the device reported a buffer under- or overrun during the measurement.";
    else if (! result.validMeasurement)
        s.verdict = details == nullptr || details->channels.empty()
                        ? "Not valid: nothing was recorded to analyse."
                        : "Not valid: no input returned the pattern clearly above its noise, as one strong correlation peak inside the search window.";
    else if (result.suspectResult)
        s.verdict = "Valid but suspect: " + suspicions (result, details).joinIntoString ("; ") + ".";
    else
        s.verdict = "Valid: one clear peak, close to what the driver reports.";

    if (result.validMeasurement && result.latencySamples >= 0)
    {
        // Example: measured 1000 and reported 880 give 120 unreported, suggested as -I 60 -O 60;
        // for 121 it is -I 60 -O 61, the odd sample going to the output.
        const auto unreported = (juce::int64) result.latencySamples - reported;

        if (unreported > 0)
            s.unreported = "Not reported by the driver: " + samplesAndMs (unreported, rate) + ". On JACK, give the server -I " + juce::String (unreported / 2) + " -O " + juce::String (unreported - unreported / 2) + " (half each) to include it; in a DAW, enter it as the systemic latency or recording offset.";
        else if (unreported < 0)
            s.unreported = "The driver reports " + samplesAndMs (-unreported, rate) + " more than was measured.";
        else
            s.unreported = "The driver reports the round trip exactly.";
    }

    // Only when the analysis found a clean return outside the window it searched.
    if (details != nullptr && details->returnBeyondWindow.has_value())
        s.beyondWindow = "A clean return lies at " + juce::String (*details->returnBeyondWindow) + " samples, beyond the search window, which ends at " + juce::String (SweepAnalysis::lastWindowLatency (*details)) + ": switch on \"Search the whole recording\" and measure again.";

    return s;
}

//==============================================================================
juce::File SignalPage::saveRecording (juce::Time when)
{
    const auto* audio = shownDetails != nullptr ? shownDetails->audio.get() : nullptr;

    // Missing details, missing audio and an empty buffer all end with a status message and an
    // empty File.
    if (audio == nullptr || audio->recording.getNumSamples() == 0 || audio->recording.getNumChannels() == 0)
    {
        statusLabel.setText ("The last measurement recorded nothing: there is no recording to save.", juce::dontSendNotification);
        return {};
    }

    // Beside the results file; without one (it could not be opened), in the program's folder.
    const auto resultsFile = intake.getResultsFile();
    // A default File stands for no results file.
    const auto folder = resultsFile != juce::File() ? resultsFile.getParentDirectory() : AppInfo::programFolder();
    const auto file = RecordingWriter::fileFor (folder, when);
    const auto error = RecordingWriter::write (file, *audio);

    if (error.isNotEmpty())
    {
        statusLabel.setText (error, juce::dontSendNotification);
        return {};
    }

    statusLabel.setText ("Saved \"" + file.getFileName() + "\".", juce::dontSendNotification);
    // The folder opens only after a successful write; the returned file lets callers know where it
    // went.
    fileOpener.open (folder);
    return file;
}

//==============================================================================
int SignalPage::getNumChannelRows() const { return channelsModel.details != nullptr ? (int) channelsModel.details->channels.size() : 0; }

juce::String SignalPage::channelCell (int row, int column) const { return channelsModel.cellText (row, column); }

int SignalPage::ChannelsModel::getNumRows() { return details != nullptr ? (int) details->channels.size() : 0; }

juce::String SignalPage::ChannelsModel::cellText (int row, int columnId) const
{
    // Without details, or for a row outside the channel list, every cell is empty.
    if (details == nullptr || ! juce::isPositiveAndBelow (row, (int) details->channels.size()))
        return {};

    const auto& channel = details->channels[(size_t) row];

    switch (columnId)
    {
        case nameColumn:
            // The best channel is marked with "* "; an input without a name is numbered from 1.
            return (row == details->bestChannel ? "* " : "") + (channel.inputName.isNotEmpty() ? channel.inputName : "Channel " + juce::String (row + 1));
        case latencyColumn:
            // A latency is shown only for channels whose search succeeded; the peak figures show
            // either way.
            return channel.success ? juce::String (channel.latency) : juce::String ("--");
        case peakColumn:
            return juce::String (channel.search.peak, 2);
        case peaksColumn:
            return juce::String (channel.search.numPeaks);
        case returnColumn:
            return level (channel.returnLevelDb, (float) LevelNotMeasured::lowestShownReturnLevelDb);
        case noiseColumn:
            return level (channel.noiseFloorDb, (float) LevelNotMeasured::noiseFloorShownAboveDb);
        case successColumn:
            return channel.success ? "yes" : "no";
        default:
            return {};
    }
}

void SignalPage::ChannelsModel::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (owner == nullptr)
        return;

    // Even and odd rows alternate colours; a selected row takes the selection colour instead.
    g.fillAll (owner->findColour (selected ? Gui::tableSelectedRowColourId : (row % 2 == 0 ? Gui::tableRowColourId : Gui::tableAlternateRowColourId)));
}

void SignalPage::ChannelsModel::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    if (owner == nullptr)
        return;

    g.setColour (owner->findColour (Gui::tableTextColourId));
    g.setFont (13.0f);
    // Inset 4 pixels on each side; names are left-aligned, figures right-aligned, and text that
    // does not fit ends in an ellipsis.
    g.drawText (cellText (row, columnId), 4, 0, width - 8, height, columnId == nameColumn ? juce::Justification::centredLeft : juce::Justification::centredRight, true);
}

//==============================================================================
void SignalPage::paint (juce::Graphics& g)
{
    g.fillAll (findColour (Gui::pageColourId));

    // The same layout resized uses, so the summary text keeps clear of the controls.
    const auto layout = WindowLayout::signalPage (getLocalBounds());
    g.setColour (findColour (Gui::controlOnPageColourId));
    g.setFont (13.0f);

    juce::StringArray lines { summary.measured, summary.levels, summary.verdict, summary.unreported, summary.beyondWindow };
    // Empty lines are dropped, so a summary without an unreported or beyond-window line leaves no
    // blank line.
    lines.removeEmptyStrings();

    juce::AttributedString text;

    for (int i = 0; i < lines.size(); ++i)
    {
        // The beyond-window line is drawn in the failure colour as a warning.
        const auto isWarning = lines[i] == summary.beyondWindow;
        // A line break goes between lines but not after the last.
        text.append (lines[i] + (i + 1 < lines.size() ? "\n" : ""), juce::Font (13.0f), findColour (isWarning ? Gui::plotFailureColourId : Gui::controlOnPageColourId));
    }

    text.setWordWrap (juce::AttributedString::byWord);
    text.draw (g, layout.summary.toFloat());
}

void SignalPage::resized()
{
    const auto layout = WindowLayout::signalPage (getLocalBounds());
    wholeRecordingToggle.setBounds (layout.wholeRecordingToggle);
    viewChoice.setBounds (layout.viewChoice);
    saveButton.setBounds (layout.saveButton);
    statusLabel.setBounds (layout.status);
    plot.setBounds (layout.plot);
    channelsTable.setBounds (layout.channelsTable);
}
