// The TAP view's growing items and creation commands: a new button grows on the current tab (or a new tab
// is named) until it is committed into a node of the TagSet tree and of the vocabulary, with undo entries,
// or abandoned without a trace; the commands that start empty items, paste clipboard text as buttons and
// change, place or qualify the highlighted button. GUI thread only; each store call takes the store lock
// for its own run.
#include "tagging/tabview.h"

#include "controls/scroll_wnd.h"
#include "controls/tag_button.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/popups.h"
#include "cvstore/active_tree.h"
#include "cvstore/dynamic_strings.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/keywords_from_text.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/tree_utilities.h"
#include "cvstore/undo.h"
#include "cvstore/whack_state.h"
#include "document/catalogue_text.h"
#include "document/keyword_ops_internal.h"
#include "tagging/tabview_internal.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/active_tree_view_internal.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tags_for_buttons.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tap_tabs.h"
#include "vocabweb/assign_qualifier_dlg.h"

#include <cstring>
#include <string>

using namespace cvtap;

namespace {

// The keys in this group are looked up through cvtext, so the wording the user sees comes from
// there. The three undo labels are passed to Labelled, which adds the quoted name of the item.
constexpr const char *kNewButtonLabel = "A Reorganization of CVAP/Globals/Undo-Redo/Create New Button";
constexpr const char *kNewTabLabel = "A Reorganization of CVAP/Globals/Undo-Redo/Create New Tab";
constexpr const char *kPermanentLabel = "A Reorganization of CVAP/Globals/Undo-Redo/Make Permanent";
constexpr const char *kGrowingTip =
    "Messages/Panes/TagBag/Growing Button/Qualifier/Tooltip/Continue to type to extend this button caption, or "
    "hit enter to accept, escape to abandon, or backspace to change it";
constexpr const char *kEmptyNameHelp = "Messages/Panes/TabView/Popups/Tag already exists/Text as Help/The Tag name "
                                       "is empty";
constexpr const char *kEmptyNameStatus = "Messages/Panes/Statusbar/Strings/Error Notices/Tag name is empty";
constexpr const char *kInputTitle =
    "Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade";
constexpr const char *kSummaryTabStatus = "Messages/Panes/Statusbar/Strings/Error Notices/Cannot make button on "
                                          "Summary Tab";
// The kind code of a growing button's pool slot, and the icon of a value of the current file.
constexpr int kGrowingButtonKind = 394;
constexpr WORD kFileValueIcon = 318;
// Keyword operations and the undo entry codes of the two commits.
constexpr int kNameNewTab = 311, kCreateNewButton = 312;
constexpr int kTabEntryCode = 203, kButtonEntryCode = 208, kButtonEntryRedraw = 205;
constexpr int kChoiceParam = 12;
// Data types whose choice values are numbers, and the text one.
bool IsNumberType(int type) {
    return type == 1 || type == 3 || type == 4 || type == 8;
}
constexpr int kTextType = 17;
// A node the TAP taps into the focused slot as a qualifier's root.
constexpr std::uint32_t kQualifierRoot = 0x8000000;
// Measured in UTF-16 units, not bytes. ClassifyPastedText sets bit 4 for a line of 65536 units or
// more.
constexpr std::size_t kLongestPastedLine = 65535;
// It has two uses that must stay in step: the number of units ClassifyPastedText hands to the
// keywordizer, and the smallest name buffer OwnedUtf8 allocates, less its terminator.
constexpr std::size_t kKeywordizedChars = 64;

bool IsTapKind(int kind) {
    return IsTapNodeType(kind);
}

// The pointer is borrowed from the document's name list and must not be freed. An empty list gives
// null, which the parent lookups below receive as it is.
const char *FirstOwner(const CCorvaneDoc &doc) {
    const CV_KWLIST_STRUCT_T &owners = doc.m_AdditionalUserNames;
    return owners.count > 0 && owners.keys ? reinterpret_cast<const char *>(owners.keys[0]) : nullptr;
}

// With the name Jazz the result is the catalogue text followed by 'Jazz' in single quotes. Pass a
// name with single ampersands, since nothing is undoubled here.
std::u16string Labelled(const char *key, const std::u16string &text) {
    return cvtext::Label(key) + u" '" + text + u"'";
}

// A caption shows an ampersand doubled; the name holds it once.
// The caption of a name.
std::u16string Doubled(const std::u16string &name) {
    // "Rock & Roll" becomes "Rock && Roll". Doubling text that is already a caption would double
    // it again, so callers must know which form they hold.
    std::u16string out;
    for (char16_t c : name) {
        out += c;
        if (c == u'&')
            out += c;
    }
    return out;
}

// The name of a caption.
std::u16string Undoubled(const std::u16string &caption) {
    // Pairs are taken from left to right and a lone ampersand stays: "A&&&B" gives "A&&B". Applied
    // to the result of Doubled it gives back the exact name.
    std::u16string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // The character is copied first and its twin skipped after, so each pair leaves one
        // ampersand behind.
        out += caption[i];
        if (caption[i] == u'&' && i + 1 < caption.size() && caption[i + 1] == u'&')
            ++i;
    }
    return out;
}

// The copy belongs to whoever receives it; here it goes into an undo record. A name of 5 bytes
// gets a block of 65, a name of 100 bytes gets 101.
char *OwnedUtf8(const std::u16string &text, const char *tag) {
    const std::string utf8 = cvplat::Utf16ToUtf8(text);
    // Keyword names need room for 64 bytes whatever the text.
    const std::size_t size = std::max<std::size_t>(utf8.size() + 1, kKeywordizedChars + 1);
    // No terminator is written by hand: the copy leaves at least one byte of the zero-filled block
    // untouched at the end.
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int>(size), 1, tag));
    std::memcpy(copy, utf8.data(), utf8.size());
    return copy;
}

// Drops the marker of the group opened at index when nothing followed it, so that an item that made
// nothing leaves no empty group behind; closes the group otherwise.
void CloseOrDropGroup(CCorvaneDoc &doc, int opener, const std::u16string &label, std::uint32_t keyword, int code1,
                      int code2) {
    // A group counts as empty when its opener is the last entry and the undo position stands right
    // behind it. With opener 7 that means position 8, count 8 and an opener marker at 7; the
    // marker is freed and the position returns to 7. With one more entry recorded the count is 9
    // and the group is closed instead. An opener of -1, meaning none was placed, can't match and
    // also goes on to the closing call.
    CV_KWLIST_STRUCT_T &list = doc.m_UndoList.list;
    if (opener >= 0 && doc.m_nUndoPosition == opener + 1 && list.count == opener + 1 &&
        list.values[opener] == CV_UNDO_OPENER) {
        CvDbE_FreeUndoSwathe(opener, &list);
        doc.m_nUndoPosition = opener;
        return;
    }
    CvDbE_UndoEntry(label.c_str(), &list, doc.m_nUndoBeginIndex, &doc.m_nUndoPosition, code1, code2, 0, 0, keyword,
                    &doc.m_AdditionalUserNames);
}

// Null when the document has no TagSet view, so callers must test the result before they touch the
// tree.
CTreeCtrl *TagSetOf(CCorvaneDoc &doc) {
    return doc.m_pActiveTreeView ? &doc.m_pActiveTreeView->m_TreeCtrl : nullptr;
}
CTreeCtrl *AllTagsOf(CCorvaneDoc &doc) {
    return doc.m_pTagTreeView ? &doc.m_pTagTreeView->m_tree : nullptr;
}

} // namespace

// --- The growing button ----------------------------------------------------------------------------------------

