#include "RtlTypes.h"

#include "AppInfo.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <locale>
#include <sstream>
#include <unordered_map>

namespace
{
//==============================================================================
// Column values and comparisons

using Getter = std::function<juce::String (const RtlResult*, bool)>;
using Comparator = std::function<bool (const RtlResult*, const RtlResult*)>;

struct ValueRule
{
    Getter getter;
    Comparator comparator;
};

juce::String wrapForCsv (const juce::String& text, bool forCsv)
{
    return forCsv ? "\"" + text + "\"" : text;
}

/** Orders a value that is not a number before every number, so that a sort stays a strict
    weak order (and std::sort stays inside the array) whatever a field holds. */
template <typename FloatType>
bool lessWithNaNFirst (FloatType a, FloatType b)
{
    if (std::isnan (b))
        return false;

    if (std::isnan (a))
        return true;

    return a < b;
}

juce::int64 activeChannels (const RtlResult* r)
{
    return (juce::int64) r->numInputs + r->numOutputs;
}

double latencyQuotient (const RtlResult* r)
{
    return (double) r->latencySamples / r->sampleRateHz;
}

juce::String measurementTypeName (int code)
{
    switch (code)
    {
        case 0:
            return "None";
        case 1:
            return "Electric";
        case 2:
            return "Acoustic";
        case 3:
            return "Correlation";
        default:
            return {};
    }
}

/** "Correlation" and unnamed codes first, then "Electric", "Acoustic", "None". */
int measurementTypeRank (int code)
{
    switch (code)
    {
        case 0:
            return 3;
        case 1:
            return 1;
        case 2:
            return 2;
        default:
            return 0;
    }
}

const juce::String notAvailable { "N/A" };

ValueRule dateTimeRule()
{
    return { [] (const RtlResult* r, bool forCsv)
             { return wrapForCsv (r->dateTime.toString (true, true, true, true), forCsv); },
             [] (const RtlResult* a, const RtlResult* b)
             { return a->dateTime.toMilliseconds() < b->dateTime.toMilliseconds(); } };
}

ValueRule textRule (juce::String RtlResult::*member)
{
    return { [member] (const RtlResult* r, bool forCsv)
             { return wrapForCsv (r->*member, forCsv); },
             [member] (const RtlResult* a, const RtlResult* b)
             { return (a->*member).compareNatural (b->*member) < 0; } };
}

ValueRule measurementTypeRule()
{
    return { [] (const RtlResult* r, bool forCsv)
             { return wrapForCsv (measurementTypeName (r->measurementType), forCsv); },
             [] (const RtlResult* a, const RtlResult* b)
             { return measurementTypeRank (a->measurementType) < measurementTypeRank (b->measurementType); } };
}

ValueRule sampleRateRule()
{
    return { [] (const RtlResult* r, bool)
             { return juce::String (r->sampleRateHz); },
             [] (const RtlResult* a, const RtlResult* b)
             { return lessWithNaNFirst (a->sampleRateHz, b->sampleRateHz); } };
}

ValueRule integerRule (int RtlResult::*member)
{
    return { [member] (const RtlResult* r, bool)
             { return juce::String (r->*member); },
             [member] (const RtlResult* a, const RtlResult* b)
             { return a->*member < b->*member; } };
}

ValueRule reportedRoundTripRule()
{
    return { [] (const RtlResult* r, bool)
             { return juce::String (reportedRoundTrip (*r)); },
             [] (const RtlResult* a, const RtlResult* b)
             { return reportedRoundTrip (*a) < reportedRoundTrip (*b); } };
}

ValueRule measuredSamplesRule()
{
    return { [] (const RtlResult* r, bool forCsv)
             { return r->validMeasurement ? juce::String (r->latencySamples) : wrapForCsv (notAvailable, forCsv); },
             [] (const RtlResult* a, const RtlResult* b)
             { return a->latencySamples < b->latencySamples; } };
}

ValueRule measuredMillisecondsRule()
{
    return { [] (const RtlResult* r, bool forCsv)
             {
                 return r->validMeasurement ? juce::String ((double) r->latencySamples * 1000.0 / r->sampleRateHz, 3)
                                            : wrapForCsv (notAvailable, forCsv);
             },
             [] (const RtlResult* a, const RtlResult* b)
             { return lessWithNaNFirst (latencyQuotient (a), latencyQuotient (b)); } };
}

ValueRule levelRule (float RtlResult::*member)
{
    return { [member] (const RtlResult* r, bool)
             { return juce::String (r->*member, 1); },
             [member] (const RtlResult* a, const RtlResult* b)
             { return lessWithNaNFirst (a->*member, b->*member); } };
}

ValueRule flagRule (bool RtlResult::*member)
{
    return { [member] (const RtlResult* r, bool)
             { return juce::String (r->*member ? "True" : "False"); },
             [member] (const RtlResult* a, const RtlResult* b)
             { return ! (a->*member) && b->*member; } };
}

ValueRule activeChannelsRule()
{
    return { [] (const RtlResult* r, bool)
             { return juce::String (activeChannels (r)); },
             [] (const RtlResult* a, const RtlResult* b)
             { return activeChannels (a) < activeChannels (b); } };
}

struct ColumnEntry
{
    int id;
    const char* name;
    const char* fullName;
    int defaultWidth;
    bool visibleByDefault;
    bool sortable;
    const char* tip;
    ValueRule rule;
};

constexpr bool shown = true, hidden = false;
constexpr bool sortable = true, unsortable = false;

std::vector<ColumnEntry> programColumns()
{
    return {
        { 1, "Date/Time", "Date/Time", 121, shown, sortable, "Date/Time", dateTimeRule() },
        { 2, "Type", "Type", 101, shown, sortable, "Audio device type", textRule (&RtlResult::deviceTypeName) },
        { 3, "Device", "Device", 135, shown, sortable, "Audio device name", textRule (&RtlResult::deviceName) },
        { 4, "Meas Type", "Measurement Type", 58, hidden, sortable, "Type of measurement", measurementTypeRule() },
        { 5, "Inp Ch", "Input Channel", 35, hidden, sortable, "Active input channel", textRule (&RtlResult::activeInput) },
        { 6, "SR", "Sample Rate", 50, shown, sortable, "Sample rate (Hz)", sampleRateRule() },
        { 7, "Bits", "Bit Depth", 20, hidden, sortable, "Bit depth", integerRule (&RtlResult::bitDepth) },
        { 8, "Buffer", "Buffer Size", 50, shown, sortable, "Buffer size (in samples)", integerRule (&RtlResult::bufferSizeSamples) },
        { 9, "Rep In Lat", "Reported Input Latency", 53, hidden, sortable, "Reported input latency (in samples)", integerRule (&RtlResult::deviceInputLatencySamples) },
        { 10, "Rep Out Lat", "Reported Output Latency", 63, hidden, sortable, "Reported output latency (in samples)", integerRule (&RtlResult::deviceOutputLatencySamples) },
        { 29, "OSX In Dev Lat", "CoreAudio Input Device Latency", 71, hidden, sortable, "Device latency reported by CoreAudio for the input excluding the buffer size (in samples) - this is just one sub-component of the overall input latency", integerRule (&RtlResult::coreAudioDeviceInputLatency) },
        { 30, "OSX Out Dev Lat", "CoreAudio Output Device Latency", 81, hidden, sortable, "Device latency reported by CoreAudio for the output excluding the buffer size (in samples) - this is just one sub-component of the overall output latency", integerRule (&RtlResult::coreAudioDeviceOutputLatency) },
        { 13, "OSX In Safety", "CoreAudio Input Safety Offset", 81, hidden, sortable, "Safety offset reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency", integerRule (&RtlResult::coreAudioInputSafetyOffset) },
        { 14, "OSX Out Safety", "CoreAudio Output Safety Offset", 81, hidden, sortable, "Safety offset reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency", integerRule (&RtlResult::coreAudioOutputSafetyOffset) },
        { 35, "OSX In Buf", "CoreAudio Input Buffer Frame Size", 81, hidden, sortable, "Buffer frame size reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency", integerRule (&RtlResult::coreAudioInputBufferFrameSize) },
        { 36, "OSX Out Buf", "CoreAudio Output Buffer Frame Size", 91, hidden, sortable, "Buffer frame size reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency", integerRule (&RtlResult::coreAudioOutputBufferFrameSize) },
        { 15, "OSX In StrmLat", "CoreAudio Input Stream Latency", 81, hidden, sortable, "Stream latency reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency", integerRule (&RtlResult::coreAudioInputStreamLatency) },
        { 16, "OSX Out StrmLat", "CoreAudio Output Stream Latency", 91, hidden, sortable, "Stream latency reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency", integerRule (&RtlResult::coreAudioOutputStreamLatency) },
        { 17, "Rep RTL", "Reported RTL", 50, shown, sortable, "Reported RTL (in samples)", reportedRoundTripRule() },
        { 18, "Meas RTL", "Measured RTL", 57, shown, sortable, "Measured RTL (in samples)", measuredSamplesRule() },
        { 19, "Meas RTL (ms)", "Measured RTL (ms)", 81, shown, sortable, "Measured RTL (in milliseconds)", measuredMillisecondsRule() },
        { 20, "Return", "Return Level", 50, shown, sortable, "Return level (dB)", levelRule (&RtlResult::returnLevelDb) },
        { 21, "Noise", "Noise Floor", 50, shown, sortable, "Noise floor (dB)", levelRule (&RtlResult::noiseFloorDb) },
        { 22, "Correlation", "Correlation Factor", 65, shown, sortable, "This factor indicates how well the returned signal matches the test signal at the measured RTL offset", levelRule (&RtlResult::correlationFactor) },
        { 23, "Valid", "Valid", 50, shown, sortable, "Valid measurement", flagRule (&RtlResult::validMeasurement) },
        { 32, "Device Restarted", "Device Restarted", 50, shown, sortable, "Device restarted during measurement (perhaps due to a change in device settings)", flagRule (&RtlResult::deviceRestarted) },
        { 33, "Device Stopped", "Device Stopped", 50, shown, sortable, "Device stopped during measurement (perhaps due to a change in device settings)", flagRule (&RtlResult::deviceStopped) },
        { 34, "Device Error", "Device Error", 50, shown, sortable, "Device error occurred during measurement", flagRule (&RtlResult::deviceError) },
        { 24, "Suspect", "Suspect Result", 50, shown, sortable, "Suspect result (too different from reported RTL)", flagRule (&RtlResult::suspectResult) },
        { 25, "Glitch", "Audio Glitch", 50, shown, sortable, "Buffer under/overrun detected", flagRule (&RtlResult::xRunOccurred) },
        { 26, "Num Ins", "Num Inputs", 46, hidden, sortable, "Number of active inputs", integerRule (&RtlResult::numInputs) },
        { 27, "Num Outs", "Num Outputs", 56, hidden, sortable, "Number of active outputs", integerRule (&RtlResult::numOutputs) },
        { 28, "Num I/O", "Num I/O", 46, hidden, sortable, "Number of active inputs & outputs", activeChannelsRule() },
        { 31, "Notes", "Notes", 200, shown, unsortable, "User notes/comments (double-click to edit)", textRule (&RtlResult::notes) },
        { 37, "Ext", "Extended Mode", 50, shown, sortable, "Extended mode measurement", flagRule (&RtlResult::extendedMode) },
    };
}

constexpr int notesColumnId = 31;

//==============================================================================
// Archive values

/** The archive's number form: the framework's XML form of a double. That form keeps 16
    significant digits, which is not enough for every double; such a value is written with 17,
    so that everything saved reads back equal. */
template <typename FloatType>
juce::String archiveNumber (FloatType value)
{
    if (std::isnan (value))
        return "nan";

    if (std::isinf (value))
        return value < 0 ? "-inf" : "inf";

    auto text = juce::var ((double) value).toString();

    if ((FloatType) text.getDoubleValue() == value)
        return text;

    std::ostringstream precise;
    precise.imbue (std::locale::classic());
    precise.precision (17);
    precise << (double) value;
    return precise.str();
}

/** A double narrowed to a float, saturating to infinity rather than leaving the range. */
float narrowToFloat (double value)
{
    constexpr double overflowsToInfinity = 0x1.ffffffp127;

    if (value >= overflowsToInfinity)
        return std::numeric_limits<float>::infinity();

    if (value <= -overflowsToInfinity)
        return -std::numeric_limits<float>::infinity();

    return (float) value;
}

/** ISO 8601 local time with milliseconds and UTC offset, e.g. 2023-05-04T09:05:07.123+02:00.
    The offset is the one in force at that instant, also in the hour after a daylight-saving
    change, so the text always reads back to the same instant. Where a zone's offset is not a
    whole number of minutes (old local mean times) the time is written in UTC instead. */
juce::String archiveTime (juce::Time time)
{
    auto seconds = time.toMilliseconds() / 1000;
    auto millis = (int) (time.toMilliseconds() % 1000);

    if (millis < 0)
    {
        millis += 1000;
        --seconds;
    }

    const auto clock = (std::time_t) seconds;
    std::tm fields {};

    if (localtime_r (&clock, &fields) == nullptr)
        return time.toISO8601 (true);

    long offsetSeconds = fields.tm_gmtoff;

    if (offsetSeconds % 60 != 0)
    {
        if (gmtime_r (&clock, &fields) == nullptr)
            return time.toISO8601 (true);

        offsetSeconds = 0;
    }

    char text[80];
    auto length = std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, millis);

