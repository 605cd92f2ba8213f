// The preview pane's view, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/utf.h"
#include "vocabweb/help_form_view.h"

#include <string>

class CPictureView : public CHelpFormView {
public:
    // Answers of ConfirmLeaveFocus.
    enum { kLeaveCancel = 2, kKeepFocus = 3 };

    CPictureView() : CHelpFormView(114, "CPictureView", &CCorvaneDoc::m_pPictureView) {}
    // Before the focus file is left: asks about pending rotation or crop changes; kKeepFocus when the
    // current file keeps the focus. No changes are pending yet, so the focus may go.
    virtual int ConfirmLeaveFocus(BOOL, BOOL, BOOL) { return 1; }
    // Clears the preview slots, keeping the focus slot when asked.
    virtual void ResetSlots(BOOL) {}
    // A file that the metadata writer could not open: every slot showing it but the focus slot is cleared
    // and hidden and its metadata tree emptied. There are no slots yet.
    virtual void ForgetFileInSlots(const std::u16string &path) {
        Record(("ForgetFileInSlots " + cvplat::Utf16ToUtf8(path)).c_str());
    }
    // The folder of the pictures the preview shows; empty when none.
    virtual std::u16string GetCurrentFolder() const { return {}; }
    CV_RECORDED_COMMAND(ShowDefaultPicture)
    CV_RECORDED_COMMAND(ClearCaption)

    // Set by the main frame when it loses the focus and when a pane is closed or acted upon; the view
    // reads and clears it.
    int m_bFocusFlag = 0;
    // Set by the main frame when a layout is loaded.
    int m_bRelayout = 0;
};
