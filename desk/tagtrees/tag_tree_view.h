// The All Tags Tree pane's view, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

#include "cvplatform/tree_ctrl.h"

class CTagTreeView : public CHelpFormView {
public:
    CTagTreeView() : CHelpFormView(257, "CTagTreeView", &CCorvaneDoc::m_pTagTreeView, kPlaceholderView) {}
    CV_RECORDED_COMMAND(OnCreateVocabulary)
    CV_RECORDED_COMMAND(OnImportVocabulary)
    CV_RECORDED_COMMAND(OnSaveVocabulary)
    CV_RECORDED_COMMAND(OnPublishVocabulary)
    CV_RECORDED_COMMAND(OnSearchKeyword)
    CV_RECORDED_COMMAND(OnFindNextTag)
    CV_RECORDED_COMMAND(OnShowNodeDataType)
    CV_RECORDED_COMMAND(OnShowNodeCompartment)
    CV_RECORDED_COMMAND(OnShowGuidanceCompletion)
    CV_RECORDED_COMMAND(OnShowNodeOwnership)
    CV_RECORDED_COMMAND(OnIndicateSharedNodes)

    // The tree of all loaded vocabularies; the readers check the items of the nodes a tag set holds.
    CTreeCtrl m_TreeCtrl;
};