    if (offsetSeconds == 0)
    {
        std::snprintf (text + length, sizeof (text) - (size_t) length, "Z");
    }
    else
    {
        const auto offsetMinutes = std::labs (offsetSeconds) / 60;
        std::snprintf (text + length, sizeof (text) - (size_t) length, "%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    }

    return juce::String (text);
}

/** One attribute of a row element: a member of RtlResult under its own name. */
struct ArchiveField
{
    juce::Identifier name;
    std::function<juce::String (const RtlResult&)> write;
    std::function<void (RtlResult&, const juce::String&)> read;
    RtlArchiveAttribute::Kind kind;

    /** Whether two rows hold the same value here; a kept text of a row is reused only while
        every field says so. */
    std::function<bool (const RtlResult&, const RtlResult&)> same;
};

template <typename Value>
std::function<bool (const RtlResult&, const RtlResult&)> sameMember (Value RtlResult::*member)
{
    return [member] (const RtlResult& a, const RtlResult& b)
    { return a.*member == b.*member; };
}

ArchiveField timeField (const char* name, juce::Time RtlResult::*member)
{
    return { name,
             [member] (const RtlResult& r)
             { return archiveTime (r.*member); },
             [member] (RtlResult& r, const juce::String& text)
             { r.*member = juce::Time::fromISO8601 (text); },
             RtlArchiveAttribute::Kind::time,
             sameMember (member) };
}

ArchiveField textField (const char* name, juce::String RtlResult::*member)
{
    return { name,
             [member] (const RtlResult& r)
             { return r.*member; },
             [member] (RtlResult& r, const juce::String& text)
             { r.*member = text; },
             RtlArchiveAttribute::Kind::text,
             sameMember (member) };
}

ArchiveField integerField (const char* name, int RtlResult::*member)
{
    return { name,
             [member] (const RtlResult& r)
             { return juce::String (r.*member); },
             [member] (RtlResult& r, const juce::String& text)
             { r.*member = text.getIntValue(); },
             RtlArchiveAttribute::Kind::integer,
             sameMember (member) };
}

ArchiveField doubleField (const char* name, double RtlResult::*member)
{
    return { name,
             [member] (const RtlResult& r)
             { return archiveNumber (r.*member); },
             [member] (RtlResult& r, const juce::String& text)
             { r.*member = text.getDoubleValue(); },
             RtlArchiveAttribute::Kind::number,
             sameMember (member) };
}

ArchiveField floatField (const char* name, float RtlResult::*member)
{
    return { name,
             [member] (const RtlResult& r)
             { return archiveNumber (r.*member); },
             [member] (RtlResult& r, const juce::String& text)
             { r.*member = narrowToFloat (text.getDoubleValue()); },
             RtlArchiveAttribute::Kind::number,
             sameMember (member) };
}

ArchiveField flagField (const char* name, bool RtlResult::*member)
{
    return { name,
             [member] (const RtlResult& r)
             { return juce::String (r.*member ? 1 : 0); },
             [member] (RtlResult& r, const juce::String& text)
             { r.*member = text.getIntValue() == 1; },
             RtlArchiveAttribute::Kind::flag,
             sameMember (member) };
}

/** The attributes of a row, in member order; their names are the member names. */
const std::vector<ArchiveField>& archiveFields()
{
    static const std::vector<ArchiveField> fields {
        timeField ("dateTime", &RtlResult::dateTime),
        textField ("deviceTypeName", &RtlResult::deviceTypeName),
        textField ("deviceName", &RtlResult::deviceName),
        integerField ("measurementType", &RtlResult::measurementType),
        doubleField ("sampleRateHz", &RtlResult::sampleRateHz),
        integerField ("bufferSizeSamples", &RtlResult::bufferSizeSamples),
        integerField ("deviceInputLatencySamples", &RtlResult::deviceInputLatencySamples),
        integerField ("deviceOutputLatencySamples", &RtlResult::deviceOutputLatencySamples),
        integerField ("coreAudioDeviceInputLatency", &RtlResult::coreAudioDeviceInputLatency),
        integerField ("coreAudioDeviceOutputLatency", &RtlResult::coreAudioDeviceOutputLatency),
        integerField ("coreAudioInputSafetyOffset", &RtlResult::coreAudioInputSafetyOffset),
        integerField ("coreAudioOutputSafetyOffset", &RtlResult::coreAudioOutputSafetyOffset),
        integerField ("coreAudioInputBufferFrameSize", &RtlResult::coreAudioInputBufferFrameSize),
        integerField ("coreAudioOutputBufferFrameSize", &RtlResult::coreAudioOutputBufferFrameSize),
        integerField ("coreAudioInputStreamLatency", &RtlResult::coreAudioInputStreamLatency),
        integerField ("coreAudioOutputStreamLatency", &RtlResult::coreAudioOutputStreamLatency),
        integerField ("latencySamples", &RtlResult::latencySamples),
        floatField ("returnLevelDb", &RtlResult::returnLevelDb),
        floatField ("noiseFloorDb", &RtlResult::noiseFloorDb),
        floatField ("correlationFactor", &RtlResult::correlationFactor),
        flagField ("validMeasurement", &RtlResult::validMeasurement),
        flagField ("deviceRestarted", &RtlResult::deviceRestarted),
        flagField ("deviceStopped", &RtlResult::deviceStopped),
        flagField ("deviceError", &RtlResult::deviceError),
        integerField ("numInputs", &RtlResult::numInputs),
        integerField ("numOutputs", &RtlResult::numOutputs),
        textField ("activeInput", &RtlResult::activeInput),
        integerField ("bitDepth", &RtlResult::bitDepth),
        flagField ("xRunOccurred", &RtlResult::xRunOccurred),
        flagField ("suspectResult", &RtlResult::suspectResult),
        flagField ("extendedMode", &RtlResult::extendedMode),
        textField ("notes", &RtlResult::notes),
    };

    return fields;
}

/** The field an attribute name belongs to, or -1. Names are compared exactly, with case.
    Rows are written in member order, so the field after the previous one is tried first. */
int findArchiveField (const juce::String& attributeName, int likelyIndex)
{
    const auto& fields = archiveFields();
    const auto numFields = (int) fields.size();

    if (likelyIndex < numFields && fields[(size_t) likelyIndex].name.toString() == attributeName)
        return likelyIndex;

    for (int i = 0; i < numFields; ++i)
        if (fields[(size_t) i].name.toString() == attributeName)
            return i;

    return -1;
}

/** True when p starts a reference that the archive's writer could have written: one of the
    five named ones or a decimal or hexadecimal character reference, with its semicolon. */
bool isPlainReference (juce::CharPointer_UTF8 p)
{
    jassert (*p == '&');
    ++p;

    for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
            return true;

    if (*p != '#')
        return false;

    ++p;
    const auto hexadecimal = (*p == 'x' || *p == 'X');

    if (hexadecimal)
        ++p;

    int digits = 0;

    for (; digits <= 12; ++digits, ++p)
    {
        const auto c = *p;

        if (hexadecimal ? juce::CharacterFunctions::getHexDigitValue (c) < 0 : ! juce::CharacterFunctions::isDigit (c))
            break;
    }

    return digits > 0 && digits <= (hexadecimal ? 8 : 12) && *p == ';';
}

/** Text on which the framework's XML reader goes wrong: a processing instruction followed by
    text inside an element ("<a><?x?>b</a>") makes it loop for ever, and a character reference
    cut short at the end of the text, or inside an entity it expands, makes it read past the
    end. The archive holds none of that (its writer writes no instruction but the declaration
    and no reference but the plain ones), so a text with any of it is not an archive this
    program wrote: it is not given to the reader, and loading treats it as unreadable. */
bool troublesForXmlReader (const juce::String& text)
{
    bool declarationAllowed = true;
    auto p = text.getCharPointer();

    for (; ! p.isEmpty() && declarationAllowed; ++p)
    {
        const auto c = *p;

        if (c == '<' && p[1] == '?')
        {
            if (! declarationAllowed || juce::CharacterFunctions::compareUpTo (p + 2, juce::CharPointer_ASCII ("xml"), 3) != 0)
                return true;

            declarationAllowed = false;
            continue;
        }

        if (c == '&' && ! isPlainReference (p))
            return true;

        if (! juce::CharacterFunctions::isWhitespace (c) && c != 0xfeff)
            declarationAllowed = false;
    }

    // Past the start only two things matter, and '<', '?' and '&' never occur inside a
    // multi-byte character: the rest is scanned as bytes, which on a large archive is several
    // times faster than decoding every character.
    for (auto* byte = p.getAddress(); *byte != 0; ++byte)
    {
        if (*byte == '<' && byte[1] == '?')
            return true;

        if (*byte == '&' && ! isPlainReference (juce::CharPointer_UTF8 (byte)))
            return true;
    }

    return false;
}

juce::XmlElement* rowToXml (const RtlResult& result)
{
    auto* row = new juce::XmlElement ("ROW");

    for (const auto& field : archiveFields())
        row->setAttribute (field.name, field.write (result));

    return row;
}

bool sameValues (const RtlResult& a, const RtlResult& b)
{
    for (const auto& field : archiveFields())
        if (! field.same (a, b))
            return false;

    return true;
}

/** The archive's document with the table's header state and no rows yet. */
std::unique_ptr<juce::XmlElement> archiveElement (const juce::String& tableHeaderState)
{
    auto root = std::make_unique<juce::XmlElement> ("Log_Table_Data_Archive");
    root->createNewChildElement ("TABLE_HEADER")->setAttribute ("state", tableHeaderState);
    root->createNewChildElement ("ROWS");
    return root;
}

/** Where the line of the first element of ROWS starts, and where the line of ROWS' end tag
    starts, in the framework's text of a document that has rows. */
std::pair<int, int> rowLinesIn (const juce::String& text)
{
    const auto firstRow = text.indexOf (text.indexOf ("<ROWS>") + (int) std::strlen ("<ROWS>"), "<ROW");
    const auto rowsEnd = text.lastIndexOf ("</ROWS>");
    return { text.substring (0, firstRow).lastIndexOfChar ('\n') + 1, text.substring (0, rowsEnd).lastIndexOfChar ('\n') + 1 };
}

/** A row's lines as the framework writes them inside the archive's ROWS, indented for there. */
juce::String rowArchiveText (const RtlResult& row)
{
    auto document = archiveElement ({});
    document->getChildByName ("ROWS")->addChildElement (rowToXml (row));
    const auto text = document->toString ({});
    const auto [begin, end] = rowLinesIn (text);
    return text.substring (begin, end);
}

/** The archive's text before its first row and after its last. */
std::pair<juce::String, juce::String> archiveAround (const juce::String& tableHeaderState)
{
    auto document = archiveElement (tableHeaderState);
    document->getChildByName ("ROWS")->createNewChildElement ("ROW");
    const auto text = document->toString ({});
    const auto [begin, end] = rowLinesIn (text);
    return { text.substring (0, begin), text.substring (end) };
}
} // namespace

//==============================================================================
RtlResults::RtlResults()
    : RtlResults (AppInfo::programFolder().getChildFile (AppInfo::archiveFileName))
{
}

RtlResults::RtlResults (const juce::File& archiveFileToUse)
{
    populateColumnDefinitions();
    archiveFile = archiveFileToUse;
    loadArchive();
}

bool RtlResults::isLeftoverSave (const juce::File& archive, const juce::String& fileName)
{
    // The framework writes a save to "<name>_temp<hex><ext>" beside the archive, with a number
    // after the hex (an underscore first when the hex ends in a digit) when that name is taken.
    const auto prefix = archive.getFileNameWithoutExtension() + "_temp";
    const auto extension = archive.getFileExtension();

    if (! fileName.startsWith (prefix) || ! fileName.endsWith (extension))
        return false;

    const auto middle = fileName.substring (prefix.length(), fileName.length() - extension.length());
    const auto hex = middle.upToFirstOccurrenceOf ("_", false, false);
    const auto number = middle.fromFirstOccurrenceOf ("_", false, false);

    return hex.isNotEmpty() && hex.containsOnly ("0123456789abcdef")
           && (! middle.containsChar ('_') || (number.isNotEmpty() && number.containsOnly ("0123456789")));
}

void RtlResults::removeLeftoverSaves()
{
    // Only a kill in the middle of a save leaves one behind; a save of this run has not started.
    const auto folder = archiveFile.getParentDirectory();

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, archiveFile.getFileNameWithoutExtension() + "_temp*"))
        if (isLeftoverSave (archiveFile, file.getFileName()) && file.deleteFile())
            juce::Logger::writeToLog ("Removed an unfinished save of the results archive: " + file.getFullPathName().quoted());
}

