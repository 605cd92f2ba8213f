// The program's owner-drawn push button: drawn through the theme or in the classic look with a light
// gradient, with an optional icon, a tool tip and an optional toggle. As a tag button (with the owner
// document set and an index of 0 or more) it also carries the capitalisation gesture, the hover cell,
// dragging to a new place and the mark of the prefix typed into the TAP view, all through the document's
// control site.
#pragma once

#include "controls/control_site.h"
#include "controls/odd_button.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/theme.h"

#include <QFont>

class CBtnRectTracker;

// Tree item data that points to a node record: non-zero with the three low bits clear (the others are
// tagged values and markers).
inline bool IsNodeRecord(LPARAM itemData) {
    return itemData != 0 && (itemData & 7) == 0;
}

// Sent by a tag button to itself when a drag ended in a new place: wParam the index, lParam the cursor's
// screen position (see CXButtonXP::PointParam).
constexpr UINT WM_BUTTON_DROPPED = WM_APP + 7;

class CXButtonXP : public COddButton {
public:
    CXButtonXP();
    ~CXButtonXP() override;

    // The button owns the icon from here on. Alignment 1: left of the caption, 2: right of it.
    void SetIcon(HICON hIcon, int nAlign = 1);
    // FALSE, with the icon unchanged, when there is no such icon resource.
    BOOL SetIconResource(WORD nID, int nAlign = 1);
    void SetToggleState(BOOL bToggled);
    BOOL GetToggleState() const { return m_bToggled; }
    BOOL HasMatchMark() const { return m_bMatchMark; }
    // Where the mouse was over the button at its latest move (see m_dXTenth), which a press keeps.
    double GetPressRatioX() const { return m_dXTenth; }
    double GetPressRatioY() const { return m_dYTenth; }
    // A right press came during the left press now ending.
    BOOL IsRightPressed() const { return m_bRightPressed; }
    // Plain text; nothing when text is null.
    void SetTooltipText(const std::u16string *text, BOOL bActivate = TRUE);
    void UpdateTooltipRect(const RECT *rect, BOOL bActivate = TRUE);
    // Marks the caption's prefix that the TAP view's typed text matches and takes the focus; returns the
    // window that had it.
    CWnd *FocusWithMatch();
    void CancelTracking();
    BOOL IsThemed();

    void OnMouseMove(UINT nFlags, POINT point);
    void OnKillFocus(CWnd *pNewWnd);
    BOOL OnEraseBkgnd(void *) { return FALSE; }
    LRESULT OnMouseLeave(WPARAM, LPARAM);

    // COddButton's, with the mouse followed also while no button is held, for the hover.
    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG *pMsg) override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    // Fills the rectangle with 255 bands from one colour towards the other (the last band one step
    // short of it), top to bottom when vertical.
    static void FillGradient(CDC *pDC, const RECT &rect, COLORREF from, COLORREF to, BOOL bVertical);
    // A screen point as two 32-bit integers in one message parameter (x low, y high), and back.
    static LPARAM PointParam(POINT pt);
    static POINT PointFromParam(LPARAM lParam);

    DECLARE_MESSAGE_MAP()

    // Set by the creator; the tag panes set the document.
    CvControlSite *m_pDocument = nullptr;
    int m_nIndex = -1;
    // The tag's tree item data (IsNodeRecord tells a node record); the tag buttons' node.
    LPARAM m_nodeData = 0;
    BOOL m_bIsToggle = FALSE;
    BOOL m_bToolbarLook = FALSE;
    const QFont *m_pPressedFont = nullptr;
    BOOL m_bPressedFontSwitch = FALSE;
    BOOL m_bDragEnabled = FALSE;
    BOOL m_bEnableTheming = TRUE;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // A left press is under way on the button.
    BOOL m_bLeftDown = FALSE;
    // A right press came during a left press.
    BOOL m_bRightPressed = FALSE;
    BOOL m_bToggled = FALSE;
    // The mouse is over the button (and inside its parent).
    BOOL m_bHover = FALSE;
    // Where the mouse was over the button at its latest move, in tenths of its width (from the left) and
    // height (from the bottom), 0 to 1.
    double m_dXTenth = 0.0;
    double m_dYTenth = 0.0;

private:
    void EnsureTooltip();
    void Capitalize(double xTenth);
    // The mouse left the button (or its parent): what a press held over it turns into.
    void LeaveButton(UINT nFlags, POINT point, POINT screen, const RECT &button, const RECT &parent);
    void Drag(POINT point, POINT screen, const RECT &button, const RECT &parent);
    void DrawPushFrame(CDC *pDC, const RECT &item, BOOL bPressed, UINT itemState);
    void DrawInnerFocus(CDC *pDC, const RECT &item, int left, int right, UINT itemState);
    void PrepareImageRect(BOOL bHasCaption, const RECT &item, RECT &text, BOOL bPressed, BOOL bThemed, RECT &icon);
    void DrawIcon(CDC *pDC, BOOL bHasCaption, const RECT &item, RECT &text, BOOL bPressed, BOOL bThemed,
                  BOOL bDisabled);
    void DrawCaption(CDC *pDC, const RECT &item, RECT text, UINT format, BOOL bPressed, BOOL bThemed, BOOL bDisabled);
    // What the TAP view keeps for the buttons; null without a document or a TAP view.
    const CvTapButtonState *TapState() const;

    BOOL m_bMatchMark = FALSE;
    BOOL m_bFirstDraw = TRUE;
    HTHEME m_hTheme = nullptr;
    HICON m_hIcon = nullptr;
    // The resource the icon came from (0 for an icon given as it is): the same one again changes nothing.
    WORD m_nIconResource = 0;
    int m_nIconWidth = 32;
    int m_nIconHeight = 32;
    int m_nIconAlign = 1;
    CToolTipCtrl m_ToolTip;
    POINT m_ptDragStart;
    CBtnRectTracker *m_pTracker = nullptr;
};
