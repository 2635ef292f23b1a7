/*
 * Checks by snapshot that the scan plot turns attempts into marks on screen. Each test builds
 * attempts at chosen rates and sizes, hands them to the plot through `pointsFor`, and paints the
 * plot into an image at scale 1. It then reads pixels at positions worked out independently from
 * the plot's own axis ranges. The fixture's helpers must be called in order: `add` for each
 * attempt, then `show` to paint, then the pixel checks.
 */
#include "LookAndFeel.h"
#include "SettingsScanPlot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace SettingsScan;

namespace
{
// Splits the reported round trip between input and output so the two always sum back to it: 800
// gives 266 in and 534 out.
RtlResult measured (double rate, int size, int latency, int reportedRtl)
{
    RtlResult r;
    r.deviceName = "Fake Loopback";
    r.sampleRateHz = rate;
    r.bufferSizeSamples = size;
    r.latencySamples = latency;
    r.deviceInputLatencySamples = reportedRtl / 3;
    r.deviceOutputLatencySamples = reportedRtl - reportedRtl / 3;
    r.validMeasurement = true;
    return r;
}

/** A plot drawn off-screen in the program's look-and-feel. */
class SettingsScanPlotTest : public testing::Test
{
protected:
    // The look-and-feel is set before any snapshot, so the plot paints with the program's colours,
    // such as the dark plot background.
    void SetUp() override
    {
        plot.setLookAndFeel (&lookAndFeel);
        plot.setSize (600, 400);
    }

    // Detaches the component from the fixture's look-and-feel before the fixture's members are
    // torn down.
    void TearDown() override { plot.setLookAndFeel (nullptr); }

    // The problem text is left empty, so whatever the plot draws for an attempt comes only from
    // its result.
    void add (double rate, int size, int repeat, int repeats, RtlResult result)
    {
        attempts.push_back ({ { rate, size, repeat, repeats }, std::move (result), {} });
    }

    void show()
    {
        // Scale 1.0 makes one image pixel equal one component unit, so pixel positions from
        // `pixelFor` and `anchorOf` can be read straight from the image.
        plot.setPoints (pointsFor (attempts));
        image = plot.createComponentSnapshot (plot.getLocalBounds(), true, 1.0f);
    }

    /** The x and y the axes give a value, worked out from the axis ranges alone. */
    juce::Point<int> pixelFor (int bufferSize, double latencyMs) const
    {
        // For a range of 5.5 to 10.5 octaves, a 256 sample buffer (log2 = 8) lands at (8 - 5.5) /
        // 5 = half the plot width. The y value is subtracted from the bottom because component y
        // grows downwards.
        const auto area = plot.getPlotArea();
        const auto xs = plot.getLog2BufferRange();
        const auto ys = plot.getLatencyRangeMs();
        const auto x = area.getX() + (std::log2 ((double) bufferSize) - xs.getStart()) / xs.getLength() * area.getWidth();
        const auto y = area.getBottom() - (latencyMs - ys.getStart()) / ys.getLength() * area.getHeight();
        return { (int) std::floor (x), (int) std::floor (y) };
    }

    // Only red, green and blue are compared and alpha is ignored; each channel may differ by up to
    // `tolerance`.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 12) const
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    /** Thin lines are smoothed over the pixel they fall in and its neighbour, blending the
        colour with the dark background: the hue stays, the brightness drops. */
    bool drawnAround (juce::Point<int> at, juce::Colour colour) const
    {
        // Searches the 3 by 3 block around the point. Saturation above 0.5 rules out grey pixels
        // such as the background, and the brightness floor lets through the dimmed edges of a
        // smoothed line.
        for (int dy = -1; dy <= 1; ++dy)
        {
            for (int dx = -1; dx <= 1; ++dx)
            {
                const auto pixel = image.getPixelAt (at.x + dx, at.y + dy);

                if (std::abs (pixel.getHue() - colour.getHue()) < 0.03f && pixel.getSaturation() > 0.5f && pixel.getBrightness() > 0.6f * colour.getBrightness())
                    return true;
            }
        }

        return false;
    }

