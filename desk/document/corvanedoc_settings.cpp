// CCorvaneDoc: the settings mirror. The constructor reads the settings once into members; panes,
// commands and threads read the members; SaveSettings writes a fixed subset back in a fixed order.
#include "document/corvanedoc.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvstore/string_properties.h"
#include "cvstore/tag_tree_items.h"
#include "cvstore/tree_presentation.h"
#include "document/corvanedoc_internal.h"
#include "shell/corvane_app.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/tag_tree_view.h"
#include "vocabweb/help_view.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// The tables pair each setting's name with the member that mirrors it, so one loop can load them
// all and the saver can find a member again by name. Names become ids in g_UserCfg through
// SettingId, and the CfgText, CfgNum, SetCfgText and SetCfgNum helpers build on that. ReadSettings
// loads the tables first and corrects or derives members afterwards. ReadLanguages has to run
// before LookUpLanguageKeywords, which works on the UTF-8 copies it fills. The setters change only
// g_UserCfg; SaveSettings and SaveAttractorPaths end with the Save call.
struct NumberItem {
    const char *key;
    // Flags are int members too, so one pointer type covers numbers and flags alike; a bool member
    // could not go into this table.
    int CCorvaneDoc::*member;
};

// Numbers and flags read as they stand; the corrections follow in ReadSettings.
constexpr NumberItem kNumbers[] = {
    {"RunWizard", &CCorvaneDoc::m_nRunWizard},
    {"Non_localized_button_creation", &CCorvaneDoc::m_nNonLocalizedButtonCreation},
    {"FirstTimeRun", &CCorvaneDoc::m_bFirstTimeRun},
    {"CheckForUpdates", &CCorvaneDoc::m_nCheckForUpdates},
    {"GuiSkillLevel", &CCorvaneDoc::m_nGuiSkillLevel},
    {"VocabularyStructureLevel", &CCorvaneDoc::m_nVocabularyStructureLevel},
    {"StartOptionsMask", &CCorvaneDoc::m_nStartOptionsMask},
    {"DockablePanes", &CCorvaneDoc::m_bDockablePanes},
    {"SuperMouseWheel", &CCorvaneDoc::m_bSuperMouseWheel},
    {"ThumbstripAutoScroll", &CCorvaneDoc::m_bThumbstripAutoScroll},
    {"BalloonHelpMask", &CCorvaneDoc::m_nBalloonHelpMask},
    {"HelpOptionsMask", &CCorvaneDoc::m_nHelpOptionsMask},
    {"PopUpMask", &CCorvaneDoc::m_nPopUpMask},
    {"SoundEffectsMask", &CCorvaneDoc::m_nSoundEffectsMask},
    {"DetectMedia", &CCorvaneDoc::m_bDetectMedia},
    {"ButtonWidth", &CCorvaneDoc::m_nButtonWidth},
    {"UnitButtonWidth", &CCorvaneDoc::m_nUnitButtonWidth},
    {"ButtonWidthMode", &CCorvaneDoc::m_nButtonWidthMode},
    {"ButtonHeight", &CCorvaneDoc::m_nButtonHeight},
    {"ButtonStyle", &CCorvaneDoc::m_nButtonStyle},
    {"ShowParamValuesOnTabs", &CCorvaneDoc::m_bShowParamValuesOnTabs},
    {"ShowUnbypassButtons", &CCorvaneDoc::m_bShowUnbypassButtons},
    {"HideDependentTabs", &CCorvaneDoc::m_bHideDependentTabs},
    {"ShowThumbstripOverlays", &CCorvaneDoc::m_bShowThumbstripOverlays},
    {"HideRedundantSearchNodes", &CCorvaneDoc::m_bHideRedundantSearchNodes},
    {"ShowSummaryTab", &CCorvaneDoc::m_bShowSummaryTab},
    {"AutoFinish", &CCorvaneDoc::m_bAutoFinish},
    {"AutoTextComplete", &CCorvaneDoc::m_bAutoTextComplete},
    {"SortButtons", &CCorvaneDoc::m_bSortButtons},
    {"MultiLineTabs", &CCorvaneDoc::m_bMultiLineTabs},
    {"AutoNavigationButtons", &CCorvaneDoc::m_nAutoNavigationButtons},
    {"MetaTreeToolbarMask", &CCorvaneDoc::m_nMetaTreeToolbarMask},
    {"StructureLevel", &CCorvaneDoc::m_nStructureLevel},
    {"TagBagPathSegment", &CCorvaneDoc::m_nTagBagPathSegment},
    {"TagBagButtonIcons", &CCorvaneDoc::m_nTagBagButtonIcons},
    {"TagBagIptcKeywords", &CCorvaneDoc::m_nTagBagIptcKeywords},
    {"TagBagMp3Strings", &CCorvaneDoc::m_nTagBagMp3Strings},
    {"TagBagSummaryInfo", &CCorvaneDoc::m_nTagBagSummaryInfo},
    {"TagBagAllIptcKeywords", &CCorvaneDoc::m_nTagBagAllIptcKeywords},
    {"TagBagAutoShatter", &CCorvaneDoc::m_nTagBagAutoShatter},
    {"TagBagRecentlyUsedKeywords", &CCorvaneDoc::m_nTagBagRecentlyUsedKeywords},
    {"TagBagAllTagsExtras", &CCorvaneDoc::m_nTagBagAllTagsExtras},
    {"TagBagInternetSuggestions", &CCorvaneDoc::m_nTagBagInternetSuggestions},
    {"TagbagShowImportableKeywords", &CCorvaneDoc::m_nTagbagShowImportableKeywords},
    {"TagBagMode", &CCorvaneDoc::m_nTagBagMode},
    {"SearchModeToolbarMask", &CCorvaneDoc::m_nSearchModeToolbarMask},
    {"TagModeToolbarMask", &CCorvaneDoc::m_nTagModeToolbarMask},
    {"TagManagementModeToolbarMask", &CCorvaneDoc::m_nTagManagementModeToolbarMask},
    {"ImportModeToolbarMask", &CCorvaneDoc::m_nImportModeToolbarMask},
    {"OrganizeModeToolbarMask", &CCorvaneDoc::m_nOrganizeModeToolbarMask},
    {"MigratetagsModeToolbarMask", &CCorvaneDoc::m_nMigratetagsModeToolbarMask},
    {"BatchTagModeToolbarMask", &CCorvaneDoc::m_nBatchTagModeToolbarMask},
    {"SingleTagModeToolbarMask", &CCorvaneDoc::m_nSingleTagModeToolbarMask},
    {"CustomModeToolbarMask", &CCorvaneDoc::m_nCustomModeToolbarMask},
    {"TagModeThumbNailScaleFactor", &CCorvaneDoc::m_nTagModeThumbNailScaleFactor},
    {"SearchModeThumbNailScaleFactor", &CCorvaneDoc::m_nSearchModeThumbNailScaleFactor},
    {"ImportModeThumbNailScaleFactor", &CCorvaneDoc::m_nImportModeThumbNailScaleFactor},
    {"KardleModeThumbNailScaleFactor", &CCorvaneDoc::m_nKardleModeThumbNailScaleFactor},
    {"BatchTagModeThumbNailScaleFactor", &CCorvaneDoc::m_nBatchTagModeThumbNailScaleFactor},
    {"CustomModeThumbNailScaleFactor", &CCorvaneDoc::m_nCustomModeThumbNailScaleFactor},
    {"MakernoteMaxListSize", &CCorvaneDoc::m_nMakernoteMaxListSize},
    {"CompatibilityImportOptions", &CCorvaneDoc::m_nCompatibilityImportOptions},
    {"CompatibilityExportOptions", &CCorvaneDoc::m_nCompatibilityExportOptions},
    {"DateFormat", &CCorvaneDoc::m_nDateFormat},
    {"DateNoTimeFormat", &CCorvaneDoc::m_nDateNoTimeFormat},
    {"DefaultInputTimezone", &CCorvaneDoc::m_nDefaultInputTimezone},
    {"ManagePhotos", &CCorvaneDoc::m_bManagePhotos},
    {"ManageMusic", &CCorvaneDoc::m_bManageMusic},
    {"ManageVideos", &CCorvaneDoc::m_bManageVideos},
    {"ManageCvsis", &CCorvaneDoc::m_bManageCvsis},
    {"ManageSchematics", &CCorvaneDoc::m_bManageSchematics},
    {"MinFileSize", &CCorvaneDoc::m_nMinFileSize},
    {"MinFileAmount", &CCorvaneDoc::m_nMinFileAmount},
    {"SearchOptions", &CCorvaneDoc::m_nSearchOptions},
    {"MaxSearchResult", &CCorvaneDoc::m_nMaxSearchResult},
    {"SearchMode", &CCorvaneDoc::m_nSearchMode},
    {"LibraryViewMode", &CCorvaneDoc::m_nLibraryViewMode},
    {"LibrarySortMode", &CCorvaneDoc::m_nLibrarySortMode},
    {"DefaultCreateFolder", &CCorvaneDoc::m_nDefaultCreateFolder},
    {"AutoRotateMode", &CCorvaneDoc::m_nAutoRotateMode},
    {"CropMask", &CCorvaneDoc::cropChoice},
    {"SlideShowGap", &CCorvaneDoc::m_nSlideShowGap},
    {"Use Mp3 Folder", &CCorvaneDoc::m_bUseMp3Folder},
    {"RandomPlayList", &CCorvaneDoc::m_bRandomPlayList},
    {"FontPointSize", &CCorvaneDoc::m_nFontPointSize},
    {"FontWeight", &CCorvaneDoc::m_nFontWeight},
    {"FontCharSet", &CCorvaneDoc::m_nFontCharSet},
};

