// Docking panes and command bars of the main frame over QMainWindow docks and tool bars.
#pragma once

#include "cvplatformgui/wnd.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QMainWindow;
class QDockWidget;
class QToolBar;
class QAction;
class QScrollArea;
class QToolButton;
class QMenu;
class QMenuBar;

enum XTPDockingPaneDirection {
    xtpPaneDockLeft = 0,
    xtpPaneDockRight = 1,
    xtpPaneDockTop = 2,
    xtpPaneDockBottom = 3,
};

// The notification a pane manager sends its frame (wParam the action, lParam the pane).
constexpr UINT XTPWM_DOCKINGPANE_NOTIFY = 0x2AAD;
constexpr WPARAM XTP_DPN_SHOWWINDOW = 1;
constexpr WPARAM XTP_DPN_CLOSEPANE = 3;
// A pane action (lParam the action record below).
constexpr WPARAM XTP_DPN_ACTION = 4;

enum XTPDockingPaneAction : DWORD {
    // The pane slides out of its auto-hide side; Qt's docks have no such side, so it never comes.
    xtpPaneActionExpanded = 12,
    // The focus entered the pane.
    xtpPaneActionActivated = 14,
};

// The record of XTP_DPN_ACTION: the action, a cancel flag, the pane.
struct XTP_DOCKINGPANE_ACTION {
    DWORD action = 0;
    BOOL bCancel = FALSE;
    class CXTPDockingPane *pPane = nullptr;
};

// Pane option bits. Qt's docks cannot hide themselves at a side of the frame, so
// xtpPaneNoHideable has nothing to refuse and is only kept.
enum XTPDockingPaneOptions : DWORD {
    xtpPaneNoCloseable = 0x01,
    xtpPaneNoHideable = 0x02,
    xtpPaneNoFloatable = 0x04,
    xtpPaneNoCaption = 0x08,
    xtpPaneNoFloatableByTabDoubleClick = 0x20,
    xtpPaneNoFloatableByCaptionDoubleClick = 0x40,
    xtpPaneNoDockable = 0x80,
};

class CXTPDockingPaneManager;

class CXTPDockingPane {
public:
    int GetID() const { return m_nID; }
    QDockWidget *GetDockWidget() const { return m_dock; }
    // Makes the window's widget the pane's content; the widget survives layout loads.
    void Attach(CWnd *pWnd);
    void AttachWidget(QWidget *widget);
    QWidget *GetChild() const;
    void SetTitle(LPCWSTR lpszTitle);
    std::u16string GetTitle() const;
    BOOL IsClosed() const;
    BOOL IsHidden() const { return IsClosed(); }
    void Select();
    // What the user may do with the pane: 0 everything; 4 no floating; 7 also no closing; 0xEF also no
    // caption and no docking elsewhere. The title bar follows the manager's title-bar state as well.
    void SetOptions(DWORD dwOptions);
    DWORD GetOptions() const { return m_options; }
    // The smallest and largest size the user can give the pane by dragging its edges (0 for no limit).
    void SetMinTrackSize(SIZE size);
    void SetMaxTrackSize(SIZE size);

private:
    friend class CXTPDockingPaneManager;
    CXTPDockingPane(int id, QDockWidget *dock, const CXTPDockingPaneManager *manager)
        : m_nID(id), m_dock(dock), m_pManager(manager) {}
    int m_nID;
    QDockWidget *m_dock;
    const CXTPDockingPaneManager *m_pManager;
    DWORD m_options = 0;
};

class CXTPDockingPaneManager {
public:
    CXTPDockingPaneManager() = default;
    virtual ~CXTPDockingPaneManager();
    CXTPDockingPaneManager(const CXTPDockingPaneManager &) = delete;
    CXTPDockingPaneManager &operator=(const CXTPDockingPaneManager &) = delete;

    // The frame whose docks the panes are; notifications go to its window.
    BOOL InstallDockingPanes(CFrameWnd *pFrame);
    BOOL InstallDockingPanes(QMainWindow *window, CWnd *pNotifyWnd = nullptr);

