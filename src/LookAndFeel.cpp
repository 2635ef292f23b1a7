/*
 * Gives the program its look: the constructor loads four typefaces from in-memory font data and
 * fills the colour table from two arrays of id/ARGB pairs. The first array covers JUCE's own
 * colour ids, and the second covers the program's ids. getTypefaceForFont sends the default
 * sans-serif name, and the Open Sans and Russo One styles that have an embedded face, to those
 * faces. All other fonts go to JUCE's lookup. The drawing overrides size their fonts from the
 * component's height and draw the spinner, tick box, menus, combo box, labels, tooltips, tab text,
 * table headers and a seven-block level meter. Tooltip sizing and drawing share layoutTooltipText,
 * so the measured box and the drawn text agree.
 */
#include "LookAndFeel.h"

#include "cv_Fonts.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>

namespace Gui
{
namespace
{
    // Builds a typeface from a font file's bytes held in memory, taken from the binaries in
    // cv_Fonts.h.
    juce::Typeface::Ptr createEmbeddedTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    // The colours written more than once below: each is named here, once.
    namespace Palette
    {
        constexpr juce::uint32 black = 0xff000000;
        constexpr juce::uint32 white = 0xffffffff;
        constexpr juce::uint32 transparent = 0x00000000;
        constexpr juce::uint32 halfWhite = 0x80ffffff;
        constexpr juce::uint32 faintBlack = 0x4c000000;
        constexpr juce::uint32 bluishGrey = 0xffbbbbcc;
        constexpr juce::uint32 grey = 0xff808080;
        constexpr juce::uint32 midGrey = 0xff777777;
        constexpr juce::uint32 lightGrey = 0xffd3d3d3;
        constexpr juce::uint32 paleGrey = 0xffe0e0e0;
        constexpr juce::uint32 darkGrey = 0xff303030;
        constexpr juce::uint32 nearBlack = 0xff202020;
        constexpr juce::uint32 lightBlue = 0xffadd8e6;
        constexpr juce::uint32 amber = 0xffffd040;
        constexpr juce::uint32 red = 0xffff0000;
    } // namespace Palette

    // The meter has seven blocks, and only the last of them turns red when lit.
    constexpr int levelMeterBlocks = 7;
    constexpr juce::uint32 levelMeterLitColour = 0xff9882af;
    constexpr juce::uint32 levelMeterUnlitColour = 0x99705090;

    constexpr juce::uint32 headerPressedColour = 0x8899aadd;
    constexpr juce::uint32 headerHoverColour = 0x5599aadd;
    constexpr juce::uint32 headerSortArrowColour = 0x99000000;

