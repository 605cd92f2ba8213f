// The Library pane's folder list: one row per library folder with nine columns of statistics, rows added
// as folders are scanned, sorted by a click on a heading, removed from the library on request, and the
// chosen folder loaded into the thumbstrip. The rows live in CFolderRows; SyncList shows them.
#include "library/folder_texts.h"
#include "library/folder_view.h"

#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "res/resources.h"
#include "shell/corvane_app.h"
#include "tagtrees/tap_layout.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/file_time.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/popups.h"
#include "cvstore/images.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QThread>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <set>

using namespace cvlibrary;

namespace {

// Keeps the folder rows in m_rows as the source and the list control as a copy that follows it.
// Adding, updating, removing or sorting changes m_rows first and then ends in SyncList, directly
// on the GUI thread or through one posted notice from another thread. The record pointer ties a
// row to its list item and to its tree nodes, so selection survives a rebuild or a sort. Choosing
// a row goes through WM_SELECT_FOLDER_ROW, which marks the row and then loads its folder into the
// thumbstrip. Column places and widths travel between m_columns, the control and one
// comma-separated setting.
constexpr const char *kHeadings[kFolderColumns] = {
    "Messages/Panes/Folderlist/Headings/Folder Name/Name/Folder Name",
    "Messages/Panes/Folderlist/Headings/Number of Files/Name/Files",
    "Messages/Panes/Folderlist/Headings/Number of Untagged Files/Name/Untagged",
    "Messages/Panes/Folderlist/Headings/Date of Newest File/Name/Newest File",
    "Messages/Panes/Folderlist/Headings/Average Number of Tags per File/Name/Average",
    "Messages/Panes/Folderlist/Headings/Number of Unique Tags in Folder/Name/Unique",
    "Messages/Panes/Folderlist/Headings/Date of Last Modification/Name/Modified",
    "Messages/Panes/Folderlist/Headings/Date of Creation/Name/Create",
    "Messages/Panes/Folderlist/Headings/Full Path of Folder/Name/Full Path",
};
// Indexed by column like kHeadings. LoadColumnState falls back to these widths when the saved text
// is unusable.
constexpr int kDefaultWidths[kFolderColumns] = {200, 45, 65, 80, 65, 65, 80, 80, 200};

constexpr const char *kMonitorFailure = "Messages/Panes/Folderlist/Errors/Folder Monitor Failure/Text as Help/Failed "
                                        "to add the folder to the Corvane monitor list";
constexpr const char *kAddFailure = "Messages/Errors/Generic/Folder Add Failure/Text as Help/Failed to add the new "
                                    "folder to the Corvane database";
constexpr const char *kRemoveFailure = "Messages/Panes/FolderView/Errors/Failed to Remove/Text as Help/Failed to "
                                       "remove the selected folder from the list";
constexpr const char *kRemoveMenuItem = "Messages/Menus/All/Remove folder from Corvane library";

constexpr UINT VK_UP = 0x26;
constexpr UINT VK_DOWN = 0x28;

} // namespace

// --- Columns --------------------------------------------------------------------------------------------------

BOOL CFolderView::LoadColumnState(const std::u16string &text) {
    // The text holds a position and a width for each column in column order, so "2,200,0,45,..."
    // puts column 0 in third place at 200 wide and column 1 first at 45. Nine columns need exactly
    // 18 numbers.
    const QStringList parts = QString::fromStdU16String(text).split(u',');
    bool valid = parts.size() == 2 * kFolderColumns;
    std::array<std::array<int, 2>, kFolderColumns> read{};
    std::set<int> used;
    for (int c = 0; valid && c < kFolderColumns; ++c) {
        bool okColumn = false, okWidth = false;
        const int column = parts[2 * c].trimmed().toInt(&okColumn);
        const int width = parts[2 * c + 1].trimmed().toInt(&okWidth);
        // The positions must form a permutation of 0 to 8, because InsertColumns uses them as
        // indexes into the order array. The insert into the set comes last in the chain and fails
        // on a position already taken.
        valid =
            okColumn && okWidth && column >= 0 && column < kFolderColumns && width > 4 && used.insert(column).second;
        read[static_cast<size_t>(c)] = {column, width};
    }
    // One bad number discards the whole text. Keeping the good pairs could leave two columns with
    // the same position, so all nine entries are overwritten with their own index and default
    // width.
    if (!valid)
        for (int c = 0; c < kFolderColumns; ++c)
            read[static_cast<size_t>(c)] = {c, kDefaultWidths[c]};
    m_columns = read;
    m_strColumnState = text;
    return valid ? TRUE : FALSE;
}

