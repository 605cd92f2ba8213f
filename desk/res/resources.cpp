// The resources are tables in the program: menus and tool bars name their commands, the pictures are
// drawn here, so that nothing depends on files beside the program.
#include "res/resources.h"
#include "res/active_tree_commands.h"
#include "res/command_icons.h"
#include "res/kardle_bitmaps.h"
#include "res/module_state_bitmaps.h"
#include "res/tag_tree_commands.h"
#include "res/thumbstrip_commands.h"
#include "res/tree_bitmaps.h"

#include "cvplatformgui/command_ui.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/popups.h"

#include <QAction>
#include <QFont>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <mutex>

namespace cvres {
namespace {

// Holds the tables that say which commands stand in which menu or bar and what they are called,
// and turns them into live menus, tool bars, icons and pictures. The numeric command id ties the
// tables together: LoadMenu and LoadToolBar find a list by its resource id, then fetch caption,
// prompt and icon by command id. Pictures are drawn on first request and kept in one map, which
// LoadBitmap and SetBitmap reach under a mutex. A lookup that finds nothing answers with an empty
// string, a null pointer or a null image.
const std::map<UINT, std::vector<MenuPopup>> &Menus() {
    // Popups and items keep the order they have here, and {0, nullptr} is a separator. An entry
    // with an id but a null text takes its caption from CommandTexts(), so such an id needs a row
    // there or the item comes out blank. Under 1654, for example, 33097 shows as "4 x 6".
    static const std::map<UINT, std::vector<MenuPopup>> menus = {
        {IDR_MAINFRAME_MENU,
         {
             // Flat: the platform's menus hold no submenus, so the Import and Save As entries say what they are.
             {u"&File",
              {{ID_FILE_OPEN, u"&Open\u2026\tCtrl+O"},
               {ID_FILE_SAVE, u"&Save\tCtrl+S"},
               {ID_FILE_SAVE_AS, u"Save &As\u2026"},
               {0, nullptr},
               {cvalltags::ID_IMPORT_VOCABULARY, u"Import Tag Vocabulary\u2026"},
               {cvcmd::ID_IMPORT_TAGSET, u"Import TagSet\u2026"},
               {ID_IMPORT_LANGUAGE_PACK, u"Import Language Pack\u2026"},
               {ID_IMPORT_PHOTOSHOP_TAGS, u"Import Photoshop Elements Tags\u2026"},
               {ID_IMPORT_PANE_ARRANGEMENT, u"Import Pane Arrangement\u2026"},
               {0, nullptr},
               {ID_SAVE_CURRENT_TAGSET, u"Save As Current TagSet\u2026"},
               {ID_SAVE_SEARCH_QUERY, u"Save As Current Search Query\u2026"},
               {ID_SAVE_THUMBSTRIP_LIST, u"Save As ThumbStrip File List\u2026"},
               {ID_SAVE_CHART_LIST, u"Save As Embedded Tags Chart List\u2026"},
               {ID_SAVE_DATABASE_XML, u"Save As Database as XML\u2026"},
               // The library's sources.
               {0, nullptr},
               {1684, u"Add Folder to &Library\u2026"},
               {1676, u"Files from &Removeable Media"},
               {0, nullptr},
               {57665, u"E&xit"},
               {33450, u"Exit &without Saving"}}},
             {u"&Edit",
              {{ID_EDIT_UNDO, u"&Undo\tCtrl+Z"},
               {ID_EDIT_REDO, u"&Redo"},
               {0, nullptr},
               {ID_EDIT_COPY, u"&Copy"},
               {ID_EDIT_PASTE, u"&Paste"},
               // What the strip's selected files go through.
               {0, nullptr},
               {33137, u"&Move Selected Files to a Folder"},
               {33139, u"C&opy Selected Files to a Folder"},
               {1681, u"&Delete Selected Files"},
               {33142, u"&Backup Selected Files\u2026"}}},
             // Themes, pane title bars and skins, one group each.
             {u"&View",
              {{33173, u"XP"},
               {33175, u"Explorer"},
               {33171, u"Visio"},
               {33172, u"Bubble"},
               {33174, u"Office 2003"},
               {0, nullptr},
               {33177, u"Visible"},
               {33178, u"Horizontal"},
               {33179, u"Vertical"},
               {0, nullptr},
               {33353, u"XP Lumina"},
               {33352, u"XP Royale"},
               {33350, u"Office 2007"},
               {33349, u"Vista"},
               {33348, u"Default"},
               {33433, u"Disable Skinning"},
               {0, nullptr},
               {35001, u"&Customize..."},
               {0, nullptr},
               // The panes, each checked while it is open.
               {33182, u"Tag Pr&operties"},
               {672, u"E&mbedded Tags Chart"},
               {667, u"TAP I&nterface"},
               {673, u"T&humbStrip"},
               {33110, u"&Statistics"},
               {671, u"&Preview"},
               {33081, u"&All Tags Tree"},
               {33082, u"TagSet Tr&ee"},
               {33083, u"Embe&dded Tags Tree"},
               {33084, u"Tag&Bag"},
               {33115, u"&TagSet Chooser"},
               {686, u"Sea&rch"},
               {33080, u"&Library"},
               {688, u"&Guidance"},
               {231, u"&Import"},
               {33470, u"&Kardle Files"},
               {33141, u"&Organize Files"},
               {33434, u"Bro&wser"}}},
             {u"&Tools",
              {{32995, u"&Options"},
               // The catalogue's backups.
               {0, nullptr},
               {33161, u"&Backup\u2026"},
               {33163, u"&Verify Backup\u2026"}}},
             // Each pane brought to the front, its view given the keys where it takes them.
             {u"&Window",
              {{33268, u"TAP I&nterface"},
               {33459, u"&Organize Files"},
               {33265, u"Tag Pr&operties"},
               {33276, u"&All Tags Tree"},
               {33280, u"&Guidance"},
               {33266, u"&Import"},
               {33270, u"E&mbedded Tags Chart"},
               {33277, u"Embe&dded Tags Tree"},
               {33269, u"&Preview"},
               {33267, u"Sea&rch"},
               {33278, u"&Statistics"},
               {33273, u"Tag&Bag"},
               {33279, u"&TagSet Chooser"},
               {32262, u"T&humbStrip"}}},
             {u"&Help",
              {{57666, u"&Help Topics"},
               {57667, u"Help &Contents"},
               {57669, u"&What's This?"},
               {ID_SEND_FEEDBACK, u"&Send feedback to Corvane"},
               {ID_COMMUNITY_QUESTION, u"Submit &Question to Corvane Community"},
               {ID_TUTORIAL_VIDEOS, u"Tutorial &Videos"},
               {ID_TECHNICAL_SUPPORT, u"&Technical Support"},
               {0, nullptr},
               // The forum account; the document gives the login item its login or logout text.
               {ID_LOGIN, u"&Login to Corvane\u2026"},
               {ID_MY_ACCOUNT, u"My &Account\u2026"},
               {ID_MY_GROUP, u"My &Group\u2026"},
               {ID_MY_PRIVATE_FORUM, u"My &Private Forum\u2026"},
               {ID_SWITCH_IDS, u"&Switch Corvane IDs or Default Vocabulary\u2026"},
               {ID_CONFIGURATION_WIZARD, u"Corvane Configuration &Wizard\u2026"},
               {ID_GET_DATABASE_UPDATES, u"&Get Database Updates"},
               {0, nullptr},
               {33160, u"&Check for Program Updates"},
               {57664, u"&About"}}},
         }},
        // The drop-downs of the TagBag bar's split buttons: how its sources split their texts.
        {1685,
         {{u"File Paths",
           {{33151, u"Split each word onto individual buttons"},
            {33152, u"Do not split each word onto individual buttons"}}}}},
        {1687,
         {{u"IPTC Keywords",
           {{33150, u"Treat specific delimiter characters as keyword structure indicators"},
            {33149, u"Do not treat delimiter characters as keyword structure indicators"}}}}},
        {1688,
         {{u"MP3 Tags",
           {{33153, u"Split mp3 field values into individual words"},
            {33154, u"Do not split mp3 field values into individual words"}}}}},
        {1693,
         {{u"Recent Buttons",
           {{33435, u"Show only descendants of current TAP Tab"}, {33436, u"Show recent tags for all TAP Tabs"}}}}},
        // The drop-down of the Custom mode button: the arrangement commands.
        {IDR_CUSTOM_MENU,
         {
             {u"Custom",
              {{33049, u"&Save Current Pane Arrangement As\u2026"},
               {33449, u"&Load Pane Arrangement from File\u2026"},
               {33197, u"Open Last Custom Arrangement\u2026"},
               {33006, u"Restore Current Mode Default"},
               {0, nullptr},
               {33208, u"Apply Current Arrangement To Import Mode"},
               {33202, u"Apply Current Arrangement To Batch Tag Mode"},
               {33203, u"Apply Current Arrangement To Selective Tag Mode"},
               {33204, u"Apply Current Arrangement To Single Tag Mode"},
               {33205, u"Apply Current Arrangement To Organize Mode"},
               {33206, u"Apply Current Arrangement To Search Mode"},
               {33207, u"Apply Current Arrangement To Manage Tags Mode"},
               {33439, u"Apply Current Arrangement To Migrate Tags Mode"},
               {0, nullptr},
               {33183, u"Mi&grate Tags"}}},
         }},
        // The drop-downs of the Preview bar's crop buttons: the choices of each crop family, captioned with
        // the commands' own texts.
        {1654, {{u"Photo Prints", {{33097, nullptr}, {33098, nullptr}, {33099, nullptr}}}}},
        {1655, {{u"Screen Display", {{33104, nullptr}, {33105, nullptr}, {33106, nullptr}}}}},
        {1662, {{u"Printer Paper", {{33096, nullptr}, {33095, nullptr}}}}},
        // The square-or-free-hand family, then the orientation the crop keeps, which every family shares.
        {1665,
         {{u"Square or Free Hand",
           {{33107, nullptr}, {33108, nullptr}, {0, nullptr}, {1661, nullptr}, {1664, nullptr}}}}},
        // The strip's own commands that its context menu offers after the file's, in groups.
        {IDR_THUMBSTRIP_MENU,
         {{u"ThumbStrip",
           {{32875, nullptr},
            {32877, nullptr},
            {cvcmd::ID_REFRESH_ALL_THUMBNAILS, nullptr},
            {cvcmd::ID_REMOVE_UNLOCKED, nullptr},
            {cvcmd::ID_RANDOMIZE, nullptr},
            {0, nullptr},
            {cvcmd::ID_SORT_BY_NAME, nullptr},
            {cvcmd::ID_SORT_BY_CREATE_DATE, nullptr},
            {cvcmd::ID_SORT_BY_DATE_TAKEN, nullptr},
            {cvcmd::ID_SORT_BY_SIZE, nullptr},
            {cvcmd::ID_SORT_BY_MODIFIED_DATE, nullptr},
            {cvcmd::ID_SORT_BY_FOLDER, nullptr},
            {cvcmd::ID_SORT_BY_RATING, nullptr},
            {cvcmd::ID_SORT_BY_TAG_COUNT, nullptr},
            {0, nullptr},
            {cvcmd::ID_FIND_EPISODE, nullptr},
            {cvcmd::ID_OTHER_ITEMS_FROM_THIS_PLACE, nullptr},
            {cvcmd::ID_SHOW_SAME_DAY, nullptr},
            {0, nullptr},
            {cvcmd::ID_ADJUST_DATE_TIME, nullptr},
            {cvcmd::ID_RENAME_FILES, nullptr},
            {cvcmd::ID_EXPORT_FILES, nullptr},
            {cvcmd::ID_RESTORE_ORIGINAL, nullptr},
            {cvcmd::ID_MAKE_LOW_RESOLUTION, nullptr},
            {cvcmd::ID_LOW_RES_FOR_EMAIL, nullptr},
            {cvcmd::ID_LOW_RES_FOR_WEB, nullptr},
            {cvcmd::ID_LOW_RES_FOR_VIDEO, nullptr},
            {0, nullptr},
            {cvcmd::ID_LOAD_VOCABULARY, nullptr},
            {158, nullptr}}},
          // Then the pane's own, which its menu button offers after the strip's.
          {u"ThumbStrip Pane",
           {{33397, nullptr},
            {33398, nullptr},
            {0, nullptr},
            {33064, nullptr},
            {33133, nullptr},
            {33132, nullptr},
            {0, nullptr},
            {ID_MOVE_FOCUS_TO_END, nullptr}}}}},
        // The tag tree panes' menu buttons: how the tree shows its nodes, and what the pane makes or saves
        // as a whole.
        {IDR_ALL_TAGS_MENU,
         {{u"All Tags Tree",
           {{cvalltags::ID_AUTO_ADVANCE, nullptr},
            {0, nullptr},
            {cvalltags::ID_ACTIVE_ICONS, nullptr},
            {cvalltags::ID_MODERATION_ICONS, nullptr},
            {cvalltags::ID_OWNERSHIP_ICONS, nullptr},
            {cvalltags::ID_INDICATE_CHART_NODES, nullptr}}}}},
        {IDR_TAGSET_TREE_MENU,
         {{u"TagSet Tree",
           {{cvcmd::ID_CREATE_BUTTON, nullptr},
            {cvcmd::ID_CREATE_TAB, nullptr},
            {cvcmd::ID_CREATE_COLLECTION, nullptr},
            {0, nullptr},
            {cvcmd::ID_CREATE_EMPTY_TAGSET, nullptr},
            {0, nullptr},
            {cvcmd::ID_TOGGLE_AUTO_ADVANCE, nullptr},
            {0, nullptr},
            {cvcmd::ID_ACTIVE_ICONS, nullptr},
            {cvcmd::ID_MODERATION_ICONS, nullptr},
            {cvcmd::ID_OWNERSHIP_ICONS, nullptr}}}}},
    };
    return menus;
}

// Menu 100, the customize sheet's categories: the main menu's, then the panes' own commands that only their
// context menus and drop-downs offer.
const std::vector<MenuPopup> &CustomizeCategories() {
    // Built once, by the lambda, from copies of the menu tables, so the additions made below do
    // not show up in the real menus. FindMenu hands this list out for IDR_CUSTOMIZE_CATEGORIES
    // before it looks into Menus().
    static const std::vector<MenuPopup> categories = [] {
        // at() throws when the key is missing. Removing one of the menus used in this function
        // therefore fails with an exception on the first call instead of leaving a category out
        // quietly.
        std::vector<MenuPopup> all = Menus().at(IDR_MAINFRAME_MENU);
        const std::vector<MenuPopup> &strip = Menus().at(IDR_THUMBSTRIP_MENU);
        // Both popups of the strip's menu come over as they are, so ThumbStrip and ThumbStrip Pane
        // become two categories.
        all.insert(all.end(), strip.begin(), strip.end());
        MenuPopup preview{u"Preview", {}};
        // Runs the four crop drop-downs together under one title: three prints, three screen
        // shapes, two paper sizes, then the five entries of 1665, one of which is its own
        // separator. No separator is put between the families.
        for (UINT crop : {1654u, 1655u, 1662u, 1665u})
            for (const MenuItem &item : Menus().at(crop).front().items)
                preview.items.push_back(item);
        all.push_back(std::move(preview));
        // The tag tree panes' own: their menu buttons', then those their nodes' context menus add.
        MenuPopup allTags = Menus().at(IDR_ALL_TAGS_MENU).front();
        // The leading separator divides the menu button's items from those of the node menus. The
        // two entries with a text of their own show that text, because MenuItemText prefers it to
        // the command's caption.
        allTags.items.insert(allTags.items.end(),
                             {{0, nullptr},
                              {cvalltags::ID_REJECT_DISCOVERED, nullptr},
                              {cvalltags::ID_UPDATE_VOCABULARIES, nullptr},
                              {cvalltags::ID_GET_PARTIAL_VOCABULARY, nullptr},
                              {cvalltags::ID_COPY_TO_PERSONAL, u"Copy items to Personal Vocabulary"},
                              {cvalltags::ID_SHOW_PROPERTIES, u"Properties"}});
        all.push_back(std::move(allTags));
        // front() takes the first popup alone, here as for the All Tags pane. A second group added
        // to either menu would not reach the customize sheet.
        MenuPopup tagSet = Menus().at(IDR_TAGSET_TREE_MENU).front();
        tagSet.items.insert(
            tagSet.items.end(),
            {{0, nullptr}, {cvcmd::ID_PRUNE_BRANCHES, nullptr}, {cvcmd::ID_SHOW_PROPERTIES, u"Properties"}});
        all.push_back(std::move(tagSet));
        // The TAP pane's commands that its tab and button menus offer beyond the node's own items.
        all.push_back({u"TAP Pane", {{131, nullptr}, {32863, nullptr}, {32868, nullptr}, {32887, nullptr}}});
        // The Library pane's own command that only its folder list's context menu offers.
        all.push_back(MenuPopup{u"Library Pane", {{1139, nullptr}}});
        // The Embedded Tags panes' commands that only their context menus offer.
        all.push_back({u"Embedded Tags Chart", {{32819, nullptr}}});
        // The text is given here because 33218 has no row of that number in CommandTexts(); with a
        // null text the entry would be blank.
        all.push_back({u"Embedded Tags Tree", {{33218, u"Properties"}}});
        return all;
    }();
    return categories;
}

// Gives the commands of a bar from left to right, by the bar's resource id, with 0 as the break
// between two groups. LoadToolBar adds the buttons in this order and takes their captions from
// CommandTexts(). A command may stand in several bars: 33122 and 33123 are in the navigation bar
// and in 697.
const std::map<UINT, std::vector<UINT>> &ToolBars() {
    // Some entries are also keys of Menus(), such as 1654 in bar 275 and 1685 in bar 694.
    // LoadToolBar adds just the button for these and does not attach the drop-down menu.
    static const std::map<UINT, std::vector<UINT>> bars = {
        // The main frame's bars.
        {IDR_MODES_TOOLBAR, {33019, 33011, 33008, 33200, 33010, 33007, 33012, 33020}},
        {IDR_FILTER_TOOLBAR, {33089, 33090, 33260}},
        {IDR_ENJOY_TOOLBAR, {33094, 33093, 33091, 33092}},
        {IDR_NAVIGATION_TOOLBAR, {33122, 33123}},
        {IDR_EXTERNAL_APP_TOOLBAR, {33118, 33120, 33127}},
        {IDR_MEDIA_TOOLBAR, {1670, 1671, 1672, 1673, 1675, 33140}},
        // The bars of the pane frames.
        {275, {1700, 123, 1509, 1658, 1654, 1655, 1662, 1659, 1665}},
        {336, {33001, 33002, 1723, 34360, 34361, 34362, 34363, 34364, 34365, 34366, 33127}},
        {701, {34410, 34411, 34412}},
        // The All Tags pane's bar and its moderation bar.
        {700,
         {cvalltags::ID_CREATE_VOCABULARY, cvalltags::ID_IMPORT_VOCABULARY, cvalltags::ID_SAVE_VOCABULARY,
          cvalltags::ID_PUBLISH_VOCABULARY, 0, cvalltags::ID_SHOW_RESTRICTED, cvalltags::ID_NEW_POOL, 0,
          cvalltags::ID_FIND_TAG, cvalltags::ID_FIND_NEXT_TAG, 0, cvalltags::ID_DEFAULT_ICONS,
          cvalltags::ID_SHOW_NODE_OWNERSHIP, cvalltags::ID_SHOW_GUIDANCE_COMPLETION,
          cvalltags::ID_SHOW_NODE_COMPARTMENT, cvalltags::ID_SHOW_NODE_DATA_TYPE}},
        {IDR_MODERATOR_TOOLBAR,
         {cvalltags::ID_ACCEPT_TAG, cvalltags::ID_REQUEST_VOCABULARY, cvalltags::ID_GET_LANGUAGE_PACK, 0,
          cvalltags::ID_PREVIOUS_UNACCEPTED, cvalltags::ID_NEXT_UNACCEPTED, 0, cvalltags::ID_REJECT_TAG,
          cvalltags::ID_UNREJECT_TAG, cvalltags::ID_OBLITERATE_REJECTED, 0, cvalltags::ID_FIND_FILES_WITH_ALL,
          cvalltags::ID_FIND_FILES_WITH_ANY, 0, cvalltags::ID_AUTO_ADVANCE_UNACCEPTED}},
        // The TagBag pane's bar: the two modes and the commit, then the source switches.
        {694,
         {33437, 33438, 0, 1723, 0, 1686, 1691, 1687, 0, 1692, 0, 1685, 33359, 1688, 0, 33355, 33354, 0, 1690, 1693}},
        // The TagSet Chooser's bar: create, import, save, save as, particulars, and the forum's search.
        {714, {33283, 33284, 33285, 33286, 33287, 0, 33289}},
        {551, {34430, 34431, 34432}},
        {432, {1228, 0, 32852, 32854, 32856, 0, 33340}},
        {697, {33122, 33123, 33133, 33132}},
        {704, {1710, 1711, 1712, 0, 1714, 1713}},
        {IDR_THUMBSTRIP_TOOLBAR, {ID_THUMBNAIL_SIZE_SLIDER}},
        // The Organize Files pane's bar: load and save a naming scheme, then the folder tree's views.
        {699, {1699, 1701, 1702, 0, 1704, 1705, 0, 1706, 1707, 1708, 1709}},
        // The Search pane's bars: simple, structured and tag-button search.
        {727, {1363, 1166, 33367, 0, 33393, 1258}},
        {728, {1363, 1166, 33367, 0, 33393, 1258, 0, 33368, 33369, 33370, 0, 1299, 1308, 1052, 0, 1053}},
        {729, {1363, 1166, 33367, 0, 33393, 1258, 0, 1624, 1622, 1224, 0, 1299, 1308, 1052, 0, 1053}},
    };
    return bars;
}

// The caption of a command by its id, read through CommandText(). Tool bar buttons, menu entries
// without a text of their own and the letter on a drawn icon all come from here, so a changed row
// shows in each of them. Row 1685, for example, labels the button "File Paths" and puts an F on
// its drawn square.
const std::map<UINT, const char16_t *> &CommandTexts() {
    // Rows are keyed partly by number and partly by named constant. The map keeps one row for an
    // id, and a repeated id compiles without complaint, so look for both forms of the id before
    // adding a row.
    static const std::map<UINT, const char16_t *> texts = {
        {33019, u"Import"},
        {1710, u"Tag Help"},
        {1711, u"Creation Guidance"},
        {1712, u"TAP Prompt"},
        {1713, u"Tutorials"},
        {1714, u"Application Help"},
        {33011, u"Batch"},
        {33008, u"Selective Tag"},
        {33200, u"Single"},
        {33010, u"Organize"},
        {33007, u"Search"},
        {33012, u"Manage Tags"},
        {33020, u"Custom"},
        {33089, u"Photos"},
        {33090, u"Music"},
        {33260, u"Videos"},
        {33094, u"Slide Show"},
        {33093, u"Searchable Web Page"},
        {33091, u"WP3 Project"},
        {33092, u"Export Folder"},
        {33122, u"Previous File"},
        {33123, u"Next File"},
        {33118, u"External Editor"},
        {33120, u"Refresh"},
        {33127, u"Done"},
        {1670, u"Scan Back"},
        {1671, u"Stop"},
        {1672, u"Play"},
        {1673, u"Scan Forward"},
        {1675, u"Mute"},
        {33140, u"Delete"},
        {1700, u"Full Screen"},
        {123, u"Actual Size"},
        {1509, u"Rotate Clockwise"},
        {1658, u"Rotate Counter Clockwise"},
        {1654, u"Photo Prints"},
        {1655, u"Screen Display"},
        {1662, u"Printer Paper"},
        {1659, u"Tag Subregion"},
        {33001, u"Apply same tags to this tab"},
        {33002, u"&Apply same tags as last file"},
        {1723, u"Summary"},
        {34360, u"Bypass"},
        {34361, u"Unbypass"},
        {34362, u"Expand"},
        {34363, u"Collapse"},
        {34364, u"Undo"},
        {34365, u"Redo"},
        {34366, u"Clear"},
        {1699, u"Load Scheme"},
        {1701, u"New Scheme"},
        {1702, u"Edit Scheme"},
        {1704, u"Save Scheme"},
        {1705, u"Scheme Properties"},
        {1706, u"Show Files"},
        {1707, u"Show Hidden"},
        {1708, u"Show Attractor Folders"},
        {1709, u"Mark Library Folders"},
        {34410, u"Expand All"},
        {34411, u"Collapse All"},
        {34412, u"Find"},
        {cvalltags::ID_CREATE_VOCABULARY, u"Create a new Tag Vocabulary"},
        {cvalltags::ID_IMPORT_VOCABULARY, u"Import Tag Vocabulary"},
        {cvalltags::ID_SAVE_VOCABULARY, u"Save Tag Vocabulary to file"},
        {cvalltags::ID_PUBLISH_VOCABULARY, u"Publish Tag Vocabulary"},
        {cvalltags::ID_NEW_POOL, u"Create a new pool"},
        {cvalltags::ID_FIND_TAG, u"Find a tag"},
        {cvalltags::ID_FIND_NEXT_TAG, u"Find the next occurance of a tag"},
        {cvalltags::ID_DEFAULT_ICONS, u"Show default Whack presentation"},
        {cvalltags::ID_SHOW_NODE_OWNERSHIP, u"Show node ownership"},
        {cvalltags::ID_SHOW_GUIDANCE_COMPLETION, u"Show node guidance completion status"},
        {cvalltags::ID_SHOW_NODE_COMPARTMENT, u"Show node metedata compartment"},
        {cvalltags::ID_SHOW_NODE_DATA_TYPE, u"Show node data type"},
        {cvalltags::ID_ACCEPT_TAG, u"Accept the tag"},
        {cvalltags::ID_REQUEST_VOCABULARY, u"Request vocabulary of selected tag"},
        {cvalltags::ID_GET_LANGUAGE_PACK, u"Get the language pack for the selected tag"},
        {cvalltags::ID_PREVIOUS_UNACCEPTED, u"Navigate back to the last unaccepted tag"},
        {cvalltags::ID_NEXT_UNACCEPTED, u"Navigate to the next unaccepted tag"},
        {cvalltags::ID_REJECT_TAG, u"Reject the new tag"},
        {cvalltags::ID_UNREJECT_TAG, u"Unreject the new tag"},
        {cvalltags::ID_OBLITERATE_REJECTED, u"Obliterate all rejected tags"},
        {cvalltags::ID_FIND_FILES_WITH_ALL, u"Find the files that contain all of the selected tags"},
        {cvalltags::ID_FIND_FILES_WITH_ANY, u"Find the files that contain any of the selected tags"},
        {cvalltags::ID_AUTO_ADVANCE_UNACCEPTED, u"Automatically advance to the next unaccepted new tag"},
        {1686, u"Show Icons"},
        {1690, u"Show Existing Tags"},
        {1693, u"Recent Buttons"},
        {1685, u"File Paths"},
        {1687, u"IPTC Keywords"},
        // The TAP pane's commands that its menus offer beyond the node's own items.
        {131, u"Convert the tag to a parameter tag"},
        {32863, u"Paste the button"},
        {32868, u"Paste tab"},
        {32887, u"Keep this button selected"},
        {1688, u"MP3 Tags"},
        {1691, u"Unfiled IPTC"},
        {1692, u"Shatter Phrases"},
        {33437, u"Migrate"},
        {33438, u"History"},
        {33359, u"Importable Keywords"},
        {33355, u"Suggested Tags"},
        {33354, u"Other Buttons"},
        {33283, u"Create a new empty TagSet"},
        {33284, u"Import a TagSet from the system"},
        {33285, u"Save changes to the current active TagSet"},
        {33286, u"Save the current TagSet to a specific file"},
        {33287, u"Edit the properties of the selected TagSet"},
        {33289, u"Search the forum for a TagSet"},
        {34430, u"Add"},
        {34431, u"Remove"},
        {34432, u"Save"},
        {1684, u"Add Folder"},
        {1228, u"Add Folder"},
        {32852, u"List"},
        {32854, u"Episode"},
        {32856, u"Folder"},
        {33340, u"Refresh"},
        {1363, u"Go to Simple Search mode"},
        {1166, u"Go to Whack Search mode"},
        {33367, u"Go to Structured Search mode"},
        {33393, u"Rerun the search"},
        {1258, u"Clear choices and start a new search"},
        {1624, u"Navigate back to the first tab"},
        {1622, u"Navigate back to the previous tab"},
        {1224, u"Navigate to the next tab"},
        {33368, u"Find the tag"},
        {33369, u"Find next occurance of tag"},
        {33370, u"Change the icons to show which tags are selected"},
        {1299, u"Show files contaiing all of these tags"},
        {1308, u"Show files containing any of these tags"},
        {1052, u"Show files that do not contain these tags"},
        {1053, u"Be more specific by qualifying the search"},
        {33133, u"Thumbnail View"},
        {33132, u"Detail View"},
        // The crop choices of the Preview bar's drop-downs.
        {33097, u"4 x 6"},
        {33098, u"5 x 7"},
        {33099, u"8 x 10"},
        {33104, u"3:4"},
        {33105, u"9:16"},
        {33106, u"1:2.35"},
        {33096, u"A4 Sized Paper"},
        {33095, u"Letter Sized Paper"},
        {33107, u"Free Hand"},
        {33108, u"Square"},
        {1665, u"Either Perfect Square Aspect Ratio or Crop &Freehand"},
        {1661, u"Restrict Cropping to &Landscape Ratio"},
        {1664, u"Restrict Cropping to Portrai&t Ratio"},
        // The strip's commands of its context menu.
        {32875, u"Select all items in the thumbstrip"},
        {32877, u"Deselect all selected items in the thumbstrip"},
        {109, u"Refresh all thumbnails in the thumbstrip"},
        {125, u"Remove all unlocked files from the thumbstrip"},
        {134, u"Randomize the items in the Thumbstrip"},
        {104, u"Sort thumbstrip by filename"},
        {105, u"Sort thumbstrip by create date"},
        {112, u"Sort items based on the date the picture was taken"},
        {106, u"Sort thumbstrip by size"},
        {107, u"Sort thumbstrip by modified date"},
        {108, u"Sort thumbstrip by foldername"},
        {215, u"Sort Thumbstrip by Rating"},
        {847, u"Sort Thumbstrip by tag count"},
        {113, u"Find and load the episode this file belongs to"},
        {214, u"Show other items from this place"},
        {32935, u"Show all photos that were taken from the same day"},
        {135, u"Adjust date and time"},
        {32959, u"Change the name of the selected file"},
        {120, u"Export selected files to a folder"},
        {114, u"Restore the original file"},
        {115, u"Make a lower resolution version of this file"},
        {117, u"Create a low resolution image suitable for email"},
        {118, u"Create a low resolution image suitable for a web page"},
        {119, u"Create a low resolution image suitable for portable video devices"},
        {122, u"Load the vocabulary in this file"},
        {158, u"Set As Reference Translation"},
        // The tag tree panes' own commands of their menu buttons and node menus.
        {33184, u"Show All"},
        {33185, u"Automatically advance to the next node"},
        {33186, u"Show active icons"},
        {33187, u"Show moderation icons"},
        {33188, u"Show ownership icons"},
        {33191, u"Reject/Hide"},
        {33193, u"Get partial tag vocabulary"},
        {33301, u"Indicate nodes that are shown on the Metadata Chart"},
        {33401, u"Update Vocabularies"},
        {32883, u"Save Tag Vocabulary"},
        {1719, u"Create a new Button"},
        {1721, u"Create a new Collection"},
        {1722, u"Create a new Tab"},
        {33314, u"Prune this branch from the tree"},
        {33315, u"Create a new empty TagSet"},
        // The ThumbStrip pane's own commands of its menu button.
        {33397, u"Navigate back to the previous thumbstrip content"},
        {33398, u"Navigate forward to the next thumbstrip content"},
        {33064, u"Switch between the detail and the thumbnail view"},
        // The tagging step that leaves the current file for later.
        {ID_MOVE_FOCUS_TO_END, u"Move the Current File to the End of the ThumbStrip"},
        // The episode tree's rename, in its context menu.
        {32895, u"Change the name of the Episode"},
        // The Library pane's rescan, in its folder list's context menu.
        {1139, u"Rescan Library"},
        // The Embedded Tags Chart's tag properties, in its tag menu.
        {32819, u"View tag properties"},
    };
    return texts;
}

// The store of finished pictures that LoadBitmap and SetBitmap share. It does no locking itself:
// hold BitmapsMutex() for as long as the reference, or an iterator taken from it, is in use.
std::map<UINT, QImage> &Bitmaps() {
    static std::map<UINT, QImage> bitmaps;
    return bitmaps;
}

// The start-up picture: the name on a light field, a dark band below for the progress and legal lines.
QImage DrawSplash() {
    // A new QImage starts with undefined pixels and this one is not filled first, so the two
    // rectangles below must cover it fully: 276 rows of field and 54 of band make up the 330.
    QImage image(480, 330, QImage::Format_RGB32);
    QPainter painter(&image);
    // The gradient runs diagonally and ends at (480, 270), short of the field's last row at 275.
    // Beyond its end a linear gradient keeps the last colour, so the lower right corner is flat.
    QLinearGradient field(0, 0, 480, 270);
    field.setColorAt(0, QColor(0xF7, 0xFB, 0xFC));
    field.setColorAt(1, QColor(0xD6, 0xEC, 0xEF));
    painter.fillRect(0, 0, 480, 276, field);
    QLinearGradient band(0, 276, 0, 330);
    band.setColorAt(0, QColor(0x0E, 0x3B, 0x4A));
    band.setColorAt(1, QColor(0x07, 0x22, 0x2C));
    painter.fillRect(0, 276, 480, 54, band);
    painter.setRenderHint(QPainter::Antialiasing);
    // A lens of three rings on the right.
    for (int ring = 0; ring < 3; ++ring) {
        // Each ring is smaller, thinner and fainter than the one before: radius 90, width 10,
        // alpha 200; then 64, 7, 150; then 38, 4, 100. A fourth ring would have radius 12 and
        // vanish under the dot of radius 14 drawn next.
        painter.setPen(QPen(QColor(0, 135, 146, 200 - ring * 50), 10 - ring * 3));
        painter.setBrush(Qt::NoBrush);
        const int r = 90 - ring * 26;
        painter.drawEllipse(QPoint(360, 135), r, r);
    }
    painter.setBrush(QColor(0xF2, 0x9E, 0x1F));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(360, 135), 14, 14);
    // Drawing text needs Qt's font system, and so a running QGuiApplication. Where the named font
    // is not installed, Qt picks another. Sizes are set in pixels, so the text does not grow with
    // the screen's resolution and stays in proportion to its fixed rectangles.
    QFont title(QStringLiteral("Trebuchet MS"));
    title.setPixelSize(40);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(0x0E, 0x3B, 0x4A));
    painter.drawText(QRect(30, 40, 260, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Corvane"));
    title.setPixelSize(26);
    title.setBold(false);
    // The painter holds its own copy of the font, so changes made to title take effect only once
    // it is set again.
    painter.setFont(title);
    painter.setPen(QColor(0, 135, 146));
    painter.drawText(QRect(30, 84, 260, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Pixtrade"));
    painter.setPen(QPen(QColor(0xF2, 0x9E, 0x1F), 3));
    painter.drawLine(30, 150, 250, 150);
    return image;
}

// The stand-in for a picture that cannot be read: a grey frame around a pale field with a hill and a sun
// crossed out. No text, so that a reader on a worker thread may draw it.
QImage DrawNoPicture() {
    // The format has no alpha, so the picture is opaque throughout. The field of 184 by 134 placed
    // at (8, 8) leaves 8 pixels of the grey visible on all four sides of the 200 by 150 picture.
    QImage image(200, 150, QImage::Format_RGB888);
    image.fill(QColor(0xC8, 0xCC, 0xD0));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(8, 8, 184, 134, QColor(0xF2, 0xF4, 0xF5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF2, 0x9E, 0x1F));
    painter.drawEllipse(QPoint(140, 50), 14, 14);
    painter.setBrush(QColor(0x7A, 0x9A, 0xA3));
    const QPoint hill[] = {QPoint(20, 130), QPoint(80, 60), QPoint(120, 100), QPoint(145, 80), QPoint(180, 130)};
    // This form of drawPolygon takes the number of points separately, so the 5 must follow the
    // array. The shape closes itself from (180, 130) back to (20, 130), which makes the flat foot
    // of the hill.
    painter.drawPolygon(hill, 5);
    painter.setPen(QPen(QColor(0xB0, 0x30, 0x30), 6, Qt::SolidLine, Qt::RoundCap));
    // Drawn last so that the stroke lies over both the sun and the hill.
    painter.drawLine(30, 30, 170, 120);
    return image;
}

// --- The thumbstrip's artwork: cell tiles, kind pictures and compartment badges ---------------------------

// A cell tile: a soft vertical gradient of the state's colour with a lighter rim; locked tiles are striped.
QImage DrawStripTile(QColor colour, bool locked) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 64);
    // Both ends of the gradient and the rim are derived from the one colour passed in, so a
    // further state needs no more than its base colour. The factors are percentages: 125 is a
    // quarter brighter, and 115 divides the brightness by 1.15.
    fill.setColorAt(0, colour.lighter(125));
    fill.setColorAt(1, colour.darker(115));
    painter.setPen(QPen(colour.lighter(150), 2));
    painter.setBrush(fill);
    // A pen is centred on the outline it draws. With the rectangle set in by 1, the rim of width 2
    // covers pixels 0 to 2 and is not cut off at the edge of the picture.
    painter.drawRoundedRect(QRectF(1, 1, 62, 62), 5, 5);
    if (locked) {
        // The stripes below run across the whole picture. The clip, two pixels in from each side,
        // keeps them off the straight parts of the rim.
        painter.setClipRect(2, 2, 60, 60);
        painter.setPen(QPen(QColor(255, 255, 255, 70), 4));
        // A stripe climbs from (x, 64) to (x + 64, 0), so x has to start at -64 for the stripes to
        // reach the upper left corner. Ten pixels along the x axis are about 7 across a 45 degree
        // line, so the pen of width 4 leaves gaps of about 3.
        for (int x = -64; x < 64; x += 10)
            painter.drawLine(x, 64, x + 64, 0);
    }
    return image;
}

// The picture standing for a file of a kind without a thumbnail of its own, on a pale card.
QImage DrawStripKindPicture(UINT id) {
    // An id without a case of its own gets the page of lines, so this function never answers with
    // a null image. DrawStripBitmap therefore decides which ids may come here; it sends 994 for
    // the page.
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x7A, 0x86, 0x8C), 2));
    painter.setBrush(QColor(0xF4, 0xF6, 0xF7));
    painter.drawRoundedRect(QRectF(3, 3, 90, 90), 8, 8);
    const QColor ink(0x2E, 0x4A, 0x57);
    // This pen and brush are what the notes are drawn with. The other cases replace whichever of
    // the two does not suit them.
    painter.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(ink);
    switch (id) {
    case 364: // music: two beamed notes
        // The second note is the first one moved 28 to the right and 6 up, and the beam joins the
        // tops of the stems. Each head has its right edge one pixel beyond its stem, 31 + 8 = 39
        // against 38, so head and stem touch. Move them together.
        painter.drawLine(38, 28, 38, 66);
        painter.drawLine(66, 22, 66, 60);
        painter.drawLine(38, 28, 66, 22);
        painter.drawEllipse(QPointF(31, 67), 8, 6);
        painter.drawEllipse(QPointF(59, 61), 8, 6);
        break;
    case 446: // loading: three dots
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            // The dots grow stronger from left to right: alpha 110, 170 and 230 at x = 28, 48 and
            // 68.
            painter.setBrush(QColor(0x00, 0x87, 0x92, 110 + 60 * i));
            painter.drawEllipse(QPointF(28 + 20 * i, 48), 7, 7);
        }
        break;
    case 717: // video: a frame with a play mark
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(18, 26, 60, 44), 5, 5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xF2, 0x9E, 0x1F));
        {
            const QPointF play[] = {QPointF(40, 36), QPointF(60, 48), QPointF(40, 60)};
            painter.drawPolygon(play, 3);
        }
        break;
    default: // schematic and search-info pictures: a page of lines
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(26, 18, 44, 60));
        painter.setPen(QPen(ink, 3));
        // Gives four lines, at y = 32, 42, 52 and 62, inside a page that reaches from 18 to 78.
        // Their ends at 34 and 62 leave 8 pixels to the page's sides.
        for (int y = 32; y <= 64; y += 10)
            painter.drawLine(34, y, 62, y);
        break;
    }
    return image;
}

