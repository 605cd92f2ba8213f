// Saving the TagSet tree's items as paths and putting them back, and the small TagSet item services.
#include "tagtrees/saved_tree_items.h"

#include "cvmarkup/memory.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/list_items.h"
#include "cvstore/metadata_model.h"
#include "cvstore/param_model.h"
#include "cvstore/tag_tree_items.h"
#include "cvstore/tree_presentation.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tag_tree_view.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Turns a TagSet subtree into a flat list of text entries and rebuilds the tree from that list,
// with a few small TagSet item services beside it. Saving walks the items depth first, so a
// parent's entry stands before its children's, and a sibling's before that of an anchor placed
// after it. Restoring feeds the entries in list order to one Restorer, whose current item and open
// anchor carry over from entry to entry, so the list must not be sorted or split. Paths are looked
// up again in the keyword store on the way back, and entries that find no keyword are passed over.
constexpr LPARAM kAnchorData = static_cast<LPARAM>(CV_ANCHOR_ITEM_DATA);

bool IsAnchor(LPARAM data) {
    return data == kAnchorData;
}

// A tagged copy of a UTF-8 text that the saved-items list owns.
char *CopyText(const char *text, std::size_t length, const char *tag) {
    // The extra byte is the terminator: only the text itself is copied, so the buffer has to come
    // back zeroed.
    auto *copy = static_cast<char *>(CvMarkup_CallocN(length + 1, 1, tag));
    std::memcpy(copy, text, length);
    return copy;
}

void Append(CV_KWLIST_STRUCT_T *list, void *key, uintptr_t kind, const char *tag) {
    CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(key), kind, CV_KW_APPEND, tag);
}

// The node's slash path (tagged with tag), or null when the data is no node record.
char *NodePath(LPARAM data, const char *tag) {
    perTreenode *node = TreeNodeOf(static_cast<DWORD_PTR>(data));
    return node ? CvDb_CreatePath(node, tag, 0) : nullptr;
}

// Writes the item's own entry, then recurses into its children. childParent is what the children
// see as their parent: the item's data for a node, 0 for a label, and for an anchor the node
// around it if there is one, so that an anchor further down can still name a real path.
void SaveItem(CTreeCtrl *tree, HTREEITEM item, LPARAM parentNode, CV_KWLIST_STRUCT_T *list, const char *tag) {
    const auto data = static_cast<LPARAM>(tree->GetItemData(item));
    LPARAM childParent = data;
    bool closeAnchor = false;
    if (data == 0) {
        const std::u16string label = tree->GetItemText(item);
        auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(label.size() + 1, sizeof(char16_t), tag));
        std::memcpy(copy, label.data(), label.size() * sizeof(char16_t));
        Append(list, copy, kSavedLabel, tag);
        childParent = 0;
    } else if (IsAnchor(data)) {
        // An empty anchor is dropped: the store removes anchors left without children anyway.
        if (!tree->GetChildItem(item))
            return;
        // An anchor whose parent counts as an anchor writes neither an opening nor a closing
        // entry; its children simply join the outer one.
        if (IsAnchor(parentNode)) {
            childParent = kAnchorData;
        } else {
            char *parentPath = parentNode ? NodePath(parentNode, "seat") : nullptr;
            const std::string parent = parentPath ? parentPath : kSavedRootMark;
            CvMarkup_Free(reinterpret_cast<void **>(&parentPath));
            // A previous sibling that is a node fixes the anchor's place, and its path is joined
            // to the parent's with '^'. When the anchor comes first or follows a label there is no
            // such path, and the entry names the parent alone.
            HTREEITEM previous = tree->GetPrevSiblingItem(item);
            char *siblingPath = previous ? NodePath(static_cast<LPARAM>(tree->GetItemData(previous)), "seat") : nullptr;
            if (siblingPath) {
                const std::string key = parent + "^" + siblingPath;
                CvMarkup_Free(reinterpret_cast<void **>(&siblingPath));
                Append(list, CopyText(key.data(), key.size(), "seat"), kSavedAnchorAfter, tag);
            } else {
                Append(list, CopyText(parent.data(), parent.size(), "seat"), kSavedAnchor, tag);
            }
            // Without a parent node the children get the anchor mark instead of 0, so an anchor
            // among them takes the branch above and is not saved as a second anchor of the root.
            childParent = parentNode ? parentNode : kAnchorData;
            closeAnchor = true;
        }
    } else if (char *path = NodePath(data, tag)) {
        Append(list, path, kSavedNode, tag);
    }
    for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
        SaveItem(tree, child, childParent, list, "sea3");
    // The null key ends the anchor's stretch of the list. Without it the Restorer would go on
    // putting later children of the same owner into this anchor.
    if (closeAnchor)
        Append(list, nullptr, kSavedAnchor, tag);
}

