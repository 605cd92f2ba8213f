// CSavedSearch: the saved-search group of the Search pane. The buttons, their tabs and the list of files
// are the tab control's (saved-search kind); saving, importing and editing a file's particulars are done
// here. GUI thread only.
#include "metadata/saved_search.h"

#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/file_operations.h"
#include "metadata/whack_search_view.h"
#include "res/search_pane_icons.h"
#include "tagging/tabview.h"
#include "tagging/tag_set_dlg.h"

#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/popups.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_presentation.h"
#include "cvweb/cvweb.h"

#include <QPushButton>

#include <memory>
#include <string>
#include <utility>

namespace {

// Each entry is a description and a pattern, both closed by a bar, so this string holds two
// entries that select the same pattern, *.cvsq.
constexpr const char *kFilter = "Saved Search File (*.cvsq)|*.cvsq|Saved Search Files(*.cvsq)|*.cvsq|";
constexpr const char *kErrorTitle =
    "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";
constexpr const char *kSaveFailed =
    "Messages/Panes/All/Error Messages/Failed to save search file/Text as Help/Failed to save the search expression";
// The layout: below this width the two buttons stack.
constexpr int kNarrowWidth = 266;
// Layout places the buttons at fixed offsets of 242, 245 and 272 below the top, and ItemHeight
// adds fixed totals, so a change to either height here must be carried into both of them.
constexpr int kTabHeight = 240, kButtonHeight = 28;

std::u16string Text(const char *text) {
    return cvplat::Utf8ToUtf16(text);
}

// Null when the dialog has no such control or the control is not a push button; both callers test
// for it.
QPushButton *Button(CDialog &dialog, UINT id) {
    return qobject_cast<QPushButton *>(dialog.GetDlgItemWidget(static_cast<int>(id)));
}

// The picture is turned into a pixmap before the icon handle is destroyed. An icon that cannot be
// loaded gives an empty QIcon, so the button shows its text alone.
QIcon IconOf(WORD id) {
    const HICON icon = LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, 0);
    if (!icon)
        return {};
    const QIcon result(QPixmap::fromImage(cvgui::IconImage(icon)));
    DestroyIcon(icon);
    return result;
}

// The document's search context swapped for another while a file is read into that one.
class ContextSwap {
public:
    // Both pointers are held by reference and exchanged again in the destructor. If the reading
    // replaces the document's context meanwhile, the replacement ends up in the caller's variable
    // and the document gets its former one back. The caller's variable must outlive this object.
    ContextSwap(CCorvaneDoc &doc, SearchContext *&other) : doc_(doc), other_(other) {
        std::swap(doc_.m_pSearchContext, other_);
    }
    ~ContextSwap() { std::swap(doc_.m_pSearchContext, other_); }
    // A copy would bring a second destructor, whose extra exchange would undo the restoring one.
    ContextSwap(const ContextSwap &) = delete;
    ContextSwap &operator=(const ContextSwap &) = delete;

private:
    CCorvaneDoc &doc_;
    SearchContext *&other_;
};

} // namespace

// Both ids are zero until a CSavedSearch is constructed. The message map refers to these
// variables, so the constructor fills them from the tab control before the dialog has a window to
// receive messages.
UINT CSavedSearch::s_nPressMsg = 0;
UINT CSavedSearch::s_nRightClickMsg = 0;

BEGIN_MESSAGE_MAP(CSavedSearch, CTaskPanelDlg)
ON_WM_SIZE()
ON_WM_SHOWWINDOW()
ON_BN_CLICKED(CSavedSearch::kSaveId, OnSaveCurrentSearch)
ON_BN_CLICKED(CSavedSearch::kImportId, OnImportSavedSearch)
ON_REGISTERED_MESSAGE(CSavedSearch::s_nPressMsg, OnSavedSearchPressed)
ON_REGISTERED_MESSAGE(CSavedSearch::s_nRightClickMsg, OnSavedSearchRightClick)
ON_NOTIFY(TCN_SELCHANGE, CSavedSearch::kTabId, OnTabSelChange)
ON_COMMAND(CSavedSearch::ID_PROPERTIES, OnProperties)
ON_COMMAND(CSavedSearch::ID_DELETE_FROM_LIST, OnDeleteFromList)
ON_COMMAND(CSavedSearch::ID_DELETE_FROM_SYSTEM, OnDeleteFromSystem)
END_MESSAGE_MAP()