    // A pane docked on a side of the frame, or beside/tabbed with pNeighbour. The dock is named
    // "pane-<id>", which is how saved layouts find it again.
    CXTPDockingPane *CreatePane(UINT nID, const RECT &rc, XTPDockingPaneDirection direction,
                                CXTPDockingPane *pNeighbour = nullptr);
    CXTPDockingPane *FindPane(int nID) const;
    void ShowPane(int nID);
    void ShowPane(CXTPDockingPane *pPane);
    void ClosePane(int nID);
    void ClosePane(CXTPDockingPane *pPane);
    // Puts pPane into pNeighbour's tab group.
    void AttachPane(CXTPDockingPane *pPane, CXTPDockingPane *pNeighbour);
    // Takes the pane out of the frame's docks into a window of its own at the rectangle (frame
    // coordinates of the screen).
    void FloatPane(CXTPDockingPane *pPane, const RECT &rc);
    std::vector<CXTPDockingPane *> GetPanes() const;
    // The pane holding the keyboard focus, else the one that held it last; null when none has yet.
    CXTPDockingPane *GetActivePane() const { return m_pActivePane; }
    // Called when the focus enters a pane other than the active one. The base makes the pane the active
    // one and sends XTP_DPN_ACTION with xtpPaneActionActivated; a derived manager adds its own handling
    // and runs the base.
    virtual void OnActivatePane(BOOL bActive, CXTPDockingPane *pPane);

    // The layout as text (versioned and checksummed, base64), as stored in the layout files' "Layout"
    // section.
    std::string SaveLayout() const;
    // FALSE, with nothing changed, for a blob that is not a whole layout of this version. Panes missing
    // from the frame are not made; create them before loading.
    BOOL LoadLayout(std::string_view blob);

    QMainWindow *GetMainWindow() const { return m_window; }

    // The title bars of all panes: drawn or not, running horizontally or vertically. Pane options keep
    // them as they are; a pane with xtpPaneNoCaption has none whatever this says.
    void SetCaptionsVisible(BOOL bVisible);
    BOOL GetCaptionsVisible() const { return m_bCaptionsVisible; }
    void SetCaptionsHorizontal(BOOL bHorizontal);
    BOOL GetCaptionsHorizontal() const { return m_bCaptionsHorizontal; }
    // The theme number the panes are drawn with. A new theme draws the title bars again, as a fresh
    // paint manager would: callers that keep them hidden set that back.
    void SetTheme(int nTheme);
    int GetCurrentTheme() const { return m_nTheme; }
    // Draws every pane again with its options and the title-bar state.
    void RedrawPanes();

private:
    void Notify(WPARAM action, CXTPDockingPane *pane);
    void OnFocusChanged(QWidget *now);

    QMainWindow *m_window = nullptr;
    CXTPDockingPane *m_pActivePane = nullptr;
    CWnd *m_pNotifyWnd = nullptr;
    // Context of the docks' signal connections: they end with the manager, not with the window.
    std::unique_ptr<QObject> m_context;
    std::map<int, std::unique_ptr<CXTPDockingPane>> m_panes;
    // Panes whose visibility changes are not reported (while a layout that lacks them loads).
    std::set<CXTPDockingPane *> m_quiet;
    BOOL m_bCaptionsVisible = TRUE;
    BOOL m_bCaptionsHorizontal = TRUE;
    int m_nTheme = 0;
};

// The frame is asked how to make each tool bar control (wParam 0, lParam the record); a non-zero answer
// means it set the record's type and style.
constexpr UINT XTPWM_COMMANDBARS_CREATECONTROL = 0x285E;

enum XTPControlType {
    xtpControlError = 0,
    xtpControlButton = 1,
    xtpControlPopup = 2,
    xtpControlButtonPopup = 3,
    // A button with a drop-down menu beside it.
    xtpControlSplitButtonPopup = 4,
    // A window of the asker's (a slider, a combo box) in the button's place.
    xtpControlCustom = 9,
};

