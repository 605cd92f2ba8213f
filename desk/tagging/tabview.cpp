/*
 * Sets up the TAP pane's window and routes its messages, commands and notifications to their
 * handlers. OnCreate builds the tab row and the empty-pane message, and OnSize then fits both to
 * the pane and has the buttons laid out again. Tool tips are found by turning a control id into an
 * identifier name and looking up its catalogue text. The cursor comes from the document's
 * hover-state word, which OnSetCursor and SetButtonHoverCursor both read and partly clear, so one
 * call changes what the next one shows. The registered button messages have number 0 until their
 * accessor is first called.
 */
#include "tagging/tabview.h"

#include "controls/btn_rect_tracker.h"
#include "controls/scroll_wnd.h"
#include "controls/tag_button.h"
#include "res/active_tree_commands.h"
#include "res/tag_tree_commands.h"
#include "shell/child_frm.h"
#include "shell/main_frame.h"
#include "tagging/tabview_internal.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvstore/messages.h"

#include <QLabel>

#include <algorithm>
#include <cstring>

// The registered messages are entered by variable, not by constant, since their numbers exist only
// once ButtonPressMessage and ButtonRightClickMessage have run. Tip requests are mapped in both
// the wide and the narrow form to one handler, and PutTipText tells them apart by the notification
// code. Several ids may share a handler, as the two buttontab commands do; OnNothing takes the ids
// that need an entry but no action.
BEGIN_MESSAGE_MAP(CTabView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_SETFOCUS()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
ON_COMMAND(CTabView::ID_GO_TO_FIRST_TAB, OnGoToFirstTab)
ON_COMMAND(CTabView::ID_PREVIOUS_TAB, OnPreviousTab)
ON_COMMAND(CTabView::ID_NEXT_TAB, OnNextTab)
ON_COMMAND(CTabView::ID_GO_TO_SUMMARY_TAB, OnGoToSummaryTab)
ON_COMMAND(CTabView::ID_COMMIT, OnCommit)
ON_COMMAND(CTabView::ID_GO_TO_TAB_OF_NODE, OnGoToTabOfNode)
ON_UPDATE_COMMAND_UI(CTabView::ID_COMMIT, OnUpdateCommit)
ON_NOTIFY(TCN_SELCHANGE, CTabView::IDC_TABS, OnTabSelChange)
ON_NOTIFY(NM_CLICK, CTabView::IDC_TABS, OnTabClick)
ON_COMMAND(CTabView::ID_RETIRE_BUTTON, OnRetireButton)
ON_MESSAGE(CTabView::WM_TAP_RELAYOUT, OnRelayout)
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTA, 0, 0xFFFFFFFF, OnToolTipText)
ON_COMMAND(cvcmd::ID_CREATE_BUTTON, OnCreateButton)
ON_COMMAND(cvcmd::ID_CREATE_BUTTONTAB, OnCreateButtonTab)
ON_COMMAND(cvcmd::ID_CREATE_COLLECTION, OnCreateCollection)
ON_COMMAND(cvcmd::ID_CREATE_TAB, OnCreateTab)
ON_COMMAND(CTabView::ID_ADD_NEW_BUTTON, OnAddNewButton)
ON_COMMAND(CTabView::ID_ADD_NEW_BUTTONTAB, OnCreateButtonTab)
ON_COMMAND(CTabView::ID_NEW_TAB_INSIDE, OnNewTabInside)
ON_COMMAND(CTabView::ID_NEW_TAB_BEFORE, OnNewTabBefore)
ON_COMMAND(CTabView::ID_NEW_TAB_AFTER, OnNewTabAfter)
ON_COMMAND(CTabView::ID_CHANGE_TO_BUTTONTAB, OnChangeToButtonTab)
ON_COMMAND(CTabView::ID_PLACE_NEW_BUTTONS_HERE, OnPlaceNewButtonsHere)
ON_COMMAND(CTabView::ID_ASSIGN_TAG_QUALIFIER, OnAssignTagQualifier)
ON_COMMAND(CTabView::ID_ASSIGN_TAB_QUALIFIER, OnAssignTabQualifier)
ON_COMMAND(CTabView::ID_MAKE_PERMANENT_CHOICE, OnMakePermanentChoice)
ON_COMMAND(CTabView::ID_PASTE_INTO_BUTTON, OnPasteIntoButton)
ON_COMMAND(CTabView::ID_PASTE_BUTTON_TREE, OnPasteButtonTree)
ON_COMMAND(CTabView::ID_PASTE_BUTTON_BUNCH, OnPasteButtonBunch)
ON_REGISTERED_MESSAGE(CTabView::s_nPressMsg, OnButtonPressed)
ON_REGISTERED_MESSAGE(CTabView::s_nRightClickMsg, OnButtonRightClick)
// The menus and their commands.
ON_NOTIFY(TCN_SELCHANGING, CTabView::IDC_TABS, OnTabSelChanging)
ON_NOTIFY(NM_RCLICK, CTabView::IDC_TABS, OnTabRightClick)
ON_WM_RBUTTONDOWN()
ON_MESSAGE(WM_SCROLLWND_RBUTTONDOWN, OnShowPasteMenu)
ON_COMMAND_RANGE(cvalltags::ID_PASTE_INTO_TAB_FIRST, cvalltags::ID_PASTE_INTO_TAB_LAST, OnPasteChoice)
ON_COMMAND(CTabView::ID_SHOW_TAB_IN_TREES, OnShowTabInTrees)
ON_COMMAND(CTabView::ID_SHOW_BUTTON_IN_TREES, OnShowButtonInTrees)
ON_COMMAND(CTabView::ID_REMOVE_TAB_FROM_TAGSET, OnRemoveTabFromTagSet)
ON_COMMAND(CTabView::ID_TAB_CHANGE_TO_BUTTON, OnTabChangeToButton)
ON_COMMAND(CTabView::ID_TAB_CHANGE_TO_TAB, OnTabChangeToTab)
ON_COMMAND(CTabView::ID_TAB_CHANGE_TO_BUTTONTAB, OnTabChangeToButtonTab)
ON_COMMAND(CTabView::ID_BYPASS_TAB, OnBypassTab)
ON_COMMAND(CTabView::ID_UNBYPASS_TAB, OnUnbypassTab)
ON_COMMAND(CTabView::ID_TAB_PROPERTIES, OnTabProperties)
ON_COMMAND(CTabView::ID_TAP_TAB, OnTapTab)
ON_COMMAND(CTabView::ID_UNTAP_TAB, OnUntapTab)
ON_COMMAND(CTabView::ID_BUTTON_CHANGE_TO_BUTTON, OnButtonChangeToButton)
ON_COMMAND(CTabView::ID_BUTTON_CHANGE_TO_TAB, OnButtonChangeToTab)
ON_COMMAND(CTabView::ID_CONVERT_TO_PARAMETER_TAG, OnConvertToParameterTag)
ON_COMMAND(CTabView::ID_DELETE_BUTTON, OnDeleteButton)
ON_COMMAND(CTabView::ID_REMOVE_BUTTON_TAG_FROM_FILE, OnRemoveButtonTagFromFile)
ON_COMMAND(CTabView::ID_REMOVE_TAB_TAG_FROM_FILE, OnRemoveTabTagFromFile)
ON_COMMAND(CTabView::ID_CUT_BUTTON, OnCutButton)
ON_COMMAND(CTabView::ID_COPY_BUTTON, OnCopyButton)
ON_COMMAND(CTabView::ID_PASTE_BUTTON, OnPasteButton)
ON_COMMAND(CTabView::ID_CUT_TAB, OnCutTab)
ON_COMMAND(CTabView::ID_COPY_TAB, OnCopyTab)
ON_COMMAND(CTabView::ID_PASTE_TAB, OnPasteTab)
ON_COMMAND(CTabView::ID_BYPASS_BUTTON, OnBypassButton)
ON_COMMAND(CTabView::ID_UNBYPASS_BUTTON, OnUnbypassButton)
ON_COMMAND(CTabView::ID_BUTTON_PROPERTIES, OnButtonProperties)
ON_COMMAND(CTabView::ID_PIN_BUTTON, OnPinButton)
ON_COMMAND(CTabView::ID_UNPIN_BUTTON, OnUnpinButton)
ON_COMMAND(CTabView::ID_PIN_VALUE, OnPinValue)
ON_COMMAND(CTabView::ID_KEEP_SELECTED, OnKeepSelected)
ON_UPDATE_COMMAND_UI(CTabView::ID_KEEP_SELECTED, OnUpdateKeepSelected)
ON_COMMAND(CTabView::ID_DISPERSE_TAB, OnDisperseTab)
ON_COMMAND(CTabView::ID_GATHER_TAB, OnGatherTab)
ON_COMMAND(CTabView::ID_NOTHING_PARENT_TAB, OnNothing)
ON_COMMAND(CWhackTabCtrl::ID_HELP_COMMAND, OnNothing)
ON_COMMAND(CTabView::ID_SHOW_IN_CHART, OnShowInChart)
ON_COMMAND(CTabView::ID_SHOW_FILES_WITH_TAG, OnShowFilesWithTag)
ON_COMMAND(CTabView::ID_SHOW_UNBYPASS_BUTTONS, OnShowUnbypassButtons)
ON_COMMAND(CTabView::ID_UNBYPASS_TAB_PARENT, OnUnbypassTabParent)
ON_COMMAND(CTabView::ID_UNBYPASS_BUTTON_PARENT, OnUnbypassButtonParent)
ON_MESSAGE(WM_BUTTON_DROPPED, OnButtonDrop)
ON_MESSAGE(WM_BUTTON_TRACKING, OnButtonDragOver)
END_MESSAGE_MAP()

