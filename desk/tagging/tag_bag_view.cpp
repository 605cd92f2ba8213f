// The tag bag's set-up, its pool of buttons and their layout, the keyboard, wheel and focus, and the
// source commands of its tool bar, each a document setting followed by a refill.
#include "tagging/tag_bag_view.h"

#include "controls/scroll_wnd.h"
#include "controls/tag_button.h"
#include "res/resources.h"
#include "res/tag_bag_icons.h"
#include "shell/child_frm.h"
#include "tagging/tabview.h"
#include "tagtrees/node_paths.h"

#include "cvstore/messages.h"

#include <QAction>
#include <QWidget>

#include <algorithm>

// Runs a pane of tag buttons drawn from a growing pool inside a scroll window. Creation registers
// the button messages and makes the scroll window; the initial update then sets the fonts, dresses
// the tool bar and fills the pool. Buttons in use form an unbroken run from slot 0, and layout,
// hiding and resizing stop at the first button not in use. The arrow keys move a focus index
// around that run, and Return posts the press message for it. Source commands change a bit field
// in the document and refill, while one update handler turns the same fields into check marks.
UINT CTagBagView::s_nPressMsg = 0;
UINT CTagBagView::s_nRightClickMsg = 0;
UINT CTagBagView::s_nDoubleClickMsg = 0;

// A source command needs two entries, one to carry it out and one to route it to
// OnUpdateSourceCommand. Without the second, its check mark and enabled state would not follow the
// document's settings.
BEGIN_MESSAGE_MAP(CTagBagView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_SETCURSOR()
ON_WM_MOUSEWHEEL()
ON_MESSAGE(WM_KEYUP, OnKeyUpMessage)
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_REGISTERED_MESSAGE(CTagBagView::s_nPressMsg, OnButtonPressed)
ON_REGISTERED_MESSAGE(CTagBagView::s_nRightClickMsg, OnButtonRightClick)
ON_REGISTERED_MESSAGE(CTagBagView::s_nDoubleClickMsg, OnButtonDoubleClick)
ON_COMMAND(CTagBagView::ID_SHOW_FILE_PATHS, OnShowFilePaths)
ON_COMMAND(CTagBagView::ID_SPLIT_PATH_WORDS, OnSplitPathWords)
ON_COMMAND(CTagBagView::ID_KEEP_PATH_PHRASES, OnKeepPathPhrases)
ON_COMMAND(CTagBagView::ID_SHOW_ICONS, OnShowIcons)
ON_COMMAND(CTagBagView::ID_SHATTER_PHRASES, OnShatterPhrases)
ON_COMMAND(CTagBagView::ID_SHOW_RECENT_BUTTONS, OnShowRecentButtons)
ON_COMMAND(CTagBagView::ID_RECENT_OF_TAB, OnRecentOfTab)
ON_COMMAND(CTagBagView::ID_RECENT_OF_ALL_TABS, OnRecentOfAllTabs)
ON_COMMAND(CTagBagView::ID_SHOW_IPTC_KEYWORDS, OnShowIptcKeywords)
ON_COMMAND(CTagBagView::ID_IPTC_DELIMITERS, OnIptcDelimiters)
ON_COMMAND(CTagBagView::ID_IPTC_NO_DELIMITERS, OnIptcDelimiters)
ON_COMMAND(CTagBagView::ID_SHOW_MP3_TAGS, OnShowMp3Tags)
ON_COMMAND(CTagBagView::ID_SPLIT_MP3_VALUES, OnSplitMp3Values)
ON_COMMAND(CTagBagView::ID_KEEP_MP3_VALUES, OnKeepMp3Values)
ON_COMMAND(CTagBagView::ID_SHOW_EXISTING_TAGS, OnShowExistingTags)
ON_COMMAND(CTagBagView::ID_SHOW_UNFILED_IPTC, OnShowUnfiledIptc)
ON_COMMAND(CTagBagView::ID_SHOW_OTHER_BUTTONS, OnShowOtherButtons)
ON_COMMAND(CTagBagView::ID_SHOW_SUGGESTED, OnShowSuggested)
ON_COMMAND(CTagBagView::ID_SHOW_IMPORTABLE, OnShowImportable)
ON_COMMAND(CTagBagView::ID_MIGRATION_TOOLBAR, OnMigrationToolbar)
ON_COMMAND(CTagBagView::ID_RECENT_TOOLBAR, OnRecentToolbar)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SHOW_FILE_PATHS, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SPLIT_PATH_WORDS, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_KEEP_PATH_PHRASES, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SHOW_ICONS, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SHATTER_PHRASES, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SHOW_RECENT_BUTTONS, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_RECENT_OF_TAB, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_RECENT_OF_ALL_TABS, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SHOW_IPTC_KEYWORDS, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_IPTC_DELIMITERS, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_IPTC_NO_DELIMITERS, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SHOW_MP3_TAGS, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SPLIT_MP3_VALUES, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_KEEP_MP3_VALUES, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SHOW_EXISTING_TAGS, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SHOW_UNFILED_IPTC, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SHOW_OTHER_BUTTONS, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SHOW_SUGGESTED, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_SHOW_IMPORTABLE, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_MIGRATION_TOOLBAR, OnUpdateSourceCommand)
ON_UPDATE_COMMAND_UI(CTagBagView::ID_RECENT_TOOLBAR, OnUpdateSourceCommand)
ON_COMMAND(CTagBagView::ID_REMOVE_FROM_FILE, OnRemoveFromFile)
ON_COMMAND(CTagBagView::ID_GO_TO_TAB, OnGoToTab)
ON_COMMAND(CTagBagView::ID_INCLUDE_TAB, OnIncludeTab)
ON_COMMAND(CTagBagView::ID_SHOW_IN_CHART, OnShowInChart)
ON_COMMAND(CTagBagView::ID_SHOW_FILES_CONTAINING, OnShowFilesContaining)
ON_COMMAND(CTagBagView::ID_LOCATE_IN_TREES, OnLocateInTrees)
ON_COMMAND(CTagBagView::ID_PROPERTIES, OnProperties)
END_MESSAGE_MAP()

