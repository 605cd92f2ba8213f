// The applications registered with the desktop: the freedesktop desktop entries ("*.desktop" files) in
// the applications folders of $XDG_DATA_HOME and $XDG_DATA_DIRS. Each entry's Exec line becomes a stored
// command line in the form the programs keep for outside applications: the program's absolute path in
// double quotes, then the arguments, with "%1" where the file goes. Starting one goes through
// ParseCommandTemplate, so a file path is always one argument and nothing passes through a shell.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvplat {

struct DesktopApp {
    std::string id;                // desktop file id: "viewer.desktop", "kde-viewer.desktop" for kde/viewer.desktop
    std::string name;              // Name
    std::filesystem::path program; // absolute path of the program Exec starts
    std::string command;           // e.g. "\"/usr/bin/viewer\" --open \"%1\""
    std::filesystem::path file;    // the desktop file
    bool hidden = false;           // NoDisplay: registered, but not offered in lists
};

// Folders searched, the most important first: $XDG_DATA_HOME/applications (else
// ~/.local/share/applications), then <dir>/applications for each of $XDG_DATA_DIRS (else /usr/local/share
// and /usr/share).
std::vector<std::filesystem::path> DesktopAppFolders();

// Reads one desktop file; nothing when it is not a usable application entry (not of type Application,
// Hidden, run in a terminal, no Exec, a program that cannot be found, or an Exec line that cannot be read
// safely).
std::optional<DesktopApp> ReadDesktopApp(const std::filesystem::path &file, std::string id);

// Every usable entry of `folders`, sorted by id; an id found in an earlier folder hides the same id in a
// later one. Entries marked NoDisplay are included (with `hidden` set).
std::vector<DesktopApp> ListDesktopApps(const std::vector<std::filesystem::path> &folders);
// The same for DesktopAppFolders(), re-read only when a desktop file was added, removed or changed.
std::vector<DesktopApp> ListDesktopApps();

// The entry with this id (letter case ignored); a name "<x>.exe" also finds the entry whose program's file
// name is <x>, as registered applications are named after their program.
std::optional<DesktopApp> FindDesktopApp(const std::vector<DesktopApp> &apps, std::string_view name);

// Turns an Exec value (after the desktop file's own escapes) into the stored command line; a program named
// without a folder is looked up in the absolute folders of PATH. Field codes
// %f %F %u %U become the one file "%1"; %i, %c and %k become the icon option, the name and the desktop
// file; deprecated codes are dropped. Nothing for an Exec line that is malformed, has an unknown field
// code, or has an argument that the stored form cannot hold (a double quote).
std::optional<std::string> ExecToCommand(std::string_view exec, const std::string &name, const std::string &icon,
                                         const std::filesystem::path &desktopFile);

// The argument list that starts `app` on `files` (the first is used).
std::vector<std::string> DesktopAppArguments(const DesktopApp &app, const std::vector<std::string> &files);

} // namespace cvplat
