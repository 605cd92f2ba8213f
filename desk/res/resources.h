// The program's resources: menus, tool bars as lists of command ids, the texts of the commands and of
// the status-bar indicators, and the bitmaps, all drawn or written for the program.
#pragma once

#include "cvplatform/types.h"

#include <QIcon>
#include <QImage>

#include <array>
#include <memory>
#include <string>
#include <vector>

class CCmdTarget;
class CMenu;
class CXTPToolBar;

// Menus, tool bars and bitmaps by resource id.
constexpr UINT IDR_MAINFRAME_MENU = 1695;
// The drop-down menu of the Custom mode button.
constexpr UINT IDR_CUSTOM_MENU = 33020;
constexpr UINT IDR_MODES_TOOLBAR = 143;
constexpr UINT IDR_FILTER_TOOLBAR = 251;
constexpr UINT IDR_ENJOY_TOOLBAR = 337;
constexpr UINT IDR_NAVIGATION_TOOLBAR = 703;
constexpr UINT IDR_EXTERNAL_APP_TOOLBAR = 328;
constexpr UINT IDR_MEDIA_TOOLBAR = 284;
constexpr UINT IDR_MODERATOR_TOOLBAR = 845;
// The ThumbStrip pane's bottom bar and its one control, the thumbnail size slider.
constexpr UINT IDR_THUMBSTRIP_TOOLBAR = 303;
constexpr UINT ID_THUMBNAIL_SIZE_SLIDER = 1717;
constexpr UINT IDB_SPLASH = 1070;
// The ThumbStrip pane's menu: the strip's own commands of its context menu.
constexpr UINT IDR_THUMBSTRIP_MENU = IDR_THUMBSTRIP_TOOLBAR;
// The customize sheet's command categories: the main menu's, then the panes' own.
constexpr UINT IDR_CUSTOMIZE_CATEGORIES = 100;
// The tag tree panes' menu buttons, each at the end of its pane's bar (whose id it shares): the pane's own
// commands that no node's context menu offers.
constexpr UINT IDR_ALL_TAGS_MENU = 700;
constexpr UINT IDR_TAGSET_TREE_MENU = 551;

// The tagging commands of the document (the TAP pane names those it shares with it).
constexpr UINT ID_MOVE_FOCUS_TO_END = 1042;
constexpr UINT ID_SAME_TAGS_AS_LAST_FILE = 33002;
constexpr UINT ID_SAME_TAGS_TO_TAB = 33001;
constexpr UINT ID_EDIT_COPY = 57634;
constexpr UINT ID_EDIT_PASTE = 57637;
constexpr UINT ID_FIND_KEYWORD = 33209;
// The document's undo list.
constexpr UINT ID_EDIT_UNDO = 33156;
constexpr UINT ID_EDIT_REDO = 32923;
// The account commands of the Help menu.
constexpr UINT ID_MY_ACCOUNT = 33157;
constexpr UINT ID_MY_PRIVATE_FORUM = 33159;
constexpr UINT ID_MY_GROUP = 33180;
constexpr UINT ID_LOGIN = 33181;
constexpr UINT ID_SWITCH_IDS = 33194;
constexpr UINT ID_CONFIGURATION_WIZARD = 33146;
constexpr UINT ID_SEND_FEEDBACK = 33460;
constexpr UINT ID_COMMUNITY_QUESTION = 33461;
constexpr UINT ID_TUTORIAL_VIDEOS = 33462;
constexpr UINT ID_TECHNICAL_SUPPORT = 33463;
constexpr UINT ID_GET_DATABASE_UPDATES = 33383;
// The document's test login, reached by its id alone.
constexpr UINT ID_TEST_LOGIN = 33041;
// The File menu: open and import, the save commands and their Save As entries.
constexpr UINT ID_FILE_OPEN = 57601;
constexpr UINT ID_FILE_SAVE = 57603;
constexpr UINT ID_FILE_SAVE_AS = 57604;
constexpr UINT ID_IMPORT_LANGUAGE_PACK = 33406;
constexpr UINT ID_IMPORT_PHOTOSHOP_TAGS = 33410;
constexpr UINT ID_IMPORT_PANE_ARRANGEMENT = 33045;
constexpr UINT ID_SAVE_CURRENT_TAGSET = 33168;
constexpr UINT ID_SAVE_TAG_VOCABULARY = 33169;
constexpr UINT ID_SAVE_CHART_LIST = 33281;
constexpr UINT ID_SAVE_DATABASE_XML = 33282;
constexpr UINT ID_SAVE_THUMBSTRIP_LIST = 33425;
constexpr UINT ID_SAVE_SEARCH_QUERY = 33426;
constexpr UINT ID_SAVE_PANE_ARRANGEMENT = 33049;
constexpr UINT ID_LOAD_PANE_ARRANGEMENT = 33449;
// The setup wizard's header and side bitmaps.
constexpr UINT IDB_WIZARD_HEADER = 113;
constexpr UINT IDB_WIZARD_SIDE = 115;
// What picture readers show for a file they cannot read: 200 x 150, 24 bits a pixel.
constexpr UINT IDB_NO_PICTURE = 144;
// The pictures of the Embedded Tags Chart's items: 16 pixels each, side by side on magenta.
constexpr UINT IDB_CHART_ITEMS = 188;

