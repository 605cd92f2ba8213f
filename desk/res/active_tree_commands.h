// The command ids of the TagSet Tree pane: its context menu, the main menu's TagSet items and the pane
// shortcuts all send these.
#pragma once

#include "cvplatform/types.h"

namespace cvcmd {

// Gives the tag tree's commands their numbers, so that the senders and the handlers agree on them.
// The values are neither consecutive nor sorted, but no two are equal, and a new one must keep it
// so. They also have to fit into 16 bits, since WM_COMMAND carries the id in the low word of
// wParam.
inline constexpr UINT ID_CUT_NODES = 33075;
inline constexpr UINT ID_COPY_NODES = 33076;
inline constexpr UINT ID_PASTE_NODES = 33077;
inline constexpr UINT ID_CREATE_TAB_UNDER_CLICKED = 33050;
inline constexpr UINT ID_CREATE_BUTTON_UNDER_CLICKED = 33051;
inline constexpr UINT ID_CREATE_BUTTON = 1719;
inline constexpr UINT ID_CREATE_BUTTONTAB = 1720;
inline constexpr UINT ID_CREATE_COLLECTION = 1721;
inline constexpr UINT ID_CREATE_TAB = 1722;
inline constexpr UINT ID_CREATE_POOL = 33400;
inline constexpr UINT ID_CHANGE_TO_BUTTON = 33053;
inline constexpr UINT ID_CHANGE_TO_BUTTONTAB = 33054;
inline constexpr UINT ID_CHANGE_TO_TAB = 33055;
inline constexpr UINT ID_CONVERT_TO_POOL = 33061;
inline constexpr UINT ID_CONVERT_TO_PARAMETER_TAG = 132;
// The number between this and its counterpart is not assigned here, so neither can be derived from
// the other by adding 1.
inline constexpr UINT ID_RETIRE_BUTTON = 33114;
inline constexpr UINT ID_UNRETIRE_BUTTON = 33116;
inline constexpr UINT ID_BYPASS = 33232;
inline constexpr UINT ID_UNBYPASS = 33233;
inline constexpr UINT ID_REMOVE_NODES = 33052;
inline constexpr UINT ID_PRUNE_BRANCHES = 33314;
inline constexpr UINT ID_HIDE_BRANCH = 33067;
inline constexpr UINT ID_ADD_SIBLINGS = 193;
inline constexpr UINT ID_GATHER_BUTTONS = 32901;
inline constexpr UINT ID_DISPERSE_BUTTONS = 32900;
inline constexpr UINT ID_ASSIGN_QUALIFIER = 126;
inline constexpr UINT ID_SORT_CHILDREN = 33065;
inline constexpr UINT ID_COLLAPSE_SUBTREE = 33071;
inline constexpr UINT ID_EXPAND_SUBTREE = 33072;
inline constexpr UINT ID_SHOW_PROPERTIES = 33073;
inline constexpr UINT ID_SHOW_IN_CHART = 32979;
inline constexpr UINT ID_SHOW_FILES_WITH_TAG = 32850;
inline constexpr UINT ID_FIND_TAG = 33209;
inline constexpr UINT ID_TOGGLE_AUTO_ADVANCE = 33185;
inline constexpr UINT ID_ACTIVE_ICONS = 33186;
inline constexpr UINT ID_MODERATION_ICONS = 33187;
inline constexpr UINT ID_OWNERSHIP_ICONS = 33188;
inline constexpr UINT ID_DEFAULT_WHACK_ICONS = 33189;
// Lies between the Moderate ids 139 and 147, so a range test from 136 to 157 would catch this
// command too.
inline constexpr UINT ID_TOGGLE_READ_ONLY = 146;
inline constexpr UINT ID_GET_FULL_VOCABULARY = 33192;
inline constexpr UINT ID_CREATE_EMPTY_TAGSET = 33315;
inline constexpr UINT ID_IMPORT_TAGSET = 33284;
inline constexpr UINT ID_SAVE_TAGSET = 33285;
inline constexpr UINT ID_SAVE_TAGSET_AS = 33286;
inline constexpr UINT ID_MOVE_NODE_UP = 33311;
inline constexpr UINT ID_MOVE_NODE_DOWN = 33312;
// The paste choices of the context menu, one per candidate drop.
inline constexpr UINT ID_PASTE_CHOICE_FIRST = 24200;
// Inclusive, which leaves room for 24210 - 24200 + 1 = 11 choices. The ids between the two ends
// have no names of their own, so none of them may be given to another command.
inline constexpr UINT ID_PASTE_CHOICE_LAST = 24210;
// The Moderate popup.
inline constexpr UINT ID_SHOW_MODULES = 136;
inline constexpr UINT ID_COMBINE_HELP_STRINGS = 137;
inline constexpr UINT ID_MODERATE_CMD3 = 138;
inline constexpr UINT ID_MODERATE_CMD4 = 139;
inline constexpr UINT ID_MODERATE_CMD6 = 147;
inline constexpr UINT ID_MODERATE_CMD16 = 157;

} // namespace cvcmd
