// CBackupDialog: the steps a backup goes through (the backup folder, filling the pieces, waiting for the
// discs, deleting the temporary folders, the end), the buttons that run them and their prompts. A run
// deletes only what it created itself, from the lists it keeps in memory.
#include "library/backup_dialogs.h"

#include "cvmarkup/dates.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/messages.h"
#include "document/corvanedoc.h"
#include "library/program_volumes.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/main_frame.h"

#include <QComboBox>
#include <QProgressBar>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char kErrorTitle[] = "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";
constexpr char kProgressTitle[] = "Messages/Panes/All/Popups/Titles/Application Name Progress Notice/Corvane Pixtrade";
constexpr int kWebThumbnailSize = 120;
// Stored over a file's value in a piece list when its copy did not succeed. Read as a signed
// number it is negative, which is how FinishFillPiece tells such files from copied ones.
constexpr uintptr_t kNotCopied = static_cast<uintptr_t>(-1);
constexpr char kCreateFolderFailed[] =
    "Messages/Errors/General/Create Folder Failed/Text as Help/Failed to create the specified folder";
// The controls step 1 disables and step 8 enables again.
constexpr int kRunLocked[] = {
    CBackupDialog::IDC_SIZE_DVD,      CBackupDialog::IDC_SIZE_CD,        CBackupDialog::IDC_SIZE_HARD_DISK,
    CBackupDialog::IDC_SIZE_DUAL_DVD, CBackupDialog::IDC_SIZE_CUSTOM,    CBackupDialog::IDC_ONE_FOLDER,
    CBackupDialog::IDC_HARD_LINKS,    CBackupDialog::IDC_THUMBNAILS,     CBackupDialog::IDC_WEB_PAGE,
    CBackupDialog::IDC_CREATE_BACKUP, CBackupDialog::IDC_NEW_OR_CHANGED, CBackupDialog::IDC_ENTIRE_LIBRARY,
    CBackupDialog::IDC_SELECTED_FILES};

std::u16string Help(const char *key) {
    return CvDb_GetCVAP(CV_MSG_HELP, key);
}

std::u16string Label(const char *key) {
    return CvDb_GetCVAP(CV_MSG_LABEL, key);
}

std::u16string Number(int64_t value) {
    return cvplat::Utf8ToUtf16(std::to_string(value));
}

fs::path PathOf(const std::u16string &text) {
    return fs::path(cvplat::Utf16ToUtf8(text));
}

// The title is a message key that is looked up here, while the text must already be looked up. The
// box has no owner window.
void Notice(const std::u16string &text, const char *title, UINT icon) {
    MessageBoxW(nullptr, text.c_str(), Label(title).c_str(), MB_OK | icon);
}

} // namespace

// Gives the place of an image's copy below root as root, then the volume's letter, then the path
// below its mount point. With root /bk/1 and a volume with letter C mounted at /mnt/c,
// /mnt/c/Photos/a.jpg becomes /bk/1/C/Photos/a.jpg. The letter keeps equal paths on different
// volumes apart. Empty when the image has no folder or name, or its volume is not known or has no
// letter.
std::optional<fs::path> BackupCopyPath(const fs::path &root, uint32_t image) {
    const char *folder = CvDbE_GetFolderName(image);
    const char *name = CvDbE_LookupImageFilename(image);
    if (!folder || !name || !*name)
        return std::nullopt;
    const fs::path source = fs::path(folder) / name;
    const auto volume = cvdesk::ProgramVolumes().VolumeOfPath(source);
    if (!volume || !volume->letter)
        return std::nullopt;
    // Compares the paths as text only and does not touch the disk. An empty result, or one that
    // starts with "..", means the source does not lie below the mount point, so it gets no copy
    // path.
    const fs::path below = source.lexically_relative(volume->mountPoint);
    if (below.empty() || *below.begin() == "..")
        return std::nullopt;
    return root / std::string(1, volume->letter) / below;
}

// Unlike BackupCopyPath this has no failure result: a missing folder or name counts as empty text,
// so the path can come back partial or empty.
fs::path BackupLibraryPath(uint32_t image) {
    const char *folder = CvDbE_GetFolderName(image);
    const char *name = CvDbE_LookupImageFilename(image);
    return fs::path(folder ? folder : "") / (name ? name : "");
}

// Does nothing during a run. When step 1 cannot make the folder the flag stays clear, so the
// button can be pressed again after the user corrects the title or root.
void CBackupDialog::OnCreateBackup() {
    if (m_bBackupInProgress)
        return;
    StoreOptions();
    Step(1);
}

