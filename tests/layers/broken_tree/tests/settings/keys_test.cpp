#include "settings/keys.h"

#include "engine/format_registry.h"
#include "tests/support/test_files.h"
