/*
 * Tests the engine by calling its device callbacks straight from the test thread, with no audio
 * thread. EngineWithoutDevice opens a fake device and tells the engine it started; each runBlock
 * then fills the inputs from a software loopback, runs the engine's callback and feeds the first
 * output back into the loop. A parameterised test checks that the measured delay equals the loop
 * delay for block sizes from 1 to 4096 samples and one to three inputs, and that the engine goes
 * silent once its recording is full. Other tests cover silence when idle, extra or missing
 * channels, the configuration taken from the device, and how a missing xrun count at the start
 * marks the result.
 */
#include "CapturedLog.h"
#include "EngineWatch.h"
#include "FakeAudioDeviceType.h"
#include "SweepTester.h"
#include "SyntheticMeasurement.h"

#include <gtest/gtest.h>

namespace
{
/** The engine driven directly through its device callbacks, with no device thread: the test
    plays the device, passing each block through a software loop of known delay. */
class EngineWithoutDevice
{
public:
    // The device reports blockSize of input latency and extraDelay of output latency, and the loop
    // is prepared with their sum, blockSize + extraDelay, which is the latency the tests expect to
    // measure.
    EngineWithoutDevice (int numInputs, int numOutputs, int blockSize, int extraDelay)
        : device ("Fake Audio", settingsFor (blockSize, extraDelay)), inputs (numInputs, blockSize), outputs (numOutputs, blockSize)
    {
        juce::BigInteger inputChannels, outputChannels;
        inputChannels.setRange (0, numInputs, true);
        outputChannels.setRange (0, numOutputs, true);
        device.open (inputChannels, outputChannels, 48000.0, blockSize);
        // The device is opened first, so it already has these channels, this rate and this block
        // size when the engine is told it starts.
        engine.audioDeviceAboutToStart (&device);

        loop.prepare (blockSize, blockSize + extraDelay, 1.0f);
    }

    ~EngineWithoutDevice()
    {
        engine.audioDeviceStopped();
    }

    /** One block: inputs from the loop, the engine's callback, its first output into the loop. */
    void runBlock()
    {
        // The inputs are filled before the engine writes this block's output, so what comes back
        // can hold only output from earlier blocks.
        loop.readInputs (inputs.getArrayOfWritePointers(), inputs.getNumChannels(), inputs.getNumSamples());
        callEngine();
        loop.writeOutput (outputs.getReadPointer (0), outputs.getNumSamples());
        // played keeps every output-0 sample across all blocks, for comparison with the test
        // signal.
        played.insert (played.end(), outputs.getReadPointer (0), outputs.getReadPointer (0) + outputs.getNumSamples());
    }

    void callEngine()
    {
        engine.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), inputs.getNumChannels(), outputs.getArrayOfWritePointers(), outputs.getNumChannels(), outputs.getNumSamples(), {});
    }

    static rig::FakeDeviceSettings settingsFor (int blockSize, int extraDelay)
    {
        rig::FakeDeviceSettings settings;
        settings.bufferSizes = { blockSize };
        settings.reportedInputLatency = blockSize;
        settings.reportedOutputLatency = extraDelay;
        return settings;
    }

    rig::CapturedLog log;
    juce::AudioDeviceManager manager;
    SweepTester engine { manager };
    rig::FakeAudioDevice device;
    juce::AudioBuffer<float> inputs, outputs;
    rig::LoopbackLine loop;
    std::vector<float> played;
};

struct BlockCase
{
    int blockSize;
    int numInputs;
};

// Gives gtest a readable description of each case in its failure messages.
void PrintTo (const BlockCase& c, std::ostream* os) { *os << c.blockSize << "-sample blocks, " << c.numInputs << " inputs"; }

class EngineCallbackLoopback : public testing::TestWithParam<BlockCase>
{
};

