/*
 * Tests the About page's layout, its texts and the styling of its credits. Styling is checked by
 * painting the credits editor into GlyphRecorder, a software renderer that groups the glyphs it
 * draws into runs of one height, weight, slant and colour. AboutPageTest installs the program's
 * look-and-feel for each test, and buildAndWaitForText pumps the message loop past the page's
 * deferred text fill before the test inspects the result.
 */
#include "AboutComponent.h"
#include "AppInfo.h"
#include "LookAndFeel.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** A software renderer that remembers the font and colour of every glyph it draws. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphRecorder (const juce::Image& target)
        : juce::LowLevelGraphicsSoftwareRenderer (target)
    {
    }

    void setFill (const juce::FillType& fill) override
    {
        // Kept so that each later glyph is tagged with the colour in force when it is drawn; the
        // base renderer still does the actual drawing.
        currentColour = fill.colour;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        const auto font = getFont();

        // A new run starts on the first glyph or whenever the style changes: for example, a
        // 20-point bold "Credits" heading followed by 15-point body text gives two runs, the first
        // holding 7 glyphs.
        if (runs.empty() || ! runs.back().sameStyle (font, currentColour))
            runs.push_back ({ font, currentColour, 0 });

        ++runs.back().glyphs;
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    /** Consecutive glyphs of one font and colour. */
    struct Run
    {
        juce::Font font;
        juce::Colour colour;
        int glyphs = 0;

        bool sameStyle (const juce::Font& f, juce::Colour c) const
        {
            // Only height, bold, italic and colour are compared, so a change of typeface alone
            // does not start a new run.
            return f.getHeight() == font.getHeight() && f.isBold() == font.isBold() && f.isItalic() == font.isItalic() && c == colour;
        }
    };

    std::vector<Run> runs;

private:
    juce::Colour currentColour;
};

std::vector<GlyphRecorder::Run> glyphRunsPaintedBy (juce::Component& component)
{
    // A cleared ARGB image the size of the component, so the whole component can be painted into
    // it.
    const juce::Image target (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    GlyphRecorder recorder (target);
    juce::Graphics g (recorder);
    component.paintEntireComponent (g, false);
    return recorder.runs;
}

/** The page as the program shows it: under the program's look-and-feel. */
class AboutPageTest : public testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }

    void TearDown() override
    {
        // The page is destroyed before the default look-and-feel is cleared, so it never exists
        // without the look-and-feel it was built under.
        page = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Builds the page and lets its deferred filling of the text happen. */
    AboutComponent& buildAndWaitForText (int width, int height)
    {
        page = std::make_unique<AboutComponent>();
        page->setSize (width, height);
        // Empty credits straight after construction show that the filling is deferred rather than
        // done in the constructor.
        EXPECT_TRUE (page->getCredits().isEmpty()) << "the text is filled later, not during construction";
        // Runs the loop for the fill delay plus a 150 ms margin, so the deferred fill has happened
        // before the page is returned.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (AboutComponent::textFillDelayMs + 150);
        return *page;
    }

    Gui::RtlLookAndFeel lookAndFeel;
    std::unique_ptr<AboutComponent> page;
};

TEST_F (AboutPageTest, LayoutOnAThousandBySixHundredPage)
{
    AboutComponent about;
    about.setSize (1000, 600);

    const auto label = about.getVersionLabel().getBounds();
    EXPECT_EQ (label.getX(), 50);
    EXPECT_EQ (label.getY(), 8);
    EXPECT_EQ (label.getHeight(), 24);

    const auto textWidth = about.getVersionLabel().getFont().getStringWidthFloat (about.getVersionLabel().getText());
    const auto border = about.getVersionLabel().getBorderSize().getLeftAndRight();
    EXPECT_GE ((float) label.getWidth(), textWidth + (float) border) << "the label shows its whole text";

    // A tenth to spare beyond the text measured at 16.8.
    const auto measured = std::ceil (juce::Font (16.8f).getStringWidthFloat ("Version 1.0.8"));
    // Worked example: if the text measures 80.3, the ceiling is 81, times 1.1 gives 89.1,
    // truncated to 89, and the label's left and right border is then added.
    EXPECT_EQ (label.getWidth(), (int) (measured * 1.1) + border);

    EXPECT_EQ (about.getCheckVersionButton().getBounds(), juce::Rectangle<int> (label.getRight() + 10, 8, 100, 24));
    // A 50-pixel margin on each side of the 1000-wide page; the credits run from y 62 to 553.
    EXPECT_EQ (about.getCredits().getBounds(), juce::Rectangle<int> (50, 62, 900, 491));
    // A full-width link whose bottom edge at 592 leaves 8 pixels below it, matching the label's
    // top inset of 8.
    EXPECT_EQ (about.getWebsiteLink().getBounds(), juce::Rectangle<int> (0, 568, 1000, 24));
}

