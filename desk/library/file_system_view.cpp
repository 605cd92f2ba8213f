// CFileSystemView: the pane's frame (controls of form 295 made in code, the tool bar, the layout), the folder
// tree with its context menu and folder commands, and the naming scheme controls. GUI thread only.
#include "library/file_system_view.h"

#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "library/folder_view.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "res/resources.h"
#include "shell/child_frm.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/files.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "cvstore/naming_schemes.h"
#include "cvstore/small_exports.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/xml_reader.h"
#include "cvweb/cvweb.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QToolBar>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char *kIncorrectInputTitle =
    "Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade";
constexpr const char *kErrorNoticeTitle =
    "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";
constexpr const char *kProcessingErrorTitle =
    "Messages/Panes/All/Popups/Titles/Application Name Error in Processing/Corvane Pixtrade: Processing Error";
constexpr const char *kNoDestination = "A Reorganization of CVAP/Organize Files Pane/Errors/No Destination/Text as "
                                       "Help/Please select a folder from the destination folder window";
constexpr const char *kSchemeRefused = "A Reorganization of CVAP/Organize Files Pane/Errors/Scheme Not Authentic/Text "
                                       "as Help/The naming scheme file is not authentic and was not loaded.";
// A pane lower than this is laid out for 15 pixels less, so heights of 300 and 444 both give a
// layout of 430, while 445 is used as it is.
constexpr int kMinimumHeight = 445;
constexpr const char *kSchemeUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvfns_01_001.cvtv";
// The scheme buffer has this size and a file that fills it is refused, so the longest scheme that
// loads has 65535 bytes.
constexpr std::size_t kSchemeFileLimit = 65536;

std::u16string U16(const std::string &text) {
    return cvplat::Utf8ToUtf16(text);
}

// A volume: the tree's computer item is its parent.
bool IsVolume(const CShellTree &tree, const ShellItemData *record) {
    // treeItems[0] is the record's item in this pane's tree, treeItems[1] its item in the
    // Library's tree. A null record, or one with no item here, counts as no volume.
    const HTREEITEM item = record ? record->treeItems[0] : nullptr;
    return item && tree.GetParentItem(item) == tree.GetComputerItem();
}

// The scheme tree's items own records the reader made; they go with the items.
void FreeSchemeItems(CTreeCtrl &tree, HTREEITEM item) {
    // Walks the item and its later siblings, going into the children of each before looking at its
    // own record. A null item ends the walk at once, so an empty tree needs no test by the caller.
    // It frees records only; the items themselves stay until the tree is cleared.
    for (HTREEITEM child = item; child; child = tree.GetNextSiblingItem(child)) {
        FreeSchemeItems(tree, tree.GetChildItem(child));
        auto *record = reinterpret_cast<CV_SCHEME_ITEM_T *>(tree.GetItemData(child));
        // The root that LoadSchemeFile inserts carries no record. The test comes after the
        // descent, so the records beneath such an item are still freed.
        if (!record)
            continue;
        CvMarkupFree(record->pointer_dest);
        CvMarkupFree(record->xslt);
        CvMarkupFree(record->string);
        CvMarkupFree(record->comparison);
        CvMarkupFree(record);
        // Clearing the pointer keeps a second walk over the same items from freeing the record
        // again.
        tree.SetItemData(child, 0);
    }
}

} // namespace

