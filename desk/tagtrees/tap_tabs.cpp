// Reading the document's TAP tab tables.
#include "tagtrees/tap_tabs.h"

#include "document/corvanedoc.h"
#include "pictures/picture_view.h"
#include "tagtrees/node_paths.h"

#include <string_view>

namespace {

// The summary tab's marker node stands for the file shown in the focus slot.
bool IsFileShown(const CCorvaneDoc &doc) {
    return doc.m_pPictureView && doc.m_pPictureView->GetFocusSlot() &&
           !doc.m_pPictureView->FocusSlotState().path.empty();
}

} // namespace

// The answers are gathered in locals and written once at the end, so a null document or a bad
// index still overwrites whatever the caller's variables held.
void GetTabNode(const CCorvaneDoc *doc, int index, HTREEITEM *tagSetItem, HTREEITEM *fileItem, LPARAM *nodeData) {
    HTREEITEM setItem = nullptr, itemInFile = nullptr;
    LPARAM node = 0;
    if (doc && index >= 0) {
        const CvTapTabTables &tables = doc->m_TapTabs;
        if (index < tables.TabCount()) {
            const CvTapTab &tab = tables.tabs[static_cast<std::size_t>(index)];
            setItem = tab.hTagSetItem;
            itemInFile = tab.hFileItem;
            node = tab.nodeData;
        } else if (index == tables.TabCount() && doc->m_bShowSummaryTab) {
            node = IsFileShown(*doc) ? 1 : 0;
        }
    }
    if (tagSetItem)
        *tagSetItem = setItem;
    if (fileItem)
        *fileItem = itemInFile;
    if (nodeData)
        *nodeData = node;
}

namespace {

// A node has its three low bits clear: 16 counts, while 19 (low bits 3) or the closing 0 ends the
// run of nodes.
bool IsPathNode(LPARAM entry) {
    return entry != 0 && (entry & 7) == 0;
}

} // namespace

int MatchPathInList(const CV_KWLIST_STRUCT_T *list, const LPARAM *path) {
    if (!list || !path || list->count <= 0 || !list->keys)
        return 0;
    for (int i = 0; i < list->count; ++i) {
        const auto *entry = reinterpret_cast<const LPARAM *>(list->keys[i]);
        if (!entry)
            continue;
        int k = 0;
        bool differs = false;
        for (; IsPathNode(path[k]); ++k) {
            // path[k] is non-zero here, so an entry that ends early differs at its closing zero
            // and is not read beyond it.
            if (entry[k] != path[k]) {
                differs = true;
                break;
            }
        }
        if (differs)
            continue;
        // The path A, B gives 1 against A, B, C, D, but 2 against A, B, C or A, B alone. entry[k +
        // 1] is read only once entry[k] is a node, so the look-ahead stays within the terminator.
        if (path[k] == 0)
            return IsPathNode(entry[k]) && IsPathNode(entry[k + 1]) ? 1 : 2;
        if (IsPathTextEntry(path[k]) && IsPathTextEntry(entry[k]))
            return std::u16string_view(PathEntryText(path[k])) == std::u16string_view(PathEntryText(entry[k])) ? 3 : 4;
    }
    return 0;
}

int MatchPathInList(const CV_KWLIST_STRUCT_T *list, const std::vector<LPARAM> &path) {
    // An empty path would be a lone terminator, which agrees with the start of any entry and would
    // give 1 or 2.
    if (path.empty())
        return 0;
    std::vector<LPARAM> terminated(path);
    terminated.push_back(0);
    return MatchPathInList(list, terminated.data());
}