// A compartment badge: a round mark of the compartment's colour, with its letter in the large set.
// The chart items' pictures on the magenta that marks transparency: a tag, a value and a subregion.
QImage DrawChartItems() {
    // Three square cells side by side, 48 by 16 in all. Item n starts at x = 16 * n: the tag at 0,
    // the value at 16 and the subregion at 32. A new item must be added at the end, or the cells
    // after it change their index.
    constexpr int kSide = 16;
    QImage image(3 * kSide, kSide, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    // Antialiasing stays off in this picture. Blended edge pixels would no longer be the exact
    // magenta, and would remain as a pink fringe once that colour is taken as transparent.
    QPainter painter(&image);
    const QColor ink(0x2F, 0x55, 0x8F);
    painter.setPen(QPen(ink, 1));
    painter.setBrush(QColor(0xF2, 0xC9, 0x4C));
    const QPointF tag[] = {{2, 4}, {9, 4}, {14, 8}, {9, 12}, {2, 12}};
    painter.drawPolygon(tag, 5);
    painter.setBrush(QColor(0xE8, 0xF0, 0xFA));
    painter.drawRect(kSide + 2, 3, 11, 10);
    painter.drawLine(kSide + 4, 6, kSide + 11, 6);
    painter.drawLine(kSide + 4, 9, kSide + 9, 9);
    painter.setPen(QPen(ink, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(2 * kSide + 2, 2, 11, 11);
    return image;
}

// Draws the badge an id stands for, at 14, 10 or 8 pixels depending on which of its row's three
// ids was asked for. An id in no row gives a null image, which DrawStripBitmap passes on and
// LoadBitmap takes as a sign to ask the next drawer.
QImage DrawStripBadge(UINT id) {
    struct Badge {
        UINT large, medium, small;
        QColor colour;
        char letter;
    };
    // Each row lists the large, medium and small id of one badge, then its colour and letter. The
    // medium id is one above the small one throughout, but the large id follows no such rule: 388
    // goes with 777 and 776. The first matching row wins, so an id must not stand in two rows.
    static const Badge badges[] = {
        {388, 777, 776, QColor(0x00, 0x87, 0x92), 'C'}, {340, 757, 756, QColor(0x3C, 0x6E, 0xC8), 'X'},
        {358, 761, 760, QColor(0x6A, 0x9A, 0x2C), 'E'}, {367, 765, 764, QColor(0x8E, 0x4C, 0xB8), 'I'},
        {770, 769, 768, QColor(0x2F, 0x55, 0x8F), 'P'}, {781, 783, 782, QColor(0xD0, 0x26, 0x26), 'F'},
        {780, 767, 766, QColor(0xC8, 0x7A, 0x12), 'M'}, {363, 763, 762, QColor(0x9B, 0x5A, 0x2A), '3'}};
    for (const Badge &badge : badges) {
        if (id != badge.large && id != badge.medium && id != badge.small)
            continue;
        // For 777, the medium id of the first row, this gives 10 pixels, and the letter is left
        // out further down.
        const int side = id == badge.large ? 14 : id == badge.medium ? 10 : 8;
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(badge.colour);
        // The half pixel on each side makes room for the white rim of width 1. At side 14 the
        // ellipse spans 0.5 to 13.5 and the rim just reaches the picture's edges.
        painter.drawEllipse(QRectF(0.5, 0.5, side - 1, side - 1));
        // A letter of 9 pixels fits the 14 pixel badge alone, so the smaller ones differ by colour
        // only. The letter is white because the rim's pen is still set. Text also means that the
        // large badges need Qt's font system, which the smaller ones do not.
        if (id == badge.large) {
            QFont font;
            font.setPixelSize(9);
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QString(QChar(badge.letter)));
        }
        return image;
    }
    return {};
}

// Sorts an id to the function that draws it. The tiles come in three colours, each plain and
// locked, and the locked ids do not run in the order of the plain ones: 731 pairs with 746, 732
// with 745 and 733 with 747. What has no case goes to DrawStripBadge, whose null image means that
// the id is no strip picture at all.
QImage DrawStripBitmap(UINT id) {
    switch (id) {
    case 731:
        return DrawStripTile(QColor(0xD9, 0xB4, 0x4A), false);
    case 732:
        return DrawStripTile(QColor(0x1E, 0x8C, 0x93), false);
    case 733:
        return DrawStripTile(QColor(0x3C, 0xA0, 0x55), false);
    case 746:
        return DrawStripTile(QColor(0xD9, 0xB4, 0x4A), true);
    case 745:
        return DrawStripTile(QColor(0x1E, 0x8C, 0x93), true);
    case 747:
        return DrawStripTile(QColor(0x3C, 0xA0, 0x55), true);
    case IDB_CHART_ITEMS:
        return DrawChartItems();
    case 364:
    case 446:
    case 717:
    case 994:
        return DrawStripKindPicture(id);
    default:
        return DrawStripBadge(id);
    }
}

// Guards Bitmaps(). LoadBitmap keeps it locked while it draws, so a drawing function must not call
// LoadBitmap or SetBitmap: a std::mutex cannot be taken twice by one thread, and the call would
// typically hang.
std::mutex &BitmapsMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

// The item's own text comes first, then the command's caption, so one menu can word a command
// differently from the rest: 1684 is "Add Folder" on a button but "Add Folder to Library" in the
// File menu. Id 0 without a text gives an empty string, which suits a separator.
std::u16string MenuItemText(const MenuItem &item) {
    if (item.text)
        return item.text;
    return item.id ? CommandText(item.id) : std::u16string();
}

// Adds the items behind whatever the menu already holds, with id 0 turned into a separator. The
// text pointer passed on belongs to a temporary string and is valid only during the call.
void AppendMenuItems(CMenu &menu, const std::vector<MenuItem> &items) {
    for (const MenuItem &item : items)
        menu.AppendMenu(item.id ? MF_STRING : MF_SEPARATOR, item.id, MenuItemText(item).c_str());
}

// Adds one command under its caption from the table, then hands the new action and the target to
// cvgui::UpdateCommandAction, so that its state is settled as the menu is built.
void AppendCommandItem(CMenu &menu, UINT id, CCmdTarget *target) {
    menu.AppendMenu(MF_STRING, id, CommandText(id).c_str());
    // The new item is found as the last action of the QMenu, so this has to follow the append
    // directly, before anything else is added. Without a QMenu there is no action to update and
    // the step is left out.
    if (QMenu *shown = menu.GetQMenu(); shown && !shown->actions().isEmpty())
        cvgui::UpdateCommandAction(shown->actions().back(), id, target, FALSE);
}

// Adds a button titled like the menu's first popup, with all of the menu's popups behind it as one
// flat list. The result is null when the menu is unknown or empty, or when the bar refuses the
// button or its drop-down. The bar gets a plain pointer while ownership goes to the caller, who
// must keep the menu for as long as the button can be used.
std::unique_ptr<CMenu> AddMenuButton(CXTPToolBar &bar, UINT id) {
    const std::vector<MenuPopup> *groups = FindMenu(id);
    if (!groups || groups->empty() || !bar.AddButton(id, groups->front().title))
        return nullptr;
    auto menu = std::make_unique<CMenu>();
    menu->CreatePopupMenu();
    for (const MenuPopup &group : *groups) {
        // Puts a separator before each group except the first. The test compares addresses, so the
        // loop variable must stay a reference; a copy would never match and the list would begin
        // with a separator.
        if (&group != &groups->front())
            menu->AppendMenu(MF_SEPARATOR);
        AppendMenuItems(*menu, group.items);
    }
    // This must come before the loop below, which recognises the new button by the QMenu it
    // carries.
    if (!bar.SetDropDownMenu(id, menu.get()))
        return nullptr;
    // The button only opens the menu: it is no command of its own.
    for (QToolButton *button : bar.GetToolBar()->findChildren<QToolButton *>())
        if (button->menu() == menu->GetQMenu())
            button->setPopupMode(QToolButton::InstantPopup);
    return menu;
}

// Gives a pointer into a static table, valid for the rest of the run and not to be freed, or null
// for an unknown id. The customize categories are asked for like any menu but come from the list
// assembled out of Menus().
const std::vector<MenuPopup> *FindMenu(UINT id) {
    if (id == IDR_CUSTOMIZE_CATEGORIES)
        return &CustomizeCategories();
    auto it = Menus().find(id);
    return it == Menus().end() ? nullptr : &it->second;
}

// Null means that no bar has this id. The pointer leads into the static table, so callers read the
// list in place and do not own it.
const std::vector<UINT> *FindToolBar(UINT id) {
    auto it = ToolBars().find(id);
    return it == ToolBars().end() ? nullptr : &it->second;
}

// Returns a copy of the caption, or an empty string for an id without a row. Callers treat the
// empty string as a normal answer: menus and bars pass it on as a blank caption, and CommandIcon
// leaves the letter out.
std::u16string CommandText(UINT id) {
    auto it = CommandTexts().find(id);
    return it == CommandTexts().end() ? std::u16string() : std::u16string(it->second);
}

// Serves fixed strings by number, with an empty string for an unknown one. The runs of spaces
// belong to the strings and set their lengths: 32813 has 15 characters and 19 spaces, 34 together,
// and 32903 has 12 and 36, together 48. Code that compares or measures these texts has to count
// the spaces.
std::u16string StringResource(UINT id) {
    switch (id) {
    case AFX_IDS_IDLEMESSAGE:
        return u"Ready";
    case 32870:
        return std::u16string(40, u' ');
    case 32813:
        return u"Search Results:" + std::u16string(19, u' ');
    case 32811:
        return u"Total Files:" + std::u16string(19, u' ');
    case 32905:
        return std::u16string(4, u' ');
    case 32903:
        return u"Disconnected" + std::u16string(36, u' ');
    case 59137:
        return u"CAP";
    // The command categories of the customize sheet.
    case 9169:
        return u"All Commands";
    case 9174:
        return u"Built-in Menus";
    case 9162:
        return u"New Menu";
    default:
        return {};
    }
}

// The wizard pages' background: a light field with a band of the splash's colours down the left and a
// faint lens at the bottom right, so that titles, texts and controls stand on the light part.
QImage DrawWizardSide() {
    QImage image(500, 320, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient field(0, 0, 500, 320);
    field.setColorAt(0, QColor(0xFB, 0xFD, 0xFD));
    field.setColorAt(1, QColor(0xE3, 0xF2, 0xF4));
    // Covers every pixel before anything else is drawn, which is needed because a new QImage is
    // not cleared.
    painter.fillRect(image.rect(), field);
    QLinearGradient band(0, 0, 0, 320);
    band.setColorAt(0, QColor(0x0E, 0x3B, 0x4A));
    band.setColorAt(1, QColor(0x00, 0x87, 0x92));
    painter.fillRect(0, 0, 8, 320, band);
    // The band takes x = 0 to 7 and this stripe 8 and 9, so the light part begins at x = 10.
    painter.fillRect(8, 0, 2, 320, QColor(0xF2, 0x9E, 0x1F));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int ring = 0; ring < 3; ++ring) {
        // The rings have radius 70, 50 and 30, width 10, 7 and 4, and alpha 40, 30 and 20. Their
        // centre lies 30 pixels from the right edge and 20 from the bottom, so all of them are cut
        // off by the picture's edge.
        painter.setPen(QPen(QColor(0, 135, 146, 40 - ring * 10), 10 - ring * 3));
        const int r = 70 - ring * 20;
        painter.drawEllipse(QPoint(470, 300), r, r);
    }
    return image;
}

// The wizard's header picture: the name's lens on the splash's dark band.
QImage DrawWizardHeader() {
    QImage image(49, 49, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient band(0, 0, 0, 49);
    band.setColorAt(0, QColor(0x0E, 0x3B, 0x4A));
    band.setColorAt(1, QColor(0x07, 0x22, 0x2C));
    painter.fillRect(image.rect(), band);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 135, 146), 4));
    // No brush has been set yet, and a new painter has none, so this ring stays open and the band
    // shows between it and the dot. Setting the orange brush earlier would fill the ring.
    painter.drawEllipse(QPoint(24, 24), 15, 15);
    painter.setBrush(QColor(0xF2, 0x9E, 0x1F));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(24, 24), 5, 5);
    return image;
}

