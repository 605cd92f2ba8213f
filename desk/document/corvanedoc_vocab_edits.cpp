// Changes of the user's vocabularies made as groups of the undo list: the undoable deletion of a keyword,
// the copy of the structured framework into the personal vocabulary, the framework's discovered-tags
// branches, tag types and parameter tags; and the summary tab's compartments. GUI thread only; each store
// call takes the store lock for its own run.
#include "document/corvanedoc.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_acceptance.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "cvstore/system_log.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvstore/whack_state.h"
#include "document/catalogue_text.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/main_frame.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/web_vocabularies.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kRecord = 1;
// The top bit of node_flags; DeleteKeywordUndoable passes over children that carry it.
constexpr std::uint32_t kDeletedChild = 0x80000000u;
// Operation codes for ApplyKeywordChange. The first takes a saved copy of the TagSet tree, the
// other two take records made by TagSetRecord.
constexpr int kOneKeyword = 140, kListed = 141, kListedAlone = 144;
constexpr int kVersionStep = 99, kNodeType = 131, kTapRole = 132;
constexpr std::uint64_t kRemove = 2;
// Codes passed to CvDbE_UndoEntry when a group is closed; 0 stands where a group gives none.
constexpr int kRedrawEverything = 203, kSaveTagSet = 205, kRedrawFocusSubtree = 207, kRemoveFocus = 201;
// The URI limit is exclusive, so 255 bytes is the longest URI accepted, while a category path may
// be exactly 1024 bytes long.
constexpr std::size_t kUriLimit = 256, kCategoryPathLimit = 1024;
// The least block each vocabulary URI of a framework update is copied into.
constexpr std::int32_t kUriBlock = 62;
// How the framework's namespace root is made sure of: as an imported vocabulary, without a visible copy.
constexpr std::int32_t kFrameworkRootMode = CV_NS_IMPORTED | CV_NS_NO_COPY;
// The personal vocabulary's attractor.
constexpr int kPersonalAttractor = 20;
constexpr const char *kFrameworkUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvinc_sf_01_001.cvtv";
constexpr const char *kOutOfTenUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/Out_Of_Ten_01_001.cvtvm";

