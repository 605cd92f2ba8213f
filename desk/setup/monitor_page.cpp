// The Folders page: the three library folders from their attractors, the monitored folders in the shell
// tree, the thresholds; applying checks everything before it stores anything.
#include "setup/monitor_page.h"

#include "controls/confirm_changes_dlg.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "library/folder_view.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/images.h"
#include "cvstore/tree_presentation.h"

#include <QLabel>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A macro and not a constant, because the tables below rely on the compiler joining adjacent
// string literals: FOLDERS_KEY "Tree/..." becomes one complete key with no work at run time.
#define FOLDERS_KEY "A Reorganization of CVAP/Dialogs/Options/LibraryFolders/"

// Pairs a control's numeric id with its text key. The spelling is part of the key, ImporTrayBrowse
// included, so altering it here changes the key that is passed on.
constexpr cvtips::ToolTipKey kToolTips[] = {
    {1676, FOLDERS_KEY "TextEntry/ImportTray/ToolTip/Text as Tooltip/The folder where files are stored by the Import "
                       "File functionality."},
    {1678, FOLDERS_KEY "TextEntry/OrganizedPhotos/ToolTip/Text as Tooltip/The folder where photos are moved by the "
                       "Organize Files functionality."},
    {1680, FOLDERS_KEY "TextEntry/OrganizedMusic/ToolTip/Text as Tooltip/The folder where music files are moved by "
                       "the Organize Files functionality."},
    {1077, FOLDERS_KEY "TextEntry/IgnoredFilesSize/ToolTip/Text as Tooltip/Folders containing only files smaller than "
                       "this many kilobytes will be ignored."},
    {1374, FOLDERS_KEY "TextEntry/IgnoredFileCount/ToolTip/Text as Tooltip/Folders containing fewer than this number "
                       "of files will be ignored."},
    {1078, FOLDERS_KEY "Tree/FileSystem/ToolTip/Text as Tooltip/Check the checkboxes next to folders you want "
                       "monitored."},
    {1140, FOLDERS_KEY "Button/EpisodeOptions/ToolTip/Text as Tooltip/Click to view and configure settings "
                       "pertaining to Episode computation."},
    {1154, FOLDERS_KEY "Button/ImporTrayBrowse/ToolTip/Text as Tooltip/Click to choose your Import Tray folder."},
    {1218, FOLDERS_KEY "Button/PhotoLibraryBrowse/ToolTip/Text as Tooltip/Click to choose your Organized Photos "
                       "folder."},
    {1256, FOLDERS_KEY "Button/MusicLibraryBrowse/ToolTip/Text as Tooltip/Click to choose your Organized Music "
                       "folder."},
    {1284, FOLDERS_KEY "Button/RescanLibrary/ToolTip/Text as Tooltip/Click to rescan the selected folders for new "
                       "files and tags."},
};

// One row of the caption table that FillPage walks. The help flag picks the route for the text:
// true takes cvtext::Help and sets the window text directly, false goes through SetLabel.
struct Caption {
    UINT id;
    const char *key;
    bool help;
};

// Kept apart from FOLDERS_KEY because it lies under Globals; the three browse buttons share this
// one caption.
constexpr char kBrowseKey[] = "A Reorganization of CVAP/Globals/Button/Browse/Caption/Browse";

// The ids must match those given to the controls in CreateControls. FillPage looks each one up
// with GetDlgItem and skips a row whose control is not found, so a wrong id shows up only as a
// control without its caption.
constexpr Caption kCaptions[] = {
    {1817, FOLDERS_KEY "Groupbox/Root Inbox Folder/Caption/Root Inbox Folder", false},
    {1154, kBrowseKey, false},
    {1218, kBrowseKey, false},
    {1256, kBrowseKey, false},
    {1818, FOLDERS_KEY "Groupbox/Photo Library Folder/Caption/Photo Library Folder", false},
    {1819, FOLDERS_KEY "Groupbox/Music Library Folder/Caption/Music Library Folder", false},
    {1284, FOLDERS_KEY "Buttons/Rescan Library/Caption/Rescan Library", false},
    {1140, FOLDERS_KEY "Buttons/Episode Options/Caption/Episode Options", false},
    {1821,
     FOLDERS_KEY "LongText/Instructions/Text as Help/Check off the folders that Corvane automatically monitors "
                 "for new and deleted media files.",
     true},
    {1822, FOLDERS_KEY "ShortText/IgnoreSmallFiles/Caption/Ignore folders if all files are smaller than:", false},
    {1823, FOLDERS_KEY "ShortText/IgnoreFew/Caption/Part 1/Ignore folders with fewer than:", false},
    {1824, FOLDERS_KEY "ShortText/IgnoreFew/Caption/Part 2/files", false},
    {1820, FOLDERS_KEY "ControlLabel/Tree/FileSystem/Caption/Select folders to monitor on system", false},
};

