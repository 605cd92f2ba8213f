// The Embedded Tags Tree pane's view, as far as the main frame uses it so far.
#pragma once

#include "metadata/metadata_tree_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <array>

class CMetadataTreeView : public CHelpFormView {
public:
    CMetadataTreeView() : CHelpFormView(389, "CMetadataTreeView", &CCorvaneDoc::m_pMetadataTreeView, kPlaceholderView) {
        for (std::size_t k = 0; k < m_trees.size(); ++k)
            m_trees[k].m_treeSlot = static_cast<std::int32_t>(k);
    }
    CV_RECORDED_COMMAND(OnFindTag)
    CV_RECORDED_COMMAND(OnFindNext)
    CV_RECORDED_COMMAND(OnLocateTag)
    CV_RECORDED_COMMAND(OnShowWhackState)
    CV_RECORDED_COMMAND(OnShowNodeCompartment)
    CV_RECORDED_COMMAND(OnShowNodeOwnership)

    // By tree slot number: tree 1 + k belongs to preview slot k (k from 0 to 6); the others stay unused.
    static constexpr int kFirstSlotTree = 1, kSlotTrees = 7;
    std::array<CMetadataTreeCtrl, 22> m_trees;

    // The metadata tree of a preview slot's number (1 to 7), null for any other number.
    CMetadataTreeCtrl *GetTree(int slot) {
        return slot >= kFirstSlotTree && slot < kFirstSlotTree + kSlotTrees ? &m_trees[static_cast<std::size_t>(slot)]
                                                                            : nullptr;
    }
    // Shows the slot's tree and hides the six others.
    void ShowOnlyTree(int slot) { m_nShownTree = slot; }
    int m_nShownTree = kFirstSlotTree;
};
