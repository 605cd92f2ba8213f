// The TAP pane's tabs laid out from the TagSet tree, the collection of a tab's button nodes and the
// navigation and parameter buttons.
#include "tagtrees/tap_layout.h"

#include "controls/scroll_wnd.h"
#include "controls/tag_button.h"
#include "cvmarkup/memory.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/list_items.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "pictures/picture_view.h"
#include "tagging/tabview_internal.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/saved_tree_items.h"

#include <algorithm>
#include <cstring>

using cvtap::NodeOf;

namespace {

constexpr std::uint32_t kRebuildActiveTree = 0x08;     // first flag word: the TagSet tree is drawn again
constexpr std::uint32_t kForeignChildrenOwn = 0x20000; // fourth flag word of a namespace root
constexpr int kSummaryWorkMode = 7;                    // the work mode that shows no summary buttons
constexpr int kIptcDottedPathAttractor = 13;           // the folder of keywords found in IPTC dotted paths
constexpr std::uint32_t kEnableNewKeywords = 0x01;     // fourth flag word: new keywords below join the trees

// ReopenSavedTabs holds this against a saved node's initial_node_type and against the node_type of
// parents in the file's tree. Roles 11, 78 and 79 make tabs although IsTapNodeType does not list
// them.
bool IsTabRole(int role) {
    return role == 1 || role == 2 || role == 11 || role == 78 || role == 79;
}

perTreenode *NodeOfItem(CTreeCtrl *tree, HTREEITEM item) {
    return tree && item ? NodeOf(static_cast<LPARAM>(tree->GetItemData(item))) : nullptr;
}

// Checks the item, its following siblings and whatever lies below them, so a call with the root
// covers the whole tree. The walk ends at the first marked node, and a null item gives false.
bool AnyNeedsRebuild(CTreeCtrl &tree, HTREEITEM item) {
    for (; item; item = tree.GetNextSiblingItem(item)) {
        if (perTreenode *node = NodeOfItem(&tree, item); node && (node->display_flags & kRebuildActiveTree))
            return true;
        if (AnyNeedsRebuild(tree, tree.GetChildItem(item)))
            return true;
    }
    return false;
}

// The compartment a node's buttons are filed under: its own, else its namespace root's.
int CompartmentOf(const perTreenode &node) {
    // Zero means the node has no compartment of its own. A node with 0 below a root with 3 yields
    // 3; when the root cannot be found either, the result is 0.
    if (node.compartment)
        return node.compartment;
    const perTreenode *root = CvDbu_GetTS(node.root);
    return root ? root->compartment : 0;
}

// Bit n for compartment n, from the Show...MetaData switches.
std::uint32_t CompartmentMask(const CCorvaneDoc &doc) {
    // Exif and Tiff share bit 2, so Iptc and Tiff alone give binary 110, which is 6. Bit 0 stays
    // clear, so a mask test for a node without a compartment fails.
    const auto &on = doc.m_bShowMetaData; // Iptc, Exif, Xmp, Id3, MP3, Stat, Tiff, Pdf, PhotoShop
    std::uint32_t mask = 0;
    const auto set = [&mask](int bit, bool value) { mask |= value ? 1u << bit : 0u; };
    set(1, on[0]);
    set(2, on[1] || on[6]);
    set(3, on[2]);
    set(4, on[3]);
    set(5, on[5]);
    set(6, on[8]);
    set(7, on[4]);
    return mask;
}

int FocusSlot(const CCorvaneDoc &doc) {
    // Slots are one higher than the view's focus index, which leaves 0 to mean that no file has
    // the focus.
    return doc.m_pPictureView ? doc.m_pPictureView->m_focusSlot + 1 : 0;
}

bool TaggedOnFocusFile(const CCorvaneDoc &doc, const perTreenode &node) {
    const int slot = FocusSlot(doc);
    return slot > 0 && slot < CV_TREE_SLOTS && node.tree_items[slot] != nullptr;
}

// The item of the node below start in the file's tree (start included), depth first; null when none.
HTREEITEM FindBelow(CTreeCtrl *tree, HTREEITEM start, LPARAM data) {
    if (!tree || !start)
        return nullptr;
    if (static_cast<LPARAM>(tree->GetItemData(start)) == data)
        return start;
    for (HTREEITEM child = tree->GetChildItem(start); child; child = tree->GetNextSiblingItem(child))
        if (HTREEITEM found = FindBelow(tree, child, data))
            return found;
    return nullptr;
}

int LastTabWithFileItem(const CvTapTabTables &tables, HTREEITEM fileItem) {
    // Searches from the end, so the last of several tabs with the same item wins. A null item
    // stops the loop at once and gives -1.
    for (int t = tables.TabCount() - 1; t >= 0 && fileItem; --t)
        if (tables.tabs[static_cast<std::size_t>(t)].hFileItem == fileItem)
            return t;
    return -1;
}

// Step 11 of the layout: the tabs the user had opened that still exist come back beside their ancestors'
// tabs. Returns the tab to select, or selected as it was.
int ReopenSavedTabs(CCorvaneDoc &doc, CTabView &tap, const CV_KWLIST_STRUCT_T &states, HTREEITEM item,
                    HTREEITEM rememberedFileItem, int selected) {
    CTreeCtrl *tagSet = cvtap::TagSetTree(&doc);
    CTreeCtrl *fileTree = doc.GetFocusFileTree();
    const CvTapTabTables &tables = doc.m_TapTabs;
    // Remembers where the last tab was reopened, so that neighbours below the same ancestor keep
    // their saved order.
    perTreenode *previousAncestor = nullptr;
    int previousTab = -1;
    // Both handles are tested for null first; otherwise a tab without a TagSet item or metadata
    // item would match a request that names none.
    const auto wanted = [&](int tab) {
        const CvTapTab &entry = tables.tabs[static_cast<std::size_t>(tab)];
        return (item && entry.hTagSetItem == item) || (rememberedFileItem && entry.hFileItem == rememberedFileItem);
    };
    for (int i = 0; i < states.count; ++i) {
        // Each saved entry pairs a tab's metadata item as key with its node as value. The value is
        // null for a tab that had no TagSet node, and such an entry takes the second half of the
        // loop.
        const auto fileItem = reinterpret_cast<HTREEITEM>(states.keys[i]);
        perTreenode *node = NodeOf(static_cast<LPARAM>(states.values[i]));
        if (node) {
            // The node may have left the TagSet tree since the states were saved; without an item
            // there it has no place to come back to.
            if (!node->active_tree_item || !IsTabRole(node->initial_node_type))
                continue;
            const auto data = reinterpret_cast<LPARAM>(node);
            // The tab may already exist from AddTabsForSubtree or an earlier entry. Then nothing
            // is inserted and it is just tested as the one to select.
            int tab = tap.TabOfNode(data);
            if (tab < 0) {
                perTreenode *ancestor = nullptr;
                int ancestorTab = -1;
                // Climbs the TagSet tree to the nearest ancestor that has a tab now. The ancestor
                // and its tab index are set together, so a climb that ends at the top leaves the
                // index at -1 and the entry is dropped.
                for (HTREEITEM up = tagSet ? tagSet->GetParentItem(node->active_tree_item) : nullptr;
                     up && ancestorTab < 0; up = tagSet->GetParentItem(up)) {
                    ancestor = NodeOfItem(tagSet, up);
                    ancestorTab = ancestor ? tap.TabOfNode(reinterpret_cast<LPARAM>(ancestor)) : -1;
                }
                if (ancestorTab < 0)
                    continue;
                // With the ancestor at tab 2, the first reopened tab goes after 2. If that one
                // lands at 3, the next below the same ancestor goes after 3. A failed insertion
                // leaves previousTab at -1, which leads back to the ancestor's own position.
                const int after = ancestor == previousAncestor && previousTab >= 0 ? previousTab : ancestorTab;
                // The metadata item is looked for below the ancestor tab's own item, not in the
                // whole file tree. An ancestor without one gives the reopened tab a null item.
                const HTREEITEM base = tables.tabs[static_cast<std::size_t>(ancestorTab)].hFileItem;
                tab = tap.InsertTab(ancestorTab, after, 0, data, FALSE, FindBelow(fileTree, base, data), FALSE);
                previousAncestor = ancestor;
                previousTab = tab;
                if (tab < 0)
                    continue;
            }
            if (wanted(tab))
                selected = tab;
            continue;
        }
        // A tab of the file's metadata alone: found again below its nearest tab-making ancestor.
        if (!fileTree || !fileItem)
            continue;
        perTreenode *own = NodeOfItem(fileTree, fileItem);
        HTREEITEM ancestorItem = nullptr;
        perTreenode *below = own;
        bool skip = false;
        // Climbs from the saved item until a parent has a tab role. Passing the root ends in skip
        // as well, because a null parent has no node.
        for (HTREEITEM at = fileItem; at && !ancestorItem && !skip;) {
            perTreenode *atNode = NodeOfItem(fileTree, at);
            HTREEITEM parent = fileTree->GetParentItem(at);
            perTreenode *parentNode = NodeOfItem(fileTree, parent);
            if (!atNode || !parentNode) {
                skip = true;
                break;
            }
            // A node outside the TagSet tree directly below a TAP node that is inside it is not
            // reopened, nor is anything saved beneath it.
            if (!atNode->active_tree_item && parentNode->active_tree_item && IsTapNodeType(parentNode->node_type)) {
                skip = true;
                break;
            }
            if (IsTabRole(parentNode->node_type)) {
                ancestorItem = parent;
                // Keeps the child of the tab-making parent on the way down to the saved item; the
                // test further on asks whether that child has a tab already.
                below = atNode;
            }
            at = parent;
        }
        if (skip || !ancestorItem || !own)
            continue;
        int ancestorTab = -1;
        for (int t = 0; t < tables.TabCount() && ancestorTab < 0; ++t)
            if (tables.tabs[static_cast<std::size_t>(t)].hFileItem == ancestorItem)
                ancestorTab = t;
        if (ancestorTab < 0)
            continue;
        // The branch already shows through a tab of its own from the TagSet tree, so the saved
        // metadata tab is left out.
        if (below && below->active_tree_item && tap.TabOfNode(reinterpret_cast<LPARAM>(below)) >= 0)
            continue;
        const int tab =
            tap.InsertTab(ancestorTab, ancestorTab, 0, reinterpret_cast<LPARAM>(own), FALSE, fileItem, FALSE);
        if (tab >= 0 && fileItem == rememberedFileItem)
            selected = tab;
    }
    return selected;
}

// Step 7 of the layout: the keywords that files brought in below the IPTC dotted-path root since the last
// layout are enabled and join the All Tags tree and the TagSet tree.
void ShowNewDottedPathKeywords(CCorvaneDoc &doc, CTreeCtrl &tagSet) {
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kIptcDottedPathAttractor);
    perTreenode *root =
        attractor && attractor->keyword ? CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(attractor->keyword)) : nullptr;
    // Nothing happens unless the folder's visible equivalent exists, allows new keywords and
    // stands in the TagSet tree, since the paths inserted below need it there.
    if (!NodeOf(reinterpret_cast<LPARAM>(root)) || !(root->node_flags & kEnableNewKeywords) || !root->active_tree_item)
        return;
    CV_KWLIST_STRUCT_T found{0, 0, 1, nullptr, nullptr};
    CvDbE_RecursiveEnableNewKeywords(root->keyword, &found);
    CTreeCtrl *allTags = AllTagsTree(&doc);
    const std::string language = doc.GetInterfaceLanguage();
    const auto drawAllTags = [&] {
        if (allTags && root->all_tags_item)
            CvDbT_DrawTree(0, nullptr, allTags, root->all_tags_item, TVI_LAST, root, 0, CV_TREE_ALL_TAGS, 0, 1, nullptr,
                           1, nullptr, &doc.m_AdditionalUserNames, nullptr, nullptr, language.c_str(), nullptr);
    };
    drawAllTags();
    // The keys of the list are keyword numbers. A number that no longer leads to a node is passed
    // over.
    for (int i = 0; i < found.count; ++i)
        if (perTreenode *node = CvDbu_GetTS(static_cast<std::uint32_t>(found.keys[i])))
            CvDb_InsertActiveTreePath(node, &tagSet, allTags, 0, 1, &doc.m_AdditionalUserNames, 0, nullptr,
                                      language.c_str(), tagSet.GetRootItem(), TVI_LAST, 0);
    drawAllTags();
    CvMarkup_FreeKwList(&found);
}

} // namespace

