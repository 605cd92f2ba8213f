// The start and the end of a drag of tag tree nodes: the panes call these from their drag notification
// and after the document carried out a drop.
#pragma once

#include "cvplatformgui/controls.h"

#include <memory>

class CActiveTreeView;
class CHelpFormView;
class CTagTreeView;
class CCorvaneDoc;
struct perTreenode;

// Starts dragging the notification's item of the TagSet tree: the document's drag state and drop context
// (source and drop tree the TagSet tree), the drag image under the mouse, the capture and the pane's
// 75 ms drag timer. FALSE when the item gives no drag image (nothing is started).
BOOL StartActiveTreeDrag(CActiveTreeView *pane, const NMTREEVIEWDRAGW *drag);
// The same for the All Tags tree (source 3); the drop tree is left for the moves to set.
BOOL StartAllTagsTreeDrag(CTagTreeView *pane, const NMTREEVIEWDRAGW *drag);
// The left button came up over a drag of either tree: the drag state, image, capture and timer end.
void EndTreeDrag(CCorvaneDoc &doc, CHelpFormView &pane, std::unique_ptr<CImageList> &image, UINT_PTR &timer);
// After a drop: the TAP pane is laid out again from the node's TagSet item, the node's item in the drop
// tree is expanded, and both tree panes show their remembered nodes again.
void FinishTreeDrop(CCorvaneDoc *doc, perTreenode *node);