// The text counterpart of NumberItem. There is no lookup by name for it, so SaveSettings names the
// text members it writes itself.
struct TextItem {
    const char *key;
    std::u16string CCorvaneDoc::*member;
};

// All of these are loaded, but SaveSettings writes back only TagSetList, LastFileSystemNode and
// LastCustomLayout from this table. A new row is therefore read at once, yet needs its own line
// there to be saved.
constexpr TextItem kTexts[] = {
    {"FirstName", &CCorvaneDoc::m_strFirstName},
    {"SurName", &CCorvaneDoc::m_strSurName},
    {"Email", &CCorvaneDoc::m_strEmail},
    {"TagSetList", &CCorvaneDoc::m_strTagSetList},
    {"SavedSearchList", &CCorvaneDoc::m_strSavedSearchList},
    {"LastCustomLayout", &CCorvaneDoc::m_strLastCustomLayout},
    {"LastFileSystemNode", &CCorvaneDoc::m_strLastFileSystemNode},
    {"MP3FolderName", &CCorvaneDoc::m_strMP3FolderName},
    {"DefaultPhotoApp", &CCorvaneDoc::m_strDefaultPhotoApp},
    {"PhotoAppCmdLine", &CCorvaneDoc::m_strPhotoAppCmdLine},
    {"DefaultPhotoViewer", &CCorvaneDoc::m_strDefaultPhotoViewer},
    {"PhotoViewerCmdLine", &CCorvaneDoc::m_strPhotoViewerCmdLine},
    {"DefaultMP3App", &CCorvaneDoc::m_strDefaultMP3App},
    {"MP3AppCmdLine", &CCorvaneDoc::m_strMP3AppCmdLine},
    {"DefaultVideoApp", &CCorvaneDoc::m_strDefaultVideoApp},
    {"VideoAppCmdLine", &CCorvaneDoc::m_strVideoAppCmdLine},
    {"FontTypeFace", &CCorvaneDoc::m_strFontTypeFace},
    {"FontStyle", &CCorvaneDoc::m_strFontStyle},
};

