#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/engine/FeedbackEngine.h"
#include "dsp/engine/OutputStage.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace squalion::plugin
{

/** The object the host talks to: identity, buses, parameters, programs and state. Each
    block it mixes the input down to mono for the feedback engine, reads the parameters once,
    and mixes the engine's tone into every output channel's own dry signal with smoothed mix
    and output gain. */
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

    /** Selects a program from the editor's preset selector: `setCurrentProgram` inside one
        change gesture on every parameter (so that a host records it as one undoable edit), then
        the host is told that the program changed (so its program list follows). */
    void selectProgramFromEditor (int index);

    /** The program whose values every parameter holds now, or -1 when they match none. */
    int findProgramMatchingParameters() const;

    /** True while every parameter holds its default value. */
    bool parametersHoldDefaults() const;

    /** True once a program was selected in this instance, by the host or the editor, since it
        was created or a saved state was restored. */
    bool hasSelectedProgram() const noexcept { return programSelected.load (std::memory_order_relaxed); }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The controller's state after the last block (an `EngineState` value), for the editor. */
    std::atomic<std::int32_t> engineState { 0 };

    juce::AudioProcessorValueTreeState parameters;

    /** True for the cross-fade mix law; saved as the inverse "additiveMix". */
    bool isCrossfadeMix() const noexcept { return crossfadeMix.load (std::memory_order_relaxed); }

    /** With false every block runs in full, digital silence included (for the tests that hold
        the skipping of settled silence to the full path). */
    void setSilenceSkipping (bool shouldSkip) noexcept
    {
        silenceSkipping = shouldSkip;
        engine.setSilenceSkipping (shouldSkip);
    }

    /** The engine as the last block left it (state, published pitch, target), for tests and tools. */
    const FeedbackEngine& getEngine() const noexcept { return engine; }

private:
    FeedbackEngine engine;
    OutputStage outputStage;

    std::atomic<bool> crossfadeMix { false };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainRamp;
    // The block's mono mix-down (the engine's input), then the engine's tone for the block:
    // one allocation for both, made in prepareToPlay, grown only for a block longer than announced.
    std::vector<float> blockBuffers;
    size_t blockCapacity = 0;
    int currentProgram = 0;
    std::atomic<bool> programSelected { false };
    bool silenceSkipping = true;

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

} // namespace squalion::plugin
