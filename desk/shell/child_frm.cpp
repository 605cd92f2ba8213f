/*
 * Builds the inside of a docking pane in one pass while the frame's window is being created: the
 * view first, then the tool bar and its texts, then an initial-update message to the windows
 * beneath the frame. The tool bar id steers that pass; with id 0 it ends after the view. A view
 * has to be set before creation, since it is looked at only there. Later, requests for custom bar
 * controls arrive through the message map and are answered here or passed to the view.
 */
#include "shell/child_frm.h"

#include "res/resources.h"
#include "shell/toolbar_tips.h"

#include "cvplatformgui/popups.h"

#include "cvstore/messages.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

constexpr UINT kTapToolbar = 336;
constexpr UINT kLibraryToolbar = 432;
constexpr UINT kAllTagsToolbar = 700;
// Masked with Qt::AllToolBarAreas (0xF) before use, so 0x3F & 0xF leaves 0xF, all four sides of
// the frame.
constexpr DWORD kPaneBarFlags = 0x3F;
constexpr int kPaneImageSize = 16;

// The texts are not only shown: each is joined into the path under which the message catalogue is
// asked, so editing a word here asks for a different entry.
struct LibraryButton {
    const char *folder;
    const char *caption;
    const char *help;
    const char *tip;
};

// Row order is tied to the control positions listed in OnCreate; a row added or moved here needs
// the same change there and in that loop's count.
const LibraryButton kLibraryButtons[] = {
    {"Add Folder", "Add Folder",
     "This button causes a folder chooser popup dialog to appear, to allow the choice of a folder to be added to "
     "the library.",
     "Launch a folder chooser"},
    {"List View", "List", "This button causes the library folders to be displayed in chart form.",
     "Display the folders as a list"},
    {"Episode View", "Episode",
     "This button causes the library contents to be displayed as a tree of time-determined episodes.",
     "Display the library as a tree of episodes"},
    {"Folder View", "Folder",
     "This button causes the library folders to be displayed as a tree, embedded in the entire filesystem.",
     "Display the library as a tree of folders"},
    {"Do Refresh", "Refresh",
     "This button causes the selected folder to be re-inspected and the statiustics to be refreshed inthe chart. "
     "It's potentially time consuming.",
     "Refresh the stats on the selected items"},
};

// Every window inside the frame's host, each once.
void SendToDescendants(CWnd &frame, UINT message) {
    QWidget *host = frame.GetWidget();
    if (!host)
        return;
    // findChildren searches all levels and returns a finished list, so windows that a handler
    // creates are not visited, and a handler must not destroy widgets still waiting in the list.
    for (QWidget *widget : host->findChildren<QWidget *>()) {
        CWnd *wnd = CWnd::FromWidget(widget);
        if (wnd && wnd != &frame && wnd->GetWidget() == widget)
            wnd->SendMessage(message, 0, 0);
    }
}

} // namespace

// OnCreateControl asks this for each control; an id missing from the list is offered to the view
// instead of becoming a split button.
bool IsPaneDropDownCommand(UINT nID) {
    static const UINT ids[] = {1654, 1655, 1662, 1665, 1685, 1687, 1688, 1693, IDR_ALL_TAGS_MENU, IDR_TAGSET_TREE_MENU};
    return std::find(std::begin(ids), std::end(ids), nID) != std::end(ids);
}

BEGIN_MESSAGE_MAP(CChildFrm, CFrameWnd)
ON_WM_CREATE()
ON_MESSAGE(XTPWM_COMMANDBARS_CREATECONTROL, OnCreateControl)
ON_UPDATE_COMMAND_UI(IDR_ALL_TAGS_MENU, OnUpdatePaneMenuButton)
ON_UPDATE_COMMAND_UI(IDR_TAGSET_TREE_MENU, OnUpdatePaneMenuButton)
END_MESSAGE_MAP()

CChildFrm::CChildFrm(UINT nToolbarId, std::u16string strToolbarCaption)
    : m_nToolbarId(nToolbarId), m_strToolbarCaption(std::move(strToolbarCaption)) {}

CChildFrm::~CChildFrm() = default;

