#pragma once

#include "KnobArtwork.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace squalion::ui
{

/** The panel's rotary control: 28 scale ticks lit up to the value, a drop shadow, a brushed cap
    that turns a little with the value, a pointer dot and an engraved caption. Bound to one
    parameter through an attachment, so every change carries undo transactions and host
    gestures. Drag vertically, scroll, or double-click for the default.

    The owner gives it a height of diameter + 21: the dial fills the top and the caption the
    bottom 11 pixels after a 10-pixel gap. */
class MetalKnob : public juce::Component
{
public:
    MetalKnob (juce::RangedAudioParameter& parameterToControl,
               juce::UndoManager* undoManager,
               const juce::String& caption,
               float dialDiameter,
               juce::Colour unlitTickColour);
    ~MetalKnob() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    /** Screen readers see a slider titled with the caption whose value is the panel's own
        value text; setting it goes through the attachment as one complete gesture. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The dial square in the knob's own coordinates. */
    juce::Rectangle<float> getDialArea() const;

    /** The current value as the panel shows it: "50%" for unit-less 0..1 parameters, otherwise
        the number with the parameter's unit ("1.50 s", "-3.2 dB"). */
    juce::String getValueText() const;

    /** Called for every user action; the flag is true while a drag is under way, so the
        receiver can keep its display up until the release. Host automation does not call it. */
    std::function<void (MetalKnob&, bool)> onValueGesture;

private:
    void parameterChanged (float newValue);
    void notifyGesture (bool held);

    std::shared_ptr<KnobArtwork> artwork;
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    juce::String label; // kept in capitals, as it is engraved
    float diameter;
    juce::Colour tickColour;
    float normalisedValue = 0.0f;
    bool dragging = false;
    float dragStartValue = 0.0f;
    int dragStartY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetalKnob)
};

} // namespace squalion::ui
