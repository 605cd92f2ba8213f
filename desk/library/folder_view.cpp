// The Library pane's frame: its controls, the one-time fill, the message map, the switching between its
// three views, opening a row's folder and the prompt of an empty library.
#include "library/folder_view.h"

#include "library/fixed_test_clock.h"
#include "library/scan_dialog.h"

#include "controls/confirm_changes_dlg.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbnail_view.h"
#include "res/command_icons.h"
#include "shell/child_frm.h"
#include "shell/splash_screen_ex.h"

#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/popups.h"
#include "cvstore/agent.h"
#include "cvstore/tree_presentation.h"

#include <QEvent>
#include <QIcon>
#include <QPalette>
#include <QTableView>
#include <QTreeView>

#include <filesystem>

namespace {

// The list's icons, in the order the folder icon rule numbers them.
constexpr const char *kListIcons[] = {
    "folder_open.ico",    "folder_open.ico",         "folder_closed.ico",         "folder_music.ico",
    "folder_photos.ico",  "folder_mixedcontent.ico", "folder_deleted_16.ico",     "folder_video.ico",
    "folder_gallery.ico", "folder_new.ico",          "folder_digital_camera.ico", "folder_memory_card_reader.ico",
};

constexpr COLORREF kListTextColour = RGB(0, 145, 174);
// OnNoLibraryFolders looks up this entry of the attractor list and shows its prompt only if the
// entry's keyword is not 0.
constexpr int kAttractorNoFolders = 20;

} // namespace

BEGIN_MESSAGE_MAP(CFolderListCtrl, CListCtrlEx)
ON_WM_CHAR()
END_MESSAGE_MAP()

namespace {

// The rows are drawn in the table's viewport, whose mouse moves never reach the list's window.
class MouseOverWatch : public QObject {
public:
    MouseOverWatch(CFolderListCtrl *list, QObject *parent) : QObject(parent), list_(list) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // The document is read from the list at each move, so moves that arrive before
        // OnInitialUpdate has set it are ignored.
        if (event->type() == QEvent::MouseMove && list_->m_pDocument)
            list_->m_pDocument->SetPaneUnderMouse(CFolderListCtrl::kMouseOverId);
        // False passes the event on, so the table still handles the move itself.
        return false;
    }

private:
    CFolderListCtrl *list_;
};

} // namespace

// The filter is a child of the table, and Qt deletes it together with the table. Each call would
// install one more filter; OnInitialUpdate calls it once, behind its own guard.
void CFolderListCtrl::WatchMouse() {
    if (QTableView *table = GetTableView())
        table->viewport()->installEventFilter(new MouseOverWatch(this, table));
}

// The document gets the first chance at a typed character, and what it does not take goes to the
// list's default handling. Before OnInitialUpdate has set the document, every character goes
// there.
void CFolderListCtrl::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (m_pDocument && m_pDocument->RouteTypedChar(nChar, nRepCnt, nFlags))
        return;
    Default();
}