RtlResults::~RtlResults()
{
    // The writer finishes the save that waits before it goes.
    writer.reset();
    savedNotice.cancelPendingUpdate();
}

//==============================================================================
void RtlResults::populateColumnDefinitions()
{
    columnDefinitions.clearQuick();

    for (auto& entry : programColumns())
    {
        RtlColumnDefinition column;
        column.id = entry.id;
        column.fullName = entry.fullName;
        column.name = entry.name;
        column.tip = entry.tip;
        column.defaultWidth = entry.defaultWidth;
        column.visibleByDefault = entry.visibleByDefault;
        column.sortable = entry.sortable;
        column.getter = std::move (entry.rule.getter);
        column.comparator = std::move (entry.rule.comparator);

        if (entry.id == notesColumnId)
            column.setter = [] (RtlResult* r, const juce::String& text)
            { r->notes = text; };

        columnDefinitions.add (std::move (column));
    }
}

const RtlColumnDefinition& RtlResults::columnAt (int columnIndex) const
{
    static const RtlColumnDefinition outOfRange;

    return juce::isPositiveAndBelow (columnIndex, columnDefinitions.size()) ? columnDefinitions.getReference (columnIndex)
                                                                            : outOfRange;
}

juce::String RtlResults::getColumnName (int columnIndex) const { return columnAt (columnIndex).name; }

