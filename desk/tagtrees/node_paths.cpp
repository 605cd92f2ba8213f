// Freeing node paths and taking them out of their lists.
#include "tagtrees/node_paths.h"

#include "controls/xbutton_xp.h"
#include "cvmarkup/memory.h"

// Frees a path block together with the text entry that may end it; RemovePathListEntry closes the
// gap in a list but frees no path.
void FreeNodePath(LPARAM *path) {
    if (!path)
        return;
    const LPARAM *entry = path;
    while (IsNodeRecord(*entry))
        ++entry;
    // The low three bits hold the tag, so they are masked off to recover the allocated pointer.
    if ((*entry & 7) == 1) {
        void *text = reinterpret_cast<void *>(*entry & ~static_cast<LPARAM>(7));
        CvMarkup_Free(&text);
    }
    void *block = path;
    CvMarkup_Free(&block);
}

void RemovePathListEntry(CV_KWLIST_STRUCT_T *list, int i) {
    if (!list || i < 0 || i >= list->count)
        return;
    for (int k = i + 1; k < list->count; ++k) {
        list->keys[k - 1] = list->keys[k];
        list->values[k - 1] = list->values[k];
    }
    --list->count;
    list->keys[list->count] = 0;
    list->values[list->count] = 0;
}
