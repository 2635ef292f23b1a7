/*
 * Tests the main tab: its measure and Ext buttons, sample-rate and buffer-size stepping, device
 * reset, Store/Compare, result panel and device selector, run on the application's device manager,
 * which offers only fake devices. A typical test offers a device type, opens the default device
 * with the engine as its callback, and installs the selector, which ends the tab's initialising
 * state. It then clicks buttons and pumps the message loop. While busy, the tab disables measure,
 * both stepping buttons and the selector behind an overlay; Ext, reset and Store/Compare stay
 * usable, and setGUIEnabled (true) hands control back. Results enter through the intake, and the
 * pure stepping functions are checked on their own at the end.
 */
#include "ApplicationFixture.h"
#include "CapturedLog.h"
#include "EngineWatch.h"
#include "FakeAudioDeviceType.h"
#include "MainTab.h"
#include "RtlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using rig::FakeDeviceSettings;

// Default fake-device settings with only the name changed.
FakeDeviceSettings deviceNamed (const juce::String& name)
{
    FakeDeviceSettings settings;
    settings.name = name;
    return settings;
}

/** A device whose clock is a little slow, as some drivers report it: 48000 reads 47999.6. */
class SlowClockDevice : public rig::FakeAudioDevice
{
public:
    using FakeAudioDevice::FakeAudioDevice;

    double getCurrentSampleRate() override
    {
        const auto rate = FakeAudioDevice::getCurrentSampleRate();
        // Only an open device with a positive rate reads 0.4 low, so a device that is not running
        // keeps reporting its rate unchanged.
        return rate > 0.0 ? rate - 0.4 : rate;
    }
};

class SlowClockDeviceType : public rig::FakeAudioDeviceType
{
public:
    SlowClockDeviceType()
        : FakeAudioDeviceType ("Slow Clock", { deviceNamed ("Slow") }) {}

    // Only the output name "Slow" yields a device; the input name is ignored, and any other name
    // gives nullptr.
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return outputName == "Slow" ? new SlowClockDevice ("Slow Clock", deviceNamed ("Slow")) : nullptr;
    }
};

/** The main tab on the application's own device manager, which offers fake devices only, with
    the engine as the device's callback as in the program. */
