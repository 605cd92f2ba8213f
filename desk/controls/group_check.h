// A check box laid over the caption of a group box: ticking it enables the controls inside the group,
// clearing it disables them, and with the hide flag also hides them (and the group box).
#pragma once

#include "cvplatformgui/buttons.h"

class CGroupCheck : public CButton {
public:
    // Takes the group box's place for its caption (the caption is cleared) and updates the group.
    void PlaceOnGroupBox(CWnd *pGroupBox, BOOL bHide);
    // Sets the state, then updates the group.
    void SetCheck(int nCheck);

    void PreSubclassWindow() override;

private:
    void UpdateGroup();

    CWnd *m_pGroupBox = nullptr;
    BOOL m_bHide = FALSE;
};
