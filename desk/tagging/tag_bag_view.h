// The TagBag pane's view, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

class CTagBagView : public CHelpFormView {
public:
    CTagBagView() : CHelpFormView(136, "CTagBagView", &CCorvaneDoc::m_pTagBagView, kPlaceholderView) {}
    CV_RECORDED_COMMAND(OnShowIcons)
    CV_RECORDED_COMMAND(OnShowExistingTags)
    CV_RECORDED_COMMAND(OnShowRecentButtons)
    CV_RECORDED_COMMAND(OnShowFilePaths)
    CV_RECORDED_COMMAND(OnShowIptcKeywords)
    CV_RECORDED_COMMAND(OnShowMp3Tags)
    CV_RECORDED_COMMAND(OnShowUnfiledIptc)
    CV_RECORDED_COMMAND(OnShatterPhrases)
    // Makes the pane's buttons again from the document's word lists.
    void PopulateButtons(int, int) { Record("PopulateButtons"); }
};