juce::String RtlResults::getColumnTip (int columnIndex) const { return columnAt (columnIndex).tip; }

int RtlResults::getColumnDefaultWidth (int columnIndex) const { return columnAt (columnIndex).defaultWidth; }

bool RtlResults::isVisibleByDefault (int columnIndex) const { return columnAt (columnIndex).visibleByDefault; }

int RtlResults::getColumnId (int columnIndex) const { return columnAt (columnIndex).id; }

juce::String RtlResults::getDataAsString (int rowIndex, int columnIndex) const
{
    const auto& column = columnAt (columnIndex);

    if (! juce::isPositiveAndBelow (rowIndex, rows.size()) || column.getter == nullptr)
        return {};

    return column.getter (rows.getUnchecked (rowIndex), false);
}

//==============================================================================
void RtlResults::loadArchive()
{
    if (! archiveFile.exists())
    {
        archiveFile.create();
        return;
    }

    // Parsed from memory, so that nothing in the file can make the reader open other files.
    const auto text = archiveFile.loadFileAsString();
    const auto root = troublesForXmlReader (text) ? nullptr : juce::XmlDocument::parse (text);

    if (root == nullptr)
    {
        if (archiveFile.getSize() > 0)
            unloadedArchiveReason = "unreadable";

        return;
    }

    if (auto* header = root->getChildByName ("TABLE_HEADER"))
        tableHeaderState = header->getStringAttribute ("state");

    auto* rowsElement = root->getChildByName ("ROWS");

    if (rowsElement == nullptr)
    {
        unloadedArchiveReason = "unrecognised";
        return;
    }

    rows.clear();

    for (auto* child : rowsElement->getChildIterator())
        if (! child->isTextElement())
            rows.add (rtlResultFromXml (child));
}

