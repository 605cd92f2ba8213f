// The elements of file-naming schemes, shown as a scheme tree (kind 4) or applied to one file to compute
// its new path (kind 8), and of GPX 1.0 tracks, whose points go into a metadata tree or an image's tags
// and place the pictures taken along the track.
#include "reader/attribute_reading.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/gps_tracks.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/naming_schemes.h"
#include "reader/element_handlers.h"
#include "graph/graph_internal.h"
#include "vocab/namespace_internal.h"
#include "vocab/namespace_reading.h"
#include "tables/node_helpers.h"
#include "tables/store_state.h"
#include "reader/xml_reader_state.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvstore {

namespace {

// Most handlers here choose their work from the parse state. In the load pass of a search document
// a scheme element becomes a tree item, while in a file-naming document it adds to the caller's
// path record; other visits at most check attributes. The scheme handlers share that path record
// and the kOptionPathStopped bit, which turns later parts into no-ops once a part cannot be
// resolved or does not fit. Inserted items become s.item, so nested elements land below them.
// Track points validate their coordinates, then write to the tree or to the tags, and read their
// ele and time children themselves. RegisterSchemeElements binds the codes below to the handlers.
enum : std::int32_t {
    kHandlerScheme = 39,
    kHandlerFolderRoot = 40,
    kHandlerFilename = 41,
    kHandlerConstantPart = 42,
    kHandlerLeaf = 43,
    kHandlerVariablePart = 44,
    kHandlerFolderSeparator = 45,
    kHandlerAccept = 46,
    kHandlerComputeParamValue = 47,
    kHandlerComputeFolderDestination = 48,
    kHandlerVariableRequirement = 49,
    kHandlerGpx = 53,
    kHandlerTrkseg = 54,
    kHandlerTrkpt = 55,
    kHandlerEle = 56,
    kHandlerTime = 57,
    kHandlerBounds = 58,
    kHandlerName = 59,
    kHandlerTrk = 60,
};

// Pre-read bits of the file-naming attributes.
constexpr int kBitPointerDest = 7, kBitXslt = 13, kBitLeft = 14, kBitRight = 15, kBitComparison = 16, kBitString = 29,
              kBitMakeRed = 30;

// The path record of a scheme applied to one file is the caller's parameter 9.
constexpr std::size_t kPathWord = 9;
// Room that must stay free behind a leaf's names and before a file name.
constexpr std::int32_t kNameReserve = 14;
// Counted in UTF-16 units and applied to each label before joining, so three long labels give at
// most 3 * 64 + 2 = 194 units with their underscores.
constexpr std::size_t kMaxLeafName = 64;

// Serves as the lookup key by which CvDbs_GetRoot finds the GPX vocabulary; nothing here opens it
// as an address.
constexpr const char *kGpxUri = "http://www.topografix.com/GPX/1/0";

// The state keeps the pointer as a plain word, which is 0 when the caller passed no path record.
// Call this after Computing has returned true, since that test covers the null case.
CV_FNS_PATH_STRUCT_T *PathOf(const CV_PARSESTATE_T &s) {
    return reinterpret_cast<CV_FNS_PATH_STRUCT_T *>(s.words[kPathWord]);
}

// Kind 8, load pass, computation still running: the parts build the path.
bool Computing(const CV_PARSESTATE_T &s) {
    // The path record is part of the condition, so a true result also lets the handlers
    // dereference PathOf(s) without a check of their own.
    return !Checking(s) && DocKind(s) == CV_DOC_FILE_NAMING && !(s.options & kOptionPathStopped) && PathOf(s);
}
// Does not look at s.tree. Without a tree InsertSchemeItem returns early, and the handlers still
// skip their attribute checks and path work.
bool BuildingTree(const CV_PARSESTATE_T &s) {
    return !Checking(s) && DocKind(s) == CV_DOC_SEARCH;
}

// Once stopped, every later part of the scheme is ignored, not only those inside this element.
void StopComputation(CV_PARSESTATE_T &s) {
    // The walk starts at s itself, so Computing(s) turns false at once for this element too, and
    // it ends at the topmost state, whose parent is null.
    for (CV_PARSESTATE_T *p = &s; p; p = p->parent)
        p->options |= kOptionPathStopped;
}

// Keeps a missing attribute (nullopt) apart from an empty one, which the required-attribute checks
// depend on. The text is still escaped; callers pass it through DeEscapedA where entities matter.
std::optional<std::string> Pre(const ElementVisit &v, int bit) {
    if (!v.has_preread[bit])
        return std::nullopt;
    return v.preread[bit];
}

std::string DeEscapedA(const std::string &raw) {
    char *out = nullptr;
    CvMarkup_DeEscapeTextA(0, &out, raw.c_str(), 0, "fnsx");
    // Falls back to the raw text when the helper delivers no buffer. The copy has to be taken
    // before the buffer is freed below.
    std::string text(out ? out : raw.c_str());
    if (out)
        CvMarkupFree(out);
    return text;
}

// Copies only the characters; the terminating zero comes from the extra zeroed element of the
// allocation. The caller owns the result and releases it with CvMarkupFree.
char16_t *TaggedW(const std::u16string &text) {
    auto *copy =
        static_cast<char16_t *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), sizeof(char16_t), "fnsi"));
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    return copy;
}
char *TaggedA(const std::string &text) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, "fnsi"));
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Reads a leading decimal number and ignores what follows: "12ab" gives 12. Text that does not
// start with a number, or one too large for 32 bits, leaves the initial 0.
std::int32_t CountOf(const std::string &text) {
    std::int32_t n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

// The scheme-tree item of an element (kind 4, load pass): its record carries the element's values, and
// it becomes the current item of the element's content.
void InsertSchemeItem(ElementVisit &v, std::int32_t item_kind) {
    CV_PARSESTATE_T &s = *v.state;
    if (!s.tree)
        return;
    // The record travels as the item's data, so it must outlive this call once the insertion
    // succeeds. Zeroed memory means that kind 0 and null texts stand for attributes that were not
    // given.
    auto *r = static_cast<CV_SCHEME_ITEM_T *>(CvMarkup_Calloc(1, sizeof(CV_SCHEME_ITEM_T), "fnsi"));
    const std::optional<std::string> dest = Pre(v, kBitPointerDest);
    // Besides being present in the tag, the attribute must be listed in the pre-read mask of the
    // element's own table record. The string and comparison attributes below follow the same rule.
    if (dest && v.record->preread & (1ull << kBitPointerDest))
        r->pointer_dest = TaggedA(DeEscapedA(*dest));
    // The first non-empty one of xslt, left and right decides the kind, and the others are
    // dropped. With an empty xslt and left="3" the record gets kind 2 and string_count 3.
    if (const std::optional<std::string> xslt = Pre(v, kBitXslt); xslt && !xslt->empty()) {
        r->kind = 1;
        r->xslt = TaggedA(DeEscapedA(*xslt));
    } else if (const std::optional<std::string> left = Pre(v, kBitLeft); left && !left->empty()) {
        r->kind = 2;
        r->string_count = CountOf(*left);
    } else if (const std::optional<std::string> right = Pre(v, kBitRight); right && !right->empty()) {
        r->kind = 3;
        r->string_count = CountOf(*right);
    }
    if (const std::optional<std::string> make_red = Pre(v, kBitMakeRed); make_red && !make_red->empty())
        r->make_red = CountOf(*make_red);
    if (const std::optional<std::string> text = Pre(v, kBitString); text && v.record->preread & (1ull << kBitString))
        r->string = TaggedW(cvplat::Utf8ToUtf16(DeEscapedA(*text)));
    if (const std::optional<std::string> comparison = Pre(v, kBitComparison);
        comparison && v.record->preread & (1ull << kBitComparison))
        r->comparison = TaggedW(cvplat::Utf8ToUtf16(DeEscapedA(*comparison)));
    HTREEITEM item = CvDb_InsertSchemeTreeItem(s.tree, s.item, item_kind, item_kind, reinterpret_cast<LPARAM>(r));
    // No item took over the record, so its texts and the record itself are released here. s.item
    // stays as it was, and the element's content then goes under the enclosing item.
    if (!item) {
        CvMarkupFree(r->pointer_dest);
        CvMarkupFree(r->xslt);
        CvMarkupFree(r->string);
        CvMarkupFree(r->comparison);
        CvMarkupFree(r);
        return;
    }
    s.item = item;
}

// The keyword that a pointer_dest path names; 0 when none.
std::uint32_t KeywordOfPath(const std::string &path) {
    CV_KWLIST_STRUCT_T list{};
    CvDbE_MakePathComponents(0, path.c_str(), "fnsk", 0, &list, 0, nullptr, 1, 0);
    // The key must be read before the list is freed. Just the first component list entry counts,
    // and an index outside the keyword table is reported as 0, like a path that names nothing.
    const std::uint32_t k = list.count > 0 ? static_cast<std::uint32_t>(list.keys[0]) : 0;
    CvMarkup_FreeKwList(&list);
    return k < g_kw.count ? k : 0;
}

// The items of the file's metadata tree below the current item that show the keyword.
std::vector<HTREEITEM> ItemsOf(const CV_PARSESTATE_T &s, std::uint32_t k) {
    std::vector<HTREEITEM> found;
    const perTreenode *r = k != 0 ? Record(k) : nullptr;
    if (!s.tree || !r)
        return found;
    std::vector<HTREEITEM> pending;
    // The search starts at the children, so the current item itself is not a candidate. Without a
    // current item it covers the whole tree.
    for (HTREEITEM c = s.tree->GetChildItem(s.item ? s.item : TVI_ROOT); c; c = s.tree->GetNextSiblingItem(c))
        pending.push_back(c);
    while (!pending.empty()) {
        // The list works as a stack: with siblings A and B, the subtree of B is searched first and
        // its matches come first in the result.
        HTREEITEM item = pending.back();
        pending.pop_back();
        // Items are matched by identity, since their data is the pointer to the keyword's record,
        // not by comparing labels.
        if (s.tree->GetItemData(item) == reinterpret_cast<DWORD_PTR>(r)) {
            found.push_back(item);
            // A match is not searched further. Otherwise a nested item of the same keyword would
            // be reported as well, and Leaf would collect its labels twice.
            continue;
        }
        for (HTREEITEM c = s.tree->GetChildItem(item); c; c = s.tree->GetNextSiblingItem(c))
            pending.push_back(c);
    }
    return found;
}

// The labels of the leaf items below item, in tree order.
void LeafLabels(CTreeCtrl *tree, HTREEITEM item, std::vector<std::u16string> &out) {
    // The starting item's own label is not taken, so an item without children contributes nothing.
    // Items in between are only passed through: for Europe > France > Paris, called on Europe, the
    // result is Paris alone.
    for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c)) {
        if (tree->ItemHasChildren(c))
            LeafLabels(tree, c, out);
        else
            out.push_back(tree->GetItemText(c).substr(0, kMaxLeafName));
    }
}