int CTabView::StartNewButton(std::u16string &text, int kind) {
    // Returns 0 when an item started to grow and 1 when it didn't. No node is made for a growing
    // button here, CommitNewButton does that; a tab is different, as CreateNewTab puts its node
    // into the tree while the name is still being typed.
    CCorvaneDoc *doc = GetCorvaneDoc();
    const int tab = m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1;
    if (!doc || tab < 0)
        return 1;
    // Both kinds are stored before the checks below, so they change even when the start is
    // refused. The first is the kind being grown; the second is what a later paste starts with,
    // reduced to button or collection.
    m_nGrowKind = kind;
    m_nNewKind = IsTapKind(kind) || kind == kGrowTab ? kGrowButton : kGrowCollection;
    // Text with a leading space starts nothing, unless it names a tab. Empty text passes, because
    // the create commands start with an empty caption.
    if (kind != kGrowTab && !text.empty() && text.front() == u' ')
        return 1;

    // The stored data is a tagged word: NodeOf gives a node for it, or null when it stands for
    // something else, which is how the summary tab is recognized below.
    LPARAM tabData = 0;
    GetTabNode(doc, tab, nullptr, nullptr, &tabData);
    perTreenode *tabNode = NodeOf(tabData);
    if (!tabNode) {
        // The summary tab: the new item goes to the TAP attractor.
        m_bNewTabFromSummary = TRUE;
        // Without an attractor node or a TagSet root there is no place for the item, so growth
        // ends before anything is put into the tree.
        perTreenode *attractor = CvDbu_GetTS(CvDbE_GetAttractorList(kTapAttractor)->keyword);
        CTreeCtrl *tagSet = TagSetOf(*doc);
        if (!attractor || !tagSet || !tagSet->GetRootItem()) {
            m_bGrowingButton = FALSE;
            return 1;
        }
        HTREEITEM item =
            CvDbE_PutTsInActiveTree(attractor, tagSet->GetRootItem(), TVI_LAST, tagSet, AllTagsOf(*doc), 1, 1, 0,
                                    &doc->m_AdditionalUserNames, 0, nullptr, doc->GetInterfaceLanguage().c_str(), 0);
        const int attractorTab = TabOfNode(reinterpret_cast<LPARAM>(attractor));
        if (attractorTab < 0) {
            // No tab of its own: the text names a new tab in it, before the summary tab.
            (void)item;
            m_bGrowingTab = TRUE;
            // Makes CommitNewButton ignore its next call, so that the tab isn't committed while it
            // is still being set up.
            m_nSkipCommits = 1;
            std::u16string &grow = doc->m_strNewButtonCaption;
            // Must be filled before CreateNewTab, which reads this caption for both the undo label
            // and the text of the tree item.
            grow = Doubled(text);
            m_nGrowKind = m_nNewKind = kGrowTab;
            // With 5 tabs the summary tab is number 4 and the new tab goes after number 3. With
            // fewer than two tabs, -1 means there is no neighbour to stand beside.
            const int count = m_tabs.GetItemCount();
            CreateNewTab(count >= 2 ? count - 2 : -1, 1, TRUE);
            return 0;
        }
        m_tabs.SetCurSel(attractorTab);
        m_nCurrentTab = attractorTab;
        doc->CollectTabButtons(attractorTab, 0, 0, 0);
        // This kind also makes CommitNewButton clear the flags it was called with.
        m_nGrowKind = m_nNewKind = kGrowButtonTab;
        tabNode = attractor;
    }

    // The new item goes under the effective parent, which need not be the tab's own node; the
    // read-only test below is made on that parent.
    perTreenode *parent = CvDbE_GetEffectiveParentTS(tabNode->keyword, nullptr, FirstOwner(*doc));
    if (!parent)
        return 1;
    const char *uri = CvDbu_GetURI(parent->keyword);
    const bool own = uri && CvMarkup_IsUserOwned(uri, &doc->m_AdditionalUserNames) >= 0;
    const bool free = (parent->node_type == CV_NT_BUTTONTAB && parent->param_type != 0 && parent->bag_type <= 1) ||
                      parent->param_type == kChoiceParam || own;
    // A read-only parent refuses the item in both cases. When the parent is free in the sense
    // above, the refusal is silent and leaves the text alone; otherwise the user gets a status
    // line and a beep.
    if (parent->node_flags & CV_NF_READONLY) {
        if (free)
            return 1;
        ShowStatus(doc, kCannotCreateModules);
        PlayDefaultBeep();
        m_bGrowingButton = FALSE;
        // The text is the caller's own string, so dropping its last character takes the refused
        // keystroke out of what was typed. The test is needed because pop_back on an empty string
        // is undefined.
        if (!text.empty())
            text.pop_back();
        return 1;
    }

    // From here on the start can fail only for want of a free slot, and that exit takes the
    // growing flag back.
    m_bGrowingButton = TRUE;
    m_bGrowingTab = FALSE;
    std::u16string &grow = doc->m_strNewButtonCaption;
    grow = Doubled(text);
    // Takes the first slot that is free, or the one behind the last when all are used: with 12
    // buttons in use the slot is 12. The pool size is tested before GetButton is asked, and a slot
    // equal to it means the pool is full.
    int slot = 0;
    while (slot < m_nButtonCount && slot < kPoolSize && GetButton(slot) && GetButton(slot)->m_bInUse)
        ++slot;
    if (slot >= kPoolSize) {
        m_bGrowingButton = FALSE;
        return 1;
    }
    m_nGrowButton = slot;
    // A button still in use right behind the growing one is taken away, so the new caption has
    // nothing after it in the next slot.
    if (slot + 1 < kPoolSize)
        if (CTagButton *next = GetButton(slot + 1); next && next->m_bInUse)
            next->HideAndRelease();
    m_nGrowTab = tab;
    if (doc->m_pActiveTreeView) {
        // AddTapButton doubles the ampersands again.
        doc->m_pActiveTreeView->AddTapButton(tab, slot, 0, Undoubled(grow).c_str(), kGrowingButtonKind, 0, nullptr,
                                             cvtext::Tip(kGrowingTip).c_str());
        SetTapButtonTooltip(doc, slot, cvtext::Tip(kGrowingTip).c_str());
    }
    LayoutButtons(-1, -1);
    // Set before the focus moves to the button: a commit call arriving in between is swallowed and
    // lowers the counter to 0.
    m_nSkipCommits = 1;
    if (CTagButton *b = GetButton(slot))
        b->FocusWithMatch();
    // The length is that of the caption, so an ampersand in the name counts as two.
    if (grow.size() >= kMatchingTagsFrom)
        ShowMatchingTags(grow);
    return 0;
}

// The button has no node yet, so giving it up means releasing its slot and clearing the growing
// state; there is no keyword to destroy and no undo entry to take back.
void CTabView::AbandonNewButton(BOOL bKeepTyped) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!bKeepTyped)
        m_strTyped.clear();
    // Cleared before the panes are filled and laid out again, so that they no longer find a button
    // growing.
    m_bGrowingButton = FALSE;
    if (doc && doc->m_pTagBagView)
        doc->m_pTagBagView->PopulateButtons(0, 0);
    // The slot must be released while its index is still known; the index is set to -1 further
    // down.
    if (CTagButton *b = GetButton(m_nGrowButton))
        b->HideAndRelease();
    if (doc)
        doc->m_strNewButtonCaption.clear();
    m_nGrowButton = -1;
    m_nGrowTab = -1;
    LayoutButtons(-1, -1);
}

