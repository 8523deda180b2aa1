#pragma once

#include <juce_graphics/juce_graphics.h>

// The few calls whose spelling differs between framework generations, in one place, so that
// the same sources build against JUCE 7 and JUCE 8.
namespace squalion::compat
{

#if JUCE_MAJOR_VERSION >= 8
using FontOptions = juce::FontOptions;

inline juce::Font makeFont (const FontOptions& options) { return juce::Font (options); }

/** A font by family name, height and style flags (juce::Font::bold, italic, underlined). */
inline juce::Font makeFont (const juce::String& name, float height, int styleFlags)
{
    return juce::Font (juce::FontOptions (name, height, styleFlags));
}

/** A line of text's width in whole pixels, rounded up. */
inline int stringWidthInt (const juce::Font& font, const juce::String& text)
{
    return juce::GlyphArrangement::getStringWidthInt (font, text);
}

inline float stringWidth (const juce::Font& font, const juce::String& text)
{
    return juce::GlyphArrangement::getStringWidth (font, text);
}

inline bool approximatelyEqual (float a, float b) noexcept { return juce::approximatelyEqual (a, b); }

/** The image's pixel store, as an identity (JUCE 8 hands out a counted pointer to it). */
inline const juce::ImagePixelData* pixelDataOf (const juce::Image& image) noexcept { return image.getPixelData().get(); }
#else
/** The subset of JUCE 8's FontOptions the panel uses: name, style and height. */
class FontOptions
{
public:
    FontOptions() = default;

    FontOptions withName (const juce::String& newName) const
    {
        auto copy = *this;
        copy.name = newName;
        return copy;
    }

    FontOptions withStyle (const juce::String& newStyle) const
    {
        auto copy = *this;
        copy.style = newStyle;
        return copy;
    }

    FontOptions withHeight (float newHeight) const
    {
        auto copy = *this;
        copy.height = newHeight;
        return copy;
    }

    const juce::String& getName() const noexcept { return name; }
    const juce::String& getStyle() const noexcept { return style; }
    float getHeight() const noexcept { return height; }

private:
    juce::String name, style;
    float height = 14.0f; // the framework's default font height
};

inline juce::Font makeFont (const FontOptions& options)
{
    return juce::Font (options.getName(), options.getStyle(), options.getHeight());
}

inline juce::Font makeFont (const juce::String& name, float height, int styleFlags)
{
    return juce::Font (name, height, styleFlags);
}

inline int stringWidthInt (const juce::Font& font, const juce::String& text) { return font.getStringWidth (text); }

inline float stringWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

/** JUCE 8's default float tolerance: absolute the smallest normal float, relative the epsilon. */
inline bool approximatelyEqual (float a, float b) noexcept
{
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
           || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

inline const juce::ImagePixelData* pixelDataOf (const juce::Image& image) noexcept { return image.getPixelData(); }
#endif

} // namespace squalion::compat
