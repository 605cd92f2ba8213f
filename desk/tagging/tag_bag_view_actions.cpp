// What the user does with the tag bag's buttons: a press feeds the caption into the TAP's growing button or
// taps the tag through the TAP pane, installs a suggested tag's vocabulary or goes to a match's tab; the
// right click's menu and its commands; the double click that splits a phrase; the cursor over the bag.
#include "tagging/tag_bag_view.h"

#include "controls/tag_button.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/messages.h"
#include "cvstore/metadata_model.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/whack_state.h"
#include "document/catalogue_text.h"
#include "metadata/meta_data_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/main_frame.h"
#include "tagging/tabview.h"
#include "tagging/tabview_internal.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"

#include <algorithm>
#include <cstring>

using cvtap::NodeOf;

namespace {

// Tap flags of the presses; 0x80 makes no tap.
constexpr int kNoTap = 0x80;
// Holds the 0x80 bit (0x180 = 0x100 + 0x80), so a press that gets these flags ends before
// TapButton.
constexpr int kFeedText = 0x180;
constexpr int kMigrate = 0x1100;
constexpr int kRecent = 0x240;
// Both hold 0x20; kAccept adds 0x40 and kAcceptOnly adds 0x100. Neither holds 0x80, so both lead
// to a tap.
constexpr int kAccept = 0x60, kAcceptOnly = 0x120;
constexpr int kGoToMatch = 0x480;
constexpr int kOwnTabTap = 0x440, kPlainTap = 0x40;
// OR-ed onto the flags picked by kind just before the tap: kNotTabsNode for each tap made here,
// kKeep only under the Shift or right-button condition.
constexpr int kNotTabsNode = 0x2000, kKeep = 0x4000;
// The sound of a text fed while a button grows.
constexpr int kFeedSound = 5;
// The kind of a new button that a word starts in the TAP pane.
constexpr int kNewButtonKind = 3;
// The identifier vocabulary of the suggested tags' pictures.
constexpr const char *kIdentifierUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv";
// Length of a URI's tail from the last underscore on: "stat_01_001.cvtv" loses "_001.cvtv" and
// leaves "stat_01", which matches without regard to the last number.
constexpr std::size_t kUriVersionChars = 9;

// Falls back to the node itself when it has no visible equivalent, so the result is null only for
// a null node. Loops that climb through parents rely on this.
perTreenode *Visible(perTreenode *node) {
    perTreenode *visible = node ? CvDbE_GetVisibleEquivalentTS(node) : nullptr;
    return visible ? visible : node;
}

// The current tab's TagSet item and index (-1 none).
int CurrentTab(CTabView *tap, CCorvaneDoc *doc, HTREEITEM *item) {
    // Without a tap pane or a tab window the index is -1, and callers must check it before
    // indexing the tab records.
    const int tab = tap && tap->m_tabs.GetSafeHwnd() ? tap->m_tabs.GetCurSel() : -1;
    if (item)
        GetTabNode(doc, tab, item, nullptr, nullptr);
    return tab;
}

// RDW_UPDATENOW repaints before the call returns, so the button looks released even while the rest
// of the handler is still working.
void ShowReleased(CTagButton &button) {
    button.SetToggleState(FALSE);
    button.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

} // namespace

// --- The press -----------------------------------------------------------------------------------------------

LRESULT CTagBagView::OnButtonPressed(WPARAM wParam, LPARAM) {
    // Works in two stages: the button's kind first picks the tap flags and does any work of its
    // own, then flags without kNoTap go on to TapButton with a path. The message's result is 0
    // either way.
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTabView *tap = doc ? doc->m_pTabView : nullptr;
    const int slot = static_cast<int>(wParam);
    CTagButton *button = GetButton(slot);
    // The press arrives as a posted message, so a refill may have released the slot in the
    // meantime; a button no longer in use is ignored.
    if (!doc || !tap || !button || !button->m_bInUse)
        return 0;
    m_nFocusButton = slot;
    tap->m_bAltDown = CTabView::IsAltDown();
    // Caption, node and kind are copied before anything acts on them, because a refill further
    // down can re-target this same button to another tag.
    const std::u16string caption = button->GetWindowText();
    const LPARAM nodeData = button->m_nodeData;
    if (tap->ReadModifierKeys(button->TakeClickKeys())) {
        // The tab is noted only when the state goes from 0 to 1. Further presses with the modifier
        // leave the noted tab alone until a press without it resets the state to 0.
        if (tap->m_nCtrlState == 0)
            tap->NoteCurrentTab();
        tap->m_nCtrlState = 1;
    } else {
        tap->m_nCtrlState = 0;
    }
    // The button keeps where it was pressed (GetPressRatioX and Y): the tap reads it there.
    std::u16string &grow = doc->m_strNewButtonCaption;
    // Decided before the text grows: "red" asks for a blank ahead of the next caption, while an
    // empty text or "red " does not.
    const bool separator = !grow.empty() && grow.back() != u' ';

    const int kind = button->m_nKind;
    int flags = 0;
    bool ownPath = false;
    // Three cases follow: text goes to the growing button, else to the growing tab, else it starts
    // a new button. All of them keep the 0x80 bit, so no tag is tapped.
    if (IsTextKind(kind) || kind == kKindFeedsText) {
        flags = kFeedText;
        if (tap->m_bGrowingButton) {
            if (separator)
                GrowNewButtonText(doc, grow, 0, u" ");
            GrowNewButtonText(doc, grow, 0, caption.c_str());
            tap->ValidateNewButton(0, 1, 0);
            ShowReleased(*button);
        } else if (tap->m_bGrowingTab) {
            tap->m_nGrowKind = 1;
            if (separator)
                GrowNewButtonText(doc, grow, 0, u" ");
            GrowNewButtonText(doc, grow, 0, caption.c_str());
        } else {
            std::u16string text = caption;
            tap->StartNewButton(text, kNewButtonKind);
            // The bag is filled again once the new button has started. The pool keeps its button
            // objects, so the pointer stays valid, but it may now stand for another caption or
            // tag.
            PopulateButtons(0, 0);
            tap->ValidateNewButton(0, 1, 0);
            ShowReleased(*button);
        }
        // Tests the kind copied at the start, since the refill above may have given the button
        // another one.
        if (kind == kKindFeedsText) {
            doc->PlaySoundEffect(kFeedSound, 0);
            ShowReleased(*button);
        }
    } else {
        switch (kind) {
        case kKindMigration:
            flags = kMigrate;
            break;
        case kKindRecent:
            flags = kRecent;
            // The tap uses the path stored in the button instead of the current tab's path.
            ownPath = true;
            break;
        case kKindOtherButtonTab:
        case kKindOther:
            // With Alt down the flags change from 0x60 to 0x120: bit 0x20 stays, 0x40 goes and
            // 0x100 comes in.
            flags = tap->m_bAltDown ? kAcceptOnly : kAccept;
            break;
        case kKindSuggested:
            // Used here for its 0x80 bit: no text is fed, and the press ends once the installation
            // has been tried, whatever its result.
            flags = kFeedText;
            InstallSuggestedTag(*button);
            break;
        case kKindMatch: {
            flags = kGoToMatch;
            tap->ResetTypedText();
            perTreenode *node = NodeOf(nodeData);
            // Only a node that makes no tab is put into the active tree here; one that does is
            // handled below, where a missing tree item also calls for redrawing the tabs.
            if (node && !cvtap::IsTabMaking(node))
                PutNodeInActiveTree(doc, node);
            tap->ShowMatchingTags(doc->m_strNewButtonCaption);
            // The tag's own tab, or that of its nearest tab-making ancestor.
            perTreenode *target = node;
            // Climbs one parent at a time, taking each parent's visible equivalent, until a
            // tab-making node turns up or the parents run out and target becomes null.
            while (target && !cvtap::IsTabMaking(target)) {
                perTreenode *parent = CvDbu_GetParentTS(target->keyword);
                target = parent ? Visible(parent) : nullptr;
            }
            // No tab to go to. The flags already hold 0x80, so leaving the switch here makes no
            // tap either.
            if (!target)
                break;
            // A target without an item in the active tree has to be inserted and the tabs redrawn
            // first, so that the jump below comes after its tab has been drawn.
            if (!target->active_tree_item) {
                PutNodeInActiveTree(doc, target);
                HTREEITEM tabItem = nullptr;
                const int tab = CurrentTab(tap, doc, &tabItem);
                DrawTapInterface(tabItem, 1, tab, doc, 1, 1, 0);
            }
            tap->GoToTabOfNode(target, TRUE, nullptr, FALSE, nullptr);
            // The jump may have changed the selection, so the pane's own record of the current tab
            // is brought in line with the tab control.
            tap->m_nCurrentTab = tap->m_tabs.GetCurSel();
            tap->m_bTabTapped = FALSE;
            break;
        }
        case kIconPlain:
            // Zero flags still make a tap, as 0x80 is not set: the value passed on is then at
            // least 0x2000. With a file item the tap gets 0x440 and the button's own path.
            flags = button->m_hFileItem ? kOwnTabTap : 0;
            ownPath = button->m_hFileItem != nullptr;
            break;
        default: {
            // The file's own tags sit from the existing-tags start on.
            const int count = doc->m_SummaryButtons.list.count;
            // The slot's position decides, not the kind, so the test depends on m_nExistingStart
            // still describing the fill that placed this button.
            const bool existing = slot >= m_nExistingStart - 1 && slot < m_nExistingStart + count;
            flags = existing ? kOwnTabTap : kPlainTap;
            ownPath = existing;
            break;
        }
        }
    }
    // Stops 0x180 (text and suggested tags) and 0x480 (matches); 0x1100, 0x240, 0x60, 0x120,
    // 0x440, 0x40 and 0 pass.
    if (flags & kNoTap)
        return 0;

    // The tap, through the TAP pane.
    flags |= kNotTabsNode;
    perTreenode *node = NodeOf(nodeData);
    // Shift or a right press adds kKeep only for a node whose param_type is zero; a button without
    // a node never gets it.
    if ((tap->m_bShiftDown || button->IsRightPressed()) && node && !node->param_type)
        flags |= kKeep;
    std::vector<LPARAM> path;
    if (ownPath && button->m_path && button->m_nPathLen > 0) {
        // Leaves out the last word of the stored path: a path of 3 words gives 2. A button that
        // should use its own path but has none taps with an empty path, not with the current
        // tab's.
        path.assign(button->m_path, button->m_path + button->m_nPathLen - 1);
    } else if (!ownPath) {
        const int tab = CurrentTab(tap, doc, nullptr);
        // An index of -1, or one beyond the tab records, leaves the path empty.
        if (tab >= 0 && tab < doc->m_TapTabs.TabCount())
            path = doc->m_TapTabs.tabs[static_cast<std::size_t>(tab)].path;
    }
    // The length is taken before the closing 0 is added, so the 0 is not counted. It also gives an
    // empty path a valid address: length 0, pointing at a single 0.
    const int pathLen = static_cast<int>(path.size());
    path.push_back(0);
    tap->TapButton(0, path.data(), pathLen, nodeData, flags, tap->m_nCtrlState, caption.c_str(), button->m_hFileItem,
                   nullptr, button);
    return 0;
}

// Collects the images that contain the tag, narrows them by the current tab's vocabulary URI and
// tries them in turn until one installs. A failure is reported to the user here, so callers may
// ignore the result.
BOOL CTagBagView::InstallSuggestedTag(CTagButton &button) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *node = NodeOf(button.m_nodeData);
    if (!doc || !node)
        return FALSE;
    CWaitCursor wait;
    CV_KWLIST_STRUCT_T images{0, 0, 1, nullptr, nullptr};
    CvDbE_GetListOfImagesContaining(&images, node->keyword, "bsgi");
    const std::uint32_t identifiers = CvDbs_GetRoot(kIdentifierUri);
    // Each lookup runs only if the one before it found something. A missing vocabulary thus leaves
    // zeros down the chain, and one test below covers them all.
    const std::uint32_t particulars = identifiers ? CvDbE_LookUpKeyword("particulars", identifiers, 0, 0, 1) : 0;
    const std::uint32_t moduleRoot = particulars ? CvDbE_LookUpKeyword("module_root", particulars, 0, 0, 1) : 0;
    const std::uint32_t uriKeyword = particulars ? CvDbE_LookUpKeyword("uri", particulars, 0, 0, 1) : 0;
    LPARAM tabData = 0;
    GetTabNode(doc, CurrentTab(doc->m_pTabView, doc, nullptr), nullptr, nullptr, &tabData);
    const perTreenode *tabNode = NodeOf(tabData);
    const char *uri = tabNode ? CvDbu_GetURI(tabNode->keyword) : nullptr;
    // A URI of 9 characters or fewer gives an empty prefix, which further down empties the image
    // list instead of filtering it.
    const std::string prefix =
        uri && std::strlen(uri) > kUriVersionChars ? std::string(uri, std::strlen(uri) - kUriVersionChars) : "";
    CV_KWLIST_STRUCT_T prefixes{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&prefixes, reinterpret_cast<uintptr_t>(prefix.c_str()), prefix.size(), CV_KW_APPEND, "bsgp");
    // Without the identifier vocabulary no picture can name a vocabulary to install.
    if (!moduleRoot || !uriKeyword || prefix.empty())
        images.count = 0;
    else if (images.count > 0)
        CvDbE_FilterImageList(uriKeyword, moduleRoot, &prefixes, &images);
    BOOL installed = FALSE;
    // Ends at the first image that installs; the remaining ones are not tried.
    for (int i = 0; i < images.count && !installed; ++i) {
        const auto image = static_cast<std::uint32_t>(images.keys[i]);
        // The image counts as installed only when both calls return nonzero. The second call, with
        // 0 in place of 1, is skipped when the first returns 0.
        if (doc->InstallVocabularyFromCvsi(image, 1, static_cast<int>(node->keyword)) != 0 &&
            doc->InstallVocabularyFromCvsi(image, 0, static_cast<int>(node->keyword)) != 0)
            installed = TRUE;
    }
    // Depends on images being left after the filter, not on success. UpdateWindow repaints the
    // pane before the message box below can block it.
    if (images.count > 0) {
        ShowReleased(button);
        Invalidate(TRUE);
        UpdateWindow();
    }
    // Also reached when no image was found or the filter left none, not just when an installation
    // failed.
    if (!installed)
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Errors/TagBag Buttons/Could not access the URI/Text as Help/Could not "
                                 "access the URI for this vocabulary")
                        .c_str(),
                    cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: "
                                  "Error")
                        .c_str(),
                    MB_OK);
    // Both lists are released on the single way out; the early return above comes before either is
    // set up.
    CvMarkup_FreeKwList(&prefixes);
    CvMarkup_FreeKwList(&images);
    if (doc->m_pTabView)
        doc->m_pTabView->RefreshPane(0, 1);
    return installed;
}

