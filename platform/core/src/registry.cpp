// The registry stand-in: keys and typed values kept in key files, read and changed under a lock file.
#include "cvplatform/registry.h"
#include "cvplatform/fd_io.h"

#include "cvplatform/desktop_apps.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/utf.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Serves the Reg* calls and the profile helpers from text key files, with a user layer and, for
// some hives, a machine layer beneath it. An open handle holds just a hive, a joined path and
// access rights, so reads look at the layers anew through a cache checked against each file's stat
// data. The user's layer is asked first, then the machine's, then entries made up from the
// desktop's applications. Changes go through ChangeHive, which locks, loads, edits and replaces
// the user's file. The profile helpers sit on top of the Reg* calls, and g_mutex guards the tables
// that threads share.
struct CvRegKey_ {
    int hive;
    std::u16string path; // without leading or trailing backslash; empty for the hive's root
    // Taken unchanged from samDesired when the key is opened. Later calls test these bits on the
    // handle itself, not those of the handle it was opened from.
    REGSAM access;
};

namespace cvplat {
namespace {

namespace fs = std::filesystem;

// The numbers serve twice: as offsets of the predefined handles from 0x80000000 in Resolve and as
// indexes into kHiveFile, so both must change together.
enum Hive { kClassesRoot = 0, kCurrentUser = 1, kLocalMachine = 2, kHiveCount = 3 };
const char *const kHiveFile[kHiveCount] = {"HKCR.reg", "HKCU.reg", "HKLM.reg"};

// Lowercases one unit without locale tables, so keys compare the same in every program. One unit
// always gives one unit; SubKeyNames relies on this to cut names out of the unfolded path by
// folded offsets.
char16_t FoldChar(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c + 32;
    // Latin-1, Greek and basic Cyrillic capitals lie 32 below their small letters, e.g. U+00C9
    // becomes U+00E9. U+00D7 is the multiplication sign and U+03A2 is unassigned, so both are left
    // out.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    // This Cyrillic block lies 80 below its small letters: U+0401 becomes U+0451.
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    // Letters outside these ranges stay as they are, so names that differ in the case of such
    // letters are different names.
    return c;
}

std::u16string Fold(std::u16string_view s) {
    std::u16string out(s);
    for (auto &c : out)
        c = FoldChar(c);
    return out;
}

// One named value with its raw bytes as the caller gave them. Strings are held as little-endian
// UTF-16, including whatever NUL was passed; an empty name marks the key's default value.
struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The spelling kept here is for display and for the file; lookups use the folded path that is the
// map's key. Values keep their insertion order, which is also the order of enumeration within a
// layer.
struct Key {
    std::u16string path; // as first written
    std::vector<Value> values;

