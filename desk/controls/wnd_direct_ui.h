// A grouped item list in the manner of an explorer task bar: captioned groups that collapse and expand,
// each holding lines of link-like text items with an optional small picture. Groups stand in one column
// or side by side; a vertical scroll bar shows when the content is taller than the window. The metadata
// and statistics panes fill one.
#pragma once

#include "controls/control_site.h"
#include "cvplatformgui/controls.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/theme.h"
#include "cvplatformgui/wnd.h"

#include <memory>
#include <string>
#include <vector>

class CWndDirectUI;
class QScrollBar;
struct CvTreeItem_;
struct perTreenode;

// Moves each of red, green and blue towards 255 by the fraction t; t of 0 or less, or above 1, leaves the
// colour as it is.
COLORREF LightenColor(COLORREF clr, double t);

// One line of a group. The mouse operations answer TRUE when the window should repaint.
class CDirectUIItem {
public:
    enum : int { kHot = 0x1, kDisabled = 0x4 };

    CDirectUIItem(std::u16string caption, std::u16string tipText, UINT toolId, int itemData, UINT commandId,
                  int linkId);
    // Takes its tool out of the owner's tooltip.
    virtual ~CDirectUIItem();
    CDirectUIItem(const CDirectUIItem &) = delete;
    CDirectUIItem &operator=(const CDirectUIItem &) = delete;

    virtual HCURSOR GetCursor();
    // Posts the command to the main window.
    virtual BOOL OnButtonUp(int x, int y, int reserved, int scrollPos);
    virtual BOOL OnButtonDown(int x, int y, int reserved, int scrollPos);
    virtual BOOL OnMouseLeave(int x, int y, int reserved, int scrollPos);
    virtual BOOL OnMouseEnter(int x, int y, int reserved, int scrollPos);
    // FALSE when the item already is in that state.
    virtual BOOL Enable(BOOL bEnable);
    // The picture of the item's command among the tool bar's buttons, -1 when the bar has none.
    virtual void UpdateImage(const std::vector<UINT> &toolbarCommands);
    // Never for a disabled item; else whether the point (content coordinates) lies on the drawn text.
    virtual BOOL HitTest(POINT point) const;
    virtual void Draw(CDC &dc, const RECT &rc, CImageList *images, int style, HTHEME theme, int scrollPos,
                      CWndDirectUI *owner);
    virtual int GetHeight(CDC &dc, int style, HTHEME theme);
    virtual std::u16string GetText() const { return m_strCaption; }
    // Forgets the cached height.
    virtual void SetText(const std::u16string &text);
    virtual void SetTipText(const std::u16string &text) { m_strTipText = text; }
    virtual std::u16string GetTipText() const { return m_strTipText; }

    BOOL IsHot() const { return (m_nFlags & kHot) != 0; }
    BOOL IsEnabled() const { return (m_nFlags & kDisabled) == 0; }
    // What a tip shows: the tip text, or the caption when there is none.
    const std::u16string &GetShownTip() const { return m_strTipText.empty() ? m_strCaption : m_strTipText; }

    int m_nFlags = 0;
    std::u16string m_strCaption;
    std::u16string m_strTipText;
    int m_nImage = -1;
    UINT m_nCommandId;
    UINT m_nToolId;
    int m_nLinkId;
    int m_nItemData;
    int m_nHeight = -1;
    // Where the text was last drawn, in content coordinates (client coordinates plus the scroll position).
    RECT m_rcItem;
    CWndDirectUI *m_pOwner = nullptr;
    bool m_bToolAdded = false;

private:
    HCURSOR m_hLinkCursor;
};

// An item that stands for a keyword of a metadata tree: its node record and its item in the tree (either
// may be null), the keyword's plain path and, for a subregion's tag, the region number (-1 otherwise).
class CDirectUINodeItem : public CDirectUIItem {
public:
    CDirectUINodeItem(std::u16string caption, perTreenode *node, CvTreeItem_ *treeItem, UINT commandId)
        : CDirectUIItem(std::move(caption), std::u16string(), 0, 0, commandId, -1), m_pNode(node),
          m_hTreeItem(treeItem) {}

    perTreenode *m_pNode;
    CvTreeItem_ *m_hTreeItem;
    std::u16string m_strPlainPath;
    int m_nRegion = -1;
};

class CDirectUIGroup {
public:
    enum : int { kExpanderHot = 0x1 };

    CDirectUIGroup(CImageList *images, std::u16string caption, const int *style);
    virtual ~CDirectUIGroup();
    CDirectUIGroup(const CDirectUIGroup &) = delete;
    CDirectUIGroup &operator=(const CDirectUIGroup &) = delete;

    // The item at the index, null when out of range.
    CDirectUIItem *GetItem(int index) const;
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    void AddItem(std::unique_ptr<CDirectUIItem> item);
    BOOL RemoveItem(CDirectUIItem *item);
    void RemoveAllItems();
    // The header height, plus the items' heights while expanded; only while a layout is pending.
    void Layout(CDC &dc, HTHEME theme);
    void Draw(CDC &dc, const RECT &rc, HTHEME theme, int scrollPos, CWndDirectUI *owner);
    // The first enabled item under the point (content coordinates); none while collapsed.
    CDirectUIItem *HitTest(POINT point) const;
    // The header's height in the style (the themed header is taller).
    int HeaderHeight(HTHEME theme) const;

