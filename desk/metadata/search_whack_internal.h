// Helpers that the units of the tag-button search share: tag handles, node kinds, section bits and icons,
// and the wait cursor of one operation.
#pragma once

#include "cvplatform/tree_ctrl.h"
#include "cvstore/node_record.h"
#include "cvstore/search_context.h"

#include <QApplication>

#include <cstdint>

namespace cvwhack {

// The wait cursor for one operation.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// A handle's node record (null for a value or 0) and its keyword number.
perTreenode *NodeOfHandle(LPARAM hTag);
int KeywordOfHandle(LPARAM hTag);
// A tag the user can choose, and one the palette can open as a tab.
bool IsChoosableType(uint32_t type);
bool IsNavigableType(uint32_t type);
// The status bit of a section (1 All, 2 Any, 3 Not); 0 for another number.
uint32_t SectionBit(int nSection);
// The icon of a chosen tag in the section, plain or qualified.
int SectionIcon(int nSection, int bQualified);
// The keyword's search status; 0 outside the context.
uint32_t StatusOf(const SearchContext *context, int nKeyword);
// The tree item that shows the keyword: its node's search-tree item, or for a value the item under the
// nearest ancestor with a record whose data is the value's handle.
HTREEITEM SearchItemOf(const CTreeCtrl &tree, int nKeyword);
// The nearest ancestor of the keyword that has a node record.
perTreenode *RecordAncestor(uint32_t keyword);

} // namespace cvwhack
