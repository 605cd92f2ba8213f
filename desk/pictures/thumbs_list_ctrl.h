// The thumbstrip's list, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/messages.h"
#include "cvplatform/types.h"

#include <cstdint>
#include <string>
#include <vector>

class CWnd;

// Posted to the list window when the metadata writer has finished a file: wParam the image row, lParam 1.
constexpr UINT WM_THUMB_METADATA_WRITTEN = WM_APP + 0x11;

class CThumbsListCtrl {
public:
    virtual ~CThumbsListCtrl() = default;
    // The list's window, once the thumbstrip shows one; the wheel routed to the list goes there.
    virtual CWnd *GetListWindow() const { return nullptr; }
    // Items per row and spacing again from the window's width (everything when bFull is set).
    virtual void UpdateLayout(BOOL, BOOL) {}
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
    // The paths of all items (all set) or of the selected ones, in list order.
    virtual void GetFilePaths(std::vector<std::u16string> &, int) const {}
    // The image numbers of all items (all set) or of the selected ones, in list order.
    virtual void GetImageNumbers(std::vector<std::uint32_t> &, int) const {}
    // Writes resized copies of the listed (null: the selected or all) items into the folder, after asking.
    virtual void ReduceResolution(const std::vector<std::uint32_t> *, int, unsigned, int, int, int, LPCWSTR) {}
};