BEGIN_MESSAGE_MAP(CFolderView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_NOTIFY(NM_CLICK, IDC_FOLDER_LIST, OnFolderListClick)
ON_NOTIFY(NM_RCLICK, IDC_FOLDER_LIST, OnFolderListRightClick)
ON_NOTIFY(LVN_KEYDOWN, IDC_FOLDER_LIST, OnListKeyDown)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_FOLDER_LIST, OnHeaderItemClick)
ON_COMMAND(ID_ADD_LIBRARY_FOLDER, OnAddLibraryFolder)
ON_COMMAND(ID_RESCAN_LIBRARY, OnRescanLibrary)
ON_COMMAND(ID_REFRESH_EPISODES, OnRefreshEpisodes)
ON_COMMAND(ID_SHOW_FOLDER_LIST, OnShowFolderList)
ON_UPDATE_COMMAND_UI(ID_SHOW_FOLDER_LIST, OnUpdateShowFolderList)
ON_COMMAND(ID_ORGANIZE_INTO_SESSIONS, OnOrganizeIntoSessions)
ON_UPDATE_COMMAND_UI(ID_ORGANIZE_INTO_SESSIONS, OnUpdateOrganizeIntoSessions)
ON_COMMAND(ID_SHOW_FILE_SYSTEM_TREE, OnShowFileSystemTree)
ON_UPDATE_COMMAND_UI(ID_SHOW_FILE_SYSTEM_TREE, OnUpdateShowFileSystemTree)
ON_COMMAND(ID_REMOVE_SELECTED_FOLDERS, OnRemoveSelectedFolders)
ON_COMMAND(ID_REFRESH_FILE_COUNTS, OnRefreshFileCounts)
ON_MESSAGE(WM_SELECT_FOLDER_ROW, OnSelectFolderRow)
ON_MESSAGE(WM_NO_LIBRARY_FOLDERS, OnNoLibraryFolders)
ON_MESSAGE(WM_FOLDER_ROWS_CHANGED, OnRowsChanged)
ON_MESSAGE(kSelectFolder, OnFolderPathMessage)
ON_MESSAGE(WM_SCAN_PASS_DONE, OnScanPassDone)
ON_MESSAGE(WM_RECALCULATE_EPISODES, OnRecalculateEpisodesMessage)
ON_NOTIFY(NM_CLICK, IDC_EPISODE_TREE, OnEpisodeClick)
ON_NOTIFY(NM_RCLICK, IDC_EPISODE_TREE, OnEpisodeRightClick)
ON_NOTIFY(NM_DBLCLK, IDC_EPISODE_TREE, OnEpisodeDoubleClick)
ON_NOTIFY(TVN_KEYDOWN, IDC_EPISODE_TREE, OnEpisodeKeyDown)
ON_COMMAND(ID_CHANGE_EPISODE_NAME, OnChangeEpisodeName)
ON_COMMAND(ID_APPLY_TAGS_TO_EPISODE, OnApplyTagsToEpisode)
ON_COMMAND(ID_EPISODE_OPTIONS, OnEpisodeOptions)
ON_NOTIFY(NM_CLICK, IDC_FILE_SYSTEM_TREE, OnFileTreeClick)
ON_NOTIFY(NM_RCLICK, IDC_FILE_SYSTEM_TREE, OnFileTreeRightClick)
ON_NOTIFY(TVN_KEYDOWN, IDC_FILE_SYSTEM_TREE, OnFileTreeKeyDown)
ON_MESSAGE(WM_SELECT_TREE_ITEM, OnSelectTreeItem)
ON_COMMAND(ID_ADD_FOLDER_TO_THUMBSTRIP, OnAddFolderToThumbstrip)
ON_COMMAND(ID_ADD_FOLDER_TREE_TO_THUMBSTRIP, OnAddFolderTreeToThumbstrip)
ON_COMMAND(ID_ADD_FOLDER_TO_LIBRARY, OnAddFolderToLibrary)
ON_COMMAND(ID_REMOVE_FOLDER_FROM_LIBRARY, OnRemoveFolderFromLibrary)
ON_COMMAND(ID_MONITOR_FOLDER, OnMonitorFolder)
ON_COMMAND(ID_DO_NOT_MONITOR_FOLDER, OnDoNotMonitorFolder)
ON_COMMAND(ID_SHOW_ALL_FOLDERS, OnShowAllFolders)
ON_COMMAND(ID_SHOW_LIBRARY_FOLDERS, OnShowLibraryFolders)
ON_COMMAND(ID_SHOW_LIBRARY_FOLDERS_AND_FILES, OnShowLibraryFoldersAndFiles)
ON_COMMAND(ID_SHOW_ALL_FOLDERS_AND_FILES, OnShowAllFoldersAndFiles)
ON_COMMAND(ID_TOGGLE_LIBRARY_ONLY, OnToggleLibraryOnly)
ON_COMMAND(ID_SORT_TREE_BY_NAME, OnSortTreeByName)
ON_COMMAND(ID_SORT_TREE_BY_NEWEST_FILE, OnSortTreeByNewestFile)
ON_COMMAND(ID_SORT_TREE_BY_MODIFIED, OnSortTreeByModified)
ON_COMMAND(ID_SORT_TREE_BY_CREATED, OnSortTreeByCreated)
// Commands the tree's menus may name that have no action here.
ON_COMMAND(32965, OnNoAction)
ON_COMMAND(103, OnNoAction)
ON_COMMAND(32953, OnNoAction)
ON_COMMAND(32967, OnNoAction)
ON_COMMAND(32858, OnNoAction)
ON_COMMAND(32860, OnNoAction)
END_MESSAGE_MAP()

