/*
 * Points the environment at known places and checks that the application data folder follows
 * APPDATA, with that unset XDG_DATA_HOME, and with both unset .local/share under HOME; the user
 * data and log folders hang below it.
 */
#include "cvplatform/folders.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace cvplat;

TEST(Folders, AppDataRule) {
    const auto tmp = std::filesystem::temp_directory_path() / "cv_folders_test";
    setenv("APPDATA", tmp.c_str(), 1);
    EXPECT_EQ(UserDataFolder(), tmp / "Corvane" / "Pixtrade");
    EXPECT_EQ(LogFolder(), tmp / "Corvane" / "Pixtrade" / "log");
    EXPECT_TRUE(EnsureFolder(LogFolder()));
    unsetenv("APPDATA");
    setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(AppDataFolder(), "/x/data");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(AppDataFolder(), "/home/someone/.local/share");
    std::filesystem::remove_all(tmp);
}
