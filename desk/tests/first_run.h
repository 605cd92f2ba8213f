// Shared by the desk tests that make a document: the install folder it copies the shipped catalogue
// from, and settings that an earlier test may have left pointing into its deleted folder.
#pragma once

#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "document/corvanedoc_internal.h"

#include <string>

namespace desktest {

// Points the machine key's InstallFolder of the registry stand-in at the folder.
inline bool SetInstallFolder(const std::string &folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Corvane\\Pixtrade", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != 0)
        return false;
    const std::u16string install = cvplat::Utf8ToUtf16(folder);
    const LONG set = RegSetValueExW(key, u"InstallFolder", 0, REG_SZ, reinterpret_cast<const BYTE *>(install.c_str()),
                                    static_cast<DWORD>((install.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return set == 0;
}

// The settings live on between tests in one program: catalogue paths of an earlier test point into its
// deleted folder.
inline void ForgetCataloguePaths() {
    SetCfgText("BinaryDatabase", u"");
    SetCfgText("CorvaneStringVault", u"");
}

} // namespace desktest
