#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace squalion::ui
{

/** The small version label at the right of the header ("v1.1.0"); a click on it opens the
    About panel through `onClick`. */
class VersionButton : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    explicit VersionButton (juce::String textToShow);
    ~VersionButton() override;

    /** The label's width in its font plus 4 pixels either side. */
    float getIdealWidth() const;

    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

    /** A release inside the button is a click; releasing elsewhere cancels it. */
    void mouseUp (const juce::MouseEvent& event) override;

    std::function<void()> onClick;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionButton)
};

} // namespace squalion::ui
