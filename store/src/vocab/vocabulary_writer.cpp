// The recursive node writer of vocabulary documents, the shared attribute writers and the line breaks.
#include "vocab/vocabulary_writer.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/param_model.h"
#include "graph/graph_internal.h"
#include "reader/attribute_reading.h"
#include "tables/store_state.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

// Indexed by the CV_PROP_ kinds, so the order has to match that enum. Slot 0 stays null because
// kind 0 stands for a plain element.
constexpr std::array<const char *, 7> kPropertyNames = {
    nullptr, "friendly_name", "help_string", "tool_tip", "TAP_prompt", "synonym_list", "recommended_translation"};

// The node flag bits that vocabulary documents carry; the others are run-time state.
constexpr std::uint32_t kWrittenNodeFlags =
    (1u << 1) | (1u << 2) | (1u << 3) | (1u << 10) | (1u << 11) | (1u << 13) | (1u << 15) | (1u << 16) | (1u << 17) |
    (1u << 18) | (1u << 19) | (1u << 22) | (1u << 24) | (1u << 25) | (1u << 26) | (1u << 28) | (1u << 29) | (1u << 30);
// Bits 0 to 11, 16, 17, 19, 20, 47 and 48. The creation guidance flag is written by
// WriteElementStart, whatever this mask says.
constexpr std::uint64_t kWrittenNodeFlags2 =
    0xFFFull | (1ull << 16) | (1ull << 17) | (1ull << 19) | (1ull << 20) | (1ull << 47) | (1ull << 48);
// copy_special, copy_type, copy_from_description, copy_from_owner: the node takes its type from elsewhere.
constexpr std::uint32_t kCopiesType = 0x3060000;

// Null means that no button type attribute is written. A root and a bypassed pointer share one
// word, so the written word alone does not tell them apart.
const char *ButtonWord(std::int32_t type) {
    switch (type) {
    case CV_NT_TAB:
        return "tab";
    case CV_NT_BUTTONTAB:
        return "buttontab";
    case CV_NT_BUTTON:
        return "button";
    case CV_NT_BYPASSED_BUTTON:
        return "bypassed_button";
    case CV_NT_BYPASSED_BUTTONTAB:
        return "bypassed_buttontab";
    case CV_NT_ROOT:
    case CV_NT_BYPASSED_POINTER:
        return "bypassed_collection";
    case CV_NT_POINTER:
        return "collection";
    case CV_NT_BYPASSED_TAB:
        return "bypassed_tab";
    default:
        return nullptr;
    }
}

// Bits 4 to 9 of a pointer word select the relation, and the low four bits hold the compartment.
// The word 0x43 gives 0x40, "takesa", with compartment 3. Two relation bits at once, as in 0x30,
// match no case and give null.
const char *PointerElement(std::uintptr_t word) {
    switch (word & 0x3F0) {
    case 0x10:
        return "isa";
    case 0x20:
        return "hasa";
    case 0x40:
        return "takesa";
    case 0x80:
        return "findsa";
    case 0x100:
        return "grabsa";
    case 0x200:
        return "upgradesa";
    default:
        return nullptr;
    }
}

// Destination texts that cannot stand in a single-quoted attribute as they are stay out of the document.
bool PointerTextWritable(const char *text) {
    // Read as unsigned so that bytes from 0x80 up compare as large values and not as negative
    // ones. A double quote passes, because the attribute is written in single quotes.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        if (*p == '&' || *p == '\'' || *p == '<' || *p < 0x20 || *p >= 0x80)
            return false;
    return true;
}

const char *CompartmentName(std::int32_t code) {
    const char *name = CvDbu_Get_compartment_names(code);
    return name ? name : "cvmd";
}

// An escaped copy of a text for element content or an attribute value.
std::string Escaped(const char *text) {
    if (!text || !*text)
        return {};
    // The result is copied into a string before the buffer is released, so callers never own
    // library memory.
    char *out = nullptr;
    CvMarkup_EscapeXMLStringEA(&out, text, 0, 0, "vwes");
    std::string result = out ? out : "";
    CvMarkup_Free(reinterpret_cast<void **>(&out));
    return result;
}

// The text of a language entry: the stored escaped name of its first child, decoded, then escaped for XML.
std::string EntryText(std::uint32_t entry) {
    const std::uint32_t text = g_kw.childs[entry];
    if (text == 0 || g_kw.names[text] == nullptr)
        return {};
    char16_t *decoded = nullptr;
    // The count includes the terminator, hence the minus one below: 5 units give 4 characters, and
    // 1 unit gives an empty text. A count of 0 or less leaves the text empty.
    const std::int32_t units = CvMarkup_DeEscapeTextW(0, &decoded, g_kw.names[text], 0, "vwde");
    std::string utf8;
    if (decoded && units > 0)
        utf8 = cvplat::Utf16ToUtf8(std::u16string_view(decoded, static_cast<std::size_t>(units - 1)));
    CvMarkup_Free(reinterpret_cast<void **>(&decoded));
    // The name was decoded first, so an escape already in the stored text is not escaped a second
    // time here.
    return Escaped(utf8.c_str());
}

