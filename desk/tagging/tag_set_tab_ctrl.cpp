// CTagSetButton and CTagSetTabCtrl: the pool of set buttons, the list of files they stand for, their
// categories and layout, and opening, clearing and removing sets.
#include "tagging/tag_set_tab_ctrl.h"

#include "controls/confirm_changes_dlg.h"
#include "controls/scroll_wnd.h"
#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvstore/xml_reader.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "library/file_name.h"
#include "library/file_operations.h"
#include "metadata/search_whack.h"
#include "metadata/whack_search_view.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"
#include "shell/cv_utils.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tap_tabs.h"

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <vector>

// Keeps a pool of buttons, each in use for one file, in step with a semicolon-separated list held
// by the document and the user settings. LoadFileList fills the buttons from that list through
// ReadParticulars, and ShowCategory stacks the ones that belong to the selected tab. For a single
// file ShowSetButton prepares a button, OpenTagSet loads the file into the document and
// AddFileToList records it, in the order ImportTagSetFile follows. Init has to come first, because
// no button can be made without a document. Tag sets and saved searches share all of this, with
// m_nKind choosing the loader and the setting.
BEGIN_MESSAGE_MAP(CTagSetButton, CTagButton)
ON_WM_CHAR()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CTagSetTabCtrl, CTagTabCtrl)
ON_WM_SIZE()
END_MESSAGE_MAP()

namespace {

// Indexes into the texts array of CV_TAGSET_HEADER_T, so the values have to match the order in
// which the loaders fill that array.
enum HeaderField {
    kTitle = 0,
    kAuthor = 1,
    kDescription = 2,
    kImageUrl = 3,
    kUri = 4,
    kPrefix = 5,
    kChecksum = 6,
    kCategory = 7
};
// The four texts a user sees and edits. CopySetInfo and FreeSetInfo touch only these; the image,
// URI, prefix and checksum texts stay with the header they were read into.
constexpr HeaderField kSetInfo[] = {kTitle, kAuthor, kDescription, kCategory};
// The icon of a set button.
constexpr WORD kSetIcon = 566;
// The folder of new tag sets and the TAP's own keyword.
constexpr int kNewTagSetAttractor = 11;
constexpr int kTapAttractor = 20;
// Only a first supply: LoadFileList and FindOrAllocButton add further buttons one at a time, up to
// kMaxButtons.
constexpr int kButtonsAtStart = 10;
constexpr UINT kVkReturn = 13;
// Where buttons are made, and the margins of the layout.
constexpr int kCreateLeft = 10, kCreateTop = 62, kLayoutLeft = 10, kLayoutRoom = 52, kFirstBottom = 5, kGap = 2;
// Room the chooser keeps beside a button's caption.
constexpr int kCaptionRoom = 85;

// Zero means not registered yet. PressMessage and RightClickMessage fill these on first use, and
// all controls in the process then share the numbers.
UINT s_nPressMsg = 0;
UINT s_nRightClickMsg = 0;

// The terminator is never written here: the copy relies on the allocation being zeroed and one
// element longer than the text. The caller owns the block and gives it back through FreeText.
char16_t *TaggedText(std::u16string_view text) {
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), "tshd"));
    std::copy(text.begin(), text.end(), copy);
    return copy;
}

// Takes the pointer by reference and nulls it, so a header can be freed twice without harm;
// LoadFileList and ShowSetButton count on that when they free before every read.
void FreeText(char16_t *&text) {
    if (text) {
        void *block = text;
        CvMarkup_Free(&block);
        text = nullptr;
    }
}

// A missing text and an empty one look the same to the callers, which is why they only test for
// empty.
std::u16string Field(const CV_TAGSET_HEADER_T &header, HeaderField field) {
    const char16_t *text = header.texts[field];
    return text ? std::u16string(text) : std::u16string();
}

void Repaint(CWnd &wnd) {
    wnd.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Keeps the two records of a pressed button equal: CountSelected reads the toggle state, while
// ReopenSelectedSets reads m_bSelected.
void SetPressed(CTagSetButton &button, BOOL pressed) {
    button.SetToggleState(pressed);
    button.m_bSelected = pressed;
    Repaint(button);
}

// A vocabulary's name may carry any character; a file name made from it keeps to its own folder.
std::u16string SafeNamePart(std::u16string text) {
    std::replace(text.begin(), text.end(), u'/', u'_');
    // Slashes are gone by now, so only a whole name of one or two dots still needs replacing:
    // "../x" has already become ".._x".
    if (text == u"." || text == u"..")
        text = u"_";
    return text;
}

} // namespace

// --- CTagSetButton ------------------------------------------------------------------------------------------

CTagSetButton::CTagSetButton() = default;

CTagSetButton::~CTagSetButton() {
    // The button owns the texts of its header, so they go with it, including those a released
    // button still holds.
    CTagSetTabCtrl::FreeHeader(&m_header);
}

// Describes the button to the tooltip code as a tool identified by its window handle rather than
// by a rectangle, hence TTF_IDISHWND together with the handle in uId. The tip gets a copy of
// m_strTip, so a later FormatTooltip does not change the text already handed out.
INT_PTR CTagSetButton::OnToolHitTest(POINT, void *pTI) const {
    if (auto *info = static_cast<TOOLINFOW *>(pTI)) {
        const CWnd *parent = GetParent();
        info->hwnd = parent ? parent->GetSafeHwnd() : nullptr;
        info->uId = reinterpret_cast<UINT_PTR>(GetSafeHwnd());
        info->uFlags |= TTF_IDISHWND;
        info->lpszText = cvgui::TipTextCopy(m_strTip);
    }
    return static_cast<INT_PTR>(GetDlgCtrlID());
}

