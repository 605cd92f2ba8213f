// CSearchWhack: the dialog's set-up, its pools of buttons, AddSearchButton, the presses of the palette and
// section buttons and their context commands. The tab row and the layout are in search_whack_tabs.cpp.
#include "metadata/search_whack.h"

#include "metadata/advanced_search.h"
#include "metadata/meta_data_view.h"
#include "metadata/search_main.h"
#include "metadata/search_whack_internal.h"
#include "metadata/whack_search_view.h"

#include "document/catalogue_text.h"
#include "pictures/thumbs_list_ctrl.h"
#include "res/resources.h"
#include "res/search_section_icons.h"
#include "tagging/tabview.h"
#include "tagtrees/tag_prop_view.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/popups.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_drawing.h"

#include <QFrame>
#include <QLabel>

#include <utility>
#include <vector>

using namespace cvwhack;

namespace {

// A new button's place before the first layout, and its window style (visible child, multiline text).
constexpr int kCreateLeft = 10, kCreateTop = 62;
constexpr DWORD kButtonStyle = 0x50002000;
// A button's control id is this base plus its index in the pool. The section pools share the
// second base, each with its own box as parent, so an id alone does not tell which pool a button
// is in.
constexpr UINT kPaletteFirstId = 6900, kSectionFirstId = 7100;
// Buttons each pool starts with.
constexpr int kFirstBatch = 10;
constexpr int kHelpTopic = 686;

// The "Any Tag": the stat vocabulary's ctime, which every catalogued file carries. It stands in the Any
// section while no other Any tag does, since a search matches only files that hit an Any tag.
uint32_t AnyTagKeyword() {
    // A vocabulary without a root gives keyword 0, which KeepAnyTag takes as "no Any Tag" and then
    // leaves the Any section alone.
    const uint32_t root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    return root ? CvDbE_LookUpKeyword("ctime", root, 0, 0, 1) : 0;
}

} // namespace

namespace cvwhack {

// A tag handle has two forms: the address of a node record, whose low three bits are clear, or an
// odd number, keyword * 2 + 1, for a value that has no record. Keyword 25 without a record is 51,
// and 51 & 7 is 3, so it is not taken for a pointer. Zero gives null as well.
perTreenode *NodeOfHandle(LPARAM hTag) {
    return hTag && !(hTag & 7) ? reinterpret_cast<perTreenode *>(hTag) : nullptr;
}

// Undoes both handle forms: a record gives its own keyword, an odd handle is shifted back, so 51
// gives 25. Zero, or an even number that is not a record address, gives 0, which callers treat as
// no keyword.
int KeywordOfHandle(LPARAM hTag) {
    if (perTreenode *node = NodeOfHandle(hTag))
        return static_cast<int>(node->keyword);
    return (hTag & 1) ? static_cast<int>(hTag >> 1) : 0;
}

bool IsChoosableType(uint32_t type) {
    return CvIsTabOrButtonKind(type);
}

// Wider than IsChoosableType: these further types can be opened as a tab from the palette, but a
// press does not put them in the search.
bool IsNavigableType(uint32_t type) {
    return IsChoosableType(type) || type == CV_NT_ROOT || type == CV_NT_POINTER || type == CV_NT_BYPASSED_POINTER ||
           type == 78 || type == 79;
}

// Sections are numbered 1 All, 2 Any, 3 Not. Another number gives an empty mask, so a status test
// against it fails.
uint32_t SectionBit(int nSection) {
    return nSection == 1 ? CV_SS_ALL : nSection == 2 ? CV_SS_ANY : nSection == 3 ? CV_SS_NOT : 0u;
}

int SectionIcon(int nSection, int bQualified) {
    if (bQualified)
        return nSection == 1   ? CSearchWhack::kIconQualifiedAll
               : nSection == 2 ? CSearchWhack::kIconQualifiedAny
                               : CSearchWhack::kIconQualifiedNot;
    return nSection == 1 ? CSearchWhack::kIconAll : nSection == 2 ? CSearchWhack::kIconAny : CSearchWhack::kIconNot;
}

// Reads as "not chosen" for a missing context, a keyword of 0 or less, and a keyword at or past
// keyword_count. The last case arises when a keyword is newer than the context, so callers need no
// range check of their own.
uint32_t StatusOf(const SearchContext *context, int nKeyword) {
    const auto k = static_cast<uint32_t>(nKeyword);
    return context && context->status && nKeyword > 0 && k < context->keyword_count ? context->status[k] : 0u;
}

// A keyword with a record has its tree item stored in the record. One without a record has to be
// looked for by its odd handle among the rows below its nearest ancestor that has a record.
HTREEITEM SearchItemOf(const CTreeCtrl &tree, int nKeyword) {
    const auto keyword = static_cast<uint32_t>(nKeyword);
    // The stored item is used only while this tree still knows it, since a redraw of the tree can
    // leave an old handle in the record.
    if (perTreenode *node = CvDbu_GetTS(keyword))
        return node->search_tree_item && tree.IsItem(node->search_tree_item) ? node->search_tree_item : nullptr;
    const LPARAM handle = static_cast<LPARAM>(keyword) * 2 + 1;
    const perTreenode *ancestor = RecordAncestor(keyword);
    if (!ancestor || !ancestor->search_tree_item || !tree.IsItem(ancestor->search_tree_item))
        return nullptr;
    // A depth-first walk without recursion: each stack entry is the first child of some row, and
    // the inner loop follows its siblings. A row without children pushes a null entry, which the
    // inner loop passes over.
    std::vector<HTREEITEM> pending{tree.GetChildItem(ancestor->search_tree_item)};
    while (!pending.empty()) {
        HTREEITEM item = pending.back();
        pending.pop_back();
        for (; item; item = tree.GetNextSiblingItem(item)) {
            if (static_cast<LPARAM>(tree.GetItemData(item)) == handle)
                return item;
            pending.push_back(tree.GetChildItem(item));
        }
    }
    return nullptr;
}

// Climbs the parents until one has a node record. The keyword itself is not tested, only what lies
// above it.
perTreenode *RecordAncestor(uint32_t keyword) {
    uint32_t up = CvDbu_GetParentKW(keyword);
    // The step count bounds the climb, so parent links that form a ring end in null and not in an
    // endless loop.
    for (int steps = 0; up && steps < 64; ++steps) {
        if (perTreenode *node = CvDbu_GetTS(up))
            return node;
        const uint32_t next = CvDbu_GetParentKW(up);
        // A keyword that is given as its own parent counts as the top.
        up = next == up ? 0 : next;
    }
    return nullptr;
}

} // namespace cvwhack