// Next has no step of its own: it runs whatever step EndStep left pending, and is ignored while
// the current one still works.
void CBackupDialog::OnNext() {
    if (IsStepRunning())
        return;
    Step(m_nPendingStep);
}

void CBackupDialog::OnDone() {
    StopWork();
    StoreOptions();
    EndDialog(IDOK);
}

void CBackupDialog::OnCancelButton() {
    // The worker stops at its next file before the dialog goes; pieces not verified give their marks back.
    StopWork();
    ReleaseAllPieces();
    StoreOptions();
    EndDialog(IDCANCEL);
}

// The chosen root is kept in slot 16 of the document's paths and saved at once, so it survives
// even when the dialog is cancelled later. Leaving the browser without OK changes nothing.
void CBackupDialog::OnChooseRoot() {
    CXTBrowseDialog browse(this);
    browse.SetTitle(
        Help("Messages/Dialogs/Folder/Select Backup Folder/Remark/Text as Help/Select the folder in which to "
             "create the backup."));
    if (m_pDocument && m_pDocument->m_AttractorPaths[16])
        browse.SetSelPath(m_pDocument->m_AttractorPaths[16]);
    if (browse.DoModal() != IDOK)
        return;
    SetText(IDC_ROOT_FOLDER, browse.GetSelPath());
    if (m_pDocument) {
        m_pDocument->SetAttractorPath(16, browse.GetSelPath().c_str());
        m_pDocument->SaveAttractorPaths();
    }
}

void CBackupDialog::OnChooseLogFolder() {
    CXTBrowseDialog browse(this);
    browse.SetTitle(Help("Messages/Dialogs/Folder/Select Backup Log Folder/Remark/Text as Help/Select a folder to "
                         "collect the error logs, if any, from the backup process."));
    if (m_pDocument && m_pDocument->m_AttractorPaths[30])
        browse.SetSelPath(m_pDocument->m_AttractorPaths[30]);
    if (browse.DoModal() != IDOK)
        return;
    SetText(IDC_LOG_FOLDER, browse.GetSelPath());
    OnLogFolderChanged();
}

// Takes the folder from the control, not from a parameter, so OnChooseLogFolder must set the text
// before it calls this. Slot 30 holds the log folder.
void CBackupDialog::OnLogFolderChanged() {
    if (!m_pDocument)
        return;
    m_pDocument->SetAttractorPath(30, GetText(IDC_LOG_FOLDER).c_str());
    m_pDocument->SaveAttractorPaths();
}

