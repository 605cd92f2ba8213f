// CSearchWhack: the tab row of opened tags per section, the palette filled from the current tab's tag, and
// the layout of the tabs, the palette and the four sections.
#include "metadata/search_whack.h"

#include "metadata/advanced_search.h"
#include "metadata/search_whack_internal.h"
#include "metadata/whack_search_view.h"

#include "document/catalogue_text.h"
#include "tagtrees/tag_prop_view.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <utility>

using namespace cvwhack;

namespace {

// Floor for the bottom of the palette rows; ResetLayout adds a margin of 10, so the tab control is
// at least 110 high.
constexpr int kMinTabHeight = 100;
constexpr int kMinBoxHeight = 20;
constexpr int kLeft = 10;
// Top of the first button row inside a section box, which leaves room for the caption. It restarts
// for each box because the buttons are placed relative to their box.
constexpr int kBoxTop = 20;

} // namespace

// --- Tabs -----------------------------------------------------------------------------------------------

HTREEITEM CSearchWhack::TreeItemOf(LPARAM hTag, BOOL bDraw) {
    // Resolves a handle in three steps: 0 is the root, a node uses its remembered item, and a
    // value is looked up below its nearest ancestor with a record. Without bDraw nothing is added
    // to the tree, so the result is null for a node whose item is not there.
    CAdvancedSearch &search = m_view.GetAdvancedSearch();
    CTreeCtrl &tree = search.GetTree();
    if (!hTag)
        return search.GetRoot();
    if (perTreenode *node = NodeOfHandle(hTag)) {
        // The remembered item counts only while the tree still knows it; otherwise the tag has to
        // be revealed again.
        if (node->search_tree_item && tree.IsItem(node->search_tree_item))
            return node->search_tree_item;
        return bDraw ? search.RevealTag(&node, FALSE) : nullptr;
    }
    // A value has no record of its own to reveal. The ancestor's item is revealed and its branch
    // drawn first, so that the lookup below has the value's item to find.
    const int keyword = KeywordOfHandle(hTag);
    if (bDraw)
        if (perTreenode *record = RecordAncestor(static_cast<uint32_t>(keyword)))
            if (HTREEITEM item = search.RevealTag(&record, FALSE))
                search.DrawBranch(item, record, 1);
    return SearchItemOf(tree, keyword);
}

std::u16string CSearchWhack::TabText(LPARAM hTag) const {
    if (!hTag)
        return cvtext::Label("Messages/Panes/Search/Toolbars/Captions/Home");
    if (const perTreenode *node = NodeOfHandle(hTag)) {
        const CCorvaneDoc *doc = m_view.GetCorvaneDoc();
        char16_t *name =
            CvDbE_GetFriendlyName(node->keyword, doc ? doc->m_Languages[LANG_UI].utf8 : nullptr, 0, "tabn", nullptr, 0);
        // The text is copied before the name is released, since the caller owns the returned
        // buffer. A missing name gives an empty tab text.
        std::u16string text = name ? name : u"";
        CvMarkupFree(name);
        return text;
    }
    const char *name = CvDbE_GetKeywordName(static_cast<uint32_t>(KeywordOfHandle(hTag)));
    return name ? cvplat::Utf8ToUtf16(name) : std::u16string();
}

