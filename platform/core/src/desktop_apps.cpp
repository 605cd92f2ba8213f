// The applications registered with the desktop, read from the freedesktop desktop entries.
#include "cvplatform/desktop_apps.h"

#include "cvplatform/process.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace cvplat {
namespace {

namespace fs = std::filesystem;

// Desktop files are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxDesktopFileSize = 256 * 1024;

// A variable that is unset, empty or holds a relative path gives an empty path, which callers
// treat as not set.
fs::path EnvFolder(const char *name) {
    const char *v = std::getenv(name);
    return (v && *v == '/') ? fs::path(v) : fs::path();
}

std::string Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// The escapes every string value of a desktop file may hold.
std::string UnescapeValue(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            // Unknown escapes keep their backslash because Exec values are decoded a second time
            // by SplitExec. For example, \" passes through unchanged here, and SplitExec then
            // reads it as a quote character.
            out += '\\';
            out += v[i];
        }
    }
    return out;
}

// The keys of the "[Desktop Entry]" group, unlocalised only; the first of a repeated key counts.
bool ReadEntryGroup(const fs::path &file, std::map<std::string, std::string> &keys) {
    // The size is checked before opening, so an oversized file is never read. False means the file
    // was unreadable, too large or had no entry group.
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kMaxDesktopFileSize)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    bool inEntry = false, seenEntry = false;
    while (std::getline(in, line)) {
        // getline removes only the line feed; without this, files with CRLF endings would fail the
        // exact group comparison below.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Any other group header switches reading off again, so keys of action groups do not
            // mix with those of the main entry.
            inEntry = line == "[Desktop Entry]";
            seenEntry = seenEntry || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = Trim(std::string_view(line).substr(0, eq));
        if (key.empty() || key.find('[') != std::string::npos)
            continue;
        // Trimming comes before unescaping so that a blank written as \s at either end of the
        // value survives. emplace leaves an existing key alone, which makes the first one count.
        keys.emplace(key, UnescapeValue(Trim(std::string_view(line).substr(eq + 1))));
    }
    return seenEntry;
}

// Only the exact lower-case word counts; a missing key, "True" or "1" is false.
bool IsTrue(const std::map<std::string, std::string> &keys, const char *key) {
    const auto it = keys.find(key);
    return it != keys.end() && it->second == "true";
}

// Splits an Exec value into arguments: blanks separate, double quotes group (a backslash before '"', '`',
// '$' or '\' inside them stands for that character), single quotes group literally, and a backslash
// outside quotes keeps the next character. Nothing for unbalanced quotes.
std::optional<std::vector<std::string>> SplitExec(std::string_view exec) {
    std::vector<std::string> args;
    std::string current;
    // Tells an empty quoted argument from a run of blanks: a "" b gives three arguments, the
    // middle one empty. Quoted and plain pieces that touch join into one argument, so ab"c d"e
    // becomes abc de.
    bool inToken = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inToken)
                args.push_back(std::move(current));
            current.clear();
            inToken = false;
            continue;
        }
        inToken = true;
        if (c == '"') {
            // Leaves i on the closing quote, which the outer loop then steps over. A backslash
            // before a character outside the escapable set stays in the text.
            for (++i;; ++i) {
                if (i >= exec.size())
                    return std::nullopt;
                if (exec[i] == '"')
                    break;
                if (exec[i] == '\\' && i + 1 < exec.size() &&
                    std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                    ++i;
                current += exec[i];
            }
        } else if (c == '\'') {
            const auto close = exec.find('\'', i + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            current += exec.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '\\') {
            if (i + 1 >= exec.size())
                return std::nullopt;
            current += exec[++i];
        } else {
            current += c;
        }
    }
    if (inToken)
        args.push_back(std::move(current));
    return args;
}

// Literal text in the stored form: percent signs doubled; a double quote cannot be held.
bool AppendLiteral(std::string &out, std::string_view text) {
    for (char c : text) {
        if (c == '"')
            return false;
        if (c == '%')
            out += '%';
        out += c;
    }
    return true;
}

// Takes text already in stored form. The first argument, the program, is always quoted because
// command is still empty at that point; later ones are quoted when empty, when they hold a blank,
// or when they contain %1, whose replacement may have blanks. The result looks like
// "/usr/bin/edit" -n "%1".
void AppendArgument(std::string &command, const std::string &arg) {
    if (!command.empty())
        command += ' ';
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos ||
                       arg.find("%1") != std::string::npos || command.empty();
    if (quote)
        command += '"' + arg + '"';
    else
        command += arg;
}