// The folder as the organising functions keep it: without a trailing separator (the root stays "/").
std::u16string FolderText(const CEdit &edit) {
    // With "/data/photos//" the loop drops both separators and gives "/data/photos". The size test
    // stops it at one character, which keeps "/" whole, and an empty field stays empty for
    // IsFolder to reject.
    std::u16string text = edit.GetWindowText();
    while (text.size() > 1 && text.back() == u'/')
        text.pop_back();
    return text;
}

// A missing record and a record without a path both give an empty string, so FillPage can put the
// result straight into an edit field.
std::u16string AttractorPath(int number) {
    const CV_ATTRACTOR_T *record = CvDbE_GetAttractorList(number);
    return record && record->folder_path ? std::u16string(record->folder_path) : std::u16string();
}

// The error_code overload makes a failed lookup, such as a path that cannot be read, count as "not
// a folder" instead of throwing out of the apply. The path is converted to UTF-8 first because the
// edit fields hold UTF-16.
bool IsFolder(const std::u16string &path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(fs::path(cvplat::Utf16ToUtf8(path)), ec);
}

// A threshold as the page reads it: a decimal number, anything else 0; -1 for a negative one.
int ReadThreshold(const CEdit &edit, bool *negative) {
    const std::string text = cvplat::Utf16ToUtf8(edit.GetWindowText());
    // strtol stops at the first character that does not fit: "12abc" gives 12, while "abc" and an
    // empty field give 0, which callers accept as a valid threshold.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    *negative = value < 0;
    // The upper limit matters where long is wider than int: 3000000000 becomes 2147483647 instead
    // of wrapping in the cast. Every negative input is reduced to -1, with the flag telling the
    // caller to refuse it.
    return value < 0 ? -1 : static_cast<int>(std::min<long>(value, INT32_MAX));
}

} // namespace

BEGIN_MESSAGE_MAP(CMonitorPage, COptionsPage)
ON_EN_CHANGE(CMonitorPage::IDC_INBOX, OnTextChanged)
ON_EN_CHANGE(CMonitorPage::IDC_MIN_FILE_SIZE, OnTextChanged)
ON_EN_CHANGE(CMonitorPage::IDC_MIN_FILE_AMOUNT, OnTextChanged)
ON_BN_CLICKED(CMonitorPage::IDC_INBOX_BROWSE, OnInboxBrowse)
ON_BN_CLICKED(CMonitorPage::IDC_PHOTOS_BROWSE, OnPhotosBrowse)
ON_BN_CLICKED(CMonitorPage::IDC_MUSIC_BROWSE, OnMusicBrowse)
ON_BN_CLICKED(CMonitorPage::IDC_RESCAN, OnRescan)
ON_BN_CLICKED(CMonitorPage::IDC_EPISODE_OPTIONS, OnEpisodeOptions)
ON_NOTIFY(NM_CLICK, CMonitorPage::IDC_TREE, OnTreeClick)
END_MESSAGE_MAP()

CMonitorPage::CMonitorPage() : COptionsPage(IDD, u"Folders") {
    m_tree.m_identity = 11;
    m_tree.m_bCheckBoxes = TRUE;
}

CMonitorPage::~CMonitorPage() = default;

// The span refers to the static table and copies nothing, so it stays valid after the call.
std::span<const cvtips::ToolTipKey> CMonitorPage::ToolTipTable() const {
    return kToolTips;
}

