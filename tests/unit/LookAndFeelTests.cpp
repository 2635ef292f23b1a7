/*
 * Checks Gui::RtlLookAndFeel: its embedded fonts, which typeface it picks for a font request, the
 * font sizes it hands to widgets, the colours in its scheme, and how it paints meters, table
 * headers, spinners, tooltips, tabs and tick boxes. The fixture installs one instance as the
 * framework's default before each test, so fonts built anywhere resolve through it. Some tests
 * call its methods directly. Others paint through it into software images and inspect pixel
 * colours and the extents of dark or bright regions. The glyph recorder captures the font behind
 * every glyph a component paints, which is how caption and label sizes are checked.
 */
#include "LookAndFeel.h"
#include "cv_Fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace
{
/** Installs a fresh look-and-feel as the default for the test, as the application does. */
class LookAndFeelTest : public testing::Test
{
protected:
    // Installs the fixture's look-and-feel first and then empties the typeface cache, so faces
    // cached by an earlier test cannot satisfy lookups that should reach this instance's
    // getTypefaceForFont.
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    // Runs before the lookAndFeel member is destroyed, so the framework's default never points at
    // a dead object. Clearing the cache again drops typefaces handed out by this instance.
    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    // The constructor's clear flag leaves the pixels fully transparent, so the fill with
    // background is what gives tests a known colour to compare against.
    static juce::Image blankImage (int width, int height, juce::Colour background)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), background);
        return image;
    }

    // Each test gets a fresh instance, and SetUp makes it the default.
    Gui::RtlLookAndFeel lookAndFeel;
};

/** A software renderer that remembers the font in force for every glyph it draws. */
class GlyphFontRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphFontRecorder (const juce::Image& target)
        : juce::LowLevelGraphicsSoftwareRenderer (target)
    {
    }

    // Stores the font that is current when each glyph is drawn, then calls the base renderer so
    // painting goes on as normal. One entry is pushed per drawGlyph call, so a caption's entry
    // count equals the number of glyphs drawn.
    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        glyphFonts.push_back (getFont());
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    // In drawing order, one entry per glyph.
    std::vector<juce::Font> glyphFonts;
};

