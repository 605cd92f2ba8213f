// CTagSetView: the chooser's set-up and layout, presses and the buttons' menu, and what the document and
// the TagSet tree pane ask of it.
#include "tagging/tag_set_view.h"

#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "shell/child_frm.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"

#include <QFontMetrics>

#include <algorithm>
#include <filesystem>

// Both ids stay zero until a view is constructed. The message map entries name these variables, so
// they must hold the tab control's registered ids before a window exists to receive a press.
UINT CTagSetView::s_nSetPressMsg = 0;
UINT CTagSetView::s_nSetRightClickMsg = 0;

BEGIN_MESSAGE_MAP(CTagSetView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_REGISTERED_MESSAGE(CTagSetView::s_nSetPressMsg, OnSetButtonPressed)
ON_REGISTERED_MESSAGE(CTagSetView::s_nSetRightClickMsg, OnSetButtonRightClick)
ON_NOTIFY(TCN_SELCHANGE, CTagSetView::IDC_TAG_SETS, OnTabSelChange)
ON_COMMAND(CTagSetView::ID_REMOVE_FROM_LIST, OnRemoveFromList)
ON_COMMAND(CTagSetView::ID_REMOVE_AND_DELETE, OnRemoveAndDelete)
ON_COMMAND(CTagSetView::ID_EDIT_SET_PROPERTIES, OnEditMenuSetProperties)
ON_COMMAND(CTagSetView::ID_CREATE_EMPTY_TAGSET, OnCreateEmptyTagSet)
ON_COMMAND(CTagSetView::ID_IMPORT_TAGSET, OnImportTagSet)
ON_COMMAND(CTagSetView::ID_SAVE_TAGSET, OnSaveTagSet)
ON_COMMAND(CTagSetView::ID_SAVE_TAGSET_AS, OnSaveTagSetAs)
ON_COMMAND(CTagSetView::ID_EDIT_TAGSET_PROPERTIES, OnEditTagSetProperties)
ON_COMMAND(CTagSetView::ID_PUBLISH_TAGSET, OnPublishTagSet)
ON_COMMAND(CTagSetView::ID_SEARCH_TAGSETS_ONLINE, OnSearchTagSetsOnline)
ON_UPDATE_COMMAND_UI(CTagSetView::ID_SAVE_TAGSET, OnUpdateSaveTagSet)
ON_UPDATE_COMMAND_UI(CTagSetView::ID_EDIT_TAGSET_PROPERTIES, OnUpdateEditTagSetProperties)
ON_UPDATE_COMMAND_UI(CTagSetView::ID_PUBLISH_TAGSET, OnUpdatePublishTagSet)
END_MESSAGE_MAP()

CTagSetView::CTagSetView() : CHelpFormView(kFormId, "CTagSetView", &CCorvaneDoc::m_pTagSetView) {
    // Every construction assigns the ids again from the tab control's own getters, so the sender
    // and this map agree on the numbers.
    s_nSetPressMsg = CTagSetTabCtrl::PressMessage();
    s_nSetRightClickMsg = CTagSetTabCtrl::RightClickMessage();
}

// LeaveRegistry has to run in this body: m_tagSets, and its buttons with it, is destroyed after
// the body ends and before the base class destructor starts.
CTagSetView::~CTagSetView() {
    // The buttons may still reach the document while they go.
    LeaveRegistry();
}

int CTagSetView::OnCreate(void *lpCreateStruct) {
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    RECT client;
    GetClientRect(&client);
    // A return of -1 from WM_CREATE makes the creation of the whole pane fail, so no pane exists
    // without its tab control.
    if (!m_tagSets.Create(WS_CHILD | WS_VISIBLE | TCS_MULTILINE, client, this, IDC_TAG_SETS))
        return -1;
    // Only the window and the button area are made here. The list itself waits for
    // OnInitialUpdate, because Init needs a tab control that already has a window.
    m_tagSets.m_pDoc = GetCorvaneDoc();
    m_tagSets.CreateButtonArea();
    return 0;
}

LRESULT CTagSetView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

// Besides the message handler, ShowStartingSet and OpenTagSetFile call this first, so whichever
// comes earliest does the set-up and later calls return at once.
void CTagSetView::OnInitialUpdate() {
    if (m_bInitialised)
        return;
    // The flag is raised before the work because ShowStartingSet, called below, calls this method
    // again; set any later, the two would recurse.
    m_bInitialised = TRUE;
    CHelpFormView::OnInitialUpdate();
    CCorvaneDoc *doc = GetCorvaneDoc();
    m_tagSets.Init(doc, CTagSetTabCtrl::kTagSets);
    // At start-up the TagSet tree pane has the chooser list its sets; a chooser opened later lists them now.
    if (doc && doc->m_pActiveTreeView && doc->m_pActiveTreeView->HasStarted()) {
        // The error_code form of exists reports a failure as false instead of throwing. An empty
        // or missing path therefore still lists the sets, but marks none of them as open.
        std::error_code ec;
        const std::u16string path = doc->m_strActiveTreePath;
        ShowStartingSet(path, !path.empty() && std::filesystem::exists(cvplat::Utf16ToUtf8(path), ec));
    }
    LayoutChooser();
}

// A size message can arrive while the window is being created, before OnCreate has made the tab
// control, so the layout waits for its handle.
void CTagSetView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    if (m_tagSets.GetSafeHwnd())
        LayoutChooser();
}