    // Eighteen dots at 20 degrees apart make a full circle. One step every 50 ms means the pattern
    // repeats every 900 ms.
    constexpr juce::uint32 spinnerDots = 18;
    constexpr float spinnerDotAngle = 0.34906587f; // 20 degrees
    constexpr juce::uint32 spinnerStepMilliseconds = 50;
} // namespace

RtlLookAndFeel::RtlLookAndFeel()
    : openSansRegular (createEmbeddedTypeface (cv::GUI::FontBinaries::resource_opensans_regular_ttf,
                                               cv::GUI::FontBinaries::resource_opensans_regular_ttf_size))
    , openSansBold (createEmbeddedTypeface (cv::GUI::FontBinaries::resource_opensans_bold_ttf,
                                            cv::GUI::FontBinaries::resource_opensans_bold_ttf_size))
    , openSansItalic (createEmbeddedTypeface (cv::GUI::FontBinaries::resource_opensans_italic_ttf,
                                              cv::GUI::FontBinaries::resource_opensans_italic_ttf_size))
    , russoOneRegular (createEmbeddedTypeface (cv::GUI::FontBinaries::resource_russoone_regular_ttf,
                                               cv::GUI::FontBinaries::resource_russoone_regular_ttf_size))
{
    // Pairs of (colour id, ARGB); ids missing here keep the base scheme's colours.
    // clang-format off
    static const juce::uint32 standardColours[] = {
        juce::TextButton::buttonColourId, Palette::bluishGrey,
        juce::TextButton::buttonOnColourId, 0xff4444ff,
        juce::TextButton::textColourOnId, Palette::black,
        juce::TextButton::textColourOffId, Palette::black,

        juce::ToggleButton::textColourId, Palette::black,
        juce::ToggleButton::tickColourId, Palette::black,
        juce::ToggleButton::tickDisabledColourId, Palette::bluishGrey,

        juce::ComboBox::buttonColourId, 0xffbbbbff,
        juce::ComboBox::outlineColourId, Palette::halfWhite,
        juce::ComboBox::textColourId, Palette::white,
        juce::ComboBox::backgroundColourId, Palette::black,
        juce::ComboBox::arrowColourId, 0xc0ffffff,

        juce::TextEditor::backgroundColourId, Palette::black,
        juce::TextEditor::textColourId, Palette::white,
        juce::TextEditor::highlightColourId, Palette::white,
        juce::TextEditor::highlightedTextColourId, Palette::black,
        juce::TextEditor::outlineColourId, Palette::transparent,
        juce::TextEditor::focusedOutlineColourId, Palette::bluishGrey,
        juce::TextEditor::shadowColourId, 0x38000000,

        juce::CaretComponent::caretColourId, Palette::white,

        juce::Label::backgroundColourId, Palette::transparent,
        juce::Label::textColourId, Palette::white,
        juce::Label::outlineColourId, Palette::transparent,
        juce::Label::backgroundWhenEditingColourId, Palette::white,
        juce::Label::textWhenEditingColourId, Palette::black,
        juce::Label::outlineWhenEditingColourId, Palette::transparent,

        juce::ScrollBar::thumbColourId, Palette::darkGrey,

        juce::TreeView::linesColourId, Palette::faintBlack,
        juce::TreeView::backgroundColourId, Palette::transparent,
        juce::TreeView::dragAndDropIndicatorColourId, 0x80ff0000,

        juce::PopupMenu::backgroundColourId, Palette::white,
        juce::PopupMenu::textColourId, Palette::black,
        juce::PopupMenu::headerTextColourId, Palette::black,
        juce::PopupMenu::highlightedTextColourId, Palette::white,
        juce::PopupMenu::highlightedBackgroundColourId, 0x991111aa,

        juce::ListBox::backgroundColourId, Palette::white,
        juce::ListBox::outlineColourId, Palette::halfWhite,
        juce::ListBox::textColourId, Palette::black,

        juce::Slider::backgroundColourId, Palette::transparent,
        juce::Slider::thumbColourId, Palette::bluishGrey,
        juce::Slider::trackColourId, 0xff555555,
        juce::Slider::rotarySliderFillColourId, 0xff9535a5,
        juce::Slider::rotarySliderOutlineColourId, Palette::amber,
        juce::Slider::textBoxTextColourId, Palette::white,
        juce::Slider::textBoxBackgroundColourId, Palette::black,
        juce::Slider::textBoxHighlightColourId, Palette::white,
        juce::Slider::textBoxOutlineColourId, Palette::halfWhite,

        juce::ResizableWindow::backgroundColourId, Palette::midGrey,

        juce::AlertWindow::backgroundColourId, 0xffededed,
        juce::AlertWindow::textColourId, Palette::black,
        juce::AlertWindow::outlineColourId, 0xff666666,

        juce::ProgressBar::backgroundColourId, 0xffeeeeee,
        juce::ProgressBar::foregroundColourId, 0xffaaaaee,

        juce::TooltipWindow::backgroundColourId, 0xffeeeebb,
        juce::TooltipWindow::textColourId, Palette::black,
        juce::TooltipWindow::outlineColourId, Palette::faintBlack,

        juce::TabbedComponent::backgroundColourId, Palette::transparent,
        juce::TabbedComponent::outlineColourId, Palette::midGrey,

        juce::TabbedButtonBar::tabOutlineColourId, Palette::halfWhite,
        juce::TabbedButtonBar::frontOutlineColourId, 0x90ffffff,
        juce::TabbedButtonBar::tabTextColourId, 0xd9ffffff,
        juce::TabbedButtonBar::frontTextColourId, Palette::white,

        juce::Toolbar::backgroundColourId, 0xfff6f8f9,
        juce::Toolbar::separatorColourId, Palette::faintBlack,
        juce::Toolbar::buttonMouseOverBackgroundColourId, 0x4c0000ff,
        juce::Toolbar::buttonMouseDownBackgroundColourId, 0x800000ff,
        juce::Toolbar::labelTextColourId, Palette::black,
        juce::Toolbar::editingModeOutlineColourId, Palette::red,

        juce::HyperlinkButton::textColourId, 0xcc1111ee,

        juce::GroupComponent::outlineColourId, 0x66000000,
        juce::GroupComponent::textColourId, Palette::black,

        juce::DirectoryContentsDisplayComponent::highlightColourId, Palette::white,
        juce::DirectoryContentsDisplayComponent::textColourId, Palette::black,

        juce::LassoComponent<int>::lassoFillColourId, 0x66dddddd,
        juce::LassoComponent<int>::lassoOutlineColourId, 0x99111111,

        juce::CodeEditorComponent::backgroundColourId, Palette::white,
        juce::CodeEditorComponent::highlightColourId, Palette::white,
        juce::CodeEditorComponent::defaultTextColourId, Palette::black,

        juce::ColourSelector::backgroundColourId, 0xffe5e5e5,
        juce::ColourSelector::labelTextColourId, Palette::black,

        juce::KeyMappingEditorComponent::backgroundColourId, Palette::transparent,
        juce::KeyMappingEditorComponent::textColourId, Palette::black,

        juce::FileSearchPathListComponent::backgroundColourId, Palette::white,

        juce::FileChooserDialogBox::titleTextColourId, Palette::black,

        juce::DrawableButton::textColourId, Palette::black,
    };

    // The program's own drawings and the controls it colours itself.
    static const juce::uint32 programColours[] = {
        windowColourId, Palette::lightGrey,
        pageColourId, Palette::darkGrey,
        headerShadowColourId, 0x80000000,
        titleBarColourId, Palette::nearBlack,
        titleColourId, Palette::white,
        makerColourId, Palette::white,
        footerColourId, Palette::black,
        tabsOutlineColourId, Palette::transparent,
        zoomButtonColourId, 0x20ffffff,
        zoomButtonTextColourId, Palette::white,
        zoomButtonOutlineColourId, Palette::transparent,

        controlOnPageColourId, Palette::white,
        groupOutlineColourId, 0xff606060,
        groupTextColourId, Palette::paleGrey,
        spinnerColourId, Palette::lightGrey,
        initialisingTextColourId, Palette::grey,

        resultPanelColourId, Palette::nearBlack,
        resultCaptionColourId, Palette::white,
        resultValueBackgroundColourId, Palette::white,
        resultValueTextColourId, Palette::black,
        resultValueEditorBackgroundColourId, Palette::transparent,
        suspectMarkerColourId, 0xffffff00,

        aboutHeadingColourId, 0xff42a2cb,
        aboutTextColourId, Palette::paleGrey,
        aboutTextOutlineColourId, Palette::black,
        websiteLinkColourId, Palette::lightBlue,

        tableBackgroundColourId, Palette::lightGrey,
        tableOutlineColourId, Palette::grey,
        tableRowColourId, Palette::white,
        tableAlternateRowColourId, 0xffe7e7e7,
        tableSelectedRowColourId, Palette::lightBlue,
        tableTextColourId, Palette::black,
        tableMissingValueColourId, Palette::grey,
        tableSeparatorColourId, 0x33000000,
        tableEditorBackgroundColourId, Palette::black,
        tableEditorTextColourId, Palette::white,

        plotBackgroundColourId, Palette::black,
        plotTextColourId, Palette::white,
        plotGridColourId, Palette::halfWhite,
        plotFirstRateColourId, Palette::amber,
        plotFailureColourId, Palette::red,

        signalRecordingColourId, 0xff5fb0e8,
        signalPatternColourId, Palette::amber,
        signalCorrelationColourId, 0xff8fd18f,
        signalThresholdColourId, 0x80ff8080,
    };
    // clang-format on

    const auto setColours = [this] (const auto& pairs)
    {
        // Reads the array two entries at a time as an id and a colour. The test i + 1 < size stops
        // before a trailing entry that has no partner. Ids are stored as uint32 and cast back to
        // int.
        for (size_t i = 0; i + 1 < std::size (pairs); i += 2)
            setColour ((int) pairs[i], juce::Colour (pairs[i + 1]));
    };

    // setColour replaces any earlier value, so if an id appeared in both arrays the program
    // array's colour would stay.
    setColours (standardColours);
    setColours (programColours);
}

RtlLookAndFeel::~RtlLookAndFeel() = default;

juce::Typeface::Ptr RtlLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    const auto flags = font.getStyleFlags();

