/*
 * Builds the first page's controls and sends each button to an engine or device-manager action;
 * DeviceStepping picks the next rate or buffer size from a device's own list. While a measurement
 * or device change runs, setGUIEnabled(false) disables the measure, rate and buffer buttons and
 * lays a BusyOverlay over the page that swallows clicks except on Ext, Reset and Store/Compare;
 * setGUIEnabled(true) takes it away again. The page listens to the ResultIntake, so each ended
 * measurement arrives in measurementTaken, which refreshes the panel. Until installDeviceSelector
 * is called, a 50 ms timer keeps repainting the spinner drawn by paint.
 */
#include "MainTab.h"

#include "AppInfo.h"
#include "LookAndFeel.h"
#include "WarningBox.h"
#include "WindowLayout.h"

namespace DeviceStepping
{
namespace
{
    // Scans from the end so the last matching entry wins, then returns the entry after it, with
    // the modulo wrapping the final index back to 0. Example: available {44100, 48000, 96000} with
    // 96000 matching at index 2 gives (2 + 1) % 3 = 0, so 44100. No match, or an empty array where
    // the loop never runs, gives nullopt.
    template <typename Value, typename Matches>
    std::optional<Value> entryAfterLastMatch (const juce::Array<Value>& available, Matches&& matches)
    {
        // The decrement sits in the condition, so the first index examined is size - 1 and the
        // last is 0.
        for (auto i = available.size(); --i >= 0;)
            if (matches (available.getUnchecked (i)))
                return available[(i + 1) % available.size()];

        return std::nullopt;
    }
} // namespace

std::optional<double> nextSampleRate (const juce::Array<double>& available, double current)
{
    // Drivers report rates such as 47999.6 for 48000.
    const auto rounded = juce::roundToInt (current);
    // A current rate more than half a hertz away from every listed rate rounds to no entry, and
    // then nothing is returned.
    return entryAfterLastMatch (available, [rounded] (double rate)
                                { return juce::roundToInt (rate) == rounded; });
}

// Sizes are compared exactly: with {64, 128, 256} and a current 256 the result wraps to 64, and a
// current 100 gives nothing.
std::optional<int> nextBufferSize (const juce::Array<int>& available, int current)
{
    return entryAfterLastMatch (available, [current] (int size)
                                { return size == current; });
}
} // namespace DeviceStepping

//==============================================================================
namespace
{
// Pairs a button with its untranslated caption and tooltip, so the constructor can translate and
// apply both in one loop.
struct ControlText
{
    juce::Button* button;
    const char* text;
    const char* tooltip;
};
} // namespace

/** Covers the busy tab with a wait cursor and takes its clicks, except those meant for the
    controls that stay usable: a measurement must not lock out the reset that ends it. */
class MainTab::BusyOverlay : public juce::Component
{
public:
    // Keeps the controls whose areas the overlay leaves open to clicks; they are other children of
    // the same page.
    explicit BusyOverlay (std::vector<juce::Component*> usableControls)
        : usable (std::move (usableControls))
    {
        setMouseCursor (juce::MouseCursor::WaitCursor);
    }

    // x and y come in the overlay's own coordinates, and adding its position turns them into the
    // parent's, where the sibling controls' bounds are measured. Returning false lets the click
    // pass to the control beneath; a hidden control opens no hole.
    bool hitTest (int x, int y) override
    {
        const auto inParent = getPosition() + juce::Point<int> (x, y);

        for (auto* control : usable)
            if (control->isVisible() && control->getBounds().contains (inParent))
                return false;

        return true;
    }

private:
    const std::vector<juce::Component*> usable;
};

