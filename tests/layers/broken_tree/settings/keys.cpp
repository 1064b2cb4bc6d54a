#include "settings/keys.h"

#include "base/checked_file.h"
#include "engine/format_registry.h"
