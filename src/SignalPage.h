#pragma once

#include "FileOpener.h"
#include "ResultIntake.h"
#include "SignalPlot.h"
#include "SweepTester.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The most recent measurement as it was heard: the verdict and its reason, the levels, the
    part of the round trip the driver does not report and where to enter it, the recording and
    the correlation, and one row per recorded input. Here the user also asks for the whole
    recording to be searched, and saves the recording as a WAV file. */
class SignalPage : public juce::Component,
                   private ResultIntake::Listener
{
public:
    /** Reads and keeps the whole-recording choice in the settings (none: not kept), and hands it
        to the engine; saved recordings go beside the intake's results file. */
    SignalPage (SweepTester& engine, ResultIntake& intake, FileOpener& fileOpener, juce::PropertySet* settings);
    ~SignalPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The settings key of the whole-recording choice. */
    static constexpr const char* wholeRecordingKey = "searchWholeRecording";

    /** The page's texts for a measurement: what was measured, the levels, the verdict with its
        reason, the unreported part with what to do with it, and a return beyond the window. */
    struct Summary
    {
        juce::String measured, levels, verdict, unreported, beyondWindow;
    };

    static Summary summarise (const RtlResult& result, const SweepAnalysis::Details* details);

    /** Shown before the first measurement. */
    static constexpr const char* nothingYet = "Nothing to show yet: measure on the Main page, and what was heard appears here.";

    /** The texts shown now; all but `measured` empty before the first measurement, which then says nothing yet. */
    Summary shownSummary() const { return summary; }

    void setSearchWholeRecording (bool on);
    bool getSearchWholeRecording() const;

    void setView (SignalPlot::View view);
    SignalPlot::View getView() const noexcept { return plot.getView(); }

    /** Writes the last measurement's audio beside the results file and opens its folder; the
        file written, or none with the reason in the status line. */
    juce::File saveRecording (juce::Time when);

    /** The line under the buttons: what the last save did. */
    juce::String getStatusText() const { return statusLabel.getText(); }

    /** The per-channel rows: their number and a cell's text, columns numbered from 1. */
    int getNumChannelRows() const;
    juce::String channelCell (int row, int column) const;

    /** The last measurement shown, and its details (null before the first). */
    const RtlResult& getShownResult() const noexcept { return shownResult; }
    std::shared_ptr<const SweepAnalysis::Details> getShownDetails() const { return shownDetails; }

    enum class Control
    {
        wholeRecording,
        saveRecording
    };

    juce::Button& getButton (Control control);
    juce::ComboBox& getViewChoice() noexcept { return viewChoice; }
    SignalPlot& getPlot() noexcept { return plot; }

private:
    class ChannelsModel : public juce::TableListBoxModel
    {
    public:
        int getNumRows() override;
        void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
        void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;

        juce::String cellText (int row, int columnId) const;

        std::shared_ptr<const SweepAnalysis::Details> details;
        juce::Component* owner = nullptr;
    };

    void measurementTaken (const RtlResult& result, const std::shared_ptr<const SweepAnalysis::Details>& details, bool partOfSweep) override;

    SweepTester& engine;
    ResultIntake& intake;
    FileOpener& fileOpener;
    juce::PropertySet* settings;

    RtlResult shownResult;
    std::shared_ptr<const SweepAnalysis::Details> shownDetails;
    Summary summary;

    juce::ToggleButton wholeRecordingToggle { "Search the whole recording" };
    juce::ComboBox viewChoice;
    juce::TextButton saveButton { "Save recording" };
    juce::Label statusLabel;
    SignalPlot plot;
    ChannelsModel channelsModel;
    juce::TableListBox channelsTable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalPage)
};
