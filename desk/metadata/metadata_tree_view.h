// The Embedded Tags Tree pane's view, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/tree_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <array>

class CMetadataTreeView : public CHelpFormView {
public:
    CMetadataTreeView() : CHelpFormView(389, "CMetadataTreeView", &CCorvaneDoc::m_pMetadataTreeView) {}
    CV_RECORDED_COMMAND(OnFindTag)
    CV_RECORDED_COMMAND(OnFindNext)
    CV_RECORDED_COMMAND(OnLocateTag)
    CV_RECORDED_COMMAND(OnShowWhackState)
    CV_RECORDED_COMMAND(OnShowNodeCompartment)
    CV_RECORDED_COMMAND(OnShowNodeOwnership)

    // The metadata tree of a preview slot (1 to 7), null for any other number.
    CTreeCtrl *GetTree(int slot) {
        return slot >= 1 && slot <= kTreeCount ? &m_Trees[static_cast<std::size_t>(slot - 1)] : nullptr;
    }
    // Shows the slot's tree and hides the six others.
    void ShowOnlyTree(int slot) { m_nShownTree = slot; }
    static constexpr int kTreeCount = 7;
    std::array<CTreeCtrl, kTreeCount> m_Trees;
    int m_nShownTree = 1;
};
