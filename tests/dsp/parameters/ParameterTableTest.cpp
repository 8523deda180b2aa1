#include "dsp/parameters/ParameterTable.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

// The table's own rules for values a host, a page or a screen reader can hand over, beyond the
// framework's comparisons in the plug-in's suite.

namespace squalion
{
namespace
{
    struct ChoiceCase
    {
        float value;
        int index;
    };

    TEST (ParameterTable, AChoiceIsTheNearestOneForAnyStoredValue)
    {
        const auto& mode = params::table[params::harmonicMode];
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        const ChoiceCase cases[] = {
            { nan, 0 },
            { -inf, 0 },
            { -1.0e30f, 0 },
            { -0.4f, 0 },
            { 0.4f, 0 },
            { 0.6f, 1 },
            { 2.0f, 2 },
            { 3.4f, 3 },
            { 3.6f, 3 },
            { 1.0e9f, 3 },
            { 1.0e19f, 3 },
            { 1.0e30f, 3 },
            { std::numeric_limits<float>::max(), 3 },
            { inf, 3 },
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ (params::choiceIndex (mode, c.value), c.index) << "the choice for a stored " << c.value;
            EXPECT_EQ (params::valueText (mode, c.value), mode.choices[c.index]) << "the text for a stored " << c.value;
            EXPECT_EQ (params::panelText (mode, c.value), mode.choices[c.index]) << "the panel's text for a stored " << c.value;
        }
    }

    struct PanelCase
    {
        params::Index index;
        float value;
        const char* text;
    };

    // A host can set a parameter to NaN through its normalised value; the knob's text for it
    // (shown, and read to screen readers) is what the panel has always shown.
    TEST (ParameterTable, ThePanelsTextOfAValueThatIsNoNumberIsWhatThePanelHasAlwaysShown)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const PanelCase cases[] = {
            { params::mix, nan, "0%" },
            { params::wander, -nan, "0%" },
            { params::mix, 0.355f, "36%" },
            { params::mix, 0.125f, "12%" }, // half to even
            { params::attack, 1.5f, "1.50 s" },
            { params::outputGain, -6.0f, "-6.0 dB" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (params::panelText (params::table[c.index], c.value), c.text) << params::table[c.index].id << " at " << c.value;
    }
} // namespace
} // namespace squalion
