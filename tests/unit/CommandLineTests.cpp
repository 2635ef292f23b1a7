/*
 * Checks the command-line mode's helpers with fixed inputs: parsing arguments into Options or an
 * error message, the text line and JSON line written per result, the exit status, the checks of a
 * device's offer and running state against the options, choosing and listing devices, and reading
 * the table's remembered sort from saved header state. Most checks compare whole texts, so a
 * change of wording, order or formatting shows as a failure. Results come from
 * rtltest::typicalResult with one field or two changed per case.
 */
#include "CommandLine.h"
#include "RtlTestSupport.h"

#include <cmath>
#include <limits>

using namespace CommandLine;

namespace
{
juce::StringArray argumentsOf (const char* commandLine)
{
    // Splits on spaces with the single quote as quote character, then strips the quotes, so 'USB
    // Audio' arrives as one argument and ' ' as a single space.
    auto arguments = juce::StringArray::fromTokens (juce::String::fromUTF8 (commandLine), " ", "'");

    for (auto& argument : arguments)
        argument = argument.unquoted();

    return arguments;
}

/** Every field of the options as one text, so a case compares all of them at once. */
juce::String describe (const Options& o)
{
    const auto number = [] (const std::optional<int>& value)
    { return value.has_value() ? juce::String (*value) : juce::String ("-"); };

    // Channel sets print in binary through toString (2) and unset optionals as -, so any differing
    // field shows up in one text comparison.
    return juce::StringArray { juce::String ((int) o.action), o.deviceType.quoted(), o.outputDevice.quoted(), o.inputDevice.quoted(), o.inputChannels.toString (2), o.outputChannels.toString (2), number (o.sampleRate), number (o.bufferSize), juce::String (o.repeat), juce::String ((int) o.reopen), juce::String ((int) o.extended), juce::String ((int) o.wholeRecording), number (o.settleMs), juce::String ((int) o.json), juce::String ((int) o.save), juce::String ((int) o.verbose) }
        .joinIntoString (" ");
}

//==============================================================================
struct GoodArguments
{
    const char* arguments;
    std::function<void (Options&)> expected; // applied to default options with --measure
};

void PrintTo (const GoodArguments& c, std::ostream* os) { *os << c.arguments; }

class CommandLineParse : public testing::TestWithParam<GoodArguments>
{
};

TEST_P (CommandLineParse, GivesTheOptionsAsked)
{
    const auto& c = GetParam();
    // The argument text goes through argumentsOf first, so quoting here works as it does in the
    // cases.
    const auto parsed = parse (argumentsOf (c.arguments));
    ASSERT_EQ (parsed.error, "");

    // The baseline is default options with the measure action, as --measure alone should give;
    // each case's lambda sets only what its arguments change.
    Options expected;
    expected.action = Action::measure;
    c.expected (expected);
    EXPECT_EQ (describe (parsed.options), describe (expected));
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    CommandLineParse,
    testing::Values (
        GoodArguments { "--measure", [] (Options&) {} },
        GoodArguments { "--measure --type jack --output system --input 'USB Audio'", [] (Options& o)
                        {
                            // --type matches case-insensitively and comes back spelt JACK, while a
                            // quoted device name stays one value with its space.
                            o.deviceType = "JACK";
                            o.outputDevice = "system";
                            o.inputDevice = "USB Audio";
                        } },
        GoodArguments { "--type=ALSA --measure --output=hw:CARD=PCH,DEV=0", [] (Options& o)
                        {
                            // The name=value form is accepted, and the value may itself hold = and
                            // commas.
                            o.deviceType = "ALSA";
                            o.outputDevice = "hw:CARD=PCH,DEV=0";
                        } },
        GoodArguments { "--measure --inputs 1,2 --outputs 2-4,7", [] (Options& o)
                        {
                            // Channel n sets bit n-1: inputs 1,2 give 0b11 = 3, and outputs 2-4,7
                            // set bits 1, 2, 3 and 6, 0b1001110 = 0x4e.
                            o.inputChannels = 3;
                            o.outputChannels = 0x4e;
                        } },
        GoodArguments { "--measure --rate 96000 --buffer 64 --repeat 10 --reopen --extended --settle 0", [] (Options& o)
                        {
                            o.sampleRate = 96000;
                            o.bufferSize = 64;
                            o.repeat = 10;
                            o.reopen = o.extended = true;
                            // A settle time of 0 is accepted, while the error cases show rate,
                            // buffer and repeat must be at least 1.
                            o.settleMs = 0;
                        } },
        GoodArguments { "--measure --whole-recording --extended", [] (Options& o)
                        { o.wholeRecording = o.extended = true; } },
        GoodArguments { "--json --save --verbose --measure", [] (Options& o)
                        { o.json = o.save = o.verbose = true; } },
        GoodArguments { "--list-devices --type ALSA --verbose", [] (Options& o)
                        {
                            // --list-devices keeps --type and --verbose, while the error cases
                            // show --json, --save and --whole-recording are refused with it.
                            o.action = Action::listDevices;
                            o.deviceType = "ALSA";
                            o.verbose = true;
                        } },
        GoodArguments { "--measure --rate 44100 --help", [] (Options& o)
                        {
                            // --help outranks --measure yet the other options are still parsed;
                            // the next cases show --help also outranks --version, and --version
                            // outranks --list-devices, in either order.
                            o.action = Action::help;
                            o.sampleRate = 44100;
                        } },
        GoodArguments { "--version --list-devices", [] (Options& o)
                        { o.action = Action::version; } },
        GoodArguments { "--version --help", [] (Options& o)
                        { o.action = Action::help; } }),
    [] (const auto& info)
    { return "case" + std::to_string (info.index); });

//==============================================================================
struct BadArguments
{
    const char* arguments;
    const char* error;
};

void PrintTo (const BadArguments& c, std::ostream* os) { *os << c.arguments; }

class CommandLineParseError : public testing::TestWithParam<BadArguments>
{
};

TEST_P (CommandLineParseError, SaysWhatIsWrong)
{
    const auto& c = GetParam();
    // Only the error text is compared; every success case above expects it empty.
    const auto parsed = parse (argumentsOf (c.arguments));
    EXPECT_EQ (parsed.error, juce::String::fromUTF8 (c.error));
}

// An unknown option is reported even when --help follows, a value-taking option at the end or
// followed by another option lacks its value, and options without an action leave nothing to do.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    CommandLineParseError,
    testing::Values (
        BadArguments { "", "nothing to do: give --measure or --list-devices (--help tells more)" },
        BadArguments { "--rate 48000", "nothing to do: give --measure or --list-devices (--help tells more)" },
        BadArguments { "--measure --bogus", "unknown option \"--bogus\"" },
        BadArguments { "--measure -v", "unknown option \"-v\"" },
        BadArguments { "--measure now", "unexpected argument \"now\"" },
        BadArguments { "--bogus --help", "unknown option \"--bogus\"" },
        BadArguments { "--measure --rate", "--rate needs a value (HZ)" },
        BadArguments { "--measure --output --json", "--output needs a value (NAME)" },
        BadArguments { "--measure --json=yes", "--json takes no value" },
        BadArguments { "--measure --measure", "--measure is given twice" },
        BadArguments { "--measure --rate 48000 --rate=44100", "--rate is given twice" },
        BadArguments { "--measure --repeat 0", "--repeat \"0\": give a whole number from 1 to 99999999" },
        BadArguments { "--measure --repeat -1", "--repeat \"-1\": give a whole number from 1 to 99999999" },
        BadArguments { "--measure --repeat 2x", "--repeat \"2x\": give a whole number from 1 to 99999999" },
        BadArguments { "--measure --repeat 1000000000", "--repeat \"1000000000\": give a whole number from 1 to 99999999" },
        BadArguments { "--measure --rate 0", "--rate \"0\": give a whole number from 1 to 99999999" },
        BadArguments { "--measure --rate 44.1k", "--rate \"44.1k\": give a whole number from 1 to 99999999" },
        BadArguments { "--measure --buffer=", "--buffer \"\": give a whole number from 1 to 99999999" },
        BadArguments { "--measure --settle 3600001", "--settle \"3600001\": give a whole number from 0 to 3600000" },
        BadArguments { "--measure --type PULSE", "--type \"PULSE\": give JACK or ALSA" },
        BadArguments { "--measure --output ' '", "--output \" \": give a device name" },
        BadArguments { "--measure --inputs 0", "--inputs \"0\": give channel numbers from 1 to 1024, e.g. 1,2 or 1-4" },
        BadArguments { "--measure --inputs 1,,2", "--inputs \"1,,2\": give channel numbers from 1 to 1024, e.g. 1,2 or 1-4" },
        BadArguments { "--measure --outputs 4-2", "--outputs \"4-2\": give channel numbers from 1 to 1024, e.g. 1,2 or 1-4" },
        BadArguments { "--measure --outputs 1025", "--outputs \"1025\": give channel numbers from 1 to 1024, e.g. 1,2 or 1-4" },
        BadArguments { "--measure --list-devices", "--measure and --list-devices cannot be combined" },
        BadArguments { "--list-devices --json", "--json applies only to --measure" },
        BadArguments { "--list-devices --whole-recording", "--whole-recording applies only to --measure" },
        BadArguments { "--measure --whole-recording --whole-recording", "--whole-recording is given twice" },
        BadArguments { "--measure --whole-recording=yes", "--whole-recording takes no value" },
        BadArguments { "--list-devices --save --rate 48000", "--save applies only to --measure" }),
    [] (const auto& info)
    { return "case" + std::to_string (info.index); });

