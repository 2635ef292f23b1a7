/*
 * Parses the headless tool's arguments against one table of option definitions, which also
 * generates the help text, and turns measurements, device lists and failed device checks into the
 * text lines, JSON objects and exit statuses the tool prints. parse walks the arguments once,
 * applying value options to Options as it goes and only collecting actions, then resolves the
 * actions with help ahead of version ahead of the rest. checkOffer compares the options with what
 * a device offers, checkRunning with the state it runs in, and chooseDevice picks device names.
 * All JSON goes through jsonString and isJsonNumber, so every text is escaped and every number
 * JSON cannot hold becomes null.
 */
#include "CommandLine.h"

#include "AppInfo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace CommandLine
{
namespace
{
    // channelList refuses channel numbers above this, so a channel set never needs more than 1024
    // bits.
    constexpr int highestChannel = 1024;
    // One hour in milliseconds: the longest --settle accepted.
    constexpr int longestSettleMs = 3600 * 1000;
    // The top of --rate, --buffer and --repeat; its eight digits stay inside the nine wholeNumber
    // admits.
    constexpr int largestNumber = 99999999;

    /** One option: its name, the name of its value (none for a switch), its help, whether it only
    makes sense with --measure, and either the action it asks for or what it does to the
    options (apply returns why the value cannot be used, or an empty text). */
    struct OptionDefinition
    {
        const char* name;
        const char* valueName;
        const char* help;
        // parse records the first such option and names it in the error when the chosen action is
        // not --measure.
        bool measurementOnly;
        Action action;
        // Empty for options that carry an action; parse moves to the next argument before it would
        // be called.
        std::function<juce::String (Options&, const juce::String&)> apply;
    };

    /** A whole number written in plain digits (no sign, no spaces) between lowest and highest. */
    std::optional<int> wholeNumber (const juce::String& text, int lowest, int highest)
    {
        // Nine digits at most keeps getIntValue inside int: 999999999 is below 2147483647, so no
        // text wraps around before the range check. Signs, spaces and decimal points fail
        // containsOnly.
        if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
            return std::nullopt;

        const auto value = text.getIntValue();

        if (value < lowest || value > highest)
            return std::nullopt;

        return value;
    }

    juce::String rangeText (int lowest, int highest)
    {
        return "give a whole number from " + juce::String (lowest) + " to " + juce::String (highest);
    }

    std::function<juce::String (Options&, const juce::String&)> setNumber (std::optional<int> Options::*member, int lowest, int highest)
    {
        return [member, lowest, highest] (Options& options, const juce::String& text)
        {
            options.*member = wholeNumber (text, lowest, highest);
            return (options.*member).has_value() ? juce::String() : rangeText (lowest, highest);
        };
    }

    std::function<juce::String (Options&, const juce::String&)> setCount (int Options::*member, int lowest, int highest)
    {
        return [member, lowest, highest] (Options& options, const juce::String& text)
        {
            const auto number = wholeNumber (text, lowest, highest);
            // On a bad value the count keeps what it held, unlike setNumber, which clears its
            // optional; either way the returned text makes parse fail.
            options.*member = number.value_or (options.*member);
            return number.has_value() ? juce::String() : rangeText (lowest, highest);
        };
    }

    std::function<juce::String (Options&, const juce::String&)> setSwitch (bool Options::*member)
    {
        return [member] (Options& options, const juce::String&)
        {
            options.*member = true;
            return juce::String();
        };
    }

    std::function<juce::String (Options&, const juce::String&)> setDeviceName (juce::String Options::*member)
    {
        return [member] (Options& options, const juce::String& text)
        {
            options.*member = text;
            // The text is stored untrimmed; only the check ignores surrounding spaces, so a name
            // of spaces alone is refused.
            return text.trim().isEmpty() ? juce::String ("give a device name") : juce::String();
        };
    }

    /** "1,2" or "1-4,7": channel numbers counted from 1. */
    std::optional<juce::BigInteger> channelList (const juce::String& text)
    {
        juce::BigInteger channels;

        for (const auto& item : juce::StringArray::fromTokens (text, ",", {}))
        {
            const auto isRange = item.containsChar ('-');
            // For "1-4" first is 1 and last is 4, so setRange (0, 4) sets bits 0 to 3; for "7"
            // first and last are both 7 and bit 6 is set. "-3", "4-1" and "1-2-3" fail, the last
            // because "2-3" is not plain digits.
            const auto first = wholeNumber (isRange ? item.upToFirstOccurrenceOf ("-", false, false) : item, 1, highestChannel);
            const auto last = isRange ? wholeNumber (item.fromFirstOccurrenceOf ("-", false, false), 1, highestChannel) : first;

            if (! first.has_value() || ! last.has_value() || *last < *first)
                return std::nullopt;

            channels.setRange (*first - 1, *last - *first + 1, true);
        }

        // A text that sets no bit is refused, so a parsed list never leaves its direction without
        // a channel.
        if (channels.isZero())
            return std::nullopt;

        return channels;
    }

    std::function<juce::String (Options&, const juce::String&)> setChannels (juce::BigInteger Options::*member)
    {
        return [member] (Options& options, const juce::String& text)
        {
            const auto channels = channelList (text);

            if (! channels.has_value())
                return "give channel numbers from 1 to " + juce::String (highestChannel) + ", e.g. 1,2 or 1-4";

            options.*member = *channels;
            return juce::String();
        };
    }

    juce::String setDeviceType (Options& options, const juce::String& text)
    {
        // Matching ignores case, but the stored name is the spelling in this list, so "jack" is
        // kept as "JACK".
        for (const auto* type : { "JACK", "ALSA" })
        {
            if (text.equalsIgnoreCase (type))
            {
                options.deviceType = type;
                return {};
            }
        }

        return "give JACK or ALSA";
    }

    const std::vector<OptionDefinition>& optionDefinitions()
    {
        constexpr bool anyAction = false, measureOnly = true;
        constexpr auto none = Action::none;

        // Built once; its order is the order in which the help text lists the options.
        static const std::vector<OptionDefinition> definitions {
            { "--measure", nullptr, "Measure the round-trip latency and print one line per measurement.", anyAction, Action::measure, {} },
            { "--list-devices", nullptr, "List the device types, their devices, sample rates and buffer sizes.", anyAction, Action::listDevices, {} },
            { "--type", "JACK|ALSA", "The device type. By default JACK when a JACK server answers, else ALSA.", anyAction, none, setDeviceType },
            { "--output", "NAME", "The output device, named as --list-devices names it. By default the type's default device.", measureOnly, none, setDeviceName (&Options::outputDevice) },
            { "--input", "NAME", "The input device, named as --list-devices names it. By default the type's default device.", measureOnly, none, setDeviceName (&Options::inputDevice) },
            { "--outputs", "LIST", "The active output channels, counted from 1: 1,2 or 1-4. By default 1.", measureOnly, none, setChannels (&Options::outputChannels) },
            { "--inputs", "LIST", "The active input channels, counted from 1. By default 1.", measureOnly, none, setChannels (&Options::inputChannels) },
            { "--rate", "HZ", "The sample rate. By default the rate the device runs at or prefers.", measureOnly, none, setNumber (&Options::sampleRate, 1, largestNumber) },
            { "--buffer", "N", "The buffer size in samples. By default the device's.", measureOnly, none, setNumber (&Options::bufferSize, 1, largestNumber) },
            { "--repeat", "N", "Measure N times. By default once.", measureOnly, none, setCount (&Options::repeat, 1, largestNumber) },
            { "--reopen", nullptr, "Close the device and open it again between repeats, as the sweep does.", measureOnly, none, setSwitch (&Options::reopen) },
            { "--extended", nullptr, "Extended mode: five seconds of silence before the pattern instead of half a second.", measureOnly, none, setSwitch (&Options::extended) },
            { "--whole-recording", nullptr, "Search the whole recording for the return, not only the window the reported latency gives; a figure from beyond that window is marked suspect.", measureOnly, none, setSwitch (&Options::wholeRecording) },
            { "--settle", "MS", "Milliseconds of audio the device runs after opening before a measurement starts.", measureOnly, none, setNumber (&Options::settleMs, 0, longestSettleMs) },
            { "--json", nullptr, "Print one JSON object per measurement instead of a text line.", measureOnly, none, setSwitch (&Options::json) },
            { "--save", nullptr, "Add every measurement to the archive and the results file in the program folder, as the window does.", measureOnly, none, setSwitch (&Options::save) },
            { "--verbose", nullptr, "Copy the analysis log to standard error.", anyAction, none, setSwitch (&Options::verbose) },
            { "--help", nullptr, "Print this help.", anyAction, Action::help, {} },
            { "--version", nullptr, "Print the version.", anyAction, Action::version, {} },
        };

        return definitions;
    }

    // The whole name must match exactly, case included; parse has already split off any "=value".
    const OptionDefinition* findOption (const juce::String& name)
    {
        for (const auto& definition : optionDefinitions())
            if (name == definition.name)
                return &definition;

        return nullptr;
    }

    ParseResult failure (const juce::String& error)
    {
        ParseResult result;
        result.error = error;
        return result;
    }

    //==============================================================================
    /** A number in its shortest form that reads back as the same float, or nothing when it is
    not finite (JSON has no such number). */
    std::optional<juce::String> shortestNumber (float value)
    {
        // NaN and the infinities give nothing, which jsonNumber turns into null.
        if (! std::isfinite (value))
            return std::nullopt;

        char text[64];
        // to_chars without a precision writes the shortest text that reads back to the same float,
        // so 0.1f gives "0.1" rather than a long expansion.
        const auto end = std::to_chars (text, text + sizeof (text), value).ptr;
        return juce::String (text, (size_t) (end - text));
    }

    juce::String rateText (double rate)
    {
        // Whole rates print without a fraction: 48000.0 gives "48000", while 44100.5 goes through
        // to_chars as "44100.5". The 1e15 bound keeps the int64 cast in range.
        if (rate == std::floor (rate) && std::abs (rate) < 1.0e15)
            return juce::String ((juce::int64) rate);

        char text[64];
        const auto end = std::to_chars (text, text + sizeof (text), rate).ptr;
        return juce::String (text, (size_t) (end - text));
    }

    juce::String levelText (float levelDb)
    {
        // -0.04 rounds to "-0.0", which reads as if it meant something.
        auto rounded = std::round ((double) levelDb * 10.0) / 10.0;

        // For -0.04, -0.4 rounds to -0.0, which compares equal to 0.0, so this stores positive
        // zero and the text becomes "0.0 dB".
        if (rounded == 0.0)
            rounded = 0.0;

        return juce::String (rounded, 1) + " dB";
    }

    juce::String millisecondsText (const RtlResult& result)
    {
        // 480 samples at 48000 Hz give 480 * 1000 / 48000 = 10, written with three decimals as
        // "10.000".
        return juce::String ((double) result.latencySamples * 1000.0 / result.sampleRateHz, 3);
    }

    /** The JSON grammar of a number, which the archive's number texts ("48000.0", "nan", "inf")
    do not all meet. */
    bool isJsonNumber (const juce::String& text)
    {
        auto p = text.getCharPointer();

        const auto digits = [&p]
        {
            int count = 0;

            for (; juce::CharacterFunctions::isDigit (*p); ++p)
                ++count;

            return count;
        };

        if (*p == '-')
            ++p;

        // A leading zero is taken alone, so "012" is left with "12" and fails at the end; a lone
        // "-" fails because no digit follows it.
        if (*p == '0')
            ++p;
        else if (digits() == 0)
            return false;

        // A decimal point or an exponent marker needs at least one digit after it: "1." and "1e"
        // fail, "1e5" and "48000.0" pass.
        if (*p == '.')
        {
            ++p;

            if (digits() == 0)
                return false;
        }

        if (*p == 'e' || *p == 'E')
        {
            ++p;

            if (*p == '+' || *p == '-')
                ++p;

            if (digits() == 0)
                return false;
        }

        // Anything left over after the grammar, as in "nan" or "1 ", makes the text fail.
        return p.isEmpty();
    }

    juce::String jsonValue (const RtlArchiveAttribute& attribute)
    {
        using Kind = RtlArchiveAttribute::Kind;

        switch (attribute.kind)
        {
            case Kind::flag:
                // A flag is kept as "1" when set; any other text becomes false.
                return attribute.text == "1" ? "true" : "false";
            case Kind::integer:
            case Kind::number:
                // Numbers JSON cannot read, such as "nan" or "inf", become null, so the object
                // stays valid JSON.
                return isJsonNumber (attribute.text) ? attribute.text : "null";
            case Kind::time:
            case Kind::text:
                break;
        }

        // Times and texts go out as escaped JSON strings.
        return jsonString (attribute.text);
    }

    juce::String jsonNumber (float value)
    {
        return shortestNumber (value).value_or ("null");
    }

    juce::String channelJson (const SweepAnalysis::ChannelDetails& channel)
    {
        juce::StringArray fields;
        fields.add ("\"name\":" + jsonString (channel.inputName));
        // A channel without success gives null rather than whatever its latency field holds.
        fields.add ("\"latency\":" + (channel.success ? juce::String (channel.latency) : juce::String ("null")));
        fields.add ("\"peak\":" + jsonNumber (channel.search.peak));
        fields.add ("\"numPeaks\":" + juce::String (channel.search.numPeaks));
        fields.add ("\"returnLevelDb\":" + jsonNumber (channel.returnLevelDb));
        fields.add ("\"noiseFloorDb\":" + jsonNumber (channel.noiseFloorDb));
        fields.add (juce::String ("\"success\":") + (channel.success ? "true" : "false"));
        return "{" + fields.joinIntoString (",") + "}";
    }

    juce::String listText (const juce::Array<double>& rates)
    {
        juce::StringArray texts;

        for (auto rate : rates)
            texts.add (rateText (rate));

        return texts.joinIntoString (", ");
    }

    juce::String listText (const juce::Array<int>& sizes)
    {
        juce::StringArray texts;

        for (auto size : sizes)
            texts.add (juce::String (size));

        return texts.joinIntoString (", ");
    }

    /** The words of a text in lines no longer than width, where the words allow it. */
    juce::StringArray wrapped (const juce::String& text, int width)
    {
        juce::StringArray lines;
        juce::String line;

        for (const auto& word : juce::StringArray::fromTokens (text, " ", {}))
        {
            // With width 57, a 50-character line still takes a 6-character word (50 + 1 + 6 = 57)
            // but not a 7-character one. A word longer than width gets a line of its own, and an
            // empty text yields one empty line.
            if (line.isNotEmpty() && line.length() + 1 + word.length() > width)
            {
                lines.add (line);
                line.clear();
            }

            line << (line.isEmpty() ? "" : " ") << word;
        }

        lines.add (line);
        return lines;
    }

    juce::String channelNumbers (const juce::BigInteger& channels)
    {
        juce::StringArray numbers;

        // Bit n is channel n + 1: bits 0, 1 and 3 give "1,2,4", and no bits give an empty text.
        for (int bit = channels.findNextSetBit (0); bit >= 0; bit = channels.findNextSetBit (bit + 1))
            numbers.add (juce::String (bit + 1));

        return numbers.joinIntoString (",");
    }
} // namespace

//==============================================================================
ParseResult parse (const juce::StringArray& arguments)
{
    ParseResult result;
    auto& options = result.options;
    juce::StringArray given;
    juce::String firstMeasurementOption;
    std::vector<Action> actions;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto name = arguments[i];
        juce::String value;
        // Only "--" options may carry "=value"; for "--type=JACK" the name becomes "--type" and
        // the value "JACK".
        const auto hasInlineValue = name.startsWith ("--") && name.containsChar ('=');

        if (hasInlineValue)
        {
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
        }

        const auto* option = findOption (name);

        // Values are consumed by the option before them, so a word without a leading "-" reaching
        // this point is an unexpected argument rather than an unknown option.
        if (option == nullptr)
            return failure ((name.startsWith ("-") ? "unknown option " : "unexpected argument ") + name.quoted());

        // A repeat is refused even when both occurrences give the same value, so no option
        // silently overrides another.
        if (given.contains (name))
            return failure (name + " is given twice");

        given.add (name);

        if (option->valueName == nullptr && hasInlineValue)
            return failure (name + " takes no value");

        if (option->valueName != nullptr && ! hasInlineValue)
        {
            // A device name never starts with "--": that is the next option, not a value.
            if (i + 1 >= arguments.size() || arguments[i + 1].startsWith ("--"))
                return failure (name + " needs a value (" + option->valueName + ")");

            // Consumes the next argument so the loop skips it; a value beginning with a single "-"
            // is accepted here and left to the option's own check.
            value = arguments[++i];
        }

        if (option->measurementOnly && firstMeasurementOption.isEmpty())
            firstMeasurementOption = name;

        // Actions are collected rather than acted on, so a --help later in the line still wins
        // over a --measure before it.
        if (option->action != Action::none)
        {
            actions.push_back (option->action);
            continue;
        }

        // failure builds a fresh result, so anything apply stored before it reported the problem
        // is discarded.
        if (const auto problem = option->apply (options, value); problem.isNotEmpty())
            return failure (name + " " + value.quoted() + ": " + problem);
    }

    // Help outranks version and both outrank the rest, and neither is checked against
    // measurement-only options, so "--help --rate 48000" still gives the help.
    for (const auto winner : { Action::help, Action::version })
    {
        if (std::find (actions.begin(), actions.end(), winner) != actions.end())
        {
            options.action = winner;
            return result;
        }
    }

    if (actions.empty())
        return failure ("nothing to do: give --measure or --list-devices (--help tells more)");

    if (actions.size() > 1)
        return failure ("--measure and --list-devices cannot be combined");

    options.action = actions.front();

    // A measurement-only option given with --list-devices is refused by name, e.g. "--rate applies
    // only to --measure".
    if (options.action != Action::measure && firstMeasurementOption.isNotEmpty())
        return failure (firstMeasurementOption + " applies only to --measure");

    return result;
}

