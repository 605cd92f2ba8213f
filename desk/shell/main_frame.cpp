/*
 * Receives the commands that other programs send to the main window, routes window messages to the
 * frame's handlers and takes the frame down in a fixed order. A command arrives as a copy-data
 * record, is checked for size and is dispatched by its code; closing and switching to import are
 * posted, while opening a path and the batch steps run before the dispatcher returns. The document
 * is looked up through the application for each command and may be absent, so the handlers test
 * for it. A flag shared by all frames keeps a second import question from opening over the first.
 */
#include "shell/main_frame.h"

#include "controls/confirm_changes_dlg.h"
#include "cvplatform/utf.h"
#include "cvstore/messages.h"
#include "document/corvanedoc.h"
#include "library/folder_view.h"
#include "library/media_copy_engine.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/child_frm.h"
#include "shell/corvane_app.h"
#include "shell/desk_debug_log.h"
#include "vocabweb/browser_view.h"
#include "vocabweb/help_view.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace {

// Set while an import question is open, in whatever frame: one question at a time.
std::atomic<bool> g_importQuestionOpen{false};

// Folds ASCII letters only. Units from 0x80 up pass unchanged, which also keeps std::tolower
// within the range it is defined for, so "É" and "é" stay different.
std::u16string Lower(std::u16string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char16_t c) { return c < 0x80 ? static_cast<char16_t>(std::tolower(c)) : c; });
    return text;
}

// The settings' extension lists ("jpg;jpeg;png") hold the media kinds; the program's own files are known
// by their extensions.
bool IsKnownFileKind(const std::u16string &extension) {
    // A signature request ("ssig") is taken too: the document asks the user before it signs.
    static const char16_t *const ownKinds[] = {u"cvtv", u"cvtvm", u"cvtvq", u"cvpa", u"ssig"};
    // The extension must come in lower case and without its dot, because both this search and the
    // list search below compare exactly.
    if (std::find_if(std::begin(ownKinds), std::end(ownKinds),
                     [&](const char16_t *kind) { return extension == kind; }) != std::end(ownKinds))
        return true;
    // The lists are read from the settings at each call, so a changed list counts from the next
    // path checked.
    for (int id : {CFG_PHOTO_EXTENSION_LIST, CFG_MUSIC_EXTENSION_LIST, CFG_VIDEO_EXTENSION_LIST,
                   CFG_CVSI_EXTENSION_LIST, CFG_SCHEMATIC_EXTENSION_LIST}) {
        const std::u16string list = Lower(g_UserCfg.GetString(id));
        std::size_t start = 0;
        // With "jpg;png" (7 units) the first round compares units 0 to 2 and moves start to 4; the
        // second finds no separator, takes 7 as the end, compares "png" and sets start to 8, which
        // ends the loop. Empty entries, as between the comma and the space of "jpg, png", are
        // skipped by the end > start test.
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find_first_of(u";, ", start), list.size());
            if (end > start && list.compare(start, end - start, extension) == 0)
                return true;
            start = end + 1;
        }
    }
    return false;
}

} // namespace

// Uses the error-code form of the status query, so a path that cannot be examined gives false
// instead of an exception. Links are followed: what counts is the kind of the target, but the
// extension is that of the path as given.
bool IsOpenablePath(const std::u16string &path) {
    if (path.empty())
        return false;
    const std::filesystem::path p(cvplat::Utf16ToUtf8(path));
    std::error_code ec;
    const auto status = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::exists(status) || ::access(p.c_str(), R_OK) != 0)
        return false;
    if (std::filesystem::is_directory(status))
        return true;
    // "Photo.JPG" gives ".JPG", then "jpg". A name such as ".jpg" has no extension by the
    // library's rules, and "photo." gives a lone dot that the erase below turns into nothing; both
    // are refused by the second emptiness test.
    std::u16string extension = Lower(cvplat::Utf8ToUtf16(p.extension().string()));
    if (!extension.empty())
        extension.erase(0, 1);
    // Pipes, sockets and devices are refused here even when their names end in a known extension.
    return std::filesystem::is_regular_file(status) && !extension.empty() && IsKnownFileKind(extension);
}

