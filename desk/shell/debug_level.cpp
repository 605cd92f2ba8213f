// The main program's debug level.
#include "shell/desk_debug_log.h"

std::uint32_t DebugLevel = 0;
