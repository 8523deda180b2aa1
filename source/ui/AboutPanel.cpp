/*
 * Draws an about card centred over a blurred snapshot of what lies behind it: the product's name,
 * a wrapped description, five label-value rows, a credit line and a notice. Clicks and Escape
 * become calls to the onClose and launchUrl callbacks. Every area is worked out again from the
 * component's bounds by cardArea, and closeBoxArea and linkArea are offsets from it, so paint and
 * the mouse handlers agree on where things are. setBackdrop blurs the snapshot once and keeps it
 * for paint. Focus is taken whenever the panel is found on screen, so that Escape reaches
 * keyPressed.
 */
#include "AboutPanel.h"

#include "compat/JuceCompat.h"
#include "ui/theme/PanelFont.h"

namespace squalion::ui
{

using theme::PanelFontWeight;

namespace
{
    // The card keeps this fixed size and is centred in the panel, whatever the panel's size;
    // nothing fits it to a smaller panel.
    constexpr float cardWidth = 420.0f;
    constexpr float cardHeight = 357.0f;
    constexpr float cardCorner = 8.0f;

    // Text column of the card, relative to its left edge.
    constexpr float textLeft = 27.0f;
    constexpr float textWidth = 366.0f;

    constexpr float descriptionTop = 83.0f;
    constexpr float descriptionLineHeight = 18.975f;

    // Row j starts rowsTop + j × rowPitch below the card's top, which leaves 4 pixels between rows
    // of rowHeight. The Website row, j = 4, starts at 157.91 + 86.36 = 244.27.
    constexpr float rowsTop = 157.91f;
    constexpr float rowPitch = 21.59f;
    constexpr float rowHeight = 17.59f;
    constexpr float valueLeft = 133.0f;
    constexpr float valueWidth = 260.0f;

    const char* const publisher = "KORVANE";
    const char* const productName = "Squalion";
    const char* const description = "Real-time guitar feedback emulation. Designed to sit before an amp simulator in your signal chain, generating musical feedback from a clean DI guitar signal.";
    const char* const trademarkNotice = "VST is a trademark of Steinberg Media Technologies GmbH.";
    const char* const rightsHolder = "KORVANE";
    const char* const copyrightYear = "2026";

    const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");
    const juce::String middleDot = juce::String::fromUTF8 ("\xc2\xb7");

    // paint draws the row values in this font and linkArea measures the link with it, so the
    // clickable width matches the drawn text.
    juce::Font valueFont() { return theme::panelFont (11.0f, PanelFontWeight::regular, 0.0f); }
    juce::Font descriptionFont() { return theme::panelFont (11.5f, PanelFontWeight::regular, 0.0f); }

    void drawText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::uint32 argb, juce::Rectangle<float> area, juce::Justification justification = juce::Justification::centredLeft)
    {
        theme::drawPanelText (g, text.toRawUTF8(), font, juce::Colour { argb }, area, justification);
    }

    juce::String creditLine()
    {
        // Credits the framework generation the plug-in was really built with.
        return "Built with JUCE " + juce::String (JUCE_MAJOR_VERSION) + " " + middleDot + " "
               + juce::String::fromUTF8 ("\xc2\xa9 ") + copyrightYear + " " + rightsHolder;
    }
} // namespace

const juce::String AboutPanel::websiteUrl { SQUALION_WEBSITE_URL };
// websiteUrl is defined just above in this file, so it is initialised before this line reads it.
// The link text is the URL's domain, so the text shown and the URL opened both come from the same
// value.
const juce::String AboutPanel::websiteText = juce::URL (AboutPanel::websiteUrl).getDomain();

AboutPanel::AboutPanel (juce::String versionText, juce::String buildText)
    : version (std::move (versionText)), build (std::move (buildText))
{
    // Without this the panel could not take focus, and Escape would never reach keyPressed.
    setWantsKeyboardFocus (true);
}

AboutPanel::~AboutPanel() = default;

juce::Rectangle<float> AboutPanel::cardArea() const
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    // For a 600 by 500 panel, the card's top-left corner lands at (90, 71.5).
    return { centre.x - cardWidth * 0.5f, centre.y - cardHeight * 0.5f, cardWidth, cardHeight };
}

juce::Rectangle<float> AboutPanel::closeBoxArea() const
{
    const auto card = cardArea();
    // The box sits near the card's top-right corner: x from 395 to 415 of the 420-pixel width, and
    // y from 10 to 32.
    return { card.getX() + 395.0f, card.getY() + 10.0f, 20.0f, 22.0f };
}

