// The TAP view's tabs: inserting them with their entries in the document's tables, filling them from the
// TagSet tree, finding a node's tab, the search for the tab that applies next, and removing tabs.
#include "controls/tag_button.h"
#include "pictures/picture_view.h"
#include "shell/corvane_app.h"
#include "tagging/tabview.h"
#include "tagging/tabview_internal.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/drop_choice_dlg.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvstore/agent.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/messages.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/substructure.h"
#include "cvstore/whack_state.h"

#include <algorithm>

namespace cvtap {

// Tests the declared kind, initial_node_type, and not node_type, which can differ. Null gives
// false, so the result of NodeOf can be passed in unchecked.
bool IsTabMaking(const perTreenode *node) {
    return node && CvIsContainerKind(node->initial_node_type);
}

// Tree items and tabs carry mixed words as their data: node records, the anchor marker, text words
// or 0. A word that IsNodeRecord refuses becomes null here, so a caller must be ready for null
// before it touches a field.
perTreenode *NodeOf(LPARAM data) {
    return IsNodeRecord(data) ? reinterpret_cast<perTreenode *>(data) : nullptr;
}

// The result points at a member of the TagSet view, not at an object of its own, so it must not be
// kept beyond the life of that view. It is null while there is no document or no such view.
CTreeCtrl *TagSetTree(const CCorvaneDoc *doc) {
    return doc && doc->m_pActiveTreeView ? &doc->m_pActiveTreeView->m_TreeCtrl : nullptr;
}

// Returns the path as plain words so that tab entries can store and compare it. An absent tree or
// item gives an empty path, which the callers handle like a path of length 0.
std::vector<LPARAM> MakeNodePath(CTreeCtrl *tree, HTREEITEM item, perTreenode *leaf) {
    std::vector<LPARAM> out;
    if (!tree || !item)
        return out;
    // The path starts in this stack array of 16 places. CvDb_MakePath gets the address of the
    // pointer and can put a heap block in its place, so the code below reads through `path` and
    // not through `room`.
    perTreenode *room[16] = {};
    perTreenode **path = room;
    std::int32_t count = 0, capacity = 16, allocated = 0;
    CvDb_MakePath(item, tree, leaf, &path, &count, &capacity, &allocated, 1);
    for (std::int32_t i = 0; i < count; ++i)
        out.push_back(reinterpret_cast<LPARAM>(path[i]));
    // The words are copied out before this point because the block goes away here. Without the
    // `allocated` test the stack array would be handed to CvMarkup_Free.
    if (allocated) {
        void *block = path;
        CvMarkup_Free(&block);
    }
    return out;
}

// The name comes as a block that this function has to release, hence the copy into a string first.
// A missing name gives an empty text, not a failure.
std::u16string FriendlyName(const perTreenode &node, const std::string &language) {
    char16_t *name = CvDbE_GetFriendlyName(node.keyword, language.c_str(), 0, "tabn", nullptr, 0);
    std::u16string out = name ? name : u"";
    if (name) {
        void *block = name;
        CvMarkup_Free(&block);
    }
    return out;
}

} // namespace cvtap

using namespace cvtap;

namespace {

// Node flags 1: the node heads a TAP tab.
constexpr std::uint32_t kHeadsTab = 0x200000;

std::u16string SummaryTabCaption() {
    return CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Panes/TabView/HelpInfo/SummaryTab/Name used in Help/Summary Tab");
}

// Takes at most one bracket off either end, and the two ends are tested separately: "[a/b]" gives
// "a/b" and "a]" gives "a". The second emptiness test matters for a lone "[", which is empty by
// then. InsertTab uses this to extend a bracketed caption without nesting the brackets.
std::u16string WithoutBrackets(std::u16string text) {
    if (!text.empty() && text.front() == u'[')
        text.erase(0, 1);
    if (!text.empty() && text.back() == u']')
        text.pop_back();
    return text;
}

} // namespace

// Finds the first entry whose data is this very node; an index is good until the next insertion or
// removal. Data that is no node record, such as the 0 of the summary tab, gives -1 without a
// search.
int CTabView::TabOfNode(LPARAM nodeData) const {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !IsNodeRecord(nodeData))
        return -1;
    const auto &tabs = doc->m_TapTabs.tabs;
    for (std::size_t t = 0; t < tabs.size(); ++t)
        if (tabs[t].nodeData == nodeData)
            return static_cast<int>(t);
    return -1;
}

