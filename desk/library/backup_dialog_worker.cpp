// CBackupDialog: the copy (step 5) and the comparison (step 4) of a piece run on a worker thread, so that
// the program goes on answering while a piece of gigabytes is copied and read back. The worker works from
// paths read on the GUI thread, posts its progress and end to the dialog, and asks about a failed file by
// a send that a stop request ends; Cancel stops it at its next file.
#include "library/backup_dialogs.h"

#include "controls/confirm_changes_dlg.h"
#include "cvplatform/files.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "document/catalogue_text.h"

#include <QProgressBar>

#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr UINT kQuestionWaitMs = 200;

// A file's copy, its old copy replaced. A link across file systems fails; the copy stands in for it.
bool CopyOrLink(const fs::path &source, const fs::path &target, bool link) {
    const std::u16string from = cvplat::Utf8ToUtf16(source.string());
    const std::u16string to = cvplat::Utf8ToUtf16(target.string());
    std::error_code ec;
    fs::remove(target, ec);
    if (link && CreateHardLinkW(to.c_str(), from.c_str(), nullptr))
        return true;
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

// The answer to a question about a failed file; a stop answers No.
INT_PTR Asked(const BackupFileTask &task, bool &quiet, const BackupAskFn &ask) {
    if (quiet || !ask)
        return IDOK;
    const INT_PTR answer = ask(task);
    if (answer == IDIGNORE)
        quiet = true;
    return answer == IDOK || answer == IDYES || answer == IDIGNORE ? IDOK : IDCANCEL;
}

// What the worker hands back to the dialog.
struct WorkDone {
    int copyResult = 0;
    std::vector<int32_t> notCopied;
    BackupVerifyTally tally;
};

} // namespace

int BackupCopyFiles(std::span<const BackupFileTask> tasks, bool link, bool &quiet, const BackupAskFn &ask,
                    const BackupProgressFn &progress, std::stop_token stop, std::vector<int32_t> &notCopied) {
    for (const BackupFileTask &task : tasks) {
        if (stop.stop_requested())
            return -1;
        if (progress)
            progress(task.index);
        std::error_code ec;
        if (task.copy && !fs::create_directories(task.copy->parent_path(), ec) && ec)
            return 1;
        if (task.copy && CopyOrLink(task.library, *task.copy, link))
            continue;
        notCopied.push_back(task.index);
        if (stop.stop_requested() || Asked(task, quiet, ask) != IDOK)
            return -1;
    }
    return 0;
}

BackupVerifyTally BackupCompareFiles(std::span<const BackupFileTask> tasks, int32_t count, bool &quiet,
                                     const BackupAskFn &ask, const BackupProgressFn &progress, std::stop_token stop) {
    BackupVerifyTally tally;
    tally.end = count;
    for (const BackupFileTask &task : tasks) {
        if (progress)
            progress(task.index);
        if (stop.stop_requested()) {
            tally.end = task.index;
            ++tally.failed; // not verified is not good: nothing of the piece may be recorded
            break;
        }
        if (task.copy && BackupCopyMatches(task.library, *task.copy)) {
            ++tally.good;
            continue;
        }
        ++tally.failed;
        if (Asked(task, quiet, ask) != IDOK) {
            tally.end = task.index;
            break;
        }
    }
    return tally;
}