juce::String helpText (int defaultSettleMs)
{
    juce::String text;
    text << "Usage: " << toolName << " --measure [OPTION]...\n"
         << "       " << toolName << " --list-devices [--type JACK|ALSA]\n"
         << "       " << toolName << " --help | --version\n"
         << "\n"
         << "Measures the round-trip latency of an audio interface without a window: plays a\n"
         << "12-pulse test pattern on every active output, records every active input, and\n"
         << "reports the lag of the strongest correlation in samples and milliseconds, judged\n"
         << "against the latency the driver reports.\n"
         << "\n"
         << "Options:\n";

    // Names and value names fill the first 22 columns and the help is wrapped to 79 - 22 = 57
    // characters, so a line stays within 79 when its left part fits its column.
    constexpr int helpColumn = 22, lineWidth = 79;

    for (const auto& option : optionDefinitions())
    {
        auto left = juce::String ("  ") + option.name;

        if (option.valueName != nullptr)
            left << " " << option.valueName;

        juce::String help (option.help);

        // The settle default comes from the caller, so it is added here instead of being written
        // into the table.
        if (juce::String (option.name) == "--settle")
            help << " By default " << defaultSettleMs << ", as the sweep.";

        auto lines = wrapped (help, lineWidth - helpColumn);

        // Continuation lines get an empty left part padded to the help column, so they line up
        // under the first.
        for (int i = 0; i < lines.size(); ++i)
            text << (i == 0 ? left : juce::String()).paddedRight (' ', helpColumn) << lines[i] << "\n";
    }

    text << "\n"
         << "Each measurement prints one line on standard output; progress and errors go to\n"
         << "standard error.\n"
         << "\n"
         << "Exit status:\n"
         << "  0    every measurement was valid\n"
         << "  1    a measurement was invalid\n"
         << "  2    a usage error, or a device that cannot be opened or does not offer the\n"
         << "       channels, rate or buffer size asked for\n"
         << "  130  stopped by SIGINT; 143 stopped by SIGTERM\n";
    return text;
}

