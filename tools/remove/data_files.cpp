// Deleting the product's data files, confined to the folder given and its own file system.
#include "data_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Clears a folder tree of files with the listed extensions and leaves other files alone.
// DeleteDataFiles checks the root and notes its device, DeleteBelow carries that device down
// through the subfolders, and IsDataFileName decides on each regular file.
constexpr std::string_view kDataExtensions[] = {"CVPA", "CVBD", "CVCL", "CVML", "INI", "CVSV",
                                                "CVTS", "TXT",  "HTML", "XML",  "CVDS"};

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

void DeleteBelow(const fs::path &folder, dev_t device) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // Stepping with an error code does not throw; an error ends the walk of this folder only.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) != 0)
            continue;
        if (S_ISDIR(entry.st_mode)) {
            // A different device number marks a mount point, which is left as it is.
            if (entry.st_dev != device)
                continue;
            // The contents go first, because fs::remove takes a folder only when it is empty.
            DeleteBelow(path, device);
            std::error_code ignored;
            // Goes only when nothing is left in it.
            fs::remove(path, ignored);
        } else if (S_ISREG(entry.st_mode) && IsDataFileName(path.filename().string())) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
}

} // namespace

bool IsDataFileName(std::string_view name) {
    const auto dot = name.rfind('.');
    // "a.b.TXT" gives "TXT", a file named just "ini" counts as data, and "notes." gives an empty
    // text that matches nothing.
    const std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
    return std::any_of(std::begin(kDataExtensions), std::end(kDataExtensions),
                       [extension](std::string_view known) { return SameLetters(extension, known); });
}

void DeleteDataFiles(const fs::path &folder) {
    struct stat root {};
    if (folder.empty() || ::lstat(folder.c_str(), &root) != 0 || !S_ISDIR(root.st_mode))
        return;
    DeleteBelow(folder, root.st_dev);
}