// A null tooltip changes nothing, while an empty string is still set, because just the pointer is
// tested. The button must already be in the pane, so callers add it before they come here.
void SetTapButtonTooltip(CCorvaneDoc *doc, int buttonIndex, const char16_t *tooltip) {
    CTagButton *button = tooltip && doc && doc->m_pTabView ? doc->m_pTabView->GetButton(buttonIndex) : nullptr;
    if (!button)
        return;
    const std::u16string tip(tooltip);
    button->SetTooltipText(&tip);
    // Clears the stale mark so that the text just set counts as current.
    button->m_bTipStale = FALSE;
}

void CollectSummaryButtons(CCorvaneDoc *doc, CTreeCtrl *fileTree) {
    if (!doc)
        return;
    // Emptied before the tests, so that switching the summary tab off leaves no buttons from the
    // file shown before.
    doc->m_SummaryButtons.list.count = 0;
    HTREEITEM fileRoot = fileTree ? fileTree->GetRootItem() : nullptr;
    if (!doc->m_bShowSummaryTab || !fileRoot || doc->m_nWorkMode == kSummaryWorkMode)
        return;
    int collected = 0;
    // A non-null item with recursing 0 makes the walk run with tab index -1, so no slot of the
    // name table is used. Summary mode lets it pass leaves in spite of that index, and the result
    // lands in the summary list; the count is discarded.
    CollectButtonNodes(fileTree, fileRoot, doc, &doc->m_TabNames, 0, -1, &collected, nullptr, 0, nullptr, nullptr,
                       &doc->m_SummaryButtons.list, 1);
}