// Returns the committed node, or null when the call was swallowed, nothing was growing, the
// caption was empty or no node was made. A null result therefore doesn't tell whether growth has
// ended; callers look at the two growing flags for that.
perTreenode *CTabView::CommitNewButton(int flags) {
    // The counter works in two ways. At 1 this call is swallowed and the counter drops to 0. Above
    // 1 the call goes through and only counts down: with 2, the first call commits, the second is
    // swallowed and the third commits again.
    if (m_nSkipCommits == 1) {
        m_nSkipCommits = 0;
        return nullptr;
    }
    if (m_nSkipCommits > 1)
        --m_nSkipCommits;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || (!m_bGrowingButton && !m_bGrowingTab))
        return nullptr;
    if (m_nGrowKind == kGrowButtonTab)
        flags = 0;
    const int tab = m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1;
    HTREEITEM tabItem = nullptr;
    LPARAM tabData = 0;
    GetTabNode(doc, tab, &tabItem, nullptr, &tabData);
    CV_KWLIST_STRUCT_T &list = doc->m_UndoList.list;

    // A growing tab already has its node and tree item from CreateNewTab, so committing it means
    // giving that node its name.
    if (m_bGrowingTab) {
        if (!tabItem)
            return nullptr;
        perTreenode *tabNode = NodeOf(tabData);
        if (!tabNode) {
            m_bGrowingTab = FALSE;
            return nullptr;
        }
        std::u16string &grow = doc->m_strNewButtonCaption;
        const std::u16string name = Undoubled(grow);
        const std::u16string label = Labelled(kNewTabLabel, name);
        // Looks at the entry just before the undo position. If it closes a group, a new one is
        // opened; otherwise the group CreateNewTab left open is still running and the naming joins
        // it, so that one undo takes back both the tab and its name.
        const int last = doc->m_nUndoPosition - 1;
        if (last >= 0 && last < list.count && list.values[last] == CV_UNDO_CLOSER)
            CvDbE_Redoolet(label.c_str(), &list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);
        const std::uint32_t parent = CvDbu_GetParentKW(tabNode->keyword);
        // The record carries the request: the parent, the keyword to be named, and the name in the
        // third text. It is handed over as a word and not freed here, because the undo list keeps
        // it.
        auto *record = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
        record->detail_type = CV_UNDO_DETAILS_FIVE_TEXTS;
        record->parent = parent;
        record->partner = tabNode->keyword;
        record->texts[2] = OwnedUtf8(name, "cont");
        // For a tab this field carries the address of the tab control, while the button commit
        // below puts its flags there. Whoever reads it must go by the operation code.
        record->time_stamp2 = cvkeyops::AsWord(&m_tabs);
        doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, parent, cvkeyops::AsWord(record),
                                static_cast<std::uint64_t>(tab), kNameNewTab, 0);
        m_bGrowingButton = FALSE;
        m_bGrowingTab = FALSE;
        m_nCurrentTab = tab;
        m_bTabTapped = FALSE;
        grow.clear();
        // AbandonNewTab destroys the node of the item remembered here, so a committed tab must no
        // longer be found there.
        if (doc->m_pActiveTreeView)
            doc->m_pActiveTreeView->m_hNewestItem = nullptr;
        // Closes the group, whether it was opened above or by CreateNewTab.
        CvDbE_UndoEntry(label.c_str(), &list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition, kTabEntryCode, 0, 0, 0,
                        parent, &doc->m_AdditionalUserNames);
        return tabNode;
    }

    m_strTyped.clear();
    // The caption is read from the button's own window, not from the document's copy, and
    // undoubled to give the name.
    CTagButton *grown = GetButton(m_nGrowButton);
    const std::u16string caption = grown ? Undoubled(grown->GetWindowText()) : std::u16string();
    // An empty caption ends growth before any undo group is opened, so there is nothing to clean
    // up.
    if (caption.empty()) {
        m_bGrowingButton = FALSE;
        return nullptr;
    }
    const std::uint64_t time = cvactive::TimeStamp(*doc);
    const std::u16string label = Labelled(kNewButtonLabel, caption);
    // Uses the tab on which the button started to grow, because another tab may have been selected
    // since.
    LPARAM grownTabData = 0;
    GetTabNode(doc, m_nGrowTab, nullptr, nullptr, &grownTabData);
    perTreenode *grownTab = NodeOf(grownTabData);
    if (!grownTab) {
        // CreateButtonTag reports the summary tab.
        CreateButtonTag(1, caption.c_str(), flags);
        return nullptr;
    }
    // Remembers where the opening marker lies, so that CloseOrDropGroup can remove it if no node
    // comes of this. A result other than 0 gives -1, and then nothing is dropped.
    const int opener = CvDbE_Redoolet(label.c_str(), &list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition) == 0
                           ? doc->m_nUndoPosition - 1
                           : -1;
    // Runs after the group was opened and with the same time as the record, so the whole commit
    // carries one time stamp.
    const auto parent = static_cast<std::uint32_t>(doc->EnsureOwnedModule(static_cast<int>(grownTab->keyword), time));
    auto *record = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    record->detail_type = CV_UNDO_DETAILS_FIVE_TEXTS;
    record->creation_time = time;
    record->parent = parent;
    record->texts[2] = OwnedUtf8(caption, "cont");
    // Widened through a signed type, so that negative flags keep their value when read back: -1
    // becomes 64 set bits, not 32.
    record->time_stamp2 = static_cast<std::uint64_t>(static_cast<std::int64_t>(flags));
    // Taken before the call below moves the undo position, as this is the index at which the new
    // record is looked for afterwards.
    const int item = doc->m_nUndoPosition;
    doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, parent, cvkeyops::AsWord(record),
                            static_cast<std::uint64_t>(m_nGrowKind), kCreateNewButton, 0);
    // The engine keeps the record; the new keyword came back in it.
    std::uint32_t made = 0;
    // The list may have grown less than expected, so the entry is checked for its range and its
    // kind before its pointer is read. Without a valid record the keyword stays 0 and the commit
    // counts as having made nothing.
    if (item < list.count && list.values[item] == CV_UNDO_ITEM)
        if (const CV_UNDO_DETAILS_T *r = cvkeyops::Details(reinterpret_cast<CV_UNDO_ITEM_T *>(list.keys[item])))
            made = r->partner;
    perTreenode *node = made ? CvDbu_GetTS(made) : nullptr;
    m_bGrowingButton = FALSE;
    if (grown && node)
        grown->m_nodeData = reinterpret_cast<LPARAM>(node);
    // Posted, not sent, so the scroll runs after the work of this message is done.
    if (m_tabs.m_pButtonArea)
        m_tabs.m_pButtonArea->PostMessage(WM_VSCROLL, SB_BOTTOM, 0);
    // OnPlaceNewButtonsHere moves this node later. A failed commit sets it to null, so an older
    // button isn't moved by mistake.
    m_pLastCreated = node;
    // With a node made, the group holds something and is closed; without one, it is dropped if it
    // stayed empty.
    if (node)
        CvDbE_UndoEntry(label.c_str(), &list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition, kButtonEntryCode,
                        kButtonEntryRedraw, 0, 0, grownTab->keyword, &doc->m_AdditionalUserNames);
    else
        CloseOrDropGroup(*doc, opener, label, grownTab->keyword, kButtonEntryCode, kButtonEntryRedraw);
    return node;
}

