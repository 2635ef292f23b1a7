#pragma once

#include "RtlTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

/** The dark box on the main page that shows the last measurement: the measured round trip in
    samples and milliseconds, what the driver reports, sample rate, buffer size, return level
    and noise floor. Tooltips explain the reported figure and, once a result has been stored,
    compare every value with the stored one; a marker explains a suspect result. */
class MostRecentResultPanel : public juce::Component
{
public:
    MostRecentResultPanel();
    ~MostRecentResultPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows `current`; with `compare`, the tooltips also set it against `stored`. */
    void update (RtlResult current, RtlResult stored, bool compare);

    /** "--" everywhere, no tooltips, no marker: a measurement is under way. */
    void clear();

    /** One value label's new text, and its new tooltip (none: the label keeps its tooltip). */
    struct Field
    {
        juce::String text;
        std::optional<juce::String> tooltip;
    };

    /** Everything update() puts on screen, worked out from the records alone. */
    struct Content
    {
        Field rtlSamples, rtlMsec, reportedLatency, sampleRate, bufferSize, returnLevel, noiseFloor;
        bool suspectMarkerVisible = false;
    };

    static Content contentFor (const RtlResult& current, const RtlResult& stored, bool compare);

    /** What the labels show now: every text and tooltip, and whether the marker is up. */
    Content shown() const;

    /** The panel's labels, the seven values and the marker, for a test to look at them. */
    enum class Item
    {
        rtlSamples,
        rtlMsec,
        reportedLatency,
        sampleRate,
        bufferSize,
        returnLevel,
        noiseFloor,
        suspectMarker
    };

    juce::Label& getLabel (Item item);

private:
    void setUpLabel (juce::Label& label, float fontHeight);

    /** A value label and the field of the content it shows. */
    struct ValueLabel
    {
        juce::Label MostRecentResultPanel::*label;
        Field Content::*field;
    };

    static const std::vector<ValueLabel>& valueLabels();

    juce::Label sampleRateLabel;
    juce::Label bufferSizeLabel;
    juce::Label rtlSamplesLabel;
    juce::Label returnLevelLabel;
    juce::Label noiseFloorLabel;
    juce::Label rtlMsecLabel;
    juce::Label reportedLatencyLabel;
    juce::Label suspectMarker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MostRecentResultPanel)
};

/** The panel's number formats, shared by its texts and its tooltips. */
namespace ResultPanelText
{
/** The "not measured" mark. */
inline constexpr const char* none = "--";

/** One decimal place, with a negative zero ("-0.0") written as "0.0". */
juce::String levelDb (float db);

/** Milliseconds of a latency at a rate, three decimal places; "--" without a rate. */
juce::String milliseconds (int latencySamples, double sampleRateHz);

/** A double as a standard output stream writes it by default: six significant digits. */
juce::String generalNumber (double value);

/** The driver's input and output latencies, one per line, with a platform's own parts. */
juce::String latencyComponents (const RtlResult& result);
} // namespace ResultPanelText
