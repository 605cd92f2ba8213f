// The looks of the TAP view: the state word of a node in the current file, the icon and toggle of a button
// and the image of a tab that follow from it.
#include "controls/tag_button.h"
#include "pictures/picture_view.h"
#include "res/tap_images.h"
#include "tagging/tabview.h"
#include "tagging/tabview_internal.h"

#include "cvmarkup/uris.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/tree_presentation.h"

#include <algorithm>

namespace cvtap {

// Whole division drops the icon part: image 245 is 2 * 115 + 15, so the state is 2, blue. An image
// that cannot be read counts as black, the same as no item, so callers that must tell the two
// apart test the item themselves.
int ItemStateOf(CTreeCtrl *tree, HTREEITEM item) {
    // A metadata tree's image index counts 115 images per state.
    constexpr int kStateBlock = 115;
    int image = 0, selected = 0;
    if (!tree || !item || !tree->GetItemImage(item, image, selected))
        return kBlack;
    return image / kStateBlock;
}

// The range test comes before the shift because shifting by a negative count or by 32 and more is
// undefined. Work mode 3 gives 8; a mode outside the range gives 0, which matches no gloss-over
// word.
std::uint32_t WorkModeBit(const CCorvaneDoc &doc) {
    return doc.m_nWorkMode >= 0 && doc.m_nWorkMode < 32 ? 1u << doc.m_nWorkMode : 0;
}

} // namespace cvtap

using namespace cvtap;

namespace {

// The state word's bits, as the looks read them.
constexpr std::uint64_t kValued = 0x800;
constexpr std::uint64_t kNoNode = 0x80000;
constexpr std::uint64_t kMarked = 0x80000000;
constexpr std::uint64_t kTabMaking = 0x1000;
constexpr std::uint64_t kBypassed = 0x1000000;
constexpr std::uint64_t kApplied = 0x100;
constexpr std::uint64_t kPending = 0x200;
constexpr std::uint64_t kInFile = 0x40000000;
constexpr std::uint64_t kToBeRemoved = 0x200000;
constexpr std::uint64_t kPinnedBelow = 0x400000;
constexpr std::uint64_t kPinned = 0x2000;
constexpr std::uint64_t kHeld = 0x8000000;
constexpr std::uint64_t kAttractor = 0x4000;
constexpr std::uint64_t kChoiceValue = 0x8000;
constexpr std::uint64_t kParameter = 0x400;
constexpr std::uint64_t kUserMade = 0x10000;
constexpr std::uint64_t kExclusive = 0x20000;
constexpr std::uint64_t kUsersOwn = 0x40000;
// These bits lie above the low 32, so the state word must stay 64 bits wide wherever it is passed
// on.
constexpr std::uint64_t kHighForeignExclusiveChild = 1ull << 32;
constexpr std::uint64_t kHighTabIsUsersOwn = 2ull << 32;
constexpr std::uint64_t kHighTabIsParameter = 4ull << 32;

// Node flags 2: the path is not held when pinned; flags 1 bit 2; flags 4: a choice value; flags 5: the
// node's values are exclusive.
constexpr std::uint32_t kNotHeldFlag = 0x8000;
constexpr std::uint32_t kMarkedFlag = 0x8000000;
constexpr std::uint32_t kAttractorFlag = 0x4;
constexpr std::uint32_t kUserMadeFlag = 0x40;
constexpr std::uint64_t kExclusiveFlag = 0x10000;

// The result is used as an index into the additional user names: a value at or past their count is
// not the user's own here. The const_cast only satisfies the parameter type.
bool IsUsersOwn(const CCorvaneDoc &doc, const perTreenode &node) {
    const char *uri = CvDbu_GetURI(node.keyword);
    const int own = CvMarkup_IsUserOwned(uri, const_cast<CV_KWLIST_STRUCT_T *>(&doc.m_AdditionalUserNames));
    return uri && own >= 0 && own < doc.m_AdditionalUserNames.count;
}

// Adds a low bit for the group of parameter types to the common parameter bit: type 4 gives 0x402,
// type 12 gives 0x410, and a type without a group, such as 5, gives 0x400 alone.
std::uint64_t ParameterBits(const perTreenode &node) {
    switch (node.param_type) {
    case 0:
        return 0;
    case 1:
        return kParameter | 8;
    case 2:
    case 3:
    case 9:
    case 10:
        return kParameter | 1;
    case 4:
        return kParameter | 2;
    case 12:
    case 14:
        return kParameter | 0x10;
    default:
        return kParameter;
    }
}

bool IsExclusiveParent(const perTreenode *parent) {
    return parent && (parent->node_flags2 & kExclusiveFlag);
}

} // namespace

