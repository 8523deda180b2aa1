#include "MetalSelect.h"

#include "compat/JuceCompat.h"
#include "ui/theme/Palette.h"
#include "ui/theme/PanelFont.h"

#include <algorithm>
#include <cmath>

namespace squalion::ui
{

namespace
{
    // Pixels reserved beside the text: 14 on the left, 28 on the right for the arrow.
    constexpr float textInsetLeft = 14.0f;
    constexpr float textInsetRight = 28.0f;
    // Measured text plus both insets, so the longest choice fits between them.
    constexpr float idealWidthPadding = 42.0f;

    juce::Font selectFont()
    {
        return theme::panelFont (11.0f, theme::PanelFontWeight::regular, 0.14f);
    }

    // A linear gradient from a colour at the plate's edge to the same colour, fully
    // transparent, a few pixels inward.
    void fillBevelStrip (juce::Graphics& g, juce::Colour edge, juce::Point<float> from, juce::Point<float> to, juce::Rectangle<float> strip)
    {
        g.setGradientFill (juce::ColourGradient (edge, from, edge.withAlpha (0.0f), to, false));
        g.fillRect (strip);
    }
} // namespace

MetalSelect::MetalSelect (juce::AudioParameterChoice& parameterToControl, juce::UndoManager* undoManager)
    : parameter (parameterToControl),
      attachment (
          parameterToControl, [this] (float value)
          { parameterChanged (value); },
          undoManager)
{
    setTitle (parameterToControl.getName (64));
    attachment.sendInitialUpdate();
}

std::unique_ptr<juce::AccessibilityHandler> MetalSelect::createAccessibilityHandler()
{
    struct ChoiceValue final : juce::AccessibilityTextValueInterface
    {
        explicit ChoiceValue (MetalSelect& s) : select (s) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return select.parameter.choices[select.selectedIndex]; }
        void setValueAsString (const juce::String&) override {}

        MetalSelect& select;
    };

    auto actions = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this]
                                                           { createMenu().showMenuAsync (menuOptions(), createMenuResultHandler()); });
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::comboBox, std::move (actions),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<ChoiceValue> (*this) });
}

MetalSelect::~MetalSelect() = default;

int MetalSelect::choiceIndexForValue (float valueInParameterUnits, int numChoices) noexcept
{
    const auto index = juce::roundToInt (valueInParameterUnits);
    if (index < 0)
        return 0;
    return std::min (index, numChoices - 1);
}

void MetalSelect::parameterChanged (float valueInParameterUnits)
{
    selectedIndex = choiceIndexForValue (valueInParameterUnits, parameter.choices.size());
    repaint();
}

juce::PopupMenu MetalSelect::createMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < parameter.choices.size(); ++i)
        menu.addItem (i + 1, parameter.choices[i].toUpperCase(), true, i == selectedIndex);
    return menu;
}

juce::PopupMenu::Options MetalSelect::menuOptions()
{
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withMinimumWidth (getWidth())
        .withStandardItemHeight (menuItemHeight);
}

std::function<void (int)> MetalSelect::createMenuResultHandler()
{
    return [safeThis = juce::Component::SafePointer<MetalSelect> (this)] (int resultId)
    {
        if (auto* select = safeThis.getComponent())
            select->menuResultChosen (resultId);
    };
}

void MetalSelect::menuResultChosen (int resultId)
{
    // 0 means the menu was dismissed. The display follows the parameter's callback only, so
    // a value the host or the attachment rejects is never shown.
    if (resultId > 0)
        attachment.setValueAsCompleteGesture (static_cast<float> (resultId - 1));
}

void MetalSelect::mouseDown (const juce::MouseEvent&)
{
    createMenu().showMenuAsync (menuOptions(), createMenuResultHandler());
}

float MetalSelect::getIdealWidth() const
{
    const auto font = selectFont();
    float widest = 0.0f;
    for (const auto& choice : parameter.choices)
        widest = std::max (widest, compat::stringWidth (font, choice.toUpperCase()));
    return std::max (std::ceil (widest + idealWidthPadding), minimumIdealWidth);
}

void MetalSelect::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto right = x + w, bottom = y + h;

    juce::Path plate;
    plate.addRoundedRectangle (x, y, w, h, 4.0f);
    {
        // Brushed plate, brightest a little right of centre.
        const juce::Colour edge { 0xffaea3aa };
        juce::ColourGradient metal (edge, x, y, edge, right, y, false);
        metal.addColour (0.63, juce::Colour { 0xffd7d5c3 });
        g.setGradientFill (metal);
        g.fillPath (plate);
    }

    {
        // Sunken bevel: shadow along the top and left, highlight along the bottom and right.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (plate, juce::AffineTransform());
        const auto black = juce::Colours::black, white = juce::Colours::white;
        fillBevelStrip (g, black.withAlpha (0.42f), { x, y }, { x, y + 6.0f }, { x, y, w, 6.0f });
        fillBevelStrip (g, white.withAlpha (0.34f), { x, bottom }, { x, bottom - 2.0f }, { x, bottom - 2.0f, w, 2.0f });
        fillBevelStrip (g, black.withAlpha (0.18f), { x, y }, { x + 2.0f, y }, { x, y, 2.0f, h });
        fillBevelStrip (g, white.withAlpha (0.16f), { right, y }, { right - 2.0f, y }, { right - 2.0f, y, 2.0f, h });
    }

    const auto textLeft = x + textInsetLeft;
    const auto textWidth = std::max (std::max (right - textLeft, 0.0f) - textInsetRight, 0.0f);
    const auto text = juce::isPositiveAndBelow (selectedIndex, parameter.choices.size())
                          ? parameter.choices[selectedIndex].toUpperCase()
                          : juce::String();
    theme::drawPanelText (g, text.toRawUTF8(), selectFont(), theme::selectInk, { textLeft, y, textWidth, h }, juce::Justification::centred);

    const auto cy = y + h * 0.5f;
    juce::Path arrow;
    arrow.addTriangle (right - 17.5f, cy - 1.4f, right - 10.1f, cy - 1.4f, right - 13.8f, cy + 2.8f);
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    g.fillPath (arrow, juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (theme::selectInk);
    g.fillPath (arrow);
}

} // namespace squalion::ui
