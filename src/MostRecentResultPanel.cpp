/*
 * Turns an RtlResult, together with an optional stored one for comparison, into the panel's texts
 * and tooltips, and draws the panel's fixed captions. contentFor builds a Content value without
 * touching any label, so the formatting can be checked on its own; update then copies that value
 * onto the labels through the valueLabels table, which pairs each label member with its Content
 * field through member pointers. shown reads the labels back into the same shape, and clear blanks
 * them while a measurement runs. The ResultPanelText helpers hold the number formats these steps
 * share.
 */
#include "MostRecentResultPanel.h"

#include "LookAndFeel.h"
#include "WindowLayout.h"

#include <locale>
#include <sstream>

namespace ResultPanelText
{
// One decimal place; a small negative such as -0.04 formats as "-0.0" and is shown as "0.0".
juce::String levelDb (float db)
{
    const juce::String text (db, 1);
    return text == "-0.0" ? juce::String ("0.0") : text;
}

// Example: 480 samples at 48000 Hz gives "10.000"; a rate of zero or less gives the placeholder
// instead of a division.
juce::String milliseconds (int latencySamples, double sampleRateHz)
{
    if (sampleRateHz <= 0.0)
        return none;

    return juce::String ((double) latencySamples * 1000.0 / sampleRateHz, 3);
}

// The classic locale keeps the decimal point a point under any user locale; default stream
// formatting prints 44100 as "44100" and 88200.5 as "88200.5", without padded decimals.
juce::String generalNumber (double value)
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << value;
    return stream.str();
}

juce::String latencyComponents (const RtlResult& result)
{
    // Every record lists the input and output latency in samples; the extra block below is added
    // only for a CoreAudio record.
    auto text = "Latency components:\n\n- Input latency = " + juce::String (result.deviceInputLatencySamples) + "\n"
                + "- Output latency = " + juce::String (result.deviceOutputLatencySamples) + "\n";

    // Only that platform's driver breaks its latency down further.
    if (result.deviceTypeName.equalsIgnoreCase ("CoreAudio"))
    {
        text << "\n- Input device latency = " << result.coreAudioDeviceInputLatency << "\n"
             << "- Input safety offset = " << result.coreAudioInputSafetyOffset << "\n"
             << "- Input buffer frame size = " << result.coreAudioInputBufferFrameSize << "\n"
             << "- Input stream latency = " << result.coreAudioInputStreamLatency << "\n"
             << "\n- Output device latency = " << result.coreAudioDeviceOutputLatency << "\n"
             << "- Output safety offset = " << result.coreAudioOutputSafetyOffset << "\n"
             << "- Output buffer frame size = " << result.coreAudioOutputBufferFrameSize << "\n"
             << "- Output stream latency = " << result.coreAudioOutputStreamLatency << "\n";
    }

    return text;
}
} // namespace ResultPanelText