// Lets Return act like a press by posting the same message with the same index. Posting, not
// sending, means that the pane handles it after this handler has returned, so opening a set does
// not run inside the button's own key handling.
void CTagSetButton::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    CTagButton::OnChar(nChar, nRepCnt, nFlags);
    if (nChar == kVkReturn && m_pPane && m_nPressMsg)
        m_pPane->PostMessage(m_nPressMsg, static_cast<WPARAM>(m_nIndex), 0);
}

// --- Set-up and the pool ------------------------------------------------------------------------------------

CTagSetTabCtrl::CTagSetTabCtrl() = default;

// The windows are destroyed in the body, while the members still exist: each button holds a
// pointer to m_boldButtonFont, which belongs to this control.
CTagSetTabCtrl::~CTagSetTabCtrl() {
    for (int i = 0; i < m_nButtonCount; ++i)
        if (auto &button = m_apButtons[static_cast<std::size_t>(i)]; button && button->GetSafeHwnd())
            button->DestroyWindow();
}

// Windows gives the same number for the same string throughout the session, so a pane that
// registers cvtagmsg::kSetPress itself receives the same message. A failed registration returns 0
// and is tried again at the next call.
UINT CTagSetTabCtrl::PressMessage() {
    if (!s_nPressMsg)
        s_nPressMsg = RegisterWindowMessageW(cvtagmsg::kSetPress);
    return s_nPressMsg;
}

UINT CTagSetTabCtrl::RightClickMessage() {
    if (!s_nRightClickMsg)
        s_nRightClickMsg = RegisterWindowMessageW(cvtagmsg::kSetRightClick);
    return s_nRightClickMsg;
}

// Takes over the document's list for the kind but does not read the files; LoadFileList does that.
// The document and the fonts have to be set before AddButtons, which makes nothing without a
// document and gives each new button the fonts.
void CTagSetTabCtrl::Init(CCorvaneDoc *doc, int kind) {
    m_nKind = kind;
    m_pDoc = doc;
    if (doc && kind == kTagSets)
        m_strFileList = doc->m_strTagSetList;
    else if (doc && kind == kSavedSearches)
        m_strFileList = doc->m_strSavedSearchList;
    // The "All" tab is added once, even when Init runs again. ShowCategory recognises it by this
    // exact text.
    if (GetItemCount() == 0)
        InsertItem(0, u"All");
    SetCurSel(0);
    ModifyStyle(0, TCS_MULTILINE);
    if (doc && doc->m_pTabView) {
        m_buttonFont = doc->m_pTabView->m_buttonFont;
        m_boldButtonFont = doc->m_pTabView->m_boldButtonFont;
    } else if (QWidget *w = GetWidget()) {
        m_buttonFont = w->font();
        m_boldButtonFont = m_buttonFont;
        m_boldButtonFont.setWeight(QFont::Bold);
    }
    AddButtons(kButtonsAtStart);
}

// Returns how many buttons were really made, which may be fewer than asked for. Making stops at
// the first failure, so slots 0 to m_nButtonCount - 1 are always filled, and the loops elsewhere
// dereference them without a check.
int CTagSetTabCtrl::AddButtons(int n) {
    CreateButtonArea();
    if (!m_pButtonArea || !m_pDoc)
        return 0;
    // Cuts the request to the free slots: with three left, a call for ten makes three, and with
    // none left the loop does not run and the result is 0.
    n = std::min(n, kMaxButtons - m_nButtonCount);
    const RECT rect{kCreateLeft, kCreateTop, kCreateLeft + m_pDoc->m_nEffectiveButtonWidth,
                    kCreateTop + m_pDoc->m_nButtonHeight};
    int made = 0;
    for (int i = m_nButtonCount; i < m_nButtonCount + n; ++i) {
        auto button = std::make_unique<CTagSetButton>();
        button->m_pDocument = m_pDoc;
        if (!button->Create(u"tagset button", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, rect, m_pButtonArea,
                            kFirstButtonId + static_cast<UINT>(i)))
            break;
        button->SetIconResource(kSetIcon);
        // The TAP buttons' look: a toggle, drawn with the bold font when pressed.
        button->m_bIsToggle = TRUE;
        button->SetToggleState(FALSE);
        // A pointer, not a copy: the font has to stay in this control for as long as the button
        // draws with it.
        button->m_pPressedFont = &m_boldButtonFont;
        button->m_bPressedFontSwitch = TRUE;
        Repaint(*button);
        // New buttons all sit at the same spot, so they stay hidden until ShowCategory gives each
        // its place.
        button->ShowWindow(SW_HIDE);
        if (QWidget *w = button->GetWidget())
            w->setFont(m_buttonFont);
        std::fill(std::begin(button->m_paneWords), std::end(button->m_paneWords), 0);
        button->m_paneWords[2] = 1;
        // The slot number goes out as the WPARAM of the press message and comes back through
        // GetButton, so it has to equal the position in m_apButtons.
        button->m_nIndex = i;
        button->m_nPressMsg = PressMessage();
        button->m_nRightClickMsg = RightClickMessage();
        // The press and right-click messages go to the parent of the tab control, not to the
        // control itself.
        button->m_pPane = GetParent();
        m_apButtons[static_cast<std::size_t>(i)] = std::move(button);
        ++made;
    }
    // Raised only after the loop, because the loop's end is computed from m_nButtonCount and would
    // otherwise move with every button made.
    m_nButtonCount += made;
    return made;
}

