/*
 * Draws a sweep's points as a chart of latency in ms against buffer size on a log2 axis, one
 * colour per sample rate. setPoints turns each point into a DrawnPoint, storing its figures in ms,
 * its rate's index, its failure counts and its tooltip. updateRanges then fixes the axis ranges
 * that positionOf uses for every position drawn or hit-tested. paint draws the grid, each rate's
 * dashed reported line, bars and dots inside a clip, then the legend. Tooltips come from the
 * DrawnPoint whose anchor lies nearest the mouse within tooltipReach pixels.
 */
#include "SettingsScanPlot.h"

#include "LookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Pixel space around the plot area for the axis labels, the axis caption and the "ms" unit.
constexpr float leftMargin = 52.0f;
constexpr float rightMargin = 14.0f;
constexpr float topMargin = 24.0f;
constexpr float bottomMargin = 38.0f;
// How far in pixels the mouse may be from a point's anchor for its tooltip to show.
constexpr float tooltipReach = 10.0f;

// Successive rates turn the accent colour round the hue circle by the golden ratio, which
// keeps any number of them apart.
constexpr float hueStep = 0.618034f;

/** The smallest of 1, 2 and 5 times a power of ten that gives at most `maxSteps` steps. */
double niceStep (double span, int maxSteps)
{
    // E.g. span 55 with 6 steps: rough 9.17, magnitude 1; 1, 2 and 5 are too small, so 10 is
    // returned.
    const auto rough = span / juce::jmax (1, maxSteps);
    const auto magnitude = std::pow (10.0, std::floor (std::log10 (rough)));

    for (auto factor : { 1.0, 2.0, 5.0, 10.0 })
        if (factor * magnitude >= rough)
            return factor * magnitude;

    return 10.0 * magnitude;
}
} // namespace

SettingsScanPlot::SettingsScanPlot() = default;
SettingsScanPlot::~SettingsScanPlot() = default;

// drawn and rates are both rebuilt from scratch; nothing from earlier points survives.
void SettingsScanPlot::setPoints (const std::vector<SettingsScan::Point>& points)
{
    drawn.clear();
    rates.clear();

    for (const auto& point : points)
        rates.addIfNotAlreadyThere (point.sampleRate);

    // Rates are sorted ascending, so index 0, and with it the accent colour, belongs to the lowest
    // rate.
    rates.sort();

    for (const auto& point : points)
    {
        DrawnPoint d;
        d.sampleRate = point.sampleRate;
        d.bufferSize = point.bufferSize;
        d.rateIndex = rates.indexOf (point.sampleRate);
        // The whole statistic is copied, count included, then its three values are converted to ms
        // by the point's own toMs.
        d.measuredMs = point.measured;
        d.measuredMs.minimum = point.toMs (point.measured.minimum);
        d.measuredMs.median = point.toMs (point.measured.median);
        d.measuredMs.maximum = point.toMs (point.measured.maximum);

        // With no reported value the optional stays empty and the point adds nothing to the dashed
        // line.
        if (point.reported.count > 0)
            d.reportedMs = point.toMs (point.reported.median);

        // Attempts without a measurement count as failed and get a cross.
        d.numFailed = point.numAttempts - point.measured.count;
        d.numSuspect = point.numSuspect;
        d.tooltip = SettingsScan::pointTooltip (point);
        drawn.push_back (d);
    }

    updateRanges();
    repaint();
}