RtlResult* RtlResults::rtlResultFromXml (juce::XmlElement* rowElement)
{
    // The reader's own defaults for missing attributes, which differ from a fresh record's.
    auto result = std::make_unique<RtlResult>();
    result->latencySamples = 0;
    result->noiseFloorDb = 0.0f;
    result->activeInput = {};

    if (rowElement == nullptr)
        return result.release();

    const auto& fields = archiveFields();
    std::bitset<64> alreadyRead;
    jassert (fields.size() <= alreadyRead.size());
    int likelyIndex = 0;

    for (int i = 0, numAttributes = rowElement->getNumAttributes(); i < numAttributes; ++i)
    {
        const auto index = findArchiveField (rowElement->getAttributeName (i), likelyIndex);

        // Like a lookup by name, the first of two attributes with the same name counts.
        if (index < 0 || alreadyRead.test ((size_t) index))
            continue;

        alreadyRead.set ((size_t) index);
        fields[(size_t) index].read (*result, rowElement->getAttributeValue (i));
        likelyIndex = index + 1;
    }

    return result.release();
}

bool RtlResults::keepUnloadedArchive()
{
    if (archiveFile.getSize() == 0)
    {
        unloadedArchiveReason.clear();
        return true;
    }

    const auto keptName = archiveFile.getFileName() + "." + unloadedArchiveReason + "-"
                          + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    auto keptCopy = archiveFile.getSiblingFile (keptName);

    for (int suffix = 2; keptCopy.exists(); ++suffix)
        keptCopy = archiveFile.getSiblingFile (keptName + "-" + juce::String (suffix));

    if (! archiveFile.copyFileTo (keptCopy) || ! keptCopy.hasIdenticalContentTo (archiveFile))
    {
        keptCopy.deleteFile();
        return false;
    }

    juce::Logger::writeToLog ("Results archive could not be loaded (" + unloadedArchiveReason + "), its content was kept in "
                              + keptCopy.getFullPathName().quoted() + " before it is replaced");
    unloadedArchiveReason.clear();
    return true;
}

