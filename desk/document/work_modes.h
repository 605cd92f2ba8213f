// The work modes of the main window: each has its frame command, its layout file in the user data
// folder, its command-bar profile and its "Apply Current Arrangement To" command. Numbers 4 and 10 are
// no modes.
#pragma once

#include "cvplatform/types.h"

#include <span>
#include <string>

enum WorkModeId : int {
    kModeSearch = 0,
    kModeSelectiveTag = 1,
    kModeBatchTag = 2,
    kModeSingleTag = 3,
    kModeOrganize = 5,
    kModeImport = 6,
    kModeMigrateTags = 7,
    kModeManageTags = 8,
    kModeCustom = 9,
    kModeKardle = 11,
};

struct WorkMode {
    int mode;
    // The frame command that enters the mode; 0 for none.
    UINT command;
    // The layout file in the user data folder and the shipped folders; null for Custom, whose file the
    // user chooses.
    const char16_t *layoutFile;
    // The command-bar profile; "Basic" is appended at skill level 1.
    const char16_t *profile;
    // The "Apply Current Arrangement To" command; 0 for none.
    UINT applyCommand;
};

// Null for 4, 10 and every number that is no mode.
const WorkMode *FindWorkMode(int mode);
// Every mode, in the order of the mode numbers.
std::span<const WorkMode> AllWorkModes();
// The mode's command-bar profile for a GUI skill level; empty for no mode.
std::u16string ModeProfileName(int mode, int skillLevel);
