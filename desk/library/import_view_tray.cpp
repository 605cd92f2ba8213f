// CImportView: the import tray in the thumbstrip, its folder and its clearing, the destination below the
// library's root, the two import buttons (they check and ask; nothing is copied) and the template file.
#include "library/import_view.h"

#include "controls/confirm_changes_dlg.h"
#include "document/catalogue_text.h"
#include "library/program_volumes.h"
#include "metadata/file_compartments.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/images.h"
#include "cvstore/tree_presentation.h"

#include <QApplication>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Attractor numbers go through AttractorFolder, which turns them into the folder kept in that
// record. The tray and the library root are looked up again at each use, so a folder changed
// elsewhere is picked up at the next call.
constexpr int kTrayAttractor = 17;
constexpr int kLibraryRootAttractor = 6;
// Used for its record's keyword, not for a folder: OnChooseTemplateFile hands that keyword to the
// metadata parser, or 0 when the record is absent.
constexpr int kIptcRootAttractor = 13;
// A shorter tray path is never emptied.
constexpr std::size_t kShortestClearedTray = 11;

constexpr const char *kClearTrayCaption = "Messages/Panes/Import/Popups/Clear Tray/Clear Import Tray";
constexpr const char *kIncorrectInput =
    "Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade";

// The controls that an empty tray disables.
constexpr std::initializer_list<UINT> kImportControls = {1321, 1322, 1676, 1592,  1040, 1517, 1381, 1397,
                                                         1226, 1319, 1532, 32787, 1,    2,    32780};

// The folder as the file system names it, without a trailing separator; empty for an empty path.
std::string NormalFolder(const fs::path &folder) {
    // Empty stays empty instead of being resolved, so a caller can tell "no folder" from a real
    // one.
    if (folder.empty())
        return {};
    std::error_code ec;
    // Symbolic links in the existing part of the path are resolved here, so that two spellings of
    // one folder become the same text. With ec a failure is reported instead of thrown, and the
    // lexical form, which follows no links, takes over.
    fs::path normal = fs::weakly_canonical(folder, ec);
    if (ec)
        normal = folder.lexically_normal();
    std::string text = normal.string();
    // The size test keeps the file system's root: "/a/b/" becomes "/a/b", while "/" stays "/", the
    // form IsProtectedTrayFolder compares with.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

// Returns a copy of the record's path. An absent record and a record without a path both give an
// empty string, and the callers treat the two alike.
std::u16string CImportView::AttractorFolder(int number) {
    const CV_ATTRACTOR_T *record = CvDbE_GetAttractorList(number);
    return record && record->folder_path ? std::u16string(record->folder_path) : std::u16string();
}

// --- Tray ------------------------------------------------------------------------------------------------

void CImportView::ShowImportTray(BOOL bClear) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    const std::u16string tray = AttractorFolder(kTrayAttractor);
    // With no tray set, the edit keeps its earlier text.
    if (!tray.empty() && m_inboxEdit.GetSafeHwnd())
        m_inboxEdit.SetWindowText(tray.c_str());
    CThumbsListCtrl *strip = doc->m_pThumbsList;
    if (doc->m_pPictureView)
        doc->m_pPictureView->ResetSlots(TRUE);
    if (strip) {
        // The selection goes whether or not bClear is set. OnClearTray passes FALSE, as
        // ClearImportTray empties the strip itself once the folder has passed its checks.
        strip->ClearSelection();
        if (bClear)
            strip->ClearStrip(FALSE);
    }
    // Assigned even when the tray is empty, so that the picture view does not hold on to a former
    // folder.
    if (doc->m_pPictureView)
        doc->m_pPictureView->m_folderPath = tray;
    // No strip or no tray folder counts as zero files loaded and is treated like an empty folder:
    // the remark is blanked and the import controls are disabled.
    const int loaded =
        strip && !tray.empty() ? strip->LoadFromFolder(tray, -1, 0, 0, 1, 0, CThumbnailView::kLatestTime, 0) : 0;
    doc->ClearStatusPane2(0, 0);
    if (loaded == 0 && m_trayRemark.GetSafeHwnd())
        m_trayRemark.SetWindowText(u"");
    EnableImportControls(loaded != 0);
    if (m_clearTrayButton.GetSafeHwnd())
        m_clearTrayButton.SetWindowText(cvtext::Label(kClearTrayCaption).c_str());
    // The library's root may have moved since the pane last showed it.
    UpdateDestination();
    if (strip && strip->GetSafeHwnd())
        strip->Invalidate(TRUE);
}

