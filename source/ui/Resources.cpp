#include "Resources.h"

#include <BinaryData.h>

#include <cstdint>

namespace squalion::ui
{

namespace
{
    /** Java's string hash over the name's bytes taken as signed values, so the lookup gives
        the same answer whatever the signedness of char on the target. */
    std::uint32_t nameHash (const char* name)
    {
        std::uint32_t hash = 0;
        for (; *name != 0; ++name)
            hash = 31u * hash + static_cast<std::uint32_t> (static_cast<std::int8_t> (*name));
        return hash;
    }

    juce::Image imageResource (const char* name)
    {
        int size = 0;
        if (const auto* data = findResource (name, size))
            return juce::ImageCache::getFromMemory (data, size);
        return {};
    }
} // namespace

const char* findResource (const char* name, int& size)
{
    size = 0;
    if (name == nullptr || *name == 0)
        return nullptr;

    // Matched by hash alone: the three names hash apart, and a name outside the table is
    // only ever a programming slip.
    const auto hash = nameHash (name);
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (nameHash (BinaryData::namedResourceList[i]) == hash)
            return BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);

    return nullptr;
}

juce::Image backgroundImage (bool advanced)
{
    return imageResource (advanced ? "bgadv_png" : "bg_png");
}

juce::Image knobImage()
{
    return imageResource ("knob_png");
}

juce::Rectangle<int> coverSourceRectangle (int imageWidth, int imageHeight, juce::Rectangle<float> area)
{
    const auto iw = static_cast<float> (imageWidth);
    const auto ih = static_cast<float> (imageHeight);
    const float scale = juce::jmax (area.getWidth() / iw, area.getHeight() / ih);
    const float k = 1.0f / scale;

    return { juce::roundToInt (iw * 0.5f - k * area.getWidth() * 0.5f),
             juce::roundToInt (ih * 0.5f - k * area.getHeight() * 0.5f),
             juce::roundToInt (k * area.getWidth()),
             juce::roundToInt (k * area.getHeight()) };
}

void drawImageCover (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
{
    if (! image.isValid() || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const auto source = coverSourceRectangle (image.getWidth(), image.getHeight(), area);
    g.drawImage (image,
                 static_cast<int> (area.getX()), static_cast<int> (area.getY()),
                 static_cast<int> (area.getWidth()), static_cast<int> (area.getHeight()),
                 source.getX(), source.getY(), source.getWidth(), source.getHeight(),
                 false);
}

} // namespace squalion::ui