//==============================================================================
struct TextCase
{
    const char* what;
    std::function<void (RtlResult&)> change;
    const char* line;
};

void PrintTo (const TextCase& c, std::ostream* os) { *os << c.what; }

class CommandLineText : public testing::TestWithParam<TextCase>
{
};

TEST_P (CommandLineText, SaysWhatWasMeasuredAndHowItIsJudged)
{
    const auto& c = GetParam();
    // The typical result prints as 256 samples measured, 768 reported, at 48000 Hz with a
    // 256-sample buffer, as the valid case's line shows.
    auto result = rtltest::typicalResult();
    c.change (result);
    EXPECT_EQ (resultLine (result), c.line);
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    CommandLineText,
    testing::Values (
        TextCase { "valid", [] (RtlResult&) {}, "measured 256 samples (5.333 ms), reported 768 samples, 48000 Hz, buffer 256, return -6.0 dB, noise floor -90.5 dB, valid" },
        TextCase { "valid but suspect, at a fractional rate", [] (RtlResult& r)
                   {
                       // 4410 samples at 44100.5 Hz is 99.9989 ms, printed as 99.999; a return of
                       // -0.04 dB rounded to one decimal prints as 0.0, without a minus sign.
                       r.suspectResult = true;
                       r.sampleRateHz = 44100.5;
                       r.latencySamples = 4410;
                       r.returnLevelDb = -0.04f;
                   },
                   "measured 4410 samples (99.999 ms), reported 768 samples, 44100.5 Hz, buffer 256, return 0.0 dB, noise floor -90.5 dB, valid, suspect" },
        TextCase { "glitch", [] (RtlResult& r)
                   {
                       r.validMeasurement = false;
                       // An invalid result shows -- for its latency, and the flags follow the
                       // verdict as suspect, then glitch.
                       r.xRunOccurred = r.suspectResult = true;
                   },
                   "measured --, reported 768 samples, 48000 Hz, buffer 256, return -6.0 dB, noise floor -90.5 dB, invalid, suspect, glitch" },
        TextCase { "levels at the edge of what the window shows", [] (RtlResult& r)
                   {
                       r.validMeasurement = false;
                       // -199.9 dB is still printed, while -250 dB shows as --, the same as a
                       // level that was not measured.
                       r.returnLevelDb = -199.9f;
                       r.noiseFloorDb = -250.0f;
                   },
                   "measured --, reported 768 samples, 48000 Hz, buffer 256, return -199.9 dB, noise floor --, invalid" },
        TextCase { "device events, levels not measured", [] (RtlResult& r)
                   {
                       r.validMeasurement = false;
                       // Both the return-level sentinel and NaN print as --, and the three device
                       // flags are appended in this order.
                       r.returnLevelDb = LevelNotMeasured::returnLevelDb;
                       r.noiseFloorDb = std::numeric_limits<float>::quiet_NaN();
                       r.deviceRestarted = r.deviceStopped = r.deviceError = true;
                   },
                   "measured --, reported 768 samples, 48000 Hz, buffer 256, return --, noise floor --, invalid, device restarted, device stopped, device error" }),
    [] (const auto& info)
    { return "case" + std::to_string (info.index); });