// Keeps the section's table and the tab row in step. A tag that already has a tab just returns its
// index; one that is in the table without a tab gets the tab; a new one is inserted in both. Apart
// from the section check, the tree item is revealed in each case, even when bFill is FALSE.
int CSearchWhack::OpenTab(int nSection, int nPosition, LPARAM hTag, BOOL bFill) {
    if (nSection < 1 || nSection > 3)
        return -1;
    auto &table = m_tabTables[static_cast<std::size_t>(nSection - 1)];
    int &current = m_nCurrentTab[static_cast<std::size_t>(nSection - 1)];
    HTREEITEM item = TreeItemOf(hTag, TRUE);
    const int shown = m_wndTabs.GetSafeHwnd() ? m_wndTabs.GetItemCount() : 0;
    if (shown > 0) {
        // The first "shown" table entries are the ones that have tabs. While RebuildTabs refills
        // the row from a table of Home, A and B, A is looked for with one tab shown, is not found
        // among the first entry, and so goes on to get its tab at index 1.
        const auto end = table.begin() + std::min<std::ptrdiff_t>(shown, static_cast<std::ptrdiff_t>(table.size()));
        if (const auto at = std::find(table.begin(), end, hTag); at != end) {
            if (bFill)
                FillPalette(item);
            return static_cast<int>(at - table.begin());
        }
    }
    if (bFill)
        FillPalette(item);
    int index = 0;
    if (const auto at = std::find(table.begin(), table.end(), hTag); at != table.end()) {
        index = static_cast<int>(at - table.begin());
    } else if (nPosition < 0 || nPosition >= static_cast<int>(table.size())) {
        table.push_back(hTag);
        index = static_cast<int>(table.size()) - 1;
    } else {
        table.insert(table.begin() + nPosition, hTag);
        index = nPosition;
        // An insertion at or before the current tab moves that tab one to the right: with current
        // 2 and position 1, current becomes 3 and still means the same tag.
        if (current >= nPosition)
            ++current;
    }
    if (m_wndTabs.GetSafeHwnd()) {
        const std::u16string text = TabText(hTag);
        const int at = hTag ? std::min(index, m_wndTabs.GetItemCount()) : 0;
        // The earlier flag value is put back afterwards rather than FALSE, so a caller that has
        // set the guard itself keeps it.
        const BOOL changing = std::exchange(m_bChangingTabs, TRUE);
        m_wndTabs.InsertItem(TCIF_TEXT | TCIF_PARAM, at, text.c_str(), -1, hTag);
        m_bChangingTabs = changing;
    }
    return index;
}

void CSearchWhack::SelectTab(int nIndex) {
    // OpenTab returns -1 for a bad section; the current tab then stays as it was.
    if (nIndex < 0)
        return;
    // The index is recorded here because OnTabSelChange returns early while the guard is set. For
    // the same reason the caller has to fill the palette.
    m_nCurrentTab[static_cast<std::size_t>(m_nCurrentSection - 1)] = nIndex;
    if (m_wndTabs.GetSafeHwnd()) {
        const BOOL changing = std::exchange(m_bChangingTabs, TRUE);
        m_wndTabs.SetCurSel(nIndex);
        m_bChangingTabs = changing;
    }
}

// Rebuilds the row from the section's table, which outlives the tabs. With a null item the start
// tag is opened behind Home, or found where it already stands, and becomes current. With an item
// that has a node record, its tab is added but the current tag stays selected and the palette is
// not refilled.
void CSearchWhack::RebuildTabs(HTREEITEM hItem, int) {
    if (!m_wndTabs.GetSafeHwnd() || m_nCurrentSection < 1 || m_nCurrentSection > 3)
        return;
    // The starting tag: the namespace of the tags that attractor 20 collects, else the program's own
    // vocabulary of special fields.
    uint32_t start = 0;
    if (const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(CV_ATTRACTOR_NO_NAMESPACE);
        attractor && attractor->keyword)
        if (const perTreenode *node = CvDbu_GetTS(attractor->keyword))
            start = node->root;
    if (!start)
        start = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvinc_sf_01_001.cvtv");
    if (start)
        start = CvDbu_FindVisibleEquivalent(start);
    perTreenode *startNode = start ? CvDbu_GetTS(start) : nullptr;

    const int section = m_nCurrentSection;
    auto &table = m_tabTables[static_cast<std::size_t>(section - 1)];
    int &current = m_nCurrentTab[static_cast<std::size_t>(section - 1)];
    // "Home" heads the table, so that its tabs stand at their table's indexes.
    if (table.empty() || table.front() != 0) {
        table.insert(table.begin(), 0);
        // A current tab of -1 means none yet and must not be shifted to 0 here.
        if (current >= 0)
            ++current;
    }
    const BOOL changing = std::exchange(m_bChangingTabs, TRUE);
    m_wndTabs.DeleteAllItems();
    m_bChangingTabs = changing;
    // OpenTab can insert into the table, which would invalidate an iteration over it, so the loop
    // runs over a copy.
    const std::vector<LPARAM> entries = table;
    for (std::size_t i = 0; i < entries.size(); ++i)
        OpenTab(section, static_cast<int>(i), entries[i], FALSE);
    if (!hItem) {
        if (startNode)
            current = OpenTab(section, 1, reinterpret_cast<LPARAM>(startNode), TRUE);
    } else if (perTreenode *node =
                   NodeOfHandle(static_cast<LPARAM>(m_view.GetAdvancedSearch().GetTree().GetItemData(hItem)))) {
        OpenTab(section, 1, reinterpret_cast<LPARAM>(node), FALSE);
    }
    // Without a current tab the selection falls back to Home at index 0.
    SelectTab(std::max(current, 0));
    m_wndTabs.Invalidate();
    ResetLayout();
}