TEST_P (EngineCallbackLoopback, MeasuresTheLoopExactlyWhateverTheBlockSize)
{
    const auto& c = GetParam();
    // With 1-sample blocks the expected latency is 1 + 37 = 38; with 4096-sample blocks it is
    // 4133.
    constexpr int extraDelay = 37;
    EngineWithoutDevice rig (c.numInputs, 2, c.blockSize, extraDelay);

    // Each input louder than the one before, so the last one recorded must win.
    std::vector<float> gains;

    // Three inputs get gains of 0.5, 0.7 and 0.9.
    for (int i = 0; i < c.numInputs; ++i)
        gains.push_back (0.5f + 0.2f * (float) i);

    rig.loop.setInputGains (gains);
    rig.engine.startMeasurement();
    ASSERT_TRUE (rig.engine.isTestRunning());

    const SyntheticMeasurement expected;

    // The last block may run past testLength; those extra samples must be silent, as checked
    // below.
    while ((int) rig.played.size() < expected.testLength)
        rig.runBlock();

    const auto result = rig.engine.calculateLatencySamples();

    EXPECT_EQ (result.latencySamples, c.blockSize + extraDelay);
    EXPECT_TRUE (result.validMeasurement);
    EXPECT_FALSE (result.suspectResult);
    EXPECT_EQ (result.numInputs, c.numInputs);
    EXPECT_EQ (result.numOutputs, 2);
    EXPECT_EQ (result.activeInput, "Fake In " + juce::String (c.numInputs));
    // The correlation factor scales with the winning input's gain: with three inputs it is about
    // 50.12 × 0.9 ≈ 45.11.
    EXPECT_NEAR (result.correlationFactor, 50.12f * gains.back(), 0.02f);

    for (int ch = 0; ch < c.numInputs; ++ch)
        EXPECT_TRUE (rig.log.contains ("RTL Measurement: Ch = " + juce::String (ch) + ", measured RTL = "
                                       + juce::String (c.blockSize + extraDelay)))
            << "input " << ch << " was not recorded into its own channel";

    // Every output played the test signal, sample for sample.
    const auto* signal = expected.signal.getReadPointer (0);
    EXPECT_TRUE (std::equal (signal, signal + expected.testLength, rig.played.begin()));
    EXPECT_TRUE (std::all_of (rig.played.begin() + expected.testLength, rig.played.end(), [] (float v)
                              { return v == 0.0f; }));
    // Only output 0 goes into the loop, so output 1 is checked through the last sample of the
    // final block, which must equal output 0's.
    EXPECT_EQ (rig.outputs.getReadPointer (1)[rig.outputs.getNumSamples() - 1], rig.outputs.getReadPointer (0)[rig.outputs.getNumSamples() - 1]);

    // Once the recording is full: silence out, nothing more recorded.
    for (int ch = 0; ch < rig.inputs.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (rig.inputs.getWritePointer (ch), 0.9f, rig.inputs.getNumSamples());

    for (int ch = 0; ch < rig.outputs.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (rig.outputs.getWritePointer (ch), 0.5f, rig.outputs.getNumSamples());

    // One more callback after the recording is full, with inputs and outputs prefilled so that any
    // pass-through would show.
    rig.callEngine();

    for (int ch = 0; ch < rig.outputs.getNumChannels(); ++ch)
        EXPECT_EQ (rig.outputs.getMagnitude (ch, 0, rig.outputs.getNumSamples()), 0.0f);

    // Unchanged figures show the block of 0.9 input was not added to the recording.
    const auto after = rig.engine.calculateLatencySamples();
    EXPECT_EQ (after.latencySamples, result.latencySamples);
    EXPECT_EQ (after.returnLevelDb, result.returnLevelDb);
    EXPECT_EQ (after.noiseFloorDb, result.noiseFloorDb);
    EXPECT_EQ (after.correlationFactor, result.correlationFactor);
}

INSTANTIATE_TEST_SUITE_P (
    BlockSizesAndInputs,
    EngineCallbackLoopback,
    testing::Values (BlockCase { 1, 1 }, BlockCase { 7, 2 }, BlockCase { 64, 3 }, BlockCase { 333, 1 }, BlockCase { 333, 3 }, BlockCase { 4096, 2 }, BlockCase { 4096, 3 }),
    [] (const testing::TestParamInfo<BlockCase>& info)
    {
        // Names each case like Block333Inputs3.
        return "Block" + std::to_string (info.param.blockSize) + "Inputs" + std::to_string (info.param.numInputs);
    });

TEST (EngineCallback, OutputsSilenceWhileNoMeasurementRuns)
{
    // No measurement is started here.
    EngineWithoutDevice rig (2, 2, 64, 0);

    for (int ch = 0; ch < 2; ++ch)
    {
        juce::FloatVectorOperations::fill (rig.inputs.getWritePointer (ch), 0.7f, 64);
        juce::FloatVectorOperations::fill (rig.outputs.getWritePointer (ch), 0.3f, 64);
    }

    rig.callEngine();

    // Output 0 was prefilled with 0.3, so zero magnitude means the engine wrote silence over it.
    EXPECT_EQ (rig.outputs.getMagnitude (0, 64), 0.0f);
    EXPECT_FALSE (rig.engine.isTestRunning());
}

TEST (EngineCallback, SkipsMissingChannelsAndExtraInputs)
{
    EngineWithoutDevice rig (1, 1, 64, 0);
    rig.engine.startMeasurement();

    // The device delivers two inputs (one more than the engine knows of) and a missing output.
    // The known input carries a steady -40 dB, the extra one a loud -1 dB: only the first may
    // reach the recording.
    juce::AudioBuffer<float> inputs (2, 64);
    juce::FloatVectorOperations::fill (inputs.getWritePointer (0), 0.01f, 64);
    juce::FloatVectorOperations::fill (inputs.getWritePointer (1), 0.9f, 64);
    // A null pointer stands for the output channel the device fails to deliver, and it is passed
    // to every callback below.
    float* outputs[] = { nullptr };

    // 400 blocks of 64 samples give 25600 samples of the steady level.
    for (int block = 0; block < 400; ++block)
        rig.engine.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), 2, outputs, 1, 64, {});

    const auto result = rig.engine.calculateLatencySamples();
    EXPECT_EQ (result.latencySamples, -1) << "a steady input has no lag that stands out";
    // 20·log10(0.01) = -40 dB, so the floor matches input 0 and shows the 0.9 channel was left
    // out.
    EXPECT_NEAR (result.noiseFloorDb, -40.0f, 0.01f) << "the level of the known input alone";
}

