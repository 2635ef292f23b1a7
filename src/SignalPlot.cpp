/*
 * Draws one measurement's details into two stacked panels: above, the drawn channel's recording
 * with the test pattern laid over it where the analysis placed it; below, that channel's
 * correlation with markers for its peak, the window's end, the reported round trip and any return
 * beyond the window. show and setView only store state and repaint. paint reads the shared details
 * and picks the channel with drawnChannel, and each panel derives its range from focusLag through
 * recordingSpan or lagSpan. The static helpers map samples and lags to pixels. Lag d stands for
 * latency d − 1, which titles and markers convert back.
 */
#include "SignalPlot.h"

#include "LookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// The layout: a margin round both panels, a strip above each for its title, and a gap between the
// two halves.
constexpr float margin = 6.0f;
constexpr float titleHeight = 16.0f;
constexpr float gap = 8.0f;

// Lags shown either side of the focus in the view around the peak: enough to see the pattern's
// side lobes and a neighbouring peak, few enough that single lags stay apart.
constexpr int lagsAroundFocus = 150;

/** Draws data[first … first + count) as one vertical stroke per pixel column from its
    smallest to its largest value, so a million samples cost as much as a few hundred. */
template <typename YFor>
void drawEnvelope (juce::Graphics& g, juce::Rectangle<float> area, SignalPlot::Span span, const float* data, int dataLength, YFor yFor)
{
    // At least one column, so a zero-width area still draws. Each column covers count / columns
    // values, computed in 64 bits so that count × column cannot overflow; e.g. count 1000 over 400
    // columns gives column 3 the values [first + 7, first + 10).
    const auto columns = juce::jmax (1, (int) area.getWidth());
    juce::Path path;
    std::optional<float> previous;

    for (int column = 0; column < columns; ++column)
    {
        const auto begin = juce::jmax (0, span.first + (int) ((juce::int64) span.count * column / columns));
        // Clamped to the data so a span running past its end reads nothing beyond it. With fewer
        // values than columns, e.g. count 100 over 400, some columns get an empty range and are
        // skipped.
        const auto end = juce::jmin (dataLength, span.first + (int) ((juce::int64) span.count * (column + 1) / columns));

        if (begin >= end)
            continue;

        const auto [lowest, highest] = std::minmax_element (data + begin, data + end);
        // Reaching back to the previous column's last value joins the strokes into a line
        // where there are fewer values than columns.
        const auto low = juce::jmin (*lowest, previous.value_or (*lowest));
        const auto high = juce::jmax (*highest, previous.value_or (*highest));
        previous = data[end - 1];
        const auto x = area.getX() + (float) column + 0.5f;
        const auto top = yFor (high), bottom = yFor (low);
        // At least one pixel tall so a flat run still shows; y grows downwards, so the highest
        // value gives the top.
        path.addRectangle (x - 0.5f, top, 1.0f, juce::jmax (1.0f, bottom - top));
    }

    g.fillPath (path);
}
} // namespace

SignalPlot::SignalPlot() = default;
SignalPlot::~SignalPlot() = default;

void SignalPlot::show (std::shared_ptr<const SweepAnalysis::Details> newDetails, View newView)
{
    // Keeps a shared reference, so the details stay alive while drawn; null leaves only the
    // background.
    details = std::move (newDetails);
    view = newView;
    repaint();
}

void SignalPlot::setView (View newView)
{
    view = newView;
    repaint();
}

//==============================================================================
int SignalPlot::drawnChannel (const SweepAnalysis::Details& d)
{
    if (d.channels.empty())
        return -1;

    // A bestChannel outside the channel list falls back to the first channel.
    return juce::isPositiveAndBelow (d.bestChannel, (int) d.channels.size()) ? d.bestChannel : 0;
}

int SignalPlot::focusLag (const SweepAnalysis::Details& d)
{
    const auto channel = drawnChannel (d);

    if (channel >= 0 && d.channels[(size_t) channel].success)
        return d.channels[(size_t) channel].search.peakIndex;

    // Latencies convert to lags by adding one, so a return or reported round trip at latency L is
    // focused at lag L + 1.
    if (d.returnBeyondWindow.has_value())
        return *d.returnBeyondWindow + 1;

    return d.reportedRtl + 1;
}

SignalPlot::Span SignalPlot::recordingSpan (const SweepAnalysis::Details& d, View v, int recordingLength, int patternLength)
{
    // The whole view, or an empty recording, shows everything, with the count never negative.
    if (v == View::wholeRecording || recordingLength <= 0)
        return { 0, juce::jmax (0, recordingLength) };

    // Lag d puts the pattern's first sample at patternStart + d. The view starts one pattern
    // length before that and ends two after, and jlimit keeps the count at least 1. E.g.
    // patternStart 1000, focus 201, pattern 4800, recording 48000: returnStart 1201, first clamps
    // from −3599 to 0, last 10801.
    const auto returnStart = d.patternStart + focusLag (d);
    const auto first = juce::jlimit (0, juce::jmax (0, recordingLength - 1), returnStart - patternLength);
    const auto last = juce::jlimit (first + 1, recordingLength, returnStart + 2 * patternLength);
    return { first, last - first };
}

