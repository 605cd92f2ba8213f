// The Guidance pane's window: its tool bar of modes, the two HTML controls and the hidden edit, the
// layout and the messages. The pages are built in help_view_pages.cpp.
#include "vocabweb/help_view.h"

#include "document/corvanedoc.h"
#include "res/resources.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"

#include "cvplatform/utf.h"

#include <QAction>
#include <QToolBar>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

constexpr UINT kToolBarId = 0xE800;
constexpr int kButtonSize = 24;
constexpr int kMigrateStrip = 28;
constexpr int kBottomGap = 5;
constexpr int kMigrateWorkMode = 7;
constexpr int kGuidancePaneId = 688;

// The status text and the tool tip of each mode button.
struct ButtonText {
    UINT id;
    const char16_t *status;
    const char16_t *tip;
};

// A null tip means that the status text serves as the tool tip as well; MakeToolBar makes that
// choice.
const ButtonText kButtonTexts[] = {
    {ID_GUIDANCE_TAG_HELP, u"Show the general help about the selected tag", u"Show the help for this tag"},
    {ID_GUIDANCE_CREATION_HELP,
     u"Show the help for the selected tab with respect to how to create additional child tags. ",
     u"Show the creation guidance help for this tag"},
    {ID_GUIDANCE_TAP_PROMPT, u"Show help about the selected tag with respect to its use in media files.", nullptr},
    {ID_GUIDANCE_TUTORIALS,
     u"Show the available tutorials for the various tasks that can performed by Corvane Tagwright",
     u"Show available tutorials"},
    {ID_GUIDANCE_APP_HELP, u"Show help and guidance for using the Corvane Tagwright application ", nullptr},
};

} // namespace

BEGIN_MESSAGE_MAP(CHelpView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SHOWWINDOW()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
ON_COMMAND(ID_GUIDANCE_TAG_HELP, OnShowTagHelp)
ON_COMMAND(ID_GUIDANCE_CREATION_HELP, OnShowTabCreationHelp)
ON_COMMAND(ID_GUIDANCE_TAP_PROMPT, OnShowTagUsageHelp)
ON_COMMAND(ID_GUIDANCE_TUTORIALS, OnShowTutorials)
ON_COMMAND(ID_GUIDANCE_APP_HELP, OnShowApplicationHelp)
ON_UPDATE_COMMAND_UI(ID_GUIDANCE_TAG_HELP, OnUpdateShowTagHelp)
ON_UPDATE_COMMAND_UI(ID_GUIDANCE_CREATION_HELP, OnUpdateShowTabCreationHelp)
ON_UPDATE_COMMAND_UI(ID_GUIDANCE_TAP_PROMPT, OnUpdateShowTagUsageHelp)
ON_UPDATE_COMMAND_UI(ID_GUIDANCE_TUTORIALS, OnUpdateShowTutorials)
ON_UPDATE_COMMAND_UI(ID_GUIDANCE_APP_HELP, OnUpdateShowApplicationHelp)
END_MESSAGE_MAP()

CHelpView::CHelpView() = default;

// The pointer is cleared only if it still names this view, so another view that has registered
// since keeps its place.
CHelpView::~CHelpView() {
    if (m_pDoc && m_pDoc->m_pHelpView == this)
        m_pDoc->m_pHelpView = nullptr;
}

// m_pDoc must be set before the window is made, or the view does not register and the link opener
// gets a null document. If an HTML control cannot be created the result is still 0: the pane stays
// open without it, and later code has to test for the missing control.
int CHelpView::OnCreate(void *lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    MakeToolBar();
    if (m_pDoc)
        m_pDoc->m_pHelpView = this;
    m_pStaticHtml.reset();
    m_nMode = g_UserCfg.GetNum(CFG_HELP_MODE);
    m_fontLarge = QFont(QStringLiteral("Arial"), 22);
    m_fontMedium = QFont(QStringLiteral("Arial"), 11);
    m_fontSmall = QFont(QStringLiteral("Arial"), 9);

    const auto opener = DocumentLinkOpener(m_pDoc);
    const DWORD style = WS_CHILD | WS_VISIBLE;
    if (!m_htmlCtrl.Create(nullptr, u"DynamicExplorer", style, RECT{}, this, IDC_GUIDANCE_HTML))
        return 0;
    m_htmlCtrl.SetLinkOpener(opener);
    // Held in a local until its window exists, so a non-null m_pStaticHtml means a control that
    // was created.
    auto staticHtml = std::make_unique<CHtmlStaticCtrl>();
    if (!staticHtml->Create(nullptr, u"StaticExplorer", style, RECT{}, this, IDC_GUIDANCE_HTML))
        return 0;
    staticHtml->SetLinkOpener(opener);
    m_pStaticHtml = std::move(staticHtml);

    m_edit.Create(WS_CHILD | ES_READONLY, RECT{}, this, IDC_GUIDANCE_EDIT);
    if (QWidget *edit = m_edit.GetWidget())
        edit->setFont(m_fontMedium);

    // The three controls share one area, so only one may be visible. The pane starts with
    // m_htmlCtrl; ShowAddress switches to the static one.
    m_htmlCtrl.ShowWindow(SW_SHOW);
    m_pStaticHtml->ShowWindow(SW_HIDE);
    m_edit.ShowWindow(SW_HIDE);
    m_htmlCtrl.Navigate(u"About:Blank");
    m_pStaticHtml->Navigate(u"About:Blank");
    WriteGuidancePage(u"Corvane", u"Corvane", TRUE);
    return 0;
}

// Without the tool bar resource or a widget no bar is made, and Layout then starts the page at the
// top edge.
void CHelpView::MakeToolBar() {
    const std::vector<UINT> *buttons = cvres::FindToolBar(IDR_GUIDANCE_TOOLBAR);
    if (!buttons || !GetWidget())
        return;
    m_pToolBar = new QToolBar(GetWidget());
    m_pToolBar->setObjectName(QStringLiteral("bar-%1").arg(kToolBarId));
    m_pToolBar->setIconSize(QSize(kButtonSize, kButtonSize));
    for (UINT id : *buttons) {
        // An id of 0 in the resource stands for a separator.
        if (id == 0) {
            m_pToolBar->addSeparator();
            continue;
        }
        QAction *action = m_pToolBar->addAction(cvres::CommandIcon(id, kButtonSize),
                                                QString::fromStdU16String(cvres::CommandText(id)));
        cvgui::SetCommandId(action, id);
        for (const ButtonText &text : kButtonTexts) {
            if (text.id != id)
                continue;
            action->setStatusTip(QString::fromStdU16String(text.status));
            action->setToolTip(QString::fromStdU16String(text.tip ? text.tip : text.status));
        }
        // A click is sent to this window as WM_COMMAND, so buttons take the same way through the
        // message map as other commands. The id is captured by value because the loop variable is
        // gone by the time of the click.
        QObject::connect(action, &QAction::triggered, GetLifetimeContext(),
                         [this, id] { SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0); });
    }
    UpdateDialogControls(this, FALSE);
}

