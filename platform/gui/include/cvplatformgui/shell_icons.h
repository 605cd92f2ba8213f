// Small shell icons for folder trees and file lists: the desktop's icon for a path (QFileIconProvider),
// kept in one image list so that items carry indices, as with the system image list. On a machine
// without an icon theme (a bare server, Xvfb, the offscreen platform) the desktop has no icons; Qt's
// built-in style icons then stand in, so that every lookup yields a usable icon.
#pragma once

#include "cvplatformgui/controls.h"

#include <QIcon>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cvgui {

enum class ShellIconKind { FolderClosed, FolderOpen, File, Drive, Link };

// The stand-in icon of a kind; never null.
QIcon FallbackShellIcon(ShellIconKind kind);

// The desktop's small icon for `path` (the open-folder icon with `open`), or the stand-in of its kind.
// A .ico file shows its own picture.
QIcon ShellIconFor(const std::filesystem::path &path, bool open = false);

class ShellImageList {
public:
    explicit ShellImageList(int size = 16);

    CImageList &Images() { return m_images; }
    const CImageList &Images() const { return m_images; }

    // The image-list index of the icon of `path`, added on first use: icons are shared by kind and
    // extension, .ico files each keep their own.
    int IconIndex(const std::filesystem::path &path, bool open = false);

    // The indices of the named icon files in `folder`, in the order of `names`. A file that is missing
    // or unreadable, or a missing folder, gives the index of the closed-folder stand-in; the count of
    // icons actually loaded goes to *loaded. A missing installation folder thus costs looks, never the
    // program. `themed`, when given, may answer a picture to show in place of a file that loaded (a
    // null icon keeps the file's).
    using ThemedIconFn = std::function<QIcon(const std::string &name)>;
    std::vector<int> LoadIconFiles(const std::filesystem::path &folder, const std::vector<std::string> &names,
                                   int *loaded = nullptr, const ThemedIconFn &themed = {});

private:
    int Add(const std::string &key, const QIcon &icon);

    CImageList m_images;
    std::map<std::string, int> m_byKey;
};

} // namespace cvgui
