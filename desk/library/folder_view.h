// The Library pane: the library's folders shown as a list with their statistics, as episodes or as the
// file-system tree, one view at a time, switched from the pane's tool bar. A click on a folder row loads
// the folder into the thumbstrip. The rows live in a window-free model (CFolderRows) that folder scans
// may change from their threads; the list control follows it on the GUI thread.
#pragma once

#include "controls/list_ctrl_ex.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/controls.h"
#include "library/episode_tree_ctrl.h"
#include "library/folder_rows.h"
#include "library/shell_tree.h"
#include "library/shell_tree_view.h"
#include "vocabweb/help_form_view.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

class CMenu;
class CScanDialog;

// The pane's list of folders: it tells the document that the mouse is over it (so the frame sends the
// wheel to it) and offers typed characters to the tagging type-ahead.
class CFolderListCtrl : public CListCtrlEx {
public:
    static constexpr int kMouseOverId = 675;
    // Watches the mouse over the rows; called once the list's window exists.
    void WatchMouse();
    DECLARE_MESSAGE_MAP()

protected:
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
};

class CFolderView : public CHelpFormView {
public:
    // Child controls, commands and private messages of the pane.
    enum : UINT {
        IDD = 134,
        IDC_FOLDER_LIST = 1033,
        IDC_EPISODE_TREE = 1080,
        IDC_FILE_SYSTEM_TREE = 1083,
        ID_ADD_LIBRARY_FOLDER = 1228,
        ID_RESCAN_LIBRARY = 1139,
        ID_REFRESH_EPISODES = 33340,
        ID_SHOW_FOLDER_LIST = 32852,
        ID_ORGANIZE_INTO_SESSIONS = 32854,
        ID_SHOW_FILE_SYSTEM_TREE = 32856,
        ID_REMOVE_SELECTED_FOLDERS = 32881,
        ID_REFRESH_FILE_COUNTS = 32947,
        WM_SCAN_PASS_DONE = WM_APP + 5,
        WM_SELECT_FOLDER_ROW = WM_APP + 6,
        WM_NO_LIBRARY_FOLDERS = WM_APP + 9,
        WM_RECALCULATE_EPISODES = WM_APP + 0x10,
        WM_SELECT_TREE_ITEM = WM_APP + 0x19,
        // The rows changed on another thread: the list control catches up. Posted once until handled.
        WM_FOLDER_ROWS_CHANGED = WM_APP + 0x3A,
    };
    // The library views, as the document's view mode counts them.
    enum { kViewFolderList = 0, kViewEpisodes = 1, kViewFileSystem = 2 };

    CFolderView();
    ~CFolderView() override;

    void OnInitialUpdate() override;

    // --- Rows ---------------------------------------------------------------------------------------------
    // Enters the folder into the catalogue as a monitored library folder and, with the show flag, gives it
    // a row (or finds its row); the row, or -1. Any thread.
    int AddFolderToList(const std::u16string &path, BOOL bShow, BOOL bRefreshTimes, int nExtraFlags);
    // Columns 1 to 5 of the row from the catalogue's statistics of its folder.
    void UpdateFolderRow(ShellItemData *record, int row);
    // Writes the library folders' file counts again, counting only the media kinds the library manages.
    virtual void RefreshFileCounts();
    int FindRowByPath(const std::u16string &path) const;
    // Writes the row of the folder again from the catalogue; the row, or -1 when the folder has none.
    int UpdateFolderByPath(const std::u16string &path, int unused);
    // The shared record of a library folder, or null; no lookup adds a folder to the catalogue.
    ShellItemData *FindFolderRecord(const std::u16string &path) const;
    ShellItemData *FindFolderRecordOfImage(uint32_t image) const;
    // The folder selected in the list (or the file-system tree in that view); empty when none.
    virtual std::u16string GetSelectedFolder() const;
    // 0 and the selected row when a row follows it, else -1.
    int HasNextFolder(int *pRow) const;
    int SelectNextFolder();
    void SelectRow(int row);
    void MarkRow(int row);
    // Deselects every folder of the list (with their tree items when asked).
    virtual void ClearSelection(BOOL bWithTreeItems);
    // Clears the episode tree's selection and forgets the current episode.
    virtual void ResetTreeSelection();
    int LoadFolderOfRow(int row, BOOL bForce);
    // Takes the row's folder out of the catalogue and its row out of the list; 1 when done.
    int RemoveRow(int row, BOOL bSelectNext);
    void RemoveFromList(ShellItemData *record);
    std::unique_ptr<CMenu> BuildListMenu();
    void NotifyFolderChanged(int row);
    void SelectStartFolder(const std::u16string *path, int nValue);
    int ActivateFolderRow(int row);
    // Sorts by the logical column on a worker thread, as a click on its heading does.
    void SortList(int column);
    // The sort worker of the last click has finished (tests wait for it).
    bool IsSorting() const { return m_bSorting.load(); }

