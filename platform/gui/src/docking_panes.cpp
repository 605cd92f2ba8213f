// Docking panes over QDockWidget, with layouts saved as versioned, checksummed text.
#include "cvplatformgui/command_ui.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/popups.h"

#include "cvplatform/registry.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace {

// Layout blob: magic, version, checksum of the window state, the state; then base64.
constexpr quint32 kLayoutMagic = 0x41505643; // "CVPA"
// Compared for equality in LoadLayout, so raising it makes layouts saved earlier be refused.
constexpr quint16 kLayoutVersion = 1;
// The window state of QMainWindow carries its own version; ours is the blob's.
constexpr int kStateVersion = 1;

Qt::DockWidgetArea AreaOf(XTPDockingPaneDirection direction) {
    switch (direction) {
    case xtpPaneDockRight:
        return Qt::RightDockWidgetArea;
    case xtpPaneDockTop:
        return Qt::TopDockWidgetArea;
    case xtpPaneDockBottom:
        return Qt::BottomDockWidgetArea;
    // Left doubles as the fallback for other values.
    default:
        return Qt::LeftDockWidgetArea;
    }
}

} // namespace

// Works out the dock's features and title bar from scratch out of the options and the manager's
// caption flags. Calling it again with the same options is how RedrawPanes applies changed flags.
void CXTPDockingPane::SetOptions(DWORD dwOptions) {
    m_options = dwOptions;
    QDockWidget::DockWidgetFeatures features =
        QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
    if (dwOptions & xtpPaneNoCloseable)
        features &= ~QDockWidget::DockWidgetClosable;
    // Any of the floating bits keeps the pane docked: Qt floats a dock only by dragging or double-clicking
    // its caption.
    if (dwOptions & (xtpPaneNoFloatable | xtpPaneNoFloatableByCaptionDoubleClick | xtpPaneNoFloatableByTabDoubleClick))
        features &= ~QDockWidget::DockWidgetFloatable;
    if (dwOptions & xtpPaneNoDockable)
        features &= ~QDockWidget::DockWidgetMovable;
    // A pane that floats now but may not any longer is docked again.
    if (m_dock->isFloating() && !(features & QDockWidget::DockWidgetFloatable))
        m_dock->setFloating(false);
    if (m_pManager && !m_pManager->GetCaptionsHorizontal())
        features |= QDockWidget::DockWidgetVerticalTitleBar;
    m_dock->setFeatures(features);
    // An empty widget in place of the title bar hides it.
    if ((dwOptions & xtpPaneNoCaption) || (m_pManager && !m_pManager->GetCaptionsVisible())) {
        // A placeholder from an earlier call is kept, so repeated calls do not pile up widgets.
        if (!m_dock->titleBarWidget())
            m_dock->setTitleBarWidget(new QWidget(m_dock));
    } else if (QWidget *bar = m_dock->titleBarWidget()) {
        // Passing null brings back Qt's own title bar. The placeholder would remain as a child of
        // the dock, so it is deleted once control returns to the event loop.
        m_dock->setTitleBarWidget(nullptr);
        bar->deleteLater();
    }
}

// Negative sizes count as 0: {-1, 80} gives a minimum of 0 by 80.
void CXTPDockingPane::SetMinTrackSize(SIZE size) {
    m_dock->setMinimumSize(std::max<int>(0, size.cx), std::max<int>(0, size.cy));
}

// Zero or less means no limit in that direction: {300, 0} limits the width to 300 and leaves the
// height free.
void CXTPDockingPane::SetMaxTrackSize(SIZE size) {
    m_dock->setMaximumSize(size.cx > 0 ? size.cx : QWIDGETSIZE_MAX, size.cy > 0 ? size.cy : QWIDGETSIZE_MAX);
}

void CXTPDockingPane::Attach(CWnd *pWnd) {
    if (pWnd)
        AttachWidget(pWnd->GetWidget());
}

// The dock becomes the widget's parent and from then on deletes it with itself, unless it is taken
// out first.
void CXTPDockingPane::AttachWidget(QWidget *widget) {
    if (widget)
        m_dock->setWidget(widget);
}

QWidget *CXTPDockingPane::GetChild() const {
    return m_dock->widget();
}

void CXTPDockingPane::SetTitle(LPCWSTR lpszTitle) {
    m_dock->setWindowTitle(QString::fromStdU16String(lpszTitle ? lpszTitle : u""));
}

std::u16string CXTPDockingPane::GetTitle() const {
    return m_dock->windowTitle().toStdU16String();
}

// isHidden tells a closed pane from one that merely lies behind another tab and so is not visible.
BOOL CXTPDockingPane::IsClosed() const {
    return m_dock->isHidden();
}

// Showing alone may leave the pane behind its neighbours in a tab group; raise brings its tab to
// the front.
void CXTPDockingPane::Select() {
    m_dock->show();
    m_dock->raise();
}

CXTPDockingPaneManager::~CXTPDockingPaneManager() = default;

BOOL CXTPDockingPaneManager::InstallDockingPanes(CFrameWnd *pFrame) {
    auto *window = pFrame ? qobject_cast<QMainWindow *>(pFrame->GetWidget()) : nullptr;
    return InstallDockingPanes(window, pFrame);
}