// Undo arguments are 64-bit words that carry either a number or a pointer; pointers go through
// here.
std::uint64_t Word(const void *pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

CTreeCtrl *ActiveTree(CCorvaneDoc &doc) {
    return doc.m_pActiveTreeView ? &doc.m_pActiveTreeView->m_TreeCtrl : nullptr;
}
CTagTreeCtrl *AllTags(CCorvaneDoc &doc) {
    return doc.m_pTagTreeView ? &doc.m_pTagTreeView->m_tree : nullptr;
}

// "%s '%s'" of the text and the keyword's friendly name in the interface language.
std::u16string DescribeKeyword(CCorvaneDoc &doc, const std::u16string &text, std::uint32_t keyword, const char *tag) {
    std::u16string out = text + u" '";
    // The name is a buffer of our own and is freed after it is copied. Without a friendly name the
    // quotes stay empty.
    if (char16_t *name = CvDbE_GetFriendlyName(keyword, doc.m_Languages[LANG_UI].utf8, 0, tag, nullptr, 0)) {
        out += name;
        void *p = name;
        CvMarkup_Free(&p);
    }
    return out + u"'";
}

// A deletion record for operations 133 and 134: the store completes it.
std::uint64_t DeletionRecord(const perTreenode *node, std::uint32_t parent) {
    // The record starts zeroed and is handed over as a word. Its owner is whoever holds that word,
    // so each result has to go through RecordStoreItem, which either passes it to the undo list or
    // frees it.
    auto *record = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    record->detail_type = CV_UNDO_DETAILS_NOTHING;
    record->parent = parent;
    record->node_type = node->node_type;
    record->keyword_kind = node->initial_node_type;
    return Word(record);
}

// Records the store's operation; a record the store did not take is freed.
void RecordStoreItem(CCorvaneDoc &doc, std::uint32_t keyword, std::uint64_t record, int operation) {
    // After a nonzero return the undo list holds the record and it must not be freed here. The
    // call also moves the document's undo position, so the entries of a group end up in the order
    // of these calls.
    if (!CvDbE_ProcessUndooletItem(&doc.m_nUndoPosition, kRecord, keyword, record, 0, 0, operation, 0,
                                   &doc.m_UndoList.list, &doc.m_AdditionalUserNames)) {
        void *p = reinterpret_cast<void *>(static_cast<std::uintptr_t>(record));
        CvMarkup_Free(&p);
    }
}

// The preview files' metadata tree items that name the record go, with what hangs below them: the store is
// about to free it, and a later walk of those trees would read it.
void DropMetadataItems(CCorvaneDoc &doc, const perTreenode *node) {
    if (!doc.m_pMetadataTreeView)
        return;
    const auto data = reinterpret_cast<DWORD_PTR>(node);
    for (int k = CMetadataTreeView::kFirstSlotTree;
         k < CMetadataTreeView::kFirstSlotTree + CMetadataTreeView::kSlotTrees; ++k) {
        CMetadataTreeCtrl &tree = doc.m_pMetadataTreeView->m_trees[static_cast<std::size_t>(k)];
        // The items are gathered first and cleared afterwards, since clearing during the walk
        // would take away the items the walk continues from.
        std::vector<HTREEITEM> found;
        std::vector<HTREEITEM> pending{tree.GetRootItem()};
        while (!pending.empty()) {
            const HTREEITEM item = pending.back();
            pending.pop_back();
            // Each entry of the stack is the first item of a sibling chain, and the whole chain is
            // walked here. An empty tree puts a null item on the stack, for which this loop does
            // not run.
            for (HTREEITEM x = item; x; x = tree.GetNextSiblingItem(x)) {
                // The walk does not go below a match: its subtree goes with it, and a second match
                // inside would be cleared after it no longer exists.
                if (tree.GetItemData(x) == data)
                    found.push_back(x);
                else if (HTREEITEM child = tree.GetChildItem(x))
                    pending.push_back(child);
            }
        }
        for (HTREEITEM item : found)
            CvDbu_ClearSubTree(&tree, item, CV_TREE_METADATA, 0, 1, nullptr, nullptr);
    }
}

// The operation of a string property's removal, 0 for a name that is none.
int StringOperation(std::string_view property) {
    // The position in this list is the operation code less 120, so the order must not change:
    // "tool_tip" is entry 2 and gives 122.
    static const char *const kNames[] = {"friendly_name", "help_string",  "tool_tip",
                                         "TAP_prompt",    "synonym_list", "recommended_translation"};
    for (int i = 0; i < 6; ++i)
        if (property == kNames[i])
            return 120 + i;
    return 0;
}

// The live children of the keyword, taken before any of them goes.
std::vector<std::uint32_t> ChildrenOf(std::uint32_t keyword) {
    std::vector<std::uint32_t> out;
    // The list is complete before the caller deletes anything, because deleting a child may change
    // the sibling links this loop follows.
    for (std::uint32_t c = CvDbu_LookupKeywordChilds(keyword); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
        out.push_back(c);
        // A keyword that is its own sibling ends the chain; without this test the loop would push
        // it without end.
        if (CvDbu_LookupKeywordSibling(c) == c)
            break;
    }
    return out;
}

const char *FirstOwner(const CCorvaneDoc &doc) {
    // The pointer belongs to the owner list and is valid only as long as that list is unchanged.
    // Null means there is no additional owner.
    const CV_KWLIST_STRUCT_T &owners = doc.m_AdditionalUserNames;
    return owners.count > 0 && owners.keys ? reinterpret_cast<const char *>(owners.keys[0]) : nullptr;
}

// The keyword of a category path /"uri":"/category", 0 when it does not resolve or the path is too long.
std::uint32_t ResolveCategory(const CCorvaneDoc &doc, const char *uri, const char *category) {
    if (!uri || std::strlen(uri) >= kUriLimit)
        return 0;
    // For the category People the path reads /"uri":"/People", with the vocabulary's URI in the
    // first pair of quotes.
    const std::string path = std::string("/\"") + uri + "\":\"/" + category + "\"";
    if (path.size() > kCategoryPathLimit)
        return 0;
    CV_KWLIST_STRUCT_T found{0, 0, 1, nullptr, nullptr};
    CvDbE_MakePathComponents(0, path.c_str(), "mAC3", 0, &found, 0, FirstOwner(doc), 1, 0);
    // The keyword is copied out before the list is freed. Only the first result is used.
    const std::uint32_t keyword = found.count > 0 ? static_cast<std::uint32_t>(found.keys[0]) : 0;
    CvMarkup_FreeKwList(&found);
    // A path whose last part is missing resolves to a keyword further up, which is not the category.
    const char *name = keyword ? CvDbE_GetKeywordName(keyword) : nullptr;
    return name && std::strcmp(name, category) == 0 ? keyword : 0;
}

// Redraws the node's subtree in the All Tags tree and expands it; nothing without an item there.
void DrawAndExpand(CCorvaneDoc &doc, perTreenode *node) {
    // A node without an item in the All Tags tree is passed over, so a parent has to be drawn
    // before its children can be drawn through here.
    CTagTreeCtrl *allTags = AllTags(doc);
    if (!allTags || !node || !node->all_tags_item)
        return;
    ModerationLanguages languages(doc);
    std::int32_t reserved = 0, busy = 0;
    CvDbT_DrawTree(0, nullptr, allTags, node->all_tags_item, TVI_FIRST, node, node->keyword, CV_TREE_ALL_TAGS,
                   doc.m_bNonZeroSkill, 2, nullptr, 1, nullptr, &doc.m_AdditionalUserNames, &reserved, &busy,
                   doc.m_Languages[LANG_UI].utf8, &languages.list);
    // Expanding comes after the drawing because a tree item without children has nothing to
    // expand.
    allTags->Expand(node->all_tags_item, TVE_EXPAND);
}

// The keyword of the personal vocabulary's attractor, 0 when none.
std::uint32_t PersonalKeyword() {
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kPersonalAttractor);
    return attractor ? attractor->keyword : 0;
}

