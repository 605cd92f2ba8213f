// The Library pane's file-system view: loading a tree item's folder into the thumbstrip, the tree's
// context menu and its commands (library membership, watching, what the tree shows, its order).
#include "library/folder_view.h"

#include "library/folder_texts.h"

#include "controls/confirm_changes_dlg.h"
#include "document/catalogue_text.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "tagtrees/tap_layout.h"

#include "cvplatformgui/popups.h"

#include <QGuiApplication>

namespace {

// The limit is exclusive: LoadTreeFolder loads a folder of exactly 2000 files at once and asks
// first from 2001 on.
constexpr int kManyFiles = 2000;

// The tree's comparators, by sort mode; each receives the two items' records.
int CompareByNewestFile(LPARAM a, LPARAM b, LPARAM) {
    // Newest first, so a greater time gives -1. The times come from NewestFileTime for each
    // comparison rather than from a field of the record.
    const uint64_t x = NewestFileTime(reinterpret_cast<const ShellItemData *>(a));
    const uint64_t y = NewestFileTime(reinterpret_cast<const ShellItemData *>(b));
    return x == y ? 0 : (x > y ? -1 : 1);
}

// The field is a template argument, so each instance is a plain function whose address fits the
// sort structure's callback, with no state to pass. Later times come first: 1700 against 1600
// gives -1. A missing record counts as time 0 and therefore lands behind items that have a
// positive time.
template <int64_t ShellItemData::*Time> int CompareByTime(LPARAM a, LPARAM b, LPARAM) {
    const auto time = [](LPARAM p) {
        const auto *data = reinterpret_cast<const ShellItemData *>(p);
        return data ? data->*Time : int64_t{0};
    };
    const int64_t x = time(a), y = time(b);
    return x == y ? 0 : (x > y ? -1 : 1);
}

int CompareByPath(LPARAM a, LPARAM b, LPARAM) {
    const auto *x = reinterpret_cast<const ShellItemData *>(a);
    const auto *y = reinterpret_cast<const ShellItemData *>(b);
    // When a record is missing, the reference binds to a temporary empty string, which lives as
    // long as the reference does. An empty path sorts before every other path.
    const std::u16string &px = x ? x->path : std::u16string();
    const std::u16string &py = y ? y->path : std::u16string();
    // The comparison goes by code unit, not by language rules, so capitals precede small letters:
    // "/pics/Zoo" comes before "/pics/apple", because Z is 0x5A and a is 0x61.
    return px.compare(py) < 0 ? -1 : (px == py ? 0 : 1);
}

// A record with a catalogue entry answers with the analysed total, which FillFolderList writes.
// Without an entry the answer is totalFiles, the figure ScanFolder stores on the shell record. The
// record must not be null.
int FileCountOf(const ShellItemData *record) {
    return record->catalogue ? record->catalogue->analysis_counters[cvlibrary::kCountAll] : record->totalFiles;
}

// Answers from the stored counters without looking at the disk. Callers ask before they add or
// remove the folder, because both can change the counters or the entry behind them.
bool HadPhotos(const ShellItemData *record) {
    return record->catalogue && record->catalogue->analysis_counters[cvlibrary::kCountPhotos] > 0;
}

bool IsMonitored(ShellItemData *record) {
    return (record->CatalogueFlags() & CV_FOLDER_MONITORED) != 0;
}

} // namespace

void CFolderView::OnFileTreeClick(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    const auto *click = reinterpret_cast<NMTVCLICK *>(pNMHDR);
    // A click on the expand button opens or closes a branch and must not load its folder, and a
    // click beside the items has no item to load.
    if (!click->hItem || (click->flags & TVHT_ONITEMBUTTON))
        return;
    // The mode is set before loading and in both fields, so that the current and the last
    // remembered view agree. EpisodesChanged relies on the current one to choose between
    // recalculating and marking as stale.
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nLibraryViewMode = doc->m_nLastLibraryViewMode = kViewFileSystem;
    LoadTreeFolder(click->hItem);
}

