// The TAP view's side of a tap: the press of a button turned into a tap, the tap itself (the focus file's
// metadata tree, the document's path lists of pinned, recently tapped and this file's tapped paths, the
// tabs the tap opens, statistics, sound, advancing), pinned paths re-applied to a newly shown file, the
// buttons' right click, the tab row's click, the pane's size and the retire command.
#include "controls/tag_button.h"
#include "document/catalogue_text.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "tagging/tabview.h"
#include "tagging/tabview_internal.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/node_paths.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tap_tabs.h"
#include "tagtrees/tree_items.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/popups.h"
#include "cvstore/agent.h"
#include "cvstore/authenticity.h"
#include "cvstore/keyword_acceptance.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/messages.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_paths.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/whack_state.h"
#include "shell/corvane_app.h"

#include <string>
#include <vector>

using namespace cvtap;

namespace {

// The sounds of a tap (CCorvaneDoc::PlaySoundEffect).
enum TapEffect : int { kTapInEffect = 0, kChangeTabEffect = 2, kTakeOutEffect = 3, kPinEffect = 4, kUnpinEffect = 5 };
// The tagging statistics' events.
enum TapEvent : int {
    // A counted tap is either this or kEventTapTag, depending on whether the kind of the node is a
    // tab or button kind.
    kEventOtherTag = 2,
    kEventTapTag = 3,
    // Comes on top of the event for the tap itself, so a tap on a user-made tag counts twice.
    kEventUserMadeTag = 7,
    kEventSame = 10,
    // Counted when the migration was not also counted as a tap; TapButton tests for it in the else
    // branch.
    kEventMigrated = 14
};
// Navigation digits of the navigation buttons.
enum NavigationDigit : int { kSkip = 1, kSame = 2, kSameAuto = 3, kAutoSkip = 4 };
// The value the pinned paths carry; 1 marks a path taken out of this file.
constexpr uintptr_t kPinnedValue = static_cast<uintptr_t>(-2);
constexpr uintptr_t kTakenOutValue = 1;

// Node flags 5 (the moderation flags' low word): accepted into the vocabulary.
constexpr std::uint64_t kAcceptedFlag = 0x40000;
// Node flags 4: the node is hidden, so no auto tag migration; its namespace root's "changed" bit.
constexpr std::uint32_t kNoMigrationFlag = 0x8;
// The bit works the other way round: a change is noted by clearing it on the namespace root.
// TapButton does so after a tap on a user-made tag.
constexpr std::uint32_t kRootUnchangedFlag = 0x800000;
// Node flags 1: made by the user; after a tap also "tapped".
constexpr std::uint32_t kUserMadeFlag = 0x40;
constexpr std::uint32_t kTappedFlag = 0x20;
// Node flags 2: opens a sub-tab on an Alt press.
constexpr std::uint32_t kSubTabFlag = 0x8000000;
// Node flags 4 of an effective parent: its values exclude one another.
constexpr std::uint32_t kExclusiveValues = 0x2000;
// The bag type of language alternatives, and the bag types of plain single values.
constexpr int kAltBag = 4;
// The image of a value child added to the TagSet tree, and the metadata tree's bad-node icon.
constexpr int kValueImage = 7;
constexpr int kBadNodeIcon = 13;
// Item images come in blocks of 115, one block after the other with the icons in the same order.
// Image 243 is 2 * 115 + 13 and therefore shows icon 13; IconOf gets the icon as the remainder.
constexpr int kStateBlock = 115;
// The value editor's answer for Delete.
constexpr int kDeleteAnswer = 3;

bool IsTapKind(int type) {
    return CvIsTabOrButtonKind(static_cast<std::uint32_t>(type));
}

// The tab-making test on the kind a node shows: its declared type while it has a TagSet item, else its
// node type.
bool MakesTab(const perTreenode &node) {
    return CvIsContainerKind(node.active_tree_item ? node.initial_node_type : node.node_type);
}

// A path mixes node pointers with text pointers and tells them apart by the lowest bit.
// UpdatePinnedPaths sets the bit on a text, and ApplyPinnedPaths has to clear it again before the
// text can be read.
bool IsTextWord(LPARAM word) {
    return (word & 7) == 1;
}

// The leading node records of a path of len words (a zero ends it earlier).
std::vector<perTreenode *> NodesOfPath(const LPARAM *path, int len) {
    std::vector<perTreenode *> out;
    for (int i = 0; path && i < len && path[i]; ++i) {
        perTreenode *node = NodeOf(path[i]);
        if (!node)
            break;
        out.push_back(node);
    }
    return out;
}

// The file's tree shows its changes at once.
void RedrawTree(CTreeCtrl *tree) {
    // The cast gives null for a null tree as well as for a tree of another class, so callers need
    // not test first.
    if (auto *tags = dynamic_cast<CTagTreeCtrl *>(tree); tags && tags->GetWnd())
        tags->GetWnd()->Invalidate(TRUE);
}

// Looks at direct children alone; a tapped item two levels down does not count. A missing tree or
// item gives false.
bool HasChildInStates(CTreeCtrl *tree, HTREEITEM item, std::initializer_list<int> states) {
    for (HTREEITEM child = tree && item ? tree->GetChildItem(item) : nullptr; child;
         child = tree->GetNextSiblingItem(child)) {
        const int state = ItemStateOf(tree, child);
        for (const int s : states)
            if (state == s)
                return true;
    }
    return false;
}

// Gives the icon without the state block, or -1 when there is no item or its image cannot be read,
// so that a comparison with an icon number simply fails.
int IconOf(CTreeCtrl *tree, HTREEITEM item) {
    int image = 0, selected = 0;
    return tree && item && tree->GetItemImage(item, image, selected) ? image % kStateBlock : -1;
}

// A keyword's stored value text, de-escaped; its internal name without one.
std::u16string ValueTextOf(const perTreenode &node) {
    // The stored text is escaped and has to be decoded before it can be compared with what a tree
    // item or a button shows. The decoded block is copied and then released here.
    if (node.node_text && *node.node_text) {
        char16_t *decoded = nullptr;
        CvMarkup_DeEscapeTextW(0, &decoded, node.node_text, 0, "tvtx");
        std::u16string out = decoded ? decoded : u"";
        void *block = decoded;
        CvMarkup_Free(&block);
        return out;
    }
    const char *name = CvDbE_GetKeywordName(node.keyword);
    return cvplat::Utf8ToUtf16(name ? name : "");
}

// The texts of the children of the item, with their item data, as a keyword list of UTF-16 keys; the
// texts live in the vector, which must outlive the list.
struct ChoiceList {
    // The list holds bare pointers into these strings, so they must not move after Fill. Copying
    // is ruled out for the same reason, and because two lists would release the same block.
    std::vector<std::u16string> texts;
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    ChoiceList() = default;
    ChoiceList(const ChoiceList &) = delete;
    ChoiceList &operator=(const ChoiceList &) = delete;
    ~ChoiceList() { CvMarkup_FreeKwList(&list); }
    void Fill(CTreeCtrl *tree, HTREEITEM item) {
        // Two passes are needed: the vector moves its strings when it grows, which would leave
        // pointers taken in the first pass dangling. The second pass counts from 0, so an object
        // can be filled once.
        for (HTREEITEM child = tree && item ? tree->GetChildItem(item) : nullptr; child;
             child = tree->GetNextSiblingItem(child))
            texts.push_back(tree->GetItemText(child));
        std::size_t i = 0;
        for (HTREEITEM child = tree && item ? tree->GetChildItem(item) : nullptr; child;
             child = tree->GetNextSiblingItem(child), ++i)
            CvMarkup_ModifyKwList(&list, reinterpret_cast<uintptr_t>(texts[i].data()),
                                  static_cast<uintptr_t>(tree->GetItemData(child)), CV_KW_APPEND, "tpch");
    }
};

// A value that the TagSet tree does not offer below the node's item yet becomes a child there, so that it
// gets a button of its own.
void OfferValueInTagSet(CTreeCtrl *tagSet, const perTreenode &node, const std::u16string &text) {
    if (!tagSet || !node.active_tree_item || text.empty())
        return;
    for (HTREEITEM child = tagSet->GetChildItem(node.active_tree_item); child;
         child = tagSet->GetNextSiblingItem(child)) {
        const perTreenode *value = NodeOf(static_cast<LPARAM>(tagSet->GetItemData(child)));
        // Both texts are compared because a child can be a keyword with a stored value or a plain
        // text. The items added below have no node, so the second comparison is what finds them
        // the next time.
        if ((value && value->node_text && ValueTextOf(*value) == text) || tagSet->GetItemText(child) == text)
            return;
    }
    // The item data is 0, so NodeOf gives null for this child: it is a value text and not a
    // keyword.
    tagSet->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text.c_str(), kValueImage, kValueImage, 0, 0, 0,
                       node.active_tree_item, TVI_LAST);
}

