// A folder of files a careless camera, a full disk or a hostile download leaves behind, taken through the
// running program: Add Folder in the Library, the strip with its thumbnails, every file opened in the Preview
// (which reads ahead) with its metadata tree, and Dog tapped into every file with Done. Each step must end
// within its limit, the peak memory stay under 1 GiB, no FIFO, socket or link leading out of the folder be
// opened, each refused file be named once in the error lists, and the good files be catalogued, shown and
// tagged as usual.
#include "error_lists.h"
#include "library_fixture.h"
#include "tagging_fixture.h"

#include "controls/tag_button.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvtagio/cvtagio.h"
#include "library/folder_view.h"
#include "tagging/tabview.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Opens of the fixture's special files, counted by the definitions of open below: a FIFO and a socket named
// like pictures, and the link to /etc/passwd.
std::atomic<bool> g_watching{false};
std::atomic<int> g_fifoOpens{0}, g_socketOpens{0}, g_linkOpens{0}, g_linkWrites{0};

constexpr std::string_view kFifo = "fifo.jpg", kSocket = "socket.jpg", kLink = "link.jpg";

bool EndsWithName(std::string_view path, std::string_view name) {
    return path == name ||
           (path.size() > name.size() && path.ends_with(name) && path[path.size() - name.size() - 1] == '/');
}

// Counts an open of a watched file; false when it must not go ahead: a FIFO's would wait for a writer
// forever, and a write through the link would change a system file.
bool Allow(const char *path, int flags) {
    if (!g_watching || !path || (flags & O_PATH))
        return true;
    const std::string_view p(path);
    if (EndsWithName(p, kFifo)) {
        ++g_fifoOpens;
        return false;
    }
    if (EndsWithName(p, kSocket))
        ++g_socketOpens;
    if (EndsWithName(p, kLink)) {
        ++g_linkOpens;
        if ((flags & O_ACCMODE) != O_RDONLY) {
            ++g_linkWrites;
            return false;
        }
    }
    return true;
}

int FlagsOf(const char *mode) {
    return mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+')) ? O_RDWR : O_RDONLY;
}

template <typename F> F Next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

namespace {

// The mode an open passes only with O_CREAT or O_TMPFILE.
mode_t ModeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int Refused() {
    errno = EACCES;
    return -1;
}

} // namespace

// The program's opens come here first; all others pass through unchanged.
extern "C" {
int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Next<int (*)(const char *, int, ...)>("open");
    return Allow(path, flags) ? real(path, flags, mode) : Refused();
}
int open64(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Next<int (*)(const char *, int, ...)>("open64");
    return Allow(path, flags) ? real(path, flags, mode) : Refused();
}
int openat(int dir, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Next<int (*)(int, const char *, int, ...)>("openat");
    return Allow(path, flags) ? real(dir, path, flags, mode) : Refused();
}
int openat64(int dir, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Next<int (*)(int, const char *, int, ...)>("openat64");
    return Allow(path, flags) ? real(dir, path, flags, mode) : Refused();
}
FILE *fopen(const char *path, const char *mode) {
    if (!Allow(path, FlagsOf(mode))) {
        errno = EACCES;
        return nullptr;
    }
    static const auto real = Next<FILE *(*)(const char *, const char *)>("fopen");
    return real(path, mode);
}
FILE *fopen64(const char *path, const char *mode) {
    if (!Allow(path, FlagsOf(mode))) {
        errno = EACCES;
        return nullptr;
    }
    static const auto real = Next<FILE *(*)(const char *, const char *)>("fopen64");
    return real(path, mode);
}
}

