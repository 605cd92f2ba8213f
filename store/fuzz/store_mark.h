// The store as every fuzz input starts it, and the reset that brings it back after an input: what the
// input made is freed, what it changed in the marked part is put back in place, and what every input
// shares (the tables, the loaded vocabularies) stays. Each input then frees what it allocated, which
// keeps libFuzzer from running its leak check after every input.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/images.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "tables/store_state.h"

#include <cstdint>
#include <vector>

namespace cvfuzz {

class StoreMark {
public:
    // Takes the store as it is now as the start of every input; the new-keyword list is emptied first.
    void Take();
    // Frees what was made since the mark and puts back what was changed in the marked part. False when
    // the input changed the marked part in a way that cannot be undone in place (a marked keyword's
    // owned texts or lists, a marked image or folder, the free lists): the caller then rebuilds the
    // store from scratch and takes the mark again.
    bool Restore();
    // Whether the store is back at the mark: the same keyword, URI, folder and image counts and the same
    // free lists.
    bool AtMark() const;

private:
    struct RecordCopy {
        perTreenode record{};
        CV_NAMESPACE_RECORD space{};
        std::vector<std::uintptr_t> pointer_keys;
        std::vector<std::uintptr_t> hasa_keys;
    };

    bool MarkedPartRestorable() const;
    void FreeNewKeywords();
    void FreeNewUris();

    std::uint32_t kw_count_ = 0, kw_free_head_ = 0;
    std::uint32_t uri_count_ = 0, folder_count_ = 0, image_count_ = 0;
    std::uint32_t image_free_head_ = 0, image_free_count_ = 0;
    int active_tree_changed_ = 0;
    std::vector<char *> names_;
    std::vector<perTreenode *> support_;
    std::vector<std::uint32_t> parents_, childs_, siblings_, status_;
    std::vector<cvstore::HashNext> hash_nexts_;
    std::vector<std::uint64_t> range_limit_values_;
    std::vector<std::uint32_t> hash_heads_;
    std::vector<RecordCopy> records_;
    std::vector<char *> uris_;
    std::vector<std::uint32_t> uri_flags_, uri_nexts_, uri_roots_, uri_hash_;
    std::vector<ImageRecord> images_;
};

} // namespace cvfuzz