    // Bold italic and underlined Open Sans, and any styled Russo One, have no embedded face.
    const bool useEmbedded = name == juce::Font::getDefaultSansSerifFontName()
                             || (name == openSansFamilyName && (flags == juce::Font::plain || flags == juce::Font::bold || flags == juce::Font::italic))
                             || (name == russoOneFamilyName && flags == juce::Font::plain);

    // Open Sans in bold italic or underlined, any styled Russo One, and every other family go to
    // JUCE's default lookup.
    if (! useEmbedded)
        return juce::LookAndFeel::getTypefaceForFont (font);

    // Russo One only reaches this point when it is plain.
    if (name == russoOneFamilyName)
        return russoOneRegular;

    // The face is picked from the style name, not the flags. For example, the default sans-serif
    // name with style "Bold Italic" is slanted and gets the italic face, since no bold italic face
    // is loaded.
    const auto style = font.getTypefaceStyle();
    const bool bold = style.containsWholeWordIgnoreCase ("Bold");
    const bool slanted = style.containsWholeWordIgnoreCase ("Italic") || style.containsWholeWordIgnoreCase ("Oblique");

    if (! slanted)
        return bold ? openSansBold : openSansRegular;

    return openSansItalic;
}

void RtlLookAndFeel::drawSpinningWaitAnimation (juce::Graphics& g, const juce::Colour& colour, int x, int y, int w, int h)
{
    // The dot's size is a tenth of the smaller side. For example, in a 40 by 40 area the dot is 4
    // px and sits 2 px in from the left edge, centred vertically. Rotating it about the centre
    // therefore places the dots on a ring.
    const auto dotSize = (float) juce::jmin (w, h) * 0.1f;

    juce::Path dot;
    dot.addRoundedRectangle ((float) x + dotSize * 0.5f,
                             (float) y + (float) h * 0.5f - dotSize * 0.5f,
                             dotSize,
                             dotSize,
                             dotSize * 0.5f);

    const auto centreX = (float) x + (float) w * 0.5f;
    const auto centreY = (float) y + (float) h * 0.5f;
    // The step counts 50 ms ticks, wrapped to 0 through 17.
    const auto step = (juce::Time::getMillisecondCounter() / spinnerStepMilliseconds) % spinnerDots;

    for (juce::uint32 j = 0; j < spinnerDots; ++j)
    {
        // The dot at the current step is invisible; the ones behind it fade quadratically.
        const auto age = (double) ((j + spinnerDots - step) % spinnerDots) / (double) spinnerDots;
        // Worked example: at step 5, dot 4 has age 17/18 and gets about 0.89 of the colour's
        // alpha. Dot 6 has age 1/18 and gets about 0.3 percent, so brightness falls off from the
        // dot just behind the step.
        const auto alpha = juce::jmin (255, juce::roundToInt ((double) colour.getAlpha() * age * age));

        g.setColour (colour.withAlpha ((juce::uint8) alpha));
        g.fillPath (dot, juce::AffineTransform::rotation ((float) j * spinnerDotAngle, centreX, centreY));
    }
}