// Runs one step of the backup; EndStep then keeps the following one for the Next button. To fixed
// storage the order is 1, 5, 4, 7. One folder at a time it is 1, then 5, 3, 4, 6 for each piece,
// then 7. With all folders at once it is 1, 5 for all pieces, 3, 4 for each piece, 6, 7. Step 8
// ends a run that cannot go on and unlocks the controls; step 9 fills the same piece again.
void CBackupDialog::Step(int n) {
    if (IsStepRunning())
        return;
    auto *overall = qobject_cast<QProgressBar *>(GetDlgItemWidget(IDC_OVERALL_PROGRESS));
    if (n == 1) {
        if (m_nPieceCount == 0)
            return;
        if (m_pDocument && m_pDocument->m_pPictureView)
            m_pDocument->m_pPictureView->ResetSlots(TRUE);
        if (m_pDocument && m_pDocument->m_pThumbsList)
            m_pDocument->m_pThumbsList->SelectAll(0, 0, 0);
        // Must come before the range below, which reads fixedStorage. The one-folder choice is
        // read from its checkbox there because m_bOneFolder is not set until StepCreateFolder.
        SetPieceSize();
        // The number of finished steps the bar expects. Fixed storage has three: 1, 5 and 4. One
        // folder at a time has step 1 plus 5, 3, 4 and 6 for each piece, so three pieces give 4 *
        // 3 + 1 = 13.
        const int top = m_PieceSize.fixedStorage    ? 3
                        : IsChecked(IDC_ONE_FOLDER) ? 4 * m_nPieceCount + 1
                                                    : 3 * m_nPieceCount + 2;
        if (overall)
            overall->setRange(0, top);
        m_nStepCounter = 0;
    }
    if (n == 4)
        SetText(IDC_FILES_LEFT, Number(m_nFileCount - m_nNextImage));

    int next = 0;
    switch (n) {
    case 1:
        // A failure before the run has begun gives 0, which EndStep ignores: no step becomes
        // pending and the dialog stays as it was.
        next = StepCreateFolder() ? 5 : (m_bBackupInProgress ? 8 : 0);
        break;
    case 9:
        // StartFillPiece counts the piece up and goes on from m_nNextImage, so both are set back
        // first; otherwise the retry would skip to the next piece and leave this one's files out.
        --m_nPiece;
        m_nNextImage = m_nPieceStartImage;
        [[fallthrough]];
    case 5:
        // The copy goes on on the worker; its end carries the step on.
        next = StartFillPiece();
        if (next == 0)
            return;
        break;
    case 3:
        // After filling in one go m_nPiece stands at the last piece, and verifying has to start at
        // the first. One folder at a time, it already names the piece just written.
        if (!m_bOneFolder && !m_PieceSize.fixedStorage)
            m_nPiece = 1;
        next = 4;
        break;
    case 4:
        // When the verify has started, this step ends later, outside this call. When it cannot
        // start, it counts as a failed verify, and step 4 stays pending for another try.
        if (StartVerify())
            return;
        next = AfterVerify(false);
        break;
    case 6:
        StepDelete();
        if (m_nPiece >= m_nPieceCount)
            next = 7;
        else if (!m_bOneFolder) {
            ++m_nPiece;
            next = 4;
        } else
            next = 5;
        break;
    case 7:
        // The run ends here without EndStep, so nothing further becomes pending.
        // m_bBackupInProgress stays set, which keeps OnCreateBackup from starting a second run.
        Enable(IDOK, TRUE);
        Enable(IDC_NEXT, FALSE);
        return;
    case 8:
        for (int id : kRunLocked)
            Enable(id, TRUE);
        // These two depend on the chosen size, so they are set after the loop, which enables
        // IDC_HARD_LINKS regardless.
        Enable(IDC_CUSTOM_SIZE, IsChecked(IDC_SIZE_CUSTOM));
        Enable(IDC_HARD_LINKS, !IsChecked(IDC_SIZE_HARD_DISK));
        Enable(IDC_NEXT, FALSE);
        ReleaseAllPieces();
        m_bBackupInProgress = FALSE;
        m_nPendingStep = 0;
        return;
    default:
        return;
    }
    EndStep(n, next);
}

// Chooses the step after a verify. A failure keeps the same piece and its marks and asks for step
// 4 again. Success gives the marks back, then ends the run for fixed storage, moves to the next
// piece when all were made in one go, or goes on to deleting.
int CBackupDialog::AfterVerify(bool verified) {
    m_bVerifyFailed = !verified;
    if (!verified)
        return 4;
    // Has to come before m_nPiece is counted up below, or the marks of the wrong piece would be
    // given back.
    ReleasePiece(m_nPiece);
    if (m_PieceSize.fixedStorage)
        return 7;
    if (!m_bOneFolder && m_nPiece < m_nPieceCount) {
        ++m_nPiece;
        return 4;
    }
    return 6;
}

// Closes step n and leaves next for the Next button. Steps that finish on the worker come here
// later, not from Step itself.
void CBackupDialog::EndStep(int n, int next) {
    if (next == 0)
        return;
    // Only real progress moves the overall bar. Giving up, a fill to be retried and a failed
    // verify do not count, so repeated attempts cannot push it ahead.
    if (next != 8 && next != 9 && !(n == 4 && m_bVerifyFailed)) {
        ++m_nStepCounter;
        if (auto *overall = qobject_cast<QProgressBar *>(GetDlgItemWidget(IDC_OVERALL_PROGRESS)))
            overall->setValue(std::min(m_nStepCounter, overall->maximum()));
    }
    m_nPendingStep = next;
    // Needs m_nPendingStep, m_nPiece and m_bVerifyFailed to be up to date, since the prompt is
    // chosen from them.
    ShowPrompt();
    // The end needs no press of Next, so it runs at once.
    if (next == 7)
        Step(7);
}

