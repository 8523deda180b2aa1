#include "AudioFiles.h"

#include "FlacFileReader.h"
#include "OutputFiles.h"
#include "PcmFileReader.h"

#include "dsp/engine/FeedbackEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <sys/stat.h>

namespace squalion::render
{
namespace
{
    constexpr int fixedPointBits = 24;
    constexpr int floatBits = 32;

    // AIFF keeps its sizes in 32 bits; leave room for the header chunks.
    constexpr std::int64_t largestAiffAudioBytes = 0xffffffffLL - 4096;

    juce::String secondsText (std::int64_t samples, double sampleRate)
    {
        return juce::String (static_cast<double> (samples) / sampleRate, 3) + " s";
    }

    juce::String samplesText (std::int64_t samples, double sampleRate)
    {
        return juce::String (samples) + " samples (" + secondsText (samples, sampleRate) + ")";
    }

    /** What the header claims against what the file holds, as a warning; empty when they agree. */
    juce::String lengthWarning (const juce::String& path, std::int64_t claimed, std::int64_t held, bool unfinished, double sampleRate)
    {
        if (unfinished)
            return path + ": its header was never finished (it claims no audio), but the file holds " + samplesText (held, sampleRate)
                   + "; rendering what it holds";
        if (claimed > held)
            return path + ": the header claims " + samplesText (claimed, sampleRate) + ", but the file holds only "
                   + samplesText (held, sampleRate) + "; rendering what it holds";
        return {};
    }

    juce::String damageWarning (const juce::String& path, const FlacFileReader::Damage& damage, double sampleRate)
    {
        if (damage.stretches == 0)
            return {};
        const auto where = secondsText (damage.firstSample, sampleRate) + " (" + damage.firstKind + ")";
        return path + " is damaged: " + (damage.stretches == 1 ? "at " + where : juce::String (damage.stretches) + " places, the first at " + where)
               + "; " + secondsText (damage.silencedSamples, sampleRate) + " of it rendered as silence";
    }

    juce::String hertzText (double rate)
    {
        return (rate == std::floor (rate) && std::abs (rate) < 1.0e15 ? juce::String (static_cast<juce::int64> (rate)) : juce::String (rate, 3)) + " Hz";
    }

    bool startsWith (const char* head, const char* tag) { return std::memcmp (head, tag, std::strlen (tag)) == 0; }
} // namespace

AudioFileInput::AudioFileInput() = default;
AudioFileInput::~AudioFileInput() = default;

bool AudioFileInput::open (const juce::File& f, juce::String& error)
{
    file = f;
    const auto path = f.getFullPathName();
    if (f.isDirectory())
    {
        error = path + " is a folder, not an audio file";
        return false;
    }
    struct stat info
    {
    };
    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        error = errno == ENOENT ? path + ": no such file" : "cannot read " + path + " (" + juce::String (std::strerror (errno)) + ")";
        return false;
    }
    if (! S_ISREG (info.st_mode))
    {
        error = path + " is not a regular file (a device, pipe or socket); squalion-render reads audio files";
        return false;
    }

    // Open once ourselves, so that a permission problem is not reported as a format problem.
    auto stream = std::make_unique<juce::FileInputStream> (f);
    if (! stream->openedOk())
    {
        error = "cannot read " + path + " (" + stream->getStatus().getErrorMessage() + ")";
        return false;
    }
    const auto fileSize = static_cast<std::int64_t> (info.st_size);
    char head[4] {};
    stream->read (head, 4);
    stream->setPosition (0);

    const juce::String notAudio = path + " is not an audio file squalion-render can read (WAV, AIFF, FLAC or Ogg Vorbis)";
    juce::String problem;
    if (startsWith (head, "RIFF") || startsWith (head, "RF64") || startsWith (head, "FORM"))
    {
        PcmLayout layout;
        if (! readPcmLayout (*stream, fileSize, layout, problem))
        {
            error = path + " " + problem;
            return false;
        }
        reader = std::make_unique<PcmFileReader> (new juce::BufferedInputStream (stream.release(), 1 << 16, true), layout);
        if (layout.sampleRate > 0.0)
            warnings.add (lengthWarning (path, layout.claimedFrames, layout.heldFrames, layout.unfinished, layout.sampleRate));
    }
    else if (startsWith (head, "fLaC") || startsWith (head, "ID3"))
    {
        stream.reset();
        auto flac = std::make_unique<FlacFileReader> (f);
        if (! flac->isValid())
        {
            error = flac->problem().startsWith ("is not an audio file") ? notAudio : path + " " + flac->problem();
            return false;
        }
        if (flac->sampleRate > 0.0)
        {
            warnings.add (lengthWarning (path, flac->claimedLength(), flac->lengthInSamples, false, flac->sampleRate));
            // A stream cut off mid-frame ends in a damaged frame: the length warning says it all.
            const auto& damage = flac->damage();
            if (! (damage.stretches == 1 && damage.silencedSamples == 0 && damage.firstSample >= flac->lengthInSamples))
                warnings.add (damageWarning (path, damage, flac->sampleRate));
        }
        reader = std::move (flac);
    }
    else if (startsWith (head, "OggS"))
    {
        reader.reset (juce::OggVorbisAudioFormat().createReaderFor (stream.release(), true));
    }
    warnings.removeEmptyStrings();