// Columns go in by their fixed index, so a subitem number means the same column wherever the user
// has dragged it. The display order is applied separately afterwards.
void CFolderView::InsertColumns() {
    for (int c = 0; c < kFolderColumns; ++c)
        m_wndFolderList.InsertColumn(c, cvtext::Label(kHeadings[c]).c_str(), LVCFMT_LEFT,
                                     m_columns[static_cast<size_t>(c)][1]);
    std::array<int, kFolderColumns> order{};
    // m_columns maps a column to its position, while the control wants the column at each
    // position, so the mapping is inverted here. If column 3 has position 0, order[0] becomes 3.
    for (int c = 0; c < kFolderColumns; ++c)
        order[static_cast<size_t>(m_columns[static_cast<size_t>(c)][0])] = c;
    m_wndFolderList.SetColumnOrderArray(kFolderColumns, order.data());
}

// Turns the control's order array back into position and width per column, the reverse of
// InsertColumns. When the control does not have its full set of columns, the values already in
// m_columns are written instead, so a saved layout is not replaced by an incomplete one.
void CFolderView::SaveColumnState() {
    if (m_wndFolderList.GetColumnCount() == kFolderColumns) {
        std::array<int, kFolderColumns> order{};
        m_wndFolderList.GetColumnOrderArray(order.data(), kFolderColumns);
        for (int position = 0; position < kFolderColumns; ++position) {
            const int column = order[static_cast<size_t>(position)];
            // Widths are raised to at least 5 because LoadColumnState rejects anything of 4 or
            // less. A column dragged shut would otherwise make the whole saved layout invalid at
            // the next load.
            if (column >= 0 && column < kFolderColumns)
                m_columns[static_cast<size_t>(column)] = {position,
                                                          std::max(5, m_wndFolderList.GetColumnWidth(column))};
        }
    }
    QStringList parts;
    for (const auto &[position, width] : m_columns)
        parts << QString::number(position) << QString::number(std::max(5, width));
    m_strColumnState = parts.join(u',').toStdU16String();
    SetCfgText("LibraryChartSettings", m_strColumnState);
}

// --- Texts ----------------------------------------------------------------------------------------------------

std::u16string CFolderView::StoreDateText(uint64_t time) const {
    CCorvaneDoc *doc = GetCorvaneDoc();
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc ? static_cast<int>(doc->m_nLocalTimeZone) : 24, hours, minutes);
    char16_t buffer[64] = {};
    CvMarkup_MakeDateW(time, doc ? doc->m_nDateNoTimeFormat : CV_DATE_MONTH_NAME, buffer, 64, hours, minutes);
    return buffer;
}

// For times in Unix seconds, as stat gives them. They are converted to the store's form first so
// that both kinds of date look alike in the list.
std::u16string CFolderView::DateText(int64_t unixSeconds) const {
    return StoreDateText(CvMarkup_DateOfFileTime(unixSeconds));
}

// --- Rows -----------------------------------------------------------------------------------------------------

