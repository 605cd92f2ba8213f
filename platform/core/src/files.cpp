// File operations of the platform layer: move, copy with cancel, hard links and special folders by
// their wide-character names, and the gate that holds a file open exclusively.
#include "cvplatform/files.h"
#include "cvplatform/file_beneath.h"

#include "cvplatform/fd_io.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/folders.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/utf.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cvplat {
namespace {

namespace fs = std::filesystem;

// A null pointer becomes an empty path, so the entry points that must refuse null test for it
// before they convert.
fs::path FromWide(LPCWSTR p) {
    return fs::path(Utf16ToUtf8(p ? std::u16string_view(p) : std::u16string_view()));
}

BOOL Fail(int err) {
    SetLastErrorFromErrno(err);
    return FALSE;
}

BOOL FailCode(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// A bare name such as "a.jpg" has an empty parent, which cannot be opened as a folder; "." stands
// in for it.
fs::path FolderOf(const fs::path &p) {
    return p.parent_path().empty() ? fs::path(".") : p.parent_path();
}

// Removes a temporary file unless released; its descriptor closes first.
struct TempFile {
    // Empty means there is nothing to remove. The code clears it once the name has been renamed
    // away or turned out not to be its own.
    std::string path;
    UniqueFd fd;
    ~TempFile() {
        fd.Reset();
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

// The cancel word of a copy: set by another thread while the copy runs, so it is read atomically.
struct CancelWord {
    // At most one of the two pointers is set by the callers here. With both null, as in a move,
    // the copy cannot be cancelled.
    BOOL *flag = nullptr;
    std::atomic<int> *word = nullptr;
    bool IsSet() const {
        if (word)
            return word->load(std::memory_order_relaxed) != 0;
        // atomic_ref reads the plain BOOL of the C interface atomically. Relaxed order is enough,
        // because no other data is handed over with the flag.
        return flag && std::atomic_ref<BOOL>(*flag).load(std::memory_order_relaxed);
    }
};

// Opens a copy's source: a regular file only. O_NONBLOCK keeps a FIFO from stalling the open.
UniqueFd OpenSource(const fs::path &from, bool noFollow) {
    // O_NOFOLLOW refuses a symbolic link only as the last part of the path; links among the
    // folders before it are still followed.
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0)));
    if (!in.IsOpen()) {
        Fail(errno);
        return in;
    }
    struct stat st {};
    // The type is checked on the open descriptor, not on the path, so the file that was checked is
    // the one that gets read.
    if (::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Fail(S_ISDIR(st.st_mode) ? EACCES : errno ? errno : EACCES);
        in.Reset();
    }
    return in;
}

// Copies the open source into the open target, giving it the source's permissions and times, and syncs it.
BOOL CopyData(int in, int out, CancelWord cancel) {
    // Taken before the first read, because reading may move the source's access time and the copy
    // is to carry the earlier one.
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return Fail(errno);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        // Checked once per block of at most 1 MiB, so a cancel takes effect after the block in
        // hand has been written.
        if (cancel.IsSet())
            return FailCode(ERROR_REQUEST_ABORTED);
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(errno);
        if (n == 0)
            break;
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n)))
            return Fail(errno);
    }
    // Mode and times are set after the last write: a write moves the modification time and can
    // clear the set-user-ID bits.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::fchmod(out, st.st_mode & 07777);
    ::futimens(out, times);
    // The callers name the file only after this sync, so the final name does not appear before its
    // data is on the disk.
    if (::fsync(out) != 0)
        return Fail(errno);
    return TRUE;
}

// The copy into a file without a name, named only once it is whole, so that a copy cut short (by a kill, a
// full disk) leaves nothing behind. -1: the folder's file system has no unnamed files; the caller copies
// through a named temporary file then.
int CopyUnnamed(int in, const fs::path &to, CancelWord cancel, bool failIfExists) {
    // Opened in the target's own folder because a hard link cannot cross file systems. Mode 0600
    // keeps the data private until CopyData applies the source's mode.
    UniqueFd out(::open(FolderOf(to).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    // The file can be named only through /proc, so this is tested before any data is copied. An
    // open that fails for another reason, such as a missing folder, also gives -1, and the named
    // route then reports the error.
    if (!out.IsOpen() || ::access("/proc/self/fd", X_OK) != 0)
        return -1;
    if (!CopyData(in, out.Get(), cancel))
        return FALSE;
    const std::string self = "/proc/self/fd/" + std::to_string(out.Get());
    // A link refuses an existing name, which is just what a copy that must not replace wants.
    if (failIfExists) {
        // The entry in /proc/self/fd is a symbolic link; AT_SYMLINK_FOLLOW makes the new name
        // refer to the open file instead of to that link.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return TRUE;
        return errno == EEXIST ? FailCode(ERROR_FILE_EXISTS) : Fail(errno);
    }
    // A link cannot replace a file, so an overwriting copy first gets a temporary name and is then
    // renamed over the target. Process 4321 copying to "b.jpg" tries ".b.jpg.4321.0", then
    // ".b.jpg.4321.1" if that is taken, and so on.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        TempFile temp;
        temp.path = (FolderOf(to) /
                     ("." + to.filename().string() + "." + std::to_string(::getpid()) + "." + std::to_string(attempt)))
                        .string();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int err = errno;
            // This name was not created here; left set, the destructor would delete somebody
            // else's file.
            temp.path.clear();
            if (err == EEXIST)
                continue;
            return Fail(err);
        }
        // If the rename fails, the destructor of temp removes the extra name and the target stays
        // as it was.
        if (const int err = RenameFile(temp.path, to, true))
            return Fail(err);
        temp.path.clear();
        return TRUE;
    }
    return Fail(EEXIST);
}