// Gathers everything the looks depend on into one word without changing anything; SetButtonState
// and ComputeTabImage then rank the bits. path must end with a 0 entry or be null, and slot counts
// from 1, with 0 for no picture. Data that is no node record takes a short way out, since the
// later steps all read the record.
std::uint64_t CTabView::ComputeButtonFlags(int state, int slot, LPARAM nodeData, int tab, HTREEITEM item,
                                           const LPARAM *path) const {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    std::uint64_t flags = 0;
    CTreeCtrl *fileTree = doc ? doc->GetFocusFileTree() : nullptr;
    const perTreenode *node = NodeOf(nodeData);
    if (!doc)
        return kNoNode;
    // Stays 0 when the tab has no node, and then neither of the two tab bits is set.
    LPARAM tabNode = 0;
    GetTabNode(doc, tab, nullptr, nullptr, &tabNode);
    if (const perTreenode *t = NodeOf(tabNode)) {
        if (IsUsersOwn(*doc, *t))
            flags |= kHighTabIsUsersOwn;
        if (t->param_type)
            flags |= kHighTabIsParameter;
    }
    if (item && CCorvaneDoc::GetAncestorParamValue(fileTree, item) >= 0)
        flags |= kValued;
    if (!node) {
        // A value or attractor item is a node of its own kind; only a button without data has none.
        if (!nodeData)
            flags |= kNoNode;
        // Attractor data is the number times 8 plus 3 and so is odd: attractor 5 has 43.
        if (nodeData & 1)
            flags |= kAttractor;
        // Blue and yellow items add nothing here.
        if (item && state == kBlack)
            flags |= kInFile | kApplied;
        else if (item && state == kGreen)
            flags |= kInFile | kPending;
        else if (item && state == kRed)
            flags |= kToBeRemoved;
        return flags;
    }
    if (node->change_flags & kMarkedFlag)
        flags |= kMarked;
    if (CvIsContainerKind(node->initial_node_type))
        flags |= kTabMaking;
    // The declared kind decides, not the current node_type.
    if (node->initial_node_type == CV_NT_BYPASSED_TAB || node->initial_node_type == CV_NT_BYPASSED_BUTTONTAB ||
        node->initial_node_type == CV_NT_BYPASSED_POINTER)
        flags |= kBypassed;
    // Black is left out on purpose: whether it means applied is settled further down, where an
    // exclusive parent changes the rule.
    if (item) {
        if (state == kGreen)
            flags |= kInFile | kPending;
        else if (state == kRed)
            flags |= kToBeRemoved;
    }
    // Match 1 sets only the weaker bit; 2 and 3 both count as pinned, and held follows unless the
    // node opts out.
    switch (path ? MatchPathInList(&doc->m_pinnedPaths, path) : 0) {
    case 1:
        flags |= kPinnedBelow;
        break;
    case 2:
    case 3:
        flags |= kPinned;
        if (!(node->change_flags & kNotHeldFlag))
            flags |= kHeld;
        break;
    default:
        break;
    }
    if (node->display_flags & kAttractorFlag)
        flags |= kAttractor;
    if (node->node_flags & CV_NF_CHOICE_ITEM)
        flags |= kChoiceValue;
    flags |= ParameterBits(*node);
    if (node->display_flags & kUserMadeFlag)
        flags |= kUserMade;
    // A tag below this one puts the node in the file too, and one pending child makes it pending,
    // even when its own item is black.
    if (item && fileTree) {
        for (HTREEITEM child = fileTree->GetChildItem(item); child; child = fileTree->GetNextSiblingItem(child)) {
            flags |= kInFile;
            if (ItemStateOf(fileTree, child) == kGreen)
                flags |= kPending;
            const perTreenode *under = NodeOf(static_cast<LPARAM>(fileTree->GetItemData(child)));
            // Counts a child from another root whose values are exclusive, and only under a node
            // that takes no parameter itself.
            if (!node->param_type && under && under->root != node->root && IsExclusiveParent(under))
                flags |= kHighForeignExclusiveChild;
        }
    }
    // Seven mark bits, 24 to 30, are shared by the slots in turn: slot 1 uses bit 24, slot 7 bit
    // 30, slot 8 bit 24 again. The second + 7 and % 7 keep the result in range for slot 0, where
    // -1 % 7 is -1 and becomes 6.
    const int markBit = 24 + ((slot - 1) % 7 + 7) % 7;
    // The parent that stands in for the node's parent (a pointer's destination).
    const std::uint32_t parent = CvDbu_GetParentKW(node->keyword);
    if (parent && IsExclusiveParent(CvDbE_GetEffectiveParentTS(parent, nullptr, nullptr))) {
        // Under an exclusive parent the slot marks are not consulted; only the state of the file
        // item counts.
        flags |= kExclusive;
        if (item && state == kBlack)
            flags |= kApplied;
        if (item && state == kRed)
            flags |= kToBeRemoved;
    } else if (item && (state == kBlack || (node->spare_flags & (1u << markBit)))) {
        // Either the black item or the slot's mark is enough for applied, but only the item proves
        // that the tag is in the file.
        flags |= kApplied;
        if (state == kBlack)
            flags |= kInFile;
    } else if (slot > 0 && (node->spare_flags & (1u << markBit))) {
        // Without a file item the mark counts for a real slot only; slot 0 would read bit 30,
        // which belongs to slot 7.
        flags |= kApplied;
    }
    if (IsUsersOwn(*doc, *node))
        flags |= kUsersOwn;
    return flags;
}

