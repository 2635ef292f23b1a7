/*
 * Checks that the rectangles the WindowLayout functions compute from a window size match where the
 * live MainComponent actually puts each control. The fixture opens a fake device, builds the
 * component with its device selector and sizes it to the test parameter. The test pairs each
 * laid-out rectangle with its live component and the page that must be current, shows that page,
 * and compares the two in window coordinates. A few parts are compared only in part: the device
 * selector without its height, the table header as clipped by the table's outline, and the first
 * row by its top and height. The suite runs at the layout's minimum size and at 1280 x 900.
 */
#include "ApplicationFixture.h"
#include "MainComponent.h"
#include "WindowLayout.h"

#include <gtest/gtest.h>

namespace
{
// The test parameter: the size of the window's content area, in pixels.
struct WindowSize
{
    int width, height;
};

// Lets gtest print the parameter as, for example, "1280 x 900" in failure messages instead of its
// raw bytes.
void PrintTo (const WindowSize& size, std::ostream* os) { *os << size.width << " x " << size.height; }

/** The program's window content on an open fake device, laid out at a size, with the device
    selector in place as the window installs it once the device is open. */
class WindowLayoutAgrees : public ApplicationFixture,
                           public testing::WithParamInterface<WindowSize>
{
protected:
    // The order matters: the base fixture comes first, then the device is opened before the
    // component is built and the selector installed, matching the order the window uses. The
    // bounds are set last, so the layout runs with the selector already in place.
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        openFastFakeLoop();
        component = std::make_unique<MainComponent> (application->deviceManager, application->sweepTester, juce::File());
        // The four numbers are the minimum and maximum input and output channel counts (1 to 1024
        // each). The four flags turn off the MIDI input and output options, stereo pairing and the
        // hidden advanced options.
        component->installDeviceSelector (std::make_unique<juce::AudioDeviceSelectorComponent> (application->deviceManager, 1, 1024, 1, 1024, false, false, false, false));
        // window() sits at the origin, so the component's own coordinates are window coordinates.
        component->setBounds (window());
    }

    void TearDown() override
    {
        // Teardown runs in reverse of SetUp: the component goes first, then the sweep tester is
        // detached and the device closed, and the base fixture tears down last.
        component = nullptr;
        application->deviceManager.removeAudioCallback (&application->sweepTester);
        application->deviceManager.closeAudioDevice();
        ApplicationFixture::TearDown();
    }

    // The two-argument juce::Rectangle constructor puts the rectangle at (0, 0), so this is the
    // whole content area at the parameter's size.
    juce::Rectangle<int> window() const { return { GetParam().width, GetParam().height }; }

    /** Where a component of the window is shown, in window coordinates. */
    juce::Rectangle<int> shown (const juce::Component& c) const
    {
        // Converts c's bounds from c's own space into the component's space, whatever c is nested
        // in. For example, a label at (10, 5) inside a panel at (100, 200) is shown at (110, 205).
        return component->getLocalArea (&c, c.getLocalBounds());
    }

    /** The slider's "+" button. */
    static const juce::Component& incrementButtonOf (const juce::Slider& slider)
    {
        // Looks only at the slider's direct children and takes the first Button whose text is
        // exactly "+".
        return childOf<juce::Button> (slider, [] (const juce::Button& b)
                                      { return b.getButtonText() == "+"; });
    }

    /** The first child of a kind that matches: for the parts a page keeps to itself. */
    template <typename Kind>
    static const juce::Component& childOf (const juce::Component& parent, std::function<bool (const Kind&)> matches = nullptr)
    {
        // Searches direct children only, in child order, and returns the first one of the right
        // kind that passes the optional predicate. A null predicate accepts any child of that
        // kind.
        for (auto* child : parent.getChildren())
            if (auto* found = dynamic_cast<const Kind*> (child); found != nullptr && (matches == nullptr || matches (*found)))
                return *found;

        // Records a non-fatal failure and returns the parent, so the caller still holds a
        // reference. The later comparison then fails against the parent's bounds instead of
        // crashing.
        ADD_FAILURE() << "no such child";
        return parent;
    }

