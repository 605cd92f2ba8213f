// Filling the tag bag: the sources in their order (path words, MP3 values, keywords waiting for migration,
// the file's tags, recent tags, dynamic strings, the branch's other buttons, suggested tags, matches), one
// button set up at the running index, phrases split into words and the recent tags below a node.
#include "tagging/tag_bag_view.h"

#include "controls/scroll_wnd.h"
#include "controls/tag_button.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/child_kinds.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_model.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/string_properties.h"
#include "cvstore/tab_buttons.h"
#include "cvstore/tree_presentation.h"
#include "document/catalogue_text.h"
#include "metadata/metadata_tree_ctrl.h"
#include "pictures/picture_view.h"
#include "res/tap_images.h"
#include "tagging/tabview.h"
#include "tagging/tabview_internal.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/node_paths.h"
#include "tagtrees/tap_layout.h"

#include <algorithm>
#include <cstring>

using cvtap::NodeOf;

namespace {

// The sources' vocabularies below the vocabulary base.
constexpr const char *kId3Uri = CV_VOCABULARY_BASE "/c/v/in/cvinc/id3_01_001.cvtv";
constexpr const char *kSuggestionUri = CV_VOCABULARY_BASE "/cv/cvsi.cvtv";
constexpr const char *kIdentifierUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv";
// Keywords waiting for migration sit in the folders of these attractors.
constexpr int kMigrationAttractors[] = {1, 13};
// Captions of migration keywords are cut to this many characters.
constexpr std::size_t kMigrationCaptionChars = 139;
// A phrase gives at most this many word buttons.
constexpr std::size_t kMostWords = 14;
// A namespace URI ends in its version ("_01_001.cvtv" less its first three characters); the prefix of its
// vocabulary's identifier pictures is the rest.
constexpr std::size_t kUriVersionChars = 9;
// Node flags: hidden (node flags 1 and 4), module and creation guidance (node flags 5).
constexpr std::uint32_t kHidden = 0x8, kModule = 0x20000, kCreationGuidance = 0x800;

// The TAP pane's state icons stay as the kind even with kind icons off.
bool IsStateIcon(int kind) {
    return kind >= cvres::kTapIconSpecialOnParameterTab && kind < cvres::kTapIconEnd;
}

// Every separator is one ASCII byte, and all bytes of a multi-byte UTF-8 character are 0x80 or
// above, so a byte-by-byte test of a UTF-8 phrase can't cut such a character in two.
bool IsWordSeparator(char c) {
    return c == ' ' || c == '_' || c == '-' || c == '\t' || c == '(' || c == ')';
}

std::u16string FriendlyNameOf(const perTreenode &node, const CCorvaneDoc &doc) {
    return cvtap::FriendlyName(node, doc.GetInterfaceLanguage());
}

// The item data path (node records) of the item in the file's tree.
std::vector<LPARAM> FilePath(CTreeCtrl *tree, HTREEITEM item) {
    return cvtap::MakeNodePath(tree, item, nullptr);
}

// The node's visible equivalent, the node itself when it has none.
perTreenode *Visible(perTreenode *node) {
    // A null node stays null, so callers can pass a failed lookup straight in.
    perTreenode *visible = node ? CvDbE_GetVisibleEquivalentTS(node) : nullptr;
    return visible ? visible : node;
}

// Whether the node, or another member of its equivalence ring, is the node of an in-use button of the
// slots first to last.
bool RingShown(const CTagBagView &bag, perTreenode *node, int first, int last) {
    // Slots are filled from 0 without gaps, so the first missing or unused one ends the search.
    // With last below first nothing is searched and the answer is false.
    for (int i = first; i <= last; ++i) {
        CTagButton *button = bag.GetButton(i);
        if (!button || !button->m_bInUse)
            break;
        // Buttons that carry only text have no node to compare and are passed over, not taken as
        // the end.
        perTreenode *shown = NodeOf(button->m_nodeData);
        if (!shown)
            continue;
        // The equivalents are linked in a ring, so the walk ends on coming back to the node it
        // started from. A node without equivalents has no link and is compared alone.
        perTreenode *member = node;
        do {
            if (member == shown)
                return true;
            member = member->equivalence_link ? CvDbu_GetTS(member->equivalence_link) : nullptr;
        } while (member && member != node);
    }
    return false;
}

// An empty list built on the caller's storage.
CV_KWLIST_STRUCT_T EmptyList() {
    return CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
}

} // namespace