// Paints the whole component into a throwaway image of its own size and returns the recorded
// fonts. Only the fonts matter; the pixels are discarded.
std::vector<juce::Font> fontsOfGlyphsPaintedBy (juce::Component& component)
{
    const juce::Image target (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    GlyphFontRecorder recorder (target);
    juce::Graphics g (recorder);
    component.paintEntireComponent (g, false);
    return recorder.glyphFonts;
}

// The strongest of the three channels. On a black background, a white stroke of alpha a reads back
// as about a × 255. On a white background, dark ink gives a low value.
int brightness (juce::Colour c)
{
    return juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
}

//==============================================================================
TEST (EmbeddedFonts, HoldTheBytesOfTheFontFiles)
{
    // Pairs a file name under resources with the compiled-in byte array and its length.
    struct EmbeddedFont
    {
        const char* fileName;
        const char* data;
        int size;
    };

    namespace fonts = cv::GUI::FontBinaries;
    const EmbeddedFont cases[] = {
        { "OpenSans-Regular.ttf", fonts::resource_opensans_regular_ttf, fonts::resource_opensans_regular_ttf_size },
        { "OpenSans-Bold.ttf", fonts::resource_opensans_bold_ttf, fonts::resource_opensans_bold_ttf_size },
        { "OpenSans-Italic.ttf", fonts::resource_opensans_italic_ttf, fonts::resource_opensans_italic_ttf_size },
        { "RussoOne-Regular.ttf", fonts::resource_russoone_regular_ttf, fonts::resource_russoone_regular_ttf_size },
    };

    for (const auto& font : cases)
    {
        juce::MemoryBlock fileBytes;
        // Reads the real font file from the source tree. If it cannot be read, the loop stops
        // here, because comparing against an empty block would mean nothing.
        ASSERT_TRUE (juce::File (QUORVEL_SOURCE_DIR).getChildFile ("resources").getChildFile (font.fileName).loadFileAsData (fileBytes))
            << font.fileName;

        // Sizes are checked first, so the memcmp below never reads past the end of the embedded
        // array.
        ASSERT_EQ ((size_t) font.size, fileBytes.getSize()) << font.fileName;
        EXPECT_EQ (std::memcmp (font.data, fileBytes.getData(), fileBytes.getSize()), 0) << font.fileName;
    }
}

//==============================================================================
TEST_F (LookAndFeelTest, EmbeddedTypefacesAreTheRightFaces)
{
    // The typeface each getter returns, with the family and style name it must report.
    struct Face
    {
        juce::Typeface::Ptr typeface;
        const char* family;
        const char* style;
    };

    const Face faces[] = {
        { lookAndFeel.getOpenSansRegular(), "Open Sans", "Regular" },
        { lookAndFeel.getOpenSansBold(), "Open Sans", "Bold" },
        { lookAndFeel.getOpenSansItalic(), "Open Sans", "Italic" },
        { lookAndFeel.getRussoOneRegular(), "Russo One", "Regular" },
    };

    for (const auto& face : faces)
    {
        ASSERT_NE (face.typeface, nullptr) << face.family << " " << face.style;
        EXPECT_EQ (face.typeface->getName(), face.family);
        EXPECT_EQ (face.typeface->getStyle(), face.style);

        // A face whose data failed to load has no outlines.
        juce::Path glyph;
        // Loading is checked with a glyph outline, because a face can report its name yet hold no
        // glyph data.
        EXPECT_TRUE (face.typeface->getOutlineForGlyph ('Q', glyph)) << face.family << " " << face.style;
        EXPECT_FALSE (glyph.isEmpty()) << face.family << " " << face.style;
    }
}

// The first four values index the embedded array in the choice test (regular 0, bold 1, italic 2,
// russoOne 3), so their order must match that array. framework must stay last, because it is never
// used as an index.
enum class Face
{
    regular,
    bold,
    italic,
    russoOne,
    framework
};

// One row of the typeface choice table. expected says which embedded face must come back, or that
// none of them may.
struct TypefaceCase
{
    const char* description;
    const char* family; // nullptr: the framework's default sans-serif name
    int styleFlags;
    Face expected;
};

// Gives each parameter its description in test names and failure output.
void PrintTo (const TypefaceCase& c, std::ostream* os) { *os << c.description; }

class TypefaceChoice : public LookAndFeelTest,
                       public testing::WithParamInterface<TypefaceCase>
{
};

TEST_P (TypefaceChoice, PicksEmbeddedFaceOrFallsThrough)
{
    const auto& c = GetParam();
    // A null family stands for whatever name the framework uses for its default sans-serif font.
    // That is the name plain juce::Font constructors carry.
    const juce::String family = c.family != nullptr ? juce::String (c.family) : juce::Font::getDefaultSansSerifFontName();
    const juce::Font font (family, 14.0f, c.styleFlags);
    // Guards the table. If the Font constructor dropped or changed a flag, the case would be
    // testing a different request.
    ASSERT_EQ (font.getStyleFlags(), c.styleFlags);

    // Called directly on the instance, so this isolates the choice rule from the framework's
    // lookup path, which the next test covers.
    const auto chosen = lookAndFeel.getTypefaceForFont (font);
    ASSERT_NE (chosen, nullptr) << c.description;

    // Kept in the same order as the Face enumerators, so embedded[(int) expected] picks the right
    // face.
    const juce::Typeface::Ptr embedded[] = {
        lookAndFeel.getOpenSansRegular(),
        lookAndFeel.getOpenSansBold(),
        lookAndFeel.getOpenSansItalic(),
        lookAndFeel.getRussoOneRegular(),
    };

    // For a fallthrough case, no embedded face may be returned. The test only requires that some
    // non-null face comes back.
    if (c.expected == Face::framework)
    {
        for (const auto& face : embedded)
            EXPECT_NE (chosen.get(), face.get()) << c.description << ": got embedded " << face->getName() << " " << face->getStyle();
    }
    else
    {
        const auto& expected = embedded[(int) c.expected];
        EXPECT_EQ (chosen.get(), expected.get())
            << c.description << ": expected " << expected->getName() << " " << expected->getStyle()
            << ", got " << chosen->getName() << " " << chosen->getStyle();
    }
}

// The table shows the rule. Under the default sans-serif name, bold+italic gives the italic face
// and underlined is ignored. Under the explicit name "Open Sans", only exact plain, bold or italic
// requests match. "Russo One" matches only plain, and other families always fall through.
INSTANTIATE_TEST_SUITE_P (
    Table,
    TypefaceChoice,
    testing::Values (
        TypefaceCase { "default plain", nullptr, juce::Font::plain, Face::regular },
        TypefaceCase { "default bold", nullptr, juce::Font::bold, Face::bold },
        TypefaceCase { "default italic", nullptr, juce::Font::italic, Face::italic },
        TypefaceCase { "default bold italic", nullptr, juce::Font::bold | juce::Font::italic, Face::italic },
        TypefaceCase { "default underlined", nullptr, juce::Font::underlined, Face::regular },
        TypefaceCase { "default bold underlined", nullptr, juce::Font::bold | juce::Font::underlined, Face::bold },
        TypefaceCase { "Open Sans plain", "Open Sans", juce::Font::plain, Face::regular },
        TypefaceCase { "Open Sans bold", "Open Sans", juce::Font::bold, Face::bold },
        TypefaceCase { "Open Sans italic", "Open Sans", juce::Font::italic, Face::italic },
        TypefaceCase { "Open Sans bold italic", "Open Sans", juce::Font::bold | juce::Font::italic, Face::framework },
        TypefaceCase { "Open Sans underlined", "Open Sans", juce::Font::underlined, Face::framework },
        TypefaceCase { "Russo One plain", "Russo One", juce::Font::plain, Face::russoOne },
        TypefaceCase { "Russo One bold", "Russo One", juce::Font::bold, Face::framework },
        TypefaceCase { "Russo One italic", "Russo One", juce::Font::italic, Face::framework },
        TypefaceCase { "DejaVu Serif plain", "DejaVu Serif", juce::Font::plain, Face::framework },
        TypefaceCase { "DejaVu Serif bold", "DejaVu Serif", juce::Font::bold, Face::framework }));

TEST_F (LookAndFeelTest, FontsResolveThroughTheInstalledLookAndFeel)
{
    // What components actually get when they draw: the framework's font lookup, not a direct call.
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr().get(), lookAndFeel.getOpenSansRegular().get());
    // A bold font under the default name resolves to the bold embedded face, the same as a direct
    // call gives.
    EXPECT_EQ (juce::Font (20.0f, juce::Font::bold).getTypefacePtr().get(), lookAndFeel.getOpenSansBold().get());
    // Naming "Open Sans" explicitly reaches the same regular face as the default name does.
    EXPECT_EQ (juce::Font ("Open Sans", 16.0f, juce::Font::plain).getTypefacePtr().get(), lookAndFeel.getOpenSansRegular().get());

    // The window title asks for the face by style name rather than by flags.
    EXPECT_EQ (juce::Font ("Russo One", "plain", 40.0f).getTypefacePtr().get(), lookAndFeel.getRussoOneRegular().get());
}

//==============================================================================
struct ButtonFontCase
{
    // The button's height in pixels and the caption font height it must produce.
    int buttonHeight;
    float fontHeight;
};

// Names each case by its button height.
void PrintTo (const ButtonFontCase& c, std::ostream* os) { *os << "button " << c.buttonHeight << " px high"; }

class TextButtonFont : public LookAndFeelTest,
                       public testing::WithParamInterface<ButtonFontCase>
{
};

