// The TAP view's typed characters and key releases. While nothing grows, typing searches the current tab's
// captions (type-ahead); once the typed text names no button a new button grows with it, and on the summary
// tab a new tab is named instead. While an item grows, the characters edit its caption. GUI thread only.
#include "tagging/tabview.h"

#include "controls/scroll_wnd.h"
#include "controls/tag_button.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/sound.h"
#include "cvstore/keywords_from_text.h"
#include "cvstore/node_adornment.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/whack_state.h"
#include "document/catalogue_text.h"
#include "pictures/thumbs_list_ctrl.h"
#include "tagging/tabview_internal.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_tabs.h"

#include <QString>

using namespace cvtap;

namespace {

// The characters that can start a caption.
constexpr UINT kFirstTyped = 32, kLastTyped = 125;
enum : UINT {
    kBackspace = 8,
    kTabKey = 9,
    kLineFeed = 10,
    kEnter = 13,
    kEscape = 27,
    kCtrlBackslash = 28,
    kSlash = 47,
};
// Virtual keys of the key releases.
enum : UINT { kVkShift = 16, kVkControl = 17, kVkAlt = 18, kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40 };
// A press from the keyboard rather than the mouse.
constexpr LPARAM kKeyboardPress = 0x100;
// The tag bag's kinds of match buttons, and the one ShowMatchingTags places.
constexpr int kFirstMatchKind = 738, kLastMatchKind = 740, kMatchKind = 739;
// The path length ShowMatchingTags asks for; its buffer has one element more, zeroed beforehand,
// so the text stays terminated.
constexpr int kTooltipPathChars = 128;
// Node types that Ctrl+backslash turns into a buttontab: the TAP kinds that make no tab.
bool BecomesButtonTab(int type) {
    return type == CV_NT_BUTTON || type == CV_NT_BYPASSED_BUTTON || type == CV_NT_BYPASSED_BUTTONTAB ||
           type == CV_NT_BYPASSED_TAB || type == CV_NT_TABLIKE;
}

// Goes through QString so that letters beyond ASCII are lowered too. MatchTypedText lowers both
// sides of its comparison with it.
std::u16string Lower(const std::u16string &text) {
    return QString::fromStdU16String(text).toLower().toStdU16String();
}

// Takes the last character off a caption, or the doubled ampersand that shows as one.
void DropLastCharacter(std::u16string &text) {
    if (text.empty())
        return;
    // With "R&&", one Backspace takes off both ampersands and leaves "R", since the user saw a
    // single character. With "R&" just the one goes.
    const bool ampersand = text.back() == u'&';
    text.pop_back();
    if (ampersand && !text.empty() && text.back() == u'&')
        text.pop_back();
}

} // namespace

namespace cvtap {

void PlayBeep() {
    Beep(kBeepFrequency, kBeepMilliseconds);
}

// SND_ASYNC returns before the sound has ended, so typing is not held up by it.
void PlayDefaultBeep() {
    PlaySoundW(u"DefaultBeep", nullptr, SND_ALIAS | SND_ASYNC);
}

void ShowStatus(CCorvaneDoc *doc, const char *key) {
    if (doc)
        doc->SetStatusText(cvtext::Label(key).c_str());
}

// The slash counts as a delimiter whatever the document's export options choose; a null or empty
// delimiter leaves just the slash. The cast to unsigned char keeps a delimiter byte above 127 from
// turning negative and then into a huge UINT that no character equals.
bool IsPathDelimiter(const CCorvaneDoc &doc, UINT nChar) {
    const char *delimiter = CvDb_GetPathDelimiter(static_cast<std::uint32_t>(doc.m_nCompatibilityExportOptions));
    return nChar == kSlash || (delimiter && delimiter[0] && nChar == static_cast<unsigned char>(delimiter[0]));
}

} // namespace cvtap

void CTabView::OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Ctrl+A arrives as character 1. It is consumed here even when there is no thumbnail list, so
    // it never reaches the caption code.
    if (nChar == 1 && (GetKeyState(VK_LCONTROL) < 0 || GetKeyState(VK_RCONTROL) < 0)) {
        if (doc && doc->m_pThumbsList)
            doc->m_pThumbsList->SelectAll(1, 1, 0);
        return;
    }
    ValidateNewButton(nChar, nRepCnt, nFlags);
}

