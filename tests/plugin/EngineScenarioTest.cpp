/*
 * Runs a table of playing scenarios through the real processor at every combination of five sample
 * rates and five block sizes. One further run delivers blocks larger than announced. Each Scenario
 * supplies three callables: one renders the guitar input for a given rate, one sets parameters on
 * a fresh processor, and one checks the RunResult against that input and the RunConfig. The
 * parameterized test calls them in that order for each scenario. Between running and checking, it
 * requires every output sample to be finite and below 1.5 in magnitude. The checks read the
 * per-block records: end sample, length, engine state, target pitch and voice-kill flag.
 */
#include "plugin/ProcessorHarness.h"
#include "spectrum/Spectrum.h"

#include <functional>
#include <sstream>

// End-to-end behaviour of the whole audio path, driven through the real processor with
// synthesized DI guitar: one table of playing scenarios, run at every sample rate and
// block size a host may use.

namespace squalion::test
{
namespace
{
    // One host setup: when announcedBlockSize is positive, that is the size prepareToPlay is told
    // while blocks of blockSize are delivered.
    struct RunConfig
    {
        double sampleRate;
        int blockSize;
        int announcedBlockSize; // 0: the block size
    };

    // Readable label for traces, e.g. "44100 Hz, blocks of 1024 (announced 256)".
    std::string describe (const RunConfig& c)
    {
        std::ostringstream s;
        s << c.sampleRate << " Hz, blocks of " << c.blockSize;
        if (c.announcedBlockSize > 0)
            s << " (announced " << c.announcedBlockSize << ")";
        return s.str();
    }

    // Lets GoogleTest print a RunConfig by its label in failure messages instead of as raw bytes.
    void PrintTo (const RunConfig& c, std::ostream* os) { *os << describe (c); }

    // Converts a sample position to seconds; e.g. 4410 samples at 44100 Hz is 0.1 s.
    double seconds (std::int64_t samples, double sampleRate) { return static_cast<double> (samples) / sampleRate; }

    /** Where the resonator bank puts the partials of a note: each harmonic raised by octaves
        until it reaches 250 Hz. */
    std::vector<double> partialFrequencies (double f0, int mode)
    {
        // One row per harmonic mode index, which must be 0 to 3. By the scenario names below, 0 is
        // Natural, 1 Fundamental, 2 Octave and 3 Upper Harmonic.
        static const int multipliers[4][4] = { { 1, 2, 3, 4 }, { 1, 1, 1, 1 }, { 2, 2, 4, 4 }, { 3, 4, 5, 6 } };
        std::vector<double> partials;
        for (int h : multipliers[mode])
        {
            double p = f0 * h;
            // At most four doublings. For a low E at 82.41 Hz in mode 0, harmonic 1 goes 82.41 →
            // 164.82 → 329.64 and stops, and harmonic 3 at 247.23 doubles once to 494.46. The
            // partials are therefore 329.64, 329.64, 494.46 and 329.64.
            for (int octave = 0; octave < 4 && p < 250.0; ++octave)
                p *= 2.0;
            partials.push_back (p);
        }
        return partials;
    }

    // A named scenario whose input depends only on the sample rate, so every configuration hears
    // the same playing.
    struct Scenario
    {
        const char* name;
        std::function<std::vector<float> (double sampleRate)> input;
        std::function<void (PluginProcessor&)> configure;
        std::function<void (const RunResult&, const std::vector<float>& input, const RunConfig&)> check;
    };

    // Time of the first pick in every scenario, in seconds.
    constexpr double pickTime = 0.1;