namespace {

// Where the pool's buttons are made and how the layout spaces them.
constexpr int kCreateLeft = 10, kCreateTop = 62;
constexpr int kMargin = 10, kGap = 2, kRowEndRoom = 20;
// The content keeps room for the vertical bar when it needs one.
constexpr int kRoomWithBar = 22, kRoomWithoutBar = 3;
// The pool grows by this many buttons beyond the need.
constexpr int kPoolBatch = 32;
// The set-up makes the first buttons.
constexpr int kFirstButtons = 10;
// The arrow codes run consecutively from 37 to 40, which the range test in OnKeyUpMessage depends
// on.
constexpr UINT kVkReturn = 13, kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40;
// The wheel's key state while the bag scrolls its own buttons.
constexpr UINT kOwnWheel = 0x4000;
// The drop-down menus of the split buttons.
constexpr UINT kDropDowns[] = {CTagBagView::ID_SHOW_FILE_PATHS, CTagBagView::ID_SHOW_IPTC_KEYWORDS,
                               CTagBagView::ID_SHOW_MP3_TAGS, CTagBagView::ID_SHOW_RECENT_BUTTONS};
// In the path, recent, IPTC and MP3 settings, bit 0 turns the source on and bit 16 picks its
// variant. A path setting of 0x10001 is thus on with whole phrases kept, and 1 is on with phrases
// split into words.
constexpr int kBit16 = 0x10000;

// The first three controls of the bar show a caption beside their icon.
struct CaptionedControl {
    // Matched against the command id of each tool bar action, so the position of a control in the
    // bar does not matter.
    UINT id;
    const char *key;
};
constexpr CaptionedControl kCaptionedControls[] = {
    {CTagBagView::ID_MIGRATION_TOOLBAR, "Messages/Panes/TagBag/Toolbar/Tag Migration/Migrate"},
    {CTagBagView::ID_RECENT_TOOLBAR, "Messages/Panes/TagBag/Toolbar/Recently Used Tags/History"},
    {CTabView::ID_COMMIT, "A Reorganization of CVAP/Main ToolBar Text/Apply"},
};

// "Becomes 1 when bit 0 was clear, else 0".
int OnWhenOff(int value) {
    // The result holds bit 0 alone, so a variant in bit 16 is dropped: 0x10000 becomes 1 and
    // 0x10001 becomes 0. Handlers that must keep the variant use an exclusive or instead.
    return (value & 1) ? 0 : 1;
}

} // namespace