// The expected heights follow min(0.6 × height, 15). Worked: 40 gives 24, capped to 15. 25 gives
// exactly 15. 20 gives 12, and 10 gives 6.
TEST_P (TextButtonFont, CaptionIsDrawnAtSixTenthsOfTheHeightUpTo15)
{
    const auto& c = GetParam();
    juce::TextButton button ("Measure RTL");
    // Only the height matters for the font. The width of 300 leaves room for the whole caption, so
    // no letter is cut off.
    button.setSize (300, c.buttonHeight);

    const auto fonts = fontsOfGlyphsPaintedBy (button);
    // "Measure RTL" has eleven characters, but the space makes no drawGlyph call, so ten fonts are
    // expected.
    ASSERT_EQ (fonts.size(), (size_t) juce::String ("MeasureRTL").length()) << "every letter of the caption is drawn";

    for (const auto& font : fonts)
    {
        // Every glyph must carry the derived height and plain style. Bold or italic would mean a
        // different face was used.
        EXPECT_FLOAT_EQ (font.getHeight(), c.fontHeight) << "button " << c.buttonHeight << " px high";
        EXPECT_EQ (font.getStyleFlags(), juce::Font::plain);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Heights, TextButtonFont,
                          testing::Values (ButtonFontCase { 40, 15.0f },
                                           ButtonFontCase { 25, 15.0f },
                                           ButtonFontCase { 20, 12.0f },
                                           ButtonFontCase { 10, 6.0f }));
// clang-format on

TEST_F (LookAndFeelTest, LabelTextIsDrawnAtSevenTenthsOfTheLabelHeightWhateverItsFont)
{
    // Sizes on both sides of the derived height, plus bold and italic fonts, to show that only the
    // height is replaced.
    const juce::Font labelFonts[] = {
        juce::Font (10.0f),
        juce::Font (40.0f),
        juce::Font ("Open Sans", 50.0f, juce::Font::bold),
        juce::Font (21.0f, juce::Font::italic),
    };

    for (const auto& labelFont : labelFonts)
    {
        juce::Label label ({}, "48000");
        label.setFont (labelFont);
        // A label 30 high must draw text 21 high (0.7 × 30), whatever height its own font had.
        label.setSize (300, 30);

        const auto fonts = fontsOfGlyphsPaintedBy (label);
        ASSERT_EQ (fonts.size(), 5u) << "label font " << labelFont.toString();

        for (const auto& font : fonts)
        {
            EXPECT_FLOAT_EQ (font.getHeight(), 21.0f) << "label font " << labelFont.toString();
            EXPECT_EQ (font.getTypefaceName(), labelFont.getTypefaceName());
            // Typeface name and style flags are carried over unchanged from the label's font.
            EXPECT_EQ (font.getStyleFlags(), labelFont.getStyleFlags()) << "only the height of the label's font changes";
        }
    }
}

// Each rule builds a font from one of the look-and-feel's font getters and checks its height.
// Combo boxes give 0.75 × height with no cap: 20 gives 15, 24 gives 18 and 100 gives 75. A menu
// bar 30 high gives 21. Popup menu and alert window fonts have fixed heights.
TEST_F (LookAndFeelTest, FixedFontSizes)
{
    juce::ComboBox combo;
    juce::MenuBarComponent menuBar;

    struct FontRule
    {
        const char* description;
        std::function<juce::Font()> make;
        float height;
    };

    // Returns a maker that resizes the shared combo box just before asking for its font. This lets
    // cases of different heights reuse one component. height is captured by value, so each maker
    // keeps its own size.
    const auto comboAt = [&] (int height)
    {
        return [&combo, &lf = lookAndFeel, height]
        {
            combo.setSize (200, height);
            return lf.getComboBoxFont (combo);
        };
    };

    // clang-format off
    const FontRule rules[] = {
        { "combo box 20 high", comboAt (20), 15.0f },
        { "combo box 24 high", comboAt (24), 18.0f },
        { "combo box 100 high (no upper limit)", comboAt (100), 75.0f },
        { "popup menu", [&] { return lookAndFeel.getPopupMenuFont(); }, 13.0f },
        { "alert window message", [&] { return lookAndFeel.getAlertWindowMessageFont(); }, 18.0f },
        { "alert window", [&] { return lookAndFeel.getAlertWindowFont(); }, 12.0f },
        { "menu bar 30 high", [&] { menuBar.setSize (400, 30); return lookAndFeel.getMenuBarFont (menuBar, 0, "File"); }, 21.0f },
    };
    // clang-format on

    for (const auto& rule : rules)
    {
        // Makers run in table order. Any that resize a component do so inside make, so no case
        // depends on an earlier one's size.
        const auto font = rule.make();
        EXPECT_FLOAT_EQ (font.getHeight(), rule.height) << rule.description;
        EXPECT_EQ (font.getStyleFlags(), juce::Font::plain) << rule.description;
        // Every fixed font uses the default sans-serif name, not a literal family. That is why the
        // next check can expect it to resolve to the embedded regular face.
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << rule.description;
        EXPECT_EQ (font.getTypefacePtr().get(), lookAndFeel.getOpenSansRegular().get()) << rule.description;
    }
}

//==============================================================================
struct MeterCase
{
    // level is the meter reading passed to drawLevelMeter, and litBlocks is how many of the seven
    // blocks must be lit.
    float level;
    int litBlocks;
    bool halfway = false; // level × 7 lies exactly halfway between two counts
};

// Names each case by its level.
void PrintTo (const MeterCase& c, std::ostream* os) { *os << "level " << c.level; }

class LevelMeter : public LookAndFeelTest,
                   public testing::WithParamInterface<MeterCase>
{
};

// The lit count is level × 7 rounded to nearest with halves to even, as the table shows. Worked:
// 0.07 gives 0.49 → 0, 1/14 gives 0.5 → 0, 0.2 gives 1.4 → 1, 5/14 gives 2.5 → 2, 0.5 gives 3.5 →
// 4, 0.93 gives 6.51 → 7. The seventh block is red only when it is lit.
TEST_P (LevelMeter, LightsBlocksFromTheLeftLastOneRed)
{
    const auto& c = GetParam();
    // These dimensions make each block (147 − 6) / 7 ≈ 20.14 pixels wide, inside a 3 pixel margin
    // on each side.
    constexpr int width = 147, height = 24, blocks = 7;

    // A halfway case only tests the tie-breaking rule if level × 7 is exactly x.5 in float. This
    // guards the table against values whose float product lands just off the half.
    if (c.halfway)
        ASSERT_EQ (c.level * (float) blocks - std::floor (c.level * (float) blocks), 0.5f) << "not a halfway case";
    auto image = blankImage (width, height, juce::Colours::transparentBlack);

    {
        juce::Graphics g (image);
        lookAndFeel.drawLevelMeter (g, width, height, c.level);
    }

    // Expected lit colour. Unlit blocks are expected to show a translucent colour laid over the
    // black background.
    const auto lit = juce::Colour (0xff9882af);
    const auto unlit = juce::Colours::black.overlaidWith (juce::Colour (0x99705090));
    const auto red = juce::Colours::red;

    // Sum of absolute channel differences. The tolerance of 6 allows a little antialiasing or
    // rounding error at block centres.
    const auto distance = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    };

    const auto blockWidth = (float) (width - 6) / (float) blocks;

    for (int i = 0; i < blocks; ++i)
    {
        // Samples the centre of block i halfway down. For block 0 that is x = 3 + 0.5 × 20.14 ≈
        // 13.
        const auto pixel = image.getPixelAt ((int) (3.0f + ((float) i + 0.5f) * blockWidth), height / 2);
        // Any block at or past litBlocks must be unlit. A lit block is red only if it is the last
        // of the seven.
        const auto expected = i >= c.litBlocks ? unlit : (i == blocks - 1 ? red : lit);
        EXPECT_LE (distance (pixel, expected), 6)
            << "level " << c.level << ", block " << i << " is 0x" << pixel.toDisplayString (true)
            << ", expected 0x" << expected.toDisplayString (true);
    }

    // The gaps between blocks show the black background.
    EXPECT_LE (brightness (image.getPixelAt ((int) (3.0f + blockWidth), height / 2)), 40);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Levels, LevelMeter,
                          testing::Values (MeterCase { 0.0f, 0 },
                                           MeterCase { 0.07f, 0 }, // 0.49 rounds down
                                           MeterCase { 1.0f / 14.0f, 0, true }, // halves round to even
                                           MeterCase { 0.2f, 1 },
                                           MeterCase { 5.0f / 14.0f, 2, true },
                                           MeterCase { 0.5f, 4, true },
                                           MeterCase { 0.93f, 7 },
                                           MeterCase { 1.0f, 7 }));
