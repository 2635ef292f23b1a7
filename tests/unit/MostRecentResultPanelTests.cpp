/*
 * Checks how the most-recent-result panel turns a measurement into label texts, tooltips and a
 * suspect marker. Each table row gives an RtlResult to `update` along with a stored result and a
 * comparison flag. The test then reads `shown()` and checks the seven value fields in
 * `valueFields` order, plus whether the marker is visible. Further tests cover `clear`, tooltips
 * left over from earlier updates, the fixed layout and colours of the eight child labels, the
 * painted background, and the `ResultPanelText` number formatters. A fixture installs the
 * program's look-and-feel as the default before each test and removes it afterwards.
 */
#include "LookAndFeel.h"
#include "MostRecentResultPanel.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace
{
/** A good measurement through a JACK-like device: 256 in, 512 out, −3 dB back, quiet room. */
RtlResult validResult (int latency = 512, double rate = 48000.0)
{
    // The defaults give the figures most rows expect. The reported latency is 256 + 512 = 768. 512
    // samples at 48000 Hz is 10.667 msec. The levels -3.04 and -90.46 show as "-3.0" and "-90.5".
    RtlResult r;
    r.deviceTypeName = "JACK";
    r.sampleRateHz = rate;
    r.bufferSizeSamples = 256;
    r.deviceInputLatencySamples = 256;
    r.deviceOutputLatencySamples = 512;
    r.latencySamples = latency;
    r.returnLevelDb = -3.04f;
    r.noiseFloorDb = -90.46f;
    r.validMeasurement = true;
    return r;
}

// Takes the result by value and applies `change` to that copy, so a table row can vary one field
// of `validResult()` without touching the other rows.
RtlResult with (RtlResult r, const std::function<void (RtlResult&)>& change)
{
    change (r);
    return r;
}

// The reportedLatency tooltip expected when the device reports 256 input and 512 output samples,
// which holds in every row that keeps those two values.
const juce::String components256And512 = "Latency components:\n\n- Input latency = 256\n- Output latency = 512\n";

using Content = MostRecentResultPanel::Content;
using Item = MostRecentResultPanel::Item;

/** The seven values, always in this order in the cases below. */
const MostRecentResultPanel::Field Content::*const valueFields[] { &Content::rtlSamples, &Content::rtlMsec, &Content::reportedLatency, &Content::sampleRate, &Content::bufferSize, &Content::returnLevel, &Content::noiseFloor };

// This runs parallel to `valueFields`: entry i names field i in failure messages, so the two
// arrays must keep the same order.
const char* const labelNames[] { "rtlSamples", "rtlMsec", "reportedLatency", "sampleRate", "bufferSize", "returnLevel", "noiseFloor" };

// One table row. `stored` is left default-constructed in the rows where `compare` is false.
struct PanelCase
{
    const char* name;
    RtlResult current;
    RtlResult stored;
    bool compare;
    // Both arrays are indexed in `valueFields` order.
    std::array<juce::String, 7> texts;
    std::array<juce::String, 7> tooltips;
    // Among the rows, only a valid result flagged suspect expects the marker; the invalid suspect
    // row expects it hidden.
    bool markerVisible;
};

// GoogleTest calls this to print a parameter, so failure output names the row instead of dumping
// the struct.
void PrintTo (const PanelCase& c, std::ostream* os) { *os << c.name; }

const juce::String noTip;

// Levels past -199.9 or -249.9 show "--". An invalid result dashes only the two RTL figures and
// sets no tooltips. In comparison rows, 520 against 512 at 48 kHz gives "Delta: +8" and 10.833 -
// 10.667 = +0.167 msec. The millimetres match about 343 mm per msec: 0.1667 × 343 ≈ 57.2, and
// -1.089 × 343 ≈ -373.6. The stored reported latency is recomputed from the stored result, for
// example 256 + 100 = 356. The stored -250.0 still appears as a figure in its tooltip.
const PanelCase panelCases[] {
    { "Valid512At48k", validResult(), {}, false, { "512", "10.667", "768", "48.0", "256", "-3.0", "-90.5" }, { noTip, noTip, components256And512, noTip, noTip, noTip, noTip }, false },
    { "Valid512At44k1", validResult (512, 44100.0), {}, false, { "512", "11.610", "768", "44.1", "256", "-3.0", "-90.5" }, { noTip, noTip, components256And512, noTip, noTip, noTip, noTip }, false },
    { "ReturnLevelJustBelowZeroShowsPositiveZero", with (validResult(), [] (auto& r)
                                                         { r.returnLevelDb = -0.04f; }),
      {},
      false,
      { "512", "10.667", "768", "48.0", "256", "0.0", "-90.5" },
      { noTip, noTip, components256And512, noTip, noTip, noTip, noTip },
      false },
    { "UnmeasuredLevelsShowDashes", with (validResult(), [] (auto& r)
                                          { r.returnLevelDb = -200.0f; r.noiseFloorDb = -250.0f; }),
      {},
      false,
      { "512", "10.667", "768", "48.0", "256", "--", "--" },
      { noTip, noTip, components256And512, noTip, noTip, noTip, noTip },
      false },
    // -199.9f and -249.9f lie a hair above -199.9 and -249.9: both are figures.
    { "LevelsAtTheThresholds", with (validResult(), [] (auto& r)
                                     { r.returnLevelDb = -199.9f; r.noiseFloorDb = -249.9f; }),
      {},
      false,
      { "512", "10.667", "768", "48.0", "256", "-199.9", "-249.9" },
      { noTip, noTip, components256And512, noTip, noTip, noTip, noTip },
      false },
    { "LevelsJustPastTheThresholds", with (validResult(), [] (auto& r)
                                           { r.returnLevelDb = -199.91f; r.noiseFloorDb = -249.91f; }),
      {},
      false,
      { "512", "10.667", "768", "48.0", "256", "--", "--" },
      { noTip, noTip, components256And512, noTip, noTip, noTip, noTip },
      false },
    { "NoReportedLatencyStillExplainsItsParts",
      with (validResult(), [] (auto& r)
            { r.deviceInputLatencySamples = 0; r.deviceOutputLatencySamples = 0; }),
      {},
      false,
      { "512", "10.667", "--", "48.0", "256", "-3.0", "-90.5" },
      { noTip, noTip, "Latency components:\n\n- Input latency = 0\n- Output latency = 0\n", noTip, noTip, noTip, noTip },
      false },
    { "NoRateOrBuffer", with (validResult(), [] (auto& r)
                              { r.validMeasurement = false; r.sampleRateHz = 0.0; r.bufferSizeSamples = 0; }),
      {},
      false,
      { "--", "--", "768", "--", "--", "-3.0", "-90.5" },
      { noTip, noTip, noTip, noTip, noTip, noTip, noTip },
      false },
    { "CompareLongerThanStored", validResult (520), validResult (512), true, { "520", "10.833", "768", "48.0", "256", "-3.0", "-90.5" }, { "Stored: 512\nDelta: +8", "Stored: 10.667\nDelta: +0.167 msec (57.2 mm)", "Stored: 768\n\n" + components256And512, "Stored: 48000", "Stored: 256", "Stored: -3.0", "Stored: -90.5" }, false },
    { "CompareEqualHasNoSign", validResult (512), validResult (512), true, { "512", "10.667", "768", "48.0", "256", "-3.0", "-90.5" }, { "Stored: 512\nDelta: 0", "Stored: 10.667\nDelta: 0.000 msec (0.0 mm)", "Stored: 768\n\n" + components256And512, "Stored: 48000", "Stored: 256", "Stored: -3.0", "Stored: -90.5" }, false },
    { "CompareShorterCarriesItsMinus", validResult (505), with (validResult (512, 44100.0), [] (auto& r)
                                                                { r.returnLevelDb = -0.01f; r.noiseFloorDb = -250.0f; r.bufferSizeSamples = 64; r.deviceOutputLatencySamples = 100; }),
      true,
      { "505", "10.521", "768", "48.0", "256", "-3.0", "-90.5" },
      { "Stored: 512\nDelta: -7", "Stored: 11.610\nDelta: -1.089 msec (-373.6 mm)", "Stored: 356\n\n" + components256And512, "Stored: 44100", "Stored: 64", "Stored: 0.0", "Stored: -250.0" },
      false },
    { "StoredRateInGeneralFormat", validResult(), with (validResult(), [] (auto& r)
                                                        { r.sampleRateHz = 44099.56; }),
      true,
      { "512", "10.667", "768", "48.0", "256", "-3.0", "-90.5" },
      { "Stored: 512\nDelta: 0", "Stored: 11.610\nDelta: -0.943 msec (-323.6 mm)", "Stored: 768\n\n" + components256And512, "Stored: 44099.6", "Stored: 256", "Stored: -3.0", "Stored: -90.5" },
      false },
    { "InvalidShowsDashesAndNoMarker", with (validResult(), [] (auto& r)
                                             { r.validMeasurement = false; r.suspectResult = true; }),
      validResult(),
      true,
      { "--", "--", "768", "48.0", "256", "-3.0", "-90.5" },
      { noTip, noTip, noTip, noTip, noTip, noTip, noTip },
      false },
    { "ValidSuspectShowsMarker", with (validResult (3000), [] (auto& r)
                                       { r.suspectResult = true; }),
      {},
      false,
      { "3000", "62.500", "768", "48.0", "256", "-3.0", "-90.5" },
      { noTip, noTip, components256And512, noTip, noTip, noTip, noTip },
      true },
    { "CoreAudioListsItsOwnParts",
      with (validResult(), [] (auto& r)
            {
          // The expected tooltip adds the eight CoreAudio parts, input group then output group,
          // for this device type name. The ALSA row below sets some of the same fields but expects
          // only the plain components.
          r.deviceTypeName = "coreaudio";
          r.coreAudioDeviceInputLatency = 1; r.coreAudioInputSafetyOffset = 2; r.coreAudioInputBufferFrameSize = 3; r.coreAudioInputStreamLatency = 4;
          r.coreAudioDeviceOutputLatency = 5; r.coreAudioOutputSafetyOffset = 6; r.coreAudioOutputBufferFrameSize = 7; r.coreAudioOutputStreamLatency = 8; }),
      {},
      false,
      { "512", "10.667", "768", "48.0", "256", "-3.0", "-90.5" },
      { noTip, noTip, components256And512 + "\n- Input device latency = 1\n- Input safety offset = 2\n- Input buffer frame size = 3\n- Input stream latency = 4\n"
                                            "\n- Output device latency = 5\n- Output safety offset = 6\n- Output buffer frame size = 7\n- Output stream latency = 8\n",
        noTip,
        noTip,
        noTip,
        noTip },
      false },
    { "OtherDevicesLeaveThosePartsOut",
      with (validResult(), [] (auto& r)
            { r.deviceTypeName = "ALSA"; r.coreAudioDeviceInputLatency = 1; r.coreAudioOutputStreamLatency = 8; }),
      {},
      false,
      { "512", "10.667", "768", "48.0", "256", "-3.0", "-90.5" },
      { noTip, noTip, components256And512, noTip, noTip, noTip, noTip },
      false },
};

/** The panel takes its colours from the program's look-and-feel, the default one in the program. */
class ResultPanelTest : public testing::Test
{
protected:
    // The fixture's `lookAndFeel` member is installed as the default here, and TearDown resets the
    // default to nullptr, so no default points at the member once it is destroyed after TearDown.
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    Gui::RtlLookAndFeel lookAndFeel;
};

// Joins the look-and-feel fixture with the row parameter, so every PanelCase row runs with the
// program colours installed.
class PanelUpdate : public ResultPanelTest,
                    public testing::WithParamInterface<PanelCase>
{
};

TEST_P (PanelUpdate, ShowsTextsTooltipsAndMarker)
{
    const auto& c = GetParam();
    MostRecentResultPanel panel;
    // A fresh panel gets a single update, so these rows cannot see tooltips left over from an
    // earlier call.
    panel.update (c.current, c.stored, c.compare);
    const auto shown = panel.shown();

    // Each entry is a pointer to a member of Content, so `shown.*valueFields[i]` selects the i-th
    // field.
    for (size_t i = 0; i < std::size (valueFields); ++i)
    {
        EXPECT_EQ ((shown.*valueFields[i]).text, c.texts[i]) << labelNames[i] << " text";
        EXPECT_EQ ((shown.*valueFields[i]).tooltip, c.tooltips[i]) << labelNames[i] << " tooltip";
    }

    EXPECT_EQ (shown.suspectMarkerVisible, c.markerVisible);
}

// The row name becomes the test name, so row names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Results, PanelUpdate, testing::ValuesIn (panelCases), [] (const auto& info)
                          { return std::string (info.param.name); });