void RtlResults::toXml()
{
    if (save() == 0)
        showRowsSavedUpTo (std::numeric_limits<juce::int64>::max());
}

void RtlResults::writeSavesInBackground()
{
    if (writer == nullptr)
        writer = std::make_unique<ArchiveWriter> ([this] (juce::int64)
                                                  { savedNotice.triggerAsyncUpdate(); });
}

void RtlResults::addRowOnceSaved (std::unique_ptr<RtlResult> row)
{
    rowsWaitingForSave.push_back ({ std::move (row), 0 });
    const auto number = save();

    if (number == 0)
        showRowsSavedUpTo (std::numeric_limits<juce::int64>::max());
    else
        rowsWaitingForSave.back().saveNumber = number;
}

void RtlResults::finishSaves()
{
    if (writer != nullptr)
    {
        writer->waitUntilWritten();
        savedNotice.cancelPendingUpdate();
    }

    showRowsSavedUpTo (std::numeric_limits<juce::int64>::max());
}

void RtlResults::SavedNotice::handleAsyncUpdate()
{
    if (owner.writer != nullptr)
        owner.showRowsSavedUpTo (owner.writer->lastWritten());
}

void RtlResults::showRowsSavedUpTo (juce::int64 lastSaveDone)
{
    int numShown = 0;

    // Saves are done in the order they were asked for, and waiting rows are in that order too.
    for (auto& waiting : rowsWaitingForSave)
    {
        if (waiting.saveNumber > lastSaveDone)
            break;

        rows.add (waiting.row.release());
        ++numShown;
    }

    if (numShown == 0)
        return;

    rowsWaitingForSave.erase (rowsWaitingForSave.begin(), rowsWaitingForSave.begin() + numShown);
    sortData (sortColumnIndex, sortForwards);

    if (onRowsShown != nullptr)
        onRowsShown (numShown);
}

