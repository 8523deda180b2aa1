#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

namespace juce
{
class AudioFormatReader;
class AudioFormatWriter;
} // namespace juce

namespace squalion::render
{

class PendingOutput;

/** A mono or stereo WAV, AIFF, FLAC or Ogg Vorbis file read from start to end, a block at a
    time, so that a recording of any length needs only a block of memory. Opening checks what
    the header claims against what the file holds, and the sample rate against the rates the
    engine runs at; what it finds wrong but can still render is a warning. */
class AudioFileInput
{
public:
    AudioFileInput();
    ~AudioFileInput();

    /** False and one line naming the file and the problem when it cannot be rendered. */
    bool open (const juce::File& file, juce::String& error);

    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** The samples the file holds (per channel), which is what is rendered. */
    std::int64_t getLength() const noexcept { return length; }

    /** Problems found when it was opened that still let it render, one line each, naming the
        file: a header claiming more than the file holds, an unfinished header, damaged FLAC. */
    const juce::StringArray& getWarnings() const noexcept { return warnings; }

    /** Reads the next numSamples (up to the length) into the start of each channel of block;
        false and a message if the file could not be read as it was when opened. */
    bool read (juce::AudioBuffer<float>& block, int numSamples, juce::String& error);

private:
    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    int channels = 0;
    double sampleRate = 0.0;
    std::int64_t length = 0, position = 0;
    juce::StringArray warnings;
};

/** A WAV, AIFF or FLAC file written block by block into a PendingOutput: 24-bit, or 32-bit
    float for WAV. It counts the samples a fixed-point file had to clip. */
class AudioFileOutput
{
public:
    AudioFileOutput();
    ~AudioFileOutput();

    /** Creates the writer at once, so that a format that cannot hold the rate, the channels or
        the length fails before any work; false and a message naming the target otherwise. */
    bool open (PendingOutput& destination, double sampleRate, int channels, std::int64_t totalSamples, bool floatSamples,
               juce::String& error);

    /** Appends numSamples of each channel; false once a write failed. */
    bool write (const juce::AudioBuffer<float>& block, int numSamples);

    /** Finishes the file (header, flush, close); false and a message naming the target if any
        write failed. */
    bool close (juce::String& error);

    /** Samples beyond full scale that a fixed-point file clipped, and the largest magnitude. */
    std::int64_t getClippedSamples() const noexcept { return clipped; }
    float getPeak() const noexcept { return peak; }
    bool isFloat() const noexcept { return floatingPoint; }

private:
    PendingOutput* destination = nullptr;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool floatingPoint = false;
    std::int64_t clipped = 0;
    float peak = 0.0f;
};

/** A whole recording in memory (for tests and small helpers). */
struct AudioClip
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads a whole file with AudioFileInput; on failure returns false with its message. */
bool readAudioFile (const juce::File& file, AudioClip& clip, juce::String& error);

/** Writes 24-bit audio to `file` in the format that `extension` (".wav", ".aiff", ".flac")
    names, directly (for tests and small helpers). */
bool writeAudioFile (const juce::File& file, const juce::String& extension, const juce::AudioBuffer<float>& samples,
                     double sampleRate, juce::String& error);

} // namespace squalion::render