    /** The child with a caption: a frame's, a label's or a button's. */
    static const juce::Component& captioned (const juce::Component& parent, const juce::String& caption)
    {
        // Each child is tried as a group, then a label, then a button. The first child whose
        // caption matches exactly is returned, so a duplicated caption resolves to the earlier
        // child.
        for (auto* child : parent.getChildren())
        {
            if (auto* group = dynamic_cast<const juce::GroupComponent*> (child); group != nullptr && group->getText() == caption)
                return *group;

            if (auto* label = dynamic_cast<const juce::Label*> (child); label != nullptr && label->getText() == caption)
                return *label;

            if (auto* button = dynamic_cast<const juce::Button*> (child); button != nullptr && button->getButtonText() == caption)
                return *button;
        }

        ADD_FAILURE() << "nothing captioned " << caption;
        return parent;
    }

    // The window content under test, created in SetUp and destroyed first in TearDown.
    std::unique_ptr<MainComponent> component;
};

/** A rectangle of the layout and the component shown there, on the page shown with it. */
struct Placed
{
    // The name printed with a failing comparison.
    const char* what;
    // The page that must be current before the component's place is read.
    WindowLayout::Page page;
    // The rectangle WindowLayout computes for this item.
    juce::Rectangle<int> laidOut;
    // The live component whose shown bounds must equal laidOut.
    const juce::Component& component;
};