int CTabView::OnCreate(void *lpCreateStruct) {
    // The base must succeed first, because the children below need this window as their parent.
    // Answering -1 at any step makes the creation of the pane fail.
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    RECT client;
    GetClientRect(&client);
    if (!m_tabs.Create(WS_CHILD | WS_VISIBLE, client, this, IDC_TABS))
        return -1;
    m_tabs.m_pDoc = GetCorvaneDoc();
    m_tabs.CreateButtonArea();
    // Created without WS_VISIBLE and with no text; ShowEmptyMessage fills it in and swaps it with
    // the tab row.
    if (!m_emptyMessage.Create(u"", WS_CHILD, client, this, IDC_EMPTY_MESSAGE))
        return -1;
    // The message wraps to the pane's width, from the top.
    if (auto *label = qobject_cast<QLabel *>(m_emptyMessage.GetWidget())) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    }
    // Hidden for good: a child shows with its pane unless hidden explicitly.
    m_emptyMessage.ShowWindow(SW_HIDE);
    // The pane's own keys: Home and End would be every edit field's if the frame took them.
    AddWindowAccelerator(u"Home", ID_GO_TO_FIRST_TAB);
    AddWindowAccelerator(u"End", ID_GO_TO_SUMMARY_TAB);
    AddWindowAccelerator(u"Ctrl+R", ID_PREVIOUS_TAB);
    AddWindowAccelerator(u"Ctrl+T", ID_NEXT_TAB);
    return 0;
}

