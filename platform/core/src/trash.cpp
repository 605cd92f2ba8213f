// Moving files to the user's trash: the home trash or the volume's own, with the entry that records
// where each file came from and when.
#include "cvplatform/fd_io.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/shell_file_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cvplat {
namespace {

namespace fs = std::filesystem;

std::error_code Errno(int e) {
    return std::error_code(e, std::generic_category());
}

// A folder of ours: made with mode 0700 when missing; an existing one must be a real folder (not a link)
// of this user that neither group nor others may write, or whoever made it first could read and swap
// what is trashed into it.
bool OwnFolder(const fs::path &folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

// The top folder of the volume holding `item`: the highest folder above it on the same device.
fs::path TopFolder(const fs::path &item, dev_t device) {
    fs::path top = item.parent_path();
    while (top.has_relative_path()) {
        struct stat st {};
        const fs::path up = top.parent_path();
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// The Trash folder for an item on another volume than the home Trash, made when missing.
bool VolumeTrash(const fs::path &top, fs::path &trash) {
    const std::string uid = std::to_string(::getuid());
    // The shared .Trash counts only when the administrator made it: a real folder of root's with the
    // sticky bit, so that no user can take another's subfolder.
    struct stat st {};
    if (::lstat((top / ".Trash").c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
        (st.st_mode & S_ISVTX)) {
        trash = top / ".Trash" / uid;
        if (OwnFolder(trash))
            return true;
    }
    trash = top / (".Trash-" + uid);
    return OwnFolder(trash);
}

std::string DeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

} // namespace

fs::path HomeTrashFolder() {
    const char *data = std::getenv("XDG_DATA_HOME");
    if (data && *data)
        return fs::path(data) / "Trash";
    const char *home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".local" / "share" / "Trash";
}

bool MoveToTrash(const fs::path &item, fs::path *trashedAs, std::error_code &ec) {
    ec.clear();
    const fs::path abs = fs::absolute(item, ec).lexically_normal();
    if (ec)
        return false;
    if (!abs.has_relative_path() || abs.filename().empty() || abs.filename() == "..") {
        ec = Errno(EINVAL);
        return false;
    }
    struct stat itemStat {};
    if (::lstat(abs.c_str(), &itemStat) != 0) {
        ec = Errno(errno);
        return false;
    }

    // The home Trash when it is on the item's volume; else the volume's own Trash.
    fs::path trash = HomeTrashFolder();
    std::string recordedPath = abs.string();
    std::error_code mk;
    fs::create_directories(trash.parent_path(), mk);
    struct stat trashStat {};
    const bool homeUsable = OwnFolder(trash) && ::stat(trash.c_str(), &trashStat) == 0;
    if (!homeUsable || trashStat.st_dev != itemStat.st_dev) {
        const fs::path top = TopFolder(abs, itemStat.st_dev);
        if (!VolumeTrash(top, trash)) {
            ec = Errno(errno ? errno : EACCES);
            return false;
        }
        recordedPath = abs.lexically_relative(top).string();
    }
    const fs::path inTrash = abs.lexically_relative(trash);
    if (!inTrash.empty() && *inTrash.begin() != "..") {
        ec = Errno(EINVAL); // the Trash itself, or something in it
        return false;
    }
    const fs::path files = trash / "files", info = trash / "info";
    if (!OwnFolder(files) || !OwnFolder(info)) {
        ec = Errno(errno);
        return false;
    }

    // Claim a name by creating its record exclusively; a name in use, even by an orphaned item, is
    // passed over, so nothing already in the Trash is ever replaced.
    const std::string stem = abs.stem().string(), ext = abs.extension().string();
    const std::string whole = abs.filename().string();
    for (int n = 1; n < 100000; ++n) {
        const std::string name = n == 1 ? whole : stem + "." + std::to_string(n) + ext;
        const fs::path record = info / (name + ".trashinfo");
        const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            ec = Errno(errno);
            return false;
        }
        const fs::path target = files / name;
        struct stat existing {};
        if (::lstat(target.c_str(), &existing) == 0) {
            ::close(fd);
            ::unlink(record.c_str());
            continue;
        }
        const std::string text =
            "[Trash Info]\nPath=" + PercentEncodePath(recordedPath) + "\nDeletionDate=" + DeletionDate() + "\n";
        const bool written = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
        const int writeErr = errno;
        ::close(fd);
        if (!written) {
            ::unlink(record.c_str());
            ec = Errno(writeErr);
            return false;
        }
        if (const int err = RenameFile(abs, target, false)) {
            ::unlink(record.c_str());
            if (err == EEXIST)
                continue;
            ec = Errno(err);
            return false;
        }
        if (trashedAs)
            *trashedAs = target;
        return true;
    }
    ec = Errno(EEXIST);
    return false;
}

} // namespace cvplat
