// The shell namespace for the folder trees: an item is an absolute path. The top level holds the file
// system's root, which stands for the computer item; below it come folders and files as the file system
// has them. Walks never follow symbolic links: a link is shown as a file item and is not entered, and a
// shortcut's target is only read when asked for (ResolveShortcut).
#pragma once

#include "cvplatform/types.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

constexpr DWORD SHCONTF_FOLDERS = 0x20;
constexpr DWORD SHCONTF_NONFOLDERS = 0x40;
constexpr DWORD SHCONTF_INCLUDEHIDDEN = 0x80;

namespace cvplat {

struct ShellItem {
    std::filesystem::path path;
    std::string name;           // the last path component; "/" for the root
    bool isFolder = false;      // a real folder (not a link to one)
    bool isLink = false;        // a symbolic link, shown as a file item
    bool isHidden = false;      // the name starts with a dot
    bool hasSubfolders = false; // only looked up for folders
    std::int64_t modified = 0;  // seconds since 1970, for folders; 0 for files
    std::int64_t changed = 0;
};

class ShellNamespace {
public:
    // The top-level items: the root folder (the computer item).
    static std::vector<ShellItem> TopLevelItems();

    // The children of `folder` chosen by SHCONTF_* flags, sorted by name. Hidden entries (leading dot)
    // are left out unless SHCONTF_INCLUDEHIDDEN is given. False when the folder cannot be read or is a
    // link, with `ec` set; entries that vanish while being read are skipped.
    static bool EnumerateChildren(const std::filesystem::path &folder, DWORD flags, std::vector<ShellItem> &children,
                                  std::error_code &ec);

    // The item for one path (not following a final link); false when it does not exist.
    static bool Describe(const std::filesystem::path &path, ShellItem &item);

    // Whether a folder holds at least one folder (links to folders do not count).
    static bool HasSubfolders(const std::filesystem::path &folder);

    // The target of a shortcut (a symbolic link), made absolute against the link's folder; empty when the
    // path is empty or no link. The target need not exist.
    static std::filesystem::path ResolveShortcut(const std::filesystem::path &path);
};

} // namespace cvplat