juce::String versionText()
{
    return juce::String (toolName) + " " + AppInfo::version();
}

int exitStatusFor (const std::vector<RtlResult>& results)
{
    // No measurement at all counts as a failure, not as success.
    if (results.empty())
        return ExitStatus::someInvalid;

    for (const auto& result : results)
        if (! result.validMeasurement)
            return ExitStatus::someInvalid;

    return ExitStatus::allValid;
}

//==============================================================================
juce::String checkOffer (const DeviceOffer& offer, const Options& options)
{
    const auto checkChannels = [&offer] (const juce::BigInteger& asked, int available, const char* kind) -> juce::String
    {
        if (available <= 0)
            return "the " + offer.description + " has no " + kind + "s";

        // getHighestBit is the zero-based index of the highest channel asked for: asking for 1-4
        // (bit 3) on a device with 2 inputs gives "has 2 inputs, so it has no input 4". Lower
        // channels need no check of their own.
        if (asked.getHighestBit() >= available)
            return "the " + offer.description + " has " + juce::String (available) + " " + kind + (available == 1 ? "" : "s")
                   + ", so it has no " + kind + " " + juce::String (asked.getHighestBit() + 1);

        return {};
    };

    // The first problem found is returned, in the order inputs, outputs, rate, buffer.
    if (auto problem = checkChannels (options.inputChannels, offer.numInputs, "input"); problem.isNotEmpty())
        return problem;

    if (auto problem = checkChannels (options.outputChannels, offer.numOutputs, "output"); problem.isNotEmpty())
        return problem;

    // The asked rate is a whole number, compared as a double with the offered rates, so 44100
    // matches 44100.0 exactly.
    if (options.sampleRate.has_value() && ! offer.sampleRates.contains ((double) *options.sampleRate))
        return "the " + offer.description + " does not offer " + juce::String (*options.sampleRate) + " Hz; it offers "
               + (offer.sampleRates.isEmpty() ? juce::String ("no rate") : listText (offer.sampleRates) + " Hz");

    if (options.bufferSize.has_value() && ! offer.bufferSizes.contains (*options.bufferSize))
        return "the " + offer.description + " does not offer a buffer of " + juce::String (*options.bufferSize) + " samples; it offers "
               + (offer.bufferSizes.isEmpty() ? juce::String ("no buffer size") : listText (offer.bufferSizes) + " samples");

    return {};
}

