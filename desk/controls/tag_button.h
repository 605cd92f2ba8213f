// The pooled tag button of the tagging panes (the TAP pane, the tag bag, the tag sets and the search
// buttons): it sizes itself to its caption, keeps its node's path as its tip, tells the status bar and the
// focused picture about its node while the mouse is over it, classifies what a click would do into the
// hover-state word, and posts its presses to its pane. It holds no tagging logic: what it reads of the
// document and the TAP view goes through the control site. It lives with the controls, since the search
// pane's expanding button (CExpButton) builds on it.
#pragma once

#include "controls/xbutton_xp.h"
#include "cvplatform/tree_ctrl.h"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

// The button-to-pane protocol: each pane registers these strings (RegisterWindowMessageW) and writes the
// ids into its buttons, which post them with wParam the pool index and lParam 0.
namespace cvtagmsg {
inline constexpr const char16_t *kTapPress = u"5B356445-00F1-4dd3-A2F9-98F4496E8F7C";
inline constexpr const char16_t *kTapRightClick = u"5B356445-00F1-4dd3-A2F9-98F4496E9F7A";
inline constexpr const char16_t *kTapDoubleClick = u"5B356445-00F1-4dd3-A2F9-98F4496E9F7B";
// The tag bag and the search pane's first group of buttons share these.
inline constexpr const char16_t *kBagPress = u"5B356445-00F1-4dd3-A2F9-98F4496E8F7E";
inline constexpr const char16_t *kBagRightClick = u"5B356445-00F1-4dd3-A2F9-98F4496E8F7F";
inline constexpr const char16_t *kBagDoubleClick = u"5B356445-00F1-4dd3-A2F9-98F4496E8F80";
inline constexpr const char16_t *kSetPress = u"5B356445-00F1-4dd3-A2F9-98F4496E8F7B";
inline constexpr const char16_t *kSetRightClick = u"5B356445-00F1-4dd3-A2F9-98F4496E9F7D";
// The search pane's second group of buttons.
inline constexpr const char16_t *kSectionPress = u"5B356445-00F1-4dd3-A2F9-98F4496E8F7G";
inline constexpr const char16_t *kSectionRightClick = u"5B356445-00F1-4dd3-A2F9-98F4496E9F7H";
} // namespace cvtagmsg

// Bits of the hover-state word (CvControlSite::GetHoverState).
namespace cvhover {
constexpr std::uint32_t kTap = 0x1;
constexpr std::uint32_t kKeepSelected = 0x2;
constexpr std::uint32_t kNoDrop = 0x4;
constexpr std::uint32_t kTabDrag = 0x8;
constexpr std::uint32_t kRemove = 0x10;
constexpr std::uint32_t kOpen = 0x40;
constexpr std::uint32_t kValue = 0x80;
constexpr std::uint32_t kNewTag = 0x100;
constexpr std::uint32_t kCapitalize = 0x400;
constexpr std::uint32_t kTabNoDrop = 0x800;
constexpr std::uint32_t kRecapitalize = 0x1000;
} // namespace cvhover

class CTagButton : public CXButtonXP {
public:
    // Which pane owns a button (m_nPaneKind).
    enum { kTapPane = 0, kTagBagPane = 1, kSearchPane = 3 };

    CTagButton();
    ~CTagButton() override;

    // Sizes the button to the caption and shows it; nothing for a null text.
    void SetCaption(LPCWSTR text);
    // Free for the pane to reuse: hidden and out of use.
    void HideAndRelease();
    // The first count characters of the text in the font, on the button's client device context.
    void MeasureText(const QFont *font, LPCWSTR text, int count, SIZE *size);
    // Kind 1 frames the button (a drop onto it), 2 and 3 point at its left and right edge (insertion
    // before or after it); 0 clears the mark. The mark is kept and drawn with the button.
    void DrawDropMark(int kind);
    int GetDropMark() const { return m_nDropMark; }
    // The whole button is one tool whose tip is its caption.
    INT_PTR OnToolHitTest(POINT point, void *pTI) const override;

    // What SetCaption lays a caption out with: the width mode, the nominal width, the button height, the
    // line height of the second font, and the width of a text in font 1 or 2.
    struct CaptionLayout {
        int nMode = 3;
        int nNominalWidth = 40;
        int nButtonHeight = 48;
        int nSecondLineHeight = 0;
        std::function<int(std::u16string_view text, int font)> measure;
    };
    static int CaptionWidth(std::u16string_view caption, const CaptionLayout &layout);