CFolderView::CFolderView() : CHelpFormView(IDD, "CFolderView", &CCorvaneDoc::m_pFolderView) {
    for (int c = 0; c < kFolderColumns; ++c)
        m_columns[static_cast<size_t>(c)] = {c, 0};
}

CFolderView::~CFolderView() {
    // The episode items are the pane's: they go with their nodes.
    m_episodeTree.SetNotifyHandler(nullptr);
    // The handler was removed first because it captures this pane and calls ExpandEpisodes, which
    // must not run for items that are being deleted.
    m_wndEpisodeTree.DeleteItems(TVI_ROOT);
    // The sort worker holds the rows' locks, never a window; it ends before the rows go.
    if (m_sortThread.joinable())
        m_sortThread.join();
    // Scans and refreshes change the rows and the tree: they end before either goes.
    std::vector<std::jthread> workers;
    {
        // The threads are moved out under the lock but joined without it. Joining while holding it
        // would hang for good if a worker were waiting for the same lock.
        std::lock_guard lock(m_workersLock);
        workers.swap(m_workers);
    }
    // Destroying a jthread requests its stop and then joins it, so after this line none of these
    // workers is running.
    workers.clear();
    if (m_pAgentList) {
        // The agent is given a null list before the old one is freed, so that it is not left with
        // a pointer to freed memory.
        CvDbE_PassListToAgent(nullptr);
        CvMarkup_FreeKwAllocList(m_pAgentList.get());
    }
    if (m_pScanDialog) {
        // The document's handle is cleared only if it still names this dialog, and before the
        // window is destroyed, while GetSafeHwnd still returns the handle to compare with.
        if (CCorvaneDoc *doc = m_pScanDialog->m_pDoc; doc && doc->m_hScanWindow == m_pScanDialog->GetSafeHwnd())
            doc->m_hScanWindow = nullptr;
        m_pScanDialog->DestroyWindow();
    }
}

int CFolderView::OnCreate(void *lpCreateStruct) {
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    RECT client{};
    GetClientRect(&client);
    // All three controls are created over the same area, with only the folder list visible;
    // ShowView later decides which one is seen. If any of them fails, -1 makes the creation of the
    // pane fail.
    if (!m_wndFolderList.Create(WS_CHILD | WS_VISIBLE | LVS_SHOWSELALWAYS, client, this, IDC_FOLDER_LIST) ||
        !m_wndFileTree.Create(WS_CHILD, client, this, IDC_FILE_SYSTEM_TREE) ||
        !m_wndEpisodeTree.Create(WS_CHILD, client, this, IDC_EPISODE_TREE))
        return -1;
    m_episodeTree.SetNotifyHandler([this](NMHDR *hdr) -> LRESULT {
        const auto *nm = reinterpret_cast<const NMTREEVIEWW *>(hdr);
        // The code is tested before the action is read, since only a tree notification carries the
        // larger structure that nm points to. Collapsing is ignored, and returning 0 lets the
        // expansion go ahead.
        if (hdr && hdr->code == TVN_ITEMEXPANDINGW && nm->action == TVE_EXPAND)
            ExpandEpisodes(nm->itemNew.hItem);
        return 0;
    });
    m_folderTree.m_identity = 10;
    m_pFolderTree = &m_folderTree;
    return 0;
}