// Step 1: checks the title, makes the backup folder and fixes the options for the run. False
// leaves m_bBackupInProgress unset and the controls unlocked.
bool CBackupDialog::StepCreateFolder() {
    const std::u16string title = GetText(IDC_TITLE);
    const std::u16string root = GetText(IDC_ROOT_FOLDER);
    // A title names one folder below the root; anything else could put the backup, and what step 6 deletes,
    // somewhere else.
    if (!IsSafeBackupTitle(title) || root.empty()) {
        Notice(Help(kCreateFolderFailed) + u" " + root + u"/" + title, kErrorTitle, MB_ICONERROR);
        return false;
    }
    m_nBackupTime = CvMarkup_GetTimeString(nullptr, 0, 1, 0, 0);
    SetPieceSize();
    m_strBackupFolder = root + u"/" + title;
    const char *whatKey = IsChecked(IDC_SELECTED_FILES)   ? "Messages/Dialogs/Backup/Notices/What/Selected Files"
                          : IsChecked(IDC_ENTIRE_LIBRARY) ? "Messages/Dialogs/Backup/Notices/What/Entire library"
                                                          : "Messages/Dialogs/Backup/Notices/What/Files changed since "
                                                            "last backup";
    const char *whereKey = IsChecked(IDC_SIZE_HARD_DISK) ? "Messages/Dialogs/Backup/Notices/Where/To another drive"
                           : IsChecked(IDC_SIZE_CD)      ? "Messages/Dialogs/Backup/Notices/Where/To writable CD"
                           : IsChecked(IDC_SIZE_DVD)     ? "Messages/Dialogs/Backup/Notices/Where/To writable DVD"
                           : IsChecked(IDC_SIZE_DUAL_DVD)
                               ? "Messages/Dialogs/Backup/Notices/Where/To writable dual layer DVD"
                               : "Messages/Dialogs/Backup/Notices/Where/To custom sized storage";
    SetText(IDC_MESSAGE,
            Label("Messages/Dialogs/Backup/Notices/Verb/Backup") + u" " + Label(whatKey) + u" " + Label(whereKey));

    std::error_code ec;
    const fs::path folder = PathOf(m_strBackupFolder);
    // A folder that is already there is accepted. create_directory makes one level only, so the
    // root itself must exist.
    const bool existed = fs::is_directory(folder, ec);
    if (!existed && !fs::create_directory(folder, ec)) {
        Notice(Help(kCreateFolderFailed) + u" " + m_strBackupFolder, kErrorTitle, MB_ICONERROR);
        return false;
    }
    // Remembered so that StepDelete removes the backup folder only if this run made it.
    m_bMadeBackupFolder = !existed;
    // The choices are copied once here, and the controls are locked below, so every later step of
    // the run sees the same ones.
    m_bOneFolder = IsChecked(IDC_ONE_FOLDER);
    m_bHardLinks = IsChecked(IDC_HARD_LINKS);
    m_bThumbnails = IsChecked(IDC_THUMBNAILS);
    m_bWebPage = IsChecked(IDC_WEB_PAGE);
    m_bBackupInProgress = TRUE;
    if (m_pDocument)
        m_strWebTemplateFolder = m_pDocument->m_strInstallFolder + u"/WebSearch";
    for (int id : kRunLocked)
        Enable(id, FALSE);
    Enable(IDC_CUSTOM_SIZE, FALSE);
    Enable(IDC_NEXT, TRUE);
    m_nNextImage = 0;
    // Zero because StartFillPiece counts up before it uses the number; the first piece is 1.
    m_nPiece = 0;
    m_CreatedPieceFolders.clear();
    m_CreatedFiles.clear();
    return true;
}

