// The main frame's work modes: the mode switch, the arrangement files of each mode with the shipped
// defaults behind them, the locking of panes by GUI skill level and the mode commands.
#include "shell/main_frame.h"

#include "controls/confirm_changes_dlg.h"
#include "document/corvanedoc.h"
#include "library/import_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_user_cfg.h"
#include "shell/desk_debug_log.h"
#include "shell/pane_arrangement_file.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"
#include "vocabweb/help_view.h"

#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/messages.h"
#include "cvstore/system_log.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Entering Import waits for the refreshed views.
constexpr std::chrono::milliseconds kImportSettle{500};

// The panes the Basic locking reaches.
const int kLockablePanes[] = {
    kPaneTapInterface,  kPanePreview,       kPaneEmbeddedTagsChart, kPaneThumbStrip,       kPaneLibrary,
    kPaneTagBag,        kPaneTagSetTree,    kPaneAllTagsTree,       kPaneEmbeddedTagsTree, kPaneStatistics,
    kPaneSearch,        kPaneOrganizeFiles, kPaneTagSetChooser,     kPaneImport,           kPaneKardle,
    kPaneTagProperties, kPaneGuidance};

// The main panes of a mode, which the Basic locking keeps from being closed.
struct ModeMainPanes {
    int mode;
    std::vector<int> panes;
};

// A mode missing from this table gets no kPaneLocked pane from it under Basic, so its panes stop
// at kPaneNoFloat. Kardle is left to a branch of its own in ArrangePanesForSkillLevel.
const ModeMainPanes kModeMainPanes[] = {
    {kModeSearch, {kPaneSearch, kPaneThumbStrip}},
    {kModeSelectiveTag, {kPaneTapInterface, kPaneThumbStrip, kPaneLibrary, kPaneTagBag}},
    {kModeImport, {kPaneImport, kPaneThumbStrip}},
    {kModeManageTags, {kPaneAllTagsTree, kPaneTagProperties, kPaneTapInterface}},
};

std::filesystem::path UserLayoutPath(const char16_t *fileName) {
    return cvplat::UserDataFolder() / cvplat::Utf16ToUtf8(fileName);
}

// Where a main tool bar sits, so that a layout, which carries the bars too, cannot move them.
struct BarPlace {
    QToolBar *bar;
    Qt::ToolBarArea area;
    // Taken from isHidden rather than isVisible, because a bar in a frame that is not yet shown is
    // not visible even though nothing has hidden it.
    bool shown;
};

} // namespace

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void *pExtra) {
    // The active view, then the document, then the frame: the document's pane commands take their ids
    // from the frame's range of pane ids, which keeps the rest.
    if (CView *view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra))
        return TRUE;
    if (m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra))
        return TRUE;
    return CWnd::OnCmdMsg(nID, nCode, pExtra);
}