// Returns the picture of an id, drawn on the first request and taken from the store afterwards.
// QImage shares its pixels and copies them on writing, so a caller can paint on its result without
// changing the stored one. The lock covers the drawing as well: two threads cannot draw the same
// picture twice, but one waits while the other draws.
QImage LoadBitmap(UINT id) {
    std::lock_guard<std::mutex> lock(BitmapsMutex());
    // The store is asked before the drawers, so a picture put there by SetBitmap takes the place
    // of the drawn one.
    auto it = Bitmaps().find(id);
    if (it != Bitmaps().end())
        return it->second;
    if (id == IDB_SPLASH)
        return Bitmaps()[id] = DrawSplash();
    if (id == IDB_NO_PICTURE)
        return Bitmaps()[id] = DrawNoPicture();
    if (id == IDB_WIZARD_SIDE)
        return Bitmaps()[id] = DrawWizardSide();
    if (id == IDB_WIZARD_HEADER)
        return Bitmaps()[id] = DrawWizardHeader();
    // From here on the drawers are asked in turn, and a null image means that the id is not
    // theirs. Where two of them know the same id the earlier one wins, so the order matters when a
    // new drawer or id is added.
    if (QImage tree = DrawTreeBitmap(id); !tree.isNull())
        return Bitmaps()[id] = tree;
    if (QImage strip = DrawStripBitmap(id); !strip.isNull())
        return Bitmaps()[id] = strip;
    if (QImage kardle = DrawKardleBitmap(id); !kardle.isNull())
        return Bitmaps()[id] = kardle;
    // Answers for the pending and done pictures alone. The other four ids of the module lists,
    // 807, 805, 570 and 573, give a null image here and have to be met by an earlier drawer or by
    // SetBitmap.
    if (QImage module = DrawModuleStateBitmap(id); !module.isNull())
        return Bitmaps()[id] = module;
    // The failure is not stored, so a later request for the same id asks all the drawers again,
    // and succeeds once SetBitmap has supplied a picture.
    return {};
}