//==============================================================================
SweepAnalysis::Details detailsOfTwoChannels()
{
    SweepAnalysis::Details details;
    details.channels.resize (2);
    details.channels[0].inputName = "capture_1";
    // Of these four values only the second and fourth reach the JSON, as peak 50.125 and numPeaks
    // 1.
    details.channels[0].search = { 0.01f, 50.125f, 774, 1 };
    details.channels[0].success = true;
    details.channels[0].latency = 773;
    details.channels[0].returnLevelDb = -0.5f;
    details.channels[0].noiseFloorDb = -250.0f;
    details.channels[1].inputName = "capture_2";
    // The infinite level and the unset latency of this failed channel both come out as null; its
    // noise floor, never set, comes out as -250.
    details.channels[1].returnLevelDb = std::numeric_limits<float>::infinity();
    details.wholeRecordingSearched = true;
    details.returnBeyondWindow = 4256;
    return details;
}

TEST (CommandLineJson, HoldsEveryArchiveAttributeTypedThenTheDerivedFiguresAndTheChannels)
{
    auto result = rtltest::typicalResult();
    // Notes with quotes, a backslash, a newline, a tab, a control character and non-ASCII text
    // must still give one line that parses back equal.
    result.notes = juce::String::fromUTF8 ("loop \"A\" \\ B\n\ttab \x01 caf\xc3\xa9");
    const auto details = detailsOfTwoChannels();
    const auto line = resultJson (result, &details);

    ASSERT_FALSE (line.containsAnyOf ("\r\n")) << "one line per measurement";
    const auto json = juce::JSON::parse (line);
    auto* object = json.getDynamicObject();
    // getDynamicObject is null unless the line parsed as a JSON object.
    ASSERT_NE (object, nullptr) << line;

    juce::StringArray expectedNames;

    for (const auto& attribute : rtlArchiveAttributes (result))
        expectedNames.add (attribute.name);

    // The archive attributes come first in their own order, followed by these six derived fields;
    // joining the names checks order as well as count.
    expectedNames.addArray ({ "latencyMs", "reportedRoundTripSamples", "unreportedLatencySamples", "channels", "wholeRecordingSearched", "returnBeyondWindow" });

    juce::StringArray names;

    for (const auto& property : object->getProperties())
        names.add (property.name.toString());

    EXPECT_EQ (names.joinIntoString (" "), expectedNames.joinIntoString (" "));
    // 32 archive attributes plus the six derived names.
    EXPECT_EQ (names.size(), 32 + 6);

    EXPECT_EQ (json["dateTime"], juce::var ("2023-05-04T07:05:07.123Z"));
    EXPECT_TRUE (json["validMeasurement"].isBool() && (bool) json["validMeasurement"]);
    EXPECT_TRUE (json["xRunOccurred"].isBool() && ! (bool) json["xRunOccurred"]);
    EXPECT_TRUE (json["latencySamples"].isInt() && (int) json["latencySamples"] == 256);
    EXPECT_TRUE (json["sampleRateHz"].isDouble() && (double) json["sampleRateHz"] == 48000.0);
    EXPECT_EQ ((float) (double) json["correlationFactor"], 0.98765f);
    EXPECT_TRUE (json["deviceName"].isString() && json["deviceName"] == juce::var ("system"));
    EXPECT_EQ (json["notes"].toString(), result.notes);
    // 256 samples at 48000 Hz give 5.333 ms, and unreported latency is measured minus reported
    // round trip, 256 - 768 = -512.
    EXPECT_EQ ((double) json["latencyMs"], 5.333);
    EXPECT_EQ ((int) json["reportedRoundTripSamples"], 768);
    EXPECT_EQ ((int) json["unreportedLatencySamples"], 256 - 768);
    EXPECT_TRUE (json["wholeRecordingSearched"].isBool() && (bool) json["wholeRecordingSearched"]);
    EXPECT_TRUE (json["returnBeyondWindow"].isInt() && (int) json["returnBeyondWindow"] == 4256);

    const auto* channels = json["channels"].getArray();
    ASSERT_NE (channels, nullptr);
    ASSERT_EQ (channels->size(), 2);
    EXPECT_EQ (juce::JSON::toString ((*channels)[0], true),
               "{\"name\": \"capture_1\", \"latency\": 773, \"peak\": 50.125, \"numPeaks\": 1, \"returnLevelDb\": -0.5, \"noiseFloorDb\": -250, \"success\": true}");
    // The second channel shows how a failed search reads: null latency and level, zero peak and
    // peak count, success false.
    EXPECT_EQ (juce::JSON::toString ((*channels)[1], true),
               "{\"name\": \"capture_2\", \"latency\": null, \"peak\": 0, \"numPeaks\": 0, \"returnLevelDb\": null, \"noiseFloorDb\": -250, \"success\": false}");
}

