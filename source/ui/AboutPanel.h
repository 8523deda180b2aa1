#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace squalion::ui
{

/** The About overlay: covers the whole editor with a blurred, darkened picture of it and
    shows a centred card with vendor, product, a description, five information rows, a
    credit line and a trademark notice. The website value is a link. The "×" mark, a press
    outside the card and the Escape key ask the owner to close the panel through `onClose`. */
class AboutPanel : public juce::Component
{
public:
    /** One information row: its label (mixed case, drawn in capitals) and its value. */
    struct InfoRow
    {
        juce::String label;
        juce::String value;
    };

    AboutPanel (juce::String versionText, juce::String buildText);
    ~AboutPanel() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** Blurs the editor's snapshot (down to a third of its size and back up, both at high
        quality) and keeps it as the backdrop; an invalid image leaves no backdrop. */
    void setBackdrop (const juce::Image& snapshot);

    const juce::Image& getBackdrop() const noexcept { return backdrop; }

    /** The card: 420 × 357, centred in the panel. */
    juce::Rectangle<float> cardArea() const;

    /** The 20 × 22 box of the "×" mark at the card's top right. */
    juce::Rectangle<float> closeBoxArea() const;

    /** Exactly the area of the website value text. */
    juce::Rectangle<float> linkArea() const;

    /** Version, Build, Type, Publisher and Website, in that order; an empty version or build
        shows an em dash. */
    std::array<InfoRow, 5> informationRows() const;

    /** Splits `text` at single spaces into lines no wider than `maxWidth` in `font`; a word
        wider than that stays whole on a line of its own. */
    static juce::StringArray wrapText (const juce::Font& font, const juce::String& text, float maxWidth);

    /** The Type row for the plug-in wrapper the instance was loaded as (VST3, LV2,
        Standalone); outside any wrapper it names VST3. */
    static juce::String typeText (juce::AudioProcessor::WrapperType wrapper);

    /** The publisher's website address and its domain as shown in the Website row. */
    static const juce::String websiteUrl;
    static const juce::String websiteText;

    /** Called for the "×" mark, a press outside the card or Escape. It must not delete the
        panel synchronously: the panel is still inside its own event handler. */
    std::function<void()> onClose;

    /** Opens the website; replaceable so that tests can see the request without a browser. */
    std::function<void (const juce::URL&)> launchUrl = [] (const juce::URL& url)
    { url.launchInDefaultBrowser(); };

private:
    void takeFocusIfShowing();

    juce::String version;
    juce::String build;
    juce::Image backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};

} // namespace squalion::ui
