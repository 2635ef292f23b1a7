#include "RecordingWriter.h"

#include "AppInfo.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace RecordingWriter
{
juce::File fileFor (const juce::File& folder, juce::Time when)
{
    return folder.getChildFile (AppInfo::name() + " recording " + when.formatted ("%Y-%m-%d %H-%M-%S") + ".wav");
}

juce::String write (const juce::File& file, const SweepAnalysis::Audio& audio)
{
    const auto numSamples = audio.recording.getNumSamples();
    const auto numRecorded = audio.recording.getNumChannels();

    if (numSamples <= 0 || numRecorded <= 0)
        return "There is no recording to save.";

    if (audio.sampleRate <= 0.0)
        return "The recording has no sample rate.";

    if (! file.getParentDirectory().createDirectory())
        return "Cannot create the folder " + file.getParentDirectory().getFullPathName().quoted() + ".";

    // Written beside the target and moved into place at the end, so a failure leaves nothing
    // half written under the target's name.
    juce::TemporaryFile temporary (file);
    auto stream = temporary.getFile().createOutputStream();

    if (stream == nullptr)
        return "Cannot write in the folder " + file.getParentDirectory().getFullPathName().quoted() + ".";

    const auto numChannels = numRecorded + 1;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), audio.sampleRate, (unsigned int) numChannels, 32, {}, 0));

    if (writer == nullptr)
        return "Cannot write a WAV file of " + juce::String (numChannels) + " channels at " + juce::String (audio.sampleRate) + " Hz.";

    stream.release(); // the writer owns it now

    juce::Array<const float*> channels;

    for (int ch = 0; ch < numRecorded; ++ch)
        channels.add (audio.recording.getReadPointer (ch));

    // The signal as played, as long as the recording; silence where it ended sooner.
    juce::AudioBuffer<float> signal (1, numSamples);
    signal.clear();

    if (audio.testSignal.getNumChannels() > 0)
        signal.copyFrom (0, 0, audio.testSignal, 0, 0, juce::jmin (numSamples, audio.testSignal.getNumSamples()));

    channels.add (signal.getReadPointer (0));
    channels.add (nullptr);

    const auto written = writer->writeFromFloatArrays (channels.getRawDataPointer(), numChannels, numSamples);
    writer.reset(); // flushes and writes the header's sizes

    if (! written)
        return "Writing " + file.getFileName().quoted() + " failed.";

    if (! temporary.overwriteTargetFileWithTemporary())
        return "Cannot save " + file.getFullPathName().quoted() + ".";

    return {};
}
} // namespace RecordingWriter