class MainTabTest : public ApplicationFixture
{
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        // Results taken by the intake go into the results store, and the tab reads them from the
        // intake.
        intake = std::make_unique<ResultIntake> (results, nullptr);
        tab = std::make_unique<MainTab> (deviceManager(), engine(), *intake);
    }

    void TearDown() override
    {
        // The tab goes before the intake it was built on. The engine is removed as the audio
        // callback before the device is closed, undoing what openDefaultDeviceAndInstallSelector
        // set up.
        tab = nullptr;
        intake = nullptr;
        deviceManager().removeAudioCallback (&engine());
        deviceManager().closeAudioDevice();
        ApplicationFixture::TearDown();
    }

    juce::AudioDeviceManager& deviceManager() { return application->deviceManager; }
    SweepTester& engine() { return application->sweepTester; }

    void offer (std::unique_ptr<juce::AudioIODeviceType> type) { deviceManager().addAudioDeviceType (std::move (type)); }

    // With no argument, offers one fake device with default settings.
    void offer (std::vector<FakeDeviceSettings> devices = { FakeDeviceSettings() })
    {
        offer (std::make_unique<rig::FakeAudioDeviceType> ("Fake Audio", std::move (devices)));
    }

    /** What the start-up thread and the main window do once the program runs. */
    void openDefaultDeviceAndInstallSelector()
    {
        // The device manager reports success as an empty error string.
        ASSERT_EQ (deviceManager().initialiseWithDefaultDevices (1, 1), "");
        ASSERT_NE (deviceManager().getCurrentAudioDevice(), nullptr);
        deviceManager().addAudioCallback (&engine());
        installSelector();
    }

    void installSelector()
    {
        // The selector allows 1 to 1024 input and output channels, with no MIDI options, no stereo
        // pairing and the advanced settings shown directly.
        tab->installDeviceSelector (std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager(), 1, 1024, 1, 1024, false, false, false, false));
    }

    void applySetup (const std::function<void (juce::AudioDeviceManager::AudioDeviceSetup&)>& change)
    {
        // Reads the current setup, lets the caller edit it and applies it as the chosen device,
        // expecting no error.
        auto setup = deviceManager().getAudioDeviceSetup();
        change (setup);
        ASSERT_EQ (deviceManager().setAudioDeviceSetup (setup, true), "");

        // Let the selector show the new setup before anything is clicked, as a user would: its
        // lists answer a change of selection with a change of setup of their own.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    /** A click as the user makes it: a disabled button ignores it. */
    static void click (juce::Button& button)
    {
        // triggerClick posts the click as a message, and a disabled button drops it when it
        // arrives. Running the loop for 30 ms lets it arrive.
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    // The overlay is shown exactly when the tab reports itself busy.
    bool overlayShown() const { return tab->isBusy(); }

    juce::Button& button (MainTab::Control control) const { return tab->getButton (control); }

    /** A result as the intake hands it to the page at the end of a measurement. */
    void take (const RtlResult& result) { intake->take (result, nullptr, false); }

    /** The panel shows a measured 512 samples. */
    void takeResultOf512()
    {
        // Seeds the panel with a known value, so a later test can tell a cleared panel ("--") from
        // one left alone.
        auto result = rtltest::typicalResult();
        result.latencySamples = 512;
        take (result);
        ASSERT_EQ (tab->panelTexts().rtlSamples.text, "512");
    }

    /** Which of the components that a busy tab disables are enabled, by name. */
    juce::StringArray enabledControls() const
    {
        using Control = MainTab::Control;
        juce::StringArray names;
        // The selector pointer is null until installSelector has run, which is why the loop checks
        // for null.
        const std::pair<const char*, juce::Component*> controls[] {
            { "measure", &button (Control::measure) },
            { "ext", &button (Control::ext) },
            { "nextSampleRate", &button (Control::nextSampleRate) },
            { "nextBufferSize", &button (Control::nextBufferSize) },
            { "reset", &button (Control::resetDevice) },
            { "storeCompare", &button (Control::storeCompare) },
            { "selector", tab->getDeviceSelector() },
        };

        // Names are added in the order of this array, and StringArray equality depends on order,
        // so the two expected lists below follow the same order.
        for (const auto& [name, component] : controls)
            if (component != nullptr && component->isEnabled())
                names.add (name);

        return names;
    }

    // What a ready tab enables.
    const juce::StringArray allEnabled { "measure", "ext", "nextSampleRate", "nextBufferSize", "reset", "storeCompare", "selector" };
    // The three controls a busy tab leaves usable.
    const juce::StringArray busyEnabled { "ext", "reset", "storeCompare" };

    rig::CapturedLog log; // the engine's device lines stay out of the test output
    // Declared before the results store, because members are initialised in declaration order and
    // the store's initialiser calls the folder's archive().
    rtltest::TemporaryFolder folder;
    RtlResults results { folder.archive() };
    std::unique_ptr<ResultIntake> intake;
    std::unique_ptr<MainTab> tab;
};

//==============================================================================
TEST_F (MainTabTest, BuildsItsControlsAndStartsInitialising)
{
    // A new tab with no device yet is 800 by 466, initialising, polling every 50 ms, and busy with
    // only the three usable controls enabled.
    EXPECT_EQ (tab->getWidth(), 800);
    EXPECT_EQ (tab->getHeight(), 466);
    EXPECT_TRUE (tab->isInitialising());
    EXPECT_TRUE (tab->isTimerRunning());
    EXPECT_EQ (tab->getTimerInterval(), 50);
    EXPECT_TRUE (overlayShown());
    EXPECT_EQ (tab->getBusyOverlay()->getBounds(), tab->getLocalBounds()) << "the overlay covers the tab";
    // The last child is drawn on top, so the overlay covers every other control.
    EXPECT_EQ (tab->getChildComponent (tab->getNumChildComponents() - 1), tab->getBusyOverlay()) << "the overlay is on top";
    EXPECT_EQ (tab->getBusyOverlay()->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::WaitCursor));
    EXPECT_EQ (enabledControls(), busyEnabled);

    struct Expected
    {
        juce::Button* button;
        const char* text;
        const char* tooltipStart;
    };

    // Tooltips are compared by their opening words only.
    const Expected expected[] {
        { &button (MainTab::Control::measure), "Measure RTL", "Use this to make a measurement based on" },
        { &button (MainTab::Control::ext), "Ext", "Extended measurement length from ~0.5 second up to ~5 seconds" },
        { &button (MainTab::Control::nextSampleRate), "Next sample rate", "Use this to reconfigure to the next highest sample rate" },
        { &button (MainTab::Control::nextBufferSize), "Next buffer size", "Use this to reconfigure to the next buffer size" },
        { &button (MainTab::Control::resetDevice), "Reset audio device", "Use this to reset the audio device to defaults" },
        { &button (MainTab::Control::storeCompare), "Store/Compare", "Store the current measurement so comparison" },
    };

    for (const auto& e : expected)
    {
        EXPECT_EQ (e.button->getButtonText(), e.text);
        EXPECT_TRUE (e.button->getTooltip().startsWith (e.tooltipStart)) << e.text << ": " << e.button->getTooltip();
        EXPECT_TRUE (e.button->isVisible()) << e.text;
        EXPECT_EQ (e.button->getParentComponent(), tab.get()) << e.text;
    }

    EXPECT_TRUE (tab->getResultPanel().isVisible());
    EXPECT_TRUE (button (MainTab::Control::ext).getClickingTogglesState());
    EXPECT_FALSE (button (MainTab::Control::storeCompare).getClickingTogglesState()) << "its toggle state follows the stored result";
    EXPECT_EQ (button (MainTab::Control::ext).findColour (juce::ToggleButton::textColourId), juce::Colours::white);
    EXPECT_EQ (button (MainTab::Control::ext).findColour (juce::ToggleButton::tickColourId), juce::Colours::white);
}