juce::String checkRunning (const juce::String& description, const DeviceState& state, const Options& options)
{
    if (options.sampleRate.has_value() && state.sampleRate != (double) *options.sampleRate)
        return "the " + description + " runs at " + rateText (state.sampleRate) + " Hz, not at the " + juce::String (*options.sampleRate) + " Hz asked for";

    if (options.bufferSize.has_value() && state.bufferSize != *options.bufferSize)
        return "the " + description + " runs with a buffer of " + juce::String (state.bufferSize) + " samples, not the " + juce::String (*options.bufferSize) + " asked for";

    // Channels are compared as whole sets, so an extra active channel is as much a mismatch as a
    // missing one.
    if (state.activeInputs != options.inputChannels)
        return "the " + description + " runs with inputs " + channelNumbers (state.activeInputs).quoted() + ", not " + channelNumbers (options.inputChannels).quoted();

    if (state.activeOutputs != options.outputChannels)
        return "the " + description + " runs with outputs " + channelNumbers (state.activeOutputs).quoted() + ", not " + channelNumbers (options.outputChannels).quoted();

    return {};
}

DeviceChoice chooseDevice (const juce::String& typeName, bool isInput, const juce::StringArray& listedNames, int defaultIndex, const juce::String& askedName)
{
    const juce::String direction (isInput ? "input" : "output");

    if (listedNames.isEmpty())
        return { {}, typeName + " lists no " + direction + " device" };

    // With no name asked for, the default index is clamped into the list: -1 gives the first name,
    // an index past the end the last.
    if (askedName.isEmpty())
        return { listedNames[juce::jlimit (0, listedNames.size() - 1, defaultIndex)], {} };

    // The name must match exactly, case included, as --list-devices prints it.
    if (listedNames.contains (askedName))
        return { askedName, {} };

    juce::StringArray quoted;

    for (const auto& name : listedNames)
        quoted.add (name.quoted());

    // The error lists every device of that type and direction, quoted, so a name can be copied
    // from it.
    return { {}, "no " + typeName + " " + direction + " device is called " + askedName.quoted() + "; the " + typeName + " " + direction + " devices are " + quoted.joinIntoString (", ") };
}