// A kind that is not listed counts as not being text, so a new text kind has to be added here as
// well.
bool CTagBagView::IsTextKind(int kind) {
    switch (kind) {
    case 260:
    case kKindMp3Value:
    case kKindPathSegment:
    case 267:
    case kKindPathWord:
    case 288:
    case kKindText:
    case 481:
        return true;
    default:
        return false;
    }
}

CTagBagView::CTagBagView() : CHelpFormView(136, "CTagBagView", &CCorvaneDoc::m_pTagBagView) {}

CTagBagView::~CTagBagView() {
    // The buttons go before their scroll window; their path blocks are the bag's.
    for (std::unique_ptr<CTagButton> &button : m_apButtons) {
        if (!button)
            continue;
        // The path block is freed here and the pointer cleared before the window goes, so nothing
        // that runs during DestroyWindow or the button's own destructor finds the freed block.
        if (button->m_path)
            FreeNodePath(button->m_path);
        button->m_path = nullptr;
        if (button->GetSafeHwnd())
            button->DestroyWindow();
        button.reset();
    }
}

// Registers the message on first use and keeps the id in a static shared by all bags. Windows
// gives the same id for the same string throughout a session, so sender and receiver agree. A
// failed registration leaves 0, and the next call tries again.
UINT CTagBagView::ButtonPressMessage() {
    if (!s_nPressMsg)
        s_nPressMsg = RegisterWindowMessageW(cvtagmsg::kBagPress);
    return s_nPressMsg;
}

UINT CTagBagView::ButtonRightClickMessage() {
    if (!s_nRightClickMsg)
        s_nRightClickMsg = RegisterWindowMessageW(cvtagmsg::kBagRightClick);
    return s_nRightClickMsg;
}

UINT CTagBagView::ButtonDoubleClickMessage() {
    if (!s_nDoubleClickMsg)
        s_nDoubleClickMsg = RegisterWindowMessageW(cvtagmsg::kBagDoubleClick);
    return s_nDoubleClickMsg;
}

// Answers the pane id query itself, ahead of the message map; everything else goes on to the base.
LRESULT CTagBagView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return message == PaneIdMessage() ? kPaneId : CHelpFormView::WindowProc(message, wParam, lParam);
}

int CTagBagView::OnCreate(void *lpCreateStruct) {
    // A result of -1 makes the window's creation fail, so nothing of the bag is set up after a
    // base failure.
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    // The ids must be registered before a button can send one of these messages, since the message
    // map refers to the three statics and they start at 0.
    ButtonPressMessage();
    ButtonRightClickMessage();
    ButtonDoubleClickMessage();
    CreateScrollWindow();
    return 0;
}

LRESULT CTagBagView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CTagBagView::OnInitialUpdate() {
    if (m_bInitialized)
        return;
    // Set before the base call, so a nested call returns at once. It also stays set when there is
    // no document, and later calls then do nothing.
    m_bInitialized = TRUE;
    CHelpFormView::OnInitialUpdate();
    ButtonPressMessage();
    ButtonRightClickMessage();
    ButtonDoubleClickMessage();
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The fonts come before the buttons, because CreateButton hands m_buttonFont to each new
    // widget.
    ApplyButtonFont();
    m_nToolbarMode = doc->m_nTagBagMode;
    CreateToolbar();
    CreateButton(kFirstButtons);
}