// Ids for which GetControl finds no live window are skipped. When enabling, the title edit is set
// after the loop so that the destination mode has the last word on it; when disabling, the loop's
// result stands.
void CImportView::EnableImportControls(BOOL bEnable) {
    for (UINT id : kImportControls)
        if (CWnd *wnd = GetControl(id); wnd && wnd->GetSafeHwnd())
            wnd->EnableWindow(bEnable);
    // The title is typed only for a named subfolder.
    if (bEnable && m_titleEdit.GetSafeHwnd())
        m_titleEdit.EnableWindow(m_destMode == 1);
}

void CImportView::OnChooseInboxFolder() {
    CXTBrowseDialog dlg(this);
    dlg.SetTitle(cvtext::Help("Messages/Dialogs/Folder/Choose Inbox Folder/Remark/Text as Help/Select a folder to "
                              "buffer files from removable media."));
    dlg.SetSelPath(AttractorFolder(kTrayAttractor));
    if (dlg.DoModal() != IDOK)
        return;
    const std::u16string path = dlg.GetSelPath();
    // The edit shows the path as chosen, while the record gets it with a trailing slash:
    // "/home/a/in" is passed on as "/home/a/in/". The paths are saved after that call, and only if
    // there is a document.
    m_inboxEdit.SetWindowText(path.c_str());
    CCorvaneDoc *doc = GetCorvaneDoc();
    RefreshFolderInTrees(doc, CvDbE_GetAttractorList(kTrayAttractor), (path + u"/").c_str(), nullptr);
    if (doc)
        doc->SaveAttractorPaths();
}

// Clears, then reloads the strip whatever the outcome. ClearImportTray reports nothing back and
// may have emptied the strip before the user said no; the reload brings the remaining files back
// into view. Qt stacks override cursors, so the set needs its matching restore.
void CImportView::OnClearTray() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ClearImportTray();
    ShowImportTray(FALSE);
    QApplication::restoreOverrideCursor();
}

// TRUE means that ClearImportTray must leave the folder's files alone. The folder comparisons look
// for the same folder, not for one inside it: with the home at "/home/a", the tray "/home/a/"
// matches it and "/home/a/inbox" does not. A path that normalises to nothing or to "/" is refused
// before any comparison.
BOOL CImportView::IsProtectedTrayFolder(const std::u16string &folder) const {
    const std::string tray = NormalFolder(cvplat::Utf16ToUtf8(folder));
    if (tray.empty() || tray == "/")
        return TRUE;
    // Both sides pass through NormalFolder, so a trailing separator makes no difference. An empty
    // candidate, such as a library root that is not set, matches nothing.
    const auto same = [&tray](const fs::path &other) { return !other.empty() && NormalFolder(other) == tray; };
    CCorvaneDoc *doc = GetCorvaneDoc();
    const char *home = std::getenv("HOME");
    if ((home && same(home)) || same(cvplat::UserFolder(CSIDL_MYPICTURES)) ||
        (doc && same(cvplat::Utf16ToUtf8(doc->m_strPicturesFolder))) ||
        same(cvplat::Utf16ToUtf8(AttractorFolder(kLibraryRootAttractor))))
        return TRUE;
    for (const cvplat::Volume &volume : cvdesk::ProgramVolumes().Volumes())
        if (same(volume.mountPoint))
            return TRUE;
    // A folder the user keeps in the library holds the user's own pictures.
    for (const std::u16string &name : {folder, cvplat::Utf8ToUtf16(tray)}) {
        // The catalogue is asked by name, and the stored and the normalised spelling can differ,
        // for example by a link or a trailing slash, so both are tried. The excluded bit cancels
        // the monitored one.
        const std::uint64_t flags = CvDbE_GetDirectoryFlagsW(name.c_str());
        if ((flags & CV_FOLDER_MONITORED) && !(flags & CV_FOLDER_EXCLUDED))
            return TRUE;
    }
    return FALSE;
}