// Each child of the property keyword is a language entry: its name becomes cv:lang and its first
// child holds the text. The kind indexes the name table unchecked, so callers must pass 1 to 6.
void WritePropertyTexts(CV_XML_STRUCT_T *doc, std::uint32_t k, std::int32_t kind) {
    const char *property = kPropertyNames[static_cast<std::size_t>(kind)];
    ForEachChild(k, [&](std::uint32_t e) {
        if (g_kw.status[e] & CV_KS_FREE)
            return true;
        // The code is a view, so it is printed below with an explicit length and not as a
        // terminated string.
        const std::string_view code = NameOf(e);
        if (code.starts_with("temp"))
            return true;
        CvDb_XmlNewLineIndent(doc, 2);
        // The second call leaves an empty line before friendly names when the layout breaks lines
        // here, and otherwise just one more blank.
        if (kind == CV_PROP_FRIENDLY_NAME)
            CvDb_XmlNewLineIndent(doc, 2);
        const std::string text = EntryText(e);
        CvMarkup_xml_sprintf(doc, "<cv:%s_text cv:lang='%.*s'>%s</cv:%s_text>", property, static_cast<int>(code.size()),
                             code.data(), text.c_str(), property);
        return true;
    });
}

// A flag appears only if it is set, belongs to the written mask and has a name; a bit without a
// name is dropped silently. Bits go out in rising order, so equal flags give equal text.
void WriteFlagAttributes(CV_XML_STRUCT_T *doc, const perTreenode *r) {
    for (int bit = 0; bit < 32; ++bit) {
        if (!(r->node_flags & kWrittenNodeFlags & (1u << bit)))
            continue;
        if (const AttributeRecord *name = NodeFlagBitName(bit)) {
            CvDb_XmlNewLineIndent(doc, 2);
            CvMarkup_xml_sprintf(doc, " cv:%s='%s'", name->name, name->name);
        }
    }
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t mask = 1ull << bit;
        // WriteElementStart has already written creation guidance. Writing it here too would
        // repeat an attribute in one tag, which XML forbids.
        if (!(r->node_flags2 & kWrittenNodeFlags2 & mask) || mask == CV_NF2_CREATION_GUIDANCE)
            continue;
        if (const AttributeRecord *name = NodeFlag2BitName(bit)) {
            CvDb_XmlNewLineIndent(doc, 2);
            CvMarkup_xml_sprintf(doc, " cv:%s='%s'", name->name, name->name);
        }
    }
}

// Leaves the start tag open with *pending at 1, so that attributes can still be added; the enter
// step of CvDb_WriteNodeXml supplies the closing bracket. A keyword without a record gets just its
// name, index and possibly the guidance mark.
void WriteElementStart(CV_XML_STRUCT_T *doc, std::uint32_t k, std::int32_t index, std::int32_t *pending) {
    const std::string_view name = NameOf(k);
    const perTreenode *r = Record(k);
    CvMarkup_xml_sprintf(doc, "<cv:element cv:element_name='%.*s' cvncs:index='%d'", static_cast<int>(name.size()),
                         name.data(), index);
    if ((r && (r->node_flags2 & CV_NF2_CREATION_GUIDANCE)) || name.starts_with("creation_guidance_"))
        CvMarkup_xml_sprintf(doc, " cv:creation_guidance='creation_guidance'");
    *pending = 1;
    if (!r)
        return;
    if (r->node_type != 0)
        CvDb_WriteButtonTypeAttribute(doc, k, 0, 0);
    if (r->compartment != 0)
        CvMarkup_xml_sprintf(doc, " cv:compartment='%s'", CompartmentName(r->compartment));
    if (r->code2 != 0) {
        CvDb_XmlNewLineIndent(doc, 2);
        CvMarkup_xml_sprintf(doc, " cv:aux_binary_tag='%d'", r->code2);
    }
    if (r->code != 0) {
        CvDb_XmlNewLineIndent(doc, 2);
        CvMarkup_xml_sprintf(doc, " cv:binary_tag='%d'", r->code);
    }
    if (r->node_name && *r->node_name) {
        CvDb_XmlNewLineIndent(doc, 2);
        // A name with ';' already holds character references.
        const std::string value = std::strchr(r->node_name, ';') ? std::string(r->node_name) : Escaped(r->node_name);
        CvMarkup_xml_sprintf(doc, " cv:param_string='%s'", value.c_str());
    }
    if (r->data_type != 0)
        if (const char *format = CvDbu_Get_exif_param_type_names(r->data_type))
            CvMarkup_xml_sprintf(doc, " cv:data_format='%s'", format);
    // A node that copies its type has no type of its own to state. The copying bits, 17, 18, 24
    // and 25, are all in kWrittenNodeFlags, so the document still shows where the type comes from.
    if (r->param_type != 0 && !(r->node_flags & kCopiesType))
        if (const char *type = CvDbu_Get_param_type_names(r->param_type))
            CvMarkup_xml_sprintf(doc, " cv:param_type='%s'", type);
    if (r->bag_type != 0)
        if (const char *bag = CvDbu_Get_param_bag_type_names(r->bag_type))
            CvMarkup_xml_sprintf(doc, " cv:param_bag='%s'", bag);
    WriteFlagAttributes(doc, r);
}