// A TagSet record of operations 141 and 144: the listed nodes and the TagSet tree as it is.
CV_UNDO_DETAILS_T *TagSetRecord() {
    // Both lists are allocated at once, so the caller can add to them without checking. Until the
    // record is handed to ApplyKeywordChange the caller owns all three blocks;
    // CopyToPersonalVocabulary shows how to release them.
    auto *record = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    record->detail_type = CV_UNDO_DETAILS_LISTS;
    record->text_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "spl1"));
    record->text_list->owned = 1;
    record->list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "rti5"));
    record->list->owned = 1;
    return record;
}

// Sets the image of the node's item in the tree from the node, counting it as inside a container when
// the item or one above it shows a tab, buttontab, pointer or pool.
void RefreshItemImage(CCorvaneDoc &doc, CTreeCtrl *tree, HTREEITEM item, perTreenode *node) {
    if (!tree || !item)
        return;
    int container = 0;
    // Starts with the item itself and climbs until a container image is found or the top is
    // passed. It goes by the images shown in the tree, not by the nodes, so the images above the
    // item have to be current.
    for (HTREEITEM up = item; up && !container; up = tree->GetParentItem(up)) {
        int image = 0, selected = 0;
        tree->GetItemImage(up, image, selected);
        container = image == 1 || image == 2 || image == 11 || image == 78 || image == 79;
    }
    const int image =
        CvDb_GetIcon(0, node, tree->m_displayFlags, &doc.m_AdditionalUserNames, nullptr, container, tree, item);
    // The same image serves for the normal and the selected state.
    tree->SetItemImage(item, image, image);
}

// Converts the node first and then refreshes its item in the active tree and in All Tags, since
// the icon is worked out from the converted node. A null node is ignored, so the result of
// NodeOfItem can be passed straight in.
void ConvertNode(CCorvaneDoc &doc, perTreenode *node, int paramType, int dataType) {
    if (!node)
        return;
    CvDbE_ConvertToParamTaker(node, paramType, dataType);
    RefreshItemImage(doc, ActiveTree(doc), node->active_tree_item, node);
    RefreshItemImage(doc, AllTags(doc), node->all_tags_item, node);
}

// The node path of the keyword from its namespace root down, as the metadata tree takes it: nodes, then a
// null entry.
std::vector<perTreenode *> NodePath(std::uint32_t keyword) {
    // For a keyword C below B below the root A the result is A, B, C and the null entry, size 4. A
    // keyword without a node gives the null entry alone, so a size above 1 means there is a path.
    std::vector<perTreenode *> path;
    // The bound of 256 nodes ends the climb even if the parent links should run in a circle.
    for (std::uint32_t k = keyword; k != 0 && path.size() < 256; k = CvDbu_GetParentKW(k)) {
        perTreenode *node = CvDbu_GetTS(k);
        if (!node)
            break;
        // Climbing meets the deepest node first, so each further one goes in at the front.
        path.insert(path.begin(), node);
        if (node->root == k || CvDbu_GetParentKW(k) == k)
            break;
    }
    path.push_back(nullptr);
    return path;
}

// Gives null for a null item as well as for item data that is no node, so callers can pass on
// whatever handle they have; the tree must exist when the item does.
perTreenode *NodeOfItem(CTreeCtrl *tree, HTREEITEM item) {
    const auto data = item ? static_cast<std::uintptr_t>(tree->GetItemData(item)) : 0;
    // Attractor items and texts carry tags in their low bits.
    return data != 0 && (data & 7) == 0 ? reinterpret_cast<perTreenode *>(data) : nullptr;
}

} // namespace

