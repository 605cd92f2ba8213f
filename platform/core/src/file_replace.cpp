// Replacing a file safely: a temporary file beside the target, flushed and renamed over it.
#include "cvplatform/file_replace.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/file_beneath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cvplat {
namespace {

std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

std::filesystem::path FolderOf(const std::filesystem::path &p) {
    auto parent = p.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

std::atomic<ReplaceObserver> g_observer{nullptr};
std::atomic<bool> g_componentWalk{false};

// The name's components, or EXDEV for a name that could leave the root.
int SplitBelow(const std::filesystem::path &name, std::vector<std::string> &parts) {
    if (name.is_absolute() || name.has_root_name())
        return EXDEV;
    for (const auto &part : name) {
        const std::string text = part.string();
        if (text == "..")
            return EXDEV;
        if (!text.empty() && text != ".")
            parts.push_back(text);
    }
    return 0;
}

int FailWith(int err) {
    errno = err;
    return -1;
}

// Opens each folder with O_NOFOLLOW, so that no component of the name may be a link.
int WalkBelow(int root, const std::vector<std::string> &parts, int flags, unsigned mode) {
    UniqueFd folder;
    int at = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        UniqueFd next(::openat(at, parts[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsOpen())
            return -1;
        struct stat st {};
        if (::fstat(next.Get(), &st) != 0)
            return -1;
        if (S_ISLNK(st.st_mode))
            return FailWith(ELOOP);
        if (!S_ISDIR(st.st_mode))
            return FailWith(ENOTDIR);
        folder = std::move(next);
        at = folder.Get();
    }
    const char *leaf = parts.empty() ? "." : parts.back().c_str();
    const int fd = ::openat(at, leaf, flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno == ENOTDIR) {
        // O_DIRECTORY meets a link as "not a folder"; the caller is told it was a link, as openat2 tells.
        struct stat st {};
        if (::fstatat(at, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return FailWith(ELOOP);
        errno = ENOTDIR;
    }
    if (fd < 0 || !(flags & O_PATH))
        return fd;
    // O_PATH with O_NOFOLLOW hands out the link itself rather than failing.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) {
        ::close(fd);
        return FailWith(ELOOP);
    }
    return fd;
}

void Observe(const char *step, const std::filesystem::path &path) {
    if (ReplaceObserver observer = g_observer.load())
        observer(step, path);
}

} // namespace

int RenameFile(const std::filesystem::path &from, const std::filesystem::path &to, bool replace) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (replace || err != EINVAL)
        return err;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno == EPERM || errno == ENOTSUP ? err : errno;
    if (::unlink(from.c_str()) != 0) {
        const int unlinkErr = errno;
        ::unlink(to.c_str());
        return unlinkErr;
    }
    return 0;
}

bool RootFolder::Open(const std::filesystem::path &root) {
    fd_.Reset(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return fd_.IsOpen();
}

int RootFolder::OpenBelow(const std::filesystem::path &name, int flags, unsigned mode) const {
    if (!fd_.IsOpen())
        return FailWith(EBADF);
    std::vector<std::string> parts;
    if (const int err = SplitBelow(name, parts))
        return FailWith(err);
    if (!g_componentWalk.load()) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        how.mode = ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        const std::string text = parts.empty() ? std::string(".") : name.string();
        const long fd = ::syscall(SYS_openat2, fd_.Get(), text.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        // Kernels before 5.6 lack the call, and some sandboxes refuse it.
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG)
            return -1;
    }
    return WalkBelow(fd_.Get(), parts, flags, mode);
}

int RootFolder::RenameBelow(const std::filesystem::path &from, const std::filesystem::path &to) const {
    UniqueFd folders[2];
    std::string leaves[2];
    const std::filesystem::path *names[2] = {&from, &to};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> parts;
        if (const int err = SplitBelow(*names[i], parts))
            return err;
        if (parts.empty())
            return EINVAL;
        leaves[i] = parts.back();
        folders[i].Reset(OpenBelow(names[i]->parent_path(), O_PATH | O_DIRECTORY));
        if (!folders[i].IsOpen())
            return errno;
    }
    if (::renameat2(folders[0].Get(), leaves[0].c_str(), folders[1].Get(), leaves[1].c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL)
        return err;
    // As RenameFile: a file system without the no-replace rename gets a link and the old name's removal.
    if (::linkat(folders[0].Get(), leaves[0].c_str(), folders[1].Get(), leaves[1].c_str(), 0) != 0)
        return errno == EPERM || errno == ENOTSUP ? err : errno;
    if (::unlinkat(folders[0].Get(), leaves[0].c_str(), 0) != 0) {
        const int unlinkErr = errno;
        ::unlinkat(folders[1].Get(), leaves[1].c_str(), 0);
        return unlinkErr;
    }
    return 0;
}

void RootFolder::UseComponentWalk(bool on) {
    g_componentWalk = on;
}

ReplacingFileWriter::ReplacingFileWriter(std::filesystem::path target) : target_(std::move(target)) {}

ReplacingFileWriter::~ReplacingFileWriter() {
    Abandon();
}

bool ReplacingFileWriter::Open(std::error_code &ec) {
    Abandon();
    // A short name of fixed length: one made from the target's name would pass NAME_MAX for long names.
    std::string pattern = (FolderOf(target_) / ".cvtmp.XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ < 0) {
        ec = LastError();
        return false;
    }
    temp_ = buf.data();
    failed_ = false;
    sealed_ = false;
    unnamed_ = false;
    return true;
}

bool ReplacingFileWriter::OpenUnnamed(std::error_code &ec) {
    Abandon();
    // The file is named later through its /proc link; without /proc it is named from the start.
    if (::access("/proc/self/fd", X_OK) != 0)
        return Open(ec);
    fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // Kernels and file systems without unnamed files refuse them in one of these ways.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return Open(ec);
        ec = LastError();
        return false;
    }
    failed_ = false;
    sealed_ = false;
    unnamed_ = true;
    return true;
}

bool ReplacingFileWriter::NameAndClose(std::error_code &ec) {
    const std::string fdPath = "/proc/self/fd/" + std::to_string(fd_);
    // The same short name as Open's, drawn until one is free.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t draw = (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(fd_) ^
                         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".cvtmp.";
        for (int i = 0; i < 6; ++i, draw /= 62)
            name += kLetters[draw % 62];
        draw = draw * 6364136223846793005ull + 1442695040888963407ull + static_cast<std::uint64_t>(attempt);
        const std::filesystem::path temp = FolderOf(target_) / name;
        if (::linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = temp;
            ::close(fd_);
            fd_ = -1;
            unnamed_ = false;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    ec = LastError();
    return false;
}

bool ReplacingFileWriter::Write(const void *data, std::size_t size, std::error_code &ec) {
    if (fd_ < 0) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    if (!WriteAll(fd_, data, size)) {
        ec = LastError();
        failed_ = true;
        return false;
    }
    return true;
}

bool ReplacingFileWriter::Commit(std::error_code &ec) {
    if (!Seal(ec) || !RenameOver(ec))
        return false;
    // The target is replaced from here on: a folder that cannot be synced makes the rename less durable
    // but does not undo it, so the write is reported as done and the failure noted.
    std::error_code sync;
    if (!SyncFolder(FolderOf(target_), sync))
        std::fprintf(stderr, "cvplatform: %s replaced, but its folder could not be synced: %s\n", target_.c_str(),
                     sync.message().c_str());
    return true;
}

bool ReplacingFileWriter::Prepare(std::error_code &ec) {
    if (fd_ < 0 || failed_) {
        ec = failed_ ? std::make_error_code(std::errc::io_error) : std::make_error_code(std::errc::bad_file_descriptor);
        Abandon();
        return false;
    }
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        // Keep the replaced file's permissions and, where we are allowed to, its owner.
        ::fchmod(fd_, st.st_mode & 07777);
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Not permitted for other users' files; the file then belongs to us, as any new file would.
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
    return true;
}

bool ReplacingFileWriter::CloseSynced(std::error_code &ec) {
    Observe("sync", unnamed_ ? target_ : temp_);
    // An unnamed file stays open until RenameOver names it: closed now, it would be gone.
    if (unnamed_) {
        sealed_ = true;
        return true;
    }
    if (::close(fd_) != 0) {
        fd_ = -1;
        ec = LastError();
        Abandon();
        return false;
    }
    fd_ = -1;
    sealed_ = true;
    return true;
}

bool ReplacingFileWriter::SyncAndClose(std::error_code &ec) {
    if (::fsync(fd_) != 0) {
        ec = LastError();
        Abandon();
        return false;
    }
    return CloseSynced(ec);
}

bool ReplacingFileWriter::Seal(std::error_code &ec) {
    return Prepare(ec) && SyncAndClose(ec);
}

bool ReplacingFileWriter::RenameOver(std::error_code &ec) {
    if (!sealed_) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        Abandon();
        return false;
    }
    // The name is given only now, so that only a kill between these two calls leaves the file behind.
    if (unnamed_ && !NameAndClose(ec)) {
        Abandon();
        return false;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        ec = LastError();
        Abandon();
        return false;
    }
    Observe("rename", target_);
    temp_.clear();
    sealed_ = false;
    return true;
}

namespace {

// File systems on a local disk whose syncfs writes every dirty file's data and inode and then flushes the
// disk's cache, as an fsync of each file would. A network or user-space file system may pass syncfs on
// without the flush that fsync asks of its server, so its files are synced one by one.
bool SyncfsCoversFiles(int fd, dev_t &device) {
    struct stat st {};
    struct statfs fs {};
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0)
        return false;
    device = st.st_dev;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// One sync of the file system that holds fd, durable for every file written on it before the call. It is
// made twice: without a journal, the first writes the inodes' blocks only after its flush of the disk's
// cache, and the second flushes them.
bool SyncFileSystem(int fd) {
    return ::syncfs(fd) == 0 && ::syncfs(fd) == 0;
}

} // namespace

void SealAll(std::span<ReplacingFileWriter *const> writers, std::span<std::error_code> errors, int threads) {
    // A sync of each file waits for the disk's cache to be flushed once a file; a file system's sync flushes
    // it once for all of them. Files whose file system cannot be synced so, or whose shared sync failed
    // (fsync then tells which file's data did not reach the disk), are synced one by one.
    std::vector<std::pair<dev_t, std::vector<std::size_t>>> shared;
    std::vector<std::size_t> single;
    for (std::size_t i = 0; i < writers.size(); ++i) {
        if (!writers[i]->Prepare(errors[i]))
            continue;
        dev_t device = 0;
        if (!SyncfsCoversFiles(writers[i]->fd_, device)) {
            single.push_back(i);
            continue;
        }
        auto group = std::find_if(shared.begin(), shared.end(), [&](const auto &g) { return g.first == device; });
        if (group == shared.end())
            group = shared.insert(shared.end(), {device, {}});
        group->second.push_back(i);
    }
    for (const auto &[device, members] : shared) {
        if (SyncFileSystem(writers[members.front()]->fd_)) {
            const ReplacingFileWriter &first = *writers[members.front()];
            Observe("filesystem", first.unnamed_ ? first.target_ : first.temp_);
            for (std::size_t i : members)
                writers[i]->CloseSynced(errors[i]);
        } else {
            single.insert(single.end(), members.begin(), members.end());
        }
    }

    ForEachOnThreads(single.size(), threads,
                     [&](std::size_t k) { writers[single[k]]->SyncAndClose(errors[single[k]]); });
}

void ForEachOnThreads(std::size_t count, int threads, const std::function<void(std::size_t)> &work) {
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i; (i = next++) < count;)
            work(i);
    };
    const std::size_t helpers = count == 0 ? 0 : std::min<std::size_t>(count, std::max(threads, 1)) - 1;
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            pool.emplace_back(run);
        } catch (const std::exception &) {
            break; // no thread to be had: the ones running (and this one) do the rest
        }
    }
    run();
    for (std::thread &t : pool)
        t.join();
}

void ReplacingFileWriter::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    sealed_ = false;
    unnamed_ = false;
}

bool ReplaceFileContents(const std::filesystem::path &target, std::string_view contents, std::error_code &ec) {
    ReplacingFileWriter w(target);
    return w.Open(ec) && w.Write(contents.data(), contents.size(), ec) && w.Commit(ec);
}

bool SyncFolder(const std::filesystem::path &folder, std::error_code &ec) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ec = LastError();
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        ec = LastError();
    else
        Observe("folder", folder);
    ::close(fd);
    return ok;
}

void SetReplaceObserver(ReplaceObserver observer) {
    g_observer.store(observer);
}

} // namespace cvplat
