/*
 * Checks the byte layout of a saved state, that a save-restore round trip reproduces every
 * parameter and the mix law exactly, and what a partial or unusual state does on restore. Every
 * test goes through saveState, restoreState and wrapXml from the support header. Values are
 * compared as vectors in plugin::ids::all order, so position i always means the same parameter.
 * The mix law travels as the root's additiveMix attribute, which a save writes on a copy of the
 * state tree only.
 */
#include "plugin/StateTestSupport.h"

namespace squalion::test
{

TEST (StatePersistence, AFreshInstanceSavesTheDefaultsAndTheAdditiveLaw)
{
    PluginProcessor processor;
    const auto block = saveState (processor);

    // The header is eight bytes (four magic bytes, then a four-byte length) and a zero byte
    // follows the text, so a size above 9 proves there is at least one character of text.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    EXPECT_EQ (bytes[0], 'V');
    EXPECT_EQ (bytes[1], 'C');
    EXPECT_EQ (bytes[2], '2');
    EXPECT_EQ (bytes[3], '!');
    // The length is read little-endian from bytes 4 to 7: for example, bytes 0x2A, 0x01, 0, 0 give
    // 0x12A, which is 298.
    const std::uint32_t length = static_cast<std::uint32_t> (bytes[4]) | static_cast<std::uint32_t> (bytes[5]) << 8
                                 | static_cast<std::uint32_t> (bytes[6]) << 16 | static_cast<std::uint32_t> (bytes[7]) << 24;
    // The field counts the text alone: the total size minus the eight header bytes and the one
    // trailing zero.
    EXPECT_EQ (length, block.getSize() - 9) << "length field";
    EXPECT_EQ (bytes[block.getSize() - 1], 0) << "terminating zero";

    // Exactly length bytes are taken from just after the header, so the trailing zero is not part
    // of the text.
    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), length);
    EXPECT_TRUE (text.startsWith ("<?xml")) << "standard XML declaration";
    EXPECT_FALSE (text.containsChar ('\n')) << "a single line";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Squalion"));
    EXPECT_EQ (xml->getStringAttribute ("additiveMix"), "1");
    // There is one PARAM child per parameter, which is the same as the eleven defaults checked
    // below.
    EXPECT_EQ (xml->getNumChildElements(), 11);

    // The defaults are in plugin::ids::all order, so defaults[i] belongs to ids::all[i].
    const float defaults[] = { 0.5f, 0.6f, 1.5f, 1.2f, 0.0f, 0.5f, 0.0f, -40.0f, 0.5f, 0.35f, 0.35f };
    for (size_t i = 0; i < 11; ++i)
    {
        // Children are found by their id attribute rather than by position, so the order of the
        // PARAM elements does not matter to this check.
        auto* param = xml->getChildByAttribute ("id", plugin::ids::all[i]);
        ASSERT_NE (param, nullptr) << plugin::ids::all[i];
        EXPECT_TRUE (param->hasTagName ("PARAM"));
        EXPECT_NEAR (param->getDoubleAttribute ("value"), static_cast<double> (defaults[i]), 1e-6) << plugin::ids::all[i];
    }
}

TEST (StatePersistence, SaveAndRestoreReproduceEveryValueAndTheMixLawExactly)
{
    // Each mix law gets a full round trip, so both values of additiveMix are written and read
    // back.
    for (const bool crossfade : { false, true })
    {
        PluginProcessor source;
        editEverything (source);
        if (crossfade)
            useCrossfadeMixLaw (source);
        const auto block = saveState (source);

        PluginProcessor target;
        restoreState (target, block);
        // The vectors are compared with exact float equality, so restoring must give back the same
        // bits, not just nearby values.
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
    // Only the text "1" selects the additive law. A missing attribute, "0", "2" and "-1" all give
    // the cross-fade law.
    const LawCase cases[] = { { nullptr, true }, { "1", false }, { "0", true }, { "2", true }, { "-1", true } };

    for (const auto& c : cases)
    {
        PluginProcessor processor;
        juce::String xml = "<Squalion";
        if (c.attribute != nullptr)
            xml << " additiveMix=\"" << c.attribute << "\"";
        // Every case also carries mix=0.3, which shows that the parameters are restored whatever
        // the law attribute says.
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

    // The unknown id is passed over without failing the restore and without touching anything
    // else.
    restoreState (processor, wrapXml ("<Squalion additiveMix=\"1\"><PARAM id=\"growl\" value=\"0.5\"/>"
                                      "<PARAM id=\"no_such_parameter\" value=\"3\"/></Squalion>"));
    auto after = allValues (processor);
    // Position 9 in ids::all order is growl, the only parameter this state names.
    EXPECT_NEAR (after[9], 0.5f, 1e-6f) << "growl restored";
    // The pre-restore value is copied back, so the whole-vector comparison then checks every other
    // parameter.
    after[9] = before[9];
    EXPECT_EQ (after, before) << "every other parameter kept its value";
}

TEST (StatePersistence, AParamWithoutValueRestoresTheDefault)
{
    PluginProcessor processor;
    editEverything (processor);
    restoreState (processor, wrapXml ("<Squalion additiveMix=\"1\"><PARAM id=\"attack\"/></Squalion>"));
    // A PARAM with no value attribute resets attack to its default of 1.5 (defaults[2] above), not
    // to the 3.37 that editEverything set.
    EXPECT_NEAR (valueOf (processor, "attack"), 1.5f, 1e-6f);
    // 0.42 is the value editEverything gave to release, which this state does not name.
    EXPECT_NEAR (valueOf (processor, "release"), 0.42f, 1e-6f) << "untouched";
}

TEST (StatePersistence, RestoringKeepsTheCurrentProgram)
{
    PluginProcessor processor;
    processor.setCurrentProgram (3);
    PluginProcessor other;
    restoreState (processor, saveState (other));
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    // The defaults restored from the other instance win over the values of program 3, even though
    // the program index stays at 3.
    EXPECT_NEAR (valueOf (processor, "feedback_amount"), 0.5f, 1e-6f) << "the restored default, not the program's value";
}

TEST (StatePersistence, SavingDoesNotChangeTheLiveState)
{
    PluginProcessor processor;
    saveState (processor);
    // The live tree never gains the attribute: getStateInformation adds additiveMix only to the
    // copy it serializes.
    EXPECT_FALSE (processor.parameters.state.hasProperty ("additiveMix")) << "the property is set on the copy only";
}

} // namespace squalion::test
