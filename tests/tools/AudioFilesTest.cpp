/*
 * Builds audio files in many encodings, some through the framework's writers and some byte by byte
 * (raw WAV, extensible WAV, RF64, AIFF-C), writes each to a temporary folder, and checks that the
 * render tool's one-shot reader and its streaming reader give exactly the floats the framework's
 * own reader gives. The byte builders nest: interleaved() makes the sample bytes, chunk() wraps
 * any body with an id and a size, and wavFile() or aifcFile() put chunks into a RIFF, RF64 or FORM
 * container. A second test builds AIFF-C files whose COMM frame count is larger than what SSND
 * holds, and checks that the tool reads only the sound and warns once.
 */
#include "tools/RenderTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

// Reading: every encoding the framework's own readers read comes out of the render tool's
// streaming readers as the very same floats, so that renders of every file that rendered before
// are the same to the bit; block by block gives what one read gives.

namespace squalion::test
{
namespace
{
    // All files here are stereo at this rate. wavFormat writes it into the fmt chunk, and the
    // tests compare it with the rate the tool reports.
    constexpr double fs = 44100.0;

    /** Half a second of the phrase in stereo, with a few samples at and beyond full scale. */
    juce::AudioBuffer<float> testSignal()
    {
        // Samples 100 to 102 are overwritten so that the integer encodings meet the clamp at both
        // ends. For example, 1.0 and -1.0 map to the largest magnitudes, and 0.999999 × 32767 also
        // rounds to 32767.
        auto buffer = phraseStart (0.5, fs, 2);
        buffer.setSample (0, 100, 1.0f);
        buffer.setSample (1, 101, -1.0f);
        buffer.setSample (0, 102, 0.999999f);
        return buffer;
    }

    juce::MemoryBlock writtenByTheFramework (juce::AudioFormat& format, int bits, const juce::AudioBuffer<float>& signal)
    {
        juce::MemoryBlock bytes;
        {
            // The inner scope destroys the writer before bytes is returned, because a writer
            // finishes its file when it is destroyed. Once a writer is made it owns the stream, so
            // the stream is deleted here only when no writer was made.
            auto* stream = new juce::MemoryOutputStream (bytes, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, fs, 2, bits, {}, 0));
            if (writer == nullptr)
            {
                delete stream;
                // The case then holds no bytes, so the ASSERT on the framework's read of that file
                // fails as well.
                ADD_FAILURE() << format.getFormatName() << " writes no " << bits << "-bit files";
                return {};
            }
            writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
        }
        return bytes;
    }

    /** Interleaved big- or little-endian samples of `bytes` bytes each, from integers. */
    juce::MemoryBlock interleaved (const juce::AudioBuffer<float>& signal, int bytes, bool bigEndian, bool asFloat)
    {
        // Frames are written one after another, with the channels interleaved inside each frame.
        // Integers are clamped to [-1, 1], scaled by 2^(8·bytes−1)−1 and rounded. A negative value
        // wraps to a large uint64 whose low bytes are still its two's-complement form. Example:
        // -1.0 at 2 bytes is -32767, whose low bytes 0x8001 are written as 01 80 little-endian or
        // 80 01 big-endian.
        juce::MemoryOutputStream out;
        for (int i = 0; i < signal.getNumSamples(); ++i)
            for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            {
                const float v = signal.getSample (ch, i);
                std::uint64_t bits = 0;
                // Only 4-byte float is taken bit for bit; memcpy copies the float's bit pattern
                // into an integer without breaking aliasing rules.
                if (asFloat && bytes == 4)
                {
                    std::uint32_t b;
                    std::memcpy (&b, &v, 4);
                    bits = b;
                }
                else
                {
                    const double scale = std::ldexp (1.0, 8 * bytes - 1) - 1.0;
                    bits = static_cast<std::uint64_t> (std::llround (std::clamp (static_cast<double> (v), -1.0, 1.0) * scale));
                }
                // For little-endian, byte k takes its bits from the least significant end; for
                // big-endian, from the most significant end.
                for (int k = 0; k < bytes; ++k)
                    out.writeByte (static_cast<char> ((bits >> (8 * (bigEndian ? bytes - 1 - k : k))) & 0xff));
            }
        return out.getMemoryBlock();
    }