// Handlers that need to know which command was chosen are mapped by range, since a plain command
// entry passes no id; that is why 33433 has a range of one. A new theme, skin or mode command
// needs its update entry here as well as its command entry.
BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_MESSAGE(WM_COPYDATA, OnCopyDataMessage)
ON_MESSAGE(XTPWM_COMMANDBARS_CREATECONTROL, OnCreateControl)
ON_MESSAGE(WM_MODE_REQUEST, OnModeRequest)
ON_WM_DESTROY()
ON_WM_SHOWWINDOW()
ON_WM_SIZE()
ON_WM_KILLFOCUS()
ON_WM_MOUSEWHEEL()
ON_WM_CLOSE()
ON_WM_TIMER()
ON_COMMAND(33450, OnExitWithoutSaving)
ON_MESSAGE(WM_SHELL_MEDIA_NOTIFY, OnShellMediaNotify)
ON_MESSAGE(WM_SET_PROGRESS, OnProgress)
ON_MESSAGE(WM_STATUS_TEXT, OnStatusText)
ON_MESSAGE(WM_FILE_PROGRESS, OnFileProgress)
ON_MESSAGE(WM_WAIT_FOR_UPDATES, OnWaitForUpdates)
ON_MESSAGE(WM_LOGIN_STATUS_CHANGED, OnLoginStatusChanged)
ON_MESSAGE(WM_NEW_KEYWORDS, OnNewKeywords)
ON_MESSAGE(WM_SLIDESHOW_ADVANCED, OnSlideShowAdvanced)
ON_MESSAGE(WM_REFRESH_THUMBSTRIP, OnRefreshThumbStripRequest)
ON_COMMAND(57665, OnAppExit)
ON_MESSAGE(XTPWM_DOCKINGPANE_NOTIFY, OnDockingPaneNotify)
ON_COMMAND_RANGE(33321, 33339, OnPaneShortcut)
ON_COMMAND_RANGE(663, 689, OnShowPane)
ON_COMMAND(57670, OnHelp)
ON_COMMAND(57666, OnHelpFinder)
ON_COMMAND(57667, OnStandardHelpFinder)
ON_COMMAND(57671, OnStandardHelpFinder)
ON_COMMAND(57669, OnContextHelp)
ON_COMMAND(33088, OnShowChartTagMenu)
ON_COMMAND(33087, OnShowChartItemMenu)
ON_COMMAND(33007, OnSearch)
ON_COMMAND(33008, OnSelectiveTag)
ON_COMMAND(33011, OnBatchTag)
ON_COMMAND(33200, OnSingleTag)
ON_COMMAND(33010, OnOrganize)
ON_COMMAND(33019, OnImport)
ON_COMMAND(33012, OnManageTags)
ON_COMMAND(33020, OnCustom)
ON_COMMAND(33183, OnMigrateTags)
ON_UPDATE_COMMAND_UI(33007, OnUpdateModeCommand)
ON_UPDATE_COMMAND_UI(33008, OnUpdateModeCommand)
ON_UPDATE_COMMAND_UI(33011, OnUpdateModeCommand)
ON_UPDATE_COMMAND_UI(33200, OnUpdateModeCommand)
ON_UPDATE_COMMAND_UI(33010, OnUpdateModeCommand)
ON_UPDATE_COMMAND_UI(33019, OnUpdateModeCommand)
ON_UPDATE_COMMAND_UI(33012, OnUpdateModeCommand)
ON_UPDATE_COMMAND_UI(33020, OnUpdateModeCommand)
ON_UPDATE_COMMAND_UI(33183, OnUpdateModeCommand)
ON_COMMAND_RANGE(33171, 33175, OnThemeCommand)
ON_UPDATE_COMMAND_UI(33171, OnUpdateTheme)
ON_UPDATE_COMMAND_UI(33172, OnUpdateTheme)
ON_UPDATE_COMMAND_UI(33173, OnUpdateTheme)
ON_UPDATE_COMMAND_UI(33174, OnUpdateTheme)
ON_UPDATE_COMMAND_UI(33175, OnUpdateTheme)
ON_COMMAND(33177, OnPaneCaptionsVisible)
ON_COMMAND(33178, OnPaneCaptionsHorizontal)
ON_COMMAND(33179, OnPaneCaptionsVertical)
ON_UPDATE_COMMAND_UI(33177, OnUpdatePaneCaptionsVisible)
ON_UPDATE_COMMAND_UI(33178, OnUpdatePaneCaptionsHorizontal)
ON_UPDATE_COMMAND_UI(33179, OnUpdatePaneCaptionsVertical)
ON_COMMAND_RANGE(33348, 33353, OnSkinCommand)
ON_COMMAND_RANGE(33433, 33433, OnSkinCommand)
ON_UPDATE_COMMAND_UI(33348, OnUpdateSkinCommand)
ON_UPDATE_COMMAND_UI(33349, OnUpdateSkinCommand)
ON_UPDATE_COMMAND_UI(33350, OnUpdateSkinCommand)
ON_UPDATE_COMMAND_UI(33351, OnUpdateSkinCommand)
ON_UPDATE_COMMAND_UI(33352, OnUpdateSkinCommand)
ON_UPDATE_COMMAND_UI(33353, OnUpdateSkinCommand)
ON_UPDATE_COMMAND_UI(33433, OnUpdateSkinCommand)
ON_COMMAND(35001, OnCustomize)
// The update check, the exports of the enjoy tool bar and About.
ON_COMMAND(33160, OnCheckForProgramUpdates)
ON_COMMAND(57664, OnAppAbout)
ON_COMMAND(33094, OnCreateSlideShow)
ON_COMMAND(33092, OnCreateExportFolder)
ON_COMMAND(33093, OnCreateSearchableWebPage)
ON_COMMAND(33091, OnCreateWp3Project)
ON_MESSAGE(WM_EXPORT_QUESTION, OnExportQuestion)
ON_MESSAGE(WM_MEDIA_COPY_QUESTION, OnMediaCopyQuestion)
ON_MESSAGE(WM_EXPORT_FINISHED, OnExportFinished)
ON_MESSAGE(WM_UPDATE_CHECK_DONE, OnUpdateCheckDone)
ON_MESSAGE(WM_RUN_FIRST_WIZARD, OnRunFirstWizard)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() = default;