// Step 5: chooses the files of the next piece, marks them, makes its folder and hands the copying
// to the worker. Returns 0 once the worker has started, with FinishFillPiece to follow; 7 when
// there is no further piece; 8 when the folder cannot be made.
int CBackupDialog::StartFillPiece() {
    ++m_nPiece;
    if (m_nPiece >= m_Parts.count || !m_PieceFiles[m_nPiece])
        return 7;
    CV_KWLIST_STRUCT_T *files = m_PieceFiles[m_nPiece];
    CV_KWLIST_STRUCT_T *left = m_PieceLeft[m_nPiece];
    // A piece made again gives back the marks of its first making before it takes them anew.
    ReleasePiece(m_nPiece);
    // The piece again from the next file, by the plan's rule; a repeated piece starts clean.
    m_nPieceStartImage = m_nNextImage;
    files->count = 0;
    if (left)
        left->count = 0;
    int64_t used = 0;
    while (m_nNextImage < m_ImageList.count) {
        const int64_t cost = BackupFileCostKb(m_ImageList.values[m_nNextImage]);
        // The first file is taken whatever its size, so a file larger than a whole piece gets one
        // to itself and the loop still moves on. Otherwise a file must fit, and filling exactly to
        // maxKb is allowed. With 10 reserved, a maximum of 100 and costs 50, 30 and 20, the sums
        // are 60, 90 and 110, so the third file starts the next piece.
        if (files->count > 0 && m_PieceSize.reservedKb + used + cost > m_PieceSize.maxKb)
            break;
        used += cost;
        CvMarkup_ModifyKwList(files, m_ImageList.keys[m_nNextImage], m_ImageList.values[m_nNextImage], CV_KW_APPEND,
                              "bkpf");
        ++m_nNextImage;
    }
    for (int32_t i = 0; i < files->count; ++i)
        CvDb_SetIntransit(static_cast<uint32_t>(files->keys[i]));
    if (m_PieceMarked.size() < m_PieceFiles.size())
        m_PieceMarked.resize(m_PieceFiles.size(), false);
    // Set before the folder is made: if that fails, step 8 finds the piece through this flag and
    // gives its marks back.
    m_PieceMarked[static_cast<std::size_t>(m_nPiece)] = true;

    m_strPieceFolder = m_strBackupFolder + u"/" + Number(m_nPiece);
    std::error_code ec;
    const fs::path piece = PathOf(m_strPieceFolder);
    const bool existed = fs::is_directory(piece, ec);
    if (!existed && !fs::create_directory(piece, ec)) {
        Notice(Help(kCreateFolderFailed), kErrorTitle, MB_ICONERROR);
        return 8;
    }
    // Only folders this run made are listed, because StepDelete may remove them. On a retry the
    // folder exists already and is still listed from the first attempt.
    if (!existed)
        m_CreatedPieceFolders.push_back(m_strPieceFolder);
    SetText(IDC_MESSAGE, Help("Messages/Dialogs/Backup/Progress/Show Folder Id/Creating and filling folder") + u" " +
                             Number(m_nPiece));
    if (auto *stepProgress = qobject_cast<QProgressBar *>(GetDlgItemWidget(IDC_STEP_PROGRESS))) {
        // At least 1, because Qt shows a bar with the range 0 to 0 as a busy indicator.
        stepProgress->setRange(0, std::max(files->count, 1));
        stepProgress->setValue(0);
    }
    std::vector<BackupFileTask> tasks;
    tasks.reserve(static_cast<std::size_t>(files->count));
    for (int32_t i = 0; i < files->count; ++i) {
        const auto image = static_cast<uint32_t>(files->keys[i]);
        // The index i goes along so that files that were not copied can be reported by their
        // position in this piece's list. A file without a copy path still gets a task.
        tasks.push_back({BackupLibraryPath(image), BackupCopyPath(piece, image), i});
    }
    StartWork(5, std::move(tasks));
    return 0;
}

// Ends the fill of one piece. Files not copied go to the leftover list, the others are noted for
// deletion, and the result decides whether to go on to the next piece, retry or stop.
void CBackupDialog::FinishFillPiece(int copyResult, const std::vector<int32_t> &notCopied) {
    CV_KWLIST_STRUCT_T *files = m_PieceFiles[m_nPiece];
    CV_KWLIST_STRUCT_T *left = m_PieceLeft[m_nPiece];
    const fs::path piece = PathOf(m_strPieceFolder);
    for (int32_t index : notCopied)
        if (index >= 0 && index < files->count)
            files->values[index] = kNotCopied;
    for (int32_t i = 0; i < files->count; ++i) {
        if (static_cast<intptr_t>(files->values[i]) < 0) {
            if (left)
                CvMarkup_ModifyKwList(left, files->keys[i], files->values[i], CV_KW_APPEND, "bkpl");
        } else if (auto copy = BackupCopyPath(piece, static_cast<uint32_t>(files->keys[i]))) {
            // The path is worked out again instead of being returned by the worker. It matches the
            // task's path because the piece folder and image are the same.
            m_CreatedFiles.push_back(cvplat::Utf8ToUtf16(copy->string()));
        }
    }
    // The web page and thumbnails come from the document's exporter, which lives on this thread.
    auto *frame = m_pDocument ? dynamic_cast<CMainFrame *>(m_pDocument->m_pMainFrame) : nullptr;
    if (copyResult == 0 && (m_nOptions & (kBackupWebPage | kBackupThumbnails)) && frame && m_pDocument)
        frame->ExportImagesAndThumbnails(m_strPieceFolder.c_str(), m_strWebTemplateFolder.c_str(), files, m_pDocument,
                                         u'/', nullptr, kWebThumbnailSize,
                                         m_nOptions & (kBackupWebPage | kBackupThumbnails));
    // Replaces any earlier result, so a copy that could have been retried also ends the run when
    // the folder for the leftovers cannot be made.
    if (left && left->count > 0 && !WriteLeftovers(piece, *left))
        copyResult = -1;
    SetChecked(IDC_DONT_POPUP, m_bDontPopup);
    if (copyResult == 0) {
        if (auto *stepProgress = qobject_cast<QProgressBar *>(GetDlgItemWidget(IDC_STEP_PROGRESS)))
            stepProgress->setValue(stepProgress->maximum());
        // Discs in one go: every piece is made before the first is written.
        if (!m_bOneFolder && !m_PieceSize.fixedStorage && m_nPiece < m_nPieceCount) {
            // The next piece starts without a prompt, and its end comes back to this method. Only
            // the last piece, or one that cannot start, ends step 5, so the user presses Next once
            // for all folders.
            if (const int next = StartFillPiece(); next != 0)
                EndStep(5, next);
            return;
        }
    }
    EndStep(5, NextAfterFill(copyResult));
}