// Mode 0 inserts behind `after`, mode 2 adds the summary tab, and other modes append. Entry t of
// the document's table describes tab t of the control, so both get the new tab at the same
// position; the summary tab is the exception, as it has a control item but no entry. The result is
// the new position, or -1 when nothing was inserted.
int CTabView::InsertTab(int from, int after, int mode, LPARAM nodeData, BOOL bReplace, HTREEITEM fileItem,
                        BOOL bNamed) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !m_tabs.GetSafeHwnd())
        return -1;
    doc->GrowTabNameTable();
    auto &tabs = doc->m_TapTabs.tabs;
    perTreenode *node = mode == 2 ? nullptr : NodeOf(nodeData);

    if (node) {
        // A node's tab right behind `after` stays where it is.
        int existing = -1;
        // With a file item the match is on that item, since one node can stand at several places
        // in a file's tree. Without one the node itself decides.
        for (std::size_t t = 0; t < tabs.size() && existing < 0; ++t)
            if (fileItem ? tabs[t].hFileItem == fileItem : tabs[t].nodeData == nodeData)
                existing = static_cast<int>(t);
        // With `after` 2 and the node's tab at 3 the answer is -1, the same as for a failure, so
        // callers test for >= 0 before they count a tab as new. This comes before the replacement
        // below, which would otherwise remove a tab and put it back in the same place.
        if (existing >= 0 && existing == after + 1 && mode == 0)
            return -1;
        if (existing >= 0 && bReplace) {
            RemoveTabEntry(existing, static_cast<int>(tabs.size()), 0);
            // The removal moved the later tabs one to the left, so `after` follows its tab. With
            // the old tab at 1 and `after` 4, that tab is now at 3 and the new one goes to 4.
            if (existing < after)
                --after;
        }
    }

    // The summary tab and appended tabs go to the end of the tables, before a summary tab already shown.
    const int tableCount = static_cast<int>(tabs.size());
    // The clamp accepts an `after` of -1, which gives position 0, and one beyond the end, which
    // gives the end. The count was taken after the removal above, so the position fits the
    // shortened table. Mode 2 uses the control's count, because its tab has no place in the table.
    const int pos = mode == 2 ? m_tabs.GetItemCount() : mode == 0 ? std::clamp(after + 1, 0, tableCount) : tableCount;
    CTreeCtrl *tagSet = TagSetTree(doc);
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    HTREEITEM setItem = node ? node->active_tree_item : nullptr;

    std::u16string caption;
    if (mode == 2) {
        caption = SummaryTabCaption();
    } else if (node) {
        CvTapTab entry;
        entry.hFileItem = fileItem;
        entry.hTagSetItem = setItem;
        entry.nodeData = nodeData;
        // A node in the TagSet gets its path from there even when it is in the file too; the
        // file's tree serves nodes that have no TagSet item. Pins are compared with this path
        // later, in SearchApplicableTab and FindNextTabToVisit.
        entry.path = setItem ? MakeNodePath(tagSet, setItem, node) : MakeNodePath(fileTree, fileItem, node);
        tabs.insert(tabs.begin() + pos, std::move(entry));
        // RemoveTabEntry and ClearTabs take this flag off again, so an entry should leave the
        // table through one of them.
        node->display_flags |= kHeadsTab;

        if (setItem && (IsTabMaking(node) || bNamed)) {
            // A parameter in the file shows the text of its file item, which can hold its value;
            // the other nodes here show their friendly name in the interface language.
            const bool valued = fileItem && fileTree && node->param_type != 0 && node->param_type != 12;
            caption = valued ? fileTree->GetItemText(fileItem) : FriendlyName(*node, doc->GetInterfaceLanguage());
        } else if (fileTree && fileItem) {
            // "[outer/…/inner]" from the file's tree, up to the first TAP-kind item that is in the TagSet.
            std::u16string walk;
            bool closed = false;
            // The walk climbs from the inner item outwards, so an outer text is put in front. With
            // Places in the TagSet and Spain and Madrid below it in the file, it gives
            // "Places/Spain/Madrid". Items of other kinds are left out of the text, and the tree's
            // root ends the walk without closing it.
            for (HTREEITEM item = fileItem; item; item = fileTree->GetParentItem(item)) {
                perTreenode *up = NodeOf(static_cast<LPARAM>(fileTree->GetItemData(item)));
                if (!up || !fileTree->GetParentItem(item))
                    break;
                if (!CvIsTabOrButtonKind(up->node_type))
                    continue;
                walk = walk.empty() ? fileTree->GetItemText(item) : fileTree->GetItemText(item) + u"/" + walk;
                if (up->active_tree_item) {
                    closed = true;
                    break;
                }
            }
            if (closed) {
                caption = u"[" + walk + u"]";
            } else {
                const std::u16string text = fileTree->GetItemText(fileItem);
                // Used when the walk reached the root without meeting the TagSet: the caption then
                // continues that of the tab it was opened from. From "[Places/Spain]" the item
                // Madrid gives "[Places/Spain/Madrid]"; without a usable tab it is just
                // "[Madrid]".
                const bool fromTab = from >= 0 && from < static_cast<int>(tabs.size()) &&
                                     (tabs[static_cast<std::size_t>(from)].hFileItem || !setItem);
                const LPCWSTR fromCaption = fromTab ? m_tabs.GetTabText(from) : nullptr;
                caption = fromCaption ? u"[" + WithoutBrackets(fromCaption) + u"/" + text + u"]" : u"[" + text + u"]";
            }
        }
    } else {
        return -1;
    }

    int image = 0;
    // The entry has to be in the table by now, since its path is passed by address. That pointer
    // reaches into the vector and holds for this call alone, as a later insertion can move the
    // entries.
    ComputeTabImage(fileTree, pos, &image, mode == 2 ? nullptr : &tabs[static_cast<std::size_t>(pos)].path, fileItem);
    m_tabs.InsertItem(TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM, pos, caption.c_str(), image, mode == 2 ? 0 : nodeData);
    return pos;
}