void CTagSetView::LayoutChooser() {
    RECT client;
    GetClientRect(&client);
    const int width = client.right - client.left;
    // The move does not repaint, so the captions are fitted to the new width first and one
    // Invalidate then draws both changes.
    m_tagSets.MoveWindow(0, 0, width, client.bottom - client.top, FALSE);
    m_tagSets.FitCaptions(width);
    Invalidate(FALSE);
}

void CTagSetView::OnTabSelChange(NMHDR *, LRESULT *pResult) {
    // FALSE keeps the tabs as they are, since only the selection moved. The layout follows because
    // the buttons now shown need their captions fitted.
    m_tagSets.ShowCategory(FALSE);
    LayoutChooser();
    if (pResult)
        *pResult = 0;
}

// --- Presses and the menu -----------------------------------------------------------------------------------

LRESULT CTagSetView::OnSetButtonPressed(WPARAM wParam, LPARAM) {
    // A press has three outcomes: an open set is closed, Ctrl adds a closed set to those open, and
    // a plain press replaces all open sets with this one. A new tag button still being edited in
    // the tab view is dealt with before any of them.
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && doc->m_pTabView)
        doc->m_pTabView->CommitNewButton(0);
    const int index = static_cast<int>(wParam);
    CTagSetButton *button = m_tagSets.GetButton(index);
    // The message carries only a slot index, and the slot may be empty or released by the time it
    // is handled.
    if (!button || !button->m_bInUse)
        return 0;
    // Keys recorded with the click take precedence over the keyboard's present state, since Ctrl
    // may have been let go before this message is handled. Without a tab view, GetKeyState is the
    // fallback, and its negative value means the key is down.
    const std::optional<UINT> keys = button->TakeClickKeys();
    const BOOL ctrl = doc && doc->m_pTabView ? doc->m_pTabView->ReadModifierKeys(keys)
                                             : (keys ? (*keys & MK_CONTROL) != 0 : GetKeyState(VK_CONTROL) < 0);
    if (button->m_bSelected) {
        // The marks go before the tree is emptied and refilled. With A and B open, closing A
        // leaves only B marked when ReopenSelectedSets runs.
        button->m_bSelected = FALSE;
        button->SetToggleState(FALSE);
        button->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        m_tagSets.ClearActiveTagSet();
        if (m_tagSets.m_nCurrent == index)
            m_tagSets.m_nCurrent = -1;
        // The TagSet tree no longer holds the closed set: the next save must not write the tree over its file.
        if (doc && doc->m_strActiveTreePath == button->m_strPath)
            doc->m_strActiveTreePath.clear();
        m_tagSets.ReopenSelectedSets();
    } else if (ctrl) {
        // Nothing is emptied or reset here: the sets already open stay, and this one joins them.
        m_tagSets.OpenTagSet(button, FALSE);
    } else {
        // The question comes before the current path is forgotten.
        m_tagSets.AskToSaveChanges();
        m_tagSets.ResetButtons();
        m_tagSets.ClearActiveTagSet();
        m_tagSets.OpenTagSet(button, TRUE);
        m_tagSets.m_nCurrent = index;
        if (doc && doc->m_pTabView)
            doc->m_pTabView->SetFocus();
    }
    // The count is taken from the buttons, not adjusted by one, so it stays right when opening a
    // set fails. If no button is left pressed, the current index chosen above is withdrawn too.
    m_tagSets.m_nSelectedCount = m_tagSets.CountSelected();
    if (m_tagSets.m_nSelectedCount == 0)
        m_tagSets.m_nCurrent = -1;
    return 0;
}

LRESULT CTagSetView::OnSetButtonRightClick(WPARAM wParam, LPARAM) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && doc->m_pTabView)
        doc->m_pTabView->CommitNewButton(0);
    if (!m_tagSets.GetButton(static_cast<int>(wParam)))
        return 0;
    // The slot is stored before the menu is built, because BuildSetMenu reads it to grey the edit
    // command. It stays set afterwards, as the chosen command looks it up when it arrives.
    m_tagSets.m_nMenuButton = static_cast<int>(wParam);
    if (std::unique_ptr<CMenu> menu = BuildSetMenu()) {
        POINT cursor{};
        GetCursorPos(&cursor);
        menu->TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
        menu->DestroyMenu();
    }
    return 0;
}

