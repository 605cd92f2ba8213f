// The ThumbStrip pane's detail view: its eight columns, whose order and widths the settings keep, and the
// texts of its cells, asked of the pane row by row as the list shows them.
#include "pictures/thumbnail_view.h"

#include "document/catalogue_text.h"
#include "document/cfg_keys.h"

#include <QHeaderView>
#include <QTableView>

#include <cstdio>
#include <string>

namespace {

constexpr const char *kSettingKey = "ThumbstripChartSettings";

// Indexed by kind, not by place in the list. The order has to match the switch in OnGetDispInfo,
// kDefaultWidths and the pairs of the saved text, so moving an entry here alone puts a heading
// over another kind's cells.
constexpr const char *kHeadings[CThumbnailView::kColumnKinds] = {
    "Messages/Panes/ThumbStrip/Headings/Filename",         "Messages/Panes/ThumbStrip/Headings/Digitized Date",
    "Messages/Panes/ThumbStrip/Headings/File Create Date", "Messages/Panes/ThumbStrip/Headings/Size",
    "Messages/Panes/ThumbStrip/Headings/Tag Count",        "Messages/Panes/ThumbStrip/Headings/Modified Date",
    "Messages/Panes/ThumbStrip/Headings/Folder",           "Messages/Panes/ThumbStrip/Headings/Rating"};

constexpr int kDefaultWidths[CThumbnailView::kColumnKinds] = {100, 120, 120, 80, 80, 65, 120, 80};
// SaveColumnSettings raises widths to this limit and ParseColumnSettings refuses anything below
// it. Both must use the same value, or a text the pane wrote itself could be refused when it is
// next read.
constexpr int kMinWidth = 5;

// Copies the text into the list's buffer: at most its length less two characters, and a zero in its last
// place as well as after the text.
void CopyCellText(const std::u16string &text, LPWSTR buffer, int length) {
    // A length of zero would put the closing zero at buffer[-1].
    if (!buffer || length <= 0)
        return;
    // With a length of 10, "holiday.jpg" is cut to the 8 characters "holiday." and zeros go to
    // places 8 and 9. The max keeps a length of 1 from turning into a huge unsigned count; both
    // zeros then land on place 0.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(std::max(length - 2, 0)));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    buffer[length - 1] = 0;
}

} // namespace

// Eight different positions, each from 0 to 7, use every place exactly once. MakeColumns relies on
// that when it turns positions into columns, so a repeated position refuses the whole text.
bool CThumbnailView::ParseColumnSettings(const std::u16string &text, int position[kColumnKinds],
                                         int width[kColumnKinds]) {
    const std::string state = cvplat::Utf16ToUtf8(text);
    bool used[kColumnKinds] = {};
    std::size_t at = 0;
    for (int kind = 0; kind < kColumnKinds; ++kind) {
        int p = -1, w = 0;
        // For "2,100,0,120" the first pair gives position 2 and width 100; the scan then stops at
        // offset 6, where "0,120" starts. Text after the eighth pair is not looked at.
        if (at >= state.size() || std::sscanf(state.c_str() + at, "%d,%d", &p, &w) != 2)
            return false;
        if (p < 0 || p >= kColumnKinds || w < kMinWidth || used[p])
            return false;
        used[p] = true;
        position[kind] = p;
        width[kind] = w;
        // On past this pair's two commas: its own and the one before the next pair.
        for (int commas = 0; commas < 2 && at < state.size(); ++at)
            if (state[at] == ',')
                ++commas;
    }
    return true;
}

void CThumbnailView::LoadColumnSettings() {
    m_columnState = CfgText(kSettingKey);
    if (ParseColumnSettings(m_columnState, m_columnPos, m_columnWidth))
        return;
    // Both arrays are filled from the start again, because a refused text may have left its first
    // pairs in them.
    for (int kind = 0; kind < kColumnKinds; ++kind) {
        m_columnPos[kind] = kind;
        m_columnWidth[kind] = kDefaultWidths[kind];
    }
}