    if (reader == nullptr)
    {
        error = notAudio;
        return false;
    }
    channels = static_cast<int> (reader->numChannels);
    sampleRate = reader->sampleRate;
    length = reader->lengthInSamples;

    if (channels != 1 && channels != 2)
    {
        error = path + " has " + juce::String (channels) + " channels; squalion-render plays mono or stereo files";
        return false;
    }
    // The engine's own range: it would run any other rate as its nearest end, out of tune.
    if (FeedbackEngine::usableSampleRate (sampleRate) != sampleRate)
    {
        error = path + " has a sample rate of " + hertzText (sampleRate) + "; squalion-render renders "
                + hertzText (FeedbackEngine::usableSampleRate (std::numeric_limits<double>::min())) + " to "
                + hertzText (FeedbackEngine::usableSampleRate (std::numeric_limits<double>::max()));
        return false;
    }
    if (length <= 0)
    {
        error = path + " holds no audio";
        return false;
    }
    return true;
}

bool AudioFileInput::read (juce::AudioBuffer<float>& block, int numSamples, juce::String& error)
{
    jassert (block.getNumChannels() == channels && numSamples <= block.getNumSamples());
    const auto n = static_cast<int> (std::min<std::int64_t> (numSamples, length - position));
    if (n <= 0)
        return true;
    const bool ok = reader->read (&block, 0, n, position, true, true);
    const auto* pcm = dynamic_cast<PcmFileReader*> (reader.get());
    const auto* flac = dynamic_cast<FlacFileReader*> (reader.get());
    if (! ok || (pcm != nullptr && pcm->readFailed()) || (flac != nullptr && flac->readFailed()))
    {
        error = "reading " + file.getFullPathName() + " failed near " + secondsText (position, sampleRate)
                + ": the file changed while it was read, or could not be read";
        return false;
    }
    position += n;
    return true;
}

AudioFileOutput::AudioFileOutput() = default;

AudioFileOutput::~AudioFileOutput() = default;

bool AudioFileOutput::open (PendingOutput& target, double sampleRate, int channels, std::int64_t totalSamples, bool floatSamples,
                            juce::String& error)
{
    destination = &target;
    floatingPoint = floatSamples;
    const auto& file = target.getTarget();
    const auto extension = file.getFileExtension().toLowerCase();

    std::unique_ptr<juce::AudioFormat> format;
    if (extension == ".wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (extension == ".aif" || extension == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (extension == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    if (format == nullptr)
    {
        error = "no audio format for '" + extension + "'";
        return false;
    }

    const int bits = floatSamples ? floatBits : fixedPointBits;
    if (dynamic_cast<juce::AiffAudioFormat*> (format.get()) != nullptr
        && totalSamples * channels * (bits / 8) > largestAiffAudioBytes)
    {
        error = "cannot write " + file.getFullPathName() + ": " + juce::String (static_cast<double> (totalSamples * channels * (bits / 8)) / 1.0e9, 1)
                + " GB of audio is more than an AIFF file holds (4 GB); write .wav or .flac";
        return false;
    }

    auto stream = target.openStream();
    writer.reset (format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels), bits, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write " + format->getFormatName() + " at " + juce::String (sampleRate) + " Hz with " + juce::String (channels) + " channels";
        return false;
    }
    stream.release(); // the writer owns the stream now
    if (target.status().failed())
    {
        error = "cannot write " + file.getFullPathName() + ": " + target.status().describe();
        return false;
    }
    return true;
}

bool AudioFileOutput::write (const juce::AudioBuffer<float>& block, int numSamples)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* samples = block.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            const float magnitude = std::abs (samples[i]);
            peak = std::max (peak, magnitude);
            clipped += (! floatingPoint && magnitude > 1.0f) ? 1 : 0;
        }
    }
    return writer->writeFromAudioSampleBuffer (block, 0, numSamples) && ! destination->status().failed();
}

bool AudioFileOutput::close (juce::String& error)
{
    writer.reset(); // the header, the last buffer and the close
    if (destination->status().failed())
    {
        error = "cannot write " + destination->getTarget().getFullPathName() + ": " + destination->status().describe();
        return false;
    }
    return true;
}

bool readAudioFile (const juce::File& file, AudioClip& clip, juce::String& error)
{
    AudioFileInput input;
    if (! input.open (file, error))
        return false;
    if (input.getLength() > std::numeric_limits<int>::max())
    {
        error = file.getFullPathName() + " is too long to read in one piece";
        return false;
    }
    const auto length = static_cast<int> (input.getLength());
    clip.samples.setSize (input.getNumChannels(), length);
    clip.sampleRate = input.getSampleRate();
    return input.read (clip.samples, length, error);
}

bool writeAudioFile (const juce::File& file, const juce::String& extension, const juce::AudioBuffer<float>& samples,
                     double sampleRate, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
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
    std::unique_ptr<juce::OutputStream> generic (stream.release());
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (generic.get(), sampleRate,
                                                                              static_cast<unsigned int> (samples.getNumChannels()),
                                                                              fixedPointBits, {}, 0));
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
    writer.reset();
    return true;
}

} // namespace squalion::render