// The keyword a saved path names under the user's first vocabulary base, or 0.
perTreenode *ResolvePath(const char *path, const char *firstBase) {
    if (!path || !*path)
        return nullptr;
    // The lookup fills a local list that is freed before the return, so just the record of the
    // first keyword found leaves this function.
    CV_KWLIST_STRUCT_T found{};
    found.owned = 1;
    CvDbE_MakePathComponents(0, path, "mJC3", 0, &found, 0, firstBase, 1, 0);
    perTreenode *node = found.count > 0 ? CvDbu_GetTS(static_cast<uint32_t>(found.keys[0])) : nullptr;
    CvMarkup_FreeKwList(&found);
    return node;
}

const char *FirstBase(const CCorvaneDoc *doc) {
    const CV_KWLIST_STRUCT_T &bases = doc->m_AdditionalUserNames;
    return bases.count > 0 && bases.keys ? reinterpret_cast<const char *>(bases.keys[0]) : nullptr;
}

// The anchor key's parent and sibling parts: split at the first '^' that follows the fourth double
// quote, where the parent's namespace part has ended.
bool SplitAnchorKey(std::string_view key, std::string &parent, std::string &sibling) {
    // Example: /"":""^/x has quotes at 1, 2, 4 and 5, and the fourth is followed by the '^' at 6,
    // so the parent is /"":"" and the sibling /x. Later quotes are tested too, for a parent whose
    // path goes on with quoted parts. The loop ends one short of the key's end so that key[i + 1]
    // exists.
    int quotes = 0;
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
        if (key[i] != '"')
            continue;
        if (++quotes >= 4 && key[i + 1] == '^') {
            parent.assign(key.substr(0, i + 1));
            sibling.assign(key.substr(i + 2));
            return true;
        }
    }
    return false;
}

// Replays saved entries as a small state machine. anchor_ is the parent for the next placement and
// is used up by one node; openAnchor_ and anchorOwner_ keep the anchor known until its closing
// entry, so that NodeEntry can set anchor_ again for the owner's other children. position_ is the
// place inside the anchor, and current_ is the item that receives labels.
class Restorer {
public:
    Restorer(CCorvaneDoc *doc, CTreeCtrl *tagSet, HTREEITEM defaultParent, CTreeCtrl *allTags, HTREEITEM anchor,
             HTREEITEM insertAfter)
        : doc_(doc), tagSet_(tagSet), allTags_(allTags), defaultParent_(defaultParent), anchor_(anchor),
          position_(insertAfter), firstBase_(FirstBase(doc)), language_(doc->GetInterfaceLanguage()) {}