// clang-format on

//==============================================================================
struct Extent
{
    // Starts inverted (left and top huge, right and bottom −1), so the first matching pixel sets
    // all four bounds.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    // right stays −1 only if no pixel matched, since every match sets it to at least 0.
    bool isEmpty() const { return right < 0; }
};

// Scans every pixel and widens the extent to cover each one the predicate accepts. All bounds are
// inclusive.
template <typename Predicate>
Extent extentOf (const juce::Image& image, Predicate matches)
{
    Extent e;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (matches (x, y))
            {
                e.left = juce::jmin (e.left, x);
                e.right = juce::jmax (e.right, x);
                e.top = juce::jmin (e.top, y);
                e.bottom = juce::jmax (e.bottom, y);
            }

    return e;
}

// Counts pixels in row y darker than 200. The sort-arrow tests use it to compare the arrow's width
// near its top and near its bottom.
int darkPixelsInRow (const juce::Image& image, int y)
{
    int count = 0;

    for (int x = 0; x < image.getWidth(); ++x)
        if (brightness (image.getPixelAt (x, y)) < 200)
            ++count;

    return count;
}

// The direction of sort arrow a case expects, or none.
enum class Arrow
{
    none,
    up,
    down
};

// Column property flags passed to drawTableHeaderColumn, with the arrow they must produce.
struct HeaderCase
{
    const char* description;
    int columnFlags;
    Arrow arrow;
};

// Names each case by its description.
void PrintTo (const HeaderCase& c, std::ostream* os) { *os << c.description; }

class TableHeaderSortArrow : public LookAndFeelTest,
                             public testing::WithParamInterface<HeaderCase>
{
};

// With an empty column name, every dark pixel on the white image belongs to the arrow. An unsorted
// column must leave the image white, because the hover and press flags are off.
TEST_P (TableHeaderSortArrow, PointsTheWayOfTheSort)
{
    const auto& c = GetParam();
    constexpr int width = 160, height = 24;
    juce::TableHeaderComponent header;
    auto image = blankImage (width, height, juce::Colours::white);

    {
        juce::Graphics g (image);
        // Draws column 1 over the whole image with no name, not hovered and not pressed.
        lookAndFeel.drawTableHeaderColumn (g, header, {}, 1, width, height, false, false, c.columnFlags);
    }

    const auto arrow = extentOf (image, [&] (int x, int y)
                                 { return brightness (image.getPixelAt (x, y)) < 200; });

    if (c.arrow == Arrow::none)
    {
        EXPECT_TRUE (arrow.isEmpty()) << c.description << ": something was drawn";
        return;
    }

    ASSERT_FALSE (arrow.isEmpty()) << c.description << ": no arrow";
    // The arrow lies in the right half, x > 80, and clear of the last four pixels, x < 156.
    EXPECT_GT (arrow.left, width / 2) << c.description << ": the arrow sits at the right end";
    EXPECT_LT (arrow.right, width - 4) << c.description;
    // At least four rows tall, so the rows just inside the top and bottom are distinct.
    EXPECT_GE (arrow.bottom - arrow.top, 3) << c.description;

    // Rows one pixel inside the top and bottom are used, because the outermost rows may be only
    // antialiased fringes.
    const auto topWidth = darkPixelsInRow (image, arrow.top + 1);
    const auto bottomWidth = darkPixelsInRow (image, arrow.bottom - 1);

    // An up arrow has its point at the top, so the top row is narrower than the bottom row. A down
    // arrow is the reverse.
    if (c.arrow == Arrow::up)
        EXPECT_LT (topWidth, bottomWidth) << c.description << ": expected the point at the top";
    else
        EXPECT_GT (topWidth, bottomWidth) << c.description << ": expected the point at the bottom";
}

INSTANTIATE_TEST_SUITE_P (
    Sorts,
    TableHeaderSortArrow,
    testing::Values (HeaderCase { "unsorted", juce::TableHeaderComponent::visible, Arrow::none },
                     HeaderCase { "sorted forwards", juce::TableHeaderComponent::visible | juce::TableHeaderComponent::sortedForwards, Arrow::up },
                     HeaderCase { "sorted backwards", juce::TableHeaderComponent::visible | juce::TableHeaderComponent::sortedBackwards, Arrow::down }));