// Menu commands, tool bar buttons and child notifications all arrive through this table.
// ID_SHOW_FOLDER and ID_ADD_FOLDER_TO_THUMBSTRIP share one handler, and controls tied to
// OnNoAction or OnTreeNotifyIgnored are listed so that their messages end here.
BEGIN_MESSAGE_MAP(CFileSystemView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SHOWWINDOW()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_NOTIFY(TVN_ITEMEXPANDINGW, IDC_FOLDER_TREE, OnTreeItemExpanding)
ON_NOTIFY(NM_RCLICK, IDC_FOLDER_TREE, OnTreeRightClick)
ON_NOTIFY(NM_CLICK, IDC_FOLDER_TREE, OnTreeClick)
ON_NOTIFY(TVN_DELETEITEMW, IDC_FOLDER_TREE, OnTreeNotifyIgnored)
ON_NOTIFY(TVN_SELCHANGEDW, IDC_FOLDER_TREE, OnTreeNotifyIgnored)
ON_NOTIFY(TVN_ENDLABELEDITW, IDC_FOLDER_TREE, OnTreeNotifyIgnored)
ON_BN_CLICKED(IDC_CREATE_FOLDER, OnCreateFolder)
ON_BN_CLICKED(IDC_DELETE_FOLDER, OnDeleteFolder)
ON_BN_CLICKED(IDC_BACKUP_FILES, OnBackupFiles)
ON_BN_CLICKED(IDC_DELETE_FILES, OnDeleteFiles)
ON_BN_CLICKED(IDC_MOVE_FILES, OnMoveFiles)
ON_BN_CLICKED(IDC_COPY_FILES, OnCopyFiles)
ON_BN_CLICKED(IDC_AUTO_ORGANIZE, OnAutoOrganize)
ON_BN_CLICKED(IDC_ADD_TO_LIBRARY, OnAddToLibrary)
ON_CBN_SELCHANGE(IDC_SCHEME_BOX, OnSchemeSelected)
ON_BN_CLICKED(IDC_PREVIEW_1, OnPreviewButton)
ON_BN_CLICKED(IDC_SELECTED_ONLY, OnNoAction)
ON_BN_CLICKED(IDC_PREVIEW_2, OnNoAction)
ON_BN_CLICKED(IDC_PREVIEW_3, OnNoAction)
ON_COMMAND(ID_ADD_SELECTED_FOLDER_TO_LIBRARY, OnAddSelectedFolderToLibrary)
ON_COMMAND(ID_EXPAND_ALL_NODES, OnExpandAll)
ON_COMMAND(ID_COLLAPSE_ALL_NODES, OnCollapseAll)
ON_COMMAND(ID_SHOW_FOLDER, OnAddFolderToThumbstrip)
ON_COMMAND(ID_ADD_FOLDER_TO_THUMBSTRIP, OnAddFolderToThumbstrip)
ON_COMMAND(ID_ADD_FOLDER_TREE_TO_THUMBSTRIP, OnAddFolderTreeToThumbstrip)
ON_COMMAND(ID_TOGGLE_AUTO_DETECT, OnToggleAutoDetect)
ON_COMMAND(ID_REFRESH_NODE, OnRefreshNode)
ON_COMMAND(ID_DISAMBIGUATE_SUBTREE, OnDisambiguateSubtree)
ON_COMMAND(ID_LOCATE_ATTRACTORS, OnLocateAttractors)
ON_COMMAND(ID_LOAD_SCHEME, OnLoadSchemeFile)
ON_COMMAND(ID_SAVE_SCHEME, OnSaveScheme)
ON_COMMAND(ID_TOGGLE_TREE_FILES, OnToggleTreeOption)
ON_COMMAND(ID_SHOW_ATTRACTOR_FOLDERS, OnShowAttractorFolders)
ON_COMMAND(ID_MARK_LIBRARY_FOLDERS, OnMarkLibraryFolders)
// Buttons of the bar that have no visible action.
ON_COMMAND(1701, OnNoAction)
ON_COMMAND(1702, OnNoAction)
ON_COMMAND(1705, OnNoAction)
ON_COMMAND(1707, OnNoAction)
ON_MESSAGE(WM_SHOW_TREE_ITEM, OnShowTreeItem)
END_MESSAGE_MAP()

CFileSystemView::CFileSystemView() : CHelpFormView(IDD, "CFileSystemView", &CCorvaneDoc::m_pFileSystemView) {}

// Members are destroyed after this body has run, so the tree object still exists for the walk. Its
// items hold plain pointers, which clearing the tree would not free.
CFileSystemView::~CFileSystemView() {
    FreeSchemeItems(m_schemeTree, m_schemeTree.GetRootItem());
}

// Makes the controls but fills none of them; the contents come in OnInitialUpdate. A result of -1
// from the base class is passed on before any child control is made.
int CFileSystemView::OnCreate(void *lpCreateStruct) {
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    CreateControls();
    m_folderTree.m_identity = 9;
    m_pFolderTree = &m_folderTree;
    return 0;
}

// Every control starts in the same 10 by 10 rectangle, because LayoutControls gives the real
// positions later. A control added here therefore needs a line there too, and one in GetControl if
// it is to be found by its id.
void CFileSystemView::CreateControls() {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    const RECT none{0, 0, 10, 10};
    const auto label = [&](CStatic &s, UINT id, const char *key) {
        s.Create(cvtext::Label(key).c_str(), child, none, this, id);
    };
    label(m_actionsGroup, IDC_ACTIONS_GROUP, "Messages/Panes/Organize/Captions/Actions");
    label(m_destinationGroup, IDC_DESTINATION_GROUP, "Messages/Panes/Organize/Captions/Choose Destination Folder");
    label(m_schemeGroup, IDC_SCHEME_GROUP, "Messages/Panes/Organize/Captions/Scheme Display");
    label(m_autoGroup, IDC_AUTO_GROUP, "Messages/Panes/Organize/Captions/Auto Organize Files");
    m_actionsText.Create(
        cvtext::Help("Messages/Panes/Organize/Captions/Actions Text/Text as Help/Perform the action on the selected "
                     "items in the thumbstrip.")
            .c_str(),
        child, none, this, IDC_ACTIONS_TEXT);
    // The text is a whole sentence and its box is only 95 pixels wide, so it has to wrap over
    // several lines.
    if (auto *text = qobject_cast<QLabel *>(m_actionsText.GetWidget()))
        text->setWordWrap(true);
    m_wndFolderTree.Create(child | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, none, this, IDC_FOLDER_TREE);
    const std::pair<CXButtonXP *, std::pair<UINT, const char16_t *>> buttons[] = {
        {&m_btnCreateFolder, {IDC_CREATE_FOLDER, u"Create Folder"}},
        {&m_btnCopyFiles, {IDC_COPY_FILES, u"Copy Files"}},
        {&m_btnMoveFiles, {IDC_MOVE_FILES, u"Move Files"}},
        {&m_btnDeleteFolder, {IDC_DELETE_FOLDER, u"Delete Folder"}},
        {&m_btnDeleteFiles, {IDC_DELETE_FILES, u"Delete Files"}},
        {&m_btnBackupFiles, {IDC_BACKUP_FILES, u"Backup Files"}},
        {&m_btnAutoOrganize, {IDC_AUTO_ORGANIZE, u"Auto Organize"}},
        {&m_btnAddToLibrary, {IDC_ADD_TO_LIBRARY, u"Add to Library"}},
    };
    for (const auto &[button, what] : buttons)
        button->Create(what.second, child | BS_PUSHBUTTON, none, this, what.first);
    m_progress.Create(child, none, this, IDC_PROGRESS);
    m_schemeTree.CreateWnd(child | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, none, this, IDC_SCHEME_TREE);
    m_schemeBox.Create(child | CBS_DROPDOWNLIST, none, this, IDC_SCHEME_BOX);
    m_newFileName.Create(u"", child, none, this, IDC_NEW_FILE_NAME);
    m_newFolderName.Create(u"", child, none, this, IDC_NEW_FOLDER_NAME);
    m_schemeCaption.Create(cvtext::Label("Messages/Panes/Organize/Captions/Filing Scheme Name:").c_str(), child, none,
                           this, IDC_SCHEME_CAPTION);
    m_checkSelectedOnly.Create(u"Show selected files only", child | BS_AUTOCHECKBOX, none, this, IDC_SELECTED_ONLY);
    m_btnPreview1.Create(u"1", child | BS_PUSHBUTTON, none, this, IDC_PREVIEW_1);
    m_btnPreview2.Create(u"2", child | BS_PUSHBUTTON, none, this, IDC_PREVIEW_2);
    m_btnPreview3.Create(u"3", child | BS_PUSHBUTTON, none, this, IDC_PREVIEW_3);
    m_btnBrowse.Create(u"...", child | BS_PUSHBUTTON, none, this, IDC_BROWSE);
    m_autoEdit.Create(child, none, this, IDC_AUTO_EDIT);
    m_autoCombo.Create(child | CBS_DROPDOWNLIST, none, this, IDC_AUTO_COMBO);
}

// Looks the id up in a table built afresh on each call. An id that is not in the table gives null,
// as the group captions, the browse button and the second and third preview buttons do, so callers
// must test the result.
CWnd *CFileSystemView::GetControl(UINT nID) const {
    const std::map<UINT, const CWnd *> controls = {
        {IDC_FOLDER_TREE, &m_wndFolderTree},      {IDC_CREATE_FOLDER, &m_btnCreateFolder},
        {IDC_COPY_FILES, &m_btnCopyFiles},        {IDC_MOVE_FILES, &m_btnMoveFiles},
        {IDC_DELETE_FOLDER, &m_btnDeleteFolder},  {IDC_DELETE_FILES, &m_btnDeleteFiles},
        {IDC_BACKUP_FILES, &m_btnBackupFiles},    {IDC_AUTO_ORGANIZE, &m_btnAutoOrganize},
        {IDC_ADD_TO_LIBRARY, &m_btnAddToLibrary}, {IDC_PROGRESS, &m_progress},
        {IDC_SCHEME_TREE, m_schemeTree.GetWnd()}, {IDC_SCHEME_BOX, &m_schemeBox},
        {IDC_NEW_FILE_NAME, &m_newFileName},      {IDC_NEW_FOLDER_NAME, &m_newFolderName},
        {IDC_SCHEME_CAPTION, &m_schemeCaption},   {IDC_SELECTED_ONLY, &m_checkSelectedOnly},
        {IDC_PREVIEW_1, &m_btnPreview1},
    };
    const auto it = controls.find(nID);
    // In this const method the table can hold only const pointers to the members; the cast gives
    // the caller a window it can change.
    return it == controls.end() ? nullptr : const_cast<CWnd *>(it->second);
}

LRESULT CFileSystemView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

// Fills the pane once: tool bar, folder tree, button icons, scheme list, and last the folder that
// was open before. The folder tree is given its document before it is filled, and the scheme list
// is loaded before its selection is stored.
void CFileSystemView::OnInitialUpdate() {
    // A further call must do nothing, or it would build a second tool bar and fill the tree and
    // the scheme list again. The flag is set before the work, so a call that comes in the middle
    // of it returns as well.
    if (m_bInitialized)
        return;
    m_bInitialized = 1;
    CHelpFormView::OnInitialUpdate();
    EnableToolTips(TRUE);
    CCorvaneDoc *doc = GetCorvaneDoc();
    m_wndFolderTree.m_pDoc = doc;

    // The bar sits in the pane's own frame, above the pane.
    if (auto *frame = dynamic_cast<CFrameWnd *>(GetParent())) {
        // The local pointer owns the bar until it has been both created and loaded. If either step
        // fails, the bar is destroyed at the end of the block and m_toolBar stays as it was.
        auto bar = std::make_unique<CXTPToolBar>();
        if (bar->Create(frame, IDR_ORGANIZE_TOOLBAR, u"Organize") &&
            cvres::LoadToolBar(*bar, IDR_ORGANIZE_TOOLBAR, 24)) {
            bar->GetToolBar()->setMovable(false);
            bar->GetToolBar()->setFloatable(false);
            m_toolBar = std::move(bar);
        }
    }

    // Qt keeps override cursors on a stack, so each set needs its own restore. An early return
    // added between the two would leave the wait cursor on for the whole program.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_folderTree.m_bIncludeFiles = FALSE;
    m_folderTree.m_identity = 9;
    CvDb_MakeInfoHelp(&m_folderTree.m_summaryContext, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (doc && !doc->m_strInstallFolder.empty())
        m_wndFolderTree.FillRoot(fs::path(cvplat::Utf16ToUtf8(doc->m_strInstallFolder)) / "filesystem");
    QGuiApplication::restoreOverrideCursor();

    const std::pair<CXButtonXP *, WORD> icons[] = {
        {&m_btnCreateFolder, 562}, {&m_btnCopyFiles, 464},   {&m_btnMoveFiles, 466},    {&m_btnDeleteFolder, 462},
        {&m_btnDeleteFiles, 465},  {&m_btnBackupFiles, 463}, {&m_btnAutoOrganize, 546}, {&m_btnAddToLibrary, 467},
    };
    for (const auto &[button, icon] : icons) {
        button->SetIconResource(icon);
        button->m_pDocument = doc;
    }
    LayoutControls();

    const std::string scheme = cvplat::Utf16ToUtf8(CfgText("FilingScheme"));
    // The list is loaded with the scheme name kept in the settings, and with "en" as its language
    // when there is no document.
    CvDbE_LoadSchemeCombo(&m_schemeModel, scheme.c_str(), doc ? doc->m_Languages[LANG_UI].utf8 : "en");
    m_schemeBox.Flush();
    // Writes the selection the list now has back to the settings. With nothing selected the stored
    // name stays as it is.
    StoreSchemeChoice();

    // Opens the tree down to the folder remembered in the document. Selecting it is posted rather
    // than done here, so it happens only after this handler has returned to the message loop;
    // OnShowTreeItem then does the rest.
    if (doc && !doc->m_strLastFileSystemNode.empty())
        if (HTREEITEM node =
                m_folderTree.ExpandToPath(doc->m_strLastFileSystemNode, nullptr, 0, TRUE, 1, nullptr, FALSE, "iutt"))
            PostMessage(WM_SHOW_TREE_ITEM, reinterpret_cast<WPARAM>(node), 0);
}

void CFileSystemView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    LayoutControls();
    Invalidate();
}

// The layout is done again on showing, since sizes may have changed while the pane was hidden.
void CFileSystemView::OnShowWindow(BOOL bShow, UINT nStatus) {
    CHelpFormView::OnShowWindow(bShow, nStatus);
    if (bShow)
        LayoutControls();
}

// Computes all positions from the client area, so it can run any number of times and keeps no
// layout state. Until the folder tree has a window it does nothing, which covers size messages
// that come before the controls exist.
void CFileSystemView::LayoutControls() {
    if (!m_wndFolderTree.GetSafeHwnd())
        return;
    RECT client{};
    GetClientRect(&client);
    // Narrower panes are laid out for 380 pixels. The scheme column is then 120 wide, since a
    // third of 270 is only 90, and the destination column gets 380 - 104 - 120 - 12 = 144.
    const int width = std::max(380, static_cast<int>(client.right));
    int height = static_cast<int>(client.bottom);
    if (height < kMinimumHeight)
        height = kMinimumHeight - 15; // room for the scroll bar
    // Skips a control without a window and keeps width and height at 1 or more, so a tight layout
    // never passes a zero or negative size.
    const auto place = [](CWnd &wnd, int x, int y, int w, int h) {
        if (wnd.GetSafeHwnd())
            wnd.MoveWindow(x, y, std::max(w, 1), std::max(h, 1), TRUE);
    };
    const int top = 4;
    const int progressHeight = 19;
    const int autoHeight = 150;
    // The layout is built from the bottom up: the progress bar takes the last 19 pixels and the
    // Auto Organize block the 150 above it, with 4 to spare. A client height of 600 gives 600 - 19
    // - 150 - 4 = 427.
    const int autoTop = height - progressHeight - autoHeight - 4;
    // Actions, on the left.
    place(m_actionsGroup, 4, top, 95, 18);
    place(m_actionsText, 4, top + 20, 95, 52);
    CXButtonXP *actions[] = {&m_btnMoveFiles, &m_btnCopyFiles, &m_btnDeleteFiles, &m_btnBackupFiles};
    for (int i = 0; i < 4; ++i)
        place(*actions[i], 9, top + 76 + 32 * i, 85, 30);
    // The destination in the middle, the scheme at the right.
    const int schemeWidth = std::max(120, (width - 110) / 3);
    const int destLeft = 104;
    // The 12 pixels are the gap of 8 before the scheme column and a right margin of 4. At a width
    // of 900 the scheme column is (900 - 110) / 3 = 263 wide, the destination 521, and the scheme
    // column runs from 633 to 896.
    const int destWidth = width - destLeft - schemeWidth - 12;
    place(m_destinationGroup, destLeft, top, destWidth, 18);
    // The 76 pixels hold two rows of buttons of height 30: one starts 4 below the tree, the other
    // 38 below it, which leaves 8 before the Auto Organize block. With autoTop at 427 the tree
    // ends at 351.
    const int treeBottom = autoTop - 76;
    place(m_wndFolderTree, destLeft, top + 20, destWidth, treeBottom - top - 20);
    place(m_btnCreateFolder, destLeft, treeBottom + 4, destWidth / 2 - 2, 30);
    place(m_btnDeleteFolder, destLeft + destWidth / 2 + 2, treeBottom + 4, destWidth / 2 - 2, 30);
    place(m_btnAddToLibrary, destLeft, treeBottom + 38, destWidth, 30);
    const int schemeLeft = destLeft + destWidth + 8;
    place(m_schemeGroup, schemeLeft, top, schemeWidth, 18);
    if (CWnd *scheme = m_schemeTree.GetWnd())
        place(*scheme, schemeLeft, top + 20, schemeWidth, autoTop - top - 24);
    // Auto Organize along the bottom.
    int y = autoTop;
    place(m_autoGroup, 4, y, width - 8, 18);
    place(m_newFolderName, 9, y + 20, width - 18, 18);
    place(m_newFileName, 9, y + 40, width - 18, 18);
    place(m_checkSelectedOnly, 9, y + 62, 170, 22);
    place(m_btnPreview1, 184, y + 62, 24, 22);
    place(m_btnPreview2, 212, y + 62, 24, 22);
    place(m_btnPreview3, 240, y + 62, 24, 22);
    place(m_btnBrowse, 268, y + 62, 30, 22);
    place(m_autoCombo, 304, y + 62, 120, 22);
    place(m_autoEdit, 430, y + 62, std::max(40, width - 440), 22);
    place(m_schemeCaption, 9, y + 92, 130, 22);
    place(m_schemeBox, 142, y + 90, std::max(80, width - 270), 24);
    place(m_btnAutoOrganize, width - 120, y + 114, 110, 30);
    place(m_progress, 0, height - progressHeight, width, progressHeight);

    // The scheme tree's images: one per element kind, in the order the kinds count.
    if (m_schemeImages.GetImageCount() == 0 && m_schemeTree.GetWnd()) {
        // This method runs on every resize, but the images are loaded only while the list is
        // empty. Without a scheme tree window the step waits for a later layout.
        m_schemeImages.Create(16, 16);
        for (const UINT bitmap : {125u, 128u, 1060u, 1056u, 1047u, 1055u, 1053u, 145u, 1045u, 148u, 149u, 150u, 151u})
            m_schemeImages.Add(QIcon(QPixmap::fromImage(cvres::LoadBitmap(bitmap))));
        m_schemeTree.GetWnd()->SetImageList(&m_schemeImages);
    }
}

// --- Folder tree ---------------------------------------------------------------------------------------------

void CFileSystemView::OnTreeItemExpanding(NMHDR *pNMHDR, LRESULT *pResult) {
    // The wait cursor covers reading the folder. The result is set to 0 afterwards, whatever the
    // call stored in it, because a nonzero answer to this notification would forbid the expansion.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_folderTree.UpdateFolderSummaries(pNMHDR, pResult);
    QGuiApplication::restoreOverrideCursor();
    *pResult = 0;
}

void CFileSystemView::OnTreeClick(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    const auto *click = reinterpret_cast<NMTVCLICK *>(pNMHDR);
    // A click on the expand button only opens or closes the branch; it must not load the folder's
    // pictures as well.
    if (!click->hItem || (click->flags & TVHT_ONITEMBUTTON))
        return;
    ShellItemData *record = m_folderTree.GetData(click->hItem);
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Only a record with a nonzero folderIndex loads on a plain click. For other folders the
    // context menu's thumbstrip commands go by the record's kind instead.
    if (record && record->folderIndex != 0 && doc && doc->m_pThumbnailView)
        doc->m_pThumbnailView->LoadFolder(record->path, 0);
}

// Remembers the item under the pointer for the menu's commands, which act on that item and not on
// the tree's selection. A click beside the items stores null, so a menu command arriving later
// finds no record and does nothing.
void CFileSystemView::OnTreeRightClick(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    const auto *click = reinterpret_cast<NMTVCLICK *>(pNMHDR);
    m_hClickedItem = click->hItem;
    ShellItemData *record = m_hClickedItem ? m_folderTree.GetData(m_hClickedItem) : nullptr;
    if (!record)
        return;
    // The menu is owned here and lives until TrackPopupMenu has returned.
    std::unique_ptr<CMenu> menu = BuildTreeMenu(record);
    POINT at{};
    GetCursorPos(&at);
    if (menu)
        menu->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this);
}

