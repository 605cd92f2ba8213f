// The main frame's look: the theme of the panes and tool bars, the pane title bars, the skin of the
// whole window, the customize sheet of the command bars and the frame's message pre-translation. The
// settings are applied once when the frame is made; the menu commands change the running program only.
#include "shell/main_frame.h"

#include "document/corvanedoc.h"
#include "res/resources.h"
#include "shell/child_frm.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"
#include "vocabweb/browser_view.h"
#include "vocabweb/help_view.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/theme.h"
#include "cvstore/messages.h"

#include <QDockWidget>
#include <QListWidget>
#include <QMainWindow>
#include <QToolBar>
#include <QVBoxLayout>

#include <string_view>

namespace {

// Pane frame borders: a window border, a static edge, or none.
enum PaneBorder : int { kBorderWindow = 0, kBorderStatic = 1, kBorderNone = 4 };

// One row per theme command, holding what OnThemeCommand applies together: the pane borders, the
// two tool kit theme numbers and the Qt style sheets. A new theme needs its row here and, to be
// selectable at start, a place in kThemeSettingOrder.
struct Theme {
    UINT command;
    // The value of the setting Theme that selects it at start; null for the default.
    const char *setting;
    int border;
    int dockingTheme;
    int barTheme;
    const char *paneSheet;
    const char *barSheet;
};

// The tool kit's theme numbers: docking 2 Office 2003, 3 native, 7 Office 2003 Outlook, 8 Explorer;
// command bars 2 Office 2003, 3 native XP.
const Theme kThemes[] = {
    {33173, nullptr, kBorderNone, 3, 3, "QDockWidget::title { background: palette(window); padding: 3px; }",
     "QToolBar { background: palette(window); }"},
    {33175, "Explorer", kBorderNone, 8, 3,
     "QDockWidget::title { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8fc, stop:1 #d9e4f1);"
     " padding: 3px; }",
     "QToolBar { background: palette(window); }"},
    {33171, "Visio", kBorderNone, 2, 2, "QDockWidget::title { background: #c4d3ea; padding: 3px; }",
     "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e3efff, stop:1 #98b8e8); }"},
    {33172, "Bubble", kBorderStatic, 7, 2,
     "QDockWidget::title { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdeeb3, stop:1 #f6c667);"
     " border-radius: 6px; padding: 3px; }",
     "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e3efff, stop:1 #98b8e8); }"},
    {33174, "Office2003", kBorderStatic, 2, 2,
     "QDockWidget::title { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5986d8, stop:1 #0b3b9c);"
     " color: white; padding: 3px; }",
     "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e3efff, stop:1 #98b8e8);"
     " border-bottom: 1px solid #3b619c; }"},
};
// The start theme when the setting matches no name. Its row in kThemes has a null setting, so it
// must stay out of kThemeSettingOrder: ApplySavedTheme converts the setting name of the candidates
// listed there.
constexpr UINT kThemeXP = 33173;
// The order in which the setting's names are compared.
const UINT kThemeSettingOrder[] = {33175, 33174, 33171, 33172};

// The host frames' borders, as the hosts' property "cvFrameBorder" selects them.
constexpr char kBorderSheet[] = "QDockWidget > QMainWindow[cvFrameBorder=\"window\"] { border: 1px solid #6f6f6f; }"
                                "QDockWidget > QMainWindow[cvFrameBorder=\"static\"] { border: 1px inset #a0a0a0; }";

// Ties a stored skin number to its menu command and style sheet file. A null sheet stands for no
// skin: ApplySkin then clears whatever was loaded.
struct Skin {
    int style;
    UINT command; // 0: no menu item
    const char16_t *sheet;
};

// Styles 2 and 6 load the same file but keep separate commands, so the check mark still tells them
// apart.
const Skin kSkins[] = {
    {0, 0, u"Le5.qss"},
    {1, 33351, u"iTunes.qss"},
    {2, 33353, u"WinXP.Luna.qss"},
    {3, 33352, u"WinXP.Royale.qss"},
    {4, 33350, u"Office2007.qss"},
    {5, 33349, u"Vista.qss"},
    {6, 33348, u"WinXP.Luna.qss"},
    {7, 33433, nullptr},
};

// Bits of the setting CFG_PANE_CAPTION_OPTIONS: 0x11 means horizontal and visible captions, 0x10
// horizontal but hidden, 0x1 vertical and visible.
constexpr int kCaptionsHorizontal = 0x10;
constexpr int kCaptionsVisible = 0x1;

const Theme *FindTheme(UINT command) {
    for (const Theme &theme : kThemes)
        if (theme.command == command)
            return &theme;
    return nullptr;
}

const Skin *FindSkin(int style) {
    for (const Skin &skin : kSkins)
        if (skin.style == style)
            return &skin;
    return nullptr;
}

// Menu titles mark their shortcut letter with an ampersand, which a plain list would show as it
// is: "&File" becomes "File".
std::u16string StripAmpersand(std::u16string text) {
    std::erase(text, u'&');
    return text;
}

// The customize sheet's pages: its options, and the command categories of menu 100.
class CCustomizeOptionsPage : public CPropertyPage {
public:
    CCustomizeOptionsPage() : CPropertyPage(0) { SetCaption(u"Options"); }

protected:
    void CreateControls(QWidget *host) override {
        auto *layout = new QVBoxLayout(host);
        auto *list = new QListWidget(host);
        list->addItem(QStringLiteral("Show ScreenTips on toolbars"));
        list->addItem(QStringLiteral("Show shortcut keys in ScreenTips"));
        layout->addWidget(list);
    }
};

class CCustomizeCommandsPage : public CPropertyPage {
public:
    CCustomizeCommandsPage() : CPropertyPage(0) { SetCaption(u"Commands"); }

protected:
    void CreateControls(QWidget *host) override {
        auto *layout = new QVBoxLayout(host);
        auto *categories = new QListWidget(host);
        categories->setObjectName(QStringLiteral("categories"));
        if (const auto *menu = cvres::FindMenu(IDR_CUSTOMIZE_CATEGORIES))
            for (const cvres::MenuPopup &popup : *menu)
                categories->addItem(QString::fromStdU16String(StripAmpersand(popup.title)));
        for (UINT id : {kAllCommandsString, kBuiltInMenusString, kNewMenuString})
            categories->addItem(QString::fromStdU16String(cvres::StringResource(id)));
        layout->addWidget(categories);
    }

private:
    static constexpr UINT kAllCommandsString = 9169;
    static constexpr UINT kBuiltInMenusString = 9174;
    static constexpr UINT kNewMenuString = 9162;
};

} // namespace