TEST_F (AboutPageTest, ShowsVersionLinkAndButton)
{
    AboutComponent about;
    EXPECT_EQ (about.getVersionLabel().getText(), "Version 1.0.8");
    EXPECT_EQ (about.getCheckVersionButton().getButtonText(), "Check Version");
    EXPECT_EQ (about.getWebsiteLink().getButtonText(), AppInfo::websiteHost());
    EXPECT_EQ (about.getWebsiteLink().getURL().toString (false), "https://" + AppInfo::websiteHost());
    EXPECT_EQ (about.getWebsiteLink().getTooltip(), "https://" + AppInfo::websiteHost());
    EXPECT_TRUE (about.getCredits().isReadOnly());
}

TEST_F (AboutPageTest, CreditsAppearInFourStyledSectionsShownFromTheTop)
{
    // Tall enough that the whole text is painted.
    auto& about = buildAndWaitForText (1000, 3000);
    const auto text = about.getCredits().getText();

    EXPECT_TRUE (text.startsWith ("Credits\n\n")) << text;
    EXPECT_TRUE (text.contains ("JUCE 7")) << text;
    EXPECT_TRUE (text.contains ("Open Sans")) << text;
    EXPECT_TRUE (text.contains ("Russo One")) << text;
    EXPECT_TRUE (text.contains ("\n\nDisclaimer\n")) << text;
    EXPECT_EQ (about.getCredits().getCaretPosition(), 0);

    const auto runs = glyphRunsPaintedBy (about.getCredits());
    // Four runs mean that each section is painted in a single style, with no change of style
    // inside any of them.
    ASSERT_EQ (runs.size(), 4u) << "heading, credits, heading, disclaimer";

    const juce::Colour heading (0xff42a2cb), body (0xffe0e0e0);
    const struct
    {
        float height;
        bool bold;
        juce::Colour colour;
    } expected[] = { { 20.0f, true, heading }, { 15.0f, false, body }, { 20.0f, true, heading }, { 15.0f, false, body } };

    for (size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_FLOAT_EQ (runs[i].font.getHeight(), expected[i].height) << "section " << i + 1;
        EXPECT_EQ (runs[i].font.isBold(), expected[i].bold) << "section " << i + 1;
        EXPECT_EQ (runs[i].colour, expected[i].colour) << "section " << i + 1 << ": " << runs[i].colour.toDisplayString (true);
    }

    // The heading runs hold exactly the heading's letters, so the blank lines do not add glyphs
    // and body text never shares a heading's style.
    EXPECT_EQ (runs[0].glyphs, juce::String ("Credits").length());
    EXPECT_EQ (runs[2].glyphs, juce::String ("Disclaimer").length());
}

TEST_F (AboutPageTest, LongTextIsShownFromItsTop)
{
    // Too short for the whole text: the first glyphs painted must be the first heading's.
    auto& about = buildAndWaitForText (1000, 300);
    // Without this overflow the check below would pass even if the view scrolled, since the whole
    // text would be visible.
    ASSERT_GT (about.getCredits().getTextHeight(), about.getCredits().getHeight());

    const auto runs = glyphRunsPaintedBy (about.getCredits());
    ASSERT_FALSE (runs.empty());
    EXPECT_TRUE (runs.front().font.isBold());
    // A first run of 7 bold glyphs shows that the view starts at the heading rather than further
    // down the text.
    EXPECT_EQ (runs.front().glyphs, juce::String ("Credits").length());
}

TEST_F (AboutPageTest, PageDestroyedBeforeItsTextIsFilledIsSafe)
{
    {
        AboutComponent about;
    }

    // Pumps the loop past the point where the destroyed page's fill would have run; the test
    // passes as long as nothing crashes.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (AboutComponent::textFillDelayMs + 100);
    SUCCEED();
}

} // namespace