juce::Rectangle<float> AboutPanel::linkArea() const
{
    const auto card = cardArea();
    const auto width = compat::stringWidth (valueFont(), websiteText);
    // Only the width of the drawn domain text is clickable, not the whole 260-pixel value column.
    // Its top is the fifth row's top, the Website row that paint draws last.
    return { card.getX() + valueLeft, card.getY() + rowsTop + 4.0f * rowPitch, width, rowHeight };
}

juce::String AboutPanel::typeText (juce::AudioProcessor::WrapperType wrapper)
{
    // Outside a plug-in wrapper there is no format to name; VST3 is the primary one.
    const auto format = wrapper == juce::AudioProcessor::wrapperType_Undefined
                            ? juce::String ("VST3")
                            : juce::String (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
    return "Audio Effect " + middleDot + " " + format + " " + middleDot + " Mono In / Mono Out";
}

std::array<AboutPanel::InfoRow, 5> AboutPanel::informationRows() const
{
    // The Website row must stay last, because paint colours the last row as the link and linkArea
    // places the link on the fifth row. An empty version or build text is shown as emDash.
    return { {
        { "Version", version.isEmpty() ? emDash : version },
        { "Build", build.isEmpty() ? emDash : build },
        { "Type", typeText (juce::PluginHostType::getPluginLoadedAs()) },
        { "Publisher", publisher },
        { "Website", websiteText },
    } };
}

juce::StringArray AboutPanel::wrapText (const juce::Font& font, const juce::String& text, float maxWidth)
{
    // Words are split at spaces only, so a word wider than maxWidth is never broken; it stays on a
    // line of its own.
    const auto words = juce::StringArray::fromTokens (text, " ", "");
    juce::StringArray lines;
    juce::String line;

    for (const auto& word : words)
    {
        const auto candidate = line.isEmpty() ? word : line + " " + word;
        // A line is closed only once it already holds a word, so the first word of each line is
        // placed even when it alone is too wide. For example, words a, b, c where "a b" fits but
        // "a b c" does not give the lines "a b" and "c".
        if (line.isNotEmpty() && compat::stringWidth (font, candidate) > maxWidth)
        {
            lines.add (line);
            line = word;
        }
        else
        {
            line = candidate;
        }
    }

    // The loop never closes the last line, so it is added here.
    if (line.isNotEmpty())
        lines.add (line);

    return lines;
}

void AboutPanel::setBackdrop (const juce::Image& snapshot)
{
    // An invalid snapshot leaves the earlier backdrop in place, but the panel is still repainted.
    if (snapshot.isValid())
    {
        // Down to a third and back up: a cheap blur, done once per opening.
        const auto width = snapshot.getWidth();
        const auto height = snapshot.getHeight();
        // A 900 by 600 snapshot is shrunk to 300 by 200 and then scaled back up. The max with 1
        // keeps a side under 3 pixels from shrinking to zero.
        backdrop = snapshot.rescaled (std::max (1, width / 3), std::max (1, height / 3), juce::Graphics::highResamplingQuality)
                       .rescaled (width, height, juce::Graphics::highResamplingQuality);
    }

    repaint();
}

void AboutPanel::paint (juce::Graphics& g)
{
    const auto card = cardArea();
    const auto left = card.getX();
    const auto top = card.getY();

    // The backdrop is drawn at the panel's origin at its own size, so it covers the panel only
    // when the snapshot was taken at the panel's size.
    if (backdrop.isValid())
        g.drawImageAt (backdrop, 0, 0);

    // A dark veil over the whole panel dims the backdrop. A shadow shifted 6 pixels down and the
    // gradient card are then drawn on top of it.
    g.setColour (juce::Colour { 0xff0f0f0e }.withAlpha (0.72f));
    g.fillRect (getLocalBounds());

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (left - 2.0f, top + 6.0f, cardWidth + 4.0f, cardHeight + 4.0f, 10.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour { 0xff34332f }, left, top, juce::Colour { 0xff26251f }, left, top + cardHeight, false));
    g.fillRoundedRectangle (card, cardCorner);

    g.setColour (juce::Colour { 0xff5a5a54 });
    g.drawRoundedRectangle (card.reduced (0.5f), cardCorner, 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawLine (left + 8.0f, top + 1.0f, left + cardWidth - 8.0f, top + 1.0f, 1.0f);

    drawText (g, juce::String::fromUTF8 ("\xc3\x97"), theme::panelFont (18.0f, PanelFontWeight::regular, 0.0f), 0xff9a9a96, closeBoxArea(), juce::Justification::centred);

    const auto textX = left + textLeft;
    drawText (g, publisher, theme::panelFont (13.0f, PanelFontWeight::heavy, 0.18f), 0xffe8e8e4, { textX, top + 25.0f, textWidth, 18.0f });
    drawText (g, productName, theme::panelFont (18.0f, PanelFontWeight::bold, 0.04f), 0xffcfcfca, { textX, top + 46.0f, textWidth, 21.0f });

    const auto bodyFont = descriptionFont();
    const auto lines = wrapText (bodyFont, description, textWidth);
    // Each line gets a box one line tall. Three lines end at 83 + 3 × 18.975 = 139.925, which is
    // above rowsTop.
    for (int i = 0; i < lines.size(); ++i)
        drawText (g, lines[i], bodyFont, 0xffb8b8b2, { textX, top + descriptionTop + static_cast<float> (i) * descriptionLineHeight, textWidth, descriptionLineHeight });

    const auto labelFont = theme::panelFont (10.0f, PanelFontWeight::regular, 0.08f);
    const auto rows = informationRows();
    for (size_t j = 0; j < rows.size(); ++j)
    {
        const auto y = top + rowsTop + static_cast<float> (j) * rowPitch;
        const auto isWebsite = j == rows.size() - 1; // the one link, in amber
        drawText (g, rows[j].label.toUpperCase(), labelFont, 0xff8a8a86, { textX, y, textWidth, rowHeight });
        drawText (g, rows[j].value, valueFont(), isWebsite ? 0xffd8a040 : 0xffe8e8e4, { left + valueLeft, y, valueWidth, rowHeight });
    }

    g.setColour (juce::Colours::white.withAlpha (0.08f));
    // The divider lies below the last row, which ends at 244.27 + 17.59 = 261.86.
    g.drawLine (textX, top + 279.87f, textX + textWidth, top + 279.87f, 1.0f);

    drawText (g, creditLine(), theme::panelFont (10.0f, PanelFontWeight::regular, 0.0f), 0xff8a8a86, { textX, top + 294.87f, textWidth, 16.0f });
    drawText (g, trademarkNotice, theme::panelFont (9.5f, PanelFontWeight::regular, 0.0f), 0xff6f6f6b, { textX, top + 316.87f, textWidth, 15.19f });
}

void AboutPanel::mouseDown (const juce::MouseEvent& event)
{
    const auto position = event.getEventRelativeTo (this).position;

    // The link is tested before the close cases, so a click on it never closes the panel, even
    // when launchUrl is not set.
    if (linkArea().contains (position))
    {
        if (launchUrl != nullptr)
            launchUrl (juce::URL (websiteUrl));
        return;
    }

    // The "×" box lies inside the card, so it is tested first.
    if ((closeBoxArea().contains (position) || ! cardArea().contains (position)) && onClose != nullptr)
        onClose();
}

void AboutPanel::mouseMove (const juce::MouseEvent& event)
{
    const auto position = event.getEventRelativeTo (this).position;
    // The hand cursor marks each place where a click acts: the close box, the link and anywhere
    // outside the card.
    const auto acts = closeBoxArea().contains (position) || linkArea().contains (position) || ! cardArea().contains (position);
    setMouseCursor (acts ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

bool AboutPanel::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    // Only a bare Escape closes the panel. With Shift, Ctrl or Alt held, or with no onClose set,
    // the key is returned unhandled and goes on to other components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || onClose == nullptr)
        return false;

    onClose();
    return true;
}

void AboutPanel::resized()
{
    // resized can run before the panel is on screen; the call then does nothing, and the later
    // hooks try again.
    takeFocusIfShowing();
}

// The editor sizes the panel before adding it, when focus cannot be taken yet; without a
// second attempt once it is on screen, Escape would never reach it.
void AboutPanel::visibilityChanged()
{
    takeFocusIfShowing();
}

void AboutPanel::parentHierarchyChanged()
{
    takeFocusIfShowing();
}

void AboutPanel::takeFocusIfShowing()
{
    // Called from three hooks, so focus is taken whichever of sizing, showing or parenting comes
    // last.
    if (isShowing())
        grabKeyboardFocus();
}

} // namespace squalion::ui
