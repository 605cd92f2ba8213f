// The main frame's creation: the splash with its progress, the menu bar, the six main tool bars, the
// status bar with its progress bar, and the command-bar texts and tool tips from the catalogue.
#include "shell/main_frame.h"

#include "document/corvanedoc.h"
#include "res/resources.h"
#include "shell/child_frm.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"
#include "shell/splash_screen_ex.h"
#include "shell/toolbar_tips.h"

#include "cvplatformgui/drawing.h"
#include "cvstore/messages.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string_view>

namespace {

constexpr int kSplashBold = 1;
constexpr int kSplashPlain = 0;
constexpr int kSplashPointSize = 100; // tenths of a point
constexpr COLORREF kSplashWhite = 0xFFFFFF;
// COLORREF holds blue in its high byte and red in its low one, so 0x928700 is red 0x00, green 0x87
// and blue 0x92: a teal.
constexpr COLORREF kSplashVersionColour = 0x928700;
constexpr UINT kSplashLineFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
constexpr DWORD kSplashStyle = 0x0F; // fade in and out, shadow, centred on the screen
constexpr DWORD kStatusBarStyle = 0x50008200;
// AreasOf cuts these flags down to Qt's four area bits: 0x3F and 0x1F both become 0x0F, all four
// sides, while 0x1 leaves just the left side.
constexpr DWORD kPaneBarFlags = 0x3F;
constexpr DWORD kModesBarFlagsBasic = 0x1;
constexpr DWORD kModesBarFlagsMore = 0x1F;

const char kSplashLabel[] = "A Reorganization of CVAP/Branding/Application Name/Corvane Tagwright/Splash Screen";
const char kSplashKeys[] = "A Reorganization of CVAP/Dialogs/Splash Screen/";
const char kToolBarText[] = "A Reorganization of CVAP/Main ToolBar Text/";

struct MainBarEntry {
    UINT resource;
    const char *title;
    int imageSize;
};

// The row number is also the bar's index in m_pToolBars, so the order must agree with kModesBar
// and kExternalAppBar. A count raised without a new row would leave a zeroed row, whose null title
// must not reach the std::string that Label takes.
const MainBarEntry kMainBars[kMainToolBarCount] = {
    {IDR_MODES_TOOLBAR, "A Reorganization of CVAP/Main Application Window/Modes Toolbar", 32},
    {IDR_FILTER_TOOLBAR, "A Reorganization of CVAP/Main Application Window/Visible Files Filter Toolbar", 24},
    {IDR_ENJOY_TOOLBAR, "A Reorganization of CVAP/Main Application Window/Enjoy Toolbar", 24},
    {IDR_NAVIGATION_TOOLBAR, "A Reorganization of CVAP/Main Application Window/ThumbStrip Navigation Toolbar", 24},
    {IDR_EXTERNAL_APP_TOOLBAR, "A Reorganization of CVAP/Main Application Window/External Application Toolbar", 24},
    {IDR_MEDIA_TOOLBAR, "A Reorganization of CVAP/Main Application Window/Media Player Toolbar", 24},
};

// Zero marks a pane without an indicator string; CreateStatusBar leaves its width and text alone
// and sizes the others by their strings.
const UINT kIndicators[] = {0, 32870, 32813, 32811, 32905, 32903, 59137};
constexpr UINT kCapsIndicator = 59137;

// Keys made by appending: GCC 12 warns falsely about `std::string(prefix) + "literal"`.
std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string key;
    for (std::string_view part : parts)
        key.append(part);
    return key;
}

std::u16string Label(const std::string &key) {
    return CvDb_GetCVAP(CV_MSG_LABEL, key.c_str());
}

std::u16string Help(const std::string &key) {
    return CvDb_GetCVAP(CV_MSG_HELP, key.c_str());
}

Qt::ToolBarAreas AreasOf(DWORD flags) {
    return static_cast<Qt::ToolBarAreas>(flags & Qt::AllToolBarAreas);
}

} // namespace

