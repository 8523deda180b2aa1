/*
 * Drives PluginProcessor through host behaviour outside the usual contract: erratic, oversized and
 * empty blocks, repeated or missing prepare and release, broken sample rates, layout and
 * channel-count changes, and NaN-laden, non-finite or overgrown saved state. Each test renders
 * plucked notes with the harness helpers (renderNotes, runProcessor, runMono) or with the local
 * playWithBlockSizes and playWithEmptyCalls loops, which record the engine after every block.
 * Output is checked with expectPlayable, and where the host still honours the announced rate and
 * size, lockedNear checks that the note still locks. Most cases build a fresh processor; the
 * re-prepare sweep reuses one on purpose.
 */
#include "plugin/ProcessorHarness.h"
#include "support/FloatBits.h"

#include <functional>
#include <limits>

namespace squalion::test
{
namespace
{
    // Written straight into parameters through setValueNotifyingHost, the path a host takes.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    /** Everything a host may deliver must come back finite and within the output stage's limit. */
    void expectPlayable (const std::vector<float>& samples, const std::string& what)
    {
        // ASSERT inside a void helper returns from the helper only, so the first bad sample is
        // reported once and the calling test goes on.
        for (size_t i = 0; i < samples.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (samples[i])) << what << ": sample " << i;
            // The bound is strict: a magnitude of exactly 1.5 fails.
            ASSERT_LT (std::abs (samples[i]), 1.5f) << what << ": sample " << i;
        }
    }

    // True when any recorded block is locked with a target within 2 % of hz; for 110 Hz, targets
    // strictly between 107.8 and 112.2 count. No blocks gives false.
    bool lockedNear (const RunResult& result, double hz)
    {
        for (const auto& b : result.blocks)
            if (b.locked && std::abs (static_cast<double> (b.targetHz) - hz) < 0.02 * hz)
                return true;
        return false;
    }

    /** Plays input through the processor with a block size taken in turn from sizes, the way
        an erratic host slices its buffers; no prepare. The records hold the engine after each block. */
    RunResult playWithBlockSizes (PluginProcessor& processor, const std::vector<float>& input, const std::vector<int>& sizes)
    {
        // The buffer is as wide as the wider bus, so a 1-in 2-out layout still gets a second
        // channel to write into.
        const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        RunResult result;
        result.left.resize (input.size());
        juce::MidiBuffer midi;
        size_t position = 0;
        // k walks sizes cyclically and only position ends the loop; a size of 0 makes an empty
        // process call and leaves position where it was, so the next size in the pattern follows.
        for (size_t k = 0; position < input.size(); ++k)
        {
            // The last block is clipped to what remains: 72000 samples in blocks of 8192 give
            // eight full blocks (65536) and a final one of 6464.
            const int n = static_cast<int> (std::min (static_cast<size_t> (sizes[k % sizes.size()]), input.size() - position));
            juce::AudioBuffer<float> buffer (channels, n);
            // Every input channel gets the same mono input; output channels beyond the inputs are
            // not filled here.
            for (int ch = 0; ch < processor.getTotalNumInputChannels(); ++ch)
                buffer.copyFrom (ch, 0, input.data() + position, n);
            processor.processBlock (buffer, midi);
            // Only channel 0 is kept; left is sized up front so each block lands at its own
            // offset.
            std::copy_n (buffer.getReadPointer (0), n, result.left.begin() + static_cast<std::ptrdiff_t> (position));
            position += static_cast<size_t> (n);
            const auto& controller = processor.getEngine().getController();
            // Each record holds the position after the block, its size, the atomic engine state
            // and the controller's target, lock and voice-kill flags, all read after processBlock.
            result.blocks.push_back ({ static_cast<std::int64_t> (position), n, static_cast<EngineState> (processor.engineState.load()),
                                       controller.getTargetHz(), controller.isLocked(), controller.isVoiceKill() });
        }
        return result;
    }

    // announced is the maximum block size given to prepareToPlay; sizes is the pattern the host
    // then cycles through, which may break that promise.
    struct SlicingCase
    {
        const char* description;
        int announced;
        std::vector<int> sizes;
        bool locks; // false where the host's own slicing keeps the note from locking in time
    };

    // repeated (256, 20, { 0 }) yields twenty 256s followed by one 0, 21 entries.
    std::vector<int> repeated (int size, int count, std::vector<int> then)
    {
        std::vector<int> sizes (static_cast<size_t> (count), size);
        sizes.insert (sizes.end(), then.begin(), then.end());
        return sizes;
    }