// Tabs whose node has come into the file's tree get its item.
void NoteTabFileItems(CCorvaneDoc &doc, CTreeCtrl *tree, HTREEITEM root) {
    for (CvTapTab &tab : doc.m_TapTabs.tabs)
        if (!tab.hFileItem && NodeOf(tab.nodeData))
            tab.hFileItem = CvDb_RecursiveFindTS(tree, root, static_cast<uintptr_t>(tab.nodeData));
}

} // namespace

void CTabView::UpdatePinnedPaths(CV_KWLIST_STRUCT_T *list, const LPARAM *path, int flags, perTreenode *extra,
                                 const char16_t *text) {
    // Puts a copy of the path into one of the document's lists after removing the entry for the
    // same path, so a repeated tap renews its entry. Flag 4 removes only. Flags 2, 8 and 0x10 give
    // the value of a pin, a recent tap or a taken-out path, tested in this order; without a flag
    // the value is 0.
    if (!list || !path)
        return;
    std::size_t n = 0;
    // The count runs up to the first word that is no node record, so a path must end in a 0 or a
    // text word.
    while (cvtap::NodeOf(path[n]))
        ++n;
    std::vector<LPARAM> copy(path, path + n);
    // The text is copied by the list; a vector's block is aligned well enough to carry the mark bit.
    std::vector<char16_t> ownText;
    // For a removal the words after the nodes are dropped, so the search goes by the nodes alone.
    // Otherwise `extra` goes before the path's own next word, and a new text is added last.
    if (!(flags & 4)) {
        if (extra)
            copy.push_back(reinterpret_cast<LPARAM>(extra));
        else if (path[n])
            copy.push_back(path[n]);
        if (text && *text) {
            // The + 1 takes the closing zero along, as readers of the marked word find the end of
            // the text by it.
            ownText.assign(text, text + std::char_traits<char16_t>::length(text) + 1);
            copy.push_back(reinterpret_cast<LPARAM>(ownText.data()) | 1);
        }
    }
    copy.push_back(0);

    // The entry the copy replaces (or that flag 4 removes): the same node records, and for a path of node
    // records alone nothing after them.
    std::size_t nodes = 0;
    while (cvtap::NodeOf(copy[nodes]))
        ++nodes;
    // Example: a copy A, B, "x" replaces an entry A, B, "y", so a changed value does not leave the
    // old one behind. A copy of just A, B leaves that entry alone, because its word after B is not
    // 0.
    const bool nodesOnly = copy[nodes] == 0;
    for (int i = 0; i < list->count; ++i) {
        const auto *entry = reinterpret_cast<const LPARAM *>(list->keys[i]);
        std::size_t k = 0;
        while (k < nodes && entry[k] == copy[k])
            ++k;
        if (k == nodes && (!nodesOnly || entry[nodes] == 0)) {
            // Removing an entry shifts the rest of the list, so the loop has to end here. One
            // entry is enough, as the function removes a path before it adds it again.
            CCorvaneDoc::RemoveListedPath(list, i);
            break;
        }
    }
    if (flags & 4)
        return;
    uintptr_t value = 0;
    if (flags & 2)
        value = kPinnedValue;
    else if (flags & 8)
        value = CCorvaneDoc::kRecentTapWeight;
    else if (flags & 0x10)
        value = kTakenOutValue;
    else if (flags & 0x20)
        return;
    CCorvaneDoc::AddPathToList(list, copy.data(), value);
}

// --- The press ---------------------------------------------------------------------------------------------

