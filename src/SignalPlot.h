#pragma once

#include "RtlTypes.h"
#include "SweepAnalysis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** What one measurement heard, in two panels: above, the best channel's recording with the
    test pattern drawn over it where the analysis placed it, scaled to the return's level;
    below, the normalised correlation (signed, so an inverting loop shows) with its peak, the threshold, the end of the search
    window, the reported round trip and a return found beyond the window marked. */
class SignalPlot : public juce::Component
{
public:
    enum class View
    {
        aroundPeak,
        wholeRecording
    };

    SignalPlot();
    ~SignalPlot() override;

    /** Takes the details of a measurement (none: nothing to draw) and the view to draw. */
    void show (std::shared_ptr<const SweepAnalysis::Details> details, View view);
    void setView (View view);
    View getView() const noexcept { return view; }

    void paint (juce::Graphics&) override;

    //==============================================================================
    /** A run of samples or lags: [first, first + count). */
    struct Span
    {
        int first = 0;
        int count = 0;

        bool operator== (const Span& other) const noexcept { return first == other.first && count == other.count; }
    };

    /** The channel drawn: the best one, else the first; −1 without channels. */
    static int drawnChannel (const SweepAnalysis::Details& details);

    /** The lag the views centre on: the drawn channel's peak when it succeeded, else a return
        found beyond the window, else the reported round trip; lag d is a latency of d − 1. */
    static int focusLag (const SweepAnalysis::Details& details);

    /** The recording samples a view shows: the returned pattern with a pattern's length on
        each side, or the whole recording. */
    static Span recordingSpan (const SweepAnalysis::Details& details, View view, int recordingLength, int patternLength);

    /** The correlation lags a view shows: those near the focus, or every lag searched. */
    static Span lagSpan (const SweepAnalysis::Details& details, View view);

    /** Where a sample (or lag) of a span falls across an area: its first at the left edge,
        one past its last at the right edge. */
    static float xFor (juce::Rectangle<float> area, Span span, double position);

    /** Where a value falls in an area whose height spans ±fullScale, 0 in the middle. */
    static float yForSigned (juce::Rectangle<float> area, float value, float fullScale);

    /** The two panels, in component coordinates. */
    juce::Rectangle<float> getRecordingArea() const;
    juce::Rectangle<float> getCorrelationArea() const;

private:
    void paintRecording (juce::Graphics&, juce::Rectangle<float> area) const;
    void paintCorrelation (juce::Graphics&, juce::Rectangle<float> area) const;
    void paintFrame (juce::Graphics&, juce::Rectangle<float> area, const juce::String& title) const;
    void paintLagMarker (juce::Graphics&, juce::Rectangle<float> area, Span span, int lag, juce::Colour colour, const juce::String& label, int row) const;

    std::shared_ptr<const SweepAnalysis::Details> details;
    View view = View::aroundPeak;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalPlot)
};
