// A user of its own for each test of the update launcher and the uninstaller: HOME, APPDATA, the XDG
// folders, the registry and the runtime folder in a temporary folder, and an install folder recorded
// under the product's key. Child programs inherit all of it through the environment.
#pragma once

#include "product.h"

#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class ProductFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"appdata", "config/Corvane", "data", "run", "install"})
            std::filesystem::create_directories(dir_ / name);
        std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        Set("HOME", dir_.path());
        Set("APPDATA", dir_ / "appdata");
        Set("XDG_CONFIG_HOME", dir_ / "config");
        Set("XDG_DATA_HOME", dir_ / "data");
        Set("XDG_RUNTIME_DIR", dir_ / "run");
        cvplat::SetRegistryLocations({dir_ / "config" / "Corvane", {}});
        install_ = dir_ / "install";
        userData_ = dir_ / "appdata" / "Corvane" / "Pixtrade";
        std::filesystem::create_directories(userData_);
        RecordInstallFolder(install_.string());
    }
    void TearDown() override { cvplat::SetRegistryLocations({}); }

    static void Set(const char *name, const std::filesystem::path &value) { ::setenv(name, value.c_str(), 1); }

    // Records the install folder in the user's layer of HKEY_LOCAL_MACHINE, which comes before the
    // machine's own.
    static void RecordInstallFolder(const std::string &folder) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  0);
        const std::u16string value = cvplat::Utf8ToUtf16(folder);
        ASSERT_EQ(RegSetValueExW(key, u"InstallFolder", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
                  0);
        RegCloseKey(key);
    }

    // An executable shell script.
    static void WriteScript(const std::filesystem::path &path, const std::string &body) {
        cvtest::WriteFile(path, "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    std::filesystem::path LockFile() const { return dir_ / "run" / "Corvane" / "CorvaneMutex.lock"; }
    std::filesystem::path DebugLog(const char *name) const { return userData_ / "log" / name; }

    cvtest::TempDir dir_{"cvproduct"};
    std::filesystem::path install_;
    std::filesystem::path userData_;
};
