/*
 * Sets both the access and the modification time of a path to one whole second, on a symbolic link
 * itself rather than its target.
 */
#include "cvplatform/file_times.h"

#include "cvplatform/lasterror.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace cvplat {

bool SetFileTimes(const std::filesystem::path &path, std::time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    SetLastErrorFromErrno(errno);
    return false;
}

} // namespace cvplat