// The position of a name is its index in m_bShowMetaData. ReadSettings runs to that member's size,
// so the member must not have more than these nine entries, and reordering the names moves each
// flag to another slot.
constexpr const char *kShowMetaData[] = {"ShowIptcMetaData", "ShowExifMetaData", "ShowXmpMetaData",
                                         "ShowId3MetaData",  "ShowMP3MetaData",  "ShowStatMetaData",
                                         "ShowTiffMetaData", "ShowPdfMetaData",  "ShowPhotoShopMetaData"};

// Indexed like m_Languages. If CV_DOC_LANGUAGES grows without a new name here, the extra entry is
// a null pointer, which SettingId cannot turn into a key.
constexpr const char *kLanguageKeys[CV_DOC_LANGUAGES] = {"Language", "TranslationLanguage", "ModerationLanguage",
                                                         "TaggingLanguage", "ButtonLanguage"};

// The attractor keys by slot; slots 0, 12 and 31 have none.
constexpr std::pair<int, const char *> kAttractorKeys[] = {
    {1, "IPTC_UNPATHED_ATTRACTOR"},
    {2, "DISCOVERED_NAMESPACE_ATTRACTOR"},
    {21, "DISCOVERED_QUALIFIER_ATTRACTOR"},
    {28, "LOW_RESOLUTION_FILE_ATTRACTOR"},
    {3, "IMPORTED_NAMESPACE_ATTRACTOR"},
    {4, "DEPRECATED_NAMESPACE_ATTRACTOR"},
    {5, "DOWNLOADED_NAMESPACE_FILE_ATTRACTOR"},
    {6, "ORGANIZED_PHOTOS_ATTRACTOR"},
    {7, "ORGANIZED_MUSIC_ATTRACTOR"},
    {8, "DOWNLOADED_PANE_ARRANGEMENT_ATTRACTOR"},
    {9, "DOWNLOADED_SEARCH_ATTRACTOR"},
    {10, "DOWNLOADED_TAGSET_ATTRACTOR"},
    {11, "NEW_TAGSET_ATTRACTOR"},
    {13, "IPTC_DOTTED_PATH_ROOT_ATTRACTOR"},
    {14, "OUTPUT_FOLDER_ATTRACTOR"},
    {15, "WEB_PAGE_ROOT_ATTRACTOR"},
    {16, "DISK_BACKUP_ATTRACTOR"},
    {30, "DISK_BACKUP_LOG_ATTRACTOR"},
    {17, "FROM_REMOVABLE_MEDIA_ATTRACTOR"},
    {18, "MSDIS_ROOT_ATTRACTOR"},
    {19, "DOWNLOADED_CVSI_ATTRACTOR"},
    {20, "NEW_TAB_ATTRACTOR"},
    {22, "SAVED_CVTV_ATTRACTOR"},
    {29, "SAVED_CVLP_ATTRACTOR"},
    {23, "SAVED_CVXD_ATTRACTOR"},
    {24, "SAVED_CVPA_ATTRACTOR"},
    {25, "SAVED_CVMC_ATTRACTOR"},
    {26, "SAVED_CVSI_ATTRACTOR"},
    {27, "SAVED_CVSQ_ATTRACTOR"},
};

