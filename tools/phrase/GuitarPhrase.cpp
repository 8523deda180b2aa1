#include "GuitarPhrase.h"

#include "dsp/common/EngineMaths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace squalion::render
{
namespace
{
    constexpr double twoPi = 6.283185307179586;

    // Open strings of a guitar in standard tuning, low to high, in Hz.
    constexpr std::array<double, 6> openStrings { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };

    constexpr double pickupPosition = 0.22; // neck pickup, as a fraction of the string length
    constexpr double pickupResonanceHz = 4200.0; // coil inductance against the cable's capacitance
    constexpr double pickupResonanceQ = 2.0; // about +6 dB at the resonance
    constexpr double highestResonanceFraction = 0.45; // of the sample rate: 3.6 kHz at 8 kHz
    constexpr double dcBlockHz = 25.0;
    constexpr double hissLevel = 1.0e-4; // peaks of the DI's hiss, about -80 dBFS
    constexpr double outputGain = 0.18; // single notes peak around -6 dBFS at the pick, the chord stab a little higher
    constexpr double muteSeconds = 0.006; // how long before a new pick the old note is stopped
    constexpr double muteDecaySeconds = 0.003;

    /** xorshift32: small, fast and the same on every platform. */
    class Noise
    {
    public:
        explicit Noise (std::uint32_t seed) : state (seed != 0 ? seed : 0x9e3779b9u) {}

        /** Uniform in [-1, 1). */
        double next() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<double> (state) / 2147483648.0 - 1.0;
        }

    private:
        std::uint32_t state;
    };

    struct Pluck
    {
        double hz;
        double amplitude; // peak of the excitation
        double decaySeconds; // time constant of the fundamental's amplitude
        double lossCoefficient; // one-pole loss filter: larger is duller (wound strings)
        double pickPosition; // fraction of the string length from the bridge
        double brightnessHz; // corner of the pick's excitation low-pass
    };

    /** One string as a digital waveguide: a delay line one period long closed through a
        one-pole loss filter and a loop gain. A fourth-order Lagrange reader gives the
        fractional part of the period, so bends glide without steps. */
    class PluckedString
    {
    public:
        void prepare (double newSampleRate, double lowestHz)
        {
            sampleRate = newSampleRate;
            size_t size = 1;
            while (static_cast<double> (size) < sampleRate / lowestHz + 8.0)
                size <<= 1;
            line.assign (size, 0.0);
            mask = size - 1;
        }

        void pluck (const Pluck& p, Noise& noise)
        {
            lossCoefficient = p.lossCoefficient;
            decaySeconds = p.decaySeconds;
            baseHz = p.hz;
            cents = targetCents = centsPerSample = 0.0;
            tune (p.hz);

            // The pick: a period of low-passed noise without DC, then the comb of the pick
            // position, which removes the harmonics with a node where the pick struck.
            const auto period = static_cast<size_t> (std::lround (sampleRate / p.hz));
            const auto pickDelay = std::max<size_t> (1, static_cast<size_t> (std::lround (p.pickPosition * static_cast<double> (period))));
            const double smoothing = maths::exp (-twoPi * p.brightnessHz / sampleRate);
            std::vector<double> burst (period);
            double state = 0.0;
            for (auto& b : burst)
            {
                state = (1.0 - smoothing) * noise.next() + smoothing * state;
                b = state;
            }
            double mean = 0.0;
            for (const auto b : burst)
                mean += b;
            mean /= static_cast<double> (period);
            double peak = 1.0e-12;
            for (auto& b : burst)
            {
                b -= mean;
                peak = std::max (peak, std::abs (b));
            }

            excitation.assign (period + pickDelay, 0.0);
            for (size_t i = 0; i < excitation.size(); ++i)
            {
                const double direct = i < period ? burst[i] : 0.0;
                const double delayed = i >= pickDelay ? burst[i - pickDelay] : 0.0;
                excitation[i] = p.amplitude * (direct - delayed) / peak;
            }
            excitationPosition = 0;
            pickupDelay = std::max<size_t> (1, static_cast<size_t> (std::lround (pickupPosition * static_cast<double> (period))));
        }

        /** Glides the pitch linearly in cents from where it is now to hz. */
        void bendTo (double hz, double seconds)
        {
            targetCents = 1200.0 * maths::log2 (hz / baseHz);
            centsPerSample = (targetCents - cents) / std::max (1.0, seconds * sampleRate);
        }

        /** A finger or palm on the string: the tone now decays with this time constant. */
        void damp (double newDecaySeconds)
        {
            decaySeconds = newDecaySeconds;
            tune (baseHz * maths::exp2 (cents / 1200.0));
        }

        /** The string's contribution at the pickup: the difference of the travelling wave
            at two points a pickup distance apart, which combs out the harmonics with a node
            under the pickup. */
        double processSample() noexcept
        {
            if (centsPerSample != 0.0)
            {
                cents += centsPerSample;
                if ((centsPerSample > 0.0 && cents >= targetCents) || (centsPerSample < 0.0 && cents <= targetCents))
                {
                    cents = targetCents;
                    centsPerSample = 0.0;
                }
                tune (baseHz * maths::exp2 (cents / 1200.0));
            }

            const double whole = std::floor (delaySamples);
            const double d = delaySamples - whole + 1.0; // fraction placed in [1, 2), where the reader is flattest
            const auto first = static_cast<size_t> (whole) - 1;
            const double h0 = -(d - 1.0) * (d - 2.0) * (d - 3.0) / 6.0;
            const double h1 = d * (d - 2.0) * (d - 3.0) / 2.0;
            const double h2 = -d * (d - 1.0) * (d - 3.0) / 2.0;
            const double h3 = d * (d - 1.0) * (d - 2.0) / 6.0;
            const double delayed = h0 * past (first) + h1 * past (first + 1) + h2 * past (first + 2) + h3 * past (first + 3);

            lossState = (1.0 - lossCoefficient) * delayed + lossCoefficient * lossState;
            double y = loopGain * lossState;
            if (excitationPosition < excitation.size())
                y += excitation[excitationPosition++];

            line[writeIndex] = y;
            writeIndex = (writeIndex + 1) & mask;
            return y - past (pickupDelay);
        }

    private:
        /** The sample written `age` samples ago (1 is the newest). */
        double past (size_t age) const noexcept { return line[(writeIndex - age) & mask]; }

        /** Sets the loop's delay and gain so that the loop, loss filter included, rings at
            hz and its fundamental decays with decaySeconds. */
        void tune (double hz) noexcept
        {
            const double w = twoPi * hz / sampleRate;
            const double a = lossCoefficient;
            const double lossDelay = maths::atan2 (a * maths::sin (w), 1.0 - a * maths::cos (w)) / w;
            const double lossMagnitude = (1.0 - a) / std::sqrt (1.0 - 2.0 * a * maths::cos (w) + a * a);
            delaySamples = std::max (2.0, sampleRate / hz - lossDelay);
            const double perPeriod = maths::exp (-1.0 / (decaySeconds * hz));
            loopGain = std::min (0.99999, perPeriod / lossMagnitude);
        }

        double sampleRate = 48000.0;
        std::vector<double> line;
        size_t mask = 0, writeIndex = 0;
        double delaySamples = 100.0, loopGain = 0.0, lossCoefficient = 0.2, lossState = 0.0;
        double decaySeconds = 1.0, baseHz = 110.0, cents = 0.0, targetCents = 0.0, centsPerSample = 0.0;
        std::vector<double> excitation;
        size_t excitationPosition = 0, pickupDelay = 1;
    };

    /** RBJ low-pass biquad: the pickup's resonance. */
    class PickupFilter
    {
    public:
        void prepare (double sampleRate)
        {
            // Below the Nyquist frequency at the lowest rates, where the filter would not be stable.
            const double w = twoPi * std::min (pickupResonanceHz, highestResonanceFraction * sampleRate) / sampleRate;
            const double alpha = maths::sin (w) / (2.0 * pickupResonanceQ);
            const double a0 = 1.0 + alpha;
            b0 = (1.0 - maths::cos (w)) / 2.0 / a0;
            b1 = (1.0 - maths::cos (w)) / a0;
            b2 = b0;
            a1 = -2.0 * maths::cos (w) / a0;
            a2 = (1.0 - alpha) / a0;
        }

        double processSample (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }

    private:
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, s1 = 0.0, s2 = 0.0;
    };

    enum class Action
    {
        pluck,
        damp,
        bend
    };

    struct Event
    {
        double seconds;
        size_t string;
        Action action;
        Pluck pluck; // for pluck; hz is the bend target for bend
        double seconds2 = 0.0; // damp: the new decay time constant; bend: the glide time
    };

    /** A pick on a string; wound strings (the lower three) are duller and ring longer. */
    Event pick (double seconds, size_t string, double hz, double amplitude, double decaySeconds)
    {
        const bool wound = string < 3;
        return { seconds, string, Action::pluck, { hz, amplitude, decaySeconds, wound ? 0.22 : 0.12, 0.13, wound ? 2500.0 : 3500.0 } };
    }

    Event damp (double seconds, size_t string, double decaySeconds)
    {
        return { seconds, string, Action::damp, {}, decaySeconds };
    }

    Event bend (double seconds, size_t string, double hz, double glideSeconds)
    {
        Event e { seconds, string, Action::bend, {}, glideSeconds };
        e.pluck.hz = hz;
        return e;
    }

    std::vector<Event> phraseEvents()
    {
        using namespace phrase;
        std::vector<Event> events {
            pick (heldLowE, 0, 82.41, 0.9, 7.0),
            damp (repickedLowE - muteSeconds, 0, muteDecaySeconds),
            pick (repickedLowE, 0, 82.41, 0.8, 7.0),
            damp (noteChange - muteSeconds, 0, muteDecaySeconds),
            pick (noteChange, 1, 110.0, 0.8, 6.0),
            damp (bentNote - muteSeconds, 1, muteDecaySeconds),
            pick (bentNote, 3, 293.66, 0.7, 4.0), // D on the G string, 7th fret
            bend (bendStart, 3, 329.63, 0.25), // a whole tone up to E, held
            damp (dyingNote - muteSeconds, 3, muteDecaySeconds),
            pick (dyingNote, 4, 246.94, 0.7, 3.0),
            damp (dyingNoteLetGo, 4, 0.3), // the fretting finger relaxes: the note fades away
        };

        // Open E major, strummed down over about 60 ms, then choked by the palm.
        constexpr std::array<double, 6> chord { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
        constexpr double strumStep = 0.012;
        constexpr double chokeAfter = 0.4;
        for (size_t s = 0; s < chord.size(); ++s)
        {
            events.push_back (pick (chordStab + strumStep * static_cast<double> (s), s, chord[s], 0.45, 4.0));
            events.push_back (damp (chordStab + chokeAfter, s, 0.05));
        }

        std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b)
                          { return a.seconds < b.seconds; });
        return events;
    }
} // namespace