void CFileSystemView::OnTreeNotifyIgnored(NMHDR *, LRESULT *pResult) {
    *pResult = 0;
}

// Builds the menu anew for each right click, since greyed entries and the auto-detect caption
// depend on the record. Returns null when there is no record or the popup cannot be created, and
// the caller then shows nothing.
std::unique_ptr<CMenu> CFileSystemView::BuildTreeMenu(ShellItemData *record) {
    auto menu = std::make_unique<CMenu>();
    if (!record || !menu->CreatePopupMenu())
        return nullptr;
    const auto add = [&](CMenu &into, UINT id, const char *key, bool grey) {
        into.AppendMenu(MF_STRING | (grey ? MF_GRAYED : 0), id, cvtext::Label(key).c_str());
    };
    add(*menu, ID_ADD_SELECTED_FOLDER_TO_LIBRARY, "Messages/Menus/All/Add the Selected Folder to the Library",
        IsVolume(m_folderTree, record) || record->path.empty());
    add(*menu, ID_ADD_FOLDER_TO_THUMBSTRIP, "Messages/Menus/All/Add Folder to Thumbstrip", false);
    add(*menu, ID_ADD_FOLDER_TREE_TO_THUMBSTRIP, "Messages/Menus/All/Add Folder and Subfolders to Thumbstrip", false);
    menu->AppendMenu(MF_SEPARATOR);
    add(*menu, ID_EXPAND_ALL_NODES, "Messages/Menus/All/Expand All Nodes", false);
    add(*menu, ID_COLLAPSE_ALL_NODES, "Messages/Menus/All/Collapse All Nodes", false);
    menu->AppendMenu(MF_SEPARATOR);
    add(*menu, ID_SHOW_FOLDER, "Messages/Menus/All/Cmd4", false);
    menu->AppendMenu(MF_SEPARATOR);
    // The parent menu refers to this submenu by a bare pointer, so a member keeps it alive after
    // this method has returned. Building the next menu destroys it, so an earlier returned menu
    // must not be used after that.
    m_annotationMenu = std::make_unique<CMenu>();
    m_annotationMenu->CreatePopupMenu();
    add(*m_annotationMenu, ID_LOCATE_ATTRACTORS, "Messages/Menus/All/Node Annotation/Locate Attractors", false);
    menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(m_annotationMenu.get()),
                     cvtext::Label("Messages/Menus/All/Node Annotation").c_str());
    // The entry exists for catalogue folders only. Its caption comes from GetAutoDetectState,
    // which also looks at the folders above.
    if (record->kind == kShellCatalogueFolder)
        add(*menu, ID_TOGGLE_AUTO_DETECT,
            GetAutoDetectState(record) == 1 ? "Messages/Menus/All/Do not auto-detect changes in this folder"
                                            : "Messages/Menus/All/Auto-detect changes in this folder",
            false);
    menu->AppendMenu(MF_SEPARATOR);
    add(*menu, ID_REFRESH_NODE, "Messages/Menus/All/Cmd6", false);
    add(*menu, ID_DISAMBIGUATE_SUBTREE, "Messages/Menus/All/Disambiguate All Files in this Subtree", record->IsFile());
    return menu;
}