// Stores or replaces the picture that later LoadBitmap calls return; images handed out before keep
// their old content. A null image is stored like any other and then hides the drawn picture, so it
// is no way to get that one back.
void SetBitmap(UINT id, const QImage &image) {
    std::lock_guard<std::mutex> lock(BitmapsMutex());
    Bitmaps()[id] = image;
}

// Prefers the theme's picture and otherwise draws a rounded square with the first letter of the
// caption. Nothing is stored, so a drawn icon is painted anew on each call. The result goes
// through QPixmap, which belongs on the GUI thread.
QIcon CommandIcon(UINT id, int size) {
    // The theme's picture where the table names one and a theme has it; the drawn square otherwise.
    if (QIcon themed = ThemeIcon(CommandIconName(id)); !themed.isNull())
        return themed;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each id moves the hue by 37 degrees, so commands with neighbouring numbers get clearly
    // different colours: 33089 gives 293, 33090 gives 330 and 33091 gives 7. As 37 and 360 share
    // no factor, a hue comes back only after 360 ids.
    const QColor fill = QColor::fromHsl(static_cast<int>((id * 37) % 360), 150, 105);
    painter.setPen(QPen(fill.darker(150), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), size / 5.0, size / 5.0);
    const std::u16string text = CommandText(id);
    // A command without a caption keeps the plain coloured square.
    if (!text.empty()) {
        QFont font;
        // The letter takes 11/20 of the side in whole pixels: 8 for a 16 pixel icon and 13 for 24.
        // The lower limit of 6 keeps it visible on tiny icons, where a side of 10 would give 5.
        font.setPixelSize(std::max(6, size * 11 / 20));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(QChar(text[0])));
    }
    // Ends the painting before the pixels are read, so that the pixmap is made from the finished
    // image.
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