// Walks the TagSet tree downwards and returns the number of tabs added. A tab-making node gets one
// tab and ends its branch, so tabs nested below it are not added here. Buttons and tab-like nodes
// end a branch too unless they are the top, while nodes of other kinds are passed through to their
// children.
int CTabView::AddTabsForSubtree(CTreeCtrl *tagSet, HTREEITEM item, CTreeCtrl *fileTree, HTREEITEM fileItem, BOOL bTop) {
    if (!tagSet || !item)
        return 0;
    const LPARAM data = static_cast<LPARAM>(tagSet->GetItemData(item));
    HTREEITEM base = fileItem;
    if (data == static_cast<LPARAM>(CV_ANCHOR_ITEM_DATA)) {
        // The anchor item is no node and cannot be looked up in the file, so the search below it
        // starts again from the root of the file's tree.
        base = fileTree ? fileTree->GetRootItem() : nullptr;
    } else if (perTreenode *node = NodeOf(data)) {
        // The search is narrowed level by level: a child is looked for below the file item of its
        // parent. Once a node is not in the file, base is null and stays null for the nodes below
        // it.
        base = base && fileTree ? CvDb_RecursiveFindTS(fileTree, base, static_cast<uintptr_t>(data)) : nullptr;
        if (IsTabMaking(node)) {
            const CCorvaneDoc *doc = GetCorvaneDoc();
            const int last = doc ? doc->m_TapTabs.TabCount() - 1 : -1;
            // Mode 1 without replacement adds a tab even when the node has one already, so filling
            // a row that was not cleared first would double its tabs.
            return InsertTab(-1, last, 1, data, FALSE, base, FALSE) >= 0 ? 1 : 0;
        }
        if (!bTop && (node->initial_node_type == CV_NT_BUTTON || node->initial_node_type == CV_NT_TABLIKE))
            return 0;
    } else if (!bTop) {
        return 0;
    }
    int added = 0;
    for (HTREEITEM child = tagSet->GetChildItem(item); child; child = tagSet->GetNextSiblingItem(child))
        added += AddTabsForSubtree(tagSet, child, fileTree, base, FALSE);
    return added;
}