SignalPlot::Span SignalPlot::lagSpan (const SweepAnalysis::Details& d, View v)
{
    if (v == View::wholeRecording || d.numLags <= 0)
        return { 0, juce::jmax (0, d.numLags) };

    // 150 lags either side of the focus, clipped to [0, numLags); focus 100 with 2000 lags gives
    // first 0 and last 251, so 251 lags.
    const auto first = juce::jlimit (0, juce::jmax (0, d.numLags - 1), focusLag (d) - lagsAroundFocus);
    const auto last = juce::jlimit (first + 1, d.numLags, focusLag (d) + lagsAroundFocus + 1);
    return { first, last - first };
}

float SignalPlot::xFor (juce::Rectangle<float> area, Span span, double position)
{
    // An empty span maps every position to the left edge instead of dividing by zero.
    if (span.count <= 0)
        return area.getX();

    return area.getX() + (float) ((position - span.first) / span.count) * area.getWidth();
}

float SignalPlot::yForSigned (juce::Rectangle<float> area, float value, float fullScale)
{
    // A non-positive full scale counts as 1, and values are clipped to ±1 so outliers stay inside
    // the area.
    const auto scale = fullScale > 0.0f ? fullScale : 1.0f;
    const auto clipped = juce::jlimit (-1.0f, 1.0f, value / scale);
    return area.getCentreY() - clipped * area.getHeight() * 0.5f;
}

juce::Rectangle<float> SignalPlot::getRecordingArea() const
{
    auto area = getLocalBounds().toFloat().reduced (margin);
    // The recording panel is the upper half less the gap, below its title strip;
    // getCorrelationArea takes the rest by the same arithmetic, so the two must change together.
    auto top = area.removeFromTop ((area.getHeight() - gap) * 0.5f);
    return top.withTrimmedTop (titleHeight);
}

juce::Rectangle<float> SignalPlot::getCorrelationArea() const
{
    auto area = getLocalBounds().toFloat().reduced (margin);
    area.removeFromTop ((area.getHeight() - gap) * 0.5f + gap);
    return area.withTrimmedTop (titleHeight);
}

//==============================================================================
void SignalPlot::paint (juce::Graphics& g)
{
    g.fillAll (findColour (Gui::plotBackgroundColourId));

    // Without details, their audio or a channel, only the background is drawn; past this point the
    // panels index channels[drawnChannel] unchecked.
    if (details == nullptr || details->audio == nullptr || drawnChannel (*details) < 0)
        return;

    paintRecording (g, getRecordingArea());
    paintCorrelation (g, getCorrelationArea());
}

void SignalPlot::paintFrame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title) const
{
    g.setColour (findColour (Gui::plotGridColourId));
    g.drawRect (area, 1.0f);
    g.setColour (findColour (Gui::plotTextColourId));
    g.setFont (12.0f);
    g.drawText (title, area.withY (area.getY() - titleHeight).withHeight (titleHeight), juce::Justification::centredLeft, true);
}

void SignalPlot::paintRecording (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto& audio = *details->audio;
    const auto channel = drawnChannel (*details);
    const auto& drawn = details->channels[(size_t) channel];
    // A drawn channel beyond the recording's channels counts as an empty recording: the frame and
    // title are drawn, the trace is not.
    const auto recordingLength = channel < audio.recording.getNumChannels() ? audio.recording.getNumSamples() : 0;
    const auto patternLength = SweepAnalysis::Constants().testPatternLength;
    const auto span = recordingSpan (*details, view, recordingLength, patternLength);

    paintFrame (g, area, "Recording of " + (drawn.inputName.isNotEmpty() ? drawn.inputName : "channel " + juce::String (channel + 1)) + ", samples " + juce::String (span.first) + " to " + juce::String (span.first + span.count) + "; the test pattern over it where it returned");

    if (recordingLength == 0 || span.count <= 0)
        return;

    const auto* samples = audio.recording.getReadPointer (channel);
    const auto [low, high] = std::minmax_element (samples + span.first, samples + span.first + span.count);
    // Scaled to the largest magnitude in the visible span plus a tenth of headroom; the floor
    // keeps a silent span from giving a zero scale.
    const auto fullScale = juce::jmax (1.0e-6f, std::abs (*low), std::abs (*high)) * 1.1f;
    const auto inner = area.reduced (1.0f);

    g.setColour (findColour (Gui::plotGridColourId).withMultipliedAlpha (0.4f));
    g.drawHorizontalLine ((int) inner.getCentreY(), inner.getX(), inner.getRight());

    g.setColour (findColour (Gui::signalRecordingColourId));
    drawEnvelope (g, inner, span, samples, recordingLength, [&] (float v)
                  { return yForSigned (inner, v, fullScale); });

    // The pattern where the analysis placed it: lag d puts its first sample at patternStart + d.
    const auto patternAvailable = juce::jmin (patternLength, audio.testSignal.getNumSamples() - details->patternStart);

    // Only as much of the pattern as the test signal holds after patternStart is drawn; none means
    // no overlay.
    if (patternAvailable <= 0)
        return;

    const auto* pattern = audio.testSignal.getReadPointer (0, details->patternStart);
    const auto returnStart = details->patternStart + focusLag (*details);
    // The sign of this dot product of pattern and recording at the return tells whether the loop
    // inverts.
    double dot = 0.0;

    for (int s = 0; s < patternAvailable && returnStart + s < recordingLength; ++s)
        dot += (double) pattern[s] * samples[returnStart + s];

    // Drawn at the return's level (the level is relative to the pattern's), and the right way
    // up for a loop that inverts.
    const auto gain = (dot < 0.0 ? -1.0f : 1.0f) * std::pow (10.0f, juce::jmax (-200.0f, drawn.returnLevelDb) / 20.0f);
    juce::Path overlay;

    for (int s = 0; s < patternAvailable; ++s)
    {
        // Each pattern sample sits at the centre of its recording sample, as drawEnvelope's
        // strokes sit at column centres.
        const auto point = juce::Point<float> (xFor (inner, span, returnStart + s + 0.5), yForSigned (inner, gain * pattern[s], fullScale));

        if (s == 0)
            overlay.startNewSubPath (point);
        else
            overlay.lineTo (point);
    }

    // The overlay can reach past the shown span; the clip keeps it in the panel, and the saved
    // state restores the clip when this scope ends.
    const juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (inner.toNearestInt());
    g.setColour (findColour (Gui::signalPatternColourId).withMultipliedAlpha (0.8f));
    g.strokePath (overlay, juce::PathStrokeType (1.0f));
}