BOOL CXTPDockingPaneManager::InstallDockingPanes(QMainWindow *window, CWnd *pNotifyWnd) {
    // A manager serves one window for its whole life; a second call fails and changes nothing.
    if (!window || m_window)
        return FALSE;
    m_window = window;
    m_pNotifyWnd = pNotifyWnd;
    // Receiver of the manager's connections. It is destroyed with the manager, which ends them
    // before their captured this goes stale.
    m_context = std::make_unique<QObject>();
    // Nested docks let an area be split both ways, as CreatePane asks for when it places a pane
    // beside a neighbour.
    window->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
    QObject::connect(qApp, &QApplication::focusChanged, m_context.get(),
                     [this](QWidget *, QWidget *now) { OnFocusChanged(now); });
    return TRUE;
}

// Climbs from the focused widget to the first dock that belongs to a pane here; other docks on the
// way are passed over. When the focus leaves the application, now is null and the active pane
// stays. Moving the focus within the active pane reports nothing.
void CXTPDockingPaneManager::OnFocusChanged(QWidget *now) {
    for (QWidget *w = now; w; w = w->parentWidget()) {
        auto *dock = qobject_cast<QDockWidget *>(w);
        if (!dock)
            continue;
        for (const auto &[id, pane] : m_panes) {
            if (pane->m_dock != dock)
                continue;
            if (pane.get() != m_pActivePane)
                OnActivatePane(TRUE, pane.get());
            return;
        }
    }
}

void CXTPDockingPaneManager::OnActivatePane(BOOL bActive, CXTPDockingPane *pPane) {
    if (!bActive || !pPane)
        return;
    // Set before the message is sent, so a handler that asks for the active pane gets the new one.
    m_pActivePane = pPane;
    XTP_DOCKINGPANE_ACTION record;
    record.action = xtpPaneActionActivated;
    record.pPane = pPane;
    // The record lives on this stack frame, so the receiver must copy what it wants to keep.
    if (m_pNotifyWnd && m_pNotifyWnd->GetSafeHwnd())
        m_pNotifyWnd->SendMessage(XTPWM_DOCKINGPANE_NOTIFY, XTP_DPN_ACTION, reinterpret_cast<LPARAM>(&record));
}

CXTPDockingPane *CXTPDockingPaneManager::CreatePane(UINT nID, const RECT &rc, XTPDockingPaneDirection direction,
                                                    CXTPDockingPane *pNeighbour) {
    // Fails before InstallDockingPanes and for an id already taken, so an existing pane is never
    // replaced.
    if (!m_window || m_panes.count(static_cast<int>(nID)))
        return nullptr;
    auto *dock = new QDockWidget(m_window);
    // saveState and restoreState match docks by object name, and LoadLayout searches for it in the
    // saved state. Pane 7 is "pane-7"; another scheme would cut panes off from their saved places.
    dock->setObjectName(QStringLiteral("pane-%1").arg(nID));
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    // An empty or reversed rectangle leaves the size to Qt.
    if (w > 0 && h > 0)
        dock->resize(w, h);
    auto pane = std::unique_ptr<CXTPDockingPane>(new CXTPDockingPane(static_cast<int>(nID), dock, this));
    CXTPDockingPane *raw = pane.get();
    // The map owns the pane from here on; raw stays valid as long as the entry does, since moving
    // the unique_ptr does not move the pane.
    m_panes[static_cast<int>(nID)] = std::move(pane);
    // A new pane takes the title-bar state of the others.
    raw->SetOptions(0);
    if (pNeighbour && pNeighbour->m_dock) {
        // The new pane joins the neighbour's dock area whatever direction says; direction then
        // only decides whether the two are split side by side or one above the other. A neighbour
        // in no area falls back to the area for direction.
        const Qt::DockWidgetArea area = m_window->dockWidgetArea(pNeighbour->m_dock);
        m_window->addDockWidget(area == Qt::NoDockWidgetArea ? AreaOf(direction) : area, dock);
        const Qt::Orientation split =
            direction == xtpPaneDockLeft || direction == xtpPaneDockRight ? Qt::Horizontal : Qt::Vertical;
        m_window->splitDockWidget(pNeighbour->m_dock, dock, split);
    } else {
        m_window->addDockWidget(AreaOf(direction), dock);
    }
    // Connected after the placing, so signals emitted by it are not reported. Qt also sends
    // visible = false when a pane goes behind another tab; the isHidden test keeps that from being
    // reported as a close.
    QObject::connect(dock, &QDockWidget::visibilityChanged, m_context.get(), [this, raw](bool visible) {
        if (!visible && raw->m_dock->isHidden())
            Notify(XTP_DPN_CLOSEPANE, raw);
        else if (visible)
            Notify(XTP_DPN_SHOWWINDOW, raw);
    });
    return raw;
}

// Only stores the flag. Panes made later pick it up through SetOptions(0) in CreatePane; existing
// ones need RedrawPanes. The same goes for SetCaptionsHorizontal.
void CXTPDockingPaneManager::SetCaptionsVisible(BOOL bVisible) {
    m_bCaptionsVisible = bVisible ? TRUE : FALSE;
}

void CXTPDockingPaneManager::SetCaptionsHorizontal(BOOL bHorizontal) {
    m_bCaptionsHorizontal = bHorizontal ? TRUE : FALSE;
}

void CXTPDockingPaneManager::SetTheme(int nTheme) {
    m_nTheme = nTheme;
    // Choosing a theme turns the captions back on, so a call that hides them has to come after
    // this one.
    m_bCaptionsVisible = TRUE;
}

// Hands each pane its own options again; SetOptions then reads the manager's current caption
// flags.
void CXTPDockingPaneManager::RedrawPanes() {
    for (const auto &[id, pane] : m_panes)
        pane->SetOptions(pane->m_options);
}