namespace {

namespace fs = std::filesystem;

// Ends the test program when a step overruns its limit: a hang on the GUI thread would otherwise hold the
// test until CTest's own limit, with no word of where.
class StepLimit {
public:
    StepLimit() : watcher_([this] { Watch(); }) {}
    ~StepLimit() {
        {
            std::lock_guard hold(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        watcher_.join();
    }
    void Begin(const char *step, int seconds) {
        std::lock_guard hold(lock_);
        step_ = step;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        changed_.notify_all();
    }

private:
    void Watch() {
        std::unique_lock hold(lock_);
        while (!stop_) {
            if (step_ && std::chrono::steady_clock::now() > deadline_) {
                std::fprintf(stderr, "hostile folder: the step \"%s\" did not end within its limit\n", step_);
                std::fflush(stderr);
                std::abort();
            }
            changed_.wait_for(hold, std::chrono::milliseconds(200));
        }
    }
    std::mutex lock_;
    std::condition_variable changed_;
    const char *step_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    bool stop_ = false;
    std::thread watcher_;
};

// The process's peak resident memory, in bytes.
std::uint64_t PeakMemory() {
    const std::string status = cvtest::ReadFile("/proc/self/status");
    const std::size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
}

bool Tool(const std::vector<std::string> &argv) {
    return cvtest::Run(argv).exitCode == 0;
}

// The fixture folder's files, made by the test. The good ones: pictures of each kind, a song and pictures
// under names that are awkward but valid. The others, each with what makes it hostile.
struct HostileFolder {
    explicit HostileFolder(const fs::path &folder) : folder(folder) {
        fs::create_directories(folder);
        const std::string longName = std::string(251, 'n') + ".jpg";
        good = {"good.jpg", "good.png", "good.tif", "good.mp3", "line\nbreak.jpg", longName};
        ok = Tool({"convert", "-size", "160x120", "gradient:teal-white", (folder / "good.jpg").string()}) &&
             Tool({"convert", "-size", "160x120", "gradient:red-yellow", (folder / "good.png").string()}) &&
             Tool({"convert", "-size", "160x120", "gradient:blue-green", (folder / "good.tif").string()}) &&
             Tool({"sox", "-n", "-r", "22050", "-c", "1", (folder / "tone.wav").string(), "synth", "0.2", "sine",
                   "440"}) &&
             Tool({"lame", "--quiet", "--tt", "Tune", "--add-id3v2", (folder / "tone.wav").string(),
                   (folder / "good.mp3").string()}) &&
             Tool({"convert", "-size", "640x480", "plasma:", (folder / "noise.jpg").string()});
        fs::remove(folder / "tone.wav");
        if (!ok)
            return;
        for (const std::string &name : {std::string("line\nbreak.jpg"), longName})
            fs::copy_file(folder / "good.jpg", folder / name);
        // The rest is written byte by byte.
        const cvtest::RunResult made = cvtest::RunPython(R"(
import os, struct, sys, zlib
folder = sys.argv[1]
def path(name): return os.path.join(folder, name)
open(path('zero.jpg'), 'wb').close()
noise = open(path('noise.jpg'), 'rb').read()
os.remove(path('noise.jpg'))
# Cut in the middle of its scan data.
sos = noise.index(b'\xff\xda')
open(path('cut.jpg'), 'wb').write(noise[:sos + (len(noise) - sos) // 2])
# The frame header says 65,535 x 65,535.
good = bytearray(open(path('good.jpg'), 'rb').read())
sof = good.index(b'\xff\xc0')
good[sof + 5:sof + 9] = b'\xff\xff\xff\xff'
open(path('giant.jpg'), 'wb').write(good)
# The header chunk says 100,000 x 100,000; its check sum fits.
png = bytearray(open(path('good.png'), 'rb').read())
ihdr = bytearray(png[12:29])
ihdr[4:12] = struct.pack('>II', 100000, 100000)
png[12:29] = ihdr
png[29:33] = struct.pack('>I', zlib.crc32(bytes(ihdr)) & 0xffffffff)
open(path('giant.png'), 'wb').write(png)
# Two IFDs that point at each other.
ifd = lambda next: struct.pack('<HHHII', 1, 256, 3, 1, 16) + struct.pack('<I', next)
tiff = b'II*\x00' + struct.pack('<I', 8) + ifd(26) + ifd(8)
open(path('loop.tif'), 'wb').write(tiff + b'\x00' * 64)
# An ID3 tag whose size runs far past the file's end.
size = 0x0fffffff
synchsafe = bytes([(size >> 21) & 0x7f, (size >> 14) & 0x7f, (size >> 7) & 0x7f, size & 0x7f])
open(path('tag.mp3'), 'wb').write(b'ID3\x03\x00\x00' + synchsafe + b'TIT2\x00\x00\x00\x05\x00\x00\x00abcd' + b'\xff\xfb' * 64)
# A name that is not UTF-8.
open(os.path.join(os.fsencode(folder), b'bad\xff\xfename.jpg'), 'wb').write(bytes(good))
# 4 GiB of nothing.
with open(path('huge.jpg'), 'wb') as f: f.truncate(4 << 30)
)",
                                                         {folder.string()});
        ok = made.exitCode == 0;
        fs::copy_file(folder / "good.jpg", folder / "unreadable.jpg");
        ::chmod((folder / "unreadable.jpg").c_str(), 0);
        ok = ok && ::mkfifo((folder / kFifo).c_str(), 0644) == 0;
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = (folder / kSocket).string();
        ok = ok && socketPath.size() < sizeof address.sun_path;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ok = ok && ::bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        fs::create_directories(folder / "loop");
        fs::create_directory_symlink("../loop", folder / "loop" / "again");
        fs::create_symlink("/etc/passwd", folder / kLink);
    }
    ~HostileFolder() {
        if (socket_ >= 0)
            ::close(socket_);
        ::chmod((folder / "unreadable.jpg").c_str(), 0644);
    }
    HostileFolder(const HostileFolder &) = delete;
    HostileFolder &operator=(const HostileFolder &) = delete;

    fs::path folder;
    std::vector<std::string> good;
    bool ok = false;
    int socket_ = -1;
};

// The in-use button of the TAP's current tab that stands for the keyword, or null.
CTagButton *TapButtonOf(CTabView &tap, std::uint32_t keyword) {
    for (int i = 0; i < tap.m_nButtonCount; ++i)
        if (CTagButton *b = tap.GetButton(i); b->m_bInUse && b->m_nodeData == desktest::TaggingData::Data(keyword))
            return b;
    return nullptr;
}

class HostileFolderTest : public desktest::ShownTaggingPanes {
protected:
    void SetUp() override {
        desktest::ForgetLibraryFolders();
        ShownTaggingPanes::SetUp();
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.push_back(cvplat::Utf16ToUtf8(text));
            return IDOK;
        });
    }
    void TearDown() override {
        g_watching = false;
        ShownTaggingPanes::TearDown();
        desktest::ForgetLibraryFolders();
    }

    // The strip's files, by name, in its order.
    std::vector<std::string> StripNames() {
        CThumbsListCtrl &strip = doc_.m_pThumbnailView->m_wndThumbsList;
        CSingleLock lock(&strip.m_itemLock, TRUE);
        std::vector<std::string> names;
        for (int i = 0; i < strip.GetFileCount(); ++i)
            names.push_back(fs::path(cvplat::Utf16ToUtf8(strip.GetThumbItem(i)->m_path)).filename().string());
        return names;
    }
    bool ThumbnailsDelivered() {
        CThumbsListCtrl &strip = doc_.m_pThumbnailView->m_wndThumbsList;
        CSingleLock lock(&strip.m_itemLock, TRUE);
        for (int i = 0; i < strip.GetFileCount(); ++i)
            if (const CThumbItemData *item = strip.GetThumbItem(i);
                !item->m_path.ends_with(u".mp3") && !(item->m_flags & kThumbDelivered))
                return false;
        return true;
    }

    std::vector<std::string> boxes_;
};

TEST_F(HostileFolderTest, IsScannedShownAndTaggedWithoutHarm) {
    for (const char *tool : {"convert", "exiftool", "sox", "lame", "python3"})
        if (!cvtest::HaveTool(tool))
            GTEST_SKIP() << tool << " is needed";
    cvtest::TempDir root("hostile");
    const HostileFolder fixture(root / "hostile");
    ASSERT_TRUE(fixture.ok);
    const std::string passwd = cvtest::ReadFile("/etc/passwd");
    desktest::ErrorLists lists;
    StepLimit limit;
    g_watching = true;

    // Songs are managed too, as after a user's "Try it" on the Music button.
    doc_.m_bManageMusic = 1;
    doc_.PublishManagedKinds();
    doc_.ReloadLibraryFolders();
    // Add Folder in the Library.
    limit.Begin("Add Folder", 60);
    desktest::ShowLibraryPane(frame_, doc_);
    CFolderView *library = doc_.m_pFolderView;
    ASSERT_NE(library, nullptr);
    SetCfgText("LastFolderAdded", cvplat::Utf8ToUtf16(fixture.folder.string()));
    cvtest::Soon([] { desktest::ChooseFolderByKeys({}); });
    desktest::ClickLibraryButton(library, CFolderView::ID_ADD_LIBRARY_FOLDER);
    ASSERT_TRUE(cvtest::SpinUntil(
        [&] { return !library->IsScanning() && library->GetFolderList().GetItemCount() >= 1; }, 50000))
        << "the scan ends with the folder listed";

    // The strip with every thumbnail made or refused.
    limit.Begin("thumbstrip", 120);
    CThumbsListCtrl &strip = doc_.m_pThumbnailView->m_wndThumbsList;
    doc_.m_pThumbsList = &strip;
    strip.LoadFromFolder(cvplat::Utf8ToUtf16(fixture.folder.string()), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
    // Every regular file under a name the program can hold, the link that leads out of the folder left out.
    const int listed = 14;
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip.m_loading == 0 && strip.GetFileCount() == listed; }, 60000))
        << strip.GetFileCount() << " files in the strip";
    const std::vector<std::string> shown = StripNames();
    for (const std::string &name : fixture.good)
        EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << "not in the strip: " << name;
    for (std::string_view name : {kFifo, kSocket, kLink})
        EXPECT_EQ(std::find(shown.begin(), shown.end(), name), shown.end()) << "in the strip: " << name;
    EXPECT_TRUE(cvtest::SpinUntil([&] { return ThumbnailsDelivered(); }, 60000)) << "every thumbnail made or refused";
    std::map<std::string, std::string> thumbnails;
    {
        CSingleLock lock(&strip.m_itemLock, TRUE);
        for (int i = 0; i < strip.GetFileCount(); ++i) {
            const CThumbItemData *item = strip.GetThumbItem(i);
            thumbnails[fs::path(cvplat::Utf16ToUtf8(item->m_path)).filename().string()] =
                std::to_string(item->m_thumbWidth) + "x" + std::to_string(item->m_thumbHeight);
        }
    }