// Refusals come first, before the strip or a file is touched. Then the strip is emptied, the user
// is asked, and files are deleted after a yes. The strip is not reloaded here, so a caller has to
// follow with ShowImportTray.
void CImportView::ClearImportTray() {
    const std::u16string tray = AttractorFolder(kTrayAttractor);
    // The size counts UTF-16 units and 11 itself passes: "/tmp/a" has 6 and ends here without a
    // message, "/home/a/inbox" has 13 and goes on to the folder check. An unset tray ends here
    // too.
    if (tray.size() < kShortestClearedTray)
        return;
    if (IsProtectedTrayFolder(tray)) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Panes/Import/Popups/Clear Tray/Refused/Text as Help/The import tray is a "
                                 "folder of the library or of the system: its files are not deleted. Choose another "
                                 "folder as the import tray.")
                        .c_str(),
                    cvtext::Label(kClearTrayCaption).c_str(), MB_OK | MB_ICONWARNING);
        return;
    }
    CCorvaneDoc *doc = GetCorvaneDoc();
    CThumbsListCtrl *strip = doc ? doc->m_pThumbsList : nullptr;
    if (strip) {
        strip->ClearStrip(FALSE);
        if (strip->GetSafeHwnd())
            strip->Invalidate(TRUE);
    }
    CConfirmChangesDlg dlg(nullptr);
    dlg.m_bHideCheckBox = TRUE;
    dlg.m_strTitle = cvtext::Label(kClearTrayCaption);
    dlg.m_strQuestion = cvtext::Help("Messages/Panes/Import/Popups/Clear Tray/Question/Text as Help/Are you sure you "
                                     "want to remove all the files in the import tray?");
    dlg.m_strYes = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Yes");
    dlg.m_strNo = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/No");
    if (dlg.DoModal() != IDOK)
        return;
    // Placed between the yes and the first deletion, so a No leaves the picture view's slots as
    // they were.
    if (doc && doc->m_pPictureView)
        doc->m_pPictureView->ResetSlots(TRUE);
    // Only the media files that the strip showed go, each into the Trash; a file that stays keeps its
    // catalogue record.
    std::vector<std::u16string> files;
    // The list is complete before the loop starts deleting, so the folder is not walked while it
    // changes. Without a document the extension list is empty and the zone index falls back to 24.
    CThumbsListCtrl::EnumerateFolder(
        &files, nullptr, tray, doc ? doc->m_ManagedMediaExtensions : std::vector<std::u16string>{}, 0, 1, 0,
        CThumbnailView::kLatestTime, nullptr, nullptr, nullptr, nullptr, doc ? doc->m_nLocalTimeZone.load() : 24, 0);
    for (const std::u16string &file : files) {
        // Any result but 1 counts as not deleted, and the loop goes on: if the second of three
        // files stays, the first and the third still go.
        if (ShellDeleteFile(file.c_str(), FALSE) != 1)
            continue;
        // Index 0 is taken as "no record for this path", which leaves nothing to remove.
        if (const std::uint32_t image = CvDbE_SpecifyImageFilenameU(file.c_str(), u'/', 1))
            CvDbE_RemoveImage(image, nullptr);
    }
    if (m_trayRemark.GetSafeHwnd())
        m_trayRemark.SetWindowText(u"");
    ShowStageGuidance(0);
}

// --- Destination ------------------------------------------------------------------------------------------

void CImportView::SetDestMode(int mode) {
    // Mode 0 files under m_todayText, 1 under the typed title, 2 directly in the root. The mode
    // must be stored before UpdateDestination runs, because the path is built from it.
    m_destMode = mode;
    m_dateRadio.SetCheck(mode == 0);
    m_namedRadio.SetCheck(mode == 1);
    m_rootRadio.SetCheck(mode == 2);
    m_titleEdit.EnableWindow(mode == 1);
    UpdateDestination();
}

void CImportView::UpdateDestination() {
    if (!m_rootEdit.GetSafeHwnd())
        return;
    // A stored root overwrites the edit. With none stored, the text already in the edit serves as
    // the root.
    if (const std::u16string root = AttractorFolder(kLibraryRootAttractor); !root.empty())
        m_rootEdit.SetWindowText(root.c_str());
    const std::u16string root = m_rootEdit.GetWindowText();
    // Without a root there is no destination, and the import buttons ask for one.
    if (root.empty())
        m_destination.clear();
    else if (m_destMode == 0)
        m_destination = root + u"/" + m_todayText;
    else if (m_destMode == 1)
        m_destination = root + u"/" + m_titleEdit.GetWindowText();
    else
        m_destination = root;
    // OnImportSelected reads the destination back from this edit, so it is rewritten on each
    // rebuild, also when the path is empty.
    m_destinationEdit.SetWindowText(m_destination.c_str());
}

// --- Import buttons ---------------------------------------------------------------------------------------