// Given a button, its own data and path replace nodeData and path, and the icon is stored in it;
// without one the icon is only worked out and returned. The branches below form a ranking in which
// the first match wins, so moving one changes what a button with several states shows.
int CTabView::SetButtonState(int tab, int state, CTagButton *button, int slot, LPARAM nodeData, BOOL *toggled,
                             HTREEITEM item, const LPARAM *path) {
    const LPARAM node = button ? button->m_nodeData : nodeData;
    const LPARAM *nodePath = button ? button->m_path : path;
    const std::uint64_t f = ComputeButtonFlags(state, slot, node, tab, item, nodePath);
    // Turning the masked word into bool tests all 64 bits; an int would lose the high ones.
    const bool high1 = f & kHighForeignExclusiveChild, high4 = f & kHighTabIsParameter;
    const bool tabMaking = f & kTabMaking, exclusive = f & kExclusive;
    // Pending counts as pressed even while the removal bit is set; applied does not.
    if (toggled)
        *toggled = (f & kPending) || ((f & kApplied) && !(f & kToBeRemoved));
    const CCorvaneDoc *doc = GetCorvaneDoc();
    const int navigation = doc ? doc->GetAutoNavigationLevel() : 0;
    // Without a button the index is -1, which is neither a navigation button nor one past them, so
    // a missing node then gets the blank icon.
    const int index = button ? button->m_nIndex : -1;

    const auto pendingLook = [&] { return (f & kValued) ? cvres::kTapIconPendingWithValue : cvres::kTapIconPending; };
    WORD icon = cvres::kTapIconPlain;
    // The first buttons, up to the navigation level, are navigation buttons. With level 2, index 0
    // and 1 take the icon of their digit and index 2 takes the special one.
    if ((f & kNoNode) && !(f & kHighTabIsUsersOwn) && index >= navigation) {
        icon = high4 ? cvres::kTapIconSpecialOnParameterTab : cvres::kTapIconSpecial;
    } else if ((f & kNoNode) && index >= 0 && index < navigation) {
        // Ordered by digit, 0 to 4; any other digit shows the plain icon.
        static constexpr WORD kByDigit[] = {cvres::kTapIconNavigationBlank, cvres::kTapIconSkip, cvres::kTapIconSame,
                                            cvres::kTapIconSameAuto, cvres::kTapIconAutoSkip};
        const int digit = GetNavigationButtonDigit(index);
        icon = digit >= 0 && digit <= 4 ? kByDigit[digit] : static_cast<WORD>(cvres::kTapIconPlain);
    } else if (f & kNoNode) {
        // Also reached by an empty button past the navigation ones when the tab is the user's own.
        icon = cvres::kTapIconNavigationBlank;
    } else if (f & kPinned) {
        // A pin hides pending and removal; applied outranks held.
        icon = (f & kApplied) ? cvres::kTapIconPinnedApplied
               : (f & kHeld)  ? cvres::kTapIconPinnedHeld
                              : cvres::kTapIconPinned;
    } else if ((f & kPending) && !exclusive) {
        // The parameter tab comes first, then the exclusive child, then the tab-making kind; a
        // carried value shows only when none of them holds.
        icon = high4       ? cvres::kTapIconPendingOnParameterTab
               : high1     ? cvres::kTapIconPendingWithExclusiveChild
               : tabMaking ? cvres::kTapIconTabMakingPending
                           : pendingLook();
    } else if (f & kPending) {
        icon = tabMaking ? cvres::kTapIconPendingWithExclusiveChild : pendingLook();
    } else if ((f & kToBeRemoved) && exclusive) {
        icon = high4       ? cvres::kTapIconExclusiveToBeRemovedOnParameterTab
               : tabMaking ? cvres::kTapIconExclusiveTabMakingToBeRemoved
                           : cvres::kTapIconToBeRemoved;
    } else if (f & kToBeRemoved) {
        icon = tabMaking ? cvres::kTapIconTabMakingToBeRemoved : cvres::kTapIconToBeRemoved;
    } else if (f & kApplied) {
        if (high4)
            icon = cvres::kTapIconAppliedOnParameterTab;
        else if (tabMaking)
            icon = high1 ? cvres::kTapIconAppliedWithExclusiveChild : cvres::kTapIconTabMakingApplied;
        else if (f & kParameter)
            icon = cvres::kTapIconApplied;
        else if (f & kValued)
            icon = cvres::kTapIconAppliedWithValue;
        else
            icon = high1 ? cvres::kTapIconAppliedWithExclusiveChild : cvres::kTapIconApplied;
    } else if (tabMaking) {
        // Comes after the file states, so a tab-making button shows that it leads to a tab only
        // while nothing has been done with it in the file.
        icon = cvres::kTapIconLeadsToTab;
    } else if (f & kAttractor) {
        // An attractor item's data is its number times 8 plus 3; a node record counts as number 0.
        const std::uintptr_t number = NodeOf(node) ? 0 : static_cast<std::uintptr_t>(node) / 8;
        // Data 43 gives 43 / 8 = 5. Number 0 and numbers from 32 up are never asked for and never
        // busy.
        const bool busy = number != 0 && number < 32 && doc &&
                          doc->GetAttractorCount(static_cast<int>(number)) > CCorvaneDoc::kBusyAttractorCount;
        icon = busy ? static_cast<WORD>(cvres::kTapIconAttractorBusy) : cvres::kTapIconAttractor;
    } else if (f & kUsersOwn) {
        icon = (f & kMarked) ? cvres::kTapIconMarked : cvres::kTapIconPlain;
    } else {
        // Exclusive values give the marked icon here, but not on the user's own nodes, handled
        // just above.
        icon = ((f & kMarked) || exclusive) ? cvres::kTapIconMarked : cvres::kTapIconPlain;
    }
    if (button) {
        cvres::RegisterTapIcons();
        button->SetIconResource(icon);
        // m_nKind holds the icon number, not a node kind.
        button->m_nKind = icon;
    }
    return icon;
}

