#include "plugin/ParameterIDs.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// The threads of a real host at once, on one processor: the audio thread runs blocks while
// an automation thread moves every parameter and the message thread selects programs, saves
// and restores state and reads the published engine state, as the editor's lamp does.
// Under ThreadSanitizer (scripts/test) any unsynchronised access among them is reported.
// Every loop has a fixed count; the audio thread keeps going until the others are done,
// within a fixed maximum, so the threads overlap on any machine.
namespace squalion::test
{
namespace
{
    using plugin::PluginProcessor;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr int minAudioBlocks = 20000;
    constexpr int maxAudioBlocks = 400000;
    constexpr int automationRounds = 20000;
    constexpr int controlRounds = 2000;

    struct AudioReport
    {
        int blocks = 0;
        int nonFiniteSamples = 0;
        int samplesBeyondLimit = 0;
        int invalidStates = 0;
        std::array<int, 6> statesSeen {};
    };

    AudioReport runAudio (PluginProcessor& processor, const std::vector<float>& phrase, const std::atomic<int>& othersRunning)
    {
        AudioReport report;
        juce::AudioBuffer<float> buffer (1, blockSize);
        juce::MidiBuffer midi;
        size_t position = 0;

        while (report.blocks < maxAudioBlocks && (report.blocks < minAudioBlocks || othersRunning.load() > 0))
        {
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (0, i, phrase[(position + static_cast<size_t> (i)) % phrase.size()]);
            position += blockSize;

            processor.processBlock (buffer, midi);

            for (int i = 0; i < blockSize; ++i)
            {
                const float y = buffer.getSample (0, i);
                report.nonFiniteSamples += std::isfinite (y) ? 0 : 1;
                report.samplesBeyondLimit += std::abs (y) < 1.5f ? 0 : 1;
            }

            const auto state = processor.engineState.load (std::memory_order_relaxed);
            if (state < 0 || state > 5)
                ++report.invalidStates;
            else
                ++report.statesSeen[static_cast<size_t> (state)];
            ++report.blocks;
        }
        return report;
    }

    /** Sweeps every parameter through its range inside host gestures, as automation lanes do. */
    int runAutomation (PluginProcessor& processor)
    {
        const auto parameters = processor.getParameters();
        int changes = 0;
        for (int round = 0; round < automationRounds; ++round)
        {
            for (int p = 0; p < parameters.size(); ++p)
            {
                auto* parameter = parameters[p];
                // Each parameter moves along its own triangle wave.
                const int phase = (round * (p + 3)) % 200;
                const float value = static_cast<float> (phase < 100 ? phase : 200 - phase) / 100.0f;
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (value);
                parameter->endChangeGesture();
                ++changes;
            }
        }
        return changes;
    }

    struct ControlReport
    {
        int programChanges = 0;
        int saves = 0;
        int restores = 0;
        int lampReads = 0;
        int invalidLampStates = 0;
    };

    /** The message thread: programs, state and the lamp's poll, with the framework's own
        timers (the parameter tree's flush) delivered in between. */
    ControlReport runControl (PluginProcessor& processor)
    {
        ControlReport report;
        juce::MemoryBlock saved;
        for (int round = 0; round < controlRounds; ++round)
        {
            processor.setCurrentProgram (round % processor.getNumPrograms());
            ++report.programChanges;

            juce::MemoryBlock state;
            processor.getStateInformation (state);
            ++report.saves;
            if (round % 2 == 0)
                saved = state;

            // Restore an older state, every third time with the other mix law.
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
            if (xml != nullptr && round % 3 == 0)
            {
                xml->setAttribute (plugin::ids::additiveMix, round % 2);
                juce::AudioProcessor::copyXmlToBinary (*xml, saved);
            }
            processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            ++report.restores;

            const auto lamp = processor.engineState.load (std::memory_order_relaxed);
            report.invalidLampStates += lamp >= 0 && lamp <= 5 ? 0 : 1;
            ++report.lampReads;

            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
        }
        return report;
    }
} // namespace

TEST (Concurrency, AudioAutomationProgramsStateAndTheLampRunTogetherWithoutADataRace)
{
    PluginProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    // Notes that bloom, so the engine passes through its states while everything else runs.
    const auto phrase = renderNotes ({ { 0.02, 110.0, 3.0, 0.3f }, { 1.2, 146.83, 3.0, 0.3f }, { 2.4, 98.0, 3.0, 0.3f } }, sampleRate, 3.6);

    std::atomic<int> othersRunning { 2 };
    std::atomic<bool> go { false };
    AudioReport audio;
    int automationChanges = 0;

    std::thread audioThread ([&]
                             {
                                 while (! go.load())
                                     std::this_thread::yield();
                                 audio = runAudio (processor, phrase, othersRunning); });
    std::thread automationThread ([&]
                                  {
                                      while (! go.load())
                                          std::this_thread::yield();
                                      automationChanges = runAutomation (processor);
                                      --othersRunning; });

    go = true;
    const auto control = runControl (processor);
    --othersRunning;

    automationThread.join();
    audioThread.join();

    RecordProperty ("audioBlocks", audio.blocks);
    RecordProperty ("parameterChanges", automationChanges);
    RecordProperty ("controlRounds", control.programChanges);

    EXPECT_GE (audio.blocks, minAudioBlocks) << "blocks processed";
    EXPECT_LE (audio.blocks, maxAudioBlocks) << "blocks processed";
    EXPECT_EQ (automationChanges, automationRounds * processor.getParameters().size()) << "parameter changes made";
    EXPECT_EQ (control.programChanges, controlRounds) << "program changes made";
    EXPECT_EQ (control.saves, controlRounds) << "states saved";
    EXPECT_EQ (control.restores, controlRounds) << "states restored";
    EXPECT_EQ (control.lampReads, controlRounds) << "engine-state reads";

    EXPECT_EQ (audio.nonFiniteSamples, 0) << "non-finite output samples";
    EXPECT_EQ (audio.samplesBeyondLimit, 0) << "output samples at or beyond the limiter's 1.5";
    EXPECT_EQ (audio.invalidStates, 0) << "engine states outside 0..5 after a block";
    EXPECT_EQ (control.invalidLampStates, 0) << "engine states outside 0..5 read by the lamp";
    EXPECT_GT (audio.blocks - audio.statesSeen[0], 0) << "blocks after which the engine was not idle";

    // Afterwards the processor is whole: every parameter within its range and a state round trip exact.
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const float value = ranged->convertFrom0to1 (ranged->getValue());
        EXPECT_GE (value, ranged->getNormalisableRange().start) << ranged->paramID;
        EXPECT_LE (value, ranged->getNormalisableRange().end) << ranged->paramID;
    }

    juce::MemoryBlock first, second;
    processor.getStateInformation (first);
    processor.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
    processor.getStateInformation (second);
    EXPECT_EQ (first, second) << "a state saved after the run restores to itself";
}

} // namespace squalion::test