// Turns the copy result into a step: -1 cannot be mended and ends the run, any other value but 0
// offers a retry through step 9, and 0 goes on. Fixed storage goes straight to verifying, since
// there is nothing to write to a disc.
int CBackupDialog::NextAfterFill(int copyResult) {
    if (copyResult == -1) {
        SetText(IDC_MESSAGE, Help("Messages/Dialogs/Backup/Notices/Fatal Error Message/Text as Help/Folder creation "
                                  "failed, the backup cannot continue"));
        Enable(IDC_NEXT, FALSE);
        return 7;
    }
    if (copyResult != 0) {
        // Stays visible because ShowPrompt has no text for step 9.
        SetText(IDC_MESSAGE, Help("Messages/Dialogs/Backup/Notices/Create Folder Retry Message/Text as Help/Press Next "
                                  "to retry creating the folder"));
        return 9;
    }
    if (m_PieceSize.fixedStorage)
        return 4;
    if (m_bOneFolder || m_nPieceCount == 1) {
        Notice(
            Help("Messages/Dialogs/Backup/Notices/Write Single Preparation Message/Part1 as Help/The entire contents "
                 "of") +
                u" " + m_strPieceFolder + u" " +
                Help("Messages/Dialogs/Backup/Notices/Write Single Preparation Message/Part2 as Help/can now be "
                     "written to removable media"),
            kProgressTitle, MB_ICONINFORMATION);
    } else {
        Notice(Help("Messages/Dialogs/Backup/Notices/Write Preparation Message/Part1 as Help/The entire contents of "
                    "each numbered folder within") +
                   u" " + m_strBackupFolder + u" " +
                   Help("Messages/Dialogs/Backup/Notices/Write Preparation Message/Part2 as Help/can now be written "
                        "individually to removable media"),
               kProgressTitle, MB_ICONINFORMATION);
    }
    return 3;
}