    CImageList *m_pImages;
    std::u16string m_strCaption;
    int m_nHeight = 0;
    int m_nFlags = 0;
    // The header band from the group's left edge to the expander's right edge, as last drawn.
    RECT m_rcExpander;
    std::vector<std::unique_ptr<CDirectUIItem>> m_items;
    const int *m_pStyle;
    BOOL m_bCollapsed = FALSE;
    BOOL m_bNeedsLayout = TRUE;

private:
    void DrawThemed(CDC &dc, const RECT &rc, HTHEME theme, RECT &items);
    void DrawRounded(CDC &dc, const RECT &rc, RECT &items);
    void DrawFramed(CDC &dc, const RECT &rc, RECT &items);
    void DrawPlain(CDC &dc, const RECT &rc, RECT &items);
};

class CWndDirectUI : public CWnd {
public:
    CWndDirectUI();
    ~CWndDirectUI() override;

    // Appends a group and returns its index.
    int AddGroup(LPCWSTR caption);
    BOOL RemoveGroup(int index);
    BOOL SetGroupCaption(int index, LPCWSTR caption);
    // Null for a negative or too large index.
    CDirectUIGroup *GetGroup(int index) const;
    int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
    void RemoveAllGroups();
    // The window owns the item; FALSE (the item deleted) when there is no such group.
    BOOL AddItem(int group, std::unique_ptr<CDirectUIItem> item);
    BOOL AddItem(int group, LPCWSTR caption, LPCWSTR tipText, UINT toolId, int itemData, UINT commandId, int linkId);
    BOOL AddItem(int group, LPCWSTR caption, LPCWSTR tipText, UINT toolId, int itemData, UINT commandId);
    BOOL AddItem(int group, LPCWSTR caption, UINT toolId, int itemData, UINT commandId);
    BOOL AddItem(int group, LPCWSTR caption, UINT commandId);
    // Appends an item for a keyword; the item added, null when there is no such group.
    CDirectUINodeItem *AddItemToGroup(int group, LPCWSTR text, perTreenode *node, CvTreeItem_ *treeItem,
                                      UINT commandId);
    // The item last right-clicked, while it is still in the window; null otherwise.
    CDirectUIItem *GetCurrentItem() const { return m_pCurrentItem; }
    // The same when it stands for a keyword.
    CDirectUINodeItem *GetCurrentNodeItem() const { return dynamic_cast<CDirectUINodeItem *>(GetCurrentItem()); }
    // Styles 0 to 4: 4 is themed, 2 never collapses; 3 framed; 0 and 1 hand-drawn.
    BOOL SetStyle(int style);
    int GetDisplayStyle() const { return m_nStyle; }
    // 1 stacks the groups in one column; any other value places them side by side.
    BOOL SetColumnCount(int columns);
    int GetColumnCount() const { return m_nColumns; }
    // Pictures for the items from a tool bar's buttons (bitmapId -1) or from a bitmap strip of pictures
    // imageWidth wide, the mask colour transparent; FALSE when the bitmap does not exist, or with bitmapId
    // -1 when the tool bar does not. Items take their picture by the tool bar's commands when it exists.
    BOOL LoadImages(UINT toolbarId, int bitmapId, UINT flags, COLORREF mask, int imageWidth);
    void ClearHotItem();
    void DeleteItemTip(UINT toolId);
    void Refresh();

    CDirectUIItem *GetHotItem() const { return m_pHotItem; }
    CDirectUIGroup *GetHotGroup() const { return m_pHotGroup; }
    // 0 without a vertical scroll bar.
    int GetScrollPos() const;
    BOOL IsScrollBarShown() const;
    // The scroll range's top end (the content height) and the page, as last painted.
    int GetScrollRangeMax() const { return m_nScrollMax; }
    int GetScrollPage() const { return m_nScrollPage; }
    // The tooltip, made on first use (active, tips at most 400 pixels wide).
    CToolTipCtrl &EnsureToolTip();
    BOOL HasToolTip() const { return m_wndToolTip.GetSafeHwnd() != nullptr; }
    CToolTipCtrl &GetToolTip() { return m_wndToolTip; }
    CImageList &GetImageList() { return m_images; }
    // Every item's tool follows its item (empty while its group is collapsed).
    void UpdateTipRects();

    // The document: typed characters, the pane under the mouse and the preview highlight go to it; set by
    // the owning pane.
    CvControlSite *m_pDocument = nullptr;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT *pResult) override;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnPaint();
    BOOL OnEraseBkgnd(void *pDC);
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnLButtonUp(UINT nFlags, POINT point);
    void OnRButtonDown(UINT nFlags, POINT point);
    LRESULT OnRButtonUpMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    UINT OnGetDlgCode();
    LRESULT OnThemeChanged(WPARAM wParam, LPARAM lParam);

private:
    friend class CDirectUIItem;
    // An item of the window is going: the hot and the current item forget it.
    void ForgetItem(const CDirectUIItem *item);
    void ButtonDown(POINT point);
    void ButtonUp(POINT point);
    void SetScrollPosition(int pos);
    void ShowScrollBar(BOOL bShow);
    // The focused preview slot's highlight follows the hot item's link id.
    void UpdatePreviewHighlight();
    void MarkAllForLayout();

    CDirectUIItem *m_pHotItem = nullptr;
    CDirectUIGroup *m_pHotGroup = nullptr;
    CDirectUIItem *m_pCurrentItem = nullptr;
    CToolTipCtrl m_wndToolTip;
    int m_nStyle = 4;
    int m_nColumns = 0;
    CImageList m_images;
    HCURSOR m_hLinkCursor;
    std::vector<std::unique_ptr<CDirectUIGroup>> m_groups;
    QScrollBar *m_pScrollBar = nullptr;
    int m_nScrollPos = 0;
    int m_nScrollMax = 0;
    int m_nScrollPage = 0;
};