    // --- Column state ------------------------------------------------------------------------------------
    // Reads nine "list column,width" pairs; any fault gives the default layout. TRUE when the text held.
    BOOL LoadColumnState(const std::u16string &text);
    void SaveColumnState();
    // Per logical column: the list position that shows it and its width.
    const std::array<std::array<int, 2>, kFolderColumns> &GetColumnLayout() const { return m_columns; }

    // --- Views ------------------------------------------------------------------------------------------
    void OnShowFolderList();
    void OnShowFileSystemTree();
    void OnOrganizeIntoSessions();
    void OnUpdateShowFolderList(CCmdUI *pCmdUI);
    void OnUpdateOrganizeIntoSessions(CCmdUI *pCmdUI);
    void OnUpdateShowFileSystemTree(CCmdUI *pCmdUI);
    void LayoutControls();

    // --- Episodes (folder_view_episodes.cpp) ------------------------------------------------------------
    enum : UINT {
        ID_EPISODE_OPTIONS = 121,
        ID_CHANGE_EPISODE_NAME = 32895,
        ID_APPLY_TAGS_TO_EPISODE = 32897,
    };
    // Shows the episode view, grouping the catalogue first when that is due.
    void ShowEpisodeView();
    // Deletes every node and groups the catalogue's pictures again; quiet leaves the labels as they are.
    void RecalculateEpisodes(BOOL bQuiet);
    LRESULT OnRecalculateEpisodes();
    // Builds a node's children when it is first expanded and relabels them.
    void ExpandEpisodes(HTREEITEM hItem);
    void UpdateEpisodeLabel(int nEpisode, BOOL bForce);
    void UpdateEpisodeLabels(int nProgressBase);
    void ShowEpisodeInThumbstrip(CV_EPISODE_ITEM_T *item);
    void EditEpisodeTitle(HTREEITEM hItem);
    void OnChangeEpisodeName();
    // From the selected node: the node that follows it (at its level or above); 0, or -1 when none.
    int FindNextEpisode(HTREEITEM *pNext);
    int ShowNextEpisode();
    // Advances the auto-advance prompt's way: the next folder, or in the episode view the next episode.
    int AdvanceToNext();
    // After the strip's end: the tree (a strip of episodes) or the list goes on to its next entry, which
    // the thumbstrip then shows; negative when there is none.
    int RefreshView();
    // Enter shows the selected node.
    void OnEpisodeKeyDown(NMHDR *pNMHDR, LRESULT *pResult);
    std::unique_ptr<CMenu> BuildEpisodeMenu();
    void OnApplyTagsToEpisode();
    void OnEpisodeOptions();
    CEpisodeTreeCtrl &GetEpisodeTree() { return m_wndEpisodeTree; }
    int GetCurrentEpisode() const { return m_nCurrentEpisode.load(); }
    // The next sizing of the pane expands the current episode's parent.
    BOOL m_bExpandPending = FALSE;

    // --- File-system view (folder_view_file_tree.cpp) ----------------------------------------------------
    enum : UINT {
        ID_ADD_FOLDER_TO_THUMBSTRIP = 32937,
        ID_ADD_FOLDER_TREE_TO_THUMBSTRIP = 32939,
        ID_ADD_FOLDER_TO_LIBRARY = 32957,
        ID_REMOVE_FOLDER_FROM_LIBRARY = 32879,
        ID_MONITOR_FOLDER = 209,
        ID_DO_NOT_MONITOR_FOLDER = 32951,
        ID_SHOW_ALL_FOLDERS = 206,
        ID_SHOW_LIBRARY_FOLDERS = 207,
        ID_SHOW_LIBRARY_FOLDERS_AND_FILES = 208,
        ID_SHOW_ALL_FOLDERS_AND_FILES = 32949,
        ID_TOGGLE_LIBRARY_ONLY = 32955,
        ID_SORT_TREE_BY_NAME = 32909,
        ID_SORT_TREE_BY_NEWEST_FILE = 32911,
        ID_SORT_TREE_BY_MODIFIED = 32913,
        ID_SORT_TREE_BY_CREATED = 32915,
    };
    // The tree's sort modes.
    enum { kSortByName = 0, kSortByNewestFile = 3, kSortByModified = 6, kSortByCreated = 7 };
    // Loads the item's folder into the thumbstrip (asking first above 2000 files).
    void LoadTreeFolder(HTREEITEM hItem);
    // Enter loads the selected item's folder.
    void OnFileTreeKeyDown(NMHDR *pNMHDR, LRESULT *pResult);
    void OnFileTreeItemExpanding(NMHDR *pNMHDR, LRESULT *pResult);
    // The tree's context menu for the item's record.
    std::unique_ptr<CMenu> BuildFileTreeMenu(ShellItemData *record);
    void OnAddFolderToThumbstrip();
    void OnAddFolderTreeToThumbstrip();
    void OnAddFolderToLibrary();
    void OnRemoveFolderFromLibrary();
    void OnMonitorFolder();
    void OnDoNotMonitorFolder();
    void OnShowAllFolders();
    void OnShowLibraryFolders();
    void OnShowLibraryFoldersAndFiles();
    void OnShowAllFoldersAndFiles();
    void RefreshFileTreeItem(HTREEITEM hItem);
    void OnToggleLibraryOnly();
    void OnSortTreeByName();
    void OnSortTreeByNewestFile();
    void OnSortTreeByModified();
    void OnSortTreeByCreated();
    void SortTree(HTREEITEM hItem, int nMode);
    // The item the context-menu commands act on: the one under the last right click.
    HTREEITEM m_hRightClickedItem = nullptr;
    int GetTreeSortMode() const { return m_nTreeSortMode; }
    CShellTreeView &GetFileTreeView() { return m_wndFileTree; }

