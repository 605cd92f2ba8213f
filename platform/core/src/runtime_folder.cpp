// The per-user runtime folder for the lock files and sockets that running programs share.
#include "cvplatform/runtime_folder.h"

#include "cvplatform/lasterror.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace cvplat {
namespace {

// Makes `folder` (mode 0700) when missing and checks it: a folder, not a link, ours, and closed to
// group and others when `privateOnly` (else only not writable by them).
bool EnsurePrivateFolder(const std::filesystem::path &folder, bool privateOnly) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    const mode_t forbidden = privateOnly ? 077 : 022;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & forbidden) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

std::filesystem::path AbsoluteEnv(const char *name) {
    const char *value = std::getenv(name);
    if (!value || value[0] != '/')
        return {};
    return value;
}

} // namespace

std::filesystem::path RuntimeFolder() {
    std::filesystem::path base = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (!base.empty()) {
        if (!EnsurePrivateFolder(base, false))
            return {};
    } else {
        base = AbsoluteEnv("TMPDIR");
        if (base.empty())
            base = "/tmp";
        base /= "Corvane-" + std::to_string(::getuid());
        if (!EnsurePrivateFolder(base, true))
            return {};
    }
    auto folder = base / "Corvane";
    if (!EnsurePrivateFolder(folder, true))
        return {};
    return folder;
}

bool IsSafeRuntimeName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace cvplat
