// The buttons of one tab of the active tree, as the tagging panes lay a tab out, and the button keywords
// of one keyword that another keyword lacks (for the tag bag). Both take the store lock and run on the
// thread that owns the tree controls.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Value of a text button in a button list; its key is a UTF-16 copy of the text (tag "cbtx") that the
// caller frees.
enum { CV_TEXT_BUTTON = 2 };

// Appends to buttons what the tab item of the active tree shows, child by child: a path item (text
// starting with "/") adds the buttons below its path (CvDb_GetChildList, the first key of bases being the
// first vocabulary base); an item without data a text button; an item with a tagged value the buttons
// below it, matched under fallback; a node a keyword button (key the keyword, value its item at or below
// match in the tag tree, 0 when none) — in extra (a CV_KWLIST_STRUCT_T pointer) unless its declared button
// type is a button, buttontab, pointer, tab or the codes 78, 79, 88 — followed by the buttons below it
// unless it is a parameter or a container. Under a parameter tab the values below match come too: each
// tag-tree value not shown in the active tree once (a text button of the tab with the same text gives way
// to it), and for a list parameter every element's values.
CVSTORE_API void CvDbE_CollectButtons(CTreeCtrl *active, HTREEITEM tab, CTreeCtrl *tags, HTREEITEM match,
                                      HTREEITEM fallback, CV_KWLIST_STRUCT_T *buttons, uintptr_t extra,
                                      CV_KWLIST_STRUCT_T *bases);

// Lists in result (value 1) the tabs and buttons below the keyword, depth first, not descending into
// them; value keywords, keywords without a node record and destroyed ones are passed over. Then every entry
// whose name is also the name of a live child of *second is zeroed (key and value 0), keeping its place.
CVSTORE_API void CvDbE_GetMissingKeywords(CV_KWLIST_STRUCT_T *result, uint32_t keyword, uint32_t *second);
