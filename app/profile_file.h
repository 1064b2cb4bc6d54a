#pragma once

#include <string>

#include "settings/app_settings.h"

namespace rk {

// Reads the [CLI] group of the profile file at `path` into `settings`: each key named like an
// advanced option ("--jpg-quality = 95") sets what the option sets. Unknown keys are skipped;
// a file without the group changes nothing. False when the path is empty or the file cannot
// be read as an INI file.
bool ReadProfileFile(const std::string& path, AppSettings& settings);

}  // namespace rk