    // The node of the button that the mouse was over last, one for all tag buttons.
    static LPARAM LastHoveredNode() { return s_lastHoveredNode; }

    // --- Messages -------------------------------------------------------------------------------------------
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnLButtonUp(UINT nFlags, POINT point);
    void OnLButtonDblClk(UINT nFlags, POINT point);
    void OnRButtonDown(UINT nFlags, POINT point);
    void OnMouseMove(UINT nFlags, POINT point);
    BOOL OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    LRESULT OnKeyUp(WPARAM wParam, LPARAM lParam);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    // A tag button takes every key, Tab and Enter included, as well as what a push button says.
    UINT OnGetDlgCode();
    BOOL OnEraseBkgnd(void *) { return FALSE; }
    void OnShowWindow(BOOL, UINT) {}
    // A drag of the button ended (WM_BUTTON_DROPPED): the TAP view, which handles the drops, hears of it.
    LRESULT OnDropped(WPARAM wParam, LPARAM lParam);
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    DECLARE_MESSAGE_MAP()

    // The owning pane, which hears the registered messages; not owned.
    CWnd *m_pPane = nullptr;
    // The tip is rebuilt at the next mouse move; panes set it when they change the node.
    BOOL m_bTipStale = FALSE;
    // Shift was down at the last mouse move.
    BOOL m_bShiftSeen = FALSE;
    // Ctrl and Shift (MK_CONTROL, MK_SHIFT) as the click that pressed the button had them, until the pane
    // that handles the posted press takes them: by then a quick click's keys may have been let go.
    std::optional<UINT> TakeClickKeys() { return std::exchange(m_clickKeys, std::nullopt); }
    // A text block (tagged) a pane may hang on the button; freed with it.
    void *m_pOwnedText = nullptr;
    // The node path from the tab's node down to the button's node (a tagged block of item data words), and
    // its length; the button owns it.
    LPARAM *m_path = nullptr;
    int m_nPathLen = 0;
    // Kept for the owning pane's layout.
    int m_paneWords[5] = {0, 0, 1, 0, 0};
    // The item of the button's node in the current file's metadata tree; null when it is not there.
    HTREEITEM m_hFileItem = nullptr;
    // Registered messages posted on a press, a right press and a double click; 0 posts nothing.
    UINT m_nPressMsg = 0;
    UINT m_nRightClickMsg = 0;
    UINT m_nDoubleClickMsg = 0;
    // The width SetCaption worked out; the pane's layout reads it.
    int m_nWidth = 1;
    int m_nPaneKind = kTapPane;
    // The pool slot shows a button.
    BOOL m_bInUse = FALSE;
    // Kept by the search pane: the first word goes with its presses.
    int m_searchWords[2] = {0, 0};
    // The tag bag's source kind; in the TAP and search panes the icon resource the button shows.
    int m_nKind = 0;
    // The last layout rectangle (the tag bag's).
    RECT m_rcLayout{0, 0, 0, 0};
    // The highlight value last worked out for the focused picture.
    int m_nHighlight = -1;

private:
    // What a click would do, as hover-state bits; 0 sets nothing.
    std::uint32_t ClassifyHover(BOOL bShift, BOOL bSummaryTab) const;
    void RebuildTip();
    void ShowStatus();
    // The state block (0 black to 4 red) of an item in the current file's tree.
    static int ItemState(CTreeCtrl *tree, HTREEITEM item);
    // Posts a key to the pane that takes it: arrows to the owning pane, others to the TAP view.
    void PostKey(UINT message, UINT nChar, UINT nRepCnt);

    int m_nDropMark = 0;
    static LPARAM s_lastHoveredNode;
    std::optional<UINT> m_clickKeys;
};

// Releases every pushed button of a pool, from the first up to the first button not in use; the index of
// the last button in use, -1 for none.
template <typename Pool> int ClearPushedButtons(Pool &pool, int count) {
    int last = -1;
    for (int i = 0; i < count; ++i) {
        CTagButton &button = *pool[static_cast<std::size_t>(i)];
        if (!button.m_bInUse)
            break;
        if (button.GetState() != 0) {
            button.SetState(FALSE);
            button.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        }
        last = i;
    }
    return last;
}