// --- Right click, menu, double click ----------------------------------------------------------------------------

LRESULT CTagBagView::OnButtonRightClick(WPARAM wParam, LPARAM) {
    const int slot = static_cast<int>(wParam);
    if (!GetButton(slot))
        return 0;
    // Both slots are set because OnRemoveFromFile reads m_nFocusButton while the other menu
    // commands read m_nMenuButton. Neither is reset when the menu closes, so the chosen command
    // still finds its button.
    m_nMenuButton = m_nFocusButton = slot;
    if (std::unique_ptr<CMenu> menu = BuildButtonMenu()) {
        POINT cursor{};
        GetCursorPos(&cursor);
        menu->TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
        menu->DestroyMenu();
    }
    return 0;
}

// Returns null for a slot without a button or when the popup cannot be created; the right click
// then shows no menu.
std::unique_ptr<CMenu> CTagBagView::BuildButtonMenu() {
    const CTagButton *button = GetButton(m_nMenuButton);
    if (!button)
        return nullptr;
    auto menu = std::make_unique<CMenu>();
    if (!menu->CreatePopupMenu())
        return nullptr;
    const perTreenode *node = NodeOf(button->m_nodeData);
    // Grays the commands that need a tag when the button has no node, as with plain text.
    const UINT grayed = node ? 0 : MF_GRAYED;
    const auto add = [&menu](UINT flags, UINT id, const char *key) {
        menu->AppendMenu(MF_STRING | flags, id, cvtext::Label(key).c_str());
    };
    if (button->m_hFileItem)
        add(0, ID_REMOVE_FROM_FILE, "Messages/Panes/TabView/Menu/Remove the Tag from the Current File");
    add(grayed, ID_GO_TO_TAB, "Messages/Menus/All/Go to Tab for this Tag");
    menu->AppendMenu(MF_SEPARATOR);
    const bool includeTab = node && cvtap::IsTabMaking(node);
    if (includeTab)
        add(0, ID_INCLUDE_TAB, "Messages/Menus/All/Include Tab for this Tag");
    else
        // Nothing handles it: the item shows what the bag cannot do yet.
        add(MF_GRAYED, ID_PUT_ON_CURRENT_TAB, "Messages/Menus/All/Put this button on the current tab");
    add(grayed, ID_SHOW_IN_CHART, "Messages/Menus/All/Show in Embedded Tags Chart");
    // Stays enabled without a node, because a path segment can be searched for by its caption; the
    // handler turns away other buttons without a node.
    add(0, ID_SHOW_FILES_CONTAINING, "Messages/Menus/All/Show Files Containing this Tag");
    add(grayed, ID_LOCATE_IN_TREES, "Messages/Menus/All/Locate In Trees");
    if (includeTab)
        menu->AppendMenu(MF_SEPARATOR);
    add(grayed, ID_PROPERTIES, "Messages/Menus/All/Properties");
    return menu;
}

