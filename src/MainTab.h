#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/** The first page: measurement controls and, once the audio device is open, the device selector.
    Until then it shows a spinner and "Initialising device...". */
class MainTab : public juce::Component,
                private juce::Timer
{
public:
    MainTab();
    ~MainTab() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Disables the controls behind a transparent overlay with a wait cursor, or gives them back. */
    void setGUIEnabled (bool enabled);

    /** Takes the device selector once the device has been opened and leaves the initialising state. */
    void installDeviceSelector (std::unique_ptr<juce::AudioDeviceSelectorComponent> selector);

    std::unique_ptr<juce::Component> busyOverlay;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;

private:
    void timerCallback() override;

    bool initialising = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainTab)
};
