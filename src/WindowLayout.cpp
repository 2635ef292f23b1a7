/*
 * Computes every rectangle of the window and its pages from the rectangle of what is being laid
 * out, using fixed offsets, proportions of the page size, and the framework's own layout where the
 * framework decides sizes. The window functions chain: tabs is the window below the header, tabBar
 * is its bottom strip, and page is the rest inside the outline; the page functions take page's
 * result. Where a rectangle depends on measured text or on how a framework component places its
 * children, a throwaway tab bar, slider or label is built and queried under a ProgramLook, so text
 * is measured in the program's typefaces.
 */
#include "WindowLayout.h"

#include "AboutComponent.h"
#include "LookAndFeel.h"

#include <cmath>

namespace WindowLayout
{
namespace
{
    /** While it lives, text is measured as in the program: in the typefaces of the program's
    look-and-feel, installed as the default one for the time unless it already is. */
    class ProgramLook
    {
    public:
        // When the default is already the program's look-and-feel, nothing is changed and own
        // stays null, which makes the destructor do nothing as well.
        ProgramLook()
        {
            auto& current = juce::LookAndFeel::getDefaultLookAndFeel();

            if (dynamic_cast<Gui::RtlLookAndFeel*> (&current) != nullptr)
                return;

            previous = &current;
            own = std::make_unique<Gui::RtlLookAndFeel>();
            juce::LookAndFeel::setDefaultLookAndFeel (own.get());

            // The cache would answer with the faces another look-and-feel chose.
            juce::Typeface::clearTypefaceCache();
        }

        // The previous default is restored in the body, before the member own is destroyed, so the
        // default never points at a deleted look-and-feel.
        ~ProgramLook()
        {
            if (own == nullptr)
                return;

            juce::LookAndFeel::setDefaultLookAndFeel (previous);
            juce::Typeface::clearTypefaceCache();
        }

    private:
        juce::LookAndFeel* previous = nullptr;
        std::unique_ptr<Gui::RtlLookAndFeel> own;

        JUCE_DECLARE_NON_COPYABLE (ProgramLook)
    };

    /** A child's rectangle, given in its parent's area, in the coordinates of that area. */
    juce::Rectangle<int> at (juce::Rectangle<int> area, int x, int y, int width, int height)
    {
        // The offsets count from the area's origin: with area (1, 113, 838, 497), at (area, 16, 8,
        // 288, 334) gives (17, 121, 288, 334).
        return { area.getX() + x, area.getY() + y, width, height };
    }
} // namespace

juce::Rectangle<int> firstStartWindow()
{
    // The rectangle starts at (0, 0) because the window's rectangle is its content's.
    return { minimumWidth, minimumHeight };
}

juce::String tabCaption (Page page)
{
    // The captions go through translate, so tab widths, and therefore tabButton's answers, follow
    // the current translation.
    switch (page)
    {
        case Page::main:
            return juce::translate ("Main");
        case Page::log:
            return juce::translate ("Log");
        case Page::about:
            return juce::translate ("About");
        case Page::sweep:
            return juce::translate ("Sweep");
        case Page::signal:
            return juce::translate ("Signal");
    }

    // Reached only for a value outside the enumerators, which gets an empty caption.
    return {};
}

//==============================================================================
juce::Rectangle<int> header (juce::Rectangle<int> window)
{
    return window.withHeight (headerHeight);
}

juce::Rectangle<int> tabs (juce::Rectangle<int> window)
{
    return window.withTrimmedTop (headerHeight);
}

juce::Rectangle<int> tabBar (juce::Rectangle<int> window)
{
    // removeFromBottom returns the removed strip: for an 840 x 640 window this is (0, 610, 840,
    // 30).
    return tabs (window).removeFromBottom (tabBarDepth);
}

juce::Rectangle<int> page (juce::Rectangle<int> window)
{
    // As the tabbed component places its pages: inside its outline, which has no side
    // towards the tab bar.
    auto area = tabs (window);
    area.removeFromBottom (tabBarDepth);
    // BorderSize takes top, left, bottom and right, so only the bottom is left unshrunk; an 840 x
    // 640 window gives tabs (0, 112, 840, 528), then (0, 112, 840, 498), and the page (1, 113,
    // 838, 497).
    return juce::BorderSize<int> (pageOutline, pageOutline, 0, pageOutline).subtractedFrom (area);
}

juce::Rectangle<int> zoomInButton (juce::Rectangle<int> window)
{
    // The buttons are 21 pixels square, 4 pixels above the bottom edge; in an 840 x 640 window the
    // zoom-in button sits at (793, 615) and the zoom-out button 23 pixels to its left.
    return { window.getRight() - 47, window.getBottom() - 25, 21, 21 };
}

juce::Rectangle<int> zoomOutButton (juce::Rectangle<int> window)
{
    return { window.getRight() - 70, window.getBottom() - 25, 21, 21 };
}

juce::Rectangle<int> titleBar (juce::Rectangle<int> window)
{
    return at (window, 0, 18, 350, 50);
}

juce::Rectangle<int> title (juce::Rectangle<int> window)
{
    // The title sits 10 pixels in from each side of the title bar, 4 from its top and 6 from its
    // bottom.
    return at (window, 10, 22, 330, 40);
}

juce::Rectangle<int> logo (juce::Rectangle<int> window)
{
    // Anchored to the right edge: at a width of 840 the logo starts at x 611.
    return { window.getRight() - 229, window.getY() + 12, 80, 80 };
}

juce::Rectangle<int> tabButton (juce::Rectangle<int> window, Page pageToFind)
{
    // The look is declared before the bar, so it is in place while the bar measures its captions
    // and is destroyed only after the bar.
    const ProgramLook look;
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtBottom);