// Changes only the letters A to Z, whatever the locale, so the bytes of multi-byte UTF-8
// characters pass through intact.
std::string FoldAscii(std::string_view s) {
    std::string out(s);
    for (auto &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

using Signature = std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::uint64_t>>;

// Visits the folders in the order given, which lets ListDesktopApps treat the first file with an
// id as the one that counts. A folder that is missing or cannot be opened sets ec and is passed
// over without an error.
template <typename Visit> void WalkDesktopFiles(const std::vector<fs::path> &folders, Visit &&visit) {
    for (const auto &folder : folders) {
        std::error_code ec;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const auto &path = it->path();
            if (path.extension() != ".desktop" || !it->is_regular_file(ec))
                continue;
            // The id is the path below the folder with slashes turned into dashes:
            // kde/viewer.desktop becomes kde-viewer.desktop. Files in different folders with the
            // same relative path therefore share an id.
            std::string id = path.lexically_relative(folder).string();
            std::replace(id.begin(), id.end(), '/', '-');
            visit(folder, path, std::move(id));
        }
    }
}

// Guards the cache variables below, which belong together: the list is valid only for the folders
// and signature stored with it. g_cacheFilled tells a cached empty list from one not read yet.
std::mutex g_cacheMutex;
std::vector<fs::path> g_cachedFolders;
Signature g_cachedSignature;
std::vector<DesktopApp> g_cachedApps;
bool g_cacheFilled = false;

} // namespace

// The user's own folder comes first and the system folders follow in their listed order; this
// order decides which of two entries with the same id wins.
std::vector<fs::path> DesktopAppFolders() {
    std::vector<fs::path> folders;
    fs::path home = EnvFolder("XDG_DATA_HOME");
    if (home.empty() && !EnvFolder("HOME").empty())
        home = EnvFolder("HOME") / ".local" / "share";
    if (!home.empty())
        folders.push_back(home / "applications");
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    // An unset and an empty variable both fall back to the default pair.
    std::string_view list = (dirs && *dirs) ? dirs : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        // Empty and relative parts are skipped: /a::b:/c yields /a/applications and
        // /c/applications.
        if (!folder.empty() && folder.front() == '/')
            folders.push_back(fs::path(folder) / "applications");
    }
    return folders;
}

// Converts an Exec value into the template that ParseCommandTemplate reads. The value is split
// first and field codes are replaced inside each argument afterwards, so a name or path with
// blanks stays one argument. With the name "My 100% App", viewer %U --title %c becomes
// "/usr/bin/viewer" "%1" --title "My 100%% App", if viewer resolves to that path. Anything that
// cannot be expressed in the template gives nothing.
std::optional<std::string> ExecToCommand(std::string_view exec, const std::string &name, const std::string &icon,
                                         const fs::path &desktopFile) {
    const auto args = SplitExec(exec);
    if (!args || args->empty())
        return std::nullopt;
    const fs::path program = ResolveProgram((*args)[0]);
    // The program must be found and must not depend on a field code, because it is resolved now
    // and not when files are opened.
    if (program.empty() || (*args)[0].find('%') != std::string::npos)
        return std::nullopt;
    std::string command;
    std::string stored;
    if (!AppendLiteral(stored, program.string()))
        return std::nullopt;
    AppendArgument(command, stored);
    for (std::size_t a = 1; a < args->size(); ++a) {
        const std::string &arg = (*args)[a];
        // The icon code is handled only as an argument of its own, since it expands to two
        // arguments, or to none without an icon. Inside a longer argument it reaches the default
        // case below and the entry is refused.
        if (arg == "%i") {
            if (!icon.empty()) {
                stored.clear();
                if (!AppendLiteral(stored, icon))
                    return std::nullopt;
                AppendArgument(command, "--icon");
                AppendArgument(command, stored);
            }
            continue;
        }
        stored.clear();
        bool dropped = false;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%') {
                if (!AppendLiteral(stored, std::string_view(&arg[i], 1)))
                    return std::nullopt;
                continue;
            }
            // Steps to the code letter; a percent sign ending the argument has none, so the value
            // is malformed.
            if (++i == arg.size())
                return std::nullopt;
            switch (arg[i]) {
            case '%':
                stored += "%%";
                break;
            case 'f':
            case 'F':
            case 'u':
            case 'U':
                // The single-file and list codes, for paths and for URLs alike, all become the one
                // file placeholder.
                stored += "%1";
                break;
            case 'c':
                if (!AppendLiteral(stored, name))
                    return std::nullopt;
                break;
            case 'k':
                if (!AppendLiteral(stored, desktopFile.string()))
                    return std::nullopt;
                break;
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                // Remembers that a code vanished here. An argument left empty by it is omitted,
                // while one written as "" in the Exec value is kept. Text around the code stays:
                // --x=%d becomes --x=.
                dropped = true;
                break;
            default:
                return std::nullopt;
            }
        }
        // An argument that was nothing but a dropped code disappears.
        if (stored.empty() && dropped)
            continue;
        AppendArgument(command, stored);
    }
    return command;
}

