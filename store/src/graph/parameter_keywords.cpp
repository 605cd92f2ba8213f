// Parameter keywords: making a parameter taker, choice lists, stored values and their conversion.
#include "cvstore/parameter_keywords.h"

#include "catalogue/vault_internal.h"
#include "cvmarkup/memory.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/param_values.h"
#include "cvstore/vaults.h"
#include "cvstore/whack_state.h"
#include "graph/graph_internal.h"
#include "metadata/param_values_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace cvstore {
namespace {

// Makes keywords into parameter takers, lists their choices, maintains the values that image
// records store for them, and enters metadata changes into a tree control. Image records hold
// parallel slots of keywords and values; ForEachParamSlot finds those of one parameter so that its
// callers can make the values resident or reformat them. A change of type takes two steps: the
// record receives its new types first, then CvDbE_DoParamValueCleanup converts the stored values
// from the old types it is given.
perTreenode *RecordOf(std::uint32_t keyword) {
    return keyword != 0 && keyword < g_kw.count ? Record(keyword) : nullptr;
}

// Calls visit(record, slot) for every slot from the second of every image in use that names the keyword.
template <typename F> void ForEachParamSlot(std::uint32_t keyword, F &&visit) {
    for (std::uint32_t image = 1; image < g_side.image_count; ++image) {
        if (!IsLiveImage(image))
            continue;
        ImageRecord &r = Image(image);
        for (std::int32_t s = 1; s < r.slot_count; ++s)
            if (r.slot_keywords()[s] == keyword)
                visit(r, s);
    }
}

void CollectChoices(perTreenode *node, CV_KWLIST_STRUCT_T *result) {
    // A node without a parameter type ends the descent, though its parent has already listed it if
    // it has a name. Unnamed children are not listed, but their own choices still are.
    if (!node || node->param_type == CV_PT_NONE)
        return;
    ForEachChild(node->keyword, [&](std::uint32_t child) {
        perTreenode *c = Record(child);
        if (c) {
            if (c->node_name)
                CvMarkup_ModifyKwList(result, child, 1, CV_KW_APPEND, "chls");
            CollectChoices(c, result);
        }
        return true;
    });
}

// The image's text value of the parameter, made resident; null when it has none or an empty one.
const char *StoredText(std::uint32_t parameter, std::uint32_t image) {
    std::uint64_t value = 0;
    CvDbE_GetParamFromDatabase(parameter, image, nullptr, &value, 1, -1, -1);
    // The value is used as an address only when its lowest bit is clear; 0 means that nothing was
    // delivered.
    if (value == 0 || (value & 1) != 0)
        return nullptr;
    const char *text = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
    return text[0] != '\0' ? text : nullptr;
}

bool NamespaceIsForeign(const char *uri) {
    const std::uint32_t root = NamespaceRootOfUri(uri);
    // A URI unknown to the store counts as foreign, and so does a known root that carries the
    // discovered flag.
    if (root == 0)
        return true;
    const perTreenode *r = RecordOf(root);
    return r && (r->node_flags & CV_NF_DISCOVERED) != 0;
}

bool PrefixListed(const char *prefix_value, const CV_KWLIST_STRUCT_T *prefixes) {
    const std::size_t length = std::strlen(prefix_value);
    // The first two characters are skipped, or fewer if the value is shorter, so that rest never
    // starts beyond the terminator.
    const char *rest = prefix_value + std::min<std::size_t>(length, 2);
    for (std::int32_t e = 0; e < prefixes->count; ++e) {
        const char *listed = reinterpret_cast<const char *>(prefixes->keys[e]);
        // The list's value is the number of characters to compare, so this tests a beginning:
        // "abxmp" leaves "xmp", which matches a listed "xmp" with 3, and "abxmpX" matches it too.
        // A length of 0 matches everything.
        if (listed && std::strncmp(rest, listed, prefixes->values[e]) == 0)
            return true;
    }
    return false;
}

} // namespace
} // namespace cvstore

using namespace cvstore;

void CvDbE_ConvertToParamTaker(perTreenode *node, int32_t param_type, int32_t data_type) {
    if (!node)
        return;
    StoreGuard lock(StoreMutex());
    // Read-only keywords and those without display bit 0x40 are left unchanged, and the caller is
    // not told.
    if ((node->node_flags & CV_NF_READONLY) || !(node->display_flags & 0x40))
        return;
    // A keyword that already takes a parameter only has its types replaced. This test needs the
    // old param_type, so it must come before the assignments below.
    if (node->param_type == CV_PT_NONE) {
        CvDbE_ParamizeKeyword(node->keyword, 0, 0);
        node->node_flags |= CV_NF_ENABLED;
    }
    node->param_type = static_cast<std::uint8_t>(param_type);
    // Current and initial types are set alike, each narrowed to a byte. Values already stored in
    // images are not converted here.
    node->initial_param_type = static_cast<std::uint8_t>(param_type);
    node->data_type = static_cast<std::uint8_t>(data_type);
    node->initial_data_type = static_cast<std::uint8_t>(data_type);
}