// Deletes a keyword as entries of the undo list. With group 1 it opens and closes a group of its
// own; the recursion for children passes 0 and adds to the group already open. The deletion is
// recorded after the texts, fields and children. Undo runs through a group backwards, so it brings
// the keyword back before the entries that restore what belonged to it.
void CCorvaneDoc::DeleteKeywordUndoable(perTreenode *node, int group, int children) {
    if (!node)
        return;
    const std::uint32_t keyword = node->keyword;
    // The texts, fields and tree items below go before the store deletes the keyword: a keyword the store
    // would keep keeps them all. Below a keyword that goes, one the store would keep goes with its parent's
    // subtree as it is.
    if (CvDbE_CheckUndoableDelete(keyword, &m_AdditionalUserNames) != 0)
        return;
    // Looked up now because the links of the keyword cannot be relied on once it is deleted; the
    // deletion records and the closing of the group both need the parent.
    const std::uint32_t parent = CvDbu_GetParentKW(keyword);
    // Built before the friendly names are removed below, and used again unchanged when the group
    // is closed.
    const std::u16string description = DescribeKeyword(
        *this, cvtext::Help("A Reorganization of CVAP/Globals/Undo-Redo/Undoable Delete/Delete the keyword"), keyword,
        "dnu1");
    if (group == 1) {
        // A nonzero result means no group was opened, and nothing has been changed so far.
        if (CvDbE_Redoolet(description.c_str(), &m_UndoList.list, &m_nUndoBeginIndex, &m_nUndoPosition) != 0)
            return;
        CTreeCtrl *active = ActiveTree(*this);
        // The TagSet tree is saved only when the keyword has an item in it. The saved tree is the
        // first entry of the group, taken before any item is touched.
        if (HTREEITEM root = active && node->active_tree_item ? active->GetRootItem() : nullptr) {
            auto *saved = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "rti4"));
            saved->owned = 1;
            SaveTreeItems(active, root, 0, saved, "sea6");
            ApplyKeywordChange(&m_nUndoPosition, kRecord, keyword, Word(saved), kRemove, kOneKeyword, 0);
        }
    }

    // What a re-created keyword would not have goes first, each as an item whose undo puts it back.
    CV_KWLIST_STRUCT_T strings{0, 0, 1, nullptr, nullptr};
    // Each entry found is a language keyword whose parent names the property, so the two names
    // below come from the entry and from its parent.
    CvDbu_GetListOfKeywordStrings(node, 0x7F000000, &strings);
    for (int i = 0; i < strings.count; ++i) {
        const auto entry = static_cast<std::uint32_t>(strings.keys[i]);
        const char *language = CvDbE_GetKeywordName(entry);
        const char *property = CvDbE_GetKeywordName(CvDbu_GetParentKW(entry));
        // A property outside the six known names gives operation 0 and is left alone, as is an
        // entry with a missing name.
        if (const int operation = property && language ? StringOperation(property) : 0)
            ApplyKeywordChange(&m_nUndoPosition, kRecord, keyword, 0, Word(language), operation, 0);
    }
    CvMarkup_FreeKwList(&strings);

    // Records an entry only for a field that is set, with 0 as its new value, so unset fields add
    // nothing to the group.
    auto clear = [&](bool set, int operation) {
        if (set)
            ApplyKeywordChange(&m_nUndoPosition, kRecord, keyword, 0, 0, operation, 0);
    };
    clear(node->node_name != nullptr, 109);
    clear(node->bag_type != 0, 106);
    // Kept in a variable because two operations depend on it: the first may already have cleared
    // data_type when the second is decided. The same holds for param_type below.
    const bool hasDataType = node->data_type != 0;
    clear(hasDataType, 101);
    clear(hasDataType, 102);
    const bool hasParamType = node->param_type != 0;
    clear(hasParamType, 103);
    clear(hasParamType, 104);
    clear(node->compartment != 0, 105);
    clear(node->code != 0, 108);
    clear(node->code2 != 0, 107);
    clear(node->node_flags != 0, 110);
    clear(node->node_flags2 != 0, 111);

    // Children go before their parent, each with its own subtree. A child without a node, or one
    // already marked as deleted, is skipped.
    if (children == 1) {
        for (std::uint32_t child : ChildrenOf(keyword)) {
            perTreenode *c = CvDbu_GetTS(child);
            if (!c || (c->node_flags & kDeletedChild))
                continue;
            // Where a vocabulary hangs below the keyword, the keyword is hidden as well as deleted.
            if (c->root == child)
                RecordStoreItem(*this, keyword, DeletionRecord(node, parent), CV_UNDO_HIDE_KEYWORD);
            else
                DeleteKeywordUndoable(c, 0, 1);
        }
    }

    // The item in All Tags goes while the node still exists, since the deletion recorded below may
    // free the record the item refers to.
    if (CTagTreeCtrl *allTags = AllTags(*this); allTags && node->all_tags_item)
        CvDbu_ClearSubTree(allTags, node->all_tags_item, 3, 0, 1, allTags, nullptr);
    DropMetadataItems(*this, node);
    RecordStoreItem(*this, keyword, DeletionRecord(node, parent), CV_UNDO_DELETE_KEYWORD);

    // The parent is given as the keyword of the closed group because the deleted one is no longer
    // there to redraw.
    if (group == 1)
        CvDbE_UndoEntry(description.c_str(), &m_UndoList.list, m_nUndoBeginIndex, &m_nUndoPosition, kRedrawFocusSubtree,
                        kRemoveFocus, 0, 0, parent, &m_AdditionalUserNames);
}