void CTagBagView::CreateToolbar() {
    // Climbs the parent chain to the nearest child frame, which owns the tool bar. Without such a
    // frame m_pToolbar stays null and the set-up goes on without captions or menus.
    CWnd *host = GetParent();
    while (host && !dynamic_cast<CChildFrm *>(host))
        host = host->GetParent();
    auto *frame = dynamic_cast<CChildFrm *>(host);
    m_pToolbar = frame ? frame->GetToolBar() : nullptr;
    if (!m_pToolbar)
        return;
    for (const CaptionedControl &control : kCaptionedControls) {
        // The search does not stop at the first match, so every action carrying this command id
        // gets the caption.
        for (int i = 0; i < m_pToolbar->GetControlCount(); ++i) {
            QAction *action = m_pToolbar->GetControl(i);
            if (!action || cvgui::CommandIdOf(action) != control.id)
                continue;
            m_pToolbar->SetButtonStyle(control.id, xtpButtonIconAndCaption);
            action->setText(QString::fromStdU16String(CvDb_GetCVAP(CV_MSG_LABEL, control.key)));
        }
    }
    for (const UINT id : kDropDowns) {
        auto root = std::make_unique<CMenu>();
        std::vector<std::unique_ptr<CMenu>> popups;
        if (!cvres::LoadMenu(*root, popups, id) || popups.empty())
            continue;
        // The tool bar gets a plain pointer, so the menu must outlive this loop pass. Moving the
        // owners into m_dropDownMenus keeps the object at the same address and alive with the
        // view.
        m_pToolbar->SetDropDownMenu(id, popups.front().get());
        for (std::unique_ptr<CMenu> &popup : popups)
            m_dropDownMenus.push_back(std::move(popup));
        // The root is kept along with its popups rather than being destroyed at the end of the
        // pass.
        m_dropDownMenus.push_back(std::move(root));
    }
}

// --- The pool ---------------------------------------------------------------------------------------------------

void CTagBagView::CreateScrollWindow() {
    // Does nothing if the window exists or the view has no handle yet, so it can be called
    // repeatedly. CreateButton calls it again in case the first try came too early.
    if (m_pScrollWnd || !GetSafeHwnd())
        return;
    m_pScrollWnd = std::make_unique<CScrollWnd>(this);
    m_pScrollWnd->m_pDocument = GetCorvaneDoc();
}

// Adds buttons behind the existing ones, up to kButtonLimit. The set-up call with 10 on an empty
// pool aims for 0 + 10 + 32 = 42 buttons; a later call with 5 aims for 42 + 5 + 32 = 79. A
// negative extra counts as 0, so the batch is still added.
void CTagBagView::CreateButton(int extra) {
    CreateScrollWindow();
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!m_pScrollWnd || !doc)
        return;
    cvres::RegisterTagBagIcons();
    const int end = std::min(kButtonLimit, m_nButtonCount + std::max(extra, 0) + kPoolBatch);
    for (int i = m_nButtonCount; i < end; ++i) {
        auto button = std::make_unique<CTagButton>();
        button->m_pDocument = doc;
        // Only a starting place; LayoutButtons later moves the button and gives it its own width.
        // With a width of 100 and a height of 24 it spans 10 to 110 across and 62 to 86 down.
        const RECT rect{kCreateLeft, kCreateTop, kCreateLeft + doc->m_nEffectiveButtonWidth,
                        kCreateTop + doc->m_nButtonHeight};
        // Control ids follow the slots, so id minus kFirstButtonId gives the index. A failed
        // creation ends the loop and keeps the buttons made so far.
        if (!button->Create(u"tag button", WS_CHILD | BS_PUSHBUTTON, rect, m_pScrollWnd.get(),
                            kFirstButtonId + static_cast<UINT>(i)))
            break;
        button->SetIconResource(kIconFresh);
        button->m_bIsToggle = TRUE;
        button->SetToggleState(FALSE);
        button->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        if (QWidget *w = button->GetWidget())
            w->setFont(m_buttonFont);
        // The button holds the address of the view's bold font, not a copy, so that member must
        // stay in place for as long as the button lives.
        button->m_pPressedFont = &m_boldButtonFont;
        button->m_bPressedFontSwitch = TRUE;
        button->m_nIndex = i;
        button->m_nPressMsg = ButtonPressMessage();
        button->m_nRightClickMsg = ButtonRightClickMessage();
        button->m_nDoubleClickMsg = ButtonDoubleClickMessage();
        button->m_pPane = this;
        button->m_nPaneKind = CTagButton::kTagBagPane;
        button->HideAndRelease();
        std::fill(std::begin(button->m_paneWords), std::end(button->m_paneWords), 0);
        button->m_paneWords[2] = 1;
        m_apButtons[static_cast<std::size_t>(i)] = std::move(button);
        // The count rises only after the button is stored, so every slot below m_nButtonCount
        // holds a button. The loops that dereference slots without a null test rely on this.
        m_nButtonCount = i + 1;
    }
}