QWidget *CSectionBox::CreateHostWidget(QWidget *parent) {
    auto *label = new QLabel(parent);
    // Plain text keeps a caption with markup characters in it from being drawn as rich text, which
    // a label would otherwise detect by itself.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setIndent(6);
    return label;
}

// OnSpecifyRange serves two ids: the palette's context menu sends 32823 and a section button's
// menu 32826. The three section commands share one update handler, as do the three mode commands,
// and these tell the buttons apart by m_nID.
BEGIN_MESSAGE_MAP(CSearchWhack, CTaskPanelDlg)
ON_COMMAND(1224, OnNextTab)
ON_COMMAND(1622, OnPreviousTab)
ON_COMMAND(1624, OnHome)
ON_COMMAND(33247, OnRemove)
ON_COMMAND(33241, OnProperties)
ON_COMMAND(32823, OnSpecifyRange)
ON_COMMAND(32826, OnSpecifyRange)
ON_COMMAND(32979, OnShowInChart)
ON_COMMAND(32850, OnShowFilesContaining)
ON_WM_SIZE()
ON_WM_SHOWWINDOW()
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
ON_WM_CHAR()
ON_COMMAND(33393, OnRefresh)
ON_COMMAND(1258, OnNewSearch)
ON_COMMAND(1299, OnAll)
ON_COMMAND(1308, OnAny)
ON_COMMAND(1052, OnNot)
ON_UPDATE_COMMAND_UI(1299, OnUpdateSections)
ON_UPDATE_COMMAND_UI(1308, OnUpdateSections)
ON_UPDATE_COMMAND_UI(1052, OnUpdateSections)
ON_NOTIFY(TCN_SELCHANGE, CSearchWhack::kTabId, OnTabSelChange)
ON_NOTIFY(TCN_SELCHANGING, CSearchWhack::kTabId, OnTabNothing)
ON_NOTIFY(NM_DBLCLK, 1258, OnTabNothing)
ON_COMMAND(1053, OnQualify)
ON_UPDATE_COMMAND_UI(1053, OnUpdateQualify)
ON_COMMAND(1363, OnSimpleMode)
ON_COMMAND(1166, OnTagButtonMode)
ON_COMMAND(33367, OnStructuredMode)
ON_UPDATE_COMMAND_UI(1363, OnUpdateModes)
ON_UPDATE_COMMAND_UI(1166, OnUpdateModes)
ON_UPDATE_COMMAND_UI(33367, OnUpdateModes)
END_MESSAGE_MAP()

CSearchWhack::CSearchWhack(CWhackSearchView &view) : m_view(view) {}

CSearchWhack::~CSearchWhack() = default;

CWnd *CSearchWhack::GetPaneWindow() {
    return &m_view;
}

BOOL CSearchWhack::OnInitDialog() {
    CTaskPanelDlg::OnInitDialog();
    ButtonPressMessage();
    ButtonRightPressMessage();
    SectionPressMessage();
    SectionRightPressMessage();
    // The icons are registered before the pools are filled, because GrowSection gives each button
    // an icon resource as it creates it.
    cvres::RegisterSearchTreeIcons();
    cvres::RegisterSearchSectionIcons();
    m_wndTabs.m_pDoc = m_view.GetCorvaneDoc();
    RECT client{};
    GetClientRect(&client);
    // The tab row and the four boxes must exist before GrowSection runs: the tab row is the parent
    // of the palette buttons and each box the parent of its section's buttons.
    m_wndTabs.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, client.right, 100}, this, kTabId);
    const UINT boxIds[] = {kAllBoxId, kAnyBoxId, kNotBoxId, kQualifierBoxId};
    for (std::size_t i = 0; i < m_wndBoxes.size(); ++i)
        m_wndBoxes[i].Create(i == 3 ? u"Qualifier tags" : u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, client.right, 30},
                             this, boxIds[i]);
    // The pools are not yet filled at this point, so this sets the font of the tab row;
    // GrowSection sets the font of each button it makes.
    ApplyButtonFont();
    GrowSection(kPalette, kFirstBatch);
    for (int pool = 1; pool <= kQualifierPool; ++pool)
        GrowSection(pool, kFirstBatch);
    ResetLayout();
    return TRUE;
}

// --- Pools ----------------------------------------------------------------------------------------------

