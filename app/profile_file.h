#pragma once

#include <string>
#include <utility>
#include <vector>

#include "settings/app_settings.h"

namespace rk {

// What reading a profile found besides the settings: whether it asks for strict reading (the
// key "--strict"), and the keys of its [CLI] group that name no option, in file order.
struct ProfileNotes {
  bool strict = false;
  std::vector<std::string> unknownKeys;
};

// Reads the [CLI] group of the profile file at `path` into `settings`: each key named like an
// advanced option ("--jpg-quality = 95") sets what the option sets. Unknown keys are skipped
// (and listed in `notes` when given); a file without the group changes nothing. False when the
// path is empty or the file cannot be read as an INI file.
bool ReadProfileFile(const std::string& path, AppSettings& settings, ProfileNotes* notes = nullptr);

// The options of `settings` that differ from the console defaults, as a profile's [CLI] group
// would write them: the key in lower case with its "--" and the value text (a word, a number
// or a text; "1" for a flag), in the order of the option table. Replaying them in a profile
// gives the same settings.
std::vector<std::pair<std::string, std::string>> OptionsInForce(const AppSettings& settings);

}  // namespace rk