// Handles one character in one of two states: an item grows and the character edits or ends it, or
// nothing grows and the character extends the search text. Character 0 is no key press;
// ShowNamedTabText passes it to have the tab's label redrawn from the growing text.
void CTabView::ValidateNewButton(UINT nChar, UINT nRepCnt, UINT nFlags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    const int tab = m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1;
    if (nChar == 0) {
        // Shows the growing-item text on the tab being named.
        if (!m_bGrowingTab || tab < 0)
            return;
        // TCITEMW takes a writable pointer, so the label is set from a local copy that lives until
        // SetItem has returned.
        std::u16string name = doc->m_strNewButtonCaption;
        TCITEMW item;
        item.mask = TCIF_TEXT;
        item.pszText = name.data();
        m_tabs.SetItem(tab, &item);
        return;
    }
    // The code below uses the button area without testing it again, both for measuring and for
    // scrolling.
    if (!m_tabs.m_pButtonArea)
        return;
    // A typed character ends the grace of the action before it.
    m_nSkipCommits = 0;
    // A reference, so edits go straight into the document's string, which ShowNamedTabText reads
    // back.
    std::u16string &grow = doc->m_strNewButtonCaption;

    if (m_bGrowingButton || m_bGrowingTab) {
        switch (nChar) {
        case kEscape:
            if (m_bGrowingButton) {
                AbandonNewButton(FALSE);
            } else {
                AbandonNewTab();
                m_bGrowingTab = FALSE;
                if (doc->m_pTagBagView)
                    doc->m_pTagBagView->PopulateButtons(0, 0);
            }
            return;
        case kEnter:
        case kLineFeed:
        case kTabKey: {
            // For a tab, Enter, line feed and Tab all do the same: commit the name, with no button
            // to focus or open afterwards.
            if (m_bGrowingTab) {
                CommitNewButton(0);
                return;
            }
            // The kind has to change before the commit, which creates the node. A kind other than
            // the plain button is kept.
            if (nChar == kTabKey && m_nGrowKind == kGrowButton)
                m_nGrowKind = kGrowButtonTab;
            // Read before the commit, so that the focus step below does not depend on what the
            // commit leaves in m_nGrowButton.
            const int slot = m_nGrowButton;
            perTreenode *made = CommitNewButton(0);
            // Line feed commits and stops: the focus stays where it is and m_bJustAccepted is not
            // set.
            if (!made || nChar == kLineFeed)
                return;
            m_bJustAccepted = TRUE;
            int shown = slot;
            if (shown < 0)
                for (int i = 0; i < m_nButtonCount && shown < 0; ++i)
                    if (const CTagButton *b = GetButton(i); b && b->m_bInUse && NodeOf(b->m_nodeData) == made)
                        shown = i;
            if (shown >= 0) {
                m_nFocusButton = shown;
                if (CTagButton *b = GetButton(shown))
                    b->FocusWithMatch();
            }
            if (nChar != kTabKey)
                return;
            // Tab opens the new buttontab at once.
            HTREEITEM tabItem = nullptr;
            GetTabNode(doc, tab, &tabItem, nullptr, nullptr);
            // The new buttontab gets its tab now, so that the press can open it.
            if (TabOfNode(reinterpret_cast<LPARAM>(made)) < 0)
                FindOrInsertTabForNode(made);
            // When the current tab has a tree item, the button focused above is pressed.
            // Otherwise, or when no button has the focus, the search for the new node covers the
            // whole pool, not just the first m_nButtonCount slots.
            int press = tabItem ? m_nFocusButton : -1;
            for (int i = 0; press < 0 && i < kPoolSize; ++i)
                if (const CTagButton *b = GetButton(i); b && NodeOf(b->m_nodeData) == made)
                    press = i;
            if (press >= 0)
                OnButtonPressed(static_cast<WPARAM>(press), 0);
            return;
        }
        default:
            break;
        }
        // The delimiter is refused before it reaches the caption; the item goes on growing with
        // its text unchanged.
        if (IsPathDelimiter(*doc, nChar)) {
            PlayBeep();
            ShowStatus(doc, kInvalidInName);
            return;
        }
        if (nChar == kBackspace) {
            if (m_bGrowingTab) {
                // A tab name may be emptied and still be in the making: from "A", the first
                // Backspace leaves an empty name and the second abandons the tab. A button with
                // the caption "A" is abandoned by the first.
                if (grow.empty()) {
                    AbandonNewTab();
                    return;
                }
                DropLastCharacter(grow);
                ShowNamedTabText();
                return;
            }
            if (grow.size() <= 1) {
                AbandonNewButton(FALSE);
                return;
            }
            DropLastCharacter(grow);
            // The search text follows the shortened caption, so that type-ahead can carry on from
            // it if an existing button matches.
            m_strTyped = grow;
            if (MatchTypedText(m_strTyped)) {
                // The shortened text names an existing button, which is highlighted instead.
                AbandonNewButton(TRUE);
                return;
            }
            if (CTagButton *b = GetButton(m_nGrowButton))
                b->SetCaption(grow.c_str());
            ShowMatchingTags(grow);
            return;
        }
        // Every other character is kept as typed; an ampersand twice, so that the caption shows one.
        grow += static_cast<char16_t>(nChar);
        if (nChar == u'&')
            grow += u'&';
        if (m_bGrowingTab) {
            ShowNamedTabText();
            return;
        }
        if (CTagButton *b = GetButton(m_nGrowButton)) {
            b->SetCaption(grow.c_str());
            RECT rect{}, area{};
            b->GetWindowRect(&rect);
            m_tabs.m_pButtonArea->GetWindowRect(&area);
            // Both rectangles are in screen coordinates, so their right edges compare directly.
            // The buttons are laid out again just when the grown one sticks out of the area, and
            // the posted scroll runs after this character is done.
            if (rect.right > area.right) {
                LayoutButtons(-1, 0);
                m_tabs.m_pButtonArea->PostMessage(WM_VSCROLL, SB_BOTTOM, 0);
            }
        }
        Invalidate(TRUE);
        ShowMatchingTags(grow);
        return;
    }

    // Nothing grows.
    if (nChar == kCtrlBackslash) {
        perTreenode *last = m_pLastCreated;
        if (!last || !BecomesButtonTab(last->node_type))
            return;
        last->node_type = CV_NT_BUTTONTAB;
        // Both type fields change together; OnKeyUp judges a tab by its initial_node_type, not by
        // node_type.
        last->initial_node_type = CV_NT_BUTTONTAB;
        if (doc->m_pTagPropView)
            doc->m_pTagPropView->m_pageMain.RefreshNodeDisplay(last, 1, 1);
        // A nonzero state is one of the two conditions for OnKeyUp to move to another tab when
        // Ctrl is released; the other is m_bTabTapped.
        m_nCtrlState = 2;
        // The refresh lays the tab out again: the grown button is found by its node.
        CTagButton *grown = GetButton(m_nGrowButton);
        for (int i = 0; (!grown || NodeOf(grown->m_nodeData) != last) && i < m_nButtonCount; ++i)
            if (CTagButton *b = GetButton(i); b && b->m_bInUse && NodeOf(b->m_nodeData) == last)
                grown = b, m_nGrowButton = i;
        // Without a button for the node the new type stays, but nothing is focused or opened.
        if (!grown || NodeOf(grown->m_nodeData) != last)
            return;
        m_nFocusButton = m_nGrowButton;
        grown->FocusWithMatch();
        HTREEITEM tabItem = nullptr;
        GetTabNode(doc, tab, &tabItem, nullptr, nullptr);
        if (tabItem) {
            if (TabOfNode(reinterpret_cast<LPARAM>(last)) < 0)
                FindOrInsertTabForNode(last);
            OnButtonPressed(static_cast<WPARAM>(m_nFocusButton), 0);
        }
        return;
    }
    // Drops a buttontab kind left by an earlier Tab key, so that the next button starts as a plain
    // one.
    m_nGrowKind = m_nNewKind = kGrowButton;
    if (nChar == kEnter || nChar == kLineFeed) {
        // Enter and line feed press the focused button. Without one, Enter goes to the base class,
        // while line feed falls through to the keys that cannot start a caption.
        if (m_nFocusButton >= 0 && GetButton(m_nFocusButton) && GetButton(m_nFocusButton)->m_bInUse) {
            OnButtonPressed(static_cast<WPARAM>(m_nFocusButton), kKeyboardPress);
            return;
        }
        if (nChar == kEnter) {
            CHelpFormView::OnPaneChar(nChar, nRepCnt, nFlags);
            return;
        }
    }
    if (nChar == kBackspace || nChar == kTabKey || nChar == kLineFeed || nChar == kEscape || nChar == kSlash) {
        // With nothing typed these keys beep and go on to the base class. With text typed, Escape
        // drops the search and Backspace shortens it, while Tab, line feed and slash are refused
        // and leave the text alone.
        if (m_strTyped.empty() && grow.empty()) {
            if (nChar == kEscape)
                RefreshPane(0, 1, FALSE);
            PlayBeep();
            ShowStatus(doc, kInvalidAtStart);
            CHelpFormView::OnPaneChar(nChar, nRepCnt, nFlags);
        } else if (nChar == kEscape) {
            m_strTyped.clear();
            Invalidate(TRUE);
        } else if (nChar == kBackspace && !m_strTyped.empty()) {
            DropLastCharacter(m_strTyped);
            // The emptied search leaves m_nFocusButton as it is, so Enter still presses that
            // button; it is just repainted.
            if (m_strTyped.empty()) {
                if (CTagButton *b = GetButton(m_nFocusButton))
                    b->Invalidate(TRUE);
            } else if (MatchTypedText(m_strTyped) && m_strTyped.size() >= kMatchingTagsFrom) {
                // The match is tried before the length is tested, because it also moves the focus:
                // with the tests swapped, short text would highlight nothing.
                ShowMatchingTags(m_strTyped);
            }
        } else {
            PlayDefaultBeep();
            ShowStatus(doc, kInvalidAtStart);
        }
        return;
    }
    // The range applies to a first or searching character. Once an item grows there is no such
    // test, so "é" (233) goes to the base class here but is accepted after the "A" of a growing
    // caption.
    if (nChar < kFirstTyped || nChar > kLastTyped) {
        CHelpFormView::OnPaneChar(nChar, nRepCnt, nFlags);
        return;
    }
    // A slash has been dealt with above, so this catches the document's own delimiter when it is
    // another character.
    if (IsPathDelimiter(*doc, nChar)) {
        PlayBeep();
        ShowStatus(doc, kInvalidInName);
        CHelpFormView::OnPaneChar(nChar, nRepCnt, nFlags);
        return;
    }
    m_strTyped += static_cast<char16_t>(nChar);
    // With buttons "Report" and "Resort" in that order, "R" and "Re" focus Report and "Res"
    // focuses Resort. "Rest" fits neither, so a new button starts with all four characters as its
    // caption.
    if (MatchTypedText(m_strTyped)) {
        if (m_strTyped.size() >= kMatchingTagsFrom)
            ShowMatchingTags(m_strTyped);
        return;
    }
    // StartNewButton can shorten m_strTyped, so the length is taken first and compared afterwards.
    const std::size_t typed = m_strTyped.size();
    if (StartNewButton(m_strTyped, m_nNewKind) != 0) {
        // A refusal that cut the text has told the user why already.
        if (m_strTyped.size() == typed) {
            ShowStatus(doc, kCannotCreate);
            PlayDefaultBeep();
            // Takes back just the refused character, so that the next key extends the text as it
            // was before.
            m_strTyped.pop_back();
        }
        return;
    }
    // Has to be set this late, since each typed character clears it near the top of this method.
    m_nSkipCommits = 1;
    m_tabs.m_pButtonArea->PostMessage(WM_VSCROLL, SB_BOTTOM, 0);
}

