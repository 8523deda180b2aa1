/*
 * Two fuzz entry points that return an empty string when every check passes, or a description of
 * the first broken rule. restoreState feeds the input to the processor as saved state, checks
 * every parameter, saves and restores into a second processor to compare values and mix law, then
 * renders one block. playSession reads the input through ByteReader as a series of operations
 * (prepare, process, parameter, program, save, restore, layout, release and queries) on one
 * processor, and checks its invariants after the steps that can break them. Samples must stay
 * below 1.5 in magnitude, and the engine state must stay within 0 to 5.
 */
#include "FuzzHarness.h"

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace squalion::fuzz
{
namespace
{
    using plugin::PluginProcessor;

    /** Reads the input front to back; past the end every read gives 0, so any input is a
        complete session. */
    class ByteReader
    {
    public:
        // Keeps a pointer only, so the bytes must outlive the reader.
        ByteReader (const std::uint8_t* bytes, std::size_t length) : data (bytes), size (length) {}

        bool exhausted() const noexcept { return position >= size; }

        // Past the end, position stops advancing and each read gives 0.
        std::uint8_t byte() noexcept { return position < size ? data[position++] : 0; }

        std::uint16_t word() noexcept
        {
            // The low byte is read in its own statement, so it is always taken before the high one
            // (little-endian).
            const auto low = byte();
            return static_cast<std::uint16_t> (low | (byte() << 8));
        }

        /** Any 32-bit pattern, NaNs and infinities included. */
        float rawFloat() noexcept
        {
            // Assembled little-endian; bytes missing past the end are zero, so an exhausted reader
            // gives 0.0f.
            std::uint32_t bits = 0;
            for (int i = 0; i < 4; ++i)
                bits |= static_cast<std::uint32_t> (byte()) << (8 * i);
            float value;
            // Copies the bit pattern into the float as is, so any pattern, NaN payloads included,
            // reaches the processor.
            std::memcpy (&value, &bits, sizeof (value));
            return value;
        }

        /** Up to maxLength of the remaining bytes. */
        std::pair<const std::uint8_t*, std::size_t> slice (std::size_t maxLength) noexcept
        {
            // Position is clamped to size, so an exhausted reader returns a zero-length slice at
            // the end of the data.
            const auto length = std::min (maxLength, size - std::min (position, size));
            const auto* start = data + std::min (position, size);
            position += length;
            return { start, length };
        }

    private:
        const std::uint8_t* data;
        std::size_t size;
        std::size_t position = 0;
    };

    // Fifteen rates; pick takes the byte modulo 15, so byte 20 gives 48000 and byte 10 gives the 0
    // Hz entry.
    constexpr double sampleRates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0,
                                       // what broken hosts announce
                                       0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0e9 };
    // Fifteen sizes, the 0 first.
    constexpr int blockSizes[] = { 0, 1, 2, 16, 32, 64, 100, 128, 256, 441, 512, 1024, 2048, 4096, 8192 };

    constexpr int maxBlockLength = 8192;
    constexpr std::int64_t maxSamplesPerSession = 1 << 18; // keeps one input well under a second
    // Bounds the work for one input, together with maxSamplesPerSession.
    constexpr int maxOperations = 4000;
    constexpr float outputLimit = 1.5f; // the output stage's strict bound

    template <typename T, std::size_t N>
    const T& pick (const T (&table)[N], std::uint8_t index)
    {
        // Any byte selects an entry, wrapping by N.
        return table[index % N];
    }

    // Float parameters must hold a finite value within their range; choices are exempt, and any
    // other ranged type is checked with the value 0.
    std::string checkParameters (PluginProcessor& processor, const char* when)
    {
        for (auto* parameter : processor.getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr)
                return std::string ("a parameter that is not ranged ") + when;

            float value = 0.0f;
            if (const auto* f = dynamic_cast<const juce::AudioParameterFloat*> (ranged))
                value = f->get();
            else if (const auto* c = dynamic_cast<const juce::AudioParameterChoice*> (ranged))
                value = static_cast<float> (c->getIndex());

            const auto& range = ranged->getNormalisableRange();
            const bool isChoice = dynamic_cast<const juce::AudioParameterChoice*> (ranged) != nullptr;
            if (! isChoice && ! (std::isfinite (value) && value >= range.start && value <= range.end))
                return ranged->paramID.toStdString() + " is " + std::to_string (value) + " " + when;
        }
        return {};
    }

    // Compares normalised values index by index, assuming both processors expose the same
    // parameters; a NaN in either compares unequal and counts as a change.
    bool restoredIdentically (PluginProcessor& a, PluginProcessor& b)
    {
        const auto& pa = a.getParameters();
        const auto& pb = b.getParameters();
        for (int i = 0; i < pa.size(); ++i)
            if (pa[i]->getValue() != pb[i]->getValue())
                return false;
        return a.isCrossfadeMix() == b.isCrossfadeMix();
    }

    // Only channels that are both buffer channels and processor outputs are checked; the negated
    // test also rejects NaN.
    std::string checkOutput (const PluginProcessor& processor, const juce::AudioBuffer<float>& buffer)
    {
        const int outputs = std::min (processor.getTotalNumOutputChannels(), buffer.getNumChannels());
        for (int ch = 0; ch < outputs; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float y = buffer.getSample (ch, i);
                if (! (std::abs (y) < outputLimit))
                    return "output sample " + std::to_string (i) + " of channel " + std::to_string (ch) + " is " + std::to_string (y);
            }

        const auto state = processor.engineState.load();
        if (state < 0 || state > 5)
            return "engine state " + std::to_string (state);
        return {};
    }

    // 1 gives mono and any other count stereo; the processor's answer is returned.
    bool setLayout (PluginProcessor& processor, int inputs, int outputs)
    {
        const auto set = [] (int channels)
        { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set (inputs));
        layout.outputBuses.add (set (outputs));
        return processor.setBusesLayout (layout);
    }

    /** Fills the input channels with one of several kinds of audio, all chosen by the bytes. */
    void fillAudio (ByteReader& in, juce::AudioBuffer<float>& buffer, int inputs)
    {
        // The kind, level, pitch and seed are read for every kind, silence included, so the bytes
        // consumed do not depend on the kind.
        const auto kind = in.byte() % 6;
        const auto levelByte = in.byte();
        const float level = static_cast<float> (levelByte) / 255.0f;
        // Phase steps range from 0.001 to 0.511 radians per sample.
        const float step = 0.001f + static_cast<float> (in.byte()) * 0.002f; // phase step per sample
        const float special[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 1.0e30f, std::numeric_limits<float>::denorm_min(),
                                  -0.0f, std::numeric_limits<float>::max(), 32.0f };
        std::uint32_t noise = in.word() + 1u;

        // Only input channels are filled; the buffer was cleared, so any further channels stay
        // zero.
        for (int ch = 0; ch < std::min (inputs, buffer.getNumChannels()); ++ch)
        {
            auto* x = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float sine = level * std::sin (step * static_cast<float> (i));
                switch (kind)
                {
                    case 0:
                        x[i] = 0.0f;
                        break;
                    case 1:
                        x[i] = sine;
                        break;
                    case 2:
                        // Each sample consumes four bytes per channel; once the input runs out,
                        // the sine takes over.
                        x[i] = in.exhausted() ? sine : in.rawFloat();
                        break;
                    case 3:
                        // 32-bit arithmetic wraps modulo 2^32; the top 24 bits divided by 2^23,
                        // minus 1, give values in [-1, 1). The state carries across channels, so
                        // channels differ.
                        noise = noise * 1664525u + 1013904223u;
                        x[i] = level * (static_cast<float> (noise >> 8) / 8388608.0f - 1.0f);
                        break;
                    case 4:
                        // Samples 13, 110, 207 and so on take the special values in turn, cycling
                        // through all eight.
                        x[i] = (i % 97 == 13) ? special[static_cast<std::size_t> (i / 97) % std::size (special)] : sine;
                        break;
                    default:
                        // One special value for the whole buffer, chosen by the level byte modulo
                        // 8.
                        x[i] = special[levelByte % std::size (special)];
                        break;
                }
            }
        }
    }
} // namespace