TEST_F (MainTabTest, LaysOutItsControlsAtEverySize)
{
    offer();
    openDefaultDeviceAndInstallSelector();

    // The left column is fixed, so its bounds are the same at both sizes. Only the selector's
    // width follows the tab: 800 gives 460 and 1200 gives 860, always leaving a 20-pixel right
    // margin after x 320.
    for (const auto& size : { juce::Point<int> (800, 466), juce::Point<int> (1200, 700) })
    {
        tab->setSize (size.x, size.y);
        const auto where = std::to_string (size.x) + " x " + std::to_string (size.y);

        // The panel spans x 16 to 304. The measure button spans 16 to 250 and Ext 258 to 318. The
        // stepping buttons share a row at y 396, and reset and Store/Compare share a row at y 432.
        EXPECT_EQ (tab->getResultPanel().getBounds(), juce::Rectangle<int> (16, 8, 288, 334)) << where;
        EXPECT_EQ (button (MainTab::Control::measure).getBounds(), juce::Rectangle<int> (16, 352, 234, 32)) << where;
        EXPECT_EQ (button (MainTab::Control::ext).getBounds(), juce::Rectangle<int> (258, 352, 60, 32)) << where;
        EXPECT_EQ (button (MainTab::Control::nextSampleRate).getBounds(), juce::Rectangle<int> (16, 396, 144, 24)) << where;
        EXPECT_EQ (button (MainTab::Control::nextBufferSize).getBounds(), juce::Rectangle<int> (168, 396, 136, 24)) << where;
        EXPECT_EQ (button (MainTab::Control::resetDevice).getBounds(), juce::Rectangle<int> (16, 432, 144, 24)) << where;
        EXPECT_EQ (button (MainTab::Control::storeCompare).getBounds(), juce::Rectangle<int> (168, 432, 136, 24)) << where;
        // The selector is given 448 pixels of height but makes itself as tall as its contents.
        EXPECT_EQ (tab->getDeviceSelector()->getBounds().withHeight (448), juce::Rectangle<int> (320, 8, size.x - 340, 448)) << where;
    }

    // A busy tab's overlay follows the tab's size.
    tab->setGUIEnabled (false);
    // The tab is resized while busy, so the overlay's bounds are checked after the change.
    tab->setSize (900, 500);
    EXPECT_EQ (tab->getBusyOverlay()->getBounds(), juce::Rectangle<int> (0, 0, 900, 500));
}

