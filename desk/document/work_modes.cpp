/*
 * Answers lookups by mode number, and the profile names built from them, out of one constant
 * table; callers get pointers or a span into that table, valid for the whole run and not theirs to
 * free.
 */
#include "document/work_modes.h"

namespace {

// Rows stay in ascending mode number, but index and number part after 3: mode 5 sits at index 4,
// so look modes up by number.
const WorkMode kWorkModes[] = {
    {kModeSearch, 33007, u"CVSearchLayout.cvpa", u"SearchMode", 33206},
    {kModeSelectiveTag, 33008, u"CVTagLayout.cvpa", u"SelectiveMode", 33203},
    {kModeBatchTag, 33011, u"CVBatchTagLayout.cvpa", u"BatchMode", 33202},
    {kModeSingleTag, 33200, u"CVSingleTagLayout.cvpa", u"SingleMode", 33204},
    {kModeOrganize, 33010, u"CVOrganizeLayout.cvpa", u"OrganizeMode", 33205},
    {kModeImport, 33019, u"CVImportLayout.cvpa", u"ImportMode", 33208},
    {kModeMigrateTags, 33183, u"CVMigratetagsLayout.cvpa", u"MigratetagsMode", 33439},
    {kModeManageTags, 33012, u"CVManageTagsLayout.cvpa", u"ManageTagsMode", 33207},
    {kModeCustom, 33020, nullptr, u"CustomMode", 0},
    // Written when left, never read: the start always shows the Kardle pane alone.
    {kModeKardle, 0, u"CVKardleLayout.cvpa", u"KardleMode", 0},
};

} // namespace

std::span<const WorkMode> AllWorkModes() {
    return kWorkModes;
}

const WorkMode *FindWorkMode(int mode) {
    for (const WorkMode &entry : kWorkModes)
        if (entry.mode == mode)
            return &entry;
    return nullptr;
}

std::u16string ModeProfileName(int mode, int skillLevel) {
    const WorkMode *entry = FindWorkMode(mode);
    if (!entry)
        return {};
    // Each row needs a profile, since a string cannot be built from null.
    std::u16string name = entry->profile;
    // Mode 0 gives "SearchModeBasic" at level 1 and "SearchMode" at any other.
    if (skillLevel == 1)
        name += u"Basic";
    return name;
}
