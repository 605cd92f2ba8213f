// A view whose whole client area is one extended report list.
#pragma once

#include "controls/list_ctrl_ex.h"
#include "cvplatformgui/wnd.h"

// The control id of the list inside the view.
constexpr UINT kListViewExListId = 1;

class CListViewEx : public CView {
public:
    CListCtrlEx &GetListCtrl() { return m_list; }
    // The list's tips come with the first update, once the list exists.
    void OnInitialUpdate() override;
    // A command with notification code 0 is a column's logical index from the header menu: its
    // visibility is toggled. Every command counts as handled.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    CListCtrlEx m_list;
};