    // --- Adding and scanning folders ---------------------------------------------------------------------
    // Asks for a folder and adds it to the library.
    void OnAddLibraryFolder();
    void AddLibraryFolder();
    // Enters the folder into the catalogue as a library folder, shows it in the library trees and scans
    // the folders below it. The last argument is unused.
    virtual void AddFolder(const std::u16string &path, int bSelectAfterScan, int bEpisodesAfterScan, int nExtraFlags,
                           int = 0);
    void StartFolderScan(ShellItemData *record, BOOL bScanBelow, BOOL bSelectAfterScan, BOOL bReportNone,
                         BOOL bEpisodesAfterScan, BOOL bHidden);
    // Scans every row's folder again on a worker; 0, or -1 when it could not start.
    int RescanLibrary();
    void OnRescanLibrary() { RescanLibrary(); }
    // Scans the monitored folders on a worker; 0, or -1 when it could not start.
    int StartScanThread();
    void ScanMyPictures();
    // Counts the folder's media files (those whose extension is in the list) and lists every folder below
    // that holds enough of them; the first folder listed goes to firstListed. Any thread.
    int ScanFolder(const std::u16string &path, const std::vector<std::u16string> &extensions, int nFlags,
                   std::u16string &firstListed);
    // Brings the rows in line with the catalogue's library folders; with bRefresh only the folders whose
    // statistics are pending are counted again, and rows of folders that left the library go. Any thread.
    virtual void FillFolderList(BOOL bRefresh);
    LRESULT OnScanPassDone(WPARAM wParam, LPARAM lParam);
    // The refresh after an agent pass: refreshes never overlap, a new one waits for the running one.
    static UINT RefreshLibraryThread(CFolderView *pView);
    void OnRefreshEpisodes();
    int RemoveFolderByPath(const std::u16string &path, BOOL bSelectNext);
    // Scan and refresh workers still running (tests wait for none).
    bool IsScanning() const { return m_nWorkers.load() != 0; }
    // The flags of the scan requests, as the scan threads read them.
    enum : int {
        kScanSingle = 0x1,
        kScanMonitored = 0x2,
        kScanSelectFirst = 0x4,
        kScanEverything = 0x8,
        kScanNoDescent = 0x10,
        kScanReportNone = 0x20,
        kScanEpisodesAfter = 0x40,
        kScanHidden = 0x80,
    };
    void OnRemoveSelectedFolders();
    void OnRefreshFileCounts();

    CFolderListCtrl &GetFolderList() { return m_wndFolderList; }
    // The folder-scan agent's progress window, made hidden by the initial update; null before.
    CScanDialog *GetScanDialog() const { return m_pScanDialog.get(); }
    CFolderRows &GetRows() { return m_rows; }
    // The pane's file-system folder tree.
    CShellTree *m_pFolderTree = nullptr;