// Builds a menu with one submenu for each popup of the resource. The submenus are owned by popups,
// which gets them appended, while the menu itself holds just their addresses; keep the vector for
// as long as the menu is in use. FALSE means an unknown id or a menu that could not be created,
// and popups is then unchanged.
BOOL LoadMenu(CMenu &menu, std::vector<std::unique_ptr<CMenu>> &popups, UINT id) {
    const std::vector<MenuPopup> *resource = FindMenu(id);
    if (!resource || !menu.CreatePopupMenu())
        return FALSE;
    for (const MenuPopup &popup : *resource) {
        auto sub = std::make_unique<CMenu>();
        sub->CreatePopupMenu();
        for (const MenuItem &item : popup.items) {
            sub->AppendMenu(item.id ? MF_STRING : MF_SEPARATOR, item.id, MenuItemText(item).c_str());
            QMenu *shown = sub->GetQMenu();
            // Separators have no prompt or picture, and without a QMenu there is no action to
            // carry them.
            if (!item.id || !shown || shown->actions().isEmpty())
                continue;
            // The item just appended is the last action, so prompt and icon have to be set before
            // the next one is added.
            QAction *action = shown->actions().back();
            if (const std::u16string prompt = CommandPrompt(item.id); !prompt.empty())
                action->setStatusTip(QString::fromStdU16String(prompt));
            // Menus show only the theme's pictures: a letter square beside the text would say nothing more.
            if (const QIcon icon = ThemeIcon(CommandIconName(item.id)); !icon.isNull())
                action->setIcon(icon);
        }
        // With MF_POPUP the id argument carries the submenu instead of a command number. The
        // address has to be read before the move in the next line empties sub. It stays right
        // afterwards, even when the vector grows, because only the owning pointer moves and not
        // the CMenu.
        menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.get()), popup.title);
        popups.push_back(std::move(sub));
    }
    return TRUE;
}

