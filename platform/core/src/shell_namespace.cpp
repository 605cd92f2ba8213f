// The shell namespace of the folder trees: items are absolute paths under the file system and volumes.
#include "cvplatform/shell_namespace.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace cvplat {

namespace {

// Describes files and folders as ShellItem records for a tree, reading the disk afresh on every
// call and keeping no state. Describe serves a single path and EnumerateChildren a whole folder;
// both build the record with Fill and ask HasSubfolders whether a folder can be expanded. Entries
// are examined without following links, so a link to a folder appears as a link and not as a
// branch. ResolveShortcut is the separate step that tells where a link points.
struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Opens a folder for reading without following a link at its last component.
DirHandle OpenFolder(const std::filesystem::path &folder, std::error_code &ec) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ec.assign(errno, std::generic_category());
        return nullptr;
    }
    // On success the stream owns the descriptor and closedir closes it. On failure it is still
    // ours, and errno is saved before close can change it.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ec.assign(errno, std::generic_category());
        ::close(fd);
        return nullptr;
    }
    return DirHandle(dir);
}

bool IsDotOrDotDot(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void Fill(ShellItem &item, const std::filesystem::path &path, std::string name, const struct stat &st) {
    item.path = path;
    // Must read the name before the move on the next line empties it.
    item.isHidden = !name.empty() && name[0] == '.';
    item.name = std::move(name);
    item.isLink = S_ISLNK(st.st_mode);
    item.isFolder = S_ISDIR(st.st_mode);
    if (item.isFolder) {
        item.modified = st.st_mtim.tv_sec;
        item.changed = st.st_ctim.tv_sec;
    }
}

} // namespace

std::vector<ShellItem> ShellNamespace::TopLevelItems() {
    std::vector<ShellItem> items;
    ShellItem root;
    if (Describe("/", root))
        items.push_back(std::move(root));
    return items;
}

bool ShellNamespace::Describe(const std::filesystem::path &path, ShellItem &item) {
    struct stat st {};
    if (path.empty() || !path.is_absolute() || ::lstat(path.c_str(), &st) != 0)
        return false;
    auto normal = path.lexically_normal();
    // Normalising "/a/b/" keeps the final slash and leaves an empty file name. The parent step
    // turns it into "/a/b", so the item is named "b".
    if (normal != normal.root_path() && !normal.has_filename())
        normal = normal.parent_path();
    std::string name = normal == normal.root_path() ? "/" : normal.filename().string();
    ShellItem described;
    Fill(described, normal, std::move(name), st);
    if (described.isFolder)
        described.hasSubfolders = HasSubfolders(normal);
    item = std::move(described);
    return true;
}

// Stops at the first folder found, since the answer is only yes or no. A folder that cannot be
// opened counts as having none.
bool ShellNamespace::HasSubfolders(const std::filesystem::path &folder) {
    std::error_code ec;
    DirHandle dir = OpenFolder(folder, ec);
    if (!dir)
        return false;
    const int fd = ::dirfd(dir.get());
    while (const dirent *entry = ::readdir(dir.get())) {
        if (IsDotOrDotDot(entry->d_name))
            continue;
        if (entry->d_type == DT_DIR)
            return true;
        // Some file systems do not report the entry type. Only those entries pay for a stat; a
        // known type other than a folder is passed over.
        if (entry->d_type != DT_UNKNOWN)
            continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            return true;
    }
    return false;
}

bool ShellNamespace::EnumerateChildren(const std::filesystem::path &folder, DWORD flags,
                                       std::vector<ShellItem> &children, std::error_code &ec) {
    ec.clear();
    children.clear();
    if (folder.empty() || !folder.is_absolute()) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    DirHandle dir = OpenFolder(folder, ec);
    if (!dir)
        return false;
    // Entries are looked up relative to the open folder, so the results stay right if its path is
    // renamed meanwhile. The stream owns this descriptor, so it is not closed here.
    const int fd = ::dirfd(dir.get());
    while (const dirent *entry = ::readdir(dir.get())) {
        if (IsDotOrDotDot(entry->d_name))
            continue;
        if (entry->d_name[0] == '.' && !(flags & SHCONTF_INCLUDEHIDDEN))
            continue;
        struct stat st {};
        // An entry deleted between the listing and this call is left out rather than failing the
        // whole folder.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool isFolder = S_ISDIR(st.st_mode);
        // The two flags are independent: with SHCONTF_FOLDERS alone files and links are dropped,
        // and with neither the list stays empty.
        if (isFolder ? !(flags & SHCONTF_FOLDERS) : !(flags & SHCONTF_NONFOLDERS))
            continue;
        ShellItem item;
        Fill(item, folder / entry->d_name, entry->d_name, st);
        if (isFolder)
            item.hasSubfolders = HasSubfolders(item.path);
        children.push_back(std::move(item));
    }
    // readdir gives no useful order. The comparison is case-sensitive, so "Zeta" comes before
    // "alpha".
    std::sort(children.begin(), children.end(), [](const ShellItem &a, const ShellItem &b) { return a.name < b.name; });
    return true;
}

std::filesystem::path ShellNamespace::ResolveShortcut(const std::filesystem::path &path) {
    if (path.empty())
        return {};
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) || ec)
        return {};
    const auto target = std::filesystem::read_symlink(path, ec);
    if (ec || target.empty())
        return {};
    const auto base = path.is_absolute() ? path.parent_path() : std::filesystem::absolute(path, ec).parent_path();
    // A relative target counts from the link's own folder: /home/a/link to "../b" gives /home/b.
    // An absolute target replaces the base. Just one link is followed, and the result need not
    // exist.
    return (base / target).lexically_normal();
}

} // namespace cvplat