// Any index outside the pool gives null. That includes -1, which m_nCurrent holds when no set is
// current, so GetCurrentButton needs no test of its own.
CTagSetButton *CTagSetTabCtrl::GetButton(int index) const {
    return index >= 0 && index < m_nButtonCount ? m_apButtons[static_cast<std::size_t>(index)].get() : nullptr;
}

CTagSetButton *CTagSetTabCtrl::GetCurrentButton() const {
    return GetButton(m_nCurrent);
}

CTagSetButton *CTagSetTabCtrl::GetMenuButton() const {
    return GetButton(m_nMenuButton);
}

int CTagSetTabCtrl::CountSelected() const {
    int n = 0;
    for (int i = 0; i < m_nButtonCount; ++i)
        n += m_apButtons[static_cast<std::size_t>(i)]->GetToggleState() ? 1 : 0;
    return n;
}

// Gives the first slot, in pool order, that either stands for the path or is free. When all are
// taken the pool grows by one: with ten in use, the new button is slot 10. At the limit the result
// is -1, which GetButton turns into null. An empty path matches no button in use.
int CTagSetTabCtrl::FindOrAllocButton(const std::u16string &path) {
    for (int i = 0; i < m_nButtonCount; ++i) {
        const CTagSetButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        if ((!path.empty() && button.m_bInUse && button.m_strPath == path) || !button.m_bInUse)
            return i;
    }
    return AddButtons(1) == 1 ? m_nButtonCount - 1 : -1;
}

// --- Headers ------------------------------------------------------------------------------------------------

BOOL CTagSetTabCtrl::CopySetInfo(CV_TAGSET_HEADER_T *to, const CV_TAGSET_HEADER_T *from) {
    // A null text in the source leaves the target's text alone, while an empty but present one
    // replaces it. So a header with only a title set changes the title and keeps category, author
    // and description.
    if (!to || !from)
        return FALSE;
    for (HeaderField field : kSetInfo)
        if (const char16_t *text = from->texts[field]) {
            // The copy is made before the old text is freed, so the source and the target may be
            // the same header.
            char16_t *copy = TaggedText(text);
            FreeText(to->texts[field]);
            to->texts[field] = copy;
        }
    return TRUE;
}

void CTagSetTabCtrl::FreeSetInfo(CV_TAGSET_HEADER_T *header) {
    if (header)
        for (HeaderField field : kSetInfo)
            FreeText(header->texts[field]);
}

void CTagSetTabCtrl::FreeHeader(CV_TAGSET_HEADER_T *header) {
    if (header)
        for (char16_t *&text : header->texts)
            FreeText(text);
}

// The tip is composed once and stored, so it has to be made again whenever the header or the path
// changes. Empty particulars keep their label with nothing after it.
void CTagSetTabCtrl::FormatTooltip(CTagSetButton *button) {
    if (!button)
        return;
    const CV_TAGSET_HEADER_T &h = button->m_header;
    button->m_strTip = u"Title: " + Field(h, kTitle) + u"\r\nCategory: " + Field(h, kCategory) + u"\r\nAuthor: " +
                       Field(h, kAuthor) + u"\r\nDescription: " + Field(h, kDescription) + u"\r\nFileName: " +
                       button->m_strPath;
    button->SetTooltipText(&button->m_strTip, TRUE);
}

std::u16string CTagSetTabCtrl::TitleOrPath(const CTagSetButton &button) {
    const std::u16string title = Field(button.m_header, kTitle);
    return title.empty() ? button.m_strPath : title;
}

// Fills the header without opening the set: the loaders get 0 as their second argument here, where
// OpenTagSet passes 1. Zero means failure, and any other result means the file may have a button,
// even if the header stayed empty.
int CTagSetTabCtrl::ReadParticulars(const std::u16string &path, CV_TAGSET_HEADER_T *header) {
    if (!m_pDoc)
        return 0;
    // A set just made is an empty file: it has no particulars yet, and nothing is wrong with it.
    std::error_code ec;
    // For a missing file file_size reports an error rather than 0, so such a path goes on to the
    // loader and fails there instead of passing as an empty set.
    if (std::filesystem::file_size(std::filesystem::path(cvplat::Utf16ToUtf8(path)), ec) == 0 && !ec)
        return 1;
    if (m_nKind == kSavedSearches)
        return m_pDoc->LoadTagSetXml(path.c_str(), 0, header);
    if (m_nKind != kTagSets)
        return 0;
    // Reading a set's particulars may make keywords the file names, which leaves entries on the undo list:
    // those go again, and the user's own entries stay.
    CV_KWLIST_STRUCT_T &undo = m_pDoc->m_UndoList.list;
    const int before = undo.count;
    CV_ERROR_STRUCT_T errors{};
    const int read = m_pDoc->LoadTagSetFile(path.c_str(), 0, header, &errors);
    // Messages are shown even when the reading itself succeeded. The list has to be freed after
    // showing, since ShowErrorList is given its strings.
    if (errors.count > 0)
        ShowErrorList(errors.count, const_cast<const LPCWSTR *>(errors.items), m_pDoc);
    CvDbu_FreeErrorList(&errors);
    // Only what this reading added is cut off. With 5 entries before and 8 after, those from index
    // 5 on are freed, and an undo position of 8 is drawn back to 5 so that it does not point past
    // the end.
    if (undo.count > before) {
        CvDbE_FreeUndoSwathe(before, &undo);
        m_pDoc->m_nUndoPosition = std::min(m_pDoc->m_nUndoPosition, before);
    }
    return read;
}