    void Entry(uintptr_t kind, uintptr_t key) {
        switch (kind) {
        case kSavedLabel:
            Label(reinterpret_cast<const char16_t *>(key));
            break;
        case kSavedNode:
            NodeEntry(reinterpret_cast<const char *>(key));
            break;
        case kSavedAnchor:
            AnchorEntry(reinterpret_cast<const char *>(key));
            break;
        case kSavedAnchorAfter:
            AnchorAfterEntry(reinterpret_cast<const char *>(key));
            break;
        default:
            break;
        }
    }

private:
    // An anchored node goes into the anchor at the given position. Without an anchor the position
    // is ignored and the node is placed by its path under the default parent, at the end.
    void Put(perTreenode *node, HTREEITEM position) {
        const bool anchored = anchor_ != nullptr;
        CvDb_InsertActiveTreePath(node, tagSet_, allTags_, 1, 1, &doc_->m_AdditionalUserNames, node->initial_node_type,
                                  nullptr, language_.c_str(), anchored ? anchor_ : defaultParent_,
                                  anchored ? position : TVI_LAST, anchored ? 1 : 0);
    }

    void Label(const char16_t *label) {
        if (!current_ || !label)
            return;
        const std::u16string_view wanted(label);
        // A child without data and with the same text is already the wanted label, so replaying
        // over a partly filled tree does not double it.
        for (HTREEITEM child = tagSet_->GetChildItem(current_); child; child = tagSet_->GetNextSiblingItem(child))
            if (tagSet_->GetItemData(child) == 0 && tagSet_->GetItemText(child) == wanted)
                return;
        CvDbT_PutInPointer(tagSet_, current_, nullptr, label);
    }

    void NodeEntry(const char *key) {
        if (perTreenode *node = ResolvePath(key, firstBase_)) {
            // Every child of the anchor's owner listed before the anchor closes goes back into the anchor,
            // not only the first: the others would otherwise land beside it.
            if (!anchor_ && openAnchor_ && anchorOwner_ && CvDbu_GetParentTS(node->keyword) == anchorOwner_) {
                anchor_ = openAnchor_;
                position_ = TVI_LAST;
            }
            Put(node, position_ ? position_ : TVI_FIRST);
            // The anchor is used up by this node. The next child of the same owner gets it back
            // through openAnchor_, while a deeper descendant fails the parent test above and is
            // placed by its path. current_ is read after the placement, because that is what puts
            // the node into the tree.
            anchor_ = nullptr;
            position_ = nullptr;
            current_ = node->active_tree_item;
        } else if (key && std::strcmp(key, kSavedRootMark) == 0) {
            AnchorEntry(key);
        }
    }

    void AnchorEntry(const char *key) {
        if (!key) {
            anchor_ = openAnchor_ = nullptr;
            anchorOwner_ = nullptr;
            position_ = TVI_LAST;
            return;
        }
        // The anchor becomes the first child of the node's item, or of the default parent's when
        // the node has no item yet. A path that neither resolves nor equals the root mark leaves
        // the state as it was.
        if (perTreenode *node = ResolvePath(key, firstBase_)) {
            current_ = node->active_tree_item ? node->active_tree_item : defaultParent_;
            anchor_ = CvDbE_InsertAnchorPoint(tagSet_, current_, nullptr);
            anchorOwner_ = node;
        } else if (std::strcmp(key, kSavedRootMark) == 0) {
            anchor_ = CvDbE_InsertAnchorPoint(tagSet_, defaultParent_, TVI_LAST);
            anchorOwner_ = nullptr;
        } else {
            return;
        }
        openAnchor_ = anchor_;
        position_ = TVI_LAST;
    }

    void AnchorAfterEntry(const char *key) {
        std::string parentPath, siblingPath;
        if (!key || !SplitAnchorKey(key, parentPath, siblingPath))
            return;
        perTreenode *parent = ResolvePath(parentPath.c_str(), firstBase_);
        if (!parent)
            return;
        // The parent is placed first because the anchor goes below its item. The sibling's item
        // can be relied on here only because SaveItem writes the sibling's entry before the
        // anchor's.
        if (perTreenode *sibling = ResolvePath(siblingPath.c_str(), firstBase_)) {
            Put(parent, position_ ? position_ : TVI_FIRST);
            anchor_ = CvDbE_InsertAnchorPoint(tagSet_, parent->active_tree_item, sibling->active_tree_item);
            current_ = parent->active_tree_item;
            openAnchor_ = anchor_;
            anchorOwner_ = parent;
        } else {
            // With the sibling gone the anchor has no place to go, so the parent is placed in the
            // ordinary way and no anchor is made.
            anchor_ = nullptr;
            Put(parent, TVI_LAST);
            current_ = parent->active_tree_item;
        }
        position_ = TVI_LAST;
    }

