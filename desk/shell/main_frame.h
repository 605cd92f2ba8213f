// The main window: while it is made it shows the splash with its progress, builds the menu bar, the six
// main tool bars and the status bar with its progress bar; it takes the other programs' commands and
// answers them. Its working area is made of docking panes.
#pragma once

#include "controls/progress_bar.h"
#include "controls/transparent_static.h"
#include "cvplatform/ipc.h"
#include "cvplatform/volumes.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/simple_controls.h"
#include "cvplatformgui/wnd.h"
#include "document/work_modes.h"
#include "shell/cv_pane_manager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class CCorvaneDoc;
class CChildFrm;
class CSplashScreenEx;
class CHelpFormView;
class CHelpView;
class CBrowserView;
class CBalloonTip;
class CCVGalleryDlg;
class CProgressCtrl;
struct CV_KWLIST_STRUCT_T;

// The docking panes, by id.
enum PaneId : int {
    kPaneTapInterface = 667,
    kPanePreview = 671,
    kPaneEmbeddedTagsChart = 672,
    kPaneThumbStrip = 673,
    kPaneLibrary = 675,
    kPaneTagBag = 678,
    kPaneTagSetTree = 679,
    kPaneAllTagsTree = 680,
    kPaneEmbeddedTagsTree = 681,
    kPaneStatistics = 684,
    kPaneTagSetChooser = 685,
    kPaneSearch = 686,
    kPaneOrganizeFiles = 687,
    kPaneGuidance = 688,
    kPaneTagProperties = 212,
    kPaneImport = 231,
    kPaneKardle = 33470,
    kPaneWebBrowser = 145,
};

// Pane option words of the locking: no floating; also no closing or hiding; also no caption, no floating
// by double-click and no docking elsewhere.
constexpr DWORD kPaneNoFloat = 4;
constexpr DWORD kPaneLocked = 7;
constexpr DWORD kPaneFixed = 0xEF;

// The six main tool bars, in the order of their row; the value is the tool bar resource.
enum MainToolBar : int {
    kModesBar = 0,
    kFilterBar,
    kEnjoyBar,
    kNavigationBar,
    kExternalAppBar,
    kMediaBar,
    kMainToolBarCount,
};

// The frames of the docking panes made at start-up, by slot; the first eleven in the order their views
// are activated.
enum PaneFrameSlot : int {
    kPreviewFrame = 0,
    kChartFrame,
    kTapFrame,
    kEmbeddedTreeFrame,
    kThumbStripFrame,
    kAllTagsFrame,
    kTagBagFrame,
    kChooserFrame,
    kTagSetTreeFrame,
    kLibraryFrame,
    kSearchFrame,
    kPaneFrameCount = 16,
};

// The frame's private messages, from worker threads, panes, the document and itself.
// A device came or went: lParam the SHCNE_* event, wParam a payload with the volume's mount point.
constexpr UINT WM_SHELL_MEDIA_NOTIFY = WM_APP + 0x16;
// The status-bar progress: wParam the position, lParam the upper bound (0 hides it).
constexpr UINT WM_SET_PROGRESS = WM_APP + 0x1F;
// wParam: a payload with the status text.
constexpr UINT WM_STATUS_TEXT = WM_APP + 0x20;
// wParam files done, lParam files added for update.
constexpr UINT WM_FILE_PROGRESS = WM_APP + 0x21;
// Thread message to the metadata preparation thread: abandon the pending changes.
constexpr UINT WM_ABANDON_PENDING_CHANGES = WM_APP + 0x22;
// Posted on each tick while a close waits for the pending updates.
constexpr UINT WM_WAIT_FOR_UPDATES = WM_APP + 0x23;
constexpr UINT WM_LOGIN_STATUS_CHANGED = WM_APP + 0x28;
// Posted by the frame to itself to change the work mode (wParam: the mode).
constexpr UINT WM_MODE_REQUEST = WM_APP + 0x2B;
constexpr UINT WM_NEW_KEYWORDS = WM_APP + 0x2E;
// The full-screen slideshow moved to its next picture.
constexpr UINT WM_SLIDESHOW_ADVANCED = WM_APP + 0x3D;
constexpr UINT WM_REFRESH_THUMBSTRIP = WM_APP + 0x160;
// Sent by an export thread: lParam an ExportQuestion, answered with the dialog's result.
constexpr UINT WM_EXPORT_QUESTION = WM_APP + 0x161;
// Posted by an export thread when its files are out: wParam a payload with the folder and the options.
constexpr UINT WM_EXPORT_FINISHED = WM_APP + 0x162;
// Posted by the start-up update check's thread: wParam a payload with the fetch's outcome and the page.
constexpr UINT WM_UPDATE_CHECK_DONE = WM_APP + 0x163;
// Posted by the frame to itself at its first show when the set-up wizard has yet to be completed.
constexpr UINT WM_RUN_FIRST_WIZARD = WM_APP + 0x164;