// Turns the list's shown order back into a position per kind. Needs m_columnKind as MakeColumns
// filled it, since that is what ties a list column to its kind.
void CThumbnailView::SaveColumnSettings() {
    CThumbsListCtrl &list = m_wndThumbsList;
    const int count = std::min(list.GetColumnCount(), static_cast<int>(kColumnKinds));
    int order[kColumnKinds] = {0, 1, 2, 3, 4, 5, 6, 7};
    list.GetColumnOrderArray(order, count);
    for (int shown = 0; shown < count; ++shown) {
        // If the rating column, made as column 7, is dragged to the front, order starts 7, 0, 1.
        // Rating then gets position 0, and the kinds of columns 0 and 1 get positions 1 and 2.
        const int column = order[shown];
        if (column < 0 || column >= kColumnKinds)
            continue;
        const int kind = m_columnKind[column];
        m_columnPos[kind] = shown;
        m_columnWidth[kind] = std::max(list.GetColumnWidth(column), kMinWidth);
    }
    std::string state;
    char pair[32];
    for (int kind = 0; kind < kColumnKinds; ++kind) {
        // The comma goes before each pair but the first, so the defaults read "0,100,1,120,2,120"
        // and so on. Two numbers of up to 11 characters, two commas and the zero fit in the 32
        // bytes.
        std::snprintf(pair, sizeof pair, "%s%d,%d", kind ? "," : "", m_columnPos[kind], m_columnWidth[kind]);
        state += pair;
    }
    m_columnState = cvplat::Utf8ToUtf16(state);
    SetCfgText(kSettingKey, m_columnState);
}

void CThumbnailView::MakeColumns() {
    LoadColumnSettings();
    // The narrowest column a saved state may keep.
    if (QTableView *table = m_wndThumbsList.GetTableView())
        table->horizontalHeader()->setMinimumSectionSize(kMinWidth);
    // Inverts the positions: if rating (kind 7) has position 0, m_columnKind[0] becomes 7 and
    // rating is inserted first.
    for (int kind = 0; kind < kColumnKinds; ++kind)
        m_columnKind[m_columnPos[kind]] = kind;
    for (int column = 0; column < kColumnKinds; ++column) {
        const int kind = m_columnKind[column];
        m_wndThumbsList.InsertColumn(column, cvtext::Label(kHeadings[kind]).c_str(), LVCFMT_LEFT, m_columnWidth[kind]);
    }
    // Replaces a missing or refused settings text with the state now in use.
    SaveColumnSettings();
}

void CThumbnailView::OnGetDispInfo(NMHDR *pNMHDR, LRESULT *pResult) {
    auto *info = reinterpret_cast<NMLVDISPINFOW *>(pNMHDR);
    *pResult = 0;
    const int index = info->item.iItem;
    if (index < 0 || index >= m_wndThumbsList.GetFileCount())
        return;
    // Held until the method returns, so the item's texts stay put while they are copied into the
    // cell.
    CSingleLock lock(&m_wndThumbsList.m_itemLock, TRUE);
    const CThumbItemData *item = m_wndThumbsList.GetThumbItem(index);
    if (!item) {
        *pResult = 1;
        return;
    }
    if (info->item.mask & LVIF_TEXT) {
        const int column = info->item.iSubItem;
        // An unknown column becomes kind -1, which matches no case and gives an empty cell.
        const int kind = column >= 0 && column < kColumnKinds ? m_columnKind[column] : -1;
        char number[32] = {};
        std::u16string text;
        switch (kind) {
        case 0:
            text = item->m_name;
            break;
        case 1:
            text = item->m_dateTakenText;
            break;
        case 2:
            text = item->m_createDateText;
            break;
        case 3:
            std::snprintf(number, sizeof number, "%d", item->m_fileSize);
            break;
        case 4:
            std::snprintf(number, sizeof number, "%d", item->m_tagCount);
            break;
        case 5:
            text = item->m_modifiedDateText;
            break;
        case 6:
            text = item->m_folder;
            break;
        case 7:
            std::snprintf(number, sizeof number, "%5.1f", item->m_rating);
            break;
        default:
            break;
        }
        // Still zero for the text kinds. A number always prints at least one character, so a count
        // of 0 shows as "0".
        if (number[0])
            text = cvplat::Utf8ToUtf16(number);
        CopyCellText(text, info->item.pszText, info->item.cchTextMax);
    }
    if (info->item.mask & LVIF_IMAGE)
        info->item.iImage = 0;
    if (info->item.mask & LVIF_PARAM)
        info->item.lParam = reinterpret_cast<LPARAM>(item);
}