std::int32_t FolderRoot(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (BuildingTree(s))
        InsertSchemeItem(v, 11);
    else if (Computing(s))
        CvDb_FnsAppendRoot(PathOf(s));
    return kHandlerContinue;
}

std::int32_t Filename(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (BuildingTree(s)) {
        InsertSchemeItem(v, 12);
    } else if (Computing(s)) {
        CV_FNS_PATH_STRUCT_T *p = PathOf(s);
        // One unit is set aside before the free room is compared with the reserve. With capacity
        // 260 and length 245 there are 14 units left and the separator is added; at length 246
        // there are 13 and the computation stops.
        if (p->capacity - 1 - p->length < kNameReserve)
            StopComputation(s);
        else
            CvDb_FnsAppendSeparator(p);
    }
    return kHandlerContinue;
}

std::int32_t FolderSeparator(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (BuildingTree(s))
        InsertSchemeItem(v, 4);
    else if (Computing(s))
        CvDb_FnsAppendSeparator(PathOf(s));
    return kHandlerContinue;
}

std::int32_t ConstantPart(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (BuildingTree(s)) {
        InsertSchemeItem(v, 3);
        return kHandlerContinue;
    }
    // Checked ahead of Computing, so a missing attribute fails the checking pass too and does not
    // wait until a path is being built.
    const std::optional<std::string> text = Pre(v, kBitString);
    if (!text)
        return Fail(v.start, u"constant_string attribute is required");
    if (Computing(s)) {
        // De-escaping works on the UTF-8 bytes and therefore comes before the conversion; the
        // length passed on counts UTF-16 units.
        const std::u16string value = cvplat::Utf8ToUtf16(DeEscapedA(*text));
        CvDb_FnsAppendComponent(PathOf(s), value.c_str(), static_cast<std::int32_t>(value.size()), 0);
    }
    return kHandlerContinue;
}

