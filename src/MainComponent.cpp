#include "MainComponent.h"

#include "AboutComponent.h"
#include "AppInfo.h"
#include "BinaryData.h"
#include "Main.h"
#include "WarningBox.h"

namespace
{
const juce::Colour pageColour { 0xff303030 };
constexpr int headerHeight = 112;
} // namespace

MainComponent::MainComponent()
    : sweepPage (QuorvelApplication::getApp().deviceManager, QuorvelApplication::getApp().sweepTester)
{
    setTooltip ("Use Ctrl + Mouse Wheel to zoom, double click to reset to 100%");

    addAndMakeVisible (tabs);
    tabs.setTabBarDepth (30);
    tabs.addTab (juce::translate ("Main"), pageColour, &mainTab, false);
    tabs.addTab (juce::translate ("Log"), pageColour, &logTab, false);
    tabs.addTab (juce::translate ("About"), pageColour, new AboutComponent(), true);
    // Last, so the three pages keep the places (and indices) they always had.
    tabs.addTab (juce::translate ("Sweep"), pageColour, &sweepPage, false);
    tabs.setCurrentTabIndex (0, true);
    tabs.setColour (juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);

    QuorvelApplication::getApp().sweepTester.addChangeListener (this);

    sweepPage.onAttemptResult = [this] (const RtlResult& result) { takeResult (result, true); };
    sweepPage.onScanStarted = [this] { mainTab.setGUIEnabled (false); };
    sweepPage.onScanFinished = [this] { mainTab.setGUIEnabled (true); };
    sweepPage.onExport = [this] { exportSweep(); };

    addAndMakeVisible (zoomInButton);
    zoomInButton.setTooltip (juce::translate ("Zoom in"));
    zoomInButton.setButtonText (juce::translate ("+"));
    zoomInButton.onClick = [] { zoomBy (scaleStep); };

    addAndMakeVisible (zoomOutButton);
    zoomOutButton.setTooltip (juce::translate ("Zoom out"));
    zoomOutButton.setButtonText (juce::String::fromUTF8 ("\xe2\x80\x93"));
    zoomOutButton.onClick = [] { zoomBy (-scaleStep); };

    for (auto* button : { &zoomInButton, &zoomOutButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x20ffffff));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x20ffffff));
        button->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    }
}

MainComponent::~MainComponent()
{
    QuorvelApplication::getApp().sweepTester.removeChangeListener (this);
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &QuorvelApplication::getApp().sweepTester)
        return;

    const auto latest = QuorvelApplication::getApp().sweepTester.getLatestResult();

    // A sweep's own measurement goes back to the sweep, which adds its note and hands it on
    // to takeResult like any other.
    if (sweepPage.runner.isAwaitingMeasurement())
    {
        sweepPage.runner.measurementEnded (latest);
        return;
    }

    takeResult (latest, false);
}

void MainComponent::takeResult (const RtlResult& latest, bool partOfSweep)
{
    mainTab.currentResult = latest;
    mainTab.mostRecentResultPanel.update (mainTab.currentResult, mainTab.storedResult, mainTab.compareWithStored);

    // The measurement has ended, whichever way: the controls belong to the user again.
    if (! partOfSweep)
        mainTab.setGUIEnabled (true);

    // Every attempt becomes a row and a line, failed ones with their flags.
    auto& results = logTab.results;
    results.rows.add (new RtlResult (latest));
    results.sortData (results.sortColumnIndex, results.sortForwards);
    results.toXml();
    logTab.logTable->table.updateContent();

    if (logTab.resultsFileLogger != nullptr)
        logTab.resultsFileLogger->logMessage (results.rtlResultToCsv (&latest));

    // A sweep tells of its failures once, in its summary at the end.
    if (partOfSweep)
        return;

    if (const auto alert = alertFor (latest))
        WarningBox::show (alert->title, alert->message);
}

void MainComponent::exportSweep()
{
    const auto folder = logTab.resultsFileLogger != nullptr ? logTab.resultsFileLogger->getLogFile().getParentDirectory()
                                                            : AppInfo::programFolder();

    if (! sweepPage.exportTo (folder, juce::Time::getCurrentTime(), logTab.results).isEmpty())
        logTab.fileOpener.open (folder);
}