// Repeats the stops of OnDestroy, so a frame that never had its window destroyed is also shut down
// in order. Clearing the job lists waits for their threads, because a std::jthread joins when it
// is destroyed; this happens while the frame's other members still exist.
CMainFrame::~CMainFrame() {
    m_commandServer.Stop();
    m_pVolumeWatch.reset();
    m_digestJobs.clear();
    m_exportJobs.clear();
    m_updateCheck.reset();
    // The views go before their hosts, and both before the frame's window.
    m_paneViews.clear();
    m_pHelpView.reset();
    m_pBrowserView.reset();
    m_paneHosts.clear();
    ForgetFrame();
}

void CMainFrame::ForgetFrame() {
    if (m_pDocument) {
        // The splash goes with the frame's windows.
        m_pDocument->m_pSplash = nullptr;
        // The document and the application may already point to another frame, so each pointer is
        // cleared only while it still names this one. That also lets OnDestroy and the destructor
        // both call this.
        if (m_pDocument->m_pMainFrame == this)
            m_pDocument->SetMainFrame(nullptr);
    }
    if (AfxGetMainWnd() == this)
        AfxSetMainWnd(nullptr);
}

BOOL CMainFrame::CreateFrame() {
    // The corners make a window of 1024 by 768 units: 1124 - 100 and 868 - 100.
    const RECT rect{100, 100, 1124, 868};
    if (!Create(nullptr, kMainWindowTitle, 0, rect, nullptr, 0))
        return FALSE;
    // The window opens with the tool bars of the document's work mode.
    if (m_pDocument)
        m_pDocument->RestoreModeToolbars();
    ShowWindow(SW_SHOW);
    return TRUE;
}

void CMainFrame::OnAppExit() {
    // Posted, so the command handler returns before the close begins, and the exit passes through
    // the same WM_CLOSE handling as any other close.
    PostMessage(WM_CLOSE);
}

// Call this after the window exists, because the server is given its handle. Start reports success
// as 0; any other value is logged and gives false, and the frame itself is left as it is.
bool CMainFrame::StartCommandServer() {
    const DWORD error = m_commandServer.Start(kCopyDataProgram, GetSafeHwnd());
    if (error != 0) {
        CVGUI_DEBUG(1) << "Cannot take commands from the other programs: error " << error << std::endl;
    }
    return error == 0;
}

void CMainFrame::OnDestroy() {
    // The card workers end before any pane they use goes.
    if (CCorvaneDoc *doc = GetDocument())
        doc->StopCardWorkers();
    // Commands stop before the frame is forgotten, so none is taken for a window that is on its
    // way out.
    m_commandServer.Stop();
    // The watch's callback posts to this window.
    m_pVolumeWatch.reset();
    ForgetFrame();
    CFrameWnd::OnDestroy();
    // The program ends with its main window.
    QCoreApplication::quit();
}

bool CMainFrame::ImportQuestionOpen() {
    return g_importQuestionOpen.load();
}

// Asks the application each time instead of using m_pDocument, and gives null when there is no
// application or no document; callers must test the result.
CCorvaneDoc *CMainFrame::GetDocument() const {
    CCorvaneApp *app = GetCorvaneApp();
    return app ? app->m_pDocument : nullptr;
}

LRESULT CMainFrame::OnCopyDataMessage(WPARAM wParam, LPARAM lParam) {
    return OnCopyData(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), reinterpret_cast<COPYDATASTRUCT *>(lParam));
}

