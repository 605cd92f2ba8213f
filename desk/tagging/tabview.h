// The TAP Interface pane's view. So far it holds what the tag buttons read of it and sets its pane's
// caption; its window also takes the button tracker's position reports (CBtnRectTracker). Its commands
// only record that they ran.
#pragma once

#include "controls/control_site.h"
#include "vocabweb/help_form_view.h"

#include <string>

class CTabView : public CHelpFormView, public CvTapButtonState {
public:
    CTabView() : CHelpFormView(105, "CTabView", &CCorvaneDoc::m_pTabView, kPlaceholderView) {}

    // The caption "<TAP Interface> - <name>" of the TAP pane.
    void SetPaneTitle(const std::u16string &name);

    CV_RECORDED_COMMAND(OnCreateButton)
    CV_RECORDED_COMMAND(OnCreateTab)
    CV_RECORDED_COMMAND(OnCreateButtonTab)
    CV_RECORDED_COMMAND(OnCreateCollection)
    CV_RECORDED_COMMAND(OnPinButton)
    CV_RECORDED_COMMAND(OnGoToFirstTab)
    CV_RECORDED_COMMAND(OnPreviousTab)
    CV_RECORDED_COMMAND(OnNextTab)
    CV_RECORDED_COMMAND(OnGoToSummaryTab)
    CV_RECORDED_COMMAND(OnCommit)
    CV_RECORDED_COMMAND(OnUnpinButton)
    // Builds the pane's tabs and buttons again.
    CV_RECORDED_COMMAND(RefreshPane)
};