// Walks from the record up through its parents, and the first one that carries either flag
// decides: 1 monitored, 2 excluded, 0 when none does. If /p is excluded and /p/a monitored, then
// /p/a/b gives 1 and /p/c gives 2. The walk ends at a record with an empty path. Monitored is
// tested first, so a record with both flags counts as monitored.
int CFileSystemView::GetAutoDetectState(ShellItemData *record) const {
    if (!record || record->path.empty())
        return 0;
    for (ShellItemData *r = record; r && !r->path.empty(); r = r->parents[0]) {
        const uint64_t flags = r->CatalogueFlags();
        if (flags & CV_FOLDER_MONITORED)
            return 1;
        if (flags & CV_FOLDER_EXCLUDED)
            return 2;
    }
    return 0;
}

void CFileSystemView::OnToggleAutoDetect() {
    ShellItemData *record = m_hClickedItem ? m_folderTree.GetData(m_hClickedItem) : nullptr;
    if (!record)
        return;
    // A reference, so the assignments below change the record itself.
    uint64_t &flags = record->CatalogueFlags();
    // Each branch sets one flag and clears the other, so the record leaves here with exactly one
    // of them; a record that had neither becomes monitored. The complement is taken in 64 bits so
    // that flags in the upper half are kept.
    if (!(flags & CV_FOLDER_MONITORED))
        flags = (flags & ~uint64_t{CV_FOLDER_EXCLUDED}) | CV_FOLDER_MONITORED;
    else
        flags = (flags | CV_FOLDER_EXCLUDED) & ~uint64_t{CV_FOLDER_MONITORED};
}