CXTPDockingPane *CXTPDockingPaneManager::FindPane(int nID) const {
    auto it = m_panes.find(nID);
    return it == m_panes.end() ? nullptr : it->second.get();
}

void CXTPDockingPaneManager::ShowPane(int nID) {
    ShowPane(FindPane(nID));
}

void CXTPDockingPaneManager::ShowPane(CXTPDockingPane *pPane) {
    if (pPane)
        pPane->Select();
}

void CXTPDockingPaneManager::ClosePane(int nID) {
    ClosePane(FindPane(nID));
}

// Closing only hides the dock. The pane stays in m_panes with its content, and ShowPane brings it
// back. The notification comes from the visibility signal connected in CreatePane.
void CXTPDockingPaneManager::ClosePane(CXTPDockingPane *pPane) {
    if (pPane)
        pPane->m_dock->hide();
}

// Puts pPane in the same tab group as pNeighbour. A pane cannot be tabbed with itself, so that
// call is ignored.
void CXTPDockingPaneManager::AttachPane(CXTPDockingPane *pPane, CXTPDockingPane *pNeighbour) {
    if (!m_window || !pPane || !pNeighbour || pPane == pNeighbour)
        return;
    m_window->tabifyDockWidget(pNeighbour->m_dock, pPane->m_dock);
}

void CXTPDockingPaneManager::FloatPane(CXTPDockingPane *pPane, const RECT &rc) {
    if (!pPane)
        return;
    // Floated first, because the main window's layout decides the geometry of a docked pane.
    pPane->m_dock->setFloating(true);
    pPane->m_dock->setGeometry(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

// The pointers are borrowed; the manager keeps ownership.
std::vector<CXTPDockingPane *> CXTPDockingPaneManager::GetPanes() const {
    std::vector<CXTPDockingPane *> panes;
    for (const auto &[id, pane] : m_panes)
        panes.push_back(pane.get());
    return panes;
}

void CXTPDockingPaneManager::Notify(WPARAM action, CXTPDockingPane *pane) {
    // LoadLayout puts panes here while it restores, to hide the brief show and hide that Qt
    // causes.
    if (m_quiet.count(pane))
        return;
    if (m_pNotifyWnd && m_pNotifyWnd->GetSafeHwnd())
        m_pNotifyWnd->SendMessage(XTPWM_DOCKINGPANE_NOTIFY, action, reinterpret_cast<LPARAM>(pane));
}

// Returns plain text that can go into a profile or a text file, or an empty string before a window
// is installed. The checksum covers the state bytes, not the header, which LoadLayout compares
// field by field.
std::string CXTPDockingPaneManager::SaveLayout() const {
    if (!m_window)
        return {};
    const QByteArray state = m_window->saveState(kStateVersion);
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    // A fixed byte order for the header; LoadLayout must set the same one.
    out.setByteOrder(QDataStream::LittleEndian);
    out << kLayoutMagic << kLayoutVersion << qChecksum(state) << state;
    return blob.toBase64().toStdString();
}

// The text is checked completely before the window is touched, so a damaged or foreign layout
// returns FALSE and leaves the panes as they are.
BOOL CXTPDockingPaneManager::LoadLayout(std::string_view text) {
    if (!m_window || text.empty())
        return FALSE;
    // Without the abort option Qt would skip bad characters and decode whatever remains.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return FALSE;
    QDataStream in(*decoded);
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 magic = 0;
    quint16 version = 0;
    quint16 checksum = 0;
    QByteArray state;
    in >> magic >> version >> checksum >> state;
    // The stream status catches text that is too short, atEnd catches extra bytes after the state,
    // and the checksum catches changes inside it.
    if (in.status() != QDataStream::Ok || !in.atEnd() || magic != kLayoutMagic || version != kLayoutVersion ||
        state.isEmpty() || qChecksum(state) != checksum)
        return FALSE;
    // Qt shows the docks that a state does not mention; a pane missing from the layout keeps its state,
    // and is not reported shown meanwhile.
    std::vector<std::pair<CXTPDockingPane *, bool>> absent;
    for (const auto &[id, pane] : m_panes) {
        QByteArray name;
        QDataStream out(&name, QIODevice::WriteOnly);
        // Writes the name the way Qt writes a string into its state: byte length first, then the
        // characters. The length keeps "pane-1" (12 bytes) from matching inside "pane-12" (14
        // bytes).
        out << pane->m_dock->objectName();
        if (!state.contains(name))
            absent.emplace_back(pane.get(), pane->m_dock->isHidden());
    }
    // Filled before restoreState, because the signals that must be silenced come during that call.
    for (const auto &[pane, hidden] : absent)
        m_quiet.insert(pane);
    const bool restored = m_window->restoreState(state, kStateVersion);
    for (const auto &[pane, hidden] : absent)
        pane->m_dock->setHidden(hidden);
    // Cleared only after the hidden states are put back, which emits signals too. Left filled, it
    // would silence these panes for good.
    m_quiet.clear();
    return restored ? TRUE : FALSE;
}

namespace {

void ApplyButtonStyle(QToolButton *button, XTPButtonStyle style) {
    switch (style) {
    case xtpButtonCaption:
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        break;
    case xtpButtonIcon:
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        break;
    case xtpButtonIconAndCaption:
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        break;
    default:
        // Other styles, the automatic one among them, follow the desktop's setting.
        button->setToolButtonStyle(Qt::ToolButtonFollowStyle);
        break;
    }
}

} // namespace

// --- Tool bars and task panels --------------------------------------------------------------------------

BOOL CXTPToolBar::Create(CFrameWnd *pFrame, UINT nBarID, LPCWSTR title) {
    auto *window = pFrame ? qobject_cast<QMainWindow *>(pFrame->GetWidget()) : nullptr;
    // A bar object makes one tool bar; a second call fails.
    if (!window || m_bar)
        return FALSE;
    m_pFrame = pFrame;
    m_bar = window->addToolBar(QString::fromStdU16String(title ? title : u""));
    // The "bar-" prefix is how SaveCommandBars recognises its bars, and the full name is the bar's
    // key in the profile, so it has to stay the same between runs.
    m_bar->setObjectName(QStringLiteral("bar-%1").arg(nBarID));
    return TRUE;
}

// Adds a control whose kind the frame may decide. The action returned is the one that carries the
// command's id, text and state; the bar shows it through a second action, place, which has to be
// kept in step.
QAction *CXTPToolBar::AddButton(UINT nID, LPCWSTR text) {
    if (!m_bar)
        return nullptr;
    if (nID == 0) {
        // Separators count in GetControl's index but have no entry in m_actions or m_kinds, so
        // lookups by id do not find them.
        m_controls.push_back(m_bar->addSeparator());
        return m_controls.back();
    }
    XTP_COMMANDBARS_CREATECONTROL kind;
    kind.nID = nID;
    // An unanswered message drops whatever may have been written to kind and starts again from the
    // defaults with just the id.
    if (!m_pFrame->SendMessage(XTPWM_COMMANDBARS_CREATECONTROL, 0, reinterpret_cast<LPARAM>(&kind)))
        kind = XTP_COMMANDBARS_CREATECONTROL{nID};
    auto *action = new QAction(QString::fromStdU16String(text ? text : u""), m_bar);
    cvgui::SetCommandId(action, nID);
    if (kind.controlType == xtpControlCustom) {
        QWidget *custom = kind.pCustomWnd ? kind.pCustomWnd->GetWidget() : nullptr;
        if (!custom)
            return nullptr;
        // The window sits in a frame that keeps the borders; the action carries the command's state to it.
        auto *frame = new QWidget(m_bar);
        frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto *layout = new QHBoxLayout(frame);
        const RECT &b = kind.customBorders;
        layout->setContentsMargins(b.left, b.top, b.right, b.bottom);
        layout->addWidget(custom);
        // A widget in a tool bar is shown and hidden through the action that addWidget returns,
        // not through the widget itself. The lambda below therefore passes visibility to place and
        // the enabled state to the frame. No WM_COMMAND is connected in this branch.
        QAction *place = m_bar->addWidget(frame);
        QObject::connect(action, &QAction::changed, place, [action, place, frame] {
            place->setVisible(action->isVisible());
            frame->setEnabled(action->isEnabled());
        });
        m_actions[nID] = action;
        m_kinds[nID] = kind;
        m_controls.push_back(action);
        return action;
    }
    QObject::connect(action, &QAction::triggered, m_bar, [frame = m_pFrame, nID] {
        frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(nID), 0), 0);
    });
    // The button is made by hand instead of by the bar, so that its style and popup mode can be
    // set for this command alone.
    auto *button = new QToolButton(m_bar);
    button->setDefaultAction(action);
    ApplyButtonStyle(button, kind.buttonStyle);
    if (kind.controlType == xtpControlSplitButtonPopup)
        button->setPopupMode(QToolButton::MenuButtonPopup);
    QAction *place = m_bar->addWidget(button);
    // A button made from an action does not follow the action's visibility by itself.
    QObject::connect(action, &QAction::changed, place, [action, place] { place->setVisible(action->isVisible()); });
    // Both maps are filled together, so an id found in one is also in the other.
    m_actions[nID] = action;
    m_kinds[nID] = kind;
    m_controls.push_back(action);
    return action;
}