// Switches the work mode in a fixed order: save what belongs to the old mode, change m_nWorkMode,
// load the new layout, then restore the thumbnail scale, the tool bars and the views. A save of 0
// skips the first step. A call for the mode already current does nothing, except on the first
// pass.
void CMainFrame::SetMode(int mode, int save) {
    CCorvaneDoc *doc = m_pDocument;
    if (!doc)
        return;
    // The flag is cleared only once there is a document, so a call before that does not use up the
    // first pass. On the first pass a mode equal to m_nWorkMode still goes through and gets its
    // layout.
    const bool first = std::exchange(m_bModeStart, false);
    if (mode == doc->m_nWorkMode && !first)
        return;
    // Must run while m_nWorkMode still holds the old mode: SavePaneArrangement picks the target
    // file from it, and after the change the old panes would be written over the new mode's file.
    if (save) {
        doc->SaveModeCommandBars();
        doc->StoreModeThumbnailScale();
        SavePaneArrangement();
    }
    doc->m_nPrevWorkMode = doc->m_nWorkMode;
    doc->m_nWorkMode = mode;
    if (mode == kModeImport) {
        doc->RefreshViews();
        std::this_thread::sleep_for(kImportSettle);
    }
    const int previous = doc->m_nPrevWorkMode;
    const bool betweenTagModes = (previous == kModeSelectiveTag && mode == kModeSingleTag) ||
                                 (previous == kModeSingleTag && mode == kModeSelectiveTag);
    // With a picture view present, ConfirmLeaveFocus is skipped only for a switch between
    // Selective and Single with exactly one file selected. Selective to Single with 2 selected
    // calls it, and so does Selective to Search with 1.
    const int selected = doc->m_pThumbsList ? doc->m_pThumbsList->GetSelectedCount() : 0;
    // A cancel does not stop the switch. It is remembered here, and the selected item is opened
    // again once the new layout and thumbnail size are in place.
    bool reopen = false;
    if (!(selected == 1 && betweenTagModes) && doc->m_pPictureView)
        reopen = doc->m_pPictureView->ConfirmLeaveFocus(1, 0, 1) == CPictureView::kLeaveCancel;

    // Needs m_nWorkMode already changed, since ArrangePanesForSkillLevel reads the document's mode
    // and not this argument.
    LoadModeLayout(mode);

    doc->m_nThumbScale = doc->GetModeThumbnailScale();
    if (doc->m_pThumbnailView) {
        doc->m_pThumbnailView->SetSliderPos(doc->m_nThumbScale);
        doc->m_pThumbnailView->SetThumbnailSize(doc->m_nThumbScale);
    }
    if (reopen && doc->m_pThumbnailView)
        doc->m_pThumbnailView->OpenSelectedItem();
    if (previous == kModeBatchTag && mode != kModeImport && doc->m_pThumbsList)
        doc->m_pThumbsList->SelectAll(0, 1, 1);
    if (doc->m_pActiveTreeView)
        doc->m_pActiveTreeView->RedrawTapFromStart();
    doc->RestoreModeToolbars();
    if (doc->m_pHelpView)
        doc->m_pHelpView->ShowUsagePage();
    if (mode == kModeImport && doc->m_pImportView) {
        doc->m_pImportView->BuildSourceList(1, 0);
        doc->m_pImportView->ShowImportTray(0);
    }
}

// Level 2 gives Moderate, 4 gives Advanced and any other value Basic, so level 4 with a file named
// x ends in /Pane Arrangements/Advanced/x. A null name gives the folder with a trailing slash.
std::u16string CMainFrame::ShippedLayoutPath(const char16_t *fileName, int nSkillLevel) const {
    const char16_t *level = nSkillLevel == 2 ? u"Moderate" : nSkillLevel == 4 ? u"Advanced" : u"Basic";
    const std::u16string install = m_pDocument ? m_pDocument->m_strInstallFolder : std::u16string();
    return install + u"/Pane Arrangements/" + level + u"/" + (fileName ? fileName : u"");
}