void CSearchWhack::OnTabSelChange(NMHDR *, LRESULT *pResult) {
    if (pResult)
        *pResult = 0;
    // Tabs the dialog inserts or deletes move the selection without the user choosing a tab.
    if (m_bChangingTabs)
        return;
    const int index = m_wndTabs.GetCurSel();
    const auto &table = GetTabTable(m_nCurrentSection);
    if (index < 0 || index >= static_cast<int>(table.size()))
        return;
    // This is the path for a tab the user clicks; the next and previous commands go through
    // OpenTab and SelectTab instead.
    m_nCurrentTab[static_cast<std::size_t>(m_nCurrentSection - 1)] = index;
    const LPARAM hTag = table[static_cast<std::size_t>(index)];
    CAdvancedSearch &search = m_view.GetAdvancedSearch();
    if (!hTag) {
        search.DrawBranch(search.GetRoot(), nullptr, 2);
        FillPalette(search.GetRoot());
        ResetLayout();
        return;
    }
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    perTreenode *record = NodeOfHandle(hTag);
    if (record && doc && doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(hTag, 1, 0, 0);
    // The ancestor takes the record's place only after the properties were shown, so a value's tab
    // does not bring up its ancestor's properties.
    if (!record)
        record = RecordAncestor(static_cast<uint32_t>(KeywordOfHandle(hTag)));
    if (record) {
        HTREEITEM item = TreeItemOf(reinterpret_cast<LPARAM>(record), TRUE);
        // FillPalette reads just the children the tree already holds, so an undrawn branch must be
        // drawn before it runs.
        if (item && !search.GetTree().ItemHasChildren(item))
            search.DrawBranch(item, record, 1);
    }
    FillPalette(TreeItemOf(hTag, TRUE));
    ResetLayout();
}

void CSearchWhack::OnNextTab() {
    if (!m_wndTabs.GetSafeHwnd() || m_wndTabs.GetItemCount() == 0)
        return;
    // Stops at the last tab instead of wrapping: with three tabs and the last selected, min(3, 2)
    // gives 2 and the same tab is opened again. With no selection, -1 + 1 gives Home.
    const int next = std::min(m_wndTabs.GetCurSel() + 1, m_wndTabs.GetItemCount() - 1);
    const auto &table = GetTabTable(m_nCurrentSection);
    // The tab is already shown, so OpenTab adds nothing here; it fills the palette, which
    // SelectTab does not do.
    if (next >= 0 && next < static_cast<int>(table.size()))
        SelectTab(OpenTab(m_nCurrentSection, next, table[static_cast<std::size_t>(next)], TRUE));
    ResetLayout();
}

void CSearchWhack::OnPreviousTab() {
    if (!m_wndTabs.GetSafeHwnd() || m_wndTabs.GetItemCount() == 0)
        return;
    // Stops at Home, which is also where a missing selection (-1) ends up.
    const int previous = std::max(m_wndTabs.GetCurSel() - 1, 0);
    const auto &table = GetTabTable(m_nCurrentSection);
    if (previous < static_cast<int>(table.size()))
        SelectTab(OpenTab(m_nCurrentSection, previous, table[static_cast<std::size_t>(previous)], TRUE));
    ResetLayout();
}

void CSearchWhack::OnHome() {
    m_view.GetAdvancedSearch().RefreshSearch();
    // With a null item this selects the start tag's tab when such a tag is found, not the Home
    // tab.
    RebuildTabs(nullptr, 1);
}

// --- The palette ----------------------------------------------------------------------------------------

void CSearchWhack::FillPalette(HTREEITEM hItem) {
    // Reuses the palette's buttons from the front for the item's children, then hides the
    // leftovers. A null or stale item has no children here, so the palette ends up empty.
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || !GetSafeHwnd())
        return;
    const CTreeCtrl &tree = m_view.GetAdvancedSearch().GetTree();
    const SearchContext *context = doc->m_pSearchContext;
    std::size_t used = 0;
    for (HTREEITEM child = hItem && tree.IsItem(hItem) ? tree.GetChildItem(hItem) : nullptr; child;
         child = tree.GetNextSiblingItem(child)) {
        const auto data = static_cast<LPARAM>(tree.GetItemData(child));
        // An odd handle is a value, for example keyword 21 as 43, and needs no record. An even one
        // is skipped unless it leads to a node.
        if (!(data & 1) && !NodeOfHandle(data))
            continue;
        // When the pool may not grow further, the remaining children are left out of the palette.
        if (used >= m_pools[kPalette].size() && !GrowSection(kPalette, 1))
            break;
        CSearchButton &button = *m_pools[kPalette][used++];
        button.m_bInUse = TRUE;
        button.m_nodeData = data;
        button.m_bTipStale = TRUE;
        button.SetCaption(tree.GetItemText(child).c_str());
        const uint32_t status = StatusOf(context, KeywordOfHandle(data));
        // Only the current section's bit counts: while Any is current, a tag chosen just in All
        // appears untoggled with the listed icon. A change of section therefore needs the palette
        // refreshed.
        const bool chosen = (status & SectionBit(m_nCurrentSection)) != 0;
        const int icon = chosen ? SectionIcon(m_nCurrentSection, (status & CV_SS_QUALIFIED) ? 1 : 0) : kIconListed;
        button.SetIconResource(static_cast<WORD>(icon));
        button.m_nKind = icon;
        button.SetToggleState(chosen ? TRUE : FALSE);
        button.ShowWindow(SW_SHOW);
    }
    for (std::size_t i = used; i < m_pools[kPalette].size(); ++i) {
        CSearchButton &button = *m_pools[kPalette][i];
        button.HideAndReset();
        button.m_nodeData = 0;
    }
    ResetLayout();
}