    // The tabs are added in the order of pages, so casting a Page to int gives its tab's index, as
    // long as the enum and the array keep the same order.
    for (auto p : pages)
        bar.addTab (tabCaption (p), {}, -1);

    bar.setBounds (tabBar (window));
    // A tab's bounds are relative to the bar; adding the bar's position returns them in the
    // window's coordinates.
    return bar.getTabButton ((int) pageToFind)->getBounds() + bar.getPosition();
}

//==============================================================================
MainPage mainPage (juce::Rectangle<int> area)
{
    MainPage layout;
    layout.resultPanel = at (area, 16, 8, resultPanelWidth, resultPanelHeight);
    layout.measureButton = at (area, 16, 352, 234, 32);
    layout.extButton = at (area, 258, 352, 60, 32);
    layout.nextSampleRateButton = at (area, 16, 396, 144, 24);
    layout.nextBufferSizeButton = at (area, 168, 396, 136, 24);
    layout.resetDeviceButton = at (area, 16, 432, 144, 24);
    layout.storeCompareButton = at (area, 168, 432, 136, 24);
    // Starting at x 320, the width area.getWidth() - 340 leaves 20 pixels on the right: 498 on an
    // 838-wide page.
    layout.deviceSelector = at (area, 320, 8, area.getWidth() - 340, 448);
    // The spinner is centred horizontally and placed 50 pixels above the vertical centre; the text
    // below it is a 90-wide full-height strip centred horizontally.
    layout.spinner = at (area, (area.getWidth() - 60) / 2, (area.getHeight() - 60) / 2 - 50, 60, 60);
    layout.initialisingText = at (area, (area.getWidth() - 90) / 2, 0, 90, area.getHeight());
    return layout;
}

ResultPanel resultPanel (juce::Rectangle<int> panel)
{
    ResultPanel layout;
    layout.rtlSamples = at (panel, 125, 62, 80, 32);
    layout.rtlMsec = at (panel, 125, 102, 80, 24);
    layout.reportedLatency = at (panel, 125, 160, 80, 24);
    layout.sampleRate = at (panel, 125, 192, 80, 24);
    layout.bufferSize = at (panel, 125, 224, 80, 24);
    layout.returnLevel = at (panel, 125, 256, 80, 24);
    layout.noiseFloor = at (panel, 125, 288, 80, 24);
    layout.suspectMarker = at (panel, 108, 128, 114, 24);
    // The dark box is the whole panel inset by 2 pixels, kept in float for drawing.
    layout.box = panel.toFloat().reduced (2.0f);
    return layout;
}

