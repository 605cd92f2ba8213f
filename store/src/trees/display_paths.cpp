// Display texts of keywords for the panes: friendly-name paths, the own-compartment tags of an image as
// texts, region items of a metadata tree, and the matching-item and last-child lookups.
#include "cvstore/display_paths.h"

#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/messages.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_values.h"
#include "graph/graph_internal.h"
#include "metadata/metadata_tree_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace cvstore;

namespace {

// Compartment value of the tags that OwnLeafTags keeps; slots whose keyword lies in another
// compartment are passed over.
constexpr std::uint8_t kCompartmentCvmd = 0;
// A value is shown beside its name up to this many characters.
constexpr std::size_t kShownValueLimit = 30;
// Numbers are formatted as into a short field; a text gets room enough to tell whether it has more than
// kShownValueLimit characters in any encoding, rather than showing a cut value.
constexpr std::uint32_t kNumberTextRoom = 32;
// A UTF-8 character takes at most 4 bytes, so 30 characters need at most 120. The 8 bytes more
// hold a further character and the terminator, which lets TagText see that a longer text is over
// the limit.
constexpr std::uint32_t kValueTextRoom = 4 * kShownValueLimit + 8;
// Or-ed into a region's key to form its item data. NodeOfData in node_adornment.cpp takes only
// data whose low three bits are clear, so a region item is not read as a node there.
constexpr std::uintptr_t kRegionItemTag = 5;
constexpr int kRegionImage = 110;
constexpr const char *kRegionLabelKey = "Messages/Panes/MetadataTreeView/Labels/Subregion ID/Region";

// Joins friendly names from first to last, or from last to first when forward is false: with 3
// nodes that reads 2, 1, 0. A null or tagged entry ends the path at that point instead of being
// skipped, so a bad first entry gives an empty text.
std::u16string NicePath(perTreenode *const *nodes, std::int32_t count, char16_t separator, bool forward,
                        const char *language) {
    std::u16string path;
    for (std::int32_t i = 0; i < count; ++i) {
        perTreenode *n = nodes[forward ? i : count - 1 - i];
        if (!n || IsTaggedRecord(n))
            break;
        if (i > 0)
            path += separator;
        path += FriendlyNameOf(n->keyword, language);
    }
    return path;
}

// The display text of one tag: the friendly name, and the value where it is short enough to show.
std::u16string TagText(std::uint32_t keyword, std::uint64_t value, const char *language) {
    // The record is used unchecked; the keyword must have one, as those from OwnLeafTags do.
    const perTreenode *n = Record(keyword);
    std::u16string text = FriendlyNameOf(keyword, language);
    // The value of a choice is itself a keyword, shown by its friendly name. With 0 or a number
    // outside the keyword table the tag's name stands alone.
    if (n->param_type == CV_PT_CHOICE) {
        const auto chosen = static_cast<std::uint32_t>(value);
        if (chosen != 0 && chosen < g_kw.count)
            text += u"='" + FriendlyNameOf(chosen, language) + u"'";
    } else if (n->param_type != CV_PT_NONE) {
        char formatted[kValueTextRoom] = {};
        CvDbu_MakeParamToString(n->param_type, n->data_type, value, formatted,
                                n->param_type == CV_PT_TEXT ? kValueTextRoom : kNumberTextRoom);
        const std::u16string shown = cvplat::Utf8ToUtf16(formatted);
        // Length counts UTF-16 units: a value of 30 units is shown as name='value', one of 31 is
        // left out entirely rather than cut.
        if (shown.size() <= kShownValueLimit)
            text += u"='" + shown + u"'";
    }
    return text;
}

struct Tag {
    std::uint32_t keyword;
    std::uint64_t value;
};

// The own-compartment tags of the image that are not on the tag path of another such tag, one per
// keyword (the last in slot order), in keyword order.
std::vector<Tag> OwnLeafTags(const ImageRecord &r) {
    std::vector<Tag> tags;
    std::vector<std::uint32_t> inner;
    for (std::int32_t s = 1; s < r.slot_count; ++s) {
        const std::uint32_t k = r.slot_keywords()[s];
        perTreenode *n = k != 0 && k < g_kw.count ? Record(k) : nullptr;
        if (!n || n->compartment != kCompartmentCvmd)
            continue;
        tags.push_back({k, r.slot_values()[s]});
        CV_KWLIST_STRUCT_T path{};
        // Path entries from index 1 on go into inner, and tags found there are dropped below.
        // Entry 0 stays out, since a tag listed in inner through its own path would remove itself.
        CvDbE_MakeTagPath(n, &path);
        for (std::int32_t i = 1; i < path.count; ++i)
            inner.push_back(reinterpret_cast<const perTreenode *>(path.keys[i])->keyword);
        CvMarkup_FreeKwList(&path);
    }
    std::sort(inner.begin(), inner.end());
    // The stable sort keeps slot order among equal keywords, so overwriting kept.back() lets the
    // last slot win: (7,a), (3,b), (7,c) becomes (3,b), (7,c).
    std::stable_sort(tags.begin(), tags.end(), [](const Tag &a, const Tag &b) { return a.keyword < b.keyword; });
    std::vector<Tag> kept;
    for (const Tag &t : tags) {
        if (std::binary_search(inner.begin(), inner.end(), t.keyword))
            continue;
        if (!kept.empty() && kept.back().keyword == t.keyword)
            kept.back() = t;
        else
            kept.push_back(t);
    }
    return kept;
}

} // namespace