LRESULT CTabView::OnButtonPressed(WPARAM wParam, LPARAM) {
    // Works out what was pressed, in the order pending new button, modifier keys, path, kind of
    // button, and then hands it to TapButton. The result is 0 on every way out.
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return 0;
    const int index = static_cast<int>(wParam);
    const int tab = m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1;
    m_nFocusButton = index;
    HTREEITEM tabFileItem = nullptr;
    LPARAM tabNode = 0;
    GetTabNode(doc, tab, nullptr, &tabFileItem, &tabNode);
    m_nSkipCommits = 0;

    // Has to be read before the commit, which deals with that growing button. It is what later
    // separates a press on an empty new button from a press on an ordinary one.
    const bool wasGrowing = m_bGrowingButton && m_nGrowButton == index;
    perTreenode *committed = CommitNewButton(1);
    const perTreenode *tabRecord = NodeOf(tabNode);
    // A new button left empty ends the press with a message, except on the tab of a parameter,
    // where the press goes on.
    if (wasGrowing && !committed && (!tabRecord || !tabRecord->param_type)) {
        MessageBoxW(
            GetSafeHwnd(),
            cvtext::Help("Messages/Errors/Generic/Attempted to create empty button/The button is empty").c_str(),
            cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade").c_str(),
            MB_OK);
        return 0;
    }

    CTagButton *button = GetButton(index);
    if (!button)
        return 0;
    const std::u16string caption = button->GetWindowText();
    // The view hands its focus on to the tab row; with the focus there already, taking it again would only
    // repaint the whole pane twice.
    if (CWnd::GetFocus() != &m_tabs)
        SetFocus();

    if (ReadModifierKeys(button->TakeClickKeys())) {
        if (m_nCtrlState == 0)
            NoteCurrentTab();
        // A press with the modifier turns state 0 or 1 into 1 and state 2 into 0; one without it
        // resets to 0. TapButton moves on to another tab in state 0 alone, so a series of modified
        // presses stays where it is.
        m_nCtrlState = m_nCtrlState == 2 ? 0 : 1;
    } else {
        m_nCtrlState = 0;
    }
    m_bAltDown = IsAltDown();
    const bool tabWithoutNode = !tabRecord;

    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    std::vector<LPARAM> path;
    // The path is taken from the closest source: the button's own copy, its item in the file, the
    // path of the tab, and at last the file items above the tab. A tab without a node has no table
    // path that could be used, which is why the last way exists.
    if (button->m_path && button->m_nPathLen > 0) {
        path.assign(button->m_path, button->m_path + button->m_nPathLen);
    } else if (button->m_hFileItem && fileTree) {
        path = MakeNodePath(fileTree, button->m_hFileItem, nullptr);
    } else if (!tabWithoutNode && tab >= 0 && tab < doc->m_TapTabs.TabCount()) {
        path = doc->m_TapTabs.tabs[static_cast<std::size_t>(tab)].path;
    } else if (fileTree) {
        // The climb meets the inner nodes first, so inserting at the front gives a path from the
        // outside in, like the other sources.
        for (HTREEITEM item = tabFileItem; item; item = fileTree->GetParentItem(item))
            if (perTreenode *up = NodeOf(static_cast<LPARAM>(fileTree->GetItemData(item)));
                up && IsTapKind(up->node_type))
                path.insert(path.begin(), reinterpret_cast<LPARAM>(up));
    }
    // The length is taken before the closing 0 is added. TapButton needs both: the length for the
    // nodes, the 0 for functions that read the path up to its end.
    const int pathLen = static_cast<int>(path.size());
    path.push_back(0);

    const LPARAM nodeData = button->m_nodeData;
    perTreenode *node = NodeOf(nodeData);
    int digit = 0;
    int flags = kTapReal;
    // A button without node data is a navigation button as long as its index is below the
    // navigation level; behind that it is a value or text button and is treated as such.
    if (!nodeData && index < doc->GetAutoNavigationLevel()) {
        digit = GetNavigationButtonDigit(index);
        if (tabWithoutNode)
            flags |= kTapNotTabsNode;
    } else {
        // A value or text button taps only below a parameter at the end of its path.
        if (!node) {
            // The parameter may be the last node, or the one before it when the path already ends
            // in the value. Anything else has no parameter to receive the value, and the press is
            // dropped.
            const perTreenode *last = pathLen > 0 ? NodeOf(path[static_cast<std::size_t>(pathLen - 1)]) : nullptr;
            const perTreenode *before = pathLen > 1 ? NodeOf(path[static_cast<std::size_t>(pathLen - 2)]) : nullptr;
            if (!(last && last->param_type) && !(before && before->param_type))
                return 0;
        }
        if (tabWithoutNode)
            flags |= kTapNotTabsNode;
        // Shift or the right button on a plain tag asks for its significance and quality.
        // TapButton then does not take the tag out and reads the press position.
        if (node && !node->param_type && (m_bShiftDown || button->IsRightPressed()))
            flags |= kTapKeep;
        if (node) {
            const int declared = node->initial_node_type;
            // The kinds listed here are shown as buttons in a tab, so a press on them should not
            // open a tab merely by their declared kind.
            if (declared != 0 && declared != CV_NT_BUTTON && declared != CV_NT_BUTTONTAB && declared != CV_NT_POINTER &&
                declared != CV_NT_TABLIKE)
                flags |= kTapOpensTab;
        }
    }
    TapButton(digit, path.data(), pathLen, nodeData, flags, m_nCtrlState, caption.c_str(), button->m_hFileItem,
              tabFileItem, button);
    return 0;
}

// --- The tap -----------------------------------------------------------------------------------------------