//==============================================================================
TEST_F (ResultPanelTest, ClearShowsDashesWithoutTooltipsOrMarker)
{
    MostRecentResultPanel panel;
    // A valid suspect result with a comparison shows the marker and sets every tooltip, which
    // gives `clear` something to undo.
    panel.update (with (validResult (520), [] (auto& r)
                        { r.suspectResult = true; }),
                  validResult(),
                  true);
    ASSERT_TRUE (panel.shown().suspectMarkerVisible);

    panel.clear();

    const auto shown = panel.shown();

    for (size_t i = 0; i < std::size (valueFields); ++i)
    {
        EXPECT_EQ ((shown.*valueFields[i]).text, "--") << labelNames[i];
        EXPECT_EQ ((shown.*valueFields[i]).tooltip, juce::String()) << labelNames[i];
    }

    EXPECT_FALSE (shown.suspectMarkerVisible);
    // Clearing hides the marker but keeps its explanatory tooltip for the next time the marker is
    // shown.
    EXPECT_TRUE (panel.getLabel (Item::suspectMarker).getTooltip().startsWith ("The measured figure is very different")) << "the marker keeps its explanation";
}

TEST_F (ResultPanelTest, InvalidResultLeavesTheOtherTooltipsAsTheyWere)
{
    MostRecentResultPanel panel;
    panel.update (validResult (520), validResult (512), true);
    // Unlike the fresh-panel invalid row, this second update shows that an invalid result empties
    // only the two RTL tooltips. The reportedLatency and sampleRate tooltips keep the comparison
    // text from the first update.
    panel.update (with (validResult(), [] (auto& r)
                        { r.validMeasurement = false; }),
                  validResult (512),
                  true);

    const auto shown = panel.shown();
    EXPECT_EQ (shown.rtlSamples.tooltip, juce::String());
    EXPECT_EQ (shown.rtlMsec.tooltip, juce::String());
    EXPECT_EQ (shown.reportedLatency.tooltip, "Stored: 768\n\n" + components256And512);
    EXPECT_EQ (shown.sampleRate.tooltip, juce::String ("Stored: 48000"));
}

