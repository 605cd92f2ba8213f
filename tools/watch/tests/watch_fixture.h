// A user of its own for each CvWatch test: APPDATA, the XDG folders and the runtime folder in a temporary
// folder, and a stand-in main program "cvdesk" registered with the desktop that writes its arguments to
// a file (the count first, then one line each).
#pragma once

#include "cvtest/support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

class WatchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"appdata", "config", "data/applications", "datadirs", "run", "bin"})
            std::filesystem::create_directories(dir_ / name);
        std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        Set("HOME", dir_.path());
        Set("APPDATA", dir_ / "appdata");
        Set("XDG_CONFIG_HOME", dir_ / "config");
        Set("XDG_DATA_HOME", dir_ / "data");
        Set("XDG_DATA_DIRS", dir_ / "datadirs");
        Set("XDG_RUNTIME_DIR", dir_ / "run");
        userData_ = dir_ / "appdata" / "Corvane" / "Pixtrade";
        std::filesystem::create_directories(userData_);

        const auto stub = dir_ / "bin" / "cvdesk";
        cvtest::WriteFile(stub, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> \"" +
                                    Started().string() + "\"\n");
        std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
        cvtest::WriteFile(dir_ / "data" / "applications" / "cvdesk.desktop",
                          "[Desktop Entry]\nType=Application\nName=Corvane\nExec=" + stub.string() + " %f\n");
    }

    static void Set(const char *name, const std::filesystem::path &value) { ::setenv(name, value.c_str(), 1); }
    // What the stand-in main program wrote; empty until it ran.
    std::filesystem::path Started() const { return dir_ / "started.txt"; }
    void WriteSettings(bool detectMedia) const {
        cvtest::WriteFile(userData_ / "cvdesk.ini",
                          detectMedia ? "[Settings]\r\nDetectMedia 1\r\n" : "[Settings]\r\nDetectMedia 0\r\n");
    }

    cvtest::TempDir dir_{"cvwatch"};
    std::filesystem::path userData_;
};
