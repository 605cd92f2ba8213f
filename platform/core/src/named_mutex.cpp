// A mutex named across one user's processes: a locked file in the runtime folder.
#include "cvplatform/named_mutex.h"

#include "cvplatform/lasterror.h"
#include "cvplatform/runtime_folder.h"
#include "cvplatform/utf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace cvplat {

NamedMutex &NamedMutex::operator=(NamedMutex &&other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

DWORD NamedMutex::Create(std::u16string_view name) {
    Close();
    const std::string narrow = Utf16ToUtf8(name);
    if (!IsSafeRuntimeName(narrow)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    const auto folder = RuntimeFolder();
    if (folder.empty())
        return GetLastError();
    const auto path = folder / (narrow + ".lock");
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
