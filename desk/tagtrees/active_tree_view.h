// The TagSet Tree pane's view: the tree control that the store fills with the active tree (the document
// saves it from there). Its commands only record that they ran.
#pragma once

#include "vocabweb/help_form_view.h"

#include "cvplatform/tree_ctrl.h"

class CActiveTreeView : public CHelpFormView {
public:
    CActiveTreeView() : CHelpFormView(259, "CActiveTreeView", &CCorvaneDoc::m_pActiveTreeView, kPlaceholderView) {}

    CV_RECORDED_COMMAND(OnCreateEmptyTagSet)
    CV_RECORDED_COMMAND(OnImportTagSet)
    CV_RECORDED_COMMAND(OnSaveTagSet)
    CV_RECORDED_COMMAND(OnSaveTagSetAs)
    CV_RECORDED_COMMAND(OnCreateButton)
    CV_RECORDED_COMMAND(OnCreateTab)
    CV_RECORDED_COMMAND(OnCreateButtonTab)
    CV_RECORDED_COMMAND(OnCreatePool)
    CV_RECORDED_COMMAND(OnRemoveNodes)
    CV_RECORDED_COMMAND(OnFindTag)
    // Draws the TAP interface again, from its first tab.
    CV_RECORDED_COMMAND(RedrawTapFromFirstTab)

    CTreeCtrl m_TreeCtrl;
};
