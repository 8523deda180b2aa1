#include "plugin/ProcessorHarness.h"

#include <cstring>

namespace squalion::test
{
namespace
{
    juce::MemoryBlock saveState (PluginProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restoreState (PluginProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    juce::MemoryBlock wrapXml (const juce::String& xmlText)
    {
        auto xml = juce::parseXML (xmlText);
        juce::MemoryBlock block;
        if (xml != nullptr)
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }

    float valueOf (PluginProcessor& processor, const char* identifier)
    {
        return realValue (processor, identifier);
    }

    std::vector<float> allValues (PluginProcessor& processor)
    {
        std::vector<float> values;
        for (auto* identifier : plugin::ids::all)
            values.push_back (valueOf (processor, identifier));
        return values;
    }

    /** Text in the framework's envelope, byte for byte: "VC2!", its length with the NUL, the
        text and the NUL. */
    juce::MemoryBlock envelope (const char* text)
    {
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto length = static_cast<std::uint32_t> (std::strlen (text) + 1);
        const std::uint8_t lengthBytes[] = { static_cast<std::uint8_t> (length), static_cast<std::uint8_t> (length >> 8), 0, 0 };
        block.append (lengthBytes, 4);
        block.append (text, length);
        return block;
    }

    /** Moves every parameter and the mix law away from the defaults. */
    void editEverything (PluginProcessor& processor)
    {
        const float edited[] = { 0.73f, 0.21f, 3.37f, 0.42f, 2.0f, 0.87f, -7.3f, -52.5f, 0.11f, 0.99f, 0.02f };
        for (size_t i = 0; i < 11; ++i)
            setParameter (processor, plugin::ids::all[i], edited[i]);
    }
} // namespace

TEST (StatePersistence, AFreshInstanceSavesTheDefaultsAndTheAdditiveLaw)
{
    PluginProcessor processor;
    const auto block = saveState (processor);

    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    EXPECT_EQ (bytes[0], 'V');
    EXPECT_EQ (bytes[1], 'C');
    EXPECT_EQ (bytes[2], '2');
    EXPECT_EQ (bytes[3], '!');
    const std::uint32_t length = static_cast<std::uint32_t> (bytes[4]) | static_cast<std::uint32_t> (bytes[5]) << 8
                                 | static_cast<std::uint32_t> (bytes[6]) << 16 | static_cast<std::uint32_t> (bytes[7]) << 24;
    EXPECT_EQ (length, block.getSize() - 9) << "length field";
    EXPECT_EQ (bytes[block.getSize() - 1], 0) << "terminating zero";

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), length);
    EXPECT_TRUE (text.startsWith ("<?xml")) << "standard XML declaration";
    EXPECT_FALSE (text.containsChar ('\n')) << "a single line";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Squalion"));
    EXPECT_EQ (xml->getStringAttribute ("additiveMix"), "1");
    EXPECT_EQ (xml->getNumChildElements(), 11);

    const float defaults[] = { 0.5f, 0.6f, 1.5f, 1.2f, 0.0f, 0.5f, 0.0f, -40.0f, 0.5f, 0.35f, 0.35f };
    for (size_t i = 0; i < 11; ++i)
    {
        auto* param = xml->getChildByAttribute ("id", plugin::ids::all[i]);
        ASSERT_NE (param, nullptr) << plugin::ids::all[i];
        EXPECT_TRUE (param->hasTagName ("PARAM"));
        EXPECT_NEAR (param->getDoubleAttribute ("value"), static_cast<double> (defaults[i]), 1e-6) << plugin::ids::all[i];
    }
}

TEST (StatePersistence, SaveAndRestoreReproduceEveryValueAndTheMixLawExactly)
{
    for (const bool crossfade : { false, true })
    {
        PluginProcessor source;
        editEverything (source);
        if (crossfade)
            useCrossfadeMixLaw (source);
        const auto block = saveState (source);

        PluginProcessor target;
        restoreState (target, block);
        EXPECT_EQ (allValues (target), allValues (source)) << (crossfade ? "cross-fade law" : "additive law");
        EXPECT_EQ (target.isCrossfadeMix(), crossfade);

        // A second round trip gives the same bytes.
        const auto again = saveState (target);
        EXPECT_EQ (again, block);
    }
}

TEST (StatePersistence, TheMixLawFollowsTheAdditiveMixProperty)
{
    struct LawCase
    {
        const char* attribute; // nullptr: no property
        bool crossfade;
    };
    const LawCase cases[] = { { nullptr, true }, { "1", false }, { "0", true }, { "2", true }, { "-1", true } };

    for (const auto& c : cases)
    {
        PluginProcessor processor;
        juce::String xml = "<Squalion";
        if (c.attribute != nullptr)
            xml << " additiveMix=\"" << c.attribute << "\"";
        xml << "><PARAM id=\"mix\" value=\"0.3\"/></Squalion>";
        restoreState (processor, wrapXml (xml));
        EXPECT_EQ (processor.isCrossfadeMix(), c.crossfade) << (c.attribute != nullptr ? c.attribute : "missing");
        EXPECT_NEAR (valueOf (processor, "mix"), 0.3f, 1e-6f);
    }
}

TEST (StatePersistence, APartialStateChangesOnlyTheListedParameters)
{
    PluginProcessor processor;
    editEverything (processor);
    const auto before = allValues (processor);

    restoreState (processor, wrapXml ("<Squalion additiveMix=\"1\"><PARAM id=\"growl\" value=\"0.5\"/>"
                                      "<PARAM id=\"no_such_parameter\" value=\"3\"/></Squalion>"));
    auto after = allValues (processor);
    EXPECT_NEAR (after[9], 0.5f, 1e-6f) << "growl restored";
    after[9] = before[9];
    EXPECT_EQ (after, before) << "every other parameter kept its value";
}

TEST (StatePersistence, ARepeatedAttributeCountsByItsFirstOccurrenceAndSavesAsRestored)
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

TEST (StatePersistence, EveryDamagedStateThatRestoresSavesAsRestored)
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

TEST (StatePersistence, AStateTheFrameworkCannotParseSafelyChangesNothing)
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

TEST (StatePersistence, ValueTextsReadAsTheFrameworkReadsNumbersWithoutItsIntegerOverflow)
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

TEST (StatePersistence, AParamWithoutValueRestoresTheDefault)
{
    PluginProcessor processor;
    editEverything (processor);
    restoreState (processor, wrapXml ("<Squalion additiveMix=\"1\"><PARAM id=\"attack\"/></Squalion>"));
    EXPECT_NEAR (valueOf (processor, "attack"), 1.5f, 1e-6f);
    EXPECT_NEAR (valueOf (processor, "release"), 0.42f, 1e-6f) << "untouched";
}

TEST (StatePersistence, UnreadableBlocksChangeNothing)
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

TEST (StatePersistence, RestoringKeepsTheCurrentProgram)
{
    PluginProcessor processor;
    processor.setCurrentProgram (3);
    PluginProcessor other;
    restoreState (processor, saveState (other));
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_NEAR (valueOf (processor, "feedback_amount"), 0.5f, 1e-6f) << "the restored default, not the program's value";
}

TEST (StatePersistence, SavingDoesNotChangeTheLiveState)
{
    PluginProcessor processor;
    saveState (processor);
    EXPECT_FALSE (processor.parameters.state.hasProperty ("additiveMix")) << "the property is set on the copy only";
}

} // namespace squalion::test
