#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <vector>

namespace squalion::ui
{

/** The rendered images that every knob of the process shares: the cap scaled to each pixel size
    asked for, and the blurred drop shadow for each dial diameter. Each is rendered once per
    artwork lifetime; the artwork itself lives while any knob holds it. Entries are only ever
    added, so a reference handed out stays valid as long as this object does. */
class KnobArtwork
{
public:
    /** The process-wide artwork, created afresh when the last holder has let the previous one go. */
    static std::shared_ptr<KnobArtwork> getShared();

    /** The cap image at `size` × `size` pixels; a null image when the cap artwork is missing. */
    const juce::Image& getCapImage (int size);

    /** The shadow for a dial of `diameter` whole pixels, padded on every side by three blur radii. */
    const juce::Image& getShadowImage (int diameter);

    /** The sizes rendered so far, ascending. */
    std::vector<int> getCachedCapSizes() const;
    std::vector<int> getCachedShadowDiameters() const;

private:
    juce::CriticalSection lock;
    std::map<int, juce::Image> capImages;
    std::map<int, juce::Image> shadowImages;
};

} // namespace squalion::ui