CSavedSearch::CSavedSearch(CWhackSearchView &view) : m_view(view) {
    s_nPressMsg = CTagSetTabCtrl::PressMessage();
    s_nRightClickMsg = CTagSetTabCtrl::RightClickMessage();
}

CSavedSearch::~CSavedSearch() = default;

// The host is the Qt parent and so deletes the buttons. The control ids are what Button looks them
// up by and what the message map's click entries refer to.
void CSavedSearch::CreateControls(QWidget *host) {
    auto *save = new QPushButton(QStringLiteral("Save Current Search"), host);
    cvgui::SetControlId(save, kSaveId);
    auto *import = new QPushButton(QStringLiteral("Import Saved Search"), host);
    cvgui::SetControlId(import, kImportId);
}

BOOL CSavedSearch::OnInitDialog() {
    CTaskPanelDlg::OnInitDialog();
    EnableToolTips(TRUE);
    // The icons must be registered before IconOf asks for them further down.
    cvres::RegisterSearchPaneIcons();
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    RECT client{};
    GetClientRect(&client);
    // The steps of the tab control build on one another: the document, the window, the button
    // area, the saved-search kind, then the list of files. If the window cannot be created the
    // rest is left out, and Layout returns at once for want of a tab window.
    m_wndTabs.m_pDoc = doc;
    if (m_wndTabs.Create(WS_CHILD | WS_VISIBLE | TCS_MULTILINE, RECT{0, 0, client.right, kTabHeight}, this, kTabId)) {
        m_wndTabs.CreateButtonArea();
        m_wndTabs.Init(doc, CTagSetTabCtrl::kSavedSearches);
        m_wndTabs.LoadFileList();
    }
    for (const auto &[id, icon] : {std::pair{kSaveId, kSaveIcon}, std::pair{kImportId, kImportIcon}})
        if (QPushButton *button = Button(*this, id))
            button->setIcon(IconOf(icon));
    Layout();
    return TRUE;
}

// --- Layout -------------------------------------------------------------------------------------------------

int CSavedSearch::ItemHeight(int width, int top) {
    // Both totals leave 10 pixels below the lowest button. Stacked, the import button ends at 272
    // + 28 = 300, giving 310; side by side, both end at 245 + 28 = 273, giving 283. A width of 265
    // stacks them and 266 does not.
    return top + (width < kNarrowWidth ? 310 : 283);
}

void CSavedSearch::Layout() {
    if (!GetSafeHwnd() || !m_wndTabs.GetSafeHwnd())
        return;
    RECT client{};
    GetClientRect(&client);
    const int w = client.right - client.left;
    const int t = client.top;
    m_wndTabs.MoveWindow(0, t, w, kTabHeight, TRUE);
    QPushButton *save = Button(*this, kSaveId);
    QPushButton *import = Button(*this, kImportId);
    if (save && import) {
        if (w < kNarrowWidth) {
            save->setGeometry(0, t + 242, w, kButtonHeight);
            import->setGeometry(0, t + 272, w, kButtonHeight);
        } else {
            // The import button takes the rest of the width, so an odd width loses no pixel. At
            // 301 wide, half is 150: save covers 0 to 145, import starts at 147 and is 154 wide,
            // ending at 301 with a gap of 2 between them.
            save->setGeometry(0, t + 245, w / 2 - 5, kButtonHeight);
            import->setGeometry(w / 2 - 3, t + 245, w - (w / 2 - 3), kButtonHeight);
        }
    }
    m_wndTabs.FitCaptions(w);
    // The item is resized only when its height changes: a resize lays the dialog out again.
    const int height = ItemHeight(w, t);
    CXTPTaskPanelGroupItem *item = GetGroupFirstItem(1);
    if (item && item->GetSize().cy != height) {
        item->SetSize(SIZE{0, height});
        Invalidate();
    }
}