// Leaves *image alone when the document, the pointer or the tab is not usable, so the caller must
// set a start value.
void CTabView::ComputeTabImage(CTreeCtrl *fileTree, int tab, int *image, const std::vector<LPARAM> *path,
                               HTREEITEM fileItem) const {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    // One more than the existing tabs, so the index just past the last one is accepted as well.
    const int count = m_tabs.GetSafeHwnd() ? m_tabs.GetItemCount() + 1 : 0;
    if (!doc || !image || tab < 0 || tab >= count)
        return;
    LPARAM nodeData = 0;
    // The last node record on the path wins, which is the tab's own node; values and markers in
    // between are passed over.
    if (path)
        for (const LPARAM entry : *path)
            if (IsNodeRecord(entry))
                nodeData = entry;
    const perTreenode *node = NodeOf(nodeData);
    // A null path ends here too, which is why *path can be read further down without a test.
    if (!node) {
        *image = 10;
        return;
    }
    if (m_bGrowingTab && tab == m_tabs.GetCurSel()) {
        *image = 14;
        return;
    }
    const int state = fileItem ? ItemStateOf(fileTree, fileItem) : 0;
    const CPictureView *pictures = doc->m_pPictureView;
    // The focus slot counts from 0 and the mark bits from slot 1; 0 stands for no picture view.
    const int slot = pictures ? pictures->m_focusSlot + 1 : 0;
    std::vector<LPARAM> terminated(*path);
    // ComputeButtonFlags gets a bare array without a length, so the copy needs the closing 0.
    terminated.push_back(0);
    const std::uint64_t f = ComputeButtonFlags(state, slot, nodeData, tab, fileItem, terminated.data());
    const std::uint32_t modeBit = WorkModeBit(*doc);
    // True when the node is glossed over in the current work mode; it changes only the applied and
    // tab-making images, 2 to 18 and 1 to 6.
    const bool skipped = node->gloss_over & modeBit;
    if (f & kNoNode)
        *image = 0;
    else if (f & (kPinned | kPinnedBelow))
        *image = (f & kHeld) ? 13 : (f & kApplied) ? 12 : 5;
    else if (f & kPending)
        *image = 3;
    else if (f & kToBeRemoved)
        *image = 11;
    else if (f & kApplied)
        *image = skipped ? 18 : 2;
    else if (f & kBypassed)
        *image = 9;
    else if (f & kTabMaking)
        *image = skipped ? 6 : 1;
    else
        *image = 0;
}