// What SaveSettings writes from the mirror, in its order; the pane-held items are written beside them.
constexpr const char *kSavedBeforePanes[] = {"HideRedundantSearchNodes",
                                             "Non_localized_button_creation",
                                             "RunWizard",
                                             "CropMask",
                                             "ManagePhotos",
                                             "ManageMusic",
                                             "ManageCvsis",
                                             "ManageVideos"};
// Every name in this and the other kSaved lists must also stand in kNumbers, because the writer
// uses the member found there without checking it.
constexpr const char *kSavedMiddle[] = {"LibraryViewMode", "SoundEffectsMask", "SearchOptions", "MaxSearchResult"};
// The two date formats go out as ReadSettings corrected them: a stored 0 for DateFormat comes back
// as 26.
constexpr const char *kSavedAfterTexts[] = {"DateFormat",          "DateNoTimeFormat", "StructureLevel",
                                            "DefaultCreateFolder", "AutoRotateMode",   "PopUpMask"};
constexpr const char *kSavedAfterFirstRun[] = {
    "CheckForUpdates",
    "SuperMouseWheel",
    "ThumbstripAutoScroll",
    "BalloonHelpMask",
    "TagModeThumbNailScaleFactor",
    "SearchModeThumbNailScaleFactor",
    "ImportModeThumbNailScaleFactor",
    "KardleModeThumbNailScaleFactor",
    "CustomModeThumbNailScaleFactor",
    "BatchTagModeThumbNailScaleFactor",
};
constexpr const char *kSavedToolbarsOn[] = {
    "MetaTreeToolbarMask",          "SearchModeToolbarMask",   "TagModeToolbarMask",
    "TagManagementModeToolbarMask", "BatchTagModeToolbarMask", "SingleTagModeToolbarMask",
    "ImportModeToolbarMask",        "OrganizeModeToolbarMask", "CustomModeToolbarMask",
};
// TagBagMode is left out because its value may come from the pane. Names are compared exactly, so
// the lower-case b in TagbagShowImportableKeywords has to match the spelling in kNumbers.
constexpr const char *kSavedTagBag[] = {
    "TagBagPathSegment",   "TagBagButtonIcons",         "TagBagIptcKeywords",          "TagBagMp3Strings",
    "TagBagSummaryInfo",   "TagBagAllIptcKeywords",     "TagBagAutoShatter",           "TagBagRecentlyUsedKeywords",
    "TagBagAllTagsExtras", "TagBagInternetSuggestions", "TagbagShowImportableKeywords"};