juce::Font RtlLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font is 0.6 of the button's height, capped at 15. A 20 px button gets 12, and any button
    // 25 px or taller gets 15.
    return juce::Font (juce::jmin ((float) buttonHeight * 0.6f, 15.0f));
}

void RtlLookAndFeel::drawTickBox (juce::Graphics& g,
                                  juce::Component& component,
                                  float x,
                                  float y,
                                  float w,
                                  float h,
                                  bool ticked,
                                  bool,
                                  bool,
                                  bool)
{
    const juce::Rectangle<float> box (x, y, w, h);

    // The box outline always uses tickDisabledColourId, which the constructor sets to bluish grey,
    // whether or not the button is enabled.
    g.setColour (component.findColour (juce::ToggleButton::tickDisabledColourId));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    if (ticked)
    {
        g.setColour (component.findColour (juce::ToggleButton::tickColourId));
        const auto tick = getTickShape (0.75f);
        // The tick is fitted into the box inset by 4 px across and 5 px down. The false argument
        // lets it stretch instead of keeping its aspect ratio.
        g.fillPath (tick, tick.getTransformToScaleToFit (box.reduced (4.0f, 5.0f), false));
    }
}

juce::Font RtlLookAndFeel::getAlertWindowMessageFont()
{
    return juce::Font (18.0f);
}

juce::Font RtlLookAndFeel::getAlertWindowFont()
{
    return juce::Font (12.0f);
}

void RtlLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));

    // The one-pixel border uses the menu's text colour at alpha 0x99.
    g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x99));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font RtlLookAndFeel::getPopupMenuFont()
{
    return juce::Font (13.0f);
}

juce::Font RtlLookAndFeel::getMenuBarFont (juce::MenuBarComponent& menuBar, int, const juce::String&)
{
    // The menu bar font is 0.7 of the bar's height, and the combo box font below is 0.75 of the
    // box's height.
    return juce::Font ((float) menuBar.getHeight() * 0.7f);
}