// Joins the labels of the leaf items below the named keyword with underscores, so that Paris and
// Louvre become Paris_Louvre, and appends them as one component.
std::int32_t Leaf(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (BuildingTree(s)) {
        InsertSchemeItem(v, 5);
        return kHandlerContinue;
    }
    const std::optional<std::string> dest = Pre(v, kBitPointerDest);
    if (!dest)
        return Fail(v.start, u"PointerName is required");
    if (!Computing(s))
        return kHandlerContinue;
    std::vector<std::u16string> names;
    for (HTREEITEM item : ItemsOf(s, KeywordOfPath(DeEscapedA(*dest))))
        LeafLabels(s.tree, item, names);
    std::u16string joined;
    for (const std::u16string &name : names)
        joined += (joined.empty() ? u"" : u"_") + name;
    // Passing kNameReserve asks for the room that Filename later tests for. If the file has no
    // such keyword, or the component is not accepted, the computation stops so that no path with a
    // gap is accepted.
    if (joined.empty() ||
        !CvDb_FnsAppendComponent(PathOf(s), joined.c_str(), static_cast<std::int32_t>(joined.size()), kNameReserve))
        StopComputation(s);
    return kHandlerContinue;
}

std::int32_t VariablePart(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    // Two element codes share this handler. The requirement differs in its item kind and in
    // needing a comparison attribute.
    const bool requirement = v.record->handler == kHandlerVariableRequirement;
    if (BuildingTree(s)) {
        InsertSchemeItem(v, requirement ? 10 : 2);
        return kHandlerContinue;
    }
    const std::optional<std::string> dest = Pre(v, kBitPointerDest);
    if (!dest)
        return Fail(v.start, u"PointerName attribute is required");
    if (!Pre(v, kBitXslt))
        return Fail(v.start, u"XSLT string expression is required");
    if (requirement && !Pre(v, kBitComparison))
        return Fail(v.start, u"comparison atrtribute is required");
    if (!Computing(s))
        return kHandlerContinue;
    std::u16string value;
    // Takes the label of the first child found under a matching item. Matches without children are
    // passed over, but a child with an empty label ends the search and stops the computation
    // below.
    for (HTREEITEM item : ItemsOf(s, KeywordOfPath(DeEscapedA(*dest)))) {
        if (HTREEITEM child = s.tree->GetChildItem(item)) {
            value = s.tree->GetItemText(child);
            break;
        }
    }
    if (value.empty() || !CvDb_FnsAppendComponent(PathOf(s), value.c_str(), static_cast<std::int32_t>(value.size()), 0))
        StopComputation(s);
    return kHandlerContinue;
}