// Makes the node for a caption and ties it to the growing button, if that is still on show. Null
// isn't always a failure: a text that became a value of the current file has no node to return. A
// nonzero quiet value suppresses the message box, status line and beep for an empty name.
perTreenode *CTabView::CreateButtonTag(int, const char16_t *text, int quiet) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || (!m_bGrowingButton && !text))
        return nullptr;
    // Growth ends whatever the outcome, so each exit below leaves no button growing.
    m_bGrowingButton = FALSE;
    if (!text || !*text) {
        if (quiet)
            return nullptr;
        MessageBoxW(GetSafeHwnd(), cvtext::Help(kEmptyNameHelp).c_str(), cvtext::Label(kInputTitle).c_str(), MB_OK);
        ShowStatus(doc, kEmptyNameStatus);
        PlayDefaultBeep();
        if (doc->m_pTagTreeView && doc->m_pTagTreeView->GetSafeHwnd())
            doc->m_pTagTreeView->Invalidate(TRUE);
        return nullptr;
    }
    const std::u16string caption = text;
    // The tab's node: its TagSet item's, else its item's in the focus file's tree.
    LPARAM tabData = 0;
    HTREEITEM tabItem = nullptr;
    GetTabNode(doc, m_nGrowTab, &tabItem, nullptr, &tabData);
    perTreenode *tabNode = NodeOf(tabData);
    if (!tabNode) {
        ShowStatus(doc, kSummaryTabStatus);
        PlayDefaultBeep();
        return nullptr;
    }

    // Creation guidance whose branches are no TAP nodes makes the new item a collection.
    if (perTreenode *guidance = CvDbE_GetCreateGuidance(tabNode, 0, 0, tabNode->root, nullptr, nullptr)) {
        // The kind changes only when the guidance has branches and none of them is a TAP node;
        // without branches it stays. The change is made in the member, so the later steps that
        // read the growing kind see the collection too.
        CV_KWLIST_STRUCT_T branches{0, 0, 1, nullptr, nullptr};
        CvDbE_GetListOfNonModuleChildren(guidance->keyword, &branches);
        bool tapBranch = false;
        // At most the first 32 branches are looked at; a TAP branch beyond them doesn't count.
        for (int i = 0; i < branches.count && i < 32; ++i)
            if (const perTreenode *b = CvDbu_GetTS(static_cast<std::uint32_t>(branches.keys[i]));
                b && IsTapKind(b->node_type))
                tapBranch = true;
        if (branches.count > 0 && !tapBranch && IsTapKind(m_nGrowKind))
            m_nGrowKind = kGrowCollection;
        CvMarkup_FreeKwList(&branches);
    }

    // The parent: the nearest TAP node at or above the tab's node in the TagSet tree gives it.
    CTreeCtrl *tagSet = TagSetOf(*doc);
    // The climb is needed only when the tab's node is no TAP node itself. If no ancestor is one
    // either, the tab's node remains the giver.
    perTreenode *giver = tabNode;
    if (tagSet && tabNode->active_tree_item && !IsTapKind(tabNode->node_type)) {
        for (HTREEITEM up = tagSet->GetParentItem(tabNode->active_tree_item); up; up = tagSet->GetParentItem(up))
            if (perTreenode *n = NodeOf(static_cast<LPARAM>(tagSet->GetItemData(up))); n && IsTapKind(n->node_type)) {
                giver = n;
                break;
            }
    }
    perTreenode *parent = CvDbE_GetEffectiveParentTS(giver->keyword, nullptr, FirstOwner(*doc));
    // The slot index has meaning only while the growing tab is selected. With another tab in front
    // no button is touched, but the node is still made.
    CTagButton *slot = m_nGrowButton >= 0 && m_tabs.GetCurSel() == m_nGrowTab ? GetButton(m_nGrowButton) : nullptr;

    // Parents with a parameter type other than choice, or with the strings flag, hold values per
    // file. A choice parent goes on below and gets real nodes, unless it has that flag.
    if (parent &&
        ((parent->param_type != 0 && parent->param_type != kChoiceParam) || (parent->node_flags & CV_NF_DSTRINGS))) {
        // A value of the current file rather than a node.
        char *file = doc->GetCurrentFileName();
        if (file && *file) {
            const int entry = CvDbE_CreateDString(text, tabNode, &doc->m_MusicTagStrings.strings,
                                                  &doc->m_MusicTagStrings.support, file);
            if (slot && entry > 0) {
                slot->SetIconResource(kFileValueIcon);
                // Tags the entry number so that it can't be taken for a node: entry 5 is stored as
                // 5 * 8 + 1 = 41, and the set low bit tells it from an aligned pointer.
                // OnMakePermanentChoice relies on this difference.
                slot->m_nodeData = static_cast<LPARAM>(entry) * 8 + 1;
                slot->m_nPathLen = 0;
            }
        } else if (slot) {
            // Without a current file the button gets the tag alone, which reads as entry 0.
            slot->m_nodeData = 1;
        }
        // The file name is a copy owned by this method. CvMarkup_Free takes the address of a void
        // pointer, hence the extra variable.
        void *p = file;
        if (p)
            CvMarkup_Free(&p);
        return nullptr;
    }

    // Without an effective parent the item becomes a collection directly under the tab's node.
    // This local kind may then differ from the growing kind held in the member.
    const int kind = !parent ? kGrowCollection : m_nGrowKind;
    if (!parent)
        parent = tabNode;
    int status = 0;
    const std::uint32_t keyword = CreateTagForButton(doc, text, parent, tabNode, kind, &status, nullptr, TVI_LAST);
    // Whatever was grown, the next item starts as a button again.
    m_nNewKind = kGrowButton;
    perTreenode *node = keyword ? CvDbu_GetTS(keyword) : nullptr;
    if (!node)
        return nullptr;
    // For a TAP node shown in the TagSet tree, a tab or button tab records its own type as the
    // initial one; other types record the kind that was grown. The test below fills in the grown
    // kind for nodes that still have none.
    if (IsTapKind(node->node_type) && IsTapKind(m_nGrowKind) && node->active_tree_item)
        node->initial_node_type = static_cast<std::uint8_t>(
            node->node_type == CV_NT_TAB || node->node_type == CV_NT_BUTTONTAB ? node->node_type : m_nGrowKind);
    if (node->initial_node_type == 0)
        node->initial_node_type = static_cast<std::uint8_t>(m_nGrowKind);
    // Under a choice parameter the new node is one of the choices and is marked as such. For the
    // number types its code is the number typed: caption "12" gives code 12.
    if (parent->param_type == kChoiceParam) {
        if (IsNumberType(parent->data_type)) {
            const std::string number = cvplat::Utf16ToUtf8(caption);
            std::uint64_t value = 0;
            CvMarkup_ParseInteger(number.c_str(), &value, 0);
            node->code = static_cast<std::int32_t>(value);
            node->node_flags |= CV_NF_CHOICE_ITEM;
        } else if (parent->data_type == kTextType) {
            // The store names a value of a text choice by its text already.
            node->node_flags |= CV_NF_CHOICE_ITEM;
            // A text choice is shown as a plain button, whatever kind was being grown.
            node->node_type = CV_NT_BUTTON;
        }
    }
    if (slot) {
        slot->m_nodeData = reinterpret_cast<LPARAM>(node);
        if (tagSet) {
            perTreenode **path = nullptr;
            std::int32_t count = 0, capacity = 0, allocated = 0;
            // The path starts at the node's own item; a node that isn't in the TagSet tree uses
            // the tab's item instead. With neither, the button keeps the path it had.
            HTREEITEM from = node->active_tree_item ? node->active_tree_item : tabItem;
            if (from) {
                CvDb_MakePath(from, tagSet, node, &path, &count, &capacity, &allocated, 0);
                // The path is copied out first, so the array from CvDb_MakePath can be freed at
                // once, even when it turns out to be empty.
                std::vector<LPARAM> words;
                for (int i = 0; i < count && path; ++i)
                    words.push_back(reinterpret_cast<LPARAM>(path[i]));
                void *p = path;
                if (p)
                    CvMarkup_Free(&p);
                if (!words.empty()) {
                    // The button owns its path, so the old one is freed before the pointer is
                    // replaced. When the new path is empty both the old pointer and its length
                    // stay, and so still match.
                    void *old = slot->m_path;
                    if (old)
                        CvMarkup_Free(&old);
                    // One word more than needed is allocated, which leaves a zero behind the last
                    // node; the stored length doesn't count it.
                    slot->m_path = static_cast<LPARAM *>(CvMarkup_CallocN(words.size() + 1, sizeof(LPARAM), "mt4b"));
                    std::copy(words.begin(), words.end(), slot->m_path);
                    slot->m_nPathLen = static_cast<int>(words.size());
                }
            }
        }
    }
    // The node is added to the All Tags tree only when it has no item there yet, as a second call
    // would show it twice.
    CTreeCtrl *allTags = AllTagsOf(*doc);
    if (allTags && !node->all_tags_item)
        AddNodeToTagTree(allTags, node, &doc->m_AdditionalUserNames, 0, doc->GetInterfaceLanguage().c_str(), nullptr);
    // Tree items take the name with single ampersands, unlike the button. The parent is expanded
    // so that the new item can be seen.
    if (tagSet && node->active_tree_item) {
        tagSet->SetItemText(node->active_tree_item, caption.c_str());
        if (HTREEITEM up = tagSet->GetParentItem(node->active_tree_item))
            tagSet->Expand(up, TVE_EXPAND);
    }
    if (allTags && node->all_tags_item)
        allTags->SetItemText(node->all_tags_item, caption.c_str());
    if (allTags && tabNode->all_tags_item)
        allTags->Expand(tabNode->all_tags_item, TVE_EXPAND);
    // The local kind is tested, so an item turned into a collection for want of a parent isn't
    // remembered here.
    if (node->active_tree_item && (kind == CV_NT_BUTTON || kind == CV_NT_BUTTONTAB || kind == CV_NT_POINTER))
        doc->m_strLastCreatedCaption = caption;
    if (doc->m_pActiveTreeView && doc->m_pActiveTreeView->GetSafeHwnd())
        doc->m_pActiveTreeView->Invalidate(TRUE);
    if (doc->m_pTagTreeView && doc->m_pTagTreeView->GetSafeHwnd())
        doc->m_pTagTreeView->Invalidate(TRUE);
    return node;
}