// The fill can be asked for by this message or by a direct call; whichever comes second returns at
// once.
LRESULT CFolderView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CFolderView::OnInitialUpdate() {
    if (m_bInitialized)
        return;
    // The flag is set before the work starts, so a call that arrives during the fill cannot insert
    // the columns or create the scan dialog twice.
    m_bInitialized = 1;
    CHelpFormView::OnInitialUpdate();
    CCorvaneDoc *doc = GetCorvaneDoc();
    m_wndFolderList.m_pDocument = doc;
    m_wndFolderList.WatchMouse();
    m_wndFileTree.m_pDoc = doc;
    m_wndEpisodeTree.m_pDoc = doc;
    m_wndEpisodeTree.WatchMouse();

    // Without a document the path stays empty, and the file system tree is then left without a
    // root.
    const std::filesystem::path install =
        doc ? std::filesystem::path(cvplat::Utf16ToUtf8(doc->m_strInstallFolder)) : std::filesystem::path();
    if (doc && !doc->m_strInstallFolder.empty())
        m_wndFileTree.FillRoot(install / "filesystem");

    m_wndEpisodeTree.InitImageList(install / "episodes");
    if (QTreeView *tree = m_wndEpisodeTree.GetTreeView()) {
        QPalette palette = tree->palette();
        palette.setColor(QPalette::Text, cvgui::ToQColor(kListTextColour));
        tree->setPalette(palette);
        tree->setIconSize(QSize(CEpisodeTreeCtrl::kIconSize, CEpisodeTreeCtrl::kIconSize));
        tree->setStyleSheet(QStringLiteral("QTreeView::item { height: 26px; }"));
    }
    // The thumbnail list is looked up at each call, not captured, so this function may be set
    // before the list exists. With no list or no picture the result is a null image.
    m_wndEpisodeTree.m_makeThumbnail = [doc](const std::u16string &path, uint32_t image) {
        if (!doc || !doc->m_pThumbsList)
            return QImage();
        CThumbRequest request;
        request.SetPath(path, "epth");
        request.m_imageId = static_cast<int32_t>(image);
        const std::unique_ptr<cvgui::Picture> picture =
            doc->m_pThumbsList->MakeThumbnailBitmap(request, CEpisodeTreeCtrl::kIconSize, CEpisodeTreeCtrl::kIconSize);
        return picture ? picture->Image() : QImage();
    };
    LoadColumnState(CfgText("LibraryChartSettings"));
    InsertColumns();
    SaveColumnState();

    if (QTableView *table = m_wndFolderList.GetTableView()) {
        QPalette palette = table->palette();
        palette.setColor(QPalette::Text, cvgui::ToQColor(kListTextColour));
        table->setPalette(palette);
    }
    m_pListImages = std::make_unique<CImageList>();
    m_pListImages->Create(16, 16);
    // An icon's place in this list is the number a row keeps in its image field: kRowIconReadable,
    // 2, gives folder_closed.ico and kRowIconUnreadable, 6, gives folder_deleted_16.ico. Adding or
    // moving a name in the middle of the array would change the icons of existing rows.
    for (const char *name : kListIcons) {
        const QIcon themed = cvres::InstalledIconThemed(name);
        // A name without a themed icon is loaded from the filesystem folder of the installation
        // instead.
        m_pListImages->Add(themed.isNull() ? QIcon(QString::fromStdString((install / "filesystem" / name).string()))
                                           : themed);
    }
    m_wndFolderList.SetImageList(m_pListImages.get());
    m_wndFolderList.SetExtendedStyle(m_wndFolderList.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP |
                                     LVS_EX_INFOTIP | LVS_EX_LABELTIP);
    m_wndFolderList.SetSortArrow(TRUE);
    m_wndFolderList.TintSortColumn(TRUE);
    // This is only a starting value; the real column and direction are set near the end, once the
    // saved sort mode has been read and the rows are sorted.
    m_wndFolderList.SetSortColumn(0);
    m_wndFolderList.SetLeftmostColumnLabel(TRUE);
    m_wndFolderList.LoadColumnState(u"Settings", u"Overview");
    LayoutControls();

    if (doc && doc->m_pSplash)
        doc->m_pSplash->SetTextLine(u"Loading Media Library...", 0);
    if (doc && doc->m_pThumbnailView)
        doc->m_pThumbnailView->CreateDirectoryWatcher();
    if (doc) {
        // Four settings share one integer, a byte each. For example 0x01000601 gives a low byte of
        // 1, so descending; then column 6, which is kColModified; then 0 for m_nSortFourth; and 1
        // as the tree's sort mode. The masks keep each part between 0 and 255, even when the
        // integer is negative.
        const int packed = doc->m_nLibrarySortMode;
        m_bSortAscending = (packed & 0xFF) == 0;
        m_nSortColumn = (packed >> 8) & 0xFF;
        m_nTreeSortMode = (packed >> 24) & 0xFF;
        m_nSortFourth = (packed >> 16) & 0xFF;
    }
    // The stored byte can be as high as 255, while the columns end at 8; a larger number falls
    // back to the folder name. It cannot be negative after the mask.
    if (m_nSortColumn >= kFolderColumns)
        m_nSortColumn = 0;
    // The agent shows and hides it by message: it lives, hidden, as long as the pane.
    m_pScanDialog = std::make_unique<CScanDialog>(doc);
    // If the dialog cannot be created, the document's scan window handle is not set here and the
    // pane still finishes its fill.
    if (m_pScanDialog->Create(CScanDialog::IDD)) {
        m_pScanDialog->ShowWindow(SW_HIDE);
        if (doc)
            doc->m_hScanWindow = m_pScanDialog->GetSafeHwnd();
    }
    // The rows are filled and sorted before the list control is brought in line, so it takes them
    // over once, in their final order.
    FillFolderList(FALSE);
    m_rows.Sort(m_nSortColumn, m_bSortAscending);
    SyncList();
    // The sign carries the direction and the number is the column plus one, because column 0 could
    // not be negative. Column 3 becomes 4 when ascending and -4 when descending.
    m_wndFolderList.SetSortColumn(m_bSortAscending ? m_nSortColumn + 1 : -1 - m_nSortColumn);
    ShowView(doc ? doc->m_nLibraryViewMode : kViewFolderList);
}