// The GUI skill level that the start mode is arranged for.
constexpr int kBasicLevel = 1;
// The status-bar pane of the login status.
constexpr int kLoginStatusPane = 5;
// The bit of the pop-up mask that asks what to do when a device with media is connected.
constexpr int kPopUpDeviceConnected = 0x800000;
// The Kardle pane's on/off check box: set while the pane takes inserted cards.
constexpr int kKardleOnOffCheck = 1555;

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the window titled kMainWindowTitle, restores the tool bars of the document's work mode and
    // shows it.
    BOOL CreateFrame();
    // Takes commands from the other programs as kCopyDataProgram; false when another program does.
    bool StartCommandServer();

    // One command of another program; the record's reply word is set in place. Always TRUE.
    BOOL OnCopyData(CWnd *pWnd, COPYDATASTRUCT *pCopyDataStruct);
    // Opens a path another start of the program handed over, when it passes the checks of an
    // interactive open.
    virtual void OpenPathFromMessage(const std::u16string &path);
    // Takes over the change log that CvWatch has added to and digests it on a thread of its own: 1 when
    // it got as far as looking for the file, 0 while the document or the library pane is missing.
    virtual int OnChangeLogReady();
    virtual LRESULT OnModeRequest(WPARAM wParam, LPARAM lParam);
    // Commands go to the frame, then to the document.
    BOOL OnCmdMsg(UINT nID, int nCode, void *pExtra) override;

    // --- Work modes -------------------------------------------------------------------------------------
    // Switches the work mode; a nonzero save stores the look of the mode left first. A switch to the
    // current mode does nothing, except the first one of the frame.
    virtual void SetMode(int mode, int save);
    // The arrangement, command bars and pane locking of a mode (-1: the current mode, from the shipped
    // defaults). The user's file falls back to the shipped one; when both fail the panes stay.
    void LoadModeLayout(int nMode);
    // Writes the current arrangement to the current mode's file. A failure is logged, and shown when
    // bReportFailure is set (the user asked for the save).
    void SavePaneArrangement(BOOL bReportFailure = FALSE);
    // Locks, shows and closes panes for a GUI skill level and the current mode.
    void ArrangePanesForSkillLevel(int nLevel);
    // Deletes the user's arrangement files of the eight modes that have shipped ones.
    void DeleteModeLayouts();
    // Nonzero when control n of the modes tool bar exists and is visible.
    BOOL IsModeButtonVisible(int n) const;
    // The Batch Tag mode command; the preview also switches to it when the strip's files are to be tagged
    // in more detail.
    void OnBatchTag();
    // Writes the current arrangement to the file; FALSE, logged (and shown when asked), when it could not.
    BOOL WriteLayoutFile(const std::u16string &path, BOOL bReportFailure);
    // The shipped arrangement of a mode's file name for a GUI skill level.
    std::u16string ShippedLayoutPath(const char16_t *fileName, int nSkillLevel) const;
    CXTPCommandBars *GetCommandBars() const { return m_pCommandBars.get(); }

    // True while the import question of a 0x8000 is shown.
    static bool ImportQuestionOpen();

    // --- Command bars and status bar ----------------------------------------------------------------------
    // Captions and visibility of the modes tool bar for a GUI skill level.
    void LoadToolBarTexts(int nSkillLevel);
    // The tool tips of all command-bar actions from the message catalogue.
    void LoadToolbarTooltips();
    void ActivatePaneViews();
    void HideVisibleCommandBars();
    // Stops playback, then shows or hides the media tool bar.
    void ShowMediaToolbar(BOOL bShow);
    // Places a tool bar beside another one, in the same row (below it on a side).
    void DockBarBeside(CXTPToolBar *pBar, CXTPToolBar *pBeside);

    // --- Themes, pane title bars and skins ------------------------------------------------------------
    // The settings Theme, SkinStyle (kept for ApplySkin) and PaneCaptionOptions, once at creation.
    void ApplySavedTheme();
    // Commands 33171 to 33175: the theme of the panes and tool bars; the title bars stay as they are.
    void OnThemeCommand(UINT nID);
    void OnUpdateTheme(CCmdUI *pCmdUI);
    UINT GetCurrentTheme() const { return m_nCurrentTheme; }
    // 0 a window border, 1 a static edge, any other none; for the pane hosts and the embedded windows.
    void SetPaneBorderStyle(int nStyle);
    void OnPaneCaptionsVisible();
    void OnPaneCaptionsHorizontal();
    void OnPaneCaptionsVertical();
    void OnUpdatePaneCaptionsVisible(CCmdUI *pCmdUI);
    void OnUpdatePaneCaptionsHorizontal(CCmdUI *pCmdUI);
    void OnUpdatePaneCaptionsVertical(CCmdUI *pCmdUI);
    // Styles 0 to 6 load their style sheet from the install folder's Styles folder; 7 and above, or a
    // sheet that cannot be loaded, leave the window unskinned.
    void ApplySkin(int nStyle);
    void RefreshSkin();
    int GetSkinStyle() const { return m_nSkinStyle; }
    void OnSkinCommand(UINT nID);
    void OnUpdateSkinCommand(CCmdUI *pCmdUI);
    // Command 35001: the customize sheet of the command bars; nothing before they exist.
    void OnCustomize();
    BOOL PreTranslateMessage(MSG *pMsg) override;

    CXTPToolBar *GetMainToolBar(MainToolBar bar) const { return m_pToolBars[bar].get(); }
    // The main tool bar of the resource id, or null.
    CXTPToolBar *FindToolBar(UINT nResourceId) const;
    void ShowToolBar(UINT nResourceId, BOOL bShow);
    CXTPMenuBar *GetMenuBar() const { return m_pMenuBar.get(); }
    CStatusBar &GetStatusBar() { return m_wndStatusBar; }
    CProgressBar &GetProgressBar() { return m_wndProgress; }
    CCvPaneManager &GetPaneManager() { return m_paneManager; }

    // --- Docking panes ------------------------------------------------------------------------------------
    // XTPWM_DOCKINGPANE_NOTIFY: a pane is shown (1), closed (3) or acted upon (4).
    LRESULT OnDockingPaneNotify(WPARAM wParam, LPARAM lParam);
    // Frees the 13 main panes, or keeps them from being closed or floated.
    void AllowPaneChanges(BOOL bAllow);
    // The TAP pane's caption from the namespace of attractor 20's keyword.
    void UpdateTapPaneTitle();
    // Makes the Web browser or Guidance pane, closed; its window comes when it is first shown.
    CXTPDockingPane *CreateOnDemandPane(int nID);
    // Loads a saved layout, first making the on-demand panes it may show; FALSE, with nothing changed,
    // for a text that is no layout.
    BOOL LoadPaneLayout(std::string_view layout);
    // The host window of a pane made at start-up, or null.
    CWnd *GetPaneHost(int nID) const;
    CHelpView *GetHelpView() const { return m_pHelpView.get(); }

    // --- Pane shortcuts, help and balloon tips ------------------------------------------------------------
    // Commands 33321 to 33339: the shortcut's action in the active pane.
    void OnPaneShortcut(UINT nID);
    // The command that shortcut nID sends to the view of the pane, for a pane whose shortcuts are its view's
    // own commands; 0 for a shortcut that does nothing there, and for the other panes.
    static UINT PaneShortcutCommand(int paneId, UINT nID);
    // Commands 663 to 689: shows the pane of that id and gives it the focus.
    void OnShowPane(UINT nID);
    void OnHelp();
    void OnHelpFinder();
    // Commands 57667 and 57671: the standard help finder, the help's own contents without a topic.
    void OnStandardHelpFinder();
    void OnContextHelp();
    // Every help request of the frame goes to the help pages by context.
    void WinHelp(DWORD_PTR dwData, UINT nCmd) override;
    // A pane view took the focus: its balloon tip, once.
    void ShowPaneBalloonTips(int nKind);
    void ShowBalloon(const RECT &rect, const std::u16string &text, const std::u16string &title);
    void OnShowChartTagMenu();
    void OnShowChartItemMenu();

    // --- Sizing, input and closing --------------------------------------------------------------------------
    // The first show: the device watch, the Kardle layout locked for Basic, the housekeeping timer.
    void OnShowWindow(BOOL bShow, UINT nStatus);
    // WM_RUN_FIRST_WIZARD: the set-up wizard, once the window is up, while the document still asks for it.
    LRESULT OnRunFirstWizard(WPARAM, LPARAM);
    // Watches for media and drives coming and going; each change is posted as WM_SHELL_MEDIA_NOTIFY.
    void RegisterShellNotifications();
    // A change of the volume watch (on the watch's thread).
    void OnVolumeChange(const cvplat::VolumeChange &change);
    void OnSize(UINT nType, int cx, int cy);
    void OnKillFocus(CWnd *pNewWnd);
    // The wheel goes to the pane the mouse is over, marked MK_WHEEL_ROUTED so it is not routed again.
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);
    // WM_CLOSE waits while files are being updated, after asking.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnClose();
    // Command 33450: closes without saving and without asking.
    void OnExitWithoutSaving();

    // --- Housekeeping -----------------------------------------------------------------------------------
    // Timer 1: 3 s at the first call (and while a close waits), 20 s at later calls.
    void StartHousekeepingTimer();
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnWaitForUpdates(WPARAM wParam, LPARAM lParam);
    LRESULT OnFileProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnStatusText(WPARAM wParam, LPARAM lParam);
    LRESULT OnLoginStatusChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnNewKeywords(WPARAM wParam, LPARAM lParam);
    LRESULT OnSlideShowAdvanced(WPARAM wParam, LPARAM lParam);
    LRESULT OnRefreshThumbStripRequest(WPARAM wParam, LPARAM lParam);
    LRESULT OnShellMediaNotify(WPARAM wParam, LPARAM lParam);
    int GetFilesAddedForUpdate() const { return m_nFilesAddedForUpdate; }
    int GetFilesDone() const { return m_nFilesDone; }
    // Edits that can be undone, counted by the document as they are made.
    int m_nChangeCounter = 0;
    BOOL IsExitPending() const { return m_bExitPending; }

    // --- Update check, exports and the About command (mainframe_update.cpp, mainframe_export.cpp) ----------
    // Compares the program's version with the maker's version page and offers a newer one; quiet at
    // start-up (no notices). Accepting closes the program through WM_CLOSE once the browser has started.
    int CheckForUpdates(BOOL bQuiet);
    // The start-up check: the page is fetched on a thread, so the window never waits for the network, and
    // WM_UPDATE_CHECK_DONE acts on it here as the quiet check does.
    void StartUpdateCheck();
    // Whether the start-up check's reply is still to come or to be acted on.
    bool IsUpdateCheckPending() const { return m_updateCheck != nullptr; }
    // Command 33160.
    void OnCheckForProgramUpdates();
    // Command 57664: the application's About dialog.
    void OnAppAbout();
    // Commands 33094, 33092, 33093 and 33091 of the enjoy tool bar.
    void OnCreateSlideShow();
    void OnCreateExportFolder();
    void OnCreateSearchableWebPage();
    void OnCreateWp3Project();
    // Decides which thumbstrip files the dialog's export takes and starts ExportFolderThread on them; the
    // dialog is deleted here, its choices travel with the thread.
    void StartExportFolder(std::unique_ptr<CCVGalleryDlg> pDlg);
    // Copies the template folder (flag 0x100) or makes images/thumbnails (0x10000), runs the document's
    // exporter on the items and, for the web page, writes its search tree page. 0 done, 1 the exporter
    // failed, -1 a folder could not be made.
    int ExportImagesAndThumbnails(LPCWSTR root, LPCWSTR templateFolder, const CV_KWLIST_STRUCT_T *items,
                                  CCorvaneDoc *pDoc, char16_t separator, CProgressCtrl *progress, int thumbSize,
                                  DWORD flags);
    // The backup's copy of a piece: each listed file (key the image) copied, or hard-linked with 0x200
    // where the file system allows, to root/<drive letter>/<folder below its volume's mount point>/<name>;
    // 0x100 and 0x10000 add the web page and thumbnails as above. A file not copied gets a negative value.
    // 0 all went well, -1 the user stopped, 1 a folder could not be made (worth a retry). "Ignore All" sets
    // *pDontShowErrors, which keeps later failures quiet.
    int ExportImagesAndThumbnails(LPCWSTR root, LPCWSTR templateFolder, CV_KWLIST_STRUCT_T *items, CCorvaneDoc *pDoc,
                                  char16_t separator, int *pResult, BOOL *pDontShowErrors, int reserved,
                                  CV_KWLIST_STRUCT_T *own, DWORD options, CProgressCtrl *progress);
    // The export threads still running or done.
    bool IsExportRunning() const;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    // The confirm-exit question while files are being updated: TRUE only for an explicit "Abandon Changes".
    virtual BOOL AskAbandonChanges();
    // The device question: IDOK import, IDIGNORE the Kardle pane from now on, anything else nothing.
    virtual INT_PTR AskDeviceConnected();
    // Redraws the catalogue's visible items in the thumbstrip and the trees after all updates are done.
    virtual void RedrawVisibleItems();
    // The split buttons and captioned buttons of the command bars (XTPWM_COMMANDBARS_CREATECONTROL).
    LRESULT OnCreateControl(WPARAM wParam, LPARAM lParam);
    // Command 57665: closes the main window, which ends the program.
    virtual void OnAppExit();
    // Builds the slideshow project of the items (their picture records, then CreatePhotoStoryProject); 0 when
    // built.
    virtual int BuildPhotoStoryProject(const CV_KWLIST_STRUCT_T &items, const std::u16string &name,
                                       const std::u16string &folder);

    CCorvaneDoc *GetDocument() const;
    // Asks whether to import now; IDOK when the user said yes.
    virtual INT_PTR AskImport();
    // Leaving Custom without a file: asks whether to save the arrangement; IDOK when the user said yes.
    virtual INT_PTR AskSaveCustomArrangement();