// Sets the image of one tab and, with bPropagate, of the tabs of its ancestors in the file tree,
// whose state can depend on their children. It goes from tab to tab by the file item, and each
// step takes its node and path from the table instead of the arguments.
void CTabView::UpdateTabImage(CTreeCtrl *fileTree, int tab, LPARAM nodeData, BOOL bPropagate,
                              const std::vector<LPARAM> *path) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // Node flags 2: the marks a tap leaves on a node of the TagSet tree.
    constexpr std::uint32_t kTapMarks = 0x40 | 0x10000 | 0x20000;
    const auto &tabs = doc->m_TapTabs.tabs;
    // Each round climbs to the tab of the parent node, which lies before this one: the walk ends.
    while (true) {
        if (perTreenode *node = NodeOf(nodeData); node && node->active_tree_item)
            node->change_flags &= ~kTapMarks;
        // A tab outside the table still gets an image, worked out without a file item, but the
        // climb ends there.
        const bool inTable = tab >= 0 && tab < static_cast<int>(tabs.size());
        const HTREEITEM fileItem = inTable ? tabs[static_cast<std::size_t>(tab)].hFileItem : nullptr;
        int image = 0;
        ComputeTabImage(fileTree, tab, &image, path, fileItem);
        // Image 0 is not written, so the tab keeps the image it had.
        if (tab >= 0 && image != 0) {
            TCITEMW item{};
            item.mask = TCIF_IMAGE;
            item.iImage = image;
            m_tabs.SetItem(tab, &item);
        }
        if (!bPropagate || !fileItem || !fileTree)
            return;
        const HTREEITEM parentItem = fileTree->GetParentItem(fileItem);
        const LPARAM parentData = parentItem ? static_cast<LPARAM>(fileTree->GetItemData(parentItem)) : 0;
        const perTreenode *parent = NodeOf(parentData);
        if (!parent)
            return;
        const int kind = parent->node_type;
        // A parent for which TabOfNode gives 0 ends the climb unless its current kind is a
        // tab-making one.
        if (TabOfNode(parentData) == 0 && !(kind == 1 || kind == 2 || kind == 11 || kind == 78 || kind == 79))
            return;
        // Searches leftwards from the neighbour, so of several tabs with the same file item the
        // nearest is taken: from tab 4 it tries 3, 2, 1 and 0.
        int above = -1;
        for (int t = std::min(tab, static_cast<int>(tabs.size())) - 1; t >= 0 && above < 0; --t)
            if (tabs[static_cast<std::size_t>(t)].hFileItem == parentItem)
                above = t;
        if (above < 0)
            return;
        tab = above;
        nodeData = parentData;
        // Points into the table itself, so no tab may be added or removed while the climb runs.
        path = &tabs[static_cast<std::size_t>(above)].path;
    }
}
