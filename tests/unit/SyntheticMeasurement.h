#pragma once

#include "SweepAnalysis.h"

/** A test signal as the engine builds it and a recording to fill by hand: returns of the
    signal at a chosen delay and gain, and noise. */
struct SyntheticMeasurement
{
    explicit SyntheticMeasurement (double sampleRate = 48000.0, bool extendedMode = false, int numChannels = 1)
    {
        testLength = SweepAnalysis::testLengthFor (sampleRate, extendedMode, constants.testPatternLength);
        patternStart = SweepAnalysis::testPatternStartFor (testLength);
        signal.setSize (1, testLength);
        signal.clear();
        SweepAnalysis::writeTestPattern (signal.getWritePointer (0), testLength, patternStart, constants.testPatternSegments, constants.testPatternLength, SweepAnalysis::patternAmplitude (constants.testLevelDb));
        recording.setSize (numChannels, testLength);
        recording.clear();
        extended = extendedMode;
    }

    /** Adds the signal to a channel, delayed by `delay` samples (negative: earlier) and scaled. */
    void addReturn (int channel, int delay, float gain = 1.0f)
    {
        auto* out = recording.getWritePointer (channel);
        const auto* in = signal.getReadPointer (0);

        for (int t = 0; t < testLength; ++t)
            if (t + delay >= 0 && t + delay < testLength)
                out[t + delay] += gain * in[t];
    }

    /** Adds the signal delayed by `delay`, through a loop that drops (direction −1) or repeats
        (+1) one sample once it has passed `slipAt` samples of the test signal: from there on
        the return comes one sample earlier or later. */
    void addSlippedReturn (int channel, int delay, int slipAt, int direction, float gain = 1.0f)
    {
        auto* out = recording.getWritePointer (channel);
        const auto* in = signal.getReadPointer (0);

        for (int u = 0; u < testLength; ++u)
        {
            // Output sample u carries input sample u - delay before the slip, one further on
            // (dropped) or one back (repeated) after it.
            auto source = u - delay;

            if (source >= slipAt)
                source -= direction;

            if (source >= 0 && source < testLength)
                out[u] += gain * in[source];
        }
    }

    /** Uniform noise of the given RMS level on every channel, from a fixed seed. */
    void addNoise (float rmsDb, juce::int64 seed)
    {
        juce::Random random (seed);
        const auto peak = juce::Decibels::decibelsToGain (rmsDb) * std::sqrt (3.0f);

        for (int c = 0; c < recording.getNumChannels(); ++c)
            for (int t = 0; t < testLength; ++t)
                recording.getWritePointer (c)[t] += peak * (2.0f * random.nextFloat() - 1.0f);
    }

    struct Device
    {
        int inputLatency = 256;
        int outputLatency = 512;
        bool xRunOccurred = false;
        juce::BigInteger activeInputs;
        juce::StringArray inputNames;
    };

    RtlResult detect (const Device& device, SweepAnalysis::Details* detailsOut = nullptr) const
    {
        RtlResult configuration;
        configuration.deviceInputLatencySamples = device.inputLatency;
        configuration.deviceOutputLatencySamples = device.outputLatency;

        SweepAnalysis::Recording input (signal, recording);
        input.testPatternStart = patternStart;
        input.testLength = testLength;
        input.xRunOccurred = device.xRunOccurred;
        input.extendedMode = extended;
        input.activeInputChannels = device.activeInputs;
        input.inputChannelNames = device.inputNames;
        input.searchWholeRecording = searchWholeRecording;
        return SweepAnalysis::detectLatency (configuration, input, constants, detailsOut);
    }

    RtlResult detect (int reportedInput = 256, int reportedOutput = 512) const
    {
        Device device;
        device.inputLatency = reportedInput;
        device.outputLatency = reportedOutput;
        return detect (device);
    }

    SweepAnalysis::Constants constants;
    int testLength = 0;
    int patternStart = 0;
    bool extended = false;
    bool searchWholeRecording = false;
    juce::AudioBuffer<float> signal, recording;
};