//==============================================================================
juce::String deviceListText (const std::vector<ListedDeviceType>& types)
{
    juce::String text;

    for (const auto& type : types)
    {
        text << type.typeName << "\n";

        // A type without devices still gets its heading line, followed by this note.
        if (type.devices.empty())
            text << "  no devices\n";

        for (const auto& device : type.devices)
        {
            text << "  " << (device.isInput ? "input " : "output ") << device.name.quoted()
                 << (device.isDefault ? " (default)" : "") << ": ";

            if (device.channelNames.isEmpty())
                text << "no channels";
            else
                text << device.channelNames.size() << (device.channelNames.size() == 1 ? " channel (" : " channels (")
                     << device.channelNames.joinIntoString (", ") << ")";

            text << "; rates " << (device.sampleRates.isEmpty() ? juce::String ("none") : listText (device.sampleRates) + " Hz")
                 << "; buffer sizes " << (device.bufferSizes.isEmpty() ? juce::String ("none") : listText (device.bufferSizes)) << "\n";
        }
    }

    return text;
}

//==============================================================================
juce::String resultLine (const RtlResult& result)
{
    juce::String line ("measured ");

    if (result.validMeasurement)
        line << result.latencySamples << " samples (" << millisecondsText (result) << " ms)";
    else
        line << "--";

    line << ", reported " << reportedRoundTrip (result) << " samples"
         << ", " << rateText (result.sampleRateHz) << " Hz"
         << ", buffer " << result.bufferSizeSamples
         << ", return " << (result.returnLevelDb >= LevelNotMeasured::lowestShownReturnLevelDb ? levelText (result.returnLevelDb) : juce::String ("--"))
         << ", noise floor " << (result.noiseFloorDb > LevelNotMeasured::noiseFloorShownAboveDb ? levelText (result.noiseFloorDb) : juce::String ("--"))
         << ", " << (result.validMeasurement ? "valid" : "invalid");

    // Member pointers let one loop append the word of each set flag, in the order of this table.
    const struct
    {
        bool RtlResult::*flag;
        const char* word;
    } flags[] {
        { &RtlResult::suspectResult, "suspect" },
        { &RtlResult::xRunOccurred, "glitch" },
        { &RtlResult::deviceRestarted, "device restarted" },
        { &RtlResult::deviceStopped, "device stopped" },
        { &RtlResult::deviceError, "device error" },
    };

    for (const auto& flag : flags)
        if (result.*(flag.flag))
            line << ", " << flag.word;

    return line;
}

