#pragma once

#include "base/path_join.h"
#include "settings/app_settings.h"
