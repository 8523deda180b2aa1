/*
 * Checks that the --help text and the manual page name the same options, and that the parser
 * accepts each one. manualText strips troff comments, minus escapes and font changes. optionsIn
 * then pulls option words out of plain text as a set. The first test pins that extraction on small
 * samples. The other two compare the help and manual sets with each other and feed the union to
 * parseRenderOptions.
 */
#include "RenderOptions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// The manual page (tools/render/squalion-render.1) and the --help text name the same options,
// and the parser knows every one of them.

namespace squalion::test
{
namespace
{
    using OptionSet = std::set<std::string>;

    // '=' and '.' are not option characters, so "--set=attack=0.8" yields "--set".
    bool isOptionCharacter (juce::juce_wchar c) { return juce::CharacterFunctions::isLetterOrDigit (c) || c == '-'; }

    /** Every word that starts with one or two dashes and a letter: "-o", "--plot-size" (the
        value after '=' and trailing punctuation left out). Words such as "built-in" or
        "-6dB" are not options. */
    OptionSet optionsIn (const juce::String& text)
    {
        OptionSet options;
        // Quotes are break characters and the quote argument is empty, so troff's quoted arguments
        // split into separate words.
        const auto words = juce::StringArray::fromTokens (text, " \t\r\n,;()[]|\"'", "");
        for (const auto& word : words)
        {
            // Examples: "-6dB" has one dash, then '6', and is skipped; a lone "--" has no
            // character after its dashes and is skipped too.
            const int dashes = word.startsWith ("--") ? 2 : word.startsWith ("-") ? 1
                                                                                  : 0;
            if (dashes == 0 || ! juce::CharacterFunctions::isLetter (word[dashes]))
                continue;
            int end = dashes;
            while (end < word.length() && isOptionCharacter (word[end]))
                ++end;
            // A word ending in a dash, such as "-o-", keeps only "-o".
            options.insert (word.substring (0, end).trimCharactersAtEnd ("-").toStdString());
        }
        return options;
    }

    /** The manual's text as a reader sees it: minus signs as dashes, without font changes. */
    juce::String manualText (const juce::String& source)
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (source))
            if (! line.startsWith (".\\\""))
                lines.add (line);
        // \- is troff's minus sign; "\-\-output" becomes "--output".
        auto text = lines.joinIntoString ("\n").replace ("\\-", "-");
        // Without this, "\fB--plot" would not start with a dash and the option would be missed.
        for (const char* font : { "\\fB", "\\fI", "\\fR", "\\fP" })
            text = text.replace (font, "");
        return text;
    }

    juce::String readManual()
    {
        const juce::File page { SQUALION_TEST_RENDER_MANUAL };
        // EXPECT rather than ASSERT, since the helper returns a value; a missing page reads as
        // empty text, and the later comparison then lists every help option as missing.
        EXPECT_TRUE (page.existsAsFile()) << "manual page missing: " << page.getFullPathName();
        return page.loadFileAsString();
    }

    std::string describe (const OptionSet& options)
    {
        std::string s;
        for (const auto& o : options)
            s += (s.empty() ? "" : " ") + o;
        // "(none)" keeps an empty set visible in failure messages.
        return s.empty() ? "(none)" : s;
    }

    struct ExtractionCase
    {
        const char* description;
        juce::String text;
        OptionSet expected;
    };
} // namespace

TEST (RenderManual, OptionWordsAreFoundInHelpAndManualSpellingsAndNothingElse)
{
    const ExtractionCase cases[] = {
        { "help lines with a short and a long spelling and a value", "  -o, --output OUT.wav   the audio\n  --plot-size WxH  size", { "-o", "--output", "--plot-size" } },
        { "an option given with '=' and in a list", "--set=attack=0.8 --list-presets, --version", { "--set", "--list-presets", "--version" } },
        { "hyphenated words, negative numbers and a lone '--' are not options", "built-in 24-bit -6dB -- squalion-render", {} },
        { "manual markup once read as text", manualText (".\\\" --comment\n.BR \\-o \", \" \\-\\-output \" \\fIOUT\\fR\"\n.BI \\-\\-tail \" SECONDS\""), { "-o", "--output", "--tail" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (optionsIn (c.text), c.expected) << c.description << ": found " << describe (optionsIn (c.text));
}

TEST (RenderManual, NamesExactlyTheOptionsOfTheHelpText)
{
    const auto inHelp = optionsIn (render::usageText());
    const auto inManual = optionsIn (manualText (readManual()));
    // Two empty sets would compare equal, so a floor of 15 keeps an extraction that finds nothing
    // from passing.
    ASSERT_GE (inHelp.size(), 15u) << "options found in --help: " << describe (inHelp);

    OptionSet onlyInHelp, onlyInManual;
    for (const auto& o : inHelp)
        if (inManual.count (o) == 0)
            onlyInHelp.insert (o);
    for (const auto& o : inManual)
        if (inHelp.count (o) == 0)
            onlyInManual.insert (o);
    EXPECT_TRUE (onlyInHelp.empty()) << "options in --help but not in the manual page: " << describe (onlyInHelp);
    EXPECT_TRUE (onlyInManual.empty()) << "options in the manual page but not in --help: " << describe (onlyInManual);
}

TEST (RenderManual, EveryDocumentedOptionIsOneTheParserKnows)
{
    auto documented = optionsIn (render::usageText());
    // merge moves every manual option into documented, giving the union of both sources.
    documented.merge (optionsIn (manualText (readManual())));
    for (const auto& option : documented)
    {
        // Each option is parsed alone, so one that needs a value may fail for other reasons; only
        // an "unknown option" error counts as a failure.
        const auto parsed = render::parseRenderOptions ({ juce::String (option) }, juce::File ("/tmp"));
        EXPECT_FALSE (parsed.error.startsWith ("unknown option")) << option << ": " << parsed.error;
    }
}

} // namespace squalion::test
