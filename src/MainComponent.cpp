/*
 * Builds the main window's content: a tabbed component holding five pages, two zoom buttons, and a
 * header and footer drawn in paint. The pages share one results store and one ResultIntake;
 * whenever the sweep tester broadcasts a change, the intake is given the engine's latest result
 * and details. Zoom changes the desktop-wide scale: buttons and Ctrl+wheel step it within limits,
 * and a double-click resets it. While the Sweep page runs a scan, the main tab's controls are
 * disabled, and its export writes next to the results file.
 */
#include "MainComponent.h"

#include "AppInfo.h"
#include "BinaryData.h"
#include "LookAndFeel.h"
#include "WarningBox.h"
#include "WindowLayout.h"

// The intake takes the file that ResultIntake::openResultsFile returns for results, and the pages
// take references to intake, results and fileOpener. The member declaration order has to build
// those first.
MainComponent::MainComponent (juce::AudioDeviceManager& deviceManager, SweepTester& engineToUse, const juce::File& applicationLogFile, juce::PropertySet* settings)
    : engine (engineToUse), intake (results, ResultIntake::openResultsFile (results)), mainTab (deviceManager, engineToUse, intake), logTab (results, intake, fileOpener, applicationLogFile), sweepPage (deviceManager, engineToUse, intake), signalPage (engineToUse, intake, fileOpener, settings)
{
    results.removeLeftoverSaves();
    results.writeSavesInBackground();
    setTooltip ("Use Ctrl + Mouse Wheel to zoom, double click to reset to 100%");
    intake.onAlert = WarningBox::show;

    addAndMakeVisible (tabs);
    tabs.setTabBarDepth (WindowLayout::tabBarDepth);
    tabs.setOutline (WindowLayout::pageOutline);

    // Tabs are added in the order of WindowLayout::pages, and showPage uses the Page value as the
    // tab index, so that order must match the enum values. The final false leaves the pages, which
    // are members, undeleted by the tabs.
    for (auto page : WindowLayout::pages)
        tabs.addTab (WindowLayout::tabCaption (page), findColour (Gui::pageColourId), &pageComponent (page), false);

    tabs.setCurrentTabIndex (0, true);
    tabs.setColour (juce::TabbedComponent::outlineColourId, findColour (Gui::tabsOutlineColourId));

    // Paired with the removal in the destructor, so the engine never calls a destroyed listener.
    engine.addChangeListener (this);

    // The main tab's controls stay disabled from the start of a scan until it finishes.
    sweepPage.onScanStarted = [this]
    { mainTab.setGUIEnabled (false); };
    sweepPage.onScanFinished = [this]
    { mainTab.setGUIEnabled (true); };
    sweepPage.onExport = [this]
    { exportSweep(); };

    addAndMakeVisible (zoomInButton);
    zoomInButton.setTooltip (juce::translate ("Zoom in"));
    zoomInButton.setButtonText (juce::translate ("+"));
    // The lambdas capture nothing because zoomBy is called without an object.
    zoomInButton.onClick = []
    { zoomBy (scaleStep); };

    addAndMakeVisible (zoomOutButton);
    zoomOutButton.setTooltip (juce::translate ("Zoom out"));
    // The zoom-out caption is an en dash given in UTF-8, not an ASCII hyphen.
    zoomOutButton.setButtonText (juce::String::fromUTF8 ("\xe2\x80\x93"));
    zoomOutButton.onClick = []
    { zoomBy (-scaleStep); };

    for (auto* button : { &zoomInButton, &zoomOutButton })
    {
        button->setColour (juce::TextButton::buttonColourId, findColour (Gui::zoomButtonColourId));
        button->setColour (juce::TextButton::buttonOnColourId, findColour (Gui::zoomButtonColourId));
        button->setColour (juce::ComboBox::outlineColourId, findColour (Gui::zoomButtonOutlineColourId));
        button->setColour (juce::TextButton::textColourOnId, findColour (Gui::zoomButtonTextColourId));
        button->setColour (juce::TextButton::textColourOffId, findColour (Gui::zoomButtonTextColourId));
    }
}

MainComponent::~MainComponent()
{
    engine.removeChangeListener (this);
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only broadcasts from the engine mean that a measurement has ended.
    if (source != &engine)
        return;

    intake.measurementEnded (engine.getLatestResult(), engine.getLatestDetails());
}

void MainComponent::exportSweep()
{
    const auto resultsFile = intake.getResultsFile();
    // A default-constructed File means no results file is open; the export then goes to the
    // program folder.
    const auto folder = resultsFile != juce::File() ? resultsFile.getParentDirectory() : AppInfo::programFolder();

    // The folder is opened only when exportTo returns a non-empty value.
    if (! sweepPage.exportTo (folder, juce::Time::getCurrentTime(), results).isEmpty())
        fileOpener.open (folder);
}

// The sum is clamped, so repeated zoom-ins stop at maxScaleFactor and repeated zoom-outs at
// minScaleFactor.
float MainComponent::steppedScaleFactor (float current, float step)
{
    return juce::jlimit (minScaleFactor, maxScaleFactor, current + step);
}

