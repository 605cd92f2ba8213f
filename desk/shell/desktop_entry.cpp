// The main program's desktop entry. Its media types are those of the default picture, music and video
// extension lists; the mark "X-Corvane-Generated=true" tells an entry this program wrote from one the
// user took over.
#include "shell/desktop_entry.h"

#include "cvplatform/file_replace.h"
#include "shell/corvane_user_cfg.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr char kGeneratedMark[] = "X-Corvane-Generated=true";

// The registered types of the extensions the default lists name; an extension without a registered type
// (the vocabulary identifier pictures) gives none.
constexpr std::pair<std::string_view, std::string_view> kMediaTypes[] = {
    {"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"},     {"tif", "image/tiff"},     {"tiff", "image/tiff"},
    {"png", "image/png"},      {"mp3", "audio/mpeg"},      {"ogg", "audio/ogg"},      {"ogg", "audio/x-vorbis+ogg"},
    {"wma", "audio/x-ms-wma"}, {"avi", "video/x-msvideo"}, {"wmv", "video/x-ms-wmv"}, {"mpg", "video/mpeg"},
};

std::string_view DefaultText(int id) {
    for (const SettingsDescriptor *row = g_CorvaneSettingsTable; row->kind != -1; ++row)
        if (row->id == id && row->text)
            return row->text;
    return {};
}

// "type;" for each extension of the default lists, in list order, each type once.
std::string MediaTypes() {
    std::string types;
    std::set<std::string_view> seen;
    for (int list : {CFG_PHOTO_EXTENSION_LIST, CFG_MUSIC_EXTENSION_LIST, CFG_VIDEO_EXTENSION_LIST}) {
        std::string_view rest = DefaultText(list);
        while (!rest.empty()) {
            const std::size_t semicolon = rest.find(';');
            const std::string_view extension = rest.substr(0, semicolon);
            rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
            for (const auto &[name, type] : kMediaTypes)
                if (name == extension && seen.insert(type).second)
                    (types += type) += ';';
        }
    }
    return types;
}

bool HasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// A path as a string value: backslashes escaped.
std::string StringValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// The program as the Exec line's first argument: quoted, with the characters that quoting keeps special
// escaped, percent signs doubled, then escaped once more as a string value.
std::string ExecProgram(std::string_view program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return StringValue(quoted + '"');
}

std::string FileText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool HasGeneratedMark(const std::string &text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (std::string_view(text).substr(start, end - start) == kGeneratedMark)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

fs::path DesktopEntryPath() {
    const char *data = std::getenv("XDG_DATA_HOME");
    fs::path home = data && *data == '/' ? fs::path(data) : fs::path();
    if (home.empty()) {
        const char *user = std::getenv("HOME");
        if (!user || *user != '/')
            return {};
        home = fs::path(user) / ".local" / "share";
    }
    return home / "applications" / "cvdesk.desktop";
}

std::string DesktopEntryText(const fs::path &installFolder) {
    const std::string folder = installFolder.string();
    if (!installFolder.is_absolute() || HasControlCharacter(folder))
        return {};
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvane Pixtrade\n"
           "Exec=" +
           ExecProgram((installFolder / "cvdesk").string()) +
           " %F\n"
           "Icon=" +
           StringValue((installFolder / "cvdesk.png").string()) +
           "\n"
           "Categories=Graphics;Photography;\n"
           "MimeType=" +
           MediaTypes() + "\n" + kGeneratedMark + "\n";
}

DesktopEntryResult UpdateDesktopEntry(const fs::path &installFolder) {
    const fs::path path = DesktopEntryPath();
    const std::string text = DesktopEntryText(installFolder);
    if (path.empty() || text.empty())
        return DesktopEntryResult::kFailed;
    std::error_code ec;
    if (fs::exists(path, ec)) {
        const std::string present = FileText(path);
        if (present == text)
            return DesktopEntryResult::kCurrent;
        if (!HasGeneratedMark(present))
            return DesktopEntryResult::kUserEdited;
    }
    fs::create_directories(path.parent_path(), ec);
    return cvplat::ReplaceFileContents(path, text, ec) ? DesktopEntryResult::kWritten : DesktopEntryResult::kFailed;
}