LRESULT CTagBagView::OnButtonDoubleClick(WPARAM wParam, LPARAM) {
    const int slot = static_cast<int>(wParam);
    const CTagButton *button = GetButton(slot);
    if (!button)
        return 1;
    m_nFocusButton = slot;
    // Works as a switch for buttons without a tag: the first double click on a caption adds it to
    // the phrases to split, the next one on the same caption takes it out again.
    if (!button->m_nodeData) {
        const std::u16string caption = button->GetWindowText();
        auto found = std::find(m_shatterPhrases.begin(), m_shatterPhrases.end(), caption);
        if (found != m_shatterPhrases.end())
            m_shatterPhrases.erase(found);
        else
            m_shatterPhrases.push_back(caption);
    }
    // Runs for tag buttons too, although their double click changes no phrase.
    PopulateButtons(0, 0);
    return 1;
}

BOOL CTagBagView::OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return CHelpFormView::OnSetCursor(pWnd, nHitTest, message);
    // A reference into the document: each branch below clears the bit it has served, so a request
    // sets the cursor once. With kRecapitalize and kNoDrop both set, this call serves the first
    // and the next call the second.
    std::uint32_t &hover = doc->m_nHoverState;
    // The first bit that is set picks the cursor; the bag tests the added text first and has no drags.
    if (hover & cvhover::kRecapitalize) {
        SetCursor(doc->m_hAddTextCursor);
        hover &= ~cvhover::kRecapitalize;
    } else if (hover & cvhover::kNoDrop) {
        SetCursor(doc->m_hNoDropCursor);
        hover &= ~cvhover::kNoDrop;
    } else if (hover & cvhover::kCapitalize) {
        const int mode = doc->m_nCapitalizationMode;
        // A mode outside 0 to 5 takes cursor 0, which keeps the index within the six modes.
        SetCursor(doc->m_hCapitalizationCursors[static_cast<std::size_t>(mode >= 0 && mode <= 5 ? mode : 0)]);
        hover &= ~cvhover::kCapitalize;
    } else if (!SetButtonHoverCursor(*doc, hover)) {
        Default();
        return FALSE;
    }
    return TRUE;
}

