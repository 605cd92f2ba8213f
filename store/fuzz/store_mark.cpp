/*
 * Snapshots the keyword, URI and image tables as they stand and later rolls the store back to that
 * snapshot. Taking the mark copies table entries up to the current counts, plus the node records
 * with the contents of their namespace records and list keys. A restore first checks, without
 * writing, that the marked entries can still be repaired in place. It then frees the keywords and
 * URIs numbered from the marked counts upward and copies the saved tables back over the rest. A
 * mark must be taken before a restore means anything.
 */
#include "store_mark.h"

#include "cvmarkup/memory.h"
#include "tables/image_state.h"
#include "tables/store_teardown.h"

#include <algorithm>
#include <cstring>

namespace cvfuzz {

namespace {

using namespace cvstore;

// A null table still yields count zeroed elements, so the copies can be indexed up to the marked
// count without a further check.
template <typename T> std::vector<T> CopyOf(const T *table, std::uint32_t count) {
    return table ? std::vector<T>(table, table + count) : std::vector<T>(count);
}

template <typename T> void PutBack(T *table, const std::vector<T> &copy) {
    if (table && !copy.empty())
        std::memcpy(table, copy.data(), copy.size() * sizeof(T));
}

// A null list, one without keys and one with a count of zero or less all give an empty vector, so
// they compare as equal.
std::vector<std::uintptr_t> KeysOf(const CV_KWLIST_STRUCT_T *list) {
    if (!list || !list->keys || list->count <= 0)
        return {};
    return std::vector<std::uintptr_t>(list->keys, list->keys + list->count);
}

// The fields of a node record that own blocks: an input that replaced one of them cannot be undone by
// copying the record back.
bool SameOwnedFields(const perTreenode &a, const perTreenode &b) {
    return a.friendly_name == b.friendly_name && a.tool_tip == b.tool_tip && a.tap_prompt == b.tap_prompt &&
           a.synonym_list == b.synonym_list && a.recommended_translation == b.recommended_translation &&
           a.node_name == b.node_name && a.node_text == b.node_text && a.namespace_record == b.namespace_record &&
           a.pointer_list == b.pointer_list && a.hasa_list == b.hasa_list;
}

} // namespace

void StoreMark::Take() {
    StoreGuard lock(StoreMutex());
    // Emptied before the copies are made, because AtMark demands a new-keyword count of 0.
    CvMarkup_FreeKwList(&g_kw.new_keywords);
    g_kw.new_keywords = CV_KWLIST_STRUCT_T{};
    ForgetNewKeywords();
    kw_count_ = g_kw.count;
    kw_free_head_ = g_kw.free_head;
    uri_count_ = g_side.uri_count;
    folder_count_ = g_side.folder_count;
    image_count_ = g_side.image_count;
    image_free_head_ = g_images.free_head;
    image_free_count_ = g_images.free_count;
    active_tree_changed_ = g_active_tree_changed;
    names_ = CopyOf(g_kw.names, kw_count_);
    support_ = CopyOf(g_kw.support, kw_count_);
    parents_ = CopyOf(g_kw.parents, kw_count_);
    childs_ = CopyOf(g_kw.childs, kw_count_);
    siblings_ = CopyOf(g_kw.siblings, kw_count_);
    status_ = CopyOf(g_kw.status, kw_count_);
    hash_nexts_ = CopyOf(g_kw.hash_nexts, kw_count_);
    range_limit_values_ = CopyOf(g_kw.range_limit_values, kw_count_);
    hash_heads_.assign(std::begin(g_kw.hash_heads), std::end(g_kw.hash_heads));
    // Indexed by keyword like the tables; a keyword without an untagged record keeps a blank
    // entry.
    records_.assign(kw_count_, RecordCopy{});
    for (std::uint32_t k = 0; k < kw_count_; ++k)
        if (const perTreenode *r = support_[k]; r && !IsTaggedRecord(r)) {
            RecordCopy &copy = records_[k];
            copy.record = *r;
            // The record copy holds only the pointer, so the namespace contents are saved by
            // value.
            if (r->namespace_record)
                std::memcpy(&copy.space, r->namespace_record, sizeof copy.space);
            copy.pointer_keys = KeysOf(r->pointer_list);
            copy.hasa_keys = KeysOf(r->hasa_list);
        }
    uris_ = CopyOf(g_uris.uris, uri_count_);
    uri_flags_ = CopyOf(g_uris.flags, uri_count_);
    uri_nexts_ = CopyOf(g_uris.nexts, uri_count_);
    uri_roots_ = CopyOf(g_uris.roots, uri_count_);
    uri_hash_ = CopyOf(g_side.uri_hash, kSideHashChains);
    images_ = CopyOf(g_images.records, image_count_);
}

bool StoreMark::MarkedPartRestorable() const {
    // Keyword and URI counts may have grown, since Restore can free the surplus. Folder and image
    // counts and the free lists must match exactly, because nothing here rolls them back.
    if (g_kw.count < kw_count_ || g_kw.free_head != kw_free_head_ || g_side.uri_count < uri_count_ ||
        g_side.folder_count != folder_count_ || g_side.image_count != image_count_ ||
        g_images.free_head != image_free_head_ || g_images.free_count != image_free_count_)
        return false;
    if (image_count_ && std::memcmp(g_images.records, images_.data(), images_.size() * sizeof(ImageRecord)) != 0)
        return false;
    for (std::uint32_t u = 0; u < uri_count_; ++u)
        if (g_uris.uris[u] != uris_[u])
            return false;
    for (std::uint32_t k = 0; k < kw_count_; ++k) {
        // Compares the pointers, not the texts: Restore never writes these two tables back.
        if (g_kw.names[k] != names_[k] || g_kw.support[k] != support_[k])
            return false;
        const perTreenode *r = support_[k];
        if (!r || IsTaggedRecord(r))
            continue;
        const RecordCopy &copy = records_[k];
        if (std::memcmp(r, &copy.record, sizeof *r) == 0)
            continue;
        // Reached only when the record's bytes differ. Plain fields may have changed, as Restore
        // copies them back, but the owned pointers and both lists' keys must match.
        if (!SameOwnedFields(*r, copy.record) || KeysOf(r->pointer_list) != copy.pointer_keys ||
            KeysOf(r->hasa_list) != copy.hasa_keys)
            return false;
    }
    return true;
}

void StoreMark::FreeNewKeywords() {
    // With a mark of 5 and a count of 8, keywords 5, 6 and 7 go. This pass runs for all of them
    // before the next one frees any name or record; the bound on the parent keeps a stray number
    // from being used as an index.
    for (std::uint32_t k = kw_count_; k < g_kw.count; ++k) {
        ForgetHashedName(k);
        ForgetLastChild(k);
        if (g_kw.parents[k] < g_kw.count)
            ForgetLastChild(g_kw.parents[k]);
    }
    for (std::uint32_t k = kw_count_; k < g_kw.count; ++k) {
        if (g_kw.support[k])
            FreeNodeRecord(g_kw.support[k], 0);
        CountedFree(g_kw.names[k], 0);
        // Cleared here because the saved copies cover only entries below the marked count.
        g_kw.parents[k] = g_kw.childs[k] = g_kw.siblings[k] = g_kw.status[k] = 0;
        g_kw.hash_nexts[k] = HashNext{};
        g_kw.range_limit_values[k] = 0;
    }
    // Lowered only now, since both loops run up to the old count.
    g_kw.count = kw_count_;
    CvMarkup_FreeKwList(&g_kw.new_keywords);
    g_kw.new_keywords = CV_KWLIST_STRUCT_T{};
    cvstore::ForgetNewKeywords();
}

void StoreMark::FreeNewUris() {
    for (std::uint32_t u = uri_count_; u < g_side.uri_count; ++u) {
        CountedFree(g_uris.uris[u], 0);
        g_uris.flags[u] = g_uris.nexts[u] = g_uris.roots[u] = 0;
    }
    g_side.uri_count = uri_count_;
}

bool StoreMark::Restore() {
    StoreGuard lock(StoreMutex());
    // Nothing has been modified yet when this returns false.
    if (!MarkedPartRestorable())
        return false;
    FreeNewKeywords();
    FreeNewUris();
    PutBack(g_kw.parents, parents_);
    PutBack(g_kw.childs, childs_);
    PutBack(g_kw.siblings, siblings_);
    PutBack(g_kw.status, status_);
    PutBack(g_kw.hash_nexts, hash_nexts_);
    PutBack(g_kw.range_limit_values, range_limit_values_);
    std::copy(hash_heads_.begin(), hash_heads_.end(), std::begin(g_kw.hash_heads));
    for (std::uint32_t k = 0; k < kw_count_; ++k)
        if (perTreenode *r = g_kw.support[k]; r && !IsTaggedRecord(r)) {
            *r = records_[k].record;
            // The check above established that this pointer is still the marked one, so the saved
            // contents go back into the same block.
            if (r->namespace_record)
                std::memcpy(r->namespace_record, &records_[k].space, sizeof records_[k].space);
        }
    PutBack(g_uris.flags, uri_flags_);
    PutBack(g_uris.nexts, uri_nexts_);
    PutBack(g_uris.roots, uri_roots_);
    PutBack(g_side.uri_hash, uri_hash_);
    g_active_tree_changed = active_tree_changed_;
    return true;
}

// Compares counts and free-list heads only, not the contents of the tables.
bool StoreMark::AtMark() const {
    StoreGuard lock(StoreMutex());
    return g_kw.count == kw_count_ && g_kw.free_head == kw_free_head_ && g_side.uri_count == uri_count_ &&
           g_side.folder_count == folder_count_ && g_side.image_count == image_count_ &&
           g_images.free_head == image_free_head_ && g_images.free_count == image_free_count_ &&
           g_kw.new_keywords.count == 0;
}

} // namespace cvfuzz