void CImportView::OnImportSelected() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    const std::u16string caption = cvtext::Label(kIncorrectInput);
    // Tested apart from the destination: with the root "/pics" and no title the path is "/pics/",
    // which is not empty and would pass the next test.
    if (m_destMode == 1 && m_titleEdit.GetWindowText().empty()) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Dialogs/Import Title/Popups/Need Title/Text as Help/Please specify a title "
                                 "for this import session.")
                        .c_str(),
                    caption.c_str(), MB_OK);
        return;
    }
    const std::u16string destination = m_destinationEdit.GetWindowText();
    if (destination.empty()) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Panes/Import/Popups/Clear Tray/Text as Help/Please specify a root folder to "
                                 "which to copy the files.")
                        .c_str(),
                    caption.c_str(), MB_OK);
        return;
    }
    // Stored once title and destination are present, so the document gets the mode even if the
    // user then has no selection or answers no.
    doc->m_nImportDestMode = m_destMode;
    CThumbsListCtrl *strip = doc->m_pThumbsList;
    // A missing strip counts as nothing selected. The return below is also what allows strip to be
    // used without a null test in the question.
    const int selected = strip ? strip->GetSelectedCount() : 0;
    if (selected == 0) {
        AfxMessageBox(cvtext::Help("Messages/Panes/Import/Popups/No Files Selected/Text as Help/Please select some "
                                   "files to import.")
                          .c_str());
        return;
    }
    CConfirmChangesDlg dlg(nullptr);
    dlg.m_bHideCheckBox = TRUE;
    dlg.m_strTitle = cvtext::Label("Messages/Panes/Import/Popups/Confirm Import/Title/Import Files");
    dlg.m_strQuestion =
        cvtext::Help("Messages/Panes/Import/Popups/Confirm Import/Part1 as help/You have chosen to import") + u" " +
        cvplat::Utf8ToUtf16(std::to_string(selected)) + u" of " +
        cvplat::Utf8ToUtf16(std::to_string(strip->GetFileCount())) + u" " +
        cvtext::Help("Messages/Panes/Import/Popups/Confirm Import/Part2 as help/files into the folder") + u" '" +
        destination + u"'";
    dlg.m_strYes = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Yes");
    dlg.m_strNo = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/No");
    if (dlg.DoModal() != IDOK)
        return;
    // The copy itself is not built: the user is told so, and may ask again.
    doc->ShowComingSoon();
}

// Selects the strip's files and then takes the same route as the other button, so both share the
// checks and the question. The selection is not undone here if the import ends early.
void CImportView::OnImportAll() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (CThumbsListCtrl *strip = doc ? doc->m_pThumbsList : nullptr)
        strip->SelectAll(1, 0, 0);
    OnImportSelected();
}

// --- Template file ----------------------------------------------------------------------------------------

void CImportView::OnChooseTemplateFile() {
    CFileDialog dialog(TRUE, nullptr, nullptr, 0, u"Language Pack (*.jpg)|*.jpg|", this);
    dialog.m_title = cvtext::Label("Messages/Dialogs/File/Open Template File/Titles/Select a file with tags to use");
    if (dialog.DoModal() != IDOK)
        return;
    const std::u16string path = dialog.GetPathName();
    m_templateEdit.SetWindowText(path.c_str());
    CCorvaneDoc *doc = GetCorvaneDoc();
    const int zone = doc ? doc->m_nLocalTimeZone.load() : 24;
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
    std::array<char *, 8> texts{};
    ReadFileMetadata(9, path.c_str(), texts.data(), zone, doc ? doc->m_nMakernoteMaxListSize : 0);
    // The catalogue is updated only if slot 3 was filled and the path has a non-zero image index;
    // otherwise the choice just shows in the edit.
    if (texts[3] && image) {
        int hours = 0, minutes = 0;
        // The zone index is split once, and the same hours and minutes go to the time stamp and to
        // the parser, so both work with one offset.
        SplitTimeZoneIndex(zone, hours, minutes);
        const std::uint64_t now = CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
        const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kIptcRootAttractor);
        ParseFileMetadataToDb(image, path.c_str(), attractor ? static_cast<intptr_t>(attractor->keyword) : 0,
                              doc ? doc->m_nCompatibilityImportOptions : 0,
                              doc ? doc->m_nCompatibilityExportOptions : 0, 0, 0, hours, minutes,
                              doc ? doc->m_nMakernoteMaxListSize : 0, doc ? doc->m_nParseOptions : 0,
                              static_cast<intptr_t>(now));
    }
    // The texts belong to this function once read. They are freed whether or not the parser ran,
    // and slots left null are skipped.
    for (char *text : texts)
        if (text)
            CvMarkup_xml_free(text);
}