void CBackupDialog::StartWork(int step, std::vector<BackupFileTask> tasks) {
    m_nWorkStep = step;
    for (int id : {int(IDC_NEXT), int(IDOK), int(IDC_CREATE_BACKUP)})
        Enable(id, FALSE);
    const HWND dialog = GetSafeHwnd();
    const bool link = step == 5 && m_bHardLinks;
    const bool skipUnreadable = step == 5 && (m_nOptions & kBackupSkipUnreadable) != 0;
    const int32_t count = step == 4 && m_nPiece > 0 && m_nPiece < m_Parts.count && m_PieceFiles[m_nPiece]
                              ? m_PieceFiles[m_nPiece]->count
                              : 0;
    m_Worker =
        std::jthread([dialog, step, link, skipUnreadable, count, tasks = std::move(tasks)](std::stop_token stop) {
            // Whether to ask is the dialog's to say (its box may change meanwhile); Ignore All ends the asking here.
            bool quiet = skipUnreadable;
            const BackupAskFn ask = [&](const BackupFileTask &task) -> INT_PTR {
                while (!stop.stop_requested()) {
                    DWORD_PTR answer = 0;
                    if (SendMessageTimeoutW(dialog, WM_BACKUP_QUESTION, static_cast<WPARAM>(step),
                                            reinterpret_cast<LPARAM>(&task), 0, kQuestionWaitMs, &answer))
                        return static_cast<INT_PTR>(answer);
                    if (GetLastError() != ERROR_TIMEOUT)
                        break;
                }
                return IDCANCEL;
            };
            const BackupProgressFn progress = [dialog](int32_t index) {
                PostMessageW(dialog, WM_BACKUP_PROGRESS, static_cast<WPARAM>(index), 0);
            };
            auto done = std::make_unique<WorkDone>();
            if (step == 5)
                done->copyResult = BackupCopyFiles(tasks, link, quiet, ask, progress, stop, done->notCopied);
            else
                done->tally = BackupCompareFiles(tasks, count, quiet, ask, progress, stop);
            cvplat::PostPayload(dialog, WM_BACKUP_WORK_DONE, std::move(done));
        });
}

void CBackupDialog::StopWork() {
    if (!m_Worker.joinable())
        return;
    m_Worker.request_stop();
    m_Worker.join();
    m_Worker = std::jthread();
    m_nWorkStep = 0;
}

LRESULT CBackupDialog::OnWorkProgress(WPARAM wParam, LPARAM) {
    if (auto *progress = qobject_cast<QProgressBar *>(GetDlgItemWidget(IDC_STEP_PROGRESS)))
        progress->setValue(std::min(static_cast<int>(wParam), progress->maximum()));
    return 0;
}

LRESULT CBackupDialog::OnWorkQuestion(WPARAM wParam, LPARAM lParam) {
    const auto *task = reinterpret_cast<const BackupFileTask *>(lParam);
    if (!task)
        return IDCANCEL;
    if (m_bDontPopup)
        return IDIGNORE;
    CConfirmChangesDlg ask(this);
    ask.m_bHideCheckBox = TRUE;
    ask.m_bShowIgnoreAll = TRUE;
    if (wParam == 5) {
        ask.m_strTitle =
            cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error");
        ask.m_strQuestion =
            cvtext::Help("Messages/Errors/Backup/Copy Failed/Text as Help/The file could not be copied") + u" " +
            cvplat::Utf8ToUtf16(task->library.string());
    } else {
        ask.m_strQuestion =
            cvtext::Help("Messages/Errors/File Verify Failed/Part1 as help/Corvane failed to verify the file") + u" " +
            cvplat::Utf8ToUtf16(task->copy ? task->copy->string() : task->library.string()) + u". " +
            cvtext::Help("Messages/Errors/File Verify Failed/Part2 as help/Do you want to continue verifying files?");
        ask.m_strYes = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Yes");
        ask.m_strNo = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/No");
    }
    const INT_PTR answer = ask.DoModal();
    if (answer == IDIGNORE) {
        m_bDontPopup = TRUE;
        SetChecked(IDC_DONT_POPUP, TRUE);
    }
    return answer;
}

LRESULT CBackupDialog::OnWorkDone(WPARAM wParam, LPARAM) {
    const std::unique_ptr<WorkDone> done = cvplat::TakePayload<WorkDone>(wParam);
    const int step = m_nWorkStep;
    if (m_Worker.joinable())
        m_Worker.join();
    m_Worker = std::jthread();
    m_nWorkStep = 0;
    if (!done || step == 0)
        return 0;
    Enable(IDC_NEXT, TRUE);
    if (step == 5) {
        FinishFillPiece(done->copyResult, done->notCopied);
        return 0;
    }
    const bool verified = FinishVerify(done->tally);
    EndStep(4, AfterVerify(verified));
    return 0;
}
