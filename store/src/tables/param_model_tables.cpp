// The fixed code-to-name tables of the parameter model and the node record accessor.
#include "cvstore/param_model.h"
#include "tables/store_state.h"

#include <algorithm>
#include <array>

namespace cvstore {

namespace {

// The position in each array is the code itself, so inserting or moving an entry renames the codes
// behind it. Here code 3 gives "xmp" and code 8, the last, gives "none".
constexpr std::array<const char *, 9> kCompartments = {"cvmd", "iptc",      "exif", "xmp", "id3",
                                                       "stat", "photoshop", "mp3",  "none"};
// The order matches kStateBlack (0) to kStateRed (4), the states from which tree images are
// computed, so both must change together.
constexpr std::array<const char *, 5> kNodeStates = {"black", "green", "blue", "yellow", "red"};
// Two kinds of blank differ here: code 0 is known and has an empty name, while codes 5 to 8 are
// holes that give null. The "gps+n" names follow "gps" at 14, so "gps+3" is code 17 and "gps+9" is
// code 23.
constexpr std::array<const char *, 24> kParamTypes = {"",       "date",    "s_integer", "us_integer", "text",  nullptr,
                                                      nullptr,  nullptr,   nullptr,     "rational",   "float", "opaque",
                                                      "choice", "polygon", "gps",       "gps+1",      "gps+2", "gps+3",
                                                      "gps+4",  "gps+5",   "gps+6",     "gps+7",      "gps+8", "gps+9"};
// Code 0 has no name at all and gives null; the absence of a container is code 1, "none". The
// three others are the RDF container kinds.
constexpr std::array<const char *, 5> kBagTypes = {nullptr, "none", "Bag", "Seq", "Alt"};
// Codes 1 to 12 stand in the order of the TIFF field types, as Exif uses them, so they can be
// looked up with a type number read from a file. The codes from 13 on are the store's own
// additions, and 0 names an error.
constexpr std::array<const char *, 32> kDataTypes = {"some_error_occurred",
                                                     "byte",
                                                     "ascii",
                                                     "short",
                                                     "long",
                                                     "rational",
                                                     "sbyte",
                                                     "undefined",
                                                     "sshort",
                                                     "slong",
                                                     "srational",
                                                     "float",
                                                     "double",
                                                     "date",
                                                     "unicode",
                                                     "escaped_xml",
                                                     "escaped_unicode_xml",
                                                     "text",
                                                     "struct",
                                                     "code",
                                                     "lang",
                                                     "ccyymmdd",
                                                     "ccyy_mm_dd_hh_mm_ss",
                                                     "ccyy_mm_ddThh_mm_ss-hh_mm",
                                                     "ccyy-mm-ddThh_mm_ss",
                                                     "ccyy-mm-dd",
                                                     "ccyy/mm/dd hh:mm:ss PM",
                                                     "www_mmm_dd_hh_mm_ss_ccyy",
                                                     "www mmm dd hh:mm:ss",
                                                     "binary",
                                                     "url",
                                                     "hms_tz"};
// Codes 17 to 20 are holes kept as null so that "opaque_node" stays at 21. Code 0 gives an empty
// string, not null.
constexpr std::array<const char *, 22> kNodeTypes = {"",
                                                     "tab",
                                                     "buttontab",
                                                     "button",
                                                     "bypassed_button",
                                                     "bypassed_buttontab",
                                                     "root",
                                                     "param_node",
                                                     "icon_comment",
                                                     "icon_text",
                                                     "icon_folder",
                                                     "pointer",
                                                     "choice_node",
                                                     "bad_node",
                                                     "bypassed_tab",
                                                     "bypassed_pointer",
                                                     "bad_text_node",
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     "opaque_node"};
// The index is a bit number of the pointer mask, not a mask value: "hasa" at 5 belongs to 0x20 and
// "grabsa" at 8 to 0x100. Bits 0 to 3 name no pointer kind.
constexpr std::array<const char *, 10> kPointerKinds = {nullptr, nullptr,  nullptr,  nullptr,  "isa",
                                                        "hasa",  "takesa", "findsa", "grabsa", "upgradesa"};
// "pathed_keyword" stays reachable at index 0, where callers have always found it, and is given at 1 too.
constexpr std::array<const char *, 5> kKeywordKinds = {"pathed_keyword", "pathed_keyword", "unpathed_keyword", "string",
                                                       "partial_string"};

// The live tables: filled at start-up and after a full teardown, empty in between.
struct NameTables {
    // Each live array takes its size from its constant table, so a table that grows needs no
    // change here. The empty braces make every entry null until the tables are filled.
    std::array<const char *, kCompartments.size()> compartments{};
    std::array<const char *, kNodeStates.size()> node_states{};
    std::array<const char *, kParamTypes.size()> param_types{};
    std::array<const char *, kBagTypes.size()> bag_types{};
    std::array<const char *, kDataTypes.size()> data_types{};
    std::array<const char *, kNodeTypes.size()> node_types{};
    std::array<const char *, kPointerKinds.size()> pointer_kinds{};
    std::array<const char *, kKeywordKinds.size()> keyword_kinds{};
};
// No function here takes a lock for this object, so filling and forgetting must not run beside a
// lookup.
NameTables g_names;

// Gives null both for a code outside the table and for a hole inside it, so callers can't tell the
// two apart. For the nine compartments, code 8 is the last accepted; 9 and -1 give null. The sign
// is tested before the cast, which would turn a negative code into a huge index.
template <std::size_t N> const char *Entry(const std::array<const char *, N> &table, int32_t code) {
    return code >= 0 && static_cast<std::size_t>(code) < N ? table[static_cast<std::size_t>(code)] : nullptr;
}

} // namespace

// Copies only pointers to string literals, so it allocates nothing, can't fail half way and may be
// repeated.
void FillNameTables() {
    g_names.compartments = kCompartments;
    g_names.node_states = kNodeStates;
    g_names.param_types = kParamTypes;
    g_names.bag_types = kBagTypes;
    g_names.data_types = kDataTypes;
    g_names.node_types = kNodeTypes;
    g_names.pointer_kinds = kPointerKinds;
    g_names.keyword_kinds = kKeywordKinds;
}

// Assigning a fresh object sets every entry to null, after which the lookups give null until the
// next fill. Names handed out earlier stay valid, because they point to literals and not into
// these arrays.
void ForgetNameTables() {
    g_names = NameTables{};
}

} // namespace cvstore