    /** A held note blooms on the engine's schedule, and its tone sits on the bank's partials. */
    Scenario heldNote (double hz, int mode, const char* name)
    {
        // Half a second of attack, so going from Bloom to Sustain should take 0.5 s.
        constexpr float attack = 0.5f;
        return { name,
                 [hz] (double fs)
                 { return renderNotes ({ { pickTime, hz, 6.0, 0.35f } }, fs, 2.4); },
                 [mode] (PluginProcessor& p)
                 {
                     useCrossfadeMixLaw (p); // with mix 1 the output is the generated tone alone
                     setParameter (p, "mix", 1.0f);
                     setParameter (p, "attack", attack);
                     setParameter (p, "harmonic_mode", static_cast<float> (mode));
                 },
                 [hz, mode] (const RunResult& r, const std::vector<float>&, const RunConfig& c)
                 {
                     const double fs = c.sampleRate;
                     // One block's length in seconds; the timing bounds allow for it because state
                     // changes are seen only at block ends.
                     const double block = c.blockSize / fs;
                     // firstEntry gives the end sample of the first block recorded in that state,
                     // as the lockBlock search below relies on; a positive value means the state
                     // was reached.
                     const auto lock = r.firstEntry (EngineState::Lock);
                     const auto bloom = r.firstEntry (EngineState::Bloom);
                     const auto sustain = r.firstEntry (EngineState::Sustain);
                     ASSERT_GT (lock, 0) << "the note was locked";
                     ASSERT_GT (bloom, 0) << "the note bloomed";
                     ASSERT_GT (sustain, 0) << "the bloom reached sustain";

                     for (const auto& b : r.blocks)
                     {
                         // Every block that ends before the lock must be Idle or Listen.
                         if (b.endSample < lock)
                         {
                             ASSERT_TRUE (b.state == EngineState::Idle || b.state == EngineState::Listen) << "only idle or listening before the lock";
                         }
                     }

                     // Lock: 220 ms of stable pitch after the pick (plus detection latency).
                     const double lockAfterPick = seconds (lock, fs) - pickTime;
                     EXPECT_GE (lockAfterPick, 0.22) << "220 ms of stable pitch before the lock";
                     // The upper bound of 0.6 s plus two blocks leaves room for detection latency
                     // and for states observed only at block ends.
                     EXPECT_LE (lockAfterPick, 0.6 + 2.0 * block) << "the lock comes soon after the pitch settles";
                     // Bloom: 60 ms more of the same, counted in whole blocks.
                     const double dwell = seconds (bloom - lock, fs);
                     // Both bounds carry 1e-9 of slack for floating-point rounding of sample
                     // counts.
                     EXPECT_GE (dwell, 0.06 - 1e-9) << "60 ms lock dwell";
                     EXPECT_LE (dwell, 0.06 + block + 1e-9) << "60 ms lock dwell";
                     // Sustain: after the attack time.
                     const double attackTime = seconds (sustain - bloom, fs);
                     EXPECT_GE (attackTime, static_cast<double> (attack) - 1e-6) << "bloom lasts the attack time";
                     EXPECT_LE (attackTime, static_cast<double> (attack) + block + 1e-6) << "bloom lasts the attack time";

                     const auto& lockBlock = *std::find_if (r.blocks.begin(), r.blocks.end(), [lock] (const BlockRecord& b)
                                                            { return b.endSample == lock; });
                     // The target recorded in the lock block must be within 1 % of the played
                     // pitch.
                     EXPECT_NEAR (lockBlock.targetHz, hz, hz * 0.01) << "locked at the played pitch";

                     // The tone in sustain: strong, and its spectral peaks on the bank's partials.
                     const int order = fs > 100000.0 ? 16 : (fs > 50000.0 ? 15 : 14);
                     // Analysis starts 50 ms into sustain, so the end of the bloom is left out.
                     const auto start = static_cast<size_t> (sustain + samplesOf (0.05, fs));
                     ASSERT_LT (start + (size_t { 1 } << order), r.left.size()) << "enough sustained tone to analyse";
                     // Peaks are sought from 100 Hz up to 6 kHz, capped at 45 % of the rate to
                     // stay below Nyquist; the first entry is treated as the strongest.
                     const auto peaks = spectrum::spectralPeaks (r.left, start, order, fs, 100.0, std::min (6000.0, 0.45 * fs));
                     ASSERT_FALSE (peaks.empty());
                     EXPECT_GT (peaks.front().amplitude, 0.02) << "a sustained feedback tone";

                     const auto partials = partialFrequencies (hz, mode);
                     const auto onAPartial = [&partials] (double f)
                     {
                         for (double p : partials)
                             if (std::abs (f - p) <= 0.015 * p)
                                 return true;
                         return false;
                     };
                     EXPECT_TRUE (onAPartial (peaks.front().hz)) << "strongest peak at " << peaks.front().hz << " Hz";
                     for (const auto& peak : peaks)
                     {
                         // Only peaks at least a fifth as strong as the strongest must sit on
                         // partials; weaker ones may fall anywhere.
                         if (peak.amplitude >= 0.2 * peaks.front().amplitude)
                         {
                             EXPECT_TRUE (onAPartial (peak.hz)) << "strong peak at " << peak.hz << " Hz (" << peak.amplitude << ")";
                         }
                     }
                 } };
    }