// --- The list -----------------------------------------------------------------------------------------------

void CTagSetTabCtrl::LoadFileList() {
    // All buttons are emptied before the list is looked at, so an empty list leaves none showing
    // and no header from an earlier list survives.
    for (int i = 0; i < m_nButtonCount; ++i) {
        CTagSetButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        button.HideAndRelease();
        SetPressed(button, FALSE);
        FreeHeader(&button.m_header);
        button.m_strPath.clear();
    }
    m_nCurrent = -1;
    if (m_strFileList.empty())
        return;
    std::vector<std::u16string> paths;
    CCorvaneDoc::SplitSemicolonList(paths, m_strFileList);
    int k = 0, unshown = 0;
    for (const std::u16string &path : paths) {
        if (path.empty())
            continue;
        // The loop goes on past the limit only to count, so that the status text can say how many
        // entries got no button.
        if (k >= m_nButtonCount && AddButtons(1) != 1) {
            ++unshown;
            continue;
        }
        CTagSetButton &button = *m_apButtons[static_cast<std::size_t>(k)];
        FreeHeader(&button.m_header);
        // An unreadable file is passed over without advancing k, so the next path takes the same
        // slot: of "a.cvts;b.cvts;c.cvts" with b unreadable, a gets slot 0 and c slot 1. This is
        // why the header is freed before every read. The stored list itself is not changed.
        if (!ReadParticulars(path, &button.m_header))
            continue;
        // Presses the button of the set that is already open in the document. It only marks the
        // set; nothing is loaded again.
        if (m_nKind == kTagSets && m_pDoc && path == m_pDoc->m_strActiveTreePath) {
            button.SetToggleState(TRUE);
            Repaint(button);
            m_nCurrent = k;
        }
        button.m_bInUse = TRUE;
        button.m_strPath = path;
        button.m_strCaption = TitleOrPath(button);
        button.SetCaption(button.m_strCaption.c_str());
        FormatTooltip(&button);
        ++k;
    }
    if (unshown > 0 && m_pDoc)
        m_pDoc->SetStatusText((cvplat::Utf8ToUtf16(std::to_string(unshown)) +
                               u" listed sets have no button: the chooser shows " +
                               cvplat::Utf8ToUtf16(std::to_string(kMaxButtons)))
                                  .c_str());
    ShowCategory(TRUE);
}

BOOL CTagSetTabCtrl::IsListed(const std::u16string &path) const {
    std::vector<std::u16string> paths;
    CCorvaneDoc::SplitSemicolonList(paths, m_strFileList);
    return !path.empty() && std::find(paths.begin(), paths.end(), path) != paths.end();
}

// A path that is already listed returns at once, with nothing saved or laid out again, so the list
// gains no duplicates here.
void CTagSetTabCtrl::AddFileToList(CTagSetButton *button) {
    if (!button || button->m_strPath.empty() || IsListed(button->m_strPath))
        return;
    // The list separates its entries with ";": such a path would read back as two.
    if (button->m_strPath.find(u';') != std::u16string::npos) {
        MessageBoxW(GetSafeHwnd(), u"A tag set whose path contains \";\" cannot be listed.", nullptr, MB_OK);
        return;
    }
    // The separator is added only when needed: "a.cvts" becomes "a.cvts;b.cvts", and a list that
    // already ends in ";", as RemoveFileFromList can leave it, gets no empty entry.
    if (!m_strFileList.empty() && m_strFileList.back() != u';')
        m_strFileList += u';';
    m_strFileList += button->m_strPath;
    button->m_bInUse = TRUE;
    button->SetCaption(TitleOrPath(*button).c_str());
    SaveFileList();
    ShowCategory(TRUE);
}

void CTagSetTabCtrl::RemoveFileFromList(const std::u16string &path) {
    if (path.empty())
        return;
    // Only a whole entry is the path: another path that merely contains it stays.
    std::size_t start = 0;
    while (start <= m_strFileList.size()) {
        std::size_t end = m_strFileList.find(u';', start);
        if (end == std::u16string::npos)
            end = m_strFileList.size();
        if (std::u16string_view(m_strFileList).substr(start, end - start) == path) {
            // The separator after the entry goes with it. Removing "b" from "a;b;c" erases
            // positions 2 and 3 and leaves "a;c"; removing the last entry of "a;c" leaves "a;",
            // whose empty tail LoadFileList skips.
            const std::size_t stop = end < m_strFileList.size() ? end + 1 : end;
            m_strFileList.erase(start, stop - start);
            SaveFileList();
            ShowCategory(FALSE);
            return;
        }
        // For the last entry, end equals the size, so start moves one past it and the loop ends.
        start = end + 1;
    }
}

// Rewrites the list from the buttons in use, in pool order. The buttons decide here: an entry that
// has no button drops out of the saved setting as well.
void CTagSetTabCtrl::RebuildFileList() {
    std::u16string list;
    for (int i = 0; i < m_nButtonCount; ++i) {
        const CTagSetButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        if (!button.m_bInUse || button.m_strPath.find(u';') != std::u16string::npos)
            continue;
        if (!list.empty())
            list += u';';
        list += button.m_strPath;
    }
    m_strFileList = list;
    SaveFileList();
}

