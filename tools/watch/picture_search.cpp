// Picture search over a medium's folder tree.
#include "picture_search.h"

#include <algorithm>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool IsPictureName(const std::string &name, const ExtensionList &extensions) {
    const std::size_t dot = name.rfind('.');
    return IsListedExtension(dot == std::string::npos ? name : name.substr(dot + 1), extensions);
}

// The folder's entries in listing order, reversed; false when it cannot be opened. A listing that fails
// part way keeps what was read.
bool ReadListing(const fs::path &folder, const std::atomic<bool> &stop, std::vector<fs::directory_entry> &entries) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    for (; !ec && it != fs::directory_iterator() && !stop.load(); it.increment(ec))
        entries.push_back(*it);
    std::reverse(entries.begin(), entries.end());
    return true;
}

} // namespace

bool FindPictureOnMedium(const fs::path &root, const ExtensionList &extensions, const std::atomic<bool> &stop) {
    // Each folder's listing is read whole and the folder closed before a subfolder is opened, so a tree
    // deeper than the open-file limit holds one folder open at a time. Every level keeps the entries still
    // to search, last first; a subfolder is searched before its parent's listing goes on.
    std::vector<std::vector<fs::directory_entry>> levels(1);
    if (!ReadListing(root, stop, levels.back()))
        return false;
    while (!levels.empty() && !stop.load()) {
        std::vector<fs::directory_entry> &level = levels.back();
        if (level.empty()) {
            levels.pop_back();
            continue;
        }
        const fs::directory_entry entry = std::move(level.back());
        level.pop_back();
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code statEc;
        if (entry.symlink_status(statEc).type() == fs::file_type::directory) {
            std::vector<fs::directory_entry> inner;
            if (ReadListing(entry.path(), stop, inner))
                levels.push_back(std::move(inner));
        } else if (!statEc && entry.is_regular_file(statEc) && IsPictureName(name, extensions)) {
            return true;
        }
    }
    return false;
}
