#include "ui/screenshot_mode.h"

#include "batch/file_queue.h"