// Cuts a UTF-8 phrase at runs of separators, so "Paris_by-night (2)" gives Paris, by, night and 2.
// A null phrase, or one without a separator such as "Paris", gives an empty list, not a list with
// the phrase itself.
std::vector<std::string> CTagBagView::SplitPhrase(const char *phrase) {
    std::vector<std::string> words;
    if (!phrase)
        return words;
    const std::string text = phrase;
    if (std::none_of(text.begin(), text.end(), IsWordSeparator))
        return words;
    std::size_t i = 0;
    // Both limits are tested before each word: words after the fourteenth are dropped, while the
    // ones found so far are kept.
    while (i < text.size() && words.size() < kMostWords) {
        while (i < text.size() && IsWordSeparator(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsWordSeparator(text[i]))
            ++i;
        // The word is empty only when the phrase ends in separators, as in "Paris (2)", where the
        // last round finds nothing after the bracket.
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Sets one button without a node for each word of the phrase, all of one kind, and moves the
// caller's index on through SetButton. A phrase that SplitPhrase doesn't cut adds no button.
void CTagBagView::AddStringButtons(const char *phrase, int kind, const char16_t *tooltip, int *index) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTreeCtrl *fileTree = doc ? doc->GetFocusFileTree() : nullptr;
    for (const std::string &word : SplitPhrase(phrase))
        SetButton(fileTree, index, 0, cvplat::Utf8ToUtf16(word).c_str(), kind, FALSE, nullptr, 0, TRUE, tooltip);
}

// Sets up the slot at *index - 1 and then raises *index by one. The index counts from 1: at 5 the
// button goes into slot 4 and slots 0 to 3 are already taken. Each early return leaves the index
// alone, so a caller can tell from an unchanged index that no button was added.
void CTagBagView::SetButton(CTreeCtrl *fileTree, int *index, LPARAM node, const char16_t *caption, int kind,
                            BOOL toggled, const LPARAM *path, int pathLen, BOOL allowDuplicates,
                            const char16_t *tooltip) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !index || *index < 1)
        return;
    // A node of 0 makes a button that is text alone; the check for duplicates then doesn't apply,
    // whatever allowDuplicates says.
    perTreenode *record = NodeOf(node);
    // Every earlier slot counts, slot 0 included, so that no tag shows twice.
    if (record && *index > 1 && !allowDuplicates && RingShown(*this, record, 0, *index - 2))
        return;
    // The highest index accepted is kButtonLimit - 2. Callers that loop while index + 2 <=
    // kButtonLimit stop at exactly this point.
    if (*index + 1 >= kButtonLimit)
        return;
    // Asks for one button more than this slot needs: with 20 buttons and index 20, slot 19 exists
    // already and one more is still created, which keeps a spare behind the last slot used.
    if (*index >= m_nButtonCount)
        CreateButton(*index - m_nButtonCount + 1);
    CTagButton *button = GetButton(*index - 1);
    if (!button)
        return;
    // Slots are reused from fill to fill, so what the previous tag left in the button is reset
    // here, before the new node and path go in. The old path belongs to the button and has to be
    // freed before its pointer is cleared.
    button->m_nPaneKind = CTagButton::kTagBagPane;
    button->m_bInUse = TRUE;
    button->m_nKind = 0;
    FreeNodePath(button->m_path);
    button->m_path = nullptr;
    button->m_nPathLen = 0;
    button->m_hFileItem = nullptr;
    button->ShowWindow(SW_SHOW);
    button->m_nodeData = node;

    // The button keeps its own copy, so the caller's array may go away after the call. The two
    // extra entries stay zero and end the path for code that walks it up to a zero.
    if (path && pathLen > 0) {
        auto *copy =
            static_cast<LPARAM *>(CvMarkup_CallocN(static_cast<std::size_t>(pathLen) + 2, sizeof(LPARAM), "bagp"));
        std::memcpy(copy, path, static_cast<std::size_t>(pathLen) * sizeof(LPARAM));
        // A text last in the path is the button's own copy.
        LPARAM &last = copy[pathLen - 1];
        // The low three bits of an entry tell what it points to, and 1 marks a UTF-16 text. They
        // are masked off to read the text and set again on the copy, which works because the
        // allocated block is aligned and leaves those bits free.
        if ((last & 7) == 1) {
            const auto *text = reinterpret_cast<const char16_t *>(last & ~static_cast<LPARAM>(7));
            const std::size_t length = std::char_traits<char16_t>::length(text);
            auto *own = static_cast<char16_t *>(CvMarkup_CallocN(length + 1, sizeof(char16_t), "bagt"));
            std::memcpy(own, text, length * sizeof(char16_t));
            last = reinterpret_cast<LPARAM>(own) | 1;
        }
        button->m_path = copy;
        button->m_nPathLen = pathLen;
        // Only a metadata tree can look an item up by its path. With another tree, or none,
        // m_hFileItem stays null from the reset above.
        if (auto *metadataTree = dynamic_cast<CMetadataTreeCtrl *>(fileTree))
            button->m_hFileItem = metadataTree->FindItemByPath(reinterpret_cast<const std::uintptr_t *>(copy), pathLen);
    }

    std::u16string text = caption ? caption : u"";
    // Leading blanks and underscores are cut, so "_ Paris" shows as "Paris". A caption of nothing
    // else, such as "__", finds no first character; the minimum with the size then erases it
    // whole.
    text.erase(0, std::min(text.find_first_not_of(u" _"), text.size()));

    button->m_bShiftSeen = FALSE;
    RECT client{};
    button->GetClientRect(&client);
    // For a tag the stored tooltip comes first, then the caller's, then a placeholder. m_bTipStale
    // stays TRUE only with the placeholder, which marks the text as still to be replaced.
    if (record) {
        char16_t *stored = CvDbu_GetToolTipString(record, doc->GetInterfaceLanguage().c_str(), 0);
        if (stored && stored[0]) {
            const std::u16string tip = stored;
            button->SetTooltipText(&tip, TRUE);
            button->m_bTipStale = FALSE;
        } else {
            button->UpdateTooltipRect(&client);
            button->m_bTipStale = TRUE;
            if (tooltip && tooltip[0]) {
                const std::u16string tip = tooltip;
                button->SetTooltipText(&tip, TRUE);
                button->m_bTipStale = FALSE;
            } else {
                const std::u16string tip = u"Dynamic tooltip after mouseover";
                button->SetTooltipText(&tip, TRUE);
            }
        }
        // The string was handed over by CvDbu_GetToolTipString; the button got its text through a
        // separate copy, so it can be released here.
        CvMarkupFree(stored);
    } else {
        // A button without a node keeps no path, so one copied above is freed again.
        FreeNodePath(button->m_path);
        button->m_path = nullptr;
        button->m_nPathLen = 0;
        button->UpdateTooltipRect(&client);
        const std::u16string none;
        button->SetTooltipText(&none, TRUE);
        button->m_bTipStale = FALSE;
    }

    button->SetCaption(text.c_str());
    // The slot may still own the caption of an earlier fill, which is freed before the new one
    // takes its place. The text kept here is the trimmed caption, and PopulateButtons compares
    // suggested names with it.
    CvMarkup_Free(&button->m_pOwnedText);
    auto *owned = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), "bagc"));
    std::memcpy(owned, text.data(), text.size() * sizeof(char16_t));
    button->m_pOwnedText = owned;

    const CTabView *tap = doc->m_pTabView;
    // While the TAP grows a button, every kind except a match turns into kKindFeedsText. The kind
    // is stored even when the plain icon is shown, so icon and kind can differ.
    button->m_nKind = tap && tap->m_bGrowingButton && kind != kKindMatch ? kKindFeedsText : kind;
    const int icon = (doc->m_nTagBagButtonIcons & 1) || IsStateIcon(button->m_nKind) ? button->m_nKind : kIconPlain;
    button->SetIconResource(static_cast<WORD>(icon), 1);
    // A button without a node can't be toggled, whatever the caller passes.
    button->SetToggleState(record && toggled);
    button->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // The index moves on only here, after the slot is complete.
    ++*index;
}

