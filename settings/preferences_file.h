#pragma once

#include <span>
#include <string>

#include "settings/app_settings.h"

namespace rk {

// Fills `settings` from the preferences file at `path`, groups and keys matched without regard
// to letter case; keys the file lacks take their load defaults (the window defaults with the
// window at 100, 100). A file that cannot be read gives the window defaults. Values written by
// older layouts are migrated. Returns true when the file was read.
bool LoadPreferences(AppSettings& settings, const std::string& path);

// Writes the whole preferences file anew: UTF-8 with a byte-order mark, CR LF line ends, the
// groups and keys in their fixed order. The input load options written are those of the
// program's one input family, tga: none. Fails silently apart from returning false; an
// existing file is replaced only once the new one is complete.
bool SavePreferences(const AppSettings& settings, const std::string& path);

// As above, writing the input load options of `inputFamilies` in that order (dds, gif, ico,
// psd, raw, tiff have options; other families none).
bool SavePreferences(const AppSettings& settings, const std::string& path,
                     std::span<const std::string> inputFamilies);

}  // namespace rk