TEST (CommandLineJson, LeavesOutWhatAnInvalidOrUnanalysedMeasurementLacks)
{
    auto result = rtltest::typicalResult();
    result.validMeasurement = false;
    // An invalid result keeps latencySamples at -1, while the derived figures and non-finite
    // levels stay present as null, which hasProperty checks.
    result.latencySamples = -1;
    result.returnLevelDb = std::numeric_limits<float>::quiet_NaN();
    result.noiseFloorDb = -std::numeric_limits<float>::infinity();
    // With no details, channels is an empty array and wholeRecordingSearched is false rather than
    // missing.
    const auto json = juce::JSON::parse (resultJson (result, nullptr));

    EXPECT_TRUE (json["validMeasurement"].isBool() && ! (bool) json["validMeasurement"]);
    EXPECT_EQ ((int) json["latencySamples"], -1);

    for (const auto* name : { "returnLevelDb", "noiseFloorDb", "latencyMs", "unreportedLatencySamples", "returnBeyondWindow" })
        EXPECT_TRUE (json.hasProperty (name) && json[name].isVoid()) << name << " is " << json[name].toString();

    ASSERT_NE (json["channels"].getArray(), nullptr);
    EXPECT_TRUE (json["channels"].getArray()->isEmpty());
    EXPECT_TRUE (json["wholeRecordingSearched"].isBool() && ! (bool) json["wholeRecordingSearched"]);
}