//==============================================================================
LogPage logPage (juce::Rectangle<int> area)
{
    const auto width = area.getWidth();
    // The groups are 64 high, 76 above the page bottom; their buttons start 24 below the group
    // top. On a 497-high page the groups start at 421 and the buttons at 445.
    const auto groupTop = area.getHeight() - 76;
    const auto buttonTop = area.getHeight() - 52;

    LogPage layout;
    // The height area.getHeight() - 93 ends the table 9 pixels above the groups: it is 404 high on
    // a 497-high page.
    layout.table = at (area, 8, 8, width - 18, area.getHeight() - 93);

    layout.resultsFileGroup = at (area, 8, groupTop, 168, 64);
    layout.openResultsFileButton = at (area, 24, buttonTop, 64, 24);
    layout.clearResultsFileButton = at (area, 96, buttonTop, 64, 24);

    layout.applicationLogGroup = at (area, 192, groupTop, 168, 64);
    layout.openApplicationLogButton = at (area, 208, buttonTop, 64, 24);
    layout.clearApplicationLogButton = at (area, 280, buttonTop, 64, 24);

    layout.folderGroup = at (area, 376, groupTop, 96, 64);
    layout.openFolderButton = at (area, 392, buttonTop, 64, 24);

    // The table's group is anchored to the right edge, 8 pixels in; its four buttons are 72 pixels
    // apart.
    layout.tableGroup = at (area, width - 320, groupTop, 312, 64);
    layout.defaultsButton = at (area, width - 304, buttonTop, 64, 24);
    layout.clearTableButton = at (area, width - 232, buttonTop, 64, 24);
    layout.copyButton = at (area, width - 160, buttonTop, 64, 24);
    layout.exportButton = at (area, width - 88, buttonTop, 64, 24);
    return layout;
}

juce::Rectangle<int> LogPage::tableHeader() const
{
    return table.reduced (tableOutline).withHeight (tableHeaderHeight);
}

juce::Rectangle<int> LogPage::tableRow (int index) const
{
    // Row n starts below the header at tableHeaderHeight + n * 18: with the table at (8, 8), the
    // header is (9, 9, 818, 28), row 0 starts at y 37 and row 2 at y 73.
    return tableHeader().translated (0, tableHeaderHeight + index * tableRowHeight).withHeight (tableRowHeight);
}

//==============================================================================
namespace
{
    constexpr int leftColumnWidth = 236;
} // namespace

SweepPage sweepPage (juce::Rectangle<int> area, int numRates)
{
    SweepPage layout;
    area = area.reduced (16, 8);
    auto left = area.removeFromLeft (leftColumnWidth);
    area.removeFromLeft (12);

    // At least one row of height is kept even when the device offers no rates; four rates give 26
    // + 88 = 114.
    layout.ratesGroup = left.removeFromTop (26 + tickBoxHeight * juce::jmax (1, numRates));

    // The bottom of the left column is taken from the bottom upward, with 6 pixels between rows
    // except 4 above the repeat row; the sizes group gets whatever remains between the rates and
    // these rows.
    layout.exportButton = left.removeFromBottom (24);
    left.removeFromBottom (6);
    auto buttons = left.removeFromBottom (28);
    // In the 236-wide column the run button gets 236 / 2 - 3 = 115, and the cancel button gets the
    // other 121 less a 6-pixel gap, also 115.
    layout.runButton = buttons.removeFromLeft (buttons.getWidth() / 2 - 3);
    layout.cancelButton = buttons.withTrimmedLeft (6);
    left.removeFromBottom (6);
    layout.reopenToggle = left.removeFromBottom (24);
    left.removeFromBottom (4);
    auto repeatRow = left.removeFromBottom (24);
    layout.repeatLabel = repeatRow.removeFromLeft (100);
    layout.repeatSlider = repeatRow.removeFromLeft (110);
    left.removeFromBottom (6);
    left.removeFromTop (4);

    layout.sizesGroup = left;
    layout.sizesList = left.reduced (10, 0).withTrimmedTop (18).withTrimmedBottom (8);

    layout.progressBar = area.removeFromTop (22);
    area.removeFromTop (6);
    // The points table takes 30% of what is left, but never less than 90: on an 838 x 497 page the
    // right side has 453 pixels below the progress bar, so the table gets 135 and the plot 312.
    layout.pointsTable = area.removeFromBottom (juce::jmax (90, area.getHeight() * 3 / 10));
    area.removeFromBottom (6);
    layout.plot = area;
    return layout;
}

