// A static control that hands the keys pressed while it has the focus to the document, so that typing
// in a pane without a text field reaches the tagging pane.
#pragma once

#include "controls/control_site.h"
#include "cvplatformgui/wnd.h"

class CCharRedirector : public CWnd {
public:
    // A static text control (as a dialog template would make it).
    BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    void PreSubclassWindow() override;

    // The document, where keys go; none at first, set by the owner.
    CvControlSite *m_pDocument = nullptr;

    DECLARE_MESSAGE_MAP()

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
};