void SettingsScanPlot::updateRanges()
{
    if (drawn.empty())
    {
        // With no points the axes show 64 to 1024 samples (octaves 5.5 to 10.5) and 0 to 50 ms in
        // 10 ms steps.
        log2BufferRange = { 5.5, 10.5 };
        latencyRangeMs = { 0.0, 50.0 };
        latencyStepMs = 10.0;
        return;
    }

    auto smallest = std::numeric_limits<double>::max();
    auto largest = 0.0;
    auto highestMs = 0.0;

    for (const auto& point : drawn)
    {
        // jmax keeps a size of 0 from reaching log2.
        const auto log2Size = std::log2 ((double) juce::jmax (1, point.bufferSize));
        smallest = juce::jmin (smallest, log2Size);
        largest = juce::jmax (largest, log2Size);

        if (point.measuredMs.count > 0)
            highestMs = juce::jmax (highestMs, point.measuredMs.maximum);

        if (point.reportedMs.has_value())
            highestMs = juce::jmax (highestMs, *point.reportedMs);
    }

    // Half an octave either side keeps the outermost bars off the frame.
    log2BufferRange = { std::floor (smallest) - 0.5, std::ceil (largest) + 0.5 };

    // 10% headroom above the highest figure, at least 1 ms, so the range is never zero; e.g. 50 ms
    // gives 55, a step of 10 and a top of 60.
    const auto top = juce::jmax (1.0, highestMs * 1.1);
    latencyStepMs = niceStep (top, 6);
    latencyRangeMs = { 0.0, std::ceil (top / latencyStepMs) * latencyStepMs };
}

juce::Rectangle<float> SettingsScanPlot::getPlotArea() const
{
    return getLocalBounds().toFloat().withTrimmedLeft (leftMargin).withTrimmedRight (rightMargin).withTrimmedTop (topMargin).withTrimmedBottom (bottomMargin);
}

juce::Point<float> SettingsScanPlot::positionOf (int bufferSize, double latencyMs) const
{
    const auto area = getPlotArea();
    // E.g. range 5.5 to 10.5 and size 256: (8 - 5.5) / 5 = 0.5, the middle. y counts from the
    // bottom because screen y grows downwards.
    const auto xProportion = (std::log2 ((double) juce::jmax (1, bufferSize)) - log2BufferRange.getStart()) / log2BufferRange.getLength();
    const auto yProportion = (latencyMs - latencyRangeMs.getStart()) / latencyRangeMs.getLength();
    return { area.getX() + (float) xProportion * area.getWidth(), area.getBottom() - (float) yProportion * area.getHeight() };
}

juce::Point<float> SettingsScanPlot::anchorOf (const DrawnPoint& point) const
{
    if (point.measuredMs.count > 0)
        return positionOf (point.bufferSize, point.measuredMs.median);

    // With no measurement the anchor sits 8 px above the bottom, where paintRate draws the failure
    // cross.
    return { positionOf (point.bufferSize, 0.0).x, getPlotArea().getBottom() - 8.0f };
}

juce::Colour SettingsScanPlot::colourForRate (int rateIndex) const
{
    // Rate index 0 gets the accent colour unchanged; each further index turns it by another
    // hueStep.
    return findColour (Gui::plotFirstRateColourId).withRotatedHue (hueStep * (float) rateIndex);
}

juce::Colour SettingsScanPlot::failureColour() const
{
    return findColour (Gui::plotFailureColourId);
}

//==============================================================================
void SettingsScanPlot::paint (juce::Graphics& g)
{
    g.fillAll (findColour (Gui::plotBackgroundColourId));

    const auto area = getPlotArea();
    paintGrid (g, area);

    if (drawn.empty())
    {
        g.setColour (findColour (Gui::plotTextColourId).withAlpha (0.7f));
        g.setFont (14.0f);
        // Without points only the grid and this hint are drawn; the legend is skipped.
        g.drawFittedText ("Run a sweep to see the measured against the reported latency", area.toNearestInt(), juce::Justification::centred, 2);
        return;
    }

    {
        // The clip is widened by a dot's radius plus 2 px so dots on the frame stay whole; the
        // saved state lifts it again before the legend.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (area.expanded (pointRadius + 2.0f).toNearestInt());

        for (int rateIndex = 0; rateIndex < rates.size(); ++rateIndex)
            paintRate (g, rateIndex);
    }

    paintLegend (g, area);
}

