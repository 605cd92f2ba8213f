// The TAP view's button layout: the in-use buttons of the current tab in rows, left to right, inside the
// tab row's scrolling button window.
#include "controls/tag_button.h"
#include "tagging/tabview.h"

#include <algorithm>

namespace {

// The margin around the buttons, the gap between them and the room a row keeps free at its right end.
constexpr int kMargin = 5;
// The gap lies both between neighbours in a row and between one row and the next.
constexpr int kGap = 2;
constexpr int kRowEndRoom = 20;

} // namespace

// With bMove false nothing is touched and only the size is worked out. content runs along as the
// rectangle of the latest button and ends with the total height in its bottom. Buttons up to index
// firstNew are moved but not shown, so -1 shows every in-use button.
void CTabView::PlaceButtons(BOOL bMove, int firstNew, RECT &content, const RECT &area) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    const int h = doc ? doc->m_nButtonHeight : 48;
    content = RECT{0, kMargin, 0, h + kMargin};
    bool first = true;
    for (int i = 0; i < m_nButtonCount; ++i) {
        CTagButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        if (!button.m_bInUse) {
            if (bMove)
                button.ShowWindow(SW_HIDE);
            continue;
        }
        const int w = button.m_nWidth;
        if (first) {
            content.left = kMargin;
            content.right = w + kMargin;
            first = false;
        } else if (content.right + w + kGap * 3 <= area.right - kRowEndRoom) {
            // The fit test asks for three gaps though one is placed: after a button ending at 105,
            // a width of 80 needs 105 + 80 + 6 = 191 to be at most the pane's width less 20, and
            // the button then spans 107 to 187.
            content.left = content.right + kGap;
            content.right = content.left + w;
        } else {
            content.top = content.bottom + kGap;
            content.bottom = content.top + h;
            content.left = kMargin;
            content.right = w + kMargin;
        }
        if (bMove) {
            button.m_rcLayout = content;
            button.MoveWindow(content.left, content.top, w, h, FALSE);
            if (i > firstNew)
                button.ShowWindow(SW_RESTORE);
            button.UpdateTooltipRect(&content);
        }
    }
    // Never less than the visible height, so that a few buttons still fill the area.
    content.bottom = std::max(content.bottom + kMargin, static_cast<LONG>(area.bottom));
}

// A scrollPos of 0 goes to the top, a positive one to that position, and a negative one leaves the
// scroll alone.
void CTabView::LayoutButtons(int firstNew, int scrollPos) {
    m_tabs.CreateButtonArea();
    CScrollWnd *area = m_tabs.m_pButtonArea;
    if (!area)
        return;
    if (scrollPos == 0)
        area->GetScrollArea().ScrollToOrigin(FALSE, TRUE);
    else if (scrollPos > 0)
        area->GetScrollArea().OnVScroll(CScrollArea::kScrollToPosition, scrollPos, nullptr);

    RECT pane{};
    GetClientRect(&pane);
    // An empty pane gives no width to wrap by, so the buttons and the content height stay as they
    // were.
    if (pane.right <= 0 || pane.bottom <= 0)
        return;
    m_tabs.MoveWindow(0, 0, pane.right, pane.bottom, FALSE);
    const int visible = m_tabs.LayoutButtonArea(pane.right, pane.bottom);

    RECT content{};
    PlaceButtons(TRUE, firstNew, content, RECT{0, 0, pane.right, visible});
    m_nContentHeight = content.bottom;
    m_tabs.SetButtonAreaHeight(pane.right, std::max(static_cast<int>(content.bottom), visible));
}

void CTabView::RelayoutButtons(BOOL bKeepScroll, int firstNew) {
    if (!m_tabs.GetSafeHwnd())
        return;
    // Read before the layout and set again after it, once the area has its new height.
    const int pos = bKeepScroll && m_tabs.m_pButtonArea ? m_tabs.m_pButtonArea->GetScrollArea().GetScrollPosY() : 0;
    LayoutButtons(firstNew, bKeepScroll ? -1 : 0);
    if (bKeepScroll && pos > 0)
        m_tabs.m_pButtonArea->GetScrollArea().OnVScroll(CScrollArea::kScrollToPosition, pos, nullptr);
}

LRESULT CTabView::OnRelayout(WPARAM wParam, LPARAM) {
    RelayoutButtons(wParam != 0, -1);
    return 1;
}
