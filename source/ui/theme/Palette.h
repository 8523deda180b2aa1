#pragma once

#include <juce_graphics/juce_graphics.h>

// The panel's shared colours. Inline constants give one definition for the whole program,
// constructed before any editor exists.
namespace squalion::ui::theme
{

/** Engraved panel text: captions, titles, lamp text, version label. */
inline const juce::Colour ink { 0xff4a4a48 };

/** The one-pixel rounded outline of the editor. */
inline const juce::Colour border { 0xff6a6a68 };

/** Lit scale ticks of a knob. */
inline const juce::Colour tickLit { 0xff3a3a38 };

/** Unlit ticks of the large Feedback knob, lighter so they read on its wider ring. */
inline const juce::Colour tickDimLarge { 0xff7a7a76 };

/** Unlit ticks of the small knobs. */
inline const juce::Colour tickDim { 0xff5f5f5a };

/** The pointer dot of a knob. */
inline const juce::Colour pointer { 0xff24231f };

/** The selector's text and arrow. */
inline const juce::Colour selectInk { 0xff20201e };

} // namespace squalion::ui::theme
