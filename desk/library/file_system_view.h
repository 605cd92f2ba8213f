// The Organize Files pane: a folder tree in which the user picks a destination, buttons that move, copy,
// delete or back up the thumbstrip's files, and Auto Organize, which moves each file to a folder and name
// built from its tags by the naming scheme. It also makes and deletes folders, adds folders to the
// library, marks folders for change detection, and loads and saves naming schemes with a preview of the
// name the scheme gives the first selected file. file_system_view.cpp holds the frame, the folder tree and
// its menu, the folder commands and the schemes; organize_actions.cpp the five actions.
#pragma once

#include "controls/confirm_changes_dlg.h"
#include "controls/xbutton_xp.h"
#include "library/shell_tree.h"
#include "library/shell_tree_view.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "vocabweb/help_form_view.h"

#include "cvplatform/combo_box.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/simple_controls.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CMenu;
class CThumbItemData;
struct CV_FNS_ELEMENT_LIST_T;
struct CV_FNS_NAME_LIST_T;

class CFileSystemView : public CHelpFormView {
public:
    enum : UINT {
        IDD = 295,
        IDR_ORGANIZE_TOOLBAR = 699,
        IDC_FOLDER_TREE = 1078,
        IDC_SCHEME_TREE = 1079,
        IDC_CREATE_FOLDER = 1176,
        IDC_COPY_FILES = 1484,
        IDC_MOVE_FILES = 1476,
        IDC_DELETE_FOLDER = 1212,
        IDC_DELETE_FILES = 1487,
        IDC_BACKUP_FILES = 1490,
        IDC_AUTO_ORGANIZE = 1492,
        IDC_ADD_TO_LIBRARY = 1249,
        IDC_ACTIONS_TEXT = 1540,
        IDC_ACTIONS_GROUP = 1585,
        IDC_DESTINATION_GROUP = 1587,
        IDC_SCHEME_GROUP = 1978,
        IDC_AUTO_GROUP = 1589,
        IDC_PROGRESS = 1582,
        IDC_SCHEME_BOX = 1244,
        IDC_NEW_FILE_NAME = 1247,
        IDC_NEW_FOLDER_NAME = 1246,
        IDC_SCHEME_CAPTION = 1245,
        IDC_SELECTED_ONLY = 1562,
        IDC_PREVIEW_1 = 1499,
        IDC_PREVIEW_2 = 1501,
        IDC_PREVIEW_3 = 1503,
        IDC_AUTO_EDIT = 1591,
        IDC_AUTO_COMBO = 1643,
        IDC_BROWSE = 1140,
        // The folder tree's context menu.
        ID_ADD_SELECTED_FOLDER_TO_LIBRARY = 32925,
        ID_EXPAND_ALL_NODES = 32927,
        ID_COLLAPSE_ALL_NODES = 32929,
        ID_SHOW_FOLDER = 32931,
        ID_TOGGLE_AUTO_DETECT = 32933,
        ID_ADD_FOLDER_TO_THUMBSTRIP = 32937,
        ID_ADD_FOLDER_TREE_TO_THUMBSTRIP = 32939,
        ID_REFRESH_NODE = 32961,
        ID_DISAMBIGUATE_SUBTREE = 32963,
        ID_LOCATE_ATTRACTORS = 182,
        // The pane's tool bar.
        ID_LOAD_SCHEME = 1699,
        ID_SAVE_SCHEME = 1704,
        ID_TOGGLE_TREE_FILES = 1706,
        ID_SHOW_ATTRACTOR_FOLDERS = 1708,
        ID_MARK_LIBRARY_FOLDERS = 1709,
        WM_SHOW_TREE_ITEM = WM_APP + 0x19,
    };
    // The actions of OrganizeItems.
    enum { kMove = 6, kCopy = 7, kDelete = 8, kBackup = 9, kAutoOrganize = 10 };

    CFileSystemView();
    ~CFileSystemView() override;

    // The pane's folder tree, which the move and name functions read too.
    CShellTree *m_pFolderTree = nullptr;

    // --- Frame and folder tree (file_system_view.cpp) ---------------------------------------------------
    void OnInitialUpdate() override;
    void LayoutControls();
    // The context menu of a node's record: ids, texts, greying.
    std::unique_ptr<CMenu> BuildTreeMenu(ShellItemData *record);
    // 1 when the record or the nearest marked folder above it is monitored, 2 when excluded, else 0.
    int GetAutoDetectState(ShellItemData *record) const;
    void OnToggleAutoDetect();
    void OnAddSelectedFolderToLibrary();
    void OnAddToLibrary();
    void OnCreateFolder();
    void OnDeleteFolder();
    void OnExpandAll();
    void OnCollapseAll();
    void OnAddFolderToThumbstrip();
    void OnAddFolderTreeToThumbstrip();
    void OnRefreshNode();
    void OnDisambiguateSubtree();
    void OnLocateAttractors();
    // Every node of the tree with 1 (expanded: its children follow) or 2 (collapsed).
    void CollectTreeStates(HTREEITEM item, std::vector<std::pair<HTREEITEM, int>> &out) const;
    void ClearBoldMarks();
    void OnMarkLibraryFolders();
    void OnShowAttractorFolders();
    void OnToggleTreeOption();
    // The node a right click chose last; what the menu's commands work on.
    HTREEITEM m_hClickedItem = nullptr;

