// A user's first minutes over a camera's worth of pictures: 500 JPEGs of 4000 x 3000 (made once and kept
// in ~/.cache/cvdesk-bench/journey-500), added with the Library pane's Add Folder, shown in the thumbstrip,
// and two of them tagged with Seven and City in the TAP and committed with Done, in the real program as
// the journey test drives it. Prints the seconds from Add Folder to the folder's row, to the strip's first
// screenful and to every thumbnail shown, and from each Done to its file written. Each run starts from a fresh profile
// over hard links to the kept pictures (the writer replaces a file by renaming a new one over it, so the kept ones
// stay).
#include "camera_pictures.h"
#include "journey_steps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace journey;

using Clock = std::chrono::steady_clock;

constexpr int kPictures = 500;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The timed waits look at the strip between events rather than in a loop that keeps a core busy: the
// program's thumbnail readers need every core, and a user's program has no such watcher.
bool WaitQuietly(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(5);
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// The kept pictures, made when missing or when one of them is not the size of the kept original.
fs::path KeptPictures(const fs::path &cache) {
    const fs::path folder = cache / "journey-500";
    const fs::path original = cache / "journey-original.jpg";
    bool whole = fs::exists(original);
    for (int i = 0; whole && i < kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "camera_%03d.jpg", i);
        std::error_code error;
        whole = fs::file_size(folder / name, error) == fs::file_size(original);
    }
    if (!whole) {
        std::printf("making %d pictures of 4000 x 3000 in %s\n", kPictures, folder.c_str());
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (benchpictures::MakeCameraPictures(folder, kPictures).size() != kPictures)
            return {};
        fs::copy_file(folder / "camera_000.jpg", original, fs::copy_options::overwrite_existing);
    }
    return folder;
}

// Whether the file is no longer the kept one: the writer has put a new file in its place.
bool Replaced(const fs::path &file, ino_t kept) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && st.st_ino != kept;
}

ino_t InodeOf(const fs::path &file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The bench's own cache, found before the sandbox moves HOME.
const fs::path kCache = [] {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    return (xdg && *xdg ? fs::path(xdg) : fs::path(home ? home : "/tmp") / ".cache") / "cvdesk-bench";
}();

TEST(DeskJourney, AddFolderThumbnailsTapAndDoneOver500CameraPictures) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "convert and exiftool are needed";
    const fs::path kept = KeptPictures(kCache);
    ASSERT_FALSE(kept.empty()) << "the pictures could not be made";
    desktest::Sandbox sandbox{desktest::Sandbox::kFirstRun};
    desktest::ForgetLibraryFolders();
    cvtest::TempDir root{"desk_journey", kept.parent_path()};
    const fs::path folder = root.path() / "camera";
    fs::create_directories(folder);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(kept)) {
        fs::create_hard_link(entry.path(), folder / entry.path().filename());
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());

    desktest::ProgramRun run;
    // The program starts the folder-scan agent with its document; the test frame leaves it to the caller.
    run.doc.StartScanAgent();
    auto *window = qobject_cast<QMainWindow *>(run.frame.GetWidget());
    ASSERT_NE(window, nullptr);
    window->resize(1400, 900);
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));

    // Add Folder until the row, then the folder's thumbnails.
    const Clock::time_point added = Clock::now();
    CFolderView *library = ClickAddFolder(window, run, folder);
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(WaitQuietly([&] { return ListsOneFolder(*library, std::to_string(kPictures)); }, 600000));
    const double listed = Since(added);
    ClickFirstFolder(*library);
    ASSERT_TRUE(WaitFor([&] { return run.doc.m_pThumbnailView != nullptr; }));
    CThumbsListCtrl &strip = run.doc.m_pThumbnailView->m_wndThumbsList;
    // The strip's first screenful: the rows its window shows whole from the top.
    const auto firstScreenShown = [&strip] {
        RECT rect{};
        strip.GetClientRect(&rect);
        const int rows = std::max(1, static_cast<int>(rect.bottom - rect.top) / (strip.m_cellHeight.load() + 2));
        CSingleLock lock(&strip.m_itemLock, TRUE);
        const int screenful = std::min(strip.GetFileCount(), rows * strip.m_columns.load());
        if (strip.GetFileCount() < kPictures)
            return false;
        for (int i = 0; i < screenful; ++i)
            if (strip.GetThumbItem(i)->m_thumbWidth <= 0)
                return false;
        return true;
    };
    double firstScreen = 0;
    const auto allShown = [&] {
        if (firstScreen == 0 && firstScreenShown())
            firstScreen = Since(added);
        return strip.GetFileCount() == kPictures && PicturesDrawn(strip);
    };
    ASSERT_TRUE(WaitQuietly(allShown, 600000)) << "thumbnails";
    const double thumbnails = Since(added);

    // Two pictures tagged in the TAP, each committed with Done; the time until its file is replaced.
    PutQualityAndContactInfoInTagSet(window, run.doc);
    ASSERT_FALSE(HasFatalFailure());
    ClickToolButton(window, "Selective");
    ASSERT_TRUE(WaitFor([&] { return run.doc.m_pTabView && run.doc.m_pTabView->GetWidget()->isVisible(); }));
    ASSERT_NE(run.doc.m_pPictureView, nullptr);
    std::vector<double> written;
    for (const std::string &name : {names[0], names[1]}) {
        const ino_t before = InodeOf(folder / name);
        TapSevenAndCity(run.doc, *run.doc.m_pTabView, *run.doc.m_pPictureView, name);
        ASSERT_FALSE(HasFatalFailure());
        const Clock::time_point done = Clock::now();
        PressDone(run.frame);
        ASSERT_TRUE(WaitFor([&] { return Replaced(folder / name, before); }, 600000)) << name;
        written.push_back(Since(done));
    }
    EXPECT_EQ(Tool({"exiftool", "-s3", "-XMP-iptcCore:CreatorCity", (folder / names[1]).string()}), "Lisbon\n");

    std::printf("%d pictures of 4000 x 3000 (%.1f MB each)\n", kPictures,
                static_cast<double>(fs::file_size(kept / names[0])) / 1e6);
    std::printf("Add Folder to the folder's row:        %.2f s\n", listed);
    std::printf("Add Folder to the first screenful:     %.2f s\n", firstScreen);
    std::printf("Add Folder to every thumbnail shown:   %.2f s\n", thumbnails);
    std::printf("Done to the file written:              %.2f s, %.2f s\n", written[0], written[1]);
    // The anchor of the thumbnails' goal: djpeg's DCT-scaled decode of the same files on every core at once.
    const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    const auto anchorStart = Clock::now();
    const int anchor =
        cvtest::Run({"sh", "-c", "ls \"$0\"/*.jpg | xargs -d '\\n' -P \"$1\" -n 1 djpeg -scale 1/8 -outfile /dev/null",
                     kept.string(), cores})
            .exitCode;
    const double djpeg = Since(anchorStart);
    if (anchor == 0) {
        std::printf("djpeg -scale 1/8 on %s cores (xargs -P): %.2f s\n", cores.c_str(), djpeg);
        std::printf("goal: every thumbnail shown within 1.5x the time of djpeg on every core: %.2fx (%s)\n",
                    thumbnails / djpeg, thumbnails / djpeg <= 1.5 ? "met" : "not met");
    }
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    run.Close();
}

} // namespace