// Returns null for a slot outside the pool. A button that comes back may still be unused, so
// callers that care must test m_bInUse.
CTagButton *CTagBagView::GetButton(int slot) const {
    return slot >= 0 && slot < m_nButtonCount ? m_apButtons[static_cast<std::size_t>(slot)].get() : nullptr;
}

// Hides the slots from the first index up to, but not including, the second; a negative or too
// large end means the whole pool. With slots 0 to 7 in use, a call with 5 and -1 hides 5, 6 and 7
// and stops at 8.
void CTagBagView::HideButtons(int from, int to) {
    if (to < 0 || to > m_nButtonCount)
        to = m_nButtonCount;
    for (int i = std::max(from, 0); i < to; ++i) {
        CTagButton *button = GetButton(i);
        if (!button || !button->m_bInUse)
            break;
        button->HideAndRelease();
    }
}

// The result matters as much as the clearing: OnKeyUpMessage takes it as the highest slot the
// focus may reach, with a negative value meaning there is none.
int CTagBagView::ClearButtonStates() {
    return ClearPushedButtons(m_apButtons, m_nButtonCount);
}

void CTagBagView::ApplyButtonFont() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The TAP pane makes the button fonts from the settings; the bag shows its buttons in the same.
    if (doc && doc->m_pTabView) {
        // The fonts are assigned into the same members, so the addresses already held by the
        // buttons pick up the new bold font.
        m_buttonFont = doc->m_pTabView->m_buttonFont;
        m_boldButtonFont = doc->m_pTabView->m_boldButtonFont;
    } else {
        m_boldButtonFont = m_buttonFont;
        m_boldButtonFont.setWeight(QFont::Bold);
    }
    // Reaches only buttons that already exist; those made later get their fonts in CreateButton.
    for (int i = 0; i < m_nButtonCount; ++i) {
        CTagButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        if (QWidget *w = button.GetWidget())
            w->setFont(m_buttonFont);
        button.m_pPressedFont = &m_boldButtonFont;
        button.m_bPressedFontSwitch = TRUE;
        button.Invalidate(TRUE);
    }
}

// --- Layout -----------------------------------------------------------------------------------------------------

void CTagBagView::LayoutButtons(int lastShown, BOOL resetSelection, BOOL keepScroll) {
    // Places the used buttons in rows from left to right and sizes the scroll content to fit.
    // Slots up to lastShown are taken as already visible; -1 shows them all.
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!m_pScrollWnd || !doc)
        return;
    CScrollArea &area = m_pScrollWnd->GetScrollArea();
    if (!keepScroll)
        area.ScrollToOrigin(FALSE, TRUE);
    RECT client{};
    GetClientRect(&client);
    // The scroll window fills the client area before anything is measured. If it still has no
    // extent, the layout stops and the buttons keep their recorded places.
    m_pScrollWnd->MoveWindow(0, 0, client.right, client.bottom, FALSE);
    RECT window{};
    m_pScrollWnd->GetWindowRect(&window);
    if (window.right <= window.left || window.bottom <= window.top)
        return;

    const int height = doc->m_nButtonHeight;
    const int width = client.right;
    int x = kMargin, y = kMargin;
    bool first = true;
    for (int i = 0; i < m_nButtonCount; ++i) {
        CTagButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        if (!button.m_bInUse)
            break;
        const int w = button.m_nWidth;
        // The gap is counted before the wrap test. At width 300 the limit is 280: buttons 80 wide
        // start at 10, 92 and 174, and a fourth would end at 254 + 2 + 80 = 336, so it starts a
        // new row at 10. With a height of 24 that row lies at 10 + 24 + 2 = 36. The very first
        // button never wraps, which avoids an empty top row.
        if (!first && x + kGap + w > width - kRowEndRoom) {
            x = kMargin;
            y += height + kGap;
        } else if (!first) {
            x += kGap;
        }
        first = false;
        const RECT rect{x, y, x + w, y + height};
        // Unchanged buttons are not moved, which spares work on a refill. m_rcLayout must
        // therefore be updated with every move, or a later layout would wrongly skip the button.
        if (rect.left != button.m_rcLayout.left || rect.top != button.m_rcLayout.top ||
            rect.right != button.m_rcLayout.right || rect.bottom != button.m_rcLayout.bottom) {
            button.MoveWindow(rect.left, rect.top, w, height, FALSE);
            button.UpdateTooltipRect(&rect);
            button.m_rcLayout = rect;
        }
        if (i > lastShown)
            button.ShowWindow(SW_SHOW);
        // Leaves x at the button's right edge; the next pass adds the gap only if it stays in the
        // row.
        x += w;
    }
    const int visible = client.bottom;
    // The content is at least as tall as the view, and an empty bag counts as 0 before that. Two
    // rows ending at 36 + 24 + 10 = 70 in a view 60 tall need the bar, so 22 is taken off the
    // width; in a view 70 tall only 3 is.
    const int contentHeight = std::max(first ? 0 : y + height + kMargin, visible);
    area.SetContentSize(client.right - (contentHeight > visible ? kRoomWithBar : kRoomWithoutBar), contentHeight);

    if (resetSelection)
        m_nFocusButton = 0;
    // The focus is taken only while this is the active pane, so a layout in the background leaves
    // it with the other pane.
    if (doc->GetActivePaneId() == kPaneId)
        if (CTagButton *button = GetButton(0); button && button->m_bInUse)
            button->FocusWithMatch();
    Invalidate(TRUE);
    UpdateWindow();
}