TEST_F (MainTabTest, InstallingTheSelectorLeavesTheInitialisingState)
{
    offer();
    const auto spinnerArea = juce::Rectangle<int> (370, 133, 60, 60); // (800 - 60) / 2, (466 - 60) / 2 - 50
    // True when any pixel in the area has non-zero alpha, meaning something was painted there.
    auto anyLitPixel = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    return true;

        return false;
    };

    // Child components are left out of the snapshot, so any lit pixel comes from the tab's own
    // painting.
    EXPECT_TRUE (anyLitPixel (tab->createComponentSnapshot (spinnerArea, false), spinnerArea.withZeroOrigin())) << "spinner while initialising";

    openDefaultDeviceAndInstallSelector();

    // Installing the selector stops the polling timer, hides the overlay and enables every
    // control.
    EXPECT_FALSE (tab->isInitialising());
    EXPECT_FALSE (tab->isTimerRunning());
    EXPECT_FALSE (overlayShown());
    EXPECT_EQ (enabledControls(), allEnabled);
    EXPECT_EQ (tab->getDeviceSelector()->getParentComponent(), tab.get());
    EXPECT_TRUE (tab->getDeviceSelector()->isVisible());
    // The selector now covers the middle, and the tab itself paints nothing there.
    tab->getDeviceSelector()->setVisible (false);
    EXPECT_FALSE (anyLitPixel (tab->createComponentSnapshot (spinnerArea, false), spinnerArea.withZeroOrigin())) << "no spinner once ready";
}

//==============================================================================
TEST_F (MainTabTest, MeasureDisablesTheControlsClearsThePanelAndStartsTheEngine)
{
    offer();
    openDefaultDeviceAndInstallSelector();
    takeResultOf512();

    // The panel already shows 512, so its reset to "--" below shows that measuring clears it.
    click (button (MainTab::Control::measure));

    EXPECT_TRUE (engine().isTestRunning());
    EXPECT_EQ (enabledControls(), busyEnabled) << "exactly four components are disabled";
    EXPECT_TRUE (overlayShown());
    EXPECT_EQ (tab->getChildComponent (tab->getNumChildComponents() - 1), tab->getBusyOverlay());
    EXPECT_EQ (tab->getBusyOverlay()->getBounds(), tab->getLocalBounds());
    EXPECT_EQ (tab->getBusyOverlay()->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::WaitCursor));
    EXPECT_EQ (tab->panelTexts().rtlSamples.text, "--");

    // A second press is impossible while the controls are disabled.
    ASSERT_TRUE (rig::runMessageLoopUntil ([this]
                                           { return ! engine().isTestRunning(); },
                                           10000));
    // Nothing re-enables the tab here, so after the measurement ends the measure button is still
    // disabled. A second click must not start a new run: the engine stays idle and its latest
    // result keeps the same timestamp.
    const auto first = engine().getLatestResult();
    click (button (MainTab::Control::measure));
    EXPECT_FALSE (engine().isTestRunning());
    EXPECT_EQ (engine().getLatestResult().dateTime, first.dateTime);

    // This is what the content component does when a measurement ends.
    tab->setGUIEnabled (true);
    EXPECT_EQ (enabledControls(), allEnabled);
    EXPECT_FALSE (overlayShown());
}

TEST_F (MainTabTest, ClicksDuringAMeasurementReachOnlyTheControlsThatStayUsable)
{
    offer();
    openDefaultDeviceAndInstallSelector();
    click (button (MainTab::Control::measure));
    ASSERT_TRUE (overlayShown());

    // What a mouse click at each control's centre lands on: the framework asks hitTest.
    tab->setVisible (true);
    // Each control paired with the component that a click at its centre reaches: the three usable
    // controls get their own clicks, and the overlay takes the rest.
    const std::pair<const juce::Component*, const juce::Component*> targets[] {
        { &button (MainTab::Control::ext), &button (MainTab::Control::ext) },
        { &button (MainTab::Control::resetDevice), &button (MainTab::Control::resetDevice) },
        { &button (MainTab::Control::storeCompare), &button (MainTab::Control::storeCompare) },
        { &button (MainTab::Control::measure), tab->getBusyOverlay() },
        { &button (MainTab::Control::nextSampleRate), tab->getBusyOverlay() },
        { &button (MainTab::Control::nextBufferSize), tab->getBusyOverlay() },
        { &tab->getResultPanel(), tab->getBusyOverlay() },
        { tab->getDeviceSelector(), tab->getBusyOverlay() },
    };

    for (const auto& [control, expected] : targets)
        EXPECT_EQ (tab->getComponentAt (control->getBounds().getCentre()), expected) << control->getName() << " " << control->getBounds().toString();

    // The wait cursor belongs to the overlay only.
    EXPECT_EQ (tab->getComponentAt (button (MainTab::Control::resetDevice).getBounds().getCentre())->getMouseCursor(), juce::MouseCursor())
        << "no wait cursor over a control that takes clicks";
}

