#include "FlacFileReader.h"

#include "dsp/engine/FeedbackEngine.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace squalion::render
{

namespace
{
    // A damaged stretch loses a few frames, or a few hundred where a whole region is gone; a
    // frame number further on than this is taken for damage itself.
    constexpr std::int64_t longestLostStretch = 256; // frames
} // namespace

struct FlacFileReader::Decoder
{
    FLAC__StreamDecoder* flac = nullptr;
    bool valid = false;
    juce::String problem;

    // STREAMINFO
    bool haveInfo = false;
    unsigned channels = 0, bits = 0, sampleRate = 0;
    std::int64_t claimed = 0;
    std::int64_t held = 0; // the length of the time line the first decoding found

    // The first decoding counts and finds the damage; the second keeps each frame for reading.
    bool counting = true;
    std::int64_t nextSample = 0; // where the next frame goes on the time line
    bool inDamage = false, checksumFailed = false;
    int unexplainedErrors = 0; // errors since the last frame, each of which may stand for a frame of silence
    Damage damage;

    std::vector<std::vector<int>> frame; // one frame, shifted to 32 bits as the framework does
    std::int64_t frameStart = 0;
    int frameLength = 0;
    std::int64_t position = 0; // the next sample readSamples gives
    bool ended = false, failed = false;

    ~Decoder()
    {
        if (flac != nullptr)
            FLAC__stream_decoder_delete (flac); // also closes the file
    }

    static const char* describe (FLAC__StreamDecoderErrorStatus status)
    {
        switch (status)
        {
            case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
                return "unreadable data, lost sync";
            case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
                return "a damaged frame header";
            case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
                return "a frame failing its checksum";
            case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
                return "a frame the decoder cannot parse";
            case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:
                return "damaged metadata";
        }
        return "damage";
    }

    void noteDamage (const char* kind)
    {
        if (! counting || inDamage)
            return;
        inDamage = true;
        if (damage.stretches++ == 0)
        {
            damage.firstSample = nextSample;
            damage.firstKind = kind;
        }
    }

    FLAC__StreamDecoderWriteStatus onFrame (const FLAC__Frame* header, const FLAC__int32* const buffer[])
    {
        const auto length = static_cast<std::int64_t> (header->header.blocksize);
        auto start = nextSample;
        // Frames lost to damage leave a jump in the frame numbers: the lost stretch becomes
        // silence of its own length, unless the number lies beyond what the stream claims.
        if (header->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
        {
            const auto numbered = static_cast<std::int64_t> (header->header.number.sample_number);
            if (numbered > nextSample && (claimed == 0 || numbered + length <= claimed) && numbered - nextSample <= longestLostStretch * length)
                start = numbered;
        }
        if (start > nextSample && counting)
        {
            noteDamage ("missing frames");
            damage.silencedSamples += start - nextSample;
        }
        // The decoder hands a frame it could not decode on as silence of its length, right
        // after saying what was wrong.
        bool silent = true;
        for (unsigned ch = 0; ch < header->header.channels && silent; ++ch)
            silent = std::all_of (buffer[ch], buffer[ch] + length, [] (FLAC__int32 v)
                                  { return v == 0; });
        if (checksumFailed || (unexplainedErrors > 0 && silent))
        {
            if (counting)
                damage.silencedSamples += length;
            unexplainedErrors = std::max (0, unexplainedErrors - 1);
        }
        else
        {
            unexplainedErrors = 0;
            inDamage = false;
        }
        checksumFailed = false;

        if (! counting)
        {
            const auto shift = 32 - static_cast<int> (bits);
            const auto n = static_cast<size_t> (length);
            for (size_t ch = 0; ch < frame.size(); ++ch)
            {
                auto& samples = frame[ch];
                samples.resize (n);
                const FLAC__int32* source = ch < header->header.channels ? buffer[ch] : nullptr;
                for (size_t i = 0; i < n; ++i)
                    samples[i] = source != nullptr ? static_cast<int> (static_cast<std::uint32_t> (source[i]) << shift) : 0;
            }
            frameStart = start;
            frameLength = static_cast<int> (length);
        }
        nextSample = start + length;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void onMetadata (const FLAC__StreamMetadata* metadata)
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = metadata->data.stream_info;
        haveInfo = true;
        channels = info.channels;
        bits = info.bits_per_sample;
        sampleRate = info.sample_rate;
        claimed = static_cast<std::int64_t> (info.total_samples);
    }

    void onError (FLAC__StreamDecoderErrorStatus status)
    {
        noteDamage (describe (status));
        ++unexplainedErrors;
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
            checksumFailed = true;
    }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* self)
    {
        return static_cast<Decoder*> (self)->onFrame (frame, buffer);
    }
    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
    {
        static_cast<Decoder*> (self)->onMetadata (metadata);
    }
    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        static_cast<Decoder*> (self)->onError (status);
    }

    bool fatal() const
    {
        const auto state = FLAC__stream_decoder_get_state (flac);
        return state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR
               || state == FLAC__STREAM_DECODER_SEEK_ERROR || state == FLAC__STREAM_DECODER_UNINITIALIZED;
    }

    bool open (const juce::File& file)
    {
        auto* handle = std::fopen (file.getFullPathName().toRawUTF8(), "rb");
        flac = FLAC__stream_decoder_new();
        if (handle == nullptr || flac == nullptr)
        {
            if (handle != nullptr)
                std::fclose (handle);
            problem = "cannot be opened";
            return false;
        }
        FLAC__stream_decoder_set_md5_checking (flac, false);
        if (FLAC__stream_decoder_init_FILE (flac, handle, writeCallback, metadataCallback, errorCallback, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            problem = "cannot be decoded";
            return false;
        }

        const bool metadataRead = FLAC__stream_decoder_process_until_end_of_metadata (flac)
                                  && FLAC__stream_decoder_get_state (flac) != FLAC__STREAM_DECODER_END_OF_STREAM;
        if (! haveInfo || channels == 0 || bits == 0 || bits > 32)
        {
            problem = "is not an audio file squalion-render can read (WAV, AIFF, FLAC or Ogg Vorbis)";
            return false;
        }
        // A file cut off within the blocks before the audio (a copy or a recording stopped
        // early): the decoder cannot find where the frames begin, now or on a second reading.
        if (! metadataRead)
        {
            problem = "is cut short: it ends within its header, before any audio";
            return false;
        }

        // A stream that will be refused for its channels or its rate needs no counting.
        if (channels > 2 || FeedbackEngine::usableSampleRate (static_cast<double> (sampleRate)) != static_cast<double> (sampleRate))
        {
            held = claimed;
            valid = true;
            return true;
        }

        // The first pass: how much the stream holds, and where it is damaged.
        FLAC__stream_decoder_process_until_end_of_stream (flac);
        if (fatal())
        {
            problem = "could not be decoded to its end (" + juce::String (FLAC__stream_decoder_get_resolved_state_string (flac)) + ")";
            return false;
        }

        held = nextSample;
        counting = false;
        nextSample = 0;
        inDamage = checksumFailed = false;
        unexplainedErrors = 0;
        frame.assign (channels, {});
        if (! FLAC__stream_decoder_reset (flac) || ! FLAC__stream_decoder_process_until_end_of_metadata (flac))
        {
            problem = "could not be read a second time";
            return false;
        }
        valid = true;
        return true;
    }

    /** Gives numSamples from the time line, with silence where frames were lost. */
    void read (int* const* dest, int numDest, int offset, int numSamples)
    {
        int done = 0;
        while (done < numSamples)
        {
            const int wanted = numSamples - done;
            if (frameLength > 0 && position >= frameStart && position < frameStart + frameLength)
            {
                const auto from = static_cast<size_t> (position - frameStart);
                const int count = static_cast<int> (std::min<std::int64_t> (wanted, frameStart + frameLength - position));
                for (int ch = 0; ch < numDest; ++ch)
                    if (dest[ch] != nullptr)
                    {
                        if (static_cast<size_t> (ch) < frame.size())
                            std::copy_n (frame[static_cast<size_t> (ch)].data() + from, count, dest[ch] + offset + done);
                        else
                            std::fill_n (dest[ch] + offset + done, count, 0);
                    }
                done += count;
                position += count;
            }
            else if (ended || (frameLength > 0 && position < frameStart))
            {
                const int count = ended ? wanted : static_cast<int> (std::min<std::int64_t> (wanted, frameStart - position));
                for (int ch = 0; ch < numDest; ++ch)
                    if (dest[ch] != nullptr)
                        std::fill_n (dest[ch] + offset + done, count, 0);
                done += count;
                position += count;
            }
            else
            {
                frameLength = 0;
                const bool going = FLAC__stream_decoder_process_single (flac);
                if (fatal() || ! going)
                    failed = ended = true;
                else if (frameLength == 0 && FLAC__stream_decoder_get_state (flac) == FLAC__STREAM_DECODER_END_OF_STREAM)
                    ended = true;
            }
        }
    }
};

FlacFileReader::FlacFileReader (const juce::File& file)
    : juce::AudioFormatReader (nullptr, "FLAC file"),
      decoder (std::make_unique<Decoder>())
{
    if (! decoder->open (file))
        return;
    sampleRate = static_cast<double> (decoder->sampleRate);
    bitsPerSample = decoder->bits;
    numChannels = decoder->channels;
    lengthInSamples = decoder->held;
    usesFloatingPointData = false;
}

FlacFileReader::~FlacFileReader() = default;

bool FlacFileReader::isValid() const noexcept { return decoder->valid; }
const juce::String& FlacFileReader::problem() const noexcept { return decoder->problem; }
std::int64_t FlacFileReader::claimedLength() const noexcept { return decoder->claimed; }
const FlacFileReader::Damage& FlacFileReader::damage() const noexcept { return decoder->damage; }
bool FlacFileReader::readFailed() const noexcept { return decoder->failed; }

bool FlacFileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    if (! decoder->valid || startSampleInFile != decoder->position)
    {
        jassertfalse; // read from start to end only
        decoder->failed = true;
        return false;
    }
    decoder->read (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
    return true;
}

} // namespace squalion::render
