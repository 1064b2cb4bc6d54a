#include "base/checked_file.h"
#include "batch/file_queue.h"
#include "i18n/string_table.h"
#include "ui/main_window.h"