BOOL CXTPToolBar::SetDropDownMenu(UINT nID, CMenu *pMenu) {
    auto it = m_kinds.find(nID);
    // Only a split button that AddButton made for this id takes a menu; kinds without an arrow
    // part are refused.
    if (it == m_kinds.end() || it->second.controlType != xtpControlSplitButtonPopup || !pMenu || !pMenu->GetQMenu())
        return FALSE;
    QMenu *menu = pMenu->GetQMenu();
    QToolButton *button = ButtonOf(nID);
    if (!button)
        return FALSE;
    button->setMenu(menu);
    // The menu's commands are the frame's, as the button's own; setting the same menu again does not
    // send them twice.
    QObject::disconnect(menu, &QMenu::triggered, button, nullptr);
    QObject::connect(menu, &QMenu::triggered, button, [frame = m_pFrame](QAction *chosen) {
        // Items without a command id send nothing.
        if (const std::optional<UINT> id = cvgui::CommandIdOf(chosen))
            frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(*id), 0), 0);
    });
    // As it opens, the menu's items take the state their commands' update handlers give.
    QObject::disconnect(menu, &QMenu::aboutToShow, button, nullptr);
    // Runs each time the menu opens, so the states are current even if commands changed since the
    // last time.
    QObject::connect(menu, &QMenu::aboutToShow, button,
                     [frame = m_pFrame, menu] { cvgui::UpdateCommandActions(menu->actions(), frame, FALSE); });
    return TRUE;
}