namespace
{
using namespace ResultPanelText;

// The same formula as milliseconds, kept as a number so the delta can be computed from it.
double latencyMilliseconds (const RtlResult& r)
{
    return (double) r.latencySamples * 1000.0 / r.sampleRateHz;
}

// A negative difference carries its own minus sign, so only a positive one needs a "+"; equal
// values get no sign.
template <typename Number>
juce::String signFor (Number current, Number stored)
{
    return current > stored ? "+" : "";
}

juce::String storedText (const juce::String& value)
{
    return "Stored: " + value;
}

/** The texts that depend on the current record alone. */
struct PlainField
{
    // The Content member this entry fills; text formats it from the current record, and
    // storedTooltip, when present, formats the stored record in compare mode.
    MostRecentResultPanel::Field MostRecentResultPanel::Content::*field;
    std::function<juce::String (const RtlResult&)> text;
    std::function<juce::String (const RtlResult&)> storedTooltip;
};

const std::vector<PlainField>& plainFields()
{
    using Content = MostRecentResultPanel::Content;

    // Built once as a function-local static. A null storedTooltip keeps an entry out of the
    // stored-tooltip loop in contentFor.
    static const std::vector<PlainField> fields {
        { &Content::reportedLatency,
          [] (const RtlResult& r)
          { return reportedRoundTrip (r) <= 0 ? juce::String (none) : juce::String (reportedRoundTrip (r)); },
          nullptr }, // its tooltip always explains the components, see below
        { &Content::sampleRate,
          [] (const RtlResult& r)
          { return r.sampleRateHz <= 0.0 ? juce::String (none) : juce::String (r.sampleRateHz / 1000.0, 1); },
          [] (const RtlResult& s)
          { return storedText (generalNumber (s.sampleRateHz)); } },
        { &Content::bufferSize,
          [] (const RtlResult& r)
          { return r.bufferSizeSamples < 1 ? juce::String (none) : juce::String (r.bufferSizeSamples); },
          [] (const RtlResult& s)
          { return storedText (juce::String (s.bufferSizeSamples)); } },
        { &Content::returnLevel,
          [] (const RtlResult& r)
          { return (double) r.returnLevelDb < LevelNotMeasured::lowestShownReturnLevelDb ? juce::String (none) : levelDb (r.returnLevelDb); },
          [] (const RtlResult& s)
          { return storedText (levelDb (s.returnLevelDb)); } },
        { &Content::noiseFloor,
          [] (const RtlResult& r)
          { return (double) r.noiseFloorDb > LevelNotMeasured::noiseFloorShownAboveDb ? juce::String (r.noiseFloorDb, 1) : juce::String (none); },
          [] (const RtlResult& s)
          { return storedText (juce::String (s.noiseFloorDb, 1)); } },
    };

    return fields;
}
} // namespace

//==============================================================================
MostRecentResultPanel::Content MostRecentResultPanel::contentFor (const RtlResult& current, const RtlResult& stored, bool compare)
{
    Content content;

    // Filled for any record, valid or not, so rate, buffer size and levels still show after a
    // failed measurement.
    for (const auto& plain : plainFields())
        (content.*plain.field).text = plain.text (current);

    content.suspectMarkerVisible = current.validMeasurement && current.suspectResult;

    // On this path the other fields' tooltips stay unset, and update then leaves those labels'
    // tooltips as they were.
    if (! current.validMeasurement)
    {
        content.rtlSamples = { none, juce::String() };
        content.rtlMsec = { none, juce::String() };
        return content;
    }

    content.rtlSamples.text = juce::String (current.latencySamples);
    content.rtlMsec.text = milliseconds (current.latencySamples, current.sampleRateHz);
    const auto components = latencyComponents (current);

    // Outside compare mode every tooltip is set to an empty string, which update applies, so
    // tooltips from an earlier comparison disappear; only the reported latency keeps its
    // breakdown.
    if (! compare)
    {
        content.reportedLatency.tooltip = components;

        for (auto* field : { &content.rtlSamples, &content.rtlMsec, &content.sampleRate, &content.bufferSize, &content.returnLevel, &content.noiseFloor })
            field->tooltip = juce::String();

        return content;
    }

    // Example: current 512 against stored 480 gives "Stored: 480" and "Delta: +32"; 470 against
    // 480 gives "Delta: -10".
    content.rtlSamples.tooltip = storedText (juce::String (stored.latencySamples))
                                 + "\nDelta: " + signFor (current.latencySamples, stored.latencySamples)
                                 + juce::String (current.latencySamples - stored.latencySamples);

    const auto currentMs = latencyMilliseconds (current);
    const auto storedMs = latencyMilliseconds (stored);
    const auto deltaMs = currentMs - storedMs;
    // Sound travels about 343 mm per millisecond: the delta as a distance to a microphone.
    content.rtlMsec.tooltip = storedText (juce::String (storedMs, 3))
                              + "\nDelta: " + signFor (currentMs, storedMs) + juce::String (deltaMs, 3)
                              + " msec (" + juce::String (deltaMs * 343.0, 1) + " mm)";

    content.reportedLatency.tooltip = storedText (juce::String (reportedRoundTrip (stored))) + "\n\n" + components;

    // Fills the stored tooltips of the plain fields; reported latency has none there, because its
    // tooltip is set just above.
    for (const auto& plain : plainFields())
        if (plain.storedTooltip != nullptr)
            (content.*plain.field).tooltip = plain.storedTooltip (stored);

    return content;
}