// Takes the clicked folder into the catalogue, marks its ancestors in this tree and in the
// Library's, remembers the path, and starts a scan. The tests repeat those that grey the menu
// entry, since a command can arrive without the menu.
void CFileSystemView::OnAddSelectedFolderToLibrary() {
    ShellItemData *record = m_hClickedItem ? m_folderTree.GetData(m_hClickedItem) : nullptr;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!record || !doc || record->path.empty() || IsVolume(m_folderTree, record))
        return;
    // A folderIndex of 0 means that the folder has no catalogue record yet. The call gets the
    // address of the pointer and may change it, so all later steps must use `record` as it stands
    // afterwards.
    if (record->folderIndex == 0)
        m_folderTree.AdoptCatalogueRecord(&record);
    m_folderTree.MarkAncestors(&record);
    CFolderView *library = doc->m_pFolderView;
    // The Library has a tree and records of its own. The folder is opened there first, and its
    // ancestors are marked only if an item with a record came of it.
    if (library && library->m_pFolderTree) {
        CShellTree &tree = *library->m_pFolderTree;
        if (HTREEITEM node =
                tree.ExpandToPath(record->path, tree.GetComputerItem(), 0, TRUE, 0, nullptr, FALSE, "pp41"))
            if (ShellItemData *there = tree.GetData(node))
                tree.MarkAncestors(&there);
    }
    SetCfgText("LastFolderAdded", record->path);
    doc->SaveSettings();
    if (library)
        library->StartFolderScan(record, TRUE, TRUE, TRUE, FALSE, FALSE);
    record->CatalogueFlags() |= CV_FOLDER_MONITORED;
}

// Works on the tree's selected folder, unlike OnAddSelectedFolderToLibrary, which takes the item
// that was right-clicked.
void CFileSystemView::OnAddToLibrary() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    std::u16string path;
    if (!doc || !m_folderTree.GetSelectedPath(path) || path.empty())
        return;
    doc->m_bAddingFolder = TRUE;
    std::u16string first;
    // The scan reports a picture's path through `first`. It stays empty when there is no folder
    // view or nothing was reported, and then no row is selected below.
    if (doc->m_pFolderView)
        doc->m_pFolderView->ScanFolder(path, doc->m_ManagedMediaExtensions, 1, first);
    doc->ShowPane(675, FALSE);
    // The row is looked up after the scan, as it may not exist before. Row 0 is valid; a negative
    // number means not found.
    if (!first.empty() && doc->m_pFolderView)
        if (const int row = doc->m_pFolderView->FindRowByPath(first); row >= 0)
            doc->m_pFolderView->SelectRow(row);
}

int CFileSystemView::ShowMessage(const std::u16string &text, const char *titleKey, UINT type) {
    return MessageBoxW(GetSafeHwnd(), text.c_str(), cvtext::Label(titleKey).c_str(), type);
}

