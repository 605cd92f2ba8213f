// The ThumbStrip pane's view, as far as the main frame uses it so far.
#pragma once

#include "vocabweb/help_form_view.h"

class CThumbnailView : public CHelpFormView {
public:
    CThumbnailView() : CHelpFormView(117, "CThumbnailView", &CCorvaneDoc::m_pThumbnailView) {}
    CV_RECORDED_COMMAND(OnCopyTags)
    CV_RECORDED_COMMAND(OnPasteTags)
    CV_RECORDED_COMMAND(OnToggleLock)
    CV_RECORDED_COMMAND(OnToggleDetailView)
    // Makes the selected item the focus file again.
    CV_RECORDED_COMMAND(OpenSelectedItem)
    // The full-screen slideshow of the thumbstrip's files; it runs until it ends by itself.
    void CreateSlideShow() {
        Record("CreateSlideShow");
        if (CCorvaneDoc *doc = GetCorvaneDoc())
            doc->m_bSlideShowRunning = 1;
    }
    // Sets the size slider to the scale; the cells are the scale plus 60 pixels wide.
    void SetThumbnailScale(int scale) {
        m_nSliderPos = scale;
        m_nCellSize = scale + 60;
    }
    int m_nSliderPos = 0;
    int m_nCellSize = 0;
};
