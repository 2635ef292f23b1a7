/*
 * Builds the sweep page and connects a SettingsScanRunner to the device manager, the result
 * intake, the tick boxes, the progress bar, the plot and the points table. The ticks, slider and
 * reopen switch are read by getSelection. runScan may ask first through askFirst, then startRunner
 * hands that selection to the runner. While the runner waits for a measurement, the intake's
 * claimant passes each result to it. The runner's callbacks then move the progress bar, rebuild
 * the table and plot from all attempts, and end in scanFinished. Device-manager changes refill the
 * tick boxes only while no scan runs; exportTo snapshots the plot to PNG and writes the attempts
 * as CSV.
 */
#include "SettingsScanPage.h"

#include "LookAndFeel.h"
#include "WindowLayout.h"

#include <algorithm>

namespace
{
// Gives the heading used both in the progress text and as the summary box's title; the empty
// string after the switch is returned only for a value outside the three enumerators.
juce::String endingTitle (SettingsScan::Ending ending)
{
    switch (ending)
    {
        case SettingsScan::Ending::completed:
            return "Sweep finished";
        case SettingsScan::Ending::cancelled:
            return "Sweep cancelled";
        case SettingsScan::Ending::deviceFailed:
            return "Sweep ended by a device failure";
    }

    return {};
}

// Pixel widths of the table's columns in column order; the constructor takes one per name from
// pointColumnNames, so the names must not outnumber these eight entries.
const int pointColumnWidths[] = { 70, 56, 92, 66, 84, 66, 108, 60 };
} // namespace

