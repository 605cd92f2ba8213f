// The bookkeeping of the extended report lists: logical columns that can be hidden and shown again with
// their data, the owner's item data and the cell copies behind every row, the signed sort column, the
// tint of the sort column, the saved column state and the label geometry. It knows no window: the list
// that mixes it in (CListCtrlEx) carries each change to its view through the hooks below.
#pragma once

#include "cvplatformgui/controls.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class CToolTipCtrl;
class CLabelTipCtrl;

class CListBase {
public:
    // One per logical column, in logical order.
    struct COLUMN_DATA {
        BYTE m_bValid = 1;
        BYTE m_bHideable = 0;
        BYTE m_bVisible = 1;
        // The width while hidden.
        int m_nWidth = 0;
        // The logical display position, hidden columns included.
        int m_nOrder = 0;
        // The description as inserted; its text lives in m_strText.
        LVCOLUMNW m_lvc;
        std::u16string m_strText;
    };

    // A cell's stored copy: what the owner last set (image, indent, text or the callback marker).
    struct CELL_DATA {
        UINT mask = 0;
        int iImage = 0;
        int iIndent = 0;
        std::u16string text;
        bool IsCallback() const { return text == LPSTR_TEXTCALLBACKW; }
    };

    // One per row; the view's item data of the row points to it. Slot 0 is the item itself.
    struct ITEM_DATA {
        LPARAM m_lParam = 0;
        std::vector<std::unique_ptr<CELL_DATA>> m_apLvItem;
    };

    // The saved column state of the application profile.
    struct ColumnState {
        int nSortColumn = 0;
        struct Column {
            BYTE bVisible = 1;
            int nWidth = 0;
            int nOrder = 0;
        };
        std::vector<Column> columns;
    };

    CListBase();
    virtual ~CListBase();
    CListBase(const CListBase &) = delete;
    CListBase &operator=(const CListBase &) = delete;

    // --- Public operations ----------------------------------------------------------------------------
    void SetSortArrow(BOOL bShow, int nSortColumn = 0);
    void SetSortColumn(int nSortColumn);
    int GetSortColumn() const { return m_nSortColumn; }
    void TintSortColumn(BOOL bOn, int nSortColumn = 0);
    BOOL SetLeftmostColumnLabel(BOOL bOn);
    BOOL GetLeftmostColumnLabel() const { return m_bLeftmostLabel; }
    // Whether the header menu may hide and show the column again.
    void SetColumnHideable(int nCol, BOOL bHideable);
    void ShowColumn(int nCol, BOOL bShow);
    BOOL LoadColumnState(std::u16string_view section, std::u16string_view entry);
    // Applies a saved state (the layout LoadColumnState reads); FALSE where the value must be refused.
    BOOL ApplyColumnState(std::span<const BYTE> value);

    // --- Columns --------------------------------------------------------------------------------------
    int GetColumnCount() const { return static_cast<int>(m_aColumnData.size()); }
    const COLUMN_DATA *Column(int nCol) const;
    bool IsDisplayed(int nCol) const;
    // The index the view's header gives the column among the displayed ones, or -1 when hidden.
    int DisplayIndex(int nCol) const;
    // The logical column at a display index, or -1.
    int LogicalIndex(int nDisplay) const;
    // The displayed column with the smallest order, or -1.
    int LeftmostColumn() const;
    // The column that carries icon and label: 0, or with the leftmost-label option the leftmost one.
    int LabelColumn() const;
    // Columns by order: result[position] is a logical index.
    std::vector<int> OrderArray() const;
    // After the user dragged a column: the orders as the header now shows them.
    void TakeOrders(const std::vector<int> &orders);
    // After a click on the column's heading: the sort column the click makes.
    int SortColumnAfterClick(int nCol) const;

    // --- Items ----------------------------------------------------------------------------------------
    static LPARAM OwnerData(LPARAM record) { return record ? Record(record)->m_lParam : 0; }
    static ITEM_DATA *Record(LPARAM record) { return reinterpret_cast<ITEM_DATA *>(record); }
    // A cell's stored copy, or null.
    static const CELL_DATA *Cell(LPARAM record, int nCol);

