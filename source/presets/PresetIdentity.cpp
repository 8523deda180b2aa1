/*
 * Builds this plug-in's identity for preset files, turning its manufacturer and plug-in codes into
 * the 32-digit hex class ID that files carry.
 */
#include "PresetIdentity.h"

#include <cstdint>
#include <cstdio>

namespace squalion::presets
{
namespace
{
    std::uint32_t fourCharacterCode (const std::string& code)
    {
        std::uint32_t value = 0;
        // The first character goes in the top byte; a short code is padded with spaces and
        // anything past four characters is ignored.
        for (size_t i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char> (i < code.size() ? code[i] : ' ');
        return value;
    }
} // namespace

std::string processorClassId (const std::string& manufacturerCode, const std::string& pluginCode)
{
    // The framework's VST3 client gives the processor component these four words.
    const std::uint32_t words[] = { 0xABCDEF01u, 0x9182FAEBu, fourCharacterCode (manufacturerCode), fourCharacterCode (pluginCode) };
    std::string text;
    for (const auto word : words)
    {
        char digits[9] = {};
        // %08X keeps leading zeros, so each word adds exactly eight upper-case digits.
        std::snprintf (digits, sizeof (digits), "%08X", static_cast<unsigned> (word));
        text += digits;
    }
    return text;
}

const PresetIdentity& squalionIdentity()
{
    static const PresetIdentity identity { SQUALION_VENDOR, SQUALION_PRODUCT, SQUALION_VERSION, SQUALION_CATEGORY,
                                           processorClassId (SQUALION_MANUFACTURER_CODE, SQUALION_PLUGIN_CODE) };
    return identity;
}

} // namespace squalion::presets