// --- Layout -----------------------------------------------------------------------------------------------

int CSearchWhack::FlowButtons(int nPool, int nTop, int nWidth) {
    const CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const int height = doc ? doc->m_nButtonHeight : 48;
    // previousRight of -1 marks that no button is placed yet, so the first one does not wrap
    // however wide it is. An empty pool returns nTop.
    int x = kLeft, y = nTop, bottom = nTop, previousRight = -1;
    for (auto &button : m_pools[static_cast<std::size_t>(nPool)]) {
        if (!button->m_bInUse) {
            if (button->IsWindowVisible())
                button->ShowWindow(SW_HIDE);
            continue;
        }
        const int width = std::max(button->m_nWidth, 1);
        if (previousRight >= 0) {
            x = previousRight + 2;
            // With nWidth 300 and the last button ending at 210, a button 80 wide fits (296) and
            // goes to x 212, while one 90 wide (306) starts a new row at x 10, two below the
            // previous row.
            if (previousRight + width + 6 > nWidth) {
                x = kLeft;
                y = bottom + 2;
            }
        }
        button->MoveWindow(x, y, width, height);
        if (!button->IsWindowVisible())
            button->ShowWindow(SW_SHOW);
        previousRight = x + width;
        bottom = y + height;
    }
    return bottom;
}