std::int32_t ComputeParamValue(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    // Set before the branches, so it holds in each pass. Accept tests this bit to choose the last
    // argument of CvDb_FnsAcceptPath.
    s.options |= kOptionComputeParamValue;
    if (BuildingTree(s)) {
        InsertSchemeItem(v, 9);
        return kHandlerContinue;
    }
    // Also reached in the load pass once the computation has been stopped, so the attributes are
    // checked there as well.
    if (!Computing(s)) {
        const std::optional<std::string> dest = Pre(v, kBitPointerDest);
        if (!dest || dest->empty())
            return Fail(v.start, u"Attribute pointer_dest is required");
        const std::optional<std::string> make_red = Pre(v, kBitMakeRed);
        if (!make_red || make_red->empty())
            return Fail(v.start, u"Attribute make_red is required");
        std::int32_t mode = 0;
        const auto [end, ec] = std::from_chars(make_red->data(), make_red->data() + make_red->size(), mode);
        // The whole text has to be a number from 1 to 6: "3" passes, while "3x", "0" and "7" fail.
        // Comparing end with the end of the text is what catches trailing characters, which
        // from_chars alone accepts.
        if (ec != std::errc() || end != make_red->data() + make_red->size() || mode < 1 || mode > 6)
            return Fail(v.start, u"Unsupported make_red attribute value");
        return kHandlerContinue;
    }
    const std::uint32_t k = KeywordOfPath(DeEscapedA(Pre(v, kBitPointerDest).value_or("")));
    perTreenode *r = k != 0 ? Record(k) : nullptr;
    // An unresolved keyword ends the path computation quietly, whereas a resolved one that takes
    // no parameter is a parse error below. The tagged-record test must come before param_type is
    // read.
    if (!r || IsTaggedRecord(r)) {
        StopComputation(s);
        return kHandlerContinue;
    }
    if (r->param_type == 0)
        return Fail(v.start, u"Pointer_dest must reference a param-taking element");
    // Leaves the keyword and its record in the state for the element's content. The make_red
    // number becomes the default-value mode, so "4" gives mode 4.
    s.keyword = k;
    s.record = r;
    s.param_record = r;
    s.default_value_mode = CountOf(Pre(v, kBitMakeRed).value_or(""));
    // Empties the caller's list so that values gathered earlier do not mix with those of this
    // keyword.
    if (CV_KWLIST_STRUCT_T *values = PathOf(s)->param_values)
        CvMarkup_FreeKwAllocList(values);
    return kHandlerContinue;
}