    // --- Schemes (file_system_view.cpp) -----------------------------------------------------------------
    void OnSchemeSelected();
    void OnPreviewButton();
    void StoreSchemeChoice();
    // Asks for a naming scheme file, checks its authenticators and reads it into the catalogue and the
    // scheme tree; a file that fails the check changes nothing.
    void OnLoadSchemeFile();
    // Reads the scheme file at the path as OnLoadSchemeFile does once the user chose it; 1 when read.
    int LoadSchemeFile(const std::u16string &path);
    void OnSaveScheme();
    // The signed scheme text of the scheme tree; empty when the tree has no root.
    std::string MakeSchemeText();
    // Replaces the file with the text; 1 when written.
    int WriteSchemeFile(const std::u16string &path, const std::string &text);

    // --- Actions (organize_actions.cpp) -----------------------------------------------------------------
    // Runs the action over the selected thumbstrip items (all of them when none is selected). 1 when the
    // run ended or was declined, 0 when it failed in a way the button reports.
    int OrganizeItems(int action);
    // The target names (relative paths) the digested scheme gives the image; 0, a negative naming
    // failure, or -1 when the file name has no extension.
    int MakeSchemeFileNames(int32_t image, CV_FNS_ELEMENT_LIST_T *digest, CV_FNS_NAME_LIST_T *names);
    void UpdateDestinationPreview();
    void EnableActionButtons(BOOL bEnable);
    void OnMoveFiles();
    void OnCopyFiles();
    void OnDeleteFiles();
    void OnBackupFiles();
    void OnAutoOrganize();

    // For the owner and the tests: the controls by id, and the trees.
    CWnd *GetControl(UINT nID) const;
    CShellTree &FolderTree() { return m_folderTree; }
    CShellTreeView &FolderTreeView() { return m_wndFolderTree; }
    CTagTreeCtrl &SchemeTree() { return m_schemeTree; }
    CComboBox &SchemeBox() { return m_schemeModel; }
    CXTPToolBar *ToolBar() const { return m_toolBar.get(); }

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    void OnSize(UINT nType, int cx, int cy);
    void OnShowWindow(BOOL bShow, UINT nStatus);
    void OnTreeItemExpanding(NMHDR *pNMHDR, LRESULT *pResult);
    void OnTreeClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnTreeRightClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnTreeNotifyIgnored(NMHDR *pNMHDR, LRESULT *pResult);
    LRESULT OnShowTreeItem(WPARAM wParam, LPARAM);
    void OnNoAction() {}

private:
    void CreateControls();
    // A message box of the pane with catalogue texts.
    int ShowMessage(const std::u16string &text, const char *titleKey, UINT type = MB_OK);
    // The action's question, from the item count and the destination.
    std::u16string ActionQuestion(int action, int count, bool all, const std::u16string &destination) const;
    enum class Placed { kDone, kSkipped, kStop };
    // Copies or moves (a catalogued image with its record) the file to the target, asking about failures.
    Placed PlaceFile(bool move, const std::u16string &source, std::u16string target, int32_t image, bool &ignoreErrors,
                     int &conflictAnswer);
    // One file of an Auto Organize run; false when the run is to end.
    bool AutoOrganizeItem(CThumbItemData *item, const std::u16string &destination, bool &ignoreErrors,
                          int &conflictAnswer);
    void RemoveFromStrip(CThumbItemData *item);
    void ResetProgress();

    int m_bInitialized = 0;
    std::unique_ptr<CXTPToolBar> m_toolBar;
    // The context menu's sub-menu, which the menu does not own.
    std::unique_ptr<CMenu> m_annotationMenu;
    CShellTree m_folderTree;
    CShellTreeView m_wndFolderTree{m_folderTree};
    CXButtonXP m_btnCreateFolder, m_btnCopyFiles, m_btnMoveFiles, m_btnDeleteFolder, m_btnDeleteFiles, m_btnBackupFiles,
        m_btnAutoOrganize, m_btnAddToLibrary;
    CStatic m_actionsText, m_actionsGroup, m_destinationGroup, m_schemeGroup, m_autoGroup;
    CProgressCtrl m_progress;
    CTagTreeCtrl m_schemeTree;
    CImageList m_schemeImages;
    CComboBox m_schemeModel;
    CComboBoxView m_schemeBox{m_schemeModel};
    CStatic m_newFileName, m_newFolderName, m_schemeCaption;
    CButton m_checkSelectedOnly, m_btnPreview1, m_btnPreview2, m_btnPreview3, m_btnBrowse;
    CEdit m_autoEdit;
    CComboBox m_autoModel;
    CComboBoxView m_autoCombo{m_autoModel};
};