// An id never added gives xtpControlError, whereas GetButtonStyle answers xtpButtonAutomatic and
// so cannot tell an unknown id from an automatic button.
XTPControlType CXTPToolBar::GetControlType(UINT nID) const {
    auto it = m_kinds.find(nID);
    return it == m_kinds.end() ? xtpControlError : it->second.controlType;
}

XTPButtonStyle CXTPToolBar::GetButtonStyle(UINT nID) const {
    auto it = m_kinds.find(nID);
    return it == m_kinds.end() ? xtpButtonAutomatic : it->second.buttonStyle;
}

QAction *CXTPToolBar::FindButton(UINT nID) const {
    auto it = m_actions.find(nID);
    return it == m_actions.end() ? nullptr : it->second;
}

// Finds the button by its default action. A custom control has none set here, so it gives null,
// and SetButtonStyle and SetDropDownMenu then return FALSE.
QToolButton *CXTPToolBar::ButtonOf(UINT nID) const {
    auto it = m_actions.find(nID);
    if (it == m_actions.end())
        return nullptr;
    for (QToolButton *button : m_bar->findChildren<QToolButton *>())
        if (button->defaultAction() == it->second)
            return button;
    return nullptr;
}

BOOL CXTPToolBar::SetButtonStyle(UINT nID, XTPButtonStyle style) {
    QToolButton *button = ButtonOf(nID);
    if (!button)
        return FALSE;
    ApplyButtonStyle(button, style);
    // Recorded as well as applied, so that GetButtonStyle agrees with what is shown.
    m_kinds[nID].buttonStyle = style;
    return TRUE;
}

// Counts in the order of the AddButton calls, separators included; an index out of range gives
// null.
QAction *CXTPToolBar::GetControl(int nIndex) const {
    return nIndex >= 0 && nIndex < GetControlCount() ? m_controls[static_cast<std::size_t>(nIndex)] : nullptr;
}

void CXTPToolBar::UpdateButtons(BOOL bDisableIfNoHndler) {
    for (const auto &[id, action] : m_actions)
        cvgui::UpdateCommandAction(action, id, m_pFrame, bDisableIfNoHndler);
}

namespace {

void UpdateMenuItems(CFrameWnd *frame, QMenu *menu) {
    cvgui::UpdateCommandActions(menu->actions(), frame, TRUE);
}

} // namespace

BOOL CXTPMenuBar::Create(CFrameWnd *pFrame, CMenu *pMenu) {
    auto *window = pFrame ? qobject_cast<QMainWindow *>(pFrame->GetWidget()) : nullptr;
    // The bar is built once, and the menu must already have its Qt counterpart.
    if (!window || m_bar || !pMenu || !pMenu->GetQMenu())
        return FALSE;
    m_pFrame = pFrame;
    m_bar = new QMenuBar(window);
    // The connections end with the frame object, which may go before its widgets.
    QObject *context = pFrame->GetLifetimeContext();
    for (QAction *item : pMenu->GetQMenu()->actions()) {
        QMenu *popup = item->menu();
        // Top-level items without a popup do not appear in the bar.
        if (!popup)
            continue;
        // The popup is shared with pMenu, not copied or taken over, so it has to live as long as
        // the bar shows it.
        m_bar->addMenu(popup);
        QObject::connect(popup, &QMenu::aboutToShow, context,
                         [frame = pFrame, popup] { UpdateMenuItems(frame, popup); });
        QObject::connect(popup, &QMenu::triggered, context, [frame = pFrame](QAction *chosen) {
            if (const std::optional<UINT> id = cvgui::CommandIdOf(chosen))
                frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(*id), 0), 0);
        });
    }
    // The window takes ownership of the bar and deletes any menu bar set before.
    window->setMenuBar(m_bar);
    return TRUE;
}

// Gives the items the same update as opening the menu does, without opening it.
void CXTPMenuBar::UpdateMenu(QMenu *menu) const {
    if (menu && m_pFrame)
        UpdateMenuItems(m_pFrame, menu);
}

// --- Task panel ----------------------------------------------------------------------------------------

namespace {

// The colour the fraction t of the way from a to b.
QColor Blend(const QColor &a, const QColor &b, double t) {
    // Each channel is mixed alone and the fraction cut off. From 255 to 55 with t = 0.25: 255 -
    // 200 * 0.25 = 205. A t between 0 and 1 keeps the result within the two colours.
    return QColor(static_cast<int>(a.red() + (b.red() - a.red()) * t),
                  static_cast<int>(a.green() + (b.green() - a.green()) * t),
                  static_cast<int>(a.blue() + (b.blue() - a.blue()) * t));
}

// Whether the hosted window shows a tree, which grows with the height it is given.
bool HoldsTree(const QWidget *widget) {
    return widget && widget->findChild<QTreeView *>() != nullptr;
}

} // namespace

// Takes the colours from the application's current palette, so it has to run again after a palette
// change. It touches no widgets: a group's body shows the new colours after
// CXTPTaskPanel::Reposition.
void CXTPTaskPanelPaintManager::RefreshMetrics() {
    const QPalette palette = QApplication::palette();
    const QColor base = palette.color(QPalette::Base);
    const QColor highlight = palette.color(QPalette::Highlight);
    m_groupNormal.clrHead.SetStandardValue(cvgui::ToColorRef(palette.color(QPalette::Button)));
    m_groupNormal.clrClient.SetStandardValue(cvgui::ToColorRef(base));
    m_groupSpecial.clrHead.SetStandardValue(cvgui::ToColorRef(highlight));
    m_groupSpecial.clrClient.SetStandardValue(cvgui::ToColorRef(Blend(base, highlight, 0.25)));
}

