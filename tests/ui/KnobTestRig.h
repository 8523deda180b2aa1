#pragma once

#include "ui/ControlTestSupport.h"
#include "ui/controls/MetalKnob.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// A parameter to bind knobs to, a record of what the host and the owner are told, and mouse
// events delivered straight to the knob's handlers.
namespace squalion::test
{

/** A processor with one continuous 0..1 parameter, "level" (default 0.5), and an undo manager,
    so that drag and wheel arithmetic is not rounded to a parameter interval. */
class LevelProcessor : public juce::AudioProcessor
{
public:
    LevelProcessor()
        : state (*this, &undoManager, "Level", { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "level", 1 }, "Level", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f) })
    {
    }

    juce::RangedAudioParameter& level() { return *state.getParameter ("level"); }

    /** Sets the level as automation would, in 0..1. */
    void automate (float value) { level().setValueNotifyingHost (value); }

    /** What the parameter tree's own timer does between user actions: copies the parameter
        values into the tree, which records them in the undo manager's current transaction. */
    void flushToTree() { state.copyState(); }

    const juce::String getName() const override { return "Level"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState state;
};

/** Counts the gesture notifications and value changes a host would receive. */
struct HostLog : juce::AudioProcessorListener
{
    explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++valueChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }

    void clear() { valueChanges = gestureBegins = gestureEnds = 0; }

    juce::AudioProcessor& processor;
    int valueChanges = 0, gestureBegins = 0, gestureEnds = 0;
};

/** A mouse event at `position` in the component, pressed at `downPosition`. */
inline juce::MouseEvent mouseEvent (juce::Component& component,
                                    juce::Point<float> position,
                                    juce::Point<float> downPosition,
                                    juce::ModifierKeys modifiers = {},
                                    int numberOfClicks = 1)
{
    return makeMouseEvent (component, position, downPosition, numberOfClicks, modifiers);
}

inline juce::ModifierKeys withShift (bool shift)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
}

/** Drives a knob with the mouse from a fixed press point and records what its owner is told. */
struct KnobDriver
{
    explicit KnobDriver (ui::MetalKnob& k) : knob (k)
    {
        knob.onValueGesture = [this] (ui::MetalKnob& source, bool held)
        {
            EXPECT_EQ (&source, &knob) << "the callback names the knob that was used";
            flags.push_back (held);
        };
    }

    void press (bool shift = false, int clicks = 1) { knob.mouseDown (mouseEvent (knob, pressPoint, pressPoint, withShift (shift), clicks)); }

    /** Moves the pointer to `pixelsUp` above the press point (negative: below). */
    void dragTo (float pixelsUp, bool shift = false)
    {
        knob.mouseDrag (mouseEvent (knob, pressPoint.translated (0.0f, -pixelsUp), pressPoint, withShift (shift)));
    }

    void release() { knob.mouseUp (mouseEvent (knob, pressPoint, pressPoint, withShift (false))); }

    void doubleClick() { knob.mouseDoubleClick (mouseEvent (knob, pressPoint, pressPoint, withShift (false), 2)); }

    void wheel (float deltaX, float deltaY, bool shift = false, bool reversed = false)
    {
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = reversed;
        details.isSmooth = false;
        details.isInertial = false;
        knob.mouseWheelMove (mouseEvent (knob, pressPoint, pressPoint, withShift (shift)), details);
    }

    ui::MetalKnob& knob;
    juce::Point<float> pressPoint { 40.0f, 30.0f };
    std::vector<bool> flags;
};

} // namespace squalion::test