void CTabView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    // A size message can arrive before OnCreate has made the tab row, and a collapsed pane reports
    // zero; in both cases there is nothing to lay out.
    if (cx <= 0 || cy <= 0 || !m_tabs.GetSafeHwnd())
        return;
    // Moved without repainting, as is the message below; the RedrawWindow at the end paints the
    // finished layout once.
    m_tabs.MoveWindow(0, 0, cx, cy, FALSE);
    if (m_emptyMessage.GetSafeHwnd()) {
        // The message keeps a margin from the pane's edges.
        constexpr int kMessageLeft = 10, kMessageRoom = 30;
        // A pane 400 wide gives a message 370 wide from x 10, which leaves 20 free on the right.
        // Below a width of 31 the maximum keeps it at 1 instead of zero or negative.
        m_emptyMessage.MoveWindow(kMessageLeft, 0, std::max(cx - kMessageRoom, 1), cy, FALSE);
        if (QWidget *w = m_emptyMessage.GetWidget()) {
            QFont font(QStringLiteral("Trebuchet MS"));
            font.setPointSize(12);
            w->setFont(font);
        }
    }
    // TRUE keeps the scroll position, so resizing does not throw the user back to the top of the
    // buttons.
    RelayoutButtons(TRUE, -1);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// The pane is reached through the document and its main frame; when any link of that chain is
// missing, the caption stays as it was.
void CTabView::SetPaneTitle(const std::u16string &name) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    auto *frame = doc ? dynamic_cast<CMainFrame *>(doc->m_pMainFrame) : nullptr;
    CXTPDockingPane *pane = frame ? frame->GetPaneManager().FindPane(kPaneTapInterface) : nullptr;
    if (!pane)
        return;
    const std::u16string title =
        std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Panes/TabView/Title/TAP Interface")) + u" - " + name;
    pane->SetTitle(title.c_str());
}