CXTPTaskPanel *CXTPTaskPanelGroupItem::GetTaskPanel() const {
    return m_pGroup ? m_pGroup->GetTaskPanel() : nullptr;
}

void CXTPTaskPanelGroupItem::SetSize(SIZE size) {
    // An item whose handle leads to no widget is left alone.
    CWnd *wnd = CWnd::FromHandle(m_hWndControl);
    QWidget *widget = wnd ? wnd->GetWidget() : nullptr;
    if (!widget)
        return;
    m_nHeight = size.cy > 0 ? size.cy : 0;
    // A positive height is exact for ordinary content: 120 means 120. With a tree inside it is
    // only a minimum, and the panel may give more. The width in size is not used.
    if (size.cy > 0 && !HoldsTree(widget)) {
        widget->setFixedHeight(size.cy);
        return;
    }
    // A tree shows more rows in more height: its height is a least one.
    widget->setMinimumHeight(m_nHeight);
    // Also lifts a fixed height set by an earlier call, so a size of 0 lets the widget choose its
    // height again.
    widget->setMaximumHeight(QWIDGETSIZE_MAX);
    if (CXTPTaskPanel *panel = GetTaskPanel())
        panel->SpreadFreeHeight();
}

// The width is the widget's current one. The height is the one given to SetSize if there was one,
// otherwise the current one; without a widget both are 0.
SIZE CXTPTaskPanelGroupItem::GetSize() const {
    CWnd *wnd = CWnd::FromHandle(m_hWndControl);
    QWidget *widget = wnd ? wnd->GetWidget() : nullptr;
    // A closed group's item keeps the height it was given, which its hidden window may not show yet.
    return widget ? SIZE{widget->width(), m_nHeight > 0 ? m_nHeight : widget->height()} : SIZE{0, 0};
}

void CXTPTaskPanelGroup::SetSpecialGroup(BOOL bSpecial) {
    m_bSpecial = bSpecial ? TRUE : FALSE;
    if (m_pPanel)
        m_pPanel->Reposition();
}

// Used both by callers and by the caption's click. setChecked does not emit clicked, so setting
// the header here does not call back into this method.
void CXTPTaskPanelGroup::SetExpanded(BOOL bExpanded) {
    const bool open = bExpanded != FALSE;
    // A caption click has already flipped the button's check before this runs, so the state is kept apart.
    const bool changed = m_bOpen != open;
    m_bOpen = open;
    if (m_header)
        m_header->setChecked(open);
    if (m_page)
        m_page->setVisible(open);
    if (m_header)
        m_header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    // Done before the owner is told, so its handler sees the free height already shared out anew.
    if (m_pPanel)
        m_pPanel->SpreadFreeHeight();
    // Setting the state a group already has refreshes the widgets but sends no notification.
    if (!changed || !m_pPanel)
        return;
    if (CWnd *owner = m_pPanel->GetOwner(); owner && owner->GetSafeHwnd())
        owner->SendMessage(XTPWM_TASKPANEL_NOTIFY, XTP_TPN_GROUPEXPANDED, reinterpret_cast<LPARAM>(this));
}

BOOL CXTPTaskPanelGroup::IsExpanded() const {
    return m_header && m_header->isChecked() ? TRUE : FALSE;
}

void CXTPTaskPanelGroup::SetCaption(LPCWSTR caption) {
    if (m_header)
        m_header->setText(QString::fromStdU16String(caption ? caption : u""));
}

std::u16string CXTPTaskPanelGroup::GetCaption() const {
    return m_header ? m_header->text().toStdU16String() : std::u16string();
}

// The group keeps ownership; the pointer is good until RemoveAllItems or the end of the group.
CXTPTaskPanelGroupItem *CXTPTaskPanelGroup::GetAt(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetItemCount())
        return nullptr;
    return m_items[static_cast<std::size_t>(nIndex)].get();
}

// Returns the first match. Items from AddControlItem are made with id 0, so they cannot be told
// apart this way.
CXTPTaskPanelGroupItem *CXTPTaskPanelGroup::FindItem(UINT nID) const {
    for (const auto &item : m_items) {
        if (item->GetID() == nID)
            return item.get();
    }
    return nullptr;
}

CXTPTaskPanelGroupItem *CXTPTaskPanelGroup::AddControlItem(HWND hWnd) {
    CWnd *wnd = CWnd::FromHandle(hWnd);
    QWidget *widget = wnd ? wnd->GetWidget() : nullptr;
    if (!widget || !m_page)
        return nullptr;
    // A dialog made as a child of the panel would be a window of its own; in a group it is part of the body.
    widget->setParent(m_page, Qt::Widget);
    // The cast relies on AddGroup, which gives each page a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(m_page->layout());
    layout->addWidget(widget);
    // Changing the parent hides a widget in Qt, so it has to be shown again.
    widget->show();
    auto item = std::make_unique<CXTPTaskPanelGroupItem>(this, 0);
    // Only the handle is kept; the window object still belongs to the caller.
    item->m_hWndControl = hWnd;
    m_items.push_back(std::move(item));
    if (HoldsTree(widget)) {
        // Removes limits the window may have brought along, which would stop the tree from taking
        // free height.
        widget->setMinimumHeight(0);
        widget->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    if (m_pPanel)
        m_pPanel->SpreadFreeHeight();
    return m_items.back().get();
}

CXTPTaskPanelGroupItem *CXTPTaskPanelGroup::AddLinkItem(UINT nID, LPCWSTR caption, CWnd *pNotifyWnd) {
    if (!m_page)
        return nullptr;
    auto *action = new QAction(QString::fromStdU16String(caption ? caption : u""), m_page);
    cvgui::SetCommandId(action, nID);
    auto *button = new QToolButton(m_page);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    static_cast<QVBoxLayout *>(m_page->layout())->addWidget(button);
    // The page is the receiver, so the connection ends with it. pNotifyWnd is captured as it is
    // and must outlive the page; with null a click does nothing.
    QObject::connect(action, &QAction::triggered, m_page, [pNotifyWnd, nID] {
        if (pNotifyWnd)
            pNotifyWnd->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(nID), 0), 0);
    });
    auto item = std::make_unique<CXTPTaskPanelGroupItem>(this, nID);
    item->m_pAction = action;
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