void CSavedSearch::OnSize(UINT nType, int cx, int cy) {
    CTaskPanelDlg::OnSize(nType, cx, cy);
    if (GetSafeHwnd())
        Layout();
}

void CSavedSearch::OnShowWindow(BOOL, UINT) {
    Layout();
}

void CSavedSearch::OnTabSelChange(NMHDR *, LRESULT *pResult) {
    m_wndTabs.ShowCategory(FALSE);
    if (pResult)
        *pResult = 0;
}

// --- Saving -------------------------------------------------------------------------------------------------

std::u16string CSavedSearch::SavedSearchFolder() {
    // The folder set for the saved-search attractor wins; a missing or empty one falls back to the
    // user data folder. Trailing slashes are cut because the caller that builds a file name adds
    // its own, so "/home/a//" becomes "/home/a". The size test keeps a lone "/" from becoming
    // empty.
    std::u16string folder;
    if (const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kSavedSearchAttractor);
        attractor && attractor->folder_path && *attractor->folder_path)
        folder = attractor->folder_path;
    else
        folder = cvplat::Utf8ToUtf16(cvplat::UserDataFolder().string());
    while (folder.size() > 1 && folder.back() == u'/')
        folder.pop_back();
    return folder;
}

BOOL CSavedSearch::WriteSavedSearch(const std::u16string &path, SearchContext *context,
                                    const CV_TAGSET_HEADER_T *header) {
    // The text is built and signed in memory first, and the target is opened only after both have
    // succeeded, so a failure up to there leaves an existing file at the path as it was.
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || !header)
        return FALSE;
    CV_XML_STRUCT_T xml{};
    xml.tag = "svsq";
    CvDb_SaveSearch(context, &xml, header);
    // Frees the text on every way out. It refers to the structure instead of keeping the pointer,
    // because the signing is handed the structure by address and the text to free is the one it
    // holds at the end.
    struct XmlOwner {
        CV_XML_STRUCT_T &xml;
        ~XmlOwner() { CvMarkup_xml_free(xml.text); }
    } owner{xml};
    if (!xml.text || xml.used == 0)
        return FALSE;
    // The signing works out the text's digest through the store's own reading and hands it back as 40
    // hexadecimal digits; a forum session signs it, else the plain authenticator made here does, so saving
    // asks for no login.
    char user[65] = {};
    CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, 0, user, sizeof user);
    char checksum[64] = {};
    const CCvWebUser *session = CCvWebUser::GetInstance();
    const int offline = session && session->GetSID() ? 0 : 1;
    if (doc->SignFile(&xml, checksum, sizeof checksum, 0, nullptr, 0, offline, 0, user, nullptr) != 0)
        return FALSE;
    cvplat::ReplacingFileWriter writer(std::filesystem::path(cvplat::Utf16ToUtf8(path)));
    std::error_code ec;
    // The chain stops at the first failure, so the commit is reached only after the whole text was
    // written. The length comes from the structure's used count, not from a terminator. The caller
    // learns only that it failed; the error code is not passed on.
    return writer.Open(ec) && writer.Write(xml.text, xml.used, ec) && writer.Commit(ec);
}