void SignalPlot::paintCorrelation (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto channel = drawnChannel (*details);
    const auto& correlation = details->channels[(size_t) channel].correlation;
    const auto span = lagSpan (*details, view);
    const auto inner = area.reduced (1.0f);

    // Titles give latencies, one less than lags: lags [first, first + count) are latencies first −
    // 1 to first + count − 2.
    paintFrame (g, area, "Correlation, normalised, over latencies " + juce::String (span.first - 1) + " to " + juce::String (span.first + span.count - 2) + " samples");

    if (correlation.empty() || span.count <= 0)
        return;

    const auto threshold = SweepAnalysis::Constants().peakThreshold;
    g.setColour (findColour (Gui::signalThresholdColourId));
    // The correlation is normalised, so the threshold is drawn on a ±1 scale.
    g.drawHorizontalLine ((int) yForSigned (inner, threshold, 1.0f), inner.getX(), inner.getRight());
    g.setColour (findColour (Gui::plotGridColourId).withMultipliedAlpha (0.4f));
    g.drawHorizontalLine ((int) inner.getCentreY(), inner.getX(), inner.getRight());

    g.setColour (findColour (Gui::signalCorrelationColourId));
    drawEnvelope (g, inner, span, correlation.data(), (int) correlation.size(), [&] (float v)
                  { return yForSigned (inner, v, 1.0f); });

    const auto& drawn = details->channels[(size_t) channel];

    if (drawn.search.peakIndex >= 0)
        paintLagMarker (g, inner, span, drawn.search.peakIndex, findColour (Gui::signalPatternColourId), "peak " + juce::String (drawn.search.peakIndex - 1), 0);

    // Each marker has its own text row, 0 to 3, so labels of nearby lags do not overlap; the
    // window's last lag is windowNumLags − 1.
    paintLagMarker (g, inner, span, details->windowNumLags - 1, findColour (Gui::plotGridColourId), "window ends " + juce::String (SweepAnalysis::lastWindowLatency (*details)), 1);
    paintLagMarker (g, inner, span, details->reportedRtl + 1, findColour (Gui::plotTextColourId), "reported " + juce::String (details->reportedRtl), 2);

    if (details->returnBeyondWindow.has_value())
        paintLagMarker (g, inner, span, *details->returnBeyondWindow + 1, findColour (Gui::plotFailureColourId), "return beyond the window " + juce::String (*details->returnBeyondWindow), 3);
}

void SignalPlot::paintLagMarker (juce::Graphics& g, juce::Rectangle<float> area, Span span, int lag, juce::Colour colour, const juce::String& label, int row) const
{
    // Markers outside the shown span are skipped, not pinned to an edge.
    if (lag < span.first || lag >= span.first + span.count)
        return;

    const auto x = xFor (area, span, lag + 0.5);
    g.setColour (colour);
    g.drawVerticalLine ((int) x, area.getY(), area.getBottom());
    g.setFont (11.0f);
    const auto labelWidth = 190.0f;
    // A label that would run 190 px past the right edge goes left of the line instead, aligned
    // right against it.
    const auto left = x + 3.0f + labelWidth > area.getRight() ? x - 3.0f - labelWidth : x + 3.0f;
    g.drawText (label, juce::Rectangle<float> (left, area.getY() + 2.0f + (float) row * 13.0f, labelWidth, 13.0f), left < x ? juce::Justification::centredRight : juce::Justification::centredLeft, true);
}