// After a stop Computing is false, so a path that was left incomplete is not accepted.
std::int32_t Accept(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (BuildingTree(s))
        InsertSchemeItem(v, 6);
    else if (Computing(s))
        CvDb_FnsAcceptPath(PathOf(s), (s.options & kOptionComputeParamValue) ? 1 : 0);
    return kHandlerContinue;
}

// Does no path work of its own; outside the scheme tree the nested elements are simply visited.
std::int32_t ComputeFolderDestination(ElementVisit &v) {
    if (BuildingTree(*v.state))
        InsertSchemeItem(v, 8);
    return kHandlerContinue;
}

// A scheme is digested as a vocabulary namespace is, so that an authenticator can vouch for it.
std::int32_t Scheme(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    auto *digest = static_cast<CV_CVCS_STRUCT_T *>(s.digest);
    // The active flag makes the first scheme element open the digest. A further one met while it
    // is active neither resets the counters nor feeds its opening again.
    if (digest && Checking(s) && !digest->active) {
        digest->active = 1;
        digest->bit_count = 0;
        digest->fill = 0;
        if (!digest->keep_texts) {
            CvDbu_FreeCVCSPointers(digest);
            digest->uri = TaggedA("");
        }
        OpenSideCopy(digest, "", ".xml");
        const std::string_view qualified = v.name();
        const std::size_t colon = qualified.find(':');
        // Covers the prefix with its colon, if there is one, and 9 more characters. For a
        // three-letter prefix that is 4 + 9 = 13, and the "<" makes the digested view 14
        // characters long; without a prefix it is 10.
        const std::int32_t span = (colon == std::string_view::npos ? 0 : static_cast<std::int32_t>(colon) + 1) + 9;
        FeedNamespaceDigest(s, v.text->view(v.start, v.start + 1 + span));
    }
    if (BuildingTree(s))
        InsertSchemeItem(v, 7);
    return kHandlerContinue;
}

// GPX elements.

std::optional<std::string_view> RawAttribute(const ElementVisit &v, std::string_view name) {
    // Compares local names, so the xmlns test is needed to keep a declaration such as xmlns:lat
    // from passing for the attribute lat. The returned view is undecoded and points into the
    // document text, so it must not outlive that text.
    for (const XmlAttribute &a : v.attributes)
        if (a.local(*v.text) == name && a.prefix(*v.text) != "xmlns")
            return a.raw_value(*v.text);
    return std::nullopt;
}

