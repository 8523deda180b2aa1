#include "plugin/SavedStateChecks.h"
#include "plugin/StateTestSupport.h"

#include <string>

// What a restore refuses before the framework parses it, and the tidying of what it restored:
// the checks alone at their boundaries, then whole blocks through the processor.

namespace squalion::test
{

TEST (SavedStateChecks, StrictUtf8AcceptsEveryScalarValueAndNothingElse)
{
    const struct
    {
        std::string bytes;
        bool accepted;
        const char* what;
    } cases[] = {
        { "plain ASCII \x7f", true, "one-byte sequences up to U+007F" },
        { "\xc2\x80 \xdf\xbf", true, "two-byte sequences U+0080 and U+07FF" },
        { "\xe0\xa0\x80 \xef\xbf\xbf", true, "three-byte sequences U+0800 and U+FFFF" },
        { "\xed\x9f\xbf \xee\x80\x80", true, "the neighbours of the surrogates, U+D7FF and U+E000" },
        { "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", true, "four-byte sequences U+10000 and U+10FFFF" },
        { "\xc1\xbf", false, "an overlong two-byte form of U+007F" },
        { "\xe0\x9f\xbf", false, "an overlong three-byte form of U+07FF" },
        { "\xf0\x8f\xbf\xbf", false, "an overlong four-byte form of U+FFFF" },
        { "\xed\xa0\x80", false, "a surrogate, U+D800" },
        { "\xed\xbf\xbf", false, "a surrogate, U+DFFF" },
        { "\xf4\x90\x80\x80", false, "beyond Unicode, U+110000" },
        { "\xf8\x88\x80\x80\x80", false, "a five-byte lead" },
        { "\x80", false, "a continuation byte alone" },
        { "\xe2\x82", false, "a sequence cut short by the end" },
        { "\xe2\x28\xa1", false, "a sequence interrupted by ASCII" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (plugin::savedstate::isStrictUtf8 (c.bytes.data(), static_cast<int> (c.bytes.size())), c.accepted) << c.what;
}

TEST (SavedStateChecks, EntitiesMustBePredefinedOrReferenceAScalarValue)
{
    const struct
    {
        const char* text;
        bool accepted;
    } cases[] = {
        { "&amp;&lt;&gt;&quot;&apos;", true },
        { "&#65;&#x41;&#X41;", true },
        { "&#x10FFFF;", true },
        { "&#xD7FF;&#xE000;", true },
        { "&#x110000;", false },
        { "&#xD800;", false },
        { "&#0;", false },
        { "&#;", false },
        { "&#x;", false },
        { "&#65", false },
        { "&", false },
        { "&nbsp;", false },
        { "&#123456789;", false },
        { "no entity at all", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (plugin::savedstate::entitiesAreWellFormed (c.text, static_cast<int> (std::strlen (c.text))), c.accepted) << c.text;
}

TEST (SavedStateChecks, ARepeatedAttributeCountsByItsFirstOccurrenceAndSavesAsRestored)
{
    // A damaged state (found by fuzzing): the first occurrence is what gets restored, and a
    // save must then write that same value and law, not the later duplicate.
    PluginProcessor processor;
    restoreState (processor, wrapXml ("<Squalion additiveMix=\"1\" additiveMix=\"0\">"
                                      "<PARAM id=\"mix\" value=\"0.35\" value=\"0.0\"/>"
                                      "<PARAM id=\"growl\" id=\"wander\" value=\"0.7\"/></Squalion>"));
    EXPECT_NEAR (valueOf (processor, "mix"), 0.35f, 1e-6f);
    EXPECT_NEAR (valueOf (processor, "growl"), 0.7f, 1e-6f);
    EXPECT_FALSE (processor.isCrossfadeMix()) << "additive, as the first occurrence says";

    PluginProcessor second;
    restoreState (second, saveState (processor));
    EXPECT_EQ (allValues (second), allValues (processor)) << "what was restored is what is saved";
    EXPECT_EQ (second.isCrossfadeMix(), processor.isCrossfadeMix());
}

TEST (SavedStateChecks, EveryDamagedStateThatRestoresSavesAsRestored)
{
    // Damaged states the state fuzzer built: whatever a block restores, saving must write
    // that same state, and the saved block must restore it again.
    const auto openElements = [] (int count)
    {
        std::string text = "<Squalion additiveMix=\"1\"><PARAM id=\"mix\" value=\"0.25\"/>";
        for (int i = 0; i < count; ++i)
            text += "<a>";
        return text + "</"; // the parser closes every open element here; a save writes each closing tag
    };
    // The framework's own binary spelling of an attribute: "base64:" before the name, its
    // size and encoding as the value.
    const auto binary = [] (const char* text)
    { return juce::MemoryBlock (text, std::strlen (text)).toBase64Encoding().toStdString(); };
    constexpr float unchanged = 0.8f;
    const struct
    {
        std::string text;
        float mix;
    } cases[] = {
        // A value given twice, once in the binary spelling, which reads as a second "value"
        // (binary data is no number: 0).
        { "<Squalion additiveMix=\"1\"><PARAM id=\"mix\" base64:value=\"" + binary ("0.3") + "\" value=\"0.25\"/></Squalion>", 0.0f },
        { "<Squalion additiveMix=\"1\"><PARAM id=\"mix\" value=\"0.25\" base64:value=\"" + binary ("0.3") + "\"/></Squalion>", 0.25f },
        { "<Squalion base64:additiveMix=\"" + binary ("1") + "\" additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\"/></Squalion>", 0.25f },
        // Saved with the declaration: 13 + 2 x 121 = 255 tags, within the 256 a restore accepts.
        // 122 open elements would be saved as 257, a form that is then refused: refused now.
        { openElements (121), 0.25f },
        { openElements (122), unchanged },
        { openElements (200), unchanged },
        // Characters beyond ASCII in a value are written back as references to the same.
        { "<Squalion additiveMix=\"1\"><PARAM id=\"mix\" value=\"0.25\" note=\"\xe2\x82\xac\xf0\x9f\x8e\xb8\"/></Squalion>", 0.25f },
    };

    for (const auto& c : cases)
    {
        PluginProcessor processor;
        useCrossfadeMixLaw (processor);
        setParameter (processor, plugin::ids::mix, unchanged);
        restoreState (processor, envelope (c.text.c_str()));
        EXPECT_NEAR (valueOf (processor, plugin::ids::mix), c.mix, 1e-6f) << c.text;

        const auto saved = saveState (processor);
        PluginProcessor second;
        restoreState (second, saved);
        EXPECT_EQ (allValues (second), allValues (processor)) << "what was restored is what is saved: " << c.text;
        EXPECT_EQ (second.isCrossfadeMix(), processor.isCrossfadeMix()) << c.text;

        PluginProcessor third;
        restoreState (third, saved);
        restoreState (third, saveState (second));
        EXPECT_EQ (allValues (third), allValues (second)) << "the second save restores the same: " << c.text;
    }
}

TEST (SavedStateChecks, AStateTheFrameworkCannotParseSafelyChangesNothing)
{
    // Our own envelope around text the framework's XML parser would read past the end of
    // (found by the state fuzzer under ASan): a multi-byte sequence cut short, a byte no UTF-8
    // text holds, a character reference cut short or beyond Unicode, an unknown entity.
    // Text that is UTF-8 only to a lenient reader (an overlong form, a surrogate, a code
    // beyond U+10FFFF) would be written back differently by a save (found by the fuzzer).
    const char* broken[] = { "<Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\"/></Squalion>\xd6",
                             "<Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.\xfe\xff\"/></Squalion>",
                             "<Squalion additiveMix=\"0\"><PAR\xc0\xb2 id=\"mix\" value=\"0.25\"/></Squalion>",
                             "<Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\" x=\"\xe0\x80\xbc\"/></Squalion>",
                             "<Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\" x=\"\xed\xa0\x80\"/></Squalion>",
                             "<Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\" x=\"\xf4\x90\x80\x80\"/></Squalion>",
                             "<Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\"/>&#x",
                             "<Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\"/>&#",
                             "<Squalion additiveMix=\"0\"><PARAM id=\"&#109N4juceE;ix\" value=\"0.25\"/></Squalion>",
                             "<Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\" x=\"&#1114112;\"/></Squalion>",
                             "<Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\" x=\"&#xD800;\"/></Squalion>",
                             "<Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\"/>&unknown;</Squalion>",
                             // Markup other than elements: the parser looped forever on processing
                             // instructions inside elements; a document type declares entities.
                             "<?xml version=\"1.0\"?><Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\"/><?xml?></Squalion>",
                             "<?xml version=\"1.0\"?><!DOCTYPE Squalion [<!ENTITY m \"0.25\">]><Squalion additiveMix=\"0\"/>",
                             "<Squalion additiveMix=\"0\"><!-- --><PARAM id=\"mix\" value=\"0.25\"/></Squalion>",
                             "<?xml version=\"1.0\" <Squalion additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.25\"/></Squalion>" };
    for (const char* text : broken)
    {
        PluginProcessor processor;
        editEverything (processor);
        const auto before = allValues (processor);
        restoreState (processor, envelope (text));
        EXPECT_EQ (allValues (processor), before) << text;
        EXPECT_FALSE (processor.isCrossfadeMix()) << "the law is kept too: " << text;
    }

    // Well-formed references and entities are read as usual.
    PluginProcessor processor;
    restoreState (processor, envelope ("\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Squalion additiveMix=\"&#x31;\"><PARAM id=\"m&#105;x\" value=\"&#48;.25\" note=\"&amp;&lt;&gt;&quot;&apos;\"/></Squalion>"));
    EXPECT_NEAR (valueOf (processor, plugin::ids::mix), 0.25f, 1e-6f);
}

TEST (SavedStateChecks, ValueTextsReadAsTheFrameworkReadsNumbersWithoutItsIntegerOverflow)
{
    // The number at the start of the text; none reads as 0; beyond the double range the
    // value is missing (the default) or, for a tiny one, 0. Exponents longer than an int
    // overflowed the framework's own reader (found by the session fuzzer under UBSan).
    constexpr float useDefault = -1.0f;
    const struct
    {
        const char* text;
        float mix;
    } cases[] = { { "0.25", 0.25f },
                  { "  0.25", 0.25f },
                  { "+0.25", 0.25f },
                  { "0.25abc", 0.25f },
                  { "2.5e-1", 0.25f },
                  { "abc", 0.0f },
                  { "", 0.0f },
                  { "1e99999999999999999999", useDefault },
                  { "-1e99999999999999999999", useDefault },
                  { "1e-99999999999999999999", 0.0f },
                  { "nan", useDefault },
                  { "inf", useDefault } };

    for (const auto& c : cases)
    {
        PluginProcessor processor;
        setParameter (processor, plugin::ids::mix, 0.8f);
        restoreState (processor, wrapXml (juce::String ("<Squalion additiveMix=\"1\"><PARAM id=\"mix\" value=\"") + c.text + "\"/></Squalion>"));
        auto* mix = processor.parameters.getParameter (plugin::ids::mix);
        const float expected = c.mix == useDefault ? mix->convertFrom0to1 (mix->getDefaultValue()) : c.mix;
        EXPECT_NEAR (valueOf (processor, plugin::ids::mix), expected, 1e-6f) << "value=\"" << c.text << "\"";
    }

    const struct
    {
        const char* text;
        bool crossfade;
    } laws[] = { { "1", false }, { " 1", false }, { "1.9", false }, { "0", true }, { "2", true }, { "1e99999999999999999999", true }, { "x", true } };
    for (const auto& law : laws)
    {
        PluginProcessor processor;
        restoreState (processor, wrapXml (juce::String ("<Squalion additiveMix=\"") + law.text + "\"><PARAM id=\"mix\" value=\"0.5\"/></Squalion>"));
        EXPECT_EQ (processor.isCrossfadeMix(), law.crossfade) << "additiveMix=\"" << law.text << "\"";
    }
}

TEST (SavedStateChecks, UnreadableBlocksChangeNothing)
{
    PluginProcessor reference;
    const auto good = saveState (reference);
    const auto* goodBytes = static_cast<const char*> (good.getData());

    std::vector<juce::MemoryBlock> bad;
    bad.emplace_back(); // empty
    bad.emplace_back (goodBytes, 8); // header only
    bad.emplace_back (goodBytes, 4); // magic only
    {
        juce::MemoryBlock wrongMagic (good);
        static_cast<char*> (wrongMagic.getData())[0] = 'X';
        bad.push_back (wrongMagic);
    }
    {
        juce::MemoryBlock impossibleLength (good);
        auto* bytes = static_cast<std::uint8_t*> (impossibleLength.getData());
        bytes[4] = bytes[5] = bytes[6] = 0xff;
        bytes[7] = 0xff; // negative as a signed length
        bad.push_back (impossibleLength);
    }
    {
        juce::MemoryBlock zeroLength (good);
        auto* bytes = static_cast<std::uint8_t*> (zeroLength.getData());
        bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0;
        bad.push_back (zeroLength);
    }
    {
        const char text[] = "VC2!\x10\0\0\0this is not xml!!";
        bad.emplace_back (text, sizeof (text));
    }
    bad.push_back (wrapXml ("<OtherPlugin additiveMix=\"0\"><PARAM id=\"mix\" value=\"0.9\"/></OtherPlugin>"));
    bad.emplace_back (std::string (64, '\0').data(), 64);

    for (size_t i = 0; i < bad.size(); ++i)
    {
        PluginProcessor processor;
        editEverything (processor);
        useCrossfadeMixLaw (processor);
        const auto before = allValues (processor);
        restoreState (processor, bad[i]);
        EXPECT_EQ (allValues (processor), before) << "bad block " << i;
        EXPECT_TRUE (processor.isCrossfadeMix()) << "bad block " << i;
    }
}

} // namespace squalion::test