int CFolderView::AddFolderToList(const std::u16string &pathIn, BOOL bShow, BOOL bRefreshTimes, int nExtraFlags) {
    const std::u16string path = CollapseSeparators(pathIn);
    if (CvDb_EditDirectoryItemW(path.c_str(), 0, 0x200, 0x200, 0x200, 1) != 0) {
        MessageBoxW(GetSafeHwnd(), cvtext::Help(kMonitorFailure).c_str(), cvtext::Label(kErrorTitle).c_str(),
                    MB_OK | MB_ICONERROR);
        return -1;
    }
    // Queued for the agent and back in the library; whether it was ever scanned is left to the agent's own
    // report, since a cancel drops a waiting folder that the agent never read.
    constexpr int kQueued = static_cast<int>(CV_FOLDER_SCAN_REQUESTED);
    constexpr int kExcluded = static_cast<int>(CV_FOLDER_EXCLUDED);
    if (CvDb_EditDirectoryItemW(path.c_str(), 0, 0x20, nExtraFlags | kQueued, nExtraFlags | kQueued | kExcluded, 1) !=
        0) {
        MessageBoxW(GetSafeHwnd(), cvtext::Help(kAddFailure).c_str(), cvtext::Label(kErrorTitle).c_str(),
                    MB_OK | MB_ICONERROR);
        return -1;
    }
    if (!bShow)
        return -1;
    // The lookup has to follow the edits above, since a new folder has no catalogue entry to find
    // before them.
    ShellItemData *record = CatalogueItemData(CvDbE_LookupFolderName(path.c_str()));
    if (!record)
        return -1;

    struct stat status {};
    // The disk is read before the list lock is taken, so a slow drive does not hold up other users
    // of the rows. When both times are known and no refresh is asked for, stat is not called and
    // the folder counts as readable.
    bool readable = true;
    if (bRefreshTimes || record->modified == 0 || record->changed == 0)
        readable = ::stat(cvplat::Utf16ToUtf8(path).c_str(), &status) == 0;

    int row;
    {
        std::lock_guard list(m_rows.ListLock());
        row = m_rows.Find(record);
        // The icon is chosen only when the row is appended; a row already in the list keeps the
        // one it has. m_nAppendedRows likewise counts new rows only.
        if (row < 0) {
            row = m_rows.Append(record, readable ? kRowIconReadable : kRowIconUnreadable, LastPart(path));
            ++m_nAppendedRows;
        }
        m_rows.SetText(row, kColFolderName, LastPart(path));
        m_rows.SetText(row, kColFullPath, path);
        if (bRefreshTimes && readable) {
            record->modified = status.st_mtim.tv_sec;
            record->changed = status.st_ctim.tv_sec;
        }
        if (readable) {
            if (record->changed > 0)
                m_rows.SetText(row, kColCreated, DateText(record->changed));
            if (record->modified > 0)
                m_rows.SetText(row, kColModified, DateText(record->modified));
        }
    }
    m_bLibraryChanged = TRUE;
    PostRowsChanged();
    return row;
}

// Fills the statistics columns from the catalogue record. A record without catalogue data or a
// negative row is ignored, so callers may pass on the results of failed lookups.
void CFolderView::UpdateFolderRow(ShellItemData *record, int row) {
    const FolderRecord *folder = record ? record->catalogue : nullptr;
    if (!folder || row < 0)
        return;
    {
        std::lock_guard list(m_rows.ListLock());
        m_rows.SetText(row, kColFiles, Number(folder->analysis_counters[kCountAll]));
        // Untagged is a difference: 120 files in all with a catalogue_word2 of 90 gives 30.
        m_rows.SetText(row, kColUntagged, Number(folder->analysis_counters[kCountAll] - folder->catalogue_word2));
        m_rows.SetText(row, kColAverage, QString::asprintf("%5.1f", folder->scaled_value).toStdU16String());
        m_rows.SetText(row, kColUnique, Number(folder->catalogue_word3));
        // A zero time means no newest file is known, and the cell then shows a single dot in place
        // of a date.
        m_rows.SetText(row, kColNewestFile, folder->folder_values[1] ? StoreDateText(folder->folder_values[1]) : u".");
    }
    PostRowsChanged();
}

// Rewrites the Files column with only the kinds the document manages. A folder with 100 photos, 20
// music files and 5 videos shows 105 while music is switched off. UpdateFolderRow writes the full
// count into the same column, so whichever of the two ran last decides what is shown.
void CFolderView::RefreshFileCounts() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    std::lock_guard list(m_rows.ListLock());
    for (int row = 0; row < m_rows.Count(); ++row) {
        const ShellItemData *record = m_rows.RecordOf(row);
        if (!record || !record->catalogue)
            continue;
        const int32_t *counts = record->catalogue->analysis_counters;
        const long long sum =
            (doc->m_bManagePhotos ? counts[kCountPhotos] : 0) + (doc->m_bManageMusic ? counts[kCountMusic] : 0) +
            (doc->m_bManageVideos ? counts[kCountVideos] : 0) + (doc->m_bManageCvsis ? counts[kCountCvsis] : 0) +
            (doc->m_bManageSchematics ? counts[kCountSchematics] : 0);
        m_rows.SetText(row, kColFiles, Number(sum));
    }
    PostRowsChanged();
}

