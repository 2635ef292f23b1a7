#pragma once

#include "ResultIntake.h"
#include "SettingsScanPlot.h"
#include "SettingsScanRunner.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Sweep" page: tick boxes for the open device's sample rates and buffer sizes, the
    repeat count, "Run sweep", "Cancel" and "Export", a progress bar with the step, and the plot
    with its table of points. It only wires the scan's logic and runner to the screen: the
    intake's measurements go to the runner while it awaits one, and its attempts go back to the
    intake; the owner connects it to the rest of the window. */
class SettingsScanPage : public juce::Component,
                         private juce::ChangeListener
{
public:
    SettingsScanPage (juce::AudioDeviceManager& deviceManagerToUse, SweepTester& engine, ResultIntake& intake);
    ~SettingsScanPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Offers the open device's rates and buffer sizes; the ticks stay when the device offers
        the same ones, otherwise every buffer size at the current rate is ticked (on a JACK
        server, whose sizes are all offered, only the size it runs at). Called on
        every change of the device manager's device; not by the constructor. */
    void refreshDeviceOptions();

    /** What the tick boxes, the repeat count and the reopen switch say now. */
    SettingsScan::Selection getSelection() const;

    void runScan();
    void cancelScan();

    /** Writes the plot as PNG and the scan's rows as CSV into the folder, named after the
        time; the files written, or none when a write failed. */
    juce::Array<juce::File> exportTo (const juce::File& folder, juce::Time time, const RtlResults& columns);

    //==============================================================================
    /** Each attempt's result, its note added: into the intake unless replaced. */
    std::function<void (const RtlResult&)> onAttemptResult;

    /** A scan starts or has ended (the rest of the window keeps its hands off the device meanwhile). */
    std::function<void()> onScanStarted;
    std::function<void()> onScanFinished;

    /** "Export" clicked. */
    std::function<void()> onExport;

    /** Asks before a scan changes a sound server's buffer size, which every program on that
        server shares; `answer` gets true for OK. An OK/Cancel box unless replaced. */
    std::function<void (const juce::String& title, const juce::String& question, std::function<void (bool)> answer)> askFirst;

    /** Shows the summary at the end of a scan; a message box unless replaced. */
    std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)> showSummary;

    //==============================================================================
    bool isRunning() const noexcept { return runner.isRunning(); }

    /** How long each new setup runs before its measurement starts. */
    void setSettlingMs (int milliseconds) noexcept { runner.settlingMs = milliseconds; }

    /** The page's buttons, for a click as the user makes it. */
    enum class Control
    {
        run,
        cancel,
        exportSweep
    };

    juce::Button& getButton (Control control);

    /** The tick boxes of the sample rates or buffer sizes, in the order the device offers them. */
    enum class Setting
    {
        sampleRate,
        bufferSize
    };

    juce::Array<juce::ToggleButton*> getTickBoxes (Setting setting) const;

    juce::Slider& getRepeatSlider() noexcept { return repeatSlider; }

    const SettingsScanPlot& getPlot() const noexcept { return plot; }

    /** What the progress bar says: the step, an ending, or why a sweep did not start. */
    const juce::String& getProgressText() const noexcept { return progressText; }

    /** What the page says in place of the sample rates, when it offers none to choose. */
    juce::String getRateNote() const { return rateNote; }

    /** The settings listed below the plot. */
    int getNumPoints() const noexcept { return (int) pointsModel.points.size(); }

private:
    class PointsModel : public juce::TableListBoxModel
    {
    public:
        int getNumRows() override { return (int) points.size(); }
        void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
        void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
        juce::String getCellTooltip (int row, int columnId) override;

        std::vector<SettingsScan::Point> points;
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateControls();
    void showAttempts();
    void scanFinished (const SettingsScanRunner::Outcome& outcome);
    void startRunner();
    void setProgressText (const juce::String& text);
    void addToggle (juce::OwnedArray<juce::ToggleButton>& toggles, juce::Component& parent, const juce::String& text, bool ticked);

    SettingsScanRunner runner;

    juce::GroupComponent ratesGroup, sizesGroup;
    juce::OwnedArray<juce::ToggleButton> rateToggles, sizeToggles;
    /** Said instead of the rate boxes where the rate cannot change; empty elsewhere. Painted
        by the page: it runs over several lines, and labels here fill one line's height. */
    juce::String rateNote;
    juce::Rectangle<int> rateNoteArea;
    juce::Viewport sizesViewport;
    juce::Component sizesHolder;
    juce::Label repeatLabel;
    juce::Slider repeatSlider;
    juce::ToggleButton reopenToggle;
    juce::TextButton runButton, cancelButton, exportButton;
    double progress = 0.0;
    juce::String progressText;
    juce::ProgressBar progressBar { progress };
    SettingsScanPlot plot;
    juce::TableListBox pointsTable;

    juce::AudioDeviceManager& deviceManager;
    ResultIntake& intake;
    std::shared_ptr<const SweepAnalysis::Details> attemptDetails;
    PointsModel pointsModel;
    juce::Array<double> offeredRates;
    juce::Array<int> offeredSizes;
    juce::String offeredDevice;
    // The server's rate and size when the page offers the server's sizes rather than the device's.
    double fixedRate = 0.0;
    int serverBufferSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsScanPage)
};
