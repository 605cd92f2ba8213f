// The main program's statements in the debug log: category "CVGUI", written only when the program's
// debug level reaches the statement's level (1, 2, 3, 32 or 48). Use as a statement:
//     CVGUI_DEBUG(3) << "Opened " << path << std::endl;
#pragma once

#include "cvstore/debug_log.h"

#include <cstdint>

// The program's debug level: the setting DebugLevel once start-up has read it, 0 until then.
extern std::uint32_t DebugLevel;

#define CVGUI_DEBUG(level)                                                                                             \
    if (DebugLevel < static_cast<std::uint32_t>(level)) {                                                              \
    } else                                                                                                             \
        basic_debuglog_stream(u"CVGUI", __FILE__, __LINE__).stream()
