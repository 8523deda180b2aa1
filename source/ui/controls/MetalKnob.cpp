#include "MetalKnob.h"

#include "dsp/parameters/ParameterTable.h"

#include "../theme/Palette.h"
#include "../theme/PanelFont.h"
#include "compat/JuceCompat.h"

#include <cmath>

namespace squalion::ui
{

namespace
{
    constexpr int numTicks = 28;
    constexpr float tickSpacing = 0.037037037f; // 1/27: the first tick at 0, the last at 1

    // The 270° sweep: t = 0 at the lower left, 0.5 straight up, 1 at the lower right.
    constexpr float sweepRadians = 4.712389f;
    constexpr float startRadians = -3.9269907f;

    constexpr float tickInnerRadius = 0.45f;
    constexpr float tickOuterRadius = 0.495f;
    constexpr float litTickWidth = 1.4f;
    constexpr float unlitTickWidth = 0.9f;
    constexpr float litHighlightAlpha = 0.5f;
    constexpr float litHighlightDrop = 0.5f; // pixels: a light edge under each engraved tick

    constexpr float shadowPadPerDiameter = 0.18360001f; // three blur radii
    constexpr float capPerDiameter = 0.74120003f;
    constexpr int minimumCapPixels = 8;
    constexpr float capTurnRadians = 0.27925268f; // 16° over the whole range

    constexpr float pointerRadius = 0.2142f;
    constexpr float pointerDiameter = 0.0714f;
    constexpr float pointerHighlightDiameter = 0.024479998f;
    constexpr float pointerHighlightOffset = 0.00816f;
    constexpr float pointerHighlightAlpha = 0.42f;

    constexpr float captionGap = 10.0f;
    constexpr float captionHeight = 11.0f;

    // Pixels of mouse travel for the whole range: 180 normally, 720 for fine moves with Shift.
    constexpr float dragPerPixel = 0.0055555557f;
    constexpr float fineDragPerPixel = 0.0013888889f;
    constexpr float wheelStep = 0.02f;
    constexpr float fineWheelStep = 0.005f;

    float angleFor (float t) noexcept { return t * sweepRadians + startRadians; }

    juce::Point<float> pointAt (float cx, float cy, float radius, float angle) noexcept
    {
        return { cx + radius * std::cos (angle), cy + radius * std::sin (angle) };
    }
} // namespace

MetalKnob::MetalKnob (juce::RangedAudioParameter& parameterToControl,
                      juce::UndoManager* undoManager,
                      const juce::String& caption,
                      float dialDiameter,
                      juce::Colour unlitTickColour)
    : artwork (KnobArtwork::getShared()),
      parameter (parameterToControl),
      attachment (
          parameterToControl, [this] (float value)
          { parameterChanged (value); },
          undoManager),
      label (caption.toUpperCase()),
      diameter (dialDiameter),
      tickColour (unlitTickColour)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setTitle (caption);
    attachment.sendInitialUpdate();
}

std::unique_ptr<juce::AccessibilityHandler> MetalKnob::createAccessibilityHandler()
{
    // The value is the parameter's real-world value; its text is what the value bubble shows.
    struct KnobValue final : juce::AccessibilityValueInterface
    {
        explicit KnobValue (MetalKnob& k) : knob (k) {}

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return static_cast<double> (knob.parameter.convertFrom0to1 (knob.parameter.getValue())); }
        juce::String getCurrentValueAsString() const override { return knob.getValueText(); }
        void setValue (double newValue) override { knob.attachment.setValueAsCompleteGesture (static_cast<float> (newValue)); }
        void setValueAsString (const juce::String& newValue) override { setValue (newValue.getDoubleValue()); }

        AccessibleValueRange getRange() const override
        {
            const auto& range = knob.parameter.getNormalisableRange();
            return { { static_cast<double> (range.start), static_cast<double> (range.end) }, static_cast<double> (range.interval) };
        }

        MetalKnob& knob;
    };

    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<KnobValue> (*this) });
}

MetalKnob::~MetalKnob()
{
    // A window closed under a held mouse button never sends the mouseUp: close the host's
    // gesture here, or its automation lane would stay in "touched" mode. The owner is being
    // torn down, so it is not called back.
    if (dragging)
        attachment.endGesture();
}

void MetalKnob::parameterChanged (float newValue)
{
    normalisedValue = parameter.getNormalisableRange().convertTo0to1 (newValue);
    repaint();

    // Only the user's own drag keeps the value display up; automation and presets just repaint.
    if (dragging)
        notifyGesture (true);
}

void MetalKnob::notifyGesture (bool held)
{
    if (onValueGesture != nullptr)
        onValueGesture (*this, held);
}

void MetalKnob::mouseDown (const juce::MouseEvent& e)
{
    // The second press of a double-click belongs to mouseDoubleClick.
    if (e.getNumberOfClicks() >= 2)
        return;

    dragStartValue = normalisedValue;
    dragging = true;
    dragStartY = juce::roundToInt (localPointToGlobal (e.getEventRelativeTo (this).mouseDownPosition).y);
    attachment.beginGesture();
    notifyGesture (true);
}

void MetalKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // Absolute from the press: overshoot beyond an end is remembered, and pressing Shift
    // mid-drag rescales the whole distance travelled.
    const auto perPixel = e.mods.isShiftDown() ? fineDragPerPixel : dragPerPixel;
    const auto screenY = localPointToGlobal (e.getEventRelativeTo (this).position).y;
    const auto value = juce::jlimit (0.0f, 1.0f, dragStartValue + (static_cast<float> (dragStartY) - screenY) * perPixel);

    attachment.setValueAsPartOfGesture (parameter.getNormalisableRange().convertFrom0to1 (value));
    notifyGesture (true);
}

void MetalKnob::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    dragging = false;
    attachment.endGesture();
    notifyGesture (false);
}

void MetalKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    attachment.setValueAsCompleteGesture (parameter.convertFrom0to1 (parameter.getDefaultValue()));
    notifyGesture (false);
}

void MetalKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;

    // A purely horizontal scroll is not meant for this control.
    if (compat::approximatelyEqual (delta, 0.0f))
        return;

    // A fixed step per notch, whatever the device reports as its size, so the value moves
    // the same on every mouse.
    const auto stepSize = e.mods.isShiftDown() ? fineWheelStep : wheelStep;
    const auto value = juce::jlimit (0.0f, 1.0f, normalisedValue + (delta > 0.0f ? stepSize : -stepSize));

    attachment.setValueAsCompleteGesture (parameter.getNormalisableRange().convertFrom0to1 (value));
    notifyGesture (false);
}

juce::Rectangle<float> MetalKnob::getDialArea() const
{
    return { static_cast<float> (getWidth()) * 0.5f - diameter * 0.5f, 0.0f, diameter, diameter };
}

juce::String MetalKnob::getValueText() const
{
    const auto& range = parameter.getNormalisableRange();
    const auto value = range.convertFrom0to1 (normalisedValue);
    return params::panelText (range.start, range.end, range.interval, parameter.getLabel().toStdString(), value);
}

void MetalKnob::paint (juce::Graphics& g)
{
    const auto d = diameter;
    const auto width = static_cast<float> (getWidth());
    const auto cx = width * 0.5f;
    const auto cy = d * 0.5f;
    const auto dialLeft = cx - d * 0.5f;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // Scale ticks, engraved: lit ones get a light edge half a pixel below.
    const juce::PathStrokeType litStroke (litTickWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType unlitStroke (unlitTickWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const auto litHighlight = juce::Colours::white.withAlpha (litHighlightAlpha);
    const auto highlightDrop = juce::AffineTransform::translation (0.0f, litHighlightDrop);
    juce::Path tick;

    for (int i = 0; i < numTicks; ++i)
    {
        const auto t = static_cast<float> (i) * tickSpacing;
        const auto angle = angleFor (t);
        tick.clear();
        tick.startNewSubPath (pointAt (cx, cy, tickInnerRadius * d, angle));
        tick.lineTo (pointAt (cx, cy, tickOuterRadius * d, angle));

        if (t <= normalisedValue)
        {
            g.setColour (litHighlight);
            g.strokePath (tick, litStroke, highlightDrop);
            g.setColour (theme::tickLit);
            g.strokePath (tick, litStroke);
        }
        else
        {
            g.setColour (tickColour);
            g.strokePath (tick, unlitStroke);
        }
    }

    // Shadow over the ring, its image padded by three blur radii around the dial square.
    const auto dialPixels = static_cast<int> (d);
    const auto shadowPad = static_cast<int> (std::ceil (static_cast<float> (dialPixels) * shadowPadPerDiameter));
    g.drawImageAt (artwork->getShadowImage (dialPixels), juce::roundToInt (dialLeft) - shadowPad, -shadowPad, false);

    // The cap is cached at twice its drawn size and turned by the transform, ±8° over the range.
    const auto capSize = d * capPerDiameter;
    const auto capPixels = std::max (minimumCapPixels, juce::roundToInt (2.0f * capSize));
    const auto& cap = artwork->getCapImage (capPixels);

    if (cap.isValid())
    {
        const auto scale = capSize / static_cast<float> (cap.getWidth());
        const auto turn = (normalisedValue - 0.5f) * capTurnRadians;
        const auto transform = juce::AffineTransform::scale (scale)
                                   .translated (cx - capSize * 0.5f, cy - capSize * 0.5f)
                                   .rotated (turn, cx, cy);
        g.drawImageTransformed (cap, transform, false);
    }

    // Pointer dot with a small highlight up and to the left.
    const auto dot = pointAt (cx, cy, pointerRadius * d, angleFor (normalisedValue));
    const auto dotSize = d * pointerDiameter;
    g.setColour (theme::pointer);
    g.fillEllipse (juce::Rectangle<float> (dotSize, dotSize).withCentre (dot));

    const auto glintSize = d * pointerHighlightDiameter;
    const auto glintOffset = d * pointerHighlightOffset;
    g.setColour (juce::Colours::white.withAlpha (pointerHighlightAlpha));
    g.fillEllipse (juce::Rectangle<float> (glintSize, glintSize).withCentre (dot.translated (-glintOffset, -glintOffset)));

    if (label.isNotEmpty())
        theme::drawPanelText (g,
                              label.toRawUTF8(),
                              theme::panelFont (10.0f, theme::PanelFontWeight::regular, 0.18f),
                              theme::ink,
                              { 0.0f, d + captionGap, width, captionHeight },
                              juce::Justification::centred);
}

} // namespace squalion::ui
