// Services that the units of the keyword trees share: the forms of item data, the tab test of an item,
// the all-tags check box of a node and the search-tree items.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/active_tree.h"
#include "cvstore/node_record.h"

#include <cstdint>
#include <memory>
#include <string>

struct SearchContext;
namespace cvplat {
class VolumeMap;
}

namespace cvstore {

// Forms of tree item data; the special values are told apart by value before the low bits are looked at.
enum class ItemForm {
    None,          // 0: no data
    Node,          // a node record
    SpecialOne,    // -1
    SpecialTwo,    // -2
    SpecialThree,  // -3
    Anchor,        // -6
    CallerRecord,  // low bits 5, above 4095
    Attractor,     // low bits 3, below 260
    HighThree,     // low bits 3, 260 to 4095
    LanguageEntry, // low bits 7
    OtherTagged,   // any other tagged value
};
ItemForm FormOfItemData(std::uintptr_t data);

// The node record an item's data names, or null for every tagged value.
inline perTreenode *NodeOfItemData(std::uintptr_t data) {
    return FormOfItemData(data) == ItemForm::Node ? reinterpret_cast<perTreenode *>(data) : nullptr;
}

// The region number of a region reference (caller-record item data or path entry: the address of the
// region record + 5); the record holds it in its fourth double.
inline double RegionNumberOf(std::uintptr_t reference) {
    return reinterpret_cast<const double *>(reference - 5)[3];
}

// Whether the item or one of its ancestors shows a tab, buttontab, pointer or pointer-in-tab image.
bool ItemIsInTab(const CTreeCtrl &tree, HTREEITEM item);

// The all-tags box of the node's item follows the active tree: checked when the node has an active-tree
// item, for a module when one of its non-module children has one; other boxes are unchecked when
// uncheck_others is set and left alone otherwise.
void CheckAllTagsBox(CTreeCtrl &tree, const perTreenode *node, HTREEITEM item, bool uncheck_others);

// The text escaped for XML content or an attribute value in either quote character.
std::string EscapedXml(const std::string &text);

// The `tsh_` header attributes of a tag set or saved search, each present text on a line of its own:
// title, category, author, description, image URL, URI, prefix, checksum. Nothing for a null header.
void WriteTagSetHeader(CV_XML_STRUCT_T &doc, const CV_TAGSET_HEADER_T *header);

// The volume map through which attractor folders configured as drive paths are read; the store makes the
// system's map on first use, tests give one over a fixture mount table.
void SetAttractorVolumeMap(std::unique_ptr<cvplat::VolumeMap> volumes);

} // namespace cvstore

// Inserts the keyword into the search tree below parent: a value keyword (no node) as a value item, a
// node after its old search item has gone, imaged by its search status and labelled with its friendly
// name. Returns the item, or null for a hidden node.
HTREEITEM CvDb_AddSearchTreeItem(struct SearchContext *search, CTreeCtrl *tree, HTREEITEM parent,
                                 HTREEITEM insert_after, perTreenode *node, std::uint32_t keyword,
                                 const char *language);
// Writes the keyword's search-tree label (its friendly name, shortened to 49 bytes of UTF-8 and "..."
// from 54 bytes on) into buffer (size characters); with set, the item gets it as its text.
void CvDb_LabelSearchTreeItem(CTreeCtrl *tree, HTREEITEM item, std::uint32_t keyword, const char *language,
                              char16_t *buffer, std::int32_t size, std::int32_t set);