// --- The tab being named ---------------------------------------------------------------------------------------

void CTabView::CreateNewTab(int afterTab, int where, BOOL inAttractor) {
    // Puts a real tab node into the tree under the caption typed so far and leaves it growing. On
    // success the undo group stays open on purpose: CommitNewButton adds the name and closes it,
    // and AbandonNewTab takes the marker away if it is still the last entry. A caller that wants
    // an empty name must clear the caption first.
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTreeCtrl *tagSet = doc ? TagSetOf(*doc) : nullptr;
    if (!tagSet || !tagSet->GetRootItem())
        return;
    std::u16string &grow = doc->m_strNewButtonCaption;
    CV_KWLIST_STRUCT_T &list = doc->m_UndoList.list;
    const std::u16string label = Labelled(kNewTabLabel, Undoubled(grow));
    CvDbE_Redoolet(label.c_str(), &list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);

    HTREEITEM afterItem = nullptr;
    LPARAM afterData = 0;
    // For a tab index without an item, such as -1, the item stays null and the new tab goes to the
    // end of the attractor.
    GetTabNode(doc, afterTab, &afterItem, nullptr, &afterData);
    HTREEITEM parentItem = nullptr;
    HTREEITEM insertAfter = TVI_LAST;
    if (inAttractor) {
        const std::uint32_t attractor = CvDbE_GetAttractorList(kTapAttractor)->keyword;
        // The tab is placed in a module the user owns, which need not be the attractor itself. The
        // visible equivalent of that module is what the tree shows, so that one must have an item
        // before a child can be inserted.
        const auto module =
            static_cast<std::uint32_t>(doc->EnsureOwnedModule(static_cast<int>(attractor), cvactive::TimeStamp(*doc)));
        perTreenode *parent = CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(module));
        if (parent && !parent->active_tree_item)
            CvDbE_PutTsInActiveTree(parent, tagSet->GetRootItem(), TVI_LAST, tagSet, AllTagsOf(*doc), 1, 1, 0,
                                    &doc->m_AdditionalUserNames, 0, nullptr, doc->GetInterfaceLanguage().c_str(), 0);
        parentItem = parent ? parent->active_tree_item : nullptr;
        // Beside the tab when it is the attractor's child, else at the attractor's end.
        if (parentItem && afterItem && tagSet->GetParentItem(afterItem) == parentItem) {
            if (where == 1) {
                insertAfter = afterItem;
            } else {
                // A tree control can insert after an item but not before it, so the place before B
                // is the place after its previous sibling A. The first child has no previous
                // sibling and needs TVI_FIRST.
                HTREEITEM before = tagSet->GetPrevSiblingItem(afterItem);
                insertAfter = before ? before : TVI_FIRST;
            }
        }
    } else {
        // A tab made inside another becomes the first child of that tab's item; the position
        // argument plays no part here.
        parentItem = afterItem;
        insertAfter = TVI_FIRST;
    }
    if (!parentItem) {
        // The last entry is passed as the opener, and CloseOrDropGroup checks that it really is
        // one. If something was recorded since the group was opened, the group is closed and its
        // entries are kept.
        CloseOrDropGroup(*doc, doc->m_nUndoPosition - 1, label, 0, kTabEntryCode, 0);
        return;
    }
    char user[65] = {};
    CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, 0, user, sizeof user);
    const std::string ui = doc->GetInterfaceLanguage();
    // The node is made without a name. It receives the undo list and position, so that its
    // creation can be recorded in the group opened above.
    HTREEITEM item = CvDb_MakeNewNode(tagSet, parentItem, 0, 0, nullptr, nullptr, CV_NT_TAB, CV_TREE_ACTIVE,
                                      AllTagsOf(*doc), tagSet, doc->m_bNonZeroSkill, insertAfter, ui.c_str(),
                                      &doc->m_AdditionalUserNames, &list, &doc->m_nUndoPosition, user, nullptr);
    perTreenode *node = item ? NodeOf(static_cast<LPARAM>(tagSet->GetItemData(item))) : nullptr;
    if (!node) {
        CloseOrDropGroup(*doc, doc->m_nUndoPosition - 1, label, 0, kTabEntryCode, 0);
        return;
    }
    // The name is typed into the tab, not into the tree.
    if (tagSet->GetEditItem() == item)
        tagSet->EndEditLabel(nullptr);
    if (CTreeCtrl *allTags = AllTagsOf(*doc); allTags && !node->all_tags_item)
        AddNodeToTagTree(allTags, node, &doc->m_AdditionalUserNames, 0, ui.c_str(), nullptr);
    // AbandonNewTab finds the unfinished tab through this item. The view can't be null here,
    // because the TagSet tree was taken from it.
    doc->m_pActiveTreeView->m_hNewestItem = item;
    tagSet->SetItemText(item, grow.c_str());
    // The growing state must be in place before the tabs are drawn again.
    m_nGrowKind = kGrowTab;
    m_bGrowingTab = TRUE;
    DrawTapInterface(item, 1, -1, doc, 1, 1, 0);
    int tab = -1;
    // Tab numbers may have shifted in the redraw, so the new tab is found by its node. If it isn't
    // there, the selection stays as it was.
    for (int t = m_tabs.GetItemCount() - 1; t >= 0 && tab < 0; --t) {
        LPARAM data = 0;
        GetTabNode(doc, t, nullptr, nullptr, &data);
        if (NodeOf(data) == node)
            tab = t;
    }
    if (tab >= 0) {
        m_tabs.SetCurSel(tab);
        m_nCurrentTab = tab;
        m_bTabTapped = FALSE;
        ValidateNewButton(0, 1, 0);
        m_tabs.Invalidate(TRUE);
    }
}

