// The tree control of every keyword tree: the model the store fills and reads (usable without a window,
// on any thread), with multiple selection, find, path texts, parameter values, the drop marker and the
// node image list. Its window, CTagTreeWnd, shows it and hands its messages to the control's handlers.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatformgui/controls.h"

#include <cstdint>
#include <memory>
#include <string>

class CCorvaneDoc;
class CTagTreeWnd;
struct perTreenode;
struct TOOLINFOW;

// Tree image index = state block x 115 + icon; five blocks: black, green, blue, yellow, red.
constexpr int kTreeIconsPerState = 115;
constexpr int kTreeStateBlocks = 5;
constexpr int kTreeImageCount = kTreeIconsPerState * kTreeStateBlocks;
enum CvTreeState : int { kStateBlack = 0, kStateGreen, kStateBlue, kStateYellow, kStateRed };

// The state block of an image index.
int TreeStateOfImage(int image);
// The node record an item's data points at: non-zero with the three low bits clear; null otherwise.
perTreenode *TreeNodeOf(DWORD_PTR data);

// Find flags of the document's find dialog.
enum : UINT { kFindDown = 1, kFindUp = 2, kFindMatchCase = 4, kFindWholeWord = 8 };

class CTagTreeCtrl : public CTreeCtrl {
public:
    CTagTreeCtrl();
    ~CTagTreeCtrl() override;

    // The window that shows the tree; made once, destroyed with the control. Null until created.
    BOOL CreateWnd(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    CTagTreeWnd *GetWnd() const { return m_pWnd.get(); }

    void ExpandItemAndChildren(HTREEITEM hItem);
    int CollectLeafKeywords(HTREEITEM hItem, CV_KWLIST_STRUCT_T *list, BOOL bCheckState);
    void SetCheckRecursive(HTREEITEM hItem, BOOL bIncludeItem, BOOL bCheck);
    BOOL FindHiddenEquivalent(HTREEITEM hItem);

    BOOL SelectItemRange(HTREEITEM hAnchor, HTREEITEM hClicked);
    void ClearAllSelections();
    int CountSelectedItems() const;
    BOOL IsTreeEmpty() const;
    int GetItemTextBuffer(HTREEITEM hItem, LPWSTR buffer, int capacity) const;
    // A heap copy (cvgui::TipTextCopy) that the caller frees with std::free, as the platform frees a tool's text.
    LPWSTR GetItemTipText(HTREEITEM hItem) const;

    BOOL ItemTextMatches(HTREEITEM hItem, const std::u16string &text, UINT flags) const;
    HTREEITEM FindItemByText(HTREEITEM hItem, HTREEITEM hStart, const std::u16string &text, UINT flags,
                             BOOL bSkipChildren);
    HTREEITEM FindTag(HTREEITEM hStart, BOOL bAsk, UINT flags);

    void GetItemPathText(HTREEITEM hItem, std::u16string &out) const;
    void GetItemPathTextPlain(HTREEITEM hItem, std::u16string &out) const;
    void GetItemDisplayText(HTREEITEM hItem, HTREEITEM *pValueItem, HTREEITEM *pLanguageItem, perTreenode **ppParamNode,
                            const char *language) const;
    void PickValueChild(HTREEITEM hItem, HTREEITEM *pChild) const;
    void UpdateParamItemTexts(HTREEITEM hItem, const char *language);

    // Drag support for the document: zone 0 to 7 of a point given relative to the parent's outer
    // rectangle, the item under such a point, and the insertion or drop marker.
    int GetDragZone(int x, int y) const;
    HTREEITEM HitTestFromParent(int x, int y, UINT *pFlags) const;
    BOOL DrawDropMarker(HTREEITEM hItem, BOOL bAfter, BOOL bOnto);

    // The 575 node images, in state-block order; the list becomes the window's image list.
    void BuildIconImageList(CImageList *pImageList);
    void RefreshIcons(HTREEITEM hItem, DWORD flags, CV_KWLIST_STRUCT_T *list1, CV_KWLIST_STRUCT_T *list2, int belowTab);

    // Handlers of the window's messages.
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    UINT OnGetDlgCode();
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnPaint();
    void OnMouseMove(UINT nFlags, POINT point);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);
    INT_PTR OnToolHitTest(POINT point, TOOLINFOW *pTI) const;
    BOOL PreTranslateMessage(MSG *pMsg);

    CCorvaneDoc *m_pDoc = nullptr;
    HTREEITEM m_hAnchorItem = nullptr;
    std::int32_t m_nSelected = 0;
    RECT m_rcDropMark{};

    // Puts the All Tags item's node into the TagSet, or takes it out when it is there, and sets the item's
    // boxes to match: the space bar does it for the pane's current item, a click on a box for its item.
    void ToggleTagSetMembership(HTREEITEM item);

private:
    HTREEITEM NotFound(HTREEITEM hStart, perTreenode *startNode);
    void RevealNode(perTreenode *node);
    HTREEITEM HitItem(POINT point, UINT *pFlags = nullptr) const;
    void DefaultHandling();
    void RecountSelected();
    void SetPaneCurrentItem(HTREEITEM hItem);

    std::unique_ptr<CTagTreeWnd> m_pWnd;
};

// The window of a tag tree: a tree view bound to the control, whose messages reach the control.
class CTagTreeWnd : public CTreeCtrlView {
public:
    explicit CTagTreeWnd(CTagTreeCtrl &tree) : CTreeCtrlView(tree), m_ctrl(tree) {}
    CTagTreeCtrl &Ctrl() const { return m_ctrl; }

    void PreSubclassWindow() override;
    INT_PTR OnToolHitTest(POINT point, void *pTI) const override;
    BOOL PreTranslateMessage(MSG *pMsg) override;
    // The message-map entries hand on to the control.
    LRESULT OnKeyUpMessage(WPARAM wParam, LPARAM lParam);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) { m_ctrl.OnKeyDown(nChar, nRepCnt, nFlags); }
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) { m_ctrl.OnChar(nChar, nRepCnt, nFlags); }
    UINT OnGetDlgCode() { return m_ctrl.OnGetDlgCode(); }
    void OnLButtonDown(UINT nFlags, POINT point) { m_ctrl.OnLButtonDown(nFlags, point); }
    void OnPaint() { m_ctrl.OnPaint(); }
    void OnMouseMove(UINT nFlags, POINT point) { m_ctrl.OnMouseMove(nFlags, point); }
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt) { return m_ctrl.OnMouseWheel(nFlags, zDelta, pt); }
    // The base's default processing, for the control's handlers.
    LRESULT DefaultFor() { return Default(); }
    BOOL BasePreTranslateMessage(MSG *pMsg) { return CTreeCtrlView::PreTranslateMessage(pMsg); }

    DECLARE_MESSAGE_MAP()

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    CTagTreeCtrl &m_ctrl;
};
