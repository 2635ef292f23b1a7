#include "SettingsScanPage.h"

#include <algorithm>

namespace
{
constexpr int toggleHeight = 22;
constexpr int leftColumnWidth = 236;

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

const int pointColumnWidths[] = { 70, 56, 92, 66, 84, 66, 108, 60 };
} // namespace

SettingsScanPage::SettingsScanPage (juce::AudioDeviceManager& deviceManagerToUse, SweepTester& engine, ResultIntake& intakeToUse)
    : runner (deviceManagerToUse, engine), deviceManager (deviceManagerToUse), intake (intakeToUse)
{
    // While the sweep measures, the engine's results are its own: it adds its note and hands
    // each one back to take the road as a sweep's attempt.
    intake.claimant = [this] (const RtlResult& result, const std::shared_ptr<const SweepAnalysis::Details>& details)
    {
        if (! runner.isAwaitingMeasurement())
            return false;

        attemptDetails = details;
        runner.measurementEnded (result);
        return true;
    };
    onAttemptResult = [this] (const RtlResult& result)
    { intake.take (result, attemptDetails, true); };

    showSummary = [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync (icon, title, message, "OK"); };

    ratesGroup.setText (juce::translate ("Sample rates"));
    sizesGroup.setText (juce::translate ("Buffer sizes"));
    for (auto* group : { &ratesGroup, &sizesGroup })
    {
        // The page is dark: captions and frames in white, as the other pages' labels are.
        group->setColour (juce::GroupComponent::textColourId, juce::Colours::white);
        group->setColour (juce::GroupComponent::outlineColourId, juce::Colours::white.withAlpha (0.4f));
        addAndMakeVisible (group);
    }

    sizesViewport.setViewedComponent (&sizesHolder, false);
    sizesViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (sizesViewport);

    repeatLabel.setText (juce::translate ("Repeat each"), juce::dontSendNotification);
    addAndMakeVisible (repeatLabel);
    repeatSlider.setSliderStyle (juce::Slider::IncDecButtons);
    repeatSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 40, 24);
    repeatSlider.setRange (SettingsScan::minRepeats, SettingsScan::maxRepeats, 1.0);
    repeatSlider.setValue (SettingsScan::minRepeats, juce::dontSendNotification);
    repeatSlider.setTooltip (juce::translate ("How often each setting is measured"));
    repeatSlider.onValueChange = [this]
    { updateControls(); };
    addAndMakeVisible (repeatSlider);

    reopenToggle.setButtonText (juce::translate ("Reopen the device between repeats"));
    reopenToggle.setTooltip (juce::translate ("Open the device afresh for every attempt, so that an offset that changes at every restart shows up as a spread"));
    reopenToggle.setToggleState (true, juce::dontSendNotification);
    reopenToggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    reopenToggle.setColour (juce::ToggleButton::tickColourId, juce::Colours::white);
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
    exportButton.onClick = [this]
    {
        if (onExport != nullptr)
            onExport();
    };
    addAndMakeVisible (exportButton);

    progressBar.setPercentageDisplay (false);
    progressBar.setTextToDisplay (juce::translate ("Tick the settings to measure and press \"Run sweep\""));
    addAndMakeVisible (progressBar);

    addAndMakeVisible (plot);

    auto& header = pointsTable.getHeader();
    const auto names = SettingsScan::pointColumnNames();

    for (int i = 0; i < names.size(); ++i)
        header.addColumn (names[i], i + 1, pointColumnWidths[i], 30, -1, juce::TableHeaderComponent::notSortable);

    header.setStretchToFitActive (true);
    pointsTable.setModel (&pointsModel);
    pointsTable.setRowHeight (20);
    addAndMakeVisible (pointsTable);

    runner.onStarted = [this]
    {
        if (onScanStarted != nullptr)
            onScanStarted();
    };
    runner.onStepStarted = [this] (int index, const SettingsScan::Step& step)
    {
        progress = (double) index / (double) juce::jmax (1, runner.getNumSteps());
        progressBar.setTextToDisplay (SettingsScan::progressText (step));
    };
    runner.onAttempt = [this] (const SettingsScan::Attempt& attempt)
    {
        if (onAttemptResult != nullptr)
            onAttemptResult (attempt.result);

        showAttempts();
    };
    runner.onFinished = [this] (const SettingsScanRunner::Outcome& outcome)
    { scanFinished (outcome); };

    deviceManager.addChangeListener (this);
    refreshDeviceOptions();
    setSize (800, 466);
}