// Scans kNumbers from the top and compares the characters, not the pointers. An unknown name gives
// a null member pointer, which the caller must not apply to an object.
int CCorvaneDoc::*NumberMember(std::string_view key) {
    for (const NumberItem &item : kNumbers)
        if (key == item.key)
            return item.member;
    return nullptr;
}

// Fills a 32-byte UTF-8 copy; a text that does not fit is left empty, so the lookup falls back.
void CopyLanguage(char (&out)[32], std::u16string_view text) {
    // The length that counts is the UTF-8 one, so a text with non-ASCII letters reaches the limit
    // with fewer characters.
    const std::string utf8 = cvplat::Utf16ToUtf8(text);
    // Clearing first removes the rest of a longer earlier code and supplies the terminating zero,
    // since the copy below brings none.
    std::memset(out, 0, sizeof out);
    // Strictly less than 32, so at least one zero stays behind the text: 31 bytes fit, 32 leave
    // the buffer empty. "en-US" takes 5 bytes and is followed by 27 zeros.
    if (utf8.size() < sizeof out)
        std::memcpy(out, utf8.data(), utf8.size());
}

// The store's language entry, or 0 when the catalogue does not know the language: a hyphenated code
// whose region is missing still comes back as the bare tag (below 8).
std::intptr_t KnownLanguage(std::intptr_t entry) {
    // An entry of 7 becomes 0 and 8 stays 8; negative results become 0 as well, so callers need to
    // test for 0 only.
    return entry >= 8 ? entry : 0;
}

} // namespace

namespace cvdoc {

// Gives the id under which g_UserCfg holds the named setting, or -1 for a name the table lacks.
// The key must not be null.
int SettingId(const char *key) {
    // Built on the first call and kept; the language makes that first initialisation happen once
    // even when several threads arrive together. The map's keys are views of the table's own
    // texts, so those texts must stay in place and unchanged.
    static const std::unordered_map<std::string_view, int> ids = [] {
        std::unordered_map<std::string_view, int> map;
        // A row of kind -1 ends the table, and without it the loop would run on past the end. Only
        // rows of kind 1 are entered, and of two rows with the same text the first one counts.
        for (const SettingsDescriptor *row = g_CorvaneSettingsTable; row->kind != -1; ++row)
            if (row->kind == 1)
                map.emplace(row->text, row->id + 1);
        return map;
    }();
    // A row with id 3 is found here as 4, because the map stores the row's id plus one.
    const auto it = ids.find(key);
    return it == ids.end() ? -1 : it->second;
}

} // namespace cvdoc

// An unknown name is passed on as id -1; nothing is checked or reported here.
std::u16string CfgText(const char *key) {
    return g_UserCfg.GetString(cvdoc::SettingId(key));
}

// Flags and numbers are held as different node types, and this hides the difference from callers.
// Type 4 is read as a flag; any other type, or no node at all, is read as a number.
int CfgNum(const char *key) {
    const int id = cvdoc::SettingId(key);
    const CCfgNode *node = g_UserCfg.Node(id);
    return node && node->GetType() == 4 ? g_UserCfg.GetBool(id) : g_UserCfg.GetNum(id);
}