void CvDbE_GetPersistentChoiceList(perTreenode *node, CV_KWLIST_STRUCT_T *result, int32_t top) {
    if (!result)
        return;
    StoreGuard lock(StoreMutex());
    // With top zero the choices are added to what the list holds, so several nodes can be gathered
    // into one list. With top set and a null node the result is an empty list.
    if (top)
        result->count = 0;
    CollectChoices(node, result);
}

void CvDbE_RetrieveParamValues(uint32_t keyword) {
    StoreGuard lock(StoreMutex());
    if (!RecordOf(keyword))
        return;
    // The callee receives the address of the slot, so it can replace the stored value in place.
    ForEachParamSlot(keyword,
                     [](ImageRecord &r, std::int32_t s) { CvDbe_MakeParamResident(&r.slot_values()[s], "unpu"); });
}

void CvDbE_DoParamValueCleanup(uint32_t keyword, int32_t old_param_type, int32_t old_data_type) {
    StoreGuard lock(StoreMutex());
    perTreenode *node = RecordOf(keyword);
    // Values stored while the type was none or text are left as they stand.
    if (!node || old_param_type == CV_PT_NONE || old_param_type == CV_PT_TEXT)
        return;
    NoteValueChange();
    ForEachParamSlot(keyword, [&](ImageRecord &r, std::int32_t s) {
        // A zero slot holds no value, so there is nothing to convert.
        if (r.slot_values()[s] == 0)
            return;
        // The old types come from the arguments and the new ones from the record, so the record
        // must already carry the new types when this runs.
        r.slot_values()[s] = ReformatParamValue(r.slot_values()[s], old_param_type, old_data_type, node->param_type,
                                                node->data_type, node->pointer_destination, "ep51");
    });
}

int32_t CvDbE_UpdateStoredMetadataDatabase(uint32_t image, uint32_t keyword, uint32_t value_low, uint32_t value_high) {
    if (!IsLiveImage(image))
        return -1;
    ImageRecord &r = Image(image);
    for (std::int32_t s = 1; s < r.slot_count; ++s) {
        if (r.slot_keywords()[s] == keyword) {
            // The high half is widened before the shift, since shifting a 32-bit value by 32 is
            // undefined; high 1 and low 2 give 0x100000002. Only the first slot naming the keyword
            // is written, and its number is returned.
            r.slot_values()[s] = (static_cast<std::uint64_t>(value_high) << 32) | value_low;
            NoteValueChange();
            return s;
        }
    }
    return -1;
}

void CvDbE_FilterImageList(uint32_t prefix_parameter, uint32_t namespace_parameter, CV_KWLIST_STRUCT_T *prefixes,
                           CV_KWLIST_STRUCT_T *images) {
    if (!images)
        return;
    StoreGuard lock(StoreMutex());
    for (std::int32_t e = 0; e < images->count;) {
        const auto image = static_cast<std::uint32_t>(images->keys[e]);
        const char *prefix_value = StoredText(prefix_parameter, image);
        const char *namespace_value = StoredText(namespace_parameter, image);
        // An image stays only if both texts exist, the namespace is foreign and the prefix is
        // listed. With null prefixes every image is dropped.
        const bool keep = prefix_value && namespace_value && NamespaceIsForeign(namespace_value) && prefixes &&
                          PrefixListed(prefix_value, prefixes);
        if (keep) {
            ++e;
            continue;
        }
        // The last entry fills the gap and e stays put, so the moved entry is tested next.
        // Dropping the first of three leaves the third in its place, so the list's order is not
        // kept.
        --images->count;
        images->keys[e] = images->keys[images->count];
        images->values[e] = images->values[images->count];
    }
}