SettingsScanPage::SettingsScanPage (juce::AudioDeviceManager& deviceManagerToUse, SweepTester& engine, ResultIntake& intakeToUse)
    : runner (deviceManagerToUse, engine), deviceManager (deviceManagerToUse), intake (intakeToUse)
{
    // While the sweep measures, the engine's results are its own: it adds its note and hands
    // each one back to take the road as a sweep's attempt.
    intake.claimant = [this] (const RtlResult& result, const std::shared_ptr<const SweepAnalysis::Details>& details)
    {
        // Returning false leaves the result to the intake's ordinary handling; only a result that
        // arrives while the runner waits for its measurement is taken over here.
        if (! runner.isAwaitingMeasurement())
            return false;

        // The details are stored before the runner hears of the result, so that if the runner
        // reports the attempt from within measurementEnded, onAttemptResult already passes these
        // details on to the intake.
        attemptDetails = details;
        runner.measurementEnded (result);
        return true;
    };
    // By default each attempt goes back into the intake together with the details stored by the
    // claimant for that measurement.
    onAttemptResult = [this] (const RtlResult& result)
    { intake.take (result, attemptDetails, true); };

    // The default question is an asynchronous OK/Cancel box; its callback gets a non-zero result
    // for OK, which becomes true for `answer`.
    askFirst = [] (const juce::String& title, const juce::String& question, std::function<void (bool)> answer)
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, question, "OK", "Cancel", nullptr, juce::ModalCallbackFunction::create ([answer] (int result)
                                                                                                                                                                  { answer (result != 0); }));
    };

    // The default summary is an asynchronous box, so scanFinished returns before the user closes
    // it.
    showSummary = [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync (icon, title, message, "OK"); };

    ratesGroup.setText (juce::translate ("Sample rates"));
    sizesGroup.setText (juce::translate ("Buffer sizes"));
    // Both groups get the same captions and frame colour; the frames use 40% alpha.
    for (auto* group : { &ratesGroup, &sizesGroup })
    {
        // The page is dark: captions and frames in the page's control colour, the frames faint.
        group->setColour (juce::GroupComponent::textColourId, findColour (Gui::controlOnPageColourId));
        group->setColour (juce::GroupComponent::outlineColourId, findColour (Gui::controlOnPageColourId).withAlpha (0.4f));
        addAndMakeVisible (group);
    }

    // The viewport does not own sizesHolder (false), since the holder is a member of the page;
    // only the vertical scroll bar is shown because the boxes are stacked in one column.
    sizesViewport.setViewedComponent (&sizesHolder, false);
    sizesViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (sizesViewport);

    repeatLabel.setText (juce::translate ("Repeat each"), juce::dontSendNotification);
    addAndMakeVisible (repeatLabel);
    WindowLayout::setUpRepeatSlider (repeatSlider);
    // Whole steps only, so getSelection can round the value to an integer count.
    repeatSlider.setRange (SettingsScan::minRepeats, SettingsScan::maxRepeats, 1.0);
    // Set without notification, so updateControls does not run while the constructor is still
    // building the page.
    repeatSlider.setValue (SettingsScan::minRepeats, juce::dontSendNotification);
    repeatSlider.setTooltip (juce::translate ("How often each setting is measured"));
    repeatSlider.onValueChange = [this]
    { updateControls(); };
    addAndMakeVisible (repeatSlider);

    reopenToggle.setButtonText (juce::translate ("Reopen the device between repeats"));
    reopenToggle.setTooltip (juce::translate ("Open the device afresh for every attempt, so that an offset that changes at every restart shows up as a spread"));
    // Ticked at first: each attempt reopens the device unless the user clears it.
    reopenToggle.setToggleState (true, juce::dontSendNotification);
    reopenToggle.setColour (juce::ToggleButton::textColourId, findColour (Gui::controlOnPageColourId));
    reopenToggle.setColour (juce::ToggleButton::tickColourId, findColour (Gui::controlOnPageColourId));
    addAndMakeVisible (reopenToggle);

    runButton.setButtonText (juce::translate ("Run sweep"));
    runButton.setTooltip (juce::translate ("Measure every ticked sample rate and buffer size; every attempt is added to the log"));
    runButton.onClick = [this]
    { runScan(); };
    addAndMakeVisible (runButton);

    cancelButton.setButtonText (juce::translate ("Cancel"));
    cancelButton.setTooltip (juce::translate ("Stop after the measurement under way and restore the device's setup"));
    cancelButton.onClick = [this]
    { cancelScan(); };
    addAndMakeVisible (cancelButton);

    exportButton.setButtonText (juce::translate ("Export"));
    exportButton.setTooltip (juce::translate ("Save the plot as PNG and the sweep's rows as CSV beside the results file, and open the folder"));
    // The page leaves choosing the folder to its owner, which is expected to call exportTo.
    exportButton.onClick = [this]
    {
        if (onExport != nullptr)
            onExport();
    };
    addAndMakeVisible (exportButton);

    // The bar shows the step or ending text instead of a percentage.
    progressBar.setPercentageDisplay (false);
    setProgressText (juce::translate ("Tick the settings to measure and press \"Run sweep\""));
    addAndMakeVisible (progressBar);

    addAndMakeVisible (plot);

    auto& header = pointsTable.getHeader();
    const auto names = SettingsScan::pointColumnNames();

    // Column IDs start at 1 because a table header takes 0 as no column; paintCell subtracts 1 to
    // index the cells. Each column is at least 30 px wide with no maximum.
    for (int i = 0; i < names.size(); ++i)
        header.addColumn (names[i], i + 1, pointColumnWidths[i], 30, -1, juce::TableHeaderComponent::notSortable);

    // Columns are scaled to fill the table's width, so the widths above act as proportions.
    header.setStretchToFitActive (true);
    pointsTable.setModel (&pointsModel);
    pointsTable.setRowHeight (20);
    addAndMakeVisible (pointsTable);

    runner.onStarted = [this]
    {
        if (onScanStarted != nullptr)
            onScanStarted();
    };
    // The progress bar reads `progress` by reference; e.g. step index 3 of 12 steps gives 0.25.
    // jmax keeps the divisor at least 1 when the runner reports no steps.
    runner.onStepStarted = [this] (int index, const SettingsScan::Step& step)
    {
        progress = (double) index / (double) juce::jmax (1, runner.getNumSteps());
        setProgressText (SettingsScan::progressText (step));
    };
    // The attempt's result goes out first; then the table and plot are rebuilt from all attempts
    // so far.
    runner.onAttempt = [this] (const SettingsScan::Attempt& attempt)
    {
        if (onAttemptResult != nullptr)
            onAttemptResult (attempt.result);

        showAttempts();
    };
    runner.onFinished = [this] (const SettingsScanRunner::Outcome& outcome)
    { scanFinished (outcome); };

    // The device's options are read when the device manager says the device changed, never
    // here: at the program's start the device is being opened on another thread while the
    // window is built. Whoever builds the page on a device already open asks for them.
    deviceManager.addChangeListener (this);
    // Sets the starting size, which also lays out the controls through resized.
    setSize (800, 466);
}