// Changes the value in g_UserCfg only; a caller that wants it kept has to see that Save follows.
void SetCfgText(const char *key, std::u16string_view value) {
    g_UserCfg.SetString(cvdoc::SettingId(key), value);
}

// Chooses by node type just as CfgNum does, so a flag is written through the same kind of access
// it is read with. Without a node the value is written as a number.
void SetCfgNum(const char *key, int value) {
    const int id = cvdoc::SettingId(key);
    const CCfgNode *node = g_UserCfg.Node(id);
    if (node && node->GetType() == 4)
        g_UserCfg.SetBool(id, value);
    else
        g_UserCfg.SetNum(id, value);
}

// The join is done in UTF-8 and the result turned back to UTF-16, the form in which settings and
// members hold paths.
std::u16string UserDataPath(std::u16string_view name) {
    return cvplat::Utf8ToUtf16((cvplat::UserDataFolder() / cvplat::Utf16ToUtf8(name)).string());
}

// Replaces the decoded folder paths from the settings. The strings belong to the document and come
// from the markup library's allocator, so they must be released with CvMarkup_Free.
void CCorvaneDoc::ReadAttractorPaths() {
    for (const auto &[slot, key] : kAttractorKeys) {
        // Releases the path of an earlier read; without this a second call would leak every slot
        // it overwrites.
        CvMarkup_Free(reinterpret_cast<void **>(&m_AttractorPaths[slot]));
        const std::string text = cvplat::Utf16ToUtf8(CfgText(key));
        // Starts as null, so a slot whose text yields no decoded string ends up null and does not
        // keep the pointer just freed.
        char16_t *decoded = nullptr;
        CvMarkup_DeEscapeTextW(0, &decoded, text.c_str(), 0, "attr");
        m_AttractorPaths[slot] = decoded;
    }
}

// Loads the whole mirror and overwrites what the members held. Raw values come first, as the
// corrections and derived members below are worked out from them.
void CCorvaneDoc::ReadSettings() {
    for (const NumberItem &item : kNumbers)
        this->*item.member = CfgNum(item.key);
    for (const TextItem &item : kTexts)
        this->*item.member = CfgText(item.key);
    // The bound is the member's size, not the length of the name list, so the two must be kept in
    // step.
    for (std::size_t i = 0; i < m_bShowMetaData.size(); ++i)
        m_bShowMetaData[i] = CfgNum(kShowMetaData[i]);

    m_bNonZeroSkill = m_nGuiSkillLevel != 0;
    // Bit 6 of PopUpMask is the stored wish to be asked before moving on with unapplied changes.
    m_nConfirmFlags = (m_nPopUpMask & kPopUpConfirmChanges) ? kConfirmAskBeforeSaving : 0;
    m_nAutoNavigationLevel = GetAutoNavigationLevel();
    // With ButtonWidth 80 and UnitButtonWidth 120, mode 3 gives 120 and any other mode 80. The
    // result is a copy: code that changes a width or the mode later has to work it out again.
    m_nEffectiveButtonWidth = m_nButtonWidthMode == 3 ? m_nUnitButtonWidth : m_nButtonWidth;
    // A stored 600 is used as 500. SaveSettings does not write the font settings, so the stored
    // number itself stays as it was.
    if (m_nFontPointSize > 500)
        m_nFontPointSize = 500;
    // Zero and negative values count as no choice made and get a default; any positive value is
    // taken as it stands.
    if (m_nDateFormat <= 0)
        m_nDateFormat = 26;
    if (m_nDateNoTimeFormat <= 0)
        m_nDateNoTimeFormat = 33;
    m_EpisodeParams.minimum_file_count = static_cast<uint32_t>(CfgNum("EpisodeMinCount"));
    // Guard values are stored as whole hundredths: 25 becomes 0.25 here, and SaveSettings
    // multiplies by 100 to get 25 back.
    m_EpisodeParams.guard_size = CfgNum("EpisodeGuardSize") / 100.0;
    m_EpisodeParams.guard_ratio = CfgNum("EpisodeGuardRatio") / 100.0;

    // A non-zero s_timeZoneInstant stands in for the present time. The index counts half hours
    // with 24 as zero offset, as SignFile uses it: 29 minus 24 is 5, which gives 2 hours and 30
    // minutes.
    m_nLocalTimeZone = LocalTimeZoneIndex(s_timeZoneInstant ? s_timeZoneInstant : std::time(nullptr));
    // The value -1 means "follow the local zone" and needs the index set just above. The member
    // then holds a real index, and that is what SaveSettings writes.
    if (m_nDefaultInputTimezone == -1)
        m_nDefaultInputTimezone = m_nLocalTimeZone;

    // Left to the end, when the settings above have been loaded and corrected.
    UpdateSummaryCompartmentMask();
}