// Applies a mode's layout, then its tool bar profile, then the locking for the skill level. A mode
// number tries the user's own file first and the shipped one second, though Custom has only its
// remembered file; -1 means the current mode from the shipped file.
void CMainFrame::LoadModeLayout(int nMode) {
    CCorvaneDoc *doc = m_pDocument;
    if (!doc)
        return;
    if (doc->m_pPictureView)
        doc->m_pPictureView->m_bRelayout = 1;
    const int mode = nMode == -1 ? doc->m_nWorkMode : nMode;
    const WorkMode *entry = FindWorkMode(mode);
    // The Kardle arrangement is kept but never loaded: every start shows the Kardle pane alone.
    if (!entry || mode == kModeKardle)
        return;
    const int level = doc->m_nGuiSkillLevel;
    if (mode == kModeSelectiveTag)
        if (CXTPDockingPane *tap = m_paneManager.FindPane(kPaneTapInterface); tap && tap->GetChild())
            tap->GetChild()->setFocus();
    std::u16string fileName = entry->layoutFile ? entry->layoutFile : u"";
    if (mode == kModeCustom) {
        // The name is not read again after the command below, so with no remembered file applied
        // stays false and no layout is loaded a second time.
        fileName = doc->m_strLastCustomLayout;
        // Without a remembered file the user picks one, which the command applies itself.
        if (fileName.empty())
            doc->OnLoadPaneArrangement();
    }

    auto *window = qobject_cast<QMainWindow *>(GetWidget());
    std::vector<BarPlace> bars;
    for (const auto &bar : m_pToolBars)
        if (bar && bar->GetToolBar() && window)
            bars.push_back({bar->GetToolBar(), window->toolBarArea(bar->GetToolBar()), !bar->GetToolBar()->isHidden()});

    // False when the file cannot be read or its layout is refused, which lets the code below go on
    // to the next candidate.
    auto apply = [this](const std::filesystem::path &path) {
        const std::optional<std::string> layout = ReadPaneArrangement(path);
        return layout && LoadPaneLayout(*layout);
    };
    const std::filesystem::path shipped = cvplat::Utf16ToUtf8(ShippedLayoutPath(fileName.c_str(), level));
    bool applied = false;
    if (nMode == -1) {
        applied = !fileName.empty() && apply(shipped);
    } else if (!fileName.empty()) {
        const std::filesystem::path own = mode == kModeCustom ? std::filesystem::path(cvplat::Utf16ToUtf8(fileName))
                                                              : UserLayoutPath(fileName.c_str());
        applied = apply(own) || (mode != kModeCustom && apply(shipped));
    }

    // A layout places the panes only: the mode's profile places the tool bars, and where the profile has
    // nothing yet they go back where they were.
    if (applied && m_pCommandBars && !m_pCommandBars->LoadCommandBars(ModeProfileName(mode, level).c_str()) && window) {
        // addToolBar also moves a bar the window already has and appends it to its area, so bars
        // sharing an area end up in the order of m_pToolBars.
        for (const BarPlace &place : bars) {
            window->addToolBar(place.area, place.bar);
            place.bar->setVisible(place.shown);
        }
    } else if (!applied && m_pCommandBars) {
        m_pCommandBars->LoadCommandBars(ModeProfileName(mode, level).c_str());
    }

    // Runs after the layout so that the locking has the last word over what the layout restored.
    ArrangePanesForSkillLevel(level);

    if (CXTPToolBar *modes = m_pToolBars[kModesBar].get()) {
        if (QAction *tag = modes->GetControl(2))
            tag->setText(level == kBasicLevel ? QString::fromStdU16String(std::u16string(CvDb_GetCVAP(
                                                    CV_MSG_LABEL, "A Reorganization of CVAP/Main ToolBar Text/Tag")))
                                              : QStringLiteral("Selective"));
        for (int hidden : {0, 4})
            if (QAction *action = modes->GetControl(hidden))
                action->setVisible(false);
    }

    if (doc->m_pPictureView)
        doc->m_pPictureView->SetCaptionText(u"");
    if (doc->m_pTabView)
        doc->m_pTabView->SetFocus();
    if (doc->m_pTagTreeView)
        doc->m_pTagTreeView->SetFocus();
    // The tag tree took the focus in between; without this second call it would keep it.
    if (doc->m_pTabView)
        doc->m_pTabView->SetFocus();
}

INT_PTR CMainFrame::AskSaveCustomArrangement() {
    CConfirmChangesDlg dlg(this);
    dlg.m_bHideCheckBox = TRUE;
    dlg.m_strTitle =
        CvDb_GetCVAP(CV_MSG_HELP, "Messages/Dialogs/File/Save Pane Arrangement/Titles/Save a pane arrangement file");
    dlg.m_strQuestion = CvDb_GetCVAP(
        CV_MSG_HELP,
        "Messages/Dialogs/File/Save Pane Arrangement/Question/Text as Help/Do you want to save this pane arrangement?");
    return dlg.DoModal();
}