char16_t *TapCaptionBuffer(CCorvaneDoc *doc, int buttonIndex) {
    if (!doc)
        return nullptr;
    // The table is grown before its level texts are read, since the buffers may not be there until
    // then.
    doc->GrowTabNameTable();
    const NameTableContext &context = doc->m_TabNameContext;
    return context.levelTexts && buttonIndex >= 0 && buttonIndex < context.levels ? context.levelTexts[buttonIndex]
                                                                                  : nullptr;
}

// A text of 200 characters is cut to 139 with the terminator at index 139. If character 138 is a
// high surrogate, 138 are kept. A null text gives an empty caption.
void CopyTapCaption(char16_t *buffer, const char16_t *text) {
    if (!buffer)
        return;
    constexpr std::size_t kKept = kTapCaptionChars - 1;
    std::size_t length = text ? std::char_traits<char16_t>::length(text) : 0;
    if (length > kKept) {
        length = kKept;
        // A high surrogate at the cut would be left without its partner.
        if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
            --length;
    }
    if (length)
        std::memcpy(buffer, text, length * sizeof(char16_t));
    buffer[length] = 0;
}

// Walks depth first and serves three uses. An outer call without an item opens a new slot and
// fills it. An outer call with an item runs with tab index -1, whatever the caller passed, and
// stops with -1 at the first button, which tells whether there is one below. Summary mode fills
// outList instead. Inner calls set recursing and pass the tab index, parent and count on.
int CollectButtonNodes(CTreeCtrl *tree, HTREEITEM item, CCorvaneDoc *doc, NameTable *table, int recursing, int tabIndex,
                       int *count, CV_KWLIST_STRUCT_T *pathList, int spare, perTreenode *parentNode,
                       HTREEITEM parentItem, CV_KWLIST_STRUCT_T *outList, int summaryMode) {
    if (!tree || !doc || !table || !count)
        return 0;
    if (!recursing) {
        if (!item) {
            if (table == &doc->m_TabNames)
                doc->GrowTabNameTable();
            else
                GrowNameTable(&doc->m_TabNameContext, table);
            // Still full after growing: the call gives up before it takes a slot, and *count stays
            // as the caller had it.
            if (table->count >= table->capacity)
                return 0;
            const int slot = table->count++;
            // A new layout sets the table's count back without freeing the arrays, so the slot may
            // still own one from before. It is released here, when the slot is used again.
            void *old = reinterpret_cast<void *>(table->entries[0][slot]);
            CvMarkup_Free(&old);
            auto *nodes = static_cast<LPARAM *>(CvMarkup_CallocN(kTapMaxButtons, sizeof(LPARAM), "nb22"));
            // Entry 0 is reserved, so counting starts at 1 and a slot holds at most 199 nodes.
            nodes[0] = 1;
            table->entries[0][slot] = reinterpret_cast<intptr_t>(nodes);
            *count = 1;
            item = tree->GetRootItem();
            if (!item)
                return 0;
            tabIndex = slot;
        } else {
            tabIndex = -1;
        }
    } else if (!item) {
        return 0;
    }

    // The count kept for the slot includes the reserved entry: the first node goes to index 1 and
    // the slot's count becomes 2. *count advances even when nothing could be stored, as with tab
    // index -1.
    const auto store = [&](perTreenode *node) {
        if (tabIndex >= 0 && tabIndex < table->count && *count < kTapMaxButtons) {
            reinterpret_cast<LPARAM *>(table->entries[0][tabIndex])[*count] = reinterpret_cast<LPARAM>(node);
            table->entries[1][tabIndex] = *count + 1;
        }
        ++*count;
    };
    const auto add = [&](perTreenode *node, HTREEITEM at, int operation, const char *tag) {
        if (outList)
            CvMarkup_ModifyKwList(outList, node->keyword, reinterpret_cast<uintptr_t>(at), operation, tag);
    };

    perTreenode *node = NodeOfItem(tree, item);
    // From here down, this node is the parent that the calls for its children receive, until a
    // deeper TAP node takes over.
    if (node && IsTapNodeType(node->node_type)) {
        parentNode = node;
        parentItem = item;
    }
    HTREEITEM firstChild = tree->GetChildItem(item);
    const std::uint32_t mask = CompartmentMask(*doc);

    // Judged by the first child alone. When that child belongs to another namespace than the
    // nearest TAP node at or above this item, that TAP node itself is collected, provided the
    // child's compartment is switched on and its root does not carry the flag. A child with
    // compartment 0 never passes the mask.
    if (perTreenode *child = NodeOfItem(tree, firstChild); child && parentNode && IsTapNodeType(child->node_type) &&
                                                           IsTapNodeType(parentNode->node_type) &&
                                                           child->root != parentNode->root) {
        const perTreenode *childRoot = CvDbu_GetTS(child->root);
        if (!(childRoot && (childRoot->node_flags & kForeignChildrenOwn)) && (mask & (1u << CompartmentOf(*child)))) {
            add(parentNode, parentItem, CV_KW_APPEND, tabIndex != 0 ? "rfdl" : "rfcl");
            if (tabIndex >= 0)
                store(parentNode);
        }
    }

    // pathList holds the TAP nodes from the start of the walk down to the current one. Every
    // return after the push has to go through done, or the path would keep a node that the walk
    // has left.
    const bool pushed = node && IsTapNodeType(node->node_type) && pathList;
    if (pushed)
        CvMarkup_ModifyKwList(pathList, reinterpret_cast<uintptr_t>(node), reinterpret_cast<uintptr_t>(item),
                              CV_KW_APPEND, "mpat");
    const auto done = [&](int result) {
        if (pushed && pathList->count > 0)
            --pathList->count;
        return result;
    };

    // A leaf without a parameter type or a compartment of its own is a plain button. Summary mode
    // takes it without looking at tagging, the compartment switches or the limit of 200.
    if (node && !firstChild && !node->param_type && !node->compartment) {
        if (summaryMode) {
            if (IsTapNodeType(node->node_type)) {
                add(node, item, CV_KW_ADD_OR_REPLACE, "rfkl");
                ++*count;
            }
        } else {
            // Tested before the limit, so a probing call reports a button as -1 whatever *count
            // holds.
            if (tabIndex < 0)
                return done(-1);
            if (*count >= kTapMaxButtons)
                return done(1);
            const int compartment = CompartmentOf(*node);
            // Compartments 1, 2, 3 and 6 follow their switches and 5 is hidden regardless. The
            // others, such as 4 and 7, show here even with their bit clear, unlike in the
            // parameter branch below.
            const bool hidden = ((compartment == 1 || compartment == 2 || compartment == 3 || compartment == 6) &&
                                 !(mask & (1u << compartment))) ||
                                compartment == 5;
            if (!hidden) {
                const bool tagged = TaggedOnFocusFile(*doc, *node);
                // Slots other than 0 take just the leaves tagged on the focus file, packed without
                // gaps.
                if (tabIndex != 0) {
                    if (tagged) {
                        add(node, item, CV_KW_APPEND, "rfll");
                        store(node);
                    }
                } else if (!tagged) {
                    // In slot 0 an untagged leaf uses up a position without being stored. Leaves
                    // that are tagged, untagged and tagged fill entries 1 and 3, entry 2 stays
                    // zero from the allocation, and the slot's count becomes 4. Readers of the
                    // array must expect such gaps.
                    ++*count;
                } else if (IsTapNodeType(node->node_type)) {
                    add(node, item, CV_KW_APPEND, "rfkl");
                    store(node);
                }
            }
        }
    } else if (node && firstChild && node->param_type && node->param_type != 12) {
        if (tabIndex < 0 && !summaryMode)
            return done(-1);
        if (*count >= kTapMaxButtons)
            return done(1);
        const int compartment = CompartmentOf(*node);
        // Compartment 8 is never taken and 1 to 7 follow their mask bits, so 5 can appear here
        // although plain buttons hide it. No compartment, or one above 8, is taken.
        const bool taken = compartment == 8                       ? false
                           : compartment >= 1 && compartment <= 7 ? (mask & (1u << compartment)) != 0
                                                                  : true;
        if (taken) {
            add(node, item, CV_KW_APPEND, "rfdl");
            store(node);
        }
    }
    // The node itself has been handled by now; other bag types keep their children out of the
    // walk.
    if (node && node->bag_type != 0 && node->bag_type != 1)
        return done(0);
    for (HTREEITEM child = firstChild; child; child = tree->GetNextSiblingItem(child)) {
        const int result = CollectButtonNodes(tree, child, doc, table, 1, tabIndex, count, pathList, spare, parentNode,
                                              parentItem, outList, summaryMode);
        // A full tab or a stop ends the whole walk, not just this branch.
        if (result != 0)
            return done(result);
    }
    return done(0);
}

