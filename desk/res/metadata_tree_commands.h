// The command ids of the Embedded Tags Tree pane: its context menu, its bar and the pane shortcuts send
// these.
#pragma once

#include "cvplatform/types.h"

namespace cvmetatree {

// Numbers the commands of the pane at compile time, so that a menu item, a button and a shortcut
// can send the same value. Some of the numbers also stand as plain literals in the tables of
// resources.cpp: 33218 is the Properties entry of a customize category there, and 33185 to 33187
// have captions. A value changed here has to be changed there too.
inline constexpr UINT ID_PASTE_TEXT = 101;
inline constexpr UINT ID_PASTE_XML = 102;
inline constexpr UINT ID_SHOW_MODULES = 136;
inline constexpr UINT ID_MODERATION_FIRST = 137;
inline constexpr UINT ID_MODERATION_LAST = 139;
// The run covers twelve ids, 146 to 157. It cannot grow upwards freely, since resources.cpp uses
// 158 for a command of the thumbstrip menu.
inline constexpr UINT ID_MODERATION_CMD_FIRST = 146;
inline constexpr UINT ID_MODERATION_CMD_LAST = 157;
inline constexpr UINT ID_MODIFY_VALUE = 32815;
inline constexpr UINT ID_SHOW_IMAGES_CONTAINING = 32850;
inline constexpr UINT ID_CUT = 32919;
inline constexpr UINT ID_COPY = 32921;
inline constexpr UINT ID_SHOW_IN_CHART = 32979;
inline constexpr UINT ID_ACCEPT = 33184;
inline constexpr UINT ID_AUTO_ADVANCE = 33185;
inline constexpr UINT ID_ACTIVE_ICONS = 33186;
inline constexpr UINT ID_MODERATION_ICONS = 33187;
inline constexpr UINT ID_DEFAULT_ICONS = 33189;
inline constexpr UINT ID_REJECT = 33190;
inline constexpr UINT ID_SHOW_ALL = 33191;
inline constexpr UINT ID_GET_FULL_VOCABULARY = 33192;
inline constexpr UINT ID_GET_PARTIAL_VOCABULARY = 33193;
inline constexpr UINT ID_FIND_NEXT = 33209;
inline constexpr UINT ID_EXPAND_ALL = 33210;
inline constexpr UINT ID_AUTO_EXPAND_LEAVES = 33211;
inline constexpr UINT ID_NO_AUTO_EXPAND_LEAVES = 33212;
inline constexpr UINT ID_SAVE_TO_SIDECARS = 33213;
inline constexpr UINT ID_SORT = 33214;
inline constexpr UINT ID_DELETE_VALUE = 33215;
inline constexpr UINT ID_SHOW_FLAGGED = 33216;
inline constexpr UINT ID_ADD_PROPER_TAB = 33217;
inline constexpr UINT ID_SHOW_PROPERTIES = 33218;
inline constexpr UINT ID_METADATA_CMD10 = 33219;
inline constexpr UINT ID_SHOW_FILES_WITH_VALUE = 33220;
inline constexpr UINT ID_FIND_TAG = 33295;
inline constexpr UINT ID_FIND_NEXT_TAG = 33296;
inline constexpr UINT ID_SHOW_NODE_COMPARTMENT = 33298;
// A run of two ids. The next number, 33304, is already ID_LOCATE_TAG.
inline constexpr UINT ID_TAGSET_CMD_FIRST = 33302;
inline constexpr UINT ID_TAGSET_CMD_LAST = 33303;
inline constexpr UINT ID_LOCATE_TAG = 33304;
inline constexpr UINT ID_SHOW_WHACK_STATE = 33305;
inline constexpr UINT ID_SHOW_NODE_OWNERSHIP = 33310;

} // namespace cvmetatree
