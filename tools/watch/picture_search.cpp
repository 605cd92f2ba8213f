// Picture search over a medium's folder tree.
#include "picture_search.h"

#include <vector>

namespace fs = std::filesystem;

namespace {

bool IsPictureName(const std::string &name, const ExtensionList &extensions) {
    const std::size_t dot = name.rfind('.');
    return IsListedExtension(dot == std::string::npos ? name : name.substr(dot + 1), extensions);
}

} // namespace

bool FindPictureOnMedium(const fs::path &root, const ExtensionList &extensions, const std::atomic<bool> &stop) {
    // One open listing per folder level; a subfolder is searched before its parent's listing goes on.
    std::vector<fs::directory_iterator> levels;
    std::error_code ec;
    levels.emplace_back(root, ec);
    if (ec)
        return false;
    while (!levels.empty() && !stop.load()) {
        fs::directory_iterator &level = levels.back();
        if (level == fs::directory_iterator()) {
            levels.pop_back();
            continue;
        }
        const fs::directory_entry entry = *level;
        level.increment(ec);
        if (ec)
            level = fs::directory_iterator();
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code statEc;
        if (entry.symlink_status(statEc).type() == fs::file_type::directory) {
            fs::directory_iterator inner(entry.path(), statEc);
            if (!statEc)
                levels.push_back(std::move(inner));
        } else if (!statEc && IsPictureName(name, extensions)) {
            return true;
        }
    }
    return false;
}