    CCorvaneDoc *doc_;
    CTreeCtrl *tagSet_, *allTags_;
    HTREEITEM defaultParent_, anchor_, position_, current_ = nullptr;
    // The anchor whose closing entry has not come yet, and the node whose item holds it.
    HTREEITEM openAnchor_ = nullptr;
    perTreenode *anchorOwner_ = nullptr;
    const char *firstBase_;
    // An owned copy, so the pointer that Put passes on stays valid during the whole replay.
    std::string language_;
};

CTreeCtrl *TagSetTree(const CCorvaneDoc *doc) {
    return doc && doc->m_pActiveTreeView ? &doc->m_pActiveTreeView->m_TreeCtrl : nullptr;
}
bool IsTabImage(int image) {
    return image == 1 || image == 2 || image == 11 || image == 78 || image == 79;
}

} // namespace

CTagTreeCtrl *AllTagsTree(const CCorvaneDoc *doc) {
    return doc && doc->m_pTagTreeView ? &doc->m_pTagTreeView->m_tree : nullptr;
}

void SaveTreeItems(CTreeCtrl *tree, HTREEITEM item, LPARAM parentNode, CV_KWLIST_STRUCT_T *list, const char *tag) {
    if (!tree || !item || !list)
        return;
    SaveItem(tree, item, parentNode, list, tag ? tag : "sea3");
}

void RestoreTreeItems(CCorvaneDoc *doc, CTreeCtrl *tagSet, HTREEITEM defaultParent, CTreeCtrl *allTags,
                      CV_KWLIST_STRUCT_T *list, HTREEITEM anchor, HTREEITEM insertAfter) {
    if (!doc || !tagSet || !list)
        return;
    Restorer restorer(doc, tagSet, defaultParent, allTags, anchor, insertAfter);
    for (int i = 0; i < list->count; ++i)
        restorer.Entry(list->values[i], list->keys[i]);
}

perTreenode *PutNodeInActiveTree(CCorvaneDoc *doc, perTreenode *node) {
    CTreeCtrl *tagSet = TagSetTree(doc);
    if (!tagSet || !node)
        return node;
    CvDb_InsertActiveTreePath(node, tagSet, AllTagsTree(doc), 0, 1, &doc->m_AdditionalUserNames, 0, nullptr,
                              doc->GetInterfaceLanguage().c_str(), tagSet->GetRootItem(), TVI_LAST, 0);
    return node;
}

void MakeTreeRootItems(CCorvaneDoc *doc) {
    if (!doc)
        return;
    const std::string language = doc->GetInterfaceLanguage();
    struct Root {
        CTagTreeCtrl *tree;
        const char *key;
        int kind;
        CTagTreeCtrl *second;
    };
    CTagTreeCtrl *tagSet = doc->m_pActiveTreeView ? &doc->m_pActiveTreeView->m_TreeCtrl : nullptr;
    CTagTreeCtrl *allTags = AllTagsTree(doc);
    for (const Root &root : {Root{tagSet, "Messages/Panes/Tagset Tree/Root Node Name/TagSet", 1, allTags},
                             Root{allTags, "Messages/Panes/All Tags/Root Node Name/All Tags", 3, nullptr}}) {
        if (!root.tree)
            continue;
        const std::u16string label = cvtext::Label(root.key);
        // An existing root only gets its new text, which leaves the items below it in place.
        if (HTREEITEM existing = root.tree->GetRootItem()) {
            root.tree->SetItemText(existing, label.c_str());
            continue;
        }
        CV_KWLIST_STRUCT_T out{};
        out.owned = 1;
        CvDb_MakeTagTreeItem(0, root.tree, nullptr, TVI_FIRST, label.c_str(), 0, root.kind, root.second,
                             &doc->m_AdditionalUserNames, root.tree->m_displayFlags, language.c_str(), &out);
        CvMarkup_FreeKwList(&out);
    }
}

