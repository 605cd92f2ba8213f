// Deleting the items the store put into a tree while keeping the node records honest: the item handles
// that nodes hold for the tree are forgotten with the items, and the expansion of each node item is
// remembered for the next drawing.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// The tagging pane's table of tab items: per tab index the tab's metadata-tree item, and a second item
// array that is cleared when an active-tree item of the tab goes.
typedef struct CV_TAB_TABLE_T {
    int32_t count;
    HTREEITEM *metadata_items;
    HTREEITEM *second_items;
} CV_TAB_TABLE_T;

// Deletes the item with its subtree (keep_item: only its children). With bookkeeping the node records
// forget their items of this tree kind; in the active tree a tab's entry of the tab table is cleared and
// the node's all-tags item unchecked. An anchor left without children goes too. Takes the store lock.
CVSTORE_API void CvDbu_ClearSubTree(CTreeCtrl *tree, HTREEITEM item, int32_t tree_kind, int32_t keep_item,
                                    int32_t bookkeeping, CTreeCtrl *all_tags, CV_TAB_TABLE_T *tab_table);