const std::vector<PhraseMoment>& guitarPhraseMoments()
{
    using namespace phrase;
    static const std::vector<PhraseMoment> moments {
        { heldLowE, "held low E" },
        { repickedLowE, "picked again" },
        { noteChange, "note change (A)" },
        { bentNote, "D" },
        { bendStart, "bend to E" },
        { dyingNote, "B, left to die" },
        { chordStab, "chord stab" },
    };
    return moments;
}

std::vector<float> synthesiseGuitarPhrase (double sampleRate, std::uint32_t seed)
{
    Noise noise (seed);
    std::array<PluckedString, 6> strings;
    for (size_t s = 0; s < strings.size(); ++s)
        strings[s].prepare (sampleRate, openStrings[s]);

    PickupFilter pickup;
    pickup.prepare (sampleRate);
    const double dcCoefficient = maths::exp (-twoPi * dcBlockHz / sampleRate);
    double dcIn = 0.0, dcOut = 0.0;

    const auto events = phraseEvents();
    size_t nextEvent = 0;

    const auto length = static_cast<size_t> (phrase::lengthSeconds * sampleRate);
    std::vector<float> out (length);
    for (size_t n = 0; n < length; ++n)
    {
        const double t = static_cast<double> (n) / sampleRate;
        for (; nextEvent < events.size() && events[nextEvent].seconds <= t; ++nextEvent)
        {
            const auto& e = events[nextEvent];
            auto& string = strings[e.string];
            if (e.action == Action::pluck)
                string.pluck (e.pluck, noise);
            else if (e.action == Action::damp)
                string.damp (e.seconds2);
            else
                string.bendTo (e.pluck.hz, e.seconds2);
        }

        double sum = 0.0;
        for (auto& string : strings)
            sum += string.processSample();

        const double filtered = pickup.processSample (sum);
        dcOut = filtered - dcIn + dcCoefficient * dcOut;
        dcIn = filtered;
        out[n] = static_cast<float> (outputGain * dcOut + hissLevel * noise.next());
    }
    return out;
}

} // namespace squalion::render