// Makes a folder under the selected one, then shows it in the tree and opens its name for editing.
// The name is settled on disk first, so the tree is touched only after the folder exists.
void CFileSystemView::OnCreateFolder() {
    std::u16string folder;
    const HTREEITEM selected = m_folderTree.GetSelectedItem();
    if (!selected || !m_folderTree.GetSelectedPath(folder) || folder.empty()) {
        ShowMessage(cvtext::Help(kNoDestination), kIncorrectInputTitle);
        return;
    }
    const fs::path base(cvplat::Utf16ToUtf8(folder));
    std::u16string name;
    // The names tried are "New Folder", "New Folder2", "New Folder3" and so on; the first carries
    // no number.
    for (int n = 1;; ++n) {
        name = n == 1 ? u"New Folder" : u"New Folder" + U16(std::to_string(n));
        std::error_code ec;
        // True only when this call made the folder. A folder that is already there gives false
        // without an error, which is how a taken name differs from a failure.
        if (fs::create_directory(base / cvplat::Utf16ToUtf8(name), ec))
            break;
        // A name that is taken (by a folder or a file) tries the next.
        if (!ec && fs::exists(fs::symlink_status(base / cvplat::Utf16ToUtf8(name), ec)))
            continue;
        ShowMessage(cvtext::Help("A Reorganization of CVAP/Organize Files Pane/Errors/Folder Create Failed/Text as "
                                 "Help/Failed to create a new folder"),
                    kErrorNoticeTitle);
        return;
    }
    // The parent has to be refreshed before the new item can be looked up by its name. If no such
    // item turns up, the folder stays on disk and the selection does not change.
    m_folderTree.RefreshChildren(selected);
    m_folderTree.Expand(selected, TVE_EXPAND);
    const HTREEITEM made = m_folderTree.FindSiblingByText(m_folderTree.GetChildItem(selected), name);
    if (!made)
        return;
    m_folderTree.EnsureVisible(made);
    m_folderTree.SelectItem(made);
    m_wndFolderTree.EditLabel(made);
}

void CFileSystemView::OnDeleteFolder() {
    std::u16string folder;
    const HTREEITEM selected = m_folderTree.GetSelectedItem();
    if (!selected || !m_folderTree.GetSelectedPath(folder) || folder.empty()) {
        ShowMessage(cvtext::Help("A Reorganization of CVAP/Organize Files Pane/Errors/No Folder To Delete/Text as "
                                 "Help/Please select a folder to delete"),
                    kIncorrectInputTitle);
        return;
    }
    const int result = ShellDeleteFile(folder.c_str(), TRUE);
    // The branch leaves the tree only when the deletion reports 1. A 2 brings up the failure
    // message, and any other result changes nothing in the tree and shows nothing.
    if (result == 1) {
        m_folderTree.DeleteBranch(selected);
    } else if (result == 2) {
        ShowMessage(cvtext::Help("A Reorganization of CVAP/Organize Files Pane/Errors/Remove Folder Failure/Part1 as "
                                 "help/Failed to remove the selected folder.") +
                        u" " +
                        cvtext::Help("A Reorganization of CVAP/Organize Files Pane/Errors/Remove Folder Failure/Part2 "
                                     "as help/The folder may be in use by another application or the folder or one of "
                                     "the files in it is readonly."),
                    kProcessingErrorTitle);
    }
}

// Opens the direct children of the clicked item, one level only; the item itself and deeper levels
// are not touched. OnCollapseAll covers the same items.
void CFileSystemView::OnExpandAll() {
    if (m_hClickedItem)
        for (HTREEITEM c = m_folderTree.GetChildItem(m_hClickedItem); c; c = m_folderTree.GetNextSiblingItem(c))
            m_folderTree.Expand(c, TVE_EXPAND);
}

void CFileSystemView::OnCollapseAll() {
    if (m_hClickedItem)
        for (HTREEITEM c = m_folderTree.GetChildItem(m_hClickedItem); c; c = m_folderTree.GetNextSiblingItem(c))
            m_folderTree.Expand(c, TVE_COLLAPSE);
}

void CFileSystemView::OnAddFolderToThumbstrip() {
    ShellItemData *record = m_hClickedItem ? m_folderTree.GetData(m_hClickedItem) : nullptr;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (record && (record->kind == kShellCatalogueFolder || record->kind == kShellItem) && doc && doc->m_pThumbnailView)
        doc->m_pThumbnailView->LoadFolder(record->path, 0, 0, 0);
}

// Differs from OnAddFolderToThumbstrip only in the third argument of LoadFolder, where 1 asks for
// the subfolders too.
void CFileSystemView::OnAddFolderTreeToThumbstrip() {
    ShellItemData *record = m_hClickedItem ? m_folderTree.GetData(m_hClickedItem) : nullptr;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (record && (record->kind == kShellCatalogueFolder || record->kind == kShellItem) && doc && doc->m_pThumbnailView)
        doc->m_pThumbnailView->LoadFolder(record->path, 0, 1, 0);
}

void CFileSystemView::OnRefreshNode() {
    ShellItemData *record = m_hClickedItem ? m_folderTree.GetData(m_hClickedItem) : nullptr;
    if (record && record->treeItems[0])
        m_folderTree.RefreshChildren(record->treeItems[0]);
}

// Empties the clicked branch, walks the subtree on disk while gathering its files in a list, then
// empties the branch again and opens it afresh. The node itself is never deleted, so its record
// stays usable throughout.
void CFileSystemView::OnDisambiguateSubtree() {
    const HTREEITEM node = m_hClickedItem;
    ShellItemData *record = node ? m_folderTree.GetData(node) : nullptr;
    if (!record || record->IsFile())
        return;
    // Asks for the first child again after each deletion, because the deleted item can no longer
    // lead to its sibling.
    const auto deleteChildren = [](CShellTree &tree, HTREEITEM item) {
        while (HTREEITEM child = tree.GetChildItem(item))
            tree.DeleteBranch(child);
    };
    const std::u16string path = record->path;
    CV_KWLIST_STRUCT_T files{0, 0, 1, nullptr, nullptr};
    deleteChildren(m_folderTree, node);
    m_folderTree.ExpandToPath(path, node, 3, TRUE, 0, nullptr, FALSE, "cmd7", &files);
    deleteChildren(m_folderTree, node);
    CCorvaneDoc *doc = GetCorvaneDoc();
    CShellTree *library = doc && doc->m_pFolderView ? doc->m_pFolderView->m_pFolderTree : nullptr;
    // The same folder's item in the Library tree. When it is null the folder is not open there,
    // and that tree is left alone.
    const HTREEITEM there = record->treeItems[1];
    if (library && there)
        deleteChildren(*library, there);
    // The files go to the document's item collection, which gathers nothing yet.
    m_folderTree.ExpandToPath(path, node, 0, TRUE, 0, nullptr, FALSE, "cmd7");
    if (library && there)
        library->ExpandToPath(path, there, 0, TRUE, 0, nullptr, FALSE, "cmd7");
    CvMarkup_FreeKwAllocList(&files);
}