void CFolderView::OnFileTreeKeyDown(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    // Moving through the tree with other keys loads nothing, so walking past large folders costs
    // no loading time; Return loads the item that is selected then.
    if (reinterpret_cast<const NMTVKEYDOWN *>(pNMHDR)->wVKey == VK_RETURN)
        LoadTreeFolder(m_folderTree.GetSelectedItem());
}

void CFolderView::OnFileTreeRightClick(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 1;
    const auto *click = reinterpret_cast<NMTVCLICK *>(pNMHDR);
    // The menu's command handlers take no item of their own: they read this field. It is stored
    // before the record is tested, so a click on empty ground sets it to null and a later command
    // cannot act on an earlier item.
    m_hRightClickedItem = click->hItem;
    ShellItemData *record = click->hItem ? m_folderTree.GetData(click->hItem) : nullptr;
    if (!record)
        return;
    // The menu object is held here until TrackPopupMenu has returned. A null menu means that the
    // popup could not be created, and then the result stays 1.
    std::unique_ptr<CMenu> menu = BuildFileTreeMenu(record);
    POINT at{};
    GetCursorPos(&at);
    if (menu && menu->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this))
        *pResult = 0;
}

void CFolderView::OnFileTreeItemExpanding(NMHDR *pNMHDR, LRESULT *pResult) {
    m_folderTree.UpdateFolderSummaries(pNMHDR, pResult);
}

// Makes the tree item's folder the one shown. The steps run from the one that can be refused to
// the ones that cannot be undone: the picture view is asked first, then selection and slots are
// reset, then the file count is checked, and last the thumbstrip is loaded. Choosing the folder
// already shown does nothing at all.
void CFolderView::LoadTreeFolder(HTREEITEM hItem) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    ShellItemData *record = hItem ? m_folderTree.GetData(hItem) : nullptr;
    if (!doc || !record || record->path == doc->CurrentFolder())
        return;
    // Without a picture view there is nobody to ask, and the later calls then behave as after an
    // answer of 1. Other answers that let the user leave reach ResetSlots as TRUE and
    // DrawTapInterface as 1.
    int answer = 1;
    if (doc->m_pPictureView) {
        answer = doc->m_pPictureView->ConfirmLeaveFocus(TRUE, FALSE, FALSE);
        // Both answers return before anything has been reset, so the previous folder stays shown
        // with its selection.
        if (answer == CPictureView::kLeaveCancel || answer == CPictureView::kKeepFocus)
            return;
        doc->m_pPictureView->ResetSlots(answer != 1);
    }
    ResetTreeSelection();
    // The view for a folder with nothing to load: slots reset, default preview, empty thumbstrip.
    // It captures by reference and is called within this method, so it uses the answer given
    // above.
    const auto emptyView = [&] {
        if (doc->m_pPictureView) {
            doc->m_pPictureView->ResetSlots(answer != 1);
            doc->m_pPictureView->ShowDefaultPreview(1);
        }
        if (doc->m_pThumbnailView)
            doc->m_pThumbnailView->ClearThumbstrip();
        DrawTapInterface(0, 1, 0, doc, 0, 1, answer == 1 ? 0 : 1, 0);
    };
    // A folderIndex of 0 marks a folder without a catalogue entry, the same test that greys the
    // thumbstrip commands in the menu. Such a folder can be chosen but has no pictures to load.
    if (record->folderIndex == 0) {
        emptyView();
        return;
    }
    const int files = FileCountOf(record);
    if (files > kManyFiles) {
        CConfirmChangesDlg dlg(this);
        dlg.m_bHideCheckBox = TRUE;
        dlg.m_strTitle = cvtext::Label("Messages/Warnings/Long Duration Request/Title/Too many files");
        dlg.m_strQuestion =
            cvtext::Help("Messages/Warnings/Long Duration Request/File Count/Part1 as help/You have selected an item "
                         "that has") +
            u" " + cvplat::Utf8ToUtf16(std::to_string(files)) + u" " +
            cvtext::Help("Messages/Warnings/Long Duration Request/File Count/Part2 as help/files.") + u" " +
            cvtext::Help("Messages/Warnings/Long Duration Request/File Count/Part3 as help/This may take a long time "
                         "to load into the Thumbstrip.");
        // The slots were already reset above, so the old folder cannot simply remain when the user
        // declines. The selection and the thumbstrip are emptied and the default preview is shown
        // instead.
        if (dlg.DoModal() != IDOK) {
            ClearSelection(TRUE);
            if (doc->m_pThumbnailView)
                doc->m_pThumbnailView->ClearThumbstrip();
            if (doc->m_pPictureView)
                doc->m_pPictureView->ShowDefaultPreview(1);
            return;
        }
    }
    DrawTapInterface(0, 1, 0, doc, 0, 1, answer == 1 ? 0 : 1, 0);
    ClearSelection(TRUE);
    // The folder list follows the tree. A folder without a row, for which Find gives a negative
    // number, is selected in the tree alone.
    if (const int row = m_rows.Find(record); row >= 0)
        SelectRow(row);
    m_folderTree.SetItemState(hItem, TVIS_SELECTED, TVIS_SELECTED);
    // Qt keeps override cursors on a stack, so this call needs exactly one restoreOverrideCursor.
    // A return placed between the two would leave the wait cursor on for the whole application.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (doc->m_pThumbnailView)
        doc->m_pThumbnailView->LoadFolder(record->path, 0);
    QGuiApplication::restoreOverrideCursor();
}

