/*
 * Checks the copy of audio the engine keeps with each measurement's details. The test plays the
 * engine through a software loop that feeds each block of output back to both inputs after a
 * chosen delay, and it drives the engine's timer after every block until the measurement ends.
 * Each test then compares the recorded channels and the test signal in the returned details with
 * the samples actually played, sample for sample. The tests also show that an earlier copy
 * outlives a later measurement, and that the whole-recording search setting applies only from the
 * next start.
 */
#include "CapturedLog.h"
#include "SweepTester.h"

#include <gtest/gtest.h>

namespace
{
/** Enough of a device for the engine: its rate, two inputs, one output, reported latencies. */
class LoopDevice : public juce::AudioIODevice
{
public:
    // Marks inputs 0 and 1 and output 0 active, matching the two input names and one output name
    // the device lists.
    LoopDevice()
        : juce::AudioIODevice ("Loop", "Loop")
    {
        inputs.setRange (0, 2, true);
        outputs.setBit (0);
    }

    juce::StringArray getOutputChannelNames() override { return { "Out 1" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 8000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 100 }; }
    int getDefaultBufferSize() override { return 100; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 100; }
    double getCurrentSampleRate() override { return 8000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 20; }
    int getInputLatencyInSamples() override { return 10; }

private:
    juce::BigInteger inputs, outputs;
};

/** An engine on a LoopDevice whose inputs return the output `delay` samples later, the
    second input at half the level; blocks of an uneven size. */
class SweepAudioCopy : public testing::Test
{
protected:
    // The engine is told the device started before any test calls measure, and it is told the
    // device stopped in the destructor body, while the device member still exists.
    SweepAudioCopy() { engine.audioDeviceAboutToStart (&device); }
    ~SweepAudioCopy() override { engine.audioDeviceStopped(); }

    /** Plays one whole measurement through the loop and lets the timer end it. */
    std::shared_ptr<const SweepAnalysis::Details> measure (int delay, const std::function<void()>& duringMeasurement = {})
    {
        // played is cleared only after the start, so it holds just this measurement's output and
        // the lookups below index it from zero.
        engine.startMeasurement();
        played.clear();
        juce::AudioBuffer<float> in (2, blockSize), out (1, blockSize);

        // Stops once the engine reports the measurement over; the 10000-block cap ends the loop if
        // it never does.
        for (int block = 0; engine.isTestRunning() && block < 10000; ++block)
        {
            for (int j = 0; j < blockSize; ++j)
            {
                // The return for sample j is the sample played delay samples earlier. With delay
                // 150, block 2 starts with 194 samples played, so j = 0 reads played[44]. A
                // negative index yields silence, and any delay of at least blockSize reads only
                // from earlier blocks.
                const auto source = (int) played.size() + j - delay;
                const auto value = source >= 0 && source < (int) played.size() ? played[(size_t) source] : 0.0f;
                in.setSample (0, j, value);
                in.setSample (1, j, 0.5f * value);
            }

            engine.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 1, blockSize, {});
            played.insert (played.end(), out.getReadPointer (0), out.getReadPointer (0) + blockSize);

            // Block 3 falls inside the measurement, so the callback acts while recording is under
            // way.
            if (block == 3 && duringMeasurement != nullptr)
                duringMeasurement();

            engine.timerCallback();
        }

        return engine.getLatestDetails();
    }

    // 97 differs from the 100 samples the device reports, so the blocks never match its buffer
    // size.
    static constexpr int blockSize = 97;
    rig::CapturedLog log;
    juce::AudioDeviceManager manager;
    SweepTester engine { manager };
    LoopDevice device;
    std::vector<float> played;
};

TEST_F (SweepAudioCopy, DetailsHoldWhatWasPlayedAndRecorded)
{
    const auto details = measure (150);

    ASSERT_NE (details, nullptr);
    ASSERT_NE (details->audio, nullptr);
    const auto& audio = *details->audio;
    const auto testLength = SweepAnalysis::testLengthFor (8000.0, false, 200);

    EXPECT_EQ (audio.sampleRate, 8000.0);
    ASSERT_EQ (audio.recording.getNumChannels(), 2);
    ASSERT_EQ (audio.recording.getNumSamples(), testLength) << "only the recorded length";
    ASSERT_EQ (audio.testSignal.getNumChannels(), 1);
    ASSERT_EQ (audio.testSignal.getNumSamples(), testLength);

    // Sample t of the test signal is what was played at t. The recording lags it by the 150-sample
    // loop and starts with 150 zeros, and the second channel runs at half level.
    for (int t = 0; t < testLength; ++t)
    {
        const auto expected = t >= 150 ? played[(size_t) (t - 150)] : 0.0f;
        ASSERT_EQ (audio.testSignal.getSample (0, t), played[(size_t) t]) << "sample " << t;
        ASSERT_EQ (audio.recording.getSample (0, t), expected) << "sample " << t;
        ASSERT_EQ (audio.recording.getSample (1, t), 0.5f * expected) << "sample " << t;
    }

    EXPECT_EQ (engine.getLatestResult().latencySamples, 150);
}

TEST_F (SweepAudioCopy, CopyOutlivesTheNextMeasurement)
{
    const auto first = measure (150);
    const auto second = measure (170);

    ASSERT_NE (first->audio, second->audio);
    EXPECT_EQ (engine.getLatestDetails(), second) << "only the last one is kept";

    // The first copy still holds its own return, not the second's.
    const auto* signal = first->audio->testSignal.getReadPointer (0);
    const auto* recorded = first->audio->recording.getReadPointer (0);

    // Comparing from 150 against signal[t - 150] checks the first delay; a copy overwritten by the
    // second measurement's 170-sample return would fail here.
    for (int t = 150; t < first->audio->recording.getNumSamples(); ++t)
        ASSERT_EQ (recorded[t], signal[t - 150]) << "sample " << t;
}

TEST_F (SweepAudioCopy, WholeRecordingChoiceTakesEffectAtTheNextMeasurement)
{
    EXPECT_FALSE (engine.getSearchWholeRecording());

    const auto switchedDuring = measure (150, [this]
                                         { engine.setSearchWholeRecording (true); });
    EXPECT_TRUE (engine.getSearchWholeRecording());
    // The running measurement keeps the choice it started with and searches only its window.
    EXPECT_FALSE (switchedDuring->wholeRecordingSearched);
    EXPECT_EQ (switchedDuring->numLags, switchedDuring->windowNumLags);

    // The next start picks up the setting, searches more lags than the window holds, and still
    // finds the 150-sample delay.
    const auto next = measure (150);
    EXPECT_TRUE (next->wholeRecordingSearched);
    EXPECT_GT (next->numLags, next->windowNumLags);
    EXPECT_EQ (engine.getLatestResult().latencySamples, 150);
}
} // namespace