// Draws the same sorted column twice, once with no name and once with a name far too long for 160
// pixels. Dark pixels found only in the named image are the text, so the name's extent can be
// measured against the arrow's.
TEST_F (LookAndFeelTest, TableHeaderNameStopsShortOfTheSortArrow)
{
    constexpr int width = 160, height = 24;
    const auto flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::sortedForwards;
    juce::TableHeaderComponent header;

    auto arrowOnly = blankImage (width, height, juce::Colours::white);
    auto withName = blankImage (width, height, juce::Colours::white);

    {
        juce::Graphics g (arrowOnly);
        lookAndFeel.drawTableHeaderColumn (g, header, {}, 1, width, height, false, false, flags);
    }
    {
        juce::Graphics g (withName);
        lookAndFeel.drawTableHeaderColumn (g, header, "Reported latency in samples at the device", 1, width, height, false, false, flags);
    }

    const auto isDark = [] (const juce::Image& image, int x, int y)
    { return brightness (image.getPixelAt (x, y)) < 200; };
    const auto arrow = extentOf (arrowOnly, [&] (int x, int y)
                                 { return isDark (arrowOnly, x, y); });
    // Excluding the arrow's pixels leaves only the name's, even where the two might overlap.
    const auto text = extentOf (withName, [&] (int x, int y)
                                { return isDark (withName, x, y) && ! isDark (arrowOnly, x, y); });

    ASSERT_FALSE (arrow.isEmpty());
    ASSERT_FALSE (text.isEmpty()) << "the name is drawn";
    // The name's first dark pixel lands between x = 4 and x = 6, and its last one lies left of the
    // arrow. So the long name must be cut off before the arrow, not drawn under it.
    EXPECT_GE (text.left, 4) << "the name starts after the left margin";
    EXPECT_LE (text.left, 6);
    EXPECT_LT (text.right, arrow.left) << "the name runs into the arrow";

    // Text is black, drawn with the embedded face.
    auto darkest = 255;
    // Only the columns the text spans are searched, so the arrow's pixels cannot satisfy the
    // darkness check.
    for (int y = 0; y < height; ++y)
        for (int x = text.left; x <= text.right; ++x)
            darkest = juce::jmin (darkest, brightness (withName.getPixelAt (x, y)));
    EXPECT_LE (darkest, 30);
}

TEST_F (LookAndFeelTest, TableHeaderHighlightsHoverAndPress)
{
    // Hover and press flags, with the colour expected at the centre of a column drawn on white.
    struct Case
    {
        bool over, down;
        juce::Colour expected;
    };

    const auto white = juce::Colours::white;
    // Pressed wins over hover: both cases with down set expect the stronger overlay, whatever over
    // is.
    const Case cases[] = {
        { false, false, white },
        { true, false, white.overlaidWith (juce::Colour (0x5599aadd)) },
        { false, true, white.overlaidWith (juce::Colour (0x8899aadd)) },
        { true, true, white.overlaidWith (juce::Colour (0x8899aadd)) },
    };

    juce::TableHeaderComponent header;

    // Each case draws on its own fresh white image, so earlier highlights cannot show through.
    for (const auto& c : cases)
    {
        auto image = blankImage (100, 20, white);
        {
            juce::Graphics g (image);
            lookAndFeel.drawTableHeaderColumn (g, header, {}, 1, 100, 20, c.over, c.down, juce::TableHeaderComponent::visible);
        }

        // The centre of an unnamed column holds only the background fill, so it shows the
        // highlight colour alone. A tolerance of one per channel allows rounding in blending.
        const auto pixel = image.getPixelAt (50, 10);
        EXPECT_NEAR (pixel.getRed(), c.expected.getRed(), 1) << "over " << c.over << " down " << c.down;
        EXPECT_NEAR (pixel.getGreen(), c.expected.getGreen(), 1) << "over " << c.over << " down " << c.down;
        EXPECT_NEAR (pixel.getBlue(), c.expected.getBlue(), 1) << "over " << c.over << " down " << c.down;
    }
}

//==============================================================================
TEST_F (LookAndFeelTest, SpinnerBrightestDotTrailsTheCurrentStepWhichIsInvisible)
{
    // A 100 × 100 area holds 18 dots. The animation advances one dot every 50 ms of the
    // millisecond counter.
    constexpr int size = 100, dots = 18;
    // Copies the step rule the drawing is expected to use. The test works out which dot should be
    // brightest from this value.
    const auto stepNow = []
    { return (int) ((juce::Time::getMillisecondCounter() / 50) % dots); };

    // The animation step comes from the clock; draw again if it moved while drawing.
    std::optional<int> step;
    juce::Image image;

    // If the counter crosses a 50 ms boundary while drawing, the step seen before no longer
    // describes the image, so it draws again, up to 50 times.
    for (int attempt = 0; attempt < 50 && ! step; ++attempt)
    {
        image = blankImage (size, size, juce::Colours::black);
        const auto before = stepNow();
        {
            juce::Graphics g (image);
            lookAndFeel.drawSpinningWaitAnimation (g, juce::Colours::white, 0, 0, size, size);
        }

        // The step is taken only if it is the same before and after drawing.
        if (stepNow() == before)
            step = before;
    }

    ASSERT_TRUE (step.has_value()) << "the clock kept moving while drawing";

    // Dots of diameter 10 sit on a circle of radius 40, the first at the left, 20 degrees apart.
    std::vector<int> dotBrightness;

    for (int j = 0; j < dots; ++j)
    {
        // Dot j is at 20 degrees × j (π/9 radians). Worked: j = 0 gives (10, 50) at the left. j =
        // 9 gives (90, 50) at the right. j = 4.5, if it existed, would sit at (50, 10) at the top,
        // since the y term is subtracted.
        const auto angle = (double) j * juce::MathConstants<double>::pi / 9.0;
        const auto x = 50.0 - 40.0 * std::cos (angle);
        const auto y = 50.0 - 40.0 * std::sin (angle);
        dotBrightness.push_back (brightness (image.getPixelAt ((int) x, (int) y)));
    }

    // The index of the brightest dot. max_element picks the first of equal maxima.
    const auto brightest = (int) (std::max_element (dotBrightness.begin(), dotBrightness.end()) - dotBrightness.begin());
    // The brightest dot is the one just before the current step, wrapping from 0 to 17.
    EXPECT_EQ (brightest, (*step + dots - 1) % dots) << "step " << *step;
    EXPECT_GE (dotBrightness[(size_t) brightest], 200);
    // The dot at the current step must read 0, pure black, so it is invisible on the black
    // background.
    EXPECT_EQ (dotBrightness[(size_t) *step], 0) << "the dot at the current step is drawn";

    // The fade is quadratic: halfway round the ring a dot has a quarter of the full brightness.
    EXPECT_NEAR (dotBrightness[(size_t) ((*step + dots / 2) % dots)], 255 / 4, 4) << "step " << *step;

    // Going backwards from the brightest, each dot is dimmer than the one after it.
    for (int back = 1; back < dots - 1; ++back)
    {
        // The nearest dot before the brightest is "newer". Each dot further back must be strictly
        // dimmer, all the way round until the invisible dot is reached.
        const auto newer = (size_t) ((*step + dots - back) % dots);
        const auto older = (size_t) ((*step + dots - back - 1) % dots);
        EXPECT_LT (dotBrightness[older], dotBrightness[newer]) << "step " << *step << ", " << back << " dots back";
    }
}