TEST (CommandLineJson, StringsReadBackAsTheyWere)
{
    // Covers the empty string, each escape class, control characters up to DEL, a line separator,
    // a four-byte character and a closing script tag.
    for (const auto* text : { "", "plain", "\"quoted\"", "back\\slash", "line\nbreak\r\n", "\ttab", "\x01\x1f\x7f", "caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x8e\xa7", "</script>" })
    {
        const auto original = juce::String::fromUTF8 (text);
        const auto literal = jsonString (original);
        SCOPED_TRACE (literal);

        // Scans the literal as written, quotes and escapes included, so any raw control character
        // left in it fails here.
        for (auto p = literal.getCharPointer(); ! p.isEmpty(); ++p)
            EXPECT_GE ((int) *p, 0x20) << "JSON allows no raw control character";
        // The literal is wrapped in an array so that JSON::parse reads it as one element and
        // returns the decoded string.
        EXPECT_EQ (juce::JSON::parse ("[" + literal + "]")[0].toString(), original);
    }
}

TEST (CommandLineJson, ArchiveAttributesAreTheArchivesOwnText)
{
    rtltest::TemporaryFolder folder;
    const auto result = rtltest::typicalResult();

    {
        RtlResults results (folder.archive());
        results.rows.add (new RtlResult (result));
        results.toXml();
    }

    // The file is parsed straight from disk, so rtlArchiveAttributes is compared, name and text in
    // order, with what the archive writer actually wrote.
    const auto root = juce::XmlDocument::parse (folder.archive());
    ASSERT_NE (root, nullptr);
    const auto* row = root->getChildByName ("ROWS")->getChildByName ("ROW");
    ASSERT_NE (row, nullptr);

    const auto attributes = rtlArchiveAttributes (result);
    ASSERT_EQ ((int) attributes.size(), row->getNumAttributes());

    for (int i = 0; i < row->getNumAttributes(); ++i)
    {
        EXPECT_EQ (attributes[(size_t) i].name, row->getAttributeName (i));
        EXPECT_EQ (attributes[(size_t) i].text, row->getAttributeValue (i)) << row->getAttributeName (i);
    }
}

