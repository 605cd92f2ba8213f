// What the ThumbStrip pane does with the strip: emptying and loading it, going back and forth through what
// it showed, opening the hot item in the preview (a schematic in the browser pane) with the TAP's tab, and
// the item commands it hands to the strip or the preview.
#include "pictures/thumbnail_view.h"

#include "library/directory_change_watcher.h"
#include "library/folder_view.h"
#include "library/thumb_list_change_handler.h"
#include "pictures/picture_view.h"
#include "shell/main_frame.h"
#include "tagging/tabview.h"
#include "tagtrees/tap_layout.h"
#include "vocabweb/browser_view.h"

// --- Loading ----------------------------------------------------------------------------------------------

void CThumbnailView::ClearThumbstrip() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CPictureView *preview = doc ? doc->m_pPictureView : nullptr;
    if (preview)
        preview->m_folderPath.clear();
    // The indices go first, so none of them points at an item that ClearStrip is about to remove.
    Strip().m_focusIndex = Strip().m_hotIndex = Strip().m_anchorIndex = -1;
    Strip().ClearStrip(TRUE);
    Strip().RequestRedraw();
    if (preview)
        preview->ResetSlots(FALSE);
}

// A negative focus loads the folder with no focus, hot or anchor item. The preview is told the
// folder and the recursion before the strip loads, and its focus index after.
int CThumbnailView::LoadFolder(const std::u16string &path, int watchFolderNames, int recursive, int focus) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CPictureView *preview = doc ? doc->m_pPictureView : nullptr;
    if (preview) {
        preview->m_folderPath = path;
        preview->m_recursive = recursive;
    }
    CThumbsListCtrl &list = Strip();
    // Uses the old hot index, so it has to run before the lines below may set that to -1.
    list.SetItemSelection(list.m_hotIndex, 0, 0, 1);
    if (focus < 0)
        list.m_focusIndex = list.m_hotIndex = list.m_anchorIndex = -1;
    const int count = list.LoadFromFolder(path, focus, 1, watchFolderNames, recursive, 0, kLatestTime, 0);
    if (preview)
        preview->m_focusIndex = focus;
    if (doc)
        doc->ClearStatusPane2(0, 0);
    return count;
}

void CThumbnailView::ReloadFolder() {
    CThumbsListCtrl &list = Strip();
    // Other kinds of load have no folder to read again and are left as they are.
    if (list.m_loadKind != 1)
        return;
    if (!list.m_currentFolder.empty()) {
        // A copy, because LoadFolder takes its path by reference and the strip's own string may
        // change while the strip is cleared and loaded.
        const std::u16string folder = list.m_currentFolder;
        ClearThumbstrip();
        LoadFolder(folder, 0, 0, 0);
        return;
    }
    CCorvaneDoc *doc = GetCorvaneDoc();
    CFolderView *library = doc ? doc->m_pFolderView : nullptr;
    if (!library || !library->GetFolderList().GetSafeHwnd())
        return;
    // Looked up before anything is cleared, so the strip keeps its items when the Library pane has
    // no selected row.
    const int row = library->GetFolderList().GetNextItem(-1, LVNI_SELECTED);
    if (row < 0)
        return;
    ClearThumbstrip();
    library->NotifyFolderChanged(row);
}

// Steps the position first and loads the entry it then points at: with three entries and position
// 2, going back loads entry 1. At position 0 nothing happens.
void CThumbnailView::OnHistoryBack() {
    if (m_historyPos > 0)
        Strip().LoadFromHistory(--m_historyPos);
}

void CThumbnailView::OnHistoryForward() {
    // The last entry is the limit, so with three entries position 2 goes no further.
    // OnUpdateHistoryForward repeats this test and must change along with it.
    if (m_historyPos + 1 < static_cast<int>(m_history.size()))
        Strip().LoadFromHistory(++m_historyPos);
}

void CThumbnailView::OnUpdateHistoryBack(CCmdUI *pCmdUI) {
    pCmdUI->Enable(m_historyPos > 0 ? TRUE : FALSE);
}

void CThumbnailView::OnUpdateHistoryForward(CCmdUI *pCmdUI) {
    pCmdUI->Enable(m_historyPos + 1 < static_cast<int>(m_history.size()) ? TRUE : FALSE);
}

void CThumbnailView::CreateDirectoryWatcher() {
    // The strip makes them with its window; its handler posts to that window.
    CThumbsListCtrl &list = Strip();
    // Makes repeated calls harmless, and waits for the strip's window because the handler is given
    // its handle.
    if (list.m_watcher || !list.GetSafeHwnd())
        return;
    list.m_watcher = std::make_unique<CDirectoryChangeWatcher>(false, 8);
    list.m_watchHandler = new CDirectoryChangeHandler_ThumbListCtrl(list.GetSafeHwnd(), GetCorvaneDoc());
}

std::unique_ptr<cvgui::Picture> CThumbnailView::RequestThumbnail(std::int32_t imageId, int *width, int *height,
                                                                 std::uint64_t *stampTime, int *thumbWidth,
                                                                 int *thumbHeight) {
    return CThumbsListCtrl::GetCachedThumbnail(imageId, width, height, stampTime, thumbWidth, thumbHeight);
}

// --- Opening the hot item ------------------------------------------------------------------------------------