TEST_F (MainTabTest, ResetEndsAMeasurementOnADeviceThatStoppedCallingBack)
{
    offer();
    openDefaultDeviceAndInstallSelector();
    // Records each result the engine delivers.
    rig::ResultCollector collector (engine());

    click (button (MainTab::Control::measure));
    auto* device = rig::currentFakeDevice (deviceManager());
    ASSERT_NE (device, nullptr);
    device->stallCallbacks();

    // Hung: nothing ends the measurement by itself.
    EXPECT_FALSE (rig::runMessageLoopUntil ([&]
                                            { return ! collector.results.empty(); },
                                            1500));
    // After the 1.5-second wait with no result, the measurement is still marked as running.
    ASSERT_TRUE (engine().isTestRunning());

    tab->setVisible (true);
    // The target is found by hit testing, so the click lands where a user's would and the overlay
    // could intercept it.
    auto* target = dynamic_cast<juce::Button*> (tab->getComponentAt (button (MainTab::Control::resetDevice).getBounds().getCentre()));
    ASSERT_EQ (target, &button (MainTab::Control::resetDevice)) << "the overlay took the click";
    click (*target);

    // Reset alone must produce a result for the hung measurement.
    ASSERT_TRUE (rig::runMessageLoopUntil ([&]
                                           { return ! collector.results.empty(); },
                                           5000))
        << "the reset ended nothing";
    // The ended run is reported as invalid and carries a device restart or stop flag.
    const auto ended = collector.results.front();
    EXPECT_FALSE (ended.validMeasurement);
    EXPECT_TRUE (ended.deviceRestarted || ended.deviceStopped) << "flagged as a device restart";
    EXPECT_FALSE (engine().isTestRunning());

    // The reopened device calls back again: the next measurement is exact.
    tab->setGUIEnabled (true);
    // The second measurement waits up to 15 seconds and must come out valid.
    click (button (MainTab::Control::measure));
    ASSERT_TRUE (rig::runMessageLoopUntil ([&]
                                           { return collector.results.size() == 2; },
                                           15000));
    EXPECT_TRUE (collector.results.back().validMeasurement);
    // The expected latency is exactly one 256-sample block.
    EXPECT_EQ (collector.results.back().latencySamples, 256 + 0) << "one block of 256, no extra loop delay";
}

// openDevice false leaves no device at all. Otherwise inputs and outputs choose whether one
// channel is active on that side.
struct UnusableDeviceCase
{
    const char* name;
    bool openDevice;
    bool inputs;
    bool outputs;
};

// gtest uses this to print the case's name instead of its bytes.
void PrintTo (const UnusableDeviceCase& c, std::ostream* os) { *os << c.name; }

class MeasureWithoutUsableDevice : public MainTabTest, public testing::WithParamInterface<UnusableDeviceCase>
{
};

TEST_P (MeasureWithoutUsableDevice, DoesNothing)
{
    const auto& c = GetParam();
    offer();

    if (c.openDevice)
    {
        // Default channels are switched off so that an empty channel mask really leaves that side
        // with no active channel. The integer converts to a mask where 1 means channel 0 and 0
        // means none.
        openDefaultDeviceAndInstallSelector();
        applySetup ([&c] (auto& setup)
                    {
            setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
            setup.inputChannels = c.inputs ? 1 : 0;
            setup.outputChannels = c.outputs ? 1 : 0; });
    }
    else
    {
        installSelector();
        ASSERT_EQ (deviceManager().getCurrentAudioDevice(), nullptr);
    }

    takeResultOf512();
    click (button (MainTab::Control::measure));

    // With no usable device, a click changes nothing at all: nothing is disabled, the panel is not
    // cleared and no message box is shown.
    EXPECT_FALSE (engine().isTestRunning());
    EXPECT_EQ (enabledControls(), allEnabled);
    EXPECT_FALSE (overlayShown());
    EXPECT_EQ (tab->panelTexts().rtlSamples.text, "512");
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no message either";
}