// Undoes what CreateNewTab did, in an order that matters: the undo marker, the growing state, the
// tree items, and the keyword last.
void CTabView::AbandonNewTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CV_KWLIST_STRUCT_T &list = doc->m_UndoList.list;
    // The marker is removed only when it is the last entry and the undo position is at the end of
    // the list. Entries recorded after it are left in place.
    if (doc->m_nUndoPosition == list.count && list.count > 0 && list.values[list.count - 1] == CV_UNDO_OPENER) {
        CvDbE_FreeUndoSwathe(list.count - 1, &list);
        // Read after the marker was freed, so this is the shortened count.
        doc->m_nUndoPosition = list.count;
    }
    CTreeCtrl *tagSet = TagSetOf(*doc);
    HTREEITEM named = doc->m_pActiveTreeView ? doc->m_pActiveTreeView->m_hNewestItem : nullptr;
    if (doc->m_pActiveTreeView)
        doc->m_pActiveTreeView->m_hNewestItem = nullptr;
    m_bGrowingTab = FALSE;
    m_bGrowingButton = FALSE;
    m_nGrowButton = -1;
    m_nGrowTab = -1;
    // The node must be fetched while its tree item still exists, since its All Tags item and its
    // keyword are needed further down.
    perTreenode *node = named && tagSet ? NodeOf(static_cast<LPARAM>(tagSet->GetItemData(named))) : nullptr;
    if (!node)
        return;
    const int current = m_tabs.GetCurSel();
    CvDbu_ClearSubTree(tagSet, named, CV_TREE_ACTIVE, 0, 1, AllTagsOf(*doc), nullptr);
    // A tab started from the summary tab passes -2. Otherwise the tab to the left is shown: from
    // tab 4 it is 3, and from tab 0 it stays 0.
    DrawTapInterface(nullptr, 1, m_bNewTabFromSummary ? -2 : std::max(current - 1, 0), doc, 1, 1, 1);
    m_bNewTabFromSummary = FALSE;
    if (CTreeCtrl *allTags = AllTagsOf(*doc); allTags && node->all_tags_item)
        CvDbu_ClearSubTree(allTags, node->all_tags_item, CV_TREE_ALL_TAGS, 0, 1, allTags, nullptr);
    // The keyword goes last, after the items that hold a pointer to its node are gone from both
    // trees.
    CvDbE_DestroyKeyword(node->keyword, 1, 0);
    if (doc->m_pActiveTreeView && doc->m_pActiveTreeView->GetSafeHwnd())
        doc->m_pActiveTreeView->Invalidate(TRUE);
}

// --- The clipboard ---------------------------------------------------------------------------------------------

int CTabView::ClassifyPastedText(std::u16string_view text) {
    // The result is a sum of bits: 1 for more than one line end, 2 for a tab character, 4 for an
    // overlong line, 8 for a line that yields a keyword, 0x10 for text beginning with an opening
    // angle bracket. PasteClipboardButtons chooses its way by them.
    int bits = 0;
    int lineEnds = 0;
    std::size_t lineStart = 0;
    // Judges the text from the last line start up to, but not including, the given end. Lines
    // shorter than two characters are not tried as keywords.
    auto line = [&](std::size_t end) {
        const std::u16string_view l = text.substr(lineStart, end - lineStart);
        if (l.size() > kLongestPastedLine)
            bits |= 4;
        if (l.size() >= 2) {
            // The keywordizer takes a pointer without a length, and a string view has no
            // terminator, so the first 64 units are copied into a string.
            const std::u16string first(l.substr(0, kKeywordizedChars));
            char keyword[kKeywordizedChars + 1] = {};
            CvMarkup_KeywordizeW(keyword, first.c_str(), kKeywordizedChars, 0, 0);
            if (keyword[0])
                bits |= 8;
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\t')
            bits |= 2;
        if (c == u'\r' || c == u'\n') {
            // Carriage return and line feed are counted separately, so "a\r\nb" has two line ends
            // and sets bit 1, while "a\nb" has one and doesn't. The empty stretch between the two
            // characters is too short to set a bit.
            ++lineEnds;
            line(i);
            lineStart = i + 1;
        }
    }
    // The last line has no line end of its own and must be judged here; for text without line ends
    // this is the only call.
    line(text.size());
    if (lineEnds > 1)
        bits |= 1;
    if (!text.empty() && text.front() == u'<')
        bits |= 0x10;
    return bits;
}

void CTabView::PasteClipboardButtons(int) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    LPARAM tabData = 0;
    GetTabNode(doc, m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1, nullptr, nullptr, &tabData);
    perTreenode *tabNode = NodeOf(tabData);
    if (!tabNode)
        return;
    perTreenode *parent = CvDbE_GetEffectiveParentTS(tabNode->keyword, nullptr, FirstOwner(*doc));
    std::u16string text;
    if (!parent || !cvgui::ClipboardPort::GetText(text))
        return;
    const int kind = ClassifyPastedText(text);
    // Short text without several lines starts one growing button that the user can still edit.
    // This holds even if it contains a tab character: "Blues\tJazz" has bit 2 set but neither 1
    // nor 4, so it isn't split.
    if (!(kind & 1) && !(kind & 4)) {
        if (StartNewButton(text, m_nNewKind) == 0)
            m_nSkipCommits = 1;
    } else if (kind & 0x10) {
        // The markup is read by the All Tags view and inserted under the effective parent; without
        // that view nothing is inserted.
        if (doc->m_pTagTreeView)
            doc->m_pTagTreeView->InsertXmlFragment(parent, text, 0);
    } else if (kind & 3) {
        // The time stamp is passed in two halves, the low 32 bits first. One overlong line with
        // neither a tab character nor a leading angle bracket has bit 4 but not 1 or 2, so it
        // reaches none of the branches.
        const std::uint64_t time = cvactive::TimeStamp(*doc);
        CvDbE_ProcessTabbedKeywordCreation(text.c_str(), kind, parent->keyword, static_cast<std::uint32_t>(time),
                                           static_cast<std::uint32_t>(time >> 32), 0,
                                           doc->GetInterfaceLanguage().c_str());
    }
    cvactive::RedrawAllTagsBranch(*doc, parent);
}

// --- Commands ----------------------------------------------------------------------------------------------------

namespace {

// What the four "create" commands do before they start an empty item: a tab being named is committed, or,
// with its name still empty, abandoned; a growing button is committed.
void EndGrowing(CTabView &tap, CCorvaneDoc &doc, bool clearSkips) {
    // The commit may be swallowed by the skip counter, in which case the item is still growing
    // afterwards. Setting the counter to 0 first rules that out; callers that don't ask for it
    // must test the flags again.
    if (tap.m_bGrowingTab) {
        if (doc.m_strNewButtonCaption.empty()) {
            tap.AbandonNewTab();
        } else {
            if (clearSkips)
                tap.m_nSkipCommits = 0;
            tap.CommitNewButton(0);
        }
    }
    if (tap.m_bGrowingButton) {
        if (clearSkips)
            tap.m_nSkipCommits = 0;
        tap.CommitNewButton(0);
    }
}

} // namespace

// The shared part of the create commands. TRUE means that an empty item is now growing; FALSE also
// covers the case where the previous item couldn't be ended.
BOOL CTabView::StartEmptyItem(int kind, bool clearSkips) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return FALSE;
    m_tabs.FocusCurrentTab();
    m_nNewKind = kind;
    EndGrowing(*this, *doc, clearSkips);
    // A swallowed commit leaves the old item growing, and a second one must not be started over
    // it, as both would use the same caption and slot index.
    if (m_bGrowingButton || m_bGrowingTab)
        return FALSE;
    std::u16string empty;
    if (StartNewButton(empty, m_nNewKind) != 0)
        return FALSE;
    // Lets the next commit call pass without effect, so that the new item isn't ended while its
    // caption is still empty.
    m_nSkipCommits = 1;
    return TRUE;
}

void CTabView::OnCreateButton() {
    if (StartEmptyItem(kGrowButton, false) && m_tabs.m_pButtonArea)
        m_tabs.m_pButtonArea->PostMessage(WM_VSCROLL, SB_BOTTOM, 0);
}

void CTabView::OnAddNewButton() {
    OnCreateButton();
}

void CTabView::OnCreateButtonTab() {
    // Cleared before the item starts, so that the caption of an earlier button isn't taken for
    // this one's.
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_strLastCreatedCaption.clear();
    // Asks for the skip counter to be cleared, so a button still growing is really committed
    // before the button tab starts.
    if (StartEmptyItem(kGrowButtonTab, true))
        LayoutButtons(-1, -1);
}

void CTabView::OnCreateCollection() {
    if (StartEmptyItem(kGrowCollection, false)) {
        m_bGrowingButton = TRUE;
        LayoutButtons(-1, -1);
    }
}