BOOL CSearchWhack::GrowSection(int nPool, int nExtra) {
    // Appends nExtra hidden buttons to a pool. TRUE means that all of them were made; a full pool,
    // a missing document or a failed window creation gives FALSE.
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    auto &pool = m_pools[static_cast<std::size_t>(nPool)];
    const int count = static_cast<int>(pool.size());
    if (nPool == kPalette) {
        // The palette takes as many buttons as still fit and says nothing. A full palette leaves
        // nExtra at 0, which ends in FALSE below. A section pool instead refuses the whole request
        // with a message once it would reach the limit.
        nExtra = std::min(nExtra, kButtonLimit - count);
    } else if (count + nExtra >= kButtonLimit) {
        MessageBoxW(
            GetSafeHwnd(),
            cvtext::Help("Messages/Panes/Search/Limit Reached/Text as Help/The maximum number of buttons has "
                         "been used.")
                .c_str(),
            cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade").c_str(),
            MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    if (nExtra <= 0 || !doc)
        return FALSE;
    CWnd *parent = nPool == kPalette ? static_cast<CWnd *>(&m_wndTabs) : &GetSectionBox(nPool);
    // Width mode 3 takes the common unit width; the other modes start with the normal button
    // width.
    const int width = doc->m_nButtonWidthMode == 3 ? doc->m_nUnitButtonWidth : doc->m_nButtonWidth;
    // Numbering goes on from the present size, so m_nIndex is the button's position in its pool.
    // The press handlers use wParam as that position, so buttons must not be removed from the
    // middle of a pool or reordered.
    for (int i = count; i < count + nExtra; ++i) {
        auto button = std::make_unique<CSearchButton>();
        button->m_pDocument = doc;
        button->m_pOwnerPane = this;
        button->m_nIndex = i;
        button->m_nSection = nPool == kPalette ? 1 : nPool;
        button->m_nPressMsg = nPool == kPalette ? ButtonPressMessage() : SectionPressMessage();
        button->m_nRightClickMsg = nPool == kPalette ? ButtonRightPressMessage() : SectionRightPressMessage();
        const RECT rect{kCreateLeft, kCreateTop, kCreateLeft + width, kCreateTop + doc->m_nButtonHeight};
        // On failure the new button is destroyed with its unique_ptr, while those added earlier in
        // the loop stay in the pool and can be used.
        if (!button->Create(u"tag button", kButtonStyle, rect, parent,
                            (nPool == kPalette ? kPaletteFirstId : kSectionFirstId) + static_cast<UINT>(i)))
            return FALSE;
        button->m_bToolbarLook = (doc->m_nButtonStyle & 1) ? TRUE : FALSE;
        button->m_bIsToggle = TRUE;
        button->SetIconResource(kIconAll);
        button->m_nKind = kIconAll;
        if (doc->m_pTabView) {
            if (QWidget *w = button->GetWidget())
                w->setFont(doc->m_pTabView->m_buttonFont);
            // This points at the tab view's own font and does not copy it, so the tab view must
            // outlive the button's use of the pointer.
            button->m_pPressedFont = &doc->m_pTabView->m_boldButtonFont;
        }
        // The window style creates the button visible, so it is hidden here until a caller takes
        // it from the pool.
        button->HideAndReset();
        pool.push_back(std::move(button));
    }
    return TRUE;
}

// Gives the first button not in use and grows the pool by one when there is none. The button is
// not yet claimed: until the caller sets m_bInUse, the next call returns the same one. Null means
// that the pool cannot grow. The pointer stays good when the pool grows later, since the vector
// moves only the unique_ptrs.
CSearchButton *CSearchWhack::GetFreeButton(int nPool) {
    auto &pool = m_pools[static_cast<std::size_t>(nPool)];
    for (auto &button : pool)
        if (!button->m_bInUse)
            return button.get();
    if (!GrowSection(nPool, 1))
        return nullptr;
    return pool.back()->m_bInUse ? nullptr : pool.back().get();
}

// Claims a button and dresses it for a tag, shown as chosen. A qualified button comes from the
// qualifier pool whatever its section, so m_nSection and not the pool tells where its tag belongs.
// The search context is not changed here; AddSearchButton does that.
CSearchButton *CSearchWhack::TakeSectionButton(int nSection, LPCWSTR caption, LPARAM hTag, int bQualified) {
    CSearchButton *button = GetFreeButton(bQualified ? kQualifierPool : nSection);
    if (!button)
        return nullptr;
    button->m_nSection = nSection;
    button->m_bQualified = bQualified;
    button->m_searchWords[0] = bQualified;
    button->m_bInUse = TRUE;
    button->m_nodeData = hTag;
    // A pooled button may have served another tag before, so its old text constraint is dropped
    // and its tip marked for renewal.
    button->m_constraint.reset();
    button->m_bTipStale = TRUE;
    button->SetCaption(caption ? caption : u"");
    const int icon = SectionIcon(nSection, bQualified);
    button->SetIconResource(static_cast<WORD>(icon));
    button->m_nKind = icon;
    button->SendMessage(BM_SETCHECK, 1, 0);
    button->SetToggleState(TRUE);
    return button;
}

// Frees the buttons for reuse without destroying them. It leaves the search context alone, so the
// tags stay chosen there unless the caller resets it too, as OnNewSearch does.
void CSearchWhack::ClearSection(int nPool) {
    if (nPool < 1 || nPool > kQualifierPool)
        return;
    for (auto &button : m_pools[static_cast<std::size_t>(nPool)]) {
        button->HideAndReset();
        button->SetToggleState(FALSE);
        button->m_nodeData = 0;
        button->m_constraint.reset();
    }
}

// Goes by the context's status bits and not by how the buttons look, so a button that is still
// listed but switched off does not count. An nCount beyond the pool is cut to its size.
int CSearchWhack::CountChosenButtons(const std::vector<std::unique_ptr<CSearchButton>> &buttons, int nCount,
                                     std::uint32_t nMask) const {
    const CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const SearchContext *context = doc ? doc->m_pSearchContext : nullptr;
    int chosen = 0;
    for (int i = 0; i < nCount && i < static_cast<int>(buttons.size()); ++i) {
        const CSearchButton &button = *buttons[static_cast<std::size_t>(i)];
        if (button.m_bInUse && (StatusOf(context, KeywordOfHandle(button.m_nodeData)) & nMask))
            ++chosen;
    }
    return chosen;
}

// The order is All, Any, Not, then the qualifiers. The pools keep ownership, and a button in the
// list may since have been switched off, because such buttons remain in use.
std::vector<CSearchButton *> CSearchWhack::GetSectionButtons() const {
    std::vector<CSearchButton *> buttons;
    for (int pool = 1; pool <= kQualifierPool; ++pool)
        for (const auto &button : m_pools[static_cast<std::size_t>(pool)])
            if (button->m_bInUse)
                buttons.push_back(button.get());
    return buttons;
}

void CSearchWhack::ApplyButtonFont() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    CTabView *tap = doc ? doc->m_pTabView : nullptr;
    if (!tap)
        return;
    if (QWidget *w = m_wndTabs.GetWidget())
        w->setFont(tap->m_buttonFont);
    for (auto &pool : m_pools)
        for (auto &button : pool) {
            if (QWidget *w = button->GetWidget())
                w->setFont(tap->m_buttonFont);
            button->m_pPressedFont = &tap->m_boldButtonFont;
            button->m_bPressedFontSwitch = TRUE;
        }
}

// --- Choosing -------------------------------------------------------------------------------------------

void CSearchWhack::AddSearchButton(LPARAM hTag, LPCWSTR caption, int nSection, int bQualified, int nOperation,
                                   int bKeep, int nOptions, int nGroup, int bRerun,
                                   const SearchTextConstraint *pConstraint) {
    // Changes one tag in one section and brings everything that shows it into step: context, tree
    // row, palette button, section button, then parent tag and Any Tag. nOperation 0 drops the
    // tag, 1 chooses it and 2 toggles it. In nOptions the low three bits ask for the palette,
    // parent and Any Tag steps, and 8 holds back the rerun. A press passes operation 2, options 1;
    // RebuildFromSearchContext passes operation 1, options 8.
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || nSection < 1 || nSection > 3)
        return;
    WaitCursor wait;
    perTreenode *node = NodeOfHandle(hTag);
    const int keyword = KeywordOfHandle(hTag);
    const int nPool = bQualified ? kQualifierPool : nSection;
    const int icon = SectionIcon(nSection, bQualified);

    // A tag has one button per section; each value added takes a button of its own.
    CSearchButton *button = nullptr;
    if (node)
        for (auto &candidate : m_pools[static_cast<std::size_t>(nPool)])
            if (candidate->m_bInUse && candidate->m_nodeData == hTag) {
                button = candidate.get();
                break;
            }
    // Dropping a tag never claims a button, and before the dialog has a window only the context is
    // changed.
    if (nOperation != 0 && !button && GetSafeHwnd()) {
        button = TakeSectionButton(nSection, caption, hTag, bQualified);
        // The button keeps its own copy of the text, so the caller's string need only last for
        // this call.
        if (button && pConstraint && pConstraint->text)
            button->m_constraint = CSearchButton::OwnedConstraint{pConstraint->flags, pConstraint->text};
        if (button && bQualified)
            button->m_nSection = m_nCurrentSection;
    }

    // A reference to the document's pointer, because the refresh may put another context in its
    // place and the lines below must use the new one.
    SearchContext *&context = doc->m_pSearchContext;
    // The context's arrays are indexed by keyword, so a newer keyword needs a refresh first. With
    // keyword_count 500 the last valid keyword is 499, and keyword 500 triggers it.
    if (!context || static_cast<uint32_t>(keyword) >= context->keyword_count)
        CvDb_RefreshSearchContext(&context);
    int32_t group = nGroup, chosen = 0;
    // After this call, group holds the group the text conditions below are attached to, and chosen
    // holds the tag's new state, which a toggle cannot know beforehand.
    CvDbE_AugmentSearch(node, keyword, context, &group, bQualified, nSection, nOperation, &chosen);
    if (group && pConstraint && pConstraint->text) {
        // The two masks are tested separately, so one text can go in both ways: flags 0x9 has a
        // bit in 0x7 and one in 0x38 and makes both calls.
        if (pConstraint->flags & 0x7)
            CvDb_AddSearchString2(pConstraint->text, nSection, context, group);
        if (pConstraint->flags & 0x38)
            CvDb_AddSearchStringRe(pConstraint->text, nSection, context, group);
    }
    ShowTagStateInTree(&m_view.GetAdvancedSearch().GetTree(), keyword, context);

    // The palette button of the tag follows when the palette shows the tag's parent.
    if (nSection == m_nCurrentSection && (nOptions & 0x7) && keyword > 0) {
        const int tab = GetCurrentTab(nSection);
        const auto &table = GetTabTable(nSection);
        const LPARAM current =
            tab >= 0 && tab < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(tab)] : -1;
        const uint32_t parent = CvDbu_GetParentKW(static_cast<uint32_t>(keyword));
        const perTreenode *currentNode = NodeOfHandle(current);
        // The tab's handle may be in either form, so the parent is matched by its record's keyword
        // or, without a record, by its odd handle: parent keyword 40 matches a tab entry of 81.
        const bool parentTab =
            current != -1 && parent &&
            ((currentNode && currentNode->keyword == parent && IsChoosableType(currentNode->node_type)) ||
             current == static_cast<LPARAM>(parent) * 2 + 1);
        if (parentTab)
            for (auto &palette : m_pools[kPalette]) {
                const perTreenode *shown = NodeOfHandle(palette->m_nodeData);
                if (palette->m_bInUse && shown && shown->keyword == static_cast<uint32_t>(keyword) &&
                    IsChoosableType(shown->node_type)) {
                    palette->SetToggleState(chosen ? TRUE : FALSE);
                    palette->m_searchWords[0] = m_bQualifyMode;
                }
            }
    }

    if (button) {
        // A drop without bKeep gives the button back to the pool. In the other cases it stays in
        // its section.
        if (nOperation == 0 && !bKeep) {
            button->HideAndReset();
            button->m_nodeData = 0;
            button->m_constraint.reset();
        } else {
            // Choosing is on by definition, while a toggle follows the state reported by
            // CvDbE_AugmentSearch. A tag toggled off keeps its button with the "listed" icon, so
            // another press can bring it back.
            const bool on = nOperation == 1 || (nOperation == 2 && chosen);
            if (nOperation == 1) {
                button->m_bInUse = TRUE;
                button->SendMessage(BM_SETCHECK, 1, 0);
            }
            const int shownIcon = on ? icon : kIconListed;
            button->SetIconResource(static_cast<WORD>(shownIcon));
            button->m_nKind = shownIcon;
            button->SetToggleState(on ? TRUE : FALSE);
        }
    }

    if (nOptions & 0x7) {
        // Choosing or dropping a tag takes its parent out of the section.
        const uint32_t parent = keyword > 0 ? CvDbu_GetParentKW(static_cast<uint32_t>(keyword)) : 0;
        // The parent is dropped with options 0 and no rerun, so the nested call goes no further up
        // and does not come back to KeepAnyTag. A tag that is its own parent is skipped.
        if (perTreenode *up = parent && parent != static_cast<uint32_t>(keyword) ? CvDbu_GetTS(parent) : nullptr;
            up && IsChoosableType(up->node_type))
            AddSearchButton(reinterpret_cast<LPARAM>(up), nullptr, nSection, bQualified, 0, 0, 0, 0, 0, nullptr);
        // This comes after the parent is dropped, so that the count of Any tags is the final one.
        KeepAnyTag();
    }
    // The rerun is last, when the context is complete. The nested calls pass bRerun as 0, so one
    // press reruns the search once.
    if (bRerun && !(nOptions & 8))
        m_view.GetAdvancedSearch().RefreshSearch();
}