    // Reuses the const search; casting const away is sound because this overload runs on a
    // non-const Key. The pointer leads into the vector and is invalid once values are added or
    // removed.
    Value *Find(std::u16string_view name) { return const_cast<Value *>(static_cast<const Key *>(this)->Find(name)); }
    const Value *Find(std::u16string_view name) const {
        const auto folded = Fold(name);
        for (const auto &v : values)
            if (Fold(v.name) == folded)
                return &v;
        return nullptr;
    }
};

// One key file: keys by folded path.
using HiveData = std::map<std::u16string, Key>;

// Joins a sub-key to a key path; separators at either end and doubled ones are dropped.
std::u16string JoinPath(const std::u16string &base, const char16_t *sub) {
    // The base is copied as it stands, so it must already be in joined form. Base "Software" with
    // sub "\Corvane\\App\" gives "Software\Corvane\App".
    std::u16string out = base;
    std::u16string part;
    // Adds the collected component, with a separator only when something precedes it. Empty
    // components add nothing, which is how leading, trailing and doubled separators vanish.
    auto flush = [&] {
        if (!part.empty()) {
            if (!out.empty())
                out += u'\\';
            out += part;
            part.clear();
        }
    };
    // A null sub-key leaves the base unchanged, so opening with no sub-key yields another handle
    // on the same key.
    for (const char16_t *p = sub; p && *p; ++p) {
        if (*p == u'\\')
            flush();
        else
            part += *p;
    }
    // The last component has no separator after it and must be flushed here.
    flush();
    return out;
}

// --- Key file text -------------------------------------------------------------------------------------
// Lines: "[key path]", then "\"name\"=sz:\"text\"", "\"name\"=dword:0000002a" or "\"name\"=hex(T):0a0b".
// Names and texts escape '%', '"' and control characters as %XX, so every line stays one line.

std::string Escape(std::string_view s) {
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F || c == '%' || c == '"') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reverses Escape and also takes escapes of characters that needed none. On a truncated or non-hex
// escape it returns false with part of the text already in out, so callers must drop out then.
bool Unescape(std::string_view s, std::string &out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must lie inside the text: for "%2" at i = 0 and size 2 the test holds and
        // the text is refused.
        if (i + 2 >= s.size())
            return false;
        const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Two digits make one byte, so an odd count is refused. Empty input succeeds with no bytes, which
// is how a value without data is read back.
bool ParseHexBytes(std::string_view s, std::vector<BYTE> &out) {
    if (s.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
}

// The text of a string value when it converts to UTF-8 and back unchanged and ends in exactly one NUL.
bool AsPlainText(const Value &v, std::string &text) {
    // The smallest string is a lone NUL, two bytes. Data of odd length cannot be whole UTF-16
    // units and is left to the hex form.
    if ((v.type != REG_SZ && v.type != REG_EXPAND_SZ) || v.data.size() < 2 || v.data.size() % 2 != 0)
        return false;
    std::u16string units(v.data.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(v.data[2 * i] | (v.data[2 * i + 1] << 8));
    if (units.back() != u'\0')
        return false;
    units.pop_back();
    // An inner NUL would be lost in the text form, since reading back adds just the closing one.
    // Such data goes out as hex.
    if (units.find(u'\0') != std::u16string::npos)
        return false;
    text = Utf16ToUtf8(units);
    // Unpaired surrogates may not survive the trip through UTF-8. Comparing the result with the
    // source sends those values to the hex form, so no bytes change on saving.
    return Utf8ToUtf16(text) == units;
}

// The inverse of AsPlainText: low byte first, then a two-byte NUL that the text in the file does
// not show. "A" becomes 41 00 00 00.
std::vector<BYTE> TextBytes(std::u16string_view text) {
    std::vector<BYTE> data;
    data.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        data.push_back(static_cast<BYTE>(c & 0xFF));
        data.push_back(static_cast<BYTE>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// Writes keys in the order of their folded paths and picks for each value the most readable form
// that loses nothing. Only parsed keys and values come out, so lines starting with ';' that were
// added by hand disappear at the next change.
std::string Serialize(const HiveData &hive) {
    static const char *hex = "0123456789abcdef";
    std::string out = "; Corvane registry keys (UTF-8). Changed by the programs; edit only while none runs.\n";
    for (const auto &[folded, key] : hive) {
        out += "\n[" + Escape(Utf16ToUtf8(key.path)) + "]\n";
        for (const auto &v : key.values) {
            out += '"' + Escape(Utf16ToUtf8(v.name)) + "\"=";
            std::string text;
            if (AsPlainText(v, text)) {
                out += (v.type == REG_SZ ? "sz:\"" : "expand_sz:\"") + Escape(text) + "\"\n";
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                char buf[16];
                // The bytes are stored low first but printed as a number: 2a 00 00 00 is written
                // as 0000002a. The top byte is widened before the shift so that it cannot run into
                // the sign bit of an int.
                const DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (DWORD(v.data[3]) << 24);
                std::snprintf(buf, sizeof buf, "%08x", d);
                out += std::string("dword:") + buf + "\n";
            } else {
                // The type number stands in the brackets, so types this code has no form for keep
                // their type and bytes.
                out += "hex(" + std::to_string(v.type) + "):";
                for (BYTE b : v.data) {
                    out += hex[b >> 4];
                    out += hex[b & 15];
                }
                out += '\n';
            }
        }
    }
    return out;
}

// Reads "\"escaped\"" at the start of `s`; returns the rest after the closing quote.
bool TakeQuoted(std::string_view &s, std::string &out) {
    if (s.empty() || s.front() != '"')
        return false;
    const auto end = s.find('"', 1);
    if (end == std::string_view::npos || !Unescape(s.substr(1, end - 1), out))
        return false;
    s.remove_prefix(end + 1);
    return true;
}

// Returns false for anything that does not fit one of the forms exactly, including text after the
// closing quote. The name may then already be set in v, so v must be dropped.
bool ParseValueLine(std::string_view line, Value &v) {
    std::string name;
    if (!TakeQuoted(line, name) || line.empty() || line.front() != '=')
        return false;
    line.remove_prefix(1);
    v.name = Utf8ToUtf16(name);
    std::string text;
    if (line.starts_with("sz:") || line.starts_with("expand_sz:")) {
        v.type = line.starts_with("sz:") ? REG_SZ : REG_EXPAND_SZ;
        line.remove_prefix(line.find(':') + 1);
        // The rest must be empty after the closing quote, otherwise the line is damaged.
        if (!TakeQuoted(line, text) || !line.empty())
            return false;
        v.data = TextBytes(Utf8ToUtf16(text));
        return true;
    }
    if (line.starts_with("dword:")) {
        std::vector<BYTE> be;
        // 14 is the six characters of "dword:" plus exactly eight digits.
        if (line.size() != 14 || !ParseHexBytes(line.substr(6), be))
            return false;
        v.type = REG_DWORD;
        // The digits are read high byte first and the value is held low byte first, hence the
        // reversal: 0000002a gives 00 00 00 2a and is stored as 2a 00 00 00.
        v.data.assign(be.rbegin(), be.rend());
        return true;
    }
    if (line.starts_with("hex(")) {
        const auto close = line.find("):");
        if (close == std::string_view::npos)
            return false;
        const std::string type(line.substr(4, close - 4));
        // Ten digits are the length of the largest DWORD. Asking for digits alone keeps out the
        // blanks and signs that stoul would accept.
        if (type.empty() || type.size() > 10 || !std::all_of(type.begin(), type.end(), ::isdigit))
            return false;
        v.type = static_cast<DWORD>(std::stoul(type));
        return ParseHexBytes(line.substr(close + 2), v.data);
    }
    return false;
}

// Lines that cannot be read are passed over, so that one damaged line costs one value, not the file.
HiveData Parse(const std::string &text) {
    HiveData hive;
    // Points into the map, whose nodes do not move when further keys are inserted, so it stays
    // valid for the whole loop.
    Key *current = nullptr;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Takes files saved with CR LF line ends; a CR left in place would spoil the tests of the
        // last character.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[' && line.back() == ']') {
            std::string path;
            // Reset before the heading is decoded, so that values under a damaged heading are
            // skipped and not given to the key before it.
            current = nullptr;
            if (!Unescape(std::string_view(line).substr(1, line.size() - 2), path))
                continue;
            // Brings a path typed by hand into joined form, so that it matches the paths the Reg*
            // calls look up.
            const auto wpath = JoinPath(u"", Utf8ToUtf16(path).c_str());
            auto &key = hive[Fold(wpath)];
            // A second heading for the same key, perhaps in other case, adds to the first, and the
            // first spelling stays.
            if (key.path.empty())
                key.path = wpath;
            current = &key;
            continue;
        }
        Value v;
        if (current && ParseValueLine(line, v)) {
            // For a name that occurs twice the later line wins but keeps the place of the first.
            if (auto *old = current->Find(v.name))
                *old = std::move(v);
            else
                current->values.push_back(std::move(v));
        }
    }
    return hive;
}

// --- Files, cache and locking --------------------------------------------------------------------------

struct CachedFile {
    dev_t dev = 0;
    ino_t ino = 0;
    // No file has this size, so an entry that was never filled cannot match a stat result.
    off_t size = -1;
    timespec mtime{};
    // Shared and const: a reader keeps its snapshot while another thread puts a newer one in the
    // cache. Whoever wants to change it must copy it, as ChangeHive does.
    std::shared_ptr<const HiveData> data;
};

std::mutex g_mutex; // guards the locations, the cache and the open-key set
RegistryLocations g_locations;
bool g_locationsSet = false;
std::map<fs::path, CachedFile> g_cache;
// The list of live handles. A handle is looked up here before it is dereferenced, so a stale or
// made-up one gives an error and not a bad read.
std::set<CvRegKey_ *> g_openKeys;

RegistryLocations CurrentLocations() {
    std::lock_guard lock(g_mutex);
    // Until locations are set, the defaults are worked out on each call and follow the
    // environment. This happens with g_mutex held, so DefaultRegistryLocations must not take that
    // mutex.
    return g_locationsSet ? g_locations : DefaultRegistryLocations();
}

// The file's keys; an absent or unreadable file has none. Files are replaced by rename, so a changed file
// always has a new inode or time stamp.
std::shared_ptr<const HiveData> LoadHive(const fs::path &file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::make_shared<HiveData>();
    {
        // Held for the lookup alone, so parsing one file does not block other threads. Two threads
        // may then parse the same file at once; the later result simply replaces the earlier.
        std::lock_guard lock(g_mutex);
        auto it = g_cache.find(file);
        if (it != g_cache.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
            it->second.size == st.st_size && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
            it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
            return it->second.data;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // The stat data were taken before reading. If the file is replaced in between, new content is
    // stored under the old stamp, the next call sees a mismatch and the file is read again.
    auto data = std::make_shared<const HiveData>(Parse(ss.str()));
    std::lock_guard lock(g_mutex);
    g_cache[file] = CachedFile{st.st_dev, st.st_ino, st.st_size, st.st_mtim, data};
    return data;
}

// Layers of a hive, the user's own first.
std::vector<fs::path> Layers(int hive, const RegistryLocations &loc) {
    std::vector<fs::path> layers{loc.userFolder / kHiveFile[hive]};
    if (hive != kCurrentUser && !loc.machineFolder.empty())
        layers.push_back(loc.machineFolder / kHiveFile[hive]);
    return layers;
}

// --- The desktop's applications under HKEY_CLASSES_ROOT\Applications ---------------------------------------

const char16_t *const kVerbPath[3] = {u"shell", u"open", u"command"};

// An empty path gives no parts rather than one empty part; InApplications relies on this for the
// hive's root.
std::vector<std::u16string> SplitPath(const std::u16string &path) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= path.size() && !path.empty()) {
        const auto sep = path.find(u'\\', start);
        parts.push_back(path.substr(start, sep == std::u16string::npos ? std::u16string::npos : sep - start));
        if (sep == std::u16string::npos)
            break;
        start = sep + 1;
    }
    return parts;
}

// The components below HKEY_CLASSES_ROOT\Applications when `path` lies there.
bool InApplications(int hive, const std::u16string &path, std::vector<std::u16string> &rest) {
    if (hive != kClassesRoot)
        return false;
    rest = SplitPath(path);
    if (rest.empty() || Fold(rest.front()) != u"applications")
        return false;
    rest.erase(rest.begin());
    return true;
}

// The application a path below Applications names, when the rest of the path follows shell\open\command.
std::optional<DesktopApp> AppOfPath(const std::vector<std::u16string> &rest) {
    // An application's name and three fixed components are the deepest path. The limit also keeps
    // the index into kVerbPath below 3.
    if (rest.empty() || rest.size() > 4)
        return std::nullopt;
    // Part i is compared with entry i - 1, because part 0 is the application: in app\Shell\open,
    // "Shell" meets entry 0 and "open" entry 1.
    for (std::size_t i = 1; i < rest.size(); ++i)
        if (Fold(rest[i]) != kVerbPath[i - 1])
            return std::nullopt;
    return FindDesktopApp(ListDesktopApps(), Utf16ToUtf8(rest.front()));
}

bool AppKeyExists(int hive, const std::u16string &path) {
    std::vector<std::u16string> rest;
    return InApplications(hive, path, rest) && (rest.empty() || AppOfPath(rest));
}

std::vector<std::u16string> AppSubKeys(int hive, const std::u16string &path) {
    std::vector<std::u16string> rest, names;
    if (!InApplications(hive, path, rest))
        return names;
    if (rest.empty()) {
        // Applications marked hidden are left out of the listing.
        for (const auto &app : ListDesktopApps())
            if (!app.hidden)
                names.push_back(Utf8ToUtf16(app.id));
    } else if (rest.size() < 4 && AppOfPath(rest)) {
        // Each level has one child: one part gives "shell", two give "open", three give "command".
        // At four parts there is nothing below.
        names.push_back(kVerbPath[rest.size() - 1]);
    }
    return names;
}

// The default value of Applications\<app>\shell\open\command.
std::optional<Value> AppCommandValue(int hive, const std::u16string &path) {
    std::vector<std::u16string> rest;
    // Four parts mean the command key itself; the levels above have no made-up value.
    if (!InApplications(hive, path, rest) || rest.size() != 4)
        return std::nullopt;
    const auto app = AppOfPath(rest);
    if (!app)
        return std::nullopt;
    return Value{u"", REG_SZ, TextBytes(Utf8ToUtf16(app->command))};
}

bool KeyExists(int hive, const std::u16string &path) {
    // A hive's root exists even before its file does, so it can be opened on a fresh system.
    if (path.empty() || AppKeyExists(hive, path))
        return true;
    const auto folded = Fold(path);
    for (const auto &layer : Layers(hive, CurrentLocations())) {
        const auto data = LoadHive(layer);
        // A key exists when it or any key below it was written.
        auto it = data->lower_bound(folded);
        if (it != data->end() && (it->first == folded || it->first.starts_with(folded + u"\\")))
            return true;
    }
    return false;
}

// Holds the exclusive lock on the registry's lock file for one change.
class ChangeLock {
public:
    explicit ChangeLock(const fs::path &folder) {
        // The folder is the user's own: other users have no business reading histories or settings.
        std::error_code ec;
        // Missing parents get default permissions, but the last folder is left to mkdir, which
        // creates it as private. A failure, such as the folder already being there, is ignored
        // because the open below shows whether it can be used.
        fs::create_directories(folder.parent_path(), ec);
        ::mkdir(folder.c_str(), 0700);
        // O_NOFOLLOW makes the open fail if the name is a symbolic link, and O_CLOEXEC keeps
        // started programs from inheriting the descriptor and with it the lock. One lock file
        // serves all hives.
        fd_.Reset(::open((folder / ".registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd_.IsOpen()) {
            // A signal can interrupt the wait before the lock is granted, so EINTR tries again.
            while (::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    bool Held() const { return fd_.IsOpen(); }

private:
    // The lock lasts as long as this descriptor stays open, so the object must outlive the whole
    // change.
    UniqueFd fd_;
};

// Runs change on a private copy of the user's layer and writes the file if change returns
// ERROR_SUCCESS. change must not call ChangeHive again: the second open of the lock file would
// wait for the first without end.
template <typename Change> LSTATUS ChangeHive(int hive, Change &&change) {
    const auto loc = CurrentLocations();
    ChangeLock lock(loc.userFolder);
    if (!lock.Held())
        return static_cast<LSTATUS>(ErrnoToWin32(errno));
    const auto file = loc.userFolder / kHiveFile[hive];
    // Loaded after taking the lock. Read earlier, the copy could miss another program's change,
    // and writing it back would undo that change.
    HiveData data = *LoadHive(file);
    const LSTATUS result = change(data);
    // An error from change leaves the file as it was.
    if (result != ERROR_SUCCESS)
        return result;
    std::error_code ec;
    if (!ReplaceFileContents(file, Serialize(data), ec))
        return static_cast<LSTATUS>(ErrnoToWin32(ec.value()));
    return ERROR_SUCCESS;
}

// --- Handles -------------------------------------------------------------------------------------------

// The hive and path a handle stands for; false for a handle that is neither predefined nor open.
bool Resolve(HKEY key, int &hive, std::u16string &path, REGSAM &access) {
    const auto raw = reinterpret_cast<std::uintptr_t>(key);
    // Predefined handles are plain numbers, not pointers, and must be sorted out before anything
    // is dereferenced. 0x80000001 gives hive 1, kCurrentUser, with an empty path and full access.
    if (raw >= 0x80000000u && raw <= 0x80000002u) {
        hive = static_cast<int>(raw - 0x80000000u);
        path.clear();
        access = KEY_ALL_ACCESS;
        return true;
    }
    std::lock_guard lock(g_mutex);
    if (!g_openKeys.count(key))
        return false;
    hive = key->hive;
    path = key->path;
    access = key->access;
    return true;
}

// The caller owns the handle until RegCloseKey, which takes it out of the set and frees it.
HKEY NewHandle(int hive, std::u16string path, REGSAM access) {
    auto *key = new CvRegKey_{hive, std::move(path), access};
    std::lock_guard lock(g_mutex);
    g_openKeys.insert(key);
    return key;
}

LSTATUS CopyValueOut(const Value &v, DWORD *lpType, BYTE *lpData, DWORD *lpcbData) {
    if (lpType)
        *lpType = v.type;
    const auto size = static_cast<DWORD>(v.data.size());
    // Without a size pointer the type alone is reported.
    if (!lpcbData)
        return ERROR_SUCCESS;
    // With a null lpData this test is passed over and the call reports just the size, so callers
    // can ask first and allocate afterwards.
    if (lpData && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (lpData && size)
        std::memcpy(lpData, v.data.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

// Copies a name into a caller buffer of *lpcch characters (with the NUL); *lpcch receives its length.
LSTATUS CopyNameOut(const std::u16string &name, LPWSTR buffer, DWORD *lpcch) {
    if (!buffer || !lpcch)
        return ERROR_INVALID_PARAMETER;
    // Room for the NUL is needed too: a name of 3 characters wants at least 4. On failure *lpcch
    // is left unchanged and does not tell the needed size.
    if (*lpcch <= name.size())
        return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = u'\0';
    *lpcch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// The names of the key's direct sub-keys over every layer, ordered by their folded names.
std::vector<std::u16string> SubKeyNames(int hive, const std::u16string &path) {
    std::map<std::u16string, std::u16string> names; // folded -> as written
    const auto folded = Fold(path);
    // The trailing separator keeps siblings out: "soft\" does not match "software". For the root
    // the prefix is empty and the whole map is walked.
    const auto prefix = folded.empty() ? folded : folded + u"\\";
    for (const auto &layer : Layers(hive, CurrentLocations())) {
        const auto data = LoadHive(layer);
        for (auto it = data->lower_bound(prefix); it != data->end() && it->first.starts_with(prefix); ++it) {
            // Met when listing the root, where the root's own entry has the same length as the
            // empty prefix.
            if (it->first.size() == prefix.size())
                continue;
            const auto end = it->first.find(u'\\', prefix.size());
            // Takes one component, however deep the key lies. Below "software" the key
            // "software\corvane\app" has a prefix of 9 and its next separator at 16, so the child
            // is "corvane".
            const auto childFolded =
                it->first.substr(prefix.size(), end == std::u16string::npos ? end : end - prefix.size());
            // Cuts the same range from the unfolded path, which works because folding keeps the
            // length. emplace ignores a name already present, so many deeper keys give one child
            // and the user's spelling beats the machine's.
            names.emplace(childFolded, it->second.path.substr(prefix.size(), childFolded.size()));
        }
    }
    for (const auto &name : AppSubKeys(hive, path))
        names.emplace(Fold(name), name);
    std::vector<std::u16string> out;
    out.reserve(names.size());
    for (auto &[folded, name] : names)
        out.push_back(std::move(name));
    return out;
}

// The key's values: the user's layer first, then the values of lower layers not shadowed by it.
std::vector<Value> ValuesOf(int hive, const std::u16string &path) {
    std::vector<Value> values;
    std::set<std::u16string> seen;
    const auto folded = Fold(path);
    for (const auto &layer : Layers(hive, CurrentLocations())) {
        const auto data = LoadHive(layer);
        auto it = data->find(folded);
        if (it == data->end())
            continue;
        // A name counts as seen regardless of case, so the user's value hides a machine value of
        // the same name.
        for (const auto &v : it->second.values)
            if (seen.insert(Fold(v.name)).second)
                values.push_back(v);
    }
    // The made-up command is the last resort: it appears only when no layer has a default value,
    // the same precedence as in RegQueryValueExW.
    if (!seen.count(u""))
        if (auto command = AppCommandValue(hive, path))
            values.push_back(std::move(*command));
    return values;
}

std::u16string NameOf(LPCWSTR name) {
    return name ? std::u16string(name) : std::u16string();
}

// A variable that is set but empty counts as unset.
fs::path EnvPath(const char *name) {
    const char *v = std::getenv(name);
    return (v && *v) ? fs::path(v) : fs::path();
}

// Apart from g_mutex; ProfileRoot lets go of it before any registry call is made, so the two are
// not held together.
std::mutex g_profileMutex;
std::u16string g_profileRoot;

std::u16string ProfileRoot() {
    std::lock_guard lock(g_profileMutex);
    // The program's name is the fallback until SetProfileKey is called; a later call there still
    // replaces it.
    if (g_profileRoot.empty())
        g_profileRoot = u"Software\\Corvane\\" + Utf8ToUtf16(program_invocation_short_name);
    return g_profileRoot;
}

// The result goes through JoinPath in the Reg* calls, so an empty section means the application's
// own key and backslashes in a section make nested keys.
std::u16string SectionPath(std::u16string_view section) {
    return ProfileRoot() + u"\\" + std::u16string(section);
}

bool ProfileWrite(std::u16string_view section, std::u16string_view entry, DWORD type, const BYTE *data, DWORD size) {
    HKEY key = nullptr;
    const auto path = SectionPath(section);
    // Creates the section's key if it is missing, so callers need no setup before the first write.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const std::u16string name(entry);
    const LSTATUS rc = RegSetValueExW(key, name.c_str(), 0, type, data, size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool ProfileRead(std::u16string_view section, std::u16string_view entry, DWORD &type, std::vector<BYTE> &data) {
    HKEY key = nullptr;
    const auto path = SectionPath(section);
    data.clear();
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const std::u16string name(entry);
    DWORD size = 0;
    // The first query, without a buffer, learns the size; the second fetches the bytes.
    LSTATUS rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        data.resize(size);
        rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
        // The value may have become shorter between the two queries, so the length is set from the
        // second one.
        data.resize(size);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

} // namespace

RegistryLocations DefaultRegistryLocations() {
    RegistryLocations loc;
    fs::path config = EnvPath("XDG_CONFIG_HOME");
    if (config.empty())
        config = EnvPath("HOME") / ".config";
    loc.userFolder = config / "Corvane";
    std::error_code ec;
    // Goes up two levels from the running program: /opt/corvane/bin/tool gives /opt/corvane, and
    // so /opt/corvane/etc/Corvane. A program in /usr/bin gives /usr, whose settings are in /etc by
    // convention.
    const fs::path prefix = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
    // If the link cannot be read, the machine folder stays empty and Layers uses the user's layer
    // alone.
    if (!ec && !prefix.empty())
        loc.machineFolder = prefix == "/usr" ? fs::path("/etc/Corvane") : prefix / "etc" / "Corvane";
    return loc;
}

void SetRegistryLocations(const RegistryLocations &locations) {
    std::lock_guard lock(g_mutex);
    // An empty user folder switches back to the defaults, whatever the machine folder says.
    g_locationsSet = !locations.userFolder.empty();
    g_locations = locations;
    g_cache.clear();
}

void SetProfileKey(std::u16string_view company, std::u16string_view application) {
    std::lock_guard lock(g_profileMutex);
    // Affects later profile calls only; values already written stay under the earlier key.
    g_profileRoot = u"Software\\" + std::u16string(company) + u"\\" + std::u16string(application);
}

std::u16string GetProfileString(std::u16string_view section, std::u16string_view entry,
                                std::u16string_view defaultValue) {
    DWORD type = 0;
    std::vector<BYTE> data;
    // A value of another type counts as missing and gives the default. REG_EXPAND_SZ text is
    // returned without expanding it.
    if (!ProfileRead(section, entry, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::u16string(defaultValue);
    std::u16string text(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // Stored strings normally carry their closing NUL, which must not become part of the result.
    // Text after the first NUL is dropped.
    if (const auto nul = text.find(u'\0'); nul != std::u16string::npos)
        text.resize(nul);
    return text;
}

UINT GetProfileInt(std::u16string_view section, std::u16string_view entry, int defaultValue) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ProfileRead(section, entry, type, data) || type != REG_DWORD || data.size() != 4)
        return static_cast<UINT>(defaultValue);
    // Puts the bytes together low first: 2c 01 00 00 gives 44 + 256 = 300. A negative number
    // written by WriteProfileInt comes back as its unsigned pattern, -1 as 0xFFFFFFFF.
    return data[0] | (data[1] << 8) | (data[2] << 16) | (UINT(data[3]) << 24);
}

bool GetProfileBinary(std::u16string_view section, std::u16string_view entry, std::vector<BYTE> &data) {
    DWORD type = 0;
    if (!ProfileRead(section, entry, type, data) || type != REG_BINARY) {
        // ProfileRead may have filled data with a value of another type, so it is emptied before
        // failing.
        data.clear();
        return false;
    }
    return true;
}

bool WriteProfileString(std::u16string_view section, std::u16string_view entry, const char16_t *value) {
    // A null value means delete, while an empty string is stored as a value of its own.
    if (!value) {
        HKEY key = nullptr;
        const auto path = SectionPath(section);
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS)
            return true; // nothing to delete
        const std::u16string name(entry);
        const LSTATUS rc = RegDeleteValueW(key, name.c_str());
        RegCloseKey(key);
        // An entry that was not there is already in the wanted state, so this counts as success.
        return rc == ERROR_SUCCESS || rc == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    }
    const auto data = TextBytes(value);
    return ProfileWrite(section, entry, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
}

bool WriteProfileInt(std::u16string_view section, std::u16string_view entry, int value) {
    const auto v = static_cast<DWORD>(value);
    // Spelled out byte by byte, so the stored order is low byte first on any machine and matches
    // GetProfileInt.
    const BYTE data[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    return ProfileWrite(section, entry, REG_DWORD, data, 4);
}

bool WriteProfileBinary(std::u16string_view section, std::u16string_view entry, const BYTE *data, UINT size) {
    // Null with size 0 is allowed and stores an empty value.
    if (!data && size)
        return false;
    return ProfileWrite(section, entry, REG_BINARY, data, size);
}

} // namespace cvplat

using namespace cvplat;

extern "C" LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, HKEY *phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    int hive = 0;
    std::u16string base;
    REGSAM access = 0;
    if (!Resolve(hKey, hive, base, access))
        return ERROR_INVALID_HANDLE;
    // The handle keeps the path as the caller spelled it; folding happens at each lookup.
    auto path = JoinPath(base, lpSubKey);
    if (!KeyExists(hive, path))
        return ERROR_FILE_NOT_FOUND;
    *phkResult = NewHandle(hive, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

extern "C" LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired, const void *,
                                   HKEY *phkResult, DWORD *lpdwDisposition) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    int hive = 0;
    std::u16string base;
    REGSAM access = 0;
    if (!Resolve(hKey, hive, base, access))
        return ERROR_INVALID_HANDLE;
    auto path = JoinPath(base, lpSubKey);
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    if (!KeyExists(hive, path)) {
        // The right to create is asked of the parent handle, and only when the key is missing.
        // Opening an existing key through this call needs no such right.
        if (!(access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        const LSTATUS rc = ChangeHive(hive, [&](HiveData &data) {
            // Finds or adds the key. If another program added it since KeyExists looked, its
            // values and spelling are kept.
            auto &key = data[Fold(path)];
            if (key.path.empty())
                key.path = path;
            return static_cast<LSTATUS>(ERROR_SUCCESS);
        });
        if (rc != ERROR_SUCCESS)
            return rc;
        disposition = REG_CREATED_NEW_KEY;
    }
    if (lpdwDisposition)
        *lpdwDisposition = disposition;
    *phkResult = NewHandle(hive, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

extern "C" LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD *, DWORD *lpType, BYTE *lpData,
                                    DWORD *lpcbData) {
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    int hive = 0;
    std::u16string path;
    REGSAM access = 0;
    if (!Resolve(hKey, hive, path, access))
        return ERROR_INVALID_HANDLE;
    if (!(access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    const auto folded = Fold(path);
    for (const auto &layer : Layers(hive, CurrentLocations())) {
        const auto data = LoadHive(layer);
        auto it = data->find(folded);
        if (it == data->end())
            continue;
        // The first layer that has the name answers, even if the buffer proves too small; lower
        // layers are not tried after that.
        if (const Value *v = it->second.Find(NameOf(lpValueName)))
            return CopyValueOut(*v, lpType, lpData, lpcbData);
    }
    // Only the default value can be made up, and only after no layer had one, so a written command
    // overrides the desktop's.
    if (NameOf(lpValueName).empty())
        if (const auto command = AppCommandValue(hive, path))
            return CopyValueOut(*command, lpType, lpData, lpcbData);
    return ERROR_FILE_NOT_FOUND;
}

extern "C" LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE *lpData,
                                  DWORD cbData) {
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    // Refused here so that every REG_DWORD stored by this call has the four bytes its readers and
    // the dword form in the file expect.
    if (dwType == REG_DWORD && cbData != 4)
        return ERROR_INVALID_PARAMETER;
    int hive = 0;
    std::u16string path;
    REGSAM access = 0;
    if (!Resolve(hKey, hive, path, access))
        return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    Value value{NameOf(lpValueName), dwType, std::vector<BYTE>(lpData, lpData + cbData)};
    return ChangeHive(hive, [&](HiveData &data) {
        // The key may so far exist only in the machine layer or among the desktop's applications.
        // Writing creates it in the user's file, where the value then hides the lower one.
        auto &key = data[Fold(path)];
        if (key.path.empty())
            key.path = path;
        // An existing value keeps its place and its first spelling; just the type and bytes
        // change.
        if (auto *old = key.Find(value.name)) {
            old->type = value.type;
            old->data = std::move(value.data);
        } else {
            key.values.push_back(std::move(value));
        }
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    });
}

extern "C" LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    int hive = 0;
    std::u16string path;
    REGSAM access = 0;
    if (!Resolve(hKey, hive, path, access))
        return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    const auto name = NameOf(lpValueName);
    // Works on the user's layer alone. Once the user's value is gone, a machine value of the same
    // name or the made-up command shows through again.
    const LSTATUS rc = ChangeHive(hive, [&](HiveData &data) {
        auto it = data.find(Fold(path));
        // An error returned from here stops ChangeHive before it writes, so a delete that finds
        // nothing leaves the file untouched.
        if (it == data.end())
            return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
        auto &values = it->second.values;
        const auto folded = Fold(name);
        const auto pos =
            std::find_if(values.begin(), values.end(), [&](const Value &v) { return Fold(v.name) == folded; });
        if (pos == values.end())
            return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
        values.erase(pos);
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    });
    if (rc != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND))
        return rc;
    // A value of the installed read-only layer cannot be deleted by the user.
    DWORD size = 0;
    return RegQueryValueExW(hKey, lpValueName, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS
               ? static_cast<LSTATUS>(ERROR_ACCESS_DENIED)
               : rc;
}

extern "C" LSTATUS RegCloseKey(HKEY hKey) {
    const auto raw = reinterpret_cast<std::uintptr_t>(hKey);
    // Predefined handles were never allocated, so closing them does nothing and they stay usable.
    if (raw >= 0x80000000u && raw <= 0x80000002u)
        return ERROR_SUCCESS;
    {
        std::lock_guard lock(g_mutex);
        // Erasing both checks and claims the handle: if two threads close the same one, a single
        // thread gets as far as the delete.
        if (!g_openKeys.erase(hKey))
            return ERROR_INVALID_HANDLE;
    }
    delete hKey;
    return ERROR_SUCCESS;
}

extern "C" LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD *lpcchName, DWORD *, LPWSTR lpClass,
                                 DWORD *lpcchClass, void *) {
    int hive = 0;
    std::u16string path;
    REGSAM access = 0;
    if (!Resolve(hKey, hive, path, access))
        return ERROR_INVALID_HANDLE;
    if (!(access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    // The list is built anew for each index, so keys added between calls can shift the positions.
    // Names come in folded order over all layers.
    const auto names = SubKeyNames(hive, path);
    if (dwIndex >= names.size())
        return ERROR_NO_MORE_ITEMS;
    // On success *lpcchName becomes the length without the NUL. A caller looping over indexes must
    // set it back to the buffer's size before each call.
    const LSTATUS rc = CopyNameOut(names[dwIndex], lpName, lpcchName);
    if (rc == ERROR_SUCCESS && lpClass && lpcchClass && *lpcchClass > 0) {
        // Classes are not stored, so an empty one is reported.
        lpClass[0] = u'\0';
        *lpcchClass = 0;
    }
    return rc;
}

extern "C" LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD *lpcchValueName, DWORD *,
                                 DWORD *lpType, BYTE *lpData, DWORD *lpcbData) {
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    int hive = 0;
    std::u16string path;
    REGSAM access = 0;
    if (!Resolve(hKey, hive, path, access))
        return ERROR_INVALID_HANDLE;
    if (!(access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    const auto values = ValuesOf(hive, path);
    if (dwIndex >= values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value &v = values[dwIndex];
    // The name is copied first, and if it does not fit, the type and data stay untouched. If the
    // data then do not fit, *lpcchValueName already holds the name's length and must be reset
    // before trying again.
    const LSTATUS rc = CopyNameOut(v.name, lpValueName, lpcchValueName);
    if (rc != ERROR_SUCCESS)
        return rc;
    return CopyValueOut(v, lpType, lpData, lpcbData);
}
