/*
 * Reads uncompressed WAV, RF64, AIFF and AIFF-C files whose headers the framework's own readers
 * may refuse or misread. readPcmLayout picks the format from the first four bytes and walks the
 * chunks to fill a PcmLayout: the sample encoding, channels, rate, where the samples start, and
 * how many frames the header claims compared with how many the file holds. When it fails, it
 * leaves a message that completes a sentence about the file. PcmFileReader is then built from the
 * stream and that layout. It reports heldFrames as its length and reads whole frames from
 * dataStart in blocks, converting them as the framework's WAV and AIFF readers do, or through its
 * own path for 64-bit floats.
 */
#include "PcmFileReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace squalion::render
{
namespace
{
    using ChunkId = std::array<char, 4>;

    ChunkId readId (juce::InputStream& in)
    {
        ChunkId id {};
        // When the stream ends early, the id becomes all NUL bytes, so it matches no name that is
        // tested.
        if (in.read (id.data(), 4) != 4)
            id.fill ('\0');
        return id;
    }

    // Compares exactly four bytes, so name must have at least four characters ("fmt " keeps its
    // space).
    bool is (const ChunkId& id, const char* name) { return std::memcmp (id.data(), name, 4) == 0; }

    juce::String quoted (const ChunkId& id)
    {
        juce::String text;
        // Bytes that are not printable are shown as '?', so a damaged id still gives a readable
        // message.
        for (const char c : id)
            text << (c >= 32 && c < 127 ? juce::String::charToString (static_cast<juce::juce_wchar> (c)) : juce::String ("?"));
        return "'" + text + "'";
    }

    std::uint16_t readU16 (juce::InputStream& in, bool bigEndian)
    {
        // JUCE's readShort and readInt are little-endian. The unsigned cast keeps a tag such as
        // 0xfffe at 65534 and not -2.
        return static_cast<std::uint16_t> (bigEndian ? in.readShortBigEndian() : in.readShort());
    }

    std::uint32_t readU32 (juce::InputStream& in, bool bigEndian)
    {
        return static_cast<std::uint32_t> (bigEndian ? in.readIntBigEndian() : in.readInt());
    }

    const juce::String cannotRead = ", which squalion-render cannot read: it reads integer samples of up to 32 bits and 32 or 64-bit floating-point samples";

    /** A WAV format tag as a person knows it. */
    juce::String wavFormatName (int tag)
    {
        switch (tag)
        {
            case 0x0002:
            case 0x0011:
                return "ADPCM";
            case 0x0006:
                return "A-law";
            case 0x0007:
                return "mu-law";
            case 0x0050:
            case 0x0055:
                return "MPEG audio";
            case 0x674f:
            case 0x6750:
            case 0x6751:
            case 0x676f:
            case 0x6770:
            case 0x6771:
                return "Ogg Vorbis";
            default:
                return "format 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
        }
    }

    /** Integer samples of 1 to 32 bits sit left-justified in whole bytes, as both formats
        specify; 8-bit WAV is unsigned, everything else signed. */
    bool setIntegerEncoding (PcmLayout& l, int bits, bool unsigned8)
    {
        // Example: 12 bits gives 2 bytes per sample and 24 bits gives 3. Only one byte per sample
        // can be unsigned, so 8-bit AIFF (unsigned8 false) stays signed.
        if (bits < 1 || bits > 32)
            return false;
        l.bitsPerSample = bits;
        l.bytesPerSample = (bits + 7) / 8;
        l.encoding = l.bytesPerSample == 1 && unsigned8 ? PcmLayout::Encoding::unsignedInteger : PcmLayout::Encoding::signedInteger;
        return true;
    }

    bool setFloatEncoding (PcmLayout& l, int bits)
    {
        if (bits != 32 && bits != 64)
            return false;
        l.bitsPerSample = bits;
        l.bytesPerSample = bits / 8;
        l.encoding = PcmLayout::Encoding::floatingPoint;
        return true;
    }

    /** The frames the header claims against those the file holds between the data start and
        dataEnd (the file's end, or the end of the chunk that holds the samples). */
    void countFrames (PcmLayout& l, std::int64_t claimedBytes, std::int64_t dataEnd)
    {
        // Example: stereo 16-bit has 4-byte frames. A header claiming 1000 bytes with 600 bytes
        // after dataStart gives claimedFrames 250 and heldFrames 150. Both callers return before
        // this when channels is 0, so frameBytes is never 0 here.
        const auto frameBytes = l.bytesPerFrame();
        const auto availableFrames = std::max<std::int64_t> (0, dataEnd - l.dataStart) / frameBytes;
        l.claimedFrames = std::max<std::int64_t> (0, claimedBytes) / frameBytes;
        // An unfinished recording claims nothing, so all whole frames up to dataEnd are taken.
        l.heldFrames = l.unfinished ? availableFrames : std::min (l.claimedFrames, availableFrames);
    }

    bool readWavLayout (juce::InputStream& in, std::int64_t fileSize, PcmLayout& l, juce::String& problem)
    {
        in.setPosition (0);
        const bool rf64 = is (readId (in), "RF64");
        // The RIFF size counts everything after its own 8-byte header.
        auto riffEnd = static_cast<std::int64_t> (readU32 (in, false)) + 8;
        readId (in); // WAVE
        std::int64_t position = 12, rf64DataBytes = 0;
        if (rf64)
        {
            // An RF64 file keeps its true sizes in a ds64 chunk right after the RIFF header.
            const bool ds64 = is (readId (in), "ds64");
            const auto length = readU32 (in, false);
            if (! ds64 || length < 28)
            {
                problem = "is a damaged RF64 file: it has no size chunk (ds64) after its header";
                return false;
            }
            // ds64 holds 64-bit little-endian sizes, read in place of the RIFF size and the data
            // chunk's 32-bit length.
            riffEnd = in.readInt64() + 8;
            rf64DataBytes = in.readInt64();
            // Skips the ds64 chunk, including its pad byte when its length is odd.
            position += 8 + static_cast<std::int64_t> (length) + (length & 1);
        }

        bool haveFormat = false, haveData = false, formatCut = false;
        int formatTag = 0, bits = 0;
        std::int64_t dataBytes = 0;
        const auto walk = [&] (std::int64_t limit)
        {
            // Stops once both chunks are found, or when the next chunk's 8-byte header would pass
            // limit. position is shared, so the second walk goes on from where the first one
            // stopped.
            while (! (haveFormat && haveData) && position + 8 <= limit)
            {
                in.setPosition (position);
                const auto id = readId (in);
                const auto length = readU32 (in, false);
                const auto body = position + 8;
                auto size = static_cast<std::int64_t> (length);
                // Fields past the file's end would read as zeros: a format of "0-bit samples".
                if (is (id, "fmt ") && length >= 16 && ! haveFormat && body + (length >= 40 ? 40 : 16) > fileSize)
                {
                    formatCut = true;
                }
                else if (is (id, "fmt ") && length >= 16 && ! haveFormat)
                {
                    haveFormat = true;
                    formatTag = readU16 (in, false);
                    l.channels = readU16 (in, false);
                    l.sampleRate = static_cast<double> (readU32 (in, false));
                    in.skipNextBytes (6); // byte rate and frame size: the sample size says it all
                    bits = readU16 (in, false);
                    // WAVE_FORMAT_EXTENSIBLE: the real format is the sub-format's first field,
                    // with the standard tail (or the ambisonic PCM one).
                    if (formatTag == 0xfffe && length < 40)
                        formatTag = -1;
                    if (formatTag == 0xfffe)
                    {
                        in.skipNextBytes (8); // size, valid bits, channel mask
                        const auto code = readU32 (in, false);
                        const auto data2 = readU16 (in, false), data3 = readU16 (in, false);
                        std::array<std::uint8_t, 8> data4 {};
                        in.read (data4.data(), 8);
                        constexpr std::array<std::uint8_t, 8> standardTail { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
                        constexpr std::array<std::uint8_t, 8> ambisonicTail { 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
                        if (data2 == 0x0000 && data3 == 0x0010 && data4 == standardTail)
                            formatTag = static_cast<int> (std::min<std::uint32_t> (code, 0xffff));
                        else if (code == 1 && data2 == 0x0721 && data3 == 0x11d3 && data4 == ambisonicTail)
                            formatTag = 1;
                        else
                            formatTag = 0xfffe;
                    }
                }
                else if (is (id, "data") && ! haveData)
                {
                    haveData = true;
                    l.dataStart = body;
                    // An RF64 data chunk's own 32-bit length is not used; its size comes from
                    // ds64.
                    dataBytes = rf64 ? rf64DataBytes : size;
                    // Clamped so that a huge or negative size cannot push the next position past
                    // the file or behind it.
                    size = std::clamp<std::int64_t> (dataBytes, 0, fileSize);
                }
                // Chunks are padded to an even length. Example: a 15-byte body is followed by one
                // pad byte.
                position = body + size + (size & 1);
            }
        };
        walk (std::min (riffEnd, fileSize));
        // A recorder that stopped before finishing its header leaves the RIFF size short.
        walk (fileSize);

        // The checks run in this order, so an unsupported format is reported even when the data
        // chunk is also missing.
        if (! haveFormat && formatCut)
        {
            problem = "is cut short: it ends within its format chunk, before any audio";
            return false;
        }
        if (! haveFormat || formatTag == -1)
        {
            problem = "is a damaged WAV file: it has no usable format chunk";
            return false;
        }
        if (formatTag == 1)
        {
            if (! setIntegerEncoding (l, bits, true))
            {
                problem = "is a WAV file with " + juce::String (bits) + "-bit integer samples" + cannotRead;
                return false;
            }
        }
        else if (formatTag == 3)
        {
            if (! setFloatEncoding (l, bits))
            {
                problem = "is a WAV file with " + juce::String (bits) + "-bit floating-point samples" + cannotRead;
                return false;
            }
        }
        else
        {
            problem = "is a WAV file in " + (formatTag == 0xfffe ? juce::String ("an extensible sub-format of its own") : wavFormatName (formatTag)) + cannotRead;
            return false;
        }
        if (! haveData)
        {
            problem = "is a damaged WAV file: it has no audio data chunk";
            return false;
        }
        if (l.channels == 0)
            return true; // the caller says what it thinks of the channel count

        // The header of an unfinished recording still says "no audio" and ends at the data.
        l.unfinished = dataBytes == 0 && riffEnd <= l.dataStart;
        // For WAV, the limit is the end of the file; the claimed size already bounds the frames.
        countFrames (l, dataBytes, fileSize);
        return true;
    }

    /** The 80-bit extended sample rate of an AIFF file, as a whole number of hertz for every
        rate from 2 Hz to 2^30 Hz (the framework's own AIFF reader takes the same), else an
        estimate for the message. */
    double aiffSampleRate (const std::array<std::uint8_t, 10>& bytes)
    {
        // Worked example for 44100 Hz: the mantissa is 44100 shifted left by 16 (0xAC440000) and
        // the exponent is 16383 + 15 = 16398, so the shift is 16414 - 16398 = 16, which gives
        // 44100. Only the top 32 mantissa bits are used.
        const int exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
        const auto mantissa = (static_cast<std::uint32_t> (bytes[2]) << 24) | (static_cast<std::uint32_t> (bytes[3]) << 16)
                              | (static_cast<std::uint32_t> (bytes[4]) << 8) | bytes[5];
        if ((bytes[0] & 0x80) != 0)
            return -1.0;
        if (exponent >= 16383 && exponent <= 16414)
            return static_cast<double> (mantissa >> (16414 - exponent));
        // Exponents outside the exact range give a scaled estimate, possibly a fraction or 0.
        return std::ldexp (static_cast<double> (mantissa), exponent - 16414);
    }

    bool readAiffLayout (juce::InputStream& in, std::int64_t fileSize, PcmLayout& l, juce::String& problem)
    {
        l.aiff = true;
        l.bigEndian = true;
        // Skips "FORM". The form size, like RIFF's, counts the bytes after the 8-byte header.
        in.setPosition (4);
        const auto formEnd = static_cast<std::int64_t> (readU32 (in, true)) + 8;
        const bool compressedForm = is (readId (in), "AIFC");
        const juce::String kind = compressedForm ? "an AIFF-C file" : "an AIFF file";

        bool haveCommon = false, haveData = false, commonCut = false;
        int bits = 0;
        ChunkId compression {};
        // A plain AIFF COMM chunk has no compression field, and its samples are read as NONE.
        std::memcpy (compression.data(), "NONE", 4);
        std::uint32_t commonFrames = 0;
        std::int64_t soundEnd = 0;
        std::int64_t position = 12;
        const auto walk = [&] (std::int64_t limit)
        {
            while (! (haveCommon && haveData) && position + 8 <= limit)
            {
                in.setPosition (position);
                const auto id = readId (in);
                const auto length = readU32 (in, true);
                const auto body = position + 8;
                // The fields need 18 bytes, or 22 when the chunk is long enough to hold a
                // compression id.
                if (is (id, "COMM") && length >= 18 && ! haveCommon && body + (length > 18 ? 22 : 18) > fileSize)
                {
                    commonCut = true;
                }
                else if (is (id, "COMM") && length >= 18 && ! haveCommon)
                {
                    haveCommon = true;
                    l.channels = readU16 (in, true);
                    commonFrames = readU32 (in, true);
                    // Read as a signed 16-bit value, so a sample size of 0x8000 or above becomes
                    // negative and is refused by setIntegerEncoding.
                    bits = static_cast<std::int16_t> (readU16 (in, true));
                    std::array<std::uint8_t, 10> rate {};
                    in.read (rate.data(), 10);
                    l.sampleRate = aiffSampleRate (rate);
                    if (length > 18)
                        compression = readId (in);
                }
                else if (is (id, "SSND") && length >= 8 && ! haveData)
                {
                    haveData = true;
                    const auto offset = readU32 (in, true);
                    // The first field is an offset to the first frame, after the offset and
                    // block-size fields.
                    l.dataStart = body + 8 + offset;
                    // The chunk's length counts the offset and block size fields and the
                    // padding before the first frame: only what follows them is sound.
                    soundEnd = body + static_cast<std::int64_t> (length);
                }
                const auto size = static_cast<std::int64_t> (length);
                position = body + size + (size & 1);
            }
        };
        walk (std::min (formEnd, fileSize));
        walk (fileSize);

        if (! haveCommon && commonCut)
        {
            problem = "is cut short: it ends within its COMM chunk, before any audio";
            return false;
        }
        if (! haveCommon)
        {
            problem = "is a damaged AIFF file: it has no usable COMM chunk";
            return false;
        }
        if (is (compression, "NONE") || is (compression, "twos") || is (compression, "sowt"))
        {
            // "sowt" is the little-endian form; NONE and "twos" are big-endian.
            l.bigEndian = ! is (compression, "sowt");
            if (! setIntegerEncoding (l, bits, false))
            {
                problem = "is " + kind + " with " + juce::String (bits) + "-bit integer samples" + cannotRead;
                return false;
            }
        }
        else if (is (compression, "fl32") || is (compression, "FL32") || is (compression, "fl64") || is (compression, "FL64"))
        {
            // The compression type names the sample size.
            setFloatEncoding (l, compression[2] == '3' ? 32 : 64);
        }
        else
        {
            problem = "is " + kind + " compressed as " + quoted (compression) + cannotRead;
            return false;
        }
        if (! haveData)
        {
            problem = "is a damaged AIFF file: it has no sound data chunk (SSND)";
            return false;
        }
        if (l.channels == 0)
            return true;

        // The COMM count is what the header claims; the SSND chunk (and the file) hold at most
        // what lies between its first frame and its end. A COMM count past that end would
        // read the next chunk's bytes as samples.
        countFrames (l, static_cast<std::int64_t> (commonFrames) * l.bytesPerFrame(), std::min (fileSize, std::max (soundEnd, l.dataStart)));
        return true;
    }

    double readDouble (const char* bytes, bool bigEndian)
    {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
        {
            // Takes the most significant byte first: byte 0 for big-endian, byte 7 for
            // little-endian.
            const auto byte = static_cast<std::uint8_t> (bytes[bigEndian ? i : 7 - i]);
            bits = (bits << 8) | byte;
        }
        double value = 0.0;
        // The assembled bits are copied into the double, not converted, which gives its IEEE 754
        // value.
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }
} // namespace

bool readPcmLayout (juce::InputStream& input, std::int64_t fileSize, PcmLayout& layout, juce::String& problem)
{
    // Reset first, so fields from an earlier call or a failed read never remain.
    layout = {};
    input.setPosition (0);
    const auto first = readId (input);
    if (is (first, "RIFF") || is (first, "RF64"))
        return readWavLayout (input, fileSize, layout, problem);
    if (is (first, "FORM"))
        return readAiffLayout (input, fileSize, layout, problem);
    problem = "is neither a WAV nor an AIFF file";
    return false;
}

PcmFileReader::PcmFileReader (juce::InputStream* in, const PcmLayout& pcm)
    : juce::AudioFormatReader (in, pcm.aiff ? "AIFF file" : "WAV file"),
      layout (pcm)
{
    sampleRate = pcm.sampleRate;
    // Reports whole bytes, so 12-bit samples show as 16, matching the left-justified data the
    // conversion reads.
    bitsPerSample = static_cast<unsigned int> (pcm.bytesPerSample * 8);
    lengthInSamples = pcm.heldFrames;
    numChannels = static_cast<unsigned int> (pcm.channels);
    usesFloatingPointData = pcm.encoding == PcmLayout::Encoding::floatingPoint;
}

bool PcmFileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    // JUCE zeroes the part of the request beyond lengthInSamples and lowers numSamples to match,
    // so only held frames are read below.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                       lengthInSamples);
    if (numSamples <= 0)
        return true;

    const auto frameBytes = static_cast<int> (layout.bytesPerFrame());
    input->setPosition (layout.dataStart + startSampleInFile * frameBytes);

    // A block of 32768 bytes holds whole frames only. Example: stereo 24-bit has 6-byte frames, so
    // 5461 frames or 32766 bytes.
    constexpr int chunkBytes = 1 << 15;
    char chunk[chunkBytes];
    while (numSamples > 0)
    {
        const int frames = std::min (chunkBytes / frameBytes, numSamples);
        const int wanted = frames * frameBytes;
        const int got = std::max (0, input->read (chunk, wanted));
        if (got < wanted)
        {
            // The file held these bytes when it was opened: it was cut or changed since.
            shortRead = true;
            // The missing bytes become silence, and the flag lets the caller find out; the method
            // still returns true.
            std::memset (chunk + got, 0, static_cast<size_t> (wanted - got));
        }
        convert (chunk, destChannels, numDestChannels, startOffsetInDestBuffer, frames);
        startOffsetInDestBuffer += frames;
        numSamples -= frames;
    }
    return true;
}

void PcmFileReader::convert (const char* source, int* const* dest, int numDest, int offset, int frames) const
{
    using namespace juce;
    const int channels = layout.channels;

    if (layout.encoding == PcmLayout::Encoding::floatingPoint && layout.bytesPerSample == 8)
    {
        // No framework type for 64-bit samples: each is rounded to the nearest float.
        for (int ch = 0; ch < numDest; ++ch)
        {
            // The destination holds floats, because usesFloatingPointData is true for this layout.
            auto* target = reinterpret_cast<float*> (dest[ch]);
            if (target == nullptr)
                continue;
            target += offset;
            for (int i = 0; i < frames; ++i)
                target[i] = ch < channels ? static_cast<float> (readDouble (source + (i * channels + ch) * 8, layout.bigEndian)) : 0.0f;
        }
        return;
    }

    // The very conversions the framework's WAV and AIFF readers make.
    const auto read = [&] (auto helper)
    { decltype (helper)::read (dest, offset, numDest, source, channels, frames); };
    const bool big = layout.bigEndian;
    switch (layout.bytesPerSample)
    {
        case 1:
            if (layout.encoding == PcmLayout::Encoding::unsignedInteger)
                read (ReadHelper<AudioData::Int32, AudioData::UInt8, AudioData::LittleEndian>());
            else
                read (ReadHelper<AudioData::Int32, AudioData::Int8, AudioData::LittleEndian>());
            break;
        case 2:
            if (big)
                read (ReadHelper<AudioData::Int32, AudioData::Int16, AudioData::BigEndian>());
            else
                read (ReadHelper<AudioData::Int32, AudioData::Int16, AudioData::LittleEndian>());
            break;
        case 3:
            if (big)
                read (ReadHelper<AudioData::Int32, AudioData::Int24, AudioData::BigEndian>());
            else
                read (ReadHelper<AudioData::Int32, AudioData::Int24, AudioData::LittleEndian>());
            break;
        case 4:
            if (layout.encoding == PcmLayout::Encoding::floatingPoint)
            {
                if (big)
                    read (ReadHelper<AudioData::Float32, AudioData::Float32, AudioData::BigEndian>());
                else
                    read (ReadHelper<AudioData::Float32, AudioData::Float32, AudioData::LittleEndian>());
            }
            else if (big)
                read (ReadHelper<AudioData::Int32, AudioData::Int32, AudioData::BigEndian>());
            else
                read (ReadHelper<AudioData::Int32, AudioData::Int32, AudioData::LittleEndian>());
            break;
        default:
            // Only one to four bytes reach here, because the two encoding setters allow nothing
            // else and 8 bytes is handled above.
            jassertfalse;
            break;
    }
}

} // namespace squalion::render
