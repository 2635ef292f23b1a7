/*
 * Builds a synthetic but plausible result row for the benchmarks from a seeded generator, so the
 * same seed and indexes give the same table.
 */
#pragma once

#include "RtlTypes.h"

#include <random>

/** A plausible result for row `index` of a generated table: every field set, a third with notes. */
inline RtlResult generatedResult (std::mt19937& random, int index)
{
    static const char* const types[] { "ALSA", "JACK" };
    static const char* const devices[] { "system", "Scarlett 2i2 USB", "hw:1,0", "UMC204HD 192k", "Built-in Audio Analog Stereo" };
    static const double rates[] { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    static const int buffers[] { 64, 128, 256, 512, 1024 };

    RtlResult r;
    /* Rows are 61013 ms apart, so the time rises with the index; for example, index 2 lies 122026
       ms after the base time. */
    r.dateTime = juce::Time (1683183907123LL + (juce::int64) index * 61013);
    r.deviceTypeName = types[random() % 2];
    r.deviceName = devices[random() % 5];
    r.sampleRateHz = rates[random() % 5];
    r.bufferSizeSamples = buffers[random() % 5];
    r.deviceInputLatencySamples = r.bufferSizeSamples;
    r.deviceOutputLatencySamples = 2 * r.bufferSizeSamples;
    r.validMeasurement = random() % 10 != 0;
    /* The generator is drawn here only for valid rows, so every later draw depends on earlier
       validity. */
    r.latencySamples = r.validMeasurement ? (int) (random() % 4000) : -1;
    r.returnLevelDb = -(float) (random() % 4000) / 100.0f;
    /* Ranges from -60.00 down to -109.99 dB. */
    r.noiseFloorDb = -60.0f - (float) (random() % 5000) / 100.0f;
    r.correlationFactor = (float) (random() % 100000) / 100000.0f;
    r.suspectResult = random() % 7 == 0;
    r.numInputs = 2;
    r.numOutputs = 2;
    r.activeInput = "in_" + juce::String (1 + random() % 2);
    r.bitDepth = 32;
    r.notes = random() % 3 == 0 ? juce::String ("loop cable, run ") + juce::String (index) : juce::String();
    return r;
}