// Claiming that the background is already erased avoids a flicker on resizing, as the controls
// cover the whole pane but for its lowest pixel row.
BOOL CFolderView::OnEraseBkgnd(void *) {
    return TRUE;
}

void CFolderView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    LayoutControls();
    Invalidate(FALSE);
}

void CFolderView::LayoutControls() {
    // A size message can arrive while the window is still being created, before the list exists.
    if (!m_wndFolderList.GetSafeHwnd())
        return;
    RECT client{};
    GetClientRect(&client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top - 1;
    // The hidden controls are sized as well, so ShowView can switch between them without a new
    // layout.
    m_wndFolderList.MoveWindow(0, 0, width, height);
    m_wndFileTree.MoveWindow(0, 0, width, height);
    m_wndEpisodeTree.MoveWindow(0, 0, width, height);
}

// The pane hands the keyboard focus to the control of the current view, so that keys reach the
// list or tree the user sees.
void CFolderView::OnSetFocus(CWnd *pOldWnd) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const int mode = doc ? doc->m_nLibraryViewMode : kViewFolderList;
    if (mode == kViewFolderList)
        m_wndFolderList.SetFocus();
    else if (mode == kViewFileSystem)
        m_wndFileTree.SetFocus();
    else if (mode == kViewEpisodes)
        m_wndEpisodeTree.SetFocus();
    CHelpFormView::OnSetFocus(pOldWnd);
}

// --- Views ----------------------------------------------------------------------------------------------

void CFolderView::ShowView(int mode) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The episode view has its own entry point, so none of the mode or window changes below are
    // made for it here.
    if (mode == kViewEpisodes) {
        OnOrganizeIntoSessions();
        return;
    }
    // A mode that is neither of the two trees becomes the folder list, so an unknown saved value
    // cannot leave the pane with nothing shown.
    if (mode != kViewFileSystem)
        mode = kViewFolderList;
    if (doc)
        doc->m_nLibraryViewMode = doc->m_nLastLibraryViewMode = mode;
    m_wndFolderList.ShowWindow(mode == kViewFolderList ? SW_SHOW : SW_HIDE);
    m_wndFileTree.ShowWindow(mode == kViewFileSystem ? SW_SHOW : SW_HIDE);
    // The episode view has returned earlier, so whichever view is chosen here, its tree has to be
    // hidden.
    m_wndEpisodeTree.ShowWindow(SW_HIDE);
}

void CFolderView::OnShowFolderList() {
    ShowView(kViewFolderList);
}

void CFolderView::OnShowFileSystemTree() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Choosing the view that is already showing does nothing.
    if (doc && doc->m_nLibraryViewMode == kViewFileSystem)
        return;
    ShowView(kViewFileSystem);
}

// This and the next two handlers compare the document's mode with their own view, so at most one
// of the commands is checked, and none without a document.
void CFolderView::OnUpdateShowFolderList(CCmdUI *pCmdUI) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->SetCheck(doc && doc->m_nLibraryViewMode == kViewFolderList);
}

void CFolderView::OnUpdateOrganizeIntoSessions(CCmdUI *pCmdUI) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->SetCheck(doc && doc->m_nLibraryViewMode == kViewEpisodes);
}

void CFolderView::OnUpdateShowFileSystemTree(CCmdUI *pCmdUI) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->SetCheck(doc && doc->m_nLibraryViewMode == kViewFileSystem);
}

// --- Opening a row ----------------------------------------------------------------------------------------