// Leaves the last error set on failure but not on success, so the exported functions set
// ERROR_SUCCESS themselves.
BOOL CopyFile(const fs::path &from, const fs::path &to, CancelWord cancel, bool failIfExists, bool noFollow = false) {
    const UniqueFd in = OpenSource(from, noFollow);
    if (!in.IsOpen())
        return FALSE;
    // Any result but -1 is final, FALSE included, so a copy that was cancelled or ran out of space
    // is not started again by the second route.
    if (const int unnamed = CopyUnnamed(in.Get(), to, cancel, failIfExists); unnamed >= 0)
        return unnamed;
    TempFile temp;
    std::string pattern = (FolderOf(to) / ("." + to.filename().string() + ".XXXXXX")).string();
    temp.fd.Reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!temp.fd.IsOpen())
        return Fail(errno);
    // mkostemp replaces the X's in place, so pattern holds the real name only after the call has
    // succeeded.
    temp.path = pattern;
    if (!CopyData(in.Get(), temp.fd.Get(), cancel))
        return FALSE;
    temp.fd.Reset();
    if (const int err = RenameFile(temp.path, to, !failIfExists))
        return err == EEXIST ? FailCode(ERROR_FILE_EXISTS) : Fail(err);
    temp.path.clear();
    return TRUE;
}

// The value of an XDG user folder: the environment, then user-dirs.dirs, then ~/<fallback>.
fs::path XdgUserFolder(const char *key, const char *fallback) {
    const char *homeEnv = std::getenv("HOME");
    const fs::path home = homeEnv ? homeEnv : "/";
    if (const char *v = std::getenv(key); v && *v)
        return v;
    const char *configEnv = std::getenv("XDG_CONFIG_HOME");
    const fs::path config = (configEnv && *configEnv) ? fs::path(configEnv) : home / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=\"";
    while (std::getline(in, line)) {
        // The size test demands a character after the opening quote. Without it, a line that ends
        // in XDG_MUSIC_DIR=" would pass with its opening quote taken for the closing one.
        if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"')
            continue;
        // For XDG_MUSIC_DIR="$HOME/Tunes" the value is $HOME/Tunes. Cutting five characters leaves
        // "/Tunes", and relative_path drops the slash, since joining an absolute path would
        // discard the home folder.
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // Only "$HOME/..." or absolute paths are valid in that file.
        if (value.starts_with("$HOME"))
            return home / fs::path(value.substr(5)).relative_path();
        if (value.starts_with("/"))
            return value;
    }
    // Reached when the file is missing or has no usable line for the key; a relative value is
    // passed over, not returned.
    return home / fallback;
}

std::mutex g_simulatedMutex;
// Maps a lexically normal path to the number of opens still to be refused and the error they
// report. Guarded by g_simulatedMutex.
std::map<fs::path, std::pair<int, DWORD>> g_simulatedInUse; // empty unless a test fills it

} // namespace

