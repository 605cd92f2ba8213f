// The command-to-icon table. A command listed here shows the theme's picture wherever the program
// shows the command; one that is not keeps the drawn square. An id that appears in several menus or
// bars is listed once, where it first appears.
#include "res/command_icons.h"
#include "res/active_tree_commands.h"
#include "res/resources.h"
#include "res/tag_tree_commands.h"

#include <QIcon>
#include <QStandardPaths>
#include <QStringList>

namespace cvres {

const std::map<UINT, const char *> &CommandIconNames() {
    static const std::map<UINT, const char *> names = {
        // --- The main menu ---
        // File.
        {ID_FILE_OPEN, "document-open"},
        {ID_FILE_SAVE, "document-save"},
        {ID_FILE_SAVE_AS, "document-save-as"},
        {cvalltags::ID_IMPORT_VOCABULARY, "document-import"},
        {cvcmd::ID_IMPORT_TAGSET, "document-import"},
        {ID_IMPORT_LANGUAGE_PACK, "languages"},
        {ID_IMPORT_PHOTOSHOP_TAGS, "tag-folder"},
        {ID_IMPORT_PANE_ARRANGEMENT, "document-import"},
        {ID_SAVE_CURRENT_TAGSET, "document-save-as"},
        {ID_SAVE_SEARCH_QUERY, "document-save-as"},
        {ID_SAVE_THUMBSTRIP_LIST, "document-save-as"},
        {ID_SAVE_CHART_LIST, "document-save-as"},
        {ID_SAVE_DATABASE_XML, "document-export"},
        {57665, "application-exit"}, // Exit
        // Edit.
        {ID_EDIT_UNDO, "edit-undo"},
        {ID_EDIT_REDO, "edit-redo"},
        {ID_EDIT_COPY, "edit-copy"},
        {ID_EDIT_PASTE, "edit-paste"},
        // View: the themes, the pane title bars, the skins, the customize sheet.
        {33173, "preferences-desktop-theme"}, // XP
        {33175, "preferences-desktop-theme"}, // Explorer
        {33171, "preferences-desktop-theme"}, // Visio
        {33172, "preferences-desktop-theme"}, // Bubble
        {33174, "preferences-desktop-theme"}, // Office 2003
        {33177, "visibility"},                // title bars visible
        {33178, "object-rows"},               // horizontal
        {33179, "object-columns"},            // vertical
        {33353, "preferences-desktop-color"}, // the skins
        {33352, "preferences-desktop-color"},
        {33350, "preferences-desktop-color"},
        {33349, "preferences-desktop-color"},
        {33348, "preferences-desktop-color"},
        {33433, "edit-clear"},         // Disable Skinning
        {35001, "configure-toolbars"}, // Customize
        // View: the panes.
        {33182, "tag-properties"},     // Tag Properties
        {672, "office-chart-bar"},     // Embedded Tags Chart
        {667, "tag"},                  // TAP Interface
        {673, "view-list-icons"},      // ThumbStrip
        {33110, "view-statistics"},    // Statistics
        {671, "view-preview"},         // Preview
        {33081, "view-list-tree"},     // All Tags Tree
        {33082, "tag-folder"},         // TagSet Tree
        {33083, "tag-assigned"},       // Embedded Tags Tree
        {33084, "mail-tagged"},        // TagBag
        {33115, "view-choose"},        // TagSet Chooser
        {686, "search"},               // Search
        {33080, "folder-library"},     // Library
        {688, "help-hint"},            // Guidance
        {231, "document-import"},      // Import
        {33470, "media-flash-sd-mmc"}, // Kardle Files
        {32995, "configure"},          // Tools: Options
        // Help.
        {57666, "help-contents"},
        {57669, "help-whatsthis"},
        {ID_SEND_FEEDBACK, "help-feedback"},
        {ID_COMMUNITY_QUESTION, "dialog-question"},
        {ID_TUTORIAL_VIDEOS, "video-x-generic"},
        {ID_TECHNICAL_SUPPORT, "help-browser"},
        {ID_LOGIN, "user-identity"},
        {ID_MY_ACCOUNT, "user-properties"},
        {ID_MY_GROUP, "group"},
        {ID_MY_PRIVATE_FORUM, "view-conversation-balloon"},
        {ID_SWITCH_IDS, "system-switch-user"},
        {ID_CONFIGURATION_WIZARD, "tools-wizard"},
        {ID_GET_DATABASE_UPDATES, "cloud-download"},
        {33160, "system-software-update"}, // Check for Program Updates
        {57664, "help-about"},

        // --- The TagBag bar's drop-downs: how its sources split their texts ---
        {33151, "edit-table-cell-split"}, // split file paths into words
        {33152, "mergecell"},             // do not
        {33150, "view-list-tree"},        // delimiters mark structure
        {33149, "format-list-unordered"}, // do not
        {33153, "edit-table-cell-split"}, // split mp3 values into words
        {33154, "mergecell"},             // do not
        {33435, "view-list-tree"},        // only the current tab's descendants
        {33436, "view-history"},          // recent tags of all tabs

        // --- The Custom mode's drop-down: pane arrangements ---
        {ID_SAVE_PANE_ARRANGEMENT, "document-save-as"},
        {ID_LOAD_PANE_ARRANGEMENT, "document-open"},
        {33197, "document-open-recent"}, // Open Last Custom Arrangement
        {33006, "document-revert"},      // Restore Current Mode Default
        {33208, "dialog-ok-apply"},      // Apply Current Arrangement To ... Mode
        {33202, "dialog-ok-apply"},
        {33203, "dialog-ok-apply"},
        {33204, "dialog-ok-apply"},
        {33205, "dialog-ok-apply"},
        {33206, "dialog-ok-apply"},
        {33207, "dialog-ok-apply"},
        {33439, "dialog-ok-apply"},
        {33183, "edit-move"}, // Migrate Tags

        // --- The main frame's bars ---
        // Work modes.
        {33019, "document-import"},       // Import
        {33011, "edit-select-all"},       // Batch
        {33008, "edit-select"},           // Selective Tag
        {33200, "document-edit"},         // Single
        {33010, "folder-open"},           // Organize
        {33007, "edit-find"},             // Search
        {33012, "tag-edit"},              // Manage Tags
        {33020, "view-split-left-right"}, // Custom
        // Media filter.
        {33089, "image-x-generic"},
        {33090, "audio-x-generic"},
        {33260, "video-x-generic"},
        // Enjoy: slide show, web page, slideshow project, export folder.
        {33094, "view-presentation"},
        {33093, "text-html"},
        {33091, "x-office-presentation"},
        {33092, "document-export"},
        // Navigation.
        {33122, "go-previous"},
        {33123, "go-next"},
        // External application.
        {33118, "edit-image"},
        {33120, "view-refresh"},
        {33127, "dialog-ok-apply"}, // Done
        // Media player.
        {1670, "media-seek-backward"},
        {1671, "media-playback-stop"},
        {1672, "media-playback-start"},
        {1673, "media-seek-forward"},
        {1675, "audio-volume-muted"},
        {33140, "edit-delete"},

        // --- The pane bars ---
        // Preview.
        {1700, "view-fullscreen"},
        {123, "zoom-original"}, // Actual Size
        {1509, "object-rotate-right"},
        {1658, "object-rotate-left"},
        {1654, "transform-crop"},     // Photo Prints proportions
        {1655, "video-display"},      // Screen Display proportions
        {1662, "printer"},            // Printer Paper proportions
        {1659, "select-rectangular"}, // Tag Subregion
        // TAP Interface.
        {33001, "tab-duplicate"},    // same tags to this tab
        {33002, "tag-recents"},      // same tags as the last file
        {1723, "view-list-details"}, // Summary
        {34360, "go-next-skip"},     // Bypass
        {34361, "go-previous-skip"}, // Unbypass
        {34362, "expand-all"},
        {34363, "collapse-all"},
        {34364, "edit-undo"},
        {34365, "edit-redo"},
        {34366, "edit-clear"},
        // Tag trees.
        {34410, "expand-all"},
        {34411, "collapse-all"},
        {34412, "edit-find"},
        // All Tags Tree.
        {cvalltags::ID_CREATE_VOCABULARY, "document-new"},
        {cvalltags::ID_SAVE_VOCABULARY, "document-save"},
        {cvalltags::ID_PUBLISH_VOCABULARY, "document-share"},
        {cvalltags::ID_SHOW_RESTRICTED, "emblem-locked"},
        {cvalltags::ID_NEW_POOL, "folder-new"},
        {cvalltags::ID_FIND_TAG, "edit-find"},
        {cvalltags::ID_FIND_NEXT_TAG, "go-down-search"},
        {cvalltags::ID_DEFAULT_ICONS, "view-restore"},
        {cvalltags::ID_SHOW_NODE_OWNERSHIP, "emblem-shared"},
        {cvalltags::ID_SHOW_GUIDANCE_COMPLETION, "emblem-success"},
        {cvalltags::ID_SHOW_NODE_COMPARTMENT, "view-catalog"},
        {cvalltags::ID_SHOW_NODE_DATA_TYPE, "code-typedef"},
        // All Tags Tree moderation.
        {cvalltags::ID_ACCEPT_TAG, "dialog-ok"},
        {cvalltags::ID_REQUEST_VOCABULARY, "cloud-download"},
        {cvalltags::ID_GET_LANGUAGE_PACK, "languages"},
        {cvalltags::ID_PREVIOUS_UNACCEPTED, "go-up-search"},
        {cvalltags::ID_NEXT_UNACCEPTED, "go-down-search"},
        {cvalltags::ID_REJECT_TAG, "dialog-cancel"},
        {cvalltags::ID_UNREJECT_TAG, "edit-undo"},
        {cvalltags::ID_OBLITERATE_REJECTED, "edit-delete-shred"},
        {cvalltags::ID_FIND_FILES_WITH_ALL, "search"},
        {cvalltags::ID_FIND_FILES_WITH_ANY, "edit-find"},
        {cvalltags::ID_AUTO_ADVANCE_UNACCEPTED, "go-jump"},
        // TagBag.
        {33437, "edit-move"},          // Migrate
        {33438, "view-history"},       // History
        {1686, "view-list-icons"},     // Show Icons
        {1691, "document-properties"}, // Unfiled IPTC
        {1687, "tag-properties"},      // IPTC Keywords
        {1692, "edit-cut"},            // Shatter Phrases
        {1685, "folder"},              // File Paths
        {33359, "document-import"},    // Importable Keywords
        {1688, "audio-x-generic"},     // MP3 Tags
        {33355, "tag-new"},            // Suggested Tags
        {33354, "overflow-menu"},      // Other Buttons
        {1690, "tag-assigned"},        // Show Existing Tags
        {1693, "tag-recents"},         // Recent Buttons
        // TagSet Chooser.
        {33283, "document-new"},
        {33285, "document-save"},
        {33286, "document-save-as"},
        {33287, "document-properties"},
        {33289, "internet-web-browser"}, // search the forum
        // Statistics.
        {34430, "list-add"},
        {34431, "list-remove"},
        {34432, "document-save"},
        // Library.
        {1228, "folder-new"},
        {32852, "view-list-details"},      // List
        {32854, "view-calendar-timeline"}, // Episode
        {32856, "folder"},                 // Folder
        {33340, "view-refresh"},
        // ThumbStrip: the views.
        {33133, "view-list-icons"},
        {33132, "view-list-details"},
        {ID_THUMBNAIL_SIZE_SLIDER, "zoom-in"},
        // Guidance.
        {1710, "help-contextual"},    // Tag Help
        {1711, "help-hint"},          // Creation Guidance
        {1712, "dialog-information"}, // TAP Prompt
        {1714, "help-contents"},      // Application Help
        {1713, "help-browser"},       // Tutorials
        // Organize Files.
        {1699, "document-open"},
        {1701, "document-new"},
        {1702, "document-edit"},
        {1704, "document-save"},
        {1705, "document-properties"},
        {1706, "document-multiple"}, // Show Files
        {1707, "view-hidden"},
        {1708, "folder-favorites"}, // Show Attractor Folders
        {1709, "folder-library"},   // Mark Library Folders
        // Search.
        {1363, "search"},         // simple search
        {1166, "tag"},            // tag-button search
        {33367, "view-filter"},   // structured search
        {33393, "view-refresh"},  // rerun
        {1258, "edit-clear-all"}, // clear and start anew
        {1624, "go-first"},
        {1622, "go-previous"},
        {1224, "go-next"},
        {33368, "edit-find"},
        {33369, "go-down-search"},
        {33370, "emblem-checked"},  // mark the selected tags
        {1299, "edit-select-all"},  // files with all of these tags
        {1308, "edit-select"},      // with any
        {1052, "edit-select-none"}, // without
        {1053, "view-filter"},      // qualify
    };
    return names;
}

QIcon ThemeIcon(const char *name) {
    if (!name)
        return {};
    // Qt looks in the user's theme, then in the fallback theme.
    const QString themed = QString::fromLatin1(name);
    return QIcon::hasThemeIcon(themed) ? QIcon::fromTheme(themed) : QIcon();
}

const char *InstalledIconThemeName(std::string_view fileName) {
    static const std::map<std::string_view, const char *> names = {
        {"folder_open.ico", "folder-open"},
        {"folder_closed.ico", "folder"},
        {"folder_new.ico", "folder-new"},
        {"folder_music.ico", "folder-music"},
        {"folder_photos.ico", "folder-pictures"},
        {"folder_video.ico", "folder-videos"},
        {"drive_fixed.ico", "drive-harddisk"},
        {"drive_removable.ico", "drive-removable-media"},
        {"drive_cdrom.ico", "drive-optical"},
        {"drive_floppy.ico", "media-floppy"},
        {"drive_cardreader.ico", "media-flash"},
        {"folder_memory_card_reader.ico", "media-flash"},
        {"drive_digital_camera.ico", "camera-photo"},
        {"folder_digital_camera.ico", "camera-photo"},
        {"drive_musicplayer.ico", "multimedia-player"},
        {"folder_digital_audio_player.ico", "multimedia-player"},
    };
    auto it = names.find(fileName);
    return it == names.end() ? nullptr : it->second;
}

QIcon InstalledIconThemed(std::string_view fileName) {
    return ThemeIcon(InstalledIconThemeName(fileName));
}

const char *CommandIconName(UINT id) {
    const auto &names = CommandIconNames();
    auto it = names.find(id);
    return it == names.end() ? nullptr : it->second;
}

void UseDesktopIconTheme() {
    const QString fallback = QString::fromLatin1(kFallbackIconTheme);
    QIcon::setFallbackThemeName(fallback);
    // Platforms without a desktop theme of their own (offscreen, some containers) search only the
    // program's resources: the themes installed in the data folders are added behind what Qt has.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                        QStandardPaths::LocateDirectory))
        if (!paths.contains(dir))
            paths.append(dir);
    QIcon::setThemeSearchPaths(paths);
    // A platform that names no theme at all makes Qt look nowhere, not even in the fallback: the fallback
    // becomes the theme.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(fallback);
}

} // namespace cvres