// Puts the growing name in the three places that show it: the newest item of the active tree, its
// counterpart in the tree of all tags, and the tab itself. Without a newest item just the tab is
// updated.
void CTabView::ShowNamedTabText() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    const std::u16string &text = doc->m_strNewButtonCaption;
    CActiveTreeView *tagSet = doc->m_pActiveTreeView;
    HTREEITEM named = tagSet ? tagSet->m_hNewestItem : nullptr;
    if (named) {
        tagSet->m_TreeCtrl.SetItemText(named, text.c_str());
        perTreenode *node = NodeOf(static_cast<LPARAM>(tagSet->m_TreeCtrl.GetItemData(named)));
        if (node && node->all_tags_item && doc->m_pTagTreeView)
            doc->m_pTagTreeView->m_tree.SetItemText(node->all_tags_item, text.c_str());
    }
    ValidateNewButton(0, 1, 0);
}

// Focuses the first button in use whose caption starts with the text, ignoring case. With
// automatic completion off it finds nothing, so in ValidateNewButton the first valid character
// already starts a new button.
BOOL CTabView::MatchTypedText(const std::u16string &text) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !doc->m_bAutoTextComplete || text.empty())
        return FALSE;
    const std::u16string typed = Lower(text);
    for (int i = 0; i < m_nButtonCount; ++i) {
        CTagButton *b = GetButton(i);
        // The growing button must be skipped: after a Backspace it still shows "Rep" while "Re" is
        // searched, and would match itself.
        if (!b || !b->m_bInUse || b->m_nodeData == 0 || (m_bGrowingButton && i == m_nGrowButton))
            continue;
        if (!Lower(b->GetWindowText()).starts_with(typed))
            continue;
        if (CTagButton *before = GetButton(m_nFocusButton); before && m_nFocusButton != i)
            before->Invalidate(TRUE);
        m_nFocusButton = i;
        b->FocusWithMatch();
        m_nSkipCommits = 1;
        return TRUE;
    }
    return FALSE;
}

