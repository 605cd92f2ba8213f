// CTagPropPublish: the list of publishable modules. Its columns keep their order and widths in the settings
// (PublishChartSettings, "position,width" per column kind), its rows sort by a header click, and Publish
// Now runs the publishing run for each selected row, marking the rows that were published.
#include "vocabweb/tag_prop_publish.h"

#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/param_model.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "res/module_state_bitmaps.h"
#include "res/resources.h"

#include <QIcon>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <set>

// Runs the module list of the publish page, from its columns and rows to sorting, publishing and
// saving the layout. Columns are known by kind, a fixed number that indexes the headings, widths
// and row texts, while the place of a kind on screen can vary. BuildModuleList reads the saved
// layout, inserts the columns and then calls FillModuleList, which makes one ModuleRow per
// publishable module. The list items hold plain pointers to these rows, which m_moduleRows owns,
// so both must be released together. OnPublishNow works through the selected rows and finally
// saves the layout for the next opening.
#define PUBLISH_KEY "Messages/Panes/Tag Properties/Publish/"
#define MODULE_LIST_KEY PUBLISH_KEY "Caption/Module List/"

namespace {

constexpr char kLayoutKey[] = "PublishChartSettings";
// Indexed by kind, like kHeadings below. The saved layout lists its pairs in this same order
// without naming the kinds, so reordering them would give stored settings a different meaning.
constexpr int kDefaultWidths[CTagPropPublish::kColumnKinds] = {140, 200, 65, 80, 80, 80, 80, 80};
constexpr int kMinWidth = 5;
constexpr const char *kHeadings[CTagPropPublish::kColumnKinds] = {
    MODULE_LIST_KEY "Tag Prefix",
    MODULE_LIST_KEY "Module Name",
    MODULE_LIST_KEY "Moderator ID",
    MODULE_LIST_KEY "Installed Version",
    MODULE_LIST_KEY "Last Published Version",
    MODULE_LIST_KEY "Last Published Date",
    MODULE_LIST_KEY "Last Destination",
    MODULE_LIST_KEY "Vocabulary Type",
};
// The rows' pictures: waiting and published, then the tree's pictures of modules and ownership.
constexpr UINT kRowBitmaps[] = {
    cvres::IDB_MODULE_PENDING, cvres::IDB_MODULE_DONE,   cvres::IDB_MODULE_GREEN_BRICK, cvres::IDB_MODULE_BLUE_BRICK,
    cvres::IDB_MODULE_OWNED,   cvres::IDB_MODULE_SHARED, cvres::IDB_MODULE_GREEN_BRICK, cvres::IDB_MODULE_BLUE_BRICK};
// Index into the image list, which BuildModuleList fills in the order of kRowBitmaps. New rows
// start with image 0, the pending picture.
constexpr int kPublishedImage = 1;

// These numbers index kHeadings, kDefaultWidths and the texts of a ModuleRow, so they must stay in
// step with those arrays.
enum { kKindPrefix = 0, kKindUri = 1, kKindModerator = 2, kKindDestination = 6, kKindType = 7 };

// Handed to CompareRows by address through the sort parameter, so it must live until SortItems
// returns.
struct SortOrder {
    int kind;
    bool ascending;
};

// Compares the texts kept in the rows, not those in the list cells. An empty string set through
// SetRowText still counts as text; only a kind that was never set counts as missing, such as the
// destination of a module not yet published.
int CompareRows(LPARAM a, LPARAM b, LPARAM sort) {
    const auto *left = reinterpret_cast<const CTagPropPublish::ModuleRow *>(a);
    const auto *right = reinterpret_cast<const CTagPropPublish::ModuleRow *>(b);
    const auto *order = reinterpret_cast<const SortOrder *>(sort);
    const auto k = static_cast<std::size_t>(order->kind);
    const bool hasLeft = left && left->hasText[k], hasRight = right && right->hasText[k];
    // Rows without text come first going up and last going down.
    if (!hasLeft || !hasRight) {
        // Two rows without text are equal. If only the left one lacks text the result is -1, which
        // descending order turns into 1, moving that row to the end.
        const int result = hasLeft == hasRight ? 0 : (hasLeft ? 1 : -1);
        return order->ascending ? result : -result;
    }
    const QString l = QString::fromStdU16String(left->texts[k]), r = QString::fromStdU16String(right->texts[k]);
    // Case is ignored, so "Abc" and "abc" compare as equal.
    const int result = l.compare(r, Qt::CaseInsensitive);
    return order->ascending ? result : -result;
}

} // namespace

