// The All Tags pane's view: every loaded vocabulary as one keyword tree with check boxes, drawn on demand
// by the store. Here vocabularies are browsed in their icon and annotation modes, searched, and reshaped:
// nodes are created (always in a vocabulary the user owns), deleted or hidden, converted, sorted, linked
// as hidden equivalents, put into the tag set, dispersed or gathered, renamed in place, dragged, cut and
// copied; whole vocabularies are updated, imported, exported and published, and the selected tags find
// the media files that carry them.
#pragma once

#include "cvplatformgui/popups.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTagTreeView : public CHelpFormView {
public:
    static constexpr UINT IDC_TAG_TREE = 1050;
    // The pane's form, which is also its balloon tip kind, and its docking pane.
    static constexpr UINT kFormId = 257;
    static constexpr int kPaneId = 680;

    // Display flags: the icon-mode group (of which the mode commands leave one bit set), auto-advance and
    // the annotation bits 16 to 23.
    static constexpr DWORD kActiveIcons = 0x1;
    static constexpr DWORD kModerationIcons = 0x2;
    static constexpr DWORD kOwnershipIcons = 0x4;
    static constexpr DWORD kCompartmentIcons = 0x10;
    static constexpr DWORD kGuidanceIcons = 0x20;
    static constexpr DWORD kChartIcons = 0x40;
    static constexpr DWORD kDataTypeIcons = 0x80;
    static constexpr DWORD kIconModeGroup = 0xDFF;
    static constexpr DWORD kAutoAdvance = 0x200;

    CTagTreeView();
    ~CTagTreeView() override;

    // Once: the display flags from the settings, the tree's document and kind, the node images, the
    // styles and the first two levels opened. Later calls do nothing.
    void OnInitialUpdate() override;

    // --- What other code calls (tag_tree_view_setup.cpp) -------------------------------------------------
    // Remembers the tree's first visible item (and the item, when given) by their data before a rebuild.
    void SaveScrollPosition(HTREEITEM item);
    // Scrolls the remembered top node's item (else the other remembered node's) into view; 1 when it did.
    int RestoreScrollPosition();
    // Takes the node's branch out of the TagSet tree: the first member of its equivalence ring that has
    // a TagSet item loses it with its subtree. Anything but a node record is ignored. Returns 0.
    int RefreshActiveTreeBranch(perTreenode *node);
    // The keyword operations' name for the same: the node's branch leaves the TagSet tree.
    int RemoveFromActiveTree(perTreenode *node) { return RefreshActiveTreeBranch(node); }
    // 1 when the text is empty or holds only blanks, carriage returns, line feeds and tabs.
    static int IsBlankText(const char16_t *text);
    // The item as a drop target: null for the item being dragged, so that a node never lands on itself.
    HTREEITEM FilterDropTarget(HTREEITEM item);
    // Makes the node visible in the tree: *node becomes the visible member of its equivalence ring, and when
    // that has no item yet the missing levels of its path are drawn, each new item expanded with bExpand.
    // Anything but a node record is left alone.
    void RevealNode(perTreenode **node, BOOL bExpand);
    // Reads vocabulary XML into the catalogue below the node, through the store's own reader: a text over
    // kMaxFragmentBytes is refused with a status message. The new nodes are recorded in the open undo
    // group. 0 when read, else the store's refusal (negative).
    int InsertXmlFragment(perTreenode *target, const std::u16string &text, int option);
    static constexpr std::size_t kMaxFragmentBytes = 4u << 20;

    // --- Context menu, label editing, drags and acceptance (tag_tree_view_menu.cpp) -----------------------
    // The context menu and the pop-ups it holds; the menu stays valid while this lives.
    struct ContextMenu {
        std::vector<std::unique_ptr<CMenu>> popups;
        CMenu menu;
    };
    // The context menu for m_hCurrentItem; null when there is none.
    std::unique_ptr<ContextMenu> BuildContextMenu();
    // Accepts each (standing-in node, node) pair and brings the icons of the changed branches up to date
    // in both trees and in the TAP tab's tree of the slot.
    void AcceptTags(CV_KWLIST_STRUCT_T *pairs, CV_KWLIST_STRUCT_T *languages, int tabSlot);
    void OnCutNodes();
    void OnCopyNodes();
    void OnDeleteNode();
    void OnAcceptTag();
    void OnAcceptDiscovered();
    void OnRejectHide();
    void OnRejectNewTag();
    void OnNextUnaccepted();
    void OnCreatePool();
    void OnMakeQualifier();
    void OnApplyGuidanceStructure();
    void OnShowEdits();
    void OnShowAdditions();
    void OnRequestVocabulary();

    // --- Vocabularies, moderation and file search (tag_tree_view_vocab.cpp) -------------------------------
    void OnGetFullVocabulary();
    void OnGetPartialVocabulary() { OnGetFullVocabulary(); }
    void OnCreateVocabulary();
    void OnImportVocabulary();
    void OnSaveVocabulary();
    void OnPublishVocabulary();
    void OnGetLanguagePack();
    void OnUpdateVocabularies();
    void OnCopySubtreeXml();
    void OnPasteXmlIntoNode();
    void OnToggleReadOnly();
    void OnPurgeModerationLanguage();
    void OnPreviousUnaccepted();
    void OnUnrejectTag();
    void OnFindFilesWithAll();
    void OnFindFilesWithAny();
    void OnShowFilesWithTag();
    void OnShowInMetadataChart();
    void OnShowModulePictures();
    void OnShowTranslationPictures(UINT nID);
    // The pictures of the search-information files relevant to the selection (mode 1 modules, 2 language
    // packs) in the strip under the title.
    void ShowRelevantPictures(int mode, const char *title);
    // The new-vocabulary dialog in the mode (1 a vocabulary, 4 a module inside a node) over the selection.
    void OpenNewVocabularyDialog(int mode);

    // --- Display modes and find (tag_tree_view_modes.cpp) --------------------------------------------------
    void OnActiveIcons();
    void OnModerationIcons();
    void OnOwnershipIcons();
    void OnShowNodeDataType();
    void OnShowNodeCompartment();
    void OnShowGuidanceCompletion();
    void OnShowNodeOwnership();
    void OnIndicateSharedNodes();
    void OnToggleAutoAdvance();
    // Annotation commands 152, 153 and 182 to 187.
    void OnAnnotation(UINT nID);
    // 33209 and 33296 ask only while the document's find text is empty; 33295 always asks.
    void OnSearchKeyword();
    void OnFindNextTag();
    void OnFindTag();
    void OnBeep();
    void OnNotImplemented(UINT nID);
    void OnPasteIntoTab(UINT nID);

    // --- Creating and editing nodes (tag_tree_view_edit.cpp) ------------------------------------------------
    void OnCreateTab();
    void OnCreateButtonTab();
    void OnCreateButton();
    void OnNewPool();
    // Deletes the selected nodes (in hide mode hides them) after the ownership, use and sub-tag checks.
    void DeleteSelectedNodes(BOOL bHide);
    // The node's XML-producing descendants, then the node itself: 0 when it may go (or was hidden), 3 when
    // it has sub tags the user did not agree to delete, 2 or 5 when a pointer to it is in use.
    int DeleteNodeRecursive(perTreenode *node, BOOL bAsk, BOOL bHide, BOOL &bDeleteSubTags);
    int DeleteNode(perTreenode *node, BOOL bHide);
    void OnHideNodes();
    void OnShowHiddenNodes();
    void OnUnhideNonAliased();
    void OnConvertToButton();
    void OnConvertToTab();
    void OnConvertToButtonTab();
    void OnConvertToPointer();
    void OnConvertToParameterTag();
    void OnSortChildren();
    void OnRedrawTree();
    // Clears the subtree of the item (or of its first ancestor with data; the whole tree from the root)
    // and draws it again two levels deep.
    void RedrawSubtree(HTREEITEM item);
    void OnCollapseSubtree();
    void OnExpandSubtree();
    void OnShowProperties();
    void OnStripDeepKeywords();
    void OnBreakEquivalences();
    void OnCreateEquivalences();
    void OnAssignQualifier();
    void OnCreateModule();
    void OnAddNodesNonRecursive();
    void OnDisperseButtons();
    void OnGatherButtons();
    void OnCopyToPersonalVocabulary();
    // Commands that do nothing in this pane.
    void OnEmptyCommand() {}

    // Tells the user that the command does nothing in this pane.
    CV_RECORDED_COMMAND(OnUnavailableCommand)

    // The tree of all loaded vocabularies; the readers check the items of the nodes a tag set holds.
    CTagTreeCtrl m_tree;
    // The node images, filled once.
    std::unique_ptr<CImageList> m_pImageList;
    int m_bInitialized = 0;
    // The item the pane's commands act on, and the item of a node whose creation waits for its label edit.
    HTREEITEM m_hCurrentItem = nullptr;
    HTREEITEM m_hNewItem = nullptr;
    // The node kind that the end of the label edit completes: 1 tab, 2 buttontab, 3 button, else a pool.
    int m_pendingCreateKind = 0;
    // The data of the first visible item and of a second item, each with its tree kind (3, or 0 unset).
    DWORD_PTR m_savedTopData = 0;
    int m_savedTopTree = 0;
    DWORD_PTR m_savedItemData = 0;
    int m_savedItemTree = 0;
    // A drag of the pane's nodes: its picture under the mouse and the timer that runs while it lasts.
    std::unique_ptr<CImageList> m_pDragImage;
    UINT_PTR m_nDragTimer = 0;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    void OnSize(UINT nType, int cx, int cy);
    void OnMouseMove(UINT nFlags, POINT point);
    // The end of a drag: a drop unless the right button is held (tag_tree_view_dragdrop.cpp).
    void OnLButtonUp(UINT nFlags, POINT point);
    void OnBeginDrag(NMHDR *pNMHDR, LRESULT *pResult);
    BOOL OnEraseBkgnd(void *) { return TRUE; }
    void OnSetFocus(CWnd *pOldWnd);
    // The tree's notices (tag_tree_view_setup.cpp).
    void OnItemExpanding(NMHDR *pNMHDR, LRESULT *pResult);
    void OnItemExpanded(NMHDR *, LRESULT *pResult) { *pResult = 0; }
    void OnKillFocus(NMHDR *pNMHDR, LRESULT *pResult);
    // Clicks, the right click's menu and the label edits (tag_tree_view_menu.cpp).
    void OnClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnRClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnBeginLabelEdit(NMHDR *pNMHDR, LRESULT *pResult);
    void OnEndLabelEdit(NMHDR *pNMHDR, LRESULT *pResult);
    void OnUpdateUnrejectTag(CCmdUI *pCmdUI);
    void OnSelChanged(NMHDR *pNMHDR, LRESULT *pResult);
    void OnSelChanging(NMHDR *, LRESULT *pResult) { *pResult = 0; }
    // Update handlers (tag_tree_view_modes.cpp).
    void OnUpdateAutoAdvance(CCmdUI *pCmdUI);
    void OnUpdateActiveIcons(CCmdUI *pCmdUI);
    void OnUpdateModerationIcons(CCmdUI *pCmdUI);
    void OnUpdateOwnershipIcons(CCmdUI *pCmdUI);
    void OnUpdateGuidanceCompletion(CCmdUI *pCmdUI);
    void OnUpdateNodeDataType(CCmdUI *pCmdUI);
    void OnUpdateNodeCompartment(CCmdUI *pCmdUI);
    // Entries that leave their command enabled, and those that gray it.
    void OnUpdateEnabled(CCmdUI *pCmdUI);
    void OnUpdateGrayed(CCmdUI *pCmdUI);

