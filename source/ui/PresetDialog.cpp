/*
 * Shows a card over its whole parent area: a dimmed backdrop, a title, wrapped message lines, an
 * optional name field with a problem line and a suggestion link, and a right-aligned row of
 * buttons. cardArea adds up the row heights, and layoutCard and paint cut the same rows off again,
 * so all three must change together when a row is added. Every answer goes through press, whether
 * it comes from a click, Return, Escape or the name field's keys. press reports once through
 * onResult and ignores anything after. setProblem feeds back into the layout, the first button's
 * enabled state and an accessibility announcement.
 */
#include "PresetDialog.h"

#include "compat/JuceCompat.h"
#include "ui/theme/PanelFont.h"

namespace squalion::ui
{

using theme::PanelFontWeight;

namespace
{
    // Fixed layout in pixels: the card is always cardWidth wide, and its height is the sum of
    // these rows, worked out in cardArea.
    constexpr int cardWidth = 400;
    constexpr int cardPadding = 22;
    constexpr int titleHeight = 20;
    constexpr int messageLineHeight = 17;
    constexpr int fieldHeight = 26;
    constexpr int problemHeight = 16;
    constexpr int suggestionHeight = 18;
    constexpr int buttonHeight = 26;
    constexpr int buttonGap = 8;
    constexpr int gap = 10;

    const juce::Colour cardTop { 0xff34332f };
    const juce::Colour cardBottom { 0xff26251f };
    const juce::Colour cardRim { 0xff5a5a54 };
    const juce::Colour titleInk { 0xffe8e8e4 };
    const juce::Colour bodyInk { 0xffb8b8b2 };
    const juce::Colour problemInk { 0xffd8a040 };
    const juce::Colour fieldBackground { 0xff1b1a17 };

    // messageLines and layoutCard measure with the same fonts paint draws with, so the wrap and
    // button widths match what appears.
    juce::Font titleFont() { return theme::panelFont (14.0f, PanelFontWeight::bold, 0.04f); }
    juce::Font bodyFont() { return theme::panelFont (11.5f, PanelFontWeight::regular, 0.0f); }
    juce::Font buttonFont() { return theme::panelFont (10.5f, PanelFontWeight::bold, 0.12f); }

    /** Words wrapped into lines no wider than maxWidth; a word wider than that is cut where it
        has to be (a long file path has no spaces). */
    juce::StringArray wrap (const juce::Font& font, const juce::String& text, float maxWidth)
    {
        // Each input line is wrapped on its own, so an explicit newline always starts a new row.
        juce::StringArray lines;
        for (const auto& paragraph : juce::StringArray::fromLines (text))
        {
            juce::String line;
            for (auto word : juce::StringArray::fromTokens (paragraph, " ", ""))
            {
                // Greedy fill: a word joins the current line while the joined text still fits; if
                // "Save preset" fits but "Save preset as" does not, "as" starts the next line.
                const auto candidate = line.isEmpty() ? word : line + " " + word;
                if (compat::stringWidth (font, candidate) <= maxWidth)
                {
                    line = candidate;
                    continue;
                }
                if (line.isNotEmpty())
                    lines.add (line);
                line.clear();
                // A word too wide even alone is broken into pieces. Each piece is the longest
                // prefix that fits, found by dropping one character at a time but keeping at least
                // one, so even a glyph wider than maxWidth moves the loop forward.
                while (compat::stringWidth (font, word) > maxWidth && word.length() > 1)
                {
                    int fits = word.length() - 1;
                    while (fits > 1 && compat::stringWidth (font, word.substring (0, fits)) > maxWidth)
                        --fits;
                    lines.add (word.substring (0, fits));
                    word = word.substring (fits);
                }
                // What is left of the word opens the next line, so later words may still join it.
                line = word;
            }
            // Added even when empty, which keeps a blank input line as a blank row.
            lines.add (line);
        }
        return lines;
    }
} // namespace

/** A flat button in the card's colours: an outlined box with its label in capitals, or, as a
    link, amber text alone. */
struct PresetDialog::DialogButton final : juce::Button
{
    // result is what press receives for this button; link chooses the text-only look. Each button
    // takes keyboard focus so Tab and Return can reach it.
    DialogButton (const juce::String& label, int resultToSend, bool looksLikeLink)
        : juce::Button (label), result (resultToSend), link (looksLikeLink)
    {
        setButtonText (label);
        setTitle (label);
        setWantsKeyboardFocus (true);
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto area = getLocalBounds().toFloat();
        if (link)
        {
            // A link has no box, only its text, brightened while hovered.
            theme::drawPanelText (g, getButtonText().toRawUTF8(), bodyFont(), problemInk.brighter (highlighted ? 0.3f : 0.0f),
                                  area, juce::Justification::centredLeft);
            return;
        }
        // The fill darkens while held and lightens on hover.
        g.setColour (juce::Colour (down ? 0xff1d1c19 : highlighted ? 0xff4a4a44
                                                                   : 0xff3a3934));
        g.fillRoundedRectangle (area.reduced (0.5f), 4.0f);
        // The primary button's amber outline fades when setProblem has disabled it.
        g.setColour (primary ? problemInk.withAlpha (isEnabled() ? 0.9f : 0.35f) : cardRim);
        g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
        // The inner ring marks keyboard focus, which keyPressed also uses to choose the button
        // Return presses.
        if (hasKeyboardFocus (false))
        {
            g.setColour (titleInk.withAlpha (0.6f));
            g.drawRoundedRectangle (area.reduced (2.5f), 3.0f, 1.0f);
        }
        theme::drawPanelText (g, getButtonText().toUpperCase().toRawUTF8(), buttonFont(),
                              isEnabled() ? titleInk : titleInk.withAlpha (0.4f), area, juce::Justification::centred);
    }