    Gui::RtlLookAndFeel lookAndFeel;
    SettingsScanPlot plot;
    std::vector<Attempt> attempts;
    juce::Image image;
};

TEST_F (SettingsScanPlotTest, AxesSpanTheBufferSizesInOctavesAndTheLatenciesFromZero)
{
    // log2 gives 6 for 64 and 10 for 1024, and the axis adds half an octave on each side. 3072
    // samples at 48 kHz is 64 ms, which must fit below the top of the latency axis.
    add (48000.0, 64, 1, 1, measured (48000.0, 64, 192, 192));
    add (48000.0, 1024, 1, 1, measured (48000.0, 1024, 3072, 3072));
    show();

    EXPECT_EQ (plot.getLog2BufferRange(), juce::Range<double> (5.5, 10.5)) << "half an octave beyond 64 and 1024";
    EXPECT_EQ (plot.getLatencyRangeMs().getStart(), 0.0);
    EXPECT_GE (plot.getLatencyRangeMs().getEnd(), 64.0) << "room for 3072 samples at 48 kHz";
    EXPECT_LE (plot.getLatencyRangeMs().getEnd(), 80.0);

    // Equal ratios of buffer size are equal distances.
    const auto x64 = plot.positionOf (64, 0.0).x;
    // 64 to 128 and 512 to 1024 are each one octave, and 64 to 1024 is four, so the x distances
    // must keep those ratios.
    const auto x128 = plot.positionOf (128, 0.0).x;
    const auto x512 = plot.positionOf (512, 0.0).x;
    const auto x1024 = plot.positionOf (1024, 0.0).x;
    EXPECT_NEAR (x128 - x64, x1024 - x512, 0.01f);
    EXPECT_NEAR (x1024 - x64, 4.0f * (x128 - x64), 0.01f);
}

TEST_F (SettingsScanPlotTest, AMeasuredValueLandsAtThePixelTheAxesGiveIt)
{
    add (48000.0, 64, 1, 1, measured (48000.0, 64, 192, 192));
    // The middle step reports 800 but measures 768, so the reported line and the measured point
    // sit at different heights at 256.
    add (48000.0, 256, 1, 1, measured (48000.0, 256, 768, 800));
    add (48000.0, 1024, 1, 1, measured (48000.0, 1024, 3072, 3072));
    show();

    const auto rateColour = plot.colourForRate (0);
    const auto background = lookAndFeel.findColour (Gui::plotBackgroundColourId);
    // 768 / 48000 s is 16 ms.
    const auto centre = pixelFor (256, 16.0); // 768 samples at 48 kHz

    EXPECT_TRUE (near (image.getPixelAt (centre.x, centre.y), rateColour)) << image.getPixelAt (centre.x, centre.y).toDisplayString (true);

    // Nothing of the point a few pixels further right or left: it sits where the axes say.
    for (auto dx : { -7, 7 })
        EXPECT_FALSE (near (image.getPixelAt (centre.x + dx, centre.y + 2), rateColour, 40)) << "dx " << dx;

    EXPECT_TRUE (near (image.getPixelAt (centre.x + 20, centre.y + 20), background, 60)) << "plain background away from the data";
    EXPECT_NE (plot.tooltipAt (pixelFor (256, 16.0).toFloat()).indexOf ("256 samples"), -1);
    // No attempt was made at 128, so this spot has no point and no tooltip.
    EXPECT_TRUE (plot.tooltipAt (pixelFor (128, 40.0).toFloat()).isEmpty()) << "no tooltip away from the points";
}

TEST_F (SettingsScanPlotTest, RepeatsSpreadAsABarFromMinimumToMaximum)
{
    // Repeats measure 768, 960 and 1152 samples, which is 16, 20 and 24 ms. The bar must cover
    // that whole span and nothing beyond it.
    add (48000.0, 256, 1, 3, measured (48000.0, 256, 768, 768));
    add (48000.0, 256, 2, 3, measured (48000.0, 256, 960, 768));
    add (48000.0, 256, 3, 3, measured (48000.0, 256, 1152, 768));
    // The 1024 step gives the axes a second buffer size and stretches the latency axis to 64 ms.
    add (48000.0, 1024, 1, 1, measured (48000.0, 1024, 3072, 3072));
    show();

    const auto rateColour = plot.colourForRate (0);
    const auto top = pixelFor (256, 24.0); // 1152 samples
    const auto bottom = pixelFor (256, 16.0); // 768 samples
    const auto between = pixelFor (256, 18.0);

    for (auto at : { top, bottom, between })
        EXPECT_TRUE (drawnAround (at, rateColour)) << at.toString();

    EXPECT_FALSE (drawnAround (top.translated (0, -6), rateColour)) << "the bar ends at the maximum";
    // Six pixels beyond either end of the bar, nothing of it may remain.
    EXPECT_FALSE (drawnAround (bottom.translated (0, 6), rateColour)) << "the bar starts at the minimum";
}

TEST_F (SettingsScanPlotTest, ReportedLatencyIsALineThroughTheReportedValues)
{
    // Both steps measure 1440 samples (30 ms), well above the reported 8 ms and 16 ms, so samples
    // taken between 8 and 16 ms can only hit the reported line.
    add (48000.0, 128, 1, 1, measured (48000.0, 128, 1440, 384));
    add (48000.0, 256, 1, 1, measured (48000.0, 256, 1440, 768));
    show();

    const auto from = pixelFor (128, 8.0).toFloat();
    const auto to = pixelFor (256, 16.0).toFloat();
    int drawn = 0;

    // Only fractions 3/20 to 17/20 of the way are sampled, which keeps away from the marks at
    // either end; 6 of these 15 samples must show the rate's colour.
    for (int i = 3; i <= 17; ++i)
        if (drawnAround ((from + (to - from) * ((float) i / 20.0f)).toInt(), plot.colourForRate (0)))
            ++drawn;

    EXPECT_GE (drawn, 6) << "most of the way from one reported value to the next";
}

TEST_F (SettingsScanPlotTest, FailedAttemptsAreCrossedAndEachRateHasItsColour)
{
    // Latency -1 with `validMeasurement` false is the case that `failureReason` names "test signal
    // not detected".
    auto failed = measured (44100.0, 128, -1, 384);
    failed.validMeasurement = false;
    add (44100.0, 128, 1, 1, failed);
    add (48000.0, 128, 1, 1, measured (48000.0, 128, 384, 384));
    show();

    EXPECT_NE (plot.colourForRate (0), plot.colourForRate (1));
    // Point 0 is the 44100 Hz one, added first. It is drawn as a cross in the failure colour
    // rather than in its rate's colour.
    ASSERT_EQ (plot.getDrawnPoints().size(), 2u);
    const auto& failedPoint = plot.getDrawnPoints()[0];
    EXPECT_EQ (failedPoint.numFailed, 1);

    const auto cross = plot.anchorOf (failedPoint).toInt();
    EXPECT_TRUE (near (image.getPixelAt (cross.x, cross.y), plot.failureColour(), 40)) << image.getPixelAt (cross.x, cross.y).toDisplayString (true);
    EXPECT_NE (plot.tooltipAt (cross.toFloat()).indexOf ("test signal not detected"), -1);

    // 384 samples at 48 kHz is 8 ms, the valid 48000 Hz point, drawn in the colour of rate index
    // 1.
    const auto good = pixelFor (128, 8.0);
    EXPECT_TRUE (near (image.getPixelAt (good.x, good.y), plot.colourForRate (1)));
}
} // namespace
