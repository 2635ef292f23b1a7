#include "MainComponent.h"

#include "AboutComponent.h"
#include "AppInfo.h"
#include "BinaryData.h"
#include "WarningBox.h"

namespace
{
const juce::Colour pageColour { 0xff303030 };
constexpr int headerHeight = 112;
} // namespace

MainComponent::MainComponent (juce::AudioDeviceManager& deviceManager, SweepTester& engineToUse, const juce::File& applicationLogFile)
    : engine (engineToUse), intake (results, ResultIntake::openResultsFile (results)), mainTab (deviceManager, engineToUse, intake), logTab (results, intake, fileOpener, applicationLogFile), sweepPage (deviceManager, engineToUse, intake)
{
    results.removeLeftoverSaves();
    setTooltip ("Use Ctrl + Mouse Wheel to zoom, double click to reset to 100%");
    intake.onAlert = WarningBox::show;

    addAndMakeVisible (tabs);
    tabs.setTabBarDepth (30);
    tabs.addTab (juce::translate ("Main"), pageColour, &mainTab, false);
    tabs.addTab (juce::translate ("Log"), pageColour, &logTab, false);
    tabs.addTab (juce::translate ("About"), pageColour, new AboutComponent(), true);
    // Last, so the three pages keep the places (and indices) they always had.
    tabs.addTab (juce::translate ("Sweep"), pageColour, &sweepPage, false);
    tabs.setCurrentTabIndex (0, true);
    tabs.setColour (juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);

    engine.addChangeListener (this);

    sweepPage.onScanStarted = [this]
    { mainTab.setGUIEnabled (false); };
    sweepPage.onScanFinished = [this]
    { mainTab.setGUIEnabled (true); };
    sweepPage.onExport = [this]
    { exportSweep(); };

    addAndMakeVisible (zoomInButton);
    zoomInButton.setTooltip (juce::translate ("Zoom in"));
    zoomInButton.setButtonText (juce::translate ("+"));
    zoomInButton.onClick = []
    { zoomBy (scaleStep); };

    addAndMakeVisible (zoomOutButton);
    zoomOutButton.setTooltip (juce::translate ("Zoom out"));
    zoomOutButton.setButtonText (juce::String::fromUTF8 ("\xe2\x80\x93"));
    zoomOutButton.onClick = []
    { zoomBy (-scaleStep); };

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
    engine.removeChangeListener (this);
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &engine)
        return;

    intake.measurementEnded (engine.getLatestResult(), engine.getLatestDetails());
}

void MainComponent::exportSweep()
{
    const auto resultsFile = intake.getResultsFile();
    const auto folder = resultsFile != juce::File() ? resultsFile.getParentDirectory() : AppInfo::programFolder();

    if (! sweepPage.exportTo (folder, juce::Time::getCurrentTime(), results).isEmpty())
        fileOpener.open (folder);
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
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.darker (0.5f), 0.2f * (float) titleWidth, 0.0f, juce::Colours::white, 0.5f * (float) titleWidth, 40.0f, false));
    g.drawText (title, 10, 22, titleWidth, 40, juce::Justification (juce::Justification::bottom), false);

    const auto logo = juce::ImageCache::getFromMemory (BinaryData::quorvellogo_png, BinaryData::quorvellogo_pngSize);
    g.drawImage (logo, { width - 229.0f, 12.0f, 80.0f, 80.0f }, juce::RectanglePlacement (juce::RectanglePlacement::fillDestination));

    const juce::String maker ("CORVANE");
    const juce::Font makerFont (20.0f);
    g.setFont (makerFont);
    g.setColour (juce::Colours::white);
    g.drawText (maker, getWidth() - 155, 44, (int) std::ceil (makerFont.getStringWidthFloat (maker)), 20, juce::Justification (juce::Justification::left | juce::Justification::bottom), false);
}