// The list pairs a destination text in keys with a relation and compartment word in values.
// Entries with no text, or with text that would break the attribute, are passed over without
// stopping the rest.
void WritePointers(CV_XML_STRUCT_T *doc, const perTreenode *r) {
    const CV_KWLIST_STRUCT_T *list = r->pointer_list;
    if (!list)
        return;
    for (std::int32_t i = 0; i < list->count; ++i) {
        const char *dest = reinterpret_cast<const char *>(list->keys[i]);
        const std::uintptr_t word = list->values[i];
        if (!dest || !PointerTextWritable(dest))
            continue;
        CvDb_XmlNewLineIndent(doc, 2);
        if (const char *element = PointerElement(word))
            CvMarkup_xml_sprintf(doc, "<cv:%s cv:pointer_dest='%s' cv:pointer_compartment='%s'/>", element, dest,
                                 CompartmentName(static_cast<std::int32_t>(word & 0xF)));
    }
}

// Children that belong in the document's numbering: live, and either without a record or of k's namespace.
std::vector<std::uint32_t> Candidates(std::uint32_t k) {
    // Collected once into a vector, so a child's position is a plain number that stays fixed while
    // its siblings are written. Children of another namespace that hang here are left out of the
    // count.
    std::vector<std::uint32_t> out;
    const perTreenode *r = Record(k);
    const std::uint32_t root = r ? r->root : 0;
    ForEachChild(k, [&](std::uint32_t c) {
        if (!IsLive(c))
            return true;
        const perTreenode *cr = Record(c);
        if (!cr || cr->root == root)
            out.push_back(c);
        return true;
    });
    return out;
}

} // namespace

const char *WriterPropertyName(std::int32_t kind) {
    return kind >= 1 && kind <= 6 ? kPropertyNames[static_cast<std::size_t>(kind)] : nullptr;
}

std::int32_t WriterPropertyKind(const char *name) {
    if (!name)
        return 0;
    // Starts at 1 because slot 0 is null and must not reach strcmp. The answer 0 therefore plainly
    // means "not a string property", which CvDb_WriteNodeXml uses as its test.
    for (std::int32_t kind = 1; kind <= 6; ++kind)
        if (std::strcmp(name, kPropertyNames[static_cast<std::size_t>(kind)]) == 0)
            return kind;
    return 0;
}

const char *CvVocabularyUri() {
    return CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
}

const char *CvNcsUri() {
    return CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
}

void CvDb_XmlNewLineIndent(CV_XML_STRUCT_T *doc, int32_t bit) {
    if (!doc)
        return;
    // The last decimal digit of the layout holds the break bits. Layout 12 gives 2, which contains
    // bit 2, so a line break follows; layout 15 gives 5, which does not, so a single blank is
    // written.
    if (!((doc->layout % 10) & bit)) {
        CvMarkup_xml_sprintf(doc, " ");
        return;
    }
    CvMarkup_xml_sprintf(doc, "\n");
    // Works on a copy, so the document's indent is unchanged. An indent of 10 goes out as two
    // groups of four and two single blanks; zero or less writes none.
    std::int32_t left = doc->indent;
    for (; left >= 4; left -= 4)
        CvMarkup_xml_sprintf(doc, "    ");
    for (; left > 0; --left)
        CvMarkup_xml_sprintf(doc, " ");
}