// The claimant is cleared first because its lambda captures this page and the intake outlives it.
SettingsScanPage::~SettingsScanPage()
{
    intake.claimant = nullptr;
    deviceManager.removeChangeListener (this);
    // pointsModel is destroyed before pointsTable, so the table must lose its pointer to the model
    // here.
    pointsTable.setModel (nullptr);
}

void SettingsScanPage::paint (juce::Graphics& g)
{
    // Only the note is painted by hand; when it is empty the child components cover everything.
    if (rateNote.isEmpty())
        return;

    g.setColour (findColour (Gui::controlOnPageColourId));
    g.setFont (14.0f);
    // The line count is the area's height over the 14 px font, at least 1; e.g. a 40 px area
    // allows 2 lines. A minimum scale of 1.0 keeps the text from being squeezed.
    g.drawFittedText (rateNote, rateNoteArea, juce::Justification::topLeft, juce::jmax (1, rateNoteArea.getHeight() / 14), 1.0f);
}

void SettingsScanPage::resized()
{
    // The note takes the room of two tick boxes.
    const auto layout = WindowLayout::sweepPage (getLocalBounds(), rateNote.isNotEmpty() ? 2 : rateToggles.size());
    ratesGroup.setBounds (layout.ratesGroup);
    // The note area is the union of the first two tick-box slots, whether or not the note is
    // shown.
    rateNoteArea = layout.rateToggle (0).getUnion (layout.rateToggle (1));

    for (int i = 0; i < rateToggles.size(); ++i)
        rateToggles[i]->setBounds (layout.rateToggle (i));

    exportButton.setBounds (layout.exportButton);
    runButton.setBounds (layout.runButton);
    cancelButton.setBounds (layout.cancelButton);
    reopenToggle.setBounds (layout.reopenToggle);
    repeatLabel.setBounds (layout.repeatLabel);
    repeatSlider.setBounds (layout.repeatSlider);

    sizesGroup.setBounds (layout.sizesGroup);
    sizesViewport.setBounds (layout.sizesList);
    // The holder is kept narrower by the scroll bar's thickness so the bar never covers the boxes;
    // its height is one tick-box height per size, e.g. 8 sizes give 8 rows.
    const auto holderWidth = sizesViewport.getWidth() - sizesViewport.getScrollBarThickness();
    sizesHolder.setSize (holderWidth, WindowLayout::tickBoxHeight * sizeToggles.size());

    for (int i = 0; i < sizeToggles.size(); ++i)
        sizeToggles[i]->setBounds (0, i * WindowLayout::tickBoxHeight, holderWidth, WindowLayout::tickBoxHeight);

    progressBar.setBounds (layout.progressBar);
    pointsTable.setBounds (layout.pointsTable);
    plot.setBounds (layout.plot);
}

juce::Button& SettingsScanPage::getButton (Control control)
{
    switch (control)
    {
        case Control::run:
            return runButton;
        case Control::cancel:
            return cancelButton;
        case Control::exportSweep:
            return exportButton;
    }

    // Reached only for a Control value outside the three enumerators; the run button is returned
    // so that a reference is still given.
    jassertfalse;
    return runButton;
}