void CMonitorPage::CreateControls(QWidget *) {
    // The rows hold references to the member controls, so one loop can build all three folder
    // groups with the same layout.
    const struct {
        CWnd &group;
        UINT groupId;
        CEdit &edit;
        UINT editId;
        CButton &browse;
        UINT browseId;
    } rows[] = {
        {m_wndInboxGroup, IDC_INBOX_GROUP, m_wndInbox, IDC_INBOX, m_wndInboxBrowse, IDC_INBOX_BROWSE},
        {m_wndPhotosGroup, IDC_PHOTOS_GROUP, m_wndPhotos, IDC_PHOTOS, m_wndPhotosBrowse, IDC_PHOTOS_BROWSE},
        {m_wndMusicGroup, IDC_MUSIC_GROUP, m_wndMusic, IDC_MUSIC, m_wndMusicBrowse, IDC_MUSIC_BROWSE},
    };
    // The groups start at 4, 68 and 132, each 58 high with a gap of 6, and the last ends at 190.
    // The controls below have fixed positions starting at 200, so a fourth row or a larger step
    // would run into them.
    LONG top = 4;
    for (const auto &row : rows) {
        MakeGroup(row.group, row.groupId, RECT{8, top, 316, top + 58});
        MakeEdit(row.edit, row.editId, RECT{16, top + 24, 226, top + 50});
        MakeButton(row.browse, row.browseId, RECT{232, top + 22, 308, top + 52}, BS_PUSHBUTTON);
        top += 64;
    }
    MakeStatic(m_wndSizeLabel, IDC_SIZE_LABEL, RECT{8, 200, 316, 220});
    MakeEdit(m_wndMinFileSize, IDC_MIN_FILE_SIZE, RECT{16, 222, 90, 246});
    MakeStatic(m_wndFewLabel, IDC_FEW_LABEL, RECT{8, 254, 316, 274});
    MakeEdit(m_wndMinFileAmount, IDC_MIN_FILE_AMOUNT, RECT{16, 276, 90, 300});
    MakeStatic(m_wndFilesLabel, IDC_FILES_LABEL, RECT{96, 278, 200, 298});
    MakeButton(m_wndRescan, IDC_RESCAN, RECT{16, 330, 160, 362}, BS_PUSHBUTTON);
    MakeButton(m_wndEpisodeOptions, IDC_EPISODE_OPTIONS, RECT{168, 330, 308, 362}, BS_PUSHBUTTON);
    MakeStatic(m_wndTreeLabel, IDC_TREE_LABEL, RECT{328, 4, 632, 24});
    MakeStatic(m_wndInstructions, IDC_INSTRUCTIONS, RECT{328, 26, 632, 62}, u"", SS_LEFT);
    m_wndTree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES,
                     RECT{328, 66, 632, 402}, this, IDC_TREE);
}

// Captions come first and need no document, so a page without one is still labelled; everything
// after the m_pDoc test reads from the document or the catalogue.
void CMonitorPage::FillPage() {
    for (const Caption &caption : kCaptions)
        if (CWnd *control = GetDlgItem(static_cast<int>(caption.id))) {
            if (caption.help)
                control->SetWindowText(cvtext::Help(caption.key).c_str());
            else
                SetLabel(*control, caption.key);
        }
    // The instructions are a sentence of their own: they wrap within the tree's width.
    if (auto *label = qobject_cast<QLabel *>(m_wndInstructions.GetWidget()))
        label->setWordWrap(true);
    if (!m_pDoc)
        return;
    // The wait cursor lasts until the function returns, so it covers building the tree as well as
    // loading the monitored folders.
    CWaitCursor wait;
    m_pDoc->SetStatusText(cvtext::Label("A Reorganization of CVAP/A Bunch of Unknowns/StatusBar/Progress/Monitor "
                                        "Folder Setup/Building the monitored folder tree...")
                              .c_str());
    m_wndInbox.SetWindowText(AttractorPath(kInboxAttractor).c_str());
    m_wndPhotos.SetWindowText(AttractorPath(kPhotosAttractor).c_str());
    m_wndMusic.SetWindowText(AttractorPath(kMusicAttractor).c_str());
    // The tree is given its document before FillRoot, and the root is filled before
    // LoadMonitoredFolders; keep this order when adding steps.
    m_wndTree.m_pDoc = m_pDoc;
    m_wndTree.FillRoot(fs::path(cvplat::Utf16ToUtf8(m_pDoc->m_strInstallFolder)) / "filesystem");
    m_tree.LoadMonitoredFolders();
    m_wndMinFileSize.SetWindowText(cvplat::Utf8ToUtf16(std::to_string(m_pDoc->m_nMinFileSize)).c_str());
    m_wndMinFileAmount.SetWindowText(cvplat::Utf8ToUtf16(std::to_string(m_pDoc->m_nMinFileAmount)).c_str());
    m_pDoc->SetStatusText(
        cvtext::Label("A Reorganization of CVAP/A Bunch of Unknowns/StatusBar/Progress/Done.").c_str());
}

// Setting an edit's text from code can raise the same change notification as typing. The test on
// m_bInitialized keeps text set before the page is ready from marking it as changed.
void CMonitorPage::OnTextChanged() {
    if (m_bInitialized)
        OnOptionChanged();
}