// Lists the items in display order with 1 for expanded and 2 for collapsed: siblings in the loop,
// children by recursion. It goes down only into expanded items, so nothing beneath a collapsed one
// is listed.
void CFileSystemView::CollectTreeStates(HTREEITEM item, std::vector<std::pair<HTREEITEM, int>> &out) const {
    for (HTREEITEM node = item; node; node = m_folderTree.GetNextSiblingItem(node)) {
        const bool expanded = (m_folderTree.GetItemState(node, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
        out.emplace_back(node, expanded ? 1 : 2);
        if (expanded)
            CollectTreeStates(m_folderTree.GetChildItem(node), out);
    }
}

void CFileSystemView::ClearBoldMarks() {
    std::vector<std::pair<HTREEITEM, int>> nodes;
    CollectTreeStates(m_folderTree.GetRootItem(), nodes);
    for (const auto &[node, state] : nodes)
        m_folderTree.SetItemState(node, 0, TVIS_BOLD);
}

void CFileSystemView::OnLocateAttractors() {
    ClearBoldMarks();
}

void CFileSystemView::OnMarkLibraryFolders() {
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    // A negative result is a failure. The list is released even then, since it may have been
    // partly filled.
    if (CvDb_GetDirectoryList(&list, CV_FOLDER_MONITORED, 0, "sG22") < 0) {
        CvMarkup_FreeKwAllocList(&list);
        return;
    }
    std::vector<std::pair<int, std::u16string>> paths;
    int deepest = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        std::u16string path = U16(reinterpret_cast<const char *>(list.keys[i]));
        // The number of slashes serves as the depth: "/a" has 1 and "/a/b" has 2.
        const int depth = static_cast<int>(std::count(path.begin(), path.end(), u'/'));
        deepest = std::max(deepest, depth);
        paths.emplace_back(depth, std::move(path));
    }
    std::vector<HTREEITEM> &previous = m_folderTree.RemovalList();
    std::vector<HTREEITEM> &found = m_folderTree.MarkList();
    // One pass for each depth opens shallow folders before those inside them, so /a has been dealt
    // with when /a/b comes up. With no paths the loop makes a single empty pass.
    for (int depth = 0; depth <= deepest; ++depth)
        for (const auto &[d, path] : paths) {
            if (d != depth)
                continue;
            const HTREEITEM node = m_folderTree.ExpandToPath(path, nullptr, 0, TRUE, 1, nullptr, TRUE, "Ft70");
            ShellItemData *data = node ? m_folderTree.GetData(node) : nullptr;
            if (!data)
                continue;
            if (!(data->flags & CV_SHELL_LIBRARY_MARKED)) {
                found.push_back(node);
                data->flags |= CV_SHELL_LIBRARY_MARKED;
            }
            data->flags |= CV_SHELL_LIBRARY_FOUND;
        }
    for (const HTREEITEM node : previous)
        if (ShellItemData *data = m_folderTree.GetData(node)) {
            if (data->flags & CV_SHELL_LIBRARY_MARKED) {
                data->flags |= CV_SHELL_IN_REMOVAL_LIST;
            } else {
                m_folderTree.SetItemState(node, 0, TVIS_BOLD);
                data->flags &= ~uint64_t{CV_SHELL_IN_REMOVAL_LIST};
            }
        }
    for (const HTREEITEM node : found)
        if (ShellItemData *data = m_folderTree.GetData(node);
            data && (data->flags & CV_SHELL_LIBRARY_MARKED) && !(data->flags & CV_SHELL_IN_REMOVAL_LIST)) {
            m_folderTree.SetItemState(node, TVIS_BOLD, TVIS_BOLD);
            data->flags |= CV_SHELL_IN_REMOVAL_LIST;
        }
    previous.swap(found);
    found.clear();
    CvMarkup_FreeKwAllocList(&list);
}

// Tries the numbers 0 to 31 and skips those without an attractor, of another kind or without a
// path, so gaps in the numbering do no harm.
void CFileSystemView::OnShowAttractorFolders() {
    for (int32_t number = 0; number < 32; ++number) {
        const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(number);
        if (!attractor || attractor->kind != CV_ATTRACTOR_FOLDER || !attractor->folder_path)
            continue;
        const std::u16string path = attractor->folder_path;
        const auto slash = path.find_last_of(u'/');
        // Opens the tree at the part before the last slash: "/a/b/c" opens /a/b. A path whose only
        // slash is the first character has no parent to open and is passed over.
        if (slash != std::u16string::npos && slash > 0)
            m_folderTree.ExpandToPath(path.substr(0, slash), nullptr, 0, TRUE, 2, nullptr, FALSE, "Ft60");
    }
}

// Items already in the tree were made under the old setting, so the branch under the computer item
// is refreshed to bring them into line.
void CFileSystemView::OnToggleTreeOption() {
    m_folderTree.m_bIncludeFiles = !m_folderTree.m_bIncludeFiles;
    if (const HTREEITEM computer = m_folderTree.GetComputerItem())
        m_folderTree.RefreshChildren(computer);
}

// Receives the item that OnInitialUpdate posted. Time has passed since then, so the tree is asked
// for the item's record first, and without one nothing is selected.
LRESULT CFileSystemView::OnShowTreeItem(WPARAM wParam, LPARAM) {
    const auto node = reinterpret_cast<HTREEITEM>(wParam);
    if (!node || !m_folderTree.GetData(node))
        return 0;
    m_folderTree.ClearSelectionMarks();
    m_folderTree.EnsureVisible(node);
    m_folderTree.SelectItem(node);
    m_folderTree.SetItemState(node, TVIS_SELECTED, TVIS_SELECTED);
    return 0;
}

// --- Schemes ----------------------------------------------------------------------------------------------

void CFileSystemView::OnSchemeSelected() {
    StoreSchemeChoice();
    UpdateDestinationPreview();
}

void CFileSystemView::OnPreviewButton() {
    UpdateDestinationPreview();
}

// Saves the scheme by name, not by its place in the list. The list entry carries a keyword number,
// and the name stored is that of its parent keyword. OnInitialUpdate hands this name back to the
// list at the next start.
void CFileSystemView::StoreSchemeChoice() {
    const int selected = m_schemeModel.GetCurSel();
    if (selected < 0)
        return;
    const auto keyword = static_cast<uint32_t>(m_schemeModel.GetItemData(selected));
    const char *name = CvDbE_GetKeywordName(CvDbu_GetParentKW(keyword));
    SetCfgText("FilingScheme", U16(name ? name : ""));
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->SaveSettings();
}

void CFileSystemView::OnLoadSchemeFile() {
    CFileDialog dialog(TRUE, u"cvfns", nullptr, 0, u"Corvane file operation schemes (*.cvfns)|*.cvfns||", this);
    dialog.m_initialDir = U16(cvplat::UserDataFolder().string());
    if (dialog.DoModal() == IDOK)
        LoadSchemeFile(dialog.GetPathName());
}

// Reads the file, checks its authenticators, and only then parses it into the trees. Returns 1
// when the scheme has been taken in and 0 when there is no document or the file cannot be opened,
// is too long or fails the check. In those cases the scheme on display stays.
int CFileSystemView::LoadSchemeFile(const std::u16string &path) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return 0;
    std::string text;
    {
        // Binary mode keeps the bytes exactly as stored, which the check of the authenticators
        // depends on.
        std::ifstream in(fs::path(cvplat::Utf16ToUtf8(path)), std::ios::binary);
        if (!in)
            return 0;
        text.resize(kSchemeFileLimit);
        // A shorter file ends this read early, so the stream's state says nothing about success;
        // gcount gives the number of bytes that arrived.
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // A file that fills the whole buffer is too long to be a scheme.
        if (static_cast<std::size_t>(in.gcount()) >= kSchemeFileLimit)
            return 0;
        text.resize(static_cast<std::size_t>(in.gcount()));
    }
    // Scheme files pass between users: one whose authenticators do not fit its bytes is not read at all.
    if (!doc->CheckSignedText(text, kSchemeUri)) {
        ShowMessage(cvtext::Help(kSchemeRefused), kErrorNoticeTitle, MB_OK | MB_ICONWARNING);
        return 0;
    }
    const CvDocLanguageEntry &ui = doc->m_Languages[LANG_UI];
    const uint32_t cvap = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvap_01_001.cvtv");
    // Falls back to 0 when the vocabulary has no root here, so the lookup never runs without one.
    const uint32_t languages = cvap ? CvDbE_LookUpKeyword("languages", cvap, 0, 0, 1) : 0;
    const auto parse = [&](CTreeCtrl *tree, HTREEITEM root, int mode) {
        // The parser takes a writable buffer and the text is parsed up to twice, so each run gets
        // a copy of its own.
        std::string copy = text;
        CV_ERROR_STRUCT_T errors{};
        CvDbE_ProcessXMLString(copy.data(), tree, root, 0, mode, path.c_str(), 0, 0, 0, &errors, nullptr, 0, 0, 0, 0, 0,
                               ui.text.c_str(), ui.utf8, &doc->m_AdditionalUserNames, 1, 0, nullptr, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, static_cast<uint32_t>(doc->m_nParseOptions), 0, languages,
                               doc->m_Languages[LANG_MODERATION].utf8, 0, nullptr, 0);
        CvDbu_FreeErrorList(&errors);
    };
    // The focus file's metadata tree, as the preview's current tab shows it.
    const int focus = doc->m_pPictureView ? doc->m_pPictureView->m_focusSlot : 0;
    // Tree numbers are one above the slots: slot 0 uses tree 1. Without a picture view slot 0 is
    // assumed.
    CTreeCtrl *tree = doc->m_pMetadataTreeView ? doc->m_pMetadataTreeView->GetTree(focus + 1) : nullptr;
    if (tree && tree->GetRootItem())
        parse(tree, tree->GetRootItem(), 8);

    // The records must go before the items, because the items hold the only pointers this view has
    // to them. After DeleteAllItems they could no longer be reached.
    FreeSchemeItems(m_schemeTree, m_schemeTree.GetRootItem());
    m_schemeTree.DeleteAllItems();
    const std::u16string rootName = cvtext::Label("Messages/Panes/Organize/Scheme Tree/Root Node Name");
    // The root's data is 0, so it owns no record; FreeSchemeItems passes over it and goes on to
    // its children.
    const HTREEITEM root =
        m_schemeTree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE, rootName.c_str(),
                                0, 0, TVIS_EXPANDED, TVIS_EXPANDED, 0, TVI_ROOT, TVI_LAST);
    parse(&m_schemeTree, root, 4);
    m_schemeTree.Expand(root, TVE_EXPAND);
    return 1;
}

