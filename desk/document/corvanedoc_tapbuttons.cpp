// The buttons of the selected TAP tab: which ones the pane shows and in which order (navigation buttons, the
// tags the tab offers, sorted, bypassed tags, text choices and the texts used before on a parameter tab), the
// tab row's icons and parameter labels, and the names of the work modes. GUI thread only.
#include "document/corvanedoc.h"

#include "controls/tag_button.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_model.h"
#include "cvstore/substructure.h"
#include "cvstore/tab_buttons.h"
#include "cvstore/tree_paths.h"
#include "cvstore/tree_presentation.h"
#include "document/catalogue_text.h"
#include "metadata/file_compartments.h"
#include "pictures/picture_view.h"
#include "tagging/tabview.h"
#include "tagging/tabview_internal.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tree_items.h"

#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using cvtap::NodeOf;

namespace {

// Kind codes of the buttons, which are also the resource ids of their icons.
constexpr int kSkipKind = 659;
constexpr int kNavigationKind = 341;
constexpr int kTagKind = 341;
constexpr int kBypassedKind = 1023;
constexpr int kMarkedKind = 803;
constexpr int kTextChoiceKind = 443;
constexpr int kNewButtonIcon = 318;
// Dynamic-string choices by usage, index (usage + 9) / 10; the fifth is 253. Usages above 100 take the last.
constexpr std::array<int, 11> kUsageKinds{443, 443, 444, 445, 253, 447, 448, 449, 450, 451, 452};

// Second flag word: the node shows marked.
constexpr std::uint32_t kMarkedFlag = 0x8000000;
// The node marker of the summary tab, and its tab image.
constexpr LPARAM kSummaryNode = 1;
constexpr int kSummaryImage = 10;
// Parameter types of a choice, and the bag types whose values form a list.
constexpr int kChoiceParam = 12;
constexpr int kBag = 2, kSeq = 3, kAlt = 4;

int UsageKind(int usage) {
    return kUsageKinds[static_cast<std::size_t>(std::clamp((usage + 9) / 10, 0, 10))];
}

bool IsParameter(const perTreenode *node) {
    return node && node->param_type != 0;
}

// The node's stored value text, de-escaped; empty when it has none.
std::u16string ValueText(const perTreenode &node) {
    if (!node.node_text || !*node.node_text)
        return {};
    char16_t *out = nullptr;
    CvMarkup_DeEscapeTextW(0, &out, node.node_text, 0, "nvtx");
    std::u16string text = out ? out : u"";
    CvMarkup_Free(reinterpret_cast<void **>(&out));
    return text;
}

char16_t *TaggedCopy(const std::u16string &text, const char *tag) {
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), tag));
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    return copy;
}

const char16_t *TextOfEntry(const CV_KWLIST_STRUCT_T &list, int i) {
    return list.values[i] == CV_TEXT_BUTTON ? reinterpret_cast<const char16_t *>(list.keys[i]) : nullptr;
}

// Frees the text choices' texts of entries from..count-1 and cuts the list there.
void CutButtonList(CV_KWLIST_STRUCT_T &list, int from) {
    for (int i = std::max(from, 0); i < list.count; ++i)
        if (list.values[i] == CV_TEXT_BUTTON) {
            void *text = reinterpret_cast<void *>(list.keys[i]);
            CvMarkup_Free(&text);
        }
    list.count = std::min(list.count, std::max(from, 0));
}

void FreeButtonList(CV_KWLIST_STRUCT_T &list) {
    CutButtonList(list, 0);
    CvMarkup_FreeKwList(&list);
}

// The tab lies inside a parameter: its metadata item or an ancestor of it carries a parameter node.
bool InsideParameter(CTreeCtrl *tree, HTREEITEM item) {
    for (; tree && item; item = tree->GetParentItem(item))
        if (IsParameter(NodeOf(static_cast<LPARAM>(tree->GetItemData(item)))))
            return true;
    return false;
}

