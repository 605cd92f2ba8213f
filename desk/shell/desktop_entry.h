// The main program's desktop entry, "cvdesk.desktop" in the applications folder of the user's data home:
// it puts the program into the desktop's application menu, and CvWatch reads the program's open command
// from it. The program writes it at start when it is missing or names another install folder; an entry
// whose generated mark the user removed is the user's and stays as it is.
#pragma once

#include <filesystem>
#include <string>

enum class DesktopEntryResult {
    kWritten,    // made or brought up to date
    kCurrent,    // already the entry for this install folder
    kUserEdited, // the user's own entry, left alone
    kFailed,     // could not be written; any entry there is as it was
};

// $XDG_DATA_HOME/applications/cvdesk.desktop (the data home defaulting to ~/.local/share).
std::filesystem::path DesktopEntryPath();

// The entry for a program installed in `installFolder`; empty for a folder that no entry can name
// (a relative path, or one holding a control character).
std::string DesktopEntryText(const std::filesystem::path &installFolder);

// Writes the entry through a temporary file when it is missing or differs from the generated one, unless
// the user edited it.
DesktopEntryResult UpdateDesktopEntry(const std::filesystem::path &installFolder);
