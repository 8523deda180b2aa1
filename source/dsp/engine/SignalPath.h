#pragma once

#include "FeedbackEngine.h"
#include "OutputStage.h"
#include "dsp/common/LinearRamp.h"
#include "dsp/parameters/ParameterTable.h"

#include <cstddef>
#include <vector>

namespace squalion
{

/** A block's controls: every parameter's real-world value in layout order (as the parameter
    table defines them: seconds, decibels, a choice's index) and the mix law. */
struct SignalParameters
{
    params::Values values = params::defaultValues();
    bool crossfadeMix = false; // true: the mix fades from dry to wet; false: the tone is added
};

/** The whole signal path, from the host's input samples to its output samples: what a host,
    the render tool and the browser page all run.

    Each block, in place in the caller's channels: any sample that is not a number becomes a
    dropout (0) for every reader; the input is mixed down to mono, held within the engine's
    range, for the feedback engine; the engine returns its tone; the output stage mixes that
    tone into every output channel's own dry signal, with the mix and output gain moving in
    20 ms straight ramps. Digital silence into an engine at rest costs almost nothing, and
    comes out as exact silence.

    Large (the engine lives inside): keep it inside an object on the heap. */
class SignalPath
{
public:
    /** The mix and output-gain ramps' length. */
    static constexpr double rampSeconds = 0.02;

    /** Prepares the engine for a sample rate and the longest block announced, makes room for
        that block (or for one piece of it, see process), and starts both ramps at the current
        controls (nothing ramps at the start). */
    void prepare (double sampleRate, int maximumBlockSize, const SignalParameters& current);

    /** Empties the block memory (a block before the next prepare fills it again without allocating). */
    void release();

    /** One block in place. channels holds max(numInputs, numOutputs) channels of numSamples
        samples; the first numInputs are the input (1 or 2), the first numOutputs receive the
        output (1 or 2; with one input both outputs carry its dry signal, with none there is no
        dry signal, and two channels may share one buffer). A block of no
        samples is no time passing and changes nothing; one longer than the engine judges at
        once runs in pieces of that length. Allocates only for a block longer than any before
        (and never for more than one such piece). A non-finite control plays its default, one
        outside its range the range's nearest end. */
    void process (float* const* channels, int numInputs, int numOutputs, int numSamples, const SignalParameters& parameters);

    /** With false every block runs in full, digital silence included. */
    void setSilenceSkipping (bool shouldSkip) noexcept
    {
        silenceSkipping = shouldSkip;
        engine.setSilenceSkipping (shouldSkip);
    }

    const FeedbackEngine& getEngine() const noexcept { return engine; }
    EngineState getState() const noexcept { return engine.getState(); }
    double getSampleRate() const noexcept { return engine.getSampleRate(); }

    /** A control's value for a block: its default when it is not a number, the nearest end of
        its range when it lies outside it. */
    static float usableValue (const SignalParameters& parameters, params::Index index) noexcept;
    /** The engine's controls for a block, as the signal path hands them over. */
    static EngineParameters engineParametersFor (const SignalParameters& parameters) noexcept;

private:
    /** Samples offset .. offset + n of every channel, n at most FeedbackEngine::longestJudgedBlock. */
    void processPiece (float* const* channels, int offset, int numIn, int numOut, int n, const SignalParameters& parameters);

    FeedbackEngine engine;
    OutputStage outputStage;
    LinearRamp mixRamp;
    LinearRamp gainRamp;
    // The block's mono mix-down (the engine's input), then the engine's tone for the block:
    // one allocation for both, made in prepare, grown only for a block longer than announced.
    std::vector<float> blockBuffers;
    std::size_t blockCapacity = 0;
    bool silenceSkipping = true;
};

} // namespace squalion
