// What the tree panes share: their tree control's window filling the pane, with the node images.
#pragma once

#include "tagtrees/tag_tree_ctrl.h"

#include <memory>

class CHelpFormView;

// Makes the tree's window (control id nID) over the pane's client area and fills the pane's image list
// with the node images; the pane's placeholder note gives way to the tree. FALSE when the window fails.
BOOL CreatePaneTree(CHelpFormView &pane, CTagTreeCtrl &tree, std::unique_ptr<CImageList> &images, UINT nID);
// Keeps the tree's window as large as the pane.
void SizePaneTree(CTagTreeCtrl &tree, int cx, int cy);