// Adds a button for the last tag of each recent path. With a filter node, a path counts only if it
// holds that node and goes on below it; a filter of 0 lets every path through. For the path
// Places, Paris, parameter Year, text "2009" and the filter Places, the button is Paris with the
// path Places, Paris.
void CTagBagView::AddRecentButtons(CTreeCtrl *fileTree, LPARAM filter, int *index) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !index)
        return;
    perTreenode *filterNode = NodeOf(filter);
    const CV_KWLIST_STRUCT_T &recent = doc->m_recentTaps;
    for (int e = 0; e < recent.count && *index + 2 <= kButtonLimit; ++e) {
        // Each key of the list is a pointer to a path that ends in zero.
        const auto *path = reinterpret_cast<const LPARAM *>(recent.keys[e]);
        if (!path)
            continue;
        int match = -1, lastNode = -1;
        perTreenode *tag = nullptr;
        // One pass over the leading nodes notes three things: where the filter node last stands,
        // the last node that isn't a parameter, and the last node of all. It stops at the first
        // entry that is no node, be it a text or the final zero.
        for (int i = 0; NodeOf(path[i]); ++i) {
            perTreenode *node = NodeOf(path[i]);
            if (!filterNode || node == filterNode)
                match = i;
            if (!node->param_type)
                tag = node;
            lastNode = i;
        }
        // Left out are paths without the filter node, paths that end at it, paths made of
        // parameters alone, and tags that another equivalent stands in for.
        if (match < 0 || (filterNode && match == lastNode) || !tag || Visible(tag) != tag)
            continue;
        bool shown = false;
        // Slots 0 to *index - 2 are the ones set so far in this fill. Later slots may still hold
        // tags of the previous fill and must not count.
        for (int i = 0; i <= *index - 2 && !shown; ++i) {
            const CTagButton *button = GetButton(i);
            shown = button && button->m_bInUse && NodeOf(button->m_nodeData) == tag;
        }
        if (shown)
            continue;
        // The path up to a parameter that takes a value: the value is the file's own.
        std::vector<LPARAM> copy;
        for (int i = 0; path[i]; ++i) {
            const perTreenode *node = NodeOf(path[i]);
            // A parameter followed by another node is kept as part of the way; one followed by a
            // text or by nothing ends the copy, so neither it nor its value gets into the button's
            // path.
            if (node && node->param_type && (!path[i + 1] || !NodeOf(path[i + 1])))
                break;
            copy.push_back(path[i]);
        }
        // The length is taken before the closing zero is added, because it counts the real entries
        // only.
        const int length = static_cast<int>(copy.size());
        copy.push_back(0);
        doc->AddTagBagSummaryButton(fileTree, tag, index, kKindRecent, copy.data(), length, FALSE, FALSE);
    }
}

