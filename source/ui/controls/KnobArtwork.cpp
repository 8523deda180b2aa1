#include "KnobArtwork.h"

#include "../Resources.h"

namespace squalion::ui
{

namespace
{
    // Shadow geometry as fractions of the dial diameter: a soft ellipse a little right of and
    // below the dial's centre, as cast by a light at the top left of the panel.
    constexpr float shadowBlurPerDiameter = 0.061200004f;
    constexpr float shadowHalfWidthPerDiameter = 0.357f;
    constexpr float shadowAspect = 1.9f; // ellipse height over half width
    constexpr float shadowCentreXPerDiameter = 0.5374f;
    constexpr float shadowCentreYPerDiameter = 0.5646f;
    constexpr float shadowAlpha = 0.18f;

    template <typename Map>
    std::vector<int> keysOf (const Map& map)
    {
        std::vector<int> keys;
        keys.reserve (map.size());

        for (const auto& entry : map)
            keys.push_back (entry.first);

        return keys;
    }
} // namespace

std::shared_ptr<KnobArtwork> KnobArtwork::getShared()
{
    static juce::SpinLock sharedLock;
    static std::weak_ptr<KnobArtwork> shared;

    const juce::SpinLock::ScopedLockType scope (sharedLock);

    if (auto existing = shared.lock())
        return existing;

    auto created = std::make_shared<KnobArtwork>();
    shared = created;
    return created;
}

const juce::Image& KnobArtwork::getCapImage (int size)
{
    const juce::ScopedLock scope (lock);

    if (const auto found = capImages.find (size); found != capImages.end())
        return found->second;

    // Halving steps first: a single high-quality resample from 1024 pixels down to about a
    // hundred would skip most source pixels and alias the brushed rings.
    auto image = knobImage();

    while (image.getWidth() > 2 * size)
        image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);

    image = image.rescaled (size, size, juce::Graphics::highResamplingQuality);
    return capImages.emplace (size, std::move (image)).first->second;
}

const juce::Image& KnobArtwork::getShadowImage (int diameter)
{
    const juce::ScopedLock scope (lock);

    if (const auto found = shadowImages.find (diameter); found != shadowImages.end())
        return found->second;

    const auto b = static_cast<float> (diameter);
    const auto blur = b * shadowBlurPerDiameter;
    const auto pad = static_cast<int> (std::ceil (blur * 3.0f)); // the Gaussian's reach
    const auto size = diameter + 2 * pad;
    const auto padding = static_cast<float> (pad);

    juce::Image sharp (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    {
        juce::Graphics g (sharp);
        const auto f = b * shadowHalfWidthPerDiameter;
        g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
        g.fillEllipse (b * shadowCentreXPerDiameter + padding - f,
                       b * shadowCentreYPerDiameter + padding - f * shadowAspect * 0.5f,
                       2.0f * f,
                       shadowAspect * f);
    }

    juce::ImageConvolutionKernel kernel (2 * pad + 1);
    kernel.createGaussianBlur (blur);

    juce::Image blurred (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    kernel.applyToImage (blurred, sharp, blurred.getBounds());

    return shadowImages.emplace (diameter, std::move (blurred)).first->second;
}

std::vector<int> KnobArtwork::getCachedCapSizes() const
{
    const juce::ScopedLock scope (lock);
    return keysOf (capImages);
}

std::vector<int> KnobArtwork::getCachedShadowDiameters() const
{
    const juce::ScopedLock scope (lock);
    return keysOf (shadowImages);
}

} // namespace squalion::ui