void CTabView::TapButton(int digit, const LPARAM *path, int pathLen, LPARAM nodeData, int flags, int ctrlState,
                         const char16_t *caption, HTREEITEM buttonFileItem, HTREEITEM tabFileItem, CTagButton *button) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // 1. Context.
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    CTreeCtrl *tagSet = TagSetTree(doc);
    const HTREEITEM root = fileTree ? fileTree->GetRootItem() : nullptr;
    const bool fileShown = root != nullptr;
    const int selected = doc->m_pThumbsList ? doc->m_pThumbsList->GetSelectedCount() : 1;
    // A button without an item in the file counts as yellow, which is none of the states in which
    // a press takes a tag out.
    const int state = buttonFileItem ? ItemStateOf(fileTree, buttonFileItem) : kYellow;
    const double ratioX = button ? button->GetPressRatioX() : 0.5;
    const double ratioY = button ? button->GetPressRatioY() : 0.5;
    int tab = m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1;
    HTREEITEM tabItem = nullptr;
    LPARAM tabNodeData = 0;
    GetTabNode(doc, tab, nullptr, &tabItem, &tabNodeData);
    // The caller's file item goes before that of the selected tab; the latter only fills the gap.
    if (!tabFileItem)
        tabFileItem = tabItem;
    perTreenode *tabNode = NodeOf(tabNodeData);
    perTreenode *node = NodeOf(nodeData);
    if (flags & kTapReal)
        m_bTabTapped = TRUE;
    const std::string language = doc->GetInterfaceLanguage();

    // The steps below talk through these variables. `change` says whether the file was changed,
    // `chosenTab` that the tap settled the tab itself, `target` which tab to show. `ended` is set
    // by a parameter tab that has dealt with the tap; it turns off steps 9 to 13 and 16, while
    // images, statistics and sound still follow.
    bool change = true, toggle = false, navigation = false, chosenTab = false, takenOut = false;
    bool pinned = false, unpinned = false, migrated = false, ended = false;
    int target = tab;
    int keptTab = -1;

    // 2. Navigation buttons.
    switch (digit) {
    case kSkip:
        // Step 16 advances in state 0 only, so the skip button ends a series of modified presses;
        // otherwise it would stay on its tab.
        ctrlState = 0;
        m_nCtrlState = 0;
        break;
    case kSame:
    case kSameAuto:
        doc->UpdateTaggingStatistics(kEventSame);
        if (doc->m_pPictureView)
            doc->m_pPictureView->NoteWhackedTag(tabNode, digit == kSameAuto);
        break;
    case kAutoSkip:
        // An answer of 0 keeps the pane on this tab, since the flag stops step 16 from advancing.
        if (tabNode && CvDbE_AdjustGlossOver(doc->m_nWorkMode, tabNode, 1, 0) == 0)
            flags |= kTapNoAdvance;
        break;
    default:
        break;
    }
    navigation = digit != 0;

    // 3. The time of the tap.
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc->m_nLocalTimeZone.load(), hours, minutes);
    char stamp[64] = {};
    const std::uint64_t now = CvMarkup_GetTimeString(stamp, sizeof stamp, 1, hours, minutes);

    std::vector<perTreenode *> nodes = NodesOfPath(path, pathLen);
    // The path may end with the tapped node or just above it. The calls that note this node pass
    // it separately only when it is missing, since otherwise it would be named twice.
    const bool endsWithNode = node && !nodes.empty() && nodes.back() == node;

    // 4. Auto tag migration.
    if ((flags & kTapMigrate) && node && !(node->node_flags & kNoMigrationFlag)) {
        // The owner is the node of the tab where there is one, so the new keyword is made for the
        // tab's branch and not for the tapped tag itself.
        perTreenode *owner = tabNode ? tabNode : node;
        const int module = doc->EnsureOwnedModule(static_cast<int>(owner->keyword), now);
        const std::uint32_t made = module ? CvDbE_AutoTagMigration(owner, static_cast<std::uint32_t>(module),
                                                                   &node->keyword, 0, 0, language.c_str(), 0, 0)
                                          : 0;
        if (made && fileShown) {
            // The migrated node takes the place of the tapped one, so the last node is removed
            // from the copy before the new one is passed behind it. With A, B and B tapped, the
            // file gets A followed by the new node.
            std::vector<perTreenode *> into = nodes;
            if (endsWithNode)
                into.pop_back();
            CvDb_NoteWhackedPath(into.data(), static_cast<int32_t>(into.size()), CvDbu_GetTS(made), fileTree, 0,
                                 nullptr, 0, nullptr, 0, &doc->m_fileTaps, nullptr, nullptr, 0, selected,
                                 language.c_str(), root, -1, nullptr, 1);
            if (buttonFileItem)
                CvDb_NoteWhackedPath(nodes.data(), static_cast<int32_t>(nodes.size()), endsWithNode ? nullptr : node,
                                     fileTree, 0, nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr, 0, selected,
                                     language.c_str(), root, -1, nullptr, 1);
        }
        migrated = made != 0;
    }

    // 5. Keep-selected and pins: the button's own path is pinned or unpinned.
    const LPARAM *ownPath = button && button->m_path ? button->m_path : path;
    const bool keepSelected = doc->m_nHoverState & cvhover::kKeepSelected;
    // The answer 2 is an exact match. A weaker match, for example through another pinned path, is
    // not undone here: with keep-selected on, such a path gets a pin of its own.
    const bool exactlyPinned = ownPath && MatchPathInList(&doc->m_pinnedPaths, ownPath) == 2;
    if ((keepSelected || exactlyPinned) && node && IsTapKind(node->node_type)) {
        if (exactlyPinned) {
            UpdatePinnedPaths(&doc->m_pinnedPaths, ownPath, 4, nullptr, nullptr);
            toggle = true;
            unpinned = true;
        } else {
            UpdatePinnedPaths(&doc->m_pinnedPaths, ownPath, 2, nullptr, nullptr);
            toggle = state == kBlack || state == kGreen;
            pinned = true;
        }
    }

    // 6. A node of the tag bag goes into the TagSet tree, accepted first when it waits for that.
    if ((flags & kTapPutInTagSet) && node) {
        if (!(node->node_flags2 & kAcceptedFlag)) {
            const INT_PTR answer = AskToAcceptTag(this);
            // Any other answer ends the tap here, before a tab, the file's tree or the lists of
            // taps are touched.
            if (answer != IDOK && answer != IDIGNORE)
                return;
            perTreenode *changed = nullptr;
            HTREEITEM setItem = nullptr, allTagsItem = nullptr;
            const std::string moderation = doc->m_Languages[LANG_MODERATION].utf8;
            CvDbE_AcceptTag(node, &changed, &setItem, &allTagsItem, 3, 1, moderation.c_str(), 0);
        }
        PutNodeInActiveTree(doc, node);
        toggle = true;
        chosenTab = true;
    }

    // 7. The node's own tab first (and any tap on the summary tab).
    if (((flags & kTapOwnTab) || tabNodeData == 1) && node) {
        BOOL created = FALSE;
        const int current = m_nCurrentTab;
        const int found = GoToTabOfNode(node, FALSE, nullptr, FALSE, &created);
        // A tab inserted at or before the current one pushes it to the right: with tab 4 current
        // and the new tab at 3, the current tab is now 5.
        if (created && found >= 0 && found <= current)
            ++m_nCurrentTab;
        if (found >= 0) {
            target = found;
            chosenTab = true;
        }
    }

    HTREEITEM fileItem = buttonFileItem;
    // 8. A parameter tab: its buttons are its values.
    bool parameterNode = false;
    if (!digit && !(flags & kTapNotTabsNode) && fileShown && tabNode && MakesTab(*tabNode) && tabNode->param_type) {
        // A parameter below the tab's own parameter is not one of its values, so it is left to
        // step 11, where its value is edited. The tab's own node needs nothing more.
        if (node && node->param_type && node != tabNode) {
            parameterNode = true;
        } else if (node == tabNode) {
            ended = true;
        } else if (doc->m_pMetadataTreeView) {
            CMetadataTreeView &values = *doc->m_pMetadataTreeView;
            std::u16string text = node ? ValueTextOf(*node) : std::u16string(caption ? caption : u"");
            // With a bag_type above 1 the button's item is one entry among others, and the change
            // has to go to the item above it. Otherwise the item itself is the place of the value.
            HTREEITEM valueParent = tabNode->bag_type > 1 && fileItem ? fileTree->GetParentItem(fileItem) : fileItem;
            bool valueSet = false;
            if (node) {
                if (fileItem && (state == kBlack || state == kGreen)) {
                    // A value that is in the file is taken out by a second press. As `change`
                    // becomes false, the tap is not counted as a new one and the pane does not
                    // advance.
                    CvDbE_UnwhackLoneParents(fileTree, fileTree->GetParentItem(fileItem), fileItem, 0, 0);
                    change = false;
                } else {
                    change = values.ModifyParameterValue(tabNode, tabFileItem, valueParent, 0, text.c_str(), nullptr,
                                                         nullptr, 0, 0) == 1;
                    valueSet = true;
                }
            } else if (fileItem && state == kBlack && IconOf(fileTree, fileItem) == kBadNodeIcon) {
                values.UpdateTapMarks(fileTree, fileTree->GetParentItem(fileItem), fileItem);
            } else {
                // Outside these three states the text in the file counts and not the caption,
                // which can differ from it.
                if (fileItem && state != kRed && state != kBlue && state != kYellow)
                    text = fileTree->GetItemText(fileItem);
                change = values.ModifyParameterValue(tabNode, tabFileItem, valueParent, 0, text.c_str(), nullptr,
                                                     nullptr, 0, 0) == 1;
                valueSet = true;
            }
            if (valueSet)
                OfferValueInTagSet(tagSet, *tabNode, text);
            ended = true;
        }
    }

    // 9. What a press on an ordinary tab does: in or out, or into the node's own tab.
    bool takeOut = false, leadsInto = false;
    if (!ended && node && fileShown && !(flags & kTapMigrate) && fileItem) {
        takeOut = state == kBlue || ((state == kBlack || state == kGreen) && !keepSelected);
        // A node with tapped children leads into its tab. Taking it out here would act on a branch
        // whose tags are still in use, so the press opens the tab where they can be seen.
        if (MakesTab(*node) && HasChildInStates(fileTree, fileItem, {kBlack, kGreen, kBlue})) {
            takeOut = false;
            leadsInto = true;
        }
        // Parameters and presses for significance do not take a tag out, whatever its state; a
        // second press on them edits again. The button is therefore kept in its pressed look.
        if (node->param_type || (flags & kTapKeep)) {
            takeOut = false;
            if (button && !button->GetState())
                button->SetToggleState(TRUE);
        }
    }

    // 10. Tapping a plain tag.
    HTREEITEM tapped = nullptr;
    if (!ended && (flags & kTapReal) && node && !node->param_type && fileShown && !leadsInto && !parameterNode) {
        if (takeOut) {
            // The item is passed by address, so it is read again afterwards and not assumed to be
            // the one passed in.
            CvDbT_ChangeToRed(fileTree, &fileItem, 0, 1, 0, selected);
            takenOut = true;
            tapped = fileItem;
        } else if (fileItem) {
            CvDbT_ChangeToGreen(fileTree, &fileItem, 1, 1, 0, selected);
            // The nearest parameter above the tag is the one whose values may exclude one another,
            // so the climb ends there. The siblings are put in order before the parent is
            // annotated with the new text.
            for (HTREEITEM up = fileTree->GetParentItem(fileItem); up; up = fileTree->GetParentItem(up)) {
                perTreenode *parameter = NodeOf(static_cast<LPARAM>(fileTree->GetItemData(up)));
                if (parameter && parameter->param_type) {
                    CvDbE_FixUnique(fileTree, parameter, up, node, fileItem, nullptr, selected);
                    CvDbT_AnnotateParent(fileTree, fileItem, fileTree->GetItemText(fileItem).c_str(), 0);
                    break;
                }
            }
            tapped = fileItem;
        } else {
            std::vector<perTreenode *> into = nodes;
            tapped = CvDb_NoteWhackedPath(into.data(), static_cast<int32_t>(into.size()), endsWithNode ? nullptr : node,
                                          fileTree, 0, nullptr, 0, nullptr, 0, &doc->m_fileTaps, nullptr, nullptr, 0,
                                          selected, language.c_str(), root, -1, nullptr, 1);
            fileItem = tapped;
            // The button learns its new item at once. Without it the next press would take the tag
            // for one that is not in the file and add it again where it should take it out.
            if (button)
                button->m_hFileItem = tapped;
            // Noting a path can create items for nodes further up that head tabs, so those tabs
            // get their items here as well.
            NoteTabFileItems(*doc, fileTree, root);
        }
    }

    // 11. A parameter node: its value is edited.
    std::u16string recordedText;
    // A parameter of a tab-making kind only keeps its item: its tab opens below.
    const bool opensOwnTab = node && MakesTab(*node) && !(flags & kTapNotTabsNode) && !parameterNode;
    if (!ended && (flags & kTapReal) && node && node->param_type && fileShown && !opensOwnTab &&
        doc->m_pMetadataTreeView) {
        CMetadataTreeView &values = *doc->m_pMetadataTreeView;
        std::u16string current;
        HTREEITEM valueItem = nullptr;
        if (fileItem && fileTree) {
            if (auto *tree = dynamic_cast<CTagTreeCtrl *>(fileTree)) {
                HTREEITEM languageItem = nullptr;
                perTreenode *parameter = nullptr;
                tree->GetItemDisplayText(fileItem, &valueItem, &languageItem, &parameter, language.c_str());
            }
            if (valueItem)
                current = fileTree->GetItemText(valueItem);
        }
        // Alt on a parameter without a value takes the clipboard text and skips the editor. With a
        // value present Alt has no such effect, so an existing value is not overwritten unseen.
        if (m_bAltDown && current.empty()) {
            char16_t *wide = nullptr;
            char *narrow = nullptr;
            CCorvaneDoc::GetClipboardTexts(&wide, &narrow);
            const std::u16string clip = wide ? wide : u"";
            void *blocks[] = {wide, narrow};
            for (void *&block : blocks)
                CvMarkup_Free(&block);
            change = values.ModifyParameterValue(node, root, fileItem, 0, clip.c_str(), nullptr, nullptr, 0, 0) == 1;
            recordedText = clip;
        } else {
            ChoiceList passedOver, alternatives;
            // The children of the item are offered to the editor as choices already in the file.
            // Both lists are released at the end of this block.
            passedOver.Fill(fileTree, fileItem);
            std::u16string value;
            BOOL deleted = FALSE;
            DWORD_PTR chosen = 0;
            perTreenode *picked = nullptr;
            const std::u16string name = FriendlyName(*node, language);
            const int answer = values.EditParameterValue(node, &value, name.c_str(), current.c_str(), &deleted,
                                                         &passedOver.list, &alternatives.list, 0, &chosen, &picked);
            // Delete puts the parameter's name back as the text of its item and of the tabs that
            // show this item, since both may have carried the value. The return leaves out
            // recording, statistics, sound and advancing.
            if (answer == kDeleteAnswer) {
                if (doc->m_pMetaDataView && fileItem)
                    doc->m_pMetaDataView->MarkItemAndParents(fileTree, fileItem, 0);
                if (fileItem) {
                    fileTree->SetItemText(fileItem, name.c_str());
                    for (int t = 0; t < doc->m_TapTabs.TabCount(); ++t)
                        if (doc->m_TapTabs.tabs[static_cast<std::size_t>(t)].hFileItem == fileItem) {
                            std::u16string text = name;
                            TCITEMW item{};
                            item.mask = TCIF_TEXT;
                            item.pszText = text.data();
                            m_tabs.SetItem(t, &item);
                        }
                }
                RedrawTree(fileTree);
                RefreshPane(nodeData, 1, FALSE);
                return;
            }
            if (answer == IDCANCEL) {
                RedrawTree(fileTree);
                return;
            }
            // The item is searched for from the root and created only when it is missing, and this
            // happens after the editor has closed. A cancelled edit therefore leaves no empty
            // parameter in the file.
            HTREEITEM parent = CvDb_RecursiveFindTS(fileTree, root, reinterpret_cast<uintptr_t>(node));
            if (!parent)
                parent =
                    CvDb_NoteWhackedPath(nodes.data(), static_cast<int32_t>(nodes.size()),
                                         endsWithNode ? nullptr : node, fileTree, 0, nullptr, 0, nullptr, 0, nullptr,
                                         nullptr, nullptr, 0, selected, language.c_str(), root, -1, nullptr, 1);
            change = values.ModifyParameterValue(node, root, parent, 0, value.c_str(), nullptr, nullptr, 0, 0) == 1;
            fileItem = parent;
            recordedText = value;
            if (MakesTab(*node))
                OfferValueInTagSet(tagSet, *node, value);
        }
    }
    if (leadsInto)
        change = false;

    // 12. Recording.
    if (!ended && change && fileShown && (flags & kTapReal) && !leadsInto && (node || !recordedText.empty())) {
        // A tag in the file is listed by its path there, so that tapping it in and out again names one entry.
        std::vector<LPARAM> recorded =
            fileItem && node && !node->param_type ? MakeNodePath(fileTree, fileItem, node) : std::vector<LPARAM>{};
        // Parameters and nodes without a file item are recorded by the path of the button, with
        // the node added when the path does not end with it.
        if (recorded.empty()) {
            for (perTreenode *entry : nodes)
                recorded.push_back(reinterpret_cast<LPARAM>(entry));
            if (node && !endsWithNode)
                recorded.push_back(nodeData);
        }
        recorded.push_back(0);
        // A text exists just when step 11 took a value; it then becomes the last word of the
        // entry, behind the nodes.
        const char16_t *text = recordedText.empty() ? nullptr : recordedText.c_str();
        // The press position, in tenths of the button's width and height, gives significance and quality.
        if (flags & kTapKeep)
            SetSignificanceAndQuality(fileItem, ratioX * 10.0, ratioY * 10.0, recorded.data());
        else
            UpdatePinnedPaths(&doc->m_recentTaps, recorded.data(), 8, nullptr, text);
        // Taking a tag out is recorded too, under the value for taken-out paths. As the same path
        // replaces its earlier entry, in and out again leaves one entry that says "out" and not
        // two that contradict each other.
        UpdatePinnedPaths(&doc->m_fileTaps, recorded.data(), takenOut ? 0x10 : 0, nullptr, text);
        if (fileItem)
            if (HTREEITEM parent = fileTree->GetParentItem(fileItem))
                fileTree->Expand(parent, TVE_EXPAND);
    }

    // 13. The tabs that follow the tap.
    if ((flags & kTapReal) && fileShown && node && !ended) {
        const int declared = node->initial_node_type;
        if (flags & kTapNotTabsNode) {
            // A tab-making node tapped outside its own tab opens its tab.
            if (!node->node_text && (MakesTab(*node) || m_bAltDown) && (declared == 0 || CvIsContainerKind(declared))) {
                perTreenode *shown = CvDbE_GetVisibleEquivalentTS(node);
                int at = FindOrInsertTabForNode(shown ? shown : node);
                // FindOrInsertTabForNode gives -1 for a node without a TagSet item, so such a node
                // gets its tab here, right behind the current one and named after its file item.
                if (at < 0 && !node->active_tree_item)
                    at = InsertTab(m_nCurrentTab, m_nCurrentTab, 0, nodeData, FALSE, fileItem, FALSE);
                if (at >= 0) {
                    m_tabs.SetCurSel(at);
                    m_nCurrentTab = node->active_tree_item ? at : 0;
                    target = at;
                    doc->CollectTabButtons(at, 0, 1, 0);
                    // The tap has just opened a tab. Without this change of the flags step 16
                    // would advance and leave it again.
                    flags = (flags & ~kTapAdvance) | kTapNoAdvance;
                    chosenTab = true;
                }
            }
        } else if (!leadsInto) {
            const int own =
                (node->active_tree_item && MakesTab(*node)) || (flags & kTapOpensTab) ? TabOfNode(nodeData) : -1;
            if (own > 0) {
                // The node heads a tab already, so none is inserted. Step 16 goes to this tab and
                // does not search for the next one.
                keptTab = own;
            } else if (MakesTab(*node) || (flags & kTapOpensTab)) {
                const HTREEITEM item =
                    fileItem ? fileItem : CvDb_RecursiveFindTS(fileTree, root, static_cast<uintptr_t>(nodeData));
                // A node that is neither in the file nor in the TagSet has no path for a tab. When
                // the insertion succeeds at the current tab + 1, the increment makes the new tab
                // the current one.
                if ((item || node->active_tree_item) &&
                    InsertTab(m_nCurrentTab, m_nCurrentTab, 0, nodeData, FALSE, item, FALSE) >= 0)
                    ++m_nCurrentTab;
            }
            // With Alt a sub-tab is tried as well; it starts from the tab that the lines above may
            // just have made current.
            if (m_bAltDown && ((node->active_tree_item && tagSet && tagSet->GetChildItem(node->active_tree_item)) ||
                               (node->change_flags & kSubTabFlag))) {
                BOOL created = FALSE;
                OpenSubTab(node, m_nCurrentTab, &created, fileItem);
            }
        }
    }

    // 14. Tab images.
    if (fileShown && !(flags & (kTapMigrate | kTapNotTabsNode)) && tab >= 0 && tab < doc->m_TapTabs.TabCount()) {
        const std::vector<LPARAM> &tabPath = doc->m_TapTabs.tabs[static_cast<std::size_t>(tab)].path;
        UpdateTabImage(fileTree, tab, tabNodeData, (flags & kTapOwnTab) && takenOut, &tabPath);
    }

    // 15. Statistics.
    if (change && (flags & kTapReal) && node && fileShown && !leadsInto) {
        doc->UpdateTaggingStatistics(IsTapKind(node->node_type) ? kEventTapTag : kEventOtherTag);
        // A first tap on a user-made tag marks the node as tapped and notes the change on its
        // namespace root, unless the node's own flag says otherwise.
        if (node->display_flags & kUserMadeFlag) {
            doc->UpdateTaggingStatistics(kEventUserMadeTag);
            node->display_flags |= kTappedFlag;
            if (!(node->node_flags & kRootUnchangedFlag))
                if (perTreenode *rootNode = CvDbu_GetTS(node->root))
                    rootNode->node_flags &= ~kRootUnchangedFlag;
        }
    } else if (migrated) {
        doc->UpdateTaggingStatistics(kEventMigrated);
    }

    // 16. Advancing to the next tab that applies.
    const bool tappedIn = (flags & kTapReal) && !takenOut && !(flags & kTapNoAdvance);
    if (!ended && change && !(flags & kTapOwnTab) && tabNode && ctrlState == 0 && (tappedIn || (flags & kTapAdvance)) &&
        !leadsInto) {
        const int next = keptTab >= 0 ? keptTab : NextTabAfterTap(m_nCurrentTab, nodeData);
        // The count is taken after the insertions and includes the summary tab. A result equal to
        // the count means that no tab applies, and the pane stays where it is; -1 means that the
        // last tab has been tapped.
        const int count = m_tabs.GetItemCount();
        if (next == -1 && fileShown && !(flags & kTapNotTabsNode)) {
            // With auto-finish the file is committed after its last tab, unless a summary tab is
            // still to be seen. The tab is set back to 0 before the commit, and the return skips
            // the rest, which would draw the pane for the file just finished.
            if (doc->m_bAutoFinish && !doc->m_bShowSummaryTab) {
                m_nCurrentTab = 0;
                m_bTabTapped = FALSE;
                if (doc->m_pPictureView)
                    doc->m_pPictureView->CommitFocusFile();
                return;
            }
        } else if (next >= 0 && next < count) {
            m_nCurrentTab = next;
            m_bTabTapped = FALSE;
            target = next;
        }
    }
    if (leadsInto) {
        // The node's tab, found or inserted after the current one.
        const int own = TabOfNode(nodeData);
        // Example: with tab 2 current and no tab for the node, the new one goes to 3 and is shown.
        // If neither way gives a tab, target keeps its value.
        if (own >= 0) {
            target = own;
        } else if (InsertTab(m_nCurrentTab, m_nCurrentTab, 0, nodeData, FALSE, fileItem, FALSE) >= 0) {
            target = m_nCurrentTab + 1;
        }
        m_nCurrentTab = target;
        m_bTabTapped = FALSE;
        chosenTab = true;
    }

    // 17. The button's look.
    if (toggle && button)
        button->SetToggleState(!button->GetToggleState());

    // 18. Sound.
    const bool changed = change || pinned || unpinned || migrated || chosenTab || navigation;
    // One sound at most is played for a tap, and the order decides which. A pin that also taps the
    // tag in is heard as a pin, and a tag taken out is not heard as a change of tab.
    if (pinned)
        doc->PlaySoundEffect(kPinEffect, 0);
    else if (unpinned)
        doc->PlaySoundEffect(kUnpinEffect, 0);
    else if (migrated)
        doc->PlaySoundEffect(kChangeTabEffect, 0);
    else if (takenOut)
        doc->PlaySoundEffect(kTakeOutEffect, 0);
    else if (navigation || chosenTab)
        doc->PlaySoundEffect(kChangeTabEffect, 0);
    else if (change)
        doc->PlaySoundEffect(kTapInEffect, 0);

    // 19. The pane shows the target tab.
    // Choosing the tab that is current already would lay the tab row out again and repaint the whole pane.
    if (changed && target >= 0 && target < m_tabs.GetItemCount() && m_tabs.GetCurSel() != target)
        m_tabs.SetCurSel(target);
    // In an ordinary tap the whole pane is built again. During a series of modified presses this
    // is avoided, and where possible just the pressed button is redrawn, so the others stay as
    // they are.
    if (m_nCtrlState == 0 && (flags & kTapReal)) {
        RefreshPane(nodeData, node ? 1 : 2, FALSE);
    } else if (changed) {
        if (fileTree)
            RedrawTree(fileTree);
        if (m_nCtrlState != 0) {
            const std::uint32_t parent = node ? CvDbu_GetParentKW(node->keyword) : 0;
            const perTreenode *effective = parent ? CvDbE_GetEffectiveParentTS(parent, nullptr, nullptr) : nullptr;
            // Values that exclude one another change together: tapping one can take another out.
            // Redrawing the pressed button alone would leave the other with its old look.
            if (effective && (effective->node_flags & kExclusiveValues)) {
                RefreshPane(nodeData, 1, TRUE);
            } else if (button) {
                BOOL toggled = FALSE;
                // Slots are passed counted from 1, and 0 stands for having no picture view.
                const int slot = doc->m_pPictureView ? doc->m_pPictureView->m_focusSlot + 1 : 0;
                SetButtonState(target, ItemStateOf(fileTree, button->m_hFileItem), button, slot, nodeData, &toggled,
                               button->m_hFileItem, button->m_path);
                m_tabs.Invalidate(TRUE);
            }
        }
    }

    // 20. The focus file has changed.
    if (doc->m_pPictureView)
        doc->m_pPictureView->MarkFocusModified();
}

