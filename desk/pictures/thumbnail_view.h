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
};