// The tagging cursors: a click drops, keeps selected, taps, cannot drop, removes, opens, sets a value,
// makes a new tag, adds text; and the capitalisation cursors of the modes 0 to 5 from 872 on.
constexpr UINT IDC_TAG_DROP = 1030;
constexpr UINT IDC_TAG_KEEP_SELECTED = 1025;
constexpr UINT IDC_TAG_TAP = 1028;
constexpr UINT IDC_TAG_NO_DROP = 1036;
constexpr UINT IDC_TAG_REMOVE = 1034;
constexpr UINT IDC_TAG_OPEN = 1590;
constexpr UINT IDC_TAG_VALUE = 709;
constexpr UINT IDC_TAG_NEW = 743;
constexpr UINT IDC_TAG_ADD_TEXT = 1027;
constexpr UINT IDC_TAG_CAPITALIZATION = 872;

// The frame's idle status text.
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;

namespace cvres {

struct MenuItem {
    UINT id;              // 0: a separator
    const char16_t *text; // null: the command's own text (CommandText)
};

struct MenuPopup {
    const char16_t *title;
    std::vector<MenuItem> items;
};

// Registers the program's cursors with the platform (LoadCursorW by id), once; nothing without a GUI.
void RegisterCursors();

// Registers the icons of the structured-search tree (LoadImageW by id), once; nothing without a GUI.
void RegisterSearchTreeIcons();
// The icon ids of the structured-search tree's image list, by image index.
const std::array<WORD, 10> &SearchTreeIconIds();

// Null when there is no such resource.
const std::vector<MenuPopup> *FindMenu(UINT id);
const std::vector<UINT> *FindToolBar(UINT id);

// The caption of a command as its string resource gives it; empty for an unknown id.
std::u16string CommandText(UINT id);
// A command's tool tip where it says more than the caption; empty otherwise.
std::u16string CommandTip(UINT id);
// The status bar's text for the command, or empty.
std::u16string CommandPrompt(UINT id);
// Indicator strings of the status bar and the frame's own strings; empty for an unknown id.
std::u16string StringResource(UINT id);

// A null image when there is no such bitmap. Any thread may call it (readers on worker threads do).
QImage LoadBitmap(UINT id);
// Adds or replaces a bitmap (tests give shapes of their own).
void SetBitmap(UINT id, const QImage &image);
// The picture of a command's button.
QIcon CommandIcon(UINT id, int size);

// An item's caption: its own text, or its command's (empty for a separator).
std::u16string MenuItemText(const MenuItem &item);
// Appends the items of a pop-up to a menu, each with its caption.
void AppendMenuItems(CMenu &menu, const std::vector<MenuItem> &items);
// Appends a command under its own text, greyed and checked as the target's update handler says: for the
// context menus a pane builds itself, which open without the frame's command-UI step.
void AppendCommandItem(CMenu &menu, UINT id, CCmdTarget *target);
// Adds a button to the bar that only drops down the menu resource's items, its pop-ups one after another
// with a separator between them; the button shares the resource's id. The menu made, which must live as
// long as the bar; null when there is no such resource or the bar refuses the button.
std::unique_ptr<CMenu> AddMenuButton(CXTPToolBar &bar, UINT id);
// Fills an empty menu with the pop-ups of the menu resource; the pop-ups are kept in `popups`, which
// must live as long as the menu. FALSE when there is no such resource.
BOOL LoadMenu(CMenu &menu, std::vector<std::unique_ptr<CMenu>> &popups, UINT id);
// Adds the buttons of the tool bar resource, each with its caption and picture. FALSE when there is no
// such resource or a button cannot be added.
BOOL LoadToolBar(CXTPToolBar &bar, UINT id, int imageSize);

} // namespace cvres