MainTab::MainTab (juce::AudioDeviceManager& deviceManagerToUse, SweepTester& engineToUse, ResultIntake& intakeToUse)
    : deviceManager (deviceManagerToUse), engine (engineToUse), intake (intakeToUse)
{
    const ControlText controls[] {
        { &measureButton, "Measure RTL", "Use this to make a measurement based on the current device selection and settings - results will be added to the log" },
        { &extButton, "Ext", "Extended measurement length from ~0.5 second up to ~5 seconds" },
        { &nextSampleRateButton, "Next sample rate", "Use this to reconfigure to the next highest sample rate (note that this may fail if the current buffer size is not supported at the next highest sample rate)" },
        { &nextBufferSizeButton, "Next buffer size", "Use this to reconfigure to the next buffer size (does not work for ASIO devices from Steinberg or RME which strictly adhere to the ASIO spec)" },
        { &resetDeviceButton, "Reset audio device", "Use this to reset the audio device to defaults" },
        { &storeCompareButton, "Store/Compare", "Store the current measurement so comparison with future measurements can be shown in tooltips" },
    };

    for (const auto& control : controls)
    {
        control.button->setButtonText (juce::translate (control.text));
        control.button->setTooltip (juce::translate (control.tooltip));
    }

    addAndMakeVisible (measureButton);
    addAndMakeVisible (extButton);
    addAndMakeVisible (mostRecentResultPanel);
    addAndMakeVisible (nextSampleRateButton);
    addAndMakeVisible (nextBufferSizeButton);
    addAndMakeVisible (resetDeviceButton);
    addAndMakeVisible (storeCompareButton);

    // The toggle flips before onClick runs, so switchExtendedMode reads the new state.
    extButton.setClickingTogglesState (true);
    extButton.setColour (juce::ToggleButton::textColourId, findColour (Gui::controlOnPageColourId));
    extButton.setColour (juce::ToggleButton::tickColourId, findColour (Gui::controlOnPageColourId));

    measureButton.onClick = [this]
    { measure(); };
    extButton.onClick = [this]
    { switchExtendedMode(); };
    nextSampleRateButton.onClick = [this]
    { stepSampleRate(); };
    nextBufferSizeButton.onClick = [this]
    { stepBufferSize(); };
    resetDeviceButton.onClick = [this]
    { resetDevice(); };
    storeCompareButton.onClick = [this]
    { storeOrCompare(); };

    // The page starts disabled behind the overlay; installDeviceSelector enables it, and until
    // then the timer only drives the spinner.
    setGUIEnabled (false);
    setSize (initialWidth, initialHeight);
    startTimer (50);
    // Registered last, after every control exists, and removed in the destructor.
    intake.addListener (this);
}

MainTab::~MainTab()
{
    intake.removeListener (this);
}

void MainTab::measurementTaken (const RtlResult& result, const std::shared_ptr<const SweepAnalysis::Details>&, bool partOfSweep)
{
    current = result;
    // The panel gets the current stored record and comparison flag, so its tooltips follow
    // whatever Store/Compare holds at this moment.
    mostRecentResultPanel.update (current, stored, compareWithStored);

    // The measurement has ended, whichever way: the controls belong to the user again.
    if (! partOfSweep)
        setGUIEnabled (true);
}

// Draws only while initialising. The spinner's phase comes from the clock inside the look-and-feel
// call, so the timer's repaint is what animates it; afterwards the page paints nothing of its own.
void MainTab::paint (juce::Graphics& g)
{
    if (! initialising)
        return;

    const auto layout = WindowLayout::mainPage (getLocalBounds());
    const auto spinner = layout.spinner;
    getLookAndFeel().drawSpinningWaitAnimation (g, findColour (Gui::spinnerColourId), spinner.getX(), spinner.getY(), spinner.getWidth(), spinner.getHeight());
    g.setColour (findColour (Gui::initialisingTextColourId));
    g.setFont (13.0f);
    // The text may wrap onto at most two lines inside its area.
    g.drawFittedText (juce::translate ("Initialising device..."), layout.initialisingText, juce::Justification::centred, 2);
}

void MainTab::resized()
{
    const auto layout = WindowLayout::mainPage (getLocalBounds());
    mostRecentResultPanel.setBounds (layout.resultPanel);
    measureButton.setBounds (layout.measureButton);
    extButton.setBounds (layout.extButton);
    nextSampleRateButton.setBounds (layout.nextSampleRateButton);
    nextBufferSizeButton.setBounds (layout.nextBufferSizeButton);
    resetDeviceButton.setBounds (layout.resetDeviceButton);
    storeCompareButton.setBounds (layout.storeCompareButton);

    // The overlay is made while the tab may still be 0 x 0: keep it covering the whole tab.
    if (auto* overlay = getBusyOverlay())
        overlay->setBounds (getLocalBounds());

    // There is no selector to place before the device has been opened.
    if (deviceSelector != nullptr)
        deviceSelector->setBounds (layout.deviceSelector);
}

void MainTab::timerCallback()
{
    repaint();
}

// Disabling builds a fresh overlay each time and replaces the previous one; enabling only detaches
// it from the page and leaves the object alive, which is why getBusyOverlay checks the parent and
// not the pointer.
void MainTab::setGUIEnabled (bool enabled)
{
    if (enabled)
    {
        if (busyOverlay != nullptr)
            removeChildComponent (busyOverlay.get());
    }
    else
    {
        busyOverlay = std::make_unique<BusyOverlay> (std::vector<juce::Component*> { &extButton, &resetDeviceButton, &storeCompareButton });
        addAndMakeVisible (busyOverlay.get());
        busyOverlay->setBoundsRelative (0.0f, 0.0f, 1.0f, 1.0f);
        // Brought above the buttons without taking keyboard focus, so it intercepts clicks meant
        // for them.
        busyOverlay->toFront (false);
    }

    // Ext, Reset and Store/Compare are never disabled here; only the overlay's holes decide
    // whether they can be clicked.
    measureButton.setEnabled (enabled);
    nextSampleRateButton.setEnabled (enabled);
    nextBufferSizeButton.setEnabled (enabled);

    if (deviceSelector != nullptr)
        deviceSelector->setEnabled (enabled);
}

