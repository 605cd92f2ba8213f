// The per-user folder for lock files and sockets that the programs share while they run.
#pragma once

#include <filesystem>
#include <string_view>

namespace cvplat {

// <runtime>/Corvane, where <runtime> is $XDG_RUNTIME_DIR, else $TMPDIR (or /tmp) + "/Corvane-<uid>". Missing
// folders are made with mode 0700; an existing one is used only when it is a real folder (not a link) of
// this user that nobody else may enter. Empty, with the last error set, when that does not hold.
std::filesystem::path RuntimeFolder();

// True for names that may become a file name in that folder: 1 to 64 of A-Z a-z 0-9 . _ -, not
// beginning with a dot.
bool IsSafeRuntimeName(std::string_view name);

} // namespace cvplat