// Refills the bag from slot 0. All sources share one running index, so their order is the order on
// screen, and where duplicates aren't allowed the earlier source keeps the tag. What is needed of
// the old contents is read first; hiding, layout and focus come last because they depend on the
// final index.
void CTagBagView::PopulateButtons(int, int keepScroll) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !GetSafeHwnd())
        return;
    CreateScrollWindow();
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    HTREEITEM root = fileTree ? fileTree->GetRootItem() : nullptr;
    // The selected node and the last slot in use must be read before the sources below overwrite
    // the slots. An oldEnd of -1 means that the bag was empty.
    const CTagButton *selected = GetButton(m_nFocusButton);
    const LPARAM selectedNode = selected && selected->m_bInUse ? selected->m_nodeData : 0;
    const int oldFocus = m_nFocusButton;
    int oldEnd = -1;
    while (GetButton(oldEnd + 1) && GetButton(oldEnd + 1)->m_bInUse)
        ++oldEnd;
    CTabView *tap = doc->m_pTabView;
    // Without a tab control the tab is -1, and the sources that depend on the tab have to cope
    // with an empty tab node.
    const int tab = tap && tap->m_tabs.GetSafeHwnd() ? tap->m_tabs.GetCurSel() : -1;
    HTREEITEM tabItem = nullptr;
    LPARAM tabData = 0;
    GetTabNode(doc, tab, &tabItem, nullptr, &tabData);
    perTreenode *tabNode = NodeOf(tabData);
    int index = 1;

    // Words of the file's path and title; with no file shown no earlier file's words are offered.
    if (root)
        LookUpStatKeywords(doc, fileTree);
    else
        CvMarkup_FreeKwAllocList(&doc->m_PathWords);
    // Bit 0 of each of these options switches its source on.
    if ((doc->m_nTagBagPathSegment & 1) && doc->m_PathWords.count > 0)
        doc->AddTagBagWordButtons(&doc->m_PathWords, &index, 0);

    // The values of the file's MP3 fields.
    if (!root || (doc->m_nTagBagMp3Strings & 1))
        CvMarkup_FreeKwAllocList(&doc->m_TagBagMp3Values);
    if ((doc->m_nTagBagMp3Strings & 1) && root) {
        const std::uint32_t id3 = CvDbs_GetRoot(kId3Uri);
        perTreenode *id3Node = id3 ? Visible(CvDbu_GetTS(id3)) : nullptr;
        HTREEITEM id3Item =
            id3Node ? CvDb_RecursiveFindTS(fileTree, root, reinterpret_cast<uintptr_t>(id3Node)) : nullptr;
        auto *tagTree = dynamic_cast<CTagTreeCtrl *>(fileTree);
        if (id3Item && tagTree) {
            CV_KWLIST_STRUCT_T leaves = EmptyList();
            tagTree->CollectLeafKeywords(id3Item, &leaves, FALSE);
            // The values of the collected list are tree items, and the text shown at each item is
            // the field's value.
            for (int i = 0; i < leaves.count; ++i) {
                const std::string text =
                    cvplat::Utf16ToUtf8(fileTree->GetItemText(reinterpret_cast<HTREEITEM>(leaves.values[i])));
                // The list keeps this pointer, so the text has to outlive the loop. That is why
                // the member list is released with CvMarkup_FreeKwAllocList, while the local list
                // of tree items takes CvMarkup_FreeKwList.
                auto *copy = static_cast<char *>(CvMarkup_CallocN(text.size() + 1, 1, "mp3v"));
                std::memcpy(copy, text.data(), text.size());
                CvMarkup_ModifyKwList(&doc->m_TagBagMp3Values, reinterpret_cast<uintptr_t>(copy), kKindMp3Value,
                                      CV_KW_APPEND, "mp3l");
            }
            CvMarkup_FreeKwList(&leaves);
        }
        if (doc->m_TagBagMp3Values.count > 0)
            doc->AddTagBagWordButtons(&doc->m_TagBagMp3Values, &index, 0);
    }

    // Keywords of the import attractors' folders that wait to be migrated into a vocabulary.
    if ((doc->m_nTagbagShowImportableKeywords & 1) && index < kButtonLimit) {
        const std::u16string tip =
            cvtext::Help("A Reorganization of CVAP/TagBag Pane/Migration Buttons/Tooltip as Help/Pressing this button "
                         "will migrate this unpathed keyword to the framework on the current tab");
        // Set once the bag can take no more buttons; it ends the loop over the children and also
        // skips the remaining folders.
        bool full = false;
        for (const int number : kMigrationAttractors) {
            const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(number);
            perTreenode *folder = attractor && attractor->keyword ? CvDbu_GetTS(attractor->keyword) : nullptr;
            if (!folder || full)
                continue;
            CV_KWLIST_STRUCT_T children = EmptyList();
            CvDbE_GetListOfChildKeywords(folder, &children);
            for (int i = 0; i < children.count && !full; ++i) {
                perTreenode *node = CvDbu_GetTS(static_cast<std::uint32_t>(children.keys[i]));
                if (!node || (node->node_flags & kHidden))
                    continue;
                std::u16string caption = FriendlyNameOf(*node, *doc);
                if (caption.size() > kMigrationCaptionChars)
                    caption.resize(kMigrationCaptionChars);
                // If the file's tree already holds the keyword, the button gets the path there and
                // can show as toggled. Otherwise the path is empty and SetButton copies none.
                HTREEITEM item =
                    root ? CvDb_RecursiveFindTS(fileTree, root, reinterpret_cast<uintptr_t>(node)) : nullptr;
                std::vector<LPARAM> path = item ? FilePath(fileTree, item) : std::vector<LPARAM>{};
                // A path can end with the same entry twice; A, B, B is cut to A, B.
                if (path.size() >= 2 && path[path.size() - 1] == path[path.size() - 2])
                    path.pop_back();
                const int state = cvtap::ItemStateOf(fileTree, item);
                const BOOL toggled = item && (state == cvtap::kBlack || state == cvtap::kGreen);
                const int length = static_cast<int>(path.size());
                path.push_back(0);
                // Duplicates are allowed, so a waiting keyword gets its button even when an
                // equivalent is already in the bag.
                SetButton(fileTree, &index, reinterpret_cast<LPARAM>(node), caption.c_str(), kKindMigration, toggled,
                          path.data(), length, TRUE, tip.c_str());
                full = index + 2 > kButtonLimit;
            }
            CvMarkup_FreeKwList(&children);
        }
    }

    // The slot, counted from 0, where the file's own tags begin: after three buttons the index is
    // 4 and this is 3. It is set even if that source is switched off.
    m_nExistingStart = index - 1;

    // The tags the file carries.
    if (root && (doc->m_nTagBagSummaryInfo & 1)) {
        // With the summary tab shown, its list is used as it stands; without it the list is
        // collected here, after the TAP's state has been reset.
        if (!doc->m_bShowSummaryTab) {
            if (tap)
                tap->ResetTapState();
            int collected = 0;
            CollectButtonNodes(fileTree, root, doc, &doc->m_TabNames, 0, -1, &collected, nullptr, 0, nullptr, nullptr,
                               &doc->m_SummaryButtons.list, 1);
        }
        const CV_KWLIST_STRUCT_T &summary = doc->m_SummaryButtons.list;
        for (int i = 0; i < summary.count && index < kButtonLimit; ++i) {
            // Each key of the summary list is a keyword number and the value beside it the tree
            // item, which may be null and then gives an empty path.
            perTreenode *node = CvDbu_GetTS(static_cast<std::uint32_t>(summary.keys[i]));
            auto *item = reinterpret_cast<HTREEITEM>(summary.values[i]);
            std::vector<LPARAM> path = item ? FilePath(fileTree, item) : std::vector<LPARAM>{};
            const int length = static_cast<int>(path.size());
            path.push_back(0);
            doc->AddTagBagSummaryButton(fileTree, node, &index, kKindExisting, path.data(), length, FALSE, FALSE);
        }
    }

    // The tags tapped lately: of every tab, or of the current one and the one shown before it.
    if (doc->m_recentTaps.count > 0) {
        // Bit 0 switches the source on and bit 16 widens it to all tabs, which is done by passing
        // 0 as the filter.
        const int recent = doc->m_nTagBagRecentlyUsedKeywords;
        if ((recent & 1) && (recent & 0x10000)) {
            AddRecentButtons(fileTree, 0, &index);
        } else if ((recent & 1) && tap) {
            AddRecentButtons(fileTree, tabData, &index);
            // The pair moves on only when the tab's node changes. Going from tab A to tab B leaves
            // B as current and A as previous, and refilling on B keeps it so; without the test the
            // second fill would overwrite A with B.
            if (tap->m_pRecentTabNode != tabNode) {
                tap->m_pPrevRecentTabNode = tap->m_pRecentTabNode;
                tap->m_pRecentTabNode = tabNode;
            }
            if (NodeOf(reinterpret_cast<LPARAM>(tap->m_pPrevRecentTabNode)))
                AddRecentButtons(fileTree, reinterpret_cast<LPARAM>(tap->m_pPrevRecentTabNode), &index);
        }
    }

    // The texts chosen before for the current tab's parameter.
    const CV_PSTRING_STRUCT_T &strings = doc->m_MusicTagStrings.strings;
    // The support arrays run parallel to the strings: for entry e, records[e] is the parameter it
    // belongs to and payload_position[e] the offset at which its text begins. Entry 0 is passed
    // over, hence the test for more than one.
    const CV_DSTRING_SUPPORT_STRUCT_T &support = doc->m_MusicTagStrings.support;
    if ((doc->m_nTagBagMp3Strings & 1) && (doc->m_nTagBagRecentlyUsedKeywords & 1) && strings.count > 1 &&
        support.records && tabItem && tabNode) {
        for (int e = 1; e < strings.count && index + 2 <= kButtonLimit; ++e) {
            if (support.records[e] != tabNode || !strings.items[e])
                continue;
            const std::u16string text = cvplat::Utf8ToUtf16(strings.items[e] + support.payload_position[e]);
            // These buttons have no node, so SetButton can't recognise a repeat and the captions
            // are compared instead.
            bool shown = false;
            for (int i = 0; i <= index - 2 && !shown; ++i)
                shown = GetButton(i) && GetButton(i)->GetWindowText() == text;
            if (!shown)
                SetButton(fileTree, &index, 0, text.c_str(), kKindText, FALSE, nullptr, 0, TRUE, nullptr);
        }
    }

    // The buttons of the current tab's branch that the TagSet tree does not hold yet.
    if ((doc->m_nTagBagAllTagsExtras & 1) && tap) {
        // Nodes whose children are to be offered, each once and in the order found, so that no
        // branch is listed twice.
        std::vector<perTreenode *> parents;
        const auto addParent = [&parents](perTreenode *node) {
            if (node && std::find(parents.begin(), parents.end(), node) == parents.end())
                parents.push_back(node);
        };
        if (tabNode && !tabNode->param_type) {
            addParent(tabNode);
            // Each tag button on the TAP beyond the automatic navigation level adds the nodes
            // between itself and the tab. For Paris below France below Europe on the tab Places
            // these are France and Europe. The climb stops at the tab's node or at the root of the
            // vocabulary.
            for (int slot = doc->GetAutoNavigationLevel() + 1; slot < CTabView::kPoolSize; ++slot) {
                const CTagButton *button = tap->GetButton(slot);
                if (!button || !button->m_bInUse || !button->m_nodeData)
                    break;
                perTreenode *node = NodeOf(button->m_nodeData);
                for (perTreenode *up = node ? CvDbu_GetParentTS(node->keyword) : nullptr;
                     up && up != tabNode && up->keyword != up->root; up = CvDbu_GetParentTS(up->keyword))
                    addParent(Visible(up));
            }
            CV_KWLIST_STRUCT_T bypassed = EmptyList();
            CvDbE_AddBypassedChildNodes(tabNode, &bypassed, &doc->m_AdditionalUserNames);
            for (int i = 0; i < bypassed.count; ++i)
                addParent(CvDbu_GetTS(static_cast<std::uint32_t>(bypassed.keys[i])));
            CvMarkup_FreeKwList(&bypassed);
        }
        const CV_KWLIST_STRUCT_T &owners = doc->m_AdditionalUserNames;
        const char *firstBase =
            owners.count > 0 && owners.keys ? reinterpret_cast<const char *>(owners.keys[0]) : nullptr;
        const int slot = doc->m_pPictureView ? doc->m_pPictureView->m_focusSlot + 1 : 0;
        for (perTreenode *parent : parents) {
            // The children are listed below the effective parent, which may differ from the node
            // collected; a node without one adds nothing.
            perTreenode *effective = CvDbE_GetEffectiveParentTS(parent->keyword, nullptr, firstBase);
            if (!effective)
                continue;
            CV_KWLIST_STRUCT_T children = EmptyList();
            CvDbE_GetListOfChildKeywords(effective, &children);
            for (int i = 0; i < children.count && index + 2 <= kButtonLimit; ++i) {
                perTreenode *child = CvDbu_GetTS(static_cast<std::uint32_t>(children.keys[i]));
                // An active tree item means that the TagSet tree already holds the child. Hidden
                // nodes, modules and creation guidance are not offered as tags.
                if (!child || child->active_tree_item || (child->display_flags & kHidden) ||
                    (static_cast<std::uint32_t>(child->node_flags2) & (kModule | kCreationGuidance)))
                    continue;
                const bool buttonTab = child->initial_node_type == CV_NT_BUTTONTAB;
                // Kept because the call below may add nothing. Only if the index has grown is slot
                // before - 1 the child's button, and only then may it be toggled.
                const int before = index;
                const LPARAM one[] = {reinterpret_cast<LPARAM>(child), 0};
                doc->AddTagBagSummaryButton(fileTree, child, &index, buttonTab ? kKindOtherButtonTab : kKindOther, one,
                                            1, TRUE, FALSE);
                if (buttonTab && index > before && slot >= 0 && slot < CV_TREE_SLOTS && child->tree_items[slot])
                    if (CTagButton *button = GetButton(before - 1)) {
                        button->SetToggleState(TRUE);
                        button->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
                    }
            }
            CvMarkup_FreeKwList(&children);
        }
    }

    // Tags that the suggestion index proposes for the current tab.
    const std::uint32_t suggestions = CvDbs_GetRoot(kSuggestionUri);
    // The tab's item belongs to the active tree view's control, so without that view its parents
    // can't be walked.
    if ((doc->m_nTagBagInternetSuggestions & 1) && tabItem && tabNode && suggestions && doc->m_pActiveTreeView) {
        CTreeCtrl &tagSet = doc->m_pActiveTreeView->m_TreeCtrl;
        // The tags from the top down to the tab, built by climbing and inserting at the front.
        // Nodes that aren't TAP nodes are passed over, and a parameter anywhere on the way ends
        // the search for suggestions.
        std::vector<perTreenode *> chain;
        bool ended = false;
        for (HTREEITEM item = tabItem; item && !ended; item = tagSet.GetParentItem(item)) {
            perTreenode *node = NodeOf(static_cast<LPARAM>(tagSet.GetItemData(item)));
            if (!node)
                break;
            if (node->param_type)
                ended = true;
            else if (IsTapNodeType(node->initial_node_type))
                chain.insert(chain.begin(), node);
        }
        // The chain is followed by name, one level at a time, from the root of the suggestion
        // vocabulary. A name missing at one level sets found to 0, and nothing is suggested for
        // this tab.
        std::uint32_t found = suggestions;
        for (perTreenode *node : chain) {
            if (ended || !found)
                break;
            const char *name = CvDbE_GetKeywordName(node->keyword);
            found = name ? CvDbE_LookUpKeyword(name, found, 0, 0, 1) : 0;
        }
        if (!ended && found) {
            CV_KWLIST_STRUCT_T missing = EmptyList();
            std::uint32_t second = tabNode->keyword;
            CvDbE_GetMissingKeywords(&missing, found, &second);
            const char *uri = CvDbu_GetURI(tabNode->keyword);
            // For a URI ending in "id3_01_001.cvtv" the last nine characters, "_001.cvtv", are cut
            // and the prefix ends in "id3_01". A URI of nine characters or fewer gives an empty
            // prefix.
            const std::string prefix =
                uri && std::strlen(uri) > kUriVersionChars ? std::string(uri, std::strlen(uri) - kUriVersionChars) : "";
            const std::uint32_t identifiers = CvDbs_GetRoot(kIdentifierUri);
            // Each lookup depends on the one before it, so a missing step leaves 0 in all that
            // follow, and the check for availability below then fails for every tag.
            const std::uint32_t particulars =
                identifiers ? CvDbE_LookUpKeyword("particulars", identifiers, 0, 0, 1) : 0;
            const std::uint32_t moduleRoot = particulars ? CvDbE_LookUpKeyword("module_root", particulars, 0, 0, 1) : 0;
            const std::uint32_t uriKeyword = particulars ? CvDbE_LookUpKeyword("uri", particulars, 0, 0, 1) : 0;
            const std::u16string tip = cvtext::Tip(
                "Messages/Panes/TagBag/Cvsi Button/Standard/Tooltip/Pressing this button will initiate a search for "
                "available vocabularies and modules containing this tag");
            for (int i = 0; i < missing.count && index + 2 <= kButtonLimit; ++i) {
                const auto keyword = static_cast<std::uint32_t>(missing.keys[i]);
                perTreenode *node = keyword ? CvDbu_GetTS(keyword) : nullptr;
                if (!keyword || (node && (static_cast<std::uint32_t>(node->node_flags2) & kCreationGuidance)))
                    continue;
                const char *name = CvDbE_GetKeywordName(keyword);
                if (!name || !node)
                    continue;
                // A tag already on the TAP or in the bag isn't suggested. The TAP is compared by
                // keyword name with exact case, the bag by stored caption without regard to case,
                // since captions are display text. Both searches end at the first unused slot.
                bool onTab = false;
                for (int s = 0; s < tap->m_nButtonCount && !onTab; ++s) {
                    const CTagButton *button = tap->GetButton(s);
                    if (!button || !button->m_bInUse)
                        break;
                    const perTreenode *shown = NodeOf(button->m_nodeData);
                    const char *shownName = shown ? CvDbE_GetKeywordName(shown->keyword) : nullptr;
                    onTab = shownName && std::strcmp(shownName, name) == 0;
                }
                const QString wide = QString::fromUtf8(name);
                for (int s = 0; s < m_nButtonCount && !onTab; ++s) {
                    const CTagButton *button = GetButton(s);
                    if (!button || !button->m_bInUse)
                        break;
                    const auto *owned = static_cast<const char16_t *>(button->m_pOwnedText);
                    onTab = NodeOf(button->m_nodeData) && owned &&
                            QString::fromStdU16String(owned).compare(wide, Qt::CaseInsensitive) == 0;
                }
                if (onTab)
                    continue;
                CV_KWLIST_STRUCT_T images = EmptyList();
                CvDbE_GetListOfImagesContaining(&images, keyword, "bsgi");
                CV_KWLIST_STRUCT_T prefixes = EmptyList();
                // The list holds a pointer into prefix, which outlives it, so the list alone is
                // freed afterwards.
                CvMarkup_ModifyKwList(&prefixes, reinterpret_cast<uintptr_t>(prefix.c_str()), prefix.size(),
                                      CV_KW_APPEND, "bsgp");
                if (images.count > 0 && uriKeyword && moduleRoot)
                    CvDbE_FilterImageList(uriKeyword, moduleRoot, &prefixes, &images);
                // The count is read again because the filter works on the list itself: a tag is
                // suggested only if a picture is left after filtering.
                const bool available = images.count > 0 && uriKeyword && moduleRoot;
                CvMarkup_FreeKwList(&prefixes);
                CvMarkup_FreeKwList(&images);
                if (!available)
                    continue;
                const LPARAM one[] = {reinterpret_cast<LPARAM>(node), 0};
                SetButton(fileTree, &index, reinterpret_cast<LPARAM>(node), cvplat::Utf8ToUtf16(name).c_str(),
                          kKindSuggested, FALSE, one, 1, FALSE, tip.c_str());
            }
            CvMarkup_FreeKwList(&missing);
        }
    }

    // Tags whose names hold the text the TAP grows into a button.
    if (tap && tap->m_bGrowingButton && tap->m_nGrowButton > 0 && tap->m_nGrowTab == tab &&
        doc->m_strNewButtonCaption.size() >= 3) {
        // ShowMatchingTags gets the old end and hands back a new one, which the layout below then
        // uses in its place.
        int lastShown = oldEnd;
        tap->ShowMatchingTags(doc->m_strNewButtonCaption, &index, &lastShown);
        oldEnd = lastShown;
    }

    // Slots from index - 1 on weren't set in this fill and still show the previous one's tags, so
    // they are hidden before the layout is made.
    HideButtons(index - 1, -1);
    m_nFillEnd = index;
    LayoutButtons(oldEnd, TRUE, keepScroll);

    // The selected button's node keeps the selection where it went.
    const int inUse = index - 1;
    int focus = -1;
    // The selection follows the tag, not the slot: a tag that moved from slot 3 to slot 7 takes
    // the focus along. Text buttons all have node 0 and can't be told apart this way.
    if (NodeOf(selectedNode))
        for (int i = 0; i < inUse && focus < 0; ++i)
            if (GetButton(i)->m_nodeData == selectedNode)
                focus = i;
    // If the tag is gone, the old slot keeps the focus as long as it is still in use; otherwise it
    // goes to the first.
    if (focus < 0)
        focus = oldFocus < inUse ? oldFocus : 0;
    m_nFocusButton = focus;
    // The button takes the input focus only if this pane is the active one, so a refill doesn't
    // pull it away from another pane.
    if (doc->GetActivePaneId() == kPaneId)
        if (CTagButton *button = GetButton(m_nFocusButton); button && button->m_bInUse)
            button->FocusWithMatch();
}