// The order matters: the tab to return to and the opened tabs are read from the old table before
// ClearTabs, the TagSet tree is brought up to date before tabs are made from it, and saved tabs
// come back after their ancestors' tabs exist. The selection is settled last, when the indexes are
// known.
int DrawTapInterface(HTREEITEM item, int treeCode, int tabIndex, CCorvaneDoc *doc, int stateMode, int buildButtons,
                     int keepIndexOverMetadata, CV_KWLIST_STRUCT_T *savedStates) {
    (void)treeCode;
    CTabView *tap = doc ? doc->m_pTabView : nullptr;
    if (!tap)
        return 0;
    CTreeCtrl *tagSet = cvtap::TagSetTree(doc);
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    CvTapTabTables &tables = doc->m_TapTabs;
    CV_KWLIST_STRUCT_T ownStates{0, 0, 1, nullptr, nullptr};
    CV_KWLIST_STRUCT_T &states = savedStates ? *savedStates : ownStates;

    // Which tab to come back to: by its metadata item when it has one, else by its TagSet item.
    HTREEITEM rememberedFileItem = nullptr;
    const int tabCount = tables.TabCount();
    if (!item) {
        // Leaves -2 untouched, and turns other negative indexes, or an index without any tabs,
        // into -1.
        if (tabIndex != -2 && (tabIndex < 0 || tabCount == 0)) {
            tabIndex = -1;
        } else if (tabIndex >= 0) {
            HTREEITEM setItem = nullptr;
            GetTabNode(doc, tabIndex, &setItem, &rememberedFileItem, nullptr);
            // The metadata item then decides the selection alone, with item left null. When the
            // index is to be kept, the TagSet item is used, and a tab without one falls back to
            // -2, the last tab.
            if (rememberedFileItem && !keepIndexOverMetadata) {
                tabIndex = -1;
            } else {
                item = setItem;
                tabIndex = setItem ? -1 : -2;
            }
        }
    } else if (tabIndex >= 0 && tabIndex < tabCount) {
        // A valid index wins over the item passed in: that tab's TagSet item takes its place, even
        // when it is null.
        item = tables.tabs[static_cast<std::size_t>(tabIndex)].hTagSetItem;
        tabIndex = -1;
    }

    // A list the caller has already filled is used as it is. Otherwise nodes are saved rather than
    // TagSet items, because a redraw of that tree below replaces the items while the node leads to
    // its new one.
    if (stateMode > 0 && states.count == 0) {
        for (const CvTapTab &tab : tables.tabs) {
            // The summary tab has neither item and is not saved; it is made anew from its switch.
            if (!tab.hTagSetItem && !tab.hFileItem)
                continue;
            perTreenode *node = NodeOfItem(tagSet, tab.hTagSetItem);
            CvMarkup_ModifyKwList(&states, reinterpret_cast<uintptr_t>(tab.hFileItem),
                                  reinterpret_cast<uintptr_t>(node), CV_KW_APPEND, "savT");
        }
    } else if (stateMode == 0) {
        states.count = 0;
    }

    tap->ClearTabs();
    // Read before the redraw, after which the old item handle may no longer be used; the node then
    // supplies the new handle.
    perTreenode *selectNode = NodeOfItem(tagSet, item);

    if (tagSet && AnyNeedsRebuild(*tagSet, tagSet->GetRootItem())) {
        HTREEITEM root = tagSet->GetRootItem();
        CV_KWLIST_STRUCT_T saved{0, 0, 1, nullptr, nullptr};
        // The tree's items are saved, cleared and put back from the list, so the redraw keeps what
        // the tree held.
        SaveTreeItems(tagSet, root, 0, &saved, "sea4");
        CvDbu_ClearSubTree(tagSet, root, CV_TREE_ACTIVE, 1, 1, nullptr, nullptr);
        RestoreTreeItems(doc, tagSet, root, nullptr, &saved, nullptr, nullptr);
        CvMarkup_FreeKwAllocList(&saved);
        item = selectNode ? selectNode->active_tree_item : nullptr;
    }

    // Done before the tabs are made, so that keywords which have just joined can get theirs in the
    // same layout.
    if (tagSet)
        ShowNewDottedPathKeywords(*doc, *tagSet);

    tap->m_bTabTapped = FALSE;
    tap->ResetTapState();

    if (tagSet && tagSet->GetRootItem()) {
        HTREEITEM fileBase = fileTree ? fileTree->GetRootItem() : nullptr;
        tap->AddTabsForSubtree(tagSet, tagSet->GetRootItem(), fileTree, fileBase, TRUE);
    }

    HTREEITEM fileRoot = fileTree ? fileTree->GetRootItem() : nullptr;
    CollectSummaryButtons(doc, fileTree);

    int selected = -1;
    if (stateMode > 0 && states.count > 0)
        selected = ReopenSavedTabs(*doc, *tap, states, item, rememberedFileItem, selected);

    if (fileRoot && doc->m_bShowSummaryTab)
        tap->InsertTab(-1, -1, 2, 0, FALSE, nullptr, FALSE);

    // The new tabs' buttons start at the top of the pane.
    if (CScrollWnd *area = tap->m_tabs.m_pButtonArea)
        area->GetScrollArea().ScrollToOrigin(FALSE, TRUE);

    if (selected < 0)
        selected = LastTabWithFileItem(tables, rememberedFileItem);

    // Common end of both outcomes. The state list is emptied even when it is the caller's, so the
    // same tabs are not reopened twice; storage is freed just for the local list.
    const auto finish = [&]() {
        states.count = 0;
        if (!savedStates)
            CvMarkup_FreeKwList(&ownStates);
        tables.bDrawn = TRUE;
        return 0;
    };

    const int shown = tap->m_tabs.GetItemCount();
    if (shown == 0) {
        tap->HideAllButtons();
        tap->Invalidate();
        // Drops the slots but not their arrays, which CollectButtonNodes frees when it uses a slot
        // again.
        doc->m_TabNames.count = 0;
        tap->ShowEmptyMessage(cvtext::Help("Messages/Panes/TabView/EmptyMessage/The TAP Interface is empty.\n\n"
                                           "Check off nodes in the All Tags Tree Pane to add Tabs and Buttons "
                                           "to the TAP Interface."),
                              TRUE);
        tap->m_nCurrentTab = -1;
        return finish();
    }
    tap->ShowEmptyMessage(u"", FALSE);
    // Order of preference: a reopened tab, the remembered metadata item, the TagSet item, then the
    // last tab for -2. With none of these, the first tab is taken, but just when buttons are to be
    // built.
    if (selected < 0 && item) {
        for (int t = 0; t < tables.TabCount() && selected < 0; ++t)
            if (tables.tabs[static_cast<std::size_t>(t)].hTagSetItem == item)
                selected = t;
    }
    if (selected < 0 && !item && tabIndex == -2)
        selected = shown - 1;

    if (selected >= 0 && selected < shown) {
        tap->m_tabs.SetCurSel(selected);
        if (buildButtons)
            doc->CollectTabButtons(selected, 0, 0, 0, 0);
    } else if (buildButtons) {
        tap->m_tabs.SetCurSel(0);
        doc->CollectTabButtons(0, 0, 0, 0, 0);
    }
    // Read back from the control, because without a match and without buildButtons no selection
    // was set here.
    tap->m_nCurrentTab = tap->m_tabs.GetCurSel();
    tap->m_nFocusButton = 0;
    return finish();
}

