#pragma once

#include "RtlTypes.h"
#include "SweepAnalysis.h"

#include <optional>
#include <vector>

/** The pure parts of the command-line tool: reading its arguments, judging what a device offers
    against what was asked, and every text it prints. Nothing here opens a device or a file or
    reads the clock, so all of it can be checked on plain values. */
namespace CommandLine
{
inline constexpr const char* toolName = "quorvel-cli";

enum class Action
{
    none,
    measure,
    listDevices,
    help,
    version
};

/** What the arguments ask for. */
struct Options
{
    Action action = Action::none;

    /** "JACK" or "ALSA"; empty: JACK when a server answers, else ALSA. */
    juce::String deviceType;

    /** Device names as the framework lists them; empty: the type's default device. */
    juce::String outputDevice, inputDevice;

    /** The active channels, bit 0 for channel 1: by default one input and one output, as the
        window's first start has them. */
    juce::BigInteger inputChannels { 1 }, outputChannels { 1 };

    std::optional<int> sampleRate;
    std::optional<int> bufferSize;
    int repeat = 1;
    bool reopen = false;
    bool extended = false;
    bool wholeRecording = false;

    /** Device time the device runs after opening before a measurement; none: the sweep's. */
    std::optional<int> settleMs;

    bool json = false;
    bool save = false;
    bool verbose = false;
};

struct ParseResult
{
    Options options;

    /** Why the arguments cannot be used; empty when they can. */
    juce::String error;
};

/** Reads the arguments after the program's name. "--name value" and "--name=value" both work;
    --help and --version win over everything else that parses. */
ParseResult parse (const juce::StringArray& arguments);

/** The text of --help, naming the sweep's settle time as the default. */
juce::String helpText (int defaultSettleMs);

/** The text of --version: the tool's name and the program's version. */
juce::String versionText();

//==============================================================================
namespace ExitStatus
{
    inline constexpr int allValid = 0;
    inline constexpr int someInvalid = 1;

    /** A usage error, or a device that cannot be opened or does not run as asked. */
    inline constexpr int cannotMeasure = 2;

    /** The shell's convention for a program ended by a signal. */
    inline constexpr int forSignal (int signalNumber) { return 128 + signalNumber; }
} // namespace ExitStatus

/** allValid when there are results and all of them are valid, else someInvalid. */
int exitStatusFor (const std::vector<RtlResult>& results);

//==============================================================================
/** What a device offers, as it lists it before it is opened. */
struct DeviceOffer
{
    /** How messages name the device, e.g. JACK device "system". */
    juce::String description;
    int numInputs = 0;
    int numOutputs = 0;
    juce::Array<double> sampleRates;
    juce::Array<int> bufferSizes;
};

/** Why the device cannot run as asked (channels, rate, buffer), or empty. */
juce::String checkOffer (const DeviceOffer& offer, const Options& options);

/** What an opened device runs at. */
struct DeviceState
{
    double sampleRate = 0.0;
    int bufferSize = 0;
    juce::BigInteger activeInputs, activeOutputs;
};

/** Why the opened device does not run as asked, or empty: the framework quietly takes the
    nearest rate and size it can get. */
juce::String checkRunning (const juce::String& description, const DeviceState& state, const Options& options);

/** The device name to open in one direction: the asked one when listed, else the default. */
struct DeviceChoice
{
    juce::String name;
    juce::String error;
};

DeviceChoice chooseDevice (const juce::String& typeName, bool isInput, const juce::StringArray& listedNames, int defaultIndex, const juce::String& askedName);

//==============================================================================
/** One device in the output of --list-devices. */
struct ListedDevice
{
    juce::String name;
    bool isInput = false;
    bool isDefault = false;
    juce::StringArray channelNames;
    juce::Array<double> sampleRates;
    juce::Array<int> bufferSizes;
};

struct ListedDeviceType
{
    juce::String typeName;
    std::vector<ListedDevice> devices;
};

juce::String deviceListText (const std::vector<ListedDeviceType>& types);

//==============================================================================
/** The text line of one measurement: measured and reported round trip, rate, buffer, levels,
    and the judgement with its flags. */
juce::String resultLine (const RtlResult& result);

/** The JSON line of one measurement: every archive attribute under its own name, typed; the
    measured milliseconds; the part of a valid figure the driver does not report; and what the
    analysis found per recorded channel (details may be null: nothing was analysed). */
juce::String resultJson (const RtlResult& result, const SweepAnalysis::Details* details);

/** A JSON string literal, quotes included. */
juce::String jsonString (const juce::String& text);

//==============================================================================
/** A sort of the results table: a column index and a direction. */
struct Sort
{
    int columnIndex = -1;
    bool forwards = true;
};

/** The sort the window's table header shows for a saved layout: the header's own sorted
    column and direction, or the newest date first when no layout was saved. A column the
    table does not have gives index -1: no sort. Only the layout's first tag is read, so no
    text in a hand-edited archive can reach the XML reader's weak spots. */
Sort rememberedSort (const juce::String& tableHeaderState, const juce::Array<RtlColumnDefinition>& columns);
} // namespace CommandLine