// --- Pins, state, clicks, size, retiring ----------------------------------------------------------------------

void CTabView::ApplyPinnedPaths(int *startTab) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTreeCtrl *fileTree = doc ? doc->GetFocusFileTree() : nullptr;
    const HTREEITEM root = fileTree ? fileTree->GetRootItem() : nullptr;
    // Without a file shown there is no tree to tag, so *startTab and the current tab stay as they
    // were.
    if (!root)
        return;
    const int selected = doc->m_pThumbsList ? doc->m_pThumbsList->GetSelectedCount() : 1;
    const std::string language = doc->GetInterfaceLanguage();
    const CV_KWLIST_STRUCT_T &pins = doc->m_pinnedPaths;
    for (int i = 0; i < pins.count; ++i) {
        const auto *path = reinterpret_cast<const LPARAM *>(pins.keys[i]);
        int len = 0;
        while (path && path[len])
            ++len;
        // The count n can be smaller than len when a text closes the path. For A, B and a text,
        // len is 3 and n is 2, so the word at index 2 is unmarked and passed on as the value.
        std::vector<perTreenode *> nodes = NodesOfPath(path, len);
        const std::size_t n = nodes.size();
        // A text after the node records is the value the path carries.
        const char16_t *text = len > 1 && static_cast<int>(n) < len && IsTextWord(path[n])
                                   ? reinterpret_cast<const char16_t *>(path[n] & ~static_cast<LPARAM>(1))
                                   : nullptr;
        CvDb_NoteWhackedPath(nodes.data(), static_cast<int32_t>(n), nullptr, fileTree, text ? 1 : 0, text, 0, nullptr,
                             0, nullptr, nullptr, nullptr, 0, selected, language.c_str(), root, -1, nullptr, 1);
    }
    NoteTabFileItems(*doc, fileTree, root);
    // Comes after the pins are applied, so tabs that the pins have dealt with are passed over and
    // the file opens on the first one still to be tagged. With no such tab it is the summary tab
    // or the position behind the last tab.
    const int start = FindNextTabToVisit(0);
    if (startTab)
        *startTab = start;
    m_nCurrentTab = start;
    m_bTabTapped = FALSE;
}