// The order matters, since later steps use what earlier ones leave behind: the splash shows the
// progress, and the tool tips need the menu and the tool bars. Returns 0 to go on and -1 to give
// up, as window creation expects.
int CMainFrame::OnCreate(void *lpCreateStruct) {
    CCorvaneApp *app = GetCorvaneApp();
    m_pDocument = app && app->m_pDocument ? app->m_pDocument : GetCurrentDocument();
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (m_pDocument)
        m_pDocument->SetMainFrame(this);
    // The controls of the bars find them through the main window from now on.
    if (!AfxGetMainWnd())
        AfxSetMainWnd(this);

    CreateSplash();
    CSplashScreenEx *splash = m_pDocument ? m_pDocument->m_pSplash : nullptr;
    const int checkForUpdates = g_UserCfg.GetNum(CFG_CHECK_FOR_UPDATES);
    if (checkForUpdates == 1 || checkForUpdates == 2) {
        if (splash)
            splash->SetTextLine(
                Help(Joined({kSplashKeys,
                             "Checking for Updates/Text as Help/Checking www.corvane.com for a newer version..."}))
                    .c_str(),
                0);
        StartUpdateCheck();
    } else if (splash) {
        splash->Show();
    }
    ShowProgressStep(0);

    auto *window = qobject_cast<QMainWindow *>(GetWidget());
    if (window)
        window->setDockNestingEnabled(true);
    SetWindowText(kMainWindowTitle);

    m_pCommandBars = std::make_unique<CXTPCommandBars>(this);
    // Without a QMainWindow there is nowhere to dock the bars, so creation ends here, with the
    // splash taken down first.
    if (!window) {
        if (splash)
            splash->Hide();
        return -1;
    }
    ShowProgressStep(1);

    if (!CreateMenuBar() || !CreateToolBars())
        return -1;

    ShowProgressStep(2);
    if (m_pDocument)
        m_pDocument->RestoreModeToolbars();
    ShowProgressStep(3);
    LoadToolbarTooltips();
    ShowProgressStep(4);

    if (!CreateStatusBar())
        return -1;

    CreateDockingPanes();
    if (m_pDocument)
        AllowPaneChanges(m_pDocument->m_bDockablePanes);
    ApplySavedTheme();
    ApplySkin(m_nSkinStyle);
    ShowProgressStep(8);

    if (m_wndProgress.Create(u"", 100, 100, FALSE, 1))
        m_wndProgress.Finish();
    if (m_pDocument)
        m_pDocument->ClearStatusPane2(0, 0);
    SetWindowText(kMainWindowTitle);

    ActivatePaneViews();
    // Tool bars that would show are hidden at the end of creation; ShowToolBar can bring one back
    // by its resource id.
    HideVisibleCommandBars();
    ShowProgressStep(9);
    return 0;
}

// The last argument of the text setters picks the line: 0 is the progress line that
// ShowProgressStep fills, 2 the version and 3 the legal notice.
void CMainFrame::CreateSplash() {
    if (!m_pDocument)
        return;
    auto *splash = new CSplashScreenEx;
    // The document gets the pointer before Create runs and loses it again on failure, before the
    // delete, so later tests find null rather than a dangling splash.
    m_pDocument->m_pSplash = splash;
    if (!splash->Create(this, Label(kSplashLabel).c_str(), 0, kSplashStyle)) {
        m_pDocument->m_pSplash = nullptr;
        delete splash;
        return;
    }
    splash->SetBitmap(IDB_SPLASH, static_cast<short>(0xFFFF), 0, 0);
    splash->SetTextFont(u"Trebuchet MS", kSplashPointSize, kSplashBold, 0);
    splash->SetTextRect(RECT{0, 276, 480, 296}, 0);
    splash->SetTextColor(kSplashWhite, 0);
    splash->SetTextFormat(kSplashLineFormat, 0);
    splash->Show();

    splash->SetTextFont(u"Trebuchet MS", kSplashPointSize, kSplashPlain, 3);
    splash->SetTextRect(RECT{0, 296, 480, 330}, 3);
    splash->SetTextColor(kSplashWhite, 3);
    const std::u16string legal =
        Help(Joined({kSplashKeys, "Legal Notice/Text as Help/Copyright (c) Corvane. All rights reserved."})) + u" " +
        Help(Joined({kSplashKeys, "Patent Message/Text as Help/Patent Pending"}));
    splash->SetTextLine(legal.c_str(), 3);

    splash->SetTextFont(u"Trebuchet MS", kSplashPointSize, kSplashPlain, 2);
    splash->SetTextRect(RECT{30, 118, 145, 143}, 2);
    splash->SetTextColor(kSplashVersionColour, 2);
    const DWORD version = GetCorvaneApp() ? GetCorvaneApp()->m_dwVersion : GetFileVersionNumber();
    char text[32];
    std::snprintf(text, sizeof text, "Ver %u.%u.%u.%u", (version >> 24) & 0xFF, (version >> 16) & 0xFF,
                  (version >> 8) & 0xFF, version & 0xFF);
    const std::u16string line(text, text + std::char_traits<char>::length(text));
    splash->SetTextLine(line.c_str(), 2);
}

