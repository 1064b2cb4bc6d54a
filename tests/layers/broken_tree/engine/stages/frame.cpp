#include "app/console_output.h"
#include "settings/app_settings.h"
