// The Embedded Tags Tree pane: the focus file's metadata shown as a tree, one tree per preview slot. From
// here the user edits and deletes parameter values (dates in the date dialog, other values in the text
// parameter dialog), pastes text into values, sorts branches, shows the files that hold a tag or an exact
// value, fetches vocabularies, locates tags in the other trees and switches the icon presentation. Items
// only change colour here; the next commit writes them into the file.
#pragma once

#include "cvplatform/utf.h"
#include "metadata/metadata_tree_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMetadataTreeView : public CHelpFormView {
public:
    // The pane's form, which is also its balloon tip kind.
    static constexpr UINT kFormId = 389;
    // Tree k has control id kFirstTreeId + k; the notices of ids kFirstTreeId to kLastTreeId reach the map.
    static constexpr UINT kFirstTreeId = 24000, kLastTreeId = 24008;
    // The document's display-flag word for these trees: one icon presentation, and auto-advance beside it.
    static constexpr DWORD kActiveIcons = 0x1;
    static constexpr DWORD kModerationIcons = 0x2;
    static constexpr DWORD kOwnershipIcons = 0x4;
    static constexpr DWORD kCompartmentIcons = 0x10;
    static constexpr DWORD kWhackStateIcons = 0x100;
    static constexpr DWORD kAutoAdvance = 0x200;

    CMetadataTreeView();
    ~CMetadataTreeView() override;
    // Once: the document's pointers in the trees, the shared node images, tree 1 shown.
    void OnInitialUpdate() override;

    // --- What other code calls (metadata_tree_view.cpp) ----------------------------------------------------
    // Empties the tree shown for the focus file.
    void ClearCurrentTree();
    // By tree slot number: tree 1 + k belongs to preview slot k (k from 0 to 6); the others stay unused.
    static constexpr int kFirstSlotTree = 1, kSlotTrees = 7;
    // The metadata tree of a preview slot's number (1 to 7), null for any other number.
    CMetadataTreeCtrl *GetTree(int slot) {
        return slot >= kFirstSlotTree && slot < kFirstSlotTree + kSlotTrees ? &m_trees[static_cast<std::size_t>(slot)]
                                                                            : nullptr;
    }
    // The tree of the preview pane's focus slot (tree 1 without a preview pane).
    CMetadataTreeCtrl &CurrentTree();
    // Shows the slot's tree and hides the six others.
    void ShowOnlyTree(int slot);
    // The first present value item (black or green icon block) of the named keyword under the namespace
    // root in tree `tree`, searched from its root, after the keyword's item was annotated with its text;
    // null when the keyword, its item or such a value is missing.
    HTREEITEM FindKeywordItem(const char *name, std::uint32_t root, int tree);
    // The same under a compartment's namespace: 1 EXIF, 2 TIFF, 3 statistics, 4 ID3, 5 MP3, 6 the
    // particulars of the system identifiers; null for any other selector.
    HTREEITEM AnnotateCompartmentKeyword(int selector, const char *name, int tree);

    // --- Value editing and tap marks (metadata_tree_view_values.cpp) --------------------------------------
    // Sets, replaces or deletes the value of the parameter node in the current tree. searchItem: where the
    // parameter's own item is looked for; valueParent: the item whose children hold the values (or null);
    // valueItem: the value edited (or null); proposed: the new text, or null to ask with the editor;
    // newValue: receives the new text; language: in and out, the language code of an Alt value;
    // refreshTap: refresh the TAP pane at the end; keywordRecord: a picked keyword, or null. 1 when the
    // tree changed, 0 when nothing applied or the user cancelled.
    int ModifyParameterValue(perTreenode *node, HTREEITEM searchItem, HTREEITEM valueParent, HTREEITEM valueItem,
                             const char16_t *proposed, std::u16string *newValue, std::u16string *language,
                             int refreshTap, perTreenode *keywordRecord);
    // Asks for a parameter's value: 1 (OK, the value in *value and the chosen alternative's item data in
    // *chosen), 2 Cancel, 3 Delete (*deleted set, the value as for OK). Dates get the date dialog, other
    // values the text parameter dialog, which may replace *keywordRecord by a picked predefined value.
    int EditParameterValue(perTreenode *node, std::u16string *value, const char16_t *name, const char16_t *current,
                           BOOL *deleted, const CV_KWLIST_STRUCT_T *passedOver, const CV_KWLIST_STRUCT_T *alternatives,
                           DWORD_PTR edited, DWORD_PTR *chosen, perTreenode **keywordRecord);
    // After a tap or a deletion changed the item's children: their colours and the item's tab marks.
    void UpdateTapMarks(CTreeCtrl *tree, HTREEITEM item, HTREEITEM tapped);
    // Marks the ancestors of the item as holding a tapped child, while they are red.
    void PropagateTapMark(CTreeCtrl *tree, HTREEITEM item);
    // The date of a date parameter's text for the date dialog: its local calendar fields in the zone of
    // the time-zone index; FALSE when the stored time cannot be read back in the dialog's 12-hour form.
    static BOOL DateFieldsOf(const char *text, int dataType, int zone, int fields[6]);
    // The ISO 8601 text of the dialog's fields (-1 each when invalid) in the zone of the index.
    static std::u16string DateTextOf(const int fields[6], int zone);

    // --- Commands (metadata_tree_view_commands.cpp) --------------------------------------------------------
    void OnExpandAllNodes();
    void OnAutoExpandLeaves();
    void OnNoAutoExpandLeaves();
    void OnSaveToSidecars();
    void OnSort();
    void OnDeleteValue();
    void OnAddProperTab();
    void OnShowProperties();
    void OnShowFilesWithValue();
    void OnShowImagesContaining();
    void OnShowInChart();
    void OnPasteText();
    void OnPasteXml();
    void OnToggleAutoAdvance();
    void OnActiveIcons();
    void OnModerationIcons();
    void OnGetFullVocabulary();
    void OnGetPartialVocabulary();
    void OnModifyValue();
    void OnFindTag();
    void OnFindNext();
    void OnLocateTag();
    void OnShowWhackState();
    void OnShowNodeCompartment();
    void OnShowNodeOwnership();
    // The menu entries that are enabled and do nothing.
    void OnEmptyCommand() {}
    void OnEmptyCommandRange(UINT) {}

    // Indexed by tree slot number; this pane makes windows for trees 1 to 7 only.
    std::array<CMetadataTreeCtrl, 22> m_trees;
    std::unique_ptr<CImageList> m_pImageList;
    int m_bInitialised = 0;
    // The item under the cursor at the last click: the item that the one-item commands act on.
    HTREEITEM m_hContextItem = nullptr;
    int m_nShownTree = kFirstSlotTree;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(void *) { return TRUE; }
    void OnSetFocus(CWnd *pOldWnd);
    // The trees' notices (metadata_tree_view.cpp).
    void OnSelChanged(UINT id, NMHDR *pNMHDR, LRESULT *pResult);
    void OnClick(UINT id, NMHDR *pNMHDR, LRESULT *pResult);
    void OnRClick(UINT id, NMHDR *pNMHDR, LRESULT *pResult);
    void OnDblClk(UINT id, NMHDR *pNMHDR, LRESULT *pResult);
    void OnItemExpanding(UINT id, NMHDR *pNMHDR, LRESULT *pResult);
    void OnUpdateAutoAdvance(CCmdUI *pCmdUI);
    void OnUpdateWhackState(CCmdUI *pCmdUI);
    void OnUpdateNodeCompartment(CCmdUI *pCmdUI);
    void OnUpdateNodeOwnership(CCmdUI *pCmdUI);

private:
    // Resets the document's selection collection (mode 2) and fills it with the current tree's selected
    // items.
    void CollectSelection();
    // The click at the notice's point gathered as the selection; FALSE when it fell on an expand button.
    BOOL GatherAt(const NMHDR *pNMHDR);
    // The items of the document's selection collection that are still items of the current tree.
    std::vector<HTREEITEM> SelectedItems();
    // Builds the context menu for the gathered selection into menu, its pop-ups into m_menuPopups.
    void BuildContextMenu(CMenu &menu);
    // Sets the icon presentation bit and refreshes the current tree's icons; withDocFlags takes the
    // document's word with the slot, else the tree's own word.
    void SetIconMode(DWORD bit, bool withDocFlags);
    void RefreshCurrentIcons(bool withDocFlags);
    // Refreshes the search context when the store holds more pictures than it knows.
    void RefreshSearchContext();
    void UpdateVocabularies(bool full);
    std::vector<std::unique_ptr<CMenu>> m_menuPopups;
};