private:
    // The mode commands and their check marks.
    void OnSearch();
    void OnSelectiveTag();
    void OnSingleTag();
    void OnOrganize();
    void OnImport();
    void OnManageTags();
    void OnCustom();
    void OnMigrateTags();
    void OnUpdateModeCommand(CCmdUI *pCmdUI);
    // Clears the preview's picture slots and the thumbstrip's selection before a mode without a file.
    void LeaveFocusFile();

    LRESULT OnCopyDataMessage(WPARAM wParam, LPARAM lParam);
    void OnDestroy();
    void OnBatchStart();
    void OnBatchEnd();
    void OnImportRequest();

    // The creation steps.
    void CreateSplash();
    // Splash line 0: "Initializing Panes and Toolbars" with the number of dots of the step.
    void ShowProgressStep(int nDots);
    BOOL CreateMenuBar();
    BOOL CreateToolBars();
    BOOL CreateStatusBar();
    void CreateDockingPanes();
    // The host and view of a pane of the start-up table; late hosts (a pane shown without one) are plain.
    BOOL CreatePaneHost(int nID, bool bLate);
    void LoadAccelerators();
    void FocusPaneView(int nID);
    // Neither the document nor the controls reach this frame any more.
    void ForgetFrame();
    // One tick of the unattended slideshow.
    void RunUnattendedSlideShow();

    CCvPaneManager m_paneManager;
    CProgressBar m_wndProgress;
    CStatusStatic m_wndStatusStatic;
    CStatusBar m_wndStatusBar;
    CCorvaneDoc *m_pDocument = nullptr;
    std::array<CChildFrm *, kPaneFrameCount> m_pPaneFrames{};
    // The pane hosts and their views, by pane id; they live as long as the frame.
    std::map<int, std::unique_ptr<CHelpFormView>> m_paneViews;
    std::map<int, std::unique_ptr<CChildFrm>> m_paneHosts;
    std::unique_ptr<CHelpView> m_pHelpView;
    std::unique_ptr<CBrowserView> m_pBrowserView;
    // The balloon last shown; it deletes itself, so it is never used.
    CBalloonTip *m_pBalloon = nullptr;
    bool m_bMakingOnDemandPane = false;
    CMenu m_menu;
    std::vector<std::unique_ptr<CMenu>> m_menuPopups;
    CMenu m_customMenu;
    std::vector<std::unique_ptr<CMenu>> m_customPopups;
    std::unique_ptr<CXTPMenuBar> m_pMenuBar;
    std::array<std::unique_ptr<CXTPToolBar>, kMainToolBarCount> m_pToolBars;
    std::unique_ptr<CXTPCommandBars> m_pCommandBars;
    int m_nFilesAddedForUpdate = 0;
    int m_nFilesDone = 0;
    int m_bExitPending = 0;
    int m_nSkinStyle = 0;
    UINT m_nCurrentTheme = 0;
    // Set until the first mode switch of the frame: that one always runs.
    bool m_bModeStart = true;
    int m_nShellNotifyId = 0;
    int m_nTimerId = 0;
    // The first arming of the housekeeping timer is a short one, and its first tick sets the period.
    bool m_bStartupTimer = true;
    bool m_bFirstTick = true;
    // Whether the first show has asked for the set-up wizard.
    bool m_bFirstWizardPosted = false;
    // Ticks since a close began to wait for the pending updates; whether the user abandoned them.
    int m_nExitTicks = 0;
    BOOL m_bAbandonedClose = FALSE;
    // Set while the device question is open: one at a time.
    bool m_bDevicePromptOpen = false;
    cvplat::CopyDataServer m_commandServer;
    // The device watch, from the first show until the window goes.
    std::unique_ptr<cvplat::VolumeMap> m_pVolumeWatch;
    // A notice of the update check (the splash goes first); nothing when quiet.
    void ShowUpdateNotice(BOOL bQuiet, const std::u16string &text, const char *titleKey);
    // What follows a fetched version page: the version compared, the notice or the offer, and the
    // upgrade page when the user takes it.
    int ActOnVersionPage(BOOL bQuiet, const std::string &page);
    LRESULT OnUpdateCheckDone(WPARAM wParam, LPARAM lParam);
    // WM_EXPORT_QUESTION: an export thread's question, asked on the GUI thread while the thread waits.
    LRESULT OnExportQuestion(WPARAM wParam, LPARAM lParam);
    // WM_MEDIA_COPY_QUESTION: a card thread's question about a failed copy, asked while the thread waits.
    LRESULT OnMediaCopyQuestion(WPARAM wParam, LPARAM lParam);
    // WM_EXPORT_FINISHED: the photo application, the folder and the library, as the options ask.
    LRESULT OnExportFinished(WPARAM wParam, LPARAM lParam);
    // The change-log digests still running or done; a finished one is let go at the next notice.
    struct DigestJob {
        std::atomic<bool> done{false};
        std::jthread thread;
    };
    std::vector<std::unique_ptr<DigestJob>> m_digestJobs;
    // The export-folder threads, kept the same way.
    std::vector<std::unique_ptr<DigestJob>> m_exportJobs;
    // The start-up update check's thread, until its reply has been acted on.
    std::unique_ptr<DigestJob> m_updateCheck;
};

// Whether the path is one the program can open: it exists, can be read, and is a folder or a file of a
// kind the program knows.
bool IsOpenablePath(const std::u16string &path);

// Formats into a buffer of 64 UTF-16 units, cut to fit; returns the units written.
int FormatText64(char16_t *buffer, const char *format, ...);
// Whether the four parts of an available version come after the program's version (four bytes, the first
// the most significant), compared part by part as whole numbers.
bool IsNewerVersion(const std::array<std::uint32_t, 4> &available, DWORD own);
// What the update check's version page says of this program: the four version parts of its product and
// whether that names a setup address; or that no product of it was found before the page ended or a
// product was left open (kNoProduct), or that its code or a version part is missing or no number.
struct VersionPageReading {
    enum Outcome { kFound, kNoProduct, kBadVersion } outcome = kNoProduct;
    std::array<std::uint32_t, 4> available{};
    bool setupUrl = false;
};
VersionPageReading ReadVersionPage(std::string_view page);
// Copies (operation 7) or hard-links (4) the file into the folder under its own name, or under a "-n" name
// when that is taken, also when it was taken between choosing the name and using it; false when it failed.
bool ExportFileToFolder(const std::u16string &source, const std::u16string &folder, unsigned operation);
