// Node and tree helpers shared by the reader's element handlers.
#include "tables/node_helpers.h"

#include "cvmarkup/memory.h"
#include "cvstore/messages.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"

#include <string>
#include <vector>

namespace cvstore {
namespace {

// Helpers that recolour a tree item and its ancestors, remove a doubled pointer destination, find
// a plain node behind an alias, take a node out of its ring and add scheme items. An item's colour
// state is part of its image number, which is the state times kImagesPerState plus the icon. Item
// data can be a tagged value instead of a record, so it is tested before it is read. A node with
// either of these flags counts as an alias.
constexpr std::uint32_t kAliasFlags = CV_NF_ISA | CV_NF_GRABSA;

std::int32_t StateOfImage(int image) {
    if (image < kImagesPerState)
        return kStateBlack;
    return std::min(image / kImagesPerState, static_cast<int>(kStateRed));
}

// The keyword's record when k names a keyword with one; null otherwise.
perTreenode *RecordOf(std::uint32_t k) {
    return k != 0 && k < g_kw.count ? Record(k) : nullptr;
}

} // namespace

// Gives the item the state and moves up until it meets an item that already has it, a parent that
// is a tab or button, or one without a usable record. Such a parent keeps its own colour.
void CvDb_SetItemStateUpwards(CTreeCtrl *tree, HTREEITEM item, std::int32_t state) {
    if (!tree || state < kStateBlack || state > kStateRed)
        return;
    // The step limit ends the walk even if the parent links should form a loop.
    for (std::uint32_t steps = 0; item && tree->IsItem(item) && steps <= tree->GetCount(); ++steps) {
        int image = 0;
        int selected = 0;
        tree->GetItemImage(item, image, selected);
        const std::int32_t current = StateOfImage(image);
        if (current == state)
            return;
        // Strips the old state so that only the icon carries over: image kImagesPerState + 5 is
        // state 1 with icon 5.
        const int icon = image - kImagesPerState * current;
        tree->SetItemImage(item, icon + kImagesPerState * state, icon + kImagesPerState * state);
        const HTREEITEM parent = tree->GetParentItem(item);
        if (!parent)
            return;
        const DWORD_PTR data = tree->GetItemData(parent);
        if (data == 0 || IsTaggedRecord(reinterpret_cast<const void *>(data)))
            return;
        if (CvIsTabOrButtonKind(reinterpret_cast<const perTreenode *>(data)->node_type))
            return;
        item = parent;
    }
}

// Removes the given entry, not its twin, if another entry has exactly the same text. With keys a,
// b, a, c and entry 2, the list becomes a, b, c and its count 3.
void CvDb_DropRepeatedDestination(perTreenode *node, std::int32_t entry) {
    if (!node || !node->pointer_list)
        return;
    CV_KWLIST_STRUCT_T &list = *node->pointer_list;
    if (entry < 0 || entry >= list.count || !list.keys)
        return;
    const char *text = reinterpret_cast<const char *>(list.keys[entry]);
    if (!text)
        return;
    for (std::int32_t i = 0; i < list.count; ++i) {
        const char *other = reinterpret_cast<const char *>(list.keys[i]);
        if (i == entry || !other || std::string_view(other) != text)
            continue;
        void *dropped = reinterpret_cast<void *>(list.keys[entry]);
        CvMarkup_Free(&dropped);
        // The later entries close up, so that the list keeps no hole whatever entry was passed.
        for (std::int32_t j = entry; j + 1 < list.count; ++j) {
            list.keys[j] = list.keys[j + 1];
            list.values[j] = list.values[j + 1];
        }
        --list.count;
        // The old last slot still holds a moved or freed pointer, so it is cleared.
        list.keys[list.count] = 0;
        list.values[list.count] = 0;
        return;
    }
}

// Takes the first other ring member that is neither an alias nor marked upgraded. A member without
// a record ends the search, and node itself is returned when nothing fits.
perTreenode *CvDb_ResolveEquivalentNode(perTreenode *node) {
    if (!node || IsTaggedRecord(node) || !(node->node_flags & kAliasFlags))
        return node;
    const std::vector<std::uint32_t> ring = RingOf(node->keyword);
    for (auto k = ring.begin() + 1; k != ring.end(); ++k) {
        perTreenode *member = RecordOf(*k);
        if (!member)
            break;
        if (!(member->node_flags & kAliasFlags) && !(member->change_flags & CV_CF_UPGRADED))
            return member;
    }
    return node;
}

void CvDb_LeaveEquivalenceRing(perTreenode *node) {
    if (!node)
        return;
    node->pointer_destination = 0;
    LeaveRing(node->keyword);
}

// kind is both the label number, counted from 1, and the normal image: 1 gives Library Root Path
// and 12 gives Filename. Reordering the labels would change what existing kinds show.
HTREEITEM CvDb_InsertSchemeTreeItem(CTreeCtrl *tree, HTREEITEM parent, std::int32_t kind, std::int32_t selected_image,
                                    LPARAM data) {
    static constexpr const char *kLabels[] = {"Library Root Path",
                                              "Variable",
                                              "Constant",
                                              "Separator",
                                              "Metadata Leaf Derivation",
                                              "OK",
                                              "Scheme",
                                              "Compute FilePath",
                                              "Compute A Param Value",
                                              "Require a Param Value",
                                              "File Naming Scheme",
                                              "Filename"};
    if (!tree || kind < 1 || kind > static_cast<std::int32_t>(std::size(kLabels)))
        return nullptr;
    const std::string key = std::string("Messages/Panes/Organize/Scheme Tree/") + kLabels[kind - 1];
    const char16_t *label = CvDb_GetCVAP(14, key.c_str());
    return tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, label, kind, selected_image, 0, 0,
                            data, parent ? parent : TVI_ROOT, TVI_LAST);
}

} // namespace cvstore