enum XTPButtonStyle {
    xtpButtonAutomatic = 0,
    xtpButtonCaption = 1,
    xtpButtonIcon = 2,
    xtpButtonIconAndCaption = 3,
};

struct XTP_COMMANDBARS_CREATECONTROL {
    UINT nID = 0;
    XTPControlType controlType = xtpControlButton;
    XTPButtonStyle buttonStyle = xtpButtonAutomatic;
    // xtpControlCustom: the window the bar shows, which stays the asker's, and the space kept around it.
    CWnd *pCustomWnd = nullptr;
    RECT customBorders{0, 0, 0, 0};
};

class CMenu;

// A tool bar whose buttons are the frame's commands: a click sends WM_COMMAND with the id, and the
// frame's ON_UPDATE_COMMAND_UI handlers set the buttons' state. Each button is made as the frame's
// answer to XTPWM_COMMANDBARS_CREATECONTROL asks.
class CXTPToolBar {
public:
    BOOL Create(CFrameWnd *pFrame, UINT nBarID, LPCWSTR title = nullptr);
    // nID 0 is a separator.
    // A hidden action hides its button.
    QAction *AddButton(UINT nID, LPCWSTR text);
    QAction *FindButton(UINT nID) const;
    // The buttons by control index, in the order they were added (separators included).
    int GetControlCount() const { return static_cast<int>(m_controls.size()); }
    QAction *GetControl(int nIndex) const;
    // The drop-down menu of a split button; its commands go to the frame. The menu stays the caller's.
    BOOL SetDropDownMenu(UINT nID, CMenu *pMenu);
    XTPControlType GetControlType(UINT nID) const;
    XTPButtonStyle GetButtonStyle(UINT nID) const;
    BOOL SetButtonStyle(UINT nID, XTPButtonStyle style);
    // Runs the frame's command-UI handlers over the buttons.
    void UpdateButtons(BOOL bDisableIfNoHndler = TRUE);
    QToolBar *GetToolBar() const { return m_bar; }

private:
    QToolButton *ButtonOf(UINT nID) const;

    CFrameWnd *m_pFrame = nullptr;
    QToolBar *m_bar = nullptr;
    std::map<UINT, QAction *> m_actions;
    std::map<UINT, XTP_COMMANDBARS_CREATECONTROL> m_kinds;
    std::vector<QAction *> m_controls;
};

// The frame's menu bar, made of the pop-ups of a menu: a chosen item sends WM_COMMAND with its id to
// the frame, and when a pop-up opens the frame's ON_UPDATE_COMMAND_UI handlers set its items' state.
// The menu and its pop-ups stay the caller's and must live as long as the bar.
class CXTPMenuBar {
public:
    BOOL Create(CFrameWnd *pFrame, CMenu *pMenu);
    QMenuBar *GetMenuBar() const { return m_bar; }
    // Runs the frame's command-UI handlers over the items of one pop-up.
    void UpdateMenu(QMenu *menu) const;

private:
    CFrameWnd *m_pFrame = nullptr;
    QMenuBar *m_bar = nullptr;
};

// The frame's tool bars as a whole: which are shown, on which side and in which order, saved and loaded
// under a profile name (one per work mode) in the application profile. The bars are found by their
// object names ("bar-<id>"), so a profile only places bars that exist.
class CXTPCommandBars {
public:
    explicit CXTPCommandBars(CFrameWnd *pFrame) : m_pFrame(pFrame) {}
    void SaveCommandBars(LPCWSTR lpszProfileName) const;
    // FALSE, with nothing changed, when the profile holds no saved bars.
    BOOL LoadCommandBars(LPCWSTR lpszProfileName);
    // The theme number the bars are drawn with; -1 until one is set.
    void SetTheme(int nTheme) { m_nTheme = nTheme; }
    int GetTheme() const { return m_nTheme; }

private:
    CFrameWnd *m_pFrame;
    int m_nTheme = -1;
};