// Returning -1 follows the WM_CREATE convention for failed creation. Whatever was made before the
// failure stays in its members.
int CChildFrm::OnCreate(void *lpCreateStruct) {
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    // A view that already has a window is left as it is: it is neither created again, nor placed,
    // nor made active here.
    if (m_pView && !m_pView->GetSafeHwnd()) {
        if (!m_pView->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{}, this, AFX_IDW_PANE_FIRST))
            return -1;
        if (auto *main = qobject_cast<QMainWindow *>(GetWidget()))
            main->setCentralWidget(m_pView->GetWidget());
        SetActiveView(m_pView);
    }
    // A frame without a tool bar is the plain host of a pane's view.
    if (m_nToolbarId == 0) {
        // Sent last on both paths, so that the view and the bars already exist when the handlers
        // run.
        SendToDescendants(*this, WM_INITIALUPDATE);
        return 0;
    }
    // A pane's bar: small pictures, no expand button, not customizable.
    m_pToolBar = std::make_unique<CXTPToolBar>();
    // The order of the two tests matters: the resource is loaded only into a bar that was created.
    if (!m_pToolBar->Create(this, m_nToolbarId, m_strToolbarCaption.c_str()) ||
        !cvres::LoadToolBar(*m_pToolBar, m_nToolbarId, kPaneImageSize))
        return -1;
    m_pToolBar->GetToolBar()->setAllowedAreas(static_cast<Qt::ToolBarAreas>(kPaneBarFlags & Qt::AllToolBarAreas));
    m_pToolBar->GetToolBar()->setMovable(false);
    m_pToolBar->GetToolBar()->setEnabled(true);
    GetToolbarTipText();

    switch (m_nToolbarId) {
    case kTapToolbar:
        NameControl(10, "Messages/Toolbars/TabView/Toolbar Buttons/Done/", "Done",
                    "This toolbar button is used to cause the metadata to be embedded into the file, and move to "
                    "the next file.",
                    "Embed Metadata and Advance to next file.");
        break;
    case kLibraryToolbar:
        // The bar's controls count its two separators.
        for (int i = 0; i < 5; ++i) {
            // Maps a row to its control, stepping over the separators at positions 1 and 5: row 3,
            // Folder View, names control 4.
            static constexpr int kControlIndex[] = {0, 2, 3, 4, 6};
            const LibraryButton &b = kLibraryButtons[i];
            NameControl(kControlIndex[i], std::string("Messages/Panes/Library/Toolbar Buttons/") + b.folder + "/",
                        b.caption, b.help, b.tip);
        }
        break;
    // This pane carries a second bar, and failing to make it fails the whole frame, as with the
    // first.
    case kAllTagsToolbar:
        m_pModeratorBar = std::make_unique<CXTPToolBar>();
        if (!m_pModeratorBar->Create(this, IDR_MODERATOR_TOOLBAR, u"Moderator Toolbar") ||
            !cvres::LoadToolBar(*m_pModeratorBar, IDR_MODERATOR_TOOLBAR, kPaneImageSize))
            return -1;
        m_pModeratorBar->GetToolBar()->setAllowedAreas(
            static_cast<Qt::ToolBarAreas>(kPaneBarFlags & Qt::AllToolBarAreas));
        break;
    default:
        break;
    }
    AddPaneMenuButton();
    SendToDescendants(*this, WM_INITIALUPDATE);
    return 0;
}

// These panes use one id for both the bar and its menu. The returned menu is kept in a member so
// that it lives as long as the frame.
void CChildFrm::AddPaneMenuButton() {
    // The items go to the pane's view, whose update handlers grey and tick them as the menu opens.
    if (m_nToolbarId == IDR_ALL_TAGS_MENU || m_nToolbarId == IDR_TAGSET_TREE_MENU)
        m_paneMenu = cvres::AddMenuButton(*m_pToolBar, m_nToolbarId);
}

// The button itself stays enabled at every update, so the menu can be opened even when its items
// are grey.
void CChildFrm::OnUpdatePaneMenuButton(CCmdUI *pCmdUI) {
    pCmdUI->Enable(TRUE);
}

// The folder must end in a slash, because the texts are appended directly: ".../List View/" and
// "List" ask for the label ".../List View/List", while the help path gets "Text as Help/" in
// between. A position without a control, or a control without a command id, is skipped silently.
void CChildFrm::NameControl(int index, const std::string &folder, const char *caption, const char *help,
                            const char *tip) {
    QAction *action = m_pToolBar->GetControl(index);
    const std::optional<UINT> id = action ? cvgui::CommandIdOf(action) : std::nullopt;
    if (!id)
        return;
    m_pToolBar->SetButtonStyle(*id, xtpButtonIconAndCaption);
    action->setText(QString::fromStdU16String(CvDb_GetCVAP(CV_MSG_LABEL, (folder + caption).c_str())));
    CvDb_GetCVAP(CV_MSG_HELP, (folder + "Text as Help/" + help).c_str());
    CvDb_GetCVAP(CV_MSG_TOOLTIP, (folder + tip).c_str());
}

// The answer travels in the record itself, which is changed in place; TRUE tells the sender that
// it was filled in.
LRESULT CChildFrm::OnCreateControl(WPARAM wParam, LPARAM lParam) {
    auto *record = reinterpret_cast<XTP_COMMANDBARS_CREATECONTROL *>(lParam);
    if (!record)
        return FALSE;
    if (IsPaneDropDownCommand(record->nID)) {
        record->controlType = xtpControlSplitButtonPopup;
        return TRUE;
    }
    // A view that makes its own bar in the frame makes that bar's custom controls too.
    return m_pView && m_pView->GetSafeHwnd() ? m_pView->SendMessage(XTPWM_COMMANDBARS_CREATECONTROL, wParam, lParam)
                                             : FALSE;
}

void CChildFrm::GetToolbarTipText() {
    if (!m_pToolBar)
        return;
    for (int i = 0; i < m_pToolBar->GetControlCount(); ++i) {
        QAction *action = m_pToolBar->GetControl(i);
        // Controls that carry no command id are passed over, since the tip is looked up by id.
        if (const std::optional<UINT> id = action ? cvgui::CommandIdOf(action) : std::nullopt)
            ApplyToolbarTip("ChildForm", *id, *action);
    }
}