// Fills the tag bag with nodes below the current tab that match the text. Without an index it
// replaces the earlier matches and lays the bag out; with one it adds the matches to a fill under
// way and hands the index back, leaving hiding and layout to the caller. Indexes are one-based
// here: index 4 means slot 3.
void CTabView::ShowMatchingTags(const std::u16string &text, int *index, int *lastShown) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTagBagView *bag = doc ? doc->m_pTagBagView : nullptr;
    if (!bag)
        return;
    // Within a fill the matches start at its running index; otherwise after the bag's last button of
    // another kind, in place of the matches shown before.
    int start = 0;
    if (index) {
        start = std::max(*index - 1, 0);
    } else {
        // With a fill end of 6 the walk starts at slot 5. If slots 3 and 4 hold earlier matches
        // and slot 2 a button of another kind, it stops with start at 3. Slots not in use are
        // passed over too.
        start = bag->m_nFillEnd - 1;
        while (start > 0) {
            const CTagButton *b = bag->GetButton(start - 1);
            if (b && b->m_bInUse && (b->m_nKind < kFirstMatchKind || b->m_nKind > kLastMatchKind))
                break;
            --start;
        }
    }
    CV_KWLIST_STRUCT_T matches{0, 0, 1, nullptr, nullptr};
    const std::string language = doc->GetInterfaceLanguage();
    // Shorter text leaves the match list empty, so earlier matches disappear and none take their
    // place.
    if (text.size() >= kMatchingTagsFrom) {
        LPARAM tabNode = 0;
        GetTabNode(doc, m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1, nullptr, nullptr, &tabNode);
        std::uint32_t below = NodeOf(tabNode) ? NodeOf(tabNode)->keyword : 0;
        // A tab without a node or keyword is searched from the TAP attractor's node instead.
        if (!below)
            below = CvDbE_GetAttractorList(kTapAttractor)->keyword;
        if (below)
            CvDbE_FindMatchingButtons(below, text.c_str(), static_cast<std::int32_t>(text.size()), &matches,
                                      language.c_str());
    }
    if (!index)
        bag->HideButtons(start, std::max(bag->m_nFillEnd - 1, start));
    // Begins at the slot before the first match. A caller's value beyond start is pulled back
    // there when there are matches.
    int shown = lastShown ? *lastShown : start - 1;
    if (matches.count > 0 && shown > start)
        shown = start - 1;
    const std::u16string tipLead = cvtext::Tip(
        "Messages/Panes/TagBag/Possible Button/Standard/Tooltip/This button shows a node under the current tab but "
        "not directly available, related to the currently growing button string");
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    int running = start + 1;
    for (int i = 0; i < matches.count; ++i) {
        perTreenode *node = CvDbu_GetTS(static_cast<std::uint32_t>(matches.keys[i]));
        // A key that yields no node takes up no slot, because the running index is passed on to
        // SetButton alone.
        if (!node)
            continue;
        char16_t path[kTooltipPathChars + 1] = {};
        CvDbE_ComputeTooltipPath(nullptr, node, path, kTooltipPathChars, language.c_str());
        const std::u16string tip = tipLead + u" (" + path + u")";
        const LPARAM one[] = {reinterpret_cast<LPARAM>(node), 0};
        bag->SetButton(fileTree, &running, reinterpret_cast<LPARAM>(node), FriendlyName(*node, language).c_str(),
                       kMatchKind, FALSE, one, 1, FALSE, tip.c_str());
    }
    CvMarkup_FreeKwList(&matches);
    if (lastShown)
        *lastShown = shown;
    if (index) {
        *index = running;
        return;
    }
    // Slot running - 1 is the first one after the matches. Storing running as the fill end lets
    // the next call walk back over these matches and replace them.
    bag->HideButtons(running - 1, -1);
    bag->m_nFillEnd = running;
    bag->LayoutButtons(shown, TRUE, FALSE);
}

