#pragma once

#include "start/window_hook.h"
