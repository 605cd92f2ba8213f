// The extended report list: a platform list view with the column and item bookkeeping of CListBase.
// Its cells are always asked of it (the view holds the callback marker), so hidden columns keep their
// data and the owner sees only its own item data.
#pragma once

#include "controls/control_site.h"
#include "controls/list_base.h"
#include "cvplatformgui/controls.h"

#include <memory>
#include <string>

class CToolTipCtrl;
class CLabelTipCtrl;
class QPoint;

// The pane identifier that lets the thumbstrip scroll itself under the wheel.
constexpr int kThumbStripScrollPane = 1573;

// The rows of a list that owns them.
struct CvOwnedListRows {
    CListCtrl m_ownRows;
};

class CListCtrlEx : private CvOwnedListRows, public CListCtrlView, public CListBase {
public:
    CListCtrlEx();
    ~CListCtrlEx() override;

    // Creates the tips, as the window is attached.
    void PreSubclassWindow() override;
    BOOL InitLabelTip();

    // --- Columns (logical indices) ---------------------------------------------------------------------
    using CListBase::GetColumnCount;
    int InsertColumn(int nCol, const LVCOLUMNW *pColumn);
    int InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    BOOL DeleteColumn(int nCol);
    BOOL GetColumn(int nCol, LVCOLUMNW *pColumn) const;
    BOOL SetColumn(int nCol, const LVCOLUMNW *pColumn);
    int GetColumnWidth(int nCol) const;
    BOOL SetColumnWidth(int nCol, int cx);
    BOOL GetColumnOrderArray(int *piArray, int iCount = -1) const;
    BOOL SetColumnOrderArray(int iCount, const int *piArray);

