// The TagSet Tree pane's view: the tree control that the store fills with the active tree (the document
// saves it from there), shown with the node images in active-icon mode. Its commands only record that
// they ran.
#pragma once

#include "tagtrees/tag_tree_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <memory>

class CActiveTreeView : public CHelpFormView {
public:
    static constexpr UINT IDC_ACTIVE_TREE = 1051;

    CActiveTreeView();
    ~CActiveTreeView() override;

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
    // Retires the current item's button node (a bypassed button from then on).
    CV_RECORDED_COMMAND(OnRetireButton)
    // Copies the selected nodes to the document's node clipboard.
    CV_RECORDED_COMMAND(OnCopyNodes)
    // Draws the TAP interface again, from its first tab.
    CV_RECORDED_COMMAND(RedrawTapFromFirstTab)

    // --- TAP buttons (active_tree_view_tap.cpp) -------------------------------------------------------------
    // Sets up TAP pool slot buttonIndex (the pool grows to hold it) for the node (a node record, or a marker
    // 1 to 7): its caption with each "&" doubled, its node path (from the metadata item, the node alone,
    // pathItem's path or basePath with the node; kept as it is with keepPath), its metadata item, kind,
    // icon and toggled state. tabIndex goes to the TAP pane's button-state routine.
    void AddTapButton(int tabIndex, int buttonIndex, LPARAM node, const char16_t *caption, int kindCode, int mode,
                      HTREEITEM metadataItem, const char16_t *tooltip, HTREEITEM pathItem = nullptr,
                      perTreenode *pathNode = nullptr, const LPARAM *basePath = nullptr, BOOL keepPath = FALSE);

    CTagTreeCtrl m_TreeCtrl;
    std::unique_ptr<CImageList> m_pImageList;
    // The item the pane's commands act on: the one last clicked.
    HTREEITEM m_hCurrentItem = nullptr;
    // A drag of the pane's nodes: its picture under the mouse and the timer that runs while it lasts.
    std::unique_ptr<CImageList> m_pDragImage;
    UINT_PTR m_nDragTimer = 0;
    // The item of the node made last for a new TAP button.
    HTREEITEM m_hNewestItem = nullptr;
    // Shows the nodes remembered before a rebuild again. Until the pane is built it records the call.
    CV_RECORDED_COMMAND(RevealRememberedNodes)

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
};