// Gives an app only for an entry that can be started: an Application with an Exec line, not marked
// Hidden, not needing a terminal, and with its programs present. NoDisplay does not refuse the
// entry; it is passed on in app.hidden for the caller to judge.
std::optional<DesktopApp> ReadDesktopApp(const fs::path &file, std::string id) {
    std::map<std::string, std::string> keys;
    if (!ReadEntryGroup(file, keys))
        return std::nullopt;
    const auto type = keys.find("Type");
    const auto exec = keys.find("Exec");
    if (type == keys.end() || type->second != "Application" || exec == keys.end() || IsTrue(keys, "Hidden") ||
        IsTrue(keys, "Terminal"))
        return std::nullopt;
    if (const auto tryExec = keys.find("TryExec");
        tryExec != keys.end() && !IsExecutableFile(ResolveProgram(tryExec->second)))
        return std::nullopt;
    DesktopApp app;
    app.id = std::move(id);
    app.file = file;
    app.name = keys.count("Name") ? keys["Name"] : std::string();
    app.hidden = IsTrue(keys, "NoDisplay");
    const auto command = ExecToCommand(exec->second, app.name, keys.count("Icon") ? keys["Icon"] : std::string(), file);
    if (!command)
        return std::nullopt;
    app.command = *command;
    // Reads the program back out of the finished template, which undoes the quoting and the
    // doubled percent signs. Taking front() relies on ExecToCommand always putting a program
    // first.
    app.program = ParseCommandTemplate(app.command, {}).front();
    if (!IsExecutableFile(app.program))
        return std::nullopt;
    return app;
}

std::vector<DesktopApp> ListDesktopApps(const std::vector<fs::path> &folders) {
    std::set<std::string> seen;
    std::vector<DesktopApp> apps;
    WalkDesktopFiles(folders, [&](const fs::path &, const fs::path &file, std::string id) {
        // An entry of the user's own folder hides the system's, even when it cannot be used itself.
        if (!seen.insert(id).second)
            return;
        if (auto app = ReadDesktopApp(file, std::move(id)))
            apps.push_back(std::move(*app));
    });
    // Directory order is unspecified, so sorting gives a stable list. Ids are unique here, which
    // leaves no ties.
    std::sort(apps.begin(), apps.end(), [](const DesktopApp &a, const DesktopApp &b) { return a.id < b.id; });
    return apps;
}

// Walks the folders on each call but parses the files again only when the folders or the signature
// differ from the cached ones. The signature is taken before the files are read, so one that
// changes in between no longer matches at the next call and causes a fresh read.
std::vector<DesktopApp> ListDesktopApps() {
    const auto folders = DesktopAppFolders();
    Signature signature;
    WalkDesktopFiles(folders, [&](const fs::path &, const fs::path &file, const std::string &) {
        struct stat st {};
        // A file that vanished since the walk found it is left out. The modification time is
        // combined into nanoseconds; size and inode also reveal a replacement that kept the old
        // time.
        if (::stat(file.c_str(), &st) == 0)
            signature.emplace_back(file.string(), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                                   static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino));
    });
    std::lock_guard lock(g_cacheMutex);
    if (!g_cacheFilled || g_cachedFolders != folders || g_cachedSignature != signature) {
        g_cachedApps = ListDesktopApps(folders);
        g_cachedFolders = folders;
        g_cachedSignature = std::move(signature);
        g_cacheFilled = true;
    }
    // The copy is made while the lock is held, so the caller's list is unaffected by later
    // refreshes.
    return g_cachedApps;
}

std::optional<DesktopApp> FindDesktopApp(const std::vector<DesktopApp> &apps, std::string_view name) {
    const std::string folded = FoldAscii(name);
    // All ids are tried before any program name, so an exact id wins over an earlier entry whose
    // program happens to match.
    for (const auto &app : apps)
        if (FoldAscii(app.id) == folded)
            return app;
    // Lets Windows-style names find a program: "Gimp.EXE" folds to gimp.exe and matches an app
    // whose program file is gimp. The length test excludes a bare ".exe", whose stem would be
    // empty. When several entries start the same program, the first in the list is taken.
    if (folded.size() > 4 && folded.ends_with(".exe")) {
        const std::string stem = folded.substr(0, folded.size() - 4);
        for (const auto &app : apps)
            if (FoldAscii(app.program.filename().string()) == stem)
                return app;
    }
    return std::nullopt;
}

std::vector<std::string> DesktopAppArguments(const DesktopApp &app, const std::vector<std::string> &files) {
    return ParseCommandTemplate(app.command, files);
}

} // namespace cvplat