// A leaf text of the focus file below a parameter tab joins the main list: a text choice with the same text
// makes it a duplicate, a keyword button whose stored value it is and that has no item yet takes its item,
// and any other text becomes a text choice.
void AddLeafText(CV_KWLIST_STRUCT_T &list, const std::u16string &text, HTREEITEM leaf) {
    for (int i = 0; i < list.count; ++i) {
        if (const char16_t *choice = TextOfEntry(list, i)) {
            if (text == choice)
                return;
            continue;
        }
        const perTreenode *node = CvDbu_GetTS(static_cast<std::uint32_t>(list.keys[i]));
        if (node && list.values[i] == 0 && ValueText(*node) == text) {
            list.values[i] = reinterpret_cast<uintptr_t>(leaf);
            return;
        }
    }
    CvMarkup_ModifyKwList(&list, reinterpret_cast<uintptr_t>(TaggedCopy(text, "canb")), CV_TEXT_BUTTON, CV_KW_APPEND,
                          "canb");
}

// The help node of the summary tab: "Summary_tab" below "help_strings" of the application vocabulary.
perTreenode *SummaryTabHelp(std::uint32_t appRoot) {
    const std::uint32_t strings = appRoot ? CvDbE_LookUpKeyword("help_strings", appRoot, 0, 0, 1) : 0;
    const std::uint32_t summary = strings ? CvDbE_LookUpKeyword("Summary_tab", strings, 0, 0, 1) : 0;
    return summary ? CvDbu_GetTS(summary) : nullptr;
}

// One list button, as the build collects it before the buttons are made.
struct ListButton {
    LPARAM node = 0; // a node record, or 0 for a text choice
    std::u16string caption;
    int kind = kTagKind;
    HTREEITEM item = nullptr;
    std::u16string tooltip;
    // The length of the caption's leading digit run, which the order compares first.
    int digits = 0;
    // A text choice shows toggled when the file holds its text below the tab.
    bool textChoice = false;
    BOOL toggled = FALSE;
};

int LeadingDigits(const std::u16string &caption) {
    int n = 0;
    while (n < static_cast<int>(caption.size()) && caption[static_cast<std::size_t>(n)] >= u'0' &&
           caption[static_cast<std::size_t>(n)] <= u'9')
        ++n;
    return n;
}

// "9 y" before "10 x" (the shorter run of leading digits), both before letters; otherwise without regard to case.
bool CaptionBefore(const ListButton &a, const ListButton &b) {
    if (a.digits && b.digits && a.digits != b.digits)
        return a.digits < b.digits;
    return cvplat::CompareTextNoCase(a.caption, b.caption) < 0;
}