void CTabView::ResetTapState() {
    if (CCorvaneDoc *doc = GetCorvaneDoc()) {
        // Just the counts are set to 0. The blocks of both lists are not released here.
        doc->m_SummaryButtons.list.count = 0;
        doc->m_TabNames.count = 0;
    }
}

LPARAM CTabView::RecordWhackedPaths(int) {
    return 0;
}

LRESULT CTabView::OnButtonRightClick(WPARAM wParam, LPARAM) {
    CommitNewButton(0);
    ClearButtonStates();
    const int index = static_cast<int>(wParam);
    m_nFocusButton = index;
    m_nMenuTab = m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1;
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(index);
    // Navigation and plain value buttons carry no node data and so have no menu. The focus button
    // and the menu's tab are noted before this test, so they are set even when no menu opens.
    if (!doc || !button || !button->m_nodeData)
        return 0;
    // The selection list holds one empty entry from the TAP pane; the menu's commands read the focus button.
    CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // The count is reset first so that the new entry goes to the front of the list and no earlier
    // selection is left for the menu's commands.
    selection.count = 0;
    CvMarkup_ModifyKwList(&selection, 0, 0, CV_KW_APPEND, "tpsl");
    selection.count = 1;
    doc->m_nSelectionSource = 10;
    if (CMenu *menu = BuildButtonMenu()) {
        POINT cursor{};
        // The menu wants screen coordinates, which is what the cursor position is given in; a
        // position inside the button would have to be converted.
        GetCursorPos(&cursor);
        menu->TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
    }
    m_tabs.Invalidate(TRUE);
    return 0;
}

