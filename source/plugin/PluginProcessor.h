#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/engine/SignalPath.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace squalion::plugin
{

/** The object the host talks to: identity, buses, parameters, programs and state. Each
    block it reads the parameters once and hands them with the host's channels to the signal
    path, then publishes the engine's state for the editor. */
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

    /** The program the controls come from, which an edit leaves them edited from: the one last
        selected (by the host or the editor), or the one a restored state or the controls last
        held (as the editor noted it); -1 for none, in a fresh instance or after restoring a
        state that holds no program. */
    int getOriginProgram() const noexcept { return std::max (originProgram.load (std::memory_order_relaxed), -1); }

    /** The editor saw the controls hold this program's values: edits from here on are edits of
        it. An index outside the list changes nothing. */
    void noteProgramHeld (int index) noexcept;

    /** A preset file of the user's, as the panel names it: the file and its name (the file's
        name without the extension). */
    struct UserPreset
    {
        juce::File file;
        juce::String name;
    };

    /** Restores a user preset's state from the editor: `setStateInformation` inside one change
        gesture on every parameter (one undoable edit in a host), after which the preset is the
        one the controls come from. A state that is refused changes nothing. */
    void loadUserPresetFromEditor (const void* data, int sizeInBytes, const UserPreset& preset);

    /** The controls hold this user preset now (just loaded, saved or renamed): edits from here
        on are edits of it. */
    void noteUserPresetHeld (const UserPreset& preset);

    /** The user preset the controls come from has a new file and name; its values and whether
        the controls were edited since stay as they were. Nothing changes when the controls come
        from no user preset. */
    void noteUserPresetRenamed (const UserPreset& preset);

    /** The user preset the controls come from, or nullptr when they come from a program, a
        restored state or nothing. The message thread's only. */
    const UserPreset* getUserPresetOrigin() const noexcept;

    /** True while every parameter holds the value it had when the user preset was noted. */
    bool parametersHoldUserPreset() const;

    /** The user preset the controls came from is gone (deleted): they come from nothing now,
        or from the program their values match. */
    void forgetUserPreset();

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
    void setSilenceSkipping (bool shouldSkip) noexcept { signalPath.setSilenceSkipping (shouldSkip); }

    /** The engine as the last block left it (state, published pitch, target), for tests and tools. */
    const FeedbackEngine& getEngine() const noexcept { return signalPath.getEngine(); }

    /** Every parameter's current value and the mix law, as a block reads them. */
    SignalParameters currentParameters() const noexcept;

private:
    /** What setStateInformation does; false when the state is refused and nothing changed. */
    bool restoreState (const void* data, int sizeInBytes);
    void updateTail (double sampleRate, int blockLength) noexcept;

    SignalPath signalPath;

    std::atomic<bool> crossfadeMix { false };
    // The longest ring-out at the prepared rate and block length, read by the host's threads.
    std::atomic<double> tailSeconds { 0.0 };
    int currentProgram = 0;
    // A program index, -1 for none, or userPresetOrigin while the controls come from the user
    // preset below. A host thread that selects a program or restores a state replaces the
    // marker, so the preset's fields themselves are touched only on the message thread.
    std::atomic<int> originProgram { -1 };
    static constexpr int userPresetOrigin = -2;
    UserPreset userPreset;
    std::array<float, params::count> userPresetValues {};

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
    std::array<juce::AudioParameterFloat*, params::count> floatHandles {}; // layout order; none for the choice

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

} // namespace squalion::plugin