void PromoteToButtonTab(perTreenode *node, CCorvaneDoc *doc, int *changeFlags) {
    if (!node)
        return;
    // Types 3 and 88 become 2 and type 4 becomes 5. Other types stay, so a second call changes
    // nothing and leaves changeFlags alone.
    std::uint8_t promoted = node->node_type;
    if (node->node_type == 3 || node->node_type == 88)
        promoted = 2;
    else if (node->node_type == 4)
        promoted = 5;
    if (promoted != node->node_type) {
        node->node_type = promoted;
        // The initial type has to follow, since Restorer::Put inserts a node by its initial type.
        node->initial_node_type = promoted;
        if (changeFlags)
            *changeFlags |= 2;
    }
    CTagTreeCtrl *tagSet = doc && doc->m_pActiveTreeView ? &doc->m_pActiveTreeView->m_TreeCtrl : nullptr;
    if (!tagSet || !node->active_tree_item)
        return;
    // The walk starts at the node's own item and climbs until it meets a tab icon; the result
    // feeds the icon choice below. The icon is set again even when the type did not change.
    int found = 0;
    for (HTREEITEM item = node->active_tree_item; item && !found; item = tagSet->GetParentItem(item)) {
        int image = 0, selected = 0;
        if (tagSet->GetItemImage(item, image, selected) && IsTabImage(image))
            found = 1;
    }
    const int image =
        CvDb_GetIcon(0, node, tagSet->m_displayFlags, &doc->m_AdditionalUserNames, nullptr, found, nullptr, nullptr);
    tagSet->SetItemImage(node->active_tree_item, image, image);
}

void SaveTapTabStates(CV_KWLIST_STRUCT_T **list, CCorvaneDoc *doc) {
    if (!list || !doc)
        return;
    const CvTapTabTables &tables = doc->m_TapTabs;
    if (tables.TabCount() == 0) {
        if (*list)
            (*list)->count = 0;
        return;
    }
    if (!*list) {
        *list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_CallocN(1, sizeof(CV_KWLIST_STRUCT_T), "sttw"));
        (*list)->owned = 1;
    }
    for (const CvTapTab &tab : tables.tabs) {
        // Skipped tabs shift the entries against the tab numbers: with tabs 0, 1 and 2 and nothing
        // in tab 1, entry 1 stands for tab 2. The current tab below is stored by its tab number,
        // not by its entry.
        if (!tab.hFileItem && !tab.hTagSetItem)
            continue;
        CvMarkup_ModifyKwList(*list, reinterpret_cast<uintptr_t>(tab.hFileItem),
                              static_cast<uintptr_t>(tab.hTagSetItem ? tab.nodeData : 0), CV_KW_APPEND, "savT");
    }
    const int current = doc->m_pTabView ? doc->m_pTabView->m_nCurrentTab : -1;
    if (current >= 0 && current < tables.TabCount()) {
        CvMarkup_ModifyKwList(*list, static_cast<uintptr_t>(current),
                              static_cast<uintptr_t>(tables.tabs[static_cast<std::size_t>(current)].nodeData),
                              CV_KW_APPEND, "savT");
        // Taking the count back hides the current tab from loops over the list, while its pair
        // stays in the next slot: after two saved tabs with tab 1 current, count is 2 and keys[2]
        // holds 1. Without a current tab nothing is written there.
        --(*list)->count;
    }
}
