/*
 * Keeps one layout string as a key line in a small INI text. The read goes line by line, follows
 * which section it is in and stops at the first matching key; an oversized file is refused before
 * it is opened. The write builds the whole text in memory and hands it over in one call, so
 * nothing else an existing file held is carried over.
 */
#include "shell/pane_arrangement_file.h"

#include "cvplatform/file_replace.h"

#include <fstream>
#include <sstream>

namespace {

constexpr char kStateKey[] = "State";
// A layout text is a few kilobytes; anything far larger is no arrangement file.
constexpr std::uintmax_t kMaxFileSize = 4u << 20;

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::string> ReadPaneArrangement(const std::filesystem::path &path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileSize)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        const std::string_view text = Trimmed(line);
        if (!text.empty() && text.front() == '[') {
            // Each header sets the flag anew, so a key under another section is passed over.
            inSection = text == std::string("[") + kPaneArrangementSection + "]";
            continue;
        }
        if (!inSection)
            continue;
        // Only the first '=' splits the line: "State=a=b" gives "a=b".
        const auto equals = text.find('=');
        if (equals != std::string_view::npos && Trimmed(text.substr(0, equals)) == kStateKey)
            return std::string(Trimmed(text.substr(equals + 1)));
    }
    return std::nullopt;
}

bool WritePaneArrangement(const std::filesystem::path &path, std::string_view layout, std::error_code &ec) {
    std::ostringstream out;
    out << '[' << kPaneArrangementSection << "]\n" << kStateKey << '=' << layout << '\n';
    return cvplat::ReplaceFileContents(path, out.str(), ec);
}