// The source is left at -1, so a descriptor and its lock have one owner and the other destructor
// closes nothing.
FileGate::FileGate(FileGate &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Releases the gate held so far before taking over the other. The self-assignment test keeps it
// from closing the descriptor it is about to keep.
FileGate &FileGate::operator=(FileGate &&other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileGate::~FileGate() {
    Close();
}

// Whatever the gate held is released first, so a failed Open leaves it closed. The lock is
// advisory: it keeps out only those who take the same lock.
bool FileGate::Open(const fs::path &path, int flags, unsigned mode) {
    Close();
    {
        std::lock_guard lock(g_simulatedMutex);
        auto it = g_simulatedInUse.find(path.lexically_normal());
        // With a count of 2 the next two opens fail and the third goes through, the entry having
        // been erased when the count reached zero.
        if (it != g_simulatedInUse.end() && it->second.first > 0) {
            const DWORD error = it->second.second;
            if (--it->second.first == 0)
                g_simulatedInUse.erase(it);
            SetLastError(error);
            return false;
        }
    }
    // Only a regular file has a gate: a named pipe named like a picture would hold the open for ever.
    const int fd = OpenRegularFile(path.c_str(), flags, mode);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // flock locks belong to the open file, so they work for read-only opens too and between two opens in
    // one process.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // Saved first, because close may change errno.
        const int err = errno;
        ::close(fd);
        // EWOULDBLOCK means another open file holds the lock, which callers know as a sharing
        // violation.
        SetLastError(err == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrnoToWin32(err));
        return false;
    }
    fd_ = fd;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Closing the descriptor also gives up the lock. The -1 makes a second call, or the destructor
// after it, do nothing.
void FileGate::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Takes the gate and drops it again on return, so the answer may be out of date at once. O_CREAT
// and O_TRUNC are masked out so that asking neither creates nor empties the file.
bool FileGateIsFree(const fs::path &path, int flags) {
    FileGate gate;
    return gate.Open(path, flags & ~(O_CREAT | O_TRUNC));
}

// A count of zero or less removes the entry. The path is normalised as in Open, so "a/./b" and
// "a/b" match.
void FileGate::SimulateInUse(const fs::path &path, int count, DWORD error) {
    std::lock_guard lock(g_simulatedMutex);
    if (count > 0)
        g_simulatedInUse[path.lexically_normal()] = {count, error};
    else
        g_simulatedInUse.erase(path.lexically_normal());
}

fs::path UserFolder(int csidl) {
    switch (csidl) {
    case CSIDL_PERSONAL:
        return XdgUserFolder("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_MYPICTURES:
        return XdgUserFolder("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_MYMUSIC:
        return XdgUserFolder("XDG_MUSIC_DIR", "Music");
    case CSIDL_MYVIDEO:
        return XdgUserFolder("XDG_VIDEOS_DIR", "Videos");
    case CSIDL_DESKTOPDIRECTORY:
        return XdgUserFolder("XDG_DESKTOP_DIR", "Desktop");
    case CSIDL_APPDATA:
        return AppDataFolder();
    default:
        return {};
    }
}

// Drops slashes and control characters and keeps the rest, so "a/b" becomes "ab". What would be no
// name at all, or the folder itself or its parent, becomes "_": "../" is first cut to ".." and
// then replaced.
std::string SafeFileName(std::string_view name) {
    std::string out;
    for (char c : name) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would count as
        // control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F)
            continue;
        out += c;
    }
    if (out.empty() || out == "." || out == "..")
        return "_";
    return out;
}

} // namespace cvplat

using namespace cvplat;

// Renames, and only when the two paths lie on different file systems and the flags allow it,
// copies and then deletes the source.
extern "C" BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    if (!lpExistingFileName || !lpNewFileName)
        return FailCode(ERROR_INVALID_PARAMETER);
    const auto from = FromWide(lpExistingFileName), to = FromWide(lpNewFileName);
    const bool replace = dwFlags & MOVEFILE_REPLACE_EXISTING;
    if (const int err = RenameFile(from, to, replace)) {
        if (err == EEXIST)
            return FailCode(ERROR_ALREADY_EXISTS);
        if (err != EXDEV || !(dwFlags & MOVEFILE_COPY_ALLOWED))
            return Fail(err);
        if (!CopyFile(from, to, CancelWord{}, !replace)) {
            // The copy reports an existing target as ERROR_FILE_EXISTS; a move reports
            // ERROR_ALREADY_EXISTS by either route.
            if (GetLastError() == ERROR_FILE_EXISTS)
                SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // The source goes only after the copy is complete under its new name. If this fails, both
        // files exist and the move reports failure.
        if (::unlink(from.c_str()) != 0)
            return Fail(errno);
    }
    // The new name is an entry in the target's folder, so the folder has to be synced as well as
    // the file.
    if (dwFlags & MOVEFILE_WRITE_THROUGH) {
        std::error_code ec;
        if (!SyncFolder(FolderOf(to), ec))
            return Fail(ec.value());
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// A progress routine is refused rather than ignored, so no caller waits for calls that would not
// come.
extern "C" BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, void *lpProgressRoutine, void *,
                            BOOL *pbCancel, DWORD dwCopyFlags) {
    if (!lpExistingFileName || !lpNewFileName || lpProgressRoutine)
        return FailCode(ERROR_INVALID_PARAMETER);
    if (!CopyFile(FromWide(lpExistingFileName), FromWide(lpNewFileName), CancelWord{pbCancel, nullptr},
                  dwCopyFlags & COPY_FILE_FAIL_IF_EXISTS))
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Takes an atomic cancel word and, unlike the C function, refuses a source that is a symbolic
// link.
BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, void *lpProgressRoutine, void *,
                 std::atomic<int> *pCancel, DWORD dwCopyFlags) {
    if (!lpExistingFileName || !lpNewFileName || lpProgressRoutine)
        return FailCode(ERROR_INVALID_PARAMETER);
    if (!CopyFile(FromWide(lpExistingFileName), FromWide(lpNewFileName), CancelWord{nullptr, pCancel},
                  dwCopyFlags & COPY_FILE_FAIL_IF_EXISTS, true))
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Copies to a temporary file beside the target and renames it. The temporary file, the rename and
// the clean-up all go through root; only the source is an ordinary path.
BOOL cvplat::CopyFileBelow(LPCWSTR from, const RootFolder &root, const fs::path &to, std::atomic<int> *cancel) {
    if (!from || !root.IsOpen() || to.filename().empty())
        return FailCode(ERROR_INVALID_PARAMETER);
    const UniqueFd in = OpenSource(FromWide(from), true);
    if (!in.IsOpen())
        return FALSE;
    // A fixed-length temporary name keeps NAME_MAX, and O_EXCL with the no-link walk keeps it ours.
    static std::atomic<unsigned> serial{0};
    fs::path temp;
    UniqueFd out;
    for (int attempt = 0; attempt < 100 && !out.IsOpen(); ++attempt) {
        char name[32];
        // The process id separates programs and the serial separates threads and calls, as in
        // ".cvcopy.4321.7". The longest name has 8 + 10 + 1 + 10 = 29 characters and fits with its
        // terminator.
        std::snprintf(name, sizeof name, ".cvcopy.%d.%u", static_cast<int>(::getpid()), serial.fetch_add(1));
        temp = to.parent_path() / name;
        out.Reset(root.OpenBelow(temp, O_WRONLY | O_CREAT | O_EXCL, 0600));
        // Only a name already taken is worth another attempt; other errors would come back each
        // time.
        if (!out.IsOpen() && errno != EEXIST)
            return Fail(errno);
    }
    if (!out.IsOpen())
        return Fail(EEXIST);
    const auto dropTemp = [&] {
        UniqueFd folder(root.OpenBelow(temp.parent_path(), O_PATH | O_DIRECTORY));
        if (folder.IsOpen())
            ::unlinkat(folder.Get(), temp.filename().c_str(), 0);
    };
    if (!CopyData(in.Get(), out.Get(), CancelWord{nullptr, cancel})) {
        // Kept aside so that the calls made while cleaning up cannot change the error that is
        // reported.
        const DWORD error = GetLastError();
        out.Reset();
        dropTemp();
        return FailCode(error);
    }
    out.Reset();
    if (const int err = root.RenameBelow(temp, to)) {
        dropTemp();
        return err == EEXIST ? FailCode(ERROR_FILE_EXISTS) : Fail(err);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

extern "C" BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    return CopyFileExW(lpExistingFileName, lpNewFileName, nullptr, nullptr, nullptr,
                       bFailIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0);
}

// The new name comes first here and the existing one second, the reverse of link(). An existing
// new name is an error, not replaced.
extern "C" BOOL CreateHardLinkW(LPCWSTR lpFileName, LPCWSTR lpExistingFileName, void *) {
    if (!lpFileName || !lpExistingFileName)
        return FailCode(ERROR_INVALID_PARAMETER);
    if (::link(FromWide(lpExistingFileName).c_str(), FromWide(lpFileName).c_str()) != 0)
        return Fail(errno);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The caller's buffer must hold MAX_PATH units, as its size is not passed in.
extern "C" BOOL SHGetSpecialFolderPathW(HWND, LPWSTR pszPath, int csidl, BOOL fCreate) {
    if (!pszPath)
        return FailCode(ERROR_INVALID_PARAMETER);
    // Cleared before anything can fail, so later errors leave an empty string.
    pszPath[0] = 0;
    const auto folder = UserFolder(csidl);
    if (folder.empty())
        return FailCode(ERROR_INVALID_PARAMETER);
    const auto wide = Utf8ToUtf16(folder.string());
    // Counted in UTF-16 units; ">=" keeps one unit for the terminator. This comes before the
    // folder is created, so a path that is too long leaves no folder behind.
    if (wide.size() >= MAX_PATH)
        return FailCode(ERROR_MORE_DATA);
    if (fCreate && !EnsureFolder(folder))
        return FailCode(ERROR_ACCESS_DENIED);
    std::copy(wide.begin(), wide.end(), pszPath);
    pszPath[wide.size()] = 0;
    return TRUE;
}