private:
    // Sets icon mode `bit` and derives every item's image again; `always` goes on when the bit is set.
    void SetIconMode(DWORD bit, bool always);
    // Empties the document's selection list and collects the tree's selected items into it, in tree order.
    void CollectSelection();
    // The node records of the document's selection list, in its order.
    std::vector<perTreenode *> SelectedNodes() const;
    // The node of the current item, or null.
    perTreenode *CurrentNode() const;
    // Draws the node's subtree again `depth` levels deep below its All Tags item.
    void RedrawNodeSubtree(perTreenode *node, int depth);
    // The common steps of the four creation commands.
    void CreateNode(int kind, const char *undoKey);
    // The node's images in both trees derived again.
    void RefreshNodeImages(perTreenode *node);
    // Each node (with every member of its equivalence ring when told, except a namespace root shown in the
    // tree) takes the kind; a node read-only in another owner's vocabulary is refused. Returns the last
    // converted node that has a TagSet item.
    perTreenode *ConvertRings(const std::vector<perTreenode *> &nodes, int type, bool followRing);
    void GatherOrDisperse(int disperse);
    void ShowNodeInPanes(perTreenode *node);
    // The pane frame's two tool bars take their check marks and enabled states from the update entries.
    void UpdateBars();
    // Finishes the creation that waits for the label edit of the node: the group's description, the
    // creation item (operation 314) and entry 207.
    void FinishPendingCreation(perTreenode *node);
    // Opens the label editor on the item once the closing one is gone.
    void EditLabelLater(HTREEITEM item);
    // Selects the next discovered node after the selection (the auto-advance of 33190 and 33191), and the
    // next unaccepted tag searched from the first selected item (33412, 33415, 33417) or up (33416).
    void AdvanceToDiscovered();
    void AdvanceToUnaccepted(UINT flags);
    // The node clipboard takes the selection list's items for a copy (1) or a cut (2), after the cut look
    // of what it held is gone; a cut gives its items the cut look.
    void FillNodeClipboard(int mode);
    // The thumbstrip shows the images that carry all (1) or any (0) of the selected tags.
    void FindFilesWith(int all);
    // The moderation and accept commands change the nodes' flags and let the change counter and the
    // namespace know; reject also hides.
    void MarkDiscovered(bool reject);
};
