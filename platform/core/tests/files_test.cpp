/*
 * Runs Windows-style calls (move, copy, hard link, special folders, time zone) and the descriptor
 * helpers beside them against real files and folders. The file tests build a scratch TempDir, make
 * a call, then compare its result, the code in GetLastError and what is left on disk, so a refused
 * call must also have changed nothing. The last error is state shared between calls, so it is read
 * before another of them can overwrite it. Cancel flags are shared too: two tests set one from a
 * second thread while copies run. Tests that change the environment do so through EnvGuard, which
 * restores it on the way out.
 */
#include "cvplatform/fd_io.h"
#include "cvplatform/file_beneath.h"
#include "cvplatform/files.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/time_zone.h"
#include "cvplatform/utf.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>

#include "cvtest/named_pipe.h"
#include "cvtest/support.h"
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace cvplat;
namespace fs = std::filesystem;

namespace {

// Binary mode and one insertion of the whole stream buffer keep each byte, zeros and newlines
// included. A file that cannot be opened gives an empty string, just like an empty file, so tests
// that care whether a file is there ask fs::exists as well.
std::string Slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using cvtest::TempDir;

// Returns a temporary string: a pointer from W(p).c_str() is valid only until the end of the full
// expression, so call it inside the argument list and do not store the pointer.
std::u16string W(const fs::path &p) {
    return Utf8ToUtf16(p.string());
}

// Sets environment variables for one test and puts them back afterwards.
class EnvGuard {
public:
    // A null value removes the variable instead of setting it.
    void Set(const char *name, const char *value) {
        // Only the first Set of a name records the old value. The time zone test sets TZ again and
        // again; saving each time would put back a test value instead of the one from before the
        // test.
        if (!saved_.count(name)) {
            const char *old = getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Runs on early exits too, such as a failed ASSERT, because that returns from the test body.
    ~EnvGuard() {
        for (const auto &[name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    // Value of each touched variable before its first Set; nullopt means it was not set at all,
    // which differs from being set to an empty string.
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace

TEST(Files, MoveFileExKeepsOrReplacesTargets) {
    TempDir dir("cv_files");
    const auto a = dir.path() / "a.jpg", b = dir.path() / "b.jpg";
    std::ofstream(a) << "A";
    std::ofstream(b) << "B";
    // Flags of 0 forbid replacing, so the move fails and both files must keep their own contents.
    EXPECT_FALSE(MoveFileExW(W(a).c_str(), W(b).c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Slurp(a), "A");
    EXPECT_EQ(Slurp(b), "B");
    EXPECT_TRUE(MoveFileExW(W(a).c_str(), W(b).c_str(), 0xB));
    EXPECT_EQ(Slurp(b), "A");
    EXPECT_FALSE(fs::exists(a));
    // The previous move took a away, so the source is now missing; permission to replace does not
    // hide that.
    EXPECT_FALSE(MoveFileExW(W(a).c_str(), W(b).c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A null target is reported as a bad parameter and not as a missing file.
    EXPECT_FALSE(MoveFileExW(W(b).c_str(), nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Files, LastErrorNamesTheRealCause) {
    const std::map<int, DWORD> cases = {
        {EXDEV, ERROR_NOT_SAME_DEVICE}, {ENOSPC, ERROR_DISK_FULL},    {EROFS, ERROR_WRITE_PROTECT},
        {EACCES, ERROR_ACCESS_DENIED},  {EPERM, ERROR_ACCESS_DENIED}, {EEXIST, ERROR_ALREADY_EXISTS},
    };
    for (const auto &[err, code] : cases) {
        // The function returns the code it stores, so both are compared. EACCES and EPERM share
        // one code, so the mapping cannot be turned back into an errno.
        EXPECT_EQ(cvplat::SetLastErrorFromErrno(err), code) << err;
        EXPECT_EQ(GetLastError(), code) << err;
    }
}

TEST(Files, NoReplaceMoveOnTmpfsKeepsBothFiles) {
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no tmpfs at hand";
    TempDir dir("cv_files", "/dev/shm");
    const auto a = dir.path() / "a.jpg", b = dir.path() / "b.jpg";
    std::ofstream(a) << "A";
    std::ofstream(b) << "B";
    // Allowing a copy does not allow replacing: the taken name still stops the move.
    EXPECT_FALSE(MoveFileExW(W(a).c_str(), W(b).c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CopyFileW(W(a).c_str(), W(b).c_str(), TRUE));
    // For a taken name the copy reports ERROR_FILE_EXISTS while the move above reports
    // ERROR_ALREADY_EXISTS; callers that tell the codes apart rely on this difference.
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Slurp(a), "A");
    EXPECT_EQ(Slurp(b), "B");
    EXPECT_EQ(dir.Entries(), 2u) << "no temporary file is left behind";
}

TEST(Files, MoveFileExAcrossVolumesOnlyWhenCopyIsAllowed) {
    struct stat tmpStat {
    }, shmStat{};
    // Two paths are on different volumes when their st_dev differs. With a single device the
    // rename would simply work and the test would prove nothing, so it is skipped.
    if (::stat("/dev/shm", &shmStat) != 0 || ::stat("/tmp", &tmpStat) != 0 || shmStat.st_dev == tmpStat.st_dev)
        GTEST_SKIP() << "no second volume at hand";
    TempDir here("cv_files"), there("cv_files", "/dev/shm");
    const auto src = here.path() / "photo.jpg", dst = there.path() / "photo.jpg";
    std::ofstream(src) << "pixels";
    ::chmod(src.c_str(), 0640);
    // The target does not exist yet, so the only obstacle is the volume border. Without leave to
    // copy, the move must fail and keep the source.
    EXPECT_FALSE(MoveFileExW(W(src).c_str(), W(dst).c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(fs::exists(src));
    std::ofstream(dst) << "older";
    // Now copying is allowed but replacing is not, and the older file blocks the move.
    EXPECT_FALSE(MoveFileExW(W(src).c_str(), W(dst).c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Slurp(dst), "older");
    // These flags let the move both cross volumes and replace, which the two calls above could not
    // do together. Crossing means copying and then removing the source, hence the checks on
    // contents, on mode 0640 and on a single entry in the target folder.
    EXPECT_TRUE(MoveFileExW(W(src).c_str(), W(dst).c_str(), 0xB));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(Slurp(dst), "pixels");
    struct stat st {};
    ::stat(dst.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(there.Entries(), 1u);
}

TEST(Files, CopyFileIsAllOrNothing) {
    TempDir dir("cv_files");
    const auto src = dir.path() / "src.jpg", dst = dir.path() / "dst.jpg";
    // 3 MiB of bytes that step by 31 modulo 256: 7, 38, 69 and so on, with index 8 giving 255 and
    // index 9 wrapping to 30. As 31 is odd, each byte value turns up, so zeros and line ends are
    // covered too.
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 + 7);
    std::ofstream(src, std::ios::binary) << big;
    ::chmod(src.c_str(), 0604);
    // A time far in the past: a copy stamped with the current time could not pass the st_mtim
    // check below.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, src.c_str(), old, 0);

    // TRUE means fail if the target exists; it does not yet, so this first copy goes through and
    // must carry over mode and modification time.
    ASSERT_TRUE(CopyFileW(W(src).c_str(), W(dst).c_str(), TRUE));
    EXPECT_EQ(Slurp(dst), big);
    struct stat st {};
    ::stat(dst.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

    // Overwrites the good copy with a short marker, so that a refused or cancelled copy that
    // touches the target shows at once.
    std::ofstream(dst) << "keep";
    EXPECT_FALSE(CopyFileW(W(src).c_str(), W(dst).c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Slurp(dst), "keep");

    BOOL cancel = TRUE;
    // The flag is already set when the copy starts. Flags of 0 would allow replacing, so it is the
    // cancel alone that protects the target here.
    EXPECT_FALSE(CopyFileExW(W(src).c_str(), W(dst).c_str(), nullptr, nullptr, &cancel, 0));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    EXPECT_EQ(Slurp(dst), "keep");
    cancel = FALSE;
    EXPECT_TRUE(CopyFileExW(W(src).c_str(), W(dst).c_str(), nullptr, nullptr, &cancel, 0));
    EXPECT_EQ(Slurp(dst), big);
    EXPECT_EQ(dir.Entries(), 2u); // no temporary file left behind

    EXPECT_FALSE(CopyFileW(W(dir.path() / "missing").c_str(), W(dst).c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A folder as source is refused; only the failure is checked, not its code.
    EXPECT_FALSE(CopyFileW(W(dir.path()).c_str(), W(dir.path() / "x").c_str(), FALSE));

    // The new name comes first and the existing file second, the reverse of the copy and move
    // calls.
    ASSERT_TRUE(CreateHardLinkW(W(dir.path() / "link.jpg").c_str(), W(src).c_str(), nullptr));
    // Two names, src.jpg and link.jpg, share one file; dst.jpg does not count, being a copy with
    // data of its own.
    EXPECT_EQ(fs::hard_link_count(src), 2u);
    EXPECT_FALSE(CreateHardLinkW(W(dir.path() / "link.jpg").c_str(), W(src).c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST(Files, CopyIsCancelledByAnotherThread) {
    TempDir dir("cv_files");
    const auto src = dir.path() / "src.mov", dst = dir.path() / "dst.mov";
    const std::string big(4 << 20, 'v');
    std::ofstream(src, std::ios::binary) << big;
    std::ofstream(dst) << "keep";
    // The copying thread copies again and again until the flag, set meanwhile, stops a copy.
    BOOL cancel = FALSE;
    // Holds the canceller back until the first copy is about to start, so the flag cannot be set
    // before the loop is entered.
    std::atomic<bool> copying{false};
    std::thread canceller([&] {
        while (!copying.load())
            std::this_thread::yield();
        // cancel is a plain BOOL, as the call's signature wants, so the write goes through
        // atomic_ref to avoid a plain store from a second thread.
        std::atomic_ref<BOOL>(cancel).store(TRUE);
    });
    BOOL copied = TRUE;
    // Ends at the first copy that fails. The limit of 1000 turns a cancel that is never noticed
    // into a failed check instead of an endless loop.
    for (int i = 0; copied && i < 1000; ++i) {
        copying = true;
        copied = CopyFileExW(W(src).c_str(), W(dst).c_str(), nullptr, nullptr, &cancel, 0);
    }
    canceller.join();
    EXPECT_FALSE(copied);
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    // Which one is left depends on timing: "keep" if the very first copy was stopped, the full
    // data if an earlier round had finished. A mix or a shortened file is wrong either way.
    const std::string left = Slurp(dst);
    EXPECT_TRUE(left == "keep" || left == big);
    EXPECT_EQ(dir.Entries(), 2u);
}

TEST(Files, SpecialFoldersFollowTheUsersFolderSettings) {
    TempDir dir("cv_files");
    EnvGuard env;
    env.Set("HOME", dir.path().c_str());
    env.Set("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str());
    env.Set("APPDATA", (dir.path() / "appdata").c_str());
    // Cleared so that values from the user's own session cannot override the settings file written
    // below.
    for (const char *v : {"XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR", "XDG_MUSIC_DIR", "XDG_VIDEOS_DIR"})
        env.Set(v, nullptr);
    fs::create_directories(dir.path() / "cfg");
    // One entry for each case: $HOME is expanded, an absolute path is taken as it is, and a
    // relative one is ignored, so videos fall back to the Videos folder in HOME. Documents has no
    // entry and falls back in the same way.
    std::ofstream(dir.path() / "cfg" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                            "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                                            "XDG_MUSIC_DIR=\"/srv/music\"\n"
                                                            "XDG_VIDEOS_DIR=\"relative/not/allowed\"\n";
    // Desktop is given only by an environment variable, which shows that this source counts as
    // well as the file.
    env.Set("XDG_DESKTOP_DIR", (dir.path() / "Schreibtisch").c_str());
    struct Case {
        int csidl;
        fs::path expected;
    };
    for (const Case &c :
         {Case{CSIDL_MYPICTURES, dir.path() / "Bilder"}, Case{CSIDL_MYMUSIC, "/srv/music"},
          Case{CSIDL_PERSONAL, dir.path() / "Documents"}, Case{CSIDL_MYVIDEO, dir.path() / "Videos"},
          Case{CSIDL_DESKTOPDIRECTORY, dir.path() / "Schreibtisch"}, Case{CSIDL_APPDATA, dir.path() / "appdata"}}) {
        EXPECT_EQ(UserFolder(c.csidl), c.expected) << c.csidl;
    }
    WCHAR buffer[MAX_PATH];
    // The last argument asks for the folder to be created; nothing made Bilder before this call.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_MYPICTURES, TRUE));
    EXPECT_EQ(Utf16ToUtf8(buffer), (dir.path() / "Bilder").string());
    EXPECT_TRUE(fs::is_directory(dir.path() / "Bilder"));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buffer, 0x7777, FALSE));
    // The path has 301 characters, more than a MAX_PATH buffer holds, so the call must fail and
    // not write a shortened path.
    env.Set("XDG_DOCUMENTS_DIR", ("/" + std::string(300, 'd')).c_str());
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_PERSONAL, FALSE));
}

TEST(Files, SafeFileNameDropsWhatCouldLeaveTheFolder) {
    // Slashes and control characters are dropped, not replaced: "../../etc/passwd" loses three
    // slashes and becomes "....etcpasswd", a single name. A result that is empty, "." or ".."
    // turns into "_". Backslashes, colons and UTF-8 letters stay. The entry with a zero byte
    // passes its length, since the string would otherwise end at that byte.
    const std::pair<std::string, std::string> cases[] = {
        {"Holiday 2010.cvtv", "Holiday 2010.cvtv"},
        {"../../etc/passwd", "....etcpasswd"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"/", "_"},
        {std::string("a\0b", 3), "ab"},
        {"tab\tnew\nline\x7f", "tabnewline"},
        {"a..b.jpg", "a..b.jpg"},
        {"C:\\photos\\x.jpg", "C:\\photos\\x.jpg"},
        {"Fotos für Oma.jpg", "Fotos für Oma.jpg"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(SafeFileName(in), out) << in;
}

TEST(TimeZone, BiasesForZonesWithAndWithoutDaylightTime) {
    EnvGuard env;
    struct Case {
        const char *tz;
        std::time_t when;
        LONG bias;
        LONG daylightBias;
        DWORD result;
    };
    constexpr std::time_t kJanuary = 1705320000; // 2024-01-15 12:00 UTC
    constexpr std::time_t kJuly = 1721044800;    // 2024-07-15 12:00 UTC
    // Bias is in minutes, UTC minus local standard time, and stays the same in summer;
    // DaylightBias is added while daylight time holds. New York in July: 300 - 60 = 240 minutes,
    // four hours behind UTC. The Sydney rows run the other way round the year, with daylight time
    // in January: -600 - 60 = -660.
    const Case cases[] = {
        {"UTC0", kJanuary, 0, 0, TIME_ZONE_ID_UNKNOWN},
        {"IST-5:30", kJuly, -330, 0, TIME_ZONE_ID_UNKNOWN},
        {"NPT-5:45", kJanuary, -345, 0, TIME_ZONE_ID_UNKNOWN},
        {"EST5EDT,M3.2.0,M11.1.0", kJanuary, 300, -60, TIME_ZONE_ID_STANDARD},
        {"EST5EDT,M3.2.0,M11.1.0", kJuly, 300, -60, TIME_ZONE_ID_DAYLIGHT},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kJuly, -60, -60, TIME_ZONE_ID_DAYLIGHT},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", kJanuary, -600, -60, TIME_ZONE_ID_DAYLIGHT},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", kJuly, -600, -60, TIME_ZONE_ID_STANDARD},
    };
    for (const auto &c : cases) {
        // No tzset call stands between this change and the query, so the function has to notice
        // the new zone by itself.
        env.Set("TZ", c.tz);
        TIME_ZONE_INFORMATION info{};
        EXPECT_EQ(TimeZoneInformationAt(c.when, info), c.result) << c.tz;
        EXPECT_EQ(info.Bias, c.bias) << c.tz;
        EXPECT_EQ(info.DaylightBias, c.daylightBias) << c.tz;
        EXPECT_EQ(info.StandardBias, 0);
    }
    env.Set("TZ", "EST5EDT,M3.2.0,M11.1.0");
    TIME_ZONE_INFORMATION info{};
    // This one uses the current time, so standard or daylight depends on the day the test runs;
    // only "unknown" would be wrong for a zone with both.
    EXPECT_NE(GetTimeZoneInformation(&info), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(Utf16ToUtf8(info.StandardName), "EST");
    EXPECT_EQ(Utf16ToUtf8(info.DaylightName), "EDT");
    EXPECT_EQ(GetTimeZoneInformation(nullptr), 0xFFFFFFFFu);
    tzset();
}

TEST(Files, FileGateGivesSharingViolationsAcrossOpensAndProcesses) {
    TempDir dir("cv_files");
    const auto file = dir.path() / "catalogue.cvbd";
    FileGate first;
    ASSERT_TRUE(first.Open(file, O_RDWR | O_CREAT, 0600));
    FileGate second;
    // Even a read-only open in the same process is refused while the first gate is held.
    EXPECT_FALSE(second.Open(file, O_RDONLY));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileGate other;
        // The child reports through its exit code: 0 only if it was refused with the expected
        // error. _exit skips destructors and exit handlers, so the child neither cleans up the
        // parent's folder nor prints test results.
        _exit(!other.Open(file, O_RDONLY) && GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 1);
    }
    int status = 0;
    // The wait comes before first.Close(), so the child makes its attempt while the gate is still
    // held.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.Close();
    // A gate object that was refused earlier can be used again once the holder has closed.
    EXPECT_TRUE(second.Open(file, O_RDONLY));
    second.Close();
    EXPECT_FALSE(second.Open(dir.path() / "missing", O_RDONLY));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The test switch: two refusals, then the file opens.
    FileGate::SimulateInUse(file, 2, ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(second.Open(file, O_RDONLY));
    // The simulated code differs from the real sharing violation, which shows that the refusal
    // comes from the switch.
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(second.Open(file, O_RDONLY));
    EXPECT_TRUE(second.Open(file, O_RDONLY));
}

// The copy of files from a card: a link in the source's place is refused, a FIFO does not stall it, the
// atomic cancel word stops it; the copy below a root never passes a link and never replaces.
TEST(Files, CopiesFromOutsideFollowNoLink) {
    TempDir dir("cv_files");
    const fs::path card = dir.path() / "card", outside = dir.path() / "home";
    fs::create_directories(card / "DCIM");
    fs::create_directories(outside);
    const std::string photo(3 << 20, 'p');
    std::ofstream(card / "DCIM" / "a.jpg", std::ios::binary) << photo;
    std::ofstream(outside / "secret") << "secret";
    fs::create_symlink(outside / "secret", card / "DCIM" / "b.jpg");
    // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo((card / "DCIM" / "c.jpg").c_str(), 0600), 0);
    const fs::path pool = dir.path() / "pool";
    fs::create_directories(pool);

    std::atomic<int> cancel{0};
    EXPECT_FALSE(CopyFileExW(W(card / "DCIM" / "b.jpg").c_str(), W(pool / "b.jpg").c_str(), nullptr, nullptr, &cancel,
                             COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_FALSE(CopyFileExW(W(card / "DCIM" / "c.jpg").c_str(), W(pool / "c.jpg").c_str(), nullptr, nullptr, &cancel,
                             COPY_FILE_FAIL_IF_EXISTS));
    // Set before the call, so a good source is refused because of the cancel word alone.
    cancel = 1;
    EXPECT_FALSE(CopyFileExW(W(card / "DCIM" / "a.jpg").c_str(), W(pool / "a.jpg").c_str(), nullptr, nullptr, &cancel,
                             COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    cancel = 0;
    EXPECT_TRUE(CopyFileExW(W(card / "DCIM" / "a.jpg").c_str(), W(pool / "a.jpg").c_str(), nullptr, nullptr, &cancel,
                            COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(Slurp(pool / "a.jpg"), photo);
    // Only a.jpg may be here: the refused link, the refused pipe and the cancelled copy must leave
    // neither a target nor a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(pool), fs::directory_iterator()), 1) << "no temporary file";

    // Below the card's root: pool photos go onto the card.
    fs::create_directory_symlink(outside, card / "linked");
    RootFolder root;
    ASSERT_TRUE(root.Open(card));
    // The target is named relative to the opened root, not by a full path.
    EXPECT_TRUE(CopyFileBelow(W(pool / "a.jpg").c_str(), root, "DCIM/d.jpg", &cancel));
    EXPECT_EQ(Slurp(card / "DCIM" / "d.jpg"), photo);
    std::ofstream(card / "DCIM" / "e.jpg") << "keep";
    EXPECT_FALSE(CopyFileBelow(W(pool / "a.jpg").c_str(), root, "DCIM/e.jpg", &cancel));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Slurp(card / "DCIM" / "e.jpg"), "keep");
    // b.jpg is a link to the secret file outside the card. The name counts as taken, and the check
    // on the secret's contents below shows that nothing was written through it.
    EXPECT_FALSE(CopyFileBelow(W(pool / "a.jpg").c_str(), root, "DCIM/b.jpg", &cancel)) << "a link is taken";
    // Here the link is a folder on the way to the target, which gives the unresolvable-name error
    // instead of the file-exists one.
    EXPECT_FALSE(CopyFileBelow(W(pool / "a.jpg").c_str(), root, "linked/f.jpg", &cancel));
    EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
    cancel = 1;
    EXPECT_FALSE(CopyFileBelow(W(pool / "a.jpg").c_str(), root, "DCIM/g.jpg", &cancel));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(card / "DCIM"))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}))
        << "no temporary file is left";
    EXPECT_EQ(Slurp(outside / "secret"), "secret");
    EXPECT_FALSE(fs::exists(outside / "f.jpg"));
}

// The card exchange's abort slot, set by another thread while copies onto the card run, stops one.
TEST(Files, CopyBelowIsCancelledByAnotherThread) {
    TempDir dir("cv_files");
    const auto src = dir.path() / "src.jpg";
    std::ofstream(src, std::ios::binary) << std::string(4 << 20, 'v');
    fs::create_directories(dir.path() / "card" / "DCIM");
    RootFolder root;
    ASSERT_TRUE(root.Open(dir.path() / "card"));
    std::atomic<int> cancel{0};
    std::atomic<bool> copying{false};
    std::thread canceller([&] {
        while (!copying.load())
            std::this_thread::yield();
        cancel = 1;
    });
    BOOL copied = TRUE;
    for (int i = 0; copied && i < 1000; ++i) {
        copying = true;
        // Each round needs a new name because this copy never replaces: a repeated one would end
        // the loop with ERROR_FILE_EXISTS before the cancel arrived.
        copied = CopyFileBelow(W(src).c_str(), root, "DCIM/" + std::to_string(i) + ".jpg", &cancel);
    }
    canceller.join();
    EXPECT_FALSE(copied);
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    // Rounds that finished before the cancel leave whole files of 4194304 bytes; the stopped one
    // must leave no entry, or its size would differ.
    for (const auto &entry : fs::directory_iterator(dir.path() / "card" / "DCIM"))
        EXPECT_EQ(fs::file_size(entry.path()), 4u << 20) << "no part-copied file is left";
}

// Anyone who can add a file to a shared folder can make a named pipe called like a picture: every open of a
// file found there refuses it at once (an open for reading would wait for a writer for ever), and a regular
// file opens as before, blocking reads and all.
TEST(Files, ANamedPipeOrAFolderIsRefusedAtOnceAndARegularFileOpens) {
    TempDir dir("cv_files");
    const fs::path pipe = dir.path() / "b.jpg";
    ASSERT_TRUE(cvtest::MakeNamedPipe(pipe));
    const fs::path picture = dir.path() / "a.jpg";
    ASSERT_TRUE(cvtest::WriteFile(picture, "jpeg"));
    using namespace std::chrono_literals;
    struct Case {
        const char *name;
        std::function<bool(const fs::path &)> open;
    };
    // The same three checks run for each way of opening, whether it yields a descriptor, a stdio
    // stream or a gate.
    const Case cases[] = {
        {"descriptor", [](const fs::path &p) { return UniqueFd(OpenRegularFile(p.c_str(), O_RDONLY)).IsOpen(); }},
        {"for writing", [](const fs::path &p) { return UniqueFd(OpenRegularFile(p.c_str(), O_WRONLY)).IsOpen(); }},
        {"stream", [](const fs::path &p) { return UniqueFile(OpenRegularStream(p.c_str(), "rb")) != nullptr; }},
        {"gate", [](const fs::path &p) { return FileGateIsFree(p, O_RDONLY); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true so that an open that never returns cannot pass for a refusal.
        bool opened = true;
        EXPECT_TRUE(cvtest::EndsWithin(5s, pipe, [&] { opened = c.open(pipe); }));
        EXPECT_FALSE(opened);
        EXPECT_FALSE(c.open(dir.path())) << "a folder is no file either";
        EXPECT_TRUE(c.open(picture));
    }
    // Cleared first, so that an errno left over from the loop cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(OpenRegularFile(pipe.c_str(), O_RDONLY), -1);
    // The two refusals stay distinguishable: ENXIO for a pipe, EISDIR for a folder.
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(OpenRegularFile(dir.path().c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EISDIR);
    UniqueFd fd(OpenRegularFile(picture.c_str(), O_RDONLY));
    ASSERT_TRUE(fd.IsOpen());
    // With O_NONBLOCK left on, later reads through this descriptor would not behave like those of
    // an ordinary open.
    EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0) << "the flag is cleared again";
    // Close-on-exec keeps the descriptor from leaking into programs the process starts.
    EXPECT_NE(::fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(IsRegularFile(picture.c_str()));
    EXPECT_FALSE(IsRegularFile(pipe.c_str()));
    EXPECT_FALSE(IsRegularFile(dir.path().c_str()));
}
