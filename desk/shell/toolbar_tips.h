// Tool tips of command-bar controls from the message catalogue, keyed by the form, the command id and
// the control's caption; the key's node remembers the control.
#pragma once

#include "cvplatform/types.h"

#include <string>

class QAction;

// "Messages/Toolbars/Tooltips/<form>/Number_<id>/<name>", the name being the caption or, without one,
// the current tool tip.
std::string ToolbarTipKey(const char *form, UINT id, const QAction &action);
// Sets the action's tool tip from the catalogue and marks the key's node record with the command id
// and the action.
void ApplyToolbarTip(const char *form, UINT id, QAction &action);