void CvDb_WriteButtonTypeAttribute(CV_XML_STRUCT_T *doc, uint32_t keyword, int32_t use_initial, int32_t type) {
    // A type other than 0 is used as given and the keyword is not looked at. With 0 the record
    // decides, and its initial type wins only if asked for and not 0.
    if (type == 0) {
        if (keyword == 0 || keyword >= g_kw.count || !Record(keyword))
            return;
        const perTreenode *r = Record(keyword);
        type = use_initial && r->initial_node_type != 0 ? r->initial_node_type : r->node_type;
    }
    const char *word = ButtonWord(type);
    if (!word)
        return;
    // The longest word, "bypassed_collection", makes 39 characters with the attribute around it,
    // so 64 bytes suffice. A longer word in ButtonWord needs this checked again.
    char text[64];
    std::snprintf(text, sizeof text, " cvncs:buttontype='%s'", word);
    CvMarkup_xml_sprintf(doc, "%s", text);
}

void CvDb_WriteSkipCodeAttribute(CV_XML_STRUCT_T *doc, uint32_t keyword, char quote) {
    if (keyword == 0 || keyword >= g_kw.count)
        return;
    const perTreenode *r = Record(keyword);
    if (!r || r->node_type != CV_NT_TAB)
        return;
    CvMarkup_xml_sprintf(doc, " cv:%s=%c%d%c", "skipcode", quote, r->skip_code, quote);
}

int32_t CvDb_WriteNodeXml(CV_XML_STRUCT_T *doc, uint32_t k, int32_t namespace_mode, int32_t kind, int32_t,
                          int32_t index, int32_t *pending, int32_t, int32_t no_children, void *, int32_t no_strings) {
    if (!doc || k == 0 || k >= g_kw.count || !pending)
        return 0;
    // A property keyword writes only its texts: no element around them, no pointers, and *pending
    // stays as it was.
    if (kind >= 1 && kind <= 6) {
        WritePropertyTexts(doc, k, kind);
        return 0;
    }
    // Elements nest as deep as the vocabulary does: each open element waits on an explicit stack with the
    // place reached among its children, rather than a call per level.
    struct Open {
        std::vector<std::uint32_t> candidates;
        std::size_t at;
        const char *end;
    };
    std::vector<Open> open;
    // Opens a node and pushes its children for the loop below. Mode 0 writes the start tag itself;
    // in other modes the caller has begun the tag, and *pending says whether its bracket is still
    // due. False means that a nameless node was refused and nothing was pushed.
    const auto enter = [&](std::uint32_t node, std::int32_t mode, std::int32_t at_index) {
        if (mode == 0) {
            CvDb_XmlNewLineIndent(doc, 2);
            if (NameOf(node).empty())
                return false;
            WriteElementStart(doc, node, at_index, pending);
        }
        if (*pending == 1) {
            *pending = 0;
            CvMarkup_xml_sprintf(doc, ">\n");
        }
        if (const perTreenode *r = Record(node))
            WritePointers(doc, r);
        open.push_back({Candidates(node), 0, mode == 2 ? "</cv:namespace>" : "</cv:element>"});
        return true;
    };
    if (!enter(k, namespace_mode, index))
        return 0;
    while (!open.empty()) {
        Open &top = open.back();
        // All children are done, so the end tag is due. The indent was raised only for nested
        // elements, hence it is lowered only if a parent is still open.
        if (top.at == top.candidates.size()) {
            CvMarkup_xml_sprintf(doc, "%s", top.end);
            open.pop_back();
            if (!open.empty())
                --doc->indent;
            continue;
        }
        // Position and child are copied out first, because enter pushes onto the stack and may
        // move its storage; top must not be used after that call.
        const std::size_t i = top.at++;
        const std::uint32_t c = top.candidates[i];
        const std::string name(NameOf(c));
        // These names are not written as elements, yet they have already used up a position.
        if (name.starts_with("/") || name == "uri" || name == "prefix")
            continue;
        if (const std::int32_t property = WriterPropertyKind(name.c_str())) {
            // Recommended translations are written even when strings are unwanted; the other five
            // kinds are dropped.
            if (no_strings && property != CV_PROP_RECOMMENDED_TRANSLATION)
                continue;
            CvDb_XmlNewLineIndent(doc, 2);
            CvMarkup_xml_sprintf(doc, "<cv:%s>", name.c_str());
            *pending = 0;
            ++doc->indent;
            WritePropertyTexts(doc, c, property);
            --doc->indent;
            CvDb_XmlNewLineIndent(doc, 2);
            CvMarkup_xml_sprintf(doc, "</cv:%s>", name.c_str());
            continue;
        }
        // Only the element asked for may leave its child elements out.
        if (no_children && open.size() == 1)
            continue;
        ++doc->indent;
        // The index is the position among all candidates, so gaps are normal: after "uri" and
        // "friendly_name", the first child element gets index 2 and the next 3. A refused child
        // gives back the indent raised for it, since no end tag will do so.
        if (!enter(c, 0, static_cast<std::int32_t>(i)))
            --doc->indent;
    }
    return 0;
}
