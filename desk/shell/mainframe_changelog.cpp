// CMainFrame: the digest of the change log that CvWatch appends to. The log is moved aside before it is
// read, so CvWatch starts a new one at once and nothing it writes meanwhile is lost; a moved-aside log
// that cannot be read stays in the user data folder.
#include "shell/main_frame.h"

#include "cvplatform/files.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "document/corvanedoc.h"
#include "library/folder_view.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// What one digest thread owns: the moved-aside log, the library pane's window and the stop event.
struct ChangeLogDigestRecord {
    std::filesystem::path path;
    HWND library = nullptr;
    cvplat::Event *stop = nullptr;
};

// Reads the moved-aside change log: lines "<action> <kind> <path>", LF or CR LF, UTF-8. Added and
// renamed-to folders go to the library, removed and renamed-from ones out of it; files and changed
// folders need nothing. The file is deleted once read through.
void ChangeLogDigestThread(std::stop_token token, ChangeLogDigestRecord record) {
    std::ifstream in(record.path, std::ios::binary);
    if (!in)
        return;
    std::string line;
    while (std::getline(in, line)) {
        int action = 0;
        char kind = 0;
        if (line.size() < 5 || std::sscanf(line.c_str(), "%d %c", &action, &kind) < 2)
            continue;
        std::string path = line.substr(4);
        while (!path.empty() && (path.back() == '\r' || path.back() == '\n'))
            path.pop_back();
        if (kind == 'd' && (action == 1 || action == 5))
            CFolderView::PostSelectFolder(record.library, cvplat::Utf8ToUtf16(path), 1);
        else if (kind == 'd' && (action == 2 || action == 4))
            CFolderView::PostSelectFolder(record.library, cvplat::Utf8ToUtf16(path), 2);
        if (token.stop_requested() || (record.stop && record.stop->Wait(0) == WAIT_OBJECT_0))
            break;
    }
    in.close();
    std::error_code ec;
    std::filesystem::remove(record.path, ec);
}

} // namespace

int CMainFrame::OnChangeLogReady() {
    CCorvaneDoc *doc = m_pDocument;
    if (!doc || !doc->m_pFolderView)
        return 0;
    const std::filesystem::path log = cvplat::UserDataFolder() / "Corvane.cvcl";
    std::error_code ec;
    if (!std::filesystem::exists(log, ec))
        return 1;
    std::string aside = (log.parent_path() / "sclXXXXXX").string();
    const int fd = ::mkstemp(aside.data());
    if (fd >= 0)
        ::close(fd);
    if (fd < 0 ||
        !MoveFileExW(log.u16string().c_str(), cvplat::Utf8ToUtf16(aside).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        if (fd >= 0)
            std::filesystem::remove(aside, ec);
        const std::u16string text = cvplat::Utf8ToUtf16("Failed to move the changelog " + log.string() + " to " +
                                                        (fd >= 0 ? aside : std::string("a temporary file")));
        MessageBoxW(GetSafeHwnd(), text.c_str(), u"Corvane", MB_OK);
        return 1;
    }
    std::erase_if(m_digestJobs, [](const std::unique_ptr<DigestJob> &job) { return job->done.load(); });
    auto job = std::make_unique<DigestJob>();
    ChangeLogDigestRecord record{aside, doc->m_pFolderView->GetSafeHwnd(), &doc->m_TerminateDigestor};
    job->thread = std::jthread([done = &job->done, record = std::move(record)](std::stop_token token) {
        ChangeLogDigestThread(token, record);
        *done = true;
    });
    m_digestJobs.push_back(std::move(job));
    return 1;
}