// Lists the files that were not copied and, with the put-back option, copies them into one extra
// folder under their plain names. Returns false only when that extra folder cannot be made.
bool CBackupDialog::WriteLeftovers(const fs::path &piece, const CV_KWLIST_STRUCT_T &left) {
    const bool zip = (m_nOptions & kBackupZipLong) != 0;
    // Zip wins when both options are set, so the files are then listed but not copied into a
    // put-back folder.
    const bool putBack = !zip && (m_nOptions & kBackupPutBackList) != 0;
    fs::path extra;
    if (zip || putBack) {
        const std::string stem = zip ? "zip" : "bat";
        std::error_code ec;
        // Looks for a name not yet in use: bat, bat1, bat2 and so on up to bat999.
        // create_directory returns false without an error for a folder that exists, which means
        // try the next; a real error stops the search. A retried piece thus gets a new folder
        // beside the old one.
        for (int i = 0; extra.empty() && i < 1000; ++i) {
            const fs::path candidate = piece / (i == 0 ? stem : stem + std::to_string(i));
            if (fs::create_directory(candidate, ec))
                extra = candidate;
            else if (ec)
                return false;
        }
        if (extra.empty())
            return false;
        // A folder in the list of files: StepDelete passes over it there and removes it later with
        // the other empty folders.
        m_CreatedFiles.push_back(cvplat::Utf8ToUtf16(extra.string()));
    }
    // The list is data: each line names a file and where it came from, and nothing in it is ever run.
    const fs::path listFile = piece / (putBack ? "putback.txt" : "backuplog.txt");
    std::FILE *out = std::fopen(listFile.c_str(), "wb");
    if (!out)
        return true;
    m_CreatedFiles.push_back(cvplat::Utf8ToUtf16(listFile.string()));
    if (m_nOptions & kBackupOmitLong)
        std::fputs("% The following files were not included in this stage of the backup\n", out);
    else if (zip)
        std::fputs("% The following files are included in a zip file for this stage of the backup\n", out);
    for (int32_t i = 0; i < left.count; ++i) {
        const auto image = static_cast<uint32_t>(left.keys[i]);
        const fs::path original = BackupLibraryPath(image);
        if (putBack) {
            const fs::path copy = extra / original.filename();
            std::error_code ec;
            if (fs::copy_file(original, copy, fs::copy_options::overwrite_existing, ec))
                m_CreatedFiles.push_back(cvplat::Utf8ToUtf16(copy.string()));
            // Two columns split by a tab: the copy's path relative to the piece folder, such as
            // bat/a.jpg, and the full path it came from. The relative form still holds once the
            // piece has been written to a disc.
            std::fprintf(out, "%s\t%s\n", copy.lexically_relative(piece).c_str(), original.c_str());
        } else {
            std::fprintf(out, "%s\n", original.c_str());
        }
    }
    std::fclose(out);
    return true;
}

bool CBackupDialog::StepDelete() {
    // Deleted: the files this run put into its piece folders, then folders left empty below them, then the
    // piece folders and the backup folder when this run made them and they are empty. A file the user put
    // there stays, and with it the folders that hold it.
    std::error_code ec;
    // A retry can list the same file twice. Removing a file that is already gone is no error, so
    // this does no harm.
    for (auto it = m_CreatedFiles.rbegin(); it != m_CreatedFiles.rend(); ++it) {
        const fs::path file = PathOf(*it);
        // Folders are left for the sweep below, since fs::remove would also take an empty one.
        // symlink_status looks at the link itself, so a link to a folder is not taken for a
        // folder, and removing it leaves its target alone.
        if (fs::is_directory(fs::symlink_status(file, ec)))
            continue;
        fs::remove(file, ec);
    }
    for (const std::u16string &folderText : m_CreatedPieceFolders) {
        const fs::path folder = PathOf(folderText);
        std::vector<fs::path> below;
        // The folders are collected first and removed afterwards, so the walk never runs over a
        // tree that is changing. Links to folders are not followed or collected.
        for (auto walk = fs::recursive_directory_iterator(folder, ec);
             !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec))
            if (walk->is_directory(ec) && !walk->is_symlink(ec))
                below.push_back(walk->path());
        // Deepest first by number of path parts: C/Photos/2004 has to go before C/Photos can be
        // found empty, and that before C.
        std::sort(below.begin(), below.end(), [](const fs::path &a, const fs::path &b) {
            return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
        });
        for (const fs::path &dir : below)
            if (fs::is_empty(dir, ec))
                fs::remove(dir, ec);
        if (fs::is_empty(folder, ec))
            fs::remove(folder, ec);
    }
    // One folder at a time, this step runs after each piece, so the next piece must start with
    // empty lists.
    m_CreatedFiles.clear();
    m_CreatedPieceFolders.clear();
    // Waits for the last piece. Between single pieces the backup folder may be empty too, but
    // StartFillPiece makes only the numbered folder and would fail without its parent.
    if (m_bMadeBackupFolder && m_nPiece >= m_nPieceCount && fs::is_empty(PathOf(m_strBackupFolder), ec))
        fs::remove(PathOf(m_strBackupFolder), ec);
    return true;
}

// Gives back the in-transit marks of one piece, and does nothing for a number out of range or a
// piece not marked, so it may be called repeatedly. It reads the piece's current list, so it must
// run before that list is emptied or refilled.
void CBackupDialog::ReleasePiece(int piece) {
    if (piece <= 0 || piece >= m_Parts.count || !m_PieceFiles[piece] ||
        static_cast<std::size_t>(piece) >= m_PieceMarked.size() || !m_PieceMarked[static_cast<std::size_t>(piece)])
        return;
    m_PieceMarked[static_cast<std::size_t>(piece)] = false;
    const CV_KWLIST_STRUCT_T *files = m_PieceFiles[piece];
    for (int32_t i = 0; i < files->count; ++i)
        CvDb_ClearIntransit(static_cast<uint32_t>(files->keys[i]));
}