// Climbs from the node's TagSet item until an item with a tab is met. If that is the node's own,
// its index is the answer; if it belongs to an ancestor, a tab-making node gets a new tab right
// behind it. Without a tab on the way up, or for a node that makes no tab, the answer is -1.
int CTabView::FindOrInsertTabForNode(perTreenode *node) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTreeCtrl *tagSet = TagSetTree(doc);
    if (!doc || !node || !node->active_tree_item || !tagSet)
        return -1;
    const auto &tabs = doc->m_TapTabs.tabs;
    for (HTREEITEM item = node->active_tree_item; item; item = tagSet->GetParentItem(item)) {
        // The items are the outer loop and the tabs the inner one, so the nearest ancestor wins,
        // wherever its tab stands in the row.
        for (std::size_t t = 0; t < tabs.size(); ++t) {
            if (tabs[t].hTagSetItem != item)
                continue;
            if (item == node->active_tree_item)
                return static_cast<int>(t);
            if (!IsTabMaking(node))
                return -1;
            CTreeCtrl *fileTree = doc->GetFocusFileTree();
            HTREEITEM below = fileTree && tabs[t].hFileItem
                                  ? CvDb_RecursiveFindTS(fileTree, tabs[t].hFileItem, reinterpret_cast<uintptr_t>(node))
                                  : nullptr;
            const int tab = static_cast<int>(t);
            // InsertTab changes the vector that `tabs` refers to. Returning at once keeps this
            // loop from going on with shifted indices.
            return InsertTab(tab, tab, 0, reinterpret_cast<LPARAM>(node), FALSE, below, FALSE);
        }
    }
    return -1;
}

// Gives the first tab from `from` on that is neither pinned nor glossed over in the present work
// mode. "None" is the tab count and not -1, so callers must compare with the count. A tab without
// a node, such as the summary tab, is accepted at once.
int CTabView::SearchApplicableTab(int from) const {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    const int count = m_tabs.GetItemCount();
    if (!doc)
        return count;
    const std::uint32_t modeBit = WorkModeBit(*doc);
    // Once a tab has been passed over, the choice narrows. With tab 3 pinned, tab 4 of another
    // kind and tab 5 a CV_NT_TAB, a search from 3 gives 5 although tab 4 is not pinned; a search
    // from 4 gives 4.
    bool passed = false;
    for (int t = std::max(from, 0); t < count; ++t) {
        LPARAM data = 0;
        GetTabNode(doc, t, nullptr, nullptr, &data);
        const perTreenode *node = NodeOf(data);
        if (!node)
            return t;
        // After a passed-over tab only plain tabs and pools are considered.
        if (passed && node->initial_node_type != CV_NT_TAB && node->initial_node_type != 78)
            continue;
        const auto &path = doc->m_TapTabs.tabs[static_cast<std::size_t>(t)].path;
        if (!MatchPathInList(&doc->m_pinnedPaths, path) && !(node->gloss_over & modeBit))
            return t;
        passed = true;
    }
    return count;
}

// Has three kinds of answer. A tab-making TagSet node gets its tab and the answer is tab + 1;
// another TagSet node on the last tab gives -1, which TapButton takes as the end of the row; the
// rest is left to SearchApplicableTab, whose answer can be the tab count.
int CTabView::NextTabAfterTap(int tab, LPARAM nodeData) {
    const int count = m_tabs.GetItemCount();
    perTreenode *node = NodeOf(nodeData);
    if (node && node->active_tree_item) {
        if (IsTabMaking(node)) {
            FindOrInsertTabForNode(node);
            return tab + 1;
        }
        if (tab >= count - 1)
            return -1;
    }
    return SearchApplicableTab(tab + 1);
}

