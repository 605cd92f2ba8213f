// A file's times as SetFileTime sets them. Linux keeps no creation time that a program may set, so the
// access and modification times are what a file's date becomes.
#pragma once

#include <ctime>
#include <filesystem>

namespace cvplat {

// Gives the file the access and modification time `seconds` (since 1970, UTC), following no link at the
// end of the path. False with the thread's last error set when it cannot.
bool SetFileTimes(const std::filesystem::path &path, std::time_t seconds);

} // namespace cvplat
