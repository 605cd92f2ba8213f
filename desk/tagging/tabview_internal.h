// What the TAP view's source files share about nodes, kinds and paths.
#pragma once

#include "cvplatform/tree_ctrl.h"
#include "cvstore/node_record.h"

#include <cstdint>
#include <string>
#include <vector>

class CCorvaneDoc;

namespace cvtap {

// The state blocks of a metadata tree item's image.
enum ItemState : int { kBlack = 0, kGreen = 1, kBlue = 2, kYellow = 3, kRed = 4 };
// The item's state block, black without an item.
int ItemStateOf(CTreeCtrl *tree, HTREEITEM item);

// Declared type tab, buttontab, pointer or one of the pool kinds 78 and 79.
bool IsTabMaking(const perTreenode *node);
// The node record an item data word points to; null for values, markers and 0.
perTreenode *NodeOf(LPARAM data);
// The bit of the document's work mode in a node's gloss-over word; 0 outside 0..31.
std::uint32_t WorkModeBit(const CCorvaneDoc &doc);
// The TagSet tree of the document, null without its pane.
CTreeCtrl *TagSetTree(const CCorvaneDoc *doc);
// The node path of the item (with the leaf node) from the vocabulary root down.
std::vector<LPARAM> MakeNodePath(CTreeCtrl *tree, HTREEITEM item, perTreenode *leaf);

// The node's friendly name in the language (the store's fallbacks apply).
std::u16string FriendlyName(const perTreenode &node, const std::string &language);

} // namespace cvtap