juce::String resultJson (const RtlResult& result, const SweepAnalysis::Details* details)
{
    juce::StringArray fields;

    // The archive's attributes come first under their own names, so the object carries the
    // archive's fields, with the derived ones after them.
    for (const auto& attribute : rtlArchiveAttributes (result))
        fields.add (jsonString (attribute.name) + ":" + jsonValue (attribute));

    const auto reported = reportedRoundTrip (result);
    // An invalid measurement gives an empty text, which fails isJsonNumber and becomes null, as a
    // non-finite figure does.
    const auto milliseconds = result.validMeasurement ? millisecondsText (result) : juce::String();
    fields.add ("\"latencyMs\":" + (isJsonNumber (milliseconds) ? milliseconds : juce::String ("null")));
    fields.add ("\"reportedRoundTripSamples\":" + juce::String (reported));
    // The subtraction is done in int64 so it cannot overflow int; 700 measured against 512
    // reported gives 188.
    fields.add ("\"unreportedLatencySamples\":" + (result.validMeasurement ? juce::String ((juce::int64) result.latencySamples - reported) : juce::String ("null")));

    juce::StringArray channels;

    // Without details the channels array, the flag and the window field still appear (empty,
    // false, null), so every object has the same keys.
    if (details != nullptr)
        for (const auto& channel : details->channels)
            channels.add (channelJson (channel));

    fields.add ("\"channels\":[" + channels.joinIntoString (",") + "]");
    fields.add ("\"wholeRecordingSearched\":" + juce::String (details != nullptr && details->wholeRecordingSearched ? "true" : "false"));
    fields.add ("\"returnBeyondWindow\":" + (details != nullptr && details->returnBeyondWindow.has_value() ? juce::String (*details->returnBeyondWindow) : juce::String ("null")));
    return "{" + fields.joinIntoString (",") + "}";
}