std::vector<const RtlResult*> RtlResults::rowsInArchiveOrder() const
{
    std::vector<const RtlResult*> order (rows.begin(), rows.end());

    if (rowsWaitingForSave.empty())
        return order;

    // A waiting row is stored where the sort will put it once it joins the rows.
    const auto comparator = juce::isPositiveAndBelow (sortColumnIndex, columnDefinitions.size())
                                ? columnDefinitions.getReference (sortColumnIndex).comparator
                                : nullptr;
    const auto before = [&] (const RtlResult* a, const RtlResult* b)
    { return sortForwards ? comparator (a, b) : comparator (b, a); };

    for (const auto& waiting : rowsWaitingForSave)
        order.insert (comparator != nullptr ? std::upper_bound (order.begin(), order.end(), waiting.row.get(), before) : order.end(),
                      waiting.row.get());

    return order;
}

juce::int64 RtlResults::save()
{
    // Bytes that could not be loaded are never replaced before a copy of them is safe. Every
    // skipped save says so, since the table then lives only in memory and the results file.
    if (unloadedArchiveReason.isNotEmpty() && ! keepUnloadedArchive())
    {
        juce::Logger::writeToLog ("Results archive not saved: " + archiveFile.getFullPathName().quoted()
                                  + " could not be loaded (" + unloadedArchiveReason
                                  + ") and no copy of it could be made, so it is left as it is and the table is kept only in memory");
        return 0;
    }

    const auto order = rowsInArchiveOrder();
    ArchiveWriter::Parts parts;

    if (order.empty())
    {
        writtenRows.clear();
        parts.push_back (archiveElement (tableHeaderState)->toString ({}));
    }
    else
    {
        // Each row's text is kept with the values it was written from, so a save formats only
        // the rows that are new or changed and writes the others as they stand: the same bytes
        // the framework's writer gives for the whole document, at a fraction of its cost.
        // The kept texts are updated in place and those of rows gone are dropped after, so
        // that a save of a large table allocates for its new rows only.
        ++saveGeneration;

        for (const auto* row : order)
        {
            auto& written = writtenRows[row];

            if (written.generation == 0 || ! sameValues (written.values, *row))
            {
                written.values = *row;
                written.text = rowArchiveText (*row);
            }

            written.generation = saveGeneration;
        }

        for (auto it = writtenRows.begin(); it != writtenRows.end();)
            it = it->second.generation == saveGeneration ? std::next (it) : writtenRows.erase (it);

        const auto [before, after] = archiveAround (tableHeaderState);
        parts.reserve (order.size() + 2);
        parts.push_back (before);

        for (const auto* row : order)
            parts.push_back (writtenRows.at (row).text);

        parts.push_back (after);
    }

    if (writer != nullptr)
        return writer->save (archiveFile, std::move (parts));

    ArchiveWriter::write (archiveFile, parts);
    return 0;
}

