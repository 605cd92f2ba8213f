// The user's folders: the APPDATA root, the user data folder and its log folder.
#pragma once

#include <filesystem>

namespace cvplat {

// $APPDATA when set, else $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path AppDataFolder();
// <APPDATA>/Corvane/Pixtrade
std::filesystem::path UserDataFolder();
// <user data folder>/log
std::filesystem::path LogFolder();

// Creates the folder and its parents when missing; false when it cannot exist as a folder.
bool EnsureFolder(const std::filesystem::path &folder);

} // namespace cvplat