void RtlLookAndFeel::drawComboBox (juce::Graphics& g,
                                   int width,
                                   int height,
                                   bool,
                                   int,
                                   int,
                                   int,
                                   int,
                                   juce::ComboBox& box)
{
    // Inside a property panel the box lines up with square-cornered neighbours.
    const auto cornerSize = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSize);

    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, cornerSize, 1.0f);

    // Integer division rounds the centre down for odd heights. The arrow is a chevron 9 px wide,
    // ending 8 px from the right edge.
    const auto centreY = (float) (height / 2);
    juce::Path arrow;
    arrow.startNewSubPath ((float) width - 17.0f, centreY - 2.0f);
    arrow.lineTo ((float) width - 13.0f, centreY + 3.0f);
    arrow.lineTo ((float) width - 8.0f, centreY - 2.0f);

    // A disabled box shows its arrow at 0.2 alpha instead of 0.9.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

juce::Font RtlLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return juce::Font ((float) box.getHeight() * 0.75f);
}

void RtlLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        // A disabled label draws its text and outline at half their alpha.
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));

        // Text always fills the label's height, whatever size the label's own font has.
        const auto height = label.getHeight();
        const auto font = getLabelFont (label).withHeight ((float) height * 0.7f);
        g.setFont (font);

        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());

        // With the font at 0.7 of the height, the height divided by the font height is about 1.4,
        // so the text gets one line. It may be squeezed down to the label's minimum horizontal
        // scale.
        g.drawFittedText (label.getText(),
                          textArea,
                          label.getJustificationType(),
                          juce::jmax (1, (int) ((float) height / font.getHeight())),
                          label.getMinimumHorizontalScale());

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

juce::Font RtlLookAndFeel::getLabelFont (juce::Label& label)
{
    // The font comes back unchanged; drawLabel then sets its height from the label.
    return label.getFont();
}

juce::Rectangle<int> RtlLookAndFeel::getTooltipBounds (const juce::String& tipText,
                                                       juce::Point<int> screenPos,
                                                       juce::Rectangle<int> parentArea)
{
    const auto layout = LookAndFeelHelpers::layoutTooltipText (tipText, findColour (juce::TooltipWindow::textColourId));

    // The extra 14 px across and 6 px down make room for the (6, 2) offset that drawTooltip draws
    // the text at.
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);

    // Open away from the nearer screen edges so the tip does not cover the pointer.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24;
    // Worked example: with the pointer right of centre at x 900 and a tip 200 wide, the tip starts
    // at 688. Left of centre it would start 24 px right of the pointer. constrainedWithin then
    // moves the box back inside the parent area.
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 6 : screenPos.y + 6;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void RtlLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId));

    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    LookAndFeelHelpers::layoutTooltipText (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, juce::Rectangle<float> (6.0f, 2.0f, (float) width, (float) height));
}

void RtlLookAndFeel::drawTabButtonText (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto area = button.getTextArea().toFloat();
    auto& bar = button.getTabbedButtonBar();

    auto length = area.getWidth();
    auto depth = area.getHeight();

    // length runs along the bar and depth across it, so vertical bars swap the text area's sides.
    if (bar.isVertical())
        std::swap (length, depth);

    juce::Font font (depth * 0.6f);
    // An underline marks the tab that has keyboard focus.
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::AffineTransform toTextArea;

    switch (bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            // Left tabs turn by -90 degrees and start at the area's bottom-left, so their text
            // reads upwards. Right tabs turn the other way from the top-right.
            toTextArea = toTextArea.rotated (juce::MathConstants<float>::pi * -0.5f).translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            toTextArea = toTextArea.rotated (juce::MathConstants<float>::pi * 0.5f).translated (area.getRight(), area.getY());
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
        default:
            toTextArea = toTextArea.translated (area.getX(), area.getY());
            break;
    }

    juce::Colour colour;

    // The constructor sets both tab text ids on this look-and-feel, so the brightness fallback is
    // reached only if those entries are removed.
    if (button.isFrontTab()
        && (button.isColourSpecified (juce::TabbedButtonBar::frontTextColourId)
            || isColourSpecified (juce::TabbedButtonBar::frontTextColourId)))
        colour = findColour (juce::TabbedButtonBar::frontTextColourId);
    else if (button.isColourSpecified (juce::TabbedButtonBar::tabTextColourId)
             || isColourSpecified (juce::TabbedButtonBar::tabTextColourId))
        colour = findColour (juce::TabbedButtonBar::tabTextColourId);
    else
        colour = juce::Colour (button.getTabBackgroundColour().getPerceivedBrightness() >= 0.5f ? Palette::black : Palette::white);

    // Enabled tabs are drawn at 0.8 alpha, or at full alpha under the mouse; disabled tabs at 0.3.
    const auto alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;

    g.setColour (colour.withMultipliedAlpha (alpha));
    g.setFont (font);
    g.addTransform (toTextArea);

    // Up to one line per 12 px of depth is allowed, with at least one; a 30 px deep tab allows
    // two.
    g.drawFittedText (button.getButtonText().trim(),
                      0,
                      0,
                      (int) length,
                      (int) depth,
                      juce::Justification::centred,
                      juce::jmax (1, ((int) depth) / 12));
}

