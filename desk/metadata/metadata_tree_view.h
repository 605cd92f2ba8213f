// The Embedded Tags Tree pane's view, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/utf.h"
#include "metadata/metadata_tree_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <array>
#include <cstdint>

class CMetadataTreeView : public CHelpFormView {
public:
    CMetadataTreeView() : CHelpFormView(389, "CMetadataTreeView", &CCorvaneDoc::m_pMetadataTreeView, kPlaceholderView) {
        for (std::size_t k = 0; k < m_trees.size(); ++k)
            m_trees[k].m_treeSlot = static_cast<std::int32_t>(k);
    }
    CV_RECORDED_COMMAND(OnFindTag)
    CV_RECORDED_COMMAND(OnFindNext)
    CV_RECORDED_COMMAND(OnLocateTag)
    CV_RECORDED_COMMAND(OnShowWhackState)
    CV_RECORDED_COMMAND(OnShowNodeCompartment)
    CV_RECORDED_COMMAND(OnShowNodeOwnership)
    // Empties the tree shown for the focus file.
    CV_RECORDED_COMMAND(ClearCurrentTree)

    // By tree slot number: tree 1 + k belongs to preview slot k (k from 0 to 6); the others stay unused.
    static constexpr int kFirstSlotTree = 1, kSlotTrees = 7;
    std::array<CMetadataTreeCtrl, 22> m_trees;
    // The item the pane's commands act on: the one last clicked.
    HTREEITEM m_hCurrentItem = nullptr;

    // The metadata tree of a preview slot's number (1 to 7), null for any other number.
    CMetadataTreeCtrl *GetTree(int slot) {
        return slot >= kFirstSlotTree && slot < kFirstSlotTree + kSlotTrees ? &m_trees[static_cast<std::size_t>(slot)]
                                                                            : nullptr;
    }
    // The first present value item (black or green icon block) of the named keyword under the namespace
    // root in tree `tree`, searched from its root, after the keyword's item was annotated with its text;
    // null when the keyword, its item or such a value is missing.
    HTREEITEM FindKeywordItem(const char *name, std::uint32_t root, int tree);
    // The same under a compartment's namespace: 1 EXIF, 2 TIFF, 3 statistics, 4 ID3, 5 MP3, 6 the
    // particulars of the system identifiers; null for any other selector.
    HTREEITEM AnnotateCompartmentKeyword(int selector, const char *name, int tree);

    // Sets the parameter node's value (text) for the current file below the search item; 1 when the
    // value changed. Value editing comes with its own piece: so far the call is recorded with its text.
    int ModifyParameterValue(perTreenode *node, HTREEITEM searchItem, HTREEITEM nodeItem, int, const char16_t *value,
                             int *, int *, int, int) {
        (void)node, (void)searchItem, (void)nodeItem;
        Record(("ModifyParameterValue " + cvplat::Utf16ToUtf8(value ? value : u"")).c_str());
        return 0;
    }

    // Asks for a parameter's value: 1 (OK, the value in *value and the chosen alternative's item data in
    // *chosen), 2 Cancel, 3 Delete. The value editor comes with its own piece; so far a text parameter gets
    // the text parameter dialog with the current value, the passed-over values as its choices and the
    // alternatives as its languages, and a date parameter answers Cancel. Every call is recorded.
    int EditParameterValue(perTreenode *node, std::u16string *value, const char16_t *name, const char16_t *current,
                           BOOL *deleted, const CV_KWLIST_STRUCT_T *passedOver, const CV_KWLIST_STRUCT_T *alternatives,
                           DWORD_PTR edited, DWORD_PTR *chosen, perTreenode **keywordRecord);
    // After a tap changed the item's children: their colours and the item's tab marks. Recolouring comes
    // with the value editing; so far the call is recorded.
    void UpdateTapMarks(CTreeCtrl *tree, HTREEITEM item, HTREEITEM tapped) {
        (void)tree, (void)item, (void)tapped;
        Record("UpdateTapMarks");
    }

    // Shows the slot's tree and hides the six others.
    void ShowOnlyTree(int slot) { m_nShownTree = slot; }
    int m_nShownTree = kFirstSlotTree;
};