// nDots must lie between 0 and 9, because it indexes the blanks table and sets a string length
// unchecked. Without a splash the call does nothing, so callers need not test for one.
void CMainFrame::ShowProgressStep(int nDots) {
    CSplashScreenEx *splash = m_pDocument ? m_pDocument->m_pSplash : nullptr;
    if (!splash)
        return;
    // The default text ends in blanks that keep the centred line from jumping as the dots grow.
    static const int kTrailingBlanks[10] = {10, 9, 8, 7, 6, 5, 4, 3, 0, 1};
    const std::string dots(static_cast<std::size_t>(nDots), '.');
    const std::string blanks(static_cast<std::size_t>(kTrailingBlanks[nDots]), ' ');
    // Dots and blanks are part of the catalogue key, so a changed count asks for a different
    // entry. Step 2 gives "Initializing.." and a text ending in two dots and eight blanks. Up to
    // step 7 the two add up to ten; step 8 has no blanks and step 9 has one.
    const std::string key =
        Joined({kSplashKeys, "Initializing", dots, "/Text as Help/Initializing Panes and Toolbars", dots, blanks});
    splash->SetTextLine(Help(key).c_str(), 0);
}

BOOL CMainFrame::CreateMenuBar() {
    if (!cvres::LoadMenu(m_menu, m_menuPopups, IDR_MAINFRAME_MENU))
        return FALSE;
    m_pMenuBar = std::make_unique<CXTPMenuBar>();
    if (!m_pMenuBar->Create(this, &m_menu))
        return FALSE;
    m_pMenuBar->GetMenuBar()->setAccessibleName(
        QString::fromStdU16String(Label("A Reorganization of CVAP/Main Application Window/Menu Bar")));
    return TRUE;
}

BOOL CMainFrame::CreateToolBars() {
    for (int i = 0; i < kMainToolBarCount; ++i) {
        const MainBarEntry &entry = kMainBars[i];
        auto bar = std::make_unique<CXTPToolBar>();
        if (!bar->Create(this, entry.resource, Label(entry.title).c_str()) ||
            !cvres::LoadToolBar(*bar, entry.resource, entry.imageSize))
            return FALSE;
        QToolBar *qbar = bar->GetToolBar();
        if (i == kModesBar) {
            // The large mode buttons carry their captions under the pictures.
            for (QToolButton *button : qbar->findChildren<QToolButton *>())
                button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            qbar->setMovable(true);
            // The Custom button's drop-down holds the arrangement commands.
            if (cvres::LoadMenu(m_customMenu, m_customPopups, IDR_CUSTOM_MENU) && !m_customPopups.empty())
                bar->SetDropDownMenu(33020, m_customPopups.front().get());
            // The bar has to be in m_pToolBars before its texts are loaded, since LoadToolBarTexts
            // fetches it from there and returns quietly if the slot is empty.
            m_pToolBars[i] = std::move(bar);
            LoadToolBarTexts(g_UserCfg.GetNum(CFG_GUI_SKILL_LEVEL));
        } else {
            qbar->setAllowedAreas(AreasOf(kPaneBarFlags));
            m_pToolBars[i] = std::move(bar);
            // Index i - 1 is valid because the modes bar, row 0, takes the other branch. The bars
            // form a chain: the filter bar goes beside the modes bar, the next one beside the
            // filter bar, and so on.
            DockBarBeside(m_pToolBars[i].get(), m_pToolBars[i - 1].get());
        }
    }
    if (QAction *apply = m_pToolBars[kExternalAppBar]->GetControl(2))
        apply->setText(QString::fromStdU16String(Label(Joined({kToolBarText, "Apply"}))));
    return TRUE;
}

