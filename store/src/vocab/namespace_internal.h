// Internal services of the namespace units: the namespace record of a root, top-level keywords by name,
// and the root finder and version move for callers that hold the store lock.
#pragma once

#include "cvstore/namespaces.h"
#include "cvstore/undo.h"
#include "tables/store_state.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace cvstore {

// The namespace record of a keyword's node record; null when it has none (or a block too small for it).
CV_NAMESPACE_RECORD *NamespaceRecordOf(std::uint32_t root);
// The URI text bound to the root through its URI number; null when it has none.
const char *RootUriText(std::uint32_t root);
// The child of parent (0: the top level) named name; 0 when none.
std::uint32_t ChildByName(std::uint32_t parent, std::string_view name);
// The current form of a legacy vocabulary URI; empty when the URI is not one.
std::string CurrentFormOfLegacyUri(std::string_view uri);

struct RootRequest {
    std::uint32_t parent = 0;
    const char *name = nullptr;
    int32_t mode = 0;
    int32_t compartment = 0;
    int32_t kind = CV_NS_VOCABULARY;
    std::uint64_t time = 0;
    std::int32_t *undo_context = nullptr;
    CV_KWLIST_STRUCT_T *undo_list = nullptr;
    CV_KWLIST_STRUCT_T *user_prefixes = nullptr;
};
// The root finder with the store lock held.
std::uint32_t FindRoot(std::string_view uri, const RootRequest &request);

// Binds the root to the URI of its namespace with the given minor version; the store lock is held.
void MoveNamespaceToVersion(const char *uri, std::int32_t minor, perTreenode *root);

// The store-side step of a migration item (kind 304) just recorded at *position - 1: the migration
// records its own items behind it.
void MigrateRecordedItem(const CV_UNDO_ITEM_T *item, std::int32_t *position, CV_KWLIST_STRUCT_T *undo_list,
                         CV_KWLIST_STRUCT_T *user_prefixes);
// The same for a take-ownership item (kind 310): the keyword's subtree goes to the destination in the
// further keyword (language texts[0], time creation_time, flag and depth the two caller values); the
// migration items recorded behind it are what undo and redo replay.
void TakeOwnershipRecordedItem(const CV_UNDO_ITEM_T *item, std::int32_t *position, CV_KWLIST_STRUCT_T *undo_list,
                               CV_KWLIST_STRUCT_T *user_prefixes);

// Where the user's work below keyword goes: keyword itself when its namespace is the user's own or has no
// URI, else the user's module under it, made when missing through an owned-module undo item recorded at
// *position of the undo list (its end when position is null; the details carry time and user name).
// 0 when no module could be had. The store lock is held.
std::uint32_t OwnedPlaceFor(std::uint32_t keyword, CV_KWLIST_STRUCT_T *user_prefixes, CV_KWLIST_STRUCT_T *undo_list,
                            std::int32_t *position, std::uint64_t time, std::string_view user_name);

// Frees the prefix texts that namespace declarations put into the list, then the list's arrays.
void FreePrefixBindings(CV_PREFIX_URILIST_STRUCT_T *list);

// What the vocabulary reader gets to read a fragment: the node that receives it, the trees it looks
// names up in, and the state it starts in.
struct FragmentReading {
    const char *text = nullptr;
    std::uint32_t keyword = 0;
    perTreenode *record = nullptr;
    std::uint32_t languages = 0;
    std::uint32_t particulars = 0;
    std::uint32_t preferred_prefix = 0;
    std::uint32_t namespace_uri = 0;
    const char *document_label = nullptr;
    CV_PREFIX_URILIST_STRUCT_T *prefixes = nullptr;
    std::int32_t document_kind = 0;
    std::uint32_t flags = 0;
    std::uint32_t kind_flags = 0; // 0x80: checking pass
    std::intptr_t words[2] = {};
    CTreeCtrl *tree = nullptr;
    void *reader_arguments = nullptr;
};
// Reads the text as the state says; 0 when it was read. The XML reader installs itself here; without
// it no fragment can be read.
using FragmentReader = std::int32_t (*)(FragmentReading &);
void SetFragmentReader(FragmentReader reader);

} // namespace cvstore
