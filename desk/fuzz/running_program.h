// The main program as the desk fuzz targets run it: application, document and main frame, offscreen,
// in a private folder that stands for the user's home (settings, registry, catalogue, run-time folder),
// with every message box and modal dialog answered "cancel" at once. Made on first use, for the life of
// the process.
#pragma once

#include "document/corvanedoc.h"
#include "shell/main_frame.h"

namespace cvfuzz {

struct RunningProgram {
    CCorvaneDoc &doc;
    CMainFrame &frame;
};

RunningProgram &Program();
// Runs what the input posted to the program's windows and waits for the folder scans and thumbstrip
// loads it started.
void DrainEvents();

} // namespace cvfuzz