void SettingsScanPlot::paintGrid (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto text = findColour (Gui::plotTextColourId);
    const auto grid = findColour (Gui::plotGridColourId).withMultipliedAlpha (0.35f);
    g.setFont (12.0f);

    // One grid line per whole power of two inside the range; jlimit keeps the shift between 0 and
    // 30 so it stays within an int.
    for (auto exponent = (int) std::ceil (log2BufferRange.getStart()); exponent <= (int) std::floor (log2BufferRange.getEnd()); ++exponent)
    {
        const auto size = 1 << juce::jlimit (0, 30, exponent);
        const auto x = positionOf (size, 0.0).x;
        g.setColour (grid);
        g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());
        g.setColour (text);
        g.drawText (juce::String (size), juce::Rectangle<float> (x - 30.0f, area.getBottom() + 3.0f, 60.0f, 14.0f), juce::Justification::centred, false);
    }

    // E.g. a 0 to 60 ms range in 10 ms steps gives 6 steps and 7 lines.
    const auto numSteps = juce::roundToInt (latencyRangeMs.getLength() / latencyStepMs);

    for (int i = 0; i <= numSteps; ++i)
    {
        const auto ms = latencyRangeMs.getStart() + i * latencyStepMs;
        // Size 1 is passed only because positionOf needs one; its x is not used.
        const auto y = positionOf (1, ms).y;
        g.setColour (grid);
        g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());
        g.setColour (text);
        // One decimal place only when the step is under 1 ms.
        g.drawText (juce::String (ms, latencyStepMs < 1.0 ? 1 : 0), juce::Rectangle<float> (0.0f, y - 7.0f, leftMargin - 6.0f, 14.0f), juce::Justification::centredRight, false);
    }

    g.setColour (text);
    g.drawText ("Buffer size (samples)", juce::Rectangle<float> (area.getX(), area.getBottom() + 19.0f, area.getWidth(), 16.0f), juce::Justification::centred, false);
    g.drawText ("ms", juce::Rectangle<float> (0.0f, 2.0f, leftMargin - 6.0f, 12.0f), juce::Justification::centredRight, false);

    g.setColour (findColour (Gui::plotGridColourId));
    g.drawRect (area, 1.0f);
}

void SettingsScanPlot::paintRate (juce::Graphics& g, int rateIndex) const
{
    const auto colour = colourForRate (rateIndex);
    std::vector<const DrawnPoint*> points;

    for (const auto& point : drawn)
        if (point.rateIndex == rateIndex)
            points.push_back (&point);

    // Sorted by buffer size so the reported line runs left to right.
    std::sort (points.begin(), points.end(), [] (auto* a, auto* b)
               { return a->bufferSize < b->bufferSize; });

    juce::Path reported;
    std::vector<juce::Point<float>> reportedPositions;

    for (const auto* point : points)
        if (point->reportedMs.has_value())
            reportedPositions.push_back (positionOf (point->bufferSize, *point->reportedMs));

    if (reportedPositions.size() == 1)
    {
        // A single setting still shows its reported figure, as a short dashed stub.
        reported.startNewSubPath (reportedPositions.front().translated (-18.0f, 0.0f));
        reported.lineTo (reportedPositions.front().translated (18.0f, 0.0f));
    }
    else if (! reportedPositions.empty())
    {
        reported.startNewSubPath (reportedPositions.front());

        for (size_t i = 1; i < reportedPositions.size(); ++i)
            reported.lineTo (reportedPositions[i]);
    }

    const float dashes[] = { 6.0f, 4.0f };
    juce::Path dashed;
    // The dashed outline is made as a filled path (6 px on, 4 px off) and painted with fillPath.
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, reported, dashes, 2);
    g.setColour (colour.withMultipliedAlpha (0.85f));
    g.fillPath (dashed);

    for (const auto* point : points)
    {
        if (point->measuredMs.count > 0)
        {
            const auto low = positionOf (point->bufferSize, point->measuredMs.minimum);
            const auto high = positionOf (point->bufferSize, point->measuredMs.maximum);
            const auto median = positionOf (point->bufferSize, point->measuredMs.median);

            g.setColour (colour);

            // A bar is drawn only when the maximum lies above the minimum on screen; equal figures
            // show just the dot.
            if (high.y < low.y)
            {
                g.drawLine ({ low, high }, 1.5f);
                g.drawLine (low.x - 4.0f, low.y, low.x + 4.0f, low.y, 1.5f);
                g.drawLine (high.x - 4.0f, high.y, high.x + 4.0f, high.y, 1.5f);
            }

            g.fillEllipse (juce::Rectangle<float> (2.0f * pointRadius, 2.0f * pointRadius).withCentre (median));

            // A ring of twice the dot's radius marks a point with suspect attempts.
            if (point->numSuspect > 0)
            {
                g.setColour (failureColour());
                g.drawEllipse (juce::Rectangle<float> (4.0f * pointRadius, 4.0f * pointRadius).withCentre (median), 1.5f);
            }
        }

        // A point can have both a dot and a cross when some attempts failed and others measured.
        if (point->numFailed > 0)
        {
            const auto cross = juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ positionOf (point->bufferSize, 0.0).x, getPlotArea().getBottom() - 8.0f });
            g.setColour (failureColour());
            g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, 2.0f);
            g.drawLine ({ cross.getTopRight(), cross.getBottomLeft() }, 2.0f);
        }
    }
}

