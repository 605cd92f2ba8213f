// Review adornment of tag-tree labels, the refresh of a tree's visible items, tooltip paths and a node's
// items below the top items of a tree.
#include "cvstore/node_adornment.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/agent.h"
#include "cvstore/description_search.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_languages.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "vocab/description_internal.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace cvstore;

namespace {

// Pattern of the low three bits that marks a top item's data in CvDb_FindRootNodeList; the region
// items made in display_paths.cpp carry the same bits.
constexpr std::uintptr_t kCallerRecordBits = 5;
// Smaller data values are not tested for the tag bits, so a small plain number ending in 5 does
// not count as marked.
constexpr std::uintptr_t kFirstTaggedValue = 4096;
// Description search flags: state 1 is a record of the node's namespace (a module on offer), state 3 one
// that also publishes a listed language (a language pack on offer).
constexpr std::uint32_t kModuleSearch = CV_CVSI_TEST_URI;
constexpr std::uint32_t kLanguagePackSearch = CV_CVSI_TEST_URI | CV_CVSI_TEST_LANGUAGE;

// Widening char by char is enough, because std::to_string yields only ASCII digits and a minus
// sign.
std::u16string Number(std::int64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Copies text into the caller's buffer of size characters, the terminator included.
void Put(char16_t *buffer, std::int32_t size, std::u16string_view text) {
    if (!buffer || size <= 0)
        return;
    // One unit is kept back for the terminator: with size 4, "abcdef" is stored as "abc".
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    text.copy(buffer, n);
    buffer[n] = u'\0';
}

// Only the first prefix of the list serves as base; a missing or empty list gives null.
const char *FirstBase(const CV_KWLIST_STRUCT_T *user_prefixes) {
    return user_prefixes && user_prefixes->count > 0 && user_prefixes->keys
               ? reinterpret_cast<const char *>(user_prefixes->keys[0])
               : nullptr;
}

// Records of the description search, counted by state: (modules, language packs). Non-tag nodes add the
// number of description records that point into them to the modules.
std::pair<std::int64_t, std::int64_t> OffersOf(perTreenode *node, CV_KWLIST_STRUCT_T *languages,
                                               CV_KWLIST_STRUCT_T *user_prefixes, std::uint32_t flags,
                                               std::uint32_t namespace_uri, std::uint32_t module_root,
                                               std::uint32_t lang_published) {
    // Both lists are filled by the search and belong to this function, which frees them on its
    // single way out.
    CV_KWLIST_STRUCT_T found = {};
    CV_KWLIST_STRUCT_T work = {};
    std::int32_t files = 0;
    CvDbE_SearchInCvsiFiles(node, &found, &work, CvDbs_GetRoot(kMirrorVocabularyUri), &files, user_prefixes, languages,
                            flags, namespace_uri, module_root, lang_published);
    const bool tag = CvIsTabOrButtonKind(node->node_type);
    std::int64_t modules = 0, packs = 0;
    if (found.count > 0 || files > 0 || (!tag && node->search_word != 0)) {
        for (std::int32_t i = 0; i < found.count; ++i) {
            // The mark of a seen language slot is no test that passed.
            const std::uintptr_t passed = found.values[i] & ~std::uintptr_t{CV_CVSI_SEEN_LANGUAGE};
            // States are compared for equality, so a record that passed both tests counts as a
            // language pack and not also as a module.
            if (passed == kModuleSearch)
                ++modules;
            else if (passed == kLanguagePackSearch)
                ++packs;
        }
        // For example, two module records and a search_word of 3 make 5 modules for a non-tag
        // node, but 2 for a tab or button.
        if (!tag)
            modules += node->search_word;
    }
    CvMarkup_FreeKwList(&found);
    CvMarkup_FreeKwList(&work);
    return {modules, packs};
}

// Whether any tag node nearest below the node's effective parent is used in a file.
bool UsedBelow(perTreenode *node, CV_KWLIST_STRUCT_T *user_prefixes) {
    // The search starts from the effective parent and not from the node, so use of a tag beside
    // the node counts as well.
    const perTreenode *parent = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, FirstBase(user_prefixes));
    if (!parent || IsTaggedRecord(parent))
        return false;
    CV_KWLIST_STRUCT_T tags = {};
    CvDbE_MakeListOfXmlMakers(parent->keyword, &tags, 1, 0);
    bool used = false;
    // Stops at the first tag with a file count above 0. The list is freed after the loop, so
    // leaving it early must not turn into a return.
    for (std::int32_t i = 0; i < tags.count && !used; ++i)
        if (const perTreenode *r = Record(static_cast<std::uint32_t>(tags.keys[i])))
            used = r->image_count2 > 0;
    CvMarkup_FreeKwList(&tags);
    return used;
}

// The first flag that matches, in the order tested here, decides the label, and later flags are
// ignored. bold is only ever raised, so the caller must set it to false first.
std::u16string Adorned(perTreenode *node, CV_KWLIST_STRUCT_T *languages, std::u16string_view name, std::uint32_t flags,
                       bool &bold, CV_KWLIST_STRUCT_T *user_prefixes, std::uint32_t namespace_uri,
                       std::uint32_t module_root, std::uint32_t lang_published) {
    const std::u16string plain(name);
    if (flags & CV_ADORN_EDITED) {
        if (CvDbE_IsNodeEdited(node->keyword, -1, languages, 0) & CV_EDIT_IN_LISTED_LANGUAGE)
            bold = true;
        return plain;
    }
    if (flags & CV_ADORN_PENDING) {
        if (CvDbE_IsNodeEdited(node->keyword, -1, languages, 1) & CV_EDIT_PENDING)
            bold = true;
        return plain;
    }
    if (flags & CV_ADORN_ATTRACTOR_PARENT) {
        if (node->change_flags & CV_CF_ATTRACTOR_PARENT)
            bold = true;
        return plain;
    }
    if (flags & (CV_ADORN_MODULES | CV_ADORN_LANGUAGE_PACKS)) {
        // With both flags set, modules win and language packs are not searched for.
        const bool packs_mode = !(flags & CV_ADORN_MODULES);
        const auto [modules, packs] =
            OffersOf(node, languages, user_prefixes, packs_mode ? kLanguagePackSearch : kModuleSearch, namespace_uri,
                     module_root, lang_published);
        if (packs_mode && packs > 0) {
            bold = true;
            // Two packs and five modules read "Name 2 lang packs available M=5". Modules alone
            // leave the label plain in this mode.
            return plain + u" " + Number(packs) + u" lang packs available M=" + Number(modules);
        }
        if (!packs_mode && modules > 0) {
            bold = true;
            return plain + u" " + Number(modules) + u" modules";
        }
        return plain;
    }
    // Placed here, the flag only suppresses the language-content and usage texts; the modes above
    // have returned already.
    if (flags & CV_ADORN_PLAIN)
        return plain;
    if (flags & CV_ADORN_LANGUAGE_CONTENT) {
        std::int32_t open = 0, pending = 0, reviewed = 0;
        CvDbE_AnalyseLangContent(node, 0, languages, 0, &open, &pending, &reviewed);
        // A label without any counts stays plain and not bold. Otherwise all three are shown,
        // zeros included: 2 open and 1 pending read "Name 2 q:1 r:0".
        if (open == 0 && pending == 0 && reviewed == 0)
            return plain;
        bold = true;
        return plain + u" " + Number(open) + u" q:" + Number(pending) + u" r:" + Number(reviewed);
    }
    if (flags & CV_ADORN_USAGE) {
        // A node that is no tab or button can turn bold through the tags around it while its own
        // use count is 0; its text then stays plain.
        if (!CvIsTabOrButtonKind(node->node_type) && UsedBelow(node, user_prefixes))
            bold = true;
        if (node->image_count == 0)
            return plain;
        bold = true;
        // Seven uses spread over three files read "Name (7 uses in 3 files)".
        return plain + u" (" + Number(node->image_count) + u" uses in " + Number(node->image_count2) + u" files)";
    }
    return plain;
}

// Item data counts as a node pointer only when it is nonzero with its low three bits clear. The
// upper bound then excludes just one more value, -8, because the values above it have low bits
// set.
perTreenode *NodeOfData(std::uintptr_t data) {
    return data != 0 && (data & 7) == 0 && data < static_cast<std::uintptr_t>(-8)
               ? reinterpret_cast<perTreenode *>(data)
               : nullptr;
}

// What stays the same during one redraw. The pointers are borrowed from the caller of
// CvDbE_RedrawVisibleItems, and the description keywords are looked up once instead of for every
// item.
struct RedrawContext {
    CTreeCtrl &tree;
    CV_KWLIST_STRUCT_T *languages;
    CV_KWLIST_STRUCT_T *user_prefixes;
    const char *language;
    DescriptionKeywords description;
};

std::u16string LabelFor(const RedrawContext &c, perTreenode *node, bool &bold) {
    return AdornedLabel(node, c.tree.m_displayFlags, c.languages, c.user_prefixes, c.language, c.description, bold);
}

void SetBold(CTreeCtrl &tree, HTREEITEM item, bool bold) {
    // The mask limits the change to the bold bit, so expansion and selection of the item survive.
    tree.SetItemState(item, bold ? TVIS_BOLD : 0, TVIS_BOLD);
}

void RefreshNode(const RedrawContext &c, perTreenode *node) {
    bool bold = false;
    const std::u16string label = LabelFor(c, node, bold);
    // The item to update is the one remembered in the node for this kind of tree, not the item
    // through which the node was reached. Trees of other kinds have no such field, so nothing is
    // changed in them.
    const std::int32_t kind = c.tree.m_treeKind;
    const HTREEITEM item = kind == CV_TREE_ALL_TAGS ? node->all_tags_item
                           : kind == CV_TREE_ACTIVE ? node->active_tree_item
                                                    : nullptr;
    const std::int32_t icon = CvDb_GetIcon(0, node, c.tree.m_displayFlags, c.user_prefixes, c.languages,
                                           NodeIsInTab(&c.tree, item), nullptr, nullptr);
    // A remembered handle may have outlived its item, so the tree is asked before the handle is
    // used.
    if (!item || !c.tree.IsItem(item))
        return;
    c.tree.SetItemText(item, label.c_str());
    c.tree.SetItemImage(item, icon, icon);
    SetBold(c.tree, item, bold);
}

// State of an item when it was listed. kNoNode stands for item data that is no node pointer,
// whether the item is expanded or not.
enum Walked { kNoNode = 0, kCollapsed = 1, kExpanded = 2 };

// Lists the subtree with parents before their children. Children of a collapsed node are left out,
// while an item without a node is entered even when it is collapsed, so nodes below it are still
// reached.
void WalkSubtree(CTreeCtrl &tree, HTREEITEM item, std::vector<std::pair<HTREEITEM, Walked>> &out) {
    const perTreenode *node = NodeOfData(tree.GetItemData(item));
    const bool expanded = (tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    const Walked w = !node ? kNoNode : expanded ? kExpanded : kCollapsed;
    out.emplace_back(item, w);
    if (w == kCollapsed)
        return;
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
        WalkSubtree(tree, child, out);
}

} // namespace

namespace cvstore {

std::u16string AdornedLabel(perTreenode *node, std::uint32_t display_flags, CV_KWLIST_STRUCT_T *languages,
                            CV_KWLIST_STRUCT_T *user_prefixes, const char *language, const DescriptionKeywords &d,
                            bool &bold) {
    std::u16string name;
    {
        // The lock covers only the name lookup; CvDbE_AdornNodeName takes it again for its own
        // work.
        StoreGuard lock(StoreMutex());
        name = FriendlyNameOf(node->keyword, language);
    }
    // Zero-filled, so the result is an empty text if CvDbE_AdornNodeName refuses the node and
    // writes nothing.
    std::vector<char16_t> buffer(name.size() + CV_ADORN_EXTRA, u'\0');
    char16_t *out = buffer.data();
    // Must start at 0, as the call below sets it to 1 for a bold label but does not clear it.
    std::int32_t b = 0;
    CvDbE_AdornNodeName(node, languages, name.c_str(), &out, static_cast<std::int32_t>(name.size()) + 40, display_flags,
                        &b, user_prefixes, d.namespace_uri, d.module_root, d.lang_published);
    bold = b != 0;
    return std::u16string(buffer.data());
}

} // namespace cvstore

// Writes into the buffer that *buffer points to and leaves the pointer itself alone. A refused
// node leaves the buffer unchanged, a null name counts as empty, and a text longer than size
// allows is cut.
void CvDbE_AdornNodeName(perTreenode *node, CV_KWLIST_STRUCT_T *languages, const char16_t *name, char16_t **buffer,
                         int32_t size, uint32_t display_flags, int32_t *bold, CV_KWLIST_STRUCT_T *user_prefixes,
                         uint32_t namespace_uri, uint32_t module_root, uint32_t lang_published) {
    if (!node || IsTaggedRecord(node) || !buffer || !*buffer)
        return;
    StoreGuard lock(StoreMutex());
    bool marked = false;
    const std::u16string text =
        Adorned(node, languages, name ? std::u16string_view(name) : std::u16string_view(), display_flags, marked,
                user_prefixes, namespace_uri, module_root, lang_published);
    Put(*buffer, size, text);
    // Raised but not reset, so a caller that reuses the variable for several nodes must clear it
    // between calls.
    if (marked && bold)
        *bold = 1;
}

// Works in three ways: a given item is refreshed alone, even with whole_tree set; without
// whole_tree the visible items are refreshed; otherwise the subtree of start, or of the root item,
// is walked and collapsed nodes are handed to CvDbT_DrawTree.
void CvDbE_RedrawVisibleItems(CTreeCtrl *tree, CTreeCtrl *second_tree, const char *language,
                              CV_KWLIST_STRUCT_T *languages, struct SearchContext *search,
                              CV_KWLIST_STRUCT_T *user_prefixes, int32_t value, HTREEITEM item, int32_t whole_tree,
                              HTREEITEM start) {
    if (!tree)
        return;
    RedrawContext c{*tree, languages, user_prefixes, language, FindDescriptionKeywords()};

    if (!whole_tree || item) {
        // Nodes are gathered before the first refresh, so the walk over the visible items is
        // finished when texts and icons begin to change.
        std::vector<perTreenode *> nodes;
        if (item) {
            if (perTreenode *n = NodeOfData(tree->GetItemData(item)))
                nodes.push_back(n);
        } else {
            for (HTREEITEM i = tree->GetFirstVisibleItem(); i; i = tree->GetNextVisibleItem(i))
                if (perTreenode *n = NodeOfData(tree->GetItemData(i)))
                    nodes.push_back(n);
        }
        for (perTreenode *n : nodes)
            RefreshNode(c, n);
        return;
    }

    const HTREEITEM top = start ? start : tree->GetRootItem();
    if (!top)
        return;
    // The walk is completed before anything is drawn, because drawing may change the very items
    // that it steps through.
    std::vector<std::pair<HTREEITEM, Walked>> walked;
    WalkSubtree(*tree, top, walked);
    const std::int32_t kind = tree->m_treeKind;
    for (const auto &[i, w] : walked) {
        // Drawing an earlier entry may have removed this item, so the handle is checked again and
        // its data is read anew instead of being kept from the walk.
        if (w == kNoNode || !tree->IsItem(i))
            continue;
        perTreenode *n = NodeOfData(tree->GetItemData(i));
        if (!n)
            continue;
        // Only collapsed nodes are passed on for drawing; the children of an expanded one are
        // entries of the list themselves.
        if (w == kCollapsed) {
            std::int32_t reserved = 0, busy = 0;
            CvDbT_DrawTree(0, nullptr, tree, i, TVI_FIRST, n, n->keyword, kind, value, 2, second_tree, 1, search,
                           user_prefixes, &reserved, &busy, language, languages);
        }
        // Text and bold state are set here, but not the icon, which only RefreshNode updates.
        bool bold = false;
        const std::u16string label = LabelFor(c, n, bold);
        tree->SetItemText(i, label.c_str());
        SetBold(*tree, i, bold);
    }
}

// Builds the path from start upwards by putting each ancestor's name in front, and ends before
// stop, whose name is not included. Once text and size are accepted, the buffer holds a terminated
// text on every way out.
void CvDbE_ComputeTooltipPath(perTreenode *stop, perTreenode *start, char16_t *text, int32_t size,
                              const char *language) {
    if (!text || size <= 0)
        return;
    text[0] = u'\0';
    if (!start || IsTaggedRecord(start))
        return;
    StoreGuard lock(StoreMutex());
    // Without a usable stop this is 0, a parent value that ends the climb anyway.
    const std::uint32_t stop_keyword = stop && !IsTaggedRecord(stop) ? stop->keyword : 0;
    std::u16string path;
    perTreenode *n = start;
    // The step limit ends the climb even if parent links form a ring.
    for (std::uint32_t steps = 0; n && steps < g_kw.count; ++steps) {
        // A module's root adds no name, but the climb goes on to its parent.
        const bool module_root = n->root == n->keyword && (n->node_flags2 & CV_NF2_IS_MODULE);
        if (!module_root) {
            const std::u16string name = FriendlyNameOf(n->keyword, language);
            const std::size_t grown = name.size() + (path.empty() ? 0 : 1) + path.size();
            // A name that does not fit with its slash and the terminator is left out whole, and
            // the climb ends. With size 8 and path "abc", "xyz" gives 7 and fits; "wxyz" gives 8
            // and does not.
            if (grown >= static_cast<std::size_t>(size))
                break;
            path = path.empty() ? name : name + u"/" + path;
        }
        const std::uint32_t parent = g_kw.parents[n->keyword];
        if (parent == 0 || parent == n->keyword || parent == stop_keyword)
            break;
        // The visible equivalent may be another node than the parent just tested, so it is
        // compared with stop as well. A null result ends the loop.
        n = VisibleEquivalentOf(Record(parent));
        if (n && n->keyword == stop_keyword)
            break;
    }
    Put(text, size, path);
}

// Looks below each direct child of parent, or each top item when parent is null, and appends at
// most one found item per child. Entries already in result are kept.
void CvDb_FindRootNodeList(perTreenode *node, CTreeCtrl *tree, HTREEITEM parent, CV_KWLIST_STRUCT_T *result) {
    if (!node || !tree || !result)
        return;
    for (HTREEITEM child = tree->GetChildItem(parent ? parent : TVI_ROOT); child;
         child = tree->GetNextSiblingItem(child)) {
        const HTREEITEM found = CvDb_RecursiveFindTS(tree, child, reinterpret_cast<std::uintptr_t>(node));
        if (!found)
            continue;
        // The mark describes the top item under which the node was found, not the found item
        // itself.
        const std::uintptr_t data = tree->GetItemData(child);
        // Data 4101 has low bits 5 and is marked 1; 4104 has them clear and 5 is below the limit,
        // so both give 0.
        const std::uintptr_t marked = data >= kFirstTaggedValue && (data & 7) == kCallerRecordBits ? 1 : 0;
        CvMarkup_ModifyKwList(result, reinterpret_cast<std::uintptr_t>(found), marked, CV_KW_APPEND, "frnl");
    }
}

void CvDbE_AddRectangle(int32_t /*unused1*/, int32_t /*unused2*/) {}