    /** Picking a different note over a mature bloom ends the tone (silent within 20 ms of
        the decision) and the engine locks the new note. */
    Scenario newNote()
    {
        constexpr double secondPick = 1.6;
        constexpr double secondHz = 146.83;
        return { "a new pick of a different note kills the tone and re-locks",
                 [] (double fs)
                 { return renderNotes ({ { pickTime, 110.0, 6.0, 0.35f }, { secondPick, secondHz, 6.0, 0.35f } }, fs, 2.6); },
                 [] (PluginProcessor& p)
                 {
                     useCrossfadeMixLaw (p);
                     setParameter (p, "mix", 1.0f);
                     setParameter (p, "attack", 0.3f);
                 },
                 [] (const RunResult& r, const std::vector<float>&, const RunConfig& c)
                 {
                     const double fs = c.sampleRate;
                     const double block = c.blockSize / fs;
                     const auto pick = samplesOf (secondPick, fs);
                     // The first note must already be sustaining one sample before the second
                     // pick.
                     ASSERT_EQ (r.stateAt (pick - 1), EngineState::Sustain) << "the first note sustains when the second is picked";

                     // The first block after the pick with the voice-kill flag set marks when the
                     // old tone was ended.
                     const auto killBlock = std::find_if (r.blocks.begin(), r.blocks.end(), [pick] (const BlockRecord& b)
                                                          { return b.endSample > pick && b.voiceKill; });
                     ASSERT_NE (killBlock, r.blocks.end()) << "the old tone was killed";
                     // Start of the kill block, since the kill may take effect anywhere within it.
                     const auto killStart = killBlock->endSample - killBlock->numSamples;
                     // The re-check 100 ms after the pick ends the note when it hears the new pitch;
                     // with long blocks it may still hear the old one, and then the drift ends it 400 ms later.
                     EXPECT_LE (seconds (killStart - pick, fs), 0.1 + 0.4 + 0.1 + 2.0 * block) << "killed by the re-check or the drift";

                     // The search for the next Lock begins only after the kill block.
                     const auto relock = r.firstEntry (EngineState::Lock, killBlock->endSample);
                     ASSERT_GT (relock, 0) << "the new note was locked";
                     const auto relockBlock = std::find_if (r.blocks.begin(), r.blocks.end(), [relock] (const BlockRecord& b)
                                                            { return b.endSample == relock; });
                     EXPECT_NEAR (relockBlock->targetHz, secondHz, secondHz * 0.01) << "re-locked at the new pitch";

                     // 20 ms after the kill block began, rounded up to 882 samples at 44.1 kHz.
                     // From there to the start of the re-lock block, every sample must be exactly
                     // zero.
                     const auto silentFrom = killStart + static_cast<std::int64_t> (std::ceil (0.02 * fs));
                     const auto relockStart = relockBlock->endSample - relockBlock->numSamples;
                     // Ensures the silence check below covers at least one sample.
                     ASSERT_LT (silentFrom, relockStart);
                     for (auto i = silentFrom; i < relockStart; ++i)
                         ASSERT_EQ (r.left[static_cast<size_t> (i)], 0.0f) << "tone gone 20 ms after the kill, at " << seconds (i, fs) << " s";
                 } };
    }