int CFolderView::FindRowByPath(const std::u16string &path) const {
    return m_rows.FindByPath(path);
}

// Returns the row even when the folder has no usable record; UpdateFolderRow then gets null and
// leaves the texts as they were.
int CFolderView::UpdateFolderByPath(const std::u16string &path, int) {
    const int row = FindRowByPath(path);
    if (row >= 0)
        UpdateFolderRow(FindFolderRecord(path), row);
    return row;
}

// Returns a record only for a folder that is known or monitored and not excluded. Excluded wins: a
// folder with both the monitored and the excluded flag gives null.
ShellItemData *CFolderView::FindFolderRecord(const std::u16string &path) const {
    uint64_t flags = 0;
    const uint32_t folder = CvDbE_LookupDirectory(cvplat::Utf16ToUtf8(path).c_str(), &flags, 0);
    const bool inLibrary = (flags & (CV_FOLDER_KNOWN | CV_FOLDER_MONITORED)) && !(flags & CV_FOLDER_EXCLUDED);
    return folder && inLibrary ? CatalogueItemData(folder) : nullptr;
}

// Goes from the image to its folder name and from there to the record. Unlike FindFolderRecord it
// does not look at the library flags, so the folder may be an excluded one.
ShellItemData *CFolderView::FindFolderRecordOfImage(uint32_t image) const {
    const char *folder = CvDbE_GetFolderName(image);
    if (!folder)
        return nullptr;
    return CatalogueItemData(CvDbE_LookupFolderName(cvplat::Utf8ToUtf16(folder).c_str()));
}

int CFolderView::SelectedRow() const {
    return m_wndFolderList.GetSafeHwnd() ? m_wndFolderList.GetNextItem(-1, LVNI_SELECTED) : -1;
}

// Reads the path from the full path column in folder list mode and from the tree in file system
// mode. Any other mode, or no selection, gives an empty string, which callers must take as "no
// folder".
std::u16string CFolderView::GetSelectedFolder() const {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    const int mode = doc ? doc->m_nLibraryViewMode : kViewFolderList;
    if (mode == kViewFolderList) {
        const int row = SelectedRow();
        return row >= 0 ? m_rows.Row(row).texts[kColFullPath] : std::u16string();
    }
    std::u16string path;
    if (mode == kViewFileSystem && m_folderTree.GetSelectedPath(path))
        return path;
    return {};
}

// Returns 0 when a next row exists and -1 when not, so it must not be used as a truth value. With
// five rows, row 4 gives -1. No selection counts as row -1, which makes row 0 the next one as long
// as the list has rows.
int CFolderView::HasNextFolder(int *pRow) const {
    const int row = SelectedRow();
    if (pRow)
        *pRow = row;
    return row < m_rows.Count() - 1 ? 0 : -1;
}

int CFolderView::SelectNextFolder() {
    int row = -1;
    if (HasNextFolder(&row) != 0)
        return -1;
    // The focus is cleared here as well, because ClearSelection inside SelectRow takes away only
    // the selected state.
    if (row >= 0)
        m_wndFolderList.SetItemState(row, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SelectRow(row + 1);
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->m_pThumbnailView)
        doc->m_pThumbnailView->LoadFolder(m_rows.Row(row + 1).texts[kColFullPath], 0);
    return 0;
}

void CFolderView::SelectRow(int row) {
    ClearSelection(TRUE);
    ResetTreeSelection();
    m_nCurrentEpisode = -1;
    m_wndFolderList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_wndFolderList.EnsureVisible(row, FALSE);
}

// Does the same as SelectRow but leaves the focus where it is.
void CFolderView::MarkRow(int row) {
    ClearSelection(TRUE);
    ResetTreeSelection();
    m_nCurrentEpisode = -1;
    m_wndFolderList.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    m_wndFolderList.EnsureVisible(row, FALSE);
}