// Builds the menu from the record's state at the moment of the click. It returns null when the
// popup cannot be created or there is no record. The caller owns the menu; the chosen command
// arrives later at its handler, which finds the item through m_hRightClickedItem.
std::unique_ptr<CMenu> CFolderView::BuildFileTreeMenu(ShellItemData *record) {
    auto menu = std::make_unique<CMenu>();
    if (!menu->CreatePopupMenu() || !record)
        return nullptr;
    const auto add = [&](UINT id, const char *key, bool grey) {
        menu->AppendMenu(MF_STRING | (grey ? MF_GRAYED : 0), id, cvtext::Label(key).c_str());
    };
    const bool catalogued = record->folderIndex != 0;
    add(ID_ADD_FOLDER_TO_THUMBSTRIP, "Messages/Menus/All/Add contents of folder to Thumbstrip", !catalogued);
    add(ID_ADD_FOLDER_TREE_TO_THUMBSTRIP, "Messages/Menus/All/Add contents of folder and subfolders to Thumbstrip",
        !catalogued);
    menu->AppendMenu(MF_SEPARATOR);
    const bool monitored = IsMonitored(record);
    // Removal needs both an entry and watching. A catalogued folder that is no longer watched is
    // offered Add instead, and AddFolder turns watching on again.
    if (catalogued && monitored)
        add(ID_REMOVE_FOLDER_FROM_LIBRARY, "Messages/Menus/All/Remove folder from Corvane library", false);
    else
        add(ID_ADD_FOLDER_TO_LIBRARY, "Messages/Menus/All/Add folder to Corvane library", record->path.empty());
    menu->AppendMenu(MF_SEPARATOR);
    const std::pair<UINT, const char *> sorts[] = {
        {ID_SORT_TREE_BY_NAME, "Messages/Menus/All/Sort by Name"},
        {ID_SORT_TREE_BY_NEWEST_FILE, "Messages/Menus/All/Sort by Newest File in Folder"},
        {ID_SORT_TREE_BY_MODIFIED, "Messages/Menus/All/Sort by Folder Modify Date"},
        {ID_SORT_TREE_BY_CREATED, "Messages/Menus/All/Sort by Folder Create Date"}};
    // The sort mode is one value for the whole pane, not one per branch, so the mark shows the
    // last order chosen anywhere. A mode that is none of the three date orders is shown as by
    // name, matching the fallback in SortTree.
    const UINT checked = m_nTreeSortMode == kSortByNewestFile ? ID_SORT_TREE_BY_NEWEST_FILE
                         : m_nTreeSortMode == kSortByModified ? ID_SORT_TREE_BY_MODIFIED
                         : m_nTreeSortMode == kSortByCreated  ? ID_SORT_TREE_BY_CREATED
                                                              : ID_SORT_TREE_BY_NAME;
    for (const auto &[id, key] : sorts)
        menu->AppendMenu(MF_STRING | (id == checked ? MF_CHECKED : 0), id, cvtext::Label(key).c_str());
    menu->AppendMenu(MF_SEPARATOR);
    add(ID_REFRESH_FILE_COUNTS, "Messages/Menus/All/Refresh File Counts", false);
    // The two watch commands are greyed by opposite conditions, so exactly one can be chosen.
    add(ID_DO_NOT_MONITOR_FOLDER, "Messages/Menus/All/Do Not Watch this Folder for Changes", !monitored);
    add(ID_MONITOR_FOLDER, "Messages/Menus/All/Start To Watch this Folder for Changes", monitored);
    menu->AppendMenu(MF_SEPARATOR);
    // Two flags give four displays, and the one in force is greyed. With files set and only clear,
    // for example, "Show all files and folders" is grey and the other three can be chosen.
    const bool files = record->flags & CV_SHELL_SHOW_FILES;
    const bool only = record->flags & CV_SHELL_ONLY_CATALOGUE;
    const UINT inForce = files ? (only ? ID_SHOW_LIBRARY_FOLDERS_AND_FILES : ID_SHOW_ALL_FOLDERS_AND_FILES)
                               : (only ? ID_SHOW_LIBRARY_FOLDERS : ID_SHOW_ALL_FOLDERS);
    add(ID_SHOW_ALL_FOLDERS, "Messages/Menus/All/Show all folders", inForce == ID_SHOW_ALL_FOLDERS);
    add(ID_SHOW_LIBRARY_FOLDERS, "Messages/Menus/All/Show only database folders", inForce == ID_SHOW_LIBRARY_FOLDERS);
    add(ID_SHOW_LIBRARY_FOLDERS_AND_FILES, "Messages/Menus/All/Show only database files and folders",
        inForce == ID_SHOW_LIBRARY_FOLDERS_AND_FILES);
    add(ID_SHOW_ALL_FOLDERS_AND_FILES, "Messages/Menus/All/Show all files and folders",
        inForce == ID_SHOW_ALL_FOLDERS_AND_FILES);
    return menu;
}