void CMainFrame::DockBarBeside(CXTPToolBar *pBar, CXTPToolBar *pBeside) {
    auto *window = qobject_cast<QMainWindow *>(GetWidget());
    if (!window || !pBar || !pBar->GetToolBar())
        return;
    // A bar added after another one goes beside it in the same row: right of it at the top or bottom,
    // below it on a side.
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    // The neighbour's current area decides: with the previous bar on the left, this one goes left
    // too. A neighbour that is missing or not placed in the window leaves the top as the default.
    if (pBeside && pBeside->GetToolBar() && window->toolBarArea(pBeside->GetToolBar()) != Qt::NoToolBarArea)
        area = window->toolBarArea(pBeside->GetToolBar());
    window->removeToolBarBreak(pBar->GetToolBar());
    window->addToolBar(area, pBar->GetToolBar());
}

BOOL CMainFrame::CreateStatusBar() {
    if (!m_wndStatusBar.Create(this, kStatusBarStyle, AFX_IDW_STATUS_BAR) ||
        !m_wndStatusBar.SetIndicators(kIndicators, static_cast<int>(std::size(kIndicators))))
        return FALSE;
    // Each pane is as wide as its indicator string in the status bar's font.
    CClientDC dc(&m_wndStatusBar);
    for (int i = 0; i < m_wndStatusBar.GetCount(); ++i) {
        const UINT id = m_wndStatusBar.GetItemID(i);
        if (id == 0)
            continue;
        const std::u16string text = cvres::StringResource(id);
        m_wndStatusBar.SetPaneWidth(i, dc.GetTextExtent(text).cx);
        // The caps pane is sized by its string like the others but starts empty, so the room for
        // the word is already reserved.
        m_wndStatusBar.SetPaneText(i, id == kCapsIndicator ? u"" : text.c_str(), FALSE);
    }
    return TRUE;
}

// Controls are addressed by position, so the indexes here depend on the button order in the modes
// tool bar's resource. A position without an action is passed over.
void CMainFrame::LoadToolBarTexts(int nSkillLevel) {
    CXTPToolBar *bar = m_pToolBars[kModesBar].get();
    if (!bar)
        return;
    auto control = [bar](int index) { return bar->GetControl(index); };
    auto caption = [&](int index, const char *name) {
        if (QAction *action = control(index))
            action->setText(QString::fromStdU16String(Label(Joined({kToolBarText, name}))));
    };
    auto show = [&](int index, bool visible) {
        if (QAction *action = control(index))
            action->setVisible(visible);
    };
    caption(0, "Import");
    show(0, false);
    caption(1, "Batch");
    caption(3, "Single");
    caption(4, "Organize");
    show(4, false);
    caption(5, "Search");
    caption(6, "Manage Tags");
    caption(7, "Custom");
    QToolBar *qbar = bar->GetToolBar();
    // Level 1 hides all captioned buttons but Tag, Search and Manage Tags and limits the bar to
    // the left side. Levels 2 and 4 show Batch and Single, name control 2 "Selective" and allow
    // all four sides. Other levels get the common part above and nothing more.
    if (nSkillLevel == 1) {
        qbar->setAllowedAreas(AreasOf(kModesBarFlagsBasic));
        caption(2, "Tag");
        for (int index : {1, 3, 4, 7})
            show(index, false);
    } else if (nSkillLevel == 2 || nSkillLevel == 4) {
        qbar->setAllowedAreas(AreasOf(kModesBarFlagsMore));
        if (QAction *action = control(2))
            action->setText(QStringLiteral("Selective"));
        show(1, true);
        show(3, true);
        show(4, false);
    }
}