std::unique_ptr<CMenu> CTagSetView::BuildSetMenu() {
    auto menu = std::make_unique<CMenu>();
    if (!menu->CreatePopupMenu())
        return nullptr;
    const auto add = [&menu](UINT flags, UINT id, const char *key) {
        menu->AppendMenu(MF_STRING | flags, id, cvtext::Label(key).c_str());
    };
    add(0, ID_REMOVE_FROM_LIST, "Messages/Menus/All/Remove TagSet From List");
    add(0, ID_REMOVE_AND_DELETE, "Messages/Menus/All/Remove TagSet From List And Delete File");
    menu->AppendMenu(MF_SEPARATOR);
    // Editing writes the TagSet tree into the set's file: only while the tree holds that one set.
    const CTagSetButton *menuButton = m_tagSets.GetMenuButton();
    // The null test matters: without it, no menu button and no sole open set would compare equal
    // and enable the command.
    const bool editable = menuButton && SoleOpenButton() == menuButton;
    add(editable ? 0 : MF_GRAYED, ID_EDIT_SET_PROPERTIES, "Messages/Menus/All/Edit Tagset Properties");
    return menu;
}

// --- What the document and the other panes call -------------------------------------------------------------

void CTagSetView::ShowStartingSet(const std::u16string &path, BOOL loaded) {
    OnInitialUpdate();
    // The list is loaded even when the current set could not be read, so the user can still pick
    // another.
    m_tagSets.LoadFileList();
    if (!loaded || path.empty())
        return;
    // The TagSet tree pane has read the set already: its button shows it open.
    CV_TAGSET_HEADER_T header{};
    CTagSetButton *button = nullptr;
    // The header is only a carrier for the read: the button keeps its own texts, so this one is
    // freed straight away.
    m_tagSets.ShowSetButton(path, &button, &header);
    CTagSetTabCtrl::FreeHeader(&header);
    if (button) {
        button->m_bSelected = TRUE;
        m_tagSets.m_nCurrent = button->m_nIndex;
    }
    m_tagSets.m_nSelectedCount = m_tagSets.CountSelected();
    LayoutChooser();
}

BOOL CTagSetView::OpenTagSetFile(const std::u16string &path) {
    OnInitialUpdate();
    CV_TAGSET_HEADER_T header{};
    CTagSetButton *button = nullptr;
    const int read = m_tagSets.ShowSetButton(path, &button, &header);
    CTagSetTabCtrl::FreeHeader(&header);
    if (!button)
        return FALSE;
    // The set is opened only after a read without errors. If either step fails, the code below
    // releases the button, clears both its marks and lays the tab out again.
    if (read && m_tagSets.OpenTagSet(button, TRUE)) {
        LayoutChooser();
        return TRUE;
    }
    button->HideAndRelease();
    button->m_bSelected = FALSE;
    button->SetToggleState(FALSE);
    m_tagSets.ShowCategory(FALSE);
    return FALSE;
}

void CTagSetView::ActivateTagSet() {
    if (CTagSetButton *button = m_tagSets.GetCurrentButton())
        m_tagSets.OpenTagSet(button, TRUE);
}

void CTagSetView::SaveTagSetAuto() {
    // Without any set open the TagSet tree still has its file: Save names it.
    if (m_tagSets.m_nSelectedCount > 1)
        OnSaveTagSetAs();
    else
        OnSaveTagSet();
}

const CV_TAGSET_HEADER_T *CTagSetView::GetHeaderFor(const std::u16string &path) const {
    // Slots not in use are skipped and an empty path matches nothing. The result points into the
    // button itself, so the caller must not free it or keep it past a change of that button.
    for (int i = 0; i < m_tagSets.m_nButtonCount; ++i)
        if (const CTagSetButton *button = m_tagSets.GetButton(i);
            button && button->m_bInUse && !path.empty() && button->m_strPath == path)
            return &button->m_header;
    return nullptr;
}

CTagSetButton *CTagSetView::SoleOpenButton() const {
    // Two open sets give null just as none does, so callers may treat a result as proof that the
    // tree holds that set alone.
    if (m_tagSets.CountSelected() != 1)
        return nullptr;
    for (int i = 0; i < m_tagSets.m_nButtonCount; ++i)
        if (CTagSetButton *button = m_tagSets.GetButton(i); button->m_bInUse && button->GetToggleState())
            return button;
    return nullptr;
}

std::u16string CTagSetView::DefaultAuthor() const {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return {};
    // The first name decides: without one, the saved user name is used even if a surname is
    // present. The result may be empty, and SetAuthor then leaves the header as it is.
    if (!doc->m_strFirstName.empty())
        return doc->m_strFirstName + u" " + doc->m_strSurName;
    return doc->m_strSavedUserName;
}