void CvDbE_FlushVaults(CV_KWLIST_STRUCT_T *folders, const char16_t *string_vault_path,
                       const char16_t *thumbnail_vault_path) {
    // Removing an image also drops its thumbnail cache entry and forgets its cache slot.
    for (std::uint32_t image = 1; image < g_side.image_count; ++image)
        if (IsLiveImage(image))
            CvDbE_RemoveImage(image, nullptr);

    struct Kept {
        char16_t *copy;
        std::size_t length;
        FolderRecord *folder;
    };
    std::vector<Kept> kept;
    for (std::uint32_t f = 1; f < g_side.folder_count && f < g_folders.capacity; ++f) {
        FolderRecord *folder = g_folders.records[f];
        if (!folder)
            continue;
        // Each folder record is marked as flushed, but only monitored folders with a path are also
        // excluded and reported.
        folder->flags |= CV_FOLDER_FLUSHED;
        if (!(folder->flags & CV_FOLDER_MONITORED) || !folder->path)
            continue;
        const std::size_t length = std::char_traits<char16_t>::length(folder->path);
        // The extra element is the terminator; the copy below does not write it and relies on
        // zeroed memory.
        auto *copy =
            static_cast<char16_t *>(CvMarkup_Calloc(static_cast<std::int32_t>(length + 1), sizeof(char16_t), "flvt"));
        std::copy_n(folder->path, length, copy);
        kept.push_back({copy, length, folder});
        folder->flags |= CV_FOLDER_EXCLUDED;
    }
    // A parent's path is shorter than those of its subfolders, so parents come first. Paths of
    // equal length keep the order of their records.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) { return a.length < b.length; });
    for (Kept &k : kept) {
        // With a list, the path copies pass to its holder, who has to free them; without one they
        // are freed here. The value is the folder record itself, not a copy.
        if (folders)
            CvMarkup_ModifyKwList(folders, reinterpret_cast<uintptr_t>(k.copy), reinterpret_cast<uintptr_t>(k.folder),
                                  CV_KW_APPEND, "flvt");
        else
            CvMarkupFree(k.copy);
    }

    std::uint32_t vault_flags = 0;
    CvDb_ResetThumbnailVault(vault_flags, thumbnail_vault_path);
    CvDbE_TurfStringVault(string_vault_path);
}

void CvDbE_FlushFolderOptionsReferences(void) {
    for (std::uint32_t f = 1; f < g_side.folder_count && f < g_folders.capacity; ++f) {
        if (FolderRecord *folder = g_folders.records[f]) {
            // The item and its value are cleared together; the other tree places of the folder are
            // kept.
            folder->tree_items[2] = nullptr;
            folder->tree_values[2] = 0;
        }
    }
}

HTREEITEM CvDbu_UpdateMetadata(CTreeCtrl *tree, HTREEITEM item, const char *namespace_name, const char *parameter,
                               uint32_t parent, const char16_t *value, int32_t mode, void *dstrings_tracker,
                               intptr_t value_item_data, CV_KWLIST_STRUCT_T *change_list, const char *language,
                               int32_t picture_count) {
    if (!tree || !item || !namespace_name || (!parameter && mode != CV_UPDATE_POINTER))
        return nullptr;
    StoreGuard lock(StoreMutex());
    std::uint32_t space = 0;
    // With a parent the namespace is looked up by name among its children, otherwise by URI. An
    // out-of-range parent gives 0, which has no record and ends the call below.
    if (parent != 0)
        space = parent < g_kw.count ? LiveChildNamed(parent, namespace_name) : 0;
    else
        space = NamespaceRootOfUri(namespace_name);
    perTreenode *space_record = VisibleEquivalentOf(RecordOf(space));
    if (!space_record)
        return nullptr;
    // Pointer mode needs only the namespace, which is why a null parameter is accepted for it
    // alone.
    if (mode == CV_UPDATE_POINTER)
        return CvDb_PutPointerIntoMetadata(space_record, item, tree, language);
    // The parameters hang below the namespace keyword itself, not below a visible copy of it.
    perTreenode *record = VisibleEquivalentOf(RecordOf(LiveChildNamed(space, parameter)));
    if (!record)
        return nullptr;
    if (mode == CV_UPDATE_REPLACE)
        if (HTREEITEM existing = CvDbu_isMetaEqDescendant(tree, item, record))
            CvDbT_ChangeToRed(tree, &existing, 0, 1, 0, picture_count);
    perTreenode *local_path[3] = {};
    // The path starts in a local array of three. CvDb_MakePath can replace it with a larger buffer
    // and reports that through allocated, so only then is path freed at the end.
    perTreenode **path = local_path;
    std::int32_t count = 0;
    std::int32_t capacity = 3;
    std::int32_t allocated = 0;
    CvDb_MakePath(nullptr, tree, record, &path, &count, &capacity, &allocated, 0);
    std::int32_t untouched = 1;
    HTREEITEM result =
        CvDb_NoteWhackedPath(path, count, nullptr, tree, value != nullptr, value, 0, dstrings_tracker, value_item_data,
                             change_list, &untouched, nullptr, 0, picture_count, language, item, -1, nullptr, 0);
    if (allocated)
        CvMarkupFree(path);
    return result;
}
