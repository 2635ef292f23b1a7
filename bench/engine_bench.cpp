// The measurement engine's two costs, each set against the audio time it stands for:
//  - the analysis of a finished recording (calculateLatencySamples), as a share of the
//    measurement's own duration (target: under 1 %; searching the whole recording instead of
//    the window, with 2 and with 8 inputs: under 5 %);
//  - one audio callback block while a measurement records, as a share of the block's period
//    (target: under 1 % of a 64-sample block).
// The slip check inside the analysis is also timed alone, to set its share of the analysis.
// After the usual table a second one sets each time beside the audio time it stands for. A
// logger that drops every message is installed, so the figures are the analysis and not the
// writing of its log lines.

#include "SweepTester.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
struct NullLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

/** Just enough of a device for the engine: its inputs, two outputs and the reported latencies. */
class BenchDevice : public juce::AudioIODevice
{
public:
    BenchDevice (double rate, int blockSize, int inputLatency, int outputLatency, int numInputs)
        : juce::AudioIODevice ("Bench", "Bench"), sampleRate (rate), bufferSize (blockSize), inLatency (inputLatency), outLatency (outputLatency)
    {
        outputChannels.setRange (0, 2, true);
        inputChannels.setRange (0, numInputs, true);
    }

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }

    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;

        for (int ch = 0; ch < inputChannels.countNumberOfSetBits(); ++ch)
            names.add ("In " + juce::String (ch + 1));

        return names;
    }

    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { bufferSize }; }
    int getDefaultBufferSize() override { return bufferSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputChannels; }
    juce::BigInteger getActiveInputChannels() const override { return inputChannels; }
    int getOutputLatencyInSamples() override { return outLatency; }
    int getInputLatencyInSamples() override { return inLatency; }

private:
    double sampleRate;
    int bufferSize, inLatency, outLatency;
    juce::BigInteger outputChannels, inputChannels;
};

/** An engine started on a BenchDevice, with a software loop of the reported round trip into
    every input, each quieter than the one before. */
struct BenchEngine
{
    BenchEngine (double rate, bool extendedMode, int blockSize, int reportedRtl, int numInputs = 2)
        : device (rate, blockSize, reportedRtl / 3, reportedRtl - reportedRtl / 3, numInputs), inputs (numInputs, blockSize), outputs (2, blockSize), delayLine ((size_t) (reportedRtl + blockSize), 0.0f)
    {
        engine.setExtendedMode (extendedMode);
        engine.audioDeviceAboutToStart (&device);
        testLength = SweepAnalysis::testLengthFor (rate, extendedMode, 200);
    }

    ~BenchEngine() { engine.audioDeviceStopped(); }

    void callback()
    {
        engine.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), inputs.getNumChannels(), outputs.getArrayOfWritePointers(), 2, outputs.getNumSamples(), {});
    }

    /** Plays a whole measurement through the loop, so the recording holds a clean return. */
    void record()
    {
        engine.startMeasurement();
        const auto blockSize = outputs.getNumSamples();
        const auto delay = (juce::int64) delayLine.size() - blockSize;
        juce::int64 time = 0;

        for (; time < testLength; time += blockSize)
        {
            for (int j = 0; j < blockSize; ++j)
            {
                const auto source = time + j - delay;
                const auto value = source >= 0 ? delayLine[(size_t) (source % (juce::int64) delayLine.size())] : 0.0f;
                for (int ch = 0; ch < inputs.getNumChannels(); ++ch)
                    inputs.setSample (ch, j, value / (float) (ch + 1));
            }

            callback();

            for (int j = 0; j < blockSize; ++j)
                delayLine[(size_t) ((time + j) % (juce::int64) delayLine.size())] = outputs.getSample (0, j);
        }
    }

    juce::AudioDeviceManager manager;
    SweepTester engine { manager };
    BenchDevice device;
    juce::AudioBuffer<float> inputs, outputs;
    std::vector<float> delayLine;
    int testLength = 0;
};

/** The audio time a benchmark stands for, read back by the reporter below. */
constexpr const char* audioSecondsCounter = "audio_s";

/** Prints, after the usual table, each time per call beside the audio time it stands for. */
class AudioShareReporter : public benchmark::ConsoleReporter
{
public:
    // Plain columns: the output goes into a report file, where colour codes are noise.
    AudioShareReporter()
        : benchmark::ConsoleReporter (OO_Tabular) {}

    void ReportRuns (const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            const auto audio = run.counters.find (audioSecondsCounter);

            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0 || audio == run.counters.end())
                continue;

            rows.push_back ({ run.benchmark_name(), run.real_accumulated_time / (double) run.iterations, audio->second.value });
        }
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        std::printf ("\n%-36s %14s %16s %10s\n", "Against audio time", "time per call", "audio time", "share");

        for (const auto& row : rows)
            std::printf ("%-36s %11.3f us %13.3f ms %9.4f %%\n", row.name.c_str(), row.seconds * 1.0e6, row.audioSeconds * 1.0e3, 100.0 * row.seconds / row.audioSeconds);
    }

private:
    struct Row
    {
        std::string name;
        double seconds, audioSeconds;
    };

    std::vector<Row> rows;
};

