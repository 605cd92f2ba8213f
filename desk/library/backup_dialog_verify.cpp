// CBackupDialog: verifying the current piece against the library. A hard disk piece is compared file by
// file; a disc piece by about fifty files spread over it, on the worker. Only a piece that verifies records
// its files' backup time.
#include "library/backup_dialogs.h"

#include "cvplatform/utf.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/messages.h"

#include <QComboBox>
#include <QProgressBar>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 131072;

std::u16string Help(const char *key) {
    return CvDb_GetCVAP(CV_MSG_HELP, key);
}

std::u16string Label(const char *key) {
    return CvDb_GetCVAP(CV_MSG_LABEL, key);
}

std::streamsize ReadChunk(std::ifstream &in, char *buffer) {
    in.read(buffer, static_cast<std::streamsize>(kChunk));
    return in.gcount();
}

} // namespace

int BackupCheckInterval(int count, bool fixedStorage) {
    return !fixedStorage && count > 99 ? (count + 49) / 50 : 1;
}

bool BackupCopyMatches(const fs::path &library, const fs::path &copy) {
    std::ifstream a(copy, std::ios::binary), b(library, std::ios::binary);
    if (!a || !b)
        return false;
    auto buffers = std::make_unique<std::array<char, 2 * kChunk>>();
    char *fromCopy = buffers->data();
    char *fromLibrary = fromCopy + kChunk;
    for (;;) {
        const std::streamsize n = ReadChunk(a, fromCopy);
        // A copy of another length is not the file, however its bytes start.
        if (ReadChunk(b, fromLibrary) != n || std::memcmp(fromCopy, fromLibrary, static_cast<std::size_t>(n)) != 0)
            return false;
        if (n < static_cast<std::streamsize>(kChunk))
            return true;
    }
}

bool CBackupDialog::StartVerify() {
    if (m_nPiece <= 0 || m_nPiece >= m_Parts.count || !m_PieceFiles[m_nPiece])
        return false;
    const CV_KWLIST_STRUCT_T *files = m_PieceFiles[m_nPiece];
    if (auto *progress = qobject_cast<QProgressBar *>(GetDlgItemWidget(IDC_STEP_PROGRESS))) {
        progress->setRange(0, std::max(files->count, 1));
        progress->setValue(0);
    }
    // A disc holds one piece folder at its root; the hard disk keeps it where it was made.
    fs::path root = fs::path(cvplat::Utf16ToUtf8(m_strPieceFolder));
    if (!m_PieceSize.fixedStorage) {
        auto *device = qobject_cast<QComboBox *>(GetDlgItemWidget(IDC_DEVICE));
        if (device && device->currentIndex() >= 0)
            root = fs::path(device->currentText().toStdString());
    }
    const int interval = BackupCheckInterval(files->count, m_PieceSize.fixedStorage != FALSE);
    std::vector<BackupFileTask> tasks;
    for (int32_t i = 0; i < files->count; i += interval) {
        // A file the copy left out is neither compared nor recorded.
        if (static_cast<intptr_t>(files->values[i]) < 0)
            continue;
        const auto image = static_cast<uint32_t>(files->keys[i]);
        tasks.push_back({BackupLibraryPath(image), BackupCopyPath(root, image), i});
    }
    StartWork(4, std::move(tasks));
    return true;
}

bool CBackupDialog::FinishVerify(const BackupVerifyTally &tally) {
    const CV_KWLIST_STRUCT_T *files = m_PieceFiles[m_nPiece];
    auto *progress = qobject_cast<QProgressBar *>(GetDlgItemWidget(IDC_STEP_PROGRESS));
    if (progress)
        progress->setValue(std::min(static_cast<int>(tally.end), progress->maximum()));
    if (tally.failed > 0) {
        const std::u16string text =
            cvplat::Utf8ToUtf16(std::to_string(tally.failed)) + u" " +
            Help("Messages/Dialogs/Backup/Notices/Verification Failure Count/Part2 as help/files failed verification");
        MessageBoxW(
            nullptr, text.c_str(),
            Label("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error").c_str(),
            MB_OK | MB_ICONERROR);
        if (progress)
            progress->setValue(0);
        return false;
    }
    const std::u16string text =
        m_PieceSize.fixedStorage
            ? Help("Messages/Dialogs/Backup/Notices/Verify Success/Text as Help/All files verified OK")
            : cvplat::Utf8ToUtf16(std::to_string(tally.good)) + u" " +
                  Help("Messages/Dialogs/Backup/Notices/Spotcheck Complete/Text as Help/files spot checked and "
                       "verified OK");
    MessageBoxW(nullptr, text.c_str(),
                Label("Messages/Panes/All/Popups/Titles/Application Name Progress Notice/Corvane Pixtrade").c_str(),
                MB_OK | MB_ICONINFORMATION);
    // The spot check vouches for the whole piece.
    for (int32_t k = 0; k < files->count; ++k)
        if (static_cast<intptr_t>(files->values[k]) >= 0)
            CvDbE_AckBackup(static_cast<uint32_t>(files->keys[k]), static_cast<uint32_t>(m_nBackupTime),
                            static_cast<uint32_t>(m_nBackupTime >> 32));
    return true;
}
