#pragma once

#include "MainComponent.h"
#include "WindowLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's only top-level window. It restores its size, full-screen state and zoom from
    the settings when built and saves them when destroyed. */
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow();
    ~MainWindow() override;

    void closeButtonPressed() override;

    /** Creates the main page's device selector once the audio device has been opened. */
    void initialiseDeviceSelector() const;

    /** The window state as read from the saved element, with the minimums and defaults applied. */
    struct RestoredState
    {
        int width = WindowLayout::minimumWidth;
        int height = WindowLayout::minimumHeight;
        bool fullScreen = false;
        float scaleFactor = 1.0f;
    };

    static RestoredState readState (const juce::XmlElement& savedState);

    /** A stored zoom as the window applies it: out-of-range values are clamped to the zoom
        range, and one that is 0 or less, or not a number, reads as 1.0. */
    static float sanitisedScaleFactor (const juce::String& storedText);

private:
    void saveState();

    MainComponent* mainComponent = nullptr;
    std::unique_ptr<juce::XmlElement> windowState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