    // --- Items ---------------------------------------------------------------------------------------
    int InsertItem(const LVITEMW *pItem);
    int InsertItem(int nItem, LPCWSTR lpszItem);
    int InsertItem(int nItem, LPCWSTR lpszItem, int nImage);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    int GetItemCount() const { return List().GetItemCount(); }
    BOOL GetItem(LVITEMW *pItem) const;
    BOOL SetItem(const LVITEMW *pItem);
    std::u16string GetItemText(int nItem, int nSubItem) const;
    // Copies into the buffer (truncating) and returns the length copied.
    int GetItemText(int nItem, int nSubItem, LPWSTR lpszText, int nLen) const;
    BOOL SetItemText(int nItem, int nSubItem, LPCWSTR lpszText);
    DWORD_PTR GetItemData(int nItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR dwData);
    UINT GetItemState(int nItem, UINT nMask) const { return List().GetItemState(nItem, nMask); }
    BOOL SetItemState(int nItem, UINT nState, UINT nMask) { return List().SetItemState(nItem, nState, nMask); }
    int GetNextItem(int nItem, int nFlags) const { return List().GetNextItem(nItem, nFlags); }
    int FindItem(const LVFINDINFOW *pFindInfo, int nStart = -1) const;
    int FindItemByData(DWORD_PTR dwData) const;
    BOOL SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData);

    // --- Style and colours -------------------------------------------------------------------------
    DWORD GetExtendedStyle() const { return m_dwExtendedStyle; }
    // Returns the previous owner's style; the tips and hot tracking are the list's own.
    DWORD SetExtendedStyle(DWORD dwNewStyle);
    BOOL SetBkColor(COLORREF cr);
    BOOL SetTextBkColor(COLORREF cr);
    // The small images that icons of the label column (and of sub-items) come from.
    void SetImageList(CImageList *pImageList);
    CImageList *GetSmallImages() const { return m_pSmallImages; }

    // --- Geometry and hit tests (viewport coordinates) -----------------------------------------------
    BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const;
    BOOL GetSubItemRect(int iItem, int iSubItem, int nArea, LPRECT lpRect) const;
    int SubItemHitTest(LVHITTESTINFO *pInfo) const;
    int HitTest(LVHITTESTINFO *pInfo) const { return SubItemHitTest(pInfo); }
    // The part of the cell's label rectangle that its text takes.
    BOOL GetLabelRect(int nItem, int nSubItem, LPRECT lpRect) const;
    // The width of a text in the list's font.
    int GetStringWidth(const std::u16string &text) const;

    // --- Overridables ----------------------------------------------------------------------------------
    // The information tip's text for a cell (bLabelTip set asks to show it as a label tip) or an item.
    virtual std::u16string GetToolTip(int nItem, int nSubItem, UINT nFlags, BOOL &bLabelTip);
    virtual std::u16string GetToolTip(int nItem);
    // The thumbstrip passes the wheel to its parent unless its pane is under the mouse.
    virtual BOOL IsThumbStrip() const { return FALSE; }

    CLabelTipCtrl *GetLabelTip() const { return m_pLabelTip.get(); }
    CToolTipCtrl *GetInfoTip() const { return m_pToolTip.get(); }
    // The document whose pane-under-the-mouse the wheel reads; none: the list scrolls itself.
    CvControlSite *m_pDocument = nullptr;

    // Hands the row's check to every selected row (space and the check box's click).
    void ToggleCheckOf(int nItem) { ToggleCheck(nItem); }

    // Input, as the host widget and its viewport report it (list_ctrl_ex_input.cpp). HandleKeyDown is
    // true when the key is taken.
    bool HandleKeyDown(UINT nChar);
    void OnKeyUp(UINT nChar);
    void OnMouseMove(UINT nFlags, POINT point);
    LRESULT OnMouseLeave(WPARAM, LPARAM);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);
    // TRUE when the press was on a check box and is taken.
    BOOL OnCheckPress(POINT point);
    void OnSetFocus(CWnd *pOldWnd);
    void OnKillFocus(CWnd *pNewWnd);
    // Sizes the label column and column 0 by their texts, the others automatically.
    void SizeColumnsToTexts();
    void OnDividerDoubleClick(int nCol);
    void CtlRedrawList() { CtlRedraw(); }
    int LabelColumnTextWidth(int nCol) const;

    // Painting helpers (list_ctrl_ex_draw.cpp).
    struct CellParts {
        RECT bounds{};
        RECT state{};
        RECT icon{};
        RECT label{};
        bool hasState = false;
        bool hasIcon = false;
    };
    bool GetCellParts(int nItem, int nCol, CellParts &parts) const;
    // The image of a cell (asking the owner for I_IMAGECALLBACK), or -1.
    int CellImage(int nItem, int nCol) const;
    void ShowHeaderMenu(const QPoint &global);
    // Fills the sort column's strip of the viewport with the tint, under the cells.
    void PaintTintStrip();

    // Set while the list itself moves, adds or removes header sections, so that the header's notices
    // are not taken for the user's.
    bool m_bHeaderSync = false;

    DECLARE_MESSAGE_MAP()

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
    BOOL OnColumnClick(NMHDR *pNMHDR, LRESULT *pResult);
    BOOL OnGetDispInfo(NMHDR *pNMHDR, LRESULT *pResult);
    int CtlGetColumnWidth(int nCol) const override;
    void CtlSetColumnWidth(int nCol, int cx) override;
    void CtlShowColumn(int nCol, bool bShow) override;
    void CtlSetOrder(const std::vector<int> &order) override;
    void CtlUpdateSortArrow() override;
    void CtlRedraw() override;

private:
    void ForgetHover();
    void UpdateTips(const LVHITTESTINFO &hit, POINT point);
    LPARAM RecordOf(int nItem) const { return static_cast<LPARAM>(List().GetItemData(nItem)); }

    CImageList *m_pSmallImages = nullptr;
    std::unique_ptr<CToolTipCtrl> m_pToolTip;
    std::unique_ptr<CLabelTipCtrl> m_pLabelTip;
    PFNLVCOMPARE m_pfnCompare = nullptr;
    DWORD_PTR m_sortData = 0;
    BYTE m_bTrackingLeave = 0;
    BYTE m_bCheckTopmost = 0;
    static int CompareRecords(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
};