//==============================================================================
struct TooltipCase
{
    // Where the pointer is on a 1280 × 1024 screen, and whether the tooltip must open above it and
    // to its left.
    const char* description;
    juce::Point<int> pointer;
    bool above, left;
};

void PrintTo (const TooltipCase& c, std::ostream* os) { *os << c.description; }

class TooltipPlacement : public LookAndFeelTest,
                         public testing::WithParamInterface<TooltipCase>
{
};

// A pointer near the right edge puts the box's right side 12 pixels left of it. Otherwise its left
// side is 24 pixels right of it. Near the bottom, the box's bottom sits 6 pixels above the
// pointer; otherwise its top is 6 pixels below.
TEST_P (TooltipPlacement, OpensAwayFromTheNearestCorner)
{
    const auto& c = GetParam();
    const juce::Rectangle<int> screen (0, 0, 1280, 1024);
    // The box must fit on the screen and be larger than 14 × 6, which rules out an empty box that
    // is only padding.
    const auto box = lookAndFeel.getTooltipBounds ("Round-trip latency in samples", c.pointer, screen);

    EXPECT_TRUE (screen.contains (box)) << c.description;
    EXPECT_GT (box.getWidth(), 14) << c.description;
    EXPECT_GT (box.getHeight(), 6) << c.description;

    if (c.left)
        EXPECT_EQ (box.getRight(), c.pointer.x - 12) << c.description;
    else
        EXPECT_EQ (box.getX(), c.pointer.x + 24) << c.description;

    if (c.above)
        EXPECT_EQ (box.getBottom(), c.pointer.y - 6) << c.description;
    else
        EXPECT_EQ (box.getY(), c.pointer.y + 6) << c.description;
}

// One pointer near each corner, so every combination of above or below and left or right is
// checked.
INSTANTIATE_TEST_SUITE_P (
    Corners,
    TooltipPlacement,
    testing::Values (TooltipCase { "near the bottom-right corner", { 1250, 1000 }, true, true },
                     TooltipCase { "near the top-left corner", { 20, 15 }, false, false },
                     TooltipCase { "near the top-right corner", { 1250, 15 }, false, true },
                     TooltipCase { "near the bottom-left corner", { 20, 1000 }, true, false }));

// Long text must wrap onto lines at most 400 pixels wide. The box is allowed 14 more pixels than
// that. When the parent is too small for the box, the box is cut down to fit inside it.
TEST_F (LookAndFeelTest, TooltipWrapsLongTextAndStaysInsideTheParent)
{
    const juce::Rectangle<int> screen (0, 0, 1280, 1024);
    const auto shortTip = lookAndFeel.getTooltipBounds ("Store", { 100, 100 }, screen);
    const auto longText = juce::String::repeatedString ("The latency the driver reports for input and output together, in samples. ", 4);
    const auto longTip = lookAndFeel.getTooltipBounds (longText, { 100, 100 }, screen);

    // Four copies of the sentence are far wider than 400 pixels, so without wrapping this width
    // check would fail.
    EXPECT_LE (longTip.getWidth(), 400 + 14) << "lines are at most 400 pixels long";
    // Removing 6 pixels from the short tip leaves roughly one line of text height. A long tip
    // taller than three of those must hold at least four lines.
    EXPECT_GT (longTip.getHeight(), 3 * (shortTip.getHeight() - 6)) << "long text wraps onto several lines";
    EXPECT_LT (shortTip.getWidth(), 100);

    // A 300 × 200 parent is too small for the long tip, and the pointer sits near its corner.
    const juce::Rectangle<int> smallParent (0, 0, 300, 200);
    EXPECT_TRUE (smallParent.contains (lookAndFeel.getTooltipBounds (longText, { 280, 190 }, smallParent)))
        << "a tip larger than its parent is cut down to it";
}

// Compares the painted tooltip with the same text laid out alone by
// LookAndFeelHelpers::layoutTooltipText and drawn at the origin. The painted text must be the same
// width, shifted 6 pixels right and 2 down, over an opaque background with a darker one-pixel
// outline.
TEST_F (LookAndFeelTest, TooltipIsDrawnOnItsBackgroundWithTheTextInset)
{
    constexpr int width = 120, height = 24;
    const juce::String tip ("Measure");
    auto tooltip = blankImage (width, height, juce::Colours::transparentBlack);
    // A white background makes the bare layout's black text show up. The tooltip image starts
    // transparent, so the opaque-alpha checks prove the tooltip fills its whole area.
    auto bareText = blankImage (width, height, juce::Colours::white);

    {
        juce::Graphics g (tooltip);
        lookAndFeel.drawTooltip (g, tip, width, height);
    }
    {
        juce::Graphics g (bareText);
        // Same layout helper, same black colour and same size. Any difference in where the text
        // lands comes from the drawTooltip inset alone.
        Gui::LookAndFeelHelpers::layoutTooltipText (tip, juce::Colours::black).draw (g, { (float) width, (float) height });
    }

    // The expected outline colour is the background with a translucent black laid over it.
    const auto background = juce::Colour (0xffeeeebb);
    const auto outline = background.overlaidWith (juce::Colour (0x4c000000));
    const auto expectNear = [] (juce::Colour actual, juce::Colour expected, const char* where)
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), 2) << where;
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2) << where;
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2) << where;
        EXPECT_EQ (actual.getAlpha(), 255) << where;
    };

    // Samples a corner of the interior, a pixel on the left edge and one on the bottom edge, all
    // away from the text.
    expectNear (tooltip.getPixelAt (width - 3, height - 3), background, "background");
    expectNear (tooltip.getPixelAt (0, 10), outline, "left edge");
    expectNear (tooltip.getPixelAt (width / 2, height - 1), outline, "bottom edge");

    // The outline is dark enough to pass isText, so pixels on the border are left out of the
    // search for the drawn text.
    const juce::Rectangle<int> inside (1, 1, width - 2, height - 2);
    const auto isText = [] (const juce::Image& image, int x, int y)
    { return brightness (image.getPixelAt (x, y)) < 120; };
    const auto drawn = extentOf (tooltip, [&] (int x, int y)
                                 { return inside.contains (x, y) && isText (tooltip, x, y); });
    const auto laidOut = extentOf (bareText, [&] (int x, int y)
                                   { return isText (bareText, x, y); });

    ASSERT_FALSE (drawn.isEmpty()) << "no text drawn";
    ASSERT_FALSE (laidOut.isEmpty());
    // The left and top offsets are checked exactly. The equal widths prove the text was neither
    // scaled nor wrapped differently.
    EXPECT_EQ (drawn.left, laidOut.left + 6) << "text sits 6 pixels in from the left";
    EXPECT_EQ (drawn.top, laidOut.top + 2) << "text sits 2 pixels down from the top";
    EXPECT_EQ (drawn.right - drawn.left, laidOut.right - laidOut.left);
}

