#pragma once

#include <juce_graphics/juce_graphics.h>

namespace squalion::icons
{

/** The application icon at size × size pixels: the product mark engraved on a rounded
    aluminium plate like the editor's panel. The plate keeps the dark mark readable on light
    and dark desktop themes alike. */
juce::Image drawAppIcon (int size);

inline constexpr int installerSideWidth = 164, installerSideHeight = 314;

/** The installer wizard's side picture (164 × 314, the size its welcome and finish pages
    show): a slice of the panel, its header with the logo and names above the groove, the
    Feedback knob below it. */
juce::Image drawInstallerSidePicture();

/** The image as an uncompressed 24-bit Windows bitmap (the installer kit reads only BMP). */
juce::MemoryBlock encodeBmp (const juce::Image& image);

/** The sizes the Windows icon file holds. */
inline constexpr int windowsIconSizes[] = { 16, 24, 32, 48, 64, 128, 256 };

} // namespace squalion::icons
