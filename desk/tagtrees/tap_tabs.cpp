// Reading the document's TAP tab tables.
#include "tagtrees/tap_tabs.h"

#include "document/corvanedoc.h"
#include "pictures/picture_view.h"

namespace {

// The summary tab's marker node stands for the file shown in the focus slot.
bool IsFileShown(const CCorvaneDoc &doc) {
    const CPictureView::PreviewSlot *slot = doc.m_pPictureView ? doc.m_pPictureView->GetFocusSlot() : nullptr;
    return slot && !slot->m_strPath.empty();
}

} // namespace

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