void CTagSetTabCtrl::SaveFileList() {
    if (!m_pDoc)
        return;
    // The document's copy and the setting change together: Init reads the former, and the latter
    // carries the list to the next session. A control of any other kind leaves both alone and
    // saves nothing.
    if (m_nKind == kTagSets) {
        m_pDoc->m_strTagSetList = m_strFileList;
        SetCfgText("TagSetList", m_strFileList);
    } else if (m_nKind == kSavedSearches) {
        m_pDoc->m_strSavedSearchList = m_strFileList;
        SetCfgText("SavedSearchList", m_strFileList);
    } else {
        return;
    }
    g_UserCfg.Save();
}

// --- Categories and layout ----------------------------------------------------------------------------------

void CTagSetTabCtrl::ShowCategory(BOOL rebuildTabs) {
    // The layout below counts from the top of the button area, so the area is scrolled back to its
    // origin first.
    if (m_pButtonArea)
        m_pButtonArea->GetScrollArea().ScrollToOrigin(FALSE, TRUE);
    // Adds a tab for each category not yet present. Comparing with the live tabs also covers those
    // added a moment ago, so two sets of one category share a tab. Tabs are only ever added here;
    // one whose last set has gone stays.
    if (rebuildTabs) {
        for (int i = 0; i < m_nButtonCount; ++i) {
            const CTagSetButton &button = *m_apButtons[static_cast<std::size_t>(i)];
            const std::u16string category = Field(button.m_header, kCategory);
            if (!button.m_bInUse || category.empty())
                continue;
            bool present = false;
            for (int t = 0; t < GetItemCount() && !present; ++t)
                if (LPCWSTR text = GetTabText(t))
                    present = category == text;
            if (!present)
                InsertItem(GetItemCount(), category.c_str());
        }
    }
    std::u16string tab;
    if (LPCWSTR text = GetCurSel() >= 0 ? GetTabText(GetCurSel()) : nullptr)
        tab = text;
    // With no tab selected, the sets of every category are shown.
    if (tab.empty())
        tab = u"All";
    const bool all = tab == u"All";

    RECT client;
    GetClientRect(&client);
    // Before the control has a width there is nothing to lay out. The tabs are added by then, and
    // OnSize calls again once there is a size.
    if (client.right <= 0 || !m_pButtonArea)
        return;
    const int height = m_pDoc ? m_pDoc->m_nButtonHeight : 48;
    // y is the bottom of the button above. With a height of 48, the first button runs from 7 to 55
    // and the second from 57 to 105. In a client 300 wide both reach from 10 to 258; the lower
    // limit of 1 keeps the width positive in a very narrow pane.
    int y = kFirstBottom;
    for (int i = 0; i < m_nButtonCount; ++i) {
        CTagSetButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        const bool shown = button.m_bInUse && (all || Field(button.m_header, kCategory) == tab);
        if (!shown) {
            button.ShowWindow(SW_HIDE);
            continue;
        }
        const RECT rect{kLayoutLeft, y + kGap, kLayoutLeft + std::max(client.right - kLayoutRoom, 1),
                        y + kGap + height};
        button.MoveWindow(rect.left, rect.top, rect.right - rect.left, height, TRUE);
        button.ShowWindow(SW_SHOW);
        button.UpdateTooltipRect(&rect, TRUE);
        y = rect.bottom;
    }
    // Makes the button area taller when the stack comes within 10 of the client's bottom: a last
    // bottom of 105 in a client 110 high gives an area height of 125.
    if (client.right > 5 && y + 10 > client.bottom)
        SetButtonAreaHeight(client.right, y + 20);
    FitCaptions(client.right);
    Invalidate(FALSE);
}

// Shortens only the window text; m_strCaption keeps the full caption, so a wider pane brings it
// back. Measuring with the bold font, which a pressed button uses, means a caption need not be
// fitted again when the button is pressed.
void CTagSetTabCtrl::FitCaptions(int width) {
    const float room = static_cast<float>(width - kCaptionRoom);
    for (int i = 0; i < m_nButtonCount; ++i) {
        CTagSetButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        if (!button.m_bInUse)
            continue;
        SIZE size{0, 0};
        button.MeasureText(&m_boldButtonFont, button.m_strCaption.c_str(), static_cast<int>(button.m_strCaption.size()),
                           &size);
        const auto textWidth = static_cast<float>(size.cx);
        std::u16string caption = button.m_strCaption;
        if (textWidth > 0 && textWidth >= room) {
            // As many characters as the room holds in proportion, less three for the dots.
            const int keep = static_cast<int>(static_cast<float>(caption.size()) * (room / textWidth) - 3.0f);
            caption = caption.substr(0, static_cast<std::size_t>(std::max(keep, 0))) + u"...";
        }
        // Setting the text only when it differs spares needless repaints while the pane is being
        // resized.
        if (button.GetWindowText() != caption)
            button.SetWindowText(caption.c_str());
    }
}

void CTagSetTabCtrl::OnSize(UINT nType, int cx, int cy) {
    CTagTabCtrl::OnSize(nType, cx, cy);
    // A new size changes places and captions but not categories, so the tabs are not rebuilt.
    ShowCategory(FALSE);
}

// --- One set's button ---------------------------------------------------------------------------------------