// A path from the settings wins; an empty one is replaced by a fixed file name in the user's data
// folder.
void CCorvaneDoc::ChooseCataloguePaths() {
    m_strDatabasePath = CfgText("BinaryDatabase");
    if (m_strDatabasePath.empty())
        m_strDatabasePath = UserDataPath(u"CvDesk.cvbd");
    // Written in both cases, so that the setting names the path really in use even when it is the
    // default. There is no Save here.
    SetCfgText("BinaryDatabase", m_strDatabasePath);
    m_strStringVaultPath = CfgText("CorvaneStringVault");
    if (m_strStringVaultPath.empty())
        m_strStringVaultPath = UserDataPath(u"Corvane.cvsv");
    SetCfgText("CorvaneStringVault", m_strStringVaultPath);
}

// Both ends are included and neither is checked: they must lie between 0 and CV_DOC_LANGUAGES - 1,
// while first above last reads nothing. The keywords are left alone, so they are out of date until
// LookUpLanguageKeywords runs.
void CCorvaneDoc::ReadLanguages(int first, int last) {
    for (int i = first; i <= last; ++i) {
        m_Languages[i].text = CfgText(kLanguageKeys[i]);
        CopyLanguage(m_Languages[i].utf8, m_Languages[i].text);
    }
}

// Turns each language code into its catalogue entry and falls back to English where that fails. It
// needs the codes from ReadLanguages and m_nLanguagesKeyword, which is handed to each lookup.
void CCorvaneDoc::LookUpLanguageKeywords() {
    for (int i = 0; i < CV_DOC_LANGUAGES; ++i) {
        CvDocLanguageEntry &lang = m_Languages[i];
        // An empty code, whether unset or too long for the buffer, skips the lookup and goes
        // straight to the fallback.
        lang.keyword = lang.utf8[0] ? KnownLanguage(CvDb_GetLangKw(lang.utf8, m_nLanguagesKeyword)) : 0;
        if (lang.keyword == 0) {
            // Only the UTF-8 copy changes; the text member still holds the user's setting. After a
            // fallback the two differ, so code that needs the language in effect should read the
            // UTF-8 copy.
            CopyLanguage(lang.utf8, i == LANG_TRANSLATION ? u"en-US" : u"en");
            // The fallback can be unknown to the catalogue too, in which case the keyword stays 0.
            lang.keyword = KnownLanguage(CvDb_GetLangKw(lang.utf8, m_nLanguagesKeyword));
        }
    }
    // Has to follow the loop, so that the global language gets the code and keyword after any
    // fallback.
    CvDbu_SetGlobalLanguage(m_Languages[LANG_UI].utf8, static_cast<int32_t>(m_Languages[LANG_UI].keyword));
}