void SettingsScanPlot::paintLegend (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto text = findColour (Gui::plotTextColourId);
    // Each rate takes one 15 px row, followed by the line sample row and the failure row.
    auto row = juce::Rectangle<float> (area.getX() + 8.0f, area.getY() + 6.0f, 190.0f, 14.0f);
    g.setFont (12.0f);

    for (int i = 0; i < rates.size(); ++i)
    {
        g.setColour (colourForRate (i));
        g.fillEllipse (juce::Rectangle<float> (2.0f * pointRadius, 2.0f * pointRadius).withCentre ({ row.getX() + 6.0f, row.getCentreY() }));
        g.setColour (text);
        g.drawText (juce::String (juce::roundToInt (rates[i])) + " Hz", row.withTrimmedLeft (16.0f), juce::Justification::centredLeft, false);
        row.translate (0.0f, 15.0f);
    }

    juce::Path sample;
    sample.startNewSubPath (row.getX(), row.getCentreY());
    sample.lineTo (row.getX() + 12.0f, row.getCentreY());
    const float dashes[] = { 4.0f, 2.0f };
    juce::Path dashed;
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, sample, dashes, 2);
    g.setColour (text);
    g.fillPath (dashed);
    g.drawText ("reported; dots: measured median, bars: min-max", row.withTrimmedLeft (16.0f).withWidth (300.0f), juce::Justification::centredLeft, false);
    row.translate (0.0f, 15.0f);

    g.setColour (failureColour());
    g.drawText ("x failed, o suspect", row.withTrimmedLeft (16.0f), juce::Justification::centredLeft, false);
}

juce::String SettingsScanPlot::getTooltip()
{
    // Looked up afresh from the mouse position each time the tooltip is asked for.
    return tooltipAt (getMouseXYRelative().toFloat());
}

juce::String SettingsScanPlot::tooltipAt (juce::Point<float> mouse) const
{
    const DrawnPoint* nearest = nullptr;
    // Starting at the reach means only points within 10 px count; with `<=`, the later of two
    // equally near points wins.
    auto nearestDistance = tooltipReach;

    for (const auto& point : drawn)
    {
        const auto distance = anchorOf (point).getDistanceFrom (mouse);

        if (distance <= nearestDistance)
        {
            nearest = &point;
            nearestDistance = distance;
        }
    }

    return nearest != nullptr ? nearest->tooltip : juce::String();
}