// Escape needs nothing here: its press reaches ValidateNewButton as a typed character already, and a
// second Escape would beep about an empty caption.
void CTabView::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    (void)nFlags;
    switch (nChar) {
    case kVkUp:
    case kVkDown: {
        const int last = ClearButtonStates();
        if (last >= 0) {
            if (CTagButton *before = GetButton(m_nFocusButton))
                before->Invalidate(TRUE);
            // The focus wraps at both ends: with last at 4, Down from 4 gives 5 and then 0, and Up
            // from 0 gives -1 and then 4.
            m_nFocusButton += nChar == kVkUp ? -1 : 1;
            if (m_nFocusButton < 0)
                m_nFocusButton = last;
            else if (m_nFocusButton > last)
                m_nFocusButton = 0;
            if (CTagButton *now = GetButton(m_nFocusButton))
                now->FocusWithMatch();
        }
        return;
    }
    case kVkLeft:
    case kVkRight:
        // The tab control gets the focus first and then the same key release, so that it can act
        // on the arrow itself.
        m_tabs.FocusCurrentTab();
        m_tabs.PostMessage(WM_KEYUP, static_cast<WPARAM>(nChar), static_cast<LPARAM>(nRepCnt));
        return;
    case kVkControl:
        break;
    default:
        return;
    }
    // Both conditions are reset below, so one Ctrl release moves on once and a further one does
    // nothing until they are set again.
    if (!doc || !m_nCtrlState || !m_bTabTapped)
        return;
    // After a Ctrl press the pane moves on to the next tab that still needs tapping.
    const int remembered = m_nFocusButton;
    // The growing button is committed while its own tab is still the selected one.
    if (m_bGrowingButton) {
        CommitNewButton(0);
        if (doc->m_pTagBagView)
            doc->m_pTagBagView->PopulateButtons(0, 0);
    }
    const int count = m_tabs.GetItemCount();
    const int current = m_tabs.GetCurSel();
    const std::uint32_t modeBit = WorkModeBit(*doc);
    int stop = current + 1;
    for (; stop < count; ++stop) {
        LPARAM data = 0;
        GetTabNode(doc, stop, nullptr, nullptr, &data);
        perTreenode *node = NodeOf(data);
        if (!node)
            break;
        // The tab right after the current one qualifies whatever its type; later ones must be a
        // tab or of the pool kind. With tab 2 current, tab 3 pinned, tab 4 of another type and tab
        // 5 an unpinned tab without the mode bit, the loop stops at 5.
        const bool candidate =
            stop == current + 1 || node->initial_node_type == CV_NT_TAB || node->initial_node_type == kPoolKind;
        if (!candidate)
            continue;
        // The tab control's index is used for the document's list as well, so the two must keep
        // the same order and length.
        const std::vector<LPARAM> &path = doc->m_TapTabs.tabs[static_cast<std::size_t>(stop)].path;
        if (MatchPathInList(&doc->m_pinnedPaths, path) == 0 && !(node->gloss_over & modeBit))
            break;
    }
    // When no tab qualifies the last one is taken: from tab 5 of 6, stop reaches 6 and goes back
    // to 5, which is then refreshed.
    if (stop >= count)
        stop = count - 1;
    // The selection and m_nCurrentTab are set before the refresh, so that it runs with the new tab
    // in place.
    m_tabs.SetCurSel(stop);
    m_nCurrentTab = stop;
    m_bTabTapped = FALSE;
    m_nCtrlState = 0;
    RefreshPane(0, 1, FALSE);
    m_nFocusButton = 0;
    if (CTagButton *first = GetButton(0))
        first->FocusWithMatch();
    // Takes the pressed look off the button at the old focus index. After the refresh that slot
    // may belong to another node.
    if (CTagButton *b = GetButton(remembered))
        b->SendMessage(BM_SETSTATE, 0, 0);
}