void CSavedSearch::OnSaveCurrentSearch() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return;
    // One header serves every round of the dialog below, so what was entered is still there when a
    // file name is refused. Its owner frees it on cancel, on failure and on success alike.
    CV_TAGSET_HEADER_T header{};
    struct HeaderOwner {
        CV_TAGSET_HEADER_T &header;
        ~HeaderOwner() { CTagSetTabCtrl::FreeHeader(&header); }
    } owner{header};
    std::u16string path = SavedSearchFolder() + u"/untitled.cvsq";
    MakeUniqueFileName(path, 5);
    // Repeats until the dialog is cancelled or the path contains a slash. "beach.cvsq" is refused
    // with a status text and offered again for correction, while "/home/a/beach.cvsq" goes on to
    // be saved.
    for (;;) {
        CTagSetDlg dlg(CTagSetDlg::kSaveSearch, this);
        dlg.m_pHeader = &header;
        dlg.m_strPath = path;
        if (dlg.DoModal() != IDOK)
            return;
        path = dlg.m_strPath;
        if (path.find(u'/') != std::u16string::npos)
            break;
        doc->SetStatusText(
            (cvtext::Label("Messages/Panes/All/Error Messages/Filename not allowed") + u": " + path).c_str());
    }
    // The document may not have a search context yet; it is made in the document's own pointer and
    // stays there after the save.
    if (!doc->m_pSearchContext)
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    if (!WriteSavedSearch(path, doc->m_pSearchContext, &header)) {
        MessageBoxW(GetSafeHwnd(), cvtext::Help(kSaveFailed).c_str(), cvtext::Label(kErrorTitle).c_str(), MB_OK);
        m_wndTabs.ShowCategory(TRUE);
        Layout();
        return;
    }
    m_wndTabs.ResetButtons();
    // Stays null when no button comes back; then there is nothing to add to the list and the
    // pressed index keeps its value.
    CTagSetButton *button = nullptr;
    m_wndTabs.ShowSetButton(path, &button, &header);
    if (button) {
        m_wndTabs.AddFileToList(button);
        m_nPressed = button->m_nIndex;
    }
    m_wndTabs.ShowCategory(TRUE);
    Layout();
}

// --- Opening ------------------------------------------------------------------------------------------------

void CSavedSearch::CommitTapButton() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (doc && doc->m_pTabView)
        doc->m_pTabView->CommitNewButton(0);
}

LRESULT CSavedSearch::OnSavedSearchPressed(WPARAM wParam, LPARAM) {
    CommitTapButton();
    const int index = static_cast<int>(wParam);
    CTagSetButton *button = m_wndTabs.GetButton(index);
    if (!button || !button->m_bInUse)
        return 0;
    m_nPressed = index;
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    // The keys recorded with the click take precedence over the keyboard's present state, which
    // may have changed by the time this message is handled. With no tab view to ask, recorded keys
    // of 0x0009 contain MK_CONTROL (0x0008) and count as Ctrl; with none recorded, a negative
    // GetKeyState means the key is down.
    const std::optional<UINT> keys = button->TakeClickKeys();
    const BOOL ctrl = doc && doc->m_pTabView ? doc->m_pTabView->ReadModifierKeys(keys)
                                             : (keys ? (*keys & MK_CONTROL) != 0 : GetKeyState(VK_CONTROL) < 0);
    m_wndTabs.OpenTagSet(button, ctrl ? FALSE : TRUE);
    return 0;
}

LRESULT CSavedSearch::OnSavedSearchRightClick(WPARAM wParam, LPARAM) {
    CommitTapButton();
    if (!m_wndTabs.GetButton(static_cast<int>(wParam)))
        return 0;
    // The menu commands carry only their own id, so the button they apply to is noted before the
    // menu opens, here and in the tab control. OnProperties and both delete handlers read it.
    m_nMenuButton = static_cast<int>(wParam);
    m_wndTabs.m_nMenuButton = m_nMenuButton;
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return 0;
    menu.AppendMenu(MF_STRING, ID_PROPERTIES, cvtext::Label("Messages/Menus/All/Properties").c_str());
    menu.AppendMenu(MF_STRING, ID_DELETE_FROM_LIST, cvtext::Label("Messages/Menus/All/Delete From List").c_str());
    menu.AppendMenu(MF_STRING, ID_DELETE_FROM_SYSTEM,
                    cvtext::Label("Messages/Menus/All/Delete From List and System").c_str());
    POINT cursor{};
    GetCursorPos(&cursor);
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
    menu.DestroyMenu();
    return 0;
}

void CSavedSearch::ResetButtons() {
    if (m_wndTabs.GetSafeHwnd())
        m_wndTabs.ResetButtons();
    // -1 stands for no pressed button. It is set even when the tab window does not exist yet.
    m_nPressed = -1;
}

// --- Particulars, removal, import ---------------------------------------------------------------------------