namespace {

// The identifier names whose catalogue tips the pane's controls show.
const char *ControlIdentifier(int id) {
    // The numbers must stay equal to the control and command ids of the pane: 1000 is IDC_TABS,
    // and 1723, 1724 and 1725 are ID_COMMIT, ID_PREVIOUS_TAB and ID_NEXT_TAB. An id not listed
    // still yields a name, so the result is never null.
    switch (id) {
    case 1000:
        return "IDC_TABTAG";
    case 1043:
        return "IDC_SAME_BTN";
    case 1719:
        return "IDC_NEWBUTTON";
    case 1722:
        return "IDC_NEWTAB";
    case 1723:
        return "IDC_DONE_BTN";
    case 1724:
        return "IDC_PREVIOUS_BTN";
    case 1725:
        return "IDC_NEXT_BTN";
    default:
        return "IDC_UNKNOWN";
    }
}

} // namespace

// The notification code decides which structure the request really is, so it must be checked
// before the cast. The text is copied into the request's own buffer, because a pointer to a local
// string would dangle after the return.
void CTabView::PutTipText(NMHDR *pNMHDR, const std::u16string &text) {
    if (pNMHDR->code == TTN_NEEDTEXTA) {
        auto *info = reinterpret_cast<TOOLTIPTEXTA *>(pNMHDR);
        // At most 40 bytes, cut where a character begins.
        std::string utf8 = cvplat::Utf16ToUtf8(text);
        std::size_t length = std::min<std::size_t>(utf8.size(), 40);
        // Bytes of the form 10xxxxxx continue a character. If a three-byte character starts at
        // byte 39, byte 40 is a continuation, so length drops to 39 and the whole character is
        // left out. Text that fits entirely skips the loop, since length then equals the size.
        while (length > 0 && length < utf8.size() && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
            --length;
        std::memcpy(info->szText, utf8.data(), length);
        info->szText[length] = '\0';
        info->lpszText = info->szText;
        return;
    }
    auto *info = reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR);
    // One place is kept for the terminating zero.
    const std::size_t length = std::min<std::size_t>(text.size(), std::size(info->szText) - 1);
    std::copy_n(text.begin(), length, info->szText);
    info->szText[length] = u'\0';
    info->lpszText = info->szText;
}

BOOL CTabView::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    const auto *info = reinterpret_cast<const TOOLTIPTEXTW *>(pNMHDR);
    *pResult = 0;
    // Without this flag idFrom is a plain id and not a window handle, so it must not reach
    // FromHandle. TRUE ends the request with no text set.
    if (!(info->uFlags & TTF_IDISHWND))
        return TRUE;
    CWnd *control = CWnd::FromHandle(reinterpret_cast<HWND>(pNMHDR->idFrom));
    const int id = control ? control->GetDlgCtrlID() : 0;
    const CCorvaneDoc *doc = GetCorvaneDoc();
    // FALSE reports the request as not handled here, unlike the TRUE above. The catalogue lookup
    // below is reached only with a document whose application vocabulary root is set.
    if (id == 0 || !doc || !doc->m_nAppVocabRoot)
        return FALSE;
    PutTipText(pNMHDR, CvDb_GetCVAP(CV_MSG_TOOLTIP_FROM_ID, ControlIdentifier(id)));
    return TRUE;
}

// The pane's frame sends it once the frame and its bar are made.
LRESULT CTabView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

// Zero means not registered yet; it cannot clash with a real number, as registered messages start
// at 0xC000.
UINT CTabView::s_nPressMsg = 0;
UINT CTabView::s_nRightClickMsg = 0;
UINT CTabView::s_nDoubleClickMsg = 0;

UINT CTabView::ButtonPressMessage() {
    // A failed registration returns 0, so the next call simply tries again.
    if (!s_nPressMsg)
        s_nPressMsg = RegisterWindowMessageW(cvtagmsg::kTapPress);
    return s_nPressMsg;
}

UINT CTabView::ButtonRightClickMessage() {
    if (!s_nRightClickMsg)
        s_nRightClickMsg = RegisterWindowMessageW(cvtagmsg::kTapRightClick);
    return s_nRightClickMsg;
}

