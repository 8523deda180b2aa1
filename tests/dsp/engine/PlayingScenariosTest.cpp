#include "dsp/engine/FeedbackEngine.h"
#include "support/FloatBits.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The engine played as a guitarist plays it, at the plug-in's defaults: licks that end on a
// held note, legato changes, slides and far bends, octave leaps, staccato notes, notes over
// hiss and mains hum, fast runs and palm mutes. Each take is judged by what a player hears:
// when the feedback takes off and on which pitch, that a dying note lets go with the release
// time, that a decaying tone only falls, and what must never bloom.

namespace squalion
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr double blockSeconds = blockSize / rate;

    // Notes of the open strings and around them, in Hz.
    constexpr double a2 = 110.0, e3 = 164.81, g3 = 196.0, a3 = 220.0, b3 = 246.94, cSharp4 = 277.18, e4 = 329.63, e5 = 659.26;

    double centsBetween (double hz, double referenceHz)
    {
        return 1200.0 * std::log2 (hz / referenceHz);
    }

    /** What the engine did, block by block. */
    struct Take
    {
        std::vector<EngineState> states;
        std::vector<float> targets; // 0 while nothing is locked
        std::vector<float> toneRms; // the tone of the block
        bool idlePitchShown = false; // an idle block after which the engine showed a valid pitch

        size_t blockAt (double seconds) const { return std::min (states.size(), static_cast<size_t> (seconds / blockSeconds)); }
        double secondsAt (size_t block) const { return static_cast<double> (block) * blockSeconds; }

        static bool sounding (EngineState s) { return s == EngineState::Bloom || s == EngineState::Sustain; }

        /** The first block from `from` on that blooms or sustains with its target within
            toleranceCents of hz; the end if there is none. */
        size_t firstFeedbackOn (double hz, double fromSeconds, double toleranceCents = 20.0) const
        {
            for (size_t b = blockAt (fromSeconds); b < states.size(); ++b)
                if (sounding (states[b]) && targets[b] > 0.0f && std::abs (centsBetween (targets[b], hz)) <= toleranceCents)
                    return b;
            return states.size();
        }

        bool anyState (EngineState wanted, double fromSeconds, double toSeconds) const
        {
            for (size_t b = blockAt (fromSeconds); b < blockAt (toSeconds); ++b)
                if (states[b] == wanted)
                    return true;
            return false;
        }

        /** RMS of the tone over the 50 ms windows of [from, to), in dB. */
        std::vector<double> windowLevels (size_t fromBlock, size_t toBlock) const
        {
            constexpr size_t blocksPerWindow = 10;
            std::vector<double> levels;
            for (size_t b = fromBlock; b + blocksPerWindow <= toBlock; b += blocksPerWindow)
            {
                double sum = 0.0;
                for (size_t i = b; i < b + blocksPerWindow; ++i)
                    sum += static_cast<double> (toneRms[i]) * static_cast<double> (toneRms[i]);
                levels.push_back (10.0 * std::log10 (sum / blocksPerWindow + 1.0e-30));
            }
            return levels;
        }
    };

    Take play (const std::vector<float>& input, const EngineParameters& parameters = {})
    {
        const test::ScopedDenormalMode flush (true);
        auto engine = std::make_unique<FeedbackEngine>();
        engine->prepare (rate, blockSize);

        Take take;
        std::vector<float> wet (blockSize);
        for (size_t start = 0; start + blockSize <= input.size(); start += blockSize)
        {
            engine->process (input.data() + start, wet.data(), blockSize, parameters);
            double sum = 0.0;
            for (const float y : wet)
                sum += static_cast<double> (y) * static_cast<double> (y);
            const auto& controller = engine->getController();
            take.states.push_back (engine->getState());
            take.targets.push_back (controller.isLocked() ? controller.getTargetHz() : 0.0f);
            take.toneRms.push_back (static_cast<float> (std::sqrt (sum / blockSize)));
            if (engine->getState() == EngineState::Idle && engine->getPublishedPitch().valid)
                take.idlePitchShown = true;
        }
        return take;
    }

    test::PluckedNote note (double startSeconds, double hz, double decaySeconds = 4.0, float peak = 0.4f)
    {
        test::PluckedNote n;
        n.startSeconds = startSeconds;
        n.hz = hz;
        n.decaySeconds = decaySeconds;
        n.peak = peak;
        return n;
    }

    /** A held note changed without a new pick: a legato change, a slide or a far bend. */
    std::vector<float> heldThenMoved (double hz, double cents, double glideSeconds)
    {
        auto n = note (0.1, hz);
        n.bendAtSeconds = 2.5;
        n.bendCents = cents;
        n.bendGlideSeconds = glideSeconds;
        return test::renderNotes ({ n }, rate, 6.0);
    }

    //==============================================================================
    // The held note takes off.
    struct TakeOffCase
    {
        const char* what;
        std::function<std::vector<float>()> input;
        double heldHz; // the note that must take off
        double heldFromSeconds; // when it starts to be held
        double withinSeconds; // by when it must bloom on it
    };

    std::vector<float> lickThenHeldNote()
    {
        // E4 held, a run of sixteen 0.15 s notes, then C#4 held: the classic moment.
        std::vector<test::PluckedNote> notes { note (0.1, e4) };
        const double run[] = { 440.0, 392.0, 329.63, 293.66, 329.63, 392.0, 440.0, 493.88 };
        for (int i = 0; i < 16; ++i)
            notes.push_back (note (3.1 + 0.15 * i, run[i % 8], 2.0));
        notes.push_back (note (5.5, cSharp4));
        return test::renderNotes (notes, rate, 9.0);
    }

    std::vector<float> octaveLeap (double lowHz)
    {
        return test::renderNotes ({ note (0.1, lowHz), note (3.0, 2.0 * lowHz) }, rate, 6.0);
    }

    std::vector<float> overHum (double humHz, float humPeak)
    {
        auto input = test::renderNotes ({ note (1.0, e4) }, rate, 5.0);
        test::addHum (input, rate, humHz, humPeak);
        return input;
    }

    // A first, picked note locks 220 ms after its pitch is published and blooms 60 ms later;
    // the re-armed ones must do the same once their pitch is steady (the drift limit of 400 ms
    // ends the old note first when no pick does).
    const TakeOffCase takeOffCases[] = {
        { "a first picked note", []
          { return test::renderNotes ({ note (0.1, e4) }, rate, 3.0); },
          e4, 0.1, 0.4 },
        { "a lick resolving onto a held note", lickThenHeldNote, cSharp4, 5.5, 0.45 },
        { "a legato change (hammer-on) to a new note", []
          { return heldThenMoved (e3, 300.0, 0.01); },
          g3, 2.5, 0.55 },
        { "a slide down a fourth in 0.12 s", []
          { return heldThenMoved (e4, -500.0, 0.12); },
          b3, 2.62, 0.55 },
        { "a bend of +1000 cents, then held", []
          { return heldThenMoved (e4, 1000.0, 0.3); },
          e4* std::exp2 (1000.0 / 1200.0), 2.8, 0.55 },
        { "a picked octave leap E4 to E5", []
          { return octaveLeap (e4); },
          e5, 3.0, 0.4 },
        { "a picked octave leap A2 to A3", []
          { return octaveLeap (a2); },
          a3, 3.0, 0.4 },
        { "a note played over 60 Hz hum at -40 dBFS", []
          { return overHum (60.0, 0.01f); },
          e4, 1.0, 0.4 },
        { "a note played over 50 Hz hum at -40 dBFS", []
          { return overHum (50.0, 0.01f); },
          e4, 1.0, 0.4 },
    };

    TEST (PlayingScenarios, AHeldNoteTakesOffOnItsOwnPitchAsSoonAsAFirstPickedNoteWould)
    {
        for (const auto& c : takeOffCases)
        {
            const auto take = play (c.input());
            const size_t bloom = take.firstFeedbackOn (c.heldHz, c.heldFromSeconds);
            ASSERT_LT (bloom, take.states.size()) << c.what << ": no feedback on the held note";
            EXPECT_LE (take.secondsAt (bloom) - c.heldFromSeconds, c.withinSeconds) << c.what;

            // Once there it stays: no drop while the note is held.
            for (size_t b = bloom; b < take.blockAt (c.heldFromSeconds + 1.5) && b < take.states.size(); ++b)
                ASSERT_TRUE (Take::sounding (take.states[b])) << c.what << ": feedback lost at " << take.secondsAt (b) << " s";
        }
    }

    //==============================================================================
    // The note dies: the feedback lets go with the release time, over a clean DI and over hiss
    // and hum alike, and the decaying tone only falls.
    struct FloorCase
    {
        const char* what;
        float hissRms;
        double humHz;
        float humPeak;
    };

    const FloorCase floorCases[] = {
        { "a clean DI", 0.0f, 0.0, 0.0f },
        { "white noise at -70 dBFS RMS", 0.000316f, 0.0, 0.0f },
        { "white noise at -60 dBFS RMS", 0.001f, 0.0, 0.0f },
        { "white noise at -55 dBFS RMS", 0.00178f, 0.0, 0.0f },
        { "50 Hz hum at -60 dBFS peak", 0.0f, 50.0, 0.001f },
        { "60 Hz hum at -60 dBFS peak", 0.0f, 60.0, 0.001f },
        { "50 Hz hum at -40 dBFS peak", 0.0f, 50.0, 0.01f },
        { "60 Hz hum at -40 dBFS peak", 0.0f, 60.0, 0.01f },
    };

    /** The tone of Decay only falls: no 50 ms window more than 0.5 dB above the one before. */
    void expectDecayOnlyFalls (const Take& take, const std::string& what)
    {
        size_t b = 0;
        while (b < take.states.size())
        {
            if (take.states[b] != EngineState::Decay)
            {
                ++b;
                continue;
            }
            size_t end = b;
            while (end < take.states.size() && take.states[end] == EngineState::Decay)
                ++end;
            const auto levels = take.windowLevels (b, end);
            for (size_t i = 1; i < levels.size(); ++i)
                ASSERT_LE (levels[i], levels[i - 1] + 0.5) << what << ": the decaying tone rose at " << take.secondsAt (b + 10 * i) << " s";
            b = end;
        }
    }

    TEST (PlayingScenarios, ANoteDyingIntoHissOrHumDecaysWithTheReleaseAndNeverTurnsToTheHum)
    {
        for (const auto& c : floorCases)
        {
            // The floor alone for a second, then E4 decaying 60 dB in 4 s.
            auto pluck = note (1.0, e4, 4.0 / std::log (1000.0));
            auto input = test::renderNotes ({ pluck }, rate, 16.0);
            if (c.hissRms > 0.0f)
                test::addHiss (input, c.hissRms);
            if (c.humPeak > 0.0f)
                test::addHum (input, rate, c.humHz, c.humPeak);

            const auto take = play (input);
            const size_t bloom = take.firstFeedbackOn (e4, 1.0);
            ASSERT_LT (bloom, take.states.size()) << c.what << ": the note blooms";

            // It decays (never dropped to Listen as if another note came) and ends in Idle.
            size_t decay = bloom;
            while (decay < take.states.size() && take.states[decay] != EngineState::Decay)
            {
                ASSERT_NE (take.states[decay], EngineState::Listen) << c.what << ": dropped at " << take.secondsAt (decay) << " s";
                ++decay;
            }
            ASSERT_LT (decay, take.states.size()) << c.what << ": the feedback never lets go";
            // The note is 60 dB down at 5 s; the floors are 50 to 70 dB below its pick.
            EXPECT_LT (take.secondsAt (decay), 5.5) << c.what << ": decays once the note reaches the floor";
            // Release 1.2 s: from the amplitude 0.5 to the silent 0.005 in 1.2 ln 100 = 5.5 s.
            const size_t idle = take.blockAt (take.secondsAt (decay) + 5.6);
            ASSERT_LT (idle, take.states.size());
            EXPECT_EQ (take.states[idle], EngineState::Idle) << c.what << ": idle once the release is over";
            EXPECT_FALSE (take.anyState (EngineState::Lock, take.secondsAt (decay), 16.0)) << c.what << ": the floor never locks";

            for (size_t b = bloom; b < take.states.size(); ++b)
            {
                if (take.targets[b] > 0.0f)
                {
                    ASSERT_LE (std::abs (centsBetween (take.targets[b], e4)), 30.0) << c.what << ": the target moved to " << take.targets[b] << " Hz";
                }
            }

            expectDecayOnlyFalls (take, c.what);
            EXPECT_FALSE (take.idlePitchShown) << c.what << ": an idle engine shows no pitch";
        }
    }

    TEST (PlayingScenarios, AStaccatoNoteThatDiesByItselfLeavesATailThatOnlyFalls)
    {
        auto pluck = note (0.1, e4);
        pluck.dieAtSeconds = 0.4; // 0.3 s long, then -68 dB within 0.5 s
        pluck.dieDecaySeconds = 0.5 / (68.0 / 8.6859);
        const auto take = play (test::renderNotes ({ pluck }, rate, 9.0));

        ASSERT_TRUE (take.anyState (EngineState::Decay, 0.0, 9.0));
        expectDecayOnlyFalls (take, "staccato");
        EXPECT_EQ (take.states.back(), EngineState::Idle);
        EXPECT_FALSE (take.idlePitchShown);
    }

    TEST (PlayingScenarios, WithTheGateAtMinus60DecibelsASustainedToneNeverDropsOutAndComesBack)
    {
        EngineParameters parameters;
        parameters.gateLevel = decibelsToGain (-60.0f);
        auto pluck = note (0.1, e4, 4.0 / std::log (1000.0));
        const auto take = play (test::renderNotes ({ pluck }, rate, 12.0), parameters);

        const size_t sustain = take.firstFeedbackOn (e4, 0.0);
        ASSERT_LT (sustain, take.states.size());
        size_t firstSustain = sustain;
        while (firstSustain < take.states.size() && take.states[firstSustain] != EngineState::Sustain)
            ++firstSustain;
        size_t end = firstSustain;
        while (end < take.states.size() && take.states[end] == EngineState::Sustain)
            ++end;
        const auto levels = take.windowLevels (firstSustain, end);
        ASSERT_FALSE (levels.empty());
        for (size_t i = 0; i < levels.size(); ++i)
            EXPECT_GT (levels[i], levels.front() - 10.0) << "the sustained tone dropped out at " << take.secondsAt (firstSustain + 10 * i) << " s";
        expectDecayOnlyFalls (take, "gate -60 dB");
    }

    //==============================================================================
    // What must never bloom.
    struct SilentCase
    {
        const char* what;
        std::function<std::vector<float>()> input;
    };

    std::vector<float> fastRun (double notesPerSecond)
    {
        std::vector<test::PluckedNote> notes;
        const double scale[] = { 329.63, 392.0, 440.0, 493.88, 587.33, 493.88, 440.0, 392.0 };
        for (int i = 0; i < static_cast<int> (3.0 * notesPerSecond); ++i)
            notes.push_back (note (0.1 + i / notesPerSecond, scale[i % 8], 2.0));
        // The run ends muted: its last note must not ring on.
        notes.back().dieAtSeconds = notes.back().startSeconds + 1.0 / notesPerSecond;
        notes.back().dieDecaySeconds = 0.01;
        return test::renderNotes (notes, rate, 3.5);
    }

    std::vector<float> palmMutes()
    {
        std::vector<test::PluckedNote> notes;
        for (int i = 0; i < 24; ++i)
        {
            auto n = note (0.1 + 0.125 * i, 82.41, 4.0, 0.5f);
            n.dieAtSeconds = n.startSeconds + 0.02;
            n.dieDecaySeconds = 0.03;
            notes.push_back (n);
        }
        return test::renderNotes (notes, rate, 3.5);
    }

    std::vector<float> floorAlone (float hissRms, double humHz, float humPeak)
    {
        auto input = test::silence (test::samplesFor (rate, 8.0));
        if (hissRms > 0.0f)
            test::addHiss (input, hissRms);
        if (humPeak > 0.0f)
            test::addHum (input, rate, humHz, humPeak);
        return input;
    }

    const SilentCase silentCases[] = {
        { "a run at 8 notes per second", []
          { return fastRun (8.0); } },
        { "a run at 5 notes per second", []
          { return fastRun (5.0); } },
        { "palm-muted chugs at 8 per second", palmMutes },
        { "white noise alone at -55 dBFS RMS", []
          { return floorAlone (0.00178f, 0.0, 0.0f); } },
        { "50 Hz hum alone at -40 dBFS peak", []
          { return floorAlone (0.0f, 50.0, 0.01f); } },
        { "60 Hz hum alone at -40 dBFS peak", []
          { return floorAlone (0.0f, 60.0, 0.01f); } },
        { "60 Hz hum and hiss alone", []
          { return floorAlone (0.001f, 60.0, 0.01f); } },
    };

    TEST (PlayingScenarios, FastRunsPalmMutesHissAndHumAloneNeverBloom)
    {
        for (const auto& c : silentCases)
        {
            const auto take = play (c.input());
            EXPECT_FALSE (take.anyState (EngineState::Bloom, 0.0, 100.0)) << c.what;
        }
    }
} // namespace
} // namespace squalion