// Choosing the current mode again does nothing; RefreshPage is the way to redraw. The mode is
// stored first so that the button update and the page see the new value. Application help and
// tutorials do not depend on a tag, while the other modes show the page of m_pTag.
void CHelpView::SetModeAndShow(int nMode) {
    if (m_nMode == nMode)
        return;
    m_nMode = nMode;
    UpdateDialogControls(this, FALSE);
    if (nMode == kAppHelp || nMode == kTutorials)
        ShowUsagePage();
    else
        ShowTagPage(m_pTag);
}

// Gives the edit and both HTML controls the same rectangle below the tool bar, hidden ones
// included. With a host 600 high and a bar of 30, the page is 600 - 5 - 30 = 565 high; in the
// migrate work mode another 28 are left free at the bottom, giving 537.
void CHelpView::Layout() {
    QWidget *host = GetWidget();
    if (!host)
        return;
    const int width = host->width();
    int top = 0;
    if (m_pToolBar) {
        const int barHeight = m_pToolBar->sizeHint().height();
        m_pToolBar->setGeometry(0, 0, width, barHeight);
        top = barHeight;
    }
    const bool migrate = m_pDoc && m_pDoc->m_nWorkMode == kMigrateWorkMode;
    const int bottom = host->height() - (migrate ? kMigrateStrip : 0) - kBottomGap;
    // A pane shorter than its bar and gaps would give a negative height, so it is held at 0.
    const int height = std::max(0, bottom - top);
    for (CWnd *control :
         {static_cast<CWnd *>(&m_edit), static_cast<CWnd *>(&m_htmlCtrl), static_cast<CWnd *>(m_pStaticHtml.get())})
        if (control && control->GetSafeHwnd())
            control->MoveWindow(0, top, width, height);
    if (migrate && m_edit.GetSafeHwnd())
        m_edit.RedrawWindow();
}

void CHelpView::OnSize(UINT, int, int) {
    Default();
    Layout();
}

// The page is built anew each time the pane is shown; hiding it does nothing.
void CHelpView::OnShowWindow(BOOL bShow, UINT) {
    if (bShow)
        ShowTagPage(m_pTag);
}

void CHelpView::OnMouseMove(UINT, POINT) {
    if (m_pDoc)
        m_pDoc->m_nPaneUnderMouse = kGuidancePaneId;
    Default();
}

// The document gets the key first. Default processing runs only if there is no document or it did
// not take the key.
void CHelpView::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (!m_pDoc || !m_pDoc->RouteTypedChar(nChar, nRepCnt, nFlags))
        Default();
}

void CHelpView::RefreshPage() {
    ShowTagPage(m_pTag);
}

void CHelpView::ApplyFontSize() {
    if (!m_pDoc)
        return;
    // The setting is in tenths of a point.
    const int points = std::max(1, m_pDoc->m_nFontPointSize / 10);
    m_font = QFont(QString::fromStdU16String(m_pDoc->m_strFontTypeFace), points);
    if (QWidget *edit = m_edit.GetWidget())
        edit->setFont(m_font);
}

// The layout runs first, so the static control appears at its final size. If that control was
// never created, both others are hidden all the same and the page area stays empty.
void CHelpView::ShowAddress(const std::u16string &address) {
    Layout();
    m_edit.ShowWindow(SW_HIDE);
    m_htmlCtrl.ShowWindow(SW_HIDE);
    if (!m_pStaticHtml)
        return;
    m_pStaticHtml->ShowWindow(SW_SHOW);
    m_pStaticHtml->Navigate(address.c_str());
}