void CFolderView::OnAddFolderToThumbstrip() {
    ShellItemData *record = m_hRightClickedItem ? m_folderTree.GetData(m_hRightClickedItem) : nullptr;
    CCorvaneDoc *doc = GetCorvaneDoc();
    // A folder without a catalogue entry is ignored here too, although the menu already greys the
    // command for it.
    if (record && record->folderIndex && doc && doc->m_pThumbnailView)
        doc->m_pThumbnailView->LoadFolder(record->path, 0, 0);
}

void CFolderView::OnAddFolderTreeToThumbstrip() {
    ShellItemData *record = m_hRightClickedItem ? m_folderTree.GetData(m_hRightClickedItem) : nullptr;
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The last argument is the sole difference from OnAddFolderToThumbstrip: 1 takes the
    // subfolders as well, 0 the folder alone.
    if (record && record->folderIndex && doc && doc->m_pThumbnailView)
        doc->m_pThumbnailView->LoadFolder(record->path, 0, 1);
}

// Episodes depend on the photos in the library. They are recalculated through a posted message
// while their view is showing, so the calling command finishes first; in another view they are
// just marked stale and no time is spent on them.
void CFolderView::EpisodesChanged() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && doc->m_nLibraryViewMode == kViewEpisodes)
        PostMessage(WM_RECALCULATE_EPISODES, 0, 0);
    else
        m_bEpisodesStale = TRUE;
}

void CFolderView::OnAddFolderToLibrary() {
    ShellItemData *record = m_hRightClickedItem ? m_folderTree.GetData(m_hRightClickedItem) : nullptr;
    if (!record || record->path.empty())
        return;
    // Read before AddFolder, because the scan it starts on a worker thread rewrites the photo
    // counter. The answer therefore describes the folder as it was known before the command.
    const bool photos = HadPhotos(record);
    AddFolder(record->path, 1, 0, 0, 0);
    if (photos)
        EpisodesChanged();
}