// Runs after a tag is chosen or dropped and calls AddSearchButton again with options 0, which is
// what stops the two from calling each other without end.
void CSearchWhack::KeepAnyTag() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const SearchContext *context = doc ? doc->m_pSearchContext : nullptr;
    const uint32_t anyTag = AnyTagKeyword();
    perTreenode *anyNode = anyTag ? CvDbu_GetTS(anyTag) : nullptr;
    if (!context || !context->status || !anyNode)
        return;
    const LPARAM handle = reinterpret_cast<LPARAM>(anyNode);
    const std::u16string caption = cvtext::Label("Messages/Panes/Search/Caption/Any Tag/Any Tag");
    const auto &any = m_pools[2];
    // Without All and Not choices the time dialog's "All items in the database" would take the Any Tag out;
    // until that dialog is built the choice reads as unchecked, so only the Any buttons decide.
    int operation = 0;
    // With no Any tag chosen the Any Tag goes in. When another tag is then chosen the count is 2,
    // operation stays 0 and the Any Tag is taken out. With a count of 1 it stays only if it is
    // that one itself. Qualified Any tags are in the qualifier pool and are not counted.
    const int anyCount = CountChosenButtons(any, static_cast<int>(any.size()), CV_SS_ANY);
    if (anyCount == 0) {
        operation = 1;
    } else if (anyCount == 1) {
        for (const auto &button : any)
            if (button->m_bInUse && (StatusOf(context, KeywordOfHandle(button->m_nodeData)) & CV_SS_ANY))
                operation = button->m_nodeData == handle ? 1 : 0;
    }
    AddSearchButton(handle, caption.c_str(), 2, 0, operation, 0, 0, 0, 0, nullptr);
}

