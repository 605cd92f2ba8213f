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

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// What one digest thread owns: the moved-aside log, the monitored-folder list, the library pane's window
// and the stop event.
struct ChangeLogDigestRecord {
    std::filesystem::path path;
    std::filesystem::path folderList;
    HWND library = nullptr;
    cvplat::Event *stop = nullptr;
};

// The folders CvWatch is asked to watch: "Corvane.cvml", one absolute path per line.
std::vector<std::filesystem::path> MonitoredFolders(const std::filesystem::path &list) {
    std::vector<std::filesystem::path> folders;
    std::ifstream in(list, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '/')
            folders.emplace_back(std::filesystem::path(line).lexically_normal());
    }
    return folders;
}

// Whether the absolute path, free of "." and ".." steps, lies strictly below one of the folders.
bool BelowMonitoredFolder(const std::filesystem::path &path, const std::vector<std::filesystem::path> &folders) {
    for (const std::filesystem::path &step : path)
        if (step == "." || step == "..")
            return false;
    for (const std::filesystem::path &folder : folders) {
        auto at = path.begin();
        bool inside = true;
        for (auto f = folder.begin(); f != folder.end() && inside; ++f) {
            // A trailing separator leaves an empty last step.
            if (f->empty())
                continue;
            inside = at != path.end() && *at == *f;
            if (inside)
                ++at;
        }
        if (inside && at != path.end() && !at->empty())
            return true;
    }
    return false;
}

// One record "<action> <kind> <path>" of the log without its line end: a known action (1 to 5) and kind
// (d, f), and an absolute path below a monitored folder. Anything else is not a record CvWatch wrote.
struct ChangeRecord {
    int action = 0;
    char kind = 0;
    std::string path;
};

std::optional<ChangeRecord> ParseChangeRecord(std::string_view line,
                                              const std::vector<std::filesystem::path> &folders) {
    if (line.size() < 5 || line[0] < '1' || line[0] > '5' || line[1] != ' ' || (line[2] != 'd' && line[2] != 'f') ||
        line[3] != ' ' || line[4] != '/')
        return std::nullopt;
    ChangeRecord record{line[0] - '0', line[2], std::string(line.substr(4))};
    if (record.path.find('\r') != std::string::npos || !BelowMonitoredFolder(record.path, folders))
        return std::nullopt;
    return record;
}

// Reads the moved-aside change log: records "<action> <kind> <path>", each ended by LF or CR LF, UTF-8.
// Added and renamed-to folders go to the library, removed and renamed-from ones out of it; files and
// changed folders need nothing. A last line without its end was cut short and is not taken. The file is
// deleted once read through.
void ChangeLogDigestThread(std::stop_token token, ChangeLogDigestRecord record) {
    std::ifstream in(record.path, std::ios::binary);
    if (!in)
        return;
    const std::vector<std::filesystem::path> folders = MonitoredFolders(record.folderList);
    std::string line;
    while (std::getline(in, line) && !in.eof()) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (const std::optional<ChangeRecord> change = ParseChangeRecord(line, folders)) {
            if (change->kind == 'd' && (change->action == 1 || change->action == 5))
                CFolderView::PostSelectFolder(record.library, cvplat::Utf8ToUtf16(change->path), 1);
            else if (change->kind == 'd' && (change->action == 2 || change->action == 4))
                CFolderView::PostSelectFolder(record.library, cvplat::Utf8ToUtf16(change->path), 2);
        }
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
    ChangeLogDigestRecord record{aside, log.parent_path() / "Corvane.cvml", doc->m_pFolderView->GetSafeHwnd(),
                                 &doc->m_TerminateDigestor};
    job->thread = std::jthread([done = &job->done, record = std::move(record)](std::stop_token token) {
        ChangeLogDigestThread(token, record);
        *done = true;
    });
    m_digestJobs.push_back(std::move(job));
    return 1;
}
