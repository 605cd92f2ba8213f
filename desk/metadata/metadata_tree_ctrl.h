// The tree control that shows the metadata of one media file. The Embedded Tags Tree pane keeps one per
// preview slot; its tree slot number (m_treeSlot) tells the store which item of a node record is its.
#pragma once

#include "cvplatform/tree_ctrl.h"

class CCorvaneDoc;

class CMetadataTreeCtrl : public CTreeCtrl {
public:
    // The document whose languages and options the tree is built with.
    CCorvaneDoc *m_pDocument = nullptr;
};
