/*
 * Runs describeStateProblem over a table of blocks: an empty answer means accepted, otherwise the
 * answer must hold the case's phrase. The cases show what passes: enveloped text that fits its
 * length, is valid UTF-8, has the root Squalion with or without an XML declaration, and carries no
 * comment, processing instruction or entity.
 */
#include "PresetTestSupport.h"

#include "presets/StateText.h"

#include <gtest/gtest.h>

using namespace squalion;

TEST (StateText, OnlyAnEnvelopedSqualionStateOfCleanTextPasses)
{
    struct Case
    {
        const char* what;
        presets::Bytes block;
        const char* problem; // empty: accepted
    };
    auto wrongLength = test::squalionState();
    // Bytes 4 to 7 are the length, low byte first. Setting 0xff and 0x7f makes it nonzero but far
    // beyond the block, so the reason is "cut short" rather than the "impossible length" given for
    // zero.
    wrongLength[4] = 0xff;
    wrongLength[7] = 0x7f;
    const Case cases[] = {
        { "our state", test::squalionState(), "" },
        { "a root without the declaration", test::stateBlock ("<Squalion additiveMix=\"1\"/>"), "" },
        { "nothing", {}, "no Squalion state" },
        { "eight bytes", { 'V', 'C', '2', '!', 1, 0, 0, 0 }, "no Squalion state" },
        { "a zero length", []
          { auto b = test::squalionState(); b[4] = b[5] = b[6] = b[7] = 0; return b; }(),
          "impossible length" },
        { "a length beyond the block", wrongLength, "cut short" },
        { "an overlong UTF-8 form", test::stateBlock ("<Squalion a=\"\xc0\xaf\"/>"), "not UTF-8" },
        { "an entity of our choosing", test::stateBlock ("<Squalion a=\"&foo;\"/>"), "markup" },
        { "a processing instruction", test::stateBlock ("<Squalion><?x y?></Squalion>"), "markup" },
        { "another root", test::stateBlock ("<Squalio/>"), "not a Squalion state" },
        { "a comment", test::stateBlock ("<!-- --><Squalion/>"), "markup" },
    };
    for (const auto& c : cases)
    {
        const auto problem = presets::describeStateProblem (c.block.data(), c.block.size());
        // An empty phrase demands an exactly empty answer, not merely one that contains "".
        if (std::string (c.problem).empty())
        {
            EXPECT_EQ (problem, "") << c.what;
        }
        else
        {
            EXPECT_NE (problem.find (c.problem), std::string::npos) << c.what << ": " << problem;
        }
    }
}