// A root with both flags counts as a qualifier, because that flag is tested first. A null root
// gives the normal type.
std::u16string CTagPropPublish::VocabularyTypeText(const perTreenode *pRoot) {
    // Qualifier before module, as the files are named.
    const char *key = "Messages/Panes/Tag Properties/Vocabulary/Captions/Vocab Details/Combo/Normal";
    if (pRoot && (pRoot->node_flags2 & CV_NF2_IS_QUALIFIER))
        key = "Messages/Panes/Tag Properties/Vocabulary/Captions/Vocab Details/Combo/Qualifier";
    else if (pRoot && (pRoot->node_flags2 & CV_NF2_IS_MODULE))
        key = "Messages/Panes/Tag Properties/Vocabulary/Captions/Vocab Details/Combo/Module";
    return cvtext::Label(key);
}

// Takes the stored layout as a whole or not at all. For text starting "1,200,0,140," kind 0 gets
// column 1 and width 200, the scan moves on to offset 6, and kind 1 gets column 0 and width 140.
// Empty text, a missing pair or a bad value brings back the defaults for all kinds, including
// those already read.
void CTagPropPublish::LoadColumnLayout(const std::u16string &text) {
    const std::string layout = cvplat::Utf16ToUtf8(text);
    bool ok = !layout.empty();
    std::set<int> positions;
    std::size_t at = 0;
    for (int kind = 0; ok && kind < kColumnKinds; ++kind) {
        int position = -1, width = -1;
        if (at >= layout.size() || std::sscanf(layout.c_str() + at, "%d,%d", &position, &width) != 2) {
            ok = false;
            break;
        }
        // Requiring each position to be in range and used once makes the eight positions a full
        // permutation. BuildModuleList relies on this when it looks up the kind for every column.
        if (position < 0 || position >= kColumnKinds || width < kMinWidth || !positions.insert(position).second) {
            ok = false;
            break;
        }
        m_nColumnOfKind[static_cast<std::size_t>(kind)] = position;
        m_nWidthOfKind[static_cast<std::size_t>(kind)] = width;
        // On past the pair's two commas.
        for (int commas = 0; commas < 2 && at < layout.size(); ++at)
            if (layout[at] == ',')
                ++commas;
    }
    if (!ok)
        for (int kind = 0; kind < kColumnKinds; ++kind) {
            m_nColumnOfKind[static_cast<std::size_t>(kind)] = kind;
            m_nWidthOfKind[static_cast<std::size_t>(kind)] = kDefaultWidths[kind];
        }
}

// Gives -1 for a column outside the list, which the callers treat as nothing to do.
int CTagPropPublish::KindOfColumn(int nColumn) const {
    return nColumn >= 0 && nColumn < kColumnKinds ? m_nKindOfColumn[static_cast<std::size_t>(nColumn)] : -1;
}

