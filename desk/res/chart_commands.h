// The command ids of the Embedded Tags Chart pane: its two menus send these, and its items send the two
// menu commands to the main frame on a right click.
#pragma once

#include "cvplatform/types.h"

namespace cvchart {

inline constexpr UINT ID_MODIFY_VALUE = 32815;
inline constexpr UINT ID_DELETE_TAG = 32817;
inline constexpr UINT ID_VIEW_TAG_PROPERTIES = 32819;
inline constexpr UINT ID_DELETE_ALL_TAGS = 32838;
inline constexpr UINT ID_GO_TO_TAB = 32885;
inline constexpr UINT ID_SHOW_IMAGES_CONTAINING = 32917;
inline constexpr UINT ID_TAG_PROPERTIES = 32943;
inline constexpr UINT ID_MOVE_UP = 32971;
inline constexpr UINT ID_MOVE_DOWN = 32973;
inline constexpr UINT ID_REMOVE_FROM_LIST = 32975;
inline constexpr UINT ID_FIND_IN_TREES = 32977;
// Sent by the chart's items to the main frame: the list-item menu (general group), the tag menu (tags and
// region tags).
inline constexpr UINT ID_SHOW_LIST_ITEM_MENU = 33087;
inline constexpr UINT ID_SHOW_TAG_MENU = 33088;

} // namespace cvchart