// --- Menu commands ---------------------------------------------------------------------------------------------------

void CTagBagView::OnRemoveFromFile() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CTagButton *button = GetButton(m_nFocusButton);
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    if (button && button->m_hFileItem && fileTree) {
        if (doc->m_pPictureView)
            doc->m_pPictureView->MarkFocusModified();
        // A local copy is passed by address, so the call cannot overwrite the handle kept in the
        // button.
        HTREEITEM item = button->m_hFileItem;
        // The last argument is the number of selected thumbnails, or 1 when there is no thumbnail
        // list.
        CvDbT_ChangeToRed(fileTree, &item, 0, 1, 0, doc->m_pThumbsList ? doc->m_pThumbsList->GetSelectedCount() : 1);
    }
    // The pane is refreshed even when the button had no file item and nothing was removed.
    if (doc->m_pTabView)
        doc->m_pTabView->RefreshPane(0, 1);
}

void CTagBagView::OnGoToTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTabView *tap = doc ? doc->m_pTabView : nullptr;
    const CTagButton *button = GetButton(m_nMenuButton);
    perTreenode *node = button ? NodeOf(button->m_nodeData) : nullptr;
    if (!tap || !node)
        return;
    // Climbs to the nearest ancestor that already has an active-tree item. Unlike a press on a
    // match, it inserts nothing: if the parents run out, the command ends without moving.
    while (node && !node->active_tree_item) {
        perTreenode *parent = CvDbu_GetParentTS(node->keyword);
        if (!parent)
            return;
        node = Visible(parent);
    }
    // The node may now be an ancestor, but the file item is still that of the button itself.
    tap->GoToTabOfNode(node, TRUE, button->m_hFileItem, FALSE, nullptr);
    tap->m_nCurrentTab = tap->m_tabs.GetCurSel();
    tap->m_bTabTapped = FALSE;
    tap->RefreshPane(0, 1);
}