std::optional<MainComponent::Alert> MainComponent::alertFor (const RtlResult& result)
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
            return Alert { alert.title, alert.message };

    if (result.validMeasurement)
        return std::nullopt;

    // Only measured levels get a line.
    juce::String message ("Check connections and channel gains\n\n");

    if (result.returnLevelDb > LevelNotMeasured::returnLevelDb)
        message << "Return level: " << juce::String (result.returnLevelDb, 1) << " dB\n";

    if (result.noiseFloorDb > LevelNotMeasured::noiseFloorDb)
        message << "Noise floor: " << juce::String (result.noiseFloorDb, 1) << " dB\n";

    return Alert { "Couldn't reliably detect test signal", message };
}

float MainComponent::steppedScaleFactor (float current, float step)
{
    return juce::jlimit (minScaleFactor, maxScaleFactor, current + step);
}

void MainComponent::applyScaleFactor (float newScale)
{
    auto& desktop = juce::Desktop::getInstance();

    if (desktop.getGlobalScaleFactor() != newScale)
        desktop.setGlobalScaleFactor (newScale);
}

void MainComponent::zoomBy (float step)
{
    applyScaleFactor (steppedScaleFactor (juce::Desktop::getInstance().getGlobalScaleFactor(), step));
}

void MainComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    applyScaleFactor (1.0f);
}

void MainComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (! event.mods.isCtrlDown() || wheel.isInertial)
        return;

    zoomBy (wheel.deltaY >= 0.0f ? scaleStep : -scaleStep);
}

void MainComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    tabs.setBounds (0, headerHeight, width, height - headerHeight);
    zoomInButton.setBounds (width - 47, height - 25, 21, 21);
    zoomOutButton.setBounds (width - 70, height - 25, 21, 21);
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = getHeight();

    g.fillAll (pageColour);

    juce::Path shadow;
    shadow.startNewSubPath (0.0f, 0.0f);
    shadow.lineTo (0.0f, (float) headerHeight);
    shadow.cubicTo (0.0f, 56.0f, 112.0f, 0.0f, 224.0f, 0.0f);
    shadow.closeSubPath();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillPath (shadow);

    juce::Path titleBar;
    titleBar.startNewSubPath (0.0f, 18.0f);
    titleBar.lineTo (350.0f, 18.0f);
    titleBar.lineTo (350.0f, 68.0f);
    titleBar.lineTo (0.0f, 68.0f);
    titleBar = titleBar.createPathWithRoundedCorners (10.0f);
    titleBar.closeSubPath();
    g.setColour (juce::Colour (0xff202020));
    g.fillPath (titleBar);

    g.setColour (juce::Colours::black);
    g.fillRect (0, height - 100, getWidth(), 100);

    const auto title = AppInfo::name();
    const juce::Font titleFont ("Russo One", "plain", 40.0f);
    const auto titleWidth = (int) std::ceil (titleFont.getStringWidthFloat (title));
    g.setFont (titleFont);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.darker (0.5f), 0.2f * (float) titleWidth, 0.0f,
                                             juce::Colours::white, 0.5f * (float) titleWidth, 40.0f, false));
    g.drawText (title, 10, 22, titleWidth, 40, juce::Justification (juce::Justification::bottom), false);

    const auto logo = juce::ImageCache::getFromMemory (BinaryData::quorvellogo_png, BinaryData::quorvellogo_pngSize);
    g.drawImage (logo, { width - 229.0f, 12.0f, 80.0f, 80.0f }, juce::RectanglePlacement (juce::RectanglePlacement::fillDestination));

    const juce::String maker ("CORVANE");
    const juce::Font makerFont (20.0f);
    g.setFont (makerFont);
    g.setColour (juce::Colours::white);
    g.drawText (maker, getWidth() - 155, 44, (int) std::ceil (makerFont.getStringWidthFloat (maker)), 20,
                juce::Justification (juce::Justification::left | juce::Justification::bottom), false);
}