void CXTPTaskPanelGroup::RemoveAllItems() {
    for (const auto &item : m_items) {
        // Hosted windows are hidden and taken out of the layout but not destroyed, so their owners
        // can use them again. They remain children of the page until given another parent.
        if (CWnd *wnd = CWnd::FromHandle(item->GetControlHandle()); wnd && wnd->GetWidget()) {
            wnd->GetWidget()->hide();
            if (m_page && m_page->layout())
                m_page->layout()->removeWidget(wnd->GetWidget());
        }
    }
    // After the loop, which needs the items' handles. Item pointers handed out before are invalid
    // from here on.
    m_items.clear();
    if (m_pPanel)
        m_pPanel->SpreadFreeHeight();
}

CXTPTaskPanel::CXTPTaskPanel() = default;
CXTPTaskPanel::~CXTPTaskPanel() = default;

BOOL CXTPTaskPanel::Create(QWidget *parent) {
    if (m_area)
        return FALSE;
    m_area = new QScrollArea(parent);
    // The content follows the area's width and, if there is room, its height; that spare height is
    // what SpreadFreeHeight shares out.
    m_area->setWidgetResizable(true);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // This stretch stays the last entry of the layout: AddGroup inserts in front of it and
    // SpreadFreeHeight addresses it by position.
    layout->addStretch();
    m_area->setWidget(m_content);
    m_area->show();
    return TRUE;
}

// Uses the number of groups so far as the id: the first gets 0, the second 1. Returns the new
// group's index, or -1 before Create.
int CXTPTaskPanel::AddGroup(LPCWSTR caption) {
    const CXTPTaskPanelGroup *group = AddGroup(static_cast<UINT>(m_groups.size()), caption);
    return group ? GetGroupCount() - 1 : -1;
}

CXTPTaskPanelGroup *CXTPTaskPanel::AddGroup(UINT nID, LPCWSTR caption) {
    if (!m_content)
        return nullptr;
    auto *header = new QToolButton(m_content);
    header->setCheckable(true);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setAutoRaise(false);
    auto *page = new QWidget(m_content);
    auto *body = new QVBoxLayout(page);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // Without this the page would not paint its background, and the colour set by Reposition would
    // not show.
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    auto *layout = static_cast<QVBoxLayout *>(m_content->layout());
    // Groups stack above the closing stretch.
    layout->insertWidget(layout->count() - 1, header);
    // count() has grown by the header just inserted, so the page lands right below it. With one
    // group present the header goes to 2, the page to 3 and the stretch moves to 4.
    layout->insertWidget(layout->count() - 1, page);
    m_groups.push_back(std::make_unique<CXTPTaskPanelGroup>(this, nID, page, header));
    CXTPTaskPanelGroup *group = m_groups.back().get();
    group->SetCaption(caption);
    group->SetExpanded(TRUE);
    // By the time clicked arrives the button has already flipped, so open is the new state and
    // SetExpanded only has to follow it.
    QObject::connect(header, &QToolButton::clicked, page, [group](bool open) { group->SetExpanded(open); });
    Reposition();
    return group;
}

// With equal ids the group added first is found. The index from AddGroup(caption) and the id are
// different things once groups with ids of their own are added.
CXTPTaskPanelGroup *CXTPTaskPanel::FindGroup(int nID) const {
    for (const auto &group : m_groups) {
        if (static_cast<int>(group->GetID()) == nID)
            return group.get();
    }
    return nullptr;
}

QAction *CXTPTaskPanel::AddItem(int group, UINT nID, LPCWSTR caption, CWnd *pNotifyWnd) {
    if (group < 0 || group >= GetGroupCount())
        return nullptr;
    CXTPTaskPanelGroupItem *item = m_groups[static_cast<std::size_t>(group)]->AddLinkItem(nID, caption, pNotifyWnd);
    return item ? item->GetAction() : nullptr;
}

// Gives spare height to open groups that hold a tree, in equal stretch, and to the closing stretch
// only when there is none. With three groups and an open tree in the second, the factors are 0, 1,
// 0 and 0 for the end. Has to run whenever items or open states change.
void CXTPTaskPanel::SpreadFreeHeight() {
    if (!m_content)
        return;
    auto *layout = static_cast<QVBoxLayout *>(m_content->layout());
    bool anyGrows = false;
    for (const auto &group : m_groups) {
        bool grows = false;
        // The condition tests IsExpanded first, so a closed group never counts as growing and its
        // tree holds back no space.
        for (int i = 0; group->IsExpanded() && i < group->GetItemCount(); ++i) {
            const CWnd *wnd = CWnd::FromHandle(group->GetAt(i)->GetControlHandle());
            grows = grows || (wnd && HoldsTree(wnd->GetWidget()));
        }
        layout->setStretchFactor(group->GetBodyWidget(), grows ? 1 : 0);
        anyGrows = anyGrows || grows;
    }
    // The closing stretch, last in the layout, keeps the groups at the top when none grows.
    layout->setStretch(layout->count() - 1, anyGrows ? 0 : 1);
}

