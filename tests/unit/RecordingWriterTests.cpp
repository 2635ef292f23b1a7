/*
 * Exercises RecordingWriter: the file name it derives from a time, a round trip of random
 * recordings through a 32-bit float WAV with the test signal as the last channel, and refusals
 * that leave no file behind. Each test works in a fresh temporary folder that the fixture creates
 * and later deletes recursively.
 */
#include "RecordingWriter.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
class RecordingWriterTest : public testing::Test
{
protected:
    RecordingWriterTest() { folder.createDirectory(); }
    ~RecordingWriterTest() override { folder.deleteRecursively(); }

    // Every third sample is full-scale random (about -1 to 1) and the rest are about a million
    // times smaller. The test signal is a one-channel sine, and the fixed seed 9 makes each call
    // return the same data.
    static SweepAnalysis::Audio audioOf (int numChannels, int numSamples, double rate)
    {
        SweepAnalysis::Audio audio;
        audio.sampleRate = rate;
        audio.recording.setSize (numChannels, numSamples);
        audio.testSignal.setSize (1, numSamples);
        juce::Random random (9);

        // Full-scale values and tiny ones: a 32-bit float file keeps every bit of both.
        for (int t = 0; t < numSamples; ++t)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                audio.recording.setSample (ch, t, (random.nextFloat() - 0.5f) * (t % 3 == 0 ? 2.0f : 1.0e-6f));

            audio.testSignal.setSample (0, t, std::sin (0.01f * (float) t));
        }

        return audio;
    }

    // getNonexistentChildFile picks a name not yet in the temp folder, so separate runs never
    // share a folder.
    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvel-recording-writer", "") };
};

TEST_F (RecordingWriterTest, NamesTheFileAfterTheTime)
{
    // juce::Time takes a zero-based month, so the 2 here appears as 03 in the name; the final true
    // makes the fields local time.
    const juce::Time when (2024, 2, 9, 7, 5, 3, 0, true);
    EXPECT_EQ (RecordingWriter::fileFor (folder, when), folder.getChildFile ("Quorvel recording 2024-03-09 07-05-03.wav"));
}

TEST_F (RecordingWriterTest, ReadsBackEverySampleWithTheSignalLast)
{
    for (const auto [numChannels, rate] : { std::pair { 1, 44100.0 }, std::pair { 3, 96000.0 } })
    {
        const auto audio = audioOf (numChannels, 5003, rate);
        // The writer has to create the missing "sub folder" itself.
        const auto file = folder.getChildFile ("sub folder").getChildFile ("take " + juce::String (numChannels) + ".wav");

        ASSERT_EQ (RecordingWriter::write (file, audio), "");

        juce::WavAudioFormat format;
        // The true argument hands the released stream to the reader, which deletes it.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, (unsigned int) numChannels + 1);
        EXPECT_EQ (reader->lengthInSamples, 5003);
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);

        juce::AudioBuffer<float> read ((int) reader->numChannels, 5003);
        ASSERT_TRUE (reader->read (&read, 0, 5003, 0, true, true));

        // Index numChannels, one past the recording, is the test signal: with 3 channels, read
        // channels 0 to 2 match the recording and channel 3 matches testSignal channel 0.
        for (int ch = 0; ch <= numChannels; ++ch)
        {
            const auto& expected = ch < numChannels ? audio.recording : audio.testSignal;
            const auto expectedChannel = ch < numChannels ? ch : 0;

            for (int t = 0; t < 5003; ++t)
                ASSERT_EQ (read.getSample (ch, t), expected.getSample (expectedChannel, t)) << "channel " << ch << ", sample " << t;
        }

        // Takes pile up across passes, so after the 3-channel pass the folder holds 2 files; a
        // third would be a leftover temporary.
        EXPECT_EQ (folder.getChildFile ("sub folder").getNumberOfChildFiles (juce::File::findFiles), numChannels == 1 ? 1 : 2) << "no temporary left";
    }
}

TEST_F (RecordingWriterTest, WritesNothingForAnEmptyRecordingOrAFolderItCannotUse)
{
    const auto audio = audioOf (2, 100, 48000.0);
    const auto blocker = folder.getChildFile ("a file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    const struct
    {
        const char* what;
        juce::File file;
        SweepAnalysis::Audio audio;
    } cases[] {
        { "no samples", folder.getChildFile ("empty.wav"), audioOf (2, 0, 48000.0) },
        { "no channels", folder.getChildFile ("empty.wav"), audioOf (0, 100, 48000.0) },
        { "folder is a file", blocker.getChildFile ("take.wav"), audio },
        { "folder under a file", blocker.getChildFile ("deeper").getChildFile ("take.wav"), audio },
    };

    for (const auto& c : cases)
    {
        EXPECT_NE (RecordingWriter::write (c.file, c.audio), "") << c.what;
        EXPECT_FALSE (c.file.exists()) << c.what;
    }

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "only the blocking file";
}
} // namespace
