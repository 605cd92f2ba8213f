// The base of the dialogs that sit inside the groups of a task panel (the search pane's dialogs, the tag
// property pages): the dialog takes the colour of the group bodies around it, Enter and Escape never
// end it, and it can reach the panel item that hosts it.
#pragma once

#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/drawing.h"

#include <optional>

// Control kinds of a colour request.
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

class CTaskPanelDlg : public CDialog {
public:
    explicit CTaskPanelDlg(CWnd *pParent = nullptr);
    ~CTaskPanelDlg() override;

    // The first item of the panel's group with the id; null without a panel, without such a group or
    // when the group has no item.
    CXTPTaskPanelGroupItem *GetGroupFirstItem(int nGroupId) const;
    // Brings the brush and colour up to date with the body colour of the panel's groups.
    void UpdateBackgroundBrush();
    HBRUSH GetBackgroundBrush() const { return m_brushBackground.GetSafeHandle(); }
    std::optional<COLORREF> GetBackgroundColor() const { return m_clrBackground; }

    void OnOK() override {}
    void OnCancel() override {}

    // The panel that hosts the dialog, set by the owner; never owned.
    CXTPTaskPanel *m_pTaskPanel = nullptr;

    DECLARE_MESSAGE_MAP()

protected:
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(void *pDC);
    void OnPaint();
    // Buttons and statics draw transparently on the background brush; other controls keep their own.
    HBRUSH OnCtlColor(CDC *pDC, CWnd *pWnd, UINT nCtlColor);

private:
    // The platform sends no colour requests: the dialog asks OnCtlColor for each child control itself
    // when its colour changes, and paints what it answers.
    void ApplyControlColors();

    CBrush m_brushBackground;
    std::optional<COLORREF> m_clrBackground;
};