INSTANTIATE_TEST_SUITE_P (Cases, MeasureWithoutUsableDevice, testing::Values (UnusableDeviceCase { "NoDevice", false, false, false }, UnusableDeviceCase { "NoActiveInput", true, false, true }, UnusableDeviceCase { "NoActiveOutput", true, true, false }), [] (const auto& info)
                          { return std::string (info.param.name); });

TEST_F (MainTabTest, ExtDuringAMeasurementChangesOnlyTheNextOne)
{
    auto fast = FakeDeviceSettings();
    fast.speed = 4.0;
    offer ({ fast });
    openDefaultDeviceAndInstallSelector();
    auto& device = *rig::currentFakeDevice (deviceManager());
    // Used to turn the device's block count into a sample count.
    const auto blockSize = device.getCurrentBufferSizeSamples();

    // Runs one full measurement, hands the controls back, and returns how many samples the device
    // processed meanwhile.
    auto measureBlocks = [&]
    {
        const auto before = device.getNumBlocksProcessed();
        click (button (MainTab::Control::measure));
        EXPECT_TRUE (rig::runMessageLoopUntil ([this]
                                               { return ! engine().isTestRunning(); },
                                               20000));
        tab->setGUIEnabled (true); // the content component's job in the program
        return (device.getNumBlocksProcessed() - before) * blockSize;
    };

    // The engine notices the end of a recording at its next 50 ms poll, so a measurement lasts
    // a little longer than its signal.
    const auto extendedLength = (int) (48000 * 5.0) + 200;
    // 48000 × 5 + 200 = 240200 samples for an extended run, so any run shorter than 120100 counts
    // as short.
    const auto shortLimit = extendedLength / 2;

    click (button (MainTab::Control::measure));
    ASSERT_TRUE (engine().isTestRunning());
    // Ext is one of the controls that stay enabled while busy, so this click gets through
    // mid-measurement.
    click (button (MainTab::Control::ext));
    EXPECT_TRUE (button (MainTab::Control::ext).getToggleState()) << "Ext can be switched while a measurement runs";
    const auto before = device.getNumBlocksProcessed();
    ASSERT_TRUE (rig::runMessageLoopUntil ([this]
                                           { return ! engine().isTestRunning(); },
                                           20000));
    tab->setGUIEnabled (true);
    // Counted from just after the Ext click, the running measurement still ends before the short
    // limit.
    EXPECT_LT ((device.getNumBlocksProcessed() - before) * blockSize, shortLimit) << "the running one stays short";

    const auto extended = measureBlocks();
    EXPECT_GE (extended, extendedLength) << "the next one is long";

    click (button (MainTab::Control::ext));
    EXPECT_FALSE (button (MainTab::Control::ext).getToggleState());
    EXPECT_LT (measureBlocks(), shortLimit) << "and switching it off again makes them short";
}

//==============================================================================
struct StepCase
{
    const char* name;
    double startRate;
    double expectedRate;
};

void PrintTo (const StepCase& c, std::ostream* os) { *os << c.name; }

class NextSampleRate : public MainTabTest, public testing::WithParamInterface<StepCase>
{
};

TEST_P (NextSampleRate, MovesToTheNextRateAndWraps)
{
    const auto& c = GetParam();
    offer();
    openDefaultDeviceAndInstallSelector();
    applySetup ([&c] (auto& setup)
                { setup.sampleRate = c.startRate; });

    click (button (MainTab::Control::nextSampleRate));

    // Exact equality holds because the fake device reports the rate it was set to.
    EXPECT_EQ (deviceManager().getCurrentAudioDevice()->getCurrentSampleRate(), c.expectedRate);
    EXPECT_EQ (enabledControls(), allEnabled);
    EXPECT_FALSE (overlayShown());
}

