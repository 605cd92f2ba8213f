// The thumbstrip's list, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/types.h"

class CThumbsListCtrl {
public:
    virtual ~CThumbsListCtrl() = default;
    virtual int GetFileCount() const { return 0; }
    // State 3 selects the item, makes it the focus item and scrolls to it.
    virtual void SetItemSelection(int, int, UINT, int) {}
    // LVM_GETSELECTEDCOUNT.
    virtual int GetSelectedCount() const { return 0; }
    // Selects every item; the first becomes the focus item when there is none.
    virtual void SelectAllItems() {}
    // Deselects every item but the focus item.
    virtual void DeselectAllButFocus() {}
    virtual void ClearSelection() {}
};
