#pragma once

#include "AboutComponent.h"
#include "FileOpener.h"
#include "LogTab.h"
#include "MainTab.h"
#include "ResultIntake.h"
#include "SettingsScanPage.h"
#include "SignalPage.h"
#include "WindowLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The content of the main window: the header band, the pages and the zoom controls. It owns
    the results collection and the intake that every ended measurement takes, and hands the
    pages what they use. */
class MainComponent : public juce::Component,
                      public juce::SettableTooltipClient,
                      public juce::ChangeListener
{
public:
    /** The pages measure with the engine on the device manager's device; the log page opens
        and clears the given application log; the Signal page keeps its choice in the settings
        (none: not kept). */
    MainComponent (juce::AudioDeviceManager& deviceManager, SweepTester& engine, const juce::File& applicationLogFile, juce::PropertySet* settings = nullptr);
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** The engine announces each ended measurement here; the intake takes it on. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The zoom that one step from `current` leads to, kept inside the zoom range. */
    static float steppedScaleFactor (float current, float step);

    /** Hands the main page its device selector once the audio device has been opened, and
        the sweep page the device's options. */
    void installDeviceSelector (std::unique_ptr<juce::AudioDeviceSelectorComponent> selector);

    void showPage (WindowLayout::Page page);

    /** The pages, for a test to work them as the user does. */
    MainTab& getMainTab() noexcept { return mainTab; }
    LogTab& getLogTab() noexcept { return logTab; }
    AboutComponent& getAboutPage() noexcept { return aboutPage; }
    SettingsScanPage& getSweepPage() noexcept { return sweepPage; }
    SignalPage& getSignalPage() noexcept { return signalPage; }

    /** The tabs as shown: their captions, order, colours and bar. */
    const juce::TabbedComponent& getTabs() const noexcept { return tabs; }

    ResultIntake& getIntake() noexcept { return intake; }

    enum class Zoom
    {
        in,
        out
    };

    juce::Button& getZoomButton (Zoom zoom) noexcept { return zoom == Zoom::in ? zoomInButton : zoomOutButton; }

    static constexpr float minScaleFactor = 0.7f;
    static constexpr float maxScaleFactor = 2.0f;
    static constexpr float scaleStep = 0.1f;

private:
    juce::Component& pageComponent (WindowLayout::Page page);

    /** The sweep's plot and rows beside the results file, then the folder opened. */
    void exportSweep();

    static void applyScaleFactor (float newScale);
    static void zoomBy (float step);

    SweepTester& engine;
    RtlResults results;
    ResultIntake intake;
    FileOpener fileOpener;
    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtBottom };
    MainTab mainTab;
    LogTab logTab;
    AboutComponent aboutPage;
    SettingsScanPage sweepPage;
    SignalPage signalPage;
    juce::TextButton zoomInButton;
    juce::TextButton zoomOutButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