void CTabView::OnTabClick(NMHDR *, LRESULT *pResult) {
    // A button still being typed belongs to the tab that is being left, so it is settled on the
    // click.
    CommitNewButton(0);
    if (pResult)
        *pResult = 0;
}

void CTabView::OnRetireButton() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTagButton *button = GetButton(m_nFocusButton);
    if (!doc || !button)
        return;
    // The scroll position is read before the button goes, as the new layout at the end needs it to
    // show the same part of the pane again.
    const int scroll = m_tabs.m_pButtonArea ? m_tabs.m_pButtonArea->GetScrollArea().GetScrollPosY() : 0;
    button->HideAndRelease();
    doc->m_SelectionList.list.count = 0;
    perTreenode *node = NodeOf(button->m_nodeData);
    if (CActiveTreeView *tagSetView = doc->m_pActiveTreeView; tagSetView && node) {
        // The TagSet view retires its current item, so the item has to be set before the call. A
        // node outside the TagSet sets it to null, and the call is left out.
        tagSetView->m_hCurrentItem = node->active_tree_item;
        if (node->active_tree_item)
            tagSetView->OnRetireButton();
    }
    if (doc->m_pTagPropView && node)
        doc->m_pTagPropView->m_pageMain.RefreshNodeDisplay(node, 1, 0);
    LayoutButtons(-1, scroll);
}