int CTagSetTabCtrl::ShowSetButton(const std::u16string &path, CTagSetButton **out, CV_TAGSET_HEADER_T *header) {
    // Cleared first, so that the caller sees null if no button can be had. A failed reading is
    // different: the button is handed out and shown while the result is 0, and the caller has to
    // release it, as ImportTagSetFile does.
    if (out)
        *out = nullptr;
    const int index = FindOrAllocButton(path);
    CTagSetButton *button = GetButton(index);
    if (!button) {
        if (m_pDoc)
            m_pDoc->SetStatusText(u"The chooser shows no more sets.");
        return 0;
    }
    if (out)
        *out = button;
    // The button keeps all the file says (what names a published set goes back into the file at the next
    // save); what the caller's header says wins.
    FreeHeader(&button->m_header);
    const int result = ReadParticulars(path, &button->m_header);
    // The two copies make both headers agree. If the file has title "Birds" and author "Ann" and
    // the caller brings only the title "Trees", both end with "Trees" and "Ann". The caller then
    // owns the texts added to its header. A null header skips both steps.
    CopySetInfo(&button->m_header, header);
    if (header)
        CopySetInfo(header, &button->m_header);
    button->m_strPath = path;
    button->ShowWindow(SW_SHOW);
    button->m_bInUse = TRUE;
    button->SetToggleState(TRUE);
    Repaint(*button);
    FormatTooltip(button);
    const std::u16string title = Field(button->m_header, kTitle);
    if (!title.empty()) {
        button->m_strCaption = title;
    } else {
        // Without a title the caption is the file name less its last five characters, the length
        // of ".cvts" and ".cvsq": "/sets/Birds.cvts" shows as "Birds".
        const std::u16string name = path.substr(path.rfind(u'/') == std::u16string::npos ? 0 : path.rfind(u'/') + 1);
        if (name.size() > 5)
            button->m_strCaption = name.substr(0, name.size() - 5);
    }
    button->SetCaption(button->m_strCaption.c_str());
    // Comes last because it reads the header's category and the caption set above. It hides the
    // button again when another category's tab is selected.
    ShowCategory(TRUE);
    return result;
}

// --- Opening, clearing, resetting ---------------------------------------------------------------------------

BOOL CTagSetTabCtrl::AskToSaveChanges() {
    // An empty path means that the tree does not stand for one file, as after several sets were
    // opened together, so there is nowhere to save to and no question is asked.
    if (!m_pDoc || m_pDoc->m_strActiveTreePath.empty() || !CvDb_WasActiveTreeChanged())
        return FALSE;
    CConfirmChangesDlg dlg(this);
    dlg.m_bHideCheckBox = TRUE;
    dlg.m_strTitle = cvtext::Label("Messages/Panes/Tagset/Save/Title/Save Changes");
    dlg.m_strQuestion = cvtext::Help(
        "Messages/Panes/Tagset/Save/Question/Text as Help/Do you want to save the changes made to the current TagSet?");
    // Declining gives the same result as having nothing to save. OpenTagSet ignores the result, so
    // the new set is opened either way.
    if (dlg.DoModal() != IDOK)
        return FALSE;
    m_pDoc->SaveActiveTree(m_pDoc->m_strActiveTreePath.c_str());
    return TRUE;
}

void CTagSetTabCtrl::ReportOpenFailure() {
    const std::u16string title =
        cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error in Processing/Corvane Pixtrade: "
                      "Processing Error");
    const std::u16string text =
        m_nKind == kSavedSearches
            ? cvtext::Help("Messages/Errors/Search Buttons/Failed to load the Corvane Saved Search file/Text as "
                           "Help/Failed to load the Corvane Saved Search file. Invalid file format.")
            : cvtext::Help("Messages/Errors/Tagset Buttons/Failed to load the Corvane Tags/Text as Help/Failed to load "
                           "the Corvane Tags");
    MessageBoxW(GetSafeHwnd(), text.c_str(), title.c_str(), MB_OK);
}

// With replace the file takes the place of what is open; without it the content is added to it.
// The button ends up pressed on success and released on failure, and m_nSelectedCount is counted
// afresh on the way out for tag sets and successful searches.
BOOL CTagSetTabCtrl::OpenTagSet(CTagSetButton *button, BOOL replace) {
    if (!button || !m_pDoc)
        return FALSE;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out of the function. Qt stacks override cursors, so each
    // one set needs exactly one restore.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    if (m_nKind == kSavedSearches) {
        if (replace) {
            ResetButtons();
            if (m_pDoc->m_pWhackSearchView)
                m_pDoc->m_pWhackSearchView->ResetSearch(1);
        }
        if (!m_pDoc->LoadTagSetXml(button->m_strPath.c_str(), 1, &button->m_header)) {
            ReportOpenFailure();
            SetPressed(*button, FALSE);
            return FALSE;
        }
        SetPressed(*button, TRUE);
        m_nCurrent = button->m_nIndex;
        RunSavedSearch(button, replace);
    } else if (m_nKind == kTagSets) {
        if (replace) {
            // The order matters: ResetButtons clears the active path that the question and the
            // save depend on, and ClearActiveTagSet empties the tree that would be saved.
            AskToSaveChanges();
            ResetButtons();
            ClearActiveTagSet();
        }
        CV_KWLIST_STRUCT_T &undo = m_pDoc->m_UndoList.list;
        const int before = undo.count;
        CV_ERROR_STRUCT_T errors{};
        // A button without a path counts as a failed read without calling the loader. No header is
        // passed, since the button got its particulars when it was filled.
        const int read =
            button->m_strPath.empty() ? 0 : m_pDoc->LoadTagSetFile(button->m_strPath.c_str(), 1, nullptr, &errors);
        if (!read) {
            if (errors.count > 0)
                ShowErrorList(errors.count, const_cast<const LPCWSTR *>(errors.items), m_pDoc);
            CvDbu_FreeErrorList(&errors);
            ReportOpenFailure();
            // After a failed load the tree must not count as the content of any file. With the
            // path empty, AskToSaveChanges will not offer to write it.
            m_pDoc->m_strActiveTreePath.clear();
            SetPressed(*button, FALSE);
            m_nSelectedCount = CountSelected();
            return FALSE;
        }
        CvDbu_FreeErrorList(&errors);
        // Opening a set is not something the user can undo: the entries the load added are cut
        // off, as in ReadParticulars.
        if (undo.count > before) {
            CvDbE_FreeUndoSwathe(before, &undo);
            m_pDoc->m_nUndoPosition = std::min(m_pDoc->m_nUndoPosition, before);
        }
        // The document's path names one file only while the TagSet tree holds one set.
        if (replace)
            m_pDoc->m_strActiveTreePath = button->m_strPath;
        else
            m_pDoc->m_strActiveTreePath.clear();
        SetPressed(*button, TRUE);
        m_nCurrent = button->m_nIndex;
        if (m_pDoc->m_pActiveTreeView)
            m_pDoc->m_pActiveTreeView->RedrawTapFromStart();
        if (m_pDoc->m_TapTabs.TabCount() > 0 && m_pDoc->m_pTagPropView) {
            LPARAM node = 0;
            // The first tab's record decides what the properties pane shows. IsNodeRecord is asked
            // first because only a node record can be shown there.
            GetTabNode(m_pDoc, 0, nullptr, nullptr, &node);
            if (IsNodeRecord(node))
                m_pDoc->m_pTagPropView->ShowNodeProperties(node, 0, 0);
        }
        // Loading changes the tree too. Clearing the mark after all loading and drawing keeps
        // AskToSaveChanges from asking about a set the user has not edited.
        CvDb_ResetWasActiveTreeChanged();
    } else {
        return TRUE;
    }
    m_nSelectedCount = CountSelected();
    return TRUE;
}