// Turns the scheme tree into signed text: the wrapper element is opened, the tree written into it
// and the wrapper closed, and only then is the whole signed. Returns an empty string without a
// root or a document, or when signing fails.
std::string CFileSystemView::MakeSchemeText() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const HTREEITEM root = m_schemeTree.GetRootItem();
    if (!root || !doc)
        return {};
    CV_XML_STRUCT_T xml{};
    xml.tag = "cvfn";
    // The authenticators that signing adds are of the cvncs namespace, which the wrapper declares too.
    CvMarkup_xml_sprintf(&xml, "<xml xmlns:cvfns='%s' xmlns:cvncs='%s'>\n", kSchemeUri,
                         CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv");
    CvDbE_SaveScheme(&m_schemeTree, root, &xml);
    CvMarkup_xml_sprintf(&xml, "\n</xml>\n");
    char user[65] = {};
    CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, 0, user, sizeof user);
    char checksum[64] = {};
    // The forum's signature while a session lasts, else the plain authenticator made here: saving a scheme
    // asks for no login.
    const CCvWebUser *session = CCvWebUser::GetInstance();
    const int offline = session && session->GetSID() ? 0 : 1;
    const int signedText = doc->SignFile(&xml, checksum, sizeof checksum, 0, nullptr, 0, offline, 0, user, nullptr);
    // A result of 0 means signed. The text is copied by its length, and it must be copied before
    // the buffer is released below, which happens whether signing worked or not.
    std::string text = signedText == 0 && xml.text ? std::string(xml.text, xml.used) : std::string();
    CvMarkup_xml_free(xml.text);
    return text;
}

void CFileSystemView::OnSaveScheme() {
    if (!m_schemeTree.GetRootItem())
        return;
    // The text is made before the dialog opens, so the user is not asked for a file name when
    // there is nothing to write.
    const std::string text = MakeSchemeText();
    if (text.empty())
        return;
    CFileDialog dialog(FALSE, u"cvfns", u"*.cvfns", OFN_OVERWRITEPROMPT,
                       u"Corvane file operation schemes (*.cvfns)|*.cvfns||", this);
    dialog.m_title = cvtext::Label("Messages/Dialogs/File/Main Menu Save File/Titles/Save a file");
    if (dialog.DoModal() == IDOK)
        WriteSchemeFile(dialog.GetPathName(), text);
}

int CFileSystemView::WriteSchemeFile(const std::u16string &path, const std::string &text) {
    // Written beside the target and renamed over it, so an old scheme is never left half-written.
    const fs::path target(cvplat::Utf16ToUtf8(path));
    // The suffix is added to the full name, so "trip.cvfns" is first written as "trip.cvfns.part".
    // Being in the same folder, it is on the same file system, which the rename needs.
    fs::path temporary = target;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // A stream stays failed once it has failed, so this one test covers opening, writing and
        // flushing, a full disk included. The partial file is removed and the target has not been
        // touched.
        if (!out.flush()) {
            std::error_code ec;
            fs::remove(temporary, ec);
            return 0;
        }
    }
    std::error_code ec;
    // The inner block has closed the stream by now, so the file is complete before it takes the
    // target's name.
    fs::rename(temporary, target, ec);
    if (ec) {
        // The error code is reused for the removal, so its outcome no longer tells about the
        // rename; the result is 0 either way.
        fs::remove(temporary, ec);
        return 0;
    }
    return 1;
}
