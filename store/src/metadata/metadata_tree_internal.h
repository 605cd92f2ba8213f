// Internals of the metadata tree shared by its units: the view of the reader's parse state that the
// insertions read, the tree contract helpers (item data, image = state x 115 + icon, per-tree slots), and
// the small tree services the insertions rely on.
#pragma once

#include "cvplatform/tree_ctrl.h"
#include "cvstore/node_record.h"

#include <cstdint>
#include <string_view>

namespace cvstore::mdtree {

// What the insertions read of a parse state; an absent parse state reads as this empty one.
struct PState {
    HTREEITEM current = nullptr;
    HTREEITEM previous = nullptr;
    std::int32_t compartment = 0;
    std::uint32_t kind = 0;
    std::uint32_t options = 0;
    std::int32_t override_state = 0;
    std::int32_t mode = 0;
    const char *language = nullptr;
};

PState ReadState(void *parse_state);

// The node record that item data names, or null for 0 and the tagged forms.
perTreenode *NodeOf(std::uintptr_t data);
bool IsNodePointer(const perTreenode *record);
bool ButtonLike(const perTreenode *record);

std::int32_t StateOf(std::int32_t image);
std::int32_t IconOf(std::int32_t image);
std::int32_t ImageOf(const CTreeCtrl &tree, HTREEITEM item);
void SetImage(CTreeCtrl &tree, HTREEITEM item, std::int32_t image);

std::int32_t TreeSlot(const CTreeCtrl &tree);
void StoreSlot(perTreenode *record, std::int32_t slot, HTREEITEM item);
HTREEITEM SlotItem(const perTreenode *record, std::int32_t slot);
// k of the slot-mark bits 24 + k and 8 + k.
std::uint32_t SlotMarkShift(std::int32_t slot);

// The visible member of the record's equivalence ring; when every member is hidden the record itself,
// made visible. Takes the store lock.
// A confirmed tag: red and black (for one picture) items, blue and yellow ones turn green, climbing to
// the ancestors when asked.
void ChangeToGreen(CTreeCtrl &tree, HTREEITEM item, bool ancestors, std::int32_t picture_count);
// The first keyword below parent (depth first, in child order) whose node name is text.
std::uint32_t FindMatchingKeyword(std::uint32_t parent, std::string_view text, std::uint32_t depth);
// Shows text as the value in the label of the parameter item at or above item.
void AnnotateParent(CTreeCtrl &tree, HTREEITEM item, const char16_t *text, bool force);
// The record's item below the given item (the first root item when null), not looking inside parameters.
HTREEITEM MetaDescendant(const CTreeCtrl &tree, HTREEITEM below, const perTreenode *record);

} // namespace cvstore::mdtree
