// The All Tags Tree pane's view: the tree of every loaded vocabulary in a CTagTreeCtrl with the node
// images. Its commands only record that they ran until the pane is built.
#pragma once

#include "tagtrees/tag_tree_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <memory>

class CTagTreeView : public CHelpFormView {
public:
    static constexpr UINT IDC_TAG_TREE = 1050;

    CTagTreeView();
    ~CTagTreeView() override;
    CV_RECORDED_COMMAND(OnCreateVocabulary)
    CV_RECORDED_COMMAND(OnImportVocabulary)
    CV_RECORDED_COMMAND(OnSaveVocabulary)
    CV_RECORDED_COMMAND(OnPublishVocabulary)
    CV_RECORDED_COMMAND(OnSearchKeyword)
    CV_RECORDED_COMMAND(OnFindNextTag)
    CV_RECORDED_COMMAND(OnShowNodeDataType)
    CV_RECORDED_COMMAND(OnShowNodeCompartment)
    CV_RECORDED_COMMAND(OnShowGuidanceCompletion)
    CV_RECORDED_COMMAND(OnShowNodeOwnership)
    CV_RECORDED_COMMAND(OnIndicateSharedNodes)
    // Copies the selected nodes to the document's node clipboard.
    CV_RECORDED_COMMAND(OnCopyNodes)
    // Tells the user that the command does nothing in this pane.
    CV_RECORDED_COMMAND(OnUnavailableCommand)
    // Finds a keyword from the selected item (else the root), asking for the text.
    CV_RECORDED_COMMAND(OnFindTag)

    // Takes the node's branch out of the TagSet tree: the first member of its equivalence ring that has
    // a TagSet item loses it with its subtree. Anything but a node record is ignored. Returns 0.
    int RefreshActiveTreeBranch(perTreenode *node);
    // The keyword operations' name for the same: the node's branch leaves the TagSet tree.
    int RemoveFromActiveTree(perTreenode *node) { return RefreshActiveTreeBranch(node); }
    // Draws the node's missing ancestors so that it has an item. Until the pane is built it only records
    // the call.
    void RevealNode(perTreenode **node, BOOL bExpand);

    // The tree of all loaded vocabularies; the readers check the items of the nodes a tag set holds.
    CTagTreeCtrl m_TreeCtrl;
    // The item the pane's commands act on.
    HTREEITEM m_hCurrentItem = nullptr;
    std::unique_ptr<CImageList> m_pImageList;
    // A drag of the pane's nodes: its picture under the mouse and the timer that runs while it lasts.
    std::unique_ptr<CImageList> m_pDragImage;
    UINT_PTR m_nDragTimer = 0;
    // Reads a vocabulary fragment (text beginning with "<") into the node. Until the pane is built it only
    // records the call and makes nothing.
    void InsertXmlFragment(const std::u16string &text, perTreenode *parent) {
        (void)text, (void)parent;
        Record("InsertXmlFragment");
    }
    // Shows the nodes remembered before a rebuild again. Until the pane is built it records the call.
    CV_RECORDED_COMMAND(RevealRememberedNodes)
    // Remembers the node of the tree's first visible item (and of the second item when given) for
    // RevealRememberedNodes. Until the pane is built it records the call.
    void RememberTopNodes(HTREEITEM second) {
        (void)second;
        Record("RememberTopNodes");
    }

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
};