using cvstore::g_names;

// Takes no lock itself, and the record belongs to the store: the caller must not free it.
perTreenode *CvDbu_GetTS(uint32_t keyword) {
    // Numbers kept in lists outlive keywords: one past the table has no record.
    return keyword < cvstore::g_kw.count ? cvstore::g_kw.support[keyword] : nullptr;
}

const char *CvDbu_Get_compartment_names(int32_t code) {
    return cvstore::Entry(g_names.compartments, code);
}
const char *CvDbu_Get_param_type_names(int32_t code) {
    return cvstore::Entry(g_names.param_types, code);
}
const char *CvDbu_Get_param_bag_type_names(int32_t code) {
    return cvstore::Entry(g_names.bag_types, code);
}
const char *CvDbu_Get_exif_param_type_names(int32_t code) {
    return cvstore::Entry(g_names.data_types, code);
}
const char *CvDbu_Get_node_type_names(int32_t code) {
    return cvstore::Entry(g_names.node_types, code);
}
const char *CvDbu_Get_node_state_names(int32_t code) {
    return cvstore::Entry(g_names.node_states, code);
}
const char *CvDbu_Get_keyword_kind_names(int32_t code) {
    return cvstore::Entry(g_names.keyword_kinds, code);
}

// Names one kind even when several bits are set: the lowest from 4 to 9 wins, so 0x120 (bits 5 and
// 8) gives "hasa".
const char *CvDbu_Get_pointer_type_names(uint32_t mask) {
    // Answered before the tables are consulted, so an empty mask gives an empty string even while
    // they are cleared.
    if (mask == 0)
        return "";
    for (int32_t bit = 4; bit <= 9; ++bit)
        if (mask & (1u << bit))
            return cvstore::Entry(g_names.pointer_kinds, bit);
    // Reached when only bits outside 4 to 9 are set, as in 0x8; null keeps this apart from the
    // empty mask.
    return nullptr;
}
