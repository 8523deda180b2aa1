#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/AnalysisFrame.h"
#include "dsp/EnvelopeFollower.h"
#include "dsp/FeedbackController.h"
#include "dsp/FeedbackVoice.h"
#include "dsp/OutputStage.h"
#include "dsp/PickDetector.h"
#include "dsp/PitchDetector.h"
#include "dsp/SteadinessMeter.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace squalion::plugin
{

/** The object the host talks to: identity, buses, parameters, programs and state, and
    the block driver that runs the analysis and the feedback engine in a fixed order. */
class PluginProcessor final : public juce::AudioProcessor
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The controller's state after the last block (an `EngineState` value), for the editor. */
    std::atomic<std::int32_t> engineState { 0 };

    juce::AudioProcessorValueTreeState parameters;

    /** True for the cross-fade mix law; saved as the inverse "additiveMix". */
    bool isCrossfadeMix() const noexcept { return crossfadeMix.load (std::memory_order_relaxed); }

    // Read-only views of the driver's scheduling values, for tests and tools.
    int getAnalysisHop() const noexcept { return analysisHop; }
    int getLagBudget() const noexcept { return lagBudget; }
    const FeedbackController& getController() const noexcept { return controller; }
    float getPublishedPitchHz() const noexcept { return pitchSnapshot.pitchHz; }
    bool isPublishedPitchValid() const noexcept { return pitchSnapshot.pitchValid; }
    float getPublishedPitchConfidence() const noexcept { return pitchSnapshot.pitchConfidence; }

private:
    struct PitchSnapshot
    {
        float pitchHz = 0.0f;
        bool pitchValid = false;
        float pitchConfidence = 0.0f;
    };

    EnvelopeFollower envelopeFollower;
    SteadinessMeter steadinessMeter;
    PitchDetector pitchDetector;
    PickDetector pickDetector;
    FeedbackController controller;
    FeedbackVoice voice;
    OutputStage outputStage;

    std::atomic<bool> crossfadeMix { false };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainRamp;
    std::vector<float> monoBuffer;
    int currentProgram = 0;
    int analysisHop = 512;
    int lagBudget = 128;
    int hopCounter = 0;
    PitchSnapshot pitchSnapshot;

    juce::AudioParameterFloat* feedbackAmountParam = nullptr;
    juce::AudioParameterFloat* sensitivityParam = nullptr;
    juce::AudioParameterFloat* attackParam = nullptr;
    juce::AudioParameterFloat* releaseParam = nullptr;
    juce::AudioParameterChoice* harmonicModeParam = nullptr;
    juce::AudioParameterFloat* mixParam = nullptr;
    juce::AudioParameterFloat* outputGainParam = nullptr;
    juce::AudioParameterFloat* gateThresholdParam = nullptr;
    juce::AudioParameterFloat* stabilityParam = nullptr;
    juce::AudioParameterFloat* growlParam = nullptr;
    juce::AudioParameterFloat* wanderParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

/** Decibels to a linear factor, as 10 raised to dB × 0.05 in single precision. */
float decibelsToGain (float decibels) noexcept;

/** Samples between two pitch analysis starts: 11.6 ms of input, truncated. */
int computeAnalysisHop (double sampleRate) noexcept;

/** Lags the pitch detector may compute per block so that a whole analysis (1024 lags)
    fits into 11.6 ms of audio; clamped to 16..1024. */
int computeLagBudget (double sampleRate, int maximumBlockSize) noexcept;

} // namespace squalion::plugin