void CMainFrame::SavePaneArrangement(BOOL bReportFailure) {
    CCorvaneDoc *doc = m_pDocument;
    const WorkMode *entry = doc ? FindWorkMode(doc->m_nWorkMode) : nullptr;
    if (!entry)
        return;
    std::u16string path;
    if (entry->mode == kModeCustom) {
        if (doc->m_strLastCustomLayout.empty()) {
            // IDOK hands over to the document's save command. Any other answer goes back to the
            // mode before Custom, and the save argument of 0 keeps that nested SetMode from coming
            // back here. If a switch out of Custom led here, it then carries on to its own target.
            if (AskSaveCustomArrangement() == IDOK)
                doc->OnSavePaneArrangement();
            else
                SetMode(doc->m_nPrevWorkMode, 0);
            return;
        }
        path = doc->m_strLastCustomLayout;
    } else {
        path = cvplat::Utf8ToUtf16(UserLayoutPath(entry->layoutFile).string());
    }
    WriteLayoutFile(path, bReportFailure);
}

BOOL CMainFrame::WriteLayoutFile(const std::u16string &path, BOOL bReportFailure) {
    const std::string target = cvplat::Utf16ToUtf8(path);
    // Logged before the attempt, so the entry shows that a save was started, not that it
    // succeeded.
    CvDbE_LogDate();
    CvDbu_AddToSystemLogFile(m_pDocument ? m_pDocument->m_chPathSeparator : u'/', u"Saving Layout file to %s\r\n",
                             target.c_str());
    std::error_code ec;
    const std::filesystem::path file(target);
    if (file.has_parent_path() && !std::filesystem::is_directory(file.parent_path(), ec))
        cvplat::EnsureFolder(file.parent_path());
    if (WritePaneArrangement(file, m_paneManager.SaveLayout(), ec))
        return TRUE;
    CVGUI_DEBUG(1) << "Cannot save the pane arrangement " << target << ": " << ec.message() << std::endl;
    if (bReportFailure) {
        const std::u16string text =
            std::u16string(CvDb_GetCVAP(CV_MSG_HELP,
                                        "Messages/Dialogs/File/Save Pane Arrangement/Error/Text as Help/The pane "
                                        "arrangement could not be saved.")) +
            u"\r\n" + path;
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
    }
    return FALSE;
}

// Basic sets the options of the panes in kLockablePanes itself; every other level follows the
// document's m_bDockablePanes through AllowPaneChanges. The mode comes from the document, so
// m_nWorkMode must be current before the call.
void CMainFrame::ArrangePanesForSkillLevel(int nLevel) {
    CCorvaneDoc *doc = m_pDocument;
    if (nLevel != kBasicLevel) {
        AllowPaneChanges(doc ? doc->m_bDockablePanes : TRUE);
    } else {
        // The general options come first and the mode's main panes second. In Search all the
        // listed panes that exist get kPaneNoFloat, then Search and ThumbStrip get kPaneLocked;
        // swapped, the general pass would override the lock.
        for (int id : kLockablePanes)
            if (CXTPDockingPane *pane = m_paneManager.FindPane(id))
                pane->SetOptions(kPaneNoFloat);
        const int mode = doc ? doc->m_nWorkMode : kModeKardle;
        for (const ModeMainPanes &entry : kModeMainPanes)
            if (entry.mode == mode)
                for (int id : entry.panes)
                    if (CXTPDockingPane *pane = m_paneManager.FindPane(id))
                        pane->SetOptions(kPaneLocked);
        if (mode == kModeKardle) {
            for (int id : kLockablePanes) {
                // Guidance is made on demand, so it may not exist yet.
                CXTPDockingPane *pane = m_paneManager.FindPane(id);
                if (!pane)
                    continue;
                if (id == kPaneKardle || id == kPaneThumbStrip) {
                    pane->SetOptions(kPaneFixed);
                    m_paneManager.ShowPane(pane);
                } else {
                    m_paneManager.ClosePane(pane);
                }
            }
        }
    }
    Invalidate(TRUE);
    UpdateWindow();
}

