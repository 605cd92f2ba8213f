// The many-kinds owner-drawn button of the dialogs: plain and hot push buttons, buttons with a drop-down
// arrow or a separate drop-down part, check buttons, check boxes, radio buttons and a hyperlink. Each kind
// may show a bitmap and a caption in five text styles, take the dialog's default-button border and fill
// its face with a vertical gradient.
#pragma once

#include "cvplatformgui/buttons.h"
#include "cvplatformgui/drawing.h"

#include <QFont>

#include <string>

class FooButton : public CButton {
public:
    // Fills a rectangle with a two-colour gradient (GRADIENT_FILL_RECT_V or _H).
    using GradientFillFn = BOOL (*)(CDC *pDC, const RECT &rect, COLORREF from, COLORREF to, ULONG mode);
    // Finds the gradient function when the first button is made; a lookup that finds none (or none at
    // all) leaves the buttons filling in bands. Returns the lookup it replaces.
    using GradientLookup = GradientFillFn (*)();
    static GradientLookup SetGradientLookup(GradientLookup lookup);
    static BOOL HasGradientFill();

    FooButton();
    ~FooButton() override;

    // 0-12 and 0-4; a value out of range clears the flags and stores nothing.
    void SetButtonKind(int nKind);
    void SetTextStyle(int nStyle);
    // For the check kinds (7 to 10). Checking a button of a named group unchecks the group's others.
    void SetCheck(BOOL bChecked);
    BOOL GetCheck() const { return m_bChecked; }
    // Joins the buttons of that name (leaving the group it was in); empty leaves every group.
    void SetGroupName(const std::u16string &name);
    int GetButtonKind() const { return m_nKind; }
    BOOL IsSplitPressed() const { return m_bSplitPressed; }
    BOOL IsDefaultButton() const { return m_bDefaultButton; }

    void FillGradient(CDC *pDC, const RECT &rect, COLORREF from, COLORREF to, BOOL bVertical);

    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    BOOL OnEraseBkgnd(void *pDC);
    void OnKillFocus(CWnd *pNewWnd);
    void OnSetFocus(CWnd *pOldWnd);
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnLButtonUp(UINT nFlags, POINT point);
    void OnMouseMove(UINT nFlags, POINT point);
    BOOL OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message);
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

    // Set by the creator.
    UINT m_nBitmapId = 0;
    COLORREF m_crText;
    // 0 no focus mark, 1 focus rectangle, 2 also the default-button border.
    int m_nFocusStyle = 1;
    COLORREF m_crTransparent = RGB(255, 0, 255);
    BYTE m_bGradient = 0;

private:
    void HitDropDown(POINT point);
    BOOL IsPressedOffset(UINT itemState) const;
    void DrawFrame(CDC *pDC, const RECT &item, UINT itemState);
    void DrawPushFrame(CDC *pDC, const RECT &item, UINT itemState);
    void DrawHotFrame(CDC *pDC, const RECT &item, UINT itemState);
    void DrawSplitPart(CDC *pDC, const RECT &item);
    // Each returns where the text starts after it.
    int DrawBitmap(CDC *pDC, const RECT &item, UINT itemState);
    int DrawCheckBox(CDC *pDC, const RECT &item, int textStart, UINT itemState);
    void DrawArrow(CDC *pDC, const RECT &item, UINT itemState);
    void DrawText(CDC *pDC, const RECT &item, int textStart, UINT itemState);
    void DrawFocus(CDC *pDC, const RECT &item, UINT itemState);
    void DrawDefaultFrame(CDC *pDC, const RECT &item, UINT itemState);

    int m_nKind = 1;
    int m_nTextStyle = 2;
    BOOL m_bHoverTracked = FALSE;
    BYTE m_bCentered = 1;
    BYTE m_bMultiLine = 0;
    BYTE m_bChecked = 0;
    BYTE m_bTextShown = 1;
    BYTE m_bDropDown = 0;
    BYTE m_bSplit = 0;
    BYTE m_bSplitPressed = 0;
    BYTE m_bFlat = 0;
    BYTE m_bHot = 0;
    BYTE m_bHyperlink = 0;
    BYTE m_bOwnFont = 0;
    QFont m_OwnFont;
    BYTE m_bDefaultButton = 0;
    std::u16string m_sGroupName;
};
