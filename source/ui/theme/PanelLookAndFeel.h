#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace squalion::ui::theme
{

/** Shapes what the framework draws for the panel: the selector's popup menu and the hover
    tooltips. The controls paint their own artwork and take nothing else from here. */
class PanelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PanelLookAndFeel();

    juce::Font getPopupMenuFont() override;
};

} // namespace squalion::ui::theme