SettingsScanPage::~SettingsScanPage()
{
    intake.claimant = nullptr;
    deviceManager.removeChangeListener (this);
    pointsTable.setModel (nullptr);
}

void SettingsScanPage::paint (juce::Graphics&) {}

void SettingsScanPage::resized()
{
    auto area = getLocalBounds().reduced (16, 8);
    auto left = area.removeFromLeft (leftColumnWidth);
    area.removeFromLeft (12);

    ratesGroup.setBounds (left.removeFromTop (26 + toggleHeight * juce::jmax (1, rateToggles.size())));
    auto rateArea = ratesGroup.getBounds().reduced (10, 0).withTrimmedTop (18);

    for (auto* toggle : rateToggles)
        toggle->setBounds (rateArea.removeFromTop (toggleHeight));

    exportButton.setBounds (left.removeFromBottom (24));
    left.removeFromBottom (6);
    auto buttons = left.removeFromBottom (28);
    runButton.setBounds (buttons.removeFromLeft (buttons.getWidth() / 2 - 3));
    cancelButton.setBounds (buttons.withTrimmedLeft (6));
    left.removeFromBottom (6);
    reopenToggle.setBounds (left.removeFromBottom (24));
    left.removeFromBottom (4);
    auto repeatRow = left.removeFromBottom (24);
    repeatLabel.setBounds (repeatRow.removeFromLeft (100));
    repeatSlider.setBounds (repeatRow.removeFromLeft (110));
    left.removeFromBottom (6);
    left.removeFromTop (4);

    sizesGroup.setBounds (left);
    sizesViewport.setBounds (left.reduced (10, 0).withTrimmedTop (18).withTrimmedBottom (8));
    const auto holderWidth = sizesViewport.getWidth() - sizesViewport.getScrollBarThickness();
    sizesHolder.setSize (holderWidth, toggleHeight * sizeToggles.size());

    for (int i = 0; i < sizeToggles.size(); ++i)
        sizeToggles[i]->setBounds (0, i * toggleHeight, holderWidth, toggleHeight);

    progressBar.setBounds (area.removeFromTop (22));
    area.removeFromTop (6);
    pointsTable.setBounds (area.removeFromBottom (juce::jmax (90, area.getHeight() * 3 / 10)));
    area.removeFromBottom (6);
    plot.setBounds (area);
}

void SettingsScanPage::addToggle (juce::OwnedArray<juce::ToggleButton>& toggles, juce::Component& parent, const juce::String& text, bool ticked)
{
    auto* toggle = toggles.add (new juce::ToggleButton (text));
    toggle->setToggleState (ticked, juce::dontSendNotification);
    toggle->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    toggle->setColour (juce::ToggleButton::tickColourId, juce::Colours::white);
    toggle->onClick = [this]
    { updateControls(); };
    parent.addAndMakeVisible (toggle);
}

void SettingsScanPage::refreshDeviceOptions()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto deviceKey = device != nullptr ? device->getTypeName() + "/" + device->getName() : juce::String();
    const auto rates = device != nullptr ? device->getAvailableSampleRates() : juce::Array<double>();
    const auto sizes = device != nullptr ? device->getAvailableBufferSizes() : juce::Array<int>();

    if (deviceKey == offeredDevice && rates == offeredRates && sizes == offeredSizes)
        return;

    offeredDevice = deviceKey;
    offeredRates = rates;
    offeredSizes = sizes;
    rateToggles.clear();
    sizeToggles.clear();

    const auto currentRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;

    for (auto rate : rates)
        addToggle (rateToggles, *this, juce::String (juce::roundToInt (rate)) + " Hz", juce::roundToInt (rate) == juce::roundToInt (currentRate));

    for (auto size : sizes)
        addToggle (sizeToggles, sizesHolder, juce::String (size) + " samples", true);

    resized();
    updateControls();
}

