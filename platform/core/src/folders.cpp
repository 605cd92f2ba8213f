// The user's folders: the APPDATA root, the user data folder and its log folder.
#include "cvplatform/folders.h"

#include <cstdlib>
#include <system_error>

namespace cvplat {
namespace {

// A variable that is set but empty counts as unset.
std::filesystem::path FromEnv(const char *name) {
    const char *v = std::getenv(name);
    return (v && *v) ? std::filesystem::path(v) : std::filesystem::path();
}

} // namespace

// The first variable that is set wins. With only HOME=/home/u the result is /home/u/.local/share;
// without that too, it is the temporary folder.
std::filesystem::path AppDataFolder() {
    if (auto p = FromEnv("APPDATA"); !p.empty())
        return p;
    if (auto p = FromEnv("XDG_DATA_HOME"); !p.empty())
        return p;
    if (auto home = FromEnv("HOME"); !home.empty())
        return home / ".local" / "share";
    return std::filesystem::temp_directory_path();
}

std::filesystem::path UserDataFolder() {
    return AppDataFolder() / "Corvane" / "Pixtrade";
}

std::filesystem::path LogFolder() {
    return UserDataFolder() / "log";
}

bool EnsureFolder(const std::filesystem::path &folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Asked afresh because create_directories also returns false for a folder that already exists.
    return std::filesystem::is_directory(folder, ec);
}

} // namespace cvplat
