#pragma once

#include "LogTab.h"
#include "MainTab.h"
#include "SettingsScanPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The content of the main window: the header band, the pages and the zoom controls. */
class MainComponent : public juce::Component,
                      public juce::SettableTooltipClient,
                      public juce::ChangeListener
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** The engine announces each ended measurement here. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The warning box a finished measurement calls for: its title and message. */
    struct Alert
    {
        juce::String title, message;
    };

    /** The box for a result, or none for a valid measurement without trouble. */
    static std::optional<Alert> alertFor (const RtlResult& result);

    /** The zoom that one step from `current` leads to, kept inside the zoom range. */
    static float steppedScaleFactor (float current, float step);

    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtBottom };
    MainTab mainTab;
    LogTab logTab;
    SettingsScanPage sweepPage;
    juce::TextButton zoomInButton;
    juce::TextButton zoomOutButton;

    static constexpr float minScaleFactor = 0.7f;
    static constexpr float maxScaleFactor = 2.0f;
    static constexpr float scaleStep = 0.1f;

private:
    /** The road of an ended measurement after the engine. A sweep's attempt shows no alert box
        of its own (the sweep ends with one summary) and leaves the main page's controls to the
        sweep until it is over. */
    void takeResult (const RtlResult& result, bool partOfSweep);

    /** The sweep's plot and rows beside the results file, then the folder opened. */
    void exportSweep();

    static void applyScaleFactor (float newScale);
    static void zoomBy (float step);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