    // Asks the pane behind hWnd, from any thread, to add the folder to the library (code 1) or to remove
    // it (code 2); the pane takes the posted copy of the path.
    static BOOL PostSelectFolder(HWND hWnd, const std::u16string &path, int nCode) {
        return cvplat::PostPayload(hWnd, kSelectFolder, std::make_unique<std::u16string>(path), nCode);
    }
    static constexpr UINT kSelectFolder = WM_APP + 0x1E;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd *pOldWnd);
    BOOL OnEraseBkgnd(void *pDC);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    void OnFolderListClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnFolderListRightClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnListKeyDown(NMHDR *pNMHDR, LRESULT *pResult);
    void OnHeaderItemClick(NMHDR *pNMHDR, LRESULT *pResult);
    LRESULT OnSelectFolderRow(WPARAM wParam, LPARAM lParam);
    LRESULT OnNoLibraryFolders(WPARAM wParam, LPARAM lParam);
    LRESULT OnRowsChanged(WPARAM, LPARAM);
    // A folder path posted by PostSelectFolder: kind 1 adds the folder, kind 2 removes it (or the image
    // of a file path) from the catalogue. -1 for a missing path.
    LRESULT OnFolderPathMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnRecalculateEpisodesMessage(WPARAM, LPARAM);
    void OnEpisodeClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnEpisodeRightClick(NMHDR *pNMHDR, LRESULT *pResult);
    // Renames the selected node.
    void OnEpisodeDoubleClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnFileTreeClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnFileTreeRightClick(NMHDR *pNMHDR, LRESULT *pResult);
    LRESULT OnSelectTreeItem(WPARAM wParam, LPARAM lParam);
    void OnNoAction() {}

private:
    void InsertColumns();
    // Brings the list control in line with the rows, keeping the selected folder selected.
    void SyncList();
    // After a change on another thread: one notice until the GUI thread has caught up.
    void PostRowsChanged();
    void ShowView(int mode);
    std::u16string DateText(int64_t unixSeconds) const;
    std::u16string StoreDateText(uint64_t time) const;
    int SelectedRow() const;
    // Runs the work on a worker thread that the pane joins before it goes.
    void RunWorker(std::function<void()> work);
    void SingleFolderScan(std::u16string path, int nFlags);
    // A folder the scan could not open (no right to it, no descriptor left): told once the scan ends.
    void ReportUnreadableFolder(const std::u16string &path);
    // The folders reported since the last call, emptied. Any thread.
    std::vector<std::u16string> TakeUnreadableFolders();
    // Hands the list to the folder-scan agent; the pane keeps the list record while the store may read it.
    void PassListToAgent(std::unique_ptr<CV_KWLIST_STRUCT_T> list);
    // Gives the node the title the user gave an episode of the same times, if any.
    void RestoreEpisodeTitle(HTREEITEM hItem);
    void SetEpisodeTitle(HTREEITEM hItem, const std::u16string &title);
    // Algorithm of the four show commands: what the tree shows below the remembered item.
    void ShowInTree(uint64_t nFlags);
    // A folder with photos left or joined the library: the episodes follow now or when next shown.
    void EpisodesChanged();

    std::mutex m_workersLock;
    std::vector<std::jthread> m_workers;
    std::mutex m_unreadableLock;
    std::vector<std::u16string> m_unreadableFolders;
    std::atomic<int> m_nWorkers{0};
    std::atomic<int> m_nAppendedRows{0};
    // Serialises the refreshes after agent passes.
    std::mutex m_refreshLock;
    std::condition_variable m_refreshDone;
    bool m_bRefreshBusy = false;
    bool m_bFirstFillDone = false;
    std::unique_ptr<CV_KWLIST_STRUCT_T> m_pAgentList;

    CFolderListCtrl m_wndFolderList;
    CShellTree m_folderTree;
    CShellTreeView m_wndFileTree{m_folderTree};
    CTreeCtrl m_episodeTree;
    CEpisodeTreeCtrl m_wndEpisodeTree{m_episodeTree};
    // Held while an episode's files are put in the thumbstrip.
    std::recursive_mutex m_episodeLock;
    // The titles the user gave, by the node's depth and its first and last time: a recalculation gives them
    // back.
    std::map<std::tuple<uint32_t, uint64_t, uint64_t>, std::u16string> m_episodeTitles;
    std::unique_ptr<CImageList> m_pListImages;
    std::unique_ptr<CScanDialog> m_pScanDialog;
    CFolderRows m_rows;
    uint64_t m_shownGeneration = 0;
    std::atomic<bool> m_bRowsNoticePending{false};
    std::atomic<bool> m_bSorting{false};
    std::jthread m_sortThread;
    std::array<std::array<int, 2>, kFolderColumns> m_columns{};
    std::u16string m_strColumnState;
    int m_nSortColumn = 0;
    BOOL m_bSortAscending = TRUE;
    int m_nTreeSortMode = 0;
    int m_nSortFourth = 0;
    int m_nClickedColumn = -1;
    int m_bInitialized = 0;
    std::atomic<BOOL> m_bLibraryChanged{FALSE};
    std::atomic<BOOL> m_bEpisodesStale{FALSE};
    std::atomic<int> m_nCurrentEpisode{-1};
};