namespace {

using CommandTextTable = std::map<UINT, const char16_t *>;

// Shared by the tips and the prompts. A missing row gives an empty string, which the loaders test
// for so that they leave the action's tip unset instead of blanking it.
std::u16string Lookup(const CommandTextTable &table, UINT id) {
    auto it = table.find(id);
    return it == table.end() ? std::u16string() : std::u16string(it->second);
}

// Tool tips that say more than a button's caption.
const CommandTextTable kCommandTips = {
    {33001, u"Apply same tags to this tab as were applied last time"},
    {33002, u"Use all the same tags as the last file (Alt+F2)"},
};

// What the status bar says while the mouse rests on a command's menu item or button.
const CommandTextTable kCommandPrompts = {
    {57601, u"Open an existing document"},
    {57603, u"Save the active document"},
    {57604, u"Save the active document with a new name"},
    {33282, u"Save the Corvane database as XML"},
    {33292, u"Import Tag Vocabulary"},
    {33284, u"Import a TagSet from the system"},
    {33049, u"Save the current layout for future use"},
    {33045, u"Restore a previously saved layout"},
    {33137, u"Move the selected files to a folder on the filesystem."},
    {33139, u"Copy the selected files to a folder on the filesystem."},
};

} // namespace

// Empty for commands whose caption says enough, which is all but 33001 and 33002. LoadToolBar then
// sets no tool tip of its own.
std::u16string CommandTip(UINT id) {
    return Lookup(kCommandTips, id);
}

