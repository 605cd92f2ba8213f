// The preview pane's view, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/types.h"

class CPictureView {
public:
    // Answers of ConfirmLeaveFocus.
    enum { kLeaveCancel = 2, kKeepFocus = 3 };

    virtual ~CPictureView() = default;
    // Before the focus file is left: asks about pending rotation or crop changes; kKeepFocus when the
    // current file keeps the focus. No changes are pending yet, so the focus may go.
    virtual int ConfirmLeaveFocus(BOOL, BOOL, BOOL) { return 1; }
    // Clears the preview slots, keeping the focus slot when asked.
    virtual void ResetSlots(BOOL) {}
};
