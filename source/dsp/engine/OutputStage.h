#pragma once

#include "dsp/common/EngineMaths.h"
#include <algorithm>
#include <cmath>

namespace squalion
{

/** Forms each output sample from the channel's dry input and the shared feedback
    tone: blends them with the mix amount, applies the output gain and softly
    limits anything above unity, so a blooming tone never clips hard.

    Holds no state; one call per output channel and sample. */
class OutputStage
{
public:
    /** crossfade true: the mix control fades from dry to wet (dry gain 1 - mix).
        crossfade false: the dry signal stays at full level and the wet signal is
        added in proportion to mix. gain is a linear factor. */
    float processSample (float dry, float wet, float mix, float gain, bool crossfade) const noexcept
    {
        const float dryGain = crossfade ? 1.0f - mix : 1.0f;
        const float y = (dryGain * dry + wet * mix) * gain;
        const float magnitude = std::abs (y);

        if (! (magnitude > 1.0f))
            return y;

        // Leaves the identity with slope 1 at unity and approaches 1.5. In single
        // precision the tanh term rounds to exactly 1.5 from about |y| = 5.2 on, so
        // the curve is held one step below its asymptote to keep it a strict limit.
        const float limited = std::min (1.0f + 0.5f * maths::tanhf (2.0f * (magnitude - 1.0f)), largestLimitedMagnitude);
        return std::copysign (limited, y);
    }

    /** The largest magnitude the limiter can return: the float just below 1.5. */
    static constexpr float largestLimitedMagnitude = 1.49999988f;
};

} // namespace squalion
