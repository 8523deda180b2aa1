/*
 * Tests checkPresetName and presetFileName with two tables. Every accepted name must come back as
 * its own suggestion and become its file name plus ".vstpreset". Every refused name must report a
 * problem holding a given phrase, plus a suggestion that itself passes. Device names are refused
 * only as whole words, in any case and before an extension, so "CONSOLE", "COM0" and "LPT10" pass
 * while "nul" and "LPT9.old" do not.
 */
#include "presets/PresetName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace squalion;

TEST (PresetName, UsableNamesPassAndBecomeTheirFileName)
{
    // A name of exactly maxNameBytes bytes passes here, while one byte more is refused as too long
    // in the second test.
    for (const std::string& name : std::vector<std::string> { "Slow Octave", "Growl 0.6", "a", "Été ♪ – live", "CONSOLE", "COM0", "LPT10", "Nul point", "Mid.dot", std::string (presets::maxNameBytes, 'x') })
    {
        const auto check = presets::checkPresetName (name);
        EXPECT_TRUE (check.ok) << name << ": " << check.problem;
        EXPECT_EQ (check.suggestion, name);
        EXPECT_EQ (presets::presetFileName (name), name + ".vstpreset");
    }
}

TEST (PresetName, EveryHostileNameIsRefusedWithItsReasonAndAUsableSuggestion)
{
    struct Case
    {
        std::string name;
        const char* reason;
        const char* suggestion;
    };
    // The NUL bytes are built with the std::string constructor because a literal would end at the
    // first one. A nullptr suggestion leaves only the reason and the round trip checked.
    const Case cases[] = {
        { "", "empty", "My preset" },
        { "   ", "only spaces", "My preset" },
        { std::string (presets::maxNameBytes + 1, 'x'), "too long", nullptr },
        { std::string (70, 'x') + std::string (45, '\0') + "\xe2\x99\xaa\xe2\x99\xaa", "control character", nullptr },
        { "Lead/Rhythm", "holds /", "Lead-Rhythm" },
        { "back\\slash", "holds \\", "back-slash" },
        { "C:drive", "holds :", "C-drive" },
        { "star*", "holds *", "star-" },
        { "what?", "holds ?", "what-" },
        { "say \"hi\"", "holds \"", "say -hi-" },
        { "<tag>", "holds <", "-tag-" },
        { "a|b", "holds |", "a-b" },
        { "tab\there", "control character", "tab here" },
        { "bell\x07", "control character", "bell" },
        { "../../etc/passwd", "holds /", "-.-etc-passwd" },
        { ".hidden", "starts with a dot", "hidden" },
        { "up..there", "\"..\"", "up.there" },
        { "..", "\"..\"", "My preset" },
        { "Dots.", "ends in a dot", "Dots" },
        { "Space ", "ends in a space", "Space" },
        { "CON", "for a device", "CON preset" },
        { "nul", "for a device", "nul preset" },
        { "com1", "for a device", "com1 preset" },
        { "LPT9.old", "for a device", "LPT9 preset.old" },
        { "aux ", "ends in a space", "aux preset" },
        { "bad \xff byte", "not valid text", "bad byte" },
    };
    for (const auto& c : cases)
    {
        const auto check = presets::checkPresetName (c.name);
        EXPECT_FALSE (check.ok) << c.name;
        EXPECT_NE (check.problem.find (c.reason), std::string::npos) << c.name << ": " << check.problem;
        if (c.suggestion != nullptr)
        {
            EXPECT_EQ (check.suggestion, c.suggestion) << c.name;
        }
        // The suggestion must pass on its own. For "aux ", trimming the space leaves the device
        // name "aux", so the expected suggestion becomes "aux preset".
        const auto suggested = presets::checkPresetName (check.suggestion);
        EXPECT_TRUE (suggested.ok) << "the suggestion for " << c.name << ", " << check.suggestion << ": " << suggested.problem;
    }
}
