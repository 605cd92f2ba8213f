// The extension list shared by the media search and the change-log writer.
#include "extension_list.h"

#include "cvplatform/utf.h"

#include <algorithm>

namespace {

// Builds the list of picture extensions and tests a name's extension against it. Both settings
// pass through AppendPieces, which cuts off one piece per turn; duplicates stay, as they do not
// change a match.
void AppendPieces(std::u16string_view value, ExtensionList &list) {
    while (!value.empty()) {
        const std::size_t end = std::min(value.find(u';'), value.size());
        if (end > 0)
            list.push_back(cvplat::Utf16ToUtf8(value.substr(0, end)));
        // Capped because the last piece has no semicolon: "A;;B" gives A, skips the empty piece,
        // then ends after B.
        value.remove_prefix(std::min(end + 1, value.size()));
    }
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

ExtensionList BuildExtensionList(std::u16string_view photo, std::u16string_view schematic) {
    ExtensionList list;
    AppendPieces(photo, list);
    AppendPieces(schematic, list);
    list.emplace_back("CVSI");
    return list;
}

bool IsListedExtension(std::string_view extension, const ExtensionList &list) {
    return std::any_of(list.begin(), list.end(), [extension](const std::string &entry) {
        // This form compares lengths too, so "JP" does not match "JPG".
        return std::equal(entry.begin(), entry.end(), extension.begin(), extension.end(),
                          [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
    });
}