std::string restoreState (const std::uint8_t* data, std::size_t size)
{
    // Inputs longer than an int can hold are truncated to that length.
    const auto length = static_cast<int> (std::min (size, static_cast<std::size_t> (std::numeric_limits<int>::max())));

    PluginProcessor processor;
    processor.setStateInformation (data, length);
    if (auto problem = checkParameters (processor, "after the restore"); ! problem.empty())
        return problem;

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    PluginProcessor second;
    second.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    if (! restoredIdentically (processor, second))
        return "saving and restoring again changed a value or the mix law";

    // A fixed 48 kHz, 64-sample preparation and one mono block of a 0.3 sine, so checkOutput
    // covers whatever state was restored.
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (1, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.3f * std::sin (0.05f * static_cast<float> (i)));
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return checkOutput (processor, buffer);
}

// Session layout: one operation byte, then that operation's bytes:
//   0 prepare      rate index, block-size index (tables above, broken rates included)
//   1 process      length (16 bits, up to 8192), channel byte (0-3: the layout's, 4: none,
//                  5: one, 6: five), audio kind (0 silence, 1 sine, 2 raw samples from the
//                  bytes, 3 noise, 4 sine with NaN, infinities, 1e30 and denormals, 5 one of
//                  those throughout, chosen by the level byte), level, pitch, noise seed (16 bits)
//   2 parameter    index (0-10), value byte (below 250: value / 249; else 4 raw bytes)
//   3 program      signed byte
//   4 save
//   5 restore      0: the last save, 1: it with one byte replaced (position word, value),
//                  2: up to 255 raw bytes (length byte)
//   6 layout       0: mono, 1: mono to stereo, 2: stereo, 3: stereo to mono (refused)
//   7 release
//   8 queries      program index (signed byte) for the name
std::string playSession (const std::uint8_t* data, std::size_t size)
{
    ByteReader in (data, size);
    PluginProcessor processor;
    juce::MidiBuffer midi;
    juce::MemoryBlock saved;
    std::int64_t samplesPlayed = 0;
    // Once any parameter write carries NaN, parameter checks after later restores are skipped for
    // the rest of the session.
    bool hostSetNaN = false; // a NaN from the host stays in its parameter until replaced

    // The session ends after maxOperations or when the input runs out, whichever comes first.
    for (int operation = 0; operation < maxOperations && ! in.exhausted(); ++operation)
    {
        const auto code = in.byte() % 9;
        const auto where = " (operation " + std::to_string (operation) + ", code " + std::to_string (code) + ")";
        switch (code)
        {
            case 0:
            {
                const double rate = pick (sampleRates, in.byte());
                const int block = pick (blockSizes, in.byte());
                processor.prepareToPlay (rate, block);
                const auto& schedule = processor.getEngine().getPitchSchedule();
                // Checked for every rate in the table, broken ones included: the hop must be at
                // least 1 and the lag budget between 16 and 1024.
                if (schedule.getAnalysisHop() < 1 || schedule.getLagBudget() < 16 || schedule.getLagBudget() > 1024)
                    return "scheduling values out of range after preparing" + where;
                break;
            }
            case 1:
            {
                // 0 to 8192 samples; zero-length blocks are allowed.
                const int length = in.word() % (maxBlockLength + 1);
                // A block that would pass the sample budget ends the session as passed, without
                // processing it.
                if (samplesPlayed + length > maxSamplesPerSession)
                    return {};
                samplesPlayed += length;

                const int layoutChannels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
                const int channelChoice = in.byte() % 7;
                // Choices 0 to 3 use the layout's larger channel count; 4 gives no channels, 5 one
                // and 6 five.
                const int channels = channelChoice < 4 ? layoutChannels : (channelChoice == 4 ? 0 : (channelChoice == 5 ? 1 : 5));

                juce::AudioBuffer<float> buffer (channels, length);
                buffer.clear();
                fillAudio (in, buffer, processor.getTotalNumInputChannels());
                // The MIDI buffer is never filled.
                processor.processBlock (buffer, midi);
                if (auto problem = checkOutput (processor, buffer); ! problem.empty())
                    return problem + where;
                break;
            }
            case 2:
            {
                const auto& parameters = processor.getParameters();
                auto* parameter = parameters[in.byte() % parameters.size()];
                const auto valueByte = in.byte();
                // Bytes 0 to 249 map to 0 to 1 in steps of 1/249; higher bytes read any float,
                // including NaN, infinities and values outside 0 to 1.
                const float value = valueByte < 250 ? static_cast<float> (valueByte) / 249.0f : in.rawFloat();
                hostSetNaN = hostSetNaN || std::isnan (value);
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (value);
                parameter->endChangeGesture();
                break;
            }
            case 3:
                // Read as signed, so byte 255 asks for program -1; the current program must still
                // be in range afterwards.
                processor.setCurrentProgram (static_cast<std::int8_t> (in.byte()));
                if (processor.getCurrentProgram() < 0 || processor.getCurrentProgram() >= processor.getNumPrograms())
                    return "current program out of range" + where;
                break;
            case 4:
                // The save persists across operations and is empty until the first save.
                processor.getStateInformation (saved);
                break;
            case 5:
            {
                const auto mode = in.byte() % 3;
                if (mode == 2)
                {
                    const auto [bytes, count] = in.slice (in.byte());
                    processor.setStateInformation (bytes, static_cast<int> (count));
                }
                else
                {
                    // Working on a copy keeps the last save intact for later restores; an empty
                    // save is restored with size 0.
                    juce::MemoryBlock blob (saved);
                    if (mode == 1 && blob.getSize() > 0)
                    {
                        // The position word wraps by the blob size, so any word hits a byte of the
                        // save.
                        const auto position = in.word() % blob.getSize();
                        static_cast<std::uint8_t*> (blob.getData())[position] = in.byte();
                    }
                    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
                }
                if (auto problem = checkParameters (processor, "after a restore"); ! hostSetNaN && ! problem.empty())
                    return problem + where;
                break;
            }
            case 6:
            {
                const auto choice = in.byte() % 4;
                const int inputs = choice < 2 ? 1 : 2;
                const int outputs = choice == 0 || choice == 3 ? 1 : 2;
                const bool accepted = setLayout (processor, inputs, outputs);
                // Choices 0 to 2 must be accepted and 3, stereo to mono, refused; equality flags
                // both mismatches.
                if (accepted == (choice == 3))
                    return "layout " + std::to_string (inputs) + " in, " + std::to_string (outputs) + " out "
                           + (accepted ? "accepted" : "refused") + where;
                break;
            }
            case 7:
                processor.releaseResources();
                break;
            default:
            {
                const auto name = processor.getProgramName (static_cast<std::int8_t> (in.byte()));
                const double tail = processor.getTailLengthSeconds();
                // The tail must stay finite and above 30 s, and any program name at most 64
                // characters, whatever the session did before.
                if (! (std::isfinite (tail) && tail > 30.0) || name.length() > 64)
                    return "identity changed" + where;
                break;
            }
        }
    }
    return {};
}

} // namespace squalion::fuzz
