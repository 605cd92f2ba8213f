// The node paths of TAP buttons and the lists that hold them: a path is a zero-terminated tagged block of
// item data words, node records first, then at most one text entry (a tagged UTF-16 copy, low bit set)
// or value word.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/types.h"

// A path's text entry (low bits 1) and the text it points to.
inline bool IsPathTextEntry(LPARAM entry) {
    return (entry & 7) == 1;
}
inline const char16_t *PathEntryText(LPARAM entry) {
    return reinterpret_cast<const char16_t *>(entry & ~static_cast<LPARAM>(7));
}
// Frees the path's text (its first entry that is not a node record, when that is a text entry), then
// the path; a null path is left alone.
void FreeNodePath(LPARAM *path);
// Removes entry i of the list, moving the later entries down; the path itself is not freed.
void RemovePathListEntry(CV_KWLIST_STRUCT_T *list, int i);