void CTagBagView::OnIncludeTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nMenuButton);
    perTreenode *node = button ? NodeOf(button->m_nodeData) : nullptr;
    if (!doc || !node)
        return;
    PutNodeInActiveTree(doc, node);
    HTREEITEM tabItem = nullptr;
    // Reads the selected tab and its item after the insertion, so the redraw works with the tree
    // as it now stands.
    const int tab = CurrentTab(doc->m_pTabView, doc, &tabItem);
    DrawTapInterface(tabItem, 1, tab, doc, 1, 1, 0);
}

void CTagBagView::OnShowInChart() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nMenuButton);
    if (doc && doc->m_pMetaDataView && button && NodeOf(button->m_nodeData))
        doc->m_pMetaDataView->ShowTagInChart(button->m_nodeData);
}

void CTagBagView::OnShowFilesContaining() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nMenuButton);
    if (!doc || !button)
        return;
    perTreenode *node = NodeOf(button->m_nodeData);
    // Without a node only a path segment can be searched for, by its text; for other kinds the
    // command does nothing.
    if (!node && button->m_nKind != kKindPathSegment)
        return;
    // The search context is made on first use and rebuilt once the catalogue holds more images
    // than it covers: 500 against 501 refreshes, 500 against 500 reuses it.
    if (!doc->m_pSearchContext || doc->m_pSearchContext->image_count < CvDbE_GetNumImages())
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    if (node) {
        CV_KWLIST_STRUCT_T keywords{0, 0, 1, nullptr, nullptr};
        CvMarkup_ModifyKwList(&keywords, node->keyword, 1, CV_KW_APPEND, "bsfc");
        CvDbE_ShowImagesContaining(doc->m_pSearchContext, &keywords, 0);
        CvMarkup_FreeKwList(&keywords);
    } else {
        const std::uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        const std::uint32_t segment = stat ? CvDbE_LookUpKeyword("pathsegment", stat, 0, 0, 1) : 0;
        // The search gets the text's address as a number, so this string must stay alive until the
        // call returns.
        const std::string text = cvplat::Utf16ToUtf8(button->GetWindowText());
        CvDbE_ShowImagesContainingParam(doc->m_pSearchContext, static_cast<std::int32_t>(segment),
                                        reinterpret_cast<std::uintptr_t>(text.c_str()));
    }
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 3, 1, nullptr);
}

void CTagBagView::OnLocateInTrees() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nMenuButton);
    perTreenode *node = button ? Visible(NodeOf(button->m_nodeData)) : nullptr;
    if (!doc || !node || !doc->m_pTagTreeView)
        return;
    // RevealNode receives the pointer's address and may change it, so the node and its tree items
    // are tested again afterwards.
    doc->m_pTagTreeView->RevealNode(&node, TRUE);
    if (node && node->all_tags_item)
        doc->m_pTagTreeView->m_tree.EnsureVisible(node->all_tags_item);
    if (node && node->active_tree_item && doc->m_pActiveTreeView)
        doc->m_pActiveTreeView->m_TreeCtrl.EnsureVisible(node->active_tree_item);
}

void CTagBagView::OnProperties() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nMenuButton);
    if (!doc || !button || !NodeOf(button->m_nodeData) || !doc->m_pTagPropView)
        return;
    doc->m_pTagPropView->ShowNodeProperties(button->m_nodeData, 1, 0, 0);
    doc->ShowPane(kPaneTagProperties, 0);
}