// --- Task panel ----------------------------------------------------------------------------------------

typedef DWORD COLORREF;
class CXTPTaskPanel;
class CXTPTaskPanelGroup;

// The notification a task panel sends its owner (wParam the code, lParam the group or item concerned).
constexpr UINT XTPWM_TASKPANEL_NOTIFY = 0x2AAE;
// A group has finished opening or closing; lParam is the group.
constexpr WPARAM XTP_TPN_GROUPEXPANDED = 7;

// A colour of the panel's look: the standard value follows the system palette, a custom value (other
// than 0xFFFFFFFF) wins over it.
class CXTPPaintManagerColor {
public:
    static constexpr COLORREF kNone = 0xFFFFFFFF;
    void SetStandardValue(COLORREF clr) { m_clrStandard = clr; }
    void SetCustomValue(COLORREF clr) { m_clrCustom = clr; }
    BOOL IsCustomValue() const { return m_clrCustom != kNone; }
    COLORREF GetStandardColor() const { return m_clrStandard; }
    COLORREF GetCustomColor() const { return m_clrCustom; }
    // The custom value when one is set, else the standard value.
    operator COLORREF() const { return IsCustomValue() ? m_clrCustom : m_clrStandard; }

private:
    COLORREF m_clrStandard = 0;
    COLORREF m_clrCustom = kNone;
};

// The colours of one kind of group: its header and its body (where the items and hosted windows sit).
struct XTP_TASKPANEL_GROUPCOLORS {
    CXTPPaintManagerColor clrHead;
    CXTPPaintManagerColor clrClient;
};

// How the panel paints its groups: one colour set for normal groups, one for special groups.
class CXTPTaskPanelPaintManager {
public:
    CXTPTaskPanelPaintManager() { RefreshMetrics(); }
    // Standard values from the application's palette: normal bodies in the base colour, special bodies
    // tinted with the selection colour.
    void RefreshMetrics();
    XTP_TASKPANEL_GROUPCOLORS *GetGroupColors(BOOL bSpecial) { return bSpecial ? &m_groupSpecial : &m_groupNormal; }

    XTP_TASKPANEL_GROUPCOLORS m_groupNormal;
    XTP_TASKPANEL_GROUPCOLORS m_groupSpecial;
};

// One item of a group: a link that sends a command, or a control item that hosts a window.
class CXTPTaskPanelGroupItem {
public:
    CXTPTaskPanelGroupItem(CXTPTaskPanelGroup *pGroup, UINT nID) : m_pGroup(pGroup), m_nID(nID) {}
    UINT GetID() const { return m_nID; }
    CXTPTaskPanelGroup *GetItemGroup() const { return m_pGroup; }
    CXTPTaskPanel *GetTaskPanel() const;
    // The hosted window (null for a link).
    HWND GetControlHandle() const { return m_hWndControl; }
    QAction *GetAction() const { return m_pAction; }
    // A control item is as high as its dialog says (the width follows the panel), and an item that holds a
    // tree at least as high, taking the panel's free height; cy 0 or less lets the hosted window choose
    // again.
    void SetSize(SIZE size);
    SIZE GetSize() const;

private:
    friend class CXTPTaskPanelGroup;
    CXTPTaskPanelGroup *m_pGroup;
    UINT m_nID;
    HWND m_hWndControl = nullptr;
    QAction *m_pAction = nullptr;
    // The height the dialog asked for, 0 while it chooses.
    int m_nHeight = 0;
};

