// The document's tables of the TAP pane's tabs, one entry per tab before the summary tab, and the look-up
// of a tab's node from them. The TAP pane writes the tables when it draws its tabs; the tab row and the
// pane's commands read them through GetTabNode.
#pragma once

#include "cvplatform/tree_ctrl.h"

#include <vector>

class CCorvaneDoc;

struct CvTapTab {
    // The tab's subtree stays expanded in the TagSet tree when the tab is left.
    BOOL bKeepExpanded = FALSE;
    // The tab node's item in the current file's metadata tree (null when the file lacks it) and in the
    // TagSet tree.
    HTREEITEM hFileItem = nullptr;
    HTREEITEM hTagSetItem = nullptr;
    // The tab's node record (item data).
    LPARAM nodeData = 0;
    // The node path from the vocabulary root down to the tab node.
    std::vector<LPARAM> path;
};

struct CvTapTabTables {
    // Set once the TAP interface has been drawn from the TagSet tree; until then tabs show no tips.
    BOOL bDrawn = FALSE;
    std::vector<CvTapTab> tabs;

    int TabCount() const { return static_cast<int>(tabs.size()); }
};

// The tab's TagSet item, file item and node from the document's tables (each output may be null). The
// summary tab (the tab after the last table entry, while the summary tab is shown) has no items; its node
// is the marker 1 while a file is shown, else 0. All zero for an index out of range.
void GetTabNode(const CCorvaneDoc *doc, int index, HTREEITEM *tagSetItem, HTREEITEM *fileItem, LPARAM *nodeData);