    /** A bend held after the bloom. The pitch tracker moves towards a step within 6 % in
        halves, so a 100-cent bend reaches the controller in steps it can follow; a whole
        tone arrives as one jump, too large to follow, and 400 ms later the note is dropped. */
    Scenario bend (double cents, bool dropped, const char* name)
    {
        // The bend begins 1.6 s in, after the bloom has had time to reach sustain.
        constexpr double bendTime = 1.6;
        return { name,
                 [cents] (double fs)
                 {
                     PluckedNote note { pickTime, 110.0, 6.0, 0.35f };
                     note.bendAtSeconds = bendTime;
                     note.bendCents = cents;
                     // 2.8 s leaves over a second after the bend for the drop and the re-bloom.
                     return renderNotes ({ note }, fs, 2.8);
                 },
                 [] (PluginProcessor& p)
                 { setParameter (p, "attack", 0.3f); },
                 [cents, dropped] (const RunResult& r, const std::vector<float>&, const RunConfig& c)
                 {
                     const double fs = c.sampleRate;
                     const double block = c.blockSize / fs;
                     const auto bendStart = samplesOf (bendTime, fs);
                     ASSERT_EQ (r.stateAt (bendStart - 1), EngineState::Sustain) << "sustaining before the bend";
                     // First entry into Listen after the bend; -1 when there is none, which the
                     // followed case requires.
                     const auto drop = r.firstEntry (EngineState::Listen, bendStart);
                     if (! dropped)
                     {
                         EXPECT_EQ (drop, -1) << "the bend is followed, the note is kept";
                         EXPECT_EQ (r.blocks.back().state, EngineState::Sustain);
                         // 100 cents above 110 Hz is 110 × 2^(1/12) ≈ 116.54 Hz; the last block's
                         // target must be within 0.5 % of it.
                         const double bentHz = 110.0 * std::pow (2.0, cents / 1200.0);
                         EXPECT_NEAR (r.blocks.back().targetHz, bentHz, bentHz * 0.005) << "the target followed the bend";
                         return;
                     }
                     ASSERT_GT (drop, 0) << "the note was dropped";
                     const double after = seconds (drop - bendStart, fs);
                     EXPECT_GE (after, 0.22) << "the bent pitch held steady for 220 ms before the drop";
                     // The upper bound allows 400 ms away from the target, 250 ms more and two
                     // blocks, counted from the start of the bend.
                     EXPECT_LE (after, 0.4 + 0.25 + 2.0 * block) << "dropped at the latest soon after 400 ms away from the target";

                     // The bent note, held, takes off again on its own pitch without a new pick.
                     const double bentHz = 110.0 * std::pow (2.0, cents / 1200.0);
                     const BlockRecord* rebloom = nullptr;
                     // First Bloom block after the drop; the input holds no new pick, so it must
                     // come from the bent pitch itself.
                     for (const auto& b : r.blocks)
                     {
                         if (b.endSample > drop && b.state == EngineState::Bloom)
                         {
                             rebloom = &b;
                             break;
                         }
                     }
                     ASSERT_NE (rebloom, nullptr) << "the bent note blooms without a new pick";
                     EXPECT_LE (seconds (rebloom->endSample - drop, fs), 0.06 + 0.0117 + 2.0 * block) << "as soon as a steady note would";
                     EXPECT_NEAR (rebloom->targetHz, bentHz, bentHz * 0.005) << "on the bent pitch";
                 } };
    }

    /** A note left to die decays to Idle after release × ln(amount / 0.005). */
    Scenario dyingNote()
    {
        // The note begins dying 1.6 s in and fades over 0.1 s.
        constexpr double dieTime = 1.6;
        constexpr float release = 1.2f;
        return { "a dying note decays and returns to idle",
                 [] (double fs)
                 {
                     PluckedNote note { pickTime, 110.0, 6.0, 0.35f };
                     note.dieAtSeconds = dieTime;
                     note.dieDecaySeconds = 0.1;
                     // 9 s leaves room for at least 0.3 s of detection plus the expected release
                     // of about 5.5 s.
                     return renderNotes ({ note }, fs, 9.0);
                 },
                 [] (PluginProcessor& p)
                 {
                     setParameter (p, "attack", 0.3f);
                     setParameter (p, "release", release);
                     // This 0.5 is the amount in the expected decay time ln(0.5 / 0.005) used
                     // below.
                     setParameter (p, "feedback_amount", 0.5f);
                 },
                 [] (const RunResult& r, const std::vector<float>&, const RunConfig& c)
                 {
                     const double fs = c.sampleRate;
                     const double block = c.blockSize / fs;
                     const auto dieStart = samplesOf (dieTime, fs);
                     ASSERT_EQ (r.stateAt (dieStart - 1), EngineState::Sustain) << "sustaining while the note rings";
                     const auto decay = r.firstEntry (EngineState::Decay, dieStart);
                     ASSERT_GT (decay, 0) << "the engine noticed the note dying";
                     // Decay may be entered no earlier than 300 ms after the note starts dying.
                     EXPECT_GE (seconds (decay - dieStart, fs), 0.3) << "300 ms below the death threshold first";
                     const auto idle = r.firstEntry (EngineState::Idle, decay);
                     ASSERT_GT (idle, 0) << "the tone decayed to idle";
                     // The per-block decay factor is single precision: with one-sample blocks its
                     // rounding shifts the time by a few tenths of a percent.
                     const double expected = static_cast<double> (release) * std::log (0.5 / 0.005);
                     EXPECT_GE (seconds (idle - decay, fs), expected * 0.99) << "release x ln(100)";
                     EXPECT_LE (seconds (idle - decay, fs), expected * 1.01 + block) << "release x ln(100)";
                 } };
    }

