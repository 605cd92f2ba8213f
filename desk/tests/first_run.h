// Shared by the desk tests that make a document: the install folder it copies the shipped catalogue
// from, settings that an earlier test may have left pointing into its deleted folder, and a whole
// start-up environment in a temporary folder.
#pragma once

#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"
#include "document/corvanedoc_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// A start-up environment in a temporary folder: the user data folder (also for the system log), the
// home and configuration folders and a registry whose install folder holds the shipped catalogue, so
// that a document starts as on a first run and touches nothing of the real user's.
struct TempStartUp {
    TempStartUp() {
        for (auto &[name, value] : vars) {
            const char *old = std::getenv(name);
            saved.emplace_back(old != nullptr, old ? old : "");
            ::setenv(name, (dir.path() / value).c_str(), 1);
        }
        std::filesystem::create_directories(LogFolder());
        cvplat::SetRegistryLocations({dir.path() / "config" / "user", dir.path() / "config" / "machine"});
        EXPECT_TRUE(desktest::SetInstallFolder(CV_INSTALL_DIR));
        desktest::ForgetCataloguePaths();
    }
    ~TempStartUp() {
        cvplat::SetRegistryLocations({});
        for (std::size_t i = 0; i < std::size(vars); ++i)
            saved[i].first ? ::setenv(vars[i].first, saved[i].second.c_str(), 1) : ::unsetenv(vars[i].first);
    }
    std::filesystem::path LogFolder() const { return dir.path() / "appdata" / "Corvane" / "Pixtrade" / "log"; }
    cvtest::TempDir dir{"cvdesk_startup"};
    const std::pair<const char *, const char *> vars[3] = {
        {"APPDATA", "appdata"}, {"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}};
    std::vector<std::pair<bool, std::string>> saved;
};

// The registry, the home and user folders and the runtime folder of one test, in a temporary folder;
// the user's catalogue is a copy of the one in the build's install folder (CV_INSTALL_DIR).
class Sandbox {
public:
    Sandbox() : dir_("cvdesk_app") {
        if (const char *home = std::getenv("HOME"))
            home_ = home;
        Set("HOME", dir_.path());
        std::filesystem::create_directories(dir_ / "machine");
        cvplat::SetRegistryLocations({dir_ / "user", dir_ / "machine"});
        Set("APPDATA", dir_ / "appdata");
        Set("XDG_RUNTIME_DIR", dir_ / "run");
        std::filesystem::create_directories(dir_ / "run");
        std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        // A document made here starts on a catalogue of its own, as after an earlier first start: the
        // install folder these tests name holds no shipped catalogue to copy.
        const std::filesystem::path data = dir_ / "appdata" / "Corvane" / "Pixtrade";
        std::filesystem::create_directories(data / "log");
        std::filesystem::copy_file(std::filesystem::path(CV_INSTALL_DIR) / "CvDesk.cvbd", data / "CvDesk.cvbd");
        desktest::ForgetCataloguePaths();
    }
    ~Sandbox() {
        cvplat::SetRegistryLocations({});
        ::setenv("HOME", home_.c_str(), 1);
    }
    const std::filesystem::path &Path() const { return dir_.path(); }

private:
    static void Set(const char *name, const std::filesystem::path &value) { ::setenv(name, value.c_str(), 1); }
    std::string home_;
    cvtest::TempDir dir_;
};

} // namespace desktest
