// The installed product: its recorded install folder and the companion programs' debug logs.
#include "product.h"

#include "cvplatform/file_manager.h"
#include "cvplatform/folders.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "shell/clog.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

// Reads the recorded install folder from the registry, recognises command line switches, and
// registers the shell extension with a line in a debug log. The folder comes back empty when the
// key or value cannot be read or the value is not a string. RegisterProductShellExtension takes
// the folder from its caller and tells the outcome only through ProductDebugLog.
std::filesystem::path ReadProductInstallFolder() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != 0)
        return {};
    // Asked for its size first, the value is then read whole however long it is.
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::vector<char16_t> value;
    LSTATUS status = RegQueryValueExW(key, u"InstallFolder", nullptr, &type, nullptr, &size);
    if (status == 0 && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The size is in bytes, and a registry string may lack its final zero, so one more zero is
        // added: 10 bytes give 5 + 1 characters.
        value.assign(size / sizeof(char16_t) + 1, u'\0');
        status = RegQueryValueExW(key, u"InstallFolder", nullptr, &type, reinterpret_cast<BYTE *>(value.data()), &size);
    }
    RegCloseKey(key);
    // A value of another type leaves the status at 0 but the buffer unfilled, which the second
    // check catches.
    if (status != 0 || value.empty())
        return {};
    return cvplat::Utf16ToUtf8(std::u16string(value.data()));
}

void ProductDebugLog(const char16_t *logFile, std::u16string_view text, std::u16string_view function) {
    // One log object, made at the first call, serves every later call.
    static CLog log;
    // The uninstaller may run before the main program ever made its log folder.
    cvplat::EnsureFolder(cvplat::LogFolder());
    // A string view need not end in a zero, which c_str() of the copy provides.
    const std::u16string line(text);
    const std::u16string name(function);
    log.Write(logFile, line.c_str(), name.c_str(), 0);
}

bool IsProgramSwitch(const std::string &arg, std::string_view name) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-'))
        return false;
    const std::string_view rest = std::string_view(arg).substr(1);
    // Only the argument is lowered, so a name with capitals would never match. "--full" leaves
    // "-full", 5 characters against 4, and is refused.
    return rest.size() == name.size() && std::equal(rest.begin(), rest.end(), name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

void RegisterProductShellExtension(const std::filesystem::path &installFolder, bool registering,
                                   const char16_t *logFile) {
    const std::filesystem::path module = installFolder / kShellExtensionName;
    const bool done = cvplat::RegisterShellExtension(module, registering);
    const std::u16string what = registering ? u"register" : u"unregister";
    ProductDebugLog(
        logFile, (done ? u"Did " : u"Cannot ") + what + u" the shell extension " + cvplat::Utf8ToUtf16(module.string()),
        u"RegisterProductShellExtension");
}