TEST_F (ResultPanelTest, ComparisonOffClearsEarlierComparisonTooltips)
{
    MostRecentResultPanel panel;
    panel.update (validResult (520), validResult (512), true);
    // Turning comparison off removes every "Stored:" tooltip. reportedLatency falls back to the
    // bare components text, because that text does not depend on comparison.
    panel.update (validResult (520), validResult (512), false);

    const auto shown = panel.shown();

    for (size_t i = 0; i < std::size (valueFields); ++i)
        if (valueFields[i] != &Content::reportedLatency)
            EXPECT_EQ ((shown.*valueFields[i]).tooltip, juce::String()) << labelNames[i];

    EXPECT_EQ (shown.reportedLatency.tooltip, components256And512);
}

TEST_F (ResultPanelTest, LabelsHaveTheirFontsPlacesAndColours)
{
    MostRecentResultPanel panel;
    // The panel has a fixed size, and the label bounds below are absolute positions within it.
    EXPECT_EQ (panel.getWidth(), 288);
    EXPECT_EQ (panel.getHeight(), 334);

    struct Expected
    {
        juce::Label* label;
        float fontHeight;
        juce::Rectangle<int> bounds;
    };

    const Expected expected[] {
        { &panel.getLabel (Item::sampleRate), 15.0f, { 125, 192, 80, 24 } },
        { &panel.getLabel (Item::bufferSize), 15.0f, { 125, 224, 80, 24 } },
        { &panel.getLabel (Item::rtlSamples), 20.0f, { 125, 62, 80, 32 } },
        { &panel.getLabel (Item::returnLevel), 15.0f, { 125, 256, 80, 24 } },
        { &panel.getLabel (Item::noiseFloor), 15.0f, { 125, 288, 80, 24 } },
        { &panel.getLabel (Item::rtlMsec), 20.0f, { 125, 102, 80, 24 } },
        { &panel.getLabel (Item::reportedLatency), 15.0f, { 125, 160, 80, 24 } },
        { &panel.getLabel (Item::suspectMarker), 15.0f, { 108, 128, 114, 24 } },
    };

    // Seven value labels plus the suspect marker.
    ASSERT_EQ (panel.getNumChildComponents(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto& e = expected[i];
        auto& label = *e.label;
        const auto where = "label " + std::to_string (i);
        EXPECT_EQ (panel.getChildComponent (i), &label) << where << ": declaration order";
        EXPECT_EQ (label.getBounds(), e.bounds) << where;
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), e.fontHeight) << where;
        EXPECT_EQ (label.getFont().getTypefaceStyle(), "Regular") << where;
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred)) << where;
        EXPECT_FALSE (label.isEditableOnSingleClick() || label.isEditableOnDoubleClick()) << where;
        EXPECT_EQ (label.findColour (juce::TextEditor::textColourId), juce::Colours::black) << where;
        EXPECT_EQ (label.findColour (juce::TextEditor::backgroundColourId).getAlpha(), 0) << where;

        // The marker alone starts hidden and uses yellow text with no background colour of its
        // own. Every other label is black on white.
        const auto isMarker = e.label == &panel.getLabel (Item::suspectMarker);
        EXPECT_EQ (label.isVisible(), ! isMarker) << where;
        EXPECT_EQ (label.getText(), "") << where << ": starts empty";
        EXPECT_EQ (label.findColour (juce::Label::textColourId), isMarker ? juce::Colours::yellow : juce::Colours::black) << where;

        if (! isMarker)
            EXPECT_EQ (label.findColour (juce::Label::backgroundColourId), juce::Colours::white) << where;
        else
            EXPECT_FALSE (label.isColourSpecified (juce::Label::backgroundColourId)) << where;
    }

    EXPECT_TRUE (panel.getLabel (Item::suspectMarker).getTooltip().endsWith ("this may introduce addtional latency.")) << "the text is used as it stands";
}