void CSearchWhack::ShowTagStateInTree(CTreeCtrl *pTree, int nKeyword, const SearchContext *pContext) {
    if (!pTree || nKeyword <= 0)
        return;
    const HTREEITEM item = SearchItemOf(*pTree, nKeyword);
    if (!item)
        return;
    const uint32_t status = StatusOf(pContext, nKeyword);
    // A row has one image although a tag can be in several sections, so All wins over Not, and Not
    // over Any. Image 1 is the unchosen state.
    const int image = (status & CV_SS_ALL) ? 5 : (status & CV_SS_NOT) ? 6 : (status & CV_SS_ANY) ? 2 : 1;
    pTree->SetItemImage(item, image, image);
}

bool CSearchWhack::IsChosenInCurrentSection(int nKeyword) const {
    const CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    return (StatusOf(doc ? doc->m_pSearchContext : nullptr, nKeyword) & SectionBit(m_nCurrentSection)) != 0;
}

void CSearchWhack::ResetSavedSearchButtons() {
    m_view.ResetSavedSearchButtons();
}

// --- Presses ----------------------------------------------------------------------------------------------

LRESULT CSearchWhack::OnButtonPress(WPARAM wParam, LPARAM) {
    // A press on a palette button can do two things: toggle its tag in the current section, and
    // open the tag as a new tab when it has children. wParam is the button's index in the palette.
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const auto &palette = m_pools[kPalette];
    if (!doc || wParam >= palette.size())
        return 0;
    if (doc->m_pTabView && doc->m_pTabView->m_bGrowingButton)
        doc->m_pTabView->CommitNewButton(0);
    CSearchButton &button = *palette[wParam];
    if (!button.m_bInUse)
        return 0;
    // Caption, handle and section are copied out first, so the steps below do not depend on what
    // the pooled button shows after a layout.
    const std::u16string caption = button.GetWindowText();
    const LPARAM hTag = button.m_nodeData;
    const int section = m_nCurrentSection;
    std::optional<CSearchButton::OwnedConstraint> constraint;
    perTreenode *node = NodeOfHandle(hTag);
    if (node) {
        if (doc->m_pTagPropView)
            doc->m_pTagPropView->ShowNodeProperties(hTag, 1, 0, 0);
        if (IsChoosableType(node->node_type))
            ResetSavedSearchButtons();
        const bool chosen = IsChosenInCurrentSection(static_cast<int>(node->keyword));
        button.m_constraint.reset();
        // Parameters are asked for only when the press will choose the tag; a press that switches
        // it off needs none. Cancelling the dialog returns before the tag is added.
        if (node->param_type && !chosen) {
            CSearchParamDlg dialog(this);
            dialog.m_pNode = node;
            dialog.m_nSection = section;
            if (dialog.DoModal() != IDOK)
                return 0;
            constraint = dialog.MakeConstraint();
        }
    }
    // This only borrows the text held by constraint, which lives to the end of the method;
    // AddSearchButton makes its own copy for the button.
    SearchTextConstraint given{};
    if (constraint) {
        given.flags = constraint->flags;
        given.text = constraint->text.c_str();
    }
    if (node && IsChoosableType(node->node_type)) {
        AddSearchButton(hTag, caption.c_str(), section, m_bQualifyMode, 2, 0, 1, 0, 1, constraint ? &given : nullptr);
        ResetLayout();
    }
    if (node && IsNavigableType(node->node_type)) {
        CAdvancedSearch &search = m_view.GetAdvancedSearch();
        CTreeCtrl &tree = search.GetTree();
        HTREEITEM item = TreeItemOf(hTag, TRUE);
        if (item) {
            // The branch is drawn first so that ItemHasChildren sees the children, and the item is
            // then looked up again, not trusting a handle from before the redraw.
            search.DrawBranch(item, node, 2);
            item = TreeItemOf(hTag, FALSE);
        }
        if (item && tree.ItemHasChildren(item)) {
            // The new tab goes right after the current one: with tab 1 open it gets index 2, and
            // with none open (-1) it gets 0.
            const int index = OpenTab(section, GetCurrentTab(section) + 1, hTag, TRUE);
            SelectTab(index);
            if (HTREEITEM parent = tree.GetParentItem(item))
                tree.Expand(parent, TVE_EXPAND);
        }
    } else if (!node) {
        // A value without a record has no parameter type to ask about, so it is toggled at once,
        // with no constraint.
        AddSearchButton(hTag, caption.c_str(), section, m_bQualifyMode, 2, 0, 1, 0, 1, nullptr);
        ResetLayout();
        HTREEITEM item = TreeItemOf(hTag, TRUE);
        if (item && m_view.GetAdvancedSearch().GetTree().ItemHasChildren(item)) {
            SelectTab(OpenTab(section, GetCurrentTab(section) + 1, hTag, FALSE));
            FillPalette(item);
        }
    }
    ResetLayout();
    return 0;
}

