#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
/** The colours of the program's own drawings, and of the controls it colours itself: the
    look-and-feel sets each once, and components read them with findColour. */
enum ColourIds
{
    windowColourId = 0x51a0000,
    pageColourId,
    headerShadowColourId,
    titleBarColourId,
    titleColourId,
    makerColourId,
    footerColourId,
    tabsOutlineColourId,
    zoomButtonColourId,
    zoomButtonTextColourId,
    zoomButtonOutlineColourId,

    /** Captions, texts and ticks of the controls that sit on a dark page. */
    controlOnPageColourId,
    groupOutlineColourId,
    groupTextColourId,
    spinnerColourId,
    initialisingTextColourId,

    resultPanelColourId,
    resultCaptionColourId,
    resultValueBackgroundColourId,
    resultValueTextColourId,
    resultValueEditorBackgroundColourId,
    suspectMarkerColourId,

    aboutHeadingColourId,
    aboutTextColourId,
    aboutTextOutlineColourId,
    websiteLinkColourId,

    tableBackgroundColourId,
    tableOutlineColourId,
    tableRowColourId,
    tableAlternateRowColourId,
    tableSelectedRowColourId,
    tableTextColourId,
    tableMissingValueColourId,
    tableSeparatorColourId,
    tableEditorBackgroundColourId,
    tableEditorTextColourId,

    plotBackgroundColourId,
    plotTextColourId,
    /** The plot's frame; its grid lines are a fainter shade of it. */
    plotGridColourId,
    /** The first sample rate's; the others turn round the hue circle from it. */
    plotFirstRateColourId,
    plotFailureColourId,

    /** The Signal page's traces: what was recorded, the pattern drawn over it, the correlation
        and its threshold. */
    signalRecordingColourId,
    signalPatternColourId,
    signalCorrelationColourId,
    signalThresholdColourId
};

/** The program's appearance: its colour scheme, the embedded Open Sans and Russo One typefaces,
    fixed font sizes, and its own drawing of a number of controls.

    One instance lives for the whole run and is installed as the default look-and-feel before
    the first window appears, so every component draws through it.
*/
class RtlLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RtlLookAndFeel();
    ~RtlLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawSpinningWaitAnimation (juce::Graphics&, const juce::Colour&, int x, int y, int w, int h) override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawTickBox (juce::Graphics&,
                      juce::Component&,
                      float x,
                      float y,
                      float w,
                      float h,
                      bool ticked,
                      bool isEnabled,
                      bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;

    void drawComboBox (juce::Graphics&,
                       int width,
                       int height,
                       bool isButtonDown,
                       int buttonX,
                       int buttonY,
                       int buttonW,
                       int buttonH,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText,
                                           juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawTabButtonText (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

    void drawTableHeaderColumn (juce::Graphics&,
                                juce::TableHeaderComponent&,
                                const juce::String& columnName,
                                int columnId,
                                int width,
                                int height,
                                bool isMouseOver,
                                bool isMouseDown,
                                int columnFlags) override;

    void drawLevelMeter (juce::Graphics&, int width, int height, float level) override;

    /** The embedded typefaces, created once at construction. */
    juce::Typeface::Ptr getOpenSansRegular() const noexcept { return openSansRegular; }
    juce::Typeface::Ptr getOpenSansBold() const noexcept { return openSansBold; }
    juce::Typeface::Ptr getOpenSansItalic() const noexcept { return openSansItalic; }
    juce::Typeface::Ptr getRussoOneRegular() const noexcept { return russoOneRegular; }

    /** The family names that select the embedded typefaces. */
    static constexpr const char* openSansFamilyName = "Open Sans";
    static constexpr const char* russoOneFamilyName = "Russo One";

private:
    juce::Typeface::Ptr openSansRegular;
    juce::Typeface::Ptr openSansBold;
    juce::Typeface::Ptr openSansItalic;
    juce::Typeface::Ptr russoOneRegular;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RtlLookAndFeel)
};

namespace LookAndFeelHelpers
{
    /** Tooltip text laid out as it is both measured and drawn: 14-pixel plain text in the given
    colour, left-justified and word-wrapped into balanced lines at most 400 pixels wide. */
    juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);
} // namespace LookAndFeelHelpers
} // namespace Gui