void CTagPropPublish::BuildModuleList() {
    // The page object may open again: its list starts over.
    while (m_wndModules.GetColumnCount() > 0)
        m_wndModules.DeleteColumn(0);
    m_strColumnLayout = CfgText(kLayoutKey);
    LoadColumnLayout(m_strColumnLayout);
    // Turns the kind-to-column table around. Columns are inserted from left to right, so each step
    // needs the kind whose saved position is this column; the search finds one because
    // LoadColumnLayout leaves every position in use.
    for (int column = 0; column < kColumnKinds; ++column) {
        const auto kind = static_cast<std::size_t>(std::find(m_nColumnOfKind.begin(), m_nColumnOfKind.end(), column) -
                                                   m_nColumnOfKind.begin());
        m_nKindOfColumn[static_cast<std::size_t>(column)] = static_cast<int>(kind);
        m_wndModules.InsertColumn(column, cvtext::Label(kHeadings[kind]).c_str(), LVCFMT_LEFT, m_nWidthOfKind[kind]);
    }
    m_pModuleImages = std::make_unique<CImageList>();
    m_pModuleImages->Create(16, 16);
    // The order of adding fixes the image numbers used for the rows, such as kPublishedImage.
    for (UINT id : kRowBitmaps)
        m_pModuleImages->Add(QIcon(QPixmap::fromImage(cvres::LoadBitmap(id))));
    m_wndModules.SetImageList(m_pModuleImages.get());
    m_wndModules.SetExtendedStyle(m_wndModules.GetExtendedStyle() | LVS_EX_LABELTIP | LVS_EX_INFOTIP |
                                  LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    m_wndModules.SetSortArrow(TRUE, 1);
    m_wndModules.TintSortColumn(TRUE, 1);
    m_wndModules.SetLeftmostColumnLabel(TRUE);
    // Comes last because the rows need the columns and the column-of-kind table to place their
    // texts.
    FillModuleList();
}

// Writes the text both to the row, where CompareRows reads it, and to the visible cell. Setting
// only the cell would leave sorting to work on old text.
void CTagPropPublish::SetRowText(int nRow, ModuleRow &row, int nKind, const std::u16string &text) {
    const auto kind = static_cast<std::size_t>(nKind);
    row.texts[kind] = text;
    row.hasText[kind] = true;
    m_wndModules.SetItemText(nRow, m_nColumnOfKind[kind], text.c_str());
}

// Adds a row for each publishable keyword that still has a node. Name, moderator and type come
// from the root of the node's vocabulary, while the row keeps the node itself for SetNode and
// Publish.
void CTagPropPublish::FillModuleList() {
    if (!m_pPublishables)
        return;
    // An empty list still calls SetNode, with null, so the page does not go on showing an earlier
    // node.
    if (m_pPublishables->count == 0) {
        SetNode(nullptr, 1, 0);
        return;
    }
    for (int i = 0; i < m_pPublishables->count; ++i) {
        perTreenode *node = CvDbu_GetTS(static_cast<std::uint32_t>(m_pPublishables->keys[i]));
        if (!node)
            continue;
        if (i == 0)
            SetNode(node, 1, 0);
        auto row = std::make_unique<ModuleRow>();
        // This is the place in m_pPublishables, which can differ from the list row when nodes were
        // skipped or the list was sorted.
        row->index = i;
        row->node = node;
        // A node that is its own root is used directly; otherwise the root is looked up. If that
        // lookup fails, the node's own keyword stands in below.
        perTreenode *root = node->root == node->keyword ? node : CvDbu_GetTS(node->root);
        const char *uri = CvDbu_GetURI(root ? root->keyword : node->keyword);
        std::int32_t position = 0, minor = 0, major = 0, kind = 0;
        char name[65] = {}, user[65] = {};
        const bool parsed = uri && CvMarkup_GetURIInfo(uri, position, minor, &major, name, user, &kind) == 1;
        std::u16string prefix = cvplat::Utf8ToUtf16(name);
        // A URI that is missing or cannot be taken apart gives no short name, so the keyword's
        // name serves as the prefix and the moderator cell stays blank.
        if (!parsed) {
            const char *own = CvDbE_GetKeywordName(root ? root->keyword : node->keyword);
            prefix = cvplat::Utf8ToUtf16(own ? own : "");
        }
        const int item = m_wndModules.InsertItem(m_wndModules.GetItemCount(), u"", 0);
        if (item < 0)
            continue;
        // The item gets the bare pointer while the unique_ptr goes into m_moduleRows below. Moving
        // the unique_ptr, or growing the vector, does not move the ModuleRow, so the pointer stays
        // valid.
        m_wndModules.SetItemData(item, reinterpret_cast<DWORD_PTR>(row.get()));
        SetRowText(item, *row, kKindPrefix, prefix);
        SetRowText(item, *row, kKindType, VocabularyTypeText(root));
        SetRowText(item, *row, kKindUri, cvplat::Utf8ToUtf16(uri ? uri : ""));
        SetRowText(item, *row, kKindModerator, cvplat::Utf8ToUtf16(parsed ? user : ""));
        m_moduleRows.push_back(std::move(row));
    }
    // Selects the first row so that Publish Now has something to work on without a click.
    if (m_wndModules.GetItemCount() > 0)
        m_wndModules.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CTagPropPublish::ReleaseModuleRows() {
    // The items go first, since their data points into the rows freed on the next line.
    m_wndModules.DeleteAllItems();
    m_moduleRows.clear();
}

void CTagPropPublish::OnModuleClick(NMHDR *, LRESULT *pResult) {
    // With several rows selected, the topmost one decides which node the page shows. With none
    // selected the current node stays.
    const int item = m_wndModules.GetNextItem(-1, LVNI_SELECTED);
    if (item >= 0)
        if (const auto *row = reinterpret_cast<const ModuleRow *>(m_wndModules.GetItemData(item)))
            SetNode(row->node, 1, 1);
    if (pResult)
        *pResult = 0;
}

// A click on the sorted column turns the order around, and a click on another column starts it
// ascending. The sort works by kind, so it follows the column's content and not its place.
void CTagPropPublish::OnHeaderClick(NMHDR *pNMHDR, LRESULT *pResult) {
    if (pResult)
        *pResult = 0;
    const int column = pNMHDR ? reinterpret_cast<NMLISTVIEW *>(pNMHDR)->iSubItem : -1;
    const int kind = KindOfColumn(column);
    if (kind < 0)
        return;
    if (column == m_nSortColumn) {
        m_bSortAscending = !m_bSortAscending;
    } else {
        m_nSortColumn = column;
        m_bSortAscending = 1;
    }
    // The list's arrow follows the page's order.
    m_wndModules.SetSortColumn(m_bSortAscending ? column + 1 : -(column + 1));
    if (m_wndModules.GetItemCount() < 2)
        return;
    SortOrder order{kind, m_bSortAscending != 0};
    // The order is a local variable, which is enough because SortItems finishes before it returns.
    // Item data moves with its item, so rows and pointers stay matched.
    m_wndModules.SortItems(&CompareRows, reinterpret_cast<DWORD_PTR>(&order));
}

// Takes the destination from the radio buttons, then publishes the selected rows from top to
// bottom. The first failure stops the run, and rows published before it keep their mark and
// destination text.
void CTagPropPublish::OnPublishNow() {
    m_nRememberedDestination = m_nDestination;
    if (m_wndPrivate.GetCheck() == BST_CHECKED)
        m_nDestination = kPrivate;
    else if (m_wndGroup.GetCheck() == BST_CHECKED)
        m_nDestination = kGroup;
    else if (m_wndPublic.GetCheck() == BST_CHECKED)
        m_nDestination = kPublic;
    else if (m_wndLocalSave.GetCheck() == BST_CHECKED)
        m_nDestination = kLocalSave;
    else
        m_nDestination = kLocalSigned;

    // Indexed directly by m_nDestination, so the entries must follow the values of the destination
    // constants. Entry 0 has no text, and the range check in the loop keeps it from being used.
    static constexpr const char *kDestinations[] = {
        nullptr,
        MODULE_LIST_KEY "Destination Types/Local Unsigned/Local Save",
        MODULE_LIST_KEY "Destination Types/Local Signed/Local Sharable",
        MODULE_LIST_KEY "Destination Types/Remote Signed/Private",
        MODULE_LIST_KEY "Destination Types/Group Access/Group",
        MODULE_LIST_KEY "Destination Types/Public/Public",
    };
    const std::u16string publishing =
        cvtext::Help(PUBLISH_KEY "Status/Publish Status/Text as Help/Publishing the module");
    for (int item = m_wndModules.GetNextItem(-1, LVNI_SELECTED); item >= 0;
         item = m_wndModules.GetNextItem(item, LVNI_SELECTED)) {
        auto *row = reinterpret_cast<ModuleRow *>(m_wndModules.GetItemData(item));
        if (!row)
            continue;
        const std::u16string name = row->texts[kKindPrefix];
        SetStatusLine(publishing + u": " + name + u" ...");
        // The row is marked only after Publish succeeds, so a failed module keeps its pending
        // picture.
        if (!Publish(row->node)) {
            const std::u16string failed = cvtext::Help(
                PUBLISH_KEY "Errors/Failed to Publish/Text as Help/Failed to publish the selected vocabulary module.");
            MessageBoxW(GetSafeHwnd(), failed.c_str(),
                        cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane "
                                      "Pixtrade: Error")
                            .c_str(),
                        MB_OK | MB_ICONERROR);
            SetStatusLine(failed + u": " + name);
            break;
        }
        if (m_nDestination >= kLocalSave && m_nDestination <= kPublic)
            SetRowText(item, *row, kKindDestination, cvtext::Label(kDestinations[m_nDestination]));
        LVITEMW image{};
        // The mask limits the change to the picture, leaving the item's text and its row pointer
        // as they are.
        image.mask = LVIF_IMAGE;
        image.iItem = item;
        image.iImage = kPublishedImage;
        m_wndModules.SetItem(&image);
        m_wndModules.CtlRedrawList();
    }
    SetStatusLine(
        cvtext::Help(PUBLISH_KEY "Status/Done Publishing Status/Text as Help/Done publishing selected modules."));
    SaveColumnLayout();
}

// Does nothing unless the list window exists with its full set of columns, so a page that was
// never built cannot overwrite the stored layout.
void CTagPropPublish::SaveColumnLayout() {
    if (!m_wndModules.GetSafeHwnd() || m_wndModules.GetColumnCount() != kColumnKinds)
        return;
    int order[kColumnKinds] = {};
    if (!m_wndModules.GetColumnOrderArray(order, kColumnKinds))
        return;
    for (int position = 0; position < kColumnKinds; ++position) {
        const int column = order[position];
        const int kind = KindOfColumn(column);
        if (kind < 0)
            return;
        m_nColumnOfKind[static_cast<std::size_t>(kind)] = position;
        // A column dragged down to width 0 is stored as 5. LoadColumnLayout refuses any smaller
        // width and would then drop the whole layout.
        m_nWidthOfKind[static_cast<std::size_t>(kind)] = std::max(kMinWidth, m_wndModules.GetColumnWidth(column));
    }
    // Writes the pairs by kind, as LoadColumnLayout reads them. The default layout gives
    // "0,140,1,200,2,65,3,80,4,80,5,80,6,80,7,80".
    std::string text;
    for (int kind = 0; kind < kColumnKinds; ++kind)
        text += (kind ? "," : "") + std::to_string(m_nColumnOfKind[static_cast<std::size_t>(kind)]) + "," +
                std::to_string(m_nWidthOfKind[static_cast<std::size_t>(kind)]);
    m_strColumnLayout = cvplat::Utf8ToUtf16(text);
    SetCfgText(kLayoutKey, m_strColumnLayout);
}
