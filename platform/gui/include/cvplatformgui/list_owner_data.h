// Owner data for report lists: the view shows a count of rows that its list does not hold and asks the
// owner (LVN_GETDISPINFOW) for every cell.
#pragma once

#include "cvplatformgui/controls.h"

constexpr UINT LVM_SETITEMCOUNT = LVM_FIRST + 47;
// SetItemCountEx flags.
constexpr DWORD LVSICF_NOINVALIDATEALL = 0x1;
constexpr DWORD LVSICF_NOSCROLL = 0x2;

// Sets the owner-data row count of the list view. Any thread: off the window's thread the count goes by
// the window's queue (LVM_SETITEMCOUNT). FALSE for a negative count.
BOOL SetItemCountEx(CListCtrlView &view, int iCount, DWORD dwFlags = LVSICF_NOINVALIDATEALL);