// A coordinate; NaN when the text is no number.
double Coordinate(std::string_view text) {
    double value = std::numeric_limits<double>::quiet_NaN();
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text, so "48.85 " with a trailing blank gives NaN, as does a
    // value out of range for a double.
    return ec == std::errc() && end == text.data() + text.size() ? value : std::numeric_limits<double>::quiet_NaN();
}

// A parent of 0 gives 0, so lookups can be chained and the caller need only test the final result.
std::uint32_t GpxKeyword(const char *name, std::uint32_t parent) {
    return parent != 0 ? CvDb_LookUpKeywordUnlocked(name, parent, CV_LOOKUP_UNDER, 0, 0) : 0;
}

std::int32_t GpxNothing(ElementVisit &) {
    return kHandlerContinue;
}

// Tests presence only; the four values are not parsed, and the load pass ignores the element.
std::int32_t Bounds(ElementVisit &v) {
    if (Checking(*v.state))
        for (const char *name : {"minlat", "minlon", "maxlat", "maxlon"})
            if (!RawAttribute(v, name))
                return Fail(v.start, u"Missing attributes in gpx bounds element");
    return kHandlerContinue;
}

std::int32_t TrackContainer(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (Checking(s) || !s.tree)
        return kHandlerContinue;
    // Both names are looked up directly under the vocabulary root, although a trkseg is nested in
    // a trk in the file. If the vocabulary lacks the name, the container is skipped without an
    // error.
    const std::uint32_t k = GpxKeyword(v.record->handler == kHandlerTrk ? "trk" : "trkseg", CvDbs_GetRoot(kGpxUri));
    if (k == 0)
        return kHandlerContinue;
    // The new item becomes current for the container's content. If the insertion fails, the points
    // go under the enclosing item.
    if (HTREEITEM item = CvDb_InsertKwPathIntoMetadata(&s, k, s.tree, s.metadata_state, 0, 0, 0, 0, 0))
        s.item = item;
    return kHandlerContinue;
}

void TreeValue(CV_PARSESTATE_T &s, std::uint32_t k, double value) {
    perTreenode *r = k != 0 ? Record(k) : nullptr;
    if (!r)
        return;
    // First enters the keyword's own item; the number then becomes a separate value item below it.
    HTREEITEM item = CvDb_InsertKwPathIntoMetadata(&s, k, s.tree, s.metadata_state, 0, 0, 0, 0, 0);
    if (!item)
        return;
    char text[64];
    // Sixteen decimals, right-aligned to 24 characters: 48.5 prints as 19 characters and gets five
    // leading blanks. The longest coordinate, such as -180, takes 21, well within the buffer.
    std::snprintf(text, sizeof text, "%24.16f", value);
    const std::u16string label = cvplat::Utf8ToUtf16(text);
    std::int32_t counter = 0, flags = 0;
    CvDb_InsertMetadataTreeItem(&s, s.tree, item, label.c_str(), 0, r, nullptr, nullptr, 0, s.metadata_state, &counter,
                                0, nullptr, &flags, nullptr, 0, 0);
}