juce::Array<juce::ToggleButton*> SettingsScanPage::getTickBoxes (Setting setting) const
{
    // The pointers stay owned by the page's arrays and last only until the next
    // refreshDeviceOptions rebuilds them.
    const auto& toggles = setting == Setting::sampleRate ? rateToggles : sizeToggles;
    return { toggles.begin(), toggles.size() };
}

void SettingsScanPage::addToggle (juce::OwnedArray<juce::ToggleButton>& toggles, juce::Component& parent, const juce::String& text, bool ticked)
{
    // The array owns the new box; `parent` only shows it: the page itself for rates, sizesHolder
    // inside the viewport for sizes.
    auto* toggle = toggles.add (new juce::ToggleButton (text));
    toggle->setToggleState (ticked, juce::dontSendNotification);
    toggle->setColour (juce::ToggleButton::textColourId, findColour (Gui::controlOnPageColourId));
    toggle->setColour (juce::ToggleButton::tickColourId, findColour (Gui::controlOnPageColourId));
    // Each tick re-checks whether the selection can run.
    toggle->onClick = [this]
    { updateControls(); };
    parent.addAndMakeVisible (toggle);
}

void SettingsScanPage::refreshDeviceOptions()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    // Type and name together identify the device, so switching to a same-named device of another
    // type still counts as a change.
    const auto deviceKey = device != nullptr ? device->getTypeName() + "/" + device->getName() : juce::String();
    const auto steppingServer = device != nullptr && SettingsScan::stepsServerBufferSize (device->getTypeName());
    const auto rates = device != nullptr ? device->getAvailableSampleRates() : juce::Array<double>();
    // A stepping server offers the list from serverBufferSizes instead of the device's own sizes;
    // with no device both lists are empty.
    const auto sizes = steppingServer ? SettingsScan::serverBufferSizes() : device != nullptr ? device->getAvailableBufferSizes()
                                                                                              : juce::Array<int>();

    // These three are refreshed on every call, even when the boxes are kept, so the note and
    // getSelection follow the server's current rate and size.
    fixedRate = steppingServer ? device->getCurrentSampleRate() : 0.0;
    serverBufferSize = steppingServer ? device->getCurrentBufferSizeSamples() : 0;
    rateNote = steppingServer ? SettingsScan::fixedRateNote (fixedRate) : juce::String();
    repaint();

    // Same device, same rates and same sizes: the existing boxes and their ticks stay as the user
    // left them.
    if (deviceKey == offeredDevice && rates == offeredRates && sizes == offeredSizes)
        return;

    offeredDevice = deviceKey;
    offeredRates = rates;
    offeredSizes = sizes;
    // Clearing deletes the old boxes, which also removes them from their parents.
    rateToggles.clear();
    sizeToggles.clear();

    const auto currentRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;

    // The server's one rate is what the sweep runs at, not a choice.
    for (auto rate : steppingServer ? juce::Array<double>() : rates)
        addToggle (rateToggles, *this, juce::String (juce::roundToInt (rate)) + " Hz", juce::roundToInt (rate) == juce::roundToInt (currentRate));

    // On a server only its own size is ticked at first: any other changes it for every
    // program on it, which the user asks for by ticking more.
    for (auto size : sizes)
        addToggle (sizeToggles, sizesHolder, juce::String (size) + " samples", ! steppingServer || size == serverBufferSize);

    // resized places the new boxes and updateControls sets their enabled state and the run
    // button's.
    resized();
    updateControls();
}

SettingsScan::Selection SettingsScanPage::getSelection() const
{
    SettingsScan::Selection selection;

    // Boxes and offered rates are paired by index; this holds because the boxes are built in the
    // order of offeredRates, and the bound on both arrays keeps a mismatch from reading past
    // either.
    for (int i = 0; i < rateToggles.size() && i < offeredRates.size(); ++i)
        if (rateToggles[i]->getToggleState())
            selection.sampleRates.add (offeredRates[i]);

    // With the note shown there are no rate boxes, so the server's one rate is added on its own.
    if (rateNote.isNotEmpty() && fixedRate > 0.0)
        selection.sampleRates.add (fixedRate);

    for (int i = 0; i < sizeToggles.size() && i < offeredSizes.size(); ++i)
        if (sizeToggles[i]->getToggleState())
            selection.bufferSizes.add (offeredSizes[i]);

    // The slider moves in whole steps, so rounding turns its double into the repeat count.
    selection.repeats = juce::roundToInt (repeatSlider.getValue());
    selection.reopenBetweenRepeats = reopenToggle.getToggleState();
    return selection;
}

