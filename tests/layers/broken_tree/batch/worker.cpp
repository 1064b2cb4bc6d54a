#include "app/process.h"
#include "base/checked_file.h"
#include "engine/pipeline.h"
#include "i18n/string_table.h"
