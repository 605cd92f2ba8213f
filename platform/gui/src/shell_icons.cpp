// Small shell icons for folder trees and file lists, from the desktop's icon provider.
#include "cvplatformgui/shell_icons.h"

#include <QApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStyle>

#include <sys/stat.h>

#include <cctype>

namespace cvgui {

namespace {

// decodeName turns the raw bytes of a native path into a QString with the encoding Qt uses for
// file names.
QString QtPath(const std::filesystem::path &path) {
    return QFile::decodeName(path.c_str());
}

bool IsIcoFile(const std::filesystem::path &path) {
    std::string ext = path.extension().string();
    // tolower is undefined for negative values, hence the cast to unsigned char. "A.ICO" matches,
    // while a file named just ".ico" has no extension and does not.
    for (auto &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".ico";
}

// The kind of a path without following a final link.
ShellIconKind KindOf(const std::filesystem::path &path, bool open) {
    struct stat st {};
    // A path that cannot be examined, such as a missing one, counts as a plain file, so callers
    // still get an icon.
    if (::lstat(path.c_str(), &st) != 0)
        return ShellIconKind::File;
    if (S_ISLNK(st.st_mode))
        return ShellIconKind::Link;
    if (!S_ISDIR(st.st_mode))
        return ShellIconKind::File;
    // Only a path equal to its own root is a drive: "/" is one, "/usr" is a folder.
    if (path == path.root_path())
        return ShellIconKind::Drive;
    return open ? ShellIconKind::FolderOpen : ShellIconKind::FolderClosed;
}

// A QIcon built from an unreadable file need not be null, so the sizes are checked and failure is
// turned into a null icon that callers can test.
QIcon OwnPicture(const std::filesystem::path &path) {
    QIcon icon(QtPath(path));
    return icon.availableSizes().isEmpty() ? QIcon() : icon;
}

} // namespace

QIcon FallbackShellIcon(ShellIconKind kind) {
    QStyle::StandardPixmap pixmap = QStyle::SP_FileIcon;
    switch (kind) {
    case ShellIconKind::FolderClosed:
        pixmap = QStyle::SP_DirClosedIcon;
        break;
    case ShellIconKind::FolderOpen:
        pixmap = QStyle::SP_DirOpenIcon;
        break;
    case ShellIconKind::Drive:
        pixmap = QStyle::SP_DriveHDIcon;
        break;
    case ShellIconKind::Link:
        pixmap = QStyle::SP_FileLinkIcon;
        break;
    case ShellIconKind::File:
        break;
    }
    return QApplication::style()->standardIcon(pixmap);
}

// Tries the picture in an .ico file, then the desktop's provider, then the style's standard icon.
QIcon ShellIconFor(const std::filesystem::path &path, bool open) {
    const ShellIconKind kind = KindOf(path, open);
    if (kind == ShellIconKind::File && IsIcoFile(path)) {
        QIcon own = OwnPicture(path);
        if (!own.isNull())
            return own;
    }
    // The provider sees just the path, so it cannot know that a folder is open, and QFileInfo
    // would look through a link to its target. Both kinds go straight to the style's icons.
    if (kind != ShellIconKind::FolderOpen && kind != ShellIconKind::Link) {
        QFileIconProvider provider;
        provider.setOptions(QFileIconProvider::DontUseCustomDirectoryIcons);
        QIcon icon = provider.icon(QFileInfo(QtPath(path)));
        if (!icon.isNull() && !icon.availableSizes().isEmpty())
            return icon;
    }
    return FallbackShellIcon(kind);
}

ShellImageList::ShellImageList(int size) {
    m_images.Create(size, size);
}

// A known key returns its old index and the new icon is dropped, so a key must fully identify its
// picture.
int ShellImageList::Add(const std::string &key, const QIcon &icon) {
    auto found = m_byKey.find(key);
    if (found != m_byKey.end())
        return found->second;
    const int index = m_images.Add(icon);
    m_byKey.emplace(key, index);
    return index;
}

// Files share one image per extension: "a.txt" and "b.txt" both use "file:.txt", and the second
// skips the icon lookup. An .ico file with a readable picture gets an entry of its own by path,
// and other kinds share one per kind.
int ShellImageList::IconIndex(const std::filesystem::path &path, bool open) {
    const ShellIconKind kind = KindOf(path, open);
    std::string key;
    if (kind == ShellIconKind::File) {
        if (IsIcoFile(path)) {
            QIcon own = OwnPicture(path);
            if (!own.isNull())
                return Add("ico:" + path.string(), own);
        }
        key = "file:" + path.extension().string();
    } else {
        key = "kind:" + std::to_string(static_cast<int>(kind));
    }
    auto found = m_byKey.find(key);
    if (found != m_byKey.end())
        return found->second;
    return Add(key, ShellIconFor(path, open));
}

// Returns one index per name, in order, with the fallback folder for unreadable files. For two
// readable files and one missing, three indices come back and *loaded is 2. A themed replacement
// still counts as loaded, and is asked for only when the file itself can be read.
std::vector<int> ShellImageList::LoadIconFiles(const std::filesystem::path &folder,
                                               const std::vector<std::string> &names, int *loaded,
                                               const ThemedIconFn &themed) {
    const int fallback = Add("fallback:folder", FallbackShellIcon(ShellIconKind::FolderClosed));
    std::vector<int> indices;
    int count = 0;
    for (const auto &name : names) {
        const auto path = folder / name;
        QIcon own = OwnPicture(path);
        if (own.isNull()) {
            indices.push_back(fallback);
            continue;
        }
        ++count;
        if (QIcon instead = themed ? themed(name) : QIcon(); !instead.isNull()) {
            indices.push_back(Add("themed:" + name, instead));
            continue;
        }
        indices.push_back(Add("ico:" + path.string(), own));
    }
    if (loaded)
        *loaded = count;
    return indices;
}

} // namespace cvgui