LRESULT CSearchWhack::OnSectionPress(WPARAM wParam, LPARAM lParam) {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    // lParam packs the section in its low ten bits and the qualified flag in bit 10: 0x402 is
    // section 2, qualified, and is looked up in the qualifier pool.
    const int nPool = (lParam & 0x400) ? kQualifierPool : static_cast<int>(lParam & 0x3FF);
    if (!doc || nPool < 1 || nPool > kQualifierPool)
        return 0;
    const auto &pool = m_pools[static_cast<std::size_t>(nPool)];
    if (wParam >= pool.size() || !pool[wParam]->m_bInUse)
        return 0;
    CSearchButton &button = *pool[wParam];
    const LPARAM hTag = button.m_nodeData;
    int qualified = 0;
    if (NodeOfHandle(hTag)) {
        if (doc->m_pTagPropView)
            doc->m_pTagPropView->ShowNodeProperties(hTag, 1, 0, 0);
        qualified = (lParam >> 10) & 1;
    }
    ResetSavedSearchButtons();
    // The section comes from the button, since the qualifier pool holds tags of all sections.
    // Operation 2 leaves the button in place when the tag goes off; OnRemove is what takes it
    // away.
    AddSearchButton(hTag, nullptr, button.m_nSection, qualified, 2, 0, 1, 0, 1, nullptr);
    ResetLayout();
    return 0;
}

// Notes the tag and section before the menu opens, because the menu commands carry only an id and
// work on m_hRightTag and m_nRightSection.
LRESULT CSearchWhack::OnButtonRightPress(WPARAM wParam, LPARAM) {
    const auto &palette = m_pools[kPalette];
    if (wParam >= palette.size() || !palette[wParam]->m_bInUse)
        return 0;
    SetRightPressed(palette[wParam]->m_nodeData, m_nCurrentSection);
    ShowContextMenu(true);
    return 0;
}

LRESULT CSearchWhack::OnSectionRightPress(WPARAM wParam, LPARAM lParam) {
    const int section = static_cast<int>(lParam & 0x3FF);
    // The index alone does not name a pool, so a button is accepted only if it is in use and its
    // own section is the one in lParam.
    for (int nPool : {section, kQualifierPool}) {
        if (nPool < 1 || nPool > kQualifierPool)
            continue;
        const auto &pool = m_pools[static_cast<std::size_t>(nPool)];
        if (wParam < pool.size() && pool[wParam]->m_bInUse && pool[wParam]->m_nSection == section) {
            SetRightPressed(pool[wParam]->m_nodeData, section);
            ShowContextMenu(false);
            return 0;
        }
    }
    return 0;
}

