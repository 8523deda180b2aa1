#include "dsp/engine/FeedbackEngine.h"
#include "support/FloatBits.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Chords strummed and held as a guitarist holds them through a loud amp, at the plug-in's
// defaults: each string its own plucked voice (ten partials, upper ones dying faster), picked
// 12 ms after the one above it. A held chord takes off on one of its partials, in tune, keeps
// it while held and lets go when the chord is muted; fast strumming and muted chugs never
// bloom.

namespace squalion
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr double blockSeconds = blockSize / rate;
    constexpr double strumSeconds = 0.5; // the chord is strummed here
    constexpr double muteSeconds = 4.0; // and muted here
    constexpr double takeSeconds = 7.0;
    constexpr int partialsPerString = 10; // as renderNotes plays them

    // Strings of the chords, in Hz.
    constexpr double e2 = 82.41, f2 = 87.31, g2 = 98.0, a2 = 110.0, b2 = 123.47, c3 = 130.81, d3 = 146.83, e3 = 164.81,
                     f3 = 174.61, g3 = 196.0, gSharp3 = 207.65, a3 = 220.0, b3 = 246.94, c4 = 261.63, d4 = 293.66,
                     e4 = 329.63, fSharp4 = 369.99, f4 = 349.23, g4 = 392.0, b4 = 493.88;

    double centsBetween (double hz, double referenceHz)
    {
        return 1200.0 * std::log2 (hz / referenceHz);
    }

    /** Each string plucked at each of strumTimes (the one below first, 12 ms apart; every other
        strum upwards when downAndUp), ringing until the next strum; after the last, muted at
        muteAt when it is not negative. Accents scale the strums in turn. */
    std::vector<float> strum (const std::vector<double>& strings, const std::vector<double>& strumTimes, double muteAt,
                              double decaySeconds = 4.0, double chugSeconds = -1.0, double attackSharpCents = 0.0,
                              const std::vector<float>& accents = {}, bool downAndUp = false)
    {
        const auto total = static_cast<size_t> (takeSeconds * rate);
        std::vector<float> out (total, 0.0f);
        for (size_t s = 0; s < strings.size(); ++s)
        {
            std::vector<test::PluckedNote> notes;
            for (size_t i = 0; i < strumTimes.size(); ++i)
            {
                // An up-strum meets the highest string first.
                const bool up = downAndUp && i % 2 == 1;
                test::PluckedNote n;
                n.startSeconds = strumTimes[i] + 0.012 * static_cast<double> (up ? strings.size() - 1 - s : s);
                n.hz = strings[s];
                n.decaySeconds = decaySeconds;
                n.peak = 0.25f * (accents.empty() ? 1.0f : accents[i % accents.size()]);
                if (attackSharpCents > 0.0)
                {
                    // Picked hard, a string starts sharp and settles as its swing narrows.
                    n.hz *= std::pow (2.0, attackSharpCents / 1200.0);
                    n.bendAtSeconds = n.startSeconds;
                    n.bendCents = -attackSharpCents;
                    n.bendGlideSeconds = 0.2;
                }
                if (chugSeconds > 0.0)
                {
                    // The palm rests on the strings: the chug dies within a few tens of ms.
                    n.dieAtSeconds = n.startSeconds + 0.02;
                    n.dieDecaySeconds = chugSeconds;
                }
                notes.push_back (n);
            }
            if (muteAt >= 0.0)
            {
                notes.back().dieAtSeconds = muteAt;
                notes.back().dieDecaySeconds = 0.03; // the hand mutes the strings
            }
            const auto voice = test::renderNotes (notes, rate, takeSeconds, 100u + static_cast<std::uint32_t> (s));
            for (size_t i = 0; i < total; ++i)
                out[i] += voice[i];
        }
        return out;
    }

    /** The partial of the strings nearest hz, in cents from it. */
    double centsToNearestPartial (double hz, const std::vector<double>& strings)
    {
        double nearest = 1.0e9;
        for (const double string : strings)
            for (int k = 1; k <= partialsPerString; ++k)
                if (std::abs (centsBetween (hz, string * k)) < std::abs (nearest))
                    nearest = centsBetween (hz, string * k);
        return nearest;
    }

    struct Take
    {
        std::vector<EngineState> states;
        std::vector<float> targets; // 0 while nothing is locked
        std::vector<bool> onChord;

        size_t blockAt (double seconds) const { return std::min (states.size(), static_cast<size_t> (seconds / blockSeconds)); }
        double secondsAt (size_t block) const { return static_cast<double> (block) * blockSeconds; }
        static bool sounding (EngineState s) { return s == EngineState::Bloom || s == EngineState::Sustain; }

        size_t first (EngineState wanted, double fromSeconds, double toSeconds) const
        {
            for (size_t b = blockAt (fromSeconds); b < blockAt (toSeconds); ++b)
                if (states[b] == wanted)
                    return b;
            return states.size();
        }

        bool anySounding (double fromSeconds, double toSeconds) const
        {
            for (size_t b = blockAt (fromSeconds); b < blockAt (toSeconds); ++b)
                if (sounding (states[b]))
                    return true;
            return false;
        }
    };

    Take play (const std::vector<float>& input)
    {
        const test::ScopedDenormalMode flush (true);
        auto engine = std::make_unique<FeedbackEngine>();
        engine->prepare (rate, blockSize);

        const EngineParameters parameters;
        Take take;
        std::vector<float> wet (blockSize);
        for (size_t start = 0; start + blockSize <= input.size(); start += blockSize)
        {
            engine->process (input.data() + start, wet.data(), blockSize, parameters);
            const auto& controller = engine->getController();
            take.states.push_back (engine->getState());
            take.targets.push_back (controller.isLocked() ? controller.getTargetHz() : 0.0f);
            take.onChord.push_back (controller.isOnChord());
        }
        return take;
    }

    struct HeldChordCase
    {
        const char* what;
        std::vector<double> strings;
        std::vector<double> played; // the strings as played (one detuned); empty: as named
        float hissRms = 0.0f;
        float humPeak = 0.0f;
        double attackSharpCents = 0.0;
    };

    const HeldChordCase heldChords[] = {
        { "E5 power chord, two strings", { e2, b2 }, {} },
        { "E5 power chord, three strings", { e2, b2, e3 }, {} },
        { "A5 power chord, two strings", { a2, e3 }, {} },
        { "A5 power chord, three strings", { a2, e3, a3 }, {} },
        { "G5 power chord, two strings", { g2, d3 }, {} },
        { "G5 power chord, three strings", { g2, d3, g3 }, {} },
        { "open E major", { e2, b2, e3, gSharp3, b3, e4 }, {} },
        { "open A minor", { a2, e3, a3, c4, e4 }, {} },
        { "open G major", { g2, b2, d3, g3, b3, g4 }, {} },
        { "open C major", { c3, e3, g3, c4, e4 }, {} },
        { "open D major", { d3, a3, d4, fSharp4 }, {} },
        { "barre F major", { f2, c3, f3, a3, c4, f4 }, {} },
        { "a fifth dyad A3 E4", { a3, e4 }, {} },
        { "a major third dyad C4 E4", { c4, e4 }, {} },
        { "a fourth dyad B3 E4 high up", { b3, e4 }, {} },
        { "E5 power chord, its B string 10 cents sharp", { e2, b2, e3 }, { e2, b2 * 1.0057929, e3 } },
        { "open E major over hiss at -60 dBFS and 50 Hz hum at -40 dBFS", { e2, b2, e3, gSharp3, b3, e4 }, {}, 0.001f, 0.01f },
        { "an E5 power chord bass dyad with B4 on top", { e2, b2, b4 }, {} },
        { "open G strummed hard, each string 8 cents sharp at first", { g2, b2, d3, g3, b3, g4 }, {}, 0.0f, 0.0f, 8.0 },
    };

    TEST (HeldChords, AHeldChordTakesOffInTuneOnOnePartialKeepsItWhileHeldAndEndsWhenMuted)
    {
        for (const auto& c : heldChords)
        {
            const auto& played = c.played.empty() ? c.strings : c.played;
            auto input = strum (played, { strumSeconds }, muteSeconds, 4.0, -1.0, c.attackSharpCents);
            if (c.hissRms > 0.0f)
                test::addHiss (input, c.hissRms);
            if (c.humPeak > 0.0f)
                test::addHum (input, rate, 50.0, c.humPeak);
            const auto take = play (input);

            // Locks and blooms as a held note does: some 0.3 s after the strum.
            const size_t lock = take.first (EngineState::Lock, strumSeconds, muteSeconds);
            const size_t bloom = take.first (EngineState::Bloom, strumSeconds, muteSeconds);
            ASSERT_LT (bloom, take.states.size()) << c.what << ": never blooms";
            ASSERT_LT (lock, bloom) << c.what;
            // (Strings that start sharp settle for 200 ms first.)
            const double settling = c.attackSharpCents > 0.0 ? 0.2 : 0.0;
            EXPECT_LE (take.secondsAt (lock) - strumSeconds, 0.45 + settling) << c.what;
            EXPECT_LE (take.secondsAt (bloom) - take.secondsAt (lock), 0.08) << c.what;

            // On a partial of the strings as played, within 2 cents, in the range where a
            // string and a speaker couple.
            const double target = take.targets[bloom];
            EXPECT_TRUE (take.onChord[bloom]) << c.what;
            EXPECT_LE (std::abs (centsToNearestPartial (target, played)), 2.0) << c.what << ": target " << target << " Hz";
            EXPECT_GE (target, 150.0) << c.what;
            EXPECT_LE (target, 1500.0) << c.what;

            // Held: the feedback stays on the same partial until the chord is muted.
            for (size_t b = bloom; b < take.blockAt (muteSeconds); ++b)
            {
                ASSERT_TRUE (Take::sounding (take.states[b])) << c.what << ": dropped at " << take.secondsAt (b) << " s";
                ASSERT_EQ (take.targets[b], static_cast<float> (target)) << c.what << ": target moved at " << take.secondsAt (b) << " s";
            }

            // Muted: it lets go (the input is gone for the 300 ms the controller waits) and
            // decays with the release time to silence.
            EXPECT_FALSE (take.anySounding (muteSeconds + 0.5, takeSeconds)) << c.what << ": still sounds after the mute";
            EXPECT_EQ (take.states.back(), EngineState::Idle) << c.what;
        }
    }

    TEST (HeldChords, TheDetectorsOutOfTuneRootOfAChordIsNeverTheTarget)
    {
        // An open D's and a dyad's root reads 6 cents sharp or more: the beats of the
        // tempered fifth and third move the period's dip. Only the chosen partial locks.
        for (const auto& strings : { std::vector<double> { d3, a3, d4, fSharp4 }, std::vector<double> { e3, gSharp3 }, std::vector<double> { c3, e3, g3, c4, e4 } })
        {
            const auto take = play (strum (strings, { strumSeconds }, muteSeconds));
            for (size_t b = 0; b < take.states.size(); ++b)
            {
                if (take.targets[b] > 0.0f)
                {
                    ASSERT_LE (std::abs (centsToNearestPartial (take.targets[b], strings)), 2.0)
                        << strings.front() << " Hz chord at " << take.secondsAt (b) << " s: target " << take.targets[b];
                }
            }
        }
    }

    TEST (HeldChords, ANewlyStrummedChordRetargetsOntoOneOfItsOwnPartials)
    {
        // E5 held, then another chord strummed and held: the feedback moves to a partial of
        // the new chord (it may stay on one the two share) and holds it.
        const std::vector<double> first { e2, b2, e3 };
        constexpr double change = 2.5;
        for (const auto& second : { std::vector<double> { a2, e3, a3, c4, e4 }, std::vector<double> { d3, a3, d4, fSharp4 }, std::vector<double> { g2, d3, g3 } })
        {
            auto input = strum (first, { strumSeconds }, change - 0.01);
            const auto next = strum (second, { change }, muteSeconds);
            for (size_t i = 0; i < input.size(); ++i)
                input[i] += next[i];
            const auto take = play (input);

            const size_t firstBloom = take.first (EngineState::Bloom, strumSeconds, change);
            ASSERT_LT (firstBloom, take.states.size());
            EXPECT_LE (std::abs (centsToNearestPartial (take.targets[firstBloom], first)), 2.0);

            // Sounding on the new chord's partial from at most 0.6 s after the strum to the mute.
            const size_t settled = take.blockAt (change + 0.6);
            const double target = take.targets[settled];
            EXPECT_LE (std::abs (centsToNearestPartial (target, second)), 2.0) << second.front() << " Hz chord: " << target;
            for (size_t b = settled; b < take.blockAt (muteSeconds); ++b)
            {
                ASSERT_TRUE (Take::sounding (take.states[b])) << second.front() << " Hz chord dropped at " << take.secondsAt (b) << " s";
                ASSERT_EQ (take.targets[b], static_cast<float> (target)) << second.front() << " Hz chord moved at " << take.secondsAt (b) << " s";
            }
        }
    }

    struct BeatingChordCase
    {
        const char* what;
        std::vector<double> strings;
        std::vector<double> detuneCents; // per string, as played
        float buzzPeak = 0.0f; // 60 Hz buzz with 12 harmonics
    };

    const BeatingChordCase beatingChords[] = {
        { "F5 over 60 Hz buzz at -36 dBFS", { f2, c3, f3 }, {}, 0.016f },
        { "barre F over 60 Hz buzz", { f2, c3, f3, a3, c4, f4 }, {}, 0.016f },
        { "D5 in drop D over 60 Hz buzz", { 73.42, a2, d3 }, {}, 0.016f },
        { "G7 shell over 60 Hz buzz", { g2, f3, b3 }, {}, 0.016f },
        { "seven-string B5 over 60 Hz buzz", { 61.74, 92.50, b2 }, {}, 0.016f },
        { "E5 on two strings, the B 9 cents sharp", { e2, b2 }, { 0.0, 9.0 } },
        { "open G, strings up to 13 cents out", { g2, b2, d3, g3, b3, g4 }, { 0.0, 9.0, -6.0, 13.0, -11.0, 6.0 } },
        { "open D, strings up to 13 cents out", { d3, a3, d4, fSharp4 }, { 0.0, 9.0, -6.0, 13.0 } },
    };

    TEST (HeldChords, AChordWhoseStringsBeatTakesOffSoonNearAPartialAndHoldsIt)
    {
        // Strings a few cents apart, or a partial a few hertz from a harmonic of the buzz, beat:
        // the chord's readings swing by several cents. With no strum heard since, such a chord
        // takes off as a held chord should, between its beating partials, and holds.
        for (const auto& c : beatingChords)
        {
            std::vector<double> played = c.strings;
            for (size_t s = 0; s < c.detuneCents.size(); ++s)
                played[s] *= std::pow (2.0, c.detuneCents[s] / 1200.0);
            auto input = strum (played, { strumSeconds }, muteSeconds);
            if (c.buzzPeak > 0.0f)
                test::addBuzz (input, rate, 60.0, c.buzzPeak, 12);
            const auto take = play (input);

            const size_t bloom = take.first (EngineState::Bloom, strumSeconds, muteSeconds);
            ASSERT_LT (bloom, take.states.size()) << c.what << ": never blooms";
            EXPECT_LE (take.secondsAt (bloom) - strumSeconds, 0.8) << c.what;
            const double target = take.targets[bloom];
            EXPECT_TRUE (take.onChord[bloom]) << c.what;
            EXPECT_LE (std::abs (centsToNearestPartial (target, played)), 2.5) << c.what << ": target " << target << " Hz";

            for (size_t b = bloom; b < take.blockAt (muteSeconds); ++b)
            {
                ASSERT_TRUE (Take::sounding (take.states[b])) << c.what << ": dropped at " << take.secondsAt (b) << " s";
                ASSERT_EQ (take.targets[b], static_cast<float> (target)) << c.what << ": target moved at " << take.secondsAt (b) << " s";
            }
            EXPECT_FALSE (take.anySounding (muteSeconds + 0.7, takeSeconds)) << c.what << ": still sounds after the mute";
        }
    }

    TEST (HeldChords, AHeldChordTakesOffInTuneAtOtherRatesAndBlockLengths)
    {
        // Including a host that delivers longer blocks than it announced.
        struct Setting
        {
            double rate;
            int announced, delivered;
        };
        const std::vector<double> strings { e2, b2, e3, gSharp3, b3, e4 };
        for (const auto& setting : { Setting { 44100.0, 64, 64 }, Setting { 44100.0, 64, 1024 }, Setting { 96000.0, 512, 512 }, Setting { 22050.0, 16, 16 } })
        {
            std::vector<float> input (static_cast<size_t> (3.0 * setting.rate), 0.0f);
            for (size_t s = 0; s < strings.size(); ++s)
            {
                const auto string = test::renderNotes ({ { strumSeconds + 0.012 * static_cast<double> (s), strings[s], 4.0, 0.25f } }, setting.rate, 3.0,
                                                       100u + static_cast<std::uint32_t> (s));
                for (size_t i = 0; i < input.size(); ++i)
                    input[i] += string[i];
            }

            const test::ScopedDenormalMode flush (true);
            auto engine = std::make_unique<FeedbackEngine>();
            engine->prepare (setting.rate, setting.announced);
            std::vector<float> wet (static_cast<size_t> (setting.delivered));
            double sustainingFrom = -1.0;
            for (size_t start = 0; start + wet.size() <= input.size(); start += wet.size())
            {
                engine->process (input.data() + start, wet.data(), setting.delivered, EngineParameters {});
                if (sustainingFrom < 0.0 && Take::sounding (engine->getState()))
                {
                    sustainingFrom = static_cast<double> (start) / setting.rate;
                    const double target = engine->getController().getTargetHz();
                    EXPECT_LE (std::abs (centsToNearestPartial (target, strings)), 2.0) << setting.rate << " Hz: " << target;
                }
            }
            ASSERT_GT (sustainingFrom, 0.0) << setting.rate << " Hz, blocks of " << setting.delivered << ": never blooms";
            // At 22.05 kHz the chord analysis's ring spans 186 ms rather than 170.
            EXPECT_LE (sustainingFrom - strumSeconds, 0.55) << setting.rate << " Hz, blocks of " << setting.delivered;
        }
    }

    TEST (HeldChords, ASoftChordMutedOverLoudHumLetsGoAlthoughTheHumKeepsTheLevelUp)
    {
        // Strummed softly (each string peaking near -28 dBFS) over 50 Hz hum at -33 dBFS: the
        // mute takes the level down by less than the release or the death threshold need, so
        // the chord ends because its partial is no longer heard.
        for (const auto& strings : { std::vector<double> { c4, e4 }, std::vector<double> { e2, b2, e3 }, std::vector<double> { a2, e3, a3, c4, e4 } })
        {
            auto input = strum (strings, { strumSeconds }, muteSeconds);
            for (auto& x : input)
                x *= 0.16f;
            test::addHum (input, rate, 50.0, 0.0224f);
            const auto take = play (input);
            ASSERT_TRUE (take.anySounding (strumSeconds, muteSeconds)) << strings.front() << " Hz chord: never takes off";
            EXPECT_FALSE (take.anySounding (muteSeconds + 0.7, takeSeconds)) << strings.front() << " Hz chord: still sounds after the mute";
        }
    }

    TEST (HeldChords, StrummingPatternsAndMutedChugsNeverBloomAndTheChordHeldAfterThemTakesOffInTune)
    {
        // Strummed 3 to 8 times a second for 2.5 s, then the last strum held until 5 s: silent
        // while strummed (the pick detector's onsets miss strums that come this fast; the
        // chord's readings, which waver while the ring holds strums, and the strums themselves,
        // which come in a pattern, must hold it back), then the held chord takes off on a
        // partial within 2 cents.
        const std::vector<std::vector<double>> chords { { e2, b2, e3 }, { a2, e3, a3 }, { e2, b2, e3, gSharp3, b3, e4 }, { g2, b2, d3, g3, b3, g4 }, { a2, e3, a3, c4, e4 }, { d3, a3, d4, fSharp4 } };
        constexpr double patternEnd = strumSeconds + 2.5;
        struct Pattern
        {
            double perSecond;
            std::vector<float> accents;
            bool downAndUp;
        };
        // Down-strums only, and a down/up pattern whose soft up-strums barely rise above the
        // strings still ringing.
        const Pattern patterns[] = { { 3.0, {}, false }, { 4.0, {}, false }, { 5.0, {}, false }, { 6.0, {}, false }, { 8.0, {}, false }, { 3.0, { 1.0f, 0.45f, 0.7f, 0.45f }, true }, { 4.0, { 1.0f, 0.45f, 0.7f, 0.45f }, true }, { 6.0, { 1.0f, 0.45f, 0.7f, 0.45f }, true } };
        for (const auto& pattern : patterns)
        {
            std::vector<double> strums;
            for (double t = strumSeconds; t < patternEnd; t += 1.0 / pattern.perSecond)
                strums.push_back (t);
            for (const auto& strings : chords)
            {
                const auto take = play (strum (strings, strums, 5.0, 4.0, -1.0, 0.0, pattern.accents, pattern.downAndUp));
                const std::string what = std::to_string (strings.size()) + " strings from " + std::to_string (std::lround (strings.front())) + " Hz, "
                                         + std::to_string (std::lround (pattern.perSecond)) + " strums a second" + (pattern.downAndUp ? " down and up" : "");
                EXPECT_FALSE (take.anySounding (0.0, strums.back())) << what;

                const size_t bloom = take.first (EngineState::Bloom, strums.back(), 5.0);
                ASSERT_LT (bloom, take.states.size()) << what << ": the held chord never blooms";
                EXPECT_LE (std::abs (centsToNearestPartial (take.targets[bloom], strings)), 2.0) << what << ": target " << take.targets[bloom];
            }
        }

        std::vector<double> chugs; // palm-muted power chords, 6 per second for 3 s
        for (int i = 0; i < 18; ++i)
            chugs.push_back (strumSeconds + (1.0 / 6.0) * i);
        for (const auto& strings : { std::vector<double> { e2, b2, e3 }, std::vector<double> { a2, e3, a3 } })
        {
            const auto take = play (strum (strings, chugs, -1.0, 4.0, 0.04));
            EXPECT_FALSE (take.anySounding (0.0, takeSeconds)) << "muted chugs from " << strings.front() << " Hz";
        }
    }

    TEST (HeldChords, HumBuzzAndLowSingleNotesAreNeverTakenForChords)
    {
        // Mains hum and its harmonics (above the gate) are no strings, nor is a bass string's
        // second and third harmonic a fifth apart: none of these locks on a chord, hum alone
        // never feeds back, and a low note held over hum takes off on its own pitch.
        const auto humWith = [] (double mainsHz, std::initializer_list<double> harmonics, float peak)
        {
            std::vector<float> hum (static_cast<size_t> (takeSeconds * rate), 0.0f);
            for (size_t n = 0; n < hum.size(); ++n)
            {
                const double t = static_cast<double> (n) / rate;
                double sum = 0.0;
                for (const double k : harmonics)
                    sum += std::sin (2.0 * 3.141592653589793 * mainsHz * k * t) / k;
                hum[n] = static_cast<float> (static_cast<double> (peak) * sum);
            }
            return hum;
        };
        const auto plus = [] (std::vector<float> a, const std::vector<float>& b)
        {
            for (size_t i = 0; i < a.size(); ++i)
                a[i] += b[i];
            return a;
        };
        const auto note = [] (double hz)
        { return test::renderNotes ({ { strumSeconds, hz, 3.0, 0.3f } }, rate, takeSeconds); };
        // A low string as a bridge pickup hears it: the fundamental 30 dB down, sixteen strong
        // partials, so that the lowest peak is the second harmonic, a fifth below the third.
        const auto bridgePickupNote = [] (double hz)
        {
            std::vector<float> out (static_cast<size_t> (takeSeconds * rate), 0.0f);
            const auto start = static_cast<size_t> (strumSeconds * rate);
            for (size_t n = start; n < out.size(); ++n)
            {
                const double t = static_cast<double> (n - start) / rate;
                double sum = 0.0;
                for (int k = 1; k <= 16; ++k)
                {
                    const double amplitude = k == 1 ? 0.03 : 1.0 / std::sqrt (static_cast<double> (k));
                    sum += amplitude * std::exp (-t * (0.3 + 0.08 * k)) * std::sin (2.0 * 3.141592653589793 * hz * k * t);
                }
                out[n] = static_cast<float> (0.08 * sum * std::min (1.0, t / 0.002));
            }
            return out;
        };

        struct Case
        {
            const char* what;
            std::vector<float> input;
            double noteHz; // 0: nothing is played, nothing may sound
        };
        const Case cases[] = {
            { "50 Hz hum with its 2nd and 3rd harmonics at -30 dBFS", humWith (50.0, { 1.0, 2.0, 3.0 }, 0.03f), 0.0 },
            { "60 Hz hum with its 2nd and 3rd harmonics at -30 dBFS", humWith (60.0, { 1.0, 2.0, 3.0 }, 0.03f), 0.0 },
            { "50 Hz buzz, odd harmonics to the 9th", humWith (50.0, { 1.0, 3.0, 5.0, 7.0, 9.0 }, 0.03f), 0.0 },
            { "60 Hz buzz, odd harmonics to the 9th", humWith (60.0, { 1.0, 3.0, 5.0, 7.0, 9.0 }, 0.03f), 0.0 },
            { "A2 over 50 Hz hum", plus (note (a2), humWith (50.0, { 1.0, 2.0, 3.0 }, 0.02f)), a2 },
            { "E2 over 60 Hz hum", plus (note (e2), humWith (60.0, { 1.0, 2.0, 3.0 }, 0.02f)), e2 },
            { "a seven-string's low B1", note (61.74), 61.74 },
            { "drop C, C2", note (65.41), 65.41 },
            { "drop D, D2", note (73.42), 73.42 },
            { "an eight-string's low F#1", note (46.25), -1.0 },
            { "a low E through a bridge pickup, its fundamental 30 dB down", bridgePickupNote (e2), -1.0 },
            { "a low A through a bridge pickup, its fundamental 30 dB down", bridgePickupNote (a2), -1.0 },
        };
        for (const auto& c : cases)
        {
            const auto take = play (c.input);
            for (size_t b = 0; b < take.states.size(); ++b)
                ASSERT_FALSE (take.onChord[b]) << c.what << ": a chord at " << take.secondsAt (b) << " s";
            if (c.noteHz == 0.0)
            {
                EXPECT_FALSE (take.anySounding (0.0, takeSeconds)) << c.what;
            }
            // Below the pitch detector's range (F#1), or read an octave off at first (a weak
            // fundamental), only "no chord" is asked.
            else if (c.noteHz > 0.0)
            {
                const size_t bloom = take.first (EngineState::Bloom, strumSeconds, takeSeconds);
                ASSERT_LT (bloom, take.states.size()) << c.what << ": never blooms";
                EXPECT_LE (std::abs (centsBetween (take.targets[bloom], c.noteHz)), 5.0) << c.what << ": target " << take.targets[bloom];
            }
        }
    }
} // namespace
} // namespace squalion