//==============================================================================
MostRecentResultPanel::MostRecentResultPanel()
{
    setUpLabel (sampleRateLabel, 15.0f);
    setUpLabel (bufferSizeLabel, 15.0f);
    // The two RTL figures get the larger 20-point font and every other label 15 points.
    setUpLabel (rtlSamplesLabel, 20.0f);
    setUpLabel (returnLevelLabel, 15.0f);
    setUpLabel (noiseFloorLabel, 15.0f);
    setUpLabel (rtlMsecLabel, 20.0f);
    setUpLabel (reportedLatencyLabel, 15.0f);
    setUpLabel (suspectMarker, 15.0f);

    // Only the seven value labels get the value colours; the suspect marker keeps its own colour,
    // set below.
    for (const auto& value : valueLabels())
    {
        auto& label = this->*value.label;
        label.setColour (juce::Label::backgroundColourId, findColour (Gui::resultValueBackgroundColourId));
        label.setColour (juce::Label::textColourId, findColour (Gui::resultValueTextColourId));
    }

    suspectMarker.setColour (juce::Label::textColourId, findColour (Gui::suspectMarkerColourId));
    suspectMarker.setTooltip (juce::translate ("The measured figure is very different from what the driver reports.\n\nThis may be a legitimate result due to the driver incorrectly reporting latency figures. On the other hand, it might be due to a noisy environment, additional DSP effects (e.g. spatial audio), or an issue with the driver. If you consistently measure the same RTL, then it may well be a legitimate result.\n\nIf you are on a PC then please note that the latencies for Windows Audio can be far greater than what is reported and this will flag the result as suspicious.\n\nIf your are on a Mac and using the internal microphone with ambient noise reduction enabled, this may introduce addtional latency."));
    // Stays hidden until update finds a valid result flagged as suspect.
    suspectMarker.setVisible (false);

    setSize (WindowLayout::resultPanelWidth, WindowLayout::resultPanelHeight);
}

MostRecentResultPanel::~MostRecentResultPanel() = default;

void MostRecentResultPanel::setUpLabel (juce::Label& label, float fontHeight)
{
    addAndMakeVisible (label);
    label.setFont (juce::Font (fontHeight).withTypefaceStyle ("Regular"));
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false, false, false);
    label.setColour (juce::TextEditor::textColourId, findColour (Gui::resultValueTextColourId));
    label.setColour (juce::TextEditor::backgroundColourId, findColour (Gui::resultValueEditorBackgroundColourId));
}

void MostRecentResultPanel::resized()
{
    const auto layout = WindowLayout::resultPanel (getLocalBounds());
    rtlSamplesLabel.setBounds (layout.rtlSamples);
    rtlMsecLabel.setBounds (layout.rtlMsec);
    reportedLatencyLabel.setBounds (layout.reportedLatency);
    sampleRateLabel.setBounds (layout.sampleRate);
    bufferSizeLabel.setBounds (layout.bufferSize);
    returnLevelLabel.setBounds (layout.returnLevel);
    noiseFloorLabel.setBounds (layout.noiseFloor);
    suspectMarker.setBounds (layout.suspectMarker);
}

