// List entries of RDF containers: marker entries in the tag list of the image being read (the values that
// follow hang under the marker through its index word), list items in the metadata tree, and plain
// rdf:Seq lists read straight into a tree.
#include "cvstore/list_items.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "reader/element_handlers.h"
#include "graph/graph_internal.h"
#include "tables/node_helpers.h"

#include <string>

using namespace cvstore;

namespace {

// Returns the new marker's index, or -1 without a state or tag list. The old tag_index goes into
// the new entry before the field moves on to that entry, so two calls in a row chain the second
// marker to the first. A caller that wants siblings has to put tag_index back in between.
std::int32_t AppendMarker(CV_PARSESTATE_T *state, std::intptr_t marker, std::uint64_t value) {
    if (!state || !state->tags)
        return -1;
    CvMarkup_AugmentTags(state->tags, static_cast<std::uint32_t>(marker), static_cast<std::uint32_t>(state->tag_index),
                         value, 0);
    state->tag_index = static_cast<std::int32_t>(state->tags->count) - 1;
    return state->tag_index;
}

} // namespace

int32_t CvDb_PutInLiToDb(CV_PARSESTATE_T *state, int32_t description) {
    return AppendMarker(state, description ? CV_DESCRIPTION_MARKER : CV_LIST_ITEM_MARKER, 0);
}

int32_t CvDb_PutInLangLiToDb(CV_PARSESTATE_T *state, uint64_t language_item) {
    return AppendMarker(state, CV_LIST_ITEM_MARKER, language_item);
}

namespace {

constexpr int kListItemIcon = 98;
constexpr int kSeqItemImage = 6;
constexpr int kSeqValueImage = 7;
constexpr UINT kItemMask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;

// Null and TVI_ROOT both mean the top level here, matching Insert, which turns a null parent into
// TVI_ROOT.
HTREEITEM FirstChild(CTreeCtrl *tree, HTREEITEM item) {
    return item && item != TVI_ROOT ? tree->GetChildItem(item) : tree->GetRootItem();
}

HTREEITEM Insert(CTreeCtrl *tree, std::u16string_view label, int image, LPARAM data, HTREEITEM parent) {
    // A string_view need not end in a zero, but the tree control expects a terminated string,
    // hence the local copy.
    const std::u16string text(label);
    return tree->InsertItem(kItemMask, reinterpret_cast<LPCWSTR>(text.c_str()), image, image, 0, 0, data,
                            parent ? parent : TVI_ROOT, TVI_LAST);
}

void RemoveChildren(CTreeCtrl *tree, HTREEITEM item) {
    // Asks for the first child afresh each round, because a deleted handle can't be used to step
    // to its sibling.
    while (HTREEITEM child = tree->GetChildItem(item))
        tree->DeleteItem(child);
}

// The image block of new list items: by the metadata state, else by the tree kind.
int StateBlock(const CV_PARSESTATE_T &state) {
    // A metadata state within green to red wins; the tree kind counts only outside that range. The
    // result is the offset of a whole image block, to which the caller adds the icon.
    if (state.metadata_state >= kStateGreen && state.metadata_state <= kStateRed)
        return state.metadata_state * kImagesPerState;
    switch (state.tree_kind) {
    case 1:
        return kStateGreen * kImagesPerState;
    case 5:
        return kStateRed * kImagesPerState;
    case 7:
        return kStateBlue * kImagesPerState;
    default:
        return 0;
    }
}

int ImageOf(CTreeCtrl *tree, HTREEITEM item) {
    int image = 0;
    int selected = 0;
    tree->GetItemImage(item, image, selected);
    return image;
}

void SetState(CTreeCtrl *tree, HTREEITEM item, int state) {
    // An image number is state * kImagesPerState + icon. The remainder keeps the icon while the
    // block changes, and dividing gives the state back.
    const int icon = ImageOf(tree, item) % kImagesPerState;
    const int image = state * kImagesPerState + icon;
    tree->SetItemImage(item, image, image);
}

// Item data may be a node pointer, a tagged value or zero; only the first may be dereferenced, so
// the others give null.
const perTreenode *NodeOf(CTreeCtrl *tree, HTREEITEM item) {
    const auto *r = reinterpret_cast<const perTreenode *>(tree->GetItemData(item));
    return r && !IsTaggedRecord(r) ? r : nullptr;
}

std::int32_t SkipWhite(const cvstore::XmlText &text, std::int32_t p) {
    while (p < text.size() && (text.at(p) == ' ' || text.at(p) == '\t' || text.at(p) == '\r' || text.at(p) == '\n'))
        ++p;
    return p;
}

} // namespace

