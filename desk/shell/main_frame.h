// The main window: while it is made it shows the splash with its progress, builds the menu bar, the six
// main tool bars and the status bar with its progress bar; it takes the other programs' commands and
// answers them. Its docking panes come later.
#pragma once

#include "controls/progress_bar.h"
#include "controls/transparent_static.h"
#include "cvplatform/ipc.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/simple_controls.h"
#include "cvplatformgui/wnd.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CCorvaneDoc;
class CChildFrm;
class CSplashScreenEx;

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

// Posted by the frame to itself to change the work mode (wParam: the mode).
constexpr UINT WM_MODE_REQUEST = WM_APP + 0x2B;
constexpr int kModeSelectiveTag = 1;
constexpr int kModeSingleTag = 3;
constexpr int kModeImport = 6;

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
    // Digests the change log that CvWatch has added to.
    virtual void OnChangeLogReady() {}
    virtual void SetMode(int mode, int save);
    virtual LRESULT OnModeRequest(WPARAM wParam, LPARAM lParam);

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
    // Places a tool bar right of another one, in the same row.
    void DockBarBeside(CXTPToolBar *pBar, CXTPToolBar *pBeside);
    // The update check at start-up; it may end the program.
    void CheckForUpdates(BOOL bStartup);

    CXTPToolBar *GetMainToolBar(MainToolBar bar) const { return m_pToolBars[bar].get(); }
    // The main tool bar of the resource id, or null.
    CXTPToolBar *FindToolBar(UINT nResourceId) const;
    void ShowToolBar(UINT nResourceId, BOOL bShow);
    CXTPMenuBar *GetMenuBar() const { return m_pMenuBar.get(); }
    CStatusBar &GetStatusBar() { return m_wndStatusBar; }
    CProgressBar &GetProgressBar() { return m_wndProgress; }
    CXTPDockingPaneManager &GetPaneManager() { return m_paneManager; }

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    // The split buttons and captioned buttons of the command bars (XTPWM_COMMANDBARS_CREATECONTROL).
    LRESULT OnCreateControl(WPARAM wParam, LPARAM lParam);
    // Command 57665: closes the main window, which ends the program.
    virtual void OnAppExit();

    CCorvaneDoc *GetDocument() const;
    // Asks whether to import now; IDOK when the user said yes.
    virtual INT_PTR AskImport();

private:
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
    // Neither the document nor the controls reach this frame any more.
    void ForgetFrame();

    CXTPDockingPaneManager m_paneManager;
    CProgressBar m_wndProgress;
    CStatusStatic m_wndStatusStatic;
    CStatusBar m_wndStatusBar;
    CCorvaneDoc *m_pDocument = nullptr;
    std::array<CChildFrm *, kPaneFrameCount> m_pPaneFrames{};
    CMenu m_menu;
    std::vector<std::unique_ptr<CMenu>> m_menuPopups;
    std::unique_ptr<CXTPMenuBar> m_pMenuBar;
    std::array<std::unique_ptr<CXTPToolBar>, kMainToolBarCount> m_pToolBars;
    std::unique_ptr<CXTPCommandBars> m_pCommandBars;
    int m_nFilesAddedForUpdate = 0;
    int m_nFilesDone = 0;
    int m_bExitPending = 0;
    int m_nSkinStyle = 0;
    int m_nShellNotifyId = 0;
    int m_nTimerId = 0;
    cvplat::CopyDataServer m_commandServer;
};

// Whether the path is one the program can open: it exists, can be read, and is a folder or a file of a
// kind the program knows.
bool IsOpenablePath(const std::u16string &path);
