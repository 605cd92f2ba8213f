// The rubber band a tag button is dragged with: it keeps the button's size and tells the TAP view where
// the cursor is at each step.
#pragma once

#include "controls/control_site.h"
#include "cvplatformgui/popups.h"

// Posted to the TAP view's window at each step of a drag: wParam the cursor's screen x, lParam its y.
constexpr UINT WM_BUTTON_TRACKING = WM_APP + 8;

class CBtnRectTracker : public CRectTracker {
public:
    CBtnRectTracker(LPCRECT lpSrcRect, UINT nStyle);

    void AdjustRect(int nHandle, LPRECT lpRect) override;
    void OnChangedRect(const RECT &rectOld) override;

    // The document, set by the creator: the TAP view it holds hears the tracker.
    CvControlSite *m_pDocument = nullptr;
    RECT m_rectStart;
};