void SettingsScanPage::updateControls()
{
    const auto running = runner.isRunning();

    // Run needs an idle runner and a selection that SettingsScan::canRun accepts. Cancel is
    // offered once per scan: only while running and not already cancelling. Export needs an idle
    // runner and at least one attempt.
    runButton.setEnabled (! running && SettingsScan::canRun (getSelection()));
    cancelButton.setEnabled (running && ! runner.isCancelling());
    exportButton.setEnabled (! running && ! runner.getAttempts().empty());

    // During a scan every input is locked, so the selection cannot change under the runner.
    for (auto* toggles : { &rateToggles, &sizeToggles })
        for (auto* toggle : *toggles)
            toggle->setEnabled (! running);

    repeatSlider.setEnabled (! running);
    reopenToggle.setEnabled (! running);
}

void SettingsScanPage::runScan()
{
    if (runner.isRunning())
        return;

    // The server's size now: another client may have changed it since the page looked.
    auto* device = deviceManager.getCurrentAudioDevice();
    // With no device the type name is empty and the size 0.
    const auto typeName = device != nullptr ? device->getTypeName() : juce::String();
    serverBufferSize = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;

    // A scan starts at once when changesServerBufferSize reports that the selection leaves the
    // server's size alone, or when no askFirst is set.
    if (! SettingsScan::changesServerBufferSize (getSelection(), typeName, serverBufferSize) || askFirst == nullptr)
    {
        startRunner();
        return;
    }

    // Disabled while the question is open so a second click cannot ask twice; the answer may
    // arrive after the page is gone, hence the SafePointer.
    runButton.setEnabled (false);
    juce::Component::SafePointer<SettingsScanPage> page (this);
    askFirst (SettingsScan::serverChangeTitle(), SettingsScan::serverChangeQuestion (serverBufferSize), [page] (bool confirmed)
              {
                  if (page == nullptr)
                      return;

                  // On Cancel nothing starts and updateControls re-enables the run button.
                  if (confirmed)
                      page->startRunner();
                  else
                      page->updateControls(); });
}

void SettingsScanPage::startRunner()
{
    // Checked again because this is also reached from askFirst's later answer.
    if (runner.isRunning())
        return;

    // The previous scan's table and plot are emptied before the new scan produces attempts.
    pointsModel.points.clear();
    pointsTable.updateContent();
    plot.setPoints ({});
    progress = 0.0;

    const auto error = runner.start (getSelection());

    // A non-empty error is why the scan did not start; it stays in the progress bar.
    if (error.isNotEmpty())
        setProgressText (error);

    updateControls();
}

void SettingsScanPage::setProgressText (const juce::String& text)
{
    progressText = text;
    progressBar.setTextToDisplay (text);
}

void SettingsScanPage::cancelScan()
{
    runner.cancel();

    // The text changes only if the runner accepted the cancel; it finishes the measurement under
    // way before stopping.
    if (runner.isCancelling())
        setProgressText (juce::translate ("Cancelling after the measurement under way..."));

    updateControls();
}

void SettingsScanPage::showAttempts()
{
    // The points are rebuilt from all attempts each time rather than appended, so repeats of one
    // setting merge into a single row.
    pointsModel.points = SettingsScan::pointsFor (runner.getAttempts());
    pointsTable.updateContent();
    pointsTable.repaint();
    plot.setPoints (pointsModel.points);
}

