#include "base/checked_file.h"
#include "settings/app_settings.h"
