// The TagSet Chooser pane's view, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

class CTagSetView : public CHelpFormView {
public:
    CTagSetView() : CHelpFormView(264, "CTagSetView", &CCorvaneDoc::m_pTagSetView) {}
    CV_RECORDED_COMMAND(OnCreateEmptyTagSet)
    CV_RECORDED_COMMAND(OnImportTagSet)
    CV_RECORDED_COMMAND(OnSaveTagSet)
    CV_RECORDED_COMMAND(OnSaveTagSetAs)
    CV_RECORDED_COMMAND(OnEditTagSetProperties)
    CV_RECORDED_COMMAND(OnSearchTagSetsOnline)
};
