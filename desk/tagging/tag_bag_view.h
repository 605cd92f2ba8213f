// The TagBag pane's view, as far as the main frame and its scroll window use it so far.
#pragma once

#include "controls/control_site.h"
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

    // The pane's id, which its controls record as the pane under the mouse.
    static constexpr int kPaneId = 678;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        return message == PaneIdMessage() ? kPaneId : CHelpFormView::WindowProc(message, wParam, lParam);
    }
};