BOOL CMainFrame::OnCopyData(CWnd *, COPYDATASTRUCT *pCopyDataStruct) {
    // The size must match exactly before the data is read as a record. A malformed message also
    // returns TRUE, so the return value does not tell the sender whether anything was done.
    if (!pCopyDataStruct || pCopyDataStruct->cbData != cvplat::kCopyDataSize || !pCopyDataStruct->lpData)
        return TRUE;
    auto *record = static_cast<cvplat::CopyDataRecord *>(pCopyDataStruct->lpData);
    switch (record->code) {
    case cvplat::kCopyDataClose:
        // The reply is set before the close is posted, so the record already carries its answer
        // when this handler returns and the window is still there. Of the codes below, only the
        // ping sets a reply too.
        record->reply = 1;
        PostMessage(WM_CLOSE);
        break;
    case cvplat::kCopyDataPing:
        record->reply = 1;
        break;
    case cvplat::kCopyDataOpenPath: {
        const std::u16string path(record->text, std::char_traits<char16_t>::length(record->text));
        OpenPathFromMessage(path);
        break;
    }
    case cvplat::kCopyDataChangeLogReady:
        OnChangeLogReady();
        break;
    case cvplat::kCopyDataBatchStart:
        OnBatchStart();
        break;
    case cvplat::kCopyDataBatchEnd:
        OnBatchEnd();
        break;
    case cvplat::kCopyDataImport:
        OnImportRequest();
        break;
    default:
        break;
    }
    return TRUE;
}

void CMainFrame::OpenPathFromMessage(const std::u16string &path) {
    if (path.empty())
        return;
    if (!IsOpenablePath(path)) {
        CVGUI_DEBUG(2) << "Not opening the handed-over path " << cvplat::Utf16ToUtf8(path) << std::endl;
        return;
    }
    // Without SWP_NOZORDER the null window means the top of the stacking order, so this raises the
    // frame while keeping its place and size. Activation is a separate step further down.
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    ShowWindow(SW_SHOW);
    if (QWidget *widget = GetWidget())
        widget->activateWindow();
    if (CCorvaneDoc *doc = GetDocument()) {
        // What another program asks for is opened as the user's own request, except where the user's
        // identity is at stake.
        doc->m_bOpeningForOtherProgram = TRUE;
        doc->CvFileOpen(path, path);
        doc->m_bOpeningForOtherProgram = FALSE;
    }
}

void CMainFrame::OnBatchStart() {
    CCorvaneDoc *doc = GetDocument();
    if (!doc)
        return;
    // When the picture view keeps its focus, the whole reset is dropped: the selection and the
    // tree stay as they were, and the sender is not told.
    if (doc->m_pPictureView && doc->m_pPictureView->ConfirmLeaveFocus(1, 1, 0) == CPictureView::kKeepFocus)
        return;
    if (doc->m_pFolderView) {
        doc->m_pFolderView->ClearSelection(1);
        doc->m_pFolderView->ResetTreeSelection();
    }
    doc->RefreshViews();
}

void CMainFrame::OnBatchEnd() {
    CCorvaneDoc *doc = GetDocument();
    if (!doc || !doc->m_pThumbsList)
        return;
    const int count = doc->m_pThumbsList->GetFileCount();
    if (count == 0)
        return;
    // One file leads to Single Tag and two or more to Selective Tag; an empty strip has already
    // returned. The 0 leaves the look of the mode being left unsaved. The selection is made last,
    // after the mode switch and the slot reset.
    SetMode(count > 1 ? kModeSelectiveTag : kModeSingleTag, 0);
    if (doc->m_pPictureView)
        doc->m_pPictureView->ResetSlots(1);
    doc->m_pThumbsList->SetItemSelection(0, 0, 3, 0);
}

// The dialog runs its own event loop until it is answered, so further commands can arrive
// meanwhile; OnImportRequest guards against that.
INT_PTR CMainFrame::AskImport() {
    CConfirmChangesDlg dlg(this);
    dlg.m_bHideCheckBox = TRUE;
    dlg.m_strTitle = CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Confirmations/Import Files/Title/Import files");
    dlg.m_strQuestion =
        CvDb_GetCVAP(CV_MSG_HELP, "Messages/Confirmations/Import Files/Question/Text as Help/A device with media "
                                  "was inserted.\r\n\r\nDo you want to import the files now?");
    return dlg.DoModal();
}

void CMainFrame::OnImportRequest() {
    bool expected = false;
    // The exchange tests and sets the flag in one step. A request that finds it already set is
    // dropped, not queued, so two devices announced during one question lead to one answer.
    if (!g_importQuestionOpen.compare_exchange_strong(expected, true))
        return;
    const INT_PTR answer = AskImport();
    g_importQuestionOpen = false;
    if (answer != IDOK)
        return;
    // Fetched after the question, because the document could have changed while the dialog was
    // open. Without a document or picture view there is no focus to confirm, and the mode request
    // is still posted.
    CCorvaneDoc *doc = GetDocument();
    if (doc && doc->m_pPictureView && doc->m_pPictureView->ConfirmLeaveFocus(1, 1, 0) == CPictureView::kKeepFocus)
        return;
    PostMessage(WM_MODE_REQUEST, kModeImport, 0);
}
