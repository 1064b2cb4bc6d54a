#include "app/window_program.h"
#include "start/program_start.h"
#ifdef RK_WINDOW_FACE
#include "ui/window_face.h"
#endif
