// A mutex named across one user's processes: a locked file in the runtime folder.
#include "cvplatform/named_mutex.h"

#include "cvplatform/lasterror.h"
#include "cvplatform/runtime_folder.h"
#include "cvplatform/utf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace cvplat {

NamedMutex &NamedMutex::operator=(NamedMutex &&other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

namespace {

std::filesystem::path LockFilePath(std::u16string_view name) {
    const std::string narrow = Utf16ToUtf8(name);
    if (!IsSafeRuntimeName(narrow)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    const auto folder = RuntimeFolder();
    if (folder.empty())
        return {};
    return folder / (narrow + ".lock");
}

} // namespace

bool NamedMutex::IsTaken(std::u16string_view name) {
    const auto path = LockFilePath(name);
    struct stat file {};
    if (path.empty() || ::lstat(path.c_str(), &file) != 0)
        return false;
    // The kernel's table of locks names each by device and inode: "1: FLOCK  ADVISORY  WRITE <pid>
    // <major>:<minor>:<inode> 0 EOF". Lines with "->" are waiters, which hold nothing.
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", ::major(file.st_dev), ::minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, id;
        if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK")
            continue;
        if ((fields >> mode >> access >> pid >> id) && id == device)
            return true;
    }
    return false;
}

DWORD NamedMutex::Create(std::u16string_view name) {
    Close();
    const auto path = LockFilePath(name);
    if (path.empty())
        return GetLastError();
    // The file stays after release: removing it would let two holders lock different files.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return SetLastErrorFromErrno(errno);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR)
            continue;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return ERROR_ALREADY_EXISTS;
        }
        return SetLastErrorFromErrno(err);
    }
    fd_ = fd;
    SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}

void NamedMutex::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace cvplat