void MainComponent::applyScaleFactor (float newScale)
{
    auto& desktop = juce::Desktop::getInstance();

    // Setting an unchanged scale is skipped, so clicks at a limit cause no needless rescale of the
    // desktop.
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
    // Inertial events are ignored, so only the user's own wheel movement zooms. A deltaY of zero
    // counts as a zoom in.
    if (! event.mods.isCtrlDown() || wheel.isInertial)
        return;

    zoomBy (wheel.deltaY >= 0.0f ? scaleStep : -scaleStep);
}

void MainComponent::installDeviceSelector (std::unique_ptr<juce::AudioDeviceSelectorComponent> selector)
{
    mainTab.installDeviceSelector (std::move (selector));
    // The sweep page re-reads its device options once the selector is in place.
    sweepPage.refreshDeviceOptions();
}

void MainComponent::showPage (WindowLayout::Page page)
{
    tabs.setCurrentTabIndex ((int) page);
}

juce::Component& MainComponent::pageComponent (WindowLayout::Page page)
{
    switch (page)
    {
        case WindowLayout::Page::main:
            return mainTab;
        case WindowLayout::Page::log:
            return logTab;
        case WindowLayout::Page::about:
            return aboutPage;
        case WindowLayout::Page::sweep:
            return sweepPage;
        case WindowLayout::Page::signal:
            return signalPage;
    }

    // Reached only if page holds a value outside the enum; the main tab is then returned.
    jassertfalse;
    return mainTab;
}

void MainComponent::resized()
{
    const auto window = getLocalBounds();
    tabs.setBounds (WindowLayout::tabs (window));
    zoomInButton.setBounds (WindowLayout::zoomInButton (window));
    zoomOutButton.setBounds (WindowLayout::zoomOutButton (window));
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto window = getLocalBounds();
    const auto height = getHeight();

    g.fillAll (findColour (Gui::pageColourId));

    // The header shadow is a wedge from the top-left corner: down to the header height, then a
    // curve back to the top edge 224 pixels to the right.
    juce::Path shadow;
    shadow.startNewSubPath (0.0f, 0.0f);
    shadow.lineTo (0.0f, (float) WindowLayout::headerHeight);
    shadow.cubicTo (0.0f, 56.0f, 112.0f, 0.0f, 224.0f, 0.0f);
    shadow.closeSubPath();
    g.setColour (findColour (Gui::headerShadowColourId));
    g.fillPath (shadow);

    const auto titleBarArea = WindowLayout::titleBar (window).toFloat();
    juce::Path titleBar;
    titleBar.startNewSubPath (titleBarArea.getTopLeft());
    titleBar.lineTo (titleBarArea.getTopRight());
    titleBar.lineTo (titleBarArea.getBottomRight());
    titleBar.lineTo (titleBarArea.getBottomLeft());
    // The corners are rounded with a 10-pixel radius before the path is closed.
    titleBar = titleBar.createPathWithRoundedCorners (10.0f);
    titleBar.closeSubPath();
    g.setColour (findColour (Gui::titleBarColourId));
    g.fillPath (titleBar);

    g.setColour (findColour (Gui::footerColourId));
    // The footer is a fixed 100-pixel band along the bottom edge.
    g.fillRect (0, height - 100, getWidth(), 100);

    const auto title = AppInfo::name();
    const juce::Font titleFont ("Russo One", "plain", 40.0f);
    // The measured width sizes both the text box and the gradient. The gradient runs from a darker
    // shade at 20% of the text width to the full colour at 50% of the width and 40 pixels down.
    const auto titleWidth = (int) std::ceil (titleFont.getStringWidthFloat (title));
    g.setFont (titleFont);
    const auto titleColour = findColour (Gui::titleColourId);
    g.setGradientFill (juce::ColourGradient (titleColour.darker (0.5f), 0.2f * (float) titleWidth, 0.0f, titleColour, 0.5f * (float) titleWidth, 40.0f, false));
    g.drawText (title, WindowLayout::title (window).withWidth (titleWidth), juce::Justification (juce::Justification::bottom), false);

    const auto logo = juce::ImageCache::getFromMemory (BinaryData::quorvellogo_png, BinaryData::quorvellogo_pngSize);
    g.drawImage (logo, WindowLayout::logo (window).toFloat(), juce::RectanglePlacement (juce::RectanglePlacement::fillDestination));

    const juce::String maker ("CORVANE");
    const juce::Font makerFont (20.0f);
    g.setFont (makerFont);
    g.setColour (findColour (Gui::makerColourId));
    // The maker's name sits at a fixed place: 155 pixels in from the right edge and 44 from the
    // top, in a box as wide as the text and 20 pixels high.
    g.drawText (maker, getWidth() - 155, 44, (int) std::ceil (makerFont.getStringWidthFloat (maker)), 20, juce::Justification (juce::Justification::left | juce::Justification::bottom), false);
}
