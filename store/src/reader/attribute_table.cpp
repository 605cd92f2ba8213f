// The table of the system's own attributes and value words, found by name length.
#include "reader/attribute_reading.h"

#include <array>
#include <cstring>
#include <vector>

namespace cvstore {
namespace {

constexpr std::uint32_t kAttr = 0x8080;
constexpr std::uint32_t kText8 = 0x8280;
constexpr std::uint32_t kEnum = 0x8880;

constexpr AttributeRecord Row(const char *name, std::uint32_t flags, std::uint32_t kind, std::uint64_t value = 0) {
    return AttributeRecord{name, 1, flags, kind, value};
}
// A value row of a value set.
constexpr AttributeRecord Word(const char *name, std::uint32_t set, std::uint64_t value) {
    return AttributeRecord{name, 1, 0x80 | set, kKindValueRow, value};
}

// Attribute rows and value rows in reading order: the first record of a name wins.
constexpr AttributeRecord kTable[] = {
    // Button-type words: value rows of set 3 that are attribute names as well.
    Row("button", 0x83, kKindButtonWord, 3),
    Row("bypassed_button", 0x83, kKindButtonWord, 4),
    Row("non_button", 0x83, kKindButtonWord, 4),
    Row("tabbutton", 0x83, kKindButtonWord, 2),
    Row("buttontab", 0x83, kKindButtonWord, 2),
    Row("bypassed_tabbutton", 0x83, kKindButtonWord, 5),
    Row("non_tabbutton", 0x83, kKindButtonWord, 5),
    Row("non_buttontab", 0x83, kKindButtonWord, 5),
    Row("bypassed_buttontab", 0x83, kKindButtonWord, 5),
    Row("dependent_tab", 0x83, kKindButtonWord, 11),
    Row("collection", 0x83, kKindButtonWord, 11),
    Row("non_dependent_tab", 0x83, kKindButtonWord, 15),
    Row("bypassed_collection", 0x83, kKindButtonWord, 15),
    Row("tab", 0x83, kKindButtonWord, 1),
    Row("bypassed_tab", 0x83, kKindButtonWord, 14),
    Row("non_tab", 0x83, kKindButtonWord, 14),
    Row("pointer", 0x83, kKindButtonWord, 11),
    Row("non_pointer", 0x83, kKindButtonWord, 15),
    Row("buttontype", 0x880, kKindButtonType, 3),
    // Tag-set header texts.
    Row("tsh_title", 0x8180, kKindTagSetHeader, 0),
    Row("tsh_author", 0x8180, kKindTagSetHeader, 1),
    Row("tsh_description", 0x8180, kKindTagSetHeader, 2),
    Row("tsh_image_url", 0x8180, kKindTagSetHeader, 3),
    Row("tsh_uri", 0x8180, kKindTagSetHeader, 4),
    Row("tsh_prefix", 0x8180, kKindTagSetHeader, 5),
    Row("tsh_checksum", 0x8180, kKindTagSetHeader, 6),
    Row("tsh_category", 0x8180, kKindTagSetHeader, 7),
    // Read by the element handlers.
    Row("plain_authenticator", 0x280, kKindHandledElsewhere, 1),
    Row("authenticator", 0x280, kKindHandledElsewhere, 2),
    Row("xmp", 0x80, kKindHandledElsewhere),
    Row("element_name", kAttr, kKindHandledElsewhere),
    Row("length", 0x80, kKindHandledElsewhere),
    Row("pointer_dest", kAttr, kKindHandledElsewhere),
    Row("pointer_dest", kText8, kKindHandledElsewhere),
    Row("pointer_dest", kText8, kKindHandledElsewhere),
    Row("red_mode", kAttr, kKindHandledElsewhere),
    Row("constant_string", kAttr, kKindHandledElsewhere),
    Row("comparison", kAttr, kKindHandledElsewhere),
    // The file-naming elements read these themselves, by their own names.
    Row("string", kAttr, kKindHandledElsewhere),
    Row("xslt_string", kAttr, kKindHandledElsewhere),
    Row("non_xslt_left_string", kAttr, kKindHandledElsewhere),
    Row("non_xslt_right_string", kAttr, kKindHandledElsewhere),
    Row("make_red", kAttr, kKindHandledElsewhere),
    Row("lang", kAttr, kKindHandledElsewhere),
    Row("backup_date", 0x80, kKindHandledElsewhere),
    Row("backed_up", 0x80, kKindHandledElsewhere),
    Row("filename", kAttr, kKindHandledElsewhere),
    Row("uri", kAttr, kKindHandledElsewhere),
    Row("bypassed", kAttr, kKindHandledElsewhere),
    Row("childtype", kAttr, kKindHandledElsewhere),
    Row("prefix", 0x80, kKindHandledElsewhere),
    Row("node_uri", kAttr, kKindHandledElsewhere),
    Row("node_name", kAttr, kKindHandledElsewhere),
    Row("expanded", 0x80, kKindHandledElsewhere),
    Row("collapsed", 0x80, kKindHandledElsewhere),
    Row("pointer_uri", kAttr, kKindHandledElsewhere),
    Row("lp_pointer_dest", kText8, kKindHandledElsewhere),
    Row("module_root", kText8, kKindHandledElsewhere),
    Row("pointer_compartment", kEnum, kKindHandledElsewhere, 15),
    Row("pointer_type", kEnum, kKindHandledElsewhere, 14),
    // Namespace flags (node flags 2).
    Row("auto_check", kAttr, kKindNamespaceFlag, 0x1),
    Row("no_reembed", kAttr, kKindNamespaceFlag, 0x80000),
    Row("parallel_element", kAttr, kKindNamespaceFlag, 0x100000),
    Row("dismissed", kAttr, kKindNamespaceFlag, 0x2),
    Row("process_dots", kAttr, kKindNamespaceFlag, 0x4),
    Row("process_delimiters", kAttr, kKindNamespaceFlag, 0x4),
    Row("template", kAttr, kKindNamespaceFlag, 0x8),
    Row("inuse", kAttr, kKindNamespaceFlag, 0x10),
    Row("embeds_xml", kAttr, kKindNamespaceFlag, 0x20),
    Row("container", kAttr, kKindNamespaceFlag, 0x40),
    Row("contains_nodes", kAttr, kKindNamespaceFlag, 0x40),
    Row("dont_sort_buttons", kAttr, kKindNamespaceFlag, 0x80),
    Row("obsolete_namespace", kAttr, kKindNamespaceFlag, 0x100),
    Row("is_qualifier", kAttr, kKindNamespaceFlag, 0x10000),
    Row("is_module", kAttr, kKindNamespaceFlag, 0x20000),
    Row("reacquire", kAttr, kKindNamespaceFlag, 0x200),
    Row("keep_resident", kAttr, kKindNamespaceFlag, 0x400),
    Row("creation_guidance", kAttr, kKindNamespaceFlag, 0x800),
    Row("create_children_as_collections", kAttr, kKindNamespaceFlag, 0x800000000000ULL),
    Row("create_collection_child", kAttr, kKindNamespaceFlag, 0x1000000000000ULL),
    // Node flags.
    Row("catch_all", kAttr, kKindNodeFlag, 0x80000),
    Row("user_owned", kAttr, kKindNodeFlag, 0x400000),
    Row("dstrings", kAttr, kKindNodeFlag, 0x2),
    Row("choice_item", kAttr, kKindNodeFlag, 0x4000000),
    Row("has_resource", kAttr, kKindNodeFlag, 0x10000000),
    Row("in_resource", kAttr, kKindNodeFlag, 0x20000000),
    Row("internal", kAttr, kKindNodeFlag, 0x40000000),
    Row("copy_from_description", kAttr, kKindNodeFlag, 0x1000000),
    Row("copy_from_owner", kAttr, kKindNodeFlag, 0x2000000),
    Row("stay_on_tab", kAttr, kKindNodeFlag, 0x10000),
    Row("copy_type", kAttr, kKindNodeFlag, 0x40000),
    Row("copy_special", kAttr, kKindNodeFlag, 0x20000),
    Row("hidden", kAttr, kKindNodeFlag, 0x8),
    Row("unique", kAttr, kKindNodeFlag, 0x2000),
    Row("attribute", kAttr, kKindNodeFlag, 0x8000),
    Row("readonly", kAttr, kKindNodeFlag, 0x4),
    Row("metadata_tree_expand", kAttr, kKindNodeFlag, 0x400),
    Row("metadata_tree_no_expand", kAttr, kKindNodeFlag, 0x800),
    // Display flags.
    Row("never_whacked", 0x80, kKindDisplayFlag, 0x40),
    Row("never_tapped", 0x80, kKindDisplayFlag, 0x40),
    Row("active_tree_collapsed", 0x80, kKindDisplayFlag, 0x10000),
    Row("active_tree_expanded", 0x80, kKindDisplayFlag, CV_DF_ACTIVE_TREE_EXPANDED),
    Row("tag_tree_expanded", 0x80, kKindDisplayFlag, CV_DF_TAG_TREE_EXPANDED),
    Row("search_tree_expanded", 0x80, kKindDisplayFlag, CV_DF_SEARCH_TREE_EXPANDED),
    Row("about", 0x80, kKindAbout),
    // ID3 frame fields, admitted under the id3 prefix.
    Row("PRIV", 0x80, kKindId3Field),
    Row("textenc", 0x80, kKindId3Field),
    Row("compression", 0x80, kKindId3Field),
    Row("picturetype", 0x80, kKindId3Field),
    Row("imageformat", 0x80, kKindId3Field),
    Row("mimetype", 0x80, kKindId3Field),
    Row("description", 0x80, kKindId3Field),
    Row("filename", 0x80, kKindId3Field),
    Row("owner", 0x80, kKindId3Field),
    Row("language", 0x80, kKindId3Field),
    Row("url", 0x80, kKindId3Field),
    Row("timestampformat", 0x80, kKindId3Field),
    Row("contenttype", 0x80, kKindId3Field),
    Row("language", 0x80, kKindId3Field),
    // Integers.
    Row("index", 0x1080, kKindIndex),
    Row("count", 0x1080, kKindCount),
    Row("id", 0x9080, kKindId),
    Row("binary_tag", 0x9080, kKindId),
    Row("aux_binary_tag", 0x9080, kKindAuxBinaryTag),
    Row("annotate", 0x9080, kKindAnnotate),
    Row("skipcode", 0x9080, kKindSkipCode),
    Row("or_group", 0x9080, kKindSearchGroup, 1),
    Row("and_group", 0x9080, kKindSearchGroup, 4),
    Row("nand_group", 0x9080, kKindSearchGroup, 8),
    // Search value constraints and term logic.
    Row("min", kAttr, kKindSearchConstraint, 1),
    Row("max", kAttr, kKindSearchConstraint, 2),
    Row("equals", kAttr, kKindSearchConstraint, 3),
    Row("any", kAttr, kKindSearchConstraint, 4),
    Row("sort_mode", kEnum, kKindSortMode, 0),
    Row("ascending", 0x880, kKindValueRow),
    Row("descending", 0x880, kKindValueRow),
    Row("or", kAttr, kKindSearchLogic, 1),
    Row("un_or", kAttr, kKindSearchLogic, 2),
    Row("and", kAttr, kKindSearchLogic, 4),
    Row("un_and", kAttr, kKindSearchLogic, 4),
    Row("nand", kAttr, kKindSearchLogic, 8),
    Row("nor", kAttr, kKindSearchLogic, 2),
    // Texts of parameter nodes and namespaces.
    Row("friendly_name", kText8, kKindFriendlyName),
    Row("tool_tip", kText8, kKindToolTip),
    Row("TAP_prompt", kText8, kKindTapPrompt),
    Row("synonym_list", kText8, kKindSynonymList),
    Row("recommended_translation", kText8, kKindRecommendedTranslation),
    Row("param_string", kText8, kKindParamString),
    Row("ID", kText8, kKindNamespaceId),
    // Parameter types.
    Row("param_type", kEnum, kKindParamType, 5),
    Word("rational", 5, 9),
    Word("date", 5, 1),
    Word("us_integer", 5, 3),
    Word("float", 5, 10),
    Word("s_integer", 5, 2),
    Word("string", 5, 4),
    Word("text", 5, 4),
    Word("polygon", 5, 13),
    Word("gps", 5, 14),
    Word("opaque", 5, 11),
    Word("choice", 5, 12),
    // Data types.
    Row("exif_data_type", kEnum, kKindDataFormat, 7),
    Row("data_format", kEnum, kKindDataFormat, 7),
    Word("byte", 7, 1),
    Word("ascii", 7, 2),
    Word("binary", 7, 29),
    Word("hms_tz", 7, 31),
    Word("text", 7, 17),
    Word("lang", 7, 20),
    Word("code", 7, 19),
    Word("unicode", 7, 14),
    Word("escaped_xml", 7, 15),
    Word("escaped_unicode_xml", 7, 16),
    Word("url", 7, 30),
    Word("short", 7, 3),
    Word("long", 7, 4),
    Word("rational", 7, 5),
    Word("sbyte", 7, 6),
    Word("undefined", 7, 7),
    Word("struct", 7, 18),
    Word("oecf", 7, 7),
    Word("sshort", 7, 8),
    Word("slong", 7, 9),
    Word("srational", 7, 10),
    Word("none", 7, 0),
    Word("float", 7, 11),
    Word("double", 7, 12),
    Word("ccyymmdd", 7, 21),
    Word("ccyy_mm_dd_hh_mm_ss", 7, 22),
    Word("ccyy_mm_ddThh_mm_ss-hh_mm", 7, 23),
    Word("ccyy-mm-ddThh_mm_ss", 7, 24),
    Word("www_mmm_dd_hh_mm_ss_ccyy", 7, 27),
    Word("ccyy-mm-dd", 7, 25),
    Word("mm_dd_yyyy_hh_mm_ss_am", 7, 32),
    Word("ccyy-mmm-dd", 7, 33),
    Word("mmm-dd_hh_mm_am", 7, 34),
    Word("mmm-dd_ccyy", 7, 35),
    Word("date", 7, 13),
    // Compartments.
    Row("compartment", kEnum, kKindCompartment, 4),
    Word("exif", 4, 2),
    Word("iptc", 4, 1),
    Word("id3", 4, 4),
    Word("mp3", 4, 7),
    Word("photoshop", 4, 6),
    Word("none", 4, 8),
    Word("cvmd", 4, 0),
    Word("stat", 4, 5),
    Word("xmp", 4, 3),
    // Set 15: pointer compartments and metadata states.
    Word("exif", 15, 2),
    Word("iptc", 15, 1),
    Word("id3", 15, 4),
    Word("mp3", 15, 7),
    Word("photoshop", 15, 6),
    Word("cvmd", 15, 0),
    Word("stat", 15, 5),
    Word("xmp", 15, 3),
    Word("none", 15, 8),
    Word("pre_existing", 15, 0),
    Word("black", 15, 0),
    Word("newly_added", 15, 1),
    Word("green", 15, 1),
    Word("blue", 15, 2),
    Word("in_others", 15, 2),
    Word("yellow", 15, 3),
    Word("un_newly_added", 15, 3),
    Word("red", 15, 4),
    Word("removed", 15, 4),
    Row("parseType", kEnum, kKindParseType, 8),
    Word("Resource", 8, 0),
    Row("encoding", kEnum, kKindEncoding, 16),
    Word("none", 16, 0),
    Word("binhex", 16, 1),
    Word("gzip", 16, 2),
    // Data types of a value in a vocabulary file.
    Row("type", kEnum, kKindType, 9),
    Word("byte", 9, 1),
    Word("ascii", 9, 2),
    Word("binary", 9, 29),
    Word("hms_tz", 9, 31),
    Word("code", 9, 19),
    Word("lang", 9, 20),
    Word("text", 9, 17),
    Word("unicode", 9, 14),
    Word("escaped_xml", 9, 15),
    Word("escaped_unicode_xml", 9, 16),
    Word("short", 9, 3),
    Word("long", 9, 4),
    Word("rational", 9, 5),
    Word("sbyte", 9, 6),
    Word("undefined", 9, 7),
    Word("struct", 9, 18),
    Word("oecf", 9, 7),
    Word("sshort", 9, 8),
    Word("url", 9, 30),
    Word("slong", 9, 9),
    Word("srational", 9, 10),
    Word("none", 9, 0),
    Word("float", 9, 11),
    Word("double", 9, 12),
    Word("ccyymmdd", 9, 21),
    Word("ccyy_mm_dd_hh_mm_ss", 9, 22),
    Word("ccyy_mm_ddThh_mm_ss-hh_mm", 9, 23),
    Word("ccyy-mm-ddThh_mm_ss", 9, 24),
    Word("date", 9, 13),
    // Search results.
    Row("search_result", kEnum, kKindSearchResult, 10),
    Word("xml", 10, 3),
    Word("text", 10, 2),
    Word("nstext", 10, 1),
    Word("cstext", 10, 4),
    Row("search_result_file", kEnum, kKindSearchResultFile, 11),
    Word("dir_sep_title", 11, 5),
    Word("dir_count", 11, 6),
    Word("pathname", 11, 0),
    Row("param_bag", kEnum, kKindParamBag, 12),
    Word("none", 12, 1),
    Word("Bag", 12, 2),
    Word("Seq", 12, 3),
    Word("Alt", 12, 4),
    Row("keyword_type", kEnum, kKindKeywordType, 13),
    Word("pathed_keyword", 13, 0),
    Word("unpathed_keyword", 13, 2),
    Word("string", 13, 3),
    Word("partial_string", 13, 4),
    // Pointer kinds.
    Word("isa", 14, 0x10),
    Word("hasa", 14, 0x20),
    Word("grabsa", 14, 0x100),
    Word("takesa", 14, 0x40),
    Word("findsa", 14, 0x80),
    Row("metadata_state", kEnum, kKindMetadataState, 15),
};

// Names are at most this long; longer names are in no record.
constexpr std::size_t kLongestName = 40;

// For each name length, the record numbers of that length in table order. Built when the library is
// loaded, so that writers that use the table before any document is read see it complete.
struct NameLengthIndex {
    std::array<std::vector<std::uint16_t>, kLongestName + 1> by_length;
    NameLengthIndex() {
        for (std::size_t i = 0; i < std::size(kTable); ++i) {
            const std::size_t n = std::strlen(kTable[i].name);
            if (n <= kLongestName)
                by_length[n].push_back(static_cast<std::uint16_t>(i));
        }
    }
};

const NameLengthIndex g_index;

} // namespace

std::span<const AttributeRecord> AttributeTable() {
    return kTable;
}

const AttributeRecord *FindAttributeRecord(std::string_view name) {
    if (name.size() > kLongestName)
        return nullptr;
    for (const std::uint16_t i : g_index.by_length[name.size()])
        if (std::memcmp(kTable[i].name, name.data(), name.size()) == 0)
            return &kTable[i];
    return nullptr;
}

namespace {

// The names of the node flag and node flags 2 bits: the first row of their kind, in table order, whose
// value has the bit.
struct BitNames {
    std::array<const AttributeRecord *, 32> node_flags{};
    std::array<const AttributeRecord *, 64> node_flags2{};
    BitNames() {
        for (const AttributeRecord &r : kTable) {
            if (r.kind == kKindNodeFlag)
                for (int bit = 0; bit < 32; ++bit)
                    if (!node_flags[bit] && (r.value & (1ull << bit)))
                        node_flags[bit] = &r;
            if (r.kind == kKindNamespaceFlag)
                for (int bit = 0; bit < 64; ++bit)
                    if (!node_flags2[bit] && (r.value & (1ull << bit)))
                        node_flags2[bit] = &r;
        }
    }
};

const BitNames &TheBitNames() {
    static const BitNames names;
    return names;
}

} // namespace

void CvDb_BuildAttributeIndex() {
    TheBitNames();
}

const AttributeRecord *NodeFlagBitName(int bit) {
    return bit >= 0 && bit < 32 ? TheBitNames().node_flags[static_cast<std::size_t>(bit)] : nullptr;
}

const AttributeRecord *NodeFlag2BitName(int bit) {
    return bit >= 0 && bit < 64 ? TheBitNames().node_flags2[static_cast<std::size_t>(bit)] : nullptr;
}

const AttributeRecord *FindValueRow(std::uint32_t set, std::string_view word) {
    if (word.size() > kLongestName)
        return nullptr;
    for (const std::uint16_t i : g_index.by_length[word.size()]) {
        const AttributeRecord &r = kTable[i];
        const bool value_row = r.kind == kKindValueRow || r.kind == kKindButtonWord;
        if (value_row && (r.flags & kAttrValueSet) == set && std::memcmp(r.name, word.data(), word.size()) == 0)
            return &r;
    }
    return nullptr;
}

} // namespace cvstore