void CCorvaneDoc::ChangeTagType(perTreenode *node, int type, int /*unused*/) {
    if (!node)
        return;
    // Held apart from the node because it is needed again when the group is closed, after the
    // changes have been applied.
    const std::uint32_t keyword = node->keyword;
    const std::u16string description = DescribeKeyword(
        *this, cvtext::Help("A Reorganization of CVAP/Globals/Undo-Redo/Change Tag Type/Change Type of Tag"), keyword,
        "defu");
    if (CvDbE_Redoolet(description.c_str(), &m_UndoList.list, &m_nUndoBeginIndex, &m_nUndoPosition) != 0)
        return;
    // Nothing is recorded when the node already has the type and its initial type is 0 or the
    // same. Type 3 on a node with type 3 and initial type 5 is recorded, with initial type 0 it is
    // not. The group is closed either way.
    if (node->node_type != type || (node->initial_node_type != 0 && node->initial_node_type != type)) {
        ApplyKeywordChange(&m_nUndoPosition, kRecord, keyword, static_cast<std::uint64_t>(type), 0, kTapRole, 0);
        ApplyKeywordChange(&m_nUndoPosition, kRecord, keyword, static_cast<std::uint64_t>(type), 0, kNodeType, 0);
    }
    CvDbE_UndoEntry(description.c_str(), &m_UndoList.list, m_nUndoBeginIndex, &m_nUndoPosition, kRedrawEverything, 0, 0,
                    0, keyword, &m_AdditionalUserNames);
    RebuildTagTrees(1, &m_AdditionalUserNames);
}

// Converts the whole selection when the item is null or is part of it, and otherwise only the item
// itself. The tab strip is redrawn in each of these cases.
void CCorvaneDoc::ConvertToParameterTags(CTreeCtrl *tree, HTREEITEM item, int paramType, int dataType) {
    if (!tree)
        return;
    CV_KWLIST_STRUCT_T &selection = m_SelectionList.list;
    // The selection list is a member used again on each call, so the count is reset before the
    // items are collected.
    selection.count = 0;
    CollectSelectedTreeItems(&selection, tree, nullptr);
    bool selected = item == nullptr;
    for (int i = 0; i < selection.count && !selected; ++i)
        selected = reinterpret_cast<HTREEITEM>(selection.keys[i]) == item;
    if (selected) {
        CvDb_SetWasActiveTreeChanged();
        HTREEITEM root = tree->GetRootItem();
        for (int i = selection.count - 1; i >= 0; --i) {
            auto selectedItem = reinterpret_cast<HTREEITEM>(selection.keys[i]);
            // The root of the tree is not converted even when selected, and items that carry no
            // node are passed over by ConvertNode.
            if (selectedItem != root)
                ConvertNode(*this, NodeOfItem(tree, selectedItem), paramType, dataType);
        }
    } else {
        ConvertNode(*this, NodeOfItem(tree, item), paramType, dataType);
    }
    // Stays -1 when the tab control does not exist.
    const int tab = m_pTabView && m_pTabView->m_tabs.GetSafeHwnd() ? m_pTabView->m_tabs.GetCurSel() : -1;
    DrawTapInterface(nullptr, 1, tab, this, 1, 1, 1);
}

void CCorvaneDoc::UpdateSummaryCompartmentMask() {
    // The values index m_bShowMetaData, so their order has to match the order of that array.
    enum { kIptc, kExif, kXmp, kId3, kMp3, kStat, kTiff, kPdf, kPhotoShop };
    struct Bit {
        std::uint32_t mask;
        bool on;
    };
    const auto shown = [this](int flag) { return m_bShowMetaData[static_cast<std::size_t>(flag)] != 0; };
    // The PDF flag has no compartment of its own, and TIFF tags show in the EXIF compartment.
    const Bit bits[] = {
        {0x2, shown(kIptc)},  {0x4, shown(kExif) || shown(kTiff)}, {0x8, shown(kXmp)}, {0x10, shown(kId3)},
        {0x20, shown(kStat)}, {0x40, shown(kPhotoShop)},           {0x80, shown(kMp3)}};
    auto mask = static_cast<std::uint32_t>(m_nSummaryCompartmentMask);
    // Sets or clears only the bits in the table and keeps the rest. With a mask of 0x105 and IPTC
    // alone shown, 0x4 is cleared and 0x2 set, which gives 0x103; 0x1 and 0x100 are not in the
    // table and stay.
    for (const Bit &bit : bits)
        mask = bit.on ? mask | bit.mask : mask & ~bit.mask;
    m_nSummaryCompartmentMask = static_cast<int>(mask);
}

