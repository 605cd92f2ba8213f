// The TagSet tree pane, as far as the document uses it so far: the tree control that the store fills with
// the active tree.
#pragma once

#include "cvplatform/tree_ctrl.h"

class CActiveTreeView {
public:
    virtual ~CActiveTreeView() = default;

    CTreeCtrl m_TreeCtrl;
};