// Restores the look from the user settings. The theme goes first, because OnThemeCommand puts back
// the caption visibility it found; the stored caption options then have the last word.
void CMainFrame::ApplySavedTheme() {
    const std::u16string setting = g_UserCfg.GetString(CFG_THEME);
    UINT command = kThemeXP;
    // The comparison is case-sensitive, and the first match wins. Each candidate must have a row
    // in kThemes, since the pointer FindTheme returns is used at once.
    for (UINT candidate : kThemeSettingOrder)
        if (const Theme *theme = FindTheme(candidate); setting == cvplat::Utf8ToUtf16(theme->setting)) {
            command = candidate;
            break;
        }
    OnThemeCommand(command);
    // The skin number is just recorded here, which is enough for OnUpdateSkinCommand; loading the
    // sheet is the work of ApplySkin.
    m_nSkinStyle = g_UserCfg.GetNum(CFG_SKIN_STYLE);
    const int captions = g_UserCfg.GetNum(CFG_PANE_CAPTION_OPTIONS);
    m_paneManager.SetCaptionsHorizontal((captions & kCaptionsHorizontal) ? TRUE : FALSE);
    m_paneManager.RedrawPanes();
    m_paneManager.SetCaptionsVisible((captions & kCaptionsVisible) ? TRUE : FALSE);
    m_paneManager.RedrawPanes();
}

// Serves both the menu and ApplySavedTheme. An nID without a row in kThemes returns before
// anything is touched, so m_nCurrentTheme is not set here to an unknown theme.
void CMainFrame::OnThemeCommand(UINT nID) {
    const Theme *theme = FindTheme(nID);
    if (!theme)
        return;
    // Read before the theme is set and written back at the end, so that a change of theme leaves
    // the captions shown or hidden as they were.
    const BOOL captionsVisible = m_paneManager.GetCaptionsVisible();
    SetPaneBorderStyle(theme->border);
    m_paneManager.SetTheme(theme->dockingTheme);
    m_nCurrentTheme = nID;
    auto *window = qobject_cast<QMainWindow *>(GetWidget());
    // Visio draws its pane tabs in its own shape.
    if (window)
        window->setTabShape(nID == 33171 ? QTabWidget::Triangular : QTabWidget::Rounded);
    if (m_pCommandBars)
        m_pCommandBars->SetTheme(theme->barTheme);
    // setStyleSheet replaces a widget's former sheet, so the border rules must be joined to the
    // title rules. They sit on the dock widget because their selectors begin at QDockWidget and
    // reach down to the host frame.
    const QString paneSheet = QString::fromLatin1(theme->paneSheet) + QString::fromLatin1(kBorderSheet);
    for (CXTPDockingPane *pane : m_paneManager.GetPanes())
        pane->GetDockWidget()->setStyleSheet(paneSheet);
    for (const auto &bar : m_pToolBars)
        if (bar && bar->GetToolBar())
            bar->GetToolBar()->setStyleSheet(QString::fromLatin1(theme->barSheet));
    m_paneManager.SetCaptionsVisible(captionsVisible);
    m_paneManager.RedrawPanes();
}

