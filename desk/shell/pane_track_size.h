// The smallest size a docking pane can be dragged to, set with the previous pair handed back.
#pragma once

#include "cvplatformgui/wnd.h"

class CXTPDockingPane;

// Stores the pane's minimum tracking size (0 for no limit) and returns the previous pair through
// previous, when given. Nothing happens for a null pane.
void SetPaneMinTrackSize(CXTPDockingPane *pane, SIZE *previous, int width, int height);