// Flips one folder between monitored and excluded, working on the item's flags and not on the box.
// A folder with neither flag becomes monitored on the first click, excluded on the second and
// monitored again on the third; it does not return to having neither.
void CMonitorPage::ToggleMonitored(HTREEITEM item) {
    ShellItemData *data = m_tree.GetData(item);
    if (!data)
        return;
    // This is a reference, so the assignments below change the item's own data at once. The list
    // itself is written later, when ApplyOptions calls SaveMonitorList.
    uint64_t &flags = data->CatalogueFlags();
    // Each branch sets one flag and clears the other, so both are never left set together, and the
    // remaining bits are kept. The constants are widened to 64 bits before the complement, because
    // inverting a 32-bit unsigned value would also wipe the upper half of the flags.
    if (flags & CV_FOLDER_MONITORED)
        flags = (flags | CV_FOLDER_EXCLUDED) & ~uint64_t{CV_FOLDER_MONITORED};
    else
        flags = (flags & ~uint64_t{CV_FOLDER_EXCLUDED}) | CV_FOLDER_MONITORED;
    m_tree.SetCheck(item, (flags & CV_FOLDER_MONITORED) ? TRUE : FALSE);
    OnOptionChanged();
}

void CMonitorPage::OnTreeClick(NMHDR *pNMHDR, LRESULT *pResult) {
    // The cast relies on the message map sending only NM_CLICK from the tree here, whose header is
    // the start of an NMTVCLICK.
    const auto *click = reinterpret_cast<const NMTVCLICK *>(pNMHDR);
    // Only a click on the box: the state follows the item's flags, not the box's own flip.
    if (!click->hItem || !(click->flags & TVHT_ONITEMSTATEICON)) {
        *pResult = 0;
        return;
    }
    // The result 1 set after this reports the click as handled, so that the control's default
    // handling does not flip the box again; the 0 above leaves ordinary clicks to the control.
    ToggleMonitored(click->hItem);
    *pResult = 1;
}

// Only fills the edit field. Unlike the photo and music folders, the chosen inbox reaches the
// catalogue through ApplyOptions, after its checks.
void CMonitorPage::OnInboxBrowse() {
    CXTBrowseDialog dialog(this);
    dialog.m_ulFlags |= BIF_NOTRANSLATETARGETS;
    dialog.SetTitle(cvtext::Help("Messages/Dialogs/Folder/Choose Inbox Folder/Remark/Text as Help/Select a folder to "
                                 "buffer files from removable media."));
    dialog.SetSelPath(FolderText(m_wndInbox));
    if (dialog.DoModal() == IDOK)
        m_wndInbox.SetWindowText(dialog.GetSelPath().c_str());
}

// Expects kPhotosAttractor or kMusicAttractor. Any other number would be treated as music for the
// field and the title, yet the record refreshed at the end would be the one with that number.
void CMonitorPage::BrowseLibraryFolder(int attractor) {
    const bool photos = attractor == kPhotosAttractor;
    CEdit &edit = photos ? m_wndPhotos : m_wndMusic;
    CXTBrowseDialog dialog(this);
    dialog.m_ulFlags |= BIF_NOTRANSLATETARGETS;
    dialog.SetTitle(cvtext::Help(
        photos ? "Messages/Dialogs/Folder/Choose Photo Library Folder/Remark/Text as Help/Select a folder to be the "
                 "default location where photos will be sorted by the Organize Files functionality."
               : "Messages/Dialogs/Folder/Choose Music Library Folder/Remark/Text as Help/Select a folder to be the "
                 "default location where music will be sorted by the Organize Files functionality."));
    dialog.SetSelPath(FolderText(edit));
    if (dialog.DoModal() != IDOK)
        return;
    // The choice goes into the field first and is read back through FolderText, so the catalogue
    // receives it without a trailing separator, in the same form ApplyOptions uses.
    edit.SetWindowText(dialog.GetSelPath().c_str());
    // Taken at once, whatever becomes of the sheet.
    if (m_pDoc)
        RefreshFolderInTrees(m_pDoc, CvDbE_GetAttractorList(attractor), FolderText(edit).c_str(), &m_tree);
}

// The scan starts only after the user confirms and if a folder view exists. It does not apply the
// page first, so edits still pending here are not stored by it.
void CMonitorPage::OnRescan() {
    CConfirmChangesDlg ask(this);
    ask.m_bHideCheckBox = TRUE;
    ask.m_strTitle = cvtext::Label("Messages/Confirmations/Rescan Library/Title/Rescan Library");
    ask.m_strQuestion =
        cvtext::Help("Messages/Confirmations/Rescan Library/Question/Text as Help/This function rescans "
                     "the files in your library. The operation is performed in the background.");
    if (ask.DoModal() == IDOK && m_pDoc && m_pDoc->m_pFolderView)
        m_pDoc->m_pFolderView->StartScanThread();
}

