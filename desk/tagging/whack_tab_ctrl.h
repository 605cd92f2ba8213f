// The TAP pane's tab row. Besides carrying the button window it shows each tab's tip, keeps only Left and
// Right for itself and gives the other keys to the TAP pane, lets the user drag a tab before, after or
// into another tab (with a drop mark, the document's verdict in the status bar and the row scrolling at
// its ends), gives the focus back to the current tab after the pane's navigation, and commits or abandons
// the pane's growing item when it loses the focus.
#pragma once

#include "controls/control_site.h"
#include "tagging/tag_tab_ctrl.h"

class CWhackTabCtrl : public CTagTabCtrl {
public:
    static constexpr int kPaneId = 667;
    // The help context of the TAP pane's page.
    static constexpr DWORD_PTR kHelpId = 0x20000 + kPaneId;
    static constexpr UINT ID_HELP_COMMAND = 1019;

    CWhackTabCtrl();
    ~CWhackTabCtrl() override;

    void PreSubclassWindow() override;
    INT_PTR OnToolHitTest(POINT point, void *pTI) const override;
    // Answers for the TAP pane, which the button window records under the mouse.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The tip of a tab: the tag's tool tip with a line feed, else the tab's label; the summary tab's own
    // text. A heap copy that the caller frees with free; null for no tip.
    LPWSTR GetTabTipText(int index);
    // Selects the current tab (tab 0 when none) as the focused tab and gives the row the keyboard focus.
    void FocusCurrentTab();
    // Finds the drop place of a dragged node at the point and sets the document's drop fields: before,
    // after (the outer quarters of a tab) or into the tab (always with intoOnly). Unless probe is set the
    // drop mark follows and the document evaluates the drop. FALSE where nothing can be dropped.
    BOOL TrackDropTarget(int x, int y, BOOL intoOnly, LPARAM *outNode, BOOL probe);
    // At the row's left end, or near its scroller, scrolls the row by one tab; TRUE when it did.
    BOOL AutoScrollTabs(int x, int y);

    void PaintOverTabs(CDC &dc) override;

    DECLARE_MESSAGE_MAP()

    // The tab pressed last and the tab the last drop tracking found, -1 none.
    int m_nPressedTab = -1;
    int m_nHoverTab = -1;
    // 0 idle, 1 pressed, 2 armed (capturing, no drag yet), 3 dragging a tab, 4 dropped (handed to the
    // pane), 5 refused: this press makes no tab drag (the release that ends it is swallowed by the
    // button it lands on).
    int m_nDragState = 0;
    // The current tab when the last press came.
    int m_nSelAtPress = -1;
    // The drop mark: a bar before or after a tab, or a frame into it; empty when none. It is drawn with
    // the row while shown.
    RECT m_rcDropMark{};
    BOOL m_bDropMarkShown = FALSE;

    // The tab given the focus last by FocusCurrentTab.
    static int s_nFocusedTab;

protected:
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    LRESULT OnKeyUpMessage(WPARAM wParam, LPARAM lParam);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    UINT OnGetDlgCode();
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnLButtonUp(UINT nFlags, POINT point);
    LRESULT OnCaptureChanged(WPARAM wParam, LPARAM lParam);
    void OnKillFocus(CWnd *pNewWnd);
    void OnHelp();

private:
    void SetHoverBits(std::uint32_t set, std::uint32_t clear);
    void ClearDropMark();
};
