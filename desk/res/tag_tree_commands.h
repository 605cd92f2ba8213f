// The command ids of the All Tags pane: its two tool bars, its context menu, the frame's Ctrl+F and F3
// and the pane shortcuts all send these.
#pragma once

#include "cvplatform/types.h"

namespace cvalltags {

// Node clipboard and the beep.
inline constexpr UINT ID_CUT_NODES = 33075;
// Most ids here are above 32767: they fit an unsigned 16-bit value but not a signed one, where
// 33076 would read as -32460.
inline constexpr UINT ID_COPY_NODES = 33076;
inline constexpr UINT ID_BEEP = 33077;
// Creating, deleting, converting and reshaping nodes.
inline constexpr UINT ID_CREATE_TAB = 33050;
inline constexpr UINT ID_CREATE_BUTTON = 33051;
inline constexpr UINT ID_DELETE_NODES = 33052;
// The conversions are not one run of numbers: button, button tab and tab are 33053 to 33055, but
// pointer is 33061 and parameter 132. Code that handles them together has to name each one.
inline constexpr UINT ID_CONVERT_TO_BUTTON = 33053;
inline constexpr UINT ID_CONVERT_TO_BUTTONTAB = 33054;
inline constexpr UINT ID_CONVERT_TO_TAB = 33055;
inline constexpr UINT ID_STRIP_DEEP_KEYWORDS = 33059;
inline constexpr UINT ID_SHOW_HIDDEN_NODES = 33060;
inline constexpr UINT ID_CONVERT_TO_POINTER = 33061;
inline constexpr UINT ID_SORT_CHILDREN = 33065;
inline constexpr UINT ID_REDRAW_TREE = 33066;
inline constexpr UINT ID_HIDE_NODES = 33067;
inline constexpr UINT ID_CREATE_POOL = 33068;
inline constexpr UINT ID_CREATE_BUTTONTAB = 33069;
inline constexpr UINT ID_UNHIDE_NON_ALIASED = 33070;
inline constexpr UINT ID_COLLAPSE_SUBTREE = 33071;
inline constexpr UINT ID_EXPAND_SUBTREE = 33072;
inline constexpr UINT ID_SHOW_PROPERTIES = 33073;
inline constexpr UINT ID_COPY_TO_PERSONAL = 33074;
// The low values such as this one are command ids only. The same numbers also occur as picture ids
// in the tree bitmaps, where 132 is the blank picture, so the two kinds must not be mixed.
inline constexpr UINT ID_CONVERT_TO_PARAMETER = 132;
inline constexpr UINT ID_ADD_NODES_NON_RECURSIVE = 217;
// Breaking and creating equivalences are neighbours in value, 176 and 177, so a slip of one turns
// a command into its opposite.
inline constexpr UINT ID_BREAK_EQUIVALENCES = 176;
inline constexpr UINT ID_CREATE_EQUIVALENCES = 177;
inline constexpr UINT ID_ASSIGN_QUALIFIER = 126;
inline constexpr UINT ID_MAKE_QUALIFIER = 128;
inline constexpr UINT ID_CREATE_MODULE = 129;
inline constexpr UINT ID_DISPERSE_BUTTONS = 32900;
inline constexpr UINT ID_GATHER_BUTTONS = 32901;
inline constexpr UINT ID_SAVE_TAG_VOCABULARY = 32883;
// Lies between 33399 and 33401, which belong to the vocabulary commands below. The groups follow
// the subject, not the value, so look through the whole header before giving out a new id.
inline constexpr UINT ID_NEW_POOL = 33400;
// Find.
inline constexpr UINT ID_SEARCH_KEYWORD = 33209;
inline constexpr UINT ID_FIND_TAG = 33295;
inline constexpr UINT ID_FIND_NEXT_TAG = 33296;
// The metadata chart and the thumbstrip.
inline constexpr UINT ID_SHOW_IN_CHART = 32979;
inline constexpr UINT ID_SHOW_FILES_WITH_TAG = 32850;
// Pasting into the TAP pane's current tab, one per paste option: as many as a drop can have
// (CCorvaneDoc::kMaxDropCandidates).
inline constexpr UINT ID_PASTE_INTO_TAB_FIRST = 24200;
// Inclusive end of the range: 24211 - 24200 + 1 = 12 ids. A change in the number of drop
// candidates has to move this end too, and the ids it takes in must be free.
inline constexpr UINT ID_PASTE_INTO_TAB_LAST = 24211;
// Display modes.
inline constexpr UINT ID_SHOW_ALL = 33184;
inline constexpr UINT ID_AUTO_ADVANCE = 33185;
inline constexpr UINT ID_ACTIVE_ICONS = 33186;
inline constexpr UINT ID_MODERATION_ICONS = 33187;
inline constexpr UINT ID_OWNERSHIP_ICONS = 33188;
inline constexpr UINT ID_DEFAULT_ICONS = 33189;
inline constexpr UINT ID_SHOW_NODE_DATA_TYPE = 33297;
inline constexpr UINT ID_SHOW_NODE_COMPARTMENT = 33298;
inline constexpr UINT ID_SHOW_GUIDANCE_COMPLETION = 33299;
inline constexpr UINT ID_SHOW_NODE_OWNERSHIP = 33300;
inline constexpr UINT ID_INDICATE_CHART_NODES = 33301;
// Set apart from the other display modes, which are 33184 to 33189 and 33297 to 33301; it directly
// follows the two file-finding commands, 33421 and 33422.
inline constexpr UINT ID_AUTO_ADVANCE_UNACCEPTED = 33423;
// Vocabularies.
inline constexpr UINT ID_ACCEPT_DISCOVERED = 33190;
inline constexpr UINT ID_REJECT_DISCOVERED = 33191;
inline constexpr UINT ID_GET_FULL_VOCABULARY = 33192;
inline constexpr UINT ID_GET_PARTIAL_VOCABULARY = 33193;
inline constexpr UINT ID_CREATE_VOCABULARY = 33291;
inline constexpr UINT ID_IMPORT_VOCABULARY = 33292;
inline constexpr UINT ID_SAVE_VOCABULARY = 33293;
inline constexpr UINT ID_PUBLISH_VOCABULARY = 33294;
inline constexpr UINT ID_SHOW_RESTRICTED = 33399;
inline constexpr UINT ID_UPDATE_VOCABULARIES = 33401;
// Moderation.
inline constexpr UINT ID_ACCEPT_TAG = 33412;
inline constexpr UINT ID_REQUEST_VOCABULARY = 33413;
inline constexpr UINT ID_GET_LANGUAGE_PACK = 33414;
inline constexpr UINT ID_NEXT_UNACCEPTED = 33415;
inline constexpr UINT ID_PREVIOUS_UNACCEPTED = 33416;
inline constexpr UINT ID_REJECT_TAG = 33417;
inline constexpr UINT ID_UNREJECT_TAG = 33418;
inline constexpr UINT ID_OBLITERATE_REJECTED = 33419;
// The next value after 33419 in this header is 33421, so the moderation ids have a gap at 33420
// and cannot be walked as one unbroken range.
inline constexpr UINT ID_FIND_FILES_WITH_ALL = 33421;
inline constexpr UINT ID_FIND_FILES_WITH_ANY = 33422;
inline constexpr UINT ID_SHOW_MODULES = 136;
inline constexpr UINT ID_SEARCH_TRANSLATIONS = 216;
inline constexpr UINT ID_COMBINE_HELP_STRINGS = 137;
inline constexpr UINT ID_COPY_SUBTREE_XML = 138;
inline constexpr UINT ID_PASTE_XML_INTO_NODE = 139;
inline constexpr UINT ID_TOGGLE_READ_ONLY = 146;
inline constexpr UINT ID_SHOW_EDITS = 147;
inline constexpr UINT ID_SHOW_ADDITIONS = 148;
inline constexpr UINT ID_SHOW_TRANSLATIONS = 149;
inline constexpr UINT ID_RECOMMEND_MODULE = 150;
inline constexpr UINT ID_PURGE_MODERATION_LANGUAGE = 151;
inline constexpr UINT ID_ANNOTATE_MODULES = 152;
inline constexpr UINT ID_ANNOTATE_ATTRACTORS = 153;
inline constexpr UINT ID_REPAIR_FRIENDLY_NAMES = 154;
inline constexpr UINT ID_BEST_MODULE = 155;
inline constexpr UINT ID_MARK_EDITED = 156;
inline constexpr UINT ID_MARK_UNEDITED = 157;
// Sits right below the annotation modes in value but is not one of them: a range test for the
// modes has to start at 182.
inline constexpr UINT ID_APPLY_GUIDANCE_STRUCTURE = 181;
// Annotation modes: what the drawing shows in bold.
inline constexpr UINT ID_BOLD_ATTRACTOR_PARENTS = 182;
inline constexpr UINT ID_BOLD_CONTRIBUTED_TEXT = 183;
inline constexpr UINT ID_BOLD_PUBLISHED_MODULES = 184;
inline constexpr UINT ID_BOLD_USED_IN_FILES = 185;
inline constexpr UINT ID_BOLD_EDITED_TEXT = 186;
// Last of the six annotation modes, 182 to 187, which form an unbroken run.
inline constexpr UINT ID_BOLD_TRANSLATIONS = 187;

} // namespace cvalltags
