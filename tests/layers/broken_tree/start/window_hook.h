#pragma once

#include "app/command_line.h"
#include "prefs_ui/preferences_window.h"