// The navigation button of the decimal digit at the position: 1 Skip; with a TagSet item 2 Same, 3 Same Auto,
// 4 Visit Auto or Skip Auto (as the tab is skipped in the work mode or not); other digits leave it empty.
// False when nothing was made.
bool MakeNavigationButton(CCorvaneDoc &doc, int tabIndex, int position, int digit, bool activeItem,
                          const perTreenode *tabNode) {
    if (digit == 1) {
        MakeTapNavigationButton(
            &doc, tabIndex, position,
            cvtext::Label("Messages/Panes/TabView/Buttons/Navigation/Skip/Caption/Skip").c_str(),
            cvtext::Tip("Messages/Panes/TabView/Buttons/Navigation/Skip/Tooltip/Proceed to the next tab without "
                        "changing metadata")
                .c_str(),
            kSkipKind);
        return true;
    }
    // Same, Same Auto and the auto-skip switch work on the tab's TagSet item.
    if (!activeItem || digit > 4)
        return false;
    std::u16string label, tip;
    if (digit == 2) {
        label = cvtext::Label("Messages/Panes/TabView/Buttons/Navigation/Same/Caption/Same");
        tip = cvtext::Tip("Messages/Panes/TabView/Buttons/Navigation/Same/Tooltip/Apply the same tags for this tab as "
                          "were applied on the previous item");
    } else if (digit == 3) {
        label = cvtext::Label("Messages/Panes/TabView/Buttons/Navigation/Same Auto");
        tip = cvtext::Tip("Messages/Panes/TabView/Buttons/Navigation/Same Auto/Tooltip/Apply the same tags for this "
                          "tab as were applied on the previous item, and pin them so they apply automatically next "
                          "time.");
    } else if (tabNode && (tabNode->gloss_over & cvtap::WorkModeBit(doc))) {
        label = GetModeName(doc.m_nWorkMode) + u" " +
                cvtext::Label("Messages/Panes/TabView/Buttons/Navigation/Auto Skip/visit");
        tip = cvtext::Tip("Messages/Panes/TabView/Buttons/Navigation/Visit Auto/Tooltip/Include this tab in the "
                          "progression next time");
    } else {
        label = GetModeName(doc.m_nWorkMode) + u" " +
                cvtext::Label("Messages/Panes/TabView/Buttons/Navigation/Auto Skip/skip");
        tip = cvtext::Tip("Messages/Panes/TabView/Buttons/Navigation/Skip Auto/Tooltip/Skip past this tab "
                          "automatically in this mode");
    }
    MakeTapNavigationButton(&doc, tabIndex, position, label.c_str(), tip.c_str(), kNavigationKind);
    return true;
}

} // namespace

std::u16string GetModeName(int mode) {
    static constexpr std::array<const char *, 12> kKeys{
        "Messages/Common/Modes/Modenames/Search Mode",
        "Messages/Common/Modes/Modenames/Selective Mode",
        "Messages/Common/Modes/Modenames/Batch Mode",
        "Messages/Common/Modes/Modenames/Single Mode",
        "Messages/Common/Modes/Modenames/Share Mode",
        "Messages/Common/Modes/Modenames/Organize Mode",
        "Messages/Common/Modes/Modenames/Import Mode",
        "Messages/Common/Modes/Modenames/Wizard Mode",
        "Messages/Common/Modes/Modenames/Manage Tags Mode",
        "Messages/Common/Modes/Modenames/Custom Mode",
        nullptr,
        "Messages/Common/Modes/Modenames/Kardle Mode",
    };
    if (mode < 0 || mode >= static_cast<int>(kKeys.size()) || !kKeys[static_cast<std::size_t>(mode)])
        return u"Unknown mode";
    return cvtext::Label(kKeys[static_cast<std::size_t>(mode)]);
}

void PrepareListButton(char16_t *caption, const std::u16string &text, int *kind, CTreeCtrl *tree, HTREEITEM item,
                       LPARAM node, int slot, const perTreenode *tabNode, int defaultState, std::u16string *tooltip) {
    CopyTapCaption(caption, text.c_str());
    const int state = item ? std::min(cvtap::ItemStateOf(tree, item), static_cast<int>(cvtap::kRed)) : defaultState;
    perTreenode *record = NodeOf(node);
    if (record && (record->change_flags & kMarkedFlag))
        *kind = kMarkedKind;
    if (record && item && state == cvtap::kRed)
        record->spare_flags |= MarkBitOfSlot(slot);

    const bool parameterTab = IsParameter(tabNode);
    if (!record && item) {
        if (parameterTab) {
            static constexpr std::array<int, 5> kOnParameterTab{992, 870, 0, 869, 861};
            if (const int byState = kOnParameterTab[static_cast<std::size_t>(state)])
                *kind = byState;
        } else {
            static constexpr std::array<int, 5> kOnOtherTab{794, 795, 597, 838, 793};
            *kind = kOnOtherTab[static_cast<std::size_t>(state)];
        }
    } else if (!record) {
        *kind = kTextChoiceKind;
    }

    if (!tooltip)
        return;
    if (parameterTab && tabNode->bag_type == kAlt) {
        *tooltip = item && tree ? tree->GetItemText(tree->GetParentItem(item))
                                : cvtext::Tip("Messages/Panes/TabView/Param Value Button/ListItem/Alt Not Yet/The "
                                              "default language will be applied to this value when it is used.");
    } else if (parameterTab && (tabNode->bag_type == kBag || tabNode->bag_type == kSeq)) {
        *tooltip =
            cvtext::Tip("Messages/Panes/TabView/Param Value Button/ListItem/Not Alt/A list of items is allowed.");
    } else if (parameterTab && !record) {
        *tooltip = cvtext::Tip("Messages/Panes/TabView/Param Value Button/Standard/Tooltip/The caption of this button "
                               "will be used as a parameter.");
    } else if (record) {
        tooltip->clear();
    } else {
        *tooltip = cvtext::Tip("Messages/Panes/TabView/Param Value Button/Standard/Tooltip/This tooltip still needs to "
                               "be adapted to the button type.");
    }
}