void CBackupDialog::ReleaseAllPieces() {
    // Starts at 1 because pieces are numbered from 1. The vector grows as pieces are filled, so
    // before the first fill there is nothing to release.
    for (std::size_t piece = 1; piece < m_PieceMarked.size(); ++piece)
        ReleasePiece(static_cast<int>(piece));
}

// Shows what the next press of Next will do. Steps 8 and 9 have no prompt, so the message already
// shown remains.
void CBackupDialog::ShowPrompt() {
    const bool allInOneGo = !m_bOneFolder && !m_PieceSize.fixedStorage && m_nPieceCount > 1;
    std::u16string prompt;
    switch (m_nPendingStep) {
    case 3:
        prompt = allInOneGo ? Help("Messages/Dialogs/Backup/Steps/Need Acknowledgment/Press Next when you have "
                                   "finished writing all of the folders to units of the removable media")
                            : Help("Messages/Dialogs/Backup/Steps/Need Acknowledgment/Press Next when you have "
                                   "finished writing the folder to the removable media");
        break;
    case 4:
        // Tested first, because a failed verify leaves the same step pending and the ordinary
        // texts would hide that it is a repeat.
        if (m_bVerifyFailed)
            prompt = Help("Messages/Dialogs/Backup/Steps/Re-Verify Same Folder/Part1 as Help/Press Next to attempt "
                          "the verify of unit ") +
                     u" " + Number(m_nPiece) + u" " +
                     Help("Messages/Dialogs/Backup/Steps/Re-Verify Same Folder/Part2 as Help/again, possibly after "
                          "re-writing the files to removable media");
        else if (m_PieceSize.fixedStorage)
            prompt = Help("Messages/Dialogs/Backup/Steps/Request Verify Fixed Storage/Press Next to verify that ALL "
                          "the files were correctly written to the other drive");
        else if (allInOneGo && m_nPiece == 1)
            prompt = Help("Messages/Dialogs/Backup/Steps/Request Verify Removable Media/Press Next to spot-check each "
                          "unit of removable media starting with the first one");
        else if (allInOneGo)
            prompt = Help("Messages/Dialogs/Backup/Steps/Next Folder/Part1 as Help/Press Next to attempt the verify "
                          "of unit ") +
                     u" " + Number(m_nPiece);
        else
            prompt = Help("Messages/Dialogs/Backup/Steps/Request Verify Removable Media/Press Next to spot-check that "
                          "the files were correctly written to removable media");
        break;
    case 5:
        // A number above 0 means a piece has already been made, so this asks for the next one. The
        // texts below are for the start of a run.
        if (m_nPiece > 0)
            prompt = Help("Messages/Dialogs/Backup/Steps/Next Folder/Press Next to create the next folder of files to "
                          "save");
        else if (m_PieceSize.fixedStorage)
            prompt = Help("Messages/Dialogs/Backup/Steps/Beginning Fixed Storage/Press Next to copy the files to the "
                          "destination");
        else if (!m_bOneFolder)
            prompt = Help("Messages/Dialogs/Backup/Steps/Beginning Removable Media All/Press Next to create all the "
                          "folders of files for the backup");
        else
            prompt = Help("Messages/Dialogs/Backup/Steps/Beginning Removable Media Single/Press Next to create the "
                          "first folder of files for the backup");
        break;
    case 6:
        prompt = Help("Messages/Dialogs/Backup/Steps/Do Delete/Press Next to delete the temporary files just written "
                      "to removable media");
        break;
    case 7:
        if (m_PieceSize.fixedStorage)
            prompt = Number(m_nFileCount) + u" " +
                     Help("Messages/Dialogs/Backup/Notices/Backup File Count/Text as Help/Files backed up");
        else
            prompt = Number(m_nPiece) + u" " +
                     (m_nPiece == 1 ? Help("Messages/Dialogs/Backup/Notices/Backup Folder Count/Singular/Text as "
                                           "Help/backup folder created")
                                    : Help("Messages/Dialogs/Backup/Notices/Backup Folder Count/Plural/Text as "
                                           "Help/backup folders created"));
        break;
    default:
        return;
    }
    SetText(IDC_MESSAGE, prompt);
}