// Unlike SearchApplicableTab this reads the document's table, does not narrow the kinds after a
// skipped tab, and lets gloss_over count just for tabs that have a TagSet item.
int CTabView::FindNextTabToVisit(int from) const {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return from;
    // With 4 tabs and the summary tab the control has 5 items and last is 4, so the fallback at
    // the end is the summary tab itself. Without a summary tab the same fallback is one past the
    // last tab.
    const int last = m_tabs.GetItemCount() - (doc->m_bShowSummaryTab ? 1 : 0);
    const std::uint32_t modeBit = WorkModeBit(*doc);
    for (int t = std::max(from, 0); t < last && t < doc->m_TapTabs.TabCount(); ++t) {
        const CvTapTab &entry = doc->m_TapTabs.tabs[static_cast<std::size_t>(t)];
        const perTreenode *node = NodeOf(entry.nodeData);
        const bool skipped = entry.hTagSetItem && node && (node->gloss_over & modeBit);
        if (!skipped && !MatchPathInList(&doc->m_pinnedPaths, entry.path))
            return t;
    }
    return std::max(last, 0);
}

int CTabView::FindPreviousTab(int index) const {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return -1;
    // Starts strictly before index. An index beyond the table is cut to its length, so from the
    // summary tab the search begins with the last entry.
    for (int t = std::min(index, doc->m_TapTabs.TabCount()) - 1; t >= 0; --t) {
        const perTreenode *node = NodeOf(doc->m_TapTabs.tabs[static_cast<std::size_t>(t)].nodeData);
        if (node && node->node_type == CV_NT_TAB && node->all_tags_item)
            return t;
    }
    return -1;
}

// Takes the tab out of the table and the control together, which keeps their indices in step.
// `value` is handed back unchanged in either case, so the result does not tell whether a tab was
// removed. The node loses its flag first, because the entry is what leads to it.
int CTabView::RemoveTabEntry(int tab, int count, int value) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || tab < 0 || tab >= count || tab >= doc->m_TapTabs.TabCount())
        return value;
    auto &tabs = doc->m_TapTabs.tabs;
    if (perTreenode *node = NodeOf(tabs[static_cast<std::size_t>(tab)].nodeData))
        node->display_flags &= ~kHeadsTab;
    tabs.erase(tabs.begin() + tab);
    if (m_tabs.GetSafeHwnd())
        m_tabs.DeleteItem(tab);
    return value;
}

void CTabView::ClearTabs() {
    HideAllButtons();
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The flags go before the entries, since after clear() nothing here leads to the nodes any
    // more.
    for (const CvTapTab &tab : doc->m_TapTabs.tabs)
        if (perTreenode *node = NodeOf(tab.nodeData))
            node->display_flags &= ~kHeadsTab;
    doc->m_TapTabs.tabs.clear();
    if (m_tabs.GetSafeHwnd())
        m_tabs.DeleteAllItems();
}

void CTabView::SelectFirstTab() {
    if (m_tabs.GetSafeHwnd())
        m_tabs.SetCurSel(0);
    m_nCurrentTab = 0;
    m_pRecentTabNode = nullptr;
    m_pPrevRecentTabNode = nullptr;
}

void CTabView::NoteCurrentTab() {
    m_nCurrentTab = m_tabs.GetCurSel();
    m_bTabTapped = FALSE;
}