TEST_P (WindowLayoutAgrees, WithEveryControlOfTheWindow)
{
    using namespace WindowLayout;
    using Item = MostRecentResultPanel::Item;
    auto& c = *component;
    auto& bar = c.getTabs().getTabbedButtonBar();
    auto& mainTab = c.getMainTab();
    auto& resultsPanel = mainTab.getResultPanel();
    auto& logTab = c.getLogTab();
    auto& sweepTab = c.getSweepPage();
    auto& aboutTab = c.getAboutPage();
    auto& signalTab = c.getSignalPage();
    const auto mainButton = [&mainTab] (MainTab::Control control) -> const juce::Component&
    { return mainTab.getButton (control); };
    const auto logButton = [&logTab] (LogTab::Action action) -> const juce::Component&
    { return logTab.getButton (action); };
    const auto sweepButton = [&sweepTab] (SettingsScanPage::Control control) -> const juce::Component&
    { return sweepTab.getButton (control); };

    // The rectangles are derived in a chain: the page area from the window, each page from the
    // page area, and the result panel's items from the main page's result panel rectangle.
    const auto pageArea = page (window());
    const auto main = mainPage (pageArea);
    const auto panel = resultPanel (main.resultPanel);
    const auto log = logPage (pageArea);
    // The sweep page's layout depends on how many sample-rate tick boxes the page made for the
    // open device, so the live count is passed in.
    const auto sweep = sweepPage (pageArea, sweepTab.getTickBoxes (SettingsScanPage::Setting::sampleRate).size());
    const auto about = aboutPage (pageArea);
    const auto signal = signalPage (pageArea);

    // Window-level parts and all five tab buttons are measured with the main page current. Tab
    // buttons are found by index, so the bar's order must be main, log, about, sweep, signal.
    const Placed placed[] {
        { "tabs", Page::main, tabs (window()), c.getTabs() },
        { "tab bar", Page::main, tabBar (window()), bar },
        { "zoom in", Page::main, zoomInButton (window()), c.getZoomButton (MainComponent::Zoom::in) },
        { "zoom out", Page::main, zoomOutButton (window()), c.getZoomButton (MainComponent::Zoom::out) },
        { "main page", Page::main, pageArea, mainTab },
        { "log page", Page::log, pageArea, logTab },
        { "about page", Page::about, pageArea, aboutTab },
        { "sweep page", Page::sweep, pageArea, sweepTab },
        { "Main tab", Page::main, tabButton (window(), Page::main), *bar.getTabButton (0) },
        { "Log tab", Page::main, tabButton (window(), Page::log), *bar.getTabButton (1) },
        { "About tab", Page::main, tabButton (window(), Page::about), *bar.getTabButton (2) },
        { "Sweep tab", Page::main, tabButton (window(), Page::sweep), *bar.getTabButton (3) },
        { "Signal tab", Page::main, tabButton (window(), Page::signal), *bar.getTabButton (4) },
        { "signal page", Page::signal, pageArea, signalTab },
        { "Search the whole recording", Page::signal, signal.wholeRecordingToggle, signalTab.getButton (::SignalPage::Control::wholeRecording) },
        { "Save recording", Page::signal, signal.saveButton, signalTab.getButton (::SignalPage::Control::saveRecording) },
        { "signal view", Page::signal, signal.viewChoice, signalTab.getViewChoice() },
        { "signal plot", Page::signal, signal.plot, signalTab.getPlot() },
        { "channels", Page::signal, signal.channelsTable, childOf<juce::TableListBox> (signalTab) },

        { "result panel", Page::main, main.resultPanel, resultsPanel },
        { "Measure RTL", Page::main, main.measureButton, mainButton (MainTab::Control::measure) },
        { "Ext", Page::main, main.extButton, mainButton (MainTab::Control::ext) },
        { "Next sample rate", Page::main, main.nextSampleRateButton, mainButton (MainTab::Control::nextSampleRate) },
        { "Next buffer size", Page::main, main.nextBufferSizeButton, mainButton (MainTab::Control::nextBufferSize) },
        { "Reset audio device", Page::main, main.resetDeviceButton, mainButton (MainTab::Control::resetDevice) },
        { "Store/Compare", Page::main, main.storeCompareButton, mainButton (MainTab::Control::storeCompare) },
        { "measured samples", Page::main, panel.rtlSamples, resultsPanel.getLabel (Item::rtlSamples) },
        { "measured milliseconds", Page::main, panel.rtlMsec, resultsPanel.getLabel (Item::rtlMsec) },
        { "reported latency", Page::main, panel.reportedLatency, resultsPanel.getLabel (Item::reportedLatency) },
        { "sample rate", Page::main, panel.sampleRate, resultsPanel.getLabel (Item::sampleRate) },
        { "buffer size", Page::main, panel.bufferSize, resultsPanel.getLabel (Item::bufferSize) },
        { "return level", Page::main, panel.returnLevel, resultsPanel.getLabel (Item::returnLevel) },
        { "noise floor", Page::main, panel.noiseFloor, resultsPanel.getLabel (Item::noiseFloor) },
        { "suspect marker", Page::main, panel.suspectMarker, resultsPanel.getLabel (Item::suspectMarker) },

        { "results table", Page::log, log.table, logTab.getTable() },
        { "Results File", Page::log, log.resultsFileGroup, logTab.getGroup (LogTab::Group::resultsFile) },
        { "results file's Open", Page::log, log.openResultsFileButton, logButton (LogTab::Action::openResultsFile) },
        { "results file's Clear", Page::log, log.clearResultsFileButton, logButton (LogTab::Action::clearResultsFile) },
        { "Application Log", Page::log, log.applicationLogGroup, logTab.getGroup (LogTab::Group::applicationLog) },
        { "application log's Open", Page::log, log.openApplicationLogButton, logButton (LogTab::Action::openApplicationLog) },
        { "application log's Clear", Page::log, log.clearApplicationLogButton, logButton (LogTab::Action::clearApplicationLog) },
        { "Folder", Page::log, log.folderGroup, logTab.getGroup (LogTab::Group::folder) },
        { "folder's Open", Page::log, log.openFolderButton, logButton (LogTab::Action::openFolder) },
        { "Log Table", Page::log, log.tableGroup, logTab.getGroup (LogTab::Group::table) },
        { "Defaults", Page::log, log.defaultsButton, logButton (LogTab::Action::resetLayout) },
        { "table's Clear", Page::log, log.clearTableButton, logButton (LogTab::Action::clearTable) },
        { "Copy", Page::log, log.copyButton, logButton (LogTab::Action::copyTable) },
        { "table's Export", Page::log, log.exportButton, logButton (LogTab::Action::exportTable) },

        { "Version", Page::about, about.versionLabel, aboutTab.getVersionLabel() },
        { "Check Version", Page::about, about.checkVersionButton, aboutTab.getCheckVersionButton() },
        { "credits", Page::about, about.text, aboutTab.getCredits() },
        { "web site", Page::about, about.websiteLink, aboutTab.getWebsiteLink() },

        { "Sample rates", Page::sweep, sweep.ratesGroup, captioned (sweepTab, "Sample rates") },
        { "Buffer sizes", Page::sweep, sweep.sizesGroup, captioned (sweepTab, "Buffer sizes") },
        { "buffer sizes' list", Page::sweep, sweep.sizesList, childOf<juce::Viewport> (sweepTab) },
        { "Repeat each", Page::sweep, sweep.repeatLabel, captioned (sweepTab, "Repeat each") },
        { "repeat count", Page::sweep, sweep.repeatSlider, sweepTab.getRepeatSlider() },
        { "Reopen the device", Page::sweep, sweep.reopenToggle, captioned (sweepTab, "Reopen the device between repeats") },
        { "Run sweep", Page::sweep, sweep.runButton, sweepButton (SettingsScanPage::Control::run) },
        { "Cancel", Page::sweep, sweep.cancelButton, sweepButton (SettingsScanPage::Control::cancel) },
        { "sweep's Export", Page::sweep, sweep.exportButton, sweepButton (SettingsScanPage::Control::exportSweep) },
        { "progress", Page::sweep, sweep.progressBar, childOf<juce::ProgressBar> (sweepTab) },
        { "points", Page::sweep, sweep.pointsTable, childOf<juce::TableListBox> (sweepTab) },
        { "plot", Page::sweep, sweep.plot, sweepTab.getPlot() },
    };

    // Each entry's page is shown before measuring, so the tabs are in the state that page leaves
    // them in.
    for (const auto& p : placed)
    {
        c.showPage (p.page);
        // Comparing the toString forms makes a failure print both rectangles readably.
        EXPECT_EQ (p.laidOut.toString(), shown (p.component).toString()) << p.what;
    }

    // withHeight (0) on both sides compares only x, y and width.
    c.showPage (Page::main);
    // The device selector makes itself as tall as its contents.
    EXPECT_EQ (main.deviceSelector.withHeight (0).toString(), shown (*mainTab.getDeviceSelector()).withHeight (0).toString()) << "device selector";

    // The header is as wide as the columns; the table shows what fits inside its outline.
    c.showPage (Page::log);
    // The table's inner list box, which owns the header and the rows.
    auto& table = logTab.getTable().getListBox();
    // The shown header is clipped to the table rectangle shrunk by tableOutline, so only the part
    // visible inside the outline is compared.
    const auto header = shown (table.getHeader()).getIntersection (log.table.reduced (tableOutline));
    EXPECT_EQ (log.tableHeader().toString(), header.toString()) << "results table's header";

    // Rows are as wide as their columns; their height and place follow the header.
    const auto firstRow = component->getLocalArea (&table, table.getRowPosition (0, true));
    // Only the first row's top and height are checked against the layout; its width follows the
    // columns.
    EXPECT_EQ (log.tableRow (0).getY(), firstRow.getY()) << "first row";
    EXPECT_EQ (log.tableRow (0).getHeight(), firstRow.getHeight()) << "first row";

    // The slider makes its buttons anew whenever its look changes: found once its page shows.
    c.showPage (Page::sweep);
    // The "+" button is compared in window coordinates like every other part.
    EXPECT_EQ (repeatIncrementButton (sweep.repeatSlider).toString(), shown (incrementButtonOf (sweepTab.getRepeatSlider())).toString()) << "repeat count's +";

    const auto rateTicks = sweepTab.getTickBoxes (SettingsScanPage::Setting::sampleRate);
    // Fewer than two rates would leave the per-rate check with almost nothing to test, so this
    // case stops the test.
    ASSERT_GT (rateTicks.size(), 1) << "the fake device offers several rates";

    // Tick box i must sit where rateToggle (i) puts it, in the order the page holds them.
    for (int i = 0; i < rateTicks.size(); ++i)
        EXPECT_EQ (sweep.rateToggle (i).toString(), shown (*rateTicks[i]).toString()) << "rate " << i;
}

// The name generator turns each size into a test name such as "1280x900".
INSTANTIATE_TEST_SUITE_P (Sizes, WindowLayoutAgrees, testing::Values (WindowSize { WindowLayout::minimumWidth, WindowLayout::minimumHeight }, WindowSize { 1280, 900 }), [] (const auto& info)
                          { return std::to_string (info.param.width) + "x" + std::to_string (info.param.height); });
} // namespace