//==============================================================================
TEST (CommandLineExitStatus, IsZeroOnlyWhenThereAreResultsAndAllAreValid)
{
    auto valid = rtltest::typicalResult();
    auto invalid = valid;
    invalid.validMeasurement = false;
    auto suspect = valid;
    suspect.suspectResult = true;

    const struct
    {
        std::vector<RtlResult> results;
        int status;
    } cases[] {
        { {}, ExitStatus::someInvalid },
        { { valid }, ExitStatus::allValid },
        { { valid, suspect }, ExitStatus::allValid },
        { { valid, invalid, valid }, ExitStatus::someInvalid },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (exitStatusFor (cases[i].results), cases[i].status) << "case " << i;

    // Exit codes for signals follow the shell convention of 128 plus the signal number: 2 for
    // SIGINT, 15 for SIGTERM.
    EXPECT_EQ (ExitStatus::forSignal (SIGINT), 130);
    EXPECT_EQ (ExitStatus::forSignal (SIGTERM), 143);
}

//==============================================================================
DeviceOffer jackSystem()
{
    // Two inputs, two outputs, only 48000 Hz and a 256-sample buffer; each case changes one part
    // of this offer.
    DeviceOffer offer;
    offer.description = "JACK device \"system\"";
    offer.numInputs = 2;
    offer.numOutputs = 2;
    offer.sampleRates = { 48000.0 };
    offer.bufferSizes = { 256 };
    return offer;
}

TEST (CommandLineDevice, OfferIsCheckedBeforeOpening)
{
    const struct
    {
        const char* arguments;
        std::function<void (DeviceOffer&)> change;
        const char* problem;
    } cases[] {
        { "--measure", [] (DeviceOffer&) {}, "" },
        { "--measure --rate 48000 --buffer 256 --inputs 1-2 --outputs 2", [] (DeviceOffer&) {}, "" },
        { "--measure --rate 44100", [] (DeviceOffer&) {}, "the JACK device \"system\" does not offer 44100 Hz; it offers 48000 Hz" },
        { "--measure --rate 48000", [] (DeviceOffer& o)
          { o.sampleRates = { 44100.0, 96000.0 }; },
          "the JACK device \"system\" does not offer 48000 Hz; it offers 44100, 96000 Hz" },
        { "--measure --rate 48000", [] (DeviceOffer& o)
          { o.sampleRates.clear(); },
          "the JACK device \"system\" does not offer 48000 Hz; it offers no rate" },
        { "--measure --buffer 128", [] (DeviceOffer& o)
          { o.bufferSizes = { 64, 256, 1024 }; },
          "the JACK device \"system\" does not offer a buffer of 128 samples; it offers 64, 256, 1024 samples" },
        { "--measure --inputs 3", [] (DeviceOffer&) {}, "the JACK device \"system\" has 2 inputs, so it has no input 3" },
        { "--measure --outputs 1,2", [] (DeviceOffer& o)
          { o.numOutputs = 1; },
          "the JACK device \"system\" has 1 output, so it has no output 2" },
        { "--measure", [] (DeviceOffer& o)
          { o.numInputs = 0; },
          "the JACK device \"system\" has no inputs" },
        { "--measure", [] (DeviceOffer& o)
          { o.numOutputs = 0; },
          "the JACK device \"system\" has no outputs" },
    };

    for (const auto& c : cases)
    {
        auto offer = jackSystem();
        c.change (offer);
        // The check reads only the parsed options: with no rate or buffer asked any offer passes,
        // but a device still needs at least one input and one output, and counts are worded in
        // singular or plural.
        EXPECT_EQ (checkOffer (offer, parse (argumentsOf (c.arguments)).options), c.problem) << c.arguments;
    }
}

TEST (CommandLineDevice, RunningDeviceIsCheckedAgainstWhatWasAsked)
{
    const struct
    {
        const char* arguments;
        std::function<void (DeviceState&)> change;
        const char* problem;
    } cases[] {
        { "--measure", [] (DeviceState&) {}, "" },
        { "--measure --rate 48000 --buffer 256", [] (DeviceState&) {}, "" },
        { "--measure --rate 44100", [] (DeviceState&) {}, "the JACK device \"system\" runs at 48000 Hz, not at the 44100 Hz asked for" },
        { "--measure --buffer 128", [] (DeviceState&) {}, "the JACK device \"system\" runs with a buffer of 256 samples, not the 128 asked for" },
        { "--measure --inputs 2", [] (DeviceState&) {}, "the JACK device \"system\" runs with inputs \"1\", not \"2\"" },
        { "--measure", [] (DeviceState& s)
          { s.activeInputs = 3; },
          "the JACK device \"system\" runs with inputs \"1,2\", not \"1\"" },
        { "--measure --outputs 1-3", [] (DeviceState& s)
          { s.activeOutputs = 3; },
          "the JACK device \"system\" runs with outputs \"1,2\", not \"1,2,3\"" },
    };

    for (const auto& c : cases)
    {
        // Active channels are bit masks, so 1 reads as channel 1 and 3 as channels 1,2.
        DeviceState state;
        state.sampleRate = 48000.0;
        state.bufferSize = 256;
        state.activeInputs = 1;
        state.activeOutputs = 1;
        c.change (state);
        // With no --inputs or --outputs given, the device must run on channel 1 alone, which is
        // why active inputs 1,2 count as wrong.
        EXPECT_EQ (checkRunning ("JACK device \"system\"", state, parse (argumentsOf (c.arguments)).options), c.problem) << c.arguments;
    }
}

TEST (CommandLineDevice, NameIsTheAskedOneWhenListedElseTheDefault)
{
    const juce::StringArray listed { "default", "hw:CARD=PCH,DEV=0", "pulse" };

    const struct
    {
        juce::StringArray names;
        int defaultIndex;
        const char* asked;
        const char* name;
        const char* error;
    } cases[] {
        { listed, 0, "", "default", "" },
        { listed, 2, "", "pulse", "" },
        { listed, 7, "", "pulse", "" },
        { listed, 0, "hw:CARD=PCH,DEV=0", "hw:CARD=PCH,DEV=0", "" },
        { listed, 0, "HW:CARD=PCH,DEV=0", "", "no ALSA input device is called \"HW:CARD=PCH,DEV=0\"; the ALSA input devices are \"default\", \"hw:CARD=PCH,DEV=0\", \"pulse\"" },
        { {}, 0, "", "", "ALSA lists no input device" },
    };

    for (const auto& c : cases)
    {
        // Matching the asked name is case-sensitive, a default index past the end gives the last
        // name, and an empty list is an error of its own.
        const auto choice = chooseDevice ("ALSA", true, c.names, c.defaultIndex, c.asked);
        EXPECT_EQ (choice.name, c.name) << c.asked;
        EXPECT_EQ (choice.error, c.error) << c.asked;
    }
}

TEST (CommandLineDevice, ListShowsEveryTypeDeviceRateAndSize)
{
    // The first flag marks an input, the second the default device, shown as (default) on the
    // output line; a device offering nothing prints no channels and none.
    ListedDevice output { "system", false, true, { "playback_1", "playback_2" }, { 48000.0 }, { 256 } };
    ListedDevice input { "USB Mic", true, false, { "capture_1" }, { 44100.0, 48000.0 }, { 64, 128 } };
    ListedDevice empty { "gone", true, false, {}, {}, {} };

    EXPECT_EQ (deviceListText ({ { "JACK", { output, input, empty } }, { "ALSA", {} } }),
               "JACK\n"
               "  output \"system\" (default): 2 channels (playback_1, playback_2); rates 48000 Hz; buffer sizes 256\n"
               "  input \"USB Mic\": 1 channel (capture_1); rates 44100, 48000 Hz; buffer sizes 64, 128\n"
               "  input \"gone\": no channels; rates none; buffer sizes none\n"
               "ALSA\n"
               "  no devices\n");
}

//==============================================================================
TEST (CommandLineSort, IsTheSortTheWindowsTableShows)
{
    rtltest::TemporaryFolder folder;
    const RtlResults columns (folder.archive());
    // Maps a column id to its index in the definitions, or -1 when no column has that id.
    const auto indexOf = [&columns] (int id)
    {
        for (int i = 0; i < columns.columnDefinitions.size(); ++i)
            if (columns.columnDefinitions.getReference (i).id == id)
                return i;

        return -1;
    };

    const struct
    {
        const char* state;
        int columnIndex;
        bool forwards;
    } cases[] {
        { "", 0, false },
        { "<TABLELAYOUT sortedCol=\"1\" sortForwards=\"0\"><COLUMN id=\"1\" visible=\"1\" width=\"121\"/></TABLELAYOUT>", 0, false },
        { "<TABLELAYOUT sortedCol=\"18\" sortForwards=\"1\"><COLUMN id=\"1\" visible=\"1\" width=\"121\"/></TABLELAYOUT>", indexOf (18), true },
        { "  <TABLELAYOUT sortForwards=\"0\" sortedCol=\"6\"/>", indexOf (6), false },
        { "<TABLELAYOUT sortedCol=\"8\">", indexOf (8), true },
        { "<TABLELAYOUT sortedCol=\"8\" sortForwards=\"1\"><?x?>text inside</TABLELAYOUT>", indexOf (8), true },
        { "<TABLELAYOUT sortedCol=\"99\" sortForwards=\"1\"/>", -1, true },
        { "<TABLELAYOUT sortedCol=\"0\" sortForwards=\"1\"/>", -1, true },
        { "<TABLELAYOUT sortedCol=\"&#56;\" sortForwards=\"1\"/>", -1, true },
        { "<TABLELAYOUT sortedCol=\"8\" sortForwards=\"1\" a=\"&#5", -1, true },
        { "<OTHER sortedCol=\"8\"/>", -1, true },
        { "not a layout", -1, true },
    };

    // The cases using indexOf (18) are only told apart from the index-0 fallback if it is a real
    // index other than 0.
    ASSERT_GT (indexOf (18), 0);

    for (const auto& c : cases)
    {
        // Empty state gives column 0 descending; attributes may come in any order after leading
        // spaces, a missing sortForwards means forwards, and an instruction inside the element
        // does not stop the read. An unknown or zero id, a character reference, a cut-off
        // attribute, another element or plain text give -1, forwards.
        const auto sort = rememberedSort (juce::String::fromUTF8 (c.state), columns.columnDefinitions);
        EXPECT_EQ (sort.columnIndex, c.columnIndex) << c.state;
        EXPECT_EQ (sort.forwards, c.forwards) << c.state;
    }
}
} // namespace
