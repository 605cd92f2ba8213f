// The calling thread's last error code and the mapping of errno values to Win32 codes.
#include "cvplatform/lasterror.h"

#include <cerrno>

namespace {
// Keeps one error code per thread, so a failure in one thread does not overwrite the code another
// thread is about to read. errno values go through a fixed mapping before they reach the same slot
// that the plain setter writes.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD code) {
    t_lastError = code;
}

namespace cvplat {

DWORD ErrnoToWin32(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EAGAIN:
        return ERROR_LOCK_VIOLATION;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ERANGE:
    case ENAMETOOLONG:
        return ERROR_MORE_DATA;
    case ELOOP:
        return 1921; // ERROR_CANT_RESOLVE_FILENAME: a link where none may be followed
    // An errno value outside the list, EIO for example, also ends here, so this code does not
    // prove that an argument was wrong.
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

// Hands back the code it stored; err 0 stores ERROR_SUCCESS and so clears an earlier failure.
DWORD SetLastErrorFromErrno(int err) {
    const DWORD code = ErrnoToWin32(err);
    SetLastError(code);
    return code;
}

} // namespace cvplat