void CFolderView::OnRemoveFolderFromLibrary() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && doc->m_pPictureView) {
        // The question comes before any change, since a successful removal replaces the preview.
        // Cancelling or keeping the focus leaves the library as it was.
        const int answer = doc->m_pPictureView->ConfirmLeaveFocus(TRUE, FALSE, FALSE);
        if (answer == CPictureView::kLeaveCancel || answer == CPictureView::kKeepFocus)
            return;
    }
    ShellItemData *record = m_hRightClickedItem ? m_folderTree.GetData(m_hRightClickedItem) : nullptr;
    if (!record)
        return;
    uint64_t &flags = record->CatalogueFlags();
    flags = (flags | CV_FOLDER_EXCLUDED) & ~uint64_t{CV_FOLDER_MONITORED};
    // Taken while the catalogue entry is still there; after the removal its counters can no longer
    // be relied on.
    const bool photos = HadPhotos(record);
    // A folder the catalogue refuses to remove keeps its row and item.
    if (CvDbE_RemoveFolderFromDatabase(record->path.c_str()) != 0)
        return;
    RemoveFromList(record);
    SyncList();
    if (doc) {
        doc->RefreshViews();
        if (doc->m_pPictureView)
            doc->m_pPictureView->ShowDefaultPreview(1);
    }
    if (photos)
        EpisodesChanged();
}

// Changes the flags alone and starts no scan. Watched and excluded are kept as opposites: setting
// one clears the other, here and in OnDoNotMonitorFolder.
void CFolderView::OnMonitorFolder() {
    ShellItemData *record = m_hRightClickedItem ? m_folderTree.GetData(m_hRightClickedItem) : nullptr;
    if (record && !IsMonitored(record)) {
        uint64_t &flags = record->CatalogueFlags();
        flags = (flags & ~uint64_t{CV_FOLDER_EXCLUDED}) | CV_FOLDER_MONITORED;
    }
}

void CFolderView::OnDoNotMonitorFolder() {
    ShellItemData *record = m_hRightClickedItem ? m_folderTree.GetData(m_hRightClickedItem) : nullptr;
    if (record && IsMonitored(record)) {
        uint64_t &flags = record->CatalogueFlags();
        flags = (flags | CV_FOLDER_EXCLUDED) & ~uint64_t{CV_FOLDER_MONITORED};
    }
}

// Changes what one branch shows by setting the flags on its record and then building the branch
// again. The item is deleted on the way, so everything needed from it is read beforehand, and
// afterwards the branch is reached through m_hRightClickedItem.
void CFolderView::ShowInTree(uint64_t nFlags) {
    const HTREEITEM item = m_hRightClickedItem;
    ShellItemData *record = item ? m_folderTree.GetData(item) : nullptr;
    if (!record)
        return;
    const bool selected = m_folderTree.GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED;
    // The open subfolders have to be noted while the branch still exists, as RefreshFileTreeItem
    // deletes it.
    m_folderTree.RememberExpansion(item);
    constexpr uint64_t kShowMask = CV_SHELL_ONLY_CATALOGUE | CV_SHELL_SHOW_FILES;
    // The mask limits the change to the two display flags, and other bits in either value are left
    // out. With CV_SHELL_ONLY_CATALOGUE passed in, that bit is set, CV_SHELL_SHOW_FILES is cleared
    // and the rest of the record's flags stay.
    record->flags = (record->flags & ~kShowMask) | (nFlags & kShowMask);
    m_folderTree.SetItemState(item, TVIS_EXPANDEDONCE, TVIS_EXPANDEDONCE | TVIS_SELECTED);
    // The parent's filled mark is dropped before the refresh, because the child about to be
    // deleted makes it untrue.
    if (ShellItemData *parent = m_folderTree.GetData(m_folderTree.GetParentItem(item)))
        parent->flags &= ~uint64_t{CV_SHELL_FILLED_TREE10};
    RefreshFileTreeItem(item);
    // The handle is the new item's by now, or null when the folder was not found again; the local
    // copy names a deleted item.
    if (selected && m_hRightClickedItem)
        m_folderTree.SetItemState(m_hRightClickedItem, TVIS_SELECTED, TVIS_SELECTED);
}

