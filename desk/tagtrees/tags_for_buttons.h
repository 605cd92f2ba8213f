// The keyword behind a new TAP button or tab: made below the right parent in a vocabulary the user may
// change, or an existing keyword of the caption's name reused.
#pragma once

#include "cvplatform/tree_ctrl.h"

#include <cstdint>

class CCorvaneDoc;
struct perTreenode;

// Statuses written through CreateTagForButton's status pointer; a new keyword leaves it as it was.
enum : int { kTagReused = 1, kTagLinkBroken = 2 };

// Makes (or reuses) the keyword of the caption below parent, where the tab node's subtree must not hold
// the name twice, shows it in the All Tags and TagSet trees (below the anchor item at insertionPoint, or
// below the parent's TagSet item when anchorItem is null) and returns its number. nodeType 0 makes a
// button. A reused keyword that a visible button elsewhere stands for brings the question whether the
// link is to be broken. Changes of a reused keyword are recorded into the undo group that is open.
std::uint32_t CreateTagForButton(CCorvaneDoc *doc, const char16_t *caption, perTreenode *parent, perTreenode *tabNode,
                                 int nodeType, int *status, HTREEITEM anchorItem, HTREEITEM insertionPoint);