    // --- Pure rules -----------------------------------------------------------------------------------
    static COLORREF ComputeTint(COLORREF background);
    // FALSE for a value that is not 8 + 9 × count bytes; the fields otherwise, unchecked.
    static bool ParseColumnState(std::span<const BYTE> value, ColumnState &state);
    // Insets of a cell's text: left, right.
    int LeftTextInset(int nCol) const;
    int RightTextInset(int nCol) const;
    // The part of the label rectangle that a text of the given width takes, by the column's alignment.
    static RECT LabelTextRect(const RECT &label, int textWidth, int leftInset, int rightInset, int format);
    // A label tip is needed when the text and its insets do not fit the label rectangle.
    static bool NeedsLabelTip(int textWidth, int leftInset, int rightInset, const RECT &label);

    // Members that the owning pane sets directly and the painting reads.
    BOOL m_bPerCellTips = FALSE;
    DWORD m_dwExtendedStyle = 0;
    COLORREF m_crBackground = RGB(255, 255, 255);
    // Behind the items' texts; CLR_DEFAULT: the background colour.
    COLORREF m_crTextBackground = CLR_DEFAULT;

    // --- State shared with the painting, the mouse and the label tip ---------------------------------
    BOOL m_bTipsActive = TRUE;
    int m_nTipItem = -1;
    int m_nTipSubItem = -1;
    UINT m_nTipFlags = 0;
    BOOL m_bLabelTipShown = FALSE;
    int m_nHotItem = -1;
    BYTE m_bControlKeyDown = 0;
    std::u16string m_strInfoTip;
    std::u16string m_strLabelTip;
    BYTE m_bInfoTips = 0;
    BYTE m_bLabelTips = 0;
    BOOL m_bTintSortColumn = FALSE;
    COLORREF m_crTint = RGB(255, 255, 255);
    BOOL m_bSortArrow = FALSE;
    int m_nFirstColumnFormat = LVCFMT_LEFT;
    // Bits per pixel of the display; tinting needs at least 9.
    int m_nDisplayDepth = 32;

protected:
    // Column bookkeeping of the column messages; each returns what the message returns.
    int AddColumn(int nCol, const LVCOLUMNW &column);
    BOOL RemoveColumn(int nCol);
    BOOL ReadColumn(int nCol, LVCOLUMNW &column) const;
    // Takes format, image, text and order of a changed description; FALSE for no such column.
    BOOL UpdateColumn(int nCol, const LVCOLUMNW &column);
    void SetSavedWidth(int nCol, int cx);
    // Makes the orders a permutation again and hands them to the view.
    void ApplyOrders();

    // A new record for an inserted item (slot 0 a copy of the item), owned here until FreeItem.
    LPARAM NewItem(const LVITEMW &item);
    void FreeItem(LPARAM record);
    void FreeAllItems();
    // Creates or updates the stored copy of a cell from an LVITEMW's image, indent and text.
    static void StoreCell(LPARAM record, const LVITEMW &item);

    // Hooks: how the mixing-in list carries a change to its view.
    virtual int CtlGetColumnWidth(int nCol) const = 0;
    virtual void CtlSetColumnWidth(int nCol, int cx) = 0;
    virtual void CtlShowColumn(int nCol, bool bShow) = 0;
    virtual void CtlSetOrder(const std::vector<int> &order) = 0;
    virtual void CtlUpdateSortArrow() = 0;
    virtual void CtlRedraw() = 0;

    std::vector<std::unique_ptr<COLUMN_DATA>> m_aColumnData;
    int m_nHideableColumns = 0;
    int m_nSortColumn = 0;
    BOOL m_bLeftmostLabel = FALSE;
    std::unordered_map<const ITEM_DATA *, std::unique_ptr<ITEM_DATA>> m_items;
};