TEST (EngineCallback, ConfigurationComesFromTheStartedDevice)
{
    EngineWithoutDevice rig (2, 1, 128, 10);
    // These are set after the engine was told the device started, yet the configuration shows 111
    // and 222 rather than the 128 and 10 from the settings, so the latencies are read when the
    // configuration is asked for.
    rig.device.setReportedLatencies (111, 222);

    const auto before = juce::Time::getCurrentTime();
    const auto configuration = rig.engine.getConfiguration();

    EXPECT_EQ (configuration.deviceTypeName, "Fake Audio");
    EXPECT_EQ (configuration.deviceName, "Fake Loopback");
    EXPECT_EQ (configuration.sampleRateHz, 48000.0);
    EXPECT_EQ (configuration.bufferSizeSamples, 128);
    EXPECT_EQ (configuration.deviceInputLatencySamples, 111);
    EXPECT_EQ (configuration.deviceOutputLatencySamples, 222);
    EXPECT_EQ (configuration.bitDepth, 32);
    EXPECT_EQ (configuration.numInputs, 2);
    EXPECT_EQ (configuration.numOutputs, 1);
    EXPECT_GE (configuration.dateTime.toMilliseconds(), before.toMilliseconds() - 1);
    // No measurement has run, so no latency and no active input are reported yet.
    EXPECT_EQ (configuration.latencySamples, -1);
    EXPECT_EQ (configuration.activeInput, "N/A");
    EXPECT_EQ (configuration.coreAudioDeviceInputLatency, 0);

    // Once the device has stopped the engine no longer trusts the pointer.
    rig.engine.audioDeviceStopped();
    // After the stop the device name is empty, while the sample rate and input count remain from
    // the start.
    const auto afterStop = rig.engine.getConfiguration();
    EXPECT_EQ (afterStop.deviceName, "");
    EXPECT_EQ (afterStop.sampleRateHz, 48000.0);
    EXPECT_EQ (afterStop.numInputs, 2);
}

//==============================================================================
struct XrunCountCase
{
    const char* name;
    bool deviceKnownAtStart;
    bool xRunOccurred;
};

void PrintTo (const XrunCountCase& c, std::ostream* os) { *os << c.name; }

class XrunCountAtStart : public testing::TestWithParam<XrunCountCase>
{
};

// Without a device at the start no xrun count can be taken, and nothing then shows that the
// recording ran without a gap: the result counts as having had one.
TEST_P (XrunCountAtStart, MissingCountCountsAsAnXrun)
{
    const auto& c = GetParam();
    constexpr int blockSize = 64, extraDelay = 37; // inside the window of a device reporting nothing
    EngineWithoutDevice rig (1, 1, blockSize, extraDelay);
    // Collects the results the engine hands out; they are awaited through the message loop below,
    // for up to 5 seconds.
    rig::ResultCollector collector (rig.engine);

    if (! c.deviceKnownAtStart)
        rig.engine.audioDeviceStopped(); // the engine lets go of the device; blocks keep coming

    rig.engine.startMeasurement();
    const SyntheticMeasurement expected;

    while ((int) rig.played.size() < expected.testLength)
        rig.runBlock();

    ASSERT_TRUE (rig::runMessageLoopUntil ([&]
                                           { return ! collector.results.empty(); },
                                           5000));
    const auto& result = collector.results.front();

    // In both cases the log shows the loop measured at 64 + 37 = 101 samples; only the result's
    // validity depends on the xrun count.
    EXPECT_TRUE (rig.log.contains ("RTL Measurement: Ch = 0, measured RTL = " + juce::String (blockSize + extraDelay)))
        << rig.log.lines().joinIntoString ("\n");
    EXPECT_EQ (result.xRunOccurred, c.xRunOccurred);
    EXPECT_EQ (result.validMeasurement, ! c.xRunOccurred);
    // Without a count the result is marked invalid and gives -1 instead of 101.
    EXPECT_EQ (result.latencySamples, c.xRunOccurred ? -1 : blockSize + extraDelay);
}

// DeviceKnown expects no xrun, while NoDevice, with the device released before the start, expects
// one.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    XrunCountAtStart,
    testing::Values (XrunCountCase { "DeviceKnown", true, false }, XrunCountCase { "NoDevice", false, true }),
    [] (const testing::TestParamInfo<XrunCountCase>& info)
    { return std::string (info.param.name); });
} // namespace