// The wrap case shows that 96000 is the highest and 44100 the lowest rate the default fake device
// lists.
INSTANTIATE_TEST_SUITE_P (Rates, NextSampleRate, testing::Values (StepCase { "From48kTo96k", 48000.0, 96000.0 }, StepCase { "From96kWrapsTo44k1", 96000.0, 44100.0 }, StepCase { "From44k1To48k", 44100.0, 48000.0 }), [] (const auto& info)
                          { return std::string (info.param.name); });

TEST_F (MainTabTest, ARateJustBelow48kCountsAs48k)
{
    offer (std::make_unique<SlowClockDeviceType>());
    ASSERT_EQ (deviceManager().initialiseWithDefaultDevices (1, 1), "");
    // No selector here: the framework's selector keeps re-applying a rate it cannot find in
    // its list, which would fight the test.
    tab->setGUIEnabled (true);
    // Controls are enabled by hand, since with no selector installed nothing ends the initialising
    // state. The 48000 request then reads back as 47999.6 from the slow clock.
    applySetup ([] (auto& setup)
                { setup.sampleRate = 48000.0; });
    ASSERT_EQ (deviceManager().getCurrentAudioDevice()->getCurrentSampleRate(), 47999.6);

    click (button (MainTab::Control::nextSampleRate));

    // The step still happens because 47999.6 is matched to 48000 in the list. The device then runs
    // at 96000 and reads 0.4 low.
    EXPECT_DOUBLE_EQ (deviceManager().getCurrentAudioDevice()->getCurrentSampleRate(), 96000.0 - 0.4) << "the device runs at 96000";
}

TEST_F (MainTabTest, NextBufferSizeMovesOnAndWraps)
{
    offer();
    openDefaultDeviceAndInstallSelector();

    struct Case
    {
        int start, expected;
    };

    // The wrap from 1024 to 64 shows that the default fake device lists sizes from 64 up to 1024.
    for (const auto& c : { Case { 256, 512 }, Case { 1024, 64 }, Case { 64, 128 } })
    {
        applySetup ([&c] (auto& setup)
                    { setup.bufferSize = c.start; });
        click (button (MainTab::Control::nextBufferSize));
        EXPECT_EQ (deviceManager().getCurrentAudioDevice()->getCurrentBufferSizeSamples(), c.expected) << "from " << c.start;
        EXPECT_EQ (enabledControls(), allEnabled);
    }
}

TEST_F (MainTabTest, ABufferSizeOutsideTheListChangesNothingButGivesTheControlsBack)
{
    auto odd = FakeDeviceSettings();
    // The list lacks the device's current size of 200, so stepping finds no match.
    odd.bufferSizes = { 64, 128, 256 };
    odd.defaultBufferSize = 200;
    offer ({ odd });
    openDefaultDeviceAndInstallSelector();
    ASSERT_EQ (deviceManager().getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 200);
    auto* deviceBefore = deviceManager().getCurrentAudioDevice();
    const auto setupBefore = deviceManager().getAudioDeviceSetup();

    click (button (MainTab::Control::nextBufferSize));

    EXPECT_EQ (deviceManager().getCurrentAudioDevice(), deviceBefore);
    EXPECT_EQ (deviceManager().getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 200);
    // The device stays the same object and the setup is unchanged, yet every control is enabled
    // again.
    EXPECT_TRUE (deviceManager().getAudioDeviceSetup() == setupBefore);
    EXPECT_EQ (enabledControls(), allEnabled);
    EXPECT_FALSE (overlayShown());
}