// Collects the tab-making nodes from the target up to one that has a tab, then walks that chain
// from the outside in, so that a new tab can go behind the tab of its parent. Nodes come from the
// file's tree when a file item is given, else from the TagSet.
int CTabView::GoToTabOfNode(perTreenode *node, BOOL bSelect, HTREEITEM fileItem, BOOL bCreate, BOOL *created) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return -1;
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    CTreeCtrl *tagSet = TagSetTree(doc);
    const bool fromFile = fileItem != nullptr;
    // The chain, innermost first: a node (null for an entry that counts for nothing) and its item.
    std::vector<std::pair<perTreenode *, HTREEITEM>> chain;
    const auto headsTab = [this](const perTreenode *n) {
        return n->active_tree_item && TabOfNode(reinterpret_cast<LPARAM>(n)) >= 0;
    };
    if (fromFile) {
        for (HTREEITEM item = fileItem; item && fileTree; item = fileTree->GetParentItem(item)) {
            perTreenode *up = NodeOf(static_cast<LPARAM>(fileTree->GetItemData(item)));
            // An item without a node record, such as a value text, is accepted while nothing has
            // been collected yet. Higher up it means that the chain is broken, and the answer is
            // -1.
            if (!up) {
                if (!chain.empty())
                    return -1;
                chain.emplace_back(nullptr, item);
                continue;
            }
            const int kind = up->initial_node_type ? up->initial_node_type : up->node_type;
            if (CvIsContainerKind(kind))
                chain.emplace_back(up, item);
            if (headsTab(up))
                break;
        }
    } else if (node && node->active_tree_item && tagSet) {
        for (HTREEITEM item = node->active_tree_item; item; item = tagSet->GetParentItem(item)) {
            perTreenode *up = NodeOf(static_cast<LPARAM>(tagSet->GetItemData(item)));
            if (!up)
                break;
            if (IsTabMaking(up))
                chain.emplace_back(up, item);
        }
    }

    auto &tabs = doc->m_TapTabs.tabs;
    // `found` is the tab behind which the next one is looked for or inserted, `result` is what the
    // caller gets. As result starts at 0, a chain that leads to no tab answers with the first tab
    // and not with -1.
    int found = -1, result = 0;
    for (std::size_t e = chain.size(); e-- > 0;) {
        perTreenode *entry = chain[e].first;
        if (!entry)
            continue;
        if (headsTab(entry)) {
            found = result = TabOfNode(reinterpret_cast<LPARAM>(entry));
            continue;
        }
        if (!CvIsContainerKind(entry->node_type))
            continue;
        const HTREEITEM item = chain[e].second;
        const auto holds = [&](std::size_t t) { return (fromFile ? tabs[t].hFileItem : tabs[t].hTagSetItem) == item; };
        if (found < 0) {
            for (std::size_t t = 0; t < tabs.size() && found < 0; ++t)
                if (holds(t))
                    found = static_cast<int>(t);
            continue;
        }
        int at = -1;
        // A sub-tab stands behind its parent's tab, so the search starts there and ignores earlier
        // tabs.
        for (std::size_t t = static_cast<std::size_t>(found); t < tabs.size() && at < 0; ++t)
            if (holds(t))
                at = static_cast<int>(t);
        // The innermost node gets its tab without bCreate; the ones between need it. With A on tab
        // 2 and B and C below it, C goes to 3 when bCreate is off; when it is on, B goes to 3 and
        // C to 4.
        if (at < 0 && (e == 0 || bCreate)) {
            at = InsertTab(found, found, 0, reinterpret_cast<LPARAM>(entry), FALSE, fromFile ? item : nullptr, FALSE);
            if (at >= 0 && created)
                *created = TRUE;
        }
        if (at >= 0)
            found = result = at;
    }

    // Selecting waits until the insertions are done, because an insertion shifts the tabs behind
    // it. The buttons are collected for the new tab before the pane is drawn.
    if (bSelect && result >= 0 && m_tabs.GetSafeHwnd()) {
        m_tabs.SetCurSel(result);
        m_nCurrentTab = result;
        m_bTabTapped = FALSE;
        doc->CollectTabButtons(result, 0, 1, 0);
        RefreshPane(0, 0, TRUE);
    }
    return result;
}

void CTabView::OpenSubTab(perTreenode *node, int tab, BOOL *created, HTREEITEM fileItem) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !node || !fileItem)
        return;
    bool opens = false;
    if (CTreeCtrl *tagSet = TagSetTree(doc); node->active_tree_item && tagSet) {
        // A node in the TagSet opens a sub-tab when one of its direct children has a text that
        // starts with a slash; the first such child settles it.
        for (HTREEITEM child = tagSet->GetChildItem(node->active_tree_item); child && !opens;
             child = tagSet->GetNextSiblingItem(child)) {
            const std::u16string text = tagSet->GetItemText(child);
            opens = !text.empty() && text[0] == u'/';
        }
    } else if (!node->active_tree_item) {
        // A sub-tab opens under a parent whose creation guidance asks for one (node flags 2).
        constexpr std::uint32_t kGuidanceOpensSubTab = 0x8000000;
        perTreenode *parent = CvDbu_GetTS(CvDbu_GetParentKW(node->keyword));
        const perTreenode *guidance =
            parent ? CvDbE_GetCreateGuidance(parent, 0, CV_GUIDANCE_FIND, parent->root, nullptr, nullptr) : nullptr;
        opens = guidance && (guidance->change_flags & kGuidanceOpensSubTab);
    }
    if (!opens) {
        m_nCurrentTab = tab;
        m_bTabTapped = FALSE;
        return;
    }
    // When the tab already stands right behind the current one, InsertTab returns -1 and changes
    // nothing, and the increment below still moves on to it. That is why the result is not tested.
    InsertTab(tab, m_nCurrentTab, 0, reinterpret_cast<LPARAM>(node), TRUE, fileItem, FALSE);
    if (created)
        *created = TRUE;
    ++m_nCurrentTab;
}