// Clears the selection in both trees, redraws All Tags, and then draws and expands the framework
// and its two discovered-tags branches. Without the All Tags view it does nothing.
void CCorvaneDoc::GetDiscoveredTagsRoot() {
    CTagTreeCtrl *allTags = AllTags(*this);
    if (!allTags)
        return;
    allTags->ClearAllSelections();
    if (m_pActiveTreeView)
        m_pActiveTreeView->m_TreeCtrl.ClearAllSelections();
    if (HTREEITEM root = allTags->GetRootItem()) {
        ModerationLanguages languages(*this);
        std::int32_t reserved = 0, busy = 0;
        CvDbT_DrawTree(0, nullptr, allTags, root, TVI_LAST, NodeOfItem(allTags, root), 0, CV_TREE_ALL_TAGS,
                       m_bNonZeroSkill, 2, nullptr, 1, nullptr, &m_AdditionalUserNames, &reserved, &busy,
                       m_Languages[LANG_UI].utf8, &languages.list);
    }
    const perTreenode *personal = PersonalKeyword() ? CvDbu_GetTS(PersonalKeyword()) : nullptr;
    // The vocabulary of the personal attractor is preferred; the framework's own URI is used only
    // when that attractor or its node is missing.
    const std::uint32_t framework = personal ? personal->root : CvDbs_GetRoot(kFrameworkUri);
    perTreenode *root = framework ? CvDbu_GetTS(framework) : nullptr;
    const char *uri = root ? CvDbu_GetURI(framework) : nullptr;
    if (!uri || std::strlen(uri) >= kUriLimit)
        return;
    // The framework comes first because the branches below it need items in the tree:
    // DrawAndExpand passes over a node that has none.
    DrawAndExpand(*this, CvDbE_GetVisibleEquivalentTS(root));
    for (const char *branch : {"Discovered_Unstructured_Keywords", "Discovered_Structured_Tags"})
        if (const std::uint32_t found = ResolveCategory(*this, uri, branch))
            DrawAndExpand(*this, CvDbu_GetTS(found));
}