void CFolderView::ClearSelection(BOOL bWithTreeItems) {
    if (!m_wndFolderList.GetSafeHwnd())
        return;
    // Each search starts after the row just cleared, so clearing the state does not disturb the
    // walk and several selected rows are all reached.
    for (int row = SelectedRow(); row >= 0; row = m_wndFolderList.GetNextItem(row, LVNI_SELECTED)) {
        m_wndFolderList.SetItemState(row, 0, LVIS_SELECTED);
        ShellItemData *record = m_rows.RecordOf(row);
        if (bWithTreeItems && record) {
            // A stored tree handle is used only when its node still carries this record, since the
            // node may have been deleted or the handle may now stand for another folder.
            for (HTREEITEM item : record->treeItems)
                if (item && m_folderTree.GetData(item) == record)
                    m_folderTree.SetItemState(item, 0, TVIS_SELECTED | TVIS_DROPHILITED);
        }
    }
}

// A negative row means the folder GetSelectedFolder reports. Returns -1 when nothing is loaded: no
// path, no document, the folder already shown without bForce, or the user staying with the current
// picture.
int CFolderView::LoadFolderOfRow(int row, BOOL bForce) {
    ResetTreeSelection();
    m_nCurrentEpisode = -1;
    const std::u16string path = row < 0 ? GetSelectedFolder() : m_rows.Row(row).texts[kColFullPath];
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (path.empty() || !doc)
        return -1;
    if (!bForce && path == doc->CurrentFolder())
        return -1;
    Invalidate(FALSE);
    int answer = 1;
    if (doc->m_pPictureView) {
        // The question comes before the slots are reset and the thumbstrip is loaded, so answer 5
        // can still stop the change of folder. Answer 1 resets the slots with FALSE, the remaining
        // answers with TRUE, and the same distinction is passed to DrawTapInterface.
        answer = doc->m_pPictureView->ConfirmLeaveFocus(FALSE, FALSE, FALSE);
        if (answer == 5)
            return -1;
        doc->m_pPictureView->ResetSlots(answer == 1 ? FALSE : TRUE);
    }
    DrawTapInterface(0, 1, 0, doc, 0, 1, answer == 1 ? 0 : 1, 0);
    return doc->m_pThumbnailView ? doc->m_pThumbnailView->LoadFolder(path, 0) : -1;
}

int CFolderView::RemoveRow(int row, BOOL bSelectNext) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && doc->m_pThumbnailView)
        doc->m_pThumbnailView->ClearThumbstrip();
    // This is a copy because the path and the record are still needed after the row has left
    // m_rows.
    const FolderRow removed = m_rows.Row(row);
    if (!removed.record)
        return 0;
    // The database goes first: if it refuses, the row and the tree node stay, and the 0 returned
    // makes OnRemoveSelectedFolders show the error.
    if (CvDbE_RemoveFolderFromDatabase(removed.texts[kColFullPath].c_str()) != 0)
        return 0;
    {
        std::lock_guard chain(m_rows.ChainLock());
        m_rows.Remove(row);
    }
    // The row is already gone, so this call mainly settles the folder's tree node. The chain lock
    // was released before it because RemoveFromList takes that lock itself.
    RemoveFromList(removed.record);
    SyncList();
    // The rows below have moved up by one, so the same number now names the following folder.
    // Removing row 2 of five selects the former row 3; after removing the last row nothing is
    // selected.
    if (bSelectNext && row < m_rows.Count())
        NotifyFolderChanged(row);
    const bool hadPhotos = removed.record->catalogue && removed.record->catalogue->analysis_counters[kCountPhotos];
    if (hadPhotos)
        m_bEpisodesStale = TRUE;
    m_bLibraryChanged = TRUE;
    return 1;
}

void CFolderView::RemoveFromList(ShellItemData *record) {
    if (!record)
        return;
    const HTREEITEM item = record->treeItems[1];
    if (item && m_folderTree.GetData(item) == record) {
        const HTREEITEM parent = m_folderTree.GetParentItem(item);
        const ShellItemData *parentData = parent ? m_folderTree.GetData(parent) : nullptr;
        // Under a parent that shows only catalogued folders the node has no place any more and
        // goes with its branch. Elsewhere the folder can still be browsed, so the node stays and
        // only loses its selection, bold and drop marks.
        if (parentData && (parentData->flags & CV_SHELL_ONLY_CATALOGUE))
            m_folderTree.DeleteBranch(item);
        else
            m_folderTree.SetItemState(item, 0, TVIS_SELECTED | TVIS_BOLD | TVIS_DROPHILITED);
    }
    {
        std::lock_guard chain(m_rows.ChainLock());
        const int row = m_rows.Find(record);
        if (!record->path.empty() && row >= 0)
            m_rows.Remove(row);
    }
    PostRowsChanged();
}