void CTabView::OnCreateTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    EndGrowing(*this, *doc, false);
    // With 2, the first commit call goes through and leaves 1, and the one after it is swallowed.
    m_nSkipCommits = 2;
    const std::uint32_t attractor = CvDbE_GetAttractorList(kTapAttractor)->keyword;
    const char *uri = attractor ? CvDbu_GetURI(attractor) : nullptr;
    // A new tab is allowed only when the TAP attractor belongs to one of the document's users; a
    // negative result means it belongs to none of them.
    if (!uri || CvMarkup_IsUserOwned(uri, &doc->m_AdditionalUserNames) < 0)
        return;
    const int focused = m_tabs.GetCurSel();
    m_tabs.FocusCurrentTab();
    doc->m_strNewButtonCaption.clear();
    CreateNewTab(focused, 1, TRUE);
}

void CTabView::OnNewTabInside() {
    if (CCorvaneDoc *doc = GetCorvaneDoc()) {
        doc->m_strNewButtonCaption.clear();
        // A tab number below 0 means that no menu tab is set, and the selected tab is used. The
        // last argument puts the new tab inside that tab's item instead of into the attractor.
        CreateNewTab(m_nMenuTab >= 0 ? m_nMenuTab : m_tabs.GetCurSel(), 2, FALSE);
    }
}

void CTabView::OnNewTabBefore() {
    if (CCorvaneDoc *doc = GetCorvaneDoc()) {
        doc->m_strNewButtonCaption.clear();
        CreateNewTab(m_nMenuTab >= 0 ? m_nMenuTab : m_tabs.GetCurSel(), 0, TRUE);
    }
}

void CTabView::OnNewTabAfter() {
    if (CCorvaneDoc *doc = GetCorvaneDoc()) {
        doc->m_strNewButtonCaption.clear();
        CreateNewTab(m_nMenuTab >= 0 ? m_nMenuTab : m_tabs.GetCurSel(), 1, TRUE);
    }
}

void CTabView::OnChangeToButtonTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTagButton *button = GetButton(m_nFocusButton);
    perTreenode *node = button ? NodeOf(button->m_nodeData) : nullptr;
    if (!doc || !node)
        return;
    doc->ChangeTagType(node, CV_NT_BUTTONTAB, 0);
    // A button that is already pressed should show its tab at once, so the tab is made here if the
    // node has none yet. For a button that isn't pressed only the type changes.
    if (button->SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED && TabOfNode(reinterpret_cast<LPARAM>(node)) < 0) {
        const int tab = FindOrInsertTabForNode(node);
        if (tab >= 0) {
            m_tabs.SetCurSel(tab);
            m_nCurrentTab = tab;
            RefreshPane(0, 1, FALSE);
        }
    }
}

void CTabView::OnPlaceNewButtonsHere() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTagButton *button = GetButton(m_nFocusButton);
    perTreenode *node = button ? NodeOf(button->m_nodeData) : nullptr;
    CTreeCtrl *tagSet = doc ? TagSetOf(*doc) : nullptr;
    if (!node || !tagSet)
        return;
    // There must be a last created button, and it can't be placed next to itself. If the
    // conditions fail, the pane is still refreshed.
    if (node->active_tree_item && m_pLastCreated && m_pLastCreated != node) {
        const std::uint64_t time = cvactive::TimeStamp(*doc);
        CCorvaneDoc::CvDropFields &drop = doc->m_Drop;
        drop.nDropKind = 1;
        drop.pDropTree = tagSet;
        drop.hDropItem = tagSet->GetRootItem();
        // The drop is described as if the user had made it by hand: into the parent of the
        // highlighted button, with that button as the previous sibling, so the moved one lands
        // right behind it.
        drop.pTargetNode = CvDbu_GetTS(CvDbu_GetParentKW(node->keyword));
        drop.nTargetKeyword = CvDbu_GetParentKW(node->keyword);
        drop.nDropPosition = static_cast<std::uint32_t>(CvDbE_GetDropPosition(node->keyword));
        drop.nPrevSiblingKeyword = node->keyword;
        perTreenode *placed = nullptr;
        // The two calls belong together and run in this order, on the same drop fields and with
        // the same time stamp.
        doc->ProcessDrop(m_pLastCreated, &placed, 0, time, 3);
        doc->ProcessDrop(m_pLastCreated, &placed, 0, time, 4);
    }
    RefreshPane(0, 1, FALSE);
}

namespace {

// The qualifier the user chooses for the node; false when none was chosen.
bool AskQualifier(CAssignQualifierDlg &dialog, CCorvaneDoc *doc, perTreenode *node) {
    // The dialog belongs to the caller, which reads the chosen qualifier, node and mode from it
    // after this returns true. Closing it with OK but without a qualifier counts as no choice.
    dialog.m_pDoc = doc;
    dialog.m_pNode = node;
    return dialog.DoModal() == IDOK && dialog.m_pQualifier;
}

} // namespace

void CTabView::OnAssignTagQualifier() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTagButton *button = GetButton(m_nFocusButton);
    perTreenode *node = button ? NodeOf(button->m_nodeData) : nullptr;
    if (!doc || !node)
        return;
    CAssignQualifierDlg dialog;
    if (!AskQualifier(dialog, doc, node))
        return;
    // The node is taken from the dialog and not from the button, as the dialog holds the choice
    // that was confirmed.
    const int changed = doc->MakeQualifierLink(dialog.m_pNode, dialog.m_pQualifier, dialog.m_nMode);
    // The mark is set only on a qualifier that is present in the TagSet tree.
    if (dialog.m_pQualifier->active_tree_item)
        dialog.m_pQualifier->node_flags |= kQualifierRoot;
    cvactive::RedrawAllTagsBranch(*doc, node);
    if (changed) {
        if (doc->m_pActiveTreeView && doc->m_pActiveTreeView->GetSafeHwnd())
            doc->m_pActiveTreeView->Invalidate(TRUE);
        m_tabs.SetCurSel(m_nCurrentTab);
        RefreshPane(0, 1, FALSE);
    }
    m_tabs.Invalidate(TRUE);
}

void CTabView::OnAssignTabQualifier() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    LPARAM data = 0;
    HTREEITEM item = nullptr;
    GetTabNode(doc, m_nMenuTab, &item, nullptr, &data);
    perTreenode *node = NodeOf(data);
    if (!doc || !node)
        return;
    CAssignQualifierDlg dialog;
    if (!AskQualifier(dialog, doc, node))
        return;
    // Works on the tab whose menu was opened, which need not be the selected one. The tabs are
    // drawn again only if a link was really changed and the tab has an item.
    if (doc->MakeQualifierLink(dialog.m_pNode, dialog.m_pQualifier, dialog.m_nMode) && item)
        DrawTapInterface(item, 1, -1, doc, 1, 1, 0);
    cvactive::RedrawAllTagsBranch(*doc, node);
    m_tabs.Invalidate(TRUE);
}