// Opens each selected set without replacing, so that they add up in the tree. For tag sets this
// leaves the active path empty, even when only one was selected. A set that fails to load loses
// its pressed state in OpenTagSet.
void CTagSetTabCtrl::ReopenSelectedSets() {
    for (int i = 0; i < m_nButtonCount; ++i)
        if (CTagSetButton *button = GetButton(i); button->m_bSelected)
            OpenTagSet(button, FALSE);
}

// Returns FALSE when there is no tree or it has no root. The All Tags tree is optional: without it
// the clearing still runs, and only its root's check mark is left out.
BOOL CTagSetTabCtrl::ClearActiveTagSet() {
    CActiveTreeView *view = m_pDoc ? m_pDoc->m_pActiveTreeView : nullptr;
    const HTREEITEM root = view ? view->m_TreeCtrl.GetRootItem() : nullptr;
    if (!root)
        return FALSE;
    CTreeCtrl *allTags = m_pDoc->m_pTagTreeView ? &m_pDoc->m_pTagTreeView->m_tree : nullptr;
    CvDbu_ClearSubTree(&view->m_TreeCtrl, root, 1, 1, 1, allTags, nullptr);
    if (allTags)
        if (const HTREEITEM allRoot = allTags->GetRootItem())
            allTags->SetCheck(allRoot, FALSE);
    // The TAP and the properties pane are redrawn after the tree is emptied, so that neither keeps
    // showing nodes that have gone.
    DrawTapInterface(nullptr, 1, -1, m_pDoc, 0, 1, 0, nullptr);
    if (m_pDoc->m_pTagPropView)
        m_pDoc->m_pTagPropView->ShowNodeProperties(0, 0, 0);
    return TRUE;
}

// Ends the selection but not the list: the buttons stay in use and keep their files. For tag sets
// it also forgets the active path, so anything that needs the path has to run before.
void CTagSetTabCtrl::ResetButtons() {
    if (m_pDoc && m_nKind == kTagSets)
        m_pDoc->m_strActiveTreePath.clear();
    m_nSelectedCount = 0;
    m_nCurrent = -1;
    for (int i = 0; i < m_nButtonCount; ++i) {
        CTagSetButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        button.CancelTracking();
        SetPressed(button, FALSE);
    }
}

// --- Import, removal ----------------------------------------------------------------------------------------

BOOL CTagSetTabCtrl::ImportTagSetFile(const std::u16string &path) {
    // An empty header lets the file's own particulars stand. ShowSetButton fills it with copies,
    // which is why it is freed straight after.
    CV_TAGSET_HEADER_T header{};
    CTagSetButton *button = nullptr;
    const int read = ShowSetButton(path, &button, &header);
    FreeHeader(&header);
    // The file joins the list only once it has been opened, so one that cannot be loaded never
    // reaches the saved setting. On failure the button is given back to the pool.
    if (button && read && OpenTagSet(button, TRUE)) {
        AddFileToList(button);
        if (m_pDoc && m_nKind == kTagSets)
            m_pDoc->GetDiscoveredTagsRoot();
        return TRUE;
    }
    if (button) {
        button->HideAndRelease();
        SetPressed(*button, FALSE);
    }
    return FALSE;
}

