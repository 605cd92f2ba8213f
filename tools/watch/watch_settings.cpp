// CvWatch's settings, read through the main program's own settings table.
#include "watch_settings.h"

#include "shell/corvane_user_cfg.h"

bool ReadCvWatchSettings(const std::filesystem::path &userDataFolder, CvWatchSettings &settings) {
    CCorvaneUserCfg cfg;
    if (cfg.Read(userDataFolder / "cvdesk.ini") != 0)
        return false;
    settings.detectMedia = cfg.GetBool(CFG_DETECT_MEDIA) != 0;
    settings.extensions =
        BuildExtensionList(cfg.GetString(CFG_PHOTO_EXTENSION_LIST), cfg.GetString(CFG_SCHEMATIC_EXTENSION_LIST));
    return true;
}
