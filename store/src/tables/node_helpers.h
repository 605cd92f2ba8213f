// The reader's start, its name-length indexes and seams, and the small node and tree helpers that its
// element handlers share: colouring a metadata tree item and its ancestors, dropping a repeated pointer
// destination, resolving an alias through its equivalence ring, leaving an equivalence ring, and inserting
// an item of a file-naming scheme tree. Callers hold the store lock.
#pragma once

#include "cvplatform/tree_ctrl.h"
#include "cvstore/node_record.h"
#include "reader/xml_reader_state.h"

#include <cstdint>
#include <string_view>

namespace cvstore {

// Builds the element index and the attribute bit-name tables and plugs the attribute, keyword and
// metadata readers into the frame; once, at library start.
void StartXmlReader();

// Builds the element table's name-length index unless it stands.
void CvDb_BuildElementIndex();

// The namespace digest: fed the exact text of the namespace being read while the state holds a digest
// record. The authenticity checks install the feeder.
using NamespaceDigestFeeder = void (*)(CV_PARSESTATE_T &state, std::string_view text);
void SetNamespaceDigestFeeder(NamespaceDigestFeeder feeder);

// The namespace work at the end of an element (the digest's finish, default values, settling a
// namespace), run after the end tag is verified and the children are ordered: end_tag is the end tag's
// "<" (for an empty element the position behind it), after the position behind the element. Minus a
// failure position.
using ElementCloseHook = std::int32_t (*)(ElementVisit &visit, std::int32_t end_tag, std::int32_t after);
void SetElementCloseHook(ElementCloseHook hook);

// Node states of the tree images: image = state * kImagesPerState + icon.
constexpr int kImagesPerState = 115;
enum : std::int32_t { kStateBlack = 0, kStateGreen = 1, kStateBlue = 2, kStateYellow = 3, kStateRed = 4 };

// Gives item the state (0 to 4), then its ancestors, up to the first that already shows it or that is
// no plain node item (no data, a tagged value, or a node of tab or button kind).
void CvDb_SetItemStateUpwards(CTreeCtrl *tree, HTREEITEM item, std::int32_t state);

// Drops entry `entry` of the node's pointer-destination list when another entry names the same
// destination; callers pass the newest entry, the last one.
void CvDb_DropRepeatedDestination(perTreenode *node, std::int32_t entry);

// The node an alias (a node with the isa or grabsa flag and an equivalence link) stands for: the first
// ring member that is no alias and not marked hidden by its change flags; the node itself otherwise.
perTreenode *CvDb_ResolveEquivalentNode(perTreenode *node);

// Takes the node out of its equivalence ring and clears its pointer destination.
void CvDb_LeaveEquivalenceRing(perTreenode *node);

// Inserts the last child of parent for a file-naming scheme element of kind 1 to 12 (also its image),
// labelled from the message catalogue; null for an unknown kind or no tree.
HTREEITEM CvDb_InsertSchemeTreeItem(CTreeCtrl *tree, HTREEITEM parent, std::int32_t kind, std::int32_t selected_image,
                                    LPARAM data);

} // namespace cvstore
