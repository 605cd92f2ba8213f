// The TAP Interface pane's view. So far it holds its tab row (filling the pane, with the button window
// below the tabs) and what the tag buttons read of it, and sets its pane's caption; its window also takes
// the button tracker's position reports (CBtnRectTracker). Its commands only record that they ran.
#pragma once

#include "controls/control_site.h"
#include "tagging/whack_tab_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <string>

class CTabView : public CHelpFormView, public CvTapButtonState {
public:
    CTabView() : CHelpFormView(105, "CTabView", &CCorvaneDoc::m_pTabView, kPlaceholderView) {}

    // The caption "<TAP Interface> - <name>" of the TAP pane.
    void SetPaneTitle(const std::u16string &name);

    // Notes in m_bShiftDown whether either Shift key is down; TRUE when either Control key is.
    BOOL ReadModifierKeys();
    // Either Alt key is down.
    static BOOL IsAltDown();
    // The cursor over the pane's buttons and tab row, from the document's hover-state word; they ask
    // through their WM_SETCURSOR's default processing.
    BOOL OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message);
    // The summary tab is the current tab (the tab row holds no tabs yet).
    BOOL IsLastTabCurrent() const { return FALSE; }

    // A press of one of the pane's buttons (its registered message, wParam the pool slot).
    LRESULT OnButtonPressed(WPARAM wParam, LPARAM lParam);
    LRESULT OnButtonRightClick(WPARAM wParam, LPARAM lParam);
    // The pane's buttons post these, registered at the first call and kept for the whole program.
    static UINT ButtonPressMessage();
    static UINT ButtonRightClickMessage();
    static UINT ButtonDoubleClickMessage();
    static UINT s_nPressMsg, s_nRightClickMsg, s_nDoubleClickMsg;

    DECLARE_MESSAGE_MAP()

protected:
    // The tab row fills the pane.
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);

public:
    // The TAP tab row, control 1000 of the pane.
    static constexpr UINT IDC_TABS = 1000;
    CWhackTabCtrl m_tabs;
    // A new tab is being named.
    BOOL m_bGrowingTab = FALSE;
    // Commit requests to pass over (the focus leaving the row while a tab is being made).
    int m_nSkipCommits = 0;

    // The growing button or tab is committed; returns the node it became, null for none. So far nothing
    // grows, so nothing is committed.
    perTreenode *CommitNewButton(int flags) {
        (void)flags;
        Record("CommitNewButton");
        return nullptr;
    }
    // The tab being named is dropped.
    CV_RECORDED_COMMAND(AbandonNewTab)
    // A key released over the pane's tab row or buttons (other than the row's Left and Right).
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
        (void)nChar, (void)nRepCnt, (void)nFlags;
        Record("OnKeyUp");
    }
    // The drop of a dragged tab, posted by the tab row when the drag ends: the move list goes to the drop
    // fields.
    void OnLButtonUp(UINT nFlags, POINT point) {
        (void)nFlags, (void)point;
        Record("OnLButtonUp");
    }

    CV_RECORDED_COMMAND(OnCreateButton)
    CV_RECORDED_COMMAND(OnCreateTab)
    CV_RECORDED_COMMAND(OnCreateButtonTab)
    CV_RECORDED_COMMAND(OnCreateCollection)
    CV_RECORDED_COMMAND(OnPinButton)
    CV_RECORDED_COMMAND(OnGoToFirstTab)
    CV_RECORDED_COMMAND(OnPreviousTab)
    CV_RECORDED_COMMAND(OnNextTab)
    CV_RECORDED_COMMAND(OnGoToSummaryTab)
    CV_RECORDED_COMMAND(OnCommit)
    CV_RECORDED_COMMAND(OnUnpinButton)
    // Builds the pane's tabs and buttons again.
    CV_RECORDED_COMMAND(RefreshPane)
};
