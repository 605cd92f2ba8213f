// The Guidance pane's window, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

class CHelpView : public CHelpFormView {
public:
    CHelpView() : CHelpFormView(216, "CHelpView", &CCorvaneDoc::m_pHelpView) {}
    CV_RECORDED_COMMAND(ApplyFontSize)
    CV_RECORDED_COMMAND(RefreshPage)
    CV_RECORDED_COMMAND(ShowUsagePage)
    CV_RECORDED_COMMAND(OnShowTagHelp)
    CV_RECORDED_COMMAND(OnShowTabCreationHelp)
    CV_RECORDED_COMMAND(OnShowTagUsageHelp)
    CV_RECORDED_COMMAND(OnShowTutorials)
    CV_RECORDED_COMMAND(OnShowApplicationHelp)
};
