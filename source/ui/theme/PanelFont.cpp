#include "PanelFont.h"

#include "compat/JuceCompat.h"

#include <array>

namespace squalion::ui::theme
{

namespace
{
    // Only magnitudes below the smallest normal float count as "no tracking".
    bool isZero (float value) noexcept { return compat::approximatelyEqual (value, 0.0f); }

    // The placeholder names ("<Sans-Serif>" …) have no styles of their own; ask for the styles
    // of the concrete family that the framework would draw them with.
    juce::StringArray stylesOfInstalledFamily (const juce::String& family)
    {
        auto concrete = family;

        if (family == juce::Font::getDefaultSansSerifFontName()
            || family == juce::Font::getDefaultSerifFontName()
            || family == juce::Font::getDefaultMonospacedFontName())
        {
            const auto placeholderFont = compat::makeFont (
                compat::FontOptions().withName (family).withStyle (juce::Font::getDefaultStyle()).withHeight (15.0f));

            if (auto typeface = juce::Font::getDefaultTypefaceForFont (placeholderFont))
                concrete = typeface->getName();
        }

        return juce::Font::findAllTypefaceStyles (concrete);
    }

    const PanelFace& regularFace()
    {
        static const PanelFace face { panelFamilyName(), "Regular" };
        return face;
    }

    const PanelFace& boldFace()
    {
        static const PanelFace face { panelFamilyName(), "Bold" };
        return face;
    }
} // namespace

juce::String choosePanelFamily (const juce::StringArray& installedFamilies, const juce::String& defaultSans)
{
    static constexpr std::array<const char*, 3> candidates { "Helvetica Neue", "Helvetica", "Arial" };

    for (const auto* candidate : candidates)
        if (installedFamilies.contains (candidate, false))
            return candidate;

    return defaultSans;
}

PanelFace chooseHeavyFace (const juce::StringArray& installedFamilies,
                           const juce::String& family,
                           const juce::StringArray& stylesOfFamily)
{
    // Arial Black is a family of its own, heavier than any style of Helvetica or Arial.
    if (installedFamilies.contains ("Arial Black", false))
        return { "Arial Black", "Regular" };

    for (const auto* style : { "Black", "Heavy" })
        if (stylesOfFamily.contains (style, false))
            return { family, style };

    return { family, "Bold" };
}

const juce::String& panelFamilyName()
{
    static const juce::String family = choosePanelFamily (juce::Font::findAllTypefaceNames(),
                                                          juce::Font::getDefaultSansSerifFontName());
    return family;
}

const PanelFace& heavyFace()
{
    static const PanelFace face = chooseHeavyFace (juce::Font::findAllTypefaceNames(),
                                                   panelFamilyName(),
                                                   stylesOfInstalledFamily (panelFamilyName()));
    return face;
}

const PanelFace& faceForWeight (PanelFontWeight weight)
{
    // All three faces are settled on the first call, whichever weight it asks for, so the
    // system's font lists are read once, together.
    const auto& regular = regularFace();
    const auto& bold = boldFace();
    const auto& heavy = heavyFace();

    switch (weight)
    {
        case PanelFontWeight::bold:
            return bold;
        case PanelFontWeight::heavy:
            return heavy;
        case PanelFontWeight::regular:
        default:
            return regular;
    }
}

juce::Font panelFont (float height, PanelFontWeight weight, float tracking)
{
    const auto& face = faceForWeight (weight);
    auto font = compat::makeFont (compat::FontOptions {}.withName (face.family).withStyle (face.style).withHeight (height));

    if (isZero (tracking))
        return font;

    // Tracking is relative to the requested height; a height the framework clamped scales it.
    const auto actualHeight = font.getHeight();

    if (actualHeight > 0.0f)
        font = font.withExtraKerningFactor (height * tracking / actualHeight);

    return font;
}

void drawPanelText (juce::Graphics& g,
                    const char* utf8Text,
                    const juce::Font& font,
                    juce::Colour colour,
                    juce::Rectangle<float> area,
                    juce::Justification justification)
{
    if (utf8Text == nullptr || *utf8Text == 0)
        return;

    g.setFont (font);
    g.setColour (colour);
    g.drawText (juce::String::fromUTF8 (utf8Text), area, justification, false);
}

} // namespace squalion::ui::theme