// Makes two groups, one for the copy and one for the additions to the TagSet, so the user undoes
// them one after the other. Nothing happens unless both the framework and the personal vocabulary
// are found. If the first group cannot be opened, the second is not tried.
void CCorvaneDoc::CopyToPersonalVocabulary() {
    const std::uint32_t framework = CvDbs_GetRoot(kFrameworkUri);
    const std::uint32_t attractorKeyword = PersonalKeyword();
    const perTreenode *attractorNode = attractorKeyword ? CvDbu_GetTS(attractorKeyword) : nullptr;
    const std::uint32_t personal = attractorNode ? attractorNode->root : 0;
    if (!framework || !personal)
        return;
    std::string attractorName;
    if (char16_t *name = CvDbE_GetFriendlyName(attractorKeyword, m_Languages[LANG_UI].utf8, 0, "nskw", nullptr, 0)) {
        attractorName = cvplat::Utf16ToUtf8(name);
        void *p = name;
        CvMarkup_Free(&p);
    }

    const std::u16string copyText = cvtext::Help(
        "A Reorganization of CVAP/Globals/Undo-Redo/Copy To Personal Vocabulary/Copy items to Personal Vocabulary");
    if (CvDbE_Redoolet(copyText.c_str(), &m_UndoList.list, &m_nUndoBeginIndex, &m_nUndoPosition) != 0)
        return;
    ApplyKeywordChange(&m_nUndoPosition, kRecord, personal, 0, 0, kVersionStep, 0);
    // The setting counts half hours from UTC at 24.
    const int zone = m_nDefaultInputTimezone - 24;
    char stamp[64] = {};
    // Hours and minutes are passed apart. A setting of 35 gives zone 11, so 5 hours and 30
    // minutes; 17 gives -7, so -3 hours and -30 minutes, as C++ division rounds toward zero and
    // the remainder keeps the sign.
    const std::uint64_t now = CvMarkup_GetTimeString(stamp, sizeof stamp, 0, zone / 2, 30 * (zone % 2));
    auto *copy = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    copy->detail_type = CV_UNDO_DETAILS_THREE_TEXTS;
    const std::string_view language = m_Languages[LANG_UI].utf8;
    // One byte more than the text in a zeroed block, so the copy below is terminated.
    copy->texts[0] = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(language.size() + 1), 1, "cont"));
    std::memcpy(copy->texts[0], language.data(), language.size());
    copy->creation_time = now;
    // Copy everything (1), to no particular place (-1).
    if (!CvDbE_ProcessUndooletItem(&m_nUndoPosition, kRecord, framework, Word(copy), 1, -1, CV_UNDO_TAKE_OWNERSHIP,
                                   personal, &m_UndoList.list, &m_AdditionalUserNames)) {
        // The store did not take the record, so the text goes first and then the record that
        // points to it.
        void *text = copy->texts[0];
        CvMarkup_Free(&text);
        void *p = copy;
        CvMarkup_Free(&p);
    }
    CvDbE_LogDate();
    CvDbu_AddToSystemLogFile(u'/', u"Copying structured framework for %s\r\n", attractorName.c_str());
    CvDbE_UndoEntry(copyText.c_str(), &m_UndoList.list, m_nUndoBeginIndex, &m_nUndoPosition, kRedrawEverything,
                    kSaveTagSet, 0, 0, personal, &m_AdditionalUserNames);
    RebuildTagTrees(1, &m_AdditionalUserNames);

    // Filled only after the copy and the rebuild, so the categories are looked up in the
    // vocabulary as it is now. Nothing is added to the lists of the second record, alone.
    CV_UNDO_DETAILS_T *listed = TagSetRecord();
    CV_UNDO_DETAILS_T *alone = TagSetRecord();
    const char *personalUri = CvDbu_GetTS(personal) ? CvDbu_GetURI(personal) : nullptr;
    if (personalUri && std::strlen(personalUri) < kUriLimit) {
        auto add = [&](const char *uri, const char *category) {
            // A category that does not resolve is left out without a message, and the rest are
            // still added.
            if (const std::uint32_t k = ResolveCategory(*this, uri, category))
                CvMarkup_ModifyKwList(listed->text_list, 0, k, CV_KW_APPEND, "spl1");
        };
        for (const char *category : {"People", "Places", "Actions", "Quality"})
            add(personalUri, category);
        for (const char *value :
             {"Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten"})
            add(kOutOfTenUri, value);
    }
    // The tree is saved before the group below changes it.
    if (CTreeCtrl *active = ActiveTree(*this); active && active->GetRootItem())
        SaveTreeItems(active, active->GetRootItem(), 0, listed->list, "sea7");

    const std::u16string addText = cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Add Active Tree Nodes");
    if (CvDbE_Redoolet(addText.c_str(), &m_UndoList.list, &m_nUndoBeginIndex, &m_nUndoPosition) != 0) {
        // With no group open both records are still ours. The contents of each list go first, then
        // the lists themselves, then the record, because each step needs the pointers held by the
        // next.
        for (CV_UNDO_DETAILS_T *record : {listed, alone}) {
            CvMarkup_FreeKwAllocList(record->text_list);
            CvMarkup_FreeKwAllocList(record->list);
            for (void *p : {static_cast<void *>(record->text_list), static_cast<void *>(record->list),
                            static_cast<void *>(record)})
                CvMarkup_Free(&p);
        }
        return;
    }
    // From here on the records belong to these calls and are not freed in this function. On undo
    // the two entries are taken in the opposite order.
    ApplyKeywordChange(&m_nUndoPosition, kRecord, 0, Word(listed), 1, kListed, 0);
    ApplyKeywordChange(&m_nUndoPosition, kRecord, 0, Word(alone), 1, kListedAlone, 0);
    CvDbE_UndoEntry(addText.c_str(), &m_UndoList.list, m_nUndoBeginIndex, &m_nUndoPosition, kRedrawEverything, 0, 0, 0,
                    0, &m_AdditionalUserNames);
}