//==============================================================================
TEST_F (LookAndFeelTest, TabCaptionsAreWhiteFrontOpaqueBackDimmer)
{
    // Tabs are added with a dark colour and a white colour. The white one checks that the caption
    // colour does not follow the tab's own colour.
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtBottom);
    bar.addTab ("Main", juce::Colour (0xff202020), -1);
    bar.addTab ("Log", juce::Colours::white, -1); // a light tab still gets a white caption
    bar.setBounds (0, 0, 400, 60);
    // Makes tab 0 the front tab. The false argument means no change message is sent.
    bar.setCurrentTabIndex (0, false);

    struct Case
    {
        const char* description;
        int tab;
        bool over, enabled;
        int expectedBrightness; // caption colour's alpha over black
    };

    // expectedBrightness is the caption's alpha times 255, read over black. Worked: 0.8 × 255 =
    // 204 for the front tab at rest and 255 under the mouse. For the back tab, 0xd9 = 217 under
    // the mouse and 0.8 × 217 ≈ 174 at rest. The disabled front tab is 77, about 0.3 × 255.
    const Case cases[] = {
        { "front tab", 0, false, true, 204 }, // opaque white, 0.8 at rest
        { "front tab under the mouse", 0, true, true, 255 },
        { "back tab", 1, false, true, 174 }, // 0xd9 white, 0.8 at rest
        { "back tab under the mouse", 1, true, true, 217 },
        { "disabled front tab", 0, false, false, 77 },
    };

    for (const auto& c : cases)
    {
        auto* button = bar.getTabButton (c.tab);
        ASSERT_NE (button, nullptr);
        button->setEnabled (c.enabled);
        // Confirms the front and back roles the cases assume before measuring.
        ASSERT_EQ (button->isFrontTab(), c.tab == 0);

        // A black image the size of the button. Only the caption is drawn on it, so the brightest
        // pixel is the caption at full coverage.
        auto image = blankImage (button->getWidth(), button->getHeight(), juce::Colours::black);
        {
            juce::Graphics g (image);
            lookAndFeel.drawTabButtonText (*button, g, c.over, false);
        }

        int brightest = 0;
        // Stays true only if every pixel has equal red, green and blue, which holds for white of
        // any alpha over black.
        bool grey = true;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                brightest = juce::jmax (brightest, brightness (p));
                grey = grey && p.getRed() == p.getGreen() && p.getGreen() == p.getBlue();
            }

        EXPECT_NEAR (brightest, c.expectedBrightness, 2) << c.description;
        EXPECT_TRUE (grey) << c.description << ": the caption is not white";

        // Buttons are shared between cases, so the disabled case must not leak into the next one.
        button->setEnabled (true);
    }
}

//==============================================================================
TEST_F (LookAndFeelTest, TickBoxDrawsTheTickOnlyWhenTicked)
{
    // A default toggle button is passed in, while the box position and state come from the
    // explicit arguments.
    juce::ToggleButton toggle;
    constexpr int size = 24;

    for (const auto ticked : { false, true })
    {
        auto image = blankImage (size, size, juce::Colours::white);
        {
            juce::Graphics g (image);
            // The box is drawn at (2, 2), 20 × 20, with the ticked state under test. It is
            // enabled, and neither hovered nor pressed.
            lookAndFeel.drawTickBox (g, toggle, 2.0f, 2.0f, 20.0f, 20.0f, ticked, true, false, false);
        }

        // Tick colour is black; the box outline is light grey-blue.
        const auto tick = extentOf (image, [&] (int x, int y)
                                    { return brightness (image.getPixelAt (x, y)) < 60; });
        EXPECT_EQ (tick.isEmpty(), ! ticked) << "ticked " << ticked;

        if (ticked)
        {
            // The tick must lie at least 4 pixels inside the box sideways and 5 vertically. So for
            // the box from 2 to 22, x runs 6 to 18 and y runs 7 to 17.
            EXPECT_GE (tick.left, 2 + 4);
            EXPECT_LE (tick.right, 22 - 4);
            EXPECT_GE (tick.top, 2 + 5);
            EXPECT_LE (tick.bottom, 22 - 5);
        }

        // (12, 2) is the middle of the box's top edge. Its red channel must be darker than white
        // but far lighter than the tick.
        const auto edge = image.getPixelAt (12, 2);
        EXPECT_LT (edge.getRed(), 250) << "box outline drawn";
        EXPECT_GT (edge.getRed(), 150) << "box outline is light";
    }
}

//==============================================================================
struct ColourEntry
{
    // A colour id and the 32-bit ARGB value the scheme must give it.
    int id;
    juce::uint32 argb;
};

