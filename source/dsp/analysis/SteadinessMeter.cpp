#include "SteadinessMeter.h"
#include "dsp/common/EngineMaths.h"

namespace squalion
{

namespace
{
    // exp(-1 / (0.08 s * fs)) written as exp(-12.5 / fs): an 80 ms time constant.
    constexpr float smoothingRateHz = 12.5f;
} // namespace

void SteadinessMeter::prepare (double sampleRate) noexcept
{
    history.fill (0.0f);
    writeIndex = 0;
    runningSum = 0.0;
    runningSumOfSquares = 0.0;
    steadiness = 0.0f;
    smoothingCoef = maths::expf (-smoothingRateHz / static_cast<float> (sampleRate));
}

} // namespace squalion
