// What the Preview pane's files share: the trees of a preview slot.
#pragma once

class CCorvaneDoc;
class CMetadataTreeCtrl;
class CTreeCtrl;

// Deletes the items below the tree's root, the node records forgetting them.
void ClearBelowRoot(CTreeCtrl *tree);
// The Embedded Tags Tree pane's tree of preview slot k (tree slot 1 + k); null without the pane.
CMetadataTreeCtrl *PaneTreeOf(CCorvaneDoc *doc, int slot);
// The read-ahead's tree of preview slot k (tree slot 8 + k); null without the read-ahead trees' thread.
CMetadataTreeCtrl *ReadAheadTreeOf(CCorvaneDoc *doc, int slot);
