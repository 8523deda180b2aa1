#pragma once

// The settings under which a feedback tone's ring-out is held against the tail reported to
// hosts: the release's ends and default, a low and the full feedback amount, and the note
// that is slowest to be heard dying (at the top of the analysis range, deepest threshold).

#include <ostream>

namespace squalion::test
{

struct RingOutCase
{
    float releaseSeconds;
    float feedbackAmount;
    float noteAmplitude; // peak of the fundamental at the pick
    float sensitivity;
    double fadeDecibels; // how far the note fades, at 120 dB per second, before the silence
};

inline std::ostream& operator<< (std::ostream& out, const RingOutCase& c)
{
    return out << "release " << c.releaseSeconds << " s, feedback " << c.feedbackAmount << ", note at " << c.noteAmplitude
               << ", sensitivity " << c.sensitivity;
}

inline const RingOutCase ringOutCases[] = {
    { 0.05f, 0.2f, 0.5f, 0.6f, 60.0 },
    { 0.05f, 1.0f, 0.5f, 0.6f, 60.0 },
    { 1.2f, 0.2f, 0.5f, 0.6f, 60.0 },
    { 1.2f, 1.0f, 0.5f, 0.6f, 60.0 },
    { 6.0f, 0.2f, 0.5f, 0.6f, 60.0 },
    { 6.0f, 1.0f, 0.5f, 0.6f, 60.0 },
    { 6.0f, 1.0f, 24.0f, 1.0f, 100.0 },
};

/** The level below which a tone has ended: -100 dBFS. */
inline constexpr float belowHearing = 1.0e-5f;

} // namespace squalion::test