TEST_F (ResultPanelTest, PaintsARoundedDarkBoxWithWhiteCaptions)
{
    MostRecentResultPanel panel;
    // Renders only the panel's own bounds at scale 1, so pixel coordinates match the component's
    // local coordinates.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "outside the box";
    EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), 0) << "the corner is rounded";
    EXPECT_EQ (image.getPixelAt (20, 150).getARGB(), 0xff202020u) << "inside the box, away from text";
    // A transparent pixel 2 pixels inside the right edge shows the box stops short of the panel's
    // full width.
    EXPECT_EQ (image.getPixelAt (286, 150).getAlpha(), 0) << "the box ends 2 pixels from the right";

    // Takes the highest pixel brightness in an area. White caption text reaches above 0.9, while
    // the 0xff202020 box fill stays far below.
    auto brightestIn = [&image] (juce::Rectangle<int> area)
    {
        float best = 0.0f;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, image.getPixelAt (x, y).getBrightness());

        return best;
    };

    EXPECT_GT (brightestIn ({ 40, 14, 208, 36 }), 0.9f) << "\"Last Measurement\"";
    // The caption area is checked bright at its right part and dark at its left, which shows the
    // text is right-justified rather than left-justified.
    EXPECT_GT (brightestIn ({ 60, 197, 51, 20 }), 0.9f) << "\"Sample rate:\" ends at the right of its box";
    EXPECT_LT (brightestIn ({ 16, 197, 10, 20 }), 0.2f) << "... and does not start at its left";
}

//==============================================================================
TEST (ResultPanelText, FormatsNumbers)
{
    struct Case
    {
        juce::String actual, expected;
    };

    // -0.04 rounds to "0.0" with no minus sign, while -0.06 keeps it as "-0.1". The milliseconds
    // use three decimals, for example 480 / 48000 × 1000 = "10.000", and a zero rate gives "--".
    // generalNumber keeps six significant digits, so 1234567 becomes "1.23457e+06".
    const Case cases[] {
        { ResultPanelText::levelDb (-0.04f), "0.0" },
        { ResultPanelText::levelDb (-0.06f), "-0.1" },
        { ResultPanelText::levelDb (0.04f), "0.0" },
        { ResultPanelText::levelDb (-12.26f), "-12.3" },
        { ResultPanelText::milliseconds (512, 48000.0), "10.667" },
        { ResultPanelText::milliseconds (480, 48000.0), "10.000" },
        { ResultPanelText::milliseconds (512, 0.0), "--" },
        { ResultPanelText::generalNumber (48000.0), "48000" },
        { ResultPanelText::generalNumber (44100.5), "44100.5" },
        { ResultPanelText::generalNumber (1234567.0), "1.23457e+06" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected);
}
} // namespace