TEST_F (MainTabTest, ResetOpensTheDefaultDeviceWithInputZero)
{
    auto other = deviceNamed ("Other");
    offer ({ deviceNamed ("Default"), other });
    openDefaultDeviceAndInstallSelector();
    applySetup ([] (auto& setup)
                {
        setup.outputDeviceName = setup.inputDeviceName = "Other";
        setup.useDefaultInputChannels = false;
        // The mask selects channels 1 and 2, so the reset's single input channel 0 below is a
        // visible change.
        setup.inputChannels = 0b110;
        setup.sampleRate = 96000.0; });
    ASSERT_EQ (deviceManager().getCurrentAudioDevice()->getName(), "Other");

    // The tab is disabled first, to show that reset leaves the enabled state as it found it.
    tab->setGUIEnabled (false);
    click (button (MainTab::Control::resetDevice));

    const auto setup = deviceManager().getAudioDeviceSetup();
    EXPECT_EQ (deviceManager().getCurrentAudioDevice()->getName(), "Default");
    // A mask of 1 means only channel 0, with default input channels switched off.
    EXPECT_EQ (setup.inputChannels, juce::BigInteger (1));
    EXPECT_FALSE (setup.useDefaultInputChannels);
    EXPECT_EQ (setup.outputChannels, juce::BigInteger (1));
    EXPECT_EQ (enabledControls(), busyEnabled) << "reset neither disables nor enables anything";
}

//==============================================================================
TEST_F (MainTabTest, StoreCompareKeepsOnlyAValidResult)
{
    auto valid = RtlResult();
    valid.validMeasurement = true;
    valid.latencySamples = 512;
    // This result leaves validMeasurement at its default value.
    auto failed = RtlResult();
    failed.latencySamples = 700;

    take (valid);
    click (button (MainTab::Control::storeCompare));
    EXPECT_TRUE (tab->isComparing());
    EXPECT_EQ (tab->storedResult().latencySamples, 512);
    EXPECT_TRUE (button (MainTab::Control::storeCompare).getToggleState());

    take (failed);
    // With an invalid latest result, the click turns comparing off but keeps the earlier stored
    // result.
    click (button (MainTab::Control::storeCompare));
    EXPECT_FALSE (tab->isComparing());
    EXPECT_EQ (tab->storedResult().latencySamples, 512) << "the stored result stays but is no longer used";
    EXPECT_FALSE (button (MainTab::Control::storeCompare).getToggleState());

    valid.latencySamples = 520;
    take (valid);
    click (button (MainTab::Control::storeCompare));
    EXPECT_TRUE (tab->isComparing());
    EXPECT_EQ (tab->storedResult().latencySamples, 520);
    EXPECT_EQ (tab->panelTexts().rtlSamples.tooltip, juce::String()) << "tooltips change at the next measurement";
}

//==============================================================================
TEST (DeviceStepping, NextSampleRate)
{
    struct Case
    {
        juce::Array<double> available;
        double current;
        std::optional<double> expected;
    };

    // A rate matches within 0.4 but not 0.6 of a listed entry. When several entries match, the
    // last one counts: 48000 matches both 48000 and 48000.2, and the step goes to the entry after
    // 48000.2. The highest rate wraps to the first, a single-entry list returns its own rate, and
    // an empty list or an unmatched rate gives nullopt.
    const Case cases[] {
        { { 44100.0, 48000.0, 96000.0 }, 48000.0, 96000.0 },
        { { 44100.0, 48000.0, 96000.0 }, 96000.0, 44100.0 },
        { { 44100.0, 48000.0, 96000.0 }, 47999.6, 96000.0 },
        { { 44100.0, 48000.0, 96000.0 }, 48000.4, 96000.0 },
        { { 44100.0, 48000.0, 96000.0 }, 48000.6, std::nullopt },
        { { 44100.0, 48000.0, 48000.2, 96000.0 }, 48000.0, 96000.0 }, // the last match counts
        { { 48000.0 }, 48000.0, 48000.0 },
        { { 44100.0, 96000.0 }, 48000.0, std::nullopt },
        { {}, 48000.0, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DeviceStepping::nextSampleRate (c.available, c.current), c.expected) << "current " << c.current;
}

TEST (DeviceStepping, NextBufferSize)
{
    struct Case
    {
        juce::Array<int> available;
        int current;
        std::optional<int> expected;
    };

    // Buffer sizes must match exactly, so 200 finds nothing. With the duplicate 128, the last
    // match counts and the step goes to 256; 256 wraps to 64.
    const Case cases[] {
        { { 64, 128, 256 }, 128, 256 },
        { { 64, 128, 256 }, 256, 64 },
        { { 64, 128, 256 }, 200, std::nullopt },
        { { 64, 128, 128, 256 }, 128, 256 },
        { {}, 128, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DeviceStepping::nextBufferSize (c.available, c.current), c.expected) << "current " << c.current;
}
} // namespace
