// The media copy engine's import of a card folder of photos into an event pool, with the thumbstrip's
// window faked by a message window that takes the arrivals, beside one `cp -r` of the same folder.
// Figures in files and megabytes per second. Arguments: the number of files (1000 by default), their size
// in KiB (1024) and a scratch folder (a fresh temporary one).
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "library/media_copy_engine.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The megabytes are decimal, so the default 1000 files of 1024 KiB count as 1048.6 MB.
void Report(const char *what, double seconds, int files, double megabytes) {
    std::printf("%-28s %8.3f s %10.1f files/s %9.1f MB/s\n", what, seconds, files / seconds, megabytes / seconds);
}

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int kib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1024;
    const fs::path sandbox = deskbench::MakeSandbox("cv_media_import");
    int qtArgc = 1;
    char name[] = "cvdesk";
    char *qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    cvtest::TempDir scratch("cv_media_import", argc > 3 ? fs::path(argv[3]) : fs::path());
    if (sandbox.empty() || !scratch.ok() || !deskbench::SetInstallFolder(sandbox, CV_INSTALL_DIR)) {
        std::fprintf(stderr, "needs a scratch folder and the install folder\n");
        return 1;
    }
    fs::create_directories(cvplat::UserDataFolder());
    if (g_UserCfg.Open(cvplat::UserDataFolder() / "cvdesk.ini") != 0)
        return 1;
    const fs::path camera = scratch / "card" / "DCIM" / "100NCD90";
    fs::create_directories(camera);
    // The size is given in KiB, and the shift by 10 turns it into bytes: 1024 becomes 1,048,576.
    std::string bytes(static_cast<std::size_t>(kib) << 10, '\0');
    // The fixed seed gives the same bytes on each run, and each file gets the same contents.
    std::mt19937 random(42);
    for (char &c : bytes)
        c = static_cast<char>(random());
    auto job = std::make_unique<MEDIA_COPY_JOB>();
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DSC_%04d.JPG", i % 10000);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the job lists it.
        std::ofstream(camera / name, std::ios::binary) << bytes;
        job->files_to_import.emplace_back(i, cvplat::Utf8ToUtf16((camera / name).string()));
    }
    const double megabytes = static_cast<double>(count) * static_cast<double>(bytes.size()) / 1e6;
    const fs::path pool = scratch / "pool";
    fs::create_directories(pool);

    CCorvaneDoc doc;
    int arrivals = 0;
    // The window stands in for the strip and counts an arrival only when the message really
    // carries a record. It has to exist before the import starts, since the document is given its
    // handle below.
    HWND strip = cvplat::CreateMessageWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == WM_THUMB_FILE_ARRIVED && cvplat::TakePayload<ArrivalRecord>(wParam))
            ++arrivals;
        return 0;
    });
    doc.m_hThumbsListWindow = strip;
    // The job holds plain pointers to this flag and to the document. Both are locals of main, and
    // they stay valid because the thread is joined before main goes on.
    std::atomic<int> abort{0};
    job->document = &doc;
    job->dest_folder = cvplat::Utf8ToUtf16(pool.string());
    job->abort_flag = &abort;
    job->rename_all = TRUE;

    const auto start = Clock::now();
    // The job is moved into the thread and from there into ImportFromMedia, which takes it over.
    // The lambda must be mutable, as a captured unique_ptr could not be moved from otherwise.
    std::thread harvest([job = std::move(job)]() mutable { ImportFromMedia(std::move(job)); });
    harvest.join();
    const double engine = Seconds(start);
    // Arrivals still queued for the window are delivered here, after the clock has been read, so
    // the count is complete before it is checked and handling them does not add to the engine's
    // time.
    cvplat::ProcessPendingMessages();
    cvplat::DestroyWindow(strip);
    // A missing arrival ends the bench before any figure is printed, so a partial import never
    // shows up as a rate.
    if (arrivals != count) {
        std::fprintf(stderr, "%d of %d files arrived\n", arrivals, count);
        return 1;
    }
    const auto cpStart = Clock::now();
    // The target does not exist yet, so cp creates it as the copy of the camera folder. Its time
    // includes starting the process.
    if (cvtest::Run({"cp", "-r", camera.string(), (scratch / "cp_pool").string()}).exitCode != 0) {
        std::fprintf(stderr, "cp failed\n");
        return 1;
    }
    const double cp = Seconds(cpStart);
    std::printf("%d files of %d KiB (%.1f MB)\n", count, kib, megabytes);
    Report("ImportFromMedia", engine, count, megabytes);
    Report("cp -r", cp, count, megabytes);
    std::error_code ec;
    // With the error code passed in, a folder that cannot be removed neither throws nor changes
    // the exit status.
    fs::remove_all(sandbox, ec);
    return 0;
}