SignalPage signalPage (juce::Rectangle<int> area)
{
    SignalPage layout;
    area = area.reduced (12, 8);

    auto top = area.removeFromTop (92);
    // The controls column is 230 wide; after a 22-pixel toggle, a 24-pixel row and two 4-pixel
    // gaps, the 38 pixels left go to the status.
    auto controls = top.removeFromRight (230);
    top.removeFromRight (12);
    layout.summary = top;
    layout.wholeRecordingToggle = controls.removeFromTop (22);
    controls.removeFromTop (4);
    auto row = controls.removeFromTop (24);
    layout.viewChoice = row.removeFromLeft (130);
    row.removeFromLeft (6);
    layout.saveButton = row;
    controls.removeFromTop (4);
    layout.status = controls;

    area.removeFromTop (6);
    // The channels table takes a quarter of the remaining height, but never less than 76.
    layout.channelsTable = area.removeFromBottom (juce::jmax (76, area.getHeight() / 4));
    area.removeFromBottom (6);
    layout.plot = area;
    return layout;
}

juce::Rectangle<int> SweepPage::rateToggle (int index) const
{
    // The same 10-pixel sides and 18-pixel top as the rates group, so with 22 per box the 26 added
    // in sweepPage leaves 8 pixels below the last box.
    auto area = ratesGroup.reduced (10, 0).withTrimmedTop (18);
    area.removeFromTop (index * tickBoxHeight);
    return area.removeFromTop (tickBoxHeight);
}

void setUpRepeatSlider (juce::Slider& slider)
{
    // This is shared by the real slider and the throwaway one in repeatIncrementButton, so both
    // place their buttons alike.
    slider.setSliderStyle (juce::Slider::IncDecButtons);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 40, 24);
}

juce::Rectangle<int> repeatIncrementButton (juce::Rectangle<int> repeatSlider)
{
    const ProgramLook look;
    juce::Slider slider;
    setUpRepeatSlider (slider);
    slider.setBounds (repeatSlider);

    // The increment button is found by its "+" text and returned in the coordinates of the
    // slider's parent; an empty rectangle means no such child was found.
    for (auto* child : slider.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "+")
            return button->getBounds() + slider.getPosition();

    return {};
}

//==============================================================================
AboutPage aboutPage (juce::Rectangle<int> area, const juce::Label& versionLabel)
{
    constexpr int rowHeight = 24;
    const auto width = area.getWidth();
    const auto height = area.getHeight();

    // The text is measured in a 16.8-point font, and the ceiling of its width is taken before the
    // tenth to spare is added, together with the label's left and right borders.
    const auto textWidth = std::ceil (juce::Font (16.8f).getStringWidthFloat (versionLabel.getText()));
    const auto labelWidth = (int) (textWidth * 1.1) + versionLabel.getBorderSize().getLeftAndRight();

    // Spacing scales with the page: on an 838 x 497 page, top is 7, margin 42, gap 12, the link is
    // 20 high and starts at 469.
    const auto top = juce::roundToInt (0.0133 * height);
    const auto margin = juce::roundToInt (0.05 * width);
    const auto gap = juce::roundToInt (0.025 * height);
    const auto linkHeight = juce::roundToInt (0.04 * height);
    const auto linkTop = height - linkHeight - 8;

    AboutPage layout;
    layout.versionLabel = at (area, margin, top, labelWidth, rowHeight);
    layout.checkVersionButton = at (area, margin + labelWidth + 10, top, 100, rowHeight);
    // The text begins two gaps and one row below top and ends one gap above the link: on an 838 x
    // 497 page it starts at y 55, is 754 wide and 402 high, and ends at 457.
    layout.text = at (area, margin, top + 2 * gap + rowHeight, juce::roundToInt (0.9 * width), linkTop - (top + 3 * gap + rowHeight));
    layout.websiteLink = at (area, 0, linkTop, width, linkHeight);
    return layout;
}

AboutPage aboutPage (juce::Rectangle<int> area)
{
    // The label is built while the program's look-and-feel is the default, so its text is measured
    // as the program measures it.
    const ProgramLook look;
    juce::Label versionLabel;
    versionLabel.setText (AboutComponent::versionText(), juce::dontSendNotification);
    return aboutPage (area, versionLabel);
}
} // namespace WindowLayout
