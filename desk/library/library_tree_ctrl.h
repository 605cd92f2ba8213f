// The tree window under the Library pane's episode tree: it keeps one marked item, selects an item as
// soon as a mouse button goes down on it (not on its expand button), offers typed characters to the
// tagging type-ahead and hands the wheel to the main frame when the mouse is over another pane.
#pragma once

#include "cvplatformgui/controls.h"

class CCorvaneDoc;

class CLibraryTreeCtrl : public CTreeCtrlView {
public:
    explicit CLibraryTreeCtrl(CTreeCtrl &tree);
    ~CLibraryTreeCtrl() override;

    // Selects the item unless it is selected already; it becomes the marked item.
    void SelectItem(HTREEITEM hItem);
    // Clears the selected and focused states of the marked item and of every item; no item is marked.
    void ClearMark();
    // The tree's selection becomes the marked item.
    HTREEITEM MarkSelected();
    // The item itself when it has no children, else the first leaf below it (opening the way down).
    HTREEITEM FindFirstLeaf(HTREEITEM hItem);
    HTREEITEM GetMarkedItem() const { return m_hMarked; }
    // Whether the point (client coordinates) lies on the expand button of an item.
    BOOL IsOnExpandButton(POINT pt) const;
    // Starts watching the mouse over the items; called once the window exists.
    void WatchMouse();

    CCorvaneDoc *m_pDoc = nullptr;

    DECLARE_MESSAGE_MAP()

protected:
    void OnMouseMove(UINT nFlags, POINT point);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnRButtonDown(UINT nFlags, POINT point);
    void OnButtonDown(POINT point);
    // Whether the wheel belongs to another pane (the main frame then routes it), by the pane under the
    // mouse and the kinds of this tree and its parent.
    BOOL WheelGoesToFrame() const;

private:
    friend class LibraryTreeMouseWatch;
    void ClearStates(HTREEITEM first);
    void NoteMouseOver();

    HTREEITEM m_hMarked = nullptr;
};