void MostRecentResultPanel::paint (juce::Graphics& g)
{
    g.setColour (findColour (Gui::resultPanelColourId));
    // The rounded box comes from the same layout that places the labels in resized.
    g.fillRoundedRectangle (WindowLayout::resultPanel (getLocalBounds()).box, 10.0f);

    struct Caption
    {
        const char* text;
        float fontHeight;
        juce::Rectangle<float> area;
        juce::Justification justification;
    };

    const auto right = juce::Justification::topRight;
    const auto left = juce::Justification::topLeft;

    // Caption areas are fixed pixel rectangles in the panel's own coordinates, built once and
    // translated at every paint.
    static const Caption captions[] {
        { "Last Measurement", 32.0f, { 0, 12, 288, 40 }, juce::Justification::centred },
        { "RTL:", 20.0f, { 16, 88, 95, 24 }, right },
        { "samples", 15.0f, { 211, 70, 68, 20 }, left },
        { "msec", 15.0f, { 211, 106, 68, 20 }, left },
        { "Reported:", 15.0f, { 16, 165, 95, 20 }, right },
        { "samples", 15.0f, { 213, 165, 68, 20 }, left },
        { "Sample rate:", 15.0f, { 16, 197, 95, 20 }, right },
        { "kHz", 15.0f, { 211, 197, 68, 20 }, left },
        { "Buffer size:", 15.0f, { 16, 229, 95, 20 }, right },
        { "samples", 15.0f, { 211, 229, 68, 20 }, left },
        { "Return level:", 15.0f, { 16, 261, 95, 20 }, right },
        { "dB", 15.0f, { 211, 261, 68, 20 }, left },
        { "Noise floor:", 15.0f, { 16, 293, 95, 20 }, right },
        { "dB", 15.0f, { 211, 293, 69, 20 }, left },
    };

    g.setColour (findColour (Gui::resultCaptionColourId));

    for (const auto& caption : captions)
    {
        g.setFont (caption.fontHeight);
        // The final true shortens a caption that does not fit with an ellipsis.
        g.drawText (juce::translate (caption.text), caption.area, caption.justification, true);
    }
}

const std::vector<MostRecentResultPanel::ValueLabel>& MostRecentResultPanel::valueLabels()
{
    // Seven entries, one for every label except the suspect marker, whose state travels in
    // suspectMarkerVisible.
    static const std::vector<ValueLabel> labels {
        { &MostRecentResultPanel::rtlSamplesLabel, &Content::rtlSamples },
        { &MostRecentResultPanel::rtlMsecLabel, &Content::rtlMsec },
        { &MostRecentResultPanel::reportedLatencyLabel, &Content::reportedLatency },
        { &MostRecentResultPanel::sampleRateLabel, &Content::sampleRate },
        { &MostRecentResultPanel::bufferSizeLabel, &Content::bufferSize },
        { &MostRecentResultPanel::returnLevelLabel, &Content::returnLevel },
        { &MostRecentResultPanel::noiseFloorLabel, &Content::noiseFloor },
    };

    return labels;
}

// Shows the placeholder in every value and drops every tooltip; MainTab calls this when a
// measurement starts.
void MostRecentResultPanel::clear()
{
    for (const auto& value : valueLabels())
    {
        auto& label = this->*value.label;
        label.setText (none, juce::dontSendNotification);
        label.setTooltip ({});
    }

    suspectMarker.setVisible (false);
}

void MostRecentResultPanel::update (RtlResult current, RtlResult stored, bool compare)
{
    const auto content = contentFor (current, stored, compare);

    for (const auto& value : valueLabels())
    {
        auto& label = this->*value.label;
        const auto& field = content.*value.field;
        label.setText (field.text, juce::dontSendNotification);

        // A field without a tooltip leaves the label's current tooltip in place, while an empty
        // string clears it.
        if (field.tooltip.has_value())
            label.setTooltip (*field.tooltip);
    }

    suspectMarker.setVisible (content.suspectMarkerVisible);
}

MostRecentResultPanel::Content MostRecentResultPanel::shown() const
{
    Content content;

    for (const auto& value : valueLabels())
    {
        // The framework's tooltip getter is not const, though it only reads.
        auto& label = const_cast<MostRecentResultPanel*> (this)->*value.label;
        content.*value.field = { label.getText(), label.getTooltip() };
    }

    // Read from the marker's visibility, so the value matches what update or clear last set.
    content.suspectMarkerVisible = suspectMarker.isVisible();
    return content;
}

juce::Label& MostRecentResultPanel::getLabel (Item item)
{
    switch (item)
    {
        case Item::rtlSamples:
            return rtlSamplesLabel;
        case Item::rtlMsec:
            return rtlMsecLabel;
        case Item::reportedLatency:
            return reportedLatencyLabel;
        case Item::sampleRate:
            return sampleRateLabel;
        case Item::bufferSize:
            return bufferSizeLabel;
        case Item::returnLevel:
            return returnLevelLabel;
        case Item::noiseFloor:
            return noiseFloorLabel;
        case Item::suspectMarker:
            return suspectMarker;
    }

    // Reached only with a value outside the enum; the marker is returned so the reference stays
    // valid.
    jassertfalse;
    return suspectMarker;
}
