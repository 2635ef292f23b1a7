#pragma once

#include "SettingsScan.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Measured against reported round trip, per sample rate, over the buffer size: buffer size on
    a log-2 axis, latency in milliseconds. Each setting's measured figures are a point at the
    median with a bar from minimum to maximum; the reported latency is a dashed line; failed
    attempts are crosses on the bottom edge, suspect ones a ring. Colours come from the
    look-and-feel, one per sample rate. */
class SettingsScanPlot : public juce::Component,
                         public juce::TooltipClient
{
public:
    SettingsScanPlot();
    ~SettingsScanPlot() override;

    /** Takes the figures it draws; keeps no reference to the points' attempts. */
    void setPoints (const std::vector<SettingsScan::Point>& points);

    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;

    /** The figures of the point nearest to a position, if one is within reach of it. */
    juce::String tooltipAt (juce::Point<float> position) const;

    /** Where the axes are drawn, in component coordinates. */
    juce::Rectangle<float> getPlotArea() const;

    /** The x axis runs over these log-2 buffer sizes, the y axis over these milliseconds. */
    juce::Range<double> getLog2BufferRange() const noexcept { return log2BufferRange; }
    juce::Range<double> getLatencyRangeMs() const noexcept { return latencyRangeMs; }

    juce::Point<float> positionOf (int bufferSize, double latencyMs) const;

    /** The colour of the n-th sample rate in ascending order. */
    juce::Colour colourForRate (int rateIndex) const;
    juce::Colour failureColour() const;

    /** A point as drawn: the figures in milliseconds and where its tooltip answers. */
    struct DrawnPoint
    {
        double sampleRate = 0.0;
        int bufferSize = 0;
        int rateIndex = 0;
        SettingsScan::Spread measuredMs;
        std::optional<double> reportedMs;
        int numFailed = 0;
        int numSuspect = 0;
        juce::String tooltip;
    };

    const std::vector<DrawnPoint>& getDrawnPoints() const noexcept { return drawn; }

    /** Where a point's tooltip is anchored: its median, or its failure cross when none is valid. */
    juce::Point<float> anchorOf (const DrawnPoint& point) const;

    static constexpr float pointRadius = 4.0f;

private:
    void updateRanges();
    void paintGrid (juce::Graphics&, juce::Rectangle<float> area) const;
    void paintRate (juce::Graphics&, int rateIndex) const;
    void paintLegend (juce::Graphics&, juce::Rectangle<float> area) const;

    std::vector<DrawnPoint> drawn;
    juce::Array<double> rates;
    juce::Range<double> log2BufferRange { 5.5, 10.5 };
    juce::Range<double> latencyRangeMs { 0.0, 50.0 };
    double latencyStepMs = 10.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsScanPlot)
};