/** Times the analysis of the recorded loop; a figure other than the loop's fails the benchmark. */
void timeAnalysis (benchmark::State& state, BenchEngine& bench, int expectedLatency, double rate)
{
    int latency = 0;

    for (auto _ : state)
    {
        const auto result = bench.engine.calculateLatencySamples();
        benchmark::DoNotOptimize (result);
        latency = result.latencySamples;
    }

    if (latency != expectedLatency)
        state.SkipWithError ("the analysis did not find the loop");

    // The measurement lasts as long as its recording.
    state.counters[audioSecondsCounter] = bench.testLength / rate;
}

void analysis (benchmark::State& state, double rate, bool extendedMode, int reportedRtl)
{
    BenchEngine bench (rate, extendedMode, 256, reportedRtl);
    bench.record();
    timeAnalysis (state, bench, reportedRtl, rate);
    state.counters["lags"] = (double) std::min (200 + 5 * reportedRtl + 1, bench.testLength - bench.testLength / 4 + 1);
}

/** The same analysis over the whole recording instead of the window the reported latency gives. */
void wholeRecordingAnalysis (benchmark::State& state, double rate, bool extendedMode, int reportedRtl, int numInputs)
{
    BenchEngine bench (rate, extendedMode, 256, reportedRtl, numInputs);
    bench.engine.setSearchWholeRecording (true);
    bench.record();
    timeAnalysis (state, bench, reportedRtl, rate);
    state.counters["lags"] = (double) (bench.testLength - bench.testLength / 4 + 1);
    state.counters["inputs"] = numInputs;
}

/** The check for a slip inside the returned pattern alone, on a clean return: the part of the
    analysis above that it costs. */
void slipCheck (benchmark::State& state, double rate, bool extendedMode, int reportedRtl)
{
    const SweepAnalysis::Constants constants;
    const auto testLength = SweepAnalysis::testLengthFor (rate, extendedMode, constants.testPatternLength);
    const auto patternStart = SweepAnalysis::testPatternStartFor (testLength);
    std::vector<float> signal ((size_t) testLength, 0.0f), recording ((size_t) testLength, 0.0f);
    SweepAnalysis::writeTestPattern (signal.data(), testLength, patternStart, constants.testPatternSegments, constants.testPatternLength, SweepAnalysis::patternAmplitude (constants.testLevelDb));

    for (int t = 0; t + reportedRtl < testLength; ++t)
        recording[(size_t) (t + reportedRtl)] = signal[(size_t) t];

    bool found = false;

    for (auto _ : state)
    {
        const auto slip = SlipDetection::findSlip (signal.data() + patternStart, constants.testPatternLength, constants.testPatternSegments, recording.data(), testLength, patternStart, reportedRtl, 1.0e-6f);
        benchmark::DoNotOptimize (slip);
        found = slip.has_value();
    }

    if (found)
        state.SkipWithError ("a slip was found in a clean return");

    state.counters[audioSecondsCounter] = testLength / rate;
}

void callbackBlock (benchmark::State& state, int blockSize)
{
    constexpr double rate = 48000.0;
    BenchEngine bench (rate, true, blockSize, 768);
    juce::Random random (1);

    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < blockSize; ++j)
            bench.inputs.setSample (ch, j, random.nextFloat() - 0.5f);

    // Every block records and plays: the measurement is restarted before the recording is full.
    const auto blocksPerMeasurement = bench.testLength / blockSize;
    bench.engine.startMeasurement();
    int blocks = 0;

    for (auto _ : state)
    {
        bench.callback();

        if (++blocks == blocksPerMeasurement)
        {
            state.PauseTiming();
            bench.engine.startMeasurement();
            blocks = 0;
            state.ResumeTiming();
        }
    }

    state.counters[audioSecondsCounter] = blockSize / rate;
}
} // namespace

BENCHMARK_CAPTURE (analysis, 48k_normal_rtl768, 48000.0, false, 768)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (analysis, 48k_normal_rtl8192, 48000.0, false, 8192)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (analysis, 96k_extended_rtl1536, 96000.0, true, 1536)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (analysis, 96k_extended_rtl8192, 96000.0, true, 8192)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (wholeRecordingAnalysis, 96k_normal_2in, 96000.0, false, 1536, 2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (wholeRecordingAnalysis, 96k_normal_8in, 96000.0, false, 1536, 8)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (wholeRecordingAnalysis, 96k_extended_2in, 96000.0, true, 1536, 2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (wholeRecordingAnalysis, 96k_extended_8in, 96000.0, true, 1536, 8)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slipCheck, 48k_normal_rtl768, 48000.0, false, 768)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (slipCheck, 96k_extended_rtl8192, 96000.0, true, 8192)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (callbackBlock, 64_samples_2in_2out, 64)->Unit (benchmark::kNanosecond);
BENCHMARK_CAPTURE (callbackBlock, 256_samples_2in_2out, 256)->Unit (benchmark::kNanosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the engine's timer needs a message manager
    NullLogger nullLogger;
    juce::Logger::setCurrentLogger (&nullLogger);

    benchmark::Initialize (&argc, argv);
    AudioShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