std::uint64_t DoubleBits(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::int32_t TrackPoint(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    const std::optional<std::string_view> lat_text = RawAttribute(v, "lat");
    const std::optional<std::string_view> lon_text = RawAttribute(v, "lon");
    if (!lat_text || !lon_text)
        return Fail(v.start, u"Required attributes are missing");
    const double lat = Coordinate(*lat_text);
    const double lon = Coordinate(*lon_text);
    // Written as negated range tests so that NaN fails too, since every comparison with it is
    // false. The limits themselves, such as 90 and -180, are allowed.
    if (!(lat >= -90.0 && lat <= 90.0) || !(lon >= -180.0 && lon <= 180.0))
        return Fail(v.start, u"Attributes out of valid range");
    if (Checking(s) || DocKind(s) == CV_DOC_SKIPPED)
        return kHandlerContinue;
    const std::uint32_t point = GpxKeyword("trkpt", CvDbs_GetRoot(kGpxUri));
    if (point == 0)
        return Fail(v.start, u"No support for GPX in this vocabulary set");
    const std::uint32_t lat_keyword = GpxKeyword("lat", point);
    const std::uint32_t lon_keyword = GpxKeyword("lon", point);
    // The tree takes precedence over the tags. With neither, the coordinates are stored in no
    // metadata, but the point still goes to CvDbE_ApplyGpsSegment below.
    if (s.tree) {
        TreeValue(s, lat_keyword, lat);
        TreeValue(s, lon_keyword, lon);
    } else if (s.tags) {
        // A vocabulary without this keyword just loses the one value. The returned pointer must
        // replace s.tags, as the list may have moved.
        if (lat_keyword)
            s.tags = CvMarkup_AugmentTags(s.tags, lat_keyword, 0, DoubleBits(lat), 0);
        if (lon_keyword)
            s.tags = CvMarkup_AugmentTags(s.tags, lon_keyword, 0, DoubleBits(lon), 0);
    }

    double elevation = 0.0;
    double time = 0.0;
    if (!v.self_closing) {
        const std::int32_t end = MeasureElementExtent(*v.text, v.start);
        // The children are scanned ahead because elevation and time are needed now, before their
        // own elements are visited. If no end is found, the scan runs to the end of the text.
        for (const ChildElement &c : ScanChildElements(*v.text, v.tag_end + 1, end < 0 ? v.text->size() : end)) {
            if (c.local == "ele") {
                const double e = Coordinate(c.text);
                // An unreadable elevation counts as 0, so it does not cost the point its position.
                elevation = std::isnan(e) ? 0.0 : e;
            } else if (c.local == "time") {
                const std::string text(c.text);
                time = CvMarkup_ParseDateF(text.c_str(), CV_DATE_ISO_ZONE, 0, 0);
            }
        }
    }
    if ((s.options & CV_READ_GPS_TRACK) && s.track_record && time > 0.0) {
        // A time of 0 means unknown and is kept out by the test above; in the record 0 means not
        // yet set. Points at times 5, 3 and 9 leave start_time 3 and end_time 9.
        if (CV_GPX_INFO_STRUCT_T *info = static_cast<CV_GPS_TRACK_STRUCT_T *>(s.track_record)->info) {
            if (info->start_time == 0.0 || time < info->start_time)
                info->start_time = time;
            if (info->end_time == 0.0 || time > info->end_time)
                info->end_time = time;
        }
    }
    // Called for points without a time as well, which pass 0.
    CvDbE_ApplyGpsSegment(&s, lat, lon, elevation, time, 0);
    return kHandlerContinue;
}

} // namespace

// VariablePart and TrackContainer are each bound to two codes and tell them apart by
// v.record->handler, so binding either to a further code means extending that test.
void RegisterSchemeElements() {
    SetElementHandler(kHandlerScheme, &Scheme);
    SetElementHandler(kHandlerFolderRoot, &FolderRoot);
    SetElementHandler(kHandlerFilename, &Filename);
    SetElementHandler(kHandlerConstantPart, &ConstantPart);
    SetElementHandler(kHandlerLeaf, &Leaf);
    SetElementHandler(kHandlerVariablePart, &VariablePart);
    SetElementHandler(kHandlerFolderSeparator, &FolderSeparator);
    SetElementHandler(kHandlerAccept, &Accept);
    SetElementHandler(kHandlerComputeParamValue, &ComputeParamValue);
    SetElementHandler(kHandlerComputeFolderDestination, &ComputeFolderDestination);
    SetElementHandler(kHandlerVariableRequirement, &VariablePart);
    SetElementHandler(kHandlerGpx, &GpxNothing);
    SetElementHandler(kHandlerTrkseg, &TrackContainer);
    SetElementHandler(kHandlerTrk, &TrackContainer);
    SetElementHandler(kHandlerTrkpt, &TrackPoint);
    SetElementHandler(kHandlerEle, &GpxNothing);
    SetElementHandler(kHandlerTime, &GpxNothing);
    SetElementHandler(kHandlerBounds, &Bounds);
    SetElementHandler(kHandlerName, &GpxNothing);
}

} // namespace cvstore