    // Writes the id, a 4-byte size in the chosen byte order, the body, and one zero pad byte when
    // the body's length is odd. The size counts the body only, not the pad. Example: a 17-byte
    // body becomes 4 + 4 + 17 + 1 = 26 bytes.
    juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, bool bigEndian)
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        const auto size = static_cast<int> (body.getSize());
        bigEndian ? out.writeIntBigEndian (size) : out.writeInt (size);
        out << body;
        if ((body.getSize() & 1) != 0)
            out.writeByte (0);
        return out.getMemoryBlock();
    }

    // Builds the body of a WAV fmt chunk for stereo at fs: format tag, channels, rate, byte rate,
    // block align and bits. With bits = 16 the byte rate is 44100 × 2 × 2 = 176400 and the block
    // align is 4. Extensible files carry 0xfffe as the tag here and put the real tag further down.
    juce::MemoryBlock wavFormat (int tag, int bits, bool extensible)
    {
        juce::MemoryOutputStream fmt;
        fmt.writeShort (static_cast<short> (extensible ? 0xfffe : tag));
        fmt.writeShort (2);
        fmt.writeInt (static_cast<int> (fs));
        fmt.writeInt (static_cast<int> (fs) * 2 * bits / 8);
        fmt.writeShort (static_cast<short> (2 * bits / 8));
        fmt.writeShort (static_cast<short> (bits));
        if (extensible)
        {
            // 22 extra bytes follow: 2 for valid bits, 4 for the channel mask and 16 for the
            // sub-format.
            fmt.writeShort (22);
            fmt.writeShort (static_cast<short> (bits));
            fmt.writeInt (3);
            // The tag written here and the 12 fixed bytes after it make up the 16-byte sub-format
            // field.
            fmt.writeInt (tag);
            const unsigned char tail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            fmt.write (tail, sizeof (tail));
        }
        return fmt.getMemoryBlock();
    }

    /** RIFF or RF64 around the chunks; RF64 keeps the real sizes in ds64. */
    juce::MemoryBlock wavFile (const juce::MemoryBlock& fmt, const juce::MemoryBlock& samples, bool rf64, const juce::MemoryBlock& after = {})
    {
        // For RF64, a ds64 chunk comes first, holding the 64-bit RIFF size, the data size, a zero
        // sample count and an empty table. The 32-bit size fields that ds64 stands for are then
        // set to all ones, so a reader must take the sizes from ds64.
        juce::MemoryOutputStream body;
        body.write ("WAVE", 4);
        if (rf64)
        {
            juce::MemoryOutputStream ds64;
            ds64.writeInt64 (0); // the RIFF size, filled in below
            ds64.writeInt64 (static_cast<juce::int64> (samples.getSize()));
            ds64.writeInt64 (0);
            ds64.writeInt (0);
            body << chunk ("ds64", ds64.getMemoryBlock(), false);
        }
        body << chunk ("fmt ", fmt, false);
        auto data = chunk ("data", samples, false);
        if (rf64)
            std::memset (static_cast<char*> (data.getData()) + 4, 0xff, 4);
        body << data << after;
        juce::MemoryOutputStream file;
        file.write (rf64 ? "RF64" : "RIFF", 4);
        file.writeInt (rf64 ? -1 : static_cast<int> (body.getDataSize()));
        file << body.getMemoryBlock();
        auto bytes = file.getMemoryBlock();
        if (rf64)
        {
            // The RIFF size, counted from byte 8, is known only once the whole file exists. ds64's
            // first field sits at byte 20, after "RF64", its size, "WAVE", "ds64" and the ds64
            // size: 5 × 4 bytes.
            const auto riffSize = static_cast<juce::int64> (bytes.getSize()) - 8;
            std::memcpy (static_cast<char*> (bytes.getData()) + 20, &riffSize, 8);
        }
        return bytes;
    }

    /** An AIFF-C file; its SSND chunk can start the samples `offset` bytes in, and `after`
        follows it. */
    juce::MemoryBlock aifcFile (const char* compression, int bits, const juce::MemoryBlock& samples, int frames, int offset = 0,
                                const juce::MemoryBlock& after = {})
    {
        // COMM holds the channels, frame count, bits, the 80-bit rate, the compression type and a
        // Pascal-string name. The two zero bytes of the name are its length byte and the pad that
        // keeps the chunk even.
        juce::MemoryOutputStream comm;
        comm.writeShortBigEndian (2);
        comm.writeIntBigEndian (frames);
        comm.writeShortBigEndian (static_cast<short> (bits));
        const unsigned char rate[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 }; // 44100
        comm.write (rate, 10);
        comm.write (compression, 4);
        comm.writeShort (0); // an empty name
        // SSND holds the offset, a zero block size, offset bytes of zeros and then the samples.
        // Its size field therefore counts 8 + offset bytes beyond the sound, and the second test
        // relies on that.
        juce::MemoryOutputStream ssnd;
        ssnd.writeIntBigEndian (offset);
        ssnd.writeIntBigEndian (0);
        ssnd.writeRepeatedByte (0, static_cast<size_t> (offset));
        ssnd << samples;
        juce::MemoryOutputStream body;
        body.write ("AIFC", 4);
        // Whatever is in after follows SSND inside the FORM and is counted in the FORM's size.
        body << chunk ("COMM", comm.getMemoryBlock(), true) << chunk ("SSND", ssnd.getMemoryBlock(), true) << after;
        juce::MemoryOutputStream file;
        file.write ("FORM", 4);
        file.writeIntBigEndian (static_cast<int> (body.getDataSize()));
        file << body.getMemoryBlock();
        return file.getMemoryBlock();
    }

    /** The framework's reader, as the render tool read files before it streamed them. */
    bool readByTheFramework (const juce::File& file, juce::AudioBuffer<float>& samples)
    {
        // createReaderFor picks a reader by the stream's content from the registered basic
        // formats. Both channel flags passed to read are true, so a stereo file fills both
        // channels; the result of read is returned.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // By content, whatever the name, as the render tool opened files.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::FileInputStream> (file)));
        if (reader == nullptr)
            return false;
        // The buffer takes the file's own channel count and length. A length the test's header got
        // wrong therefore shows up at the caller's ASSERT_EQ on the number of samples.
        samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        return reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
    }

    // Compares raw bytes rather than using ==. A different sign of zero counts as a difference,
    // identical NaNs count as equal, and buffers of different shapes are never the same.
    bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
                return false;
        return true;
    }
} // namespace