// Finds the last used slot and passes it as lastShown, so buttons are moved but none is shown
// again. With none in use the value stays -1.
void CTagBagView::RelayoutFromTop() {
    int last = -1;
    while (last + 1 < m_nButtonCount && m_apButtons[static_cast<std::size_t>(last + 1)]->m_bInUse)
        ++last;
    // A size message can come before the scroll window exists, and then there is nothing to lay
    // out.
    if (!m_pScrollWnd || !m_pScrollWnd->GetSafeHwnd())
        return;
    m_pScrollWnd->GetScrollArea().ScrollToOrigin(FALSE, TRUE);
    // The scrolling has just been done, hence TRUE for keepScroll; the focus index is left as it
    // was.
    LayoutButtons(last, FALSE, TRUE);
}

void CTagBagView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    RelayoutFromTop();
    Invalidate(TRUE);
    UpdateWindow();
}

// --- Keys, wheel, focus -------------------------------------------------------------------------------------------

void CTagBagView::OnSetFocus(CWnd *pOldWnd) {
    if (m_pScrollWnd)
        m_pScrollWnd->SetFocus();
    // The base shows the pane's balloon tip and makes the pane the frame's active view.
    CHelpFormView::OnSetFocus(pOldWnd);
}

void CTagBagView::OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Return posts the press message with the focus slot as its parameter, so the press is handled
    // after this keystroke has finished. Other characters go to the TAP pane, and the base sees
    // both kinds.
    if (nChar == kVkReturn)
        PostMessage(ButtonPressMessage(), static_cast<WPARAM>(m_nFocusButton), 0);
    else if (doc && doc->m_pTabView)
        doc->m_pTabView->OnPaneChar(nChar, nRepCnt, nFlags);
    CHelpFormView::OnPaneChar(nChar, nRepCnt, nFlags);
}