bool MainTab::isBusy() const
{
    const auto* overlay = getBusyOverlay();
    return overlay != nullptr && overlay->isVisible();
}

juce::Component* MainTab::getBusyOverlay() const noexcept
{
    // The overlay taken away when the controls came back stays until the next replaces it.
    return busyOverlay != nullptr && busyOverlay->getParentComponent() == this ? busyOverlay.get() : nullptr;
}

juce::Button& MainTab::getButton (Control control)
{
    switch (control)
    {
        case Control::measure:
            return measureButton;
        case Control::ext:
            return extButton;
        case Control::nextSampleRate:
            return nextSampleRateButton;
        case Control::nextBufferSize:
            return nextBufferSizeButton;
        case Control::resetDevice:
            return resetDeviceButton;
        case Control::storeCompare:
            return storeCompareButton;
    }

    // Reached only with a value outside the enum; the measure button is returned so the reference
    // stays valid.
    jassertfalse;
    return measureButton;
}

// A second call detaches the earlier selector, which is then destroyed when the pointer is
// reassigned. The call ends the initialising state: the timer stops, the controls come back, and
// layout runs at once so the selector gets bounds without waiting for a resize.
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

//==============================================================================
void MainTab::measure()
{
    // Does nothing without a device, or when no input or no output channel is active, since a
    // round trip needs both.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return;

    const auto setup = deviceManager.getAudioDeviceSetup();

    if (setup.inputChannels.isZero() || setup.outputChannels.isZero())
        return;

    // The controls stay disabled until measurementTaken reports a measurement that is not part of
    // a sweep; the panel is then blanked so old figures do not stand beside the running
    // measurement.
    setGUIEnabled (false);
    engine.startMeasurement();
    mostRecentResultPanel.clear();
}

void MainTab::switchExtendedMode()
{
    engine.setExtendedMode (extButton.getToggleState());
}

// change edits a copy of the setup and returns whether it found something to apply; false leaves
// the device as it is. The overlay goes up and comes down again within this one call.
template <typename ChangeSetup>
void MainTab::changeDeviceSetup (ChangeSetup&& change)
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        WarningBox::show (AppInfo::name(), "No audio device selected!");
        return;
    }

    setGUIEnabled (false);
    auto setup = deviceManager.getAudioDeviceSetup();

    // A failed change is reported by the device manager and logged by the engine.
    if (change (*device, setup))
        deviceManager.setAudioDeviceSetup (setup, true);

    setGUIEnabled (true);
}

// Example: a device at 44100 with rates {44100, 48000} is set to 48000, and at 48000 it wraps to
// 44100. Only the rate in the setup changes; the buffer size is left as it was.
void MainTab::stepSampleRate()
{
    changeDeviceSetup ([] (juce::AudioIODevice& device, juce::AudioDeviceManager::AudioDeviceSetup& setup)
                       {
        const auto next = DeviceStepping::nextSampleRate (device.getAvailableSampleRates(), device.getCurrentSampleRate());

        if (next.has_value())
            setup.sampleRate = *next;

        return next.has_value(); });
}

void MainTab::stepBufferSize()
{
    changeDeviceSetup ([] (juce::AudioIODevice& device, juce::AudioDeviceManager::AudioDeviceSetup& setup)
                       {
        const auto next = DeviceStepping::nextBufferSize (device.getAvailableBufferSizes(), device.getCurrentBufferSizeSamples());

        if (next.has_value())
            setup.bufferSize = *next;

        return next.has_value(); });
}

void MainTab::resetDevice()
{
    // A device that died under us (its server gone) stays current but closed, and the manager
    // would not reopen a device whose setup has not changed: let it go first.
    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && ! (device->isOpen() && device->isPlaying()))
        deviceManager.closeAudioDevice();

    // Asks for one input and one output channel on the default devices.
    deviceManager.initialiseWithDefaultDevices (1, 1);

    // Input channel 0 is then named explicitly and default input selection turned off, so the
    // setup fixes that channel instead of leaving it to defaults; true marks the setup as the
    // user's choice.
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.inputChannels.setBit (0);
    setup.useDefaultInputChannels = false;
    deviceManager.setAudioDeviceSetup (setup, true);
}

// A valid current result is stored and turns comparison on; an invalid one turns comparison off
// but keeps the earlier stored record. The toggle mirrors the flag without a notification, so
// onClick does not fire again. The panel is not redrawn here, so the comparison shows from the
// next measurement on.
void MainTab::storeOrCompare()
{
    if (current.validMeasurement)
    {
        stored = current;
        compareWithStored = true;
    }
    else
    {
        compareWithStored = false;
    }

    storeCompareButton.setToggleState (compareWithStored, juce::dontSendNotification);
}