void CSearchWhack::ResetLayout() {
    // Moving windows and resizing the panel item can come back through OnSize, which calls this
    // method again; the flag ends that recursion. It has to be cleared on the way out, so an early
    // return added below must reset it too.
    if (m_bLayingOut || !GetSafeHwnd() || !m_wndTabs.GetSafeHwnd())
        return;
    m_bLayingOut = TRUE;
    RECT client{};
    GetClientRect(&client);
    int width = client.right;
    // The panel item may be wider than the client area, so the larger width is taken, with a floor
    // of 100.
    if (CXTPTaskPanelGroupItem *item = GetGroupFirstItem(0); item && item->GetSize().cx > 0)
        width = std::max<int>(width, item->GetSize().cx);
    width = std::max(width, 100);

    const QWidget *tabWidget = m_wndTabs.GetWidget();
    const int rowTop = (tabWidget ? QFontMetrics(tabWidget->font()).height() : 14) + 15;
    const int paletteBottom = FlowButtons(kPalette, rowTop, width);
    // With a row top of 29 and buttons 48 high, one row ends at 77 and the floor gives 110; two
    // rows end at 127 and give 137.
    const int tabHeight = std::max(paletteBottom, kMinTabHeight) + 10;
    m_wndTabs.MoveWindow(0, 0, width, tabHeight);

    const char *const captions[] = {
        "Messages/Panes/Search/Expression Section All/Caption as Help/Must have all of these keywords (All)",
        "Messages/Panes/Search/Expression Section Any/Caption as Help/Must have at least one of these keywords (Any)",
        "Messages/Panes/Search/Expression Section Not/Caption as Help/Cannot have any of these keywords (Not)"};
    for (int i = 0; i < 3; ++i)
        GetSectionBox(i + 1).SetWindowText(cvtext::Help(captions[i]).c_str());

    int top = tabHeight;
    const auto &qualifiers = m_pools[kQualifierPool];
    // The qualifier section shows in qualify mode, or outside it as long as the pool's first
    // button is in use.
    const bool showQualifiers = m_bQualifyMode || (!qualifiers.empty() && qualifiers.front()->m_bInUse);
    // This is the order from top to bottom: the qualifiers, when shown, stand above All, Any and
    // Not. A hidden box takes no height.
    for (int nPool : {kQualifierPool, 1, 2, 3}) {
        CSectionBox &box = GetSectionBox(nPool);
        if (nPool == kQualifierPool && !showQualifiers) {
            box.ShowWindow(SW_HIDE);
            continue;
        }
        // An empty box gets 20 + 10 = 30; one row of 48 ends at 68 and gives 78.
        const int height = std::max(FlowButtons(nPool, kBoxTop, width), kMinBoxHeight) + 10;
        box.MoveWindow(0, top, width, height);
        box.ShowWindow(SW_SHOW);
        top += height;
    }
    // The item is resized only while this dialog is the one shown in the group and the size
    // differs, which spares the panel a needless reposition.
    if (CXTPTaskPanelGroupItem *item = GetGroupFirstItem(0);
        item && m_view.GetGroupDialog(0) == this && (item->GetSize().cx != width || item->GetSize().cy != top)) {
        item->SetSize(SIZE{width, top});
        if (m_pTaskPanel)
            m_pTaskPanel->Reposition();
    }
    if (QWidget *w = GetWidget(); w && w->height() != top)
        MoveWindow(0, 0, width, top);
    Invalidate();
    m_bLayingOut = FALSE;
}

void CSearchWhack::OnSize(UINT nType, int cx, int cy) {
    CTaskPanelDlg::OnSize(nType, cx, cy);
    // A new width changes where the rows wrap, and with that the heights of the palette and the
    // boxes.
    ResetLayout();
}

void CSearchWhack::OnShowWindow(BOOL bShow, UINT) {
    if (bShow)
        ResetLayout();
}