void CCorvaneDoc::RefreshTabLabels(int mode) {
    CTabView *tap = m_pTabView;
    if (mode == 0 || !tap || !tap->m_tabs.GetSafeHwnd())
        return;
    CTreeCtrl *fileTree = GetFocusFileTree();
    const int count = tap->m_tabs.GetItemCount();
    for (int t = 0; t < count; ++t) {
        TCITEMW look{};
        look.mask = TCIF_IMAGE;
        look.iImage = 0;
        std::u16string label;
        if (t < m_TapTabs.TabCount()) {
            const CvTapTab &tab = m_TapTabs.tabs[static_cast<std::size_t>(t)];
            tap->ComputeTabImage(fileTree, t, &look.iImage, &tab.path, tab.hFileItem);
            if (IsParameter(NodeOf(tab.nodeData)) && tab.hFileItem && fileTree) {
                label = fileTree->GetItemText(tab.hFileItem);
                look.mask |= TCIF_TEXT;
                look.pszText = label.data();
            }
        } else if (mode == 2) {
            look.iImage = kSummaryImage;
        } else {
            tap->ComputeTabImage(fileTree, t, &look.iImage, nullptr, nullptr);
        }
        tap->m_tabs.SetItem(t, &look);
    }
}

void CCorvaneDoc::CollectTabButtons(int tabIndex, int labelMode, int showSummaryHelp, int keepButtons,
                                    int keepAllExtra) {
    RefreshTabLabels(labelMode);
    CTabView *tap = m_pTabView;
    if (tabIndex < 0 || !tap)
        return;
    HTREEITEM setItem = nullptr, fileItem = nullptr;
    LPARAM data = 0;
    GetTabNode(this, tabIndex, &setItem, &fileItem, &data);
    perTreenode *node = NodeOf(data);
    CTreeCtrl *fileTree = GetFocusFileTree();
    const bool insideParameter = InsideParameter(fileTree, fileItem);

    if (data == kSummaryNode && showSummaryHelp) {
        if (perTreenode *help = SummaryTabHelp(m_nAppVocabRoot))
            ShowHelpForNode(help);
    } else if (node) {
        ShowHelpForNode(node);
    }

    // The buttons are taken again in pool order: one that ends at its place stays shown, so that a tap
    // repaints the buttons that changed rather than the whole pane; the rest go when the rebuild ends.
    struct HideLeftovers {
        CTabView *tap;
        ~HideLeftovers() { tap->HideReleasedButtons(); }
    } hideLeftovers{tap};
    if (data == kSummaryNode) {
        tap->ReleaseAllButtons();
        BuildTabButtons(tabIndex, -1, &m_SummaryButtons.list, nullptr, 0, 0);
        return;
    }
    if (!keepButtons)
        tap->ReleaseAllButtons();
    if (!node)
        return;

    CV_KWLIST_STRUCT_T mainList{0, 0, 1, nullptr, nullptr};
    CV_KWLIST_STRUCT_T extraList{0, 0, 1, nullptr, nullptr};
    // Without a file shown the tab's buttons are matched against an empty tree.
    CTreeCtrl noFile;
    CTreeCtrl *tags = fileTree ? fileTree : &noFile;
    CTagTreeCtrl *tagSet = m_pActiveTreeView ? &m_pActiveTreeView->m_TreeCtrl : nullptr;
    const char *firstBase = m_AdditionalUserNames.count > 0 && m_AdditionalUserNames.keys
                                ? reinterpret_cast<const char *>(m_AdditionalUserNames.keys[0])
                                : nullptr;
    if (setItem && tagSet) {
        CvDbE_CollectButtons(tagSet, setItem, tags, fileItem, tags->GetRootItem(), &mainList,
                             reinterpret_cast<uintptr_t>(&extraList), &m_AdditionalUserNames);
    } else if (perTreenode *parent = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, firstBase);
               NodeOf(reinterpret_cast<LPARAM>(parent))) {
        CvDbE_GetChildList(nullptr, parent->keyword, &extraList, 1, 2, firstBase, 0, tags, tags->GetRootItem());
    }
    // Branches that the creation guidance has the tab hold bring their children as bypassed tags.
    if (perTreenode *guidance = CvDbE_GetCreateGuidance(node, 0, CV_GUIDANCE_FIND, node->root, nullptr, nullptr);
        NodeOf(reinterpret_cast<LPARAM>(guidance))) {
        CV_KWLIST_STRUCT_T branches{0, 0, 1, nullptr, nullptr};
        CvDbE_CountCgBranches(guidance, nullptr, nullptr, &branches);
        for (int i = 0; i < branches.count; ++i)
            if (const auto *branch = reinterpret_cast<const perTreenode *>(branches.keys[i]);
                branch && (branch->node_flags & CV_NF_HASA))
                CvDbE_GetChildList(nullptr, branch->keyword, &extraList, 1, 2, firstBase, 0, tags, tags->GetRootItem());
        CvMarkup_FreeKwList(&branches);
    }

    // The texts the file holds below a parameter tab are offered as choices.
    if ((IsParameter(node) || insideParameter) && fileItem && fileTree) {
        CV_KWLIST_STRUCT_T leaves{0, 0, 1, nullptr, nullptr};
        CvDb_MakeLeafList(fileTree, fileItem, &leaves, 0, nullptr, 0, 0, 1, 0, "ml12");
        for (int i = 0; i < leaves.count; ++i) {
            const auto leaf = reinterpret_cast<HTREEITEM>(leaves.keys[i]);
            const perTreenode *leafNode = NodeOf(static_cast<LPARAM>(fileTree->GetItemData(leaf)));
            if (leafNode && !IsTapNodeType(leafNode->node_type))
                continue;
            std::u16string text = leafNode ? ValueText(*leafNode) : std::u16string();
            if (text.empty())
                text = fileTree->GetItemText(leaf);
            AddLeafText(mainList, text, leaf);
        }
        CvMarkup_FreeKwList(&leaves);
    }

    if (!keepAllExtra && !m_bShowUnbypassButtons) {
        CutButtonList(extraList, 0);
    } else if (!keepAllExtra) {
        // Only the bypassed tags right below the tab stay.
        int kept = 0;
        for (int i = 0; i < extraList.count; ++i) {
            const std::uint32_t parent = CvDbu_GetParentKW(static_cast<std::uint32_t>(extraList.keys[i]));
            if (TextOfEntry(extraList, i) || !parent || CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(parent)) != node) {
                if (TextOfEntry(extraList, i)) {
                    void *text = reinterpret_cast<void *>(extraList.keys[i]);
                    CvMarkup_Free(&text);
                }
                continue;
            }
            extraList.keys[kept] = extraList.keys[i];
            extraList.values[kept] = extraList.values[i];
            ++kept;
        }
        extraList.count = kept;
    }

    BuildTabButtons(tabIndex, -1, &mainList, &extraList, keepButtons, insideParameter);
    FreeButtonList(mainList);
    FreeButtonList(extraList);

    // The tab's node is shown open in the TagSet tree; the tab table remembers whether it was before.
    if (!setItem || !tagSet || tabIndex >= m_TapTabs.TabCount())
        return;
    const BOOL wasExpanded = (tagSet->GetItemState(setItem, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    m_TapTabs.tabs[static_cast<std::size_t>(tabIndex)].bKeepExpanded = wasExpanded;
    if (!wasExpanded)
        tagSet->Expand(setItem, TVE_EXPAND);
    for (HTREEITEM up = tagSet->GetParentItem(setItem); up; up = tagSet->GetParentItem(up))
        if (tagSet->GetItemData(up) && !(tagSet->GetItemState(up, TVIS_EXPANDED) & TVIS_EXPANDED))
            tagSet->Expand(up, TVE_EXPAND);
    if (CWnd *window = tagSet->GetWnd(); window && CWnd::GetFocus() == window) {
        tagSet->EnsureVisible(setItem);
        window->Invalidate();
    }
}

void CCorvaneDoc::BuildTabButtons(int tabIndex, int firstIndex, CV_KWLIST_STRUCT_T *mainList,
                                  CV_KWLIST_STRUCT_T *extraList, int keepButtons, int insideParameter) {
    (void)firstIndex;
    CTabView *tap = m_pTabView;
    CActiveTreeView *setView = m_pActiveTreeView;
    if (!tap || !setView || !mainList || !m_TabNames.entries[0])
        return;
    HTREEITEM setItem = nullptr, fileItem = nullptr;
    LPARAM tabData = 0;
    GetTabNode(this, tabIndex, &setItem, &fileItem, &tabData);
    perTreenode *tabNode = NodeOf(tabData);
    CTreeCtrl *fileTree = GetFocusFileTree();
    const int slot = m_pPictureView ? m_pPictureView->m_focusSlot + 1 : 0;
    const std::string language = GetInterfaceLanguage();

    // What the file holds below the tab: its leaves' items and nodes.
    CV_KWLIST_STRUCT_T leaves{0, 0, 1, nullptr, nullptr};
    if (auto *tree = dynamic_cast<CTagTreeCtrl *>(fileTree); tree && fileItem)
        tree->CollectLeafKeywords(fileItem, &leaves, FALSE);
    const auto fileHolds = [&](const std::u16string &text) {
        for (int i = 0; i < leaves.count; ++i) {
            const perTreenode *leaf = NodeOf(static_cast<LPARAM>(leaves.keys[i]));
            const auto item = reinterpret_cast<HTREEITEM>(leaves.values[i]);
            if (leaf ? ValueText(*leaf) == text : fileTree->GetItemText(item) == text)
                return true;
        }
        return false;
    };
    std::vector<LPARAM> basePath;
    if (fileItem && fileTree)
        basePath = cvtap::MakeNodePath(fileTree, fileItem, tabNode);
    else if (tabIndex >= 0 && tabIndex < m_TapTabs.TabCount())
        basePath = m_TapTabs.tabs[static_cast<std::size_t>(tabIndex)].path;
    basePath.push_back(0);

    char16_t caption[kTapCaptionChars];
    // One list button of a keyword entry: its friendly name, or on a parameter its value in the file.
    const auto keywordButton = [&](perTreenode &node, HTREEITEM item, int position, int defaultKind) {
        ListButton b;
        b.node = reinterpret_cast<LPARAM>(&node);
        b.item = item;
        b.kind = defaultKind;
        std::u16string text = cvtap::FriendlyName(node, language);
        if (node.param_type && node.param_type != kChoiceParam && item && fileTree &&
            (m_bShowParamValuesOnTabs || position != 0))
            text = fileTree->GetItemText(item);
        PrepareListButton(caption, text, &b.kind, fileTree, item, b.node, slot, tabNode, cvtap::kBlack, &b.tooltip);
        b.caption = caption;
        b.digits = LeadingDigits(b.caption);
        return b;
    };

    // Keep mode re-marks the buttons the pane shows: the one of the node takes its new look; on the tab that
    // just received a new button, a node without one marks the last button in use.
    const bool justGrown = keepButtons && tabIndex >= 0 && tap->m_nGrowTab == tabIndex;
    const auto remark = [&](const ListButton &b) {
        for (int j = 0; j < tap->m_nButtonCount; ++j) {
            CTagButton *button = tap->GetButton(j);
            if (button && button->m_bInUse && button->m_nodeData == b.node) {
                button->m_nKind = b.kind;
                button->SetIconResource(static_cast<WORD>(b.kind));
                return;
            }
        }
        if (!justGrown)
            return;
        int firstFree = 0;
        while (firstFree < tap->m_nButtonCount && tap->GetButton(firstFree) && tap->GetButton(firstFree)->m_bInUse)
            ++firstFree;
        if (CTagButton *last = firstFree > 0 ? tap->GetButton(firstFree - 1) : nullptr)
            last->SetIconResource(kNewButtonIcon);
    };

    // Navigation first, each position by its decimal digit of AutoNavigationButtons; then the list.
    const bool navigation = tabNode && !IsParameter(tabNode) && !insideParameter;
    const int level = navigation ? GetAutoNavigationLevel() : 0;
    const int end = std::min(kTapMaxButtons, level + mainList->count - (justGrown ? 1 : 0));
    std::vector<std::optional<ListButton>> positions;
    int next = 0, made = 0;
    for (int i = 0; i < end; ++i) {
        positions.emplace_back();
        if (i < level) {
            const int digit = tap->GetNavigationButtonDigit(i);
            if (digit != 0) {
                if (!keepButtons && MakeNavigationButton(*this, tabIndex, i, digit, setItem != nullptr, tabNode))
                    made = i + 1;
                continue;
            }
        }
        if (next >= mainList->count)
            break;
        const int entry = next++;
        ListButton b;
        if (const char16_t *text = TextOfEntry(*mainList, entry)) {
            b.textChoice = true;
            b.toggled = fileHolds(text);
            PrepareListButton(caption, text, &b.kind, fileTree, nullptr, 0, slot, tabNode, cvtap::kBlack, &b.tooltip);
            b.caption = caption;
            b.digits = LeadingDigits(b.caption);
        } else if (perTreenode *node = CvDbu_GetTS(static_cast<std::uint32_t>(mainList->keys[entry]))) {
            b = keywordButton(*node, reinterpret_cast<HTREEITEM>(mainList->values[entry]), i, kTagKind);
        } else {
            continue;
        }
        if (keepButtons)
            remark(b);
        else
            positions.back() = std::move(b);
    }
    CutButtonList(*mainList, next);

    if (m_bSortButtons && mainList->count > 1 && static_cast<int>(positions.size()) > level) {
        std::stable_sort(positions.begin() + level, positions.end(),
                         [](const auto &a, const auto &b) { return a && (!b || CaptionBefore(*a, *b)); });
    }

    const auto makeButton = [&](int position, const ListButton &b) {
        setView->AddTapButton(tabIndex, position, b.node, b.caption.c_str(), b.kind, 0, b.item,
                              b.tooltip.empty() ? nullptr : b.tooltip.c_str(), nullptr, tabNode, basePath.data());
        SetTapButtonTooltip(this, position, b.tooltip.empty() ? nullptr : b.tooltip.c_str());
        if (CTagButton *button = b.textChoice ? tap->GetButton(position) : nullptr)
            button->SetToggleState(b.toggled);
        made = std::max(made, position + 1);
    };
    for (int i = 0; i < static_cast<int>(positions.size()); ++i)
        if (positions[static_cast<std::size_t>(i)])
            makeButton(i, *positions[static_cast<std::size_t>(i)]);
    int position = std::max(made, static_cast<int>(positions.size()));

    // The bypassed tags follow.
    for (int e = 0; extraList && !keepButtons && e < extraList->count && position < kTapMaxButtons; ++e) {
        perTreenode *node =
            TextOfEntry(*extraList, e) ? nullptr : CvDbu_GetTS(static_cast<std::uint32_t>(extraList->keys[e]));
        if (!node)
            continue;
        makeButton(position,
                   keywordButton(*node, reinterpret_cast<HTREEITEM>(extraList->values[e]), position, kBypassedKind));
        ++position;
    }

    // On a parameter tab, the texts used before for its parameter (for a file of about the same duration),
    // the most used first.
    const CV_PSTRING_STRUCT_T &strings = m_MusicTagStrings.strings;
    const CV_DSTRING_SUPPORT_STRUCT_T &support = m_MusicTagStrings.support;
    if (tabIndex >= 0 && !keepButtons && strings.count > 1 && IsParameter(tabNode) && support.records) {
        const int duration = GetMetadataDuration(this);
        std::vector<int> chosen;
        for (int e = 1; e < strings.count; ++e)
            if (support.records[e] == tabNode && strings.items[e] &&
                (duration == 0 || std::llabs(static_cast<long long>(support.signature[e]) - duration) <= 1))
                chosen.push_back(e);
        std::stable_sort(chosen.begin(), chosen.end(), [&](int a, int b) { return support.rank[a] > support.rank[b]; });
        HTREEITEM current = nullptr;
        for (HTREEITEM child = fileItem && fileTree ? fileTree->GetChildItem(fileItem) : nullptr; child && !current;
             child = fileTree->GetNextSiblingItem(child)) {
            const int state = cvtap::ItemStateOf(fileTree, child);
            if (state == cvtap::kBlack || state == cvtap::kGreen)
                current = child;
        }
        const std::u16string tip = cvtext::Tip("Messages/Panes/TagBag/DString Button/Standard/Tooltip/This text was "
                                               "used as a choice for this param-taking node in the past");
        for (const int e : chosen) {
            if (position >= kTapMaxButtons)
                break;
            const std::u16string text = cvplat::Utf8ToUtf16(strings.items[e] + support.payload_position[e]);
            CopyTapCaption(caption, text.c_str());
            const HTREEITEM item = current && fileTree->GetItemText(current) == text ? current : nullptr;
            setView->AddTapButton(tabIndex, position, static_cast<LPARAM>(e) * 2 + 1, caption,
                                  UsageKind(support.rank[e]), 0, item, tip.c_str(), nullptr, tabNode, basePath.data());
            SetTapButtonTooltip(this, position, tip.c_str());
            made = ++position;
        }
    }
    CvMarkup_FreeKwList(&leaves);

    if (!keepButtons)
        for (int j = made; j < tap->m_nButtonCount; ++j)
            if (CTagButton *button = tap->GetButton(j); button && button->m_bInUse)
                button->HideAndRelease();
    tap->LayoutButtons(-1, 0);
    // The tab row is drawn again; the buttons below it repaint themselves where they changed, and a whole
    // repaint of the pane on every tap is what kept taps from answering within a frame.
    RECT strip{};
    tap->m_tabs.GetClientRect(&strip);
    if (const QWidget *area = tap->m_tabs.m_pButtonArea ? tap->m_tabs.m_pButtonArea->GetWidget() : nullptr)
        strip.bottom = std::min<LONG>(strip.bottom, area->geometry().top());
    tap->m_tabs.InvalidateRect(&strip);
}
