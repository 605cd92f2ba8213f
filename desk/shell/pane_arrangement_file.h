// Pane arrangement files (.cvpa): INI text whose section "Layout" holds the docking manager's layout
// text under the key "State". Files are replaced whole, never written in place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The section the arrangement is kept under.
constexpr char kPaneArrangementSection[] = "Layout";

// The layout text of the file's "Layout" section; nothing when the file cannot be read or has no such
// section or key. Whether the text is a layout is the docking manager's to say.
std::optional<std::string> ReadPaneArrangement(const std::filesystem::path &path);
// Writes the layout text as the file's "Layout" section; false, with the error, when it could not.
bool WritePaneArrangement(const std::filesystem::path &path, std::string_view layout, std::error_code &ec);