    int result;
    bool link;
    bool primary = false; // the answer Return gives, outlined in amber
};

// Title and message double as the accessible title and description. As a keyboard focus container,
// the dialog keeps Tab moving among its children in their explicit focus order.
PresetDialog::PresetDialog (const juce::String& titleText, const juce::String& messageText)
    : title (titleText), message (messageText)
{
    setTitle (titleText);
    setDescription (messageText);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

PresetDialog::~PresetDialog() = default;

void PresetDialog::addNameField (const juce::String& initialName)
{
    // Calling this again replaces the field and the link. Focus order 0 puts the field before
    // every button.
    nameField = std::make_unique<juce::TextEditor> ("Name");
    nameField->setTitle ("Preset name");
    nameField->setFont (theme::panelFont (13.0f, PanelFontWeight::regular, 0.0f));
    nameField->setColour (juce::TextEditor::backgroundColourId, fieldBackground);
    nameField->setColour (juce::TextEditor::textColourId, titleInk);
    nameField->setColour (juce::TextEditor::outlineColourId, cardRim);
    nameField->setColour (juce::TextEditor::focusedOutlineColourId, problemInk);
    nameField->setColour (juce::TextEditor::highlightColourId, problemInk.withAlpha (0.4f));
    nameField->setColour (juce::CaretComponent::caretColourId, titleInk);
    nameField->setIndents (6, 5);
    nameField->setExplicitFocusOrder (0);
    nameField->setText (initialName, false);
    // All text is selected so the first keystroke replaces the starting name.
    nameField->selectAll();
    nameField->onTextChange = [this]
    {
        if (onNameEdited != nullptr)
            onNameEdited (nameField->getText());
    };
    // Return typed in the field goes to the first button here rather than to keyPressed; press
    // refuses it while setProblem has disabled that button.
    nameField->onReturnKey = [this]
    {
        if (! buttons.empty())
            press (buttons.front()->result);
    };
    // Escape in the field cancels, just as Escape on the dialog does.
    nameField->onEscapeKey = [this]
    { press (0); };
    addAndMakeVisible (*nameField);

    // The link starts hidden. Its result of -1 is never used, since its onClick goes to
    // setNameText rather than press.
    auto link = std::make_unique<DialogButton> (juce::String(), -1, true);
    link->onClick = [this]
    {
        const auto chosen = suggestion; // typing it clears the member
        setNameText (chosen);
    };
    suggestionButton = std::move (link);
    addChildComponent (*suggestionButton);

    // The card first grows to hold the field. Then the owner checks the starting name once, and
    // that check may call setProblem.
    layoutCard();
    if (onNameEdited != nullptr)
        onNameEdited (initialName);
}

void PresetDialog::addButton (const juce::String& text, int result)
{
    auto button = std::make_unique<DialogButton> (text, result, false);
    // Buttons follow the name field's 0 in the order they were added: 1, 2, and so on.
    button->setExplicitFocusOrder (static_cast<int> (buttons.size()) + 1);
    // Only the first button added becomes primary: it is Return's answer, is outlined in amber,
    // and is the button setProblem disables.
    button->primary = buttons.empty();
    button->onClick = [this, result]
    { press (result); };
    addAndMakeVisible (*button);
    buttons.push_back (std::move (button));
    layoutCard();
}

void PresetDialog::setProblem (const juce::String& problemText, const juce::String& suggestedName)
{
    problem = problemText;
    // A suggestion without a problem is dropped, so the link only ever shows beside a problem.
    suggestion = problem.isEmpty() ? juce::String() : suggestedName;

    // The link stays one object: it may be the very button whose click led here.
    if (suggestionButton != nullptr)
    {
        // The link's label wraps the suggested name in the characters given here, and the same
        // text serves as its accessible title.
        const auto text = juce::String::fromUTF8 ("Use \xe2\x80\x9c") + suggestion + juce::String::fromUTF8 ("\xe2\x80\x9d");
        suggestionButton->setButtonText (text);
        suggestionButton->setTitle (text);
        // Hidden when there is no suggestion; cardArea and layoutCard then leave out its row.
        suggestionButton->setVisible (suggestion.isNotEmpty());
    }
    if (! buttons.empty())
        buttons.front()->setEnabled (problem.isEmpty());
    // The card's height depends on the suggestion row, so the card is laid out and centred again.
    layoutCard();
    repaint();

    // Only a non-empty problem is announced, so clearing one stays silent.
    if (auto* handler = getAccessibilityHandler(); handler != nullptr && problem.isNotEmpty())
        handler->postAnnouncement (problem, juce::AccessibilityHandler::AnnouncementPriority::high);
}

void PresetDialog::setMessage (const juce::String& messageText)
{
    message = messageText;
    setDescription (messageText);
    layoutCard();
    repaint();
}

juce::String PresetDialog::getName() const
{
    // Empty when no name field was added.
    return nameField != nullptr ? nameField->getText() : juce::String();
}

void PresetDialog::setNameText (const juce::String& name)
{
    if (nameField == nullptr)
        return;
    // setText with false sends no change message, so onTextChange stays quiet and onNameEdited is
    // called by hand below, exactly once.
    nameField->setText (name, false);
    nameField->moveCaretToEnd();
    if (onNameEdited != nullptr)
        onNameEdited (name);
}

bool PresetDialog::press (int result)
{
    // One answer per dialog: after the first accepted press, every later one returns false,
    // including a second Escape.
    if (answered)
        return false;
    const auto found = std::find_if (buttons.begin(), buttons.end(), [result] (const auto& b)
                                     { return b->result == result; });
    // Escape always cancels, with or without a cancel button.
    if (found == buttons.end() && result != 0)
        return false;
    // setProblem disables the first button, so this check is what blocks the answer while a
    // problem is shown.
    if (found != buttons.end() && ! (*found)->isEnabled())
        return false;

    // Set before onResult runs, so a press made from inside the callback is refused.
    answered = true;
    if (onResult != nullptr)
        onResult (result);
    return true;
}

juce::StringArray PresetDialog::getButtonTexts() const
{
    juce::StringArray texts;
    for (const auto& button : buttons)
        texts.add (button->getButtonText());
    return texts;
}

juce::StringArray PresetDialog::messageLines() const
{
    // Wrapped to the card's inner width: 400 − 2 × 22 = 356 px.
    return wrap (bodyFont(), message, static_cast<float> (cardWidth - 2 * cardPadding));
}

juce::Rectangle<int> PresetDialog::cardArea() const
{
    // For example, a two-line message with no field gives 22 + 20 + 10 + 34 + 10 + 26 + 22 = 144
    // px. A name field adds 10 + 26 + 4 + 16 = 56, plus 18 more while a suggestion shows.
    int height = cardPadding + titleHeight + gap + messageLines().size() * messageLineHeight;
    if (nameField != nullptr)
        height += gap + fieldHeight + 4 + problemHeight + (suggestionButton != nullptr && suggestion.isNotEmpty() ? suggestionHeight : 0);
    height += gap + buttonHeight + cardPadding;
    // Centred on the dialog; a dialog smaller than the card lets the card run past its edges
    // rather than shrink.
    return getLocalBounds().withSizeKeepingCentre (cardWidth, height);
}

void PresetDialog::layoutCard()
{
    const auto card = cardArea();
    auto area = card.reduced (cardPadding);
    // Skips the title and message rows, which paint draws itself, using the same heights cardArea
    // adds up.
    area.removeFromTop (titleHeight + gap + messageLines().size() * messageLineHeight);
    if (nameField != nullptr)
    {
        area.removeFromTop (gap);
        nameField->setBounds (area.removeFromTop (fieldHeight));
        // The 4 px gap plus the problem line, which paint draws under the field rather than a
        // child component.
        area.removeFromTop (4 + problemHeight);
        if (suggestionButton != nullptr && suggestion.isNotEmpty())
            suggestionButton->setBounds (area.removeFromTop (suggestionHeight).withWidth (area.getWidth()));
    }
    // The button row is taken from the bottom, so it sits flush with the inner bottom edge.
    auto row = area.removeFromBottom (buttonHeight);
    // The first button (the answer) at the right end, the others to its left.
    for (const auto& button : buttons)
    {
        // A button is at least 84 px wide, otherwise its capitalised label plus 14 px on each
        // side.
        const int width = std::max (84, compat::stringWidthInt (buttonFont(), button->getButtonText().toUpperCase()) + 28);
        button->setBounds (row.removeFromRight (width));
        row.removeFromRight (buttonGap);
    }
}

void PresetDialog::resized()
{
    // Laid out again on every resize because the card re-centres, and focus is taken again.
    layoutCard();
    takeFocusIfShowing();
}

void PresetDialog::paint (juce::Graphics& g)
{
    // The backdrop darkens the whole panel behind the card.
    g.setColour (juce::Colour { 0xff0f0f0e }.withAlpha (0.72f));
    g.fillRect (getLocalBounds());

    const auto card = cardArea().toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // The shadow is the card shape moved 5 px down and widened by 2 px on each side.
    g.fillRoundedRectangle (card.translated (0.0f, 5.0f).expanded (2.0f, 0.0f), 10.0f);
    g.setGradientFill (juce::ColourGradient (cardTop, card.getX(), card.getY(), cardBottom, card.getX(), card.getBottom(), false));
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (cardRim);
    g.drawRoundedRectangle (card.reduced (0.5f), 8.0f, 1.0f);

    auto text = card.reduced (static_cast<float> (cardPadding));
    theme::drawPanelText (g, title.toRawUTF8(), titleFont(), titleInk, text.removeFromTop (static_cast<float> (titleHeight)), juce::Justification::centredLeft);
    text.removeFromTop (static_cast<float> (gap));
    for (const auto& line : messageLines())
        theme::drawPanelText (g, line.toRawUTF8(), bodyFont(), bodyInk, text.removeFromTop (static_cast<float> (messageLineHeight)), juce::Justification::centredLeft);

    if (nameField != nullptr && problem.isNotEmpty())
    {
        // Positioned from the field's bounds, inside the 4 + problemHeight strip layoutCard leaves
        // under it.
        const auto field = nameField->getBounds().toFloat();
        theme::drawPanelText (g, problem.toRawUTF8(), theme::panelFont (10.5f, PanelFontWeight::regular, 0.0f), problemInk,
                              { field.getX(), field.getBottom() + 4.0f, field.getWidth(), static_cast<float> (problemHeight) },
                              juce::Justification::centredLeft);
    }
}

bool PresetDialog::keyPressed (const juce::KeyPress& key)
{
    // Consumed even when press refuses it, so the key never reaches the panel behind.
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        press (0);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey && ! buttons.empty())
    {
        // Return on a focused button presses that one; elsewhere the answer.
        const auto focused = std::find_if (buttons.begin(), buttons.end(), [] (const auto& b)
                                           { return b->hasKeyboardFocus (false); });
        // press may still refuse, for instance when the first button is disabled; the key is
        // consumed either way.
        press ((focused != buttons.end() ? *focused : buttons.front())->result);
        return true;
    }
    // Other keys pass on to the parent.
    return false;
}

void PresetDialog::mouseDown (const juce::MouseEvent&)
{
    // A click beside the card does nothing: a question asked stays until it is answered.
}

void PresetDialog::parentHierarchyChanged() { takeFocusIfShowing(); }
void PresetDialog::visibilityChanged() { takeFocusIfShowing(); }

void PresetDialog::takeFocusIfShowing()
{
    // Focus can only be taken once the dialog is on screen, which is why resized,
    // parentHierarchyChanged and visibilityChanged all call this.
    if (! isShowing())
        return;
    // Order of preference: the field, then the primary button, then the dialog itself, so that
    // Escape still reaches keyPressed.
    if (nameField != nullptr)
        nameField->grabKeyboardFocus();
    else if (! buttons.empty())
        buttons.front()->grabKeyboardFocus();
    else
        grabKeyboardFocus();
}

std::unique_ptr<juce::AccessibilityHandler> PresetDialog::createAccessibilityHandler()
{
    // The dialogWindow role describes the card to assistive technology, and setProblem posts its
    // announcements through this handler.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::dialogWindow);
}

} // namespace squalion::ui