    // Every file in the Preview, which reads ahead, with its metadata tree; Dog tapped and Done pressed.
    doc_.m_nAutoNavigationButtons = 0;
    doc_.m_bAutoFinish = 0;
    // As at a later start: the attractors are placed, so tapped keywords go into the files' keyword lists.
    doc_.InitNamespaces(0);
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    CTabView &tap = *doc_.m_pTabView;
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        SCOPED_TRACE(shown[i]);
        limit.Begin("Preview and Done", 60);
        Open(static_cast<int>(i));
        int animals = 0;
        while (animals + 1 < tap.m_tabs.GetItemCount() && tap.m_tabs.GetItemText(animals) != u"Animals")
            ++animals;
        tap.m_tabs.SetCurSel(animals);
        tap.m_nCurrentTab = animals;
        doc_.CollectTabButtons(animals, 1, 1, 0);
        CTagButton *dog = TapButtonOf(tap, data_.dog);
        ASSERT_NE(dog, nullptr);
        desktest::Hover(dog->GetWidget(), dog->GetWidget()->rect().center());
        QTest::mouseClick(dog->GetWidget(), Qt::LeftButton, {}, dog->GetWidget()->rect().center());
        // A good file's tree takes the press; another's may refuse it, so it gets a short while only.
        const bool good = std::find(fixture.good.begin(), fixture.good.end(), shown[i]) != fixture.good.end();
        const bool tapped = cvtest::SpinUntil([&] { return desktest::TaggingData::Find(Tree(), data_.dog) != nullptr; },
                                              good ? 5000 : 2000);
        EXPECT_TRUE(!good || tapped) << "the press reaches the file's tree\n" << Dump();
        const int slot = doc_.m_pPictureView->m_focusSlot;
        PressDone();
        ASSERT_TRUE(WaitForWrite(slot)) << "the commit ends";
    }
    limit.Begin("the end", 60);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_nPendingMetadataJobs == 0; }, 50000));
    QCoreApplication::processEvents();
    g_watching = false;

    EXPECT_EQ(g_fifoOpens, 0);
    EXPECT_EQ(g_socketOpens, 0);
    EXPECT_EQ(g_linkOpens, 0);
    EXPECT_EQ(g_linkWrites, 0);
    EXPECT_EQ(cvtest::ReadFile("/etc/passwd"), passwd);
    EXPECT_TRUE(fs::is_symlink(fixture.folder / kLink)) << "the link is left as it was";
    EXPECT_LT(PeakMemory(), std::uint64_t{1} << 30);
    // The good files carry Dog in the own compartment, and exiftool still reads them.
    for (const std::string &name : fixture.good) {
        if (name == shown.back())
            continue;
        const fs::path file = fixture.folder / name;
        EXPECT_EQ(cvtest::Run({"exiftool", "-q", "-q", "-validate", file.string()}).exitCode, 0) << name;
        std::string own;
        if (CvTagIoHandle *h = CvTagIoOpenByFilenameA(file.c_str(), "a", "rb", 0)) {
            if (char *xml = CvTagIoExtractCvXml(h)) {
                own = xml;
                CvMarkup_xml_free(xml);
            }
            CvTagIoClose(h, nullptr, 0, nullptr);
        }
        EXPECT_NE(own.find("Dog"), std::string::npos) << name << ":\n" << own;
    }
    // Every refused file is named, and nothing is told twice.
    std::vector<std::string> told = lists.shown;
    told.insert(told.end(), boxes_.begin(), boxes_.end());
    std::set<std::string> once;
    for (const std::string &text : told)
        EXPECT_TRUE(once.insert(text).second) << "told twice: " << text;
    const auto named = [&](const std::string &name) {
        const std::string path = (fixture.folder / name).string();
        return std::any_of(told.begin(), told.end(), [&](const std::string &text) {
            const std::size_t at = text.find(path);
            return at != std::string::npos && (at + path.size() == text.size() ||
                                               std::isspace(static_cast<unsigned char>(text[at + path.size()])));
        });
    };
    std::vector<std::string> refused = {"zero.jpg", "giant.jpg", "giant.png", "loop.tif", "huge.jpg", "tag.mp3"};
    for (const std::string &name : refused)
        EXPECT_TRUE(named(name)) << "not told: " << name;
    // A name that is not UTF-8 is told as the program reads it, its bad bytes replaced.
    EXPECT_TRUE(named("bad\xEF\xBF\xBD\xEF\xBF\xBDname.jpg")) << "not told: the name that is not UTF-8";

    // What became of each file, for the reader of the log.
    std::printf("%-28s %-6s %-10s %-5s %s\n", "file", "strip", "thumbnail", "told", "subject (exiftool)");
    for (const auto &entry : fs::directory_iterator(fixture.folder)) {
        const std::string name = entry.path().filename().string();
        std::string shownName = QString::fromStdString(name).toHtmlEscaped().replace('\n', "\\n").toStdString();
        if (shownName.size() > 28)
            shownName = shownName.substr(0, 12) + "..." + shownName.substr(shownName.size() - 8);
        std::string subject = "-";
        if (entry.is_regular_file() && !entry.is_symlink()) {
            subject = cvtest::Run({"exiftool", "-s3", "-XMP-dc:Subject", entry.path().string()}).out;
            subject = subject.empty() ? "none" : subject.substr(0, subject.find('\n'));
        }
        const bool inStrip = std::find(shown.begin(), shown.end(), name) != shown.end();
        std::printf("%-28s %-6s %-10s %-5s %s\n", shownName.c_str(), inStrip ? "yes" : "no",
                    inStrip ? thumbnails[name].c_str() : "-", named(name) ? "yes" : "no", subject.c_str());
    }
}

} // namespace