namespace cvstore {

// Returns 0 for an unknown language, but the default item for a known language with an unknown
// region. Only the first hyphen splits: "en-US" looks up "en", then "US" beneath it. Entry 100
// would yield 100 * 8 + 7 = 807.
std::uint64_t LanguageItemOf(std::uint32_t languages, std::string_view code) {
    const std::size_t hyphen = code.find('-');
    if (languages == 0 || languages >= g_kw.count || code.empty())
        return 0;
    const std::uint32_t language = LiveChildNamed(languages, code.substr(0, hyphen));
    if (language == 0)
        return 0;
    if (hyphen == std::string_view::npos)
        return static_cast<std::uint64_t>(language) * 8 + 7;
    const std::uint32_t region = LiveChildNamed(language, code.substr(hyphen + 1));
    return region ? static_cast<std::uint64_t>(region) * 8 + 7 : CV_LANG_ITEM_DEFAULT;
}

// The position must point just past the opening "<". Success returns the position of "</rdf:Seq>"
// itself, not the one after it. Items that already have children are refused, so the cleanup on
// failure removes only entries added by this call.
std::int32_t CvDb_ReadRdfSeqIntoTree(const XmlText &text, std::int32_t position, CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item || tree->GetChildItem(item) || !text.starts(position, "rdf:Seq>"))
        return -1;
    std::int32_t p = position + 8;
    for (;;) {
        p = SkipWhite(text, p);
        // Text that runs out between entries isn't a failure: the entries read so far stay and the
        // text size is returned.
        if (p >= text.size())
            return text.size();
        if (text.starts(p, "</rdf:Seq>"))
            return p;
        // "<rdf:li>" has 8 characters and "</rdf:li>" 9. With p at 20 and the value "abc", content
        // is 28, end is 31 and the next round starts at 40. An li with attributes or nested
        // elements fails the whole list.
        const std::int32_t content = p + 8;
        const std::int32_t end = text.starts(p, "<rdf:li>") ? text.find(content, "<") : -1;
        if (end < 0 || !text.starts(end, "</rdf:li>")) {
            RemoveChildren(tree, item);
            return -1;
        }
        const std::u16string value = cvplat::Utf8ToUtf16(text.view(content, end));
        const HTREEITEM entry = Insert(tree, u"List Item=\"" + value + u"\"", kSeqItemImage, -1, item);
        Insert(tree, value, kSeqValueImage, 0, entry);
        p = end + 9;
    }
}

} // namespace cvstore

// A description takes precedence over a language code. Those two kinds reuse a matching entry
// under state->item, while plain list items are added anew on each call.
HTREEITEM CvDb_PutInLi(CV_PARSESTATE_T *state, const char *language_code, CTreeCtrl *tree, int32_t description) {
    if (!state || !tree)
        return nullptr;
    StoreGuard lock(StoreMutex());
    std::intptr_t wanted = CV_LIST_ITEM_MARKER;
    if (description) {
        wanted = CV_DESCRIPTION_MARKER;
    } else if (language_code) {
        const std::string_view code(language_code);
        const std::uint64_t value = code == "x-default" ? CV_LANG_ITEM_DEFAULT : LanguageItemOf(state->languages, code);
        if (value == 0)
            return nullptr;
        wanted = static_cast<std::intptr_t>(value);
    }
    if (description || language_code)
        for (HTREEITEM x = FirstChild(tree, state->item); x; x = tree->GetNextSiblingItem(x))
            if (static_cast<std::intptr_t>(tree->GetItemData(x)) == wanted)
                return x;

    std::u16string label = u"List Item";
    if (description) {
        label = u"rdf:Description";
    } else if (language_code) {
        // Dividing by 8 drops the low bits again, so 807 gives entry 100.
        const auto language = static_cast<std::uint64_t>(wanted) / 8;
        if (language != 0 && language < g_kw.count)
            label = FriendlyNameOf(static_cast<std::uint32_t>(language), state->language_code);
        else
            label = u"x-default";
    }
    // The marker or language item is stored as item data, which is what the search above compares
    // on a later call.
    return Insert(tree, label, kListItemIcon + StateBlock(*state), wanted, state->item);
}

namespace cvstore {

bool ItemIsRed(CTreeCtrl *tree, HTREEITEM item) {
    return tree && item && ImageOf(tree, item) / kImagesPerState >= kStateRed;
}

void ChangeItemToRed(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item)
        return;
    // Nodes flagged CV_NF2_REACQUIRE keep their colour. Unlike the change to green, this one
    // doesn't climb to the ancestors.
    if (const perTreenode *r = NodeOf(tree, item); r && (r->node_flags2 & CV_NF2_REACQUIRE))
        return;
    const int state = ImageOf(tree, item) / kImagesPerState;
    if (state == kStateBlack || state == kStateGreen || state == kStateBlue)
        SetState(tree, item, kStateRed);
}

void ChangeItemToGreen(CTreeCtrl *tree, HTREEITEM item) {
    // A red item returns to black; yellow and blue ones turn green; the change climbs to the ancestors
    // until one already shows it.
    for (std::uint32_t steps = 0; tree && item && steps <= tree->GetCount(); ++steps) {
        // The step count, bounded by the number of items in the tree, ensures that the climb ends.
        const int state = ImageOf(tree, item) / kImagesPerState;
        if (state == kStateBlack || state == kStateGreen)
            return;
        SetState(tree, item, state >= kStateRed ? kStateBlack : kStateGreen);
        // An item with nonzero data that isn't a node still changes colour itself but ends the
        // climb; zero data lets it go on.
        const auto data = tree->GetItemData(item);
        if (data != 0 && !NodeOf(tree, item))
            return;
        item = tree->GetParentItem(item);
    }
}

} // namespace cvstore