void CMonitorPage::OnEpisodeOptions() {
    if (m_pDoc && m_pDoc->m_pFolderView)
        m_pDoc->m_pFolderView->OnEpisodeOptions();
}

// ApplyOptions does the checking and storing; its result goes on to FinishApply, with FALSE
// meaning that a check refused the input.
BOOL CMonitorPage::OnApply() {
    return FinishApply(ApplyOptions());
}

// Works in two stages: read and check every field, then store. Each refusal returns before the
// first store, so a bad threshold cannot leave new folders saved beside old thresholds.
BOOL CMonitorPage::ApplyOptions() {
    // A page never shown has nothing of its own to store.
    if (!m_pDoc || !m_bInitialized)
        return TRUE;
    // Named copies, because the table below keeps references to them and they are used again for
    // storing once the checks are over.
    const std::u16string inbox = FolderText(m_wndInbox), photos = FolderText(m_wndPhotos),
                         music = FolderText(m_wndMusic);
    const struct {
        const std::u16string &path;
        const char16_t *text;
    } folders[] = {
        {inbox, u"The import folder '%s' does not exist."},
        {photos, u"The organized photos folder '%s' does not exist."},
        {music, u"The organized music folder '%s' does not exist."},
    };
    // All three folders must exist, and an empty field fails too. The first one that fails, in the
    // order inbox, photos, music, shows its message and ends the apply.
    for (const auto &folder : folders)
        if (!IsFolder(folder.path)) {
            std::u16string text = folder.text;
            // The path is inserted by plain replacement, so a percent sign in a folder name stays
            // as it is. Every text in the table must contain %s, since replace throws when find
            // returns npos.
            text.replace(text.find(u"%s"), 2, folder.path);
            MessageBoxW(GetSafeHwnd(), text.c_str(), u"Corvane", MB_OK | MB_ICONERROR);
            return FALSE;
        }
    // One flag serves both thresholds, as ReadThreshold sets it anew on each call.
    bool negative = false;
    const int minSize = ReadThreshold(m_wndMinFileSize, &negative);
    if (negative) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("A Reorganization of CVAP/A Bunch of Unknowns/ErrorMessage/Minimum File Size "
                                 "Needed/Text as Help/Please enter a minimum file size")
                        .c_str(),
                    cvtext::Label(kOptionsIncorrectInput).c_str(), MB_OK);
        return FALSE;
    }
    const int minAmount = ReadThreshold(m_wndMinFileAmount, &negative);
    if (negative) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("A Reorganization of CVAP/A Bunch of Unknowns/ErrorMessage/Minimum File Count "
                                 "Needed/Text as Help/Please enter the minimum number of media files")
                        .c_str(),
                    cvtext::Label(kOptionsIncorrectInput).c_str(), MB_OK);
        return FALSE;
    }
    // Storing begins here, past the last check. The paths passed on are the local copies that were
    // checked, not a fresh reading of the fields.
    RefreshFolderInTrees(m_pDoc, CvDbE_GetAttractorList(kPhotosAttractor), photos.c_str(), &m_tree);
    RefreshFolderInTrees(m_pDoc, CvDbE_GetAttractorList(kMusicAttractor), music.c_str(), &m_tree);
    RefreshFolderInTrees(m_pDoc, CvDbE_GetAttractorList(kInboxAttractor), inbox.c_str(), &m_tree);
    // The thresholds go to the document for the running program and to the configuration under
    // their keys; both must be changed together, because FillPage shows the document's values.
    m_pDoc->m_nMinFileSize = minSize;
    m_pDoc->m_nMinFileAmount = minAmount;
    // Applying this page always turns media detection on, in the document and in the
    // configuration; no control on the page decides it.
    m_pDoc->m_bDetectMedia = 1;
    SetCfgNum("MinFileSize", minSize);
    SetCfgNum("MinFileAmount", minAmount);
    SetCfgNum("DetectMedia", 1);
    // One save after all three values have been set writes them together.
    g_UserCfg.Save();
    // The folder monitor reloads only a list that was written.
    if (m_tree.SaveMonitorList())
        CCorvaneDoc::SignalMediaDetector();
    // TRUE means the input passed the checks and was handed on for storing; it does not depend on
    // what SaveMonitorList returned.
    return TRUE;
}