void RtlLookAndFeel::drawTableHeaderColumn (juce::Graphics& g,
                                            juce::TableHeaderComponent&,
                                            const juce::String& columnName,
                                            int,
                                            int width,
                                            int height,
                                            bool isMouseOver,
                                            bool isMouseDown,
                                            int columnFlags)
{
    if (isMouseDown)
        g.fillAll (juce::Colour (headerPressedColour));
    else if (isMouseOver)
        g.fillAll (juce::Colour (headerHoverColour));

    // Text ends 4 px before the right edge, or before the sort arrow when there is one.
    auto textLimit = width - 4;

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        const auto h = (float) height;
        const auto arrowSize = h * 0.5f;
        const auto arrowX = (float) textLimit - 1.25f * arrowSize;
        // Going forwards, the tip sits at 0.35 of the height with the base at 0.65, so the arrow
        // points up; going backwards it points down. Worked example: height 20 and width 100 give
        // arrowSize 10 and arrowX 83.5, and the text is limited to x 4 to 83.
        const auto tipFraction = forwards ? 0.35f : 0.65f;

        juce::Path arrow;
        arrow.addTriangle (arrowX, h - tipFraction * h, arrowX + arrowSize * 0.5f, tipFraction * h, arrowX + arrowSize, h - tipFraction * h);

        g.setColour (juce::Colour (headerSortArrowColour));
        g.fillPath (arrow);

        textLimit = (int) arrowX;
    }

    g.setColour (juce::Colour (Palette::black));
    g.setFont (juce::Font (13.0f));
    // With ellipses off, a name too long for its space is cut at the limit.
    g.drawText (columnName,
                juce::Rectangle<float> (4.0f, 0.0f, (float) (textLimit - 4), (float) height),
                juce::Justification::centredLeft,
                false);
}

void RtlLookAndFeel::drawLevelMeter (juce::Graphics& g, int width, int height, float level)
{
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (juce::Colour (Palette::black));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    g.setColour (juce::Colour (Palette::white).withAlpha ((juce::uint8) 0xb2));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 2.5f, 1.0f);

    // Rounds half to even, so a level of exactly 0.5 lights four blocks.
    const auto litBlocks = juce::roundToInt (level * (float) levelMeterBlocks);
    // The meter has a 3 px inset on each side. At width 76 each block's slot is 10 px, and the
    // block inside it is 8 px wide, starting 1 px into the slot.
    const auto blockWidth = (w - 6.0f) / (float) levelMeterBlocks;

    for (int i = 0; i < levelMeterBlocks; ++i)
    {
        if (i >= litBlocks)
            g.setColour (juce::Colour (levelMeterUnlitColour));
        else
            g.setColour (juce::Colour (i < levelMeterBlocks - 1 ? levelMeterLitColour : Palette::red));

        g.fillRoundedRectangle (3.0f + (float) i * blockWidth + 0.1f * blockWidth,
                                3.0f,
                                0.8f * blockWidth,
                                h - 6.0f,
                                0.4f * blockWidth);
    }
}

namespace LookAndFeelHelpers
{
    juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour)
    {
        constexpr float tooltipFontHeight = 14.0f;
        constexpr float maxTooltipWidth = 400.0f;

        juce::AttributedString attributed;
        attributed.append (text, juce::Font (tooltipFontHeight), colour);

        juce::TextLayout layout;
        // Line lengths are balanced within 400 px, so a long tip wraps into lines of similar
        // length instead of one full line and a short last one.
        layout.createLayoutWithBalancedLineLengths (attributed, maxTooltipWidth);
        return layout;
    }
} // namespace LookAndFeelHelpers
} // namespace Gui