void CFolderView::OnRemoveSelectedFolders() {
    if (RemoveRow(SelectedRow(), TRUE))
        return;
    MessageBoxW(GetSafeHwnd(), cvtext::Help(kRemoveFailure).c_str(), cvtext::Label(kErrorTitle).c_str(),
                MB_OK | MB_ICONERROR);
}

// Returns null when the popup cannot be created, so the caller has to check before showing it. The
// caller owns the menu.
std::unique_ptr<CMenu> CFolderView::BuildListMenu() {
    auto menu = std::make_unique<CMenu>();
    if (!menu->CreatePopupMenu())
        return nullptr;
    menu->AppendMenu(MF_STRING, ID_REMOVE_SELECTED_FOLDERS, cvtext::Label(kRemoveMenuItem).c_str());
    // Scanning every listed folder again, which acts on the whole list rather than the clicked row.
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, ID_RESCAN_LIBRARY, cvres::CommandText(ID_RESCAN_LIBRARY).c_str());
    return menu;
}

void CFolderView::OnListKeyDown(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    const WORD key = reinterpret_cast<NMLVKEYDOWN *>(pNMHDR)->wVKey;
    // Passing -1 loads the folder of the current selection, and FALSE keeps a key press that leads
    // to the same folder from loading it again.
    if (key == VK_UP || key == VK_DOWN)
        LoadFolderOfRow(-1, FALSE);
}

LRESULT CFolderView::OnSelectFolderRow(WPARAM wParam, LPARAM lParam) {
    const int row = static_cast<int>(wParam);
    // The message can be posted, and rows may have been removed by the time it is handled, so the
    // number is checked against the present count. The lParam becomes bForce.
    if (row >= m_rows.Count())
        return 0;
    MarkRow(row);
    LoadFolderOfRow(row, static_cast<BOOL>(lParam));
    return 0;
}

// Sends the message and does not post it, so the folder has been handled when this returns. A
// negative row means the first one, and a folder already shown is not loaded again.
void CFolderView::NotifyFolderChanged(int row) {
    if (row < 0)
        SendMessage(WM_SELECT_FOLDER_ROW, 0, 0);
    else
        SendMessage(WM_SELECT_FOLDER_ROW, static_cast<WPARAM>(row), 0);
}

// Without a path, both the folder and the value come from the settings of the last session. A
// folder that is no longer listed falls back to row 0 with value 0, since the saved value belonged
// to the other folder.
void CFolderView::SelectStartFolder(const std::u16string *path, int nValue) {
    m_folderTree.ClearSelectionMarks();
    if (m_rows.Count() == 0)
        return;
    std::u16string wanted = path ? *path : CfgText("LastFolderSelected");
    if (!path)
        nValue = CfgNum("LastItemSelected");
    int row = FindRowByPath(wanted);
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (row < 0) {
        row = 0;
        nValue = 0;
    } else if (doc && doc->m_nWorkMode == 2) {
        nValue = 0;
    }
    // Posted so that the selection happens after the current message is finished. An empty list
    // has returned above, so row 0 exists at this point.
    PostMessage(WM_SELECT_FOLDER_ROW, static_cast<WPARAM>(row), nValue);
}

void CFolderView::OnRefreshFileCounts() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->ShowComingSoon();
}

// --- Sorting --------------------------------------------------------------------------------------------------

void CFolderView::OnHeaderItemClick(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    m_nClickedColumn = reinterpret_cast<NMLISTVIEW *>(pNMHDR)->iSubItem;
    SortList(m_nClickedColumn);
}