void CMainFrame::LoadToolbarTooltips() {
    // One tool tip per command id: the menu's and the tool bars' actions of an id share it.
    std::vector<QAction *> actions;
    // The menu's actions are gathered first, so where a command is in both places, the menu's
    // action fetches the tip and the tool bar's button copies it.
    if (m_pMenuBar)
        for (const auto &popup : m_menuPopups)
            for (QAction *action : popup->GetQMenu()->actions())
                actions.push_back(action);
    for (const auto &bar : m_pToolBars)
        for (int i = 0; bar && i < bar->GetControlCount(); ++i)
            actions.push_back(bar->GetControl(i));
    std::map<UINT, QString> tips;
    for (QAction *action : actions) {
        const std::optional<UINT> id = action ? cvgui::CommandIdOf(action) : std::nullopt;
        if (!id)
            continue;
        auto it = tips.find(*id);
        if (it == tips.end()) {
            ApplyToolbarTip("MainForm", *id, *action);
            tips.emplace(*id, action->toolTip());
        } else {
            action->setToolTip(it->second);
        }
    }
}

void CMainFrame::ActivatePaneViews() {
    // The loop relies on the frame slots being numbered without gaps from kPreviewFrame to
    // kSearchFrame. Empty slots and frames without an active view are passed over.
    for (int slot = kPreviewFrame; slot <= kSearchFrame; ++slot) {
        CChildFrm *frame = m_pPaneFrames[static_cast<std::size_t>(slot)];
        if (frame && frame->GetActiveView())
            frame->SetActiveView(frame->GetActiveView());
    }
}

void CMainFrame::HideVisibleCommandBars() {
    // isVisibleTo asks whether a bar would show once the frame does. With isVisible, a frame not
    // yet on screen would make each bar look hidden already, and none would be switched off.
    for (const auto &bar : m_pToolBars)
        if (bar && bar->GetToolBar() && bar->GetToolBar()->isVisibleTo(GetWidget()))
            bar->GetToolBar()->setVisible(false);
}

void CMainFrame::ShowMediaToolbar(BOOL bShow) {
    if (m_pDocument)
        m_pDocument->OnStopPlaying();
    ShowToolBar(IDR_MEDIA_TOOLBAR, bShow);
}

CXTPToolBar *CMainFrame::FindToolBar(UINT nResourceId) const {
    // The index found in kMainBars is used on m_pToolBars directly. The result is null for an
    // unknown id and for a bar not yet created, so ShowToolBar tests it.
    for (int i = 0; i < kMainToolBarCount; ++i)
        if (kMainBars[i].resource == nResourceId)
            return m_pToolBars[i].get();
    return nullptr;
}

void CMainFrame::ShowToolBar(UINT nResourceId, BOOL bShow) {
    if (CXTPToolBar *bar = FindToolBar(nResourceId); bar && bar->GetToolBar())
        bar->GetToolBar()->setVisible(bShow != FALSE);
}

// Adjusts the record of a control about to be created. The tests run in order, so a pane drop-down
// command gets the split button and no later test sees it.
LRESULT CMainFrame::OnCreateControl(WPARAM, LPARAM lParam) {
    auto *record = reinterpret_cast<XTP_COMMANDBARS_CREATECONTROL *>(lParam);
    if (!record)
        return FALSE;
    const UINT id = record->nID;
    if (IsPaneDropDownCommand(id)) {
        record->controlType = xtpControlSplitButtonPopup;
        return TRUE;
    }
    // 33020 is the Custom button, the one CreateToolBars gives a drop-down menu, so it needs the
    // split button as well as its caption.
    if (id == 33020) {
        record->controlType = xtpControlSplitButtonPopup;
        record->buttonStyle = xtpButtonIconAndCaption;
        return TRUE;
    }
    if (id == 1723 || id == 33001 || id == 33002 || (id >= 33007 && id <= 33012) || id == 33019 || id == 33127 ||
        id == 33200) {
        record->buttonStyle = xtpButtonIconAndCaption;
        return TRUE;
    }
    return (id >= 33089 && id <= 33094) || id == 33260 ? TRUE : FALSE;
}