TEST (AudioFiles, EveryEncodingReadsAsTheFrameworksOwnReaderReadsIt)
{
    TemporaryFolder folder;
    const auto signal = testSignal();
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    // Builds a LIST/INFO chunk with one ISFT entry of 5 bytes ("test" and its terminator). Its
    // 17-byte body gets a pad byte, and the list-after-data case places it after the data chunk,
    // where a reader must step over it.
    juce::MemoryBlock list;
    {
        juce::MemoryOutputStream info;
        info.write ("INFOISFT", 8);
        info.writeInt (5);
        info.write ("test", 5);
        list = chunk ("LIST", info.getMemoryBlock(), false);
    }

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    // The framework's writers give 8-, 16- and 24-bit and float WAV and AIFF, and FLAC. The
    // hand-built files add 32-bit integer WAV, extensible WAV, RF64, a chunk after the data, and
    // AIFF-C as little-endian 16-bit (sowt) and big-endian float (fl32).
    const Case cases[] = {
        { "wav8.wav", writtenByTheFramework (wav, 8, signal) },
        { "wav16.wav", writtenByTheFramework (wav, 16, signal) },
        { "wav24.wav", writtenByTheFramework (wav, 24, signal) },
        { "wavfloat.wav", writtenByTheFramework (wav, 32, signal) },
        { "wav32int.wav", wavFile (wavFormat (1, 32, false), interleaved (signal, 4, false, false), false) },
        { "extensible-float.wav", wavFile (wavFormat (3, 32, true), interleaved (signal, 4, false, true), false) },
        { "extensible-24.wav", wavFile (wavFormat (1, 24, true), interleaved (signal, 3, false, false), false) },
        { "rf64.wav", wavFile (wavFormat (1, 16, false), interleaved (signal, 2, false, false), true) },
        { "list-after-data.wav", wavFile (wavFormat (1, 16, false), interleaved (signal, 2, false, false), false, list) },
        { "aiff8.aiff", writtenByTheFramework (aiff, 8, signal) },
        { "aiff16.aiff", writtenByTheFramework (aiff, 16, signal) },
        { "aiff24.aiff", writtenByTheFramework (aiff, 24, signal) },
        { "sowt.aifc", aifcFile ("sowt", 16, interleaved (signal, 2, false, false), signal.getNumSamples()) },
        { "fl32.aifc", aifcFile ("fl32", 32, interleaved (signal, 4, true, true), signal.getNumSamples()) },
        { "flac16.flac", writtenByTheFramework (flac, 16, signal) },
        { "flac24.flac", writtenByTheFramework (flac, 24, signal) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        juce::AudioBuffer<float> expected;
        ASSERT_TRUE (readByTheFramework (file, expected)) << "the framework reads it";
        // Checks that the framework saw the whole signal, so matching its floats also means
        // matching the signal's full length.
        ASSERT_EQ (expected.getNumSamples(), signal.getNumSamples()) << "the whole signal, as written";

        render::AudioClip whole;
        juce::String error;
        // This checks the one-shot reader; the loop below then checks the streaming reader on the
        // same file.
        ASSERT_TRUE (render::readAudioFile (file, whole, error)) << error;
        EXPECT_TRUE (sameBits (whole.samples, expected)) << "one read gives the framework's floats";
        EXPECT_EQ (whole.sampleRate, fs) << "the rate";

        // Block by block, in odd lengths, as a render reads it.
        render::AudioFileInput input;
        ASSERT_TRUE (input.open (file, error)) << error;
        EXPECT_TRUE (input.getWarnings().isEmpty()) << input.getWarnings().joinIntoString ("; ");
        juce::AudioBuffer<float> streamed (2, signal.getNumSamples()), block (2, 1000);
        // Block lengths follow n → 3n mod 997 + 1: 1, 4, 13, 40, 121, 364, 96, 289, 868, and so
        // on. They never exceed 997, which fits in block's 1000 frames, and they vary, so block
        // edges fall at many different points in each encoding.
        for (int position = 0, n = 1; position < signal.getNumSamples(); position += n, n = n * 3 % 997 + 1)
        {
            // The last block is cut down to the frames that remain.
            n = std::min (n, signal.getNumSamples() - position);
            ASSERT_TRUE (input.read (block, n, error)) << error;
            for (int ch = 0; ch < 2; ++ch)
                streamed.copyFrom (ch, position, block, ch, 0, n);
        }
        EXPECT_TRUE (sameBits (streamed, expected)) << "reading in blocks gives the same floats";
    }
}

TEST (AudioFiles, AnAiffWhoseCommonChunkClaimsMoreFramesThanItsSoundChunkHoldsReadsOnlyTheSoundAndWarns)
{
    // The SSND chunk's length counts its offset and block size fields and the offset's padding:
    // taken as sound, a COMM count that is too large read that many bytes of the next chunk as
    // samples (a click at the end) and said nothing.
    TemporaryFolder folder;
    const auto signal = testSignal();
    // Big-endian 16-bit, the layout AIFF-C's NONE compression type stores.
    const auto samples = interleaved (signal, 2, true, false);
    juce::MemoryBlock annotation;
    {
        juce::MemoryBlock text;
        text.setSize (2000);
        text.fillWith (static_cast<juce::uint8> ('X'));
        // 2000 bytes of 'X' is more than the 400 bytes that 100 extra stereo 16-bit frames take.
        // An over-read would therefore turn chunk text into samples, instead of stopping at the
        // end of the file.
        annotation = chunk ("ANNO", text, true);
    }
    const auto correct = folder.file ("correct.aifc");
    {
        // The matching COMM count here makes the reference: its floats are what every case below
        // must reproduce.
        const auto bytes = aifcFile ("NONE", 16, samples, signal.getNumSamples());
        ASSERT_TRUE (correct.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    juce::AudioBuffer<float> expected;
    ASSERT_TRUE (readByTheFramework (correct, expected));

    struct Case
    {
        const char* name;
        int offset;
        juce::MemoryBlock after;
    };
    const Case cases[] = {
        { "no-offset-then-a-chunk.aifc", 0, annotation },
        { "offset-64-then-a-chunk.aifc", 64, annotation },
        { "offset-64-at-the-end.aifc", 64, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (c.name);
        // COMM claims the signal's length plus 100 frames, while SSND holds only the signal.
        const auto bytes = aifcFile ("NONE", 16, samples, signal.getNumSamples() + 100, c.offset, c.after);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        render::AudioFileInput input;
        juce::String error;
        ASSERT_TRUE (input.open (file, error)) << error;
        EXPECT_EQ (input.getLength(), signal.getNumSamples()) << "the frames the sound chunk holds, no more";
        ASSERT_EQ (input.getWarnings().size(), 1);
        EXPECT_TRUE (input.getWarnings()[0].contains ("the header claims " + juce::String (signal.getNumSamples() + 100) + " samples"))
            << input.getWarnings()[0];

        render::AudioClip whole;
        ASSERT_TRUE (render::readAudioFile (file, whole, error)) << error;
        EXPECT_TRUE (sameBits (whole.samples, expected)) << "the samples of the correct file";
    }
}

} // namespace squalion::test
