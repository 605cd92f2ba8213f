// What the desk benchmarks share: a start-up environment in a fresh temporary folder (HOME, APPDATA,
// XDG_CONFIG_HOME and XDG_RUNTIME_DIR point into it, Qt runs offscreen) and the registry stand-in kept
// there with the machine key's InstallFolder naming the build's install folder.
#pragma once

#include "cvplatform/registry.h"
#include "cvplatform/utf.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace deskbench {

// The folder, or an empty path when it could not be made. Call before the QApplication is made.
inline std::filesystem::path MakeSandbox(const char *name) {
    std::string pattern = std::string("/tmp/") + name + "_XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    const std::filesystem::path dir = pattern;
    setenv("APPDATA", (dir / "appdata").c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return dir;
}

// Keeps the registry in the sandbox and names the install folder there.
inline bool SetInstallFolder(const std::filesystem::path &dir, const std::string &install) {
    cvplat::SetRegistryLocations({dir / "config" / "user", dir / "config" / "machine"});
    HKEY key = nullptr;
    const std::u16string folder = cvplat::Utf8ToUtf16(install);
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Corvane\\Pixtrade", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != 0)
        return false;
    const bool set = RegSetValueExW(key, u"InstallFolder", 0, REG_SZ, reinterpret_cast<const BYTE *>(folder.c_str()),
                                    static_cast<DWORD>((folder.size() + 1) * sizeof(char16_t))) == 0;
    RegCloseKey(key);
    return set;
}

// Fills the folder up to `count` pictures with copies of its IMG_00000.JPG, named IMG_00001.JPG onwards.
inline void CopyFirstPicture(const std::filesystem::path &folder, int count) {
    for (int i = 1; i < count; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "IMG_%05d.JPG", i);
        std::filesystem::copy_file(folder / "IMG_00000.JPG", folder / file);
    }
}

} // namespace deskbench