// Registered, but the pane does nothing with a double click.
UINT CTabView::ButtonDoubleClickMessage() {
    if (!s_nDoubleClickMsg)
        s_nDoubleClickMsg = RegisterWindowMessageW(cvtagmsg::kTapDoubleClick);
    return s_nDoubleClickMsg;
}

// Two results in one call: Shift goes into m_bShiftDown and Control is returned, so a caller that
// needs only Control still overwrites the Shift state.
BOOL CTabView::ReadModifierKeys(std::optional<UINT> clickKeys) {
    // The click's own flags win over the keyboard, which may have changed between the press and
    // its handling.
    if (clickKeys) {
        m_bShiftDown = (*clickKeys & MK_SHIFT) != 0;
        return (*clickKeys & MK_CONTROL) != 0;
    }
    // GetKeyState sets the high bit of a short while the key is down, hence the test for a
    // negative value.
    m_bShiftDown = GetKeyState(VK_LSHIFT) < 0 || GetKeyState(VK_RSHIFT) < 0;
    return GetKeyState(VK_LCONTROL) < 0 || GetKeyState(VK_RCONTROL) < 0;
}

BOOL CTabView::IsAltDown() {
    // Read apart from ReadModifierKeys, since the key flags of a mouse message have no bit for
    // Alt.
    return GetKeyState(VK_LMENU) < 0 || GetKeyState(VK_RMENU) < 0;
}

// The order of the tests is the priority of the cursors. Keep-selected leaves the word alone, so
// it wins again next time; remove clears only its own bit; the others clear the whole word. With
// remove and tap both set, the first call shows the remove cursor and the second the tap cursor,
// after which the word is 0.
BOOL SetButtonHoverCursor(CCorvaneDoc &doc, std::uint32_t &hover) {
    if (hover & cvhover::kKeepSelected) {
        SetCursor(doc.m_hKeepSelectedCursor);
    } else if (hover & cvhover::kRemove) {
        SetCursor(doc.m_hRemoveCursor);
        hover &= ~cvhover::kRemove;
    } else if (hover & cvhover::kTap) {
        SetCursor(doc.m_hTapCursor);
        hover = 0;
    } else if (hover & cvhover::kNewTag) {
        SetCursor(doc.m_hNewTagCursor);
        hover = 0;
    } else if (hover & cvhover::kOpen) {
        SetCursor(doc.m_hOpenCursor);
        hover = 0;
    } else if (hover & cvhover::kValue) {
        SetCursor(doc.m_hValueCursor);
        hover = 0;
    } else {
        // The word is unchanged here, and the caller must choose a cursor itself.
        return FALSE;
    }
    return TRUE;
}

BOOL CTabView::OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return CHelpFormView::OnSetCursor(pWnd, nHitTest, message);
    // A reference, so that the bits used up below are cleared in the document itself.
    std::uint32_t &hover = doc->m_nHoverState;
    // The first bit that is set picks the cursor; most of them are used up by it.
    if (m_tabs.m_nDragState == 3 || (hover & cvhover::kTabDrag)) {
        // The drag bits are not cleared here, so the drag cursor holds over repeated calls, and
        // the no-drop bit alone switches between its two forms.
        SetCursor((hover & cvhover::kTabNoDrop) ? doc->m_hNoDropCursor : doc->m_hDropCursor);
    } else if (hover & cvhover::kCapitalize) {
        const int mode = doc->m_nCapitalizationMode;
        // The mode indexes an array of cursors, so a value outside 0 to 5 falls back to entry 0; a
        // mode of 7 shows the first cursor.
        SetCursor(doc->m_hCapitalizationCursors[static_cast<std::size_t>(mode >= 0 && mode <= 5 ? mode : 0)]);
        hover &= ~cvhover::kCapitalize;
    } else if (hover & cvhover::kNoDrop) {
        SetCursor(doc->m_hNoDropCursor);
        hover &= ~cvhover::kNoDrop;
    } else if (!SetButtonHoverCursor(*doc, hover)) {
        // No bit is set, so default processing chooses the cursor. The branches above answer TRUE
        // instead, which keeps later processing from replacing the cursor just set.
        Default();
        return FALSE;
    }
    return TRUE;
}