LRESULT CTagBagView::OnKeyUpMessage(WPARAM wParam, LPARAM lParam) {
    const UINT key = static_cast<UINT>(wParam);
    const UINT repeat = LOWORD(static_cast<std::uintptr_t>(lParam));
    if (key >= kVkLeft && key <= kVkDown) {
        const int last = ClearButtonStates();
        // The arrows walk the used slots as a ring. With last at 4, Left or Up from 0 goes to 4,
        // and Right or Down from 4 goes to 0. Nothing moves if no slot is available or the focus
        // index lies beyond the last one.
        if (last >= 0 && m_nFocusButton <= last) {
            // The button losing the focus is repainted before the index changes, since afterwards
            // its slot is no longer known.
            if (CTagButton *before = GetButton(m_nFocusButton))
                before->Invalidate(TRUE);
            if (key == kVkUp || key == kVkLeft)
                m_nFocusButton = m_nFocusButton - 1 < 0 ? last : m_nFocusButton - 1;
            else
                m_nFocusButton = m_nFocusButton + 1 > last ? 0 : m_nFocusButton + 1;
            if (CTagButton *now = GetButton(m_nFocusButton))
                now->FocusWithMatch();
        }
        return Default();
    }
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The document gets the first chance at any other key; only what it declines falls through to
    // default handling.
    if (doc && doc->RouteTypedChar(key, repeat, 0))
        return 0;
    return Default();
}

BOOL CTagBagView::OnMouseWheel(UINT nFlags, short zDelta, POINT pt) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Windows sends the wheel to the window with the focus, which need not be the one under the
    // mouse. When the mouse is over another pane, the message is packed again and handed to the
    // main frame.
    if (doc && doc->m_nPaneUnderMouse != kPaneId && doc->m_pMainFrame) {
        doc->m_pMainFrame->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(nFlags), static_cast<WORD>(zDelta)),
                                       MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
        return TRUE;
    }
    // The added bit lies above the mouse and key flags that Windows defines for the wheel, so the
    // original flags can still be read.
    return m_pScrollWnd ? m_pScrollWnd->OnMouseWheel(nFlags + kOwnWheel, zDelta, pt) : FALSE;
}

// --- Source commands ----------------------------------------------------------------------------------------------

void CTagBagView::OnShowFilePaths() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagPathSegment ^= 1;
    Refill();
}

void CTagBagView::OnSplitPathWords() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagPathSegment = OnWhenOff(doc->m_nTagBagPathSegment);
    Refill();
}

void CTagBagView::OnKeepPathPhrases() {
    // Assigns instead of toggling, so the source ends up on with phrases kept, whatever the
    // setting was before.
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagPathSegment = kBit16 | 1;
    Refill();
}

void CTagBagView::OnShowIcons() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagButtonIcons ^= 1;
    Refill();
}

void CTagBagView::OnShatterPhrases() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagAutoShatter ^= 1;
    Refill();
}

void CTagBagView::OnShowRecentButtons() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagRecentlyUsedKeywords = OnWhenOff(doc->m_nTagBagRecentlyUsedKeywords);
    Refill();
}

void CTagBagView::OnRecentOfTab() {
    // Clears the variant and turns the source on in one step: both 0x10000 and 0x10001 become 1.
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagRecentlyUsedKeywords = (doc->m_nTagBagRecentlyUsedKeywords & ~kBit16) | 1;
    Refill();
}

void CTagBagView::OnRecentOfAllTabs() {
    // Sets both bits, so choosing all tabs also turns on a source that was off.
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagRecentlyUsedKeywords |= kBit16 | 1;
    Refill();
}

void CTagBagView::OnShowIptcKeywords() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagIptcKeywords ^= 1;
    Refill();
}

void CTagBagView::OnIptcDelimiters() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagIptcKeywords ^= kBit16;
    Refill();
}

void CTagBagView::OnShowMp3Tags() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagMp3Strings ^= 1;
    Refill();
}

void CTagBagView::OnSplitMp3Values() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagMp3Strings = OnWhenOff(doc->m_nTagBagMp3Strings);
    Refill();
}

void CTagBagView::OnKeepMp3Values() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagMp3Strings = kBit16 | 1;
    Refill();
}

void CTagBagView::OnShowExistingTags() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagSummaryInfo = OnWhenOff(doc->m_nTagBagSummaryInfo);
    Refill();
}

void CTagBagView::OnShowUnfiledIptc() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagAllIptcKeywords ^= 1;
    Refill();
}

void CTagBagView::OnShowOtherButtons() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagAllTagsExtras ^= 1;
    Refill();
}

void CTagBagView::OnShowSuggested() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagBagInternetSuggestions ^= 1;
    Refill();
}

void CTagBagView::OnShowImportable() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nTagbagShowImportableKeywords ^= 1;
    Refill();
}

