// Capture, rebuild and pruning of metadata trees. They change only the tree handed in; the captured
// texts belong to the caller (the batch that replays them), which releases them.
#include "metadata/metadata_tree_rebuild.h"

#include "cvmarkup/xmltext.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/node_record.h"
#include "cvstore/store_dumps.h"
#include "cvstore/store_lock.h"
#include "cvstore/tree_item_removal.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_ctrl.h"
#include "shell/desk_debug_log.h"
#include "tagtrees/tree_items.h"

namespace {

constexpr int kTextsPerSet = 8;
constexpr std::uint8_t kBagNone = 1;
// Node flag of a parameter whose values are kept whole when a tree is pruned.
constexpr std::uint32_t kKeepWhole = 0x200;

int ImageOf(const CTreeCtrl &tree, HTREEITEM item) {
    int image = 0, selected = 0;
    tree.GetItemImage(item, image, selected);
    return image;
}

// Changed (yellow) or to be removed (red).
bool IsChanged(const CTreeCtrl &tree, HTREEITEM item) {
    return ImageOf(tree, item) >= kStateYellow * kTreeIconsPerState;
}

// A parameter node other than the type that is never split.
bool IsSplitParameter(const perTreenode *node) {
    return node && node->param_type != 0 && node->param_type != 12;
}

// Deletes the item with its subtree; counts it.
int Remove(CMetadataTreeCtrl &tree, HTREEITEM item) {
    CvDbu_ClearSubTree(&tree, item, 2, 0, 1, nullptr, nullptr);
    return 1;
}

// The changed values of a parameter: its children, or for a list the items of its list entries. The
// store may show the parameter's path again below its item; such node items are pruned in turn.
int RemoveChangedValues(CMetadataTreeCtrl &tree, HTREEITEM item, const perTreenode *node) {
    int removed = 0;
    const bool list = node->bag_type > kBagNone;
    for (HTREEITEM child = tree.GetChildItem(item); child;) {
        const HTREEITEM next = tree.GetNextSiblingItem(child);
        if (TreeNodeOf(tree.GetItemData(child))) {
            removed += PruneMetadataTree(&tree, child, 0, 0);
        } else if (!list) {
            if (IsChanged(tree, child))
                removed += Remove(tree, child);
        } else {
            for (HTREEITEM value = tree.GetChildItem(child); value;) {
                const HTREEITEM after = tree.GetNextSiblingItem(value);
                if (IsChanged(tree, value))
                    removed += Remove(tree, value);
                value = after;
            }
        }
        child = next;
    }
    return removed;
}

bool AnyChildCarriesData(const CTreeCtrl &tree, HTREEITEM item) {
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
        if (tree.GetItemData(child) != 0)
            return true;
    return false;
}

// A changed item whose values are gone: black again while something below it stays, else emptied.
int SettleChangedItem(CMetadataTreeCtrl &tree, HTREEITEM item, int clearOption) {
    if (!IsChanged(tree, item))
        return 0;
    if (AnyChildCarriesData(tree, item)) {
        const int icon = ImageOf(tree, item) % kTreeIconsPerState;
        tree.SetItemImage(item, icon, icon);
        return 0;
    }
    CvDbu_ClearSubTree(&tree, item, 2, clearOption, 1, nullptr, nullptr);
    return 1;
}

int PruneChildren(CMetadataTreeCtrl &tree, HTREEITEM item, int mode) {
    int removed = 0;
    for (HTREEITEM child = tree.GetChildItem(item); child;) {
        const HTREEITEM next = tree.GetNextSiblingItem(child);
        removed += PruneMetadataTree(&tree, child, mode, 0);
        child = next;
    }
    return removed;
}

void DumpWhenDebugging(CMetadataTreeCtrl &tree, HTREEITEM root) {
    if (DebugLevel > 0)
        CvDbT_DumpTree(CV_TREEDUMP_T{&tree, root, 0, nullptr});
}

} // namespace

