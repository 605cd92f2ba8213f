// The element table and its name-length index: a name is only compared with the records of its own
// length, in table order.
#include "cvmarkup/memory.h"
#include "tables/node_helpers.h"
#include "tables/store_state.h"
#include "reader/xml_reader_state.h"

#include <cstring>

namespace cvstore {
namespace {

// Maps an element name and its family to a fixed record that holds a handler number, a sub-code
// and a mask of pre-read flags. The records live in one static table, and the first lookup builds
// an index over it: an outer array by name length, whose entries point to null-ended lists of
// records. A lookup goes straight to the list for its length and compares family and bytes there.
// Freeing the index drops only those arrays, so records already handed out stay valid and the next
// lookup builds it again.
constexpr std::uint64_t B(int bit) {
    return 1ull << bit;
}
constexpr std::uint64_t kText = kPreReadText;
// Each of these masks has a bit of its own, so a record can combine them and each can still be
// tested alone. A new mask must not reuse a bit number from this list.
constexpr std::uint64_t kLang = B(0), kParseType = B(1), kUri = B(3), kPrefix = B(4), kCompartment = B(5),
                        kElementName = B(6), kPointerDest = B(7), kNodeUri = B(8), kNodeName = B(9),
                        kAuthenticator = B(10), kPlainAuthenticator = B(11), kXslt = B(13), kLeft = B(14),
                        kRight = B(15), kComparison = B(16), kScheme = B(17), kFormalName = B(18), kDuid = B(19),
                        kPreviousRevision = B(20), kUpdate = B(21), kHref = B(22), kNoAttributes = B(23),
                        kButtonType = B(26), kModuleRoot = B(27), kParentName = B(28), kString = B(29),
                        kMakeRed = B(30);
// Shared by active_node, anchored_node and active_anchor, so a change here alters all three.
constexpr std::uint64_t kActiveNode = kCompartment | kPointerDest | kNodeUri | kNodeName | kButtonType;
// variable_part uses this as it stands; variable_requirement adds kComparison and kString.
constexpr std::uint64_t kVariablePart = kPointerDest | kXslt | kLeft | kRight;

#define E(name, family, pre, handler, sub)                                                                             \
    { name, family, 1, 0, pre, handler, sub, 0, 0 }
// Puts code in both the third and the seventh field, where E has a fixed 1 and its own sub.
// friendly_name and friendly_name_text both carry 4 and are told apart by handler 6 or 7.
#define T(name, code, pre, handler)                                                                                    \
    { name, kFamilyOwn, code, 0, pre, handler, code, 0, 0 }

// Order counts only among records of equal name length, where the first match wins. One name may
// serve several families: Description gives handler 16 in kFamilyRdf and handler 29 in
// kFamilyNewsMl. The null name at the end stops the loops over the table, so new records go above
// it.
const CvElementRecord kElements[] = {
    // Forum lists.
    E("categories", kFamilyForum, 0, 30, 0),
    E("forums", kFamilyForum, 0, 30, 1),
    E("topics", kFamilyForum, 0, 30, 2),
    E("groups", kFamilyForum, 0, 30, 7),
    E("group_members", kFamilyForum, 0, 30, 8),
    E("group", kFamilyForum, kText | kNoAttributes, 31, 9),
    E("group_member", kFamilyForum, kText | kNoAttributes, 31, 10),
    E("available_forum", kFamilyForum, kText | kNoAttributes, 31, 4),
    E("available_category", kFamilyForum, kText | kNoAttributes, 31, 5),
    E("available_topic", kFamilyForum, kText | kNoAttributes, 31, 6),
    // Wrappers and RDF.
    E("li", kFamilyRdf, kLang | kParseType, 2, 0),
    E("x", kFamilyXmp, 0, kHandlerContainer, 0),
    E("xml", kFamilyXml, 0, kHandlerContainer, 0),
    E("database", kFamilyOwn, 0, kHandlerContainer, 0),
    E("image", kFamilyOwn, 0, 27, 0),
    E("xaptk", kFamilyXmp, 0, kHandlerContainer, 0),
    E("xmptk", kFamilyXmp, 0, kHandlerContainer, 0),
    E("xapmeta", kFamilyXmp, 0, kHandlerContainer, 0),
    E("xmpmeta", kFamilyXmp, 0, kHandlerContainer, 0),
    E("RDF", kFamilyRdf, 0, kHandlerContainer, 0),
    E("type", kFamilyRdf, 0, 50, 0),
    E("resource", kFamilyRdf, 0, 51, 0),
    E("Description", kFamilyRdf, 0, 16, 0),
    // File-naming schemes.
    E("scheme", kFamilyFileNaming, 0, 39, 0),
    E("accept", kFamilyFileNaming, 0, 46, 0),
    E("folder_root", kFamilyFileNaming, 0, 40, 0),
    E("folder_separator", kFamilyFileNaming, 0, 45, 0),
    E("fns_compute_param_value", kFamilyFileNaming, kPointerDest | kMakeRed, 47, 0),
    E("fns_compute_folder_destination", kFamilyFileNaming, 0, 48, 0),
    E("filename", kFamilyFileNaming, 0, 41, 0),
    E("constant_part", kFamilyFileNaming, kString, 42, 0),
    E("leaf", kFamilyFileNaming, kPointerDest, 43, 0),
    E("variable_part", kFamilyFileNaming, kVariablePart, 44, 0),
    E("variable_requirement", kFamilyFileNaming, kVariablePart | kComparison | kString, 49, 0),
    // NewsML topic sets.
    E("NewsML", kFamilyNewsMl, 0, 28, 1),
    E("Catalog", kFamilyNewsMl, kHref, 28, 2),
    E("NewsEnvelope", kFamilyNewsMl, 0, 28, 3),
    E("DateAndTime", kFamilyNewsMl, 0, 28, 4),
    E("NewsItem", kFamilyNewsMl, 0, 28, 5),
    E("Identification", kFamilyNewsMl, 0, 28, 6),
    E("NewsIdentifier", kFamilyNewsMl, 0, 28, 21),
    E("NewsItemId", kFamilyNewsMl, 0, 28, 8),
    E("RevisionId", kFamilyNewsMl, kPreviousRevision | kUpdate, 28, 9),
    E("NewsManagement", kFamilyNewsMl, 0, 28, 22),
    E("NewsItemType", kFamilyNewsMl, kScheme | kFormalName, 28, 10),
    E("Status", kFamilyNewsMl, 0, 28, 15),
    E("TopicSet", kFamilyNewsMl, kScheme | kFormalName | kDuid, 28, 16),
    E("Topic", kFamilyNewsMl, 0, 28, 17),
    E("TopicType", kFamilyNewsMl, kScheme, 28, 18),
    E("ProviderId", kFamilyNewsMl, kText, 29, 14),
    E("DateId", kFamilyNewsMl, kText, 29, 7),
    E("PublicIdentifier", kFamilyNewsMl, kText, 29, 13),
    E("FirstCreated", kFamilyNewsMl, kText, 29, 11),
    E("ThisRevisionCreated", kFamilyNewsMl, kText, 29, 12),
    E("FormalName", kFamilyNewsMl, kText | kScheme, 29, 19),
    E("Description", kFamilyNewsMl, kText | kComparison, 29, 20),
    // GPX tracks.
    E("gpx", kFamilyGpx, 0, 53, 0),
    E("trkseg", kFamilyGpx, 0, 54, 0),
    E("trk", kFamilyGpx, 0, 60, 0),
    E("trkpt", kFamilyGpx, 0, 55, 0),
    E("ele", kFamilyGpx, 0, 56, 0),
    E("time", kFamilyGpx, 0, 57, 0),
    E("bounds", kFamilyGpx, 0, 58, 0),
    E("name", kFamilyGpx, 0, 59, 0),
    // Compartments and RDF containers.
    E("cvmd", kFamilyOwn, 0, 4, 0),
    E("xcvmd", kFamilyOwn, 0, 37, 3),
    E("xcvmd_backup", kFamilyOwn, kText, 38, 3),
    E("xmp", kFamilyOwn, 0, 4, 3),
    E("exif", kFamilyOwn, 0, 4, 2),
    E("iptc", kFamilyOwn, 0, 4, 1),
    E("mp3", kFamilyOwn, 0, 4, 7),
    E("stat", kFamilyOwn, 0, 4, 5),
    E("id3", kFamilyOwn, 0, 4, 4),
    E("photoshop", kFamilyOwn, 0, 4, 6),
    E("none", kFamilyOwn, 0, 4, 8),
    E("Seq", kFamilyRdf, 0, 1, 3),
    E("Bag", kFamilyRdf, 0, 1, 2),
    E("Alt", kFamilyRdf, 0, 1, 4),
    E("subregion", kFamilyOwn, 0, 36, 0),
    E("m2g_ppr", kFamilyOwn, kText, 17, 1),
    E("m2g_tpr", kFamilyOwn, kText, 17, 2),
    E("m2g_sig", kFamilyOwn, kText, 17, 3),
    E("m2g_nrows", kFamilyOwn, kText, 17, 4),
    E("m2g_filename", kFamilyOwn, kText, 17, 5),
    // Dynamic strings.
    E("dstrings", kFamilyOwn, 0, 13, 0),
    E("dstring", kFamilyOwn, 0, 14, 1),
    E("ds_path", kFamilyOwn, kText, 15, 2),
    E("ds_signature", kFamilyOwn, kText, 15, 7),
    E("ds_rank", kFamilyOwn, kText, 15, 3),
    E("ds_votes", kFamilyOwn, kText, 15, 9),
    E("ds_payload", kFamilyOwn, kText, 15, 8),
    E("ds_keywords", kFamilyOwn, kText, 15, 10),
    // Tag sets, saved searches and listings.
    E("activetree", kFamilyOwn, 0, 5, 0),
    E("active_node", kFamilyOwn, kActiveNode, 11, 0),
    E("anchored_node", kFamilyOwn, kActiveNode, 61, 0),
    E("active_anchor", kFamilyOwn, kActiveNode, 52, 0),
    E("active_pointer", kFamilyOwn, kPointerDest | kButtonType, 33, 0),
    E("search", kFamilyOwn, kAuthenticator | kPlainAuthenticator, 24, 0),
    E("searchterm", kFamilyOwn, kPointerDest, 25, 0),
    E("cvtv_listing", kFamilyOwn, 0, 19, 0),
    E("cvls_entry", kFamilyOwn, kText, 20, 0),
    E("entry", kFamilyOwn, kText, 20, 0),
    E("csentry", kFamilyOwn, kText, 21, 0),
    // Vocabularies and language packs.
    E("lang_namespace", kFamilyOwn, kUri | kPrefix | kCompartment | kAuthenticator | kPlainAuthenticator, 23, 0),
    E("lang_element", kFamilyOwn, kCompartment | kElementName | kPointerDest | kButtonType, 22, 0),
    E("adjusted_node", kFamilyOwn, kCompartment | kElementName | kPointerDest | kNodeUri | kParentName, 35, 0),
    E("element", kFamilyOwn, kCompartment | kElementName | kButtonType, 9, 0),
    E("pointer", kFamilyOwn, kCompartment | kElementName, 26, 0),
    E("grabsa", kFamilyOwn, kCompartment | kPointerDest, 10, 0x100),
    E("upgradesa", kFamilyOwn, kCompartment | kPointerDest, 10, 0x200),
    E("isa", kFamilyOwn, kCompartment | kPointerDest, 10, 0x10),
    E("takesa", kFamilyOwn, kCompartment | kPointerDest, 10, 0x40),
    E("findsa", kFamilyOwn, kCompartment | kPointerDest, 10, 0x80),
    E("hasa", kFamilyOwn, kCompartment | kPointerDest, 10, 0x20),
    E("namespace", kFamilyOwn,
      kUri | kPrefix | kCompartment | kAuthenticator | kPlainAuthenticator | kButtonType | kModuleRoot, 8, 0),
    T("friendly_name", 4, 0, 6),
    T("tool_tip", 7, 0, 6),
    T("TAP_prompt", 8, 0, 6),
    T("synonym_list", 9, 0, 6),
    T("recommended_translation", 10, 0, 6),
    T("help_string", 5, 0, 6),
    T("friendly_name_text", 4, kLang | kText, 7),
    T("tool_tip_text", 7, kLang | kText, 7),
    T("TAP_prompt_text", 8, kLang | kText, 7),
    T("synonym_list_text", 9, kLang | kText, 7),
    T("recommended_translation_text", 10, kLang | kText, 7),
    T("help_string_text", 5, kLang | kText, 7),
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

#undef E
#undef T

// Outer array of L + 2 entries; entry n: null-ended records of length n, or null.
const CvElementRecord ***g_element_index = nullptr;
// Names this long or longer cannot match. It is also the index of the outer array's last entry:
// the longest name, fns_compute_folder_destination, has 30 bytes, so the limit is 31 and the array
// has entries 0 to 31.
std::size_t g_element_limit = 0; // L + 1

} // namespace

// Does nothing while an index exists, so FindElement can call it on every lookup. It takes no
// lock, so callers must keep it apart from CvDb_FreeElementParser, which clears the same two
// variables.
void CvDb_BuildElementIndex() {
    if (g_element_index)
        return;
    std::size_t longest = 0;
    for (const CvElementRecord *r = kElements; r->name; ++r)
        longest = std::max(longest, std::strlen(r->name));
    auto outer = static_cast<const CvElementRecord ***>(
        CvMarkup_Calloc(static_cast<std::int32_t>(longest + 2), sizeof(void *), "xeix"));
    // For each length, one pass over the table counts the records and a second fills the list.
    // Entry longest + 1 stays null, as no name is that long.
    for (std::size_t n = 0; n <= longest + 1; ++n) {
        std::int32_t count = 0;
        for (const CvElementRecord *r = kElements; r->name; ++r)
            count += std::strlen(r->name) == n;
        // Leaves the outer entry null, which FindElement takes to mean that no name has this
        // length.
        if (count == 0)
            continue;
        // The extra slot stays null and ends the list. Only x has length 1, so that list takes two
        // pointers.
        auto inner = static_cast<const CvElementRecord **>(CvMarkup_Calloc(count + 1, sizeof(void *), "xeix"));
        std::int32_t at = 0;
        for (const CvElementRecord *r = kElements; r->name; ++r)
            if (std::strlen(r->name) == n)
                inner[at++] = r;
        outer[n] = inner;
    }
    g_element_limit = longest + 1;
    // The pointer doubles as the mark that the index is built, so it is set last, after the lists
    // and the limit.
    g_element_index = outer;
}

const CvElementRecord *ElementTable() {
    return kElements;
}

// The name needs no terminator, as its length picks the list and bounds the comparison. Case
// counts, and so does family: Description in kFamilyGpx finds nothing.
const CvElementRecord *FindElement(std::string_view name, std::int32_t family) {
    CvDb_BuildElementIndex();
    // The range test has to come first, since the second test indexes the outer array with the
    // same size. A name of 40 bytes stops at the first; an empty one passes it and meets a null
    // entry.
    if (name.size() >= g_element_limit || !g_element_index[name.size()])
        return nullptr;
    // Names in one list have equal length, so a byte match is a full match and not just a shared
    // prefix.
    for (const CvElementRecord **r = g_element_index[name.size()]; *r; ++r)
        if ((*r)->family == family && std::memcmp((*r)->name, name.data(), name.size()) == 0)
            return *r;
    return nullptr;
}

} // namespace cvstore

// Returns the sum of what CvMarkup_FreeC reports for the lists and the outer array, or 0 when no
// index is built. With measure_only set, the index variables are kept.
uint32_t CvDb_FreeElementParser(int32_t measure_only) {
    using namespace cvstore;
    StoreGuard lock(StoreMutex());
    if (!g_element_index)
        return 0;
    std::uint32_t bytes = 0;
    // Runs up to and including g_element_limit, the last valid entry. The lists go before the
    // outer array, which holds their addresses.
    for (std::size_t n = 0; n <= g_element_limit; ++n) {
        void *inner = const_cast<CvElementRecord **>(g_element_index[n]);
        if (inner)
            bytes += CvMarkup_FreeC(&inner, measure_only);
    }
    void *outer = g_element_index;
    bytes += CvMarkup_FreeC(&outer, measure_only);
    if (!measure_only) {
        // Clearing the pointer makes the next FindElement build a new index instead of reading
        // freed memory.
        g_element_index = nullptr;
        g_element_limit = 0;
    }
    return bytes;
}