    // Every case plays the same note into a fresh processor; the lock is only demanded where the
    // host's blocks stay within what it announced.
    TEST (HostileHost, ErraticBlockSizesStayFiniteAndLockWhereTheAnnouncedSizeHolds)
    {
        const SlicingCase cases[] = {
            { "one-sample blocks", 256, { 1 }, true },
            { "one sample when 8192 were announced", 8192, { 1, 7, 300 }, true },
            { "ragged sizes, none above the announced", 4096, { 3, 2999, 1, 512, 64, 1025 }, true },
            // Empty process calls are no time passing: they change nothing.
            { "an empty block after every twentieth", 256, repeated (256, 20, { 0 }), true },
            { "an empty block between all others", 256, { 256, 0 }, true },
            // The lag budget follows the announced size: 8192-sample blocks with 64 announced
            // spread one pitch analysis over 1.5 s.
            { "blocks far longer than announced", 64, { 8192 }, false },
            { "blocks when none was announced", 0, { 512 }, false },
        };

        constexpr double rate = 48000.0;
        const auto note = renderNotes ({ { 0.05, 110.0, 4.0, 0.25f } }, rate, 1.5);
        for (const auto& c : cases)
        {
            PluginProcessor processor;
            processor.prepareToPlay (rate, c.announced);
            const auto result = playWithBlockSizes (processor, note, c.sizes);
            expectPlayable (result.left, c.description);
            if (c.locks)
            {
                EXPECT_TRUE (lockedNear (result, 110.0)) << c.description << ": the held 110 Hz note locks";
            }
            for (const auto& b : result.blocks)
                ASSERT_LE (static_cast<int> (b.state), 5) << c.description << ": a valid engine state";
        }
    }

    /** The output of a take played in blocks of blockSize, with `empties` empty process calls
        after block `after` (none when after is negative); the state and the blocked flag after
        each block. */
    struct EmptyCallRun
    {
        // The processed output of every real block, concatenated; empty calls add nothing to it.
        std::vector<float> output;
        // One entry per real block, so a run with empty calls lines up index for index with the
        // reference.
        std::vector<EngineState> states;
        std::vector<bool> blocked;
    };