SettingsScan::Selection SettingsScanPage::getSelection() const
{
    SettingsScan::Selection selection;

    for (int i = 0; i < rateToggles.size() && i < offeredRates.size(); ++i)
        if (rateToggles[i]->getToggleState())
            selection.sampleRates.add (offeredRates[i]);

    for (int i = 0; i < sizeToggles.size() && i < offeredSizes.size(); ++i)
        if (sizeToggles[i]->getToggleState())
            selection.bufferSizes.add (offeredSizes[i]);

    selection.repeats = juce::roundToInt (repeatSlider.getValue());
    selection.reopenBetweenRepeats = reopenToggle.getToggleState();
    return selection;
}

void SettingsScanPage::updateControls()
{
    const auto running = runner.isRunning();

    runButton.setEnabled (! running && SettingsScan::canRun (getSelection()));
    cancelButton.setEnabled (running && ! runner.isCancelling());
    exportButton.setEnabled (! running && ! runner.getAttempts().empty());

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

    pointsModel.points.clear();
    pointsTable.updateContent();
    plot.setPoints ({});
    progress = 0.0;

    const auto error = runner.start (getSelection());

    if (error.isNotEmpty())
        progressBar.setTextToDisplay (error);

    updateControls();
}

void SettingsScanPage::cancelScan()
{
    runner.cancel();

    if (runner.isCancelling())
        progressBar.setTextToDisplay (juce::translate ("Cancelling after the measurement under way..."));

    updateControls();
}

void SettingsScanPage::showAttempts()
{
    pointsModel.points = SettingsScan::pointsFor (runner.getAttempts());
    pointsTable.updateContent();
    pointsTable.repaint();
    plot.setPoints (pointsModel.points);
}

void SettingsScanPage::scanFinished (const SettingsScanRunner::Outcome& outcome)
{
    showAttempts();
    progress = 1.0;

    const auto& attempts = runner.getAttempts();
    const auto numValid = (int) std::count_if (attempts.begin(), attempts.end(), [] (const auto& a)
                                               { return SettingsScan::isValid (a); });
    progressBar.setTextToDisplay (endingTitle (outcome.ending) + ": " + juce::String (numValid) + " of " + juce::String ((int) attempts.size()) + " valid");

    // The device is ours again: offer what it offers now.
    refreshDeviceOptions();
    updateControls();

    const auto allWell = numValid == (int) attempts.size() && outcome.restoreError.isEmpty() && outcome.ending == SettingsScan::Ending::completed;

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

juce::Array<juce::File> SettingsScanPage::exportTo (const juce::File& folder, juce::Time time, const RtlResults& columns)
{
    if (! folder.createDirectory())
        return {};

    const auto baseName = SettingsScan::exportBaseName (time);
    const auto pngFile = folder.getChildFile (baseName + ".png");
    const auto csvFile = folder.getChildFile (baseName + ".csv");

    const auto image = plot.createComponentSnapshot (plot.getLocalBounds(), true, 1.0f);
    juce::MemoryOutputStream png;

    if (! image.isValid() || ! juce::PNGImageFormat().writeImageToStream (image, png) || ! pngFile.replaceWithData (png.getData(), png.getDataSize()))
        return {};

    if (! csvFile.replaceWithText (SettingsScan::attemptsAsCsv (columns, runner.getAttempts()), false, false, nullptr))
        return {};

    return { pngFile, csvFile };
}

//==============================================================================
void SettingsScanPage::PointsModel::paintRowBackground (juce::Graphics& g, int row, int, int, bool)
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto background = lookAndFeel.findColour (juce::ListBox::backgroundColourId);
    g.fillAll (row % 2 == 0 ? background : background.darker (0.06f));
}

void SettingsScanPage::PointsModel::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    if (row < 0 || row >= (int) points.size())
        return;

    const auto cells = SettingsScan::pointCells (points[(size_t) row]);
    g.setColour (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ListBox::textColourId));
    g.setFont (13.0f);
    g.drawText (cells[columnId - 1], 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

juce::String SettingsScanPage::PointsModel::getCellTooltip (int row, int)
{
    return row >= 0 && row < (int) points.size() ? SettingsScan::pointTooltip (points[(size_t) row]) : juce::String();
}