void MakeTapNavigationButton(CCorvaneDoc *doc, int tabIndex, int buttonIndex, const char16_t *caption,
                             const char16_t *tooltip, int kindCode) {
    char16_t *buffer = doc && doc->m_pActiveTreeView ? TapCaptionBuffer(doc, buttonIndex) : nullptr;
    if (!buffer)
        return;
    // The caption goes into the pooled buffer first, since the button is given that buffer. The
    // tooltip follows once the button exists.
    CopyTapCaption(buffer, caption);
    doc->m_pActiveTreeView->AddTapButton(tabIndex, buttonIndex, 0, buffer, kindCode, 0, nullptr, tooltip);
    SetTapButtonTooltip(doc, buttonIndex, tooltip);
}

void MakeTapParamButton(CCorvaneDoc *doc, int tabIndex, CTreeCtrl *tree, HTREEITEM item, int *buttonIndex,
                        int paramKind, HTREEITEM pathItem, perTreenode *pathNode) {
    // Every early return leaves *buttonIndex alone, so the caller's next button takes the same
    // position.
    if (!doc || !doc->m_pActiveTreeView || !tree || !item || !buttonIndex)
        return;
    char16_t *buffer = TapCaptionBuffer(doc, *buttonIndex);
    if (!buffer)
        return;
    CopyTapCaption(buffer, tree->GetItemText(item).c_str());
    // Kinds 1, 3 and 4 map to 342, 318 and 344; any other parameter kind, 2 included, gets 343.
    const int kind = paramKind == 1 ? 342 : paramKind == 3 ? 318 : paramKind == 4 ? 344 : 343;
    const std::u16string tip =
        cvtext::Tip("Messages/Panes/TabView/Buttons/Param Buttons/Ensconced/This param value will be available for "
                    "use in other operations on this particular file");
    doc->m_pActiveTreeView->AddTapButton(tabIndex, *buttonIndex, 1, buffer, kind, paramKind, item, tip.c_str(),
                                         pathItem, pathNode);
    ++*buttonIndex;
}