// Writes only the settings named here; others that ReadSettings loads, such as the button sizes
// and the font, keep their stored values.
void CCorvaneDoc::SaveSettings() {
    // Takes key lists of any length and reads each value from the live member at the moment of
    // writing, so changes made since ReadSettings are included.
    const auto writeNumbers = [this](const auto &keys) {
        for (const char *key : keys)
            SetCfgNum(key, this->*NumberMember(key));
    };
    // LastFolderSelected, LastItemSelected and LastEpisodeSelected come from the preview and library panes,
    // which write them once they exist; the tag bag's mode is its tool bar's while the pane lives.
    writeNumbers(kSavedBeforePanes);
    // AppMode has no row in kNumbers, so the key lists cannot carry it and its member is named
    // directly.
    SetCfgNum("AppMode", m_nWorkMode);
    writeNumbers(kSavedMiddle);
    // Without a help pane there is no current mode to ask for, and the stored one is left as it
    // is.
    if (m_pHelpView)
        SetCfgNum("HelpMode", m_pHelpView->m_nMode);
    SetCfgNum("SearchMode", m_nSearchMode);
    SetCfgNum("LibrarySortMode", m_nLibrarySortMode);
    SetCfgText("TagSetList", m_strTagSetList);
    // This setting is not among kTexts: ReadSettings does not load it, and its value comes from
    // the active tree's path.
    SetCfgText("TagModeTagSet", m_strActiveTreePath);
    SetCfgText("LastFileSystemNode", m_strLastFileSystemNode);
    writeNumbers(kSavedAfterTexts);
    // Always 0, whatever the member says. The member itself is not changed, so code that runs
    // later in this session still sees the value read at the start.
    SetCfgNum("FirstTimeRun", 0);
    writeNumbers(kSavedAfterFirstRun);
    // The All Tags pane's display flags: icon mode, auto-advance and annotation, read back at its set-up.
    if (m_pTagTreeView)
        SetCfgNum("TagTreeToolbarMask", static_cast<int>(m_pTagTreeView->m_tree.m_displayFlags.load()));
    writeNumbers(kSavedToolbarsOn);
    SetCfgText("LastCustomLayout", m_strLastCustomLayout);
    writeNumbers(kSavedTagBag);
    SetCfgNum("TagBagMode", m_pTagBagView ? m_pTagBagView->m_nToolbarMode : m_nTagBagMode);
    SetCfgNum("EpisodeMinCount", static_cast<int>(m_EpisodeParams.minimum_file_count));
    // Rounding is needed because the fraction is inexact: 29 is read as 0.29, and 0.29 * 100 comes
    // out just below 29. A plain cast would store 28 and lose one more with such values on later
    // saves.
    SetCfgNum("EpisodeGuardSize", static_cast<int>(std::lround(m_EpisodeParams.guard_size * 100)));
    SetCfgNum("EpisodeGuardRatio", static_cast<int>(std::lround(m_EpisodeParams.guard_ratio * 100)));
    SetCfgNum("CompatibilityImportOptions", m_nCompatibilityImportOptions);
    SetCfgNum("CompatibilityExportOptions", m_nCompatibilityExportOptions);
    SetCfgNum("DefaultInputTimezone", m_nDefaultInputTimezone);
    // Takes the local zone found by ReadSettings, not a choice of the user, and ReadSettings does
    // not read it back.
    SetCfgNum("DefaultOutputTimezone", m_nLocalTimeZone);
    // One Save after all the setters; returning before this line would leave the changes in
    // g_UserCfg only.
    g_UserCfg.Save();
}

// Takes the folders from the catalogue's attractor list, not from m_AttractorPaths, so the two can
// differ until ReadAttractorPaths runs again.
void CCorvaneDoc::SaveAttractorPaths() {
    for (const auto &[slot, key] : kAttractorKeys) {
        const CV_ATTRACTOR_T *record = CvDbE_GetAttractorList(slot);
        // Stays empty when the slot has no record, no folder or no escaped text; the setting is
        // then cleared and an old path does not linger.
        std::u16string value;
        if (record && record->folder_path) {
            char *escaped = nullptr;
            // Paths are stored in XML-escaped form, the counterpart of the decoding in
            // ReadAttractorPaths. Storing them raw would let a folder name that happens to contain
            // an entity come back changed.
            CvMarkup_EscapeXMLStringW(&escaped, record->folder_path, 0, 0, "exps");
            if (escaped)
                value = cvplat::Utf8ToUtf16(escaped);
            // The value already holds its own converted copy, so the escaped block can go. This
            // line is also reached with a null pointer when escaping gave nothing.
            CvMarkup_Free(reinterpret_cast<void **>(&escaped));
        }
        SetCfgText(key, value);
    }
    // Called once after the loop, so all the paths are handed over by a single Save.
    g_UserCfg.Save();
}