void CSearchWhack::ShowContextMenu(bool bPalette) {
    CMenu menu;
    menu.CreatePopupMenu();
    const auto add = [&menu](UINT id, const char *key) { menu.AppendMenu(MF_STRING, id, cvtext::Label(key).c_str()); };
    if (bPalette) {
        add(32823, "Messages/Menus/All/Specify");
        add(32979, "Messages/Menus/All/Show in Embedded Tags Chart");
        add(32850, "Messages/Menus/All/Show Files Containing");
    } else {
        add(33247, "Messages/Menus/All/Remove");
        add(32826, "Messages/Menus/All/Specify");
    }
    POINT at{};
    GetCursorPos(&at);
    // The dialog is the menu's owner, so the chosen command arrives through its message map.
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this);
}

// --- Context commands ---------------------------------------------------------------------------------------

void CSearchWhack::OnRemove() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || m_nRightSection < 1 || m_nRightSection > 3)
        return;
    // Whether the tag is qualified is read from the context, as AddSearchButton needs it to look
    // in the right pool for the button.
    const int qualified = (StatusOf(doc->m_pSearchContext, KeywordOfHandle(m_hRightTag)) & CV_SS_QUALIFIED) ? 1 : 0;
    AddSearchButton(m_hRightTag, nullptr, m_nRightSection, qualified, 0, 0, 1, 0, 0, nullptr);
    ResetLayout();
}

void CSearchWhack::OnProperties() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || !NodeOfHandle(m_hRightTag) || !doc->m_pTagPropView)
        return;
    doc->m_pTagPropView->ShowNodeProperties(m_hRightTag, 1, 0, 0);
    doc->ShowPane(212, FALSE);
}

void CSearchWhack::OnSpecifyRange() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return;
    CAdvancedSearch &search = m_view.GetAdvancedSearch();
    // Pairs with RedrawToSavedPosition at the end, so the tree is redrawn where the user had it.
    search.SaveTreePosition(nullptr, nullptr);
    if (perTreenode *node = NodeOfHandle(m_hRightTag)) {
        const uint8_t type = node->param_type;
        if (type != 1 && type != 2 && type != 3 && type != 4 && type != 9)
            return;
        if (CvDb_SplitAnalogKeyword())
            CvDb_RefreshSearchContext(&doc->m_pSearchContext);
        if (node->search_tree_item && search.GetTree().IsItem(node->search_tree_item))
            search.GetTree().Expand(node->search_tree_item, TVE_EXPAND);
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
        CvDbE_DoSearch(&doc->m_pSearchContext);
    } else if (m_hRightTag & 1) {
        if (CvDb_SplitAnalogKeyword())
            CvDb_RefreshSearchContext(&doc->m_pSearchContext);
        if (HTREEITEM item = TreeItemOf(m_hRightTag, TRUE); item && GetCurrentTab(m_nCurrentSection) >= 0) {
            const auto &table = GetTabTable(m_nCurrentSection);
            const auto tab = static_cast<std::size_t>(GetCurrentTab(m_nCurrentSection));
            // An odd entry means that the open tab is a value without a record. The palette is
            // then refilled from the tree item of the nearest ancestor that has one.
            if (tab < table.size() && (table[tab] & 1))
                if (perTreenode *record = RecordAncestor(static_cast<uint32_t>(KeywordOfHandle(m_hRightTag))))
                    FillPalette(record->search_tree_item);
        }
    }
    search.RedrawToSavedPosition();
}

void CSearchWhack::OnShowInChart() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (doc && doc->m_pMetaDataView && NodeOfHandle(m_hRightTag))
        doc->m_pMetaDataView->ShowTagInChart(m_hRightTag);
}

void CSearchWhack::OnShowFilesContaining() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const int keyword = KeywordOfHandle(m_hRightTag);
    if (!doc || keyword <= 0)
        return;
    CV_KWLIST_STRUCT_T keywords{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&keywords, static_cast<uintptr_t>(keyword), 1, CV_KW_APPEND, "ssic");
    // A context that covers fewer images than the catalogue now has is refreshed before the query:
    // one made for 100 images is renewed once there are 105.
    if (!doc->m_pSearchContext || doc->m_pSearchContext->image_count < CvDbE_GetNumImages())
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    CvDbE_ShowImagesContaining(doc->m_pSearchContext, &keywords, 0);
    // The list is freed right after the query; the thumbnail strip takes its files from the
    // context.
    CvMarkup_FreeKwList(&keywords);
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 0, 3, nullptr);
}

// --- Other messages -----------------------------------------------------------------------------------------

void CSearchWhack::OnChar(UINT nChar, UINT, UINT) {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    // Ctrl+A arrives as character 1, and the state of the Ctrl key is checked as well.
    if (nChar == 1 && (GetKeyState(VK_CONTROL) & 0x8000) && doc && doc->m_pThumbsList)
        doc->m_pThumbsList->SelectAll(1, 1, 0);
}

void CSearchWhack::OnMouseMove(UINT, POINT) {
    if (CCorvaneDoc *doc = m_view.GetCorvaneDoc())
        doc->m_nCurrentHelpTopic = kHelpTopic;
}

BOOL CSearchWhack::OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message) {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (doc && (doc->m_nHoverState & cvhover::kTap)) {
        // The flag works once: it is cleared as it is used, so the next cursor message goes to the
        // base class unless the flag has been set again.
        doc->m_nHoverState &= ~cvhover::kTap;
        if (doc->m_hTapCursor)
            SetCursor(doc->m_hTapCursor);
        return TRUE;
    }
    return CTaskPanelDlg::OnSetCursor(pWnd, nHitTest, message);
}

