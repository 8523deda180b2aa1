// What the plug-in's own knobs and programs set, for the browser page's controls test to hold
// the page against: the plug-in's processor with a real MetalKnob on each knob parameter, driven
// by the gestures of the table below through its mouse handlers, and each factory program
// chosen as a host chooses it. Prints one JSON object.

#include "plugin/PluginProcessor.h"
#include "ui/controls/MetalKnob.h"
#include "ui/theme/Palette.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>

namespace
{
using namespace squalion;

// One panel knob: `id` is the parameter ID looked up in the processor's tree, `caption` goes to
// the MetalKnob and into the JSON, and `diameter` sizes both the knob and its bounds.
struct KnobSpec
{
    const char* id;
    const char* caption;
    float diameter;
};

// The panel's nine knobs.
const KnobSpec knobs[] = {
    { "sensitivity", "Sens", 56.0f }, { "stability", "Stability", 56.0f }, { "feedback_amount", "Feedback", 84.0f },
    { "growl", "Growl", 56.0f }, { "wander", "Wander", 56.0f }, { "attack", "Attack", 56.0f },
    { "release", "Release", 56.0f }, { "mix", "Mix", 56.0f }, { "output_gain", "Out Gain", 56.0f },
};

/** A gesture, each starting from the parameter's default: a drag of `pixelsUp` (negative:
    down), wheel steps (positive: up), or a double-click after a drag. */
struct Gesture
{
    const char* name;
    float pixelsUp;
    bool shift;
    int wheelSteps;
    bool doubleClick;
};

// Every gesture runs on every knob, each time from the parameter's default, so a case's value
// depends only on that gesture and that knob.
const Gesture gestures[] = {
    { "drag up 90", 90.0f, false, 0, false },
    { "drag up 90 with Shift", 90.0f, true, 0, false },
    { "drag up 33", 33.0f, false, 0, false },
    { "drag down 400", -400.0f, false, 0, false },
    { "wheel up", 0.0f, false, 1, false },
    { "wheel down 3 with Shift", 0.0f, true, -3, false },
    { "wheel up 2", 0.0f, false, 2, false },
    { "drag up 47 then double-click", 47.0f, false, 0, true },
};

// Builds an event from the main mouse source with the left button held and Shift added on request;
// `at` is the current position and `down` the press position, both stamped with the same instant.
juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> down, bool shift, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    const auto modifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, modifiers, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, down, now, clicks, false);
}

// Calls the knob's handlers directly in a fixed order: the drag (press, one move, release), then
// the wheel steps, then the double-click, all around the press point (100, 30).
void perform (ui::MetalKnob& knob, const Gesture& g)
{
    const juce::Point<float> press { 100.0f, 30.0f };
    if (g.pixelsUp != 0.0f)
    {
        knob.mouseDown (mouseEvent (knob, press, press, g.shift, 1));
        // Screen y grows downward, so up means subtracting: "drag up 90" moves to (100, -60) and
        // "drag down 400" moves to (100, 430).
        knob.mouseDrag (mouseEvent (knob, press.translated (0.0f, -g.pixelsUp), press, g.shift, 1));
        knob.mouseUp (mouseEvent (knob, press.translated (0.0f, -g.pixelsUp), press, g.shift, 1));
    }
    // One event per wheel step, its sign set by the direction: "wheel down 3 with Shift" sends
    // three events of deltaY -0.1; zero steps send none.
    for (int i = 0; i < std::abs (g.wheelSteps); ++i)
    {
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = g.wheelSteps > 0 ? 0.1f : -0.1f;
        knob.mouseWheelMove (mouseEvent (knob, press, press, g.shift, 1), wheel);
    }
    if (g.doubleClick)
        knob.mouseDoubleClick (mouseEvent (knob, press, press, false, 2));
}

// Nine significant digits print any float so that it reads back unchanged, e.g. 0.1f prints as
// 0.100000001 and -400.0f as -400.
juce::String number (float value)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.9g", static_cast<double> (value));
    return text;
}

juce::String quoted (const juce::String& text) { return juce::JSON::toString (juce::var (text)); }
} // namespace

int main()
{
    // Must come first: the knobs and Desktop::getInstance need the framework running.
    juce::ScopedJuceInitialiser_GUI framework;
    plugin::PluginProcessor processor;
    auto& tree = processor.parameters;

    juce::String json = "{\"knobs\":[";
    for (size_t k = 0; k < std::size (knobs); ++k)
    {
        auto& parameter = *tree.getParameter (knobs[k].id);
        ui::MetalKnob knob (parameter, nullptr, knobs[k].caption, knobs[k].diameter, ui::theme::tickDim);
        // Width 200 keeps the press point's x = 100 inside the knob; the height follows the
        // diameter, e.g. 56 gives 77.
        knob.setBounds (0, 0, 200, static_cast<int> (knobs[k].diameter) + 21);
        json << (k > 0 ? "," : "") << "{\"id\":" << quoted (knobs[k].id) << ",\"caption\":" << quoted (knobs[k].caption) << ",\"cases\":[";
        for (size_t g = 0; g < std::size (gestures); ++g)
        {
            // Both sides are normalised 0..1, so this restores the default exactly and no case
            // builds on the one before.
            parameter.setValueNotifyingHost (parameter.getDefaultValue());
            perform (knob, gestures[g]);
            // Converts the normalised value into the parameter's own units, the figures the page
            // is held against.
            const float value = parameter.convertFrom0to1 (parameter.getValue());
            json << (g > 0 ? "," : "") << "{\"gesture\":" << quoted (gestures[g].name) << ",\"pixelsUp\":" << number (gestures[g].pixelsUp)
                 << ",\"shift\":" << (gestures[g].shift ? "true" : "false") << ",\"wheelSteps\":" << gestures[g].wheelSteps
                 << ",\"doubleClick\":" << (gestures[g].doubleClick ? "true" : "false") << ",\"value\":" << number (value)
                 << ",\"text\":" << quoted (knob.getValueText()) << "}";
        }
        parameter.setValueNotifyingHost (parameter.getDefaultValue());
        json << "]}";
    }

    json << "],\"programs\":[";
    for (int program = 0; program < processor.getNumPrograms(); ++program)
    {
        // Chosen through the processor as a host would; the values read below are whatever this
        // call left in the parameters.
        processor.setCurrentProgram (program);
        json << (program > 0 ? "," : "") << "{\"name\":" << quoted (processor.getProgramName (program)) << ",\"values\":{";
        bool first = true;
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            // Every parameter of the processor is listed, not only the nine knobs.
            json << (first ? "" : ",") << quoted (ranged->getParameterID()) << ":" << number (ranged->convertFrom0to1 (ranged->getValue()));
            first = false;
        }
        json << "}}";
    }
    json << "]}";
    std::puts (json.toRawUTF8());
    return 0;
}
