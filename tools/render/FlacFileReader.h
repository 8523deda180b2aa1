#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace squalion::render
{

/** Reads a FLAC file through the codec's own stream decoder, so that damage is seen instead
    of passing silently: a frame whose checksum fails comes back as silence of its own length,
    frames lost to a damaged stretch are replaced by silence of the length they had (the next
    good frame says where it starts), and each is counted. The file is decoded once when it is
    opened to learn how much it holds and where it is damaged, and again as it is read, from
    start to end, each sample given as the framework's FLAC reader gives it. */
class FlacFileReader final : public juce::AudioFormatReader
{
public:
    /** What went wrong in the stream, as found when the file was opened. */
    struct Damage
    {
        int stretches = 0; // damaged places
        std::int64_t firstSample = -1; // where the first one is
        juce::String firstKind; // "a frame failing its checksum", "lost sync", ...
        std::int64_t silencedSamples = 0; // samples rendered as silence in all
    };

    explicit FlacFileReader (const juce::File& file);
    ~FlacFileReader() override;

    /** False when the file is no FLAC stream the decoder can follow; `problem()` says why. */
    bool isValid() const noexcept;
    const juce::String& problem() const noexcept;

    /** The number of samples STREAMINFO claims (0: not stated). */
    std::int64_t claimedLength() const noexcept;
    const Damage& damage() const noexcept;

    /** Reads from start to end only: each call continues where the last one stopped. */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override;

    /** True if the second decoding failed where the first had not (the file changed). */
    bool readFailed() const noexcept;

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
};

} // namespace squalion::render