void CSearchWhack::OnRefresh() {
    m_view.GetAdvancedSearch().RefreshSearch();
}

void CSearchWhack::OnQualify() {
    // Only later palette presses are affected; tags already chosen keep the pool they are in.
    m_bQualifyMode = !m_bQualifyMode;
    ResetLayout();
}

void CSearchWhack::OnUpdateSections(CCmdUI *pCmdUI) {
    const int section = pCmdUI->m_nID == 1299 ? 1 : pCmdUI->m_nID == 1308 ? 2 : 3;
    pCmdUI->SetCheck(m_nCurrentSection == section ? 1 : 0);
}

void CSearchWhack::OnUpdateQualify(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck(m_bQualifyMode ? 1 : 0);
}

void CSearchWhack::OnSimpleMode() {
    m_view.SwitchMode(CWhackSearchView::kModeSimple);
}

void CSearchWhack::OnTagButtonMode() {
    m_view.SwitchMode(CWhackSearchView::kModeTagButtons);
}

void CSearchWhack::OnStructuredMode() {
    m_view.SwitchMode(CWhackSearchView::kModeStructured);
}

void CSearchWhack::OnUpdateModes(CCmdUI *pCmdUI) {
    const int mode = pCmdUI->m_nID == 1363   ? CWhackSearchView::kModeSimple
                     : pCmdUI->m_nID == 1166 ? CWhackSearchView::kModeTagButtons
                                             : CWhackSearchView::kModeStructured;
    pCmdUI->SetCheck(m_view.GetMode() == mode ? 1 : 0);
}

// --- New search and rebuild ----------------------------------------------------------------------------------

void CSearchWhack::OnNewSearch() {
    const int restored = m_view.ResetSearch(0);
    for (int pool = kQualifierPool; pool >= 1; --pool)
        ClearSection(pool);
    ResetSavedSearchButtons();
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (restored > 0 && !GetSectionButtons().empty()) {
        ResetLayout();
        if (doc && doc->m_pTabView)
            doc->m_pTabView->Invalidate();
        return;
    }
    // The tab tables, the current indexes and the tab control are emptied together, because an
    // index is only meaningful against its own table. RebuildTabs then starts from nothing.
    for (auto &table : m_tabTables)
        table.clear();
    m_nCurrentTab = {-1, -1, -1};
    if (m_wndTabs.GetSafeHwnd()) {
        // Marks the deletions as the dialog's own change of tabs. The former value is put back,
        // not FALSE, so that an outer change in progress stays marked.
        const BOOL changing = std::exchange(m_bChangingTabs, TRUE);
        m_wndTabs.DeleteAllItems();
        m_bChangingTabs = changing;
    }
    RebuildTabs(nullptr, 1);
}

void CSearchWhack::RebuildFromSearchContext() {
    // Goes the opposite way from a press: the context already holds the choices and the buttons
    // are made to match. Options 8 leaves out the parent and Any Tag steps, which could alter the
    // choices being read, and no search is run.
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const SearchContext *context = doc ? doc->m_pSearchContext : nullptr;
    if (!context || !context->status)
        return;
    const char *language = doc->m_Languages[LANG_UI].utf8;
    // Keyword 0 means none, so the loop starts at 1. Staying below keyword_count also keeps
    // AddSearchButton from refreshing the context that this loop is reading.
    for (uint32_t k = 1; k < context->keyword_count; ++k) {
        const uint32_t status = context->status[k];
        perTreenode *node = CvDbu_GetTS(k);
        // Keywords with an equivalent that is shown in their place are passed over, so one tag
        // does not get several buttons.
        if (!(status & 0xF) || (status & 0x80) || !node || CvDbu_FindVisibleEquivalent(k) != k)
            continue;
        char16_t *name = CvDbE_GetFriendlyName(k, language, 0, "capt", nullptr, 0);
        const std::u16string caption = name ? name : u"";
        // The name is the caller's to free, and caption already has its own copy. A missing name
        // gives an empty caption.
        CvMarkupFree(name);
        const int qualified = (status & CV_SS_QUALIFIED) ? 1 : 0;
        const LPARAM handle = reinterpret_cast<LPARAM>(node);
        // Each section's button keeps the keyword's group in that section.
        const auto group = [&](const uint8_t *plain, const uint8_t *withQualifier) {
            // A qualified keyword has its groups in separate arrays. A missing array gives group
            // 0.
            const uint8_t *groups = qualified ? withQualifier : plain;
            return groups ? static_cast<int>(groups[k]) : 0;
        };
        // The three tests are independent, so a keyword with both the Any and Not bits gets a
        // button in each section. They use the status copied at the top of the loop, which the
        // calls in between cannot change.
        if (status & CV_SS_ANY)
            AddSearchButton(handle, caption.c_str(), 2, qualified, 1, 0, 8,
                            group(context->any_group, context->any_qualified_group), 0, nullptr);
        if (status & CV_SS_ALL)
            AddSearchButton(handle, caption.c_str(), 1, qualified, 1, 0, 8,
                            group(context->all_group, context->all_qualified_group), 0, nullptr);
        if (status & CV_SS_NOT)
            AddSearchButton(handle, caption.c_str(), 3, qualified, 1, 0, 8,
                            group(context->not_group, context->not_qualified_group), 0, nullptr);
    }
    ResetLayout();
}

void CSearchWhack::ChooseSection(int nSection) {
    // The section is set before the tabs are rebuilt, since each section has its own tab table and
    // current tab.
    m_nCurrentSection = nSection;
    RebuildTabs(nullptr, 1);
}
