#pragma once

#include <cstddef>
#include <string>

namespace squalion::presets
{

/** A preset's name becomes its file's name, so it has to be one on every system a preset may
    travel to: at most this many bytes of UTF-8 (the file systems' 255-byte names, less the
    extension and the temporary name a save writes first). */
inline constexpr std::size_t maxNameBytes = 200;

/** Whether a name can be a preset's, and if not, why and what would do. */
struct NameCheck
{
    bool ok = false;
    std::string problem; // one sentence for the user, without a full stop; empty when ok
    std::string suggestion; // a usable name close to the one given; the name itself when ok
};

/** Refuses names that are empty or only spaces, too long, not UTF-8, or hold / \ : * ? " < > |,
    a control character or "..", that start with a dot (a hidden file) or end in a dot or a
    space, or that Windows reserves for
    devices (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case and with any
    extension). A name that passes is its file's name with ".vstpreset" after it, and can never
    name a path outside the preset folder. */
NameCheck checkPresetName (const std::string& name);

/** The file name of a preset with a name that passed checkPresetName. */
std::string presetFileName (const std::string& name);

} // namespace squalion::presets