// Read by LoadMenu and LoadToolBar alike, so a command says the same in the status bar from a menu
// and from a button.
std::u16string CommandPrompt(UINT id) {
    return Lookup(kCommandPrompts, id);
}

// Fills a bar that already has its QToolBar with the buttons of a resource. FALSE means an unknown
// id, a bar without a QToolBar or a refused button. In the last case the buttons added before it
// stay, so a caller must not take FALSE to mean that the bar is empty.
BOOL LoadToolBar(CXTPToolBar &bar, UINT id, int imageSize) {
    const std::vector<UINT> *resource = FindToolBar(id);
    if (!resource || !bar.GetToolBar())
        return FALSE;
    // The bar gets the same size that CommandIcon draws at below, so the drawn squares are shown
    // without scaling.
    bar.GetToolBar()->setIconSize(QSize(imageSize, imageSize));
    for (UINT command : *resource) {
        const std::u16string text = CommandText(command);
        QAction *action = bar.AddButton(command, text.c_str());
        if (!action)
            return FALSE;
        // 0 is the break between groups and no command. Without this test it would get a picture
        // too, since CommandIcon draws a square even for an id that has no caption.
        if (command != 0) {
            action->setIcon(CommandIcon(command, imageSize));
            if (const std::u16string tip = CommandTip(command); !tip.empty())
                action->setToolTip(QString::fromStdU16String(tip));
            if (const std::u16string prompt = CommandPrompt(command); !prompt.empty())
                action->setStatusTip(QString::fromStdU16String(prompt));
        }
    }
    return TRUE;
}

} // namespace cvres