// The table lists, component by component, every colour id the look-and-feel sets. Each must be
// marked as specified and must read back as exactly that ARGB value. It builds its own instance
// without the fixture, because colours do not depend on the default look-and-feel.
TEST (LookAndFeelColours, EveryEntryOfTheSchemeReadsBack)
{
    const ColourEntry scheme[] = {
        // TextButton
        { 0x1000100, 0xFFBBBBCC },
        { 0x1000101, 0xFF4444FF },
        { 0x1000103, 0xFF000000 },
        { 0x1000102, 0xFF000000 },
        // ToggleButton
        { 0x1006501, 0xFF000000 },
        { 0x1006502, 0xFF000000 },
        { 0x1006503, 0xFFBBBBCC },
        // ComboBox
        { 0x1000D00, 0xFFBBBBFF },
        { 0x1000C00, 0x80FFFFFF },
        { 0x1000A00, 0xFFFFFFFF },
        { 0x1000B00, 0xFF000000 },
        { 0x1000E00, 0xC0FFFFFF },
        // TextEditor
        { 0x1000200, 0xFF000000 },
        { 0x1000201, 0xFFFFFFFF },
        { 0x1000202, 0xFFFFFFFF },
        { 0x1000203, 0xFF000000 },
        { 0x1000205, 0x00000000 },
        { 0x1000206, 0xFFBBBBCC },
        { 0x1000207, 0x38000000 },
        // CaretComponent
        { 0x1000204, 0xFFFFFFFF },
        // Label
        { 0x1000280, 0x00000000 },
        { 0x1000281, 0xFFFFFFFF },
        { 0x1000282, 0x00000000 },
        { 0x1000283, 0xFFFFFFFF },
        { 0x1000284, 0xFF000000 },
        { 0x1000285, 0x00000000 },
        // ScrollBar
        { 0x1000400, 0xFF303030 },
        // TreeView
        { 0x1000501, 0x4C000000 },
        { 0x1000500, 0x00000000 },
        { 0x1000502, 0x80FF0000 },
        // PopupMenu
        { 0x1000700, 0xFFFFFFFF },
        { 0x1000600, 0xFF000000 },
        { 0x1000601, 0xFF000000 },
        { 0x1000800, 0xFFFFFFFF },
        { 0x1000900, 0x991111AA },
        // ListBox
        { 0x1002800, 0xFFFFFFFF },
        { 0x1002810, 0x80FFFFFF },
        { 0x1002820, 0xFF000000 },
        // Slider
        { 0x1001200, 0x00000000 },
        { 0x1001300, 0xFFBBBBCC },
        { 0x1001310, 0xFF555555 },
        { 0x1001311, 0xFF9535A5 },
        { 0x1001312, 0xFFFFD040 },
        { 0x1001400, 0xFFFFFFFF },
        { 0x1001500, 0xFF000000 },
        { 0x1001600, 0xFFFFFFFF },
        { 0x1001700, 0x80FFFFFF },
        // ResizableWindow
        { 0x1005700, 0xFF777777 },
        // AlertWindow
        { 0x1001800, 0xFFEDEDED },
        { 0x1001810, 0xFF000000 },
        { 0x1001820, 0xFF666666 },
        // ProgressBar
        { 0x1001900, 0xFFEEEEEE },
        { 0x1001A00, 0xFFAAAAEE },
        // TooltipWindow
        { 0x1001B00, 0xFFEEEEBB },
        { 0x1001C00, 0xFF000000 },
        { 0x1001C10, 0x4C000000 },
        // TabbedComponent
        { 0x1005800, 0x00000000 },
        { 0x1005801, 0xFF777777 },
        // TabbedButtonBar
        { 0x1005812, 0x80FFFFFF },
        { 0x1005814, 0x90FFFFFF },
        { 0x1005813, 0xD9FFFFFF },
        { 0x1005815, 0xFFFFFFFF },
        // Toolbar
        { 0x1003200, 0xFFF6F8F9 },
        { 0x1003210, 0x4C000000 },
        { 0x1003220, 0x4C0000FF },
        { 0x1003230, 0x800000FF },
        { 0x1003240, 0xFF000000 },
        { 0x1003250, 0xFFFF0000 },
        // HyperlinkButton
        { 0x1001F00, 0xCC1111EE },
        // GroupComponent
        { 0x1005400, 0x66000000 },
        { 0x1005410, 0xFF000000 },
        // DirectoryContentsDisplayComponent
        { 0x1000540, 0xFFFFFFFF },
        { 0x1000541, 0xFF000000 },
        // LassoComponent
        { 0x1000440, 0x66DDDDDD },
        { 0x1000441, 0x99111111 },
        // CodeEditorComponent
        { 0x1004500, 0xFFFFFFFF },
        { 0x1004502, 0xFFFFFFFF },
        { 0x1004503, 0xFF000000 },
        // ColourSelector
        { 0x1007000, 0xFFE5E5E5 },
        { 0x1007001, 0xFF000000 },
        // KeyMappingEditorComponent
        { 0x100AD00, 0x00000000 },
        { 0x100AD01, 0xFF000000 },
        // FileSearchPathListComponent
        { 0x1004100, 0xFFFFFFFF },
        // FileChooserDialogBox
        { 0x1000850, 0xFF000000 },
        // DrawableButton
        { 0x1004010, 0xFF000000 },
    };

    const Gui::RtlLookAndFeel lookAndFeel;

    for (const auto& entry : scheme)
    {
        // isColourSpecified is checked separately, because findColour can return some colour even
        // for an id nobody set.
        EXPECT_TRUE (lookAndFeel.isColourSpecified (entry.id)) << std::hex << "id 0x" << entry.id;
        EXPECT_EQ (lookAndFeel.findColour (entry.id).getARGB(), entry.argb)
            << std::hex << "id 0x" << entry.id << " is 0x" << lookAndFeel.findColour (entry.id).getARGB();
    }
}

// Ids the scheme leaves alone must behave exactly as in a plain LookAndFeel_V4: the same specified
// flag and, where set, the same colour.
TEST (LookAndFeelColours, IdsOutsideTheSchemeKeepTheBaseColours)
{
    const Gui::RtlLookAndFeel lookAndFeel;
    const juce::LookAndFeel_V4 base;

    // Table header and scroll bar ids the scheme does not list, plus one id that should be unset
    // on both.
    const int untouched[] = {
        juce::TableHeaderComponent::textColourId,
        juce::TableHeaderComponent::backgroundColourId,
        juce::TableHeaderComponent::outlineColourId,
        juce::TableHeaderComponent::highlightColourId,
        juce::ScrollBar::trackColourId,
        juce::ScrollBar::backgroundColourId,
        0x7654321, // an id nobody sets
    };

    for (const auto id : untouched)
    {
        EXPECT_EQ (lookAndFeel.isColourSpecified (id), base.isColourSpecified (id)) << std::hex << "id 0x" << id;

        // Colours are compared only where the base sets one, since an unset id has no defined
        // colour to compare.
        if (base.isColourSpecified (id))
            EXPECT_EQ (lookAndFeel.findColour (id), base.findColour (id)) << std::hex << "id 0x" << id;
    }
}
} // namespace
