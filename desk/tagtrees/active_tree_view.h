// The TagSet Tree pane's view: the active tree (the part of the vocabularies that the current tag set puts
// into the TAP interface) in a tag tree control that the store fills and the document saves. The user
// selects, renames, creates, converts, removes, cuts, copies, pastes and drags its nodes here; nearly every
// change is one undo group and ends by drawing the TAP pane again.
#pragma once

#include "cvplatformgui/popups.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <memory>
#include <vector>

class CActiveTreeView : public CHelpFormView {
public:
    static constexpr UINT IDC_ACTIVE_TREE = 1031;
    // The pane's form and its balloon tip kind.
    static constexpr UINT kFormId = 259;

    CActiveTreeView();
    ~CActiveTreeView() override;

    // Once: the node images, the root items, the default tag set when none is configured, the pointers
    // and the dynamic strings; the TAP pane is drawn from the loaded set. Later calls do nothing.
    void OnInitialUpdate() override;

    // --- What other panes and the document call (active_tree_view.cpp, active_tree_view_edit.cpp) ---------
    // The TAP pane drawn again from its first tab.
    void RedrawTapFromStart();
    // The start-up has loaded the TagSet tree.
    BOOL HasStarted() const { return m_bInitialized != 0; }
    // The drop target the document's drag tracking may use: any item but the one being dragged.
    HTREEITEM IsValidDropTarget(HTREEITEM item);
    // Makes the remembered node A, else B, visible again; 1 when one was shown.
    int RevealRememberedNodes();
    // Takes the nodes of the document's selection list out of the TagSet tree as one undo group.
    void RemoveSelectedNodes();
    // Puts the siblings of the selected nodes (their parents' other children) into the TagSet tree as one
    // undo group.
    void AddSiblingsToTagSet();

    // --- Context menu (active_tree_view_menu.cpp) -------------------------------------------------------------
    // Fills the empty pop-up menu for the clicked item from the catalogue's labels; its pop-ups live in the
    // pane until the next build. FALSE when the item offers no menu.
    BOOL BuildContextMenu(CMenu &menu);

    // --- Commands (active_tree_view_commands.cpp) --------------------------------------------------------------
    void OnCutNodes();
    void OnCopyNodes();
    void OnPaste();
    void OnCreateTabUnderClicked();
    void OnCreateButtonUnderClicked();
    void OnCreateButton();
    void OnCreateButtonTab();
    void OnCreateTab();
    void OnCreatePool();
    void OnChangeToButton();
    void OnChangeToButtonTab();
    void OnChangeToTab();
    void OnConvertToPool();
    void OnConvertToParameterTag();
    // A button becomes a bypassed button; anything else is refused with a message.
    void OnRetireButton();
    void OnUnretireButton();
    void OnBypass();
    void OnUnbypass();
    // Removes the nodes selected at the last right click.
    void OnRemoveNodes();
    void OnPruneBranches();
    void OnHideBranch();
    void OnAddSiblings();
    void OnGatherButtons();
    void OnDisperseButtons();
    void OnAssignQualifier();
    void OnSortChildren();
    void OnCollapseSubtree();
    void OnExpandSubtree();
    void OnShowProperties();
    void OnShowInChart();
    void OnShowFilesWithTag();
    void OnFindTag();
    void OnToggleAutoAdvance();
    void OnActiveIcons();
    void OnModerationIcons();
    void OnOwnershipIcons();
    void OnToggleReadOnly();
    void OnGetFullVocabulary();
    void OnCreateEmptyTagSet();
    void OnImportTagSet();
    void OnSaveTagSet();
    void OnSaveTagSetAs();
    // Commands the pane takes and does nothing with.
    void OnEmptyCommand() {}
    void OnPasteChoice(UINT) {}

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
    // The item under the pointer at the last right click, which the pane's commands act on.
    HTREEITEM m_hCurrentItem = nullptr;
    // A drag of the pane's nodes: its picture under the mouse and the timer that runs while it lasts.
    std::unique_ptr<CImageList> m_pDragImage;
    UINT_PTR m_nDragTimer = 0;
    // The item made by the last creation command (or for a new TAP button); its label is being edited.
    HTREEITEM m_hNewestItem = nullptr;
    // The node type of a creation whose label edit has not ended: 1 tab, 2 buttontab, 3 button; 0 none.
    int m_nPendingCreation = 0;
    // Nodes to make visible again after a drop; a kind of 3 marks a node set for revealing.
    perTreenode *m_pRememberedA = nullptr;
    int m_nRememberedKindA = 0;
    perTreenode *m_pRememberedB = nullptr;
    int m_nRememberedKindB = 0;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd *pOldWnd);
    BOOL OnEraseBkgnd(void *) { return TRUE; }
    void OnMouseMove(UINT nFlags, POINT point);
    void OnLButtonUp(UINT nFlags, POINT point);
    // The tree's notices (active_tree_view.cpp, active_tree_view_edit.cpp).
    void OnClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnRClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnKillFocus(NMHDR *pNMHDR, LRESULT *pResult);
    void OnSelChanged(NMHDR *pNMHDR, LRESULT *pResult);
    void OnItemExpanding(NMHDR *pNMHDR, LRESULT *pResult);
    void OnItemExpanded(NMHDR *pNMHDR, LRESULT *pResult);
    void OnBeginLabelEdit(NMHDR *pNMHDR, LRESULT *pResult);
    void OnEndLabelEdit(NMHDR *pNMHDR, LRESULT *pResult);
    void OnBeginDrag(NMHDR *pNMHDR, LRESULT *pResult);
    // Update handlers.
    void OnUpdateOneSelected(CCmdUI *pCmdUI);
    void OnUpdateToggleAutoAdvance(CCmdUI *pCmdUI);
    void OnUpdateActiveIcons(CCmdUI *pCmdUI);
    void OnUpdateModerationIcons(CCmdUI *pCmdUI);
    void OnUpdateOwnershipIcons(CCmdUI *pCmdUI);
    void OnUpdateSaveTagSet(CCmdUI *pCmdUI);
    void OnUpdateSaveTagSetAs(CCmdUI *pCmdUI);

private:
    // The document: the one the window took, else (before the window exists) the view's own.
    CCorvaneDoc *Doc() const { return GetCorvaneDoc() ? GetCorvaneDoc() : dynamic_cast<CCorvaneDoc *>(GetDocument()); }
    // The common steps of the creation commands: a node of the type under the parent item, as the start of
    // an undo group that the end of its label edit completes.
    void CreateNodeUnder(HTREEITEM parent, int nodeType, const char *undoKey, int pending, bool redrawParent);
    // The item of a creation command on the selection: the only gathered item, else null.
    HTREEITEM SingleSelectedItem();
    // The label edit's common end for the node: its All Tags branch drawn again and the pending creation
    // or the rename recorded.
    void FinishLabelEdit(perTreenode *node, const char16_t *newText, const std::u16string &formerName, bool refused);
    // Icon mode 1, 2 or 4 over every item.
    void SetIconMode(DWORD mode);
    void RefreshAllIcons();
    // Gathers the selection list from the TagSet tree in tree order.
    void GatherSelection();
    // Starts the label edit on the item again once the edit that is ending has closed.
    void EditLabelLater(HTREEITEM item);

    int m_bInitialized = 0;
    std::vector<std::unique_ptr<CMenu>> m_contextPopups;
};
