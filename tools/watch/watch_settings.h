// What CvWatch takes from the main program's settings file "cvdesk.ini" in the user data folder. The file
// belongs to the main program (its options write it), so CvWatch only ever reads it.
#pragma once

#include "extension_list.h"

#include <filesystem>

struct CvWatchSettings {
    bool detectMedia = false;
    ExtensionList extensions;
};

// Reads the settings; a missing file gives the defaults. False when the file exists but cannot be read.
bool ReadCvWatchSettings(const std::filesystem::path &userDataFolder, CvWatchSettings &settings);