int CFolderView::ActivateFolderRow(int row) {
    // RecordOf accepts a number outside the list and returns null for it, so asking before the
    // range test does no harm.
    ShellItemData *record = m_rows.RecordOf(row);
    if (row < 0 || !record)
        return 0;
    const std::u16string path = m_rows.Row(row).texts[kColFullPath];
    std::error_code ec;
    // With an error code the check returns false instead of throwing, so a folder on a missing
    // drive or without access is treated like a deleted one and the user is asked about it.
    if (!std::filesystem::is_directory(cvplat::Utf16ToUtf8(path), ec)) {
        CConfirmChangesDlg dlg(this);
        dlg.m_bHideCheckBox = TRUE;
        dlg.m_strTitle =
            cvtext::Label("Messages/Panes/FolderView/Errors/Not Accessible/Title/Text/Folder Not Accessible");
        dlg.m_strQuestion = cvtext::Help("Messages/Panes/FolderView/Errors/Not Accessible/Question/Part1 as help/The "
                                         "folder") +
                            u" " + path + u" " +
                            cvtext::Help("Messages/Panes/FolderView/Errors/Not Accessible/Question/Part2 as help/no "
                                         "longer exits or is not accessible. Do you want to delete it from the "
                                         "library?");
        dlg.m_strYes = cvtext::Label("Messages/Panes/FolderView/Errors/Button Captions/Delete It");
        dlg.m_strNo = cvtext::Label("Messages/Panes/FolderView/Errors/Button Captions/Keep It");
        // OK is the button captioned Delete It; any other way of closing the prompt keeps the row.
        if (dlg.DoModal() == IDOK)
            RemoveRow(row, TRUE);
        return 0;
    }
    const int count = LoadFolderOfRow(-1, FALSE);
    // A result of -1 is not a count, so the stored number stays as it was; a record outside the
    // catalogue has nowhere to keep one.
    if (count != -1 && record->catalogue) {
        // Index 5 is kCountAll, the total over the media kinds.
        record->catalogue->analysis_counters[5] = count;
        // The row is looked up again by its record, because a sort or a removal on another thread
        // may have moved it during the load.
        UpdateFolderRow(record, m_rows.Find(record));
    }
    return 1;
}

void CFolderView::OnFolderListClick(NMHDR *, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc)
        doc->SetStatusText(cvtext::Label("Messages/Panes/Statusbar/Strings/Progress/Loading a folder/Doing initial "
                                         "load of Shell Extensions")
                               .c_str());
    const int row = SelectedRow();
    // A click on the empty part of the list ends here, after the status text but before the view
    // mode is changed or a folder loaded.
    if (row < 0)
        return;
    if (doc)
        doc->m_nLibraryViewMode = doc->m_nLastLibraryViewMode = kViewFolderList;
    ActivateFolderRow(row);
}

// The row under the selection is opened first, as with a left click, and then the menu is shown.
// Without a selected row the menu still appears. The result stays 1 unless the menu was put up
// successfully.
void CFolderView::OnFolderListRightClick(NMHDR *, LRESULT *pResult) {
    *pResult = 1;
    if (const int row = SelectedRow(); row >= 0)
        ActivateFolderRow(row);
    std::unique_ptr<CMenu> menu = BuildListMenu();
    POINT at{};
    GetCursorPos(&at);
    // The menu belongs to this pane, so the chosen command comes back through the message map
    // above.
    if (menu && menu->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this))
        *pResult = 0;
}

LRESULT CFolderView::OnNoLibraryFolders(WPARAM wParam, LPARAM) {
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kAttractorNoFolders);
    // The prompt is left out for another wParam, for a missing entry or one without a keyword, and
    // while the fixed test clock is on, so that such a run does not stop at a modal dialog.
    if (wParam != 0x20 || !attractor || attractor->keyword == 0 || cvlibrary::g_bFixedTestClock)
        return 0;
    CConfirmChangesDlg dlg(this);
    dlg.m_bHideCheckBox = TRUE;
    dlg.m_strTitle = cvtext::Label("Messages/Popups/No Folders/Heading/Import Folders");
    dlg.m_strQuestion = cvtext::Help("Messages/Popups/No Folders/Text as Help/There are no folders in your Corvane "
                                     "library.\n\nPress OK to add some now.");
    // Accepting the prompt leads to the same action as the Add Library Folder command; declining
    // it changes nothing.
    if (dlg.DoModal() == IDOK)
        OnAddLibraryFolder();
    return 0;
}