void CXTPTaskPanel::Reposition() {
    for (const auto &group : m_groups) {
        QWidget *page = group->GetBodyWidget();
        QPalette palette = page->palette();
        // The page paints its background with the Window role, as set in AddGroup, so that is the
        // entry to change. The rest of its palette is kept.
        palette.setColor(QPalette::Window,
                         cvgui::ToQColor(m_paintManager.GetGroupColors(group->IsSpecialGroup())->clrClient));
        page->setPalette(palette);
    }
}

// --- Command bar profiles -------------------------------------------------------------------------------

namespace {

// The profile entry of one bar: "<shown> <area> <position>", position counting the bars of one area
// from the left or top.
std::u16string BarEntry(bool shown, Qt::ToolBarArea area, int position) {
    // A shown bar that comes first in the top area gives "1 4 0", 4 being Qt::TopToolBarArea.
    // LoadCommandBars splits at the same blanks.
    return QStringLiteral("%1 %2 %3").arg(shown ? 1 : 0).arg(static_cast<int>(area)).arg(position).toStdU16String();
}

} // namespace

void CXTPCommandBars::SaveCommandBars(LPCWSTR lpszProfileName) const {
    auto *window = m_pFrame ? qobject_cast<QMainWindow *>(m_pFrame->GetWidget()) : nullptr;
    if (!window || !lpszProfileName)
        return;
    const std::u16string section = std::u16string(lpszProfileName) + u"-Bars";
    std::vector<QToolBar *> bars;
    for (QToolBar *bar : window->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly)) {
        // Tool bars not named by CXTPToolBar::Create are left out.
        if (bar->objectName().startsWith(QLatin1String("bar-")))
            bars.push_back(bar);
    }
    // Order within an area follows the bars' places on screen.
    std::sort(bars.begin(), bars.end(),
              [](QToolBar *a, QToolBar *b) { return a->pos().x() + a->pos().y() < b->pos().x() + b->pos().y(); });
    std::map<int, int> counts;
    // Also the sign that a profile exists: LoadCommandBars gives up when it is missing.
    cvplat::WriteProfileInt(section, u"Count", static_cast<int>(bars.size()));
    for (QToolBar *bar : bars) {
        const Qt::ToolBarArea area = window->toolBarArea(bar);
        const std::u16string entry = bar->objectName().toStdU16String();
        // Each area counts from 0 by itself: two bars at the top and one at the left give 0, 1 and
        // 0. isHidden, unlike a test for visibility, still counts a bar as shown while its window
        // is not on screen.
        const std::u16string value = BarEntry(!bar->isHidden(), area, counts[area]++);
        cvplat::WriteProfileString(section, entry, value.c_str());
    }
}

// Returns TRUE once a saved profile is found, even if some bars have no usable entry; those stay
// where they are.
BOOL CXTPCommandBars::LoadCommandBars(LPCWSTR lpszProfileName) {
    auto *window = m_pFrame ? qobject_cast<QMainWindow *>(m_pFrame->GetWidget()) : nullptr;
    if (!window || !lpszProfileName)
        return FALSE;
    const std::u16string section = std::u16string(lpszProfileName) + u"-Bars";
    // -1 is the default for a missing value, and the cast is needed because the result is compared
    // as unsigned.
    if (cvplat::GetProfileInt(section, u"Count", -1) == static_cast<UINT>(-1))
        return FALSE;
    // One bar's parsed entry, kept until all entries are read so that they can be sorted before a
    // bar moves.
    struct Place {
        QToolBar *bar;
        bool shown;
        Qt::ToolBarArea area;
        int position;
    };
    std::vector<Place> places;
    for (QToolBar *bar : window->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly)) {
        const std::u16string value = cvplat::GetProfileString(section, bar->objectName().toStdU16String());
        const QStringList parts = QString::fromStdU16String(value).split(QLatin1Char(' '));
        bool ok[3] = {false, false, false};
        // A bar without an entry gives an empty string, which splits into one part and is skipped
        // here.
        if (parts.size() != 3)
            continue;
        const int shown = parts[0].toInt(&ok[0]);
        const int area = parts[1].toInt(&ok[1]);
        const int position = parts[2].toInt(&ok[2]);
        // Checked before the number is cast to the enum. An entry saved for a bar in no area has 0
        // here and is skipped too.
        const bool known = area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea || area == Qt::TopToolBarArea ||
                           area == Qt::BottomToolBarArea;
        if (!ok[0] || !ok[1] || !ok[2] || !known)
            continue;
        places.push_back(Place{bar, shown != 0, static_cast<Qt::ToolBarArea>(area), position});
    }
    // Position only has meaning within one area, so the area is compared first.
    std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        return a.area != b.area ? a.area < b.area : a.position < b.position;
    });
    for (const Place &p : places) {
        // Adding a bar the window already has moves it to the end of the given area. Going through
        // the places in ascending position therefore rebuilds the saved order.
        window->addToolBar(p.area, p.bar);
        p.bar->setVisible(p.shown);
    }
    return TRUE;
}
