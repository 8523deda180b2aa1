/*
 * Reads and writes whole audio files through the framework's format manager, turning each failure
 * into one message that names the file and the problem. readAudioFile checks the path, opens the
 * stream itself and lets a fresh Formats choose a reader. It refuses anything but one or two
 * channels, or a length that does not fit an int, then reads every sample at once into the clip.
 * writeAudioFile picks the format by extension, opens the file and hands the stream to a writer,
 * which owns it from then on.
 */
#include "AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace squalion::render
{
namespace
{
    // Non-float output is always 24-bit, whatever depth the input had.
    constexpr int outputBitDepth = 24;
    constexpr int floatBitDepth = 32; // the framework writes 32-bit WAV as IEEE float

    /** WAV, AIFF, FLAC and Ogg Vorbis: the formats the framework reads and writes itself. */
    struct Formats : juce::AudioFormatManager
    {
        // Each function builds its own Formats on every call, and it is ready to use as soon as it
        // is constructed.
        Formats() { registerBasicFormats(); }
    };
} // namespace

bool readAudioFile (const juce::File& file, AudioClip& clip, juce::String& error)
{
    const auto path = file.getFullPathName();
    if (file.isDirectory())
    {
        error = path + " is a folder, not an audio file";
        return false;
    }
    if (! file.existsAsFile())
    {
        error = path + ": no such file";
        return false;
    }

    // Open once ourselves, so that a permission problem is not reported as a format problem.
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
    {
        error = "cannot read " + path + " (" + stream->getStatus().getErrorMessage() + ")";
        return false;
    }

    // The reader takes over the stream; null means no registered format recognised the data.
    std::unique_ptr<juce::AudioFormatReader> reader (Formats().createReaderFor (std::move (stream)));
    if (reader == nullptr)
    {
        error = path + " is not an audio file squalion-render can read (WAV, AIFF, FLAC or Ogg Vorbis)";
        return false;
    }
    if (reader->numChannels != 1 && reader->numChannels != 2)
    {
        error = path + " has " + juce::String (reader->numChannels) + " channels; squalion-render plays mono or stereo files";
        return false;
    }
    if (reader->lengthInSamples <= 0)
    {
        error = path + " holds no audio";
        return false;
    }
    // AudioBuffer sizes are int, so a file of more than 2147483647 samples cannot be held in one
    // buffer.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        error = path + " is too long to render in one piece";
        return false;
    }

    const auto length = static_cast<int> (reader->lengthInSamples);
    clip.samples.setSize (static_cast<int> (reader->numChannels), length);
    clip.sampleRate = reader->sampleRate;
    // Reads from the file's start into the buffer's start; because the buffer has the file's
    // channel count, the two trues take the reader's left and right channels.
    if (! reader->read (&clip.samples, 0, length, 0, true, true))
    {
        error = "reading " + path + " failed";
        return false;
    }
    return true;
}

bool writeAudioFile (const juce::File& file, const juce::String& extension, const juce::AudioBuffer<float>& samples,
                     double sampleRate, juce::String& error, bool asFloat)
{
    Formats formats;
    auto* format = formats.findFormatForFileExtension (extension);
    if (format == nullptr)
    {
        error = "no audio format for '" + extension + "'";
        return false;
    }

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
    {
        error = "cannot write " + file.getFullPathName() + " (" + stream->getStatus().getErrorMessage() + ")";
        return false;
    }
    // Until createWriterFor succeeds, this pointer still owns the stream and deletes it on the
    // error return below.
    std::unique_ptr<juce::OutputStream> generic (stream.release());
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (generic.get(), sampleRate,
                                                                              static_cast<unsigned int> (samples.getNumChannels()),
                                                                              asFloat ? floatBitDepth : outputBitDepth, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write " + format->getFormatName() + " at " + juce::String (sampleRate) + " Hz with "
                + juce::String (samples.getNumChannels()) + " channels";
        return false;
    }
    generic.release(); // the writer owns the stream now

    if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
    {
        error = "writing " + file.getFullPathName() + " failed (disk full?)";
        return false;
    }
    // Destroying the writer here finishes the file and closes the stream it owns, before success
    // lets the caller rename the file.
    writer.reset();
    return true;
}

} // namespace squalion::render