void CTabView::OnLButtonUp(UINT, POINT) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    doc->m_nHoverState &= ~cvhover::kTabDrag;
    CommitNewButton(0);
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc->m_nLocalTimeZone.load(), hours, minutes);
    char stamp[64] = {};
    const std::uint64_t dropTime = CvMarkup_GetTimeString(stamp, sizeof stamp, 0, hours, minutes);
    // The drag ended without a drop (the row says 4 when it was released over a tab).
    if (m_tabs.m_nDragState != 4) {
        m_tabs.m_nDragState = 0;
        m_tabs.m_nPressedTab = m_tabs.m_nHoverTab = -1;
        doc->m_nHoverState &= ~cvhover::kTabDrag;
        return;
    }
    // Shared ending for a drop that was refused and one that was carried out: forgets both tabs
    // and lifts the refusal for the next drag.
    const auto finish = [&] {
        m_tabs.m_nPressedTab = m_tabs.m_nHoverTab = -1;
        doc->m_nHoverState &= ~cvhover::kTabNoDrop;
    };
    if (doc->m_nHoverState & cvhover::kTabNoDrop)
        return finish();
    m_tabs.m_nDragState = 0;
    LPARAM dragged = 0, target = 0;
    GetTabNode(doc, m_tabs.m_nPressedTab, nullptr, nullptr, &dragged);
    GetTabNode(doc, m_tabs.m_nHoverTab, nullptr, nullptr, &target);
    // The summary tab and other places without node data cannot be dragged or dropped on, so
    // nothing is done for them.
    if (!dragged || !target)
        return;
    CTreeCtrl *tagSet = TagSetTree(doc);
    doc->m_nDragKind = doc->m_Drop.nDropKind = 1;
    doc->m_Drop.pDropTree = tagSet;
    if (perTreenode *node = NodeOf(dragged); node && IsTabMaking(node)) {
        doc->m_Drop.bSingleChoice = TRUE;
        // The call with 3 comes before the candidates are read, the one with 4 once there is a
        // candidate and the user has not declined. `choices` is a reference and so shows the list
        // as the first call left it.
        doc->ProcessDrop(node, nullptr, 0, dropTime, 3);
        const CV_KWLIST_STRUCT_T &choices = doc->m_DropCandidates;
        if (choices.count > 0) {
            const std::uintptr_t first = choices.values[0];
            // The first candidate picks a bit of the popup mask: candidate 3 is bit 15. The limit
            // of 20 keeps the shift at 31 or below, within 32 bits. A set bit means that the user
            // is asked even when there is a single choice.
            const bool asked = first < 20 && (static_cast<std::uint32_t>(doc->m_nPopUpMask) >> (first + 12)) & 1;
            if (doc->m_Drop.bSingleChoice || (choices.count == 1 && !asked)) {
                doc->ProcessDrop(nullptr, nullptr, 0, dropTime, 4);
            } else {
                CDropChoiceDlg dialog(doc);
                dialog.m_pDoc = doc;
                if (dialog.DoModal() == IDOK) {
                    // "Always" clears that same bit, so the next drop with this one choice goes
                    // ahead without the dialog. With several candidates there is no single answer
                    // to remember.
                    if (dialog.m_bAlways && choices.count == 1 && first < 20)
                        doc->m_nPopUpMask =
                            static_cast<int>(static_cast<std::uint32_t>(doc->m_nPopUpMask) & ~(1u << (first + 12)));
                    doc->ProcessDrop(nullptr, nullptr, 0, dropTime, 4);
                }
            }
        }
    }
    finish();
}
