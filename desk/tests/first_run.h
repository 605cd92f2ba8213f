// Shared by the desk tests that make a document: the install folder it copies the shipped catalogue
// from, settings that an earlier test may have left pointing into its deleted folder, and a whole
// start-up environment in a temporary folder.
#pragma once

#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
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

// The settings live on between tests in one program: catalogue and TagSet paths of an earlier test point
// into its deleted folder.
inline void ForgetCataloguePaths() {
    SetCfgText("BinaryDatabase", u"");
    SetCfgText("CorvaneStringVault", u"");
    SetCfgText("TagModeTagSet", u"");
}

// A start-up environment in a temporary folder, touching nothing of the real user's: HOME, APPDATA,
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR point into it (and are put back afterwards), the
// registry stand-in keeps its two layers there ("user", "machine"), and the user data folder and its log
// folder exist. kEarlierStart: the user data folder holds a copy of the shipped catalogue, as after an
// earlier first start, and the registry names no install folder. kFirstRun: no catalogue yet, and the
// install folder is the one the build made (CV_INSTALL_DIR), so a document copies the shipped catalogue as
// on a first run.
class Sandbox {
public:
    enum Start { kEarlierStart, kFirstRun };

    explicit Sandbox(Start start = kEarlierStart) {
        path_ = owned_.emplace("cvdesk_sandbox").path();
        Enter();
        std::filesystem::create_directories(LogFolder());
        if (start == kFirstRun)
            EXPECT_TRUE(SetInstallFolder(CV_INSTALL_DIR));
        else
            std::filesystem::copy_file(std::filesystem::path(CV_INSTALL_DIR) / "CvDesk.cvbd",
                                       LogFolder().parent_path() / "CvDesk.cvbd");
        ForgetCataloguePaths();
    }
    // The folder of another sandbox as a later start of the program finds it (a child process of the
    // test); the folder stays when this goes.
    explicit Sandbox(const std::filesystem::path &existing) : path_(existing) { Enter(); }
    ~Sandbox() {
        CCvWebApp::SetStoreBaseUrl(savedStore_);
        cvplat::SetRegistryLocations({});
        for (std::size_t i = 0; i < std::size(kVariables); ++i)
            saved_[i].first ? ::setenv(kVariables[i], saved_[i].second.c_str(), 1) : ::unsetenv(kVariables[i]);
    }
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    const std::filesystem::path &Path() const { return path_; }
    std::filesystem::path LogFolder() const { return path_ / "appdata" / "Corvane" / "Pixtrade" / "log"; }
    // The desktop's applications folder of the sandbox's user.
    std::filesystem::path ApplicationsFolder() const { return path_ / "data" / "applications"; }

private:
    static constexpr const char *kVariables[] = {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                 "XDG_RUNTIME_DIR"};
    static void Set(const char *name, const std::filesystem::path &value) { ::setenv(name, value.c_str(), 1); }
    void Enter() {
        for (const char *name : kVariables) {
            const char *old = std::getenv(name);
            saved_.emplace_back(old != nullptr, old ? old : "");
        }
        Set("HOME", path_);
        Set("APPDATA", path_ / "appdata");
        Set("XDG_CONFIG_HOME", path_ / "config");
        Set("XDG_DATA_HOME", path_ / "data");
        Set("XDG_RUNTIME_DIR", path_ / "run");
        std::filesystem::create_directories(path_ / "run");
        std::filesystem::permissions(path_ / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        std::filesystem::create_directories(path_ / "machine");
        cvplat::SetRegistryLocations({path_ / "user", path_ / "machine"});
        // A start-up update check fails at once on a closed loopback port instead of asking the network.
        savedStore_ = CCvWebApp::GetStoreBaseUrl();
        CCvWebApp::SetStoreBaseUrl("https://127.0.0.1:1/");
    }
    std::optional<cvtest::TempDir> owned_;
    std::filesystem::path path_;
    std::vector<std::pair<bool, std::string>> saved_;
    std::string savedStore_;
};

} // namespace desktest
