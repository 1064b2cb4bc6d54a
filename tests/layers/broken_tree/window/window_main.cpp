#include "prefs_ui/preferences_window.h"
#include "start/program_start.h"
#include "ui/window_face.h"