juce::String jsonString (const juce::String& text)
{
    juce::String escaped ("\"");
    // Room for the text and its two quotes; escapes can still make it grow.
    escaped.preallocateBytes (text.getNumBytesAsUTF8() + 2);

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        switch (c)
        {
            case '"':
                escaped << "\\\"";
                break;
            case '\\':
                escaped << "\\\\";
                break;
            case '\n':
                escaped << "\\n";
                break;
            case '\r':
                escaped << "\\r";
                break;
            case '\t':
                escaped << "\\t";
                break;
            default:
                if (c < 0x20)
                    escaped << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    escaped << juce::String::charToString (c);
                break;
        }
    }

    return escaped + "\"";
}

//==============================================================================
Sort rememberedSort (const juce::String& tableHeaderState, const juce::Array<RtlColumnDefinition>& columns)
{
    // What the table does at start without a saved layout.
    if (tableHeaderState.isEmpty())
        return { 0, false };

    // The layout's first tag alone, closed: it carries the sort; the columns inside it don't.
    auto firstTag = tableHeaderState.trimStart().upToFirstOccurrenceOf (">", false, false);

    // Only a plain TABLELAYOUT start tag is parsed; a text holding a declaration or an entity
    // reference gives the default Sort.
    if (! firstTag.startsWith ("<TABLELAYOUT") || firstTag.contains ("<?") || firstTag.containsChar ('&'))
        return {};

    // Closing the tag lets XmlDocument parse it alone, without the column elements or the end tag.
    if (! firstTag.endsWithChar ('/'))
        firstTag << "/";

    const auto tag = juce::XmlDocument::parse (firstTag + ">");

    if (tag == nullptr || ! tag->hasTagName ("TABLELAYOUT"))
        return {};

    const auto columnId = tag->getIntAttribute ("sortedCol");
    Sort sort;
    // A missing sortForwards counts as forwards.
    sort.forwards = tag->getBoolAttribute ("sortForwards", true);

    // sortedCol is a column id, and the result is that column's index in columns. An id no column
    // has leaves columnIndex at Sort's default; with repeated ids the last match wins.
    for (int i = 0; i < columns.size(); ++i)
        if (columns.getReference (i).id == columnId)
            sort.columnIndex = i;

    return sort;
}
} // namespace CommandLine