void CTagSetTabCtrl::DeleteTagSetFile(int index, BOOL deleteFile) {
    CTagSetButton *button = GetButton(index);
    if (!button)
        return;
    // A copy, because the button is released next while the list, the question and the deletion
    // still need the path.
    const std::u16string path = button->m_strPath;
    button->HideAndRelease();
    if (button->m_bSelected || button->GetToggleState())
        SetPressed(*button, FALSE);
    FreeSetInfo(&button->m_header);
    // The entry leaves the list before the question about the file, so declining the deletion
    // still leaves the set unlisted.
    RemoveFileFromList(path);
    if (deleteFile && !path.empty()) {
        // Only a set's own file goes, and only to the Trash: a link is not followed, and a listed path that
        // names anything else leaves it where it is.
        std::error_code ec;
        const std::filesystem::path file(cvplat::Utf16ToUtf8(path));
        // A missing file has the type not_found, so a stale entry is taken off the list without a
        // question or an error.
        const bool regular = std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::regular;
        std::u16string extension = CFileName(path).GetExtension();
        // Lowers only the letters A to Z, so "Birds.CVTS" is accepted as well; for "C", 67 + 32
        // gives 99, which is "c".
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; });
        const bool ours = extension == (m_nKind == kSavedSearches ? u".cvsq" : u".cvts");
        if (regular && ours) {
            CConfirmChangesDlg dlg(this);
            dlg.m_bHideCheckBox = TRUE;
            dlg.m_strTitle = cvtext::Label("Messages/Menus/All/Remove TagSet From List And Delete File");
            dlg.m_strQuestion = u"'" + path + u"' " +
                                cvtext::Help("Messages/Panes/Tagset/Delete/Question/Text as Help/will be moved to the "
                                             "Trash. Do you want to delete it?");
            const BOOL asked = dlg.DoModal() == IDOK;
            // Declining also gives 0, so asked is tested again below to keep the failure message
            // for deletions that were really tried.
            const int deleted = asked ? ShellDeleteFile(path.c_str(), FALSE) : 0;
            // A trashed set is not written back at the next save.
            if (deleted == 1 && m_pDoc && m_pDoc->m_strActiveTreePath == path)
                m_pDoc->m_strActiveTreePath.clear();
            if (asked && deleted != 1)
                MessageBoxW(GetSafeHwnd(),
                            cvtext::Help("Messages/Errors/Generic/Failed to remove the TagFile/Text as Help/Failed to "
                                         "remove the TagFile from the system.  The file may be write protected or in "
                                         "use.")
                                .c_str(),
                            nullptr, MB_OK);
        }
    }
    // Needed even though RemoveFileFromList lays the buttons out: it does so only when it finds
    // the path in the list.
    ShowCategory(FALSE);
    m_nSelectedCount = CountSelected();
    if (m_nCurrent == index)
        m_nCurrent = -1;
}

// --- New names, saved searches ------------------------------------------------------------------------------

void CTagSetTabCtrl::MakeNewTagSetPath(std::u16string &path) {
    // Builds folder, prefix and, where there is one, the first tab's name into a path, and leaves
    // it to MakeUniqueFileName to settle the final name. Nothing is created on disk here.
    path.clear();
    if (const CV_ATTRACTOR_T *folder = CvDbE_GetAttractorList(kNewTagSetAttractor);
        folder && folder->folder_path && *folder->folder_path)
        path = folder->folder_path;
    else
        path = cvplat::Utf8ToUtf16(cvplat::UserDataFolder().string());
    // Trailing slashes go because one is added before the name: "/sets//" becomes "/sets". A lone
    // "/" is kept.
    while (path.size() > 1 && path.back() == u'/')
        path.pop_back();
    const CV_ATTRACTOR_T *tap = CvDbE_GetAttractorList(kTapAttractor);
    perTreenode *node = tap && tap->keyword ? CvDbu_GetTS(tap->keyword) : nullptr;
    if (!node) {
        // Without the TAP's keyword there is no prefix to name the set by: the folder alone is no file name.
        path += u"/NewTagSet.cvts";
        MakeUniqueFileName(path, 5);
        return;
    }
    char prefix[65] = {};
    CvDbE_GetPrefixName(0, CvDbu_GetURI(node->root), node->root, prefix);
    std::u16string name = SafeNamePart(cvplat::Utf8ToUtf16(prefix));
    // True from two tabs on: one tab gives 2 > 2, which is false, and the prefix alone names the
    // set. With two, a prefix "abc" and a first tab "Birds" give "abc_Birds.cvts".
    if (m_pDoc && m_pDoc->m_TapTabs.TabCount() + 1 > 2) {
        LPARAM tab = 0;
        GetTabNode(m_pDoc, 0, nullptr, nullptr, &tab);
        if (IsNodeRecord(tab)) {
            char16_t friendly[256] = {};
            CvDbE_GetFriendlyName(reinterpret_cast<perTreenode *>(tab)->keyword, m_pDoc->m_Languages[LANG_UI].utf8, 0,
                                  nullptr, friendly, 255);
            name += u"_" + SafeNamePart(friendly);
        }
    }
    path += u"/" + name + u".cvts";
    MakeUniqueFileName(path, 5);
}

void CTagSetTabCtrl::RunSavedSearch(CTagSetButton *button, int) {
    if (!button || !m_pDoc)
        return;
    // The file is in the search context already (OpenTagSet read it): a second reading would add its terms
    // again. The pane's rerun redraws the structured tree in place and tells of a failed pattern.
    if (CWhackSearchView *view = m_pDoc->m_pWhackSearchView) {
        view->GetSearchWhack().RebuildFromSearchContext();
        view->GetAdvancedSearch().RefreshSearch();
        return;
    }
    // Without a search pane the search is run here directly: the context is refreshed, searched
    // and its result sent to the thumb strip, in that order, since each step works on what the one
    // before left in the context.
    CvDb_RefreshSearchContext(&m_pDoc->m_pSearchContext);
    CvDbE_DoSearch(&m_pDoc->m_pSearchContext);
    m_pDoc->ShowFilesInThumbStrip(m_pDoc->m_pSearchContext, 3, 0, nullptr);
}