void MakeMetadataXml(CMetadataTreeCtrl *tree, char **changesA, char **changesB, LPCWSTR languageText,
                     std::uint32_t optionWord, std::int32_t *, std::intptr_t word1, std::intptr_t word2,
                     std::intptr_t attractorEntry, const char *tagText, const char *, std::intptr_t word3,
                     std::intptr_t) {
    for (char **set : {changesA, changesB})
        if (set)
            for (int code = 0; code < kTextsPerSet; ++code)
                if (set[code]) {
                    CvMarkup_xml_free(set[code]);
                    set[code] = nullptr;
                }
    const HTREEITEM root = tree ? tree->GetRootItem() : nullptr;
    if (!root || !changesA || !changesB)
        return;
    const auto capture = [&](char **set, std::int32_t selection, const char *tag) {
        CvDb_CreateXMLFromMetadata(nullptr, root, tree, set, selection, 0, 0, optionWord,
                                   static_cast<std::uint32_t>(attractorEntry), languageText, tag, nullptr, 0xFF, 0,
                                   word1, tagText ? tagText : "en", static_cast<std::uint32_t>(word2),
                                   static_cast<std::int32_t>(word3));
    };
    capture(changesB, 5, "xml7");
    capture(changesA, 1, "xml8");
}

int RebuildMetadataTree(CCorvaneDoc *doc, CMetadataTreeCtrl *tree, LPCWSTR path, char *const *fileTexts,
                        LPCWSTR languageText, const char *tagText, std::intptr_t attractorEntry, std::intptr_t word1,
                        std::intptr_t word2, std::int32_t *changeCounter, char *const *changesA, char *const *changesB,
                        CV_PSTRING_STRUCT_T *, CV_DSTRING_SUPPORT_STRUCT_T *, const char *signatureText, int keepMarks,
                        int, int, CV_ERROR_STRUCT_T *errors) {
    if (!tree)
        return 0;
    // Worker threads rebuild trees too (the read-ahead, the metadata loop): the node records' bookkeeping
    // of the tree's items is read and written here between store calls, so the store lock covers it all.
    CvStoreLockHold store;
    const LPCWSTR text = path ? path : u"";
    HTREEITEM root = tree->GetRootItem();
    if (!root)
        root = tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text, 0, 0, 0, 0, 0, TVI_ROOT,
                                TVI_LAST);
    CvDbu_ClearSubTree(tree, root, 2, 1, 1, nullptr, nullptr);
    tree->SetItemText(root, text);

    CV_KWLIST_STRUCT_T *names = doc ? &doc->m_AdditionalUserNames : nullptr;
    const int zone = doc ? doc->m_nLocalTimeZone.load() : 24;
    const auto build = [&](char *const *texts, int mode) {
        return static_cast<int>(tree->BuildCompartmentTree(root, texts, errors, mode, changeCounter, 0, languageText,
                                                           tagText, word1, word2, attractorEntry, names, nullptr,
                                                           nullptr, signatureText, 0, 0, 0, 0, 0, zone));
    };

    int result = build(fileTexts, 0);
    DumpWhenDebugging(*tree, root);
    if (!keepMarks)
        SetSubtreeMarkBit(tree, root);
    result = build(changesB, 5);
    if (keepMarks) {
        const perTreenode *node = TreeNodeOf(tree->GetItemData(root));
        if (IsSplitParameter(node))
            RemoveChangedValues(*tree, root, node);
        else
            PruneChildren(*tree, root, 0);
        SettleChangedItem(*tree, root, 1);
    }
    result = build(changesA, 1);
    DumpWhenDebugging(*tree, root);
    return result;
}

int PruneMetadataTree(CMetadataTreeCtrl *tree, HTREEITEM item, int mode, int clearOption) {
    if (!tree)
        return 0;
    if (!item)
        item = tree->GetRootItem();
    if (!item)
        return 0;
    const perTreenode *node = TreeNodeOf(tree->GetItemData(item));
    switch (mode) {
    case 1:
        if (node && (node->node_flags & kKeepWhole))
            CvDbu_ClearSubTree(tree, item, 2, clearOption, 1, nullptr, nullptr);
        else
            PruneChildren(*tree, item, 1);
        // Callers only want the tree pruned; the count is not theirs.
        return 0;
    case 2:
        if (node && node->param_type != 0 && !(node->node_flags & kKeepWhole)) {
            CvDbu_ClearSubTree(tree, item, 2, clearOption, 1, nullptr, nullptr);
            return 1;
        }
        if (node && (node->node_flags & kKeepWhole))
            return 0;
        if (tree->GetChildItem(item))
            return PruneChildren(*tree, item, 2);
        CvDbu_ClearSubTree(tree, item, 2, clearOption, 1, nullptr, nullptr);
        return 1;
    default: {
        const int removed =
            IsSplitParameter(node) ? RemoveChangedValues(*tree, item, node) : PruneChildren(*tree, item, 0);
        return removed + SettleChangedItem(*tree, item, clearOption);
    }
    }
}