void CMainFrame::OnUpdateTheme(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck(pCmdUI->m_nID == m_nCurrentTheme ? 1 : 0);
}

// Marks the frames of the pane hosts and of the help and browser views with the border's name, and
// leaves the drawing to kBorderSheet. Values other than 0 and 1 give "none", for which that sheet
// has no rule, so it draws no border.
void CMainFrame::SetPaneBorderStyle(int nStyle) {
    const char *border = nStyle == kBorderWindow ? "window" : nStyle == kBorderStatic ? "static" : "none";
    std::vector<QWidget *> frames;
    for (const auto &[id, host] : m_paneHosts)
        frames.push_back(host->GetWidget());
    for (CWnd *embedded : {static_cast<CWnd *>(m_pHelpView.get()), static_cast<CWnd *>(m_pBrowserView.get())})
        if (embedded)
            frames.push_back(embedded->GetWidget());
    for (QWidget *frame : frames) {
        if (!frame)
            continue;
        // A plain QWidget does not paint a style sheet's background or border unless this
        // attribute is set.
        frame->setAttribute(Qt::WA_StyledBackground, true);
        frame->setProperty("cvFrameBorder", QString::fromLatin1(border));
        // The sheet is matched again for the new property.
        frame->setStyleSheet(frame->styleSheet());
        frame->update();
    }
}

void CMainFrame::OnPaneCaptionsVisible() {
    m_paneManager.SetCaptionsVisible(!m_paneManager.GetCaptionsVisible());
    m_paneManager.RedrawPanes();
}

void CMainFrame::OnPaneCaptionsHorizontal() {
    m_paneManager.SetCaptionsHorizontal(TRUE);
    m_paneManager.RedrawPanes();
}

void CMainFrame::OnPaneCaptionsVertical() {
    m_paneManager.SetCaptionsHorizontal(FALSE);
    m_paneManager.RedrawPanes();
}

void CMainFrame::OnUpdatePaneCaptionsVisible(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck(m_paneManager.GetCaptionsVisible() ? 1 : 0);
}

void CMainFrame::OnUpdatePaneCaptionsHorizontal(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck(m_paneManager.GetCaptionsHorizontal() ? 1 : 0);
}

void CMainFrame::OnUpdatePaneCaptionsVertical(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck(m_paneManager.GetCaptionsHorizontal() ? 0 : 1);
}

// Loads the sheet from the folder Styles under the install folder: style 4 gives that folder's
// path plus "/Styles/Office2007.qss". The number is stored before loading, so the menu check
// follows the choice even when the sheet could not be loaded.
void CMainFrame::ApplySkin(int nStyle) {
    const std::u16string styles = (m_pDocument ? m_pDocument->m_strInstallFolder : std::u16string()) + u"/Styles/";
    m_nSkinStyle = nStyle;
    const Skin *skin = FindSkin(nStyle);
    // A skin that cannot be loaded leaves the window unskinned, without a word.
    if (!skin || !skin->sheet || !cvgui::LoadSkin(styles + skin->sheet))
        cvgui::ClearSkin();
    if (GetSafeHwnd())
        RefreshSkin();
}

void CMainFrame::RefreshSkin() {
    if (m_pCommandBars && m_pCommandBars->GetTheme() < 0)
        m_pCommandBars->SetTheme(0);
    if (QWidget *widget = GetWidget()) {
        for (QWidget *child : widget->findChildren<QWidget *>())
            child->update();
        widget->update();
    }
    Invalidate(TRUE);
    UpdateWindow();
}

// Command 0 marks a skin without a menu item and is ruled out before the comparison.
void CMainFrame::OnSkinCommand(UINT nID) {
    for (const Skin &skin : kSkins)
        if (skin.command != 0 && skin.command == nID)
            ApplySkin(skin.style);
}

// Style 0 has command 0, so while it is in force no skin item gets the check; the same holds for a
// stored number outside kSkins.
void CMainFrame::OnUpdateSkinCommand(CCmdUI *pCmdUI) {
    const Skin *skin = FindSkin(m_nSkinStyle);
    pCmdUI->SetCheck(skin && skin->command == pCmdUI->m_nID ? 1 : 0);
}

void CMainFrame::OnCustomize() {
    if (!m_pCommandBars)
        return;
    // The sheet is given pointers to pages that live in this function; they stay valid because
    // DoModal returns before they are destroyed. Commands is added ahead of Options and so comes
    // first.
    CPropertySheet sheet(u"Customize", this);
    CCustomizeOptionsPage options;
    CCustomizeCommandsPage commands;
    sheet.AddPage(&commands);
    sheet.AddPage(&options);
    sheet.DoModal();
}

BOOL CMainFrame::PreTranslateMessage(MSG *pMsg) {
    // The command bars' keyboard handling is the frame's own.
    return CFrameWnd::PreTranslateMessage(pMsg);
}
