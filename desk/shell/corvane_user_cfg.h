// The program's settings: the section "Settings" of "cvdesk.ini" in the user data folder, with the
// keys of the program's table. CvWatch reads its own settings file with the same table.
#pragma once

#include "shell/cfg.h"

// Value ids of the settings the program reads by name.
enum CorvaneSetting : int {
    CFG_MAIN_WINDOW_POS = 0x002,
    CFG_THEME = 0x00e,
    CFG_SKIN_STYLE = 0x010,
    CFG_PANE_CAPTION_OPTIONS = 0x012,
    CFG_ADDITIONAL_USER_NAME = 0x06c,
    CFG_DEBUG_LEVEL = 0x084,
    CFG_GUI_SKILL_LEVEL = 0x086,
    CFG_CHECK_FOR_UPDATES = 0x0a4,
    CFG_HELP_MODE = 0x0aa,
    CFG_LAST_FOLDER_SELECTED = 0x0d4,
    CFG_DEFAULT_INPUT_TIMEZONE = 0x0de,
    CFG_PHOTO_EXTENSION_LIST = 0x0ec,
    CFG_MUSIC_EXTENSION_LIST = 0x0ee,
    CFG_VIDEO_EXTENSION_LIST = 0x0f0,
    CFG_CVSI_EXTENSION_LIST = 0x0f2,
    CFG_SCHEMATIC_EXTENSION_LIST = 0x0f4,
    CFG_USE_MP3_FOLDER = 0x0fa,
    CFG_PHOTO_APP_CMD_LINE = 0x116,
    CFG_DETECT_MEDIA = 0x130,
    // The export dialog's choices.
    CFG_EXPORT_OPTIONS = 0x0e2,
    CFG_EXPORT_PIXEL_HEIGHT = 0x0e4,
    CFG_EXPORT_PIXEL_WIDTH = 0x0e6,
    CFG_EXPORT_QUALITY = 0x0e8,
    CFG_DEFAULT_GALLERY_PATH = 0x0cc,
    CFG_LAST_FOLDER_ADDED = 0x0dc,
    // The simple search's option bits.
    CFG_SIMPLE_SEARCH_OPTIONS = 0x162,
    // The web client's time limits.
    CFG_WEB_LOW_SPEED_BYTES = 0x1b2,
    CFG_WEB_LOW_SPEED_SECONDS = 0x1b4,
    CFG_WEB_TOTAL_SECONDS = 0x1b6,
    // The backup dialog's options, its custom piece size and the date New or Changed compares with.
    CFG_BACKUP_OPTIONS = 0x0ce,
    CFG_BACKUP_CUSTOM_SIZE = 0x0d0,
    CFG_BACKUP_DATE = 0x0d2,
};

// The program's table, ended by a row of kind -1.
extern const SettingsDescriptor g_CorvaneSettingsTable[];

class CCorvaneUserCfg : public CCfg {
public:
    CCorvaneUserCfg();
};
