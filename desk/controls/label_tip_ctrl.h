// The label tip: a tip window laid exactly over a list cell whose text does not fit, in the list's font,
// shown at once and never taking the mouse. The list decides when it shows and what it says; the tip
// decides where it stands.
#pragma once

#include "cvplatformgui/wnd.h"

#include <string>

class CListCtrlEx;

class CLabelTipCtrl : public CWnd {
public:
    explicit CLabelTipCtrl(CListCtrlEx *pOwner) : m_pOwner(pOwner) {}
    BOOL Create(CWnd *pParentWnd);
    void UpdateTipText(const std::u16string &text);
    std::u16string GetTipText() const { return m_text; }
    // Shows the tip (placed over the owner's tip cell) or hides it.
    void Activate(BOOL bActivate);
    BOOL IsActive() const { return m_bActive; }
    int SetMaxTipWidth(int iWidth);
    // Moves the tip over the owner's tip cell, or keeps the last position while the owner sorts or has
    // no tip cell.
    void Reposition();

    // How far a tip of this height is raised above a cell so that it stays centred on it.
    static int VerticalOffset(int tipHeight, const RECT &cell);
    int GetVerticalOffset() const { return m_nVertOffset; }
    // Left and right margins now in force.
    int GetHorizontalMargin() const;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    CListCtrlEx *m_pOwner;
    RECT m_rcMargin{2, 1, 2, 1};
    int m_nVertOffset = 0;
    BYTE m_bMarginWidened = 0;
    int m_x = -1;
    int m_y = -1;
    BOOL m_bActive = FALSE;
    int m_nMaxWidth = 400;
    std::u16string m_text;
};
