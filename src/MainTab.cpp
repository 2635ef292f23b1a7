#include "MainTab.h"

MainTab::MainTab()
{
    setGUIEnabled (false);
    setSize (800, 466);
    startTimer (50);
}

MainTab::~MainTab() = default;

void MainTab::paint (juce::Graphics& g)
{
    if (! initialising)
        return;

    const auto width = getWidth();
    const auto height = getHeight();
    getLookAndFeel().drawSpinningWaitAnimation (g, juce::Colours::lightgrey, (width - 60) / 2, (height - 60) / 2 - 50, 60, 60);
    g.setColour (juce::Colours::grey);
    g.setFont (13.0f);
    g.drawFittedText (juce::translate ("Initialising device..."), (width - 90) / 2, 0, 90, height, juce::Justification::centred, 2);
}

void MainTab::resized()
{
    // The overlay is made while the tab may still be 0 x 0: keep it covering the whole tab.
    if (busyOverlay != nullptr && busyOverlay->getParentComponent() == this)
        busyOverlay->setBounds (getLocalBounds());

    if (deviceSelector != nullptr)
        deviceSelector->setBounds (320, 8, getWidth() - 340, 448);
}

void MainTab::setGUIEnabled (bool enabled)
{
    if (enabled)
    {
        if (busyOverlay != nullptr)
            removeChildComponent (busyOverlay.get());
    }
    else
    {
        busyOverlay = std::make_unique<juce::Component>();
        busyOverlay->setMouseCursor (juce::MouseCursor::WaitCursor);
        addAndMakeVisible (busyOverlay.get());
        busyOverlay->setBoundsRelative (0.0f, 0.0f, 1.0f, 1.0f);
        busyOverlay->toFront (false);
    }

    if (deviceSelector != nullptr)
        deviceSelector->setEnabled (enabled);
}

void MainTab::installDeviceSelector (std::unique_ptr<juce::AudioDeviceSelectorComponent> selector)
{
    if (deviceSelector != nullptr)
        removeChildComponent (deviceSelector.get());

    deviceSelector = std::move (selector);
    addAndMakeVisible (deviceSelector.get());
    initialising = false;
    stopTimer();
    setGUIEnabled (true);
    resized();
    repaint();
}

void MainTab::timerCallback()
{
    repaint();
}