void CFolderView::SortList(int column) {
    if (column < 0 || column >= kFolderColumns)
        return;
    // Only one sort runs at a time, and assigning to a jthread that is still running would ask it
    // to stop and join it anyway. The worker leaves a posted notice and does not wait for the GUI
    // thread, so joining here does not block on itself.
    if (m_sortThread.joinable())
        m_sortThread.join();
    // A list of fewer than two rows is left as it is, direction included.
    if (m_rows.Count() < 2)
        return;
    // A second click on the same heading reverses the direction; a different heading starts
    // ascending.
    if (column == m_nSortColumn)
        m_bSortAscending = !m_bSortAscending;
    else
        m_bSortAscending = TRUE;
    m_nSortColumn = column;
    const bool ascending = m_bSortAscending;
    m_bSorting = true;
    // The column and direction are captured by value, so the worker does not read members that a
    // later click changes. The notice comes after the sort, when the new order is complete.
    m_sortThread = std::jthread([this, column, ascending] {
        m_rows.Sort(column, ascending);
        m_bSorting = false;
        PostRowsChanged();
    });
    // The control takes column numbers from 1, with the sign as direction: column 2 gives 3
    // ascending and -3 descending. Counting from 0 would leave column 0 without a sign.
    m_wndFolderList.SetSortColumn(ascending ? column + 1 : -1 - column);
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nLibrarySortMode = (m_nTreeSortMode << 24) | (m_nSortFourth << 16) | (column << 8) | (ascending ? 0 : 1);
}

// --- The list control follows the rows ------------------------------------------------------------------------

void CFolderView::PostRowsChanged() {
    // On the GUI thread the list follows at once; other threads leave one notice.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        SyncList();
        return;
    }
    // While a notice is waiting, further changes add none, because one SyncList shows them all. If
    // posting fails the flag is taken back, or no later change would ever be announced from
    // another thread.
    if (!m_bRowsNoticePending.exchange(true))
        if (!PostMessage(WM_FOLDER_ROWS_CHANGED, 0, 0))
            m_bRowsNoticePending = false;
}

LRESULT CFolderView::OnRowsChanged(WPARAM, LPARAM) {
    // Cleared before the sync, so a change made while SyncList runs posts a fresh notice. Cleared
    // afterwards, that change could be left unshown.
    m_bRowsNoticePending = false;
    SyncList();
    return 0;
}

// Brings the control in line with m_rows and returns at once when the generation shown is the
// current one, so calling it too often costs little.
void CFolderView::SyncList() {
    if (!m_wndFolderList.GetSafeHwnd() || m_shownGeneration == m_rows.Generation())
        return;
    // The list lock is taken before the chain lock. Code that needs both must keep this order, or
    // two threads could wait for each other.
    std::lock_guard list(m_rows.ListLock());
    std::lock_guard chain(m_rows.ChainLock());
    m_shownGeneration = m_rows.Generation();
    const int selected = SelectedRow();
    // The selection is remembered by record and not by row number, since a sort or a removal gives
    // the same number to another folder.
    const auto selectedRecord = static_cast<DWORD_PTR>(selected >= 0 ? m_wndFolderList.GetItemData(selected) : 0);
    const int count = m_rows.Count();
    // Rows that kept their place only change texts; any other change rebuilds the rows.
    bool samePlaces = m_wndFolderList.GetItemCount() == count;
    for (int row = 0; samePlaces && row < count; ++row)
        samePlaces = m_wndFolderList.GetItemData(row) == reinterpret_cast<DWORD_PTR>(m_rows.RecordOf(row));
    if (!samePlaces) {
        m_wndFolderList.DeleteAllItems();
        for (int row = 0; row < count; ++row) {
            const FolderRow data = m_rows.Row(row);
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
            item.iItem = row;
            item.iImage = data.image;
            // LVITEMW wants a non-const pointer. The text belongs to the local copy of the row,
            // which lives until InsertItem has returned.
            item.pszText = const_cast<LPWSTR>(data.texts[kColFolderName].c_str());
            item.lParam = reinterpret_cast<LPARAM>(data.record);
            m_wndFolderList.InsertItem(&item);
        }
    }
    // Inserting set only the folder name, so this pass also fills the other columns of rebuilt
    // rows. Cells whose text already matches are not written.
    for (int row = 0; row < count; ++row) {
        const FolderRow data = m_rows.Row(row);
        for (int column = 0; column < kFolderColumns; ++column)
            if (m_wndFolderList.GetItemText(row, column) != data.texts[static_cast<size_t>(column)])
                m_wndFolderList.SetItemText(row, column, data.texts[static_cast<size_t>(column)].c_str());
    }
    if (selectedRecord) {
        // A record that has left the list is not found, and then no row is selected again.
        const int row = m_wndFolderList.FindItemByData(selectedRecord);
        if (row >= 0) {
            m_wndFolderList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            m_wndFolderList.EnsureVisible(row, FALSE);
        }
    }
}