    /** With no feedback amount the engine never leaves Idle and passes the dry signal × gain. */
    Scenario noFeedback()
    {
        return { "feedback amount 0 never leaves idle and passes dry times gain",
                 [] (double fs)
                 { return renderNotes ({ { pickTime, 110.0, 6.0, 0.35f } }, fs, 1.5); },
                 [] (PluginProcessor& p)
                 {
                     setParameter (p, "feedback_amount", 0.0f);
                     setParameter (p, "output_gain", -6.0f);
                 },
                 [] (const RunResult& r, const std::vector<float>& input, const RunConfig&)
                 {
                     // Every block, without exception, must be Idle with the voice killed.
                     for (const auto& b : r.blocks)
                     {
                         ASSERT_EQ (b.state, EngineState::Idle);
                         ASSERT_TRUE (b.voiceKill) << "the voice is told to stay silent in every block";
                     }
                     // The gain is set before the run, so it applies from the first sample, and
                     // the output must match this single-precision 10^(-0.3) times the input bit
                     // for bit.
                     const float gain = std::pow (10.0f, -6.0f * 0.05f);
                     for (size_t i = 0; i < input.size(); ++i)
                         ASSERT_EQ (r.left[i], input[i] * gain) << "sample " << i;
                 } };
    }

    // Built once on first use and shared by every parameterized run; it holds eleven scenarios.
    const std::vector<Scenario>& scenarios()
    {
        static const std::vector<Scenario> table {
            heldNote (82.41, 0, "a held low E in Natural mode"),
            heldNote (82.41, 3, "a held low E in Upper Harmonic mode"),
            heldNote (110.0, 1, "a held A in Fundamental mode"),
            heldNote (110.0, 2, "a held A in Octave mode"),
            heldNote (329.6, 0, "a held high E in Natural mode"),
            heldNote (329.6, 2, "a held high E in Octave mode"),
            newNote(),
            bend (100.0, false, "a bend of 100 cents is followed"),
            bend (200.0, true, "a bend of a whole tone held 400 ms drops the note"),
            dyingNote(),
            noFeedback(),
        };
        return table;
    }

    // Fixture that carries only the RunConfig parameter.
    class EngineScenarios : public ::testing::TestWithParam<RunConfig>
    {
    };

    TEST_P (EngineScenarios, EveryPlayingScenarioBehavesAtThisRateAndBlockSize)
    {
        const auto config = GetParam();
        for (const auto& scenario : scenarios())
        {
            SCOPED_TRACE (std::string (scenario.name) + " at " + describe (config));
            // A fresh processor for each scenario, so no engine state carries from one to the
            // next.
            PluginProcessor processor;
            scenario.configure (processor);
            const auto input = scenario.input (config.sampleRate);
            const auto result = runMono (processor, input, config.sampleRate, config.blockSize, config.announcedBlockSize);

            for (size_t i = 0; i < result.left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (result.left[i])) << "sample " << i;
                // Any sample reaching 1.5 in magnitude fails the scenario before its own checks
                // run.
                ASSERT_LT (std::abs (result.left[i]), 1.5f) << "sample " << i;
            }
            scenario.check (result, input, config);
        }
    }

    std::vector<RunConfig> runConfigs()
    {
        std::vector<RunConfig> configs;
        // Five rates by five block sizes gives 25 configurations; the over-long case makes 26.
        for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
            for (int block : { 1, 32, 64, 512, 4096 })
                configs.push_back ({ rate, block, 0 });
        configs.push_back ({ 44100.0, 1024, 256 }); // the host delivers more than it announced
        return configs;
    }

    // Test names are built from the config, e.g. 44100Hz_64_samples or
    // 44100Hz_1024_announced256_samples, using only letters, digits and underscores as GoogleTest
    // names require.
    INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, EngineScenarios, ::testing::ValuesIn (runConfigs()),
                              [] (const ::testing::TestParamInfo<RunConfig>& paramInfo) -> std::string
                              {
                                  const auto& c = paramInfo.param;
                                  return std::to_string (static_cast<int> (c.sampleRate)) + "Hz_" + std::to_string (c.blockSize)
                                         + (c.announcedBlockSize > 0 ? "_announced" + std::to_string (c.announcedBlockSize) : "")
                                         + "_samples";
                              });
} // namespace
} // namespace squalion::test
