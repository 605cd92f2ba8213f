// The Library pane's view, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/types.h"

class CFolderView {
public:
    virtual ~CFolderView() = default;
    // Deselects every folder of the library list (with their tree items when asked).
    virtual void ClearSelection(BOOL) {}
    // Clears the episode tree's selection and its remembered item.
    virtual void ResetTreeSelection() {}
};
