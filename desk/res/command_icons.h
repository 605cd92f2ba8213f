// The pictures of the commands of the menus and tool bars, and of the folder trees' installed icons,
// taken from the desktop's icon theme: one table from command id (or icon file) to an icon name, so
// that no pane picks icons of its own.
#pragma once

#include "cvplatform/types.h"

#include <QIcon>

#include <map>
#include <string_view>

namespace cvres {

// The icon theme searched when the user's own theme lacks a name, and on a desktop without one.
inline constexpr const char *kFallbackIconTheme = "breeze";

// Every command that has a picture in the theme, by id; the names are the desktop's standard icon names,
// or the fallback theme's own where the standard has none.
const std::map<UINT, const char *> &CommandIconNames();
// The icon name of a command; null for a command that keeps a drawn picture.
const char *CommandIconName(UINT id);

// The picture of the user's theme, else of the fallback theme; a null icon for a null name or when
// neither has it. GUI thread only.
QIcon ThemeIcon(const char *name);

// The theme name standing for one of the folder trees' icon files of the install folder ("folder_music.ico"
// -> "folder-music"); null for the pictures that carry the program's own meaning (the attractor, mixed
// content, the gallery, deleted folders), which stay as installed.
const char *InstalledIconThemeName(std::string_view fileName);
// The theme's picture for an installed icon file, or a null icon where the file keeps its own.
QIcon InstalledIconThemed(std::string_view fileName);

// Makes the fallback theme the last place Qt looks for a themed icon, and the theme itself where the
// desktop sets none. Needs a QGuiApplication; call it once before the first window is made.
void UseDesktopIconTheme();

} // namespace cvres