void RtlResults::sortData (int columnIndex, bool forwards)
{
    if (! juce::isPositiveAndBelow (columnIndex, columnDefinitions.size()))
        return;

    sortColumnIndex = columnIndex;
    sortForwards = forwards;

    const auto comparator = columnDefinitions.getReference (columnIndex).comparator;

    if (rows.isEmpty() || comparator == nullptr)
        return;

    // Descending is the reversed comparison (never the negated one), which stays a strict weak order.
    if (forwards)
        std::sort (rows.begin(), rows.end(), [&] (const RtlResult* a, const RtlResult* b)
                   { return comparator (a, b); });
    else
        std::sort (rows.begin(), rows.end(), [&] (const RtlResult* a, const RtlResult* b)
                   { return comparator (b, a); });
}

void RtlResults::deleteItem (int rowIndex)
{
    if (juce::isPositiveAndBelow (rowIndex, rows.size()))
        rows.remove (rowIndex);

    toXml();
}

//==============================================================================
juce::String RtlResults::getRtlResultHeaderAsCsv() const
{
    juce::StringArray fields;

    for (const auto& column : columnDefinitions)
        fields.add ("\"" + column.fullName + "\"");

    return fields.joinIntoString (", ");
}

juce::String RtlResults::rtlResultToCsv (const RtlResult* result) const
{
    if (result == nullptr)
        return {};

    juce::StringArray fields;

    for (const auto& column : columnDefinitions)
        fields.add (column.getter != nullptr ? column.getter (result, true) : juce::String());

    return fields.joinIntoString (", ");
}

juce::String RtlResults::toCsv() const
{
    // Joined once at the end: appending line by line would copy the growing text every time.
    juce::StringArray lines;
    lines.ensureStorageAllocated (rows.size() + 1);
    lines.add (getRtlResultHeaderAsCsv());

    for (const auto* row : rows)
        lines.add (rtlResultToCsv (row));

    return lines.joinIntoString ("\n");
}

//==============================================================================
std::vector<RtlArchiveAttribute> rtlArchiveAttributes (const RtlResult& result)
{
    std::vector<RtlArchiveAttribute> attributes;
    attributes.reserve (archiveFields().size());

    for (const auto& field : archiveFields())
        attributes.push_back ({ field.name.toString(), field.kind, field.write (result) });

    return attributes;
}
