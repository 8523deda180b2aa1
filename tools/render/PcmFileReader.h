#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace squalion::render
{

/** Where and how a WAV or AIFF file keeps its samples, read from its chunks, and how much of
    what its header claims the file really holds. */
struct PcmLayout
{
    enum class Encoding
    {
        unsignedInteger, // 8-bit WAV
        signedInteger,
        floatingPoint
    };

    bool aiff = false;
    Encoding encoding = Encoding::signedInteger;
    int bitsPerSample = 0; // as declared (a 20-bit sample sits in 3 bytes)
    int bytesPerSample = 0; // the container
    bool bigEndian = false;
    int channels = 0;
    double sampleRate = 0.0;
    std::int64_t dataStart = 0; // byte offset of the first frame
    std::int64_t claimedFrames = 0; // what the header says the file holds
    std::int64_t heldFrames = 0; // the whole frames the file really holds of them
    bool unfinished = false; // the sizes in the header were never filled in (a recording cut short)

    std::int64_t bytesPerFrame() const noexcept { return static_cast<std::int64_t> (channels) * bytesPerSample; }
};

/** Reads the chunk layout of a WAV (RIFF or RF64) or AIFF/AIFF-C file of fileSize bytes. On
    failure returns false and the problem, worded to follow the file's path ("is a WAV file
    with 12-bit float samples, which ..."). */
bool readPcmLayout (juce::InputStream& input, std::int64_t fileSize, PcmLayout& layout, juce::String& problem);

/** Reads the frames a PcmLayout describes, converted exactly as the framework's own WAV and
    AIFF readers convert them; also 64-bit float, which they do not read. Owns the stream. */
class PcmFileReader final : public juce::AudioFormatReader
{
public:
    PcmFileReader (juce::InputStream* input, const PcmLayout& layout);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override;

    /** True once a read came back short of the bytes the file held when it was opened (it was
        cut or changed while it was read). */
    bool readFailed() const noexcept { return shortRead; }

private:
    void convert (const char* source, int* const* destChannels, int numDestChannels, int destOffset, int numFrames) const;

    PcmLayout layout;
    bool shortRead = false;
};

} // namespace squalion::render
