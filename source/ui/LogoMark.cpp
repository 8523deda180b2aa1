#include "LogoMark.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace squalion::ui
{

namespace
{
    // Fin and crest as one outline: the water line from the left tip to the fin, the fin's
    // convex leading edge up to its tip and its concave trailing edge down to the water, the
    // water rising into a crest on the right, and the crest's underside back to the left tip.
    constexpr const char* outerPathData =
        "M102 742"
        "C210 700 300 676 372 652"
        "C430 430 600 180 842 88"
        "C770 250 740 420 760 566"
        "C900 550 1010 480 1091 400"
        "C1060 470 1010 520 940 560"
        "C800 640 640 700 480 720"
        "C340 740 220 760 102 742Z";

    // The swell: a thinner wave under the crest, rising to the right and tapering to both
    // ends; its lowest point is a smooth bottom at y 841.
    constexpr const char* innerPathData =
        "M180 812"
        "C400 800 640 780 830 700"
        "C900 668 960 620 1000 580"
        "C960 680 860 760 700 800"
        "C600 830 520 841 440 841"
        "C340 841 260 832 180 812Z";

    constexpr float designWidth = 1207.0f;
    constexpr float designHeight = 880.0f;
} // namespace

LogoMark::LogoMark()
    : outerPath (juce::Drawable::parseSVGPath (outerPathData)),
      innerPath (juce::Drawable::parseSVGPath (innerPathData))
{
}

void LogoMark::draw (juce::Graphics& g, juce::Rectangle<float> area) const
{
    // 1/1207 and 1/880 as multipliers, so that the scale is the same to the last bit
    // wherever the mark is drawn.
    const float s = juce::jmin (area.getWidth() * 0.00082850043f, area.getHeight() * 0.0011363636f);
    const auto transform = juce::AffineTransform::scale (s).translated (
        area.getX() + (area.getWidth() - designWidth * s) * 0.5f,
        area.getY() + (area.getHeight() - designHeight * s) * 0.5f);
    const auto highlight = transform.translated (0.0f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.fillPath (outerPath, highlight);
    g.fillPath (innerPath, highlight);

    g.setColour (juce::Colour (0xff2a2a28));
    g.fillPath (outerPath, transform);
    g.fillPath (innerPath, transform);
}

} // namespace squalion::ui