void SettingsScanPage::scanFinished (const SettingsScanRunner::Outcome& outcome)
{
    showAttempts();
    // Shows the bar as full whatever the ending.
    progress = 1.0;

    const auto& attempts = runner.getAttempts();
    const auto numValid = (int) std::count_if (attempts.begin(), attempts.end(), [] (const auto& a)
                                               { return SettingsScan::isValid (a); });
    // E.g. a completed scan with 7 valid of 8 attempts reads "Sweep finished: 7 of 8 valid".
    setProgressText (endingTitle (outcome.ending) + ": " + juce::String (numValid) + " of " + juce::String ((int) attempts.size()) + " valid");

    // The device is ours again: offer what it offers now.
    refreshDeviceOptions();
    // Called after the refresh so the newly built boxes are enabled and the run button re-checked.
    updateControls();

    // The info icon is used only when every attempt is valid, the setup was restored without error
    // and the scan completed; otherwise the summary shows a warning.
    const auto allWell = numValid == (int) attempts.size() && outcome.restoreError.isEmpty() && outcome.ending == SettingsScan::Ending::completed;

    // The owner hears of the end before the summary appears.
    if (onScanFinished != nullptr)
        onScanFinished();

    if (showSummary != nullptr)
        showSummary (allWell ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon, endingTitle (outcome.ending), outcome.summary);
}

void SettingsScanPage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The scan's own device changes are not the user's: the ticks stay as they were.
    if (! runner.isRunning())
        refreshDeviceOptions();
}

// The juce::Result returned by createDirectory is false when the folder can neither be found nor
// made; nothing is written then.
juce::Array<juce::File> SettingsScanPage::exportTo (const juce::File& folder, juce::Time time, const RtlResults& columns)
{
    if (! folder.createDirectory())
        return {};

    // Both files share one base name made from the time, so a pair is recognisable beside each
    // other.
    const auto baseName = SettingsScan::exportBaseName (time);
    const auto pngFile = folder.getChildFile (baseName + ".png");
    const auto csvFile = folder.getChildFile (baseName + ".csv");

    // The plot is drawn at scale 1 into a cleared image, independent of what is on screen.
    const auto image = plot.createComponentSnapshot (plot.getLocalBounds(), true, 1.0f);
    juce::MemoryOutputStream png;

    // Any failure gives an empty array. A PNG already written stays when the CSV write fails.
    if (! image.isValid() || ! juce::PNGImageFormat().writeImageToStream (image, png) || ! pngFile.replaceWithData (png.getData(), png.getDataSize()))
        return {};

    // The CSV is written without Unicode header bytes and with line endings as attemptsAsCsv makes
    // them.
    if (! csvFile.replaceWithText (SettingsScan::attemptsAsCsv (columns, runner.getAttempts()), false, false, nullptr))
        return {};

    return { pngFile, csvFile };
}

//==============================================================================
void SettingsScanPage::PointsModel::paintRowBackground (juce::Graphics& g, int row, int, int, bool)
{
    // Colours come from the default LookAndFeel because the model is not a component; odd rows are
    // 6% darker.
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto background = lookAndFeel.findColour (juce::ListBox::backgroundColourId);
    g.fillAll (row % 2 == 0 ? background : background.darker (0.06f));
}

void SettingsScanPage::PointsModel::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    // The table can ask for rows outside the current vector after it shrinks, so those are
    // skipped.
    if (row < 0 || row >= (int) points.size())
        return;

    const auto cells = SettingsScan::pointCells (points[(size_t) row]);
    g.setColour (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ListBox::textColourId));
    g.setFont (13.0f);
    // Column IDs start at 1, cells at 0; the text is inset 4 px each side and ends with an
    // ellipsis when too long.
    g.drawText (cells[columnId - 1], 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

juce::String SettingsScanPage::PointsModel::getCellTooltip (int row, int)
{
    // Rows outside the vector get no tooltip.
    return row >= 0 && row < (int) points.size() ? SettingsScan::pointTooltip (points[(size_t) row]) : juce::String();
}
