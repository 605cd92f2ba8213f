// What the TagSet Tree pane's files share: the document's trees, time stamps and texts as the pane uses
// them.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"

#include <cstdint>
#include <string>

class CCorvaneDoc;
class CTagTreeCtrl;
struct perTreenode;
struct CV_UNDO_DETAILS_T;

class CActiveTreeView;

namespace cvactive {

// The All Tags tree of the document, null without its pane.
CTagTreeCtrl *AllTags(CCorvaneDoc &doc);
// Now in the user's time zone, as the undo records and drops keep it.
std::uint64_t TimeStamp(const CCorvaneDoc &doc);
// Draws the node's branch of the All Tags tree again (two levels unless told).
void RedrawAllTagsBranch(CCorvaneDoc &doc, perTreenode *node, int depth = 2);
// The node's friendly name in the user-interface language; with fallback another language's when it has
// none there.
std::u16string FriendlyName(const CCorvaneDoc &doc, perTreenode *node, bool fallback);
// The TAP pane drawn from the TagSet item (its tab selected and filled).
void RedrawTapFrom(CCorvaneDoc &doc, HTREEITEM item);
// The TAP pane drawn again at its current tab.
void RedrawTapAtCurrentTab(CCorvaneDoc &doc);
// 79 when the item or one of its ancestors shows a tab, buttontab, pointer or pool (a container), else 78.
int PoolTypeAt(CTreeCtrl &tree, HTREEITEM item);
// Before a change that redraws the trees: the All Tags pane and the TagSet pane remember the node at the
// top of their view, to show it there again afterwards.
void RememberTopNodes(CCorvaneDoc &doc, CActiveTreeView &view);

// An item set of keyword operations 141, 144 and 315: keywords listed in its text list (values) and the
// TagSet tree saved in its list, so that an undo puts the tree back as it was. The undo item owns it once
// recorded; FreeItemSet frees one that was not.
CV_UNDO_DETAILS_T *MakeItemSet(const char *listTag);
void FreeItemSet(CV_UNDO_DETAILS_T *set);

} // namespace cvactive
