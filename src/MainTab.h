#pragma once

#include "MostRecentResultPanel.h"
#include "ResultIntake.h"
#include "RtlTypes.h"
#include "SweepTester.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <optional>

/** The first page: the buttons that start a measurement and change the device's rate and
    buffer size, the panel with the most recent result and, once the audio device is open, the
    device selector. Until then it shows a spinner and "Initialising device...". */
class MainTab : public juce::Component,
                public juce::Timer,
                private ResultIntake::Listener
{
public:
    /** Measures with the engine on the manager's device; shows what the intake takes. */
    MainTab (juce::AudioDeviceManager& deviceManager, SweepTester& engine, ResultIntake& intake);
    ~MainTab() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Disables the controls behind a transparent overlay with a wait cursor, or gives them back.
        "Ext", "Reset audio device" and "Store/Compare" stay usable either way: the overlay lets
        their clicks through. */
    void setGUIEnabled (bool enabled);

    /** Takes the device selector once the device has been opened and leaves the initialising state. */
    void installDeviceSelector (std::unique_ptr<juce::AudioDeviceSelectorComponent> selector);

    bool isInitialising() const noexcept { return initialising; }

    /** The controls are disabled behind the overlay. */
    bool isBusy() const;

    /** The overlay of a busy page, or nullptr while the controls are the user's. */
    juce::Component* getBusyOverlay() const noexcept;

    /** The page's buttons, by what they do, for a click as the user makes it. */
    enum class Control
    {
        measure,
        ext,
        nextSampleRate,
        nextBufferSize,
        resetDevice,
        storeCompare
    };

    juce::Button& getButton (Control control);

    /** Nothing until the device has been opened. */
    juce::AudioDeviceSelectorComponent* getDeviceSelector() const noexcept { return deviceSelector.get(); }

    MostRecentResultPanel& getResultPanel() noexcept { return mostRecentResultPanel; }

    /** What the panel shows now. */
    MostRecentResultPanel::Content panelTexts() const { return mostRecentResultPanel.shown(); }

    /** The last measurement taken, and the one "Store/Compare" kept. */
    const RtlResult& currentResult() const noexcept { return current; }
    const RtlResult& storedResult() const noexcept { return stored; }

    /** The panel's tooltips set each new measurement against the stored one. */
    bool isComparing() const noexcept { return compareWithStored; }

    static constexpr int initialWidth = 800;
    static constexpr int initialHeight = 466;

private:
    class BusyOverlay;

    /** A measurement ended: its figures go to the panel and, unless a sweep still owns the
        device, the controls go back to the user. */
    void measurementTaken (const RtlResult& result, const std::shared_ptr<const SweepAnalysis::Details>& details, bool partOfSweep) override;

    void measure();
    void switchExtendedMode();
    void stepSampleRate();
    void stepBufferSize();
    void resetDevice();
    void storeOrCompare();

    /** Applies a changed setup behind the overlay; the change itself comes from `change`. */
    template <typename ChangeSetup>
    void changeDeviceSetup (ChangeSetup&& change);

    juce::AudioDeviceManager& deviceManager;
    SweepTester& engine;
    ResultIntake& intake;
    bool initialising = true;

    RtlResult current;
    RtlResult stored;
    bool compareWithStored = false;

    std::unique_ptr<juce::Component> busyOverlay;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    juce::TextButton measureButton;
    juce::ToggleButton extButton;
    MostRecentResultPanel mostRecentResultPanel;
    juce::TextButton nextSampleRateButton;
    juce::TextButton nextBufferSizeButton;
    juce::TextButton resetDeviceButton;
    juce::TextButton storeCompareButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainTab)
};

/** The next sample rate or buffer size a device offers, after the one it runs at. */
namespace DeviceStepping
{
/** The rate after the last entry equal to `current` (both rounded to whole Hz), wrapping from
    the last entry to the first; nothing when the list does not hold the current rate. */
std::optional<double> nextSampleRate (const juce::Array<double>& available, double current);

/** The size after the last entry equal to `current`, wrapping from the last entry to the
    first; nothing when the list does not hold the current size. */
std::optional<int> nextBufferSize (const juce::Array<int>& available, int current);
} // namespace DeviceStepping