int CThumbnailView::OpenSelectedItem() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CThumbsListCtrl &list = Strip();
    CTabView *tap = doc ? doc->m_pTabView : nullptr;
    const int hot = list.m_hotIndex;
    // Without a hot item there is nothing to open, but the TAP is still refreshed so that it
    // doesn't go on showing the previous item.
    if (hot < 0) {
        if (tap)
            tap->RefreshPane(0, 1, FALSE);
        return 0;
    }
    // The index can outlive the items it was set for, for instance when a shorter list has been
    // loaded; it is dropped here.
    if (hot >= list.GetFileCount()) {
        list.m_hotIndex = -1;
        return 0;
    }
    CPictureView *preview = doc ? doc->m_pPictureView : nullptr;
    if (preview) {
        preview->m_focusIndex = hot;
        preview->m_defaultShown = 0;
    }
    std::int32_t type = 0;
    std::u16string path;
    {
        // Type and path are copied under the lock and the item isn't touched afterwards, so the
        // slow opening below runs without holding it.
        CSingleLock lock(&list.m_itemLock, TRUE);
        const CThumbItemData *item = list.GetThumbItem(hot);
        if (!item) {
            // Released by hand because the guard would otherwise hold the lock through the TAP's
            // refresh, until the return.
            lock.Unlock();
            if (tap)
                tap->RefreshPane(0, 1, FALSE);
            return 0;
        }
        type = item->m_fileType;
        path = item->m_path;
    }
    if (type == kThumbTypeSchematic) {
        // The browser pane is made the first time it is shown.
        if (doc && !doc->m_pBrowserView)
            doc->ShowPane(kPaneWebBrowser, FALSE);
        // Tested again, since the view exists only if ShowPane made it.
        if (doc && doc->m_pBrowserView)
            doc->m_pBrowserView->NavigateToFile(path.c_str());
        return 0;
    }
    const int result = preview ? preview->OpenFocusItem() : 0;
    if (tap) {
        // The saved tab counts only while remembering is on: a saved 3 opens tab 3, but tab 0 with
        // the option off. A TAP comes from the document, so doc is not null here.
        const int tab = doc->m_bRememberTapTab && doc->m_nSavedTapTab > 0 ? doc->m_nSavedTapTab : 0;
        DrawTapInterface(nullptr, 1, tab, doc, 0, 1, 0);
        const LPARAM recorded = tap->RecordWhackedPaths(tab);
        // TCM_SETCURSEL sends no selection change notification, so m_nCurrentTab has to be set by
        // hand below. The refresh comes last, when the tab is drawn, recorded and current.
        if (tap->m_tabs.GetSafeHwnd())
            tap->m_tabs.SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
        tap->m_nCurrentTab = tab;
        tap->RefreshPane(recorded, 1, FALSE);
    }
    return result;
}

BOOL CThumbnailView::AreAllSelected() const {
    // An empty strip counts as all selected, as 0 equals 0.
    return Strip().GetSelectedCount() == Strip().GetFileCount() ? TRUE : FALSE;
}

// --- Item commands -------------------------------------------------------------------------------------------

void CThumbnailView::CopyFocusTags() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Makes the preview's focus file the strip's clicked item, which the copy then works on; -1
    // stands for no preview.
    Strip().TakeFocusAsClicked(doc && doc->m_pPictureView ? doc->m_pPictureView->m_focusIndex : -1);
    Strip().OnCopyTags();
}

void CThumbnailView::OnCopyTags() {
    Strip().OnCopyTags();
}

// Passes the target on as the strip's menu state, so the strip deletes as if its own menu had been
// used. SetOperationTarget has to be called first; by default the target is item -1 without the
// selection.
void CThumbnailView::OnDeleteFromSystem() {
    CThumbsListCtrl &list = Strip();
    if (!m_bOperationOnSelection)
        list.m_menuIndex = m_nOperationItem;
    list.m_menuItemWasSelected = m_bOperationOnSelection;
    list.OnDeleteFromSystem();
}

void CThumbnailView::OnPasteTags() {
    Strip().OnPasteTags();
}

void CThumbnailView::OnUpdatePasteTags(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->Enable(doc && doc->m_bTagsCopied ? TRUE : FALSE);
}

// The hot item alone decides the direction: if it is locked the strip unlocks, otherwise it locks,
// also when there is no hot item. The item lock covers only the reading of the flag and is free
// again before the strip's command runs.
void CThumbnailView::OnToggleLock() {
    CThumbsListCtrl &list = Strip();
    bool locked = false;
    {
        CSingleLock lock(&list.m_itemLock, TRUE);
        const CThumbItemData *item = list.GetThumbItem(list.m_hotIndex);
        locked = item && (item->m_flags & kThumbLocked);
    }
    if (locked)
        list.OnUnlockItems();
    else
        list.OnLockItems();
}

void CThumbnailView::OnRotateClockwise() {
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->m_pPictureView)
        doc->m_pPictureView->OnRotateClockwise();
}

void CThumbnailView::OnRotateCounterClockwise() {
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->m_pPictureView)
        doc->m_pPictureView->OnRotateCounterClockwise();
}

void CThumbnailView::OnUpdateRotate(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    const CPictureView *preview = doc ? doc->m_pPictureView : nullptr;
    // Rotating is done by the preview, so the command depends on what the preview shows and not on
    // the strip's selection.
    pCmdUI->Enable(preview && preview->m_focusIndex >= 0 && preview->m_paneMode == CPictureView::kShowsPicture ? TRUE
                                                                                                               : FALSE);
}