void CTagBagView::OnMigrationToolbar() {
    // Changes the view's mode only, without a refill or a write to the document. The tool bar
    // follows when OnUpdateSourceCommand next runs.
    m_nToolbarMode = 1;
}

void CTagBagView::OnRecentToolbar() {
    m_nToolbarMode = 0;
}

// Works out the check mark from the document's settings and, for some commands, the enabled state
// from the tool bar mode. An id without a case returns early and keeps the state it had.
void CTagBagView::OnUpdateSourceCommand(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    if (!pCmdUI || !doc)
        return;
    bool checked = false;
    bool recentMode = false;
    const int recent = doc->m_nTagBagRecentlyUsedKeywords;
    switch (pCmdUI->m_nID) {
    case ID_SHOW_FILE_PATHS:
        checked = doc->m_nTagBagPathSegment & 1;
        break;
    case ID_SPLIT_PATH_WORDS:
        // The two path variants read bit 16 alone, so exactly one of them is marked even while the
        // source is off. The IPTC and MP3 pairs work the same way.
        checked = !(doc->m_nTagBagPathSegment & kBit16);
        break;
    case ID_KEEP_PATH_PHRASES:
        checked = doc->m_nTagBagPathSegment & kBit16;
        break;
    case ID_SHOW_ICONS:
        checked = doc->m_nTagBagButtonIcons & 1;
        break;
    case ID_SHATTER_PHRASES:
        checked = doc->m_nTagBagAutoShatter & 1;
        break;
    case ID_SHOW_RECENT_BUTTONS:
        checked = recent & 1;
        recentMode = true;
        break;
    case ID_RECENT_OF_TAB:
        // Unlike the path pair, these two also need bit 0. A value of 0x10001 marks all tabs, 1
        // marks the single tab, and 0x10000 marks neither.
        checked = (recent & 1) && !(recent & kBit16);
        recentMode = true;
        break;
    case ID_RECENT_OF_ALL_TABS:
        checked = (recent & 1) && (recent & kBit16);
        recentMode = true;
        break;
    case ID_SHOW_IPTC_KEYWORDS:
        checked = doc->m_nTagBagIptcKeywords & 1;
        break;
    case ID_IPTC_DELIMITERS:
        checked = !(doc->m_nTagBagIptcKeywords & kBit16);
        break;
    case ID_IPTC_NO_DELIMITERS:
        checked = doc->m_nTagBagIptcKeywords & kBit16;
        break;
    case ID_SHOW_MP3_TAGS:
        checked = doc->m_nTagBagMp3Strings & 1;
        break;
    case ID_SPLIT_MP3_VALUES:
        checked = !(doc->m_nTagBagMp3Strings & kBit16);
        break;
    case ID_KEEP_MP3_VALUES:
        checked = doc->m_nTagBagMp3Strings & kBit16;
        break;
    case ID_SHOW_EXISTING_TAGS:
        checked = doc->m_nTagBagSummaryInfo == 1;
        recentMode = true;
        break;
    case ID_SHOW_UNFILED_IPTC:
        checked = doc->m_nTagBagAllIptcKeywords & 1;
        break;
    case ID_SHOW_OTHER_BUTTONS:
        checked = doc->m_nTagBagAllTagsExtras & 1;
        recentMode = true;
        break;
    case ID_SHOW_SUGGESTED:
        checked = doc->m_nTagBagInternetSuggestions & 1;
        break;
    case ID_SHOW_IMPORTABLE:
        checked = doc->m_nTagbagShowImportableKeywords & 1;
        break;
    case ID_MIGRATION_TOOLBAR:
        checked = m_nToolbarMode == 1;
        break;
    case ID_RECENT_TOOLBAR:
        checked = m_nToolbarMode == 0;
        break;
    default:
        return;
    }
    // The conversion to bool has already reduced a masked 0x10000 to true, so the control receives
    // a plain 1.
    pCmdUI->SetCheck(checked ? 1 : 0);
    // Only the recent, existing tags and other buttons commands are tied to mode 0 and greyed in
    // the migration mode. For the rest Enable is not called.
    if (recentMode)
        pCmdUI->Enable(m_nToolbarMode == 0);
}
