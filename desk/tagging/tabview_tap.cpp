// The TAP view's side of a tap: the document's path lists of pinned, recently tapped and this file's
// tapped paths.
#include "tagging/tabview.h"
#include "tagging/tabview_internal.h"

#include <string>
#include <vector>

void CTabView::UpdatePinnedPaths(CV_KWLIST_STRUCT_T *list, const LPARAM *path, int flags, perTreenode *extra,
                                 const char16_t *text) {
    if (!list || !path)
        return;
    std::size_t n = 0;
    while (cvtap::NodeOf(path[n]))
        ++n;
    std::vector<LPARAM> copy(path, path + n);
    // The text is copied by the list; a vector's block is aligned well enough to carry the mark bit.
    std::vector<char16_t> ownText;
    if (!(flags & 4)) {
        if (extra)
            copy.push_back(reinterpret_cast<LPARAM>(extra));
        else if (path[n])
            copy.push_back(path[n]);
        if (text && *text) {
            ownText.assign(text, text + std::char_traits<char16_t>::length(text) + 1);
            copy.push_back(reinterpret_cast<LPARAM>(ownText.data()) | 1);
        }
    }
    copy.push_back(0);

    // The entry the copy replaces (or that flag 4 removes): the same node records, and for a path of node
    // records alone nothing after them.
    std::size_t nodes = 0;
    while (cvtap::NodeOf(copy[nodes]))
        ++nodes;
    const bool nodesOnly = copy[nodes] == 0;
    for (int i = 0; i < list->count; ++i) {
        const auto *entry = reinterpret_cast<const LPARAM *>(list->keys[i]);
        std::size_t k = 0;
        while (k < nodes && entry[k] == copy[k])
            ++k;
        if (k == nodes && (!nodesOnly || entry[nodes] == 0)) {
            CCorvaneDoc::RemoveListedPath(list, i);
            break;
        }
    }
    if (flags & 4)
        return;
    uintptr_t value = 0;
    if (flags & 2)
        value = static_cast<uintptr_t>(-2);
    else if (flags & 8)
        value = CCorvaneDoc::kRecentTapWeight;
    else if (flags & 0x10)
        value = 1;
    else if (flags & 0x20)
        return;
    CCorvaneDoc::AddPathToList(list, copy.data(), value);
}