// A change of the skill level deletes the user's arrangements of the modes with shipped ones: Custom's
// file is the user's choice and Kardle's is never read.
void CMainFrame::DeleteModeLayouts() {
    for (const WorkMode &entry : AllWorkModes()) {
        if (!entry.layoutFile || entry.mode == kModeKardle)
            continue;
        std::error_code ec;
        // The error_code form does not throw, so a file that is absent or cannot be removed does
        // not stop the loop. With its own file gone, a mode's next load falls back on the shipped
        // layout.
        std::filesystem::remove(UserLayoutPath(entry.layoutFile), ec);
    }
}

BOOL CMainFrame::IsModeButtonVisible(int n) const {
    CXTPToolBar *modes = m_pToolBars[kModesBar].get();
    QAction *action = modes ? modes->GetControl(n) : nullptr;
    return action && action->isVisible() ? TRUE : FALSE;
}

void CMainFrame::LeaveFocusFile() {
    CCorvaneDoc *doc = m_pDocument;
    if (!doc)
        return;
    if (doc->m_pThumbsList)
        doc->m_pThumbsList->ClearSelection();
    // Every slot goes, the focus slot too: the default picture takes the focus slot's place, and a slot
    // still naming the file would be taken for that file's picture when the user opens it again.
    if (doc->m_pPictureView) {
        doc->m_pPictureView->ResetSlots(TRUE);
        // Has to follow the reset, which would otherwise clear the default picture out again.
        doc->m_pPictureView->ShowDefaultPreview(1);
    }
}

void CMainFrame::OnSearch() {
    SetMode(kModeSearch, 1);
}

// When the list has files but none is selected, a selection is made before the switch; an empty
// list or an existing selection is left alone. This happens even if Selective is already the mode.
void CMainFrame::OnSelectiveTag() {
    CCorvaneDoc *doc = m_pDocument;
    CThumbsListCtrl *thumbs = doc ? doc->m_pThumbsList : nullptr;
    if (thumbs && thumbs->GetFileCount() > 0 && thumbs->GetSelectedCount() == 0) {
        if (doc->m_pPictureView)
            doc->m_pPictureView->ResetSlots(TRUE);
        thumbs->SetItemSelection(0, 0, 3, 0);
    }
    SetMode(kModeSelectiveTag, 1);
}

// Selects after the switch, so SetMode still counts the selection the user had. The selection is
// made even when Batch Tag was already the mode and SetMode returned early.
void CMainFrame::OnBatchTag() {
    SetMode(kModeBatchTag, 1);
    if (m_pDocument && m_pDocument->m_pThumbsList)
        m_pDocument->m_pThumbsList->SelectAll(1, 1, 0);
}

void CMainFrame::OnSingleTag() {
    SetMode(kModeSingleTag, 1);
}

void CMainFrame::OnOrganize() {
    if (m_pDocument && m_pDocument->ShowComingSoon() == 1)
        SetMode(kModeOrganize, 1);
}

void CMainFrame::OnImport() {
    SetMode(kModeImport, 1);
}

void CMainFrame::OnManageTags() {
    LeaveFocusFile();
    SetMode(kModeManageTags, 1);
}

void CMainFrame::OnCustom() {
    SetMode(kModeCustom, 1);
}

void CMainFrame::OnMigrateTags() {
    CCorvaneDoc *doc = m_pDocument;
    if (!doc)
        return;
    LeaveFocusFile();
    // No switch: the look of the mode left is not stored, nor are the scale and the bars restored.
    doc->m_nPrevWorkMode = doc->m_nWorkMode;
    // Set before the load, because the locking at the end of LoadModeLayout reads it.
    doc->m_nWorkMode = kModeMigrateTags;
    LoadModeLayout(kModeMigrateTags);
}

void CMainFrame::OnUpdateModeCommand(CCmdUI *pCmdUI) {
    const int current = m_pDocument ? m_pDocument->m_nWorkMode : -1;
    const WorkMode *entry = FindWorkMode(current);
    // Each mode command asks with its own id, so only the current mode's command is checked; an
    // unknown mode leaves them all unchecked.
    pCmdUI->SetCheck(entry && entry->command == pCmdUI->m_nID ? 1 : 0);
}
