// The tree control that shows the metadata of one media file. The Embedded Tags Tree pane keeps one per
// preview slot; its tree slot number (m_treeSlot) tells the store which item of a node record is its.
#pragma once

#include "tagtrees/tag_tree_ctrl.h"

class CMetadataTreeCtrl : public CTagTreeCtrl {
public:
    CMetadataTreeCtrl() { m_treeKind = 2; }
};