// On refused arguments *out is left as it was; otherwise it is overwritten with a new copy,
// without freeing an earlier text. Nonzero direction reads the nodes first to last.
void CvDbE_MakeNiceBtnPath(perTreenode **nodes, int32_t count, char16_t **out, int32_t separator, int32_t direction,
                           const char *language) {
    if (!nodes || count <= 0 || !out)
        return;
    // CvDbE_GetCVMDTagStrings gets here with the store lock already held, so the mutex must allow
    // the same thread to lock it again.
    StoreGuard lock(StoreMutex());
    *out = CopyText16(NicePath(nodes, count, static_cast<char16_t>(separator), direction != 0, language), "ts51");
}

// Passes direction 0, so the list is read from its last entry to its first. An empty list leaves
// *out untouched, which is why callers should set it to null beforehand.
void CvDb_MakeNicePath(CV_KWLIST_STRUCT_T *list, char16_t **out, int32_t separator, const char *language) {
    if (!list || list->count <= 0 || !list->keys)
        return;
    std::vector<perTreenode *> nodes(static_cast<std::size_t>(list->count));
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i] = reinterpret_cast<perTreenode *>(list->keys[i]);
    CvDbE_MakeNiceBtnPath(nodes.data(), list->count, out, separator, 0, language);
}

// Appends one pair per tag: the key is the path text, or null without with_path, and the value is
// the display text. Both are fresh copies that go with the list.
void CvDbE_GetCVMDTagStrings(int32_t image, CV_KWLIST_STRUCT_T *out, int32_t with_path, int32_t separator,
                             const char *language) {
    if (!out)
        return;
    StoreGuard lock(StoreMutex());
    // Resetting the count only forgets earlier entries; texts they point to are not freed here.
    out->count = 0;
    if (image < 0 || !IsLiveImage(static_cast<std::uint32_t>(image)))
        return;
    for (const Tag &t : OwnLeafTags(Image(static_cast<std::uint32_t>(image)))) {
        char16_t *path = nullptr;
        if (with_path) {
            CV_KWLIST_STRUCT_T nodes{};
            CvDbE_MakeTagPath(Record(t.keyword), &nodes);
            CvDb_MakeNicePath(&nodes, &path, separator, language);
            CvMarkup_FreeKwList(&nodes);
        }
        char16_t *text = CopyText16(TagText(t.keyword, t.value, language), "ts52");
        CvMarkup_ModifyKwList(out, reinterpret_cast<std::uintptr_t>(path), reinterpret_cast<std::uintptr_t>(text),
                              CV_KW_APPEND, "ts53");
    }
}

// Adds the region at index below the root item and records the new handle in
// regions->values[index]. Without a root or on a failed insertion that value keeps its old content
// and the result is null.
HTREEITEM CvDbE_MakeSubregionNode(CTreeCtrl *tree, int32_t index, CV_KWLIST_STRUCT_T *regions) {
    if (!tree || !regions || index < 0 || index >= regions->count || !regions->keys || !regions->values)
        return nullptr;
    StoreGuard lock(StoreMutex());
    auto tree_guard = tree->Lock();
    const HTREEITEM root = tree->GetRootItem();
    if (!root)
        return nullptr;
    const std::u16string label =
        std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, kRegionLabelKey)) + u" " + cvplat::Utf8ToUtf16(std::to_string(index));
    const auto data = static_cast<LPARAM>(regions->keys[index] | kRegionItemTag);
    const HTREEITEM item = tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, label.c_str(),
                                            kRegionImage, kRegionImage, 0, 0, data, root, TVI_LAST);
    if (item)
        regions->values[index] = reinterpret_cast<std::uintptr_t>(item);
    return item;
}

// Returns 0 for refused input. The keyword is checked against the table under the lock, before the
// search uses it.
uint32_t CvDbE_FindMatchingItem(perTreenode *record, const char *text) {
    if (!mdtree::IsNodePointer(record) || !text)
        return 0;
    StoreGuard lock(StoreMutex());
    if (record->keyword == 0 || record->keyword >= g_kw.count)
        return 0;
    return mdtree::FindMatchingKeyword(record->keyword, text, 0);
}

uint32_t CvDbE_GetLastChild(uint32_t keyword) {
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count)
        return 0;
    // Each child with a record replaces the one before, and children without a record are passed
    // over; 0 means that none had one.
    std::uint32_t last = 0;
    ForEachChild(keyword, [&](std::uint32_t x) {
        if (Record(x))
            last = x;
        return true;
    });
    return last;
}