// A captioned group of items, found by the id it was added with. Its caption bar opens and closes its
// body; any number of groups may be open at once.
class CXTPTaskPanelGroup {
public:
    CXTPTaskPanelGroup(CXTPTaskPanel *pPanel, UINT nID, QWidget *page, QToolButton *header)
        : m_pPanel(pPanel), m_nID(nID), m_page(page), m_header(header) {}
    UINT GetID() const { return m_nID; }
    CXTPTaskPanel *GetTaskPanel() const { return m_pPanel; }
    // A special group is painted with the special colour set.
    void SetSpecialGroup(BOOL bSpecial = TRUE);
    BOOL IsSpecialGroup() const { return m_bSpecial; }
    // Opens or closes the body; a new group starts open. Once the state has changed, the panel's owner
    // hears of it (XTP_TPN_GROUPEXPANDED).
    void SetExpanded(BOOL bExpanded);
    BOOL IsExpanded() const;
    void SetCaption(LPCWSTR caption);
    std::u16string GetCaption() const;
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    // The item at the position (0 first), or null.
    CXTPTaskPanelGroupItem *GetAt(int nIndex) const;
    // The first item with the id, or null.
    CXTPTaskPanelGroupItem *FindItem(UINT nID) const;
    // Puts the window into the group's body, below the items before it; the window becomes a plain
    // child of the body. Null for a handle that is no window.
    CXTPTaskPanelGroupItem *AddControlItem(HWND hWnd);
    // A link that sends WM_COMMAND with its id to the notify window when clicked.
    CXTPTaskPanelGroupItem *AddLinkItem(UINT nID, LPCWSTR caption, CWnd *pNotifyWnd);
    // Takes every item out of the group; hosted windows are hidden, not destroyed.
    void RemoveAllItems();
    QWidget *GetBodyWidget() const { return m_page; }
    QToolButton *GetCaptionButton() const { return m_header; }

private:
    CXTPTaskPanel *m_pPanel;
    UINT m_nID;
    QWidget *m_page;
    QToolButton *m_header;
    BOOL m_bSpecial = FALSE;
    // The state last set, so that a change can be told from a repeat.
    bool m_bOpen = true;
    std::vector<std::unique_ptr<CXTPTaskPanelGroupItem>> m_items;
};

// A task panel: captioned groups stacked from the top, each open or closed on its own, in a scrolled
// area.
class CXTPTaskPanel {
public:
    CXTPTaskPanel();
    ~CXTPTaskPanel();
    CXTPTaskPanel(const CXTPTaskPanel &) = delete;
    CXTPTaskPanel &operator=(const CXTPTaskPanel &) = delete;

    BOOL Create(QWidget *parent);
    // The window that hears of groups opening and closing (XTPWM_TASKPANEL_NOTIFY); none at start.
    void SetOwner(CWnd *pOwner) { m_pOwner = pOwner; }
    CWnd *GetOwner() const { return m_pOwner; }
    // The paint theme's number; the look stays the platform's own, the number is kept for the owner.
    void SetTheme(int nTheme) { m_nTheme = nTheme; }
    int GetTheme() const { return m_nTheme; }
    // Adds a group with its index as its id; returns the index.
    int AddGroup(LPCWSTR caption);
    // Adds a group with the id; null before Create.
    CXTPTaskPanelGroup *AddGroup(UINT nID, LPCWSTR caption);
    // The group with the id, or null.
    CXTPTaskPanelGroup *FindGroup(int nID) const;
    int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
    // The item sends WM_COMMAND with its id to the notify window when clicked.
    QAction *AddItem(int group, UINT nID, LPCWSTR caption, CWnd *pNotifyWnd);
    CXTPTaskPanelPaintManager *GetPaintManager() { return &m_paintManager; }
    // Paints every group's body again in its colour set, after the colours or a group's kind changed.
    void Reposition();
    // The open groups whose items hold a tree share the height the groups leave free; with none, the free
    // height stays below the last group. Called when items, their sizes or the groups' states change.
    void SpreadFreeHeight();
    QScrollArea *GetWidget() const { return m_area; }

private:
    QScrollArea *m_area = nullptr;
    QWidget *m_content = nullptr;
    CWnd *m_pOwner = nullptr;
    int m_nTheme = -1;
    CXTPTaskPanelPaintManager m_paintManager;
    std::vector<std::unique_ptr<CXTPTaskPanelGroup>> m_groups;
};
