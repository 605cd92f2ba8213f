// The Embedded Tags Tree pane's view, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

class CMetadataTreeView : public CHelpFormView {
public:
    CMetadataTreeView() : CHelpFormView(389, "CMetadataTreeView", &CCorvaneDoc::m_pMetadataTreeView) {}
    CV_RECORDED_COMMAND(OnFindTag)
    CV_RECORDED_COMMAND(OnFindNext)
    CV_RECORDED_COMMAND(OnLocateTag)
    CV_RECORDED_COMMAND(OnShowWhackState)
    CV_RECORDED_COMMAND(OnShowNodeCompartment)
    CV_RECORDED_COMMAND(OnShowNodeOwnership)
};