// Fetches the list of published vocabularies, makes sure of the framework's namespace root, and
// then updates the framework and the Out_Of_Ten vocabulary as one group. The root is seen to
// before the update that works on its vocabulary.
void CCorvaneDoc::LoadStructuredFramework(const char *identity) {
    auto request = std::make_unique<CCvWebXml>();
    // Status and list are reset before the fetch, so entries of an earlier fetch are not mixed
    // with the new ones.
    m_nPublishedListStatus = 0;
    CvMarkup_FreeKwAllocList(&m_PublishedVocabularies);
    FetchPublishedVocabularyList(identity, request.get(), m_Languages[LANG_UI].text.c_str(), &m_AdditionalUserNames,
                                 &m_PublishedVocabularies);
    CvDbs_FindUniverseRootForNamespace(0, "cvinc_sf", kFrameworkUri, kFrameworkRootMode, 0, CV_NS_VOCABULARY, 0, 0,
                                       &m_nUndoPosition, &m_UndoList.list, &m_AdditionalUserNames);

    // Both vocabularies by namespace URI (value 1), each URI in a block of its own.
    CV_KWLIST_STRUCT_T vocabularies{0, 0, 1, nullptr, nullptr};
    for (const auto &[uri, tag] : {std::pair{kFrameworkUri, "Nuri"}, std::pair{kOutOfTenUri, "Nur2"}}) {
        // A URI longer than the block gets a block of its length: a cut URI names another vocabulary.
        const auto length = static_cast<std::int32_t>(std::strlen(uri));
        // A URI of 40 bytes gets the least block of 62, one of 70 gets 71. The block is zeroed, so
        // the text copied into it is terminated.
        auto *copy = static_cast<char *>(CvMarkup_Calloc(std::max(kUriBlock, length + 1), 1, tag));
        std::memcpy(copy, uri, static_cast<std::size_t>(length));
        CvMarkup_ModifyKwList(&vocabularies, reinterpret_cast<std::uintptr_t>(copy), 1, CV_KW_APPEND,
                              tag == std::string_view("Nuri") ? "nuri" : "nur2");
    }
    const std::u16string text = cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Update Vocabularies");
    if (CvDbE_Redoolet(text.c_str(), &m_UndoList.list, &m_nUndoBeginIndex, &m_nUndoPosition) == 0) {
        // Only inside an open group, so the changes of the update can be undone together. The
        // trees are rebuilt after the group is closed.
        UpdateVocabulary(&vocabularies, 0, nullptr, 1);
        CvDbE_UndoEntry(text.c_str(), &m_UndoList.list, m_nUndoBeginIndex, &m_nUndoPosition, kRedrawFocusSubtree, 0, 0,
                        0, 0, &m_AdditionalUserNames);
        RebuildTagTrees(1, &m_AdditionalUserNames);
        CvDbE_ProcessPointers(m_Languages[LANG_UI].utf8, FirstOwner(*this), m_strLoggedInUser.c_str());
    }
    // Reached whether or not the group could be opened, so the list made here does not outlive the
    // call.
    CvMarkup_FreeKwAllocList(&vocabularies);
}

// Searches for files that use the keywords. With none, it calls CvDbE_EnableDeleteKeywords for
// them and is done; otherwise it shows the files in the strip, asks, and notes the removal for the
// focus file. The result is 1 on each path, also when the user cancels, so it does not tell the
// caller whether anything was removed.
int CCorvaneDoc::PurgeKeywordsFromFiles(CV_KWLIST_STRUCT_T *keywords, int /*unused*/) {
    CvDbE_PurgeKeywords(keywords, m_pSearchContext);
    if (!m_pSearchContext || m_pSearchContext->match_count == 0) {
        CvDbE_EnableDeleteKeywords(keywords);
        return 1;
    }
    ClearStatusPane2(0, 0);
    // The strip's kind is switched to 2 for these files and put back both on cancel and at the
    // end; a new return in between must do the same.
    const int previousKind = m_nThumbListKind;
    m_nRememberedThumbListKind = previousKind;
    m_nThumbListKind = 2;
    ShowFilesInThumbStrip(m_pSearchContext, 1, 0, cvtext::Label("Files containing keywords to be removed").c_str());
    CConfirmChangesDlg ask(m_pMainFrame);
    ask.m_bHideCheckBox = TRUE;
    ask.m_strTitle = cvtext::Label("Messages/App Usage/Next Steps/Metadata Purge/Title/Confirm Metadata Purge");
    ask.m_strQuestion = cvtext::Help(
        "Messages/App Usage/Next Steps/Metadata Purge Hide/Message/Text as Help/The selected metadata will be removed "
        "from these images. Once you are satisfied, press the Done button to commit the removal.");
    if (ask.DoModal() != IDOK) {
        m_nThumbListKind = previousKind;
        return 1;
    }
    CTreeCtrl *tree = GetFocusFileTree();
    if (HTREEITEM root = tree ? tree->GetRootItem() : nullptr) {
        for (int i = 0; keywords && i < keywords->count; ++i) {
            // Only entries with value 1 are removed from the file; others in the list are passed
            // over.
            if (keywords->values[i] != 1)
                continue;
            std::vector<perTreenode *> path = NodePath(static_cast<std::uint32_t>(keywords->keys[i]));
            // The size counts the closing null entry, so 1 means there is no path. The length
            // passed on leaves that entry out: a path of three nodes has size 4 and is passed as
            // 3.
            if (path.size() > 1)
                CvDb_NoteWhackedPath(path.data(), static_cast<std::int32_t>(path.size() - 1), nullptr, tree, 0, nullptr,
                                     1, nullptr, 0, nullptr, nullptr, nullptr, 0, 1, m_Languages[LANG_UI].utf8, root,
                                     -1, nullptr, 0);
        }
        // Marked as modified before CommitTags runs below, so the commit finds the change.
        if (m_pPictureView)
            m_pPictureView->MarkFocusModified();
    }
    if (m_pPictureView)
        m_pPictureView->CommitTags(0);
    // The index of the last file is the count less 1, which is why an empty strip is excluded.
    if (m_pThumbsList && m_pThumbsList->GetFileCount() > 0)
        m_pThumbsList->CheckNotBusy(m_pThumbsList->GetFileCount() - 1);
    m_nThumbListKind = previousKind;
    return 1;
}
