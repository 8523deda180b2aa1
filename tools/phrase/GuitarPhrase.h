#pragma once

#include <cstdint>
#include <vector>

namespace squalion::render
{

/** One moment of the built-in phrase, for the plot's captions and for checks. */
struct PhraseMoment
{
    double seconds;
    const char* label;
};

/** When things happen in the built-in phrase, in seconds from its start. */
namespace phrase
{
    inline constexpr double heldLowE = 0.3; // open low E, left ringing
    inline constexpr double repickedLowE = 4.5; // the same string picked again
    inline constexpr double noteChange = 7.5; // open A
    inline constexpr double bentNote = 10.5; // D on the G string (7th fret) ...
    inline constexpr double bendStart = 12.0; // ... bent up a whole tone to E
    inline constexpr double dyingNote = 14.5; // open B ...
    inline constexpr double dyingNoteLetGo = 17.3; // ... damped slowly from here until it is gone
    inline constexpr double chordStab = 26.0; // a short, palm-muted open E major chord
    inline constexpr double lengthSeconds = 29.0;

    inline constexpr std::uint32_t defaultSeed = 0x51a1u;
} // namespace phrase

/** The phrase's moments in time order, with short captions. */
const std::vector<PhraseMoment>& guitarPhraseMoments();

/** A clean DI guitar phrase from plucked-string models: a held low E, the same note picked
    again, a note change, a whole-tone bend, a note left to die and a chord stab, each string
    a digital waveguide (Karplus-Strong with a loss filter, a fractional-delay tuner and a
    pick-position comb), heard through a resonant pickup low-pass around 4 kHz. The same
    sample rate and seed always give the same samples. */
std::vector<float> synthesiseGuitarPhrase (double sampleRate, std::uint32_t seed = phrase::defaultSeed);

} // namespace squalion::render