    // Attack and mix are set before prepareToPlay; after counts real blocks from 0, so a negative
    // value never matches and no empty calls are made.
    EmptyCallRun playWithEmptyCalls (const std::vector<float>& input, double rate, int blockSize, int after, int empties)
    {
        PluginProcessor processor;
        setParameter (processor, "attack", 0.3f);
        setParameter (processor, "mix", 1.0f);
        processor.prepareToPlay (rate, blockSize);
        juce::MidiBuffer midi;
        EmptyCallRun run;
        // block counts only the real blocks, keeping states and blocked comparable across runs
        // with and without empty calls.
        for (size_t start = 0, block = 0; start < input.size(); start += static_cast<size_t> (blockSize), ++block)
        {
            const int n = static_cast<int> (std::min (input.size() - start, static_cast<size_t> (blockSize)));
            juce::AudioBuffer<float> buffer (1, n);
            buffer.copyFrom (0, 0, input.data() + start, n);
            processor.processBlock (buffer, midi);
            run.output.insert (run.output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            run.states.push_back (processor.getEngine().getState());
            run.blocked.push_back (processor.getEngine().getController().isBlocked());

            // The empty calls come right after the records of this block are taken, so they can
            // only show in later blocks.
            if (static_cast<int> (block) == after)
                for (int e = 0; e < empties; ++e)
                {
                    juce::AudioBuffer<float> empty (1, 0);
                    processor.processBlock (empty, midi);
                }
        }
        return run;
    }

    TEST (HostileHost, EmptyProcessCallsInAnyEngineStateChangeNothing)
    {
        // A held A that blooms and is then muted (a release: no new feedback until the next
        // pick), and a D damped slowly until the tone decays. Hosts pass empty calls through whenever
        // buses are attached; in every state, one or several of them must leave the rest of
        // the take exactly as it would have been.
        constexpr double rate = 48000.0;
        constexpr int blockSize = 128;
        PluckedNote heldA { 0.05, 110.0, 4.0, 0.3f };
        heldA.dieAtSeconds = 2.0;
        heldA.dieDecaySeconds = 0.005;
        PluckedNote dyingD { 2.6, 146.83, 4.0, 0.3f };
        dyingD.dieAtSeconds = 3.8;
        dyingD.dieDecaySeconds = 0.3;
        const auto take = renderNotes ({ heldA, dyingD }, rate, 6.5);
        // The run with no empty calls at all, against which every other run is compared bit for
        // bit.
        const auto reference = playWithEmptyCalls (take, rate, blockSize, -1, 0);

        struct Moment
        {
            const char* name;
            std::function<bool (size_t block)> matches;
        };
        // Builds a predicate over reference block indexes; reference outlives every moment that
        // holds it.
        const auto inState = [&reference] (EngineState state)
        { return [&reference, state] (size_t b)
          { return reference.states[b] == state; }; };
        const Moment moments[] = {
            { "Listen", inState (EngineState::Listen) },
            { "Lock", inState (EngineState::Lock) },
            { "Bloom", inState (EngineState::Bloom) },
            { "Sustain", inState (EngineState::Sustain) },
            { "Decay", inState (EngineState::Decay) },
            { "blocked after a release", [&reference] (size_t b)
              { return reference.blocked[b]; } },
        };

        for (const auto& moment : moments)
        {
            size_t block = 0;
            // The first block in which the moment holds is where the empty calls are injected.
            while (block < reference.states.size() && ! moment.matches (block))
                ++block;
            // A take that never reaches a state would make that moment untestable, so the test
            // stops here.
            ASSERT_LT (block, reference.states.size()) << "the take reaches " << moment.name;

            // One call, then seven, so that repeated empty calls are seen not to build up.
            for (const int empties : { 1, 7 })
            {
                const auto run = playWithEmptyCalls (take, rate, blockSize, static_cast<int> (block), empties);
                ASSERT_EQ (run.output.size(), reference.output.size());
                // Bit patterns are compared so that even a NaN or a sign of zero counts as a
                // difference; the index of the first one makes the failure readable.
                size_t firstDifference = 0;
                while (firstDifference < run.output.size() && test::bitsOf (run.output[firstDifference]) == test::bitsOf (reference.output[firstDifference]))
                    ++firstDifference;
                EXPECT_EQ (firstDifference, run.output.size())
                    << empties << " empty call(s) in " << moment.name << " (after block " << block << "): first output sample that differs";
                EXPECT_EQ (run.states, reference.states) << empties << " empty call(s) in " << moment.name << ": engine states";
            }
        }
    }

    TEST (HostileHost, RepreparingAtEveryRateAndBlockSizeStartsAfreshEachTime)
    {
        // Rates from 8 kHz to 384 kHz, each with no announced size, one sample and 8192 samples.
        const double rates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
        const int announcedSizes[] = { 0, 1, 8192 };

        // One processor for the whole sweep, as in a host whose user keeps changing the device.
        PluginProcessor processor;
        for (const double rate : rates)
        {
            for (const int announced : announcedSizes)
            {
                const auto what = std::to_string (static_cast<int> (rate)) + " Hz, " + std::to_string (announced) + " announced";
                // The same processor is re-prepared each time; the checks below show nothing left
                // over from the previous rate.
                processor.prepareToPlay (rate, announced);

                // Hop and lag budget must equal what the static rules give for this rate and
                // announced size.
                EXPECT_EQ (processor.getEngine().getPitchSchedule().getAnalysisHop(), PitchSchedule::analysisHopFor (rate)) << what << ": analysis hop";
                EXPECT_EQ (processor.getEngine().getPitchSchedule().getLagBudget(), PitchSchedule::lagBudgetFor (rate, announced)) << what << ": lag budget";
                EXPECT_FALSE (processor.getEngine().getPublishedPitch().valid) << what << ": no published pitch after preparing";
                EXPECT_EQ (processor.getEngine().getPublishedPitch().confidence, 0.0f) << what << ": no confidence after preparing";
                EXPECT_EQ (processor.getEngine().getController().getState(), EngineState::Idle) << what << ": the controller starts idle";

                // Blocks of at most the announced size; with none announced the lag budget is
                // the smallest, and the note is only played, not expected to lock in time.
                const int block = announced > 0 ? std::min (announced, 512) : 256;
                const auto note = renderNotes ({ { 0.02, 110.0, 4.0, 0.25f } }, rate, 0.9);
                // The trailing false keeps runProcessor from preparing again, so the sweep's own
                // prepareToPlay is the one under test.
                const auto result = runProcessor (processor, note, {}, rate, block, 0, false);
                expectPlayable (result.left, what);
                if (announced > 0)
                {
                    EXPECT_TRUE (lockedNear (result, 110.0)) << what << ": the note locks at this rate";
                }
            }
        }
    }

    // A rate that is not a positive finite number falls back to 44100; finite rates outside the
    // supported span are held at 8000 or 768000.
    TEST (HostileHost, ABrokenSampleRateFallsBackToAUsableOne)
    {
        struct RateCase
        {
            double announced;
            double used;
            const char* description;
        };
        const RateCase cases[] = {
            { 0.0, 44100.0, "zero" },
            { -48000.0, 44100.0, "negative" },
            { std::numeric_limits<double>::quiet_NaN(), 44100.0, "not a number" },
            { std::numeric_limits<double>::infinity(), 44100.0, "infinite" },
            { 1.0, 8000.0, "one hertz, held at the lowest supported rate" },
            { 1.0e9, 768000.0, "a gigahertz, held at the highest supported rate" },
        };

        for (const auto& c : cases)
        {
            PluginProcessor processor;
            processor.prepareToPlay (c.announced, 512);
            // Compared against the schedule of the rate used, not the one announced.
            EXPECT_EQ (processor.getEngine().getPitchSchedule().getAnalysisHop(), PitchSchedule::analysisHopFor (c.used)) << c.description << ": analysis hop of the rate used";
            EXPECT_EQ (processor.getEngine().getPitchSchedule().getLagBudget(), PitchSchedule::lagBudgetFor (c.used, 512)) << c.description << ": lag budget of the rate used";

            // The note is rendered and played at the rate used, the rate the processor actually
            // runs at.
            const auto note = renderNotes ({ { 0.02, 110.0, 4.0, 0.25f } }, c.used, 0.3);
            const auto result = runProcessor (processor, note, {}, c.used, 512, 0, false);
            expectPlayable (result.left, c.description);
        }
    }

    TEST (HostileHost, ProcessingAfterReleaseOrWithoutPrepareKeepsWorking)
    {
        constexpr double rate = 44100.0;
        const auto note = renderNotes ({ { 0.02, 110.0, 4.0, 0.25f } }, rate, 1.5);

        // Never prepared: only finite, bounded output is demanded, not a lock.
        PluginProcessor neverPrepared;
        const auto unprepared = runProcessor (neverPrepared, note, {}, rate, 256, 0, false);
        expectPlayable (unprepared.left, "a processor the host never prepared");

        PluginProcessor released;
        released.prepareToPlay (rate, 256);
        released.releaseResources();
        // A second release in a row must be harmless.
        released.releaseResources();
        // Played without a new prepare, yet the engine is still expected to lock.
        const auto afterRelease = runProcessor (released, note, {}, rate, 256, 0, false);
        expectPlayable (afterRelease.left, "blocks after releaseResources");
        EXPECT_TRUE (lockedNear (afterRelease, 110.0)) << "the engine still locks the note after releaseResources";

        released.releaseResources();
        // With its default arguments runProcessor prepares again, which the message of the check
        // below relies on.
        const auto reprepared = runProcessor (released, note, {}, rate, 256);
        expectPlayable (reprepared.left, "after release and a new prepare");
        EXPECT_TRUE (lockedNear (reprepared, 110.0)) << "and after a new prepare";
    }

    TEST (HostileHost, StateRestoreAndProgramChangesMidNoteChangeOnlyTheParameters)
    {
        constexpr double rate = 48000.0;
        PluginProcessor processor;
        setParameter (processor, "attack", 0.1f);
        setParameter (processor, "feedback_amount", 0.6f);
        juce::MemoryBlock saved;
        // Saved before prepare, with attack 0.1, feedback 0.6 and mix still at its default, which
        // the restore check expects to be 0.5.
        processor.getStateInformation (saved);

        processor.prepareToPlay (rate, 256);
        const auto note = renderNotes ({ { 0.05, 110.0, 6.0, 0.25f } }, rate, 3.0);
        const auto whole = static_cast<std::int64_t> (note.size());
        // Integer thirds; the last segment also takes the remainder.
        const auto third = static_cast<size_t> (whole / 3);

        const auto opening = runProcessor (processor, { note.begin(), note.begin() + static_cast<std::ptrdiff_t> (third) }, {}, rate, 256, 0, false);
        expectPlayable (opening.left, "before the restore");
        ASSERT_EQ (opening.blocks.back().state, EngineState::Sustain) << "sustaining when the host restores";

        // Mix is moved away first, so reading 0.5 afterwards shows the saved value won.
        setParameter (processor, "mix", 0.9f);
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_FLOAT_EQ (realValue (processor, "mix"), 0.5f) << "the restored mix";
        EXPECT_FLOAT_EQ (realValue (processor, "attack"), 0.1f) << "the restored attack";

        const auto middle = runProcessor (processor, { note.begin() + static_cast<std::ptrdiff_t> (third), note.begin() + static_cast<std::ptrdiff_t> (2 * third) },
                                          {}, rate, 256, 0, false);
        expectPlayable (middle.left, "after the restore");
        // The first block after the restore is still Sustain: restoring parameters does not reset
        // the engine.
        EXPECT_EQ (middle.blocks.front().state, EngineState::Sustain) << "a restore keeps the engine's own state";

        processor.setCurrentProgram (4);
        processor.setCurrentProgram (-1);
        processor.setCurrentProgram (1000);
        // Program 4 is taken; -1 and 1000 are both ignored and leave it at 4.
        EXPECT_EQ (processor.getCurrentProgram(), 4) << "out-of-range programs are ignored";
        const auto last = runProcessor (processor, { note.begin() + static_cast<std::ptrdiff_t> (2 * third), note.end() }, {}, rate, 256, 0, false);
        expectPlayable (last.left, "after the program change");
    }

    TEST (HostileHost, SwitchingBetweenAcceptedLayoutsMidStreamStaysFinite)
    {
        struct LayoutStep
        {
            int inputs, outputs;
            bool prepareAgain;
        };
        // Mono and stereo layouts in turn; where prepareAgain is false the layout changes without
        // a new prepare.
        const LayoutStep steps[] = { { 1, 1, true }, { 1, 2, false }, { 2, 2, false }, { 1, 1, false }, { 2, 2, true }, { 1, 2, true } };

        constexpr double rate = 44100.0;
        PluginProcessor processor;
        const auto note = renderNotes ({ { 0.02, 110.0, 4.0, 0.25f } }, rate, 0.4);
        for (const auto& step : steps)
        {
            const auto what = std::to_string (step.inputs) + " in, " + std::to_string (step.outputs) + " out";
            ASSERT_TRUE (setLayout (processor, step.inputs, step.outputs)) << what << " is accepted";
            // The note feeds both left and right inputs; the last argument decides whether
            // runProcessor prepares again.
            const auto result = runProcessor (processor, note, note, rate, 128, 0, step.prepareAgain);
            expectPlayable (result.left, what + " (left)");
            expectPlayable (result.right, what + " (right)");
        }
    }

    TEST (HostileHost, BuffersWithTooFewOrTooManyChannelsAreServedWithinBounds)
    {
        PluginProcessor processor;
        ASSERT_TRUE (setLayout (processor, 2, 2));
        processor.prepareToPlay (44100.0, 64);
        juce::MidiBuffer midi;

        // A 2-in 2-out layout is served buffers of 0, 1, 2 and 5 channels.
        for (const int channels : { 0, 1, 2, 5 })
        {
            juce::AudioBuffer<float> buffer (channels, 64);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample (ch, i, 0.25f * std::sin (0.1f * static_cast<float> (i)));
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 64; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << channels << " channels: channel " << ch << " sample " << i;
            EXPECT_LE (processor.engineState.load(), 5) << channels << " channels: a valid engine state";
        }
    }

    TEST (HostileHost, ANotANumberFromTheHostOnAnyParameterIsReadAsItsDefault)
    {
        constexpr double rate = 44100.0;
        const auto note = renderNotes ({ { 0.02, 110.0, 4.0, 0.25f } }, rate, 1.5);
        // A fresh processor per identifier, so each run carries exactly one NaN parameter.
        for (const char* identifier : plugin::ids::all)
        {
            PluginProcessor processor;
            auto* parameter = processor.parameters.getParameter (identifier);
            ASSERT_NE (parameter, nullptr) << identifier;
            parameter->setValueNotifyingHost (nan);

            const auto result = runMono (processor, note, rate, 256);
            expectPlayable (result.left, std::string ("NaN on ") + identifier);
            EXPECT_TRUE (lockedNear (result, 110.0)) << "NaN on " << identifier << ": the note still locks";

            // Saved, the NaN reads as what the engine played: the default (the framework's
            // number-to-text conversion cannot take a NaN).
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
            ASSERT_NE (xml, nullptr);
            const auto* entry = xml->getChildByAttribute ("id", identifier);
            ASSERT_NE (entry, nullptr) << identifier;
            // The saved text, read back as a real value, must equal the default converted out of
            // the normalised range.
            EXPECT_EQ (static_cast<float> (entry->getDoubleAttribute ("value")), parameter->convertFrom0to1 (parameter->getDefaultValue()))
                << identifier << " saved as " << entry->getStringAttribute ("value");

            PluginProcessor restored;
            restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            // A processor restored from that state holds the normalised default.
            EXPECT_EQ (restored.parameters.getParameter (identifier)->getValue(), parameter->getDefaultValue()) << identifier;
        }
    }

    TEST (HostileHost, ASavedStateWithNonFiniteValuesRestoresFiniteParameters)
    {
        // Spellings of NaN, infinity and overflowing numbers, each written over every parameter's
        // value attribute.
        const char* const texts[] = { "nan", "-nan", "inf", "-inf", "1e999", "-1e999", "NaN", "Infinity" };
        for (const char* text : texts)
        {
            PluginProcessor processor;
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
            ASSERT_NE (xml, nullptr);
            for (auto* param : xml->getChildIterator())
                param->setAttribute ("value", text);
            // The edited XML goes back into the framework's binary form before restoring.
            juce::AudioProcessor::copyXmlToBinary (*xml, state);

            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            for (auto* parameter : processor.getParameters())
            {
                const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                ASSERT_NE (ranged, nullptr);
                const float value = realValue (parameter);
                EXPECT_TRUE (std::isfinite (value)) << "\"" << text << "\" restored into " << ranged->paramID;
                // Besides being finite, every restored real value must lie within its parameter's
                // range.
                EXPECT_GE (value, ranged->getNormalisableRange().start) << "\"" << text << "\" restored into " << ranged->paramID;
                EXPECT_LE (value, ranged->getNormalisableRange().end) << "\"" << text << "\" restored into " << ranged->paramID;
            }

            const auto result = runMono (processor, renderNotes ({ { 0.02, 110.0, 4.0, 0.25f } }, 44100.0, 0.5), 44100.0, 256);
            expectPlayable (result.left, std::string ("after restoring \"") + text + "\"");
        }
    }

    /** The framework's binary envelope around any text. */
    juce::MemoryBlock envelopeOf (const std::string& xmlText)
    {
        // The block is the magic "VC2!", a 32-bit length, the text and one terminating zero byte;
        // a 10-character text gives 4 + 4 + 10 + 1 = 19 bytes.
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto length = static_cast<std::uint32_t> (xmlText.size());
        // Little-endian order: a length of 0x00012345 is written as 45 23 01 00.
        const char lengthBytes[] = { static_cast<char> (length & 0xff), static_cast<char> ((length >> 8) & 0xff),
                                     static_cast<char> ((length >> 16) & 0xff), static_cast<char> (length >> 24) };
        block.append (lengthBytes, 4);
        block.append (xmlText.data(), xmlText.size());
        // Appends the terminating zero of the empty string literal, which the length does not
        // count.
        block.append ("", 1);
        return block;
    }

    TEST (HostileHost, AStateWithFarMoreElementsThanOursIsIgnoredWithoutExhaustingTheStack)
    {
        struct NestingCase
        {
            const char* description;
            int extraElements;
            bool nested;
            bool restored;
        };
        // A hundred unknown siblings are still restored; a thousand, or a million nested elements,
        // are rejected and the defaults stay.
        const NestingCase cases[] = {
            { "a hundred unknown entries beside ours", 100, false, true },
            { "a million nested elements", 1000000, true, false },
            { "a thousand unknown entries beside ours", 1000, false, false },
        };

        for (const auto& c : cases)
        {
            // The root's additiveMix of 0 shows after a restore as isCrossfadeMix true; a rejected
            // state leaves it false.
            std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\"/>";
            for (int i = 0; i < c.extraElements; ++i)
                xml += c.nested ? "<a>" : "<PARAM id=\"unknown\" value=\"1\"/>";
            // Closing tags make the nested document well formed, so its depth alone is what is
            // tested.
            if (c.nested)
                for (int i = 0; i < c.extraElements; ++i)
                    xml += "</a>";
            xml += "</Squalion>";
            const auto block = envelopeOf (xml);

            PluginProcessor processor;
            processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            // Restored gives the saved 0.25, rejected keeps the default 0.5.
            EXPECT_FLOAT_EQ (realValue (processor, "mix"), c.restored ? 0.25f : 0.5f) << c.description;
            EXPECT_EQ (processor.isCrossfadeMix(), c.restored) << c.description;
        }
    }

} // namespace
} // namespace squalion::test