BOOL CSavedSearch::RewriteParticulars(CTagSetButton &button) {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return FALSE;
    // The file's terms are read into a context of their own, so the current search stays as it is.
    SearchContext *scratch = nullptr;
    CvDb_RefreshSearchContext(&scratch);
    CV_TAGSET_HEADER_T read{};
    int loaded = 0;
    {
        // The inner block must end before scratch is used again. While the swap lasts, scratch
        // holds the document's current search; only after the swap back does it hold the file's
        // terms, which are then written and destroyed.
        ContextSwap swap(*doc, scratch);
        loaded = doc->LoadTagSetXml(button.m_strPath.c_str(), 1, &read);
    }
    // Only the terms are wanted from the file: the header read with them is dropped, and the
    // button's header, with the user's edits, is written in its place.
    CTagSetTabCtrl::FreeHeader(&read);
    // A file that could not be loaded is not written, so its contents are not replaced by an empty
    // search.
    const BOOL written = loaded ? WriteSavedSearch(button.m_strPath, scratch, &button.m_header) : FALSE;
    CvDb_DestroySearchContext(scratch);
    return written;
}

void CSavedSearch::OnProperties() {
    CTagSetButton *button = m_wndTabs.GetButton(m_nMenuButton);
    if (!button || !button->m_bInUse)
        return;
    CTagSetDlg dlg(CTagSetDlg::kEditSearch, this);
    // The dialog works on the button's own header, not on a copy, whereas the path is copied in
    // and taken back after OK.
    dlg.m_pHeader = &button->m_header;
    dlg.m_strPath = button->m_strPath;
    dlg.m_strOkCaption = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Done");
    dlg.m_strCancelCaption = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Cancel");
    if (dlg.DoModal() != IDOK)
        return;
    // An empty title leaves the button with the caption it had.
    if (const char16_t *title = button->m_header.texts[0]; title && *title) {
        button->m_strCaption = title;
        button->SetCaption(title);
    }
    if (dlg.m_strPath != button->m_strPath) {
        button->m_strPath = dlg.m_strPath;
        m_wndTabs.RebuildFileList();
    }
    m_wndTabs.FormatTooltip(button);
    if (!RewriteParticulars(*button))
        MessageBoxW(GetSafeHwnd(), cvtext::Help(kSaveFailed).c_str(), cvtext::Label(kErrorTitle).c_str(), MB_OK);
    m_wndTabs.ShowCategory(TRUE);
    Layout();
}

void CSavedSearch::OnDeleteFromList() {
    m_wndTabs.DeleteTagSetFile(m_nMenuButton, FALSE);
    // The pressed index must not go on naming a button whose file has been removed.
    if (m_nPressed == m_nMenuButton)
        m_nPressed = -1;
}

void CSavedSearch::OnDeleteFromSystem() {
    m_wndTabs.DeleteTagSetFile(m_nMenuButton, TRUE);
    if (m_nPressed == m_nMenuButton)
        m_nPressed = -1;
}

void CSavedSearch::OnImportSavedSearch() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return;
    // The filter and the name are kept in locals because the dialog is given pointers into their
    // text, which has to last while it is open.
    const std::u16string filter = Text(kFilter);
    const std::u16string name = cvtext::Label("Messages/Dialogs/File/Open Saved Search/Titles/Saved Search Files");
    CFileDialog dialog(TRUE, u"cvsq", name.c_str(), 0, filter.c_str(), this);
    dialog.m_title = cvtext::Label("Messages/Dialogs/File/Open Saved Search/Titles/Open a Saved Search File");
    dialog.m_initialDir = SavedSearchFolder();
    if (dialog.DoModal() == IDOK) {
        const std::u16string path = dialog.GetPathName();
        // The chosen file's folder is stored under the same attractor that SavedSearchFolder
        // consults, for later saves and imports. "/home/a/x.cvsq" has its last slash at 7 and
        // gives "/home/a"; "/x.cvsq" has it at 0, which would give an empty folder, so nothing is
        // stored.
        if (const std::size_t slash = path.rfind(u'/'); slash != std::u16string::npos && slash > 0)
            doc->SetAttractorPath(kSavedSearchAttractor, path.substr(0, slash).c_str());
        UpdateData(FALSE);
        m_wndTabs.ImportTagSetFile(path);
    }
    m_wndTabs.ShowCategory(TRUE);
    Layout();
}