void CTabView::OnMakePermanentChoice() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTagButton *button = GetButton(m_nFocusButton);
    CTreeCtrl *allTags = doc ? AllTagsOf(*doc) : nullptr;
    // Only a tagged value (a parameter value) becomes a choice.
    if (!button || !button->m_nodeData || NodeOf(button->m_nodeData) || !allTags)
        return;
    // By now the button's data is known to be nonzero and not a node, which leaves the tagged form
    // CreateButtonTag stores, for example 41 for entry 5.
    CV_KWLIST_STRUCT_T &list = doc->m_UndoList.list;
    const std::u16string label = Labelled(kPermanentLabel, doc->m_strNewButtonCaption);
    const int opener = CvDbE_Redoolet(label.c_str(), &list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition) == 0
                           ? doc->m_nUndoPosition - 1
                           : -1;
    const std::u16string caption = Undoubled(button->GetWindowText());
    LPARAM tabData = 0;
    GetTabNode(doc, m_tabs.GetCurSel(), nullptr, nullptr, &tabData);
    perTreenode *tabNode = NodeOf(tabData);
    if (!tabNode || !tabNode->all_tags_item) {
        // The undo group is already open at this point, so leaving without this call would let a
        // lone marker stay in the list.
        CloseOrDropGroup(*doc, opener, label, 0, 0, 0);
        return;
    }
    // The name is passed on in escaped form, so that an ampersand in the caption isn't read as
    // markup. If no escaped text comes back, the plain caption is used.
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringW(&escaped, caption.c_str(), 0, 0, "mpc1");
    std::u16string name = escaped ? cvplat::Utf8ToUtf16(escaped) : caption;
    // The name holds its own copy of the text, so the escaped buffer can be freed before the node
    // is made.
    void *p = escaped;
    if (p)
        CvMarkup_Free(&p);
    char user[65] = {};
    CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, 0, user, sizeof user);
    const std::string ui = doc->GetInterfaceLanguage();
    // The choice becomes a button at the end of the tab's branch in the All Tags tree, and its
    // creation goes into the open undo group.
    HTREEITEM item =
        CvDb_MakeNewNode(allTags, tabNode->all_tags_item, 0, 0, name.data(), nullptr, CV_NT_BUTTON, CV_TREE_ALL_TAGS,
                         allTags, TagSetOf(*doc), doc->m_bNonZeroSkill, TVI_LAST, ui.c_str(),
                         &doc->m_AdditionalUserNames, &list, &doc->m_nUndoPosition, user, nullptr);
    perTreenode *made = item ? NodeOf(static_cast<LPARAM>(allTags->GetItemData(item))) : nullptr;
    // Comes before the test of the result, so the group is settled in both cases: closed when
    // something was recorded, dropped when it is still empty.
    CloseOrDropGroup(*doc, opener, label, tabNode->keyword, kButtonEntryCode, kButtonEntryRedraw);
    if (!made)
        return;
    cvactive::RedrawAllTagsBranch(*doc, tabNode);
    doc->BumpChangeCounter();
    // The tab's node is put through the TagSet tree again so that the new child can get its item
    // there. It may still have none, hence the test before it is selected.
    if (CTreeCtrl *tagSet = TagSetOf(*doc); tagSet && tabNode->active_tree_item) {
        CvDbE_PutTsInActiveTree(tabNode, tagSet->GetRootItem(), TVI_LAST, tagSet, allTags, 1, 1, 0,
                                &doc->m_AdditionalUserNames, 0, nullptr, ui.c_str(), 0);
        if (made->active_tree_item)
            tagSet->SelectItem(made->active_tree_item);
    }
    RefreshPane(0, 1, FALSE);
    DrawTapInterface(tabNode->active_tree_item, 1, -1, doc, 1, 1, 0);
}

void CTabView::OnPasteIntoButton() {
    PasteClipboardButtons(1);
}

void CTabView::OnPasteButtonTree() {
    PasteClipboardButtons(2);
}

void CTabView::OnPasteButtonBunch() {
    PasteClipboardButtons(3);
}

// The source tells where the paste command came from, and so where the target is found; the choice
// is an index into the options ProcessDrop lists. Cutting, copying and the target are turned into
// the same drop fields that dragging uses, and ProcessDrop does the work.
void CTabView::PasteIntoTab(int source, int choice) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    auto &drop = doc->m_Drop;
    CTreeCtrl *tagSet = TagSetOf(*doc);
    perTreenode *target = nullptr;
    // A button that is pasted into becomes a container first.
    perTreenode *raised = nullptr;
    switch (source) {
    case kPasteOntoMenuTab: {
        LPARAM data = 0;
        GetTabNode(doc, m_nMenuTab, nullptr, nullptr, &data);
        target = NodeOf(data);
        break;
    }
    case kPasteOntoMenuButton: {
        HTREEITEM selectedItem = nullptr;
        // A button can be pasted into only while the selected tab has an item in the tree.
        GetTabNode(doc, m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1, &selectedItem, nullptr, nullptr);
        if (!selectedItem)
            return;
        const CTagButton *button = GetButton(m_nMenuButton);
        target = button ? NodeOf(button->m_nodeData) : nullptr;
        // The change of kind is only noted here, because it must wait until the options have been
        // listed and the choice is known to be valid.
        if (target && !IsTabMaking(target))
            raised = target;
        break;
    }
    case CV_TREE_ALL_TAGS:
    case CV_TREE_ACTIVE:
        // For the two trees the target must already be in the drop fields when this is called.
        target = drop.pTargetNode;
        break;
    default:
        break;
    }
    CV_KWLIST_STRUCT_T &clipboard = doc->m_ClipboardNodes.list;
    if (clipboard.count == 0)
        return;
    // A copy is needed because the drop may empty the clipboard list; it is used again at the end
    // to refill it.
    const std::vector<uintptr_t> entries(clipboard.keys, clipboard.keys + clipboard.count);
    doc->m_DraggedItems.Clear();
    for (const uintptr_t entry : entries)
        CvMarkup_ModifyKwList(&doc->m_DraggedItems.items, entry, 1, CV_KW_APPEND, "tpmd");
    // A cut moves, once; anything else copies.
    const bool cut = doc->m_nClipboardMode == 2;
    doc->m_nCopyMode = cut ? 2 : 1;
    // For the tab and button menus the drop's kind and tree are set here. For the trees they stay
    // as the caller left them.
    if (source == kPasteOntoMenuTab || source == kPasteOntoMenuButton) {
        const bool onButton = source == kPasteOntoMenuButton;
        doc->m_nDragKind = 0;
        drop.nDropKind = onButton ? 1 : 0;
        drop.pDropTree = onButton ? tagSet : nullptr;
        drop.hDropItem = onButton && tagSet ? tagSet->GetRootItem() : nullptr;
    }
    drop.pTargetNode = target;
    drop.nTargetKeyword = target ? target->keyword : 0;
    // Clears the place left by an earlier drop, so that old siblings don't decide where this paste
    // goes.
    drop.nDropPosition = drop.nPrevSiblingKeyword = drop.nNextSiblingKeyword = 0;
    // The options as the menu listed them, before the button changes its kind.
    doc->ProcessDrop(nullptr, nullptr, doc->m_nCopyMode, 0, 1);
    // Set after the options were listed, since the index refers to that new list.
    drop.nChosenOption = choice;
    doc->m_nDropTime = cvactive::TimeStamp(*doc);
    // The button is raised only for a valid choice: with 3 candidates that is 0 to 2. Any other
    // number leaves its kind as it was.
    if (raised && choice >= 0 && choice < doc->m_DropCandidates.count) {
        // A TAP node becomes a button tab and anything else a collection. The current and the
        // initial type are changed together, and this must happen before the drop, which needs a
        // container to put the nodes into.
        const int kind = IsTapKind(raised->node_type) ? static_cast<int>(CV_NT_BUTTONTAB) : kGrowCollection;
        raised->node_type = raised->initial_node_type = static_cast<std::uint8_t>(kind);
        if (tagSet && raised->active_tree_item)
            tagSet->SetItemImage(raised->active_tree_item, CV_NT_BUTTONTAB, CV_NT_BUTTONTAB);
    }
    perTreenode *placed = nullptr;
    doc->ProcessDrop(nullptr, &placed, doc->m_nCopyMode, doc->m_nDropTime, 4);
    if (cut) {
        // The cut nodes stay on the clipboard: further pastes copy them.
        doc->m_nClipboardMode = 0;
        // The list is refilled from the copy only if the drop emptied it, as otherwise the entries
        // would stand there twice.
        if (clipboard.count == 0)
            for (const uintptr_t entry : entries)
                CvMarkup_ModifyKwList(&clipboard, entry, 0, CV_KW_APPEND, "tagc");
    }
}