void CFolderView::RefreshFileTreeItem(HTREEITEM hItem) {
    ShellItemData *record = hItem ? m_folderTree.GetData(hItem) : nullptr;
    if (!record)
        return;
    // Path, flag and parent are copied first: after DeleteBranch the item handle is invalid, and
    // the record is not touched again.
    const std::u16string path = record->path;
    const bool showFiles = record->flags & CV_SHELL_SHOW_FILES;
    const HTREEITEM parent = m_folderTree.GetParentItem(hItem);
    m_folderTree.DeleteBranch(hItem);
    int calls = 0;
    const HTREEITEM found = m_folderTree.ExpandToPath(path, parent, showFiles ? 1 : 0, TRUE, 0, &calls, FALSE, "dfan");
    // Stored so that later menu commands reach the rebuilt item. It becomes null if the path can
    // no longer be found, and the command handlers then do nothing.
    m_hRightClickedItem = found;
    if (found)
        m_folderTree.Expand(found, TVE_EXPAND);
}

void CFolderView::OnShowAllFolders() {
    // Zero clears both display flags: folders whether catalogued or not, and no files.
    ShowInTree(0);
}

void CFolderView::OnShowLibraryFolders() {
    ShowInTree(CV_SHELL_ONLY_CATALOGUE);
}

void CFolderView::OnShowLibraryFoldersAndFiles() {
    ShowInTree(CV_SHELL_ONLY_CATALOGUE | CV_SHELL_SHOW_FILES);
}

void CFolderView::OnShowAllFoldersAndFiles() {
    ShowInTree(CV_SHELL_SHOW_FILES);
}

void CFolderView::OnToggleLibraryOnly() {
    ShellItemData *record = m_hRightClickedItem ? m_folderTree.GetData(m_hRightClickedItem) : nullptr;
    if (!record)
        return;
    // Flips the flag without rebuilding the branch, unlike ShowInTree. The expansion is noted just
    // when the restriction is being lifted.
    if (record->flags & CV_SHELL_ONLY_CATALOGUE) {
        m_folderTree.RememberExpansion(m_hRightClickedItem);
        record->flags &= ~uint64_t{CV_SHELL_ONLY_CATALOGUE};
    } else {
        record->flags |= CV_SHELL_ONLY_CATALOGUE;
    }
}

void CFolderView::OnSortTreeByName() {
    SortTree(m_hRightClickedItem, kSortByName);
}

void CFolderView::OnSortTreeByNewestFile() {
    SortTree(m_hRightClickedItem, kSortByNewestFile);
}

void CFolderView::OnSortTreeByModified() {
    SortTree(m_hRightClickedItem, kSortByModified);
}

void CFolderView::OnSortTreeByCreated() {
    SortTree(m_hRightClickedItem, kSortByCreated);
}

// Sorts the whole branch below the item, not its direct children alone. A null item leaves even
// the stored mode unchanged, so the menu's check mark stays where it was.
void CFolderView::SortTree(HTREEITEM hItem, int nMode) {
    if (!hItem)
        return;
    m_nTreeSortMode = nMode;
    // The walk over the children ends before this level is sorted. Sorting inside the loop would
    // change the sibling order that the loop is following.
    for (HTREEITEM child = m_folderTree.GetChildItem(hItem); child; child = m_folderTree.GetNextSiblingItem(child))
        SortTree(child, nMode);
    TVSORTCB sort;
    sort.hParent = hItem;
    sort.lpfnCompare = nMode == kSortByNewestFile ? CompareByNewestFile
                       : nMode == kSortByModified ? CompareByTime<&ShellItemData::modified>
                       : nMode == kSortByCreated  ? CompareByTime<&ShellItemData::changed>
                                                  : CompareByPath;
    m_folderTree.SortChildrenCB(&sort);
}

LRESULT CFolderView::OnSelectTreeItem(WPARAM wParam, LPARAM) {
    const auto item = reinterpret_cast<HTREEITEM>(wParam);
    m_folderTree.ClearSelectionMarks();
    // The handle arrives in a message and the branch may have been deleted or rebuilt meanwhile,
    // so it is checked before use. The old marks are cleared in either case.
    if (item && m_folderTree.IsItem(item)) {
        m_folderTree.EnsureVisible(item);
        m_folderTree.SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
    }
    return 0;
}
