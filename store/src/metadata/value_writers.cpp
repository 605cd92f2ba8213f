// One parameter of a metadata packet as XML: namespace declarations with prefixes kept unique within an
// element, the opening of the parameter's element (or attribute) with its cv: attributes, xml:lang and
// cv:metadata_state, the value texts, and the children of a tree item grouped by namespace.
#include "metadata/packet_internal.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/encodings.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_moves.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "cvstore/vaults.h"
#include "cvstore/vocabulary_writer.h"
#include "metadata/kept_bytes.h"
#include "metadata/metadata_tree_internal.h"
#include "tables/store_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace cvstore {

using mdtree::NodeOf;
using mdtree::StateOf;

// Strips the escaping from a text so that Escaped can apply it afresh; the pair
// Escaped(Normalised(x)) used below keeps text that arrives already escaped from being escaped
// twice. When the de-escaper gives back nothing, the input is returned unchanged.
std::string Normalised(std::string_view text) {
    if (text.empty())
        return {};
    // A string_view need not end in a NUL, and the de-escaper takes a C string, so an owned copy
    // is made first.
    const std::string owned(text);
    char *out = nullptr;
    const std::int32_t n = CvMarkup_DeEscapeTextA(0, &out, owned.c_str(), 0, "mpde");
    // The returned length counts the terminator, hence n - 1. A length of 1 is therefore a valid
    // empty result and does not fall back to the input.
    std::string result = out && n > 0 ? std::string(out, static_cast<std::size_t>(n - 1)) : owned;
    CvMarkupFree(out);
    return result;
}

// Escapes a text that may hold NUL bytes. The bytes "a", NUL, "b" become "a&#x00;b": the run "a"
// is escaped, the reference is added, then the run "b" is escaped.
std::string Escaped(std::string_view text) {
    std::string result;
    // The escaper reads up to a NUL: each NUL-free run is escaped alone, and a NUL is kept as its
    // reference so that nothing is lost (the value writer sends such texts as binhex).
    for (std::size_t start = 0; start <= text.size();) {
        // When no NUL is left, find gives npos and the minimum turns it into the text's size. The
        // last run then ends at the end of the text, and the later test against size tells a real
        // NUL from that end.
        const std::size_t nul = std::min(text.find('\0', start), text.size());
        if (nul > start) {
            const std::string run(text.substr(start, nul - start));
            char *out = nullptr;
            CvMarkup_EscapeXMLStringA(&out, run.c_str(), 0, static_cast<std::uint32_t>(run.size()), "mpes");
            // A value the allocator refuses to escape is never written raw.
            result += out ? out : "";
            CvMarkupFree(out);
        }
        if (nul < text.size())
            result += "&#x00;";
        // Stepping past the NUL also ends the loop: for "ab" the position goes from 0 to 3, which
        // is beyond the size of 2.
        start = nul + 1;
    }
    return result;
}

// True for control bytes below 0x20 other than tab, line feed and carriage return. The cast to
// unsigned matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and count as
// control characters.
bool HoldsNonXmlChar(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
    });
}

namespace {

// Index into a context's prefix list. Entries from here on count as prefixes of the element being
// opened, and CvDb_XmlDeclareNamespaces keeps new prefixes different from those. It is one value
// for the whole program, not one per context.
std::int32_t g_prefix_scope = 0;

// The cv:type name of a data type; a code without a name is written as an error.
const char *DataTypeName(std::uint32_t type) {
    // The lookup may give null for an unknown code; the name of code 0 then stands in, so the
    // callers can print the result without a test.
    const char *name = CvDbu_Get_exif_param_type_names(static_cast<std::int32_t>(type));
    return name ? name : CvDbu_Get_exif_param_type_names(0);
}

// Tree item data and record pointers can be null or carry a tag instead of pointing to a node, so
// this test has to come before a field is read.
bool IsNode(const perTreenode *r) {
    return r && !IsTaggedRecord(r);
}

bool IsTagKind(const perTreenode *r) {
    return IsNode(r) && CvIsTabOrButtonKind(r->node_type);
}

// A node written as an element of its own: a tag, or a parameter node.
bool IsElementKind(const perTreenode *r) {
    return IsTagKind(r) || (IsNode(r) && r->node_type == CV_NT_PARAM_NODE);
}

// A namespace root holds its own number as its root.
bool IsRoot(const perTreenode *r) {
    return IsNode(r) && r->root == r->keyword;
}

std::string Utf8Label(const CTreeCtrl *tree, HTREEITEM item) {
    return tree && item ? cvplat::Utf16ToUtf8(tree->GetItemText(item)) : std::string();
}

// The state is held in the item's image. Without a tree or an item it reads as 0.
std::int32_t ItemState(const CTreeCtrl *tree, HTREEITEM item) {
    return tree && item ? StateOf(mdtree::ImageOf(*tree, item)) : 0;
}

// The text goes in as an argument and not as the format, so a percent sign in it stays plain text.
// The precision is needed because a string_view has no terminator of its own.
void Append(CV_XML_STRUCT_T *doc, std::string_view text) {
    CvMarkup_xml_sprintf(doc, "%.*s", static_cast<int>(text.size()), text.data());
}

// Puts text into the caller's growable buffer: a text longer than it gets a new tagged block.
char *PutValue(std::string_view text, char **buffer, std::int32_t size, std::int32_t *owned, const char *tag) {
    if (!buffer)
        return nullptr;
    // The size includes the terminator: with a size of 525, a text of 524 bytes fits and one of
    // 525 gets a new block. A negative size is tested before the cast, which would turn it into a
    // huge number.
    if (!*buffer || size < 0 || text.size() + 1 > static_cast<std::size_t>(size)) {
        // A buffer is freed here only if an earlier call marked it as owned; a caller's stack
        // array is simply left behind. Because the free comes before the copy, text must not point
        // into the old buffer.
        if (*buffer && owned && *owned)
            CvMarkupFree(*buffer);
        *buffer = static_cast<char *>(CvMarkup_CallocN(text.size() + 2, 1, tag));
        // From here on the caller has to free *buffer, which no longer points to the array it
        // passed in.
        if (owned)
            *owned = 1;
    }
    std::memcpy(*buffer, text.data(), text.size());
    (*buffer)[text.size()] = '\0';
    return *buffer;
}

char *ErrorValue(char **buffer, std::int32_t size, std::int32_t *owned) {
    return PutValue("Error", buffer, size, owned, "ate7");
}

// The text of a value node, or null.
const char *ValueTextOf(const perTreenode *value) {
    // An empty stored text is treated like a missing one, so callers have a single case to test.
    return value->node_text && *value->node_text ? value->node_text : nullptr;
}

// The label of a tree item as the value of a parameter (the value came without a value node).
std::string LabelValue(const perTreenode *date_node, const perTreenode *parameter, CTreeCtrl *tree, HTREEITEM item,
                       std::int32_t compartment) {
    // A missing tree or item gives an empty label, which then runs through the same branches as a
    // real one.
    const std::u16string label = tree && item ? tree->GetItemText(item) : std::u16string();
    const std::string utf8 = cvplat::Utf16ToUtf8(label);
    // Text in the kept-bytes form is returned unescaped, so that AppendValueText can still
    // recognise it and write the bytes it stands for.
    if (HoldsOpaqueBytes(parameter) && KeptBytesOf(utf8))
        return utf8;
    if (parameter->param_type == CV_PT_TEXT) {
        switch (parameter->data_type) {
        case 14: {
            // Room for 13 output bytes per UTF-16 unit plus 2: a label of 10 units gets 132 bytes.
            std::vector<char> out(label.size() * 13 + 2);
            CvMarkup_EscapeXmlStringLW(out.data(), static_cast<std::int32_t>(out.size()), label.c_str(), 0);
            return out.data();
        }
        case 15:
        case 16: {
            // A scratch document collects the item and its whole subtree. It starts zeroed, so its
            // text stays null if nothing is appended, and it is copied out before being freed.
            CV_XML_STRUCT_T doc{};
            doc.tag = "xtem";
            CvDb_GetStringFromNestedTreeNodes(tree, item, parameter->data_type, &doc);
            std::string nested = doc.text ? std::string(doc.text, doc.used) : std::string();
            if (doc.text)
                CvMarkup_xml_free(doc.text);
            return nested;
        }
        default:
            return Escaped(Normalised(utf8));
        }
    }
    if (parameter->param_type == CV_PT_DATE) {
        // A result of 0 is taken as "not a date". In the EXIF compartment the label is then
        // written as text; in the other compartments 0 goes on to the formatter.
        const std::uint64_t time = CvMarkup_ParseDate(utf8.c_str(), 23, g_zone_hours, g_zone_minutes);
        // A text that is no date goes back into the file's EXIF as it came, never as a made-up date.
        if (time == 0 && compartment == CV_PACKET_EXIF)
            return Escaped(Normalised(utf8));
        char text[256] = {};
        // XMP gets one fixed date format, the same number that was passed to the parser. The other
        // compartments use the data type of date_node, which may be a different node from the
        // parameter.
        CvMarkup_MakeDateA(time, compartment == CV_PACKET_XMP ? 23 : date_node->data_type, text, sizeof text,
                           g_zone_hours, g_zone_minutes);
        return text;
    }
    return Escaped(Normalised(utf8));
}

// Data type 0 on a namespace root: the root's value text is written as it is stored.
bool OnNamespaceRoot(const perTreenode *value, std::uint32_t data_type) {
    return data_type == 0 && IsRoot(value);
}

} // namespace

// CvDb_XmlOpenElement passes the current length of the prefix list, so that prefixes appended
// after the call belong to the new element, while an outer element's prefix may be bound again
// inside it.
void SetPrefixScopeMark(std::int32_t mark) {
    g_prefix_scope = mark;
}

// Writes xmlns declarations into a start tag that is still open, and appends each new prefix to
// the context's list, where CvDb_XmlPrefixOfRoot finds it. A non-zero root declares that namespace
// alone and ignores items; otherwise kind tells how the list's values are to be read.
void CvDb_XmlDeclareNamespaces(CV_PACKET_CONTEXT_T *context, const CV_KWLIST_STRUCT_T *items, std::int32_t kind,
                               std::uint32_t root) {
    if (!context || !context->prefixes || !context->out)
        return;
    CV_KWLIST_STRUCT_T &prefixes = *context->prefixes;
    const auto declare = [&](std::uint32_t r) {
        if (r == 0 || r >= g_kw.count)
            return;
        // The whole list is searched, not just the current element's part: a namespace declared by
        // an outer element is still in force and is not declared again.
        for (std::int32_t i = 0; i < prefixes.count; ++i)
            if (prefixes.values[i] == r)
                return;
        // The prefix is named after the root's own keyword unless CvDbE_GetNamespaceSupport puts
        // another one in its place.
        std::uint32_t prefix_keyword = r;
        CvDbE_GetNamespaceSupport(r, &prefix_keyword, nullptr);
        const std::string_view base = NameOf(prefix_keyword);
        // A namespace whose prefix name is empty or has 65 characters or more gets no declaration
        // and no list entry.
        if (base.empty() || base.size() >= 65)
            return;
        const auto listed = [&](std::string_view text, std::int32_t from) {
            for (std::int32_t i = std::max(from, 0); i < prefixes.count; ++i)
                if (const char *p = reinterpret_cast<const char *>(prefixes.keys[i]); p && text == p)
                    return true;
            return false;
        };
        // A version number at the end of the prefix keyword ("exif2") is left off while the shorter
        // prefix is free.
        std::size_t cut = 0;
        // Walks back over the digits at the end. For "exif2" it stops at the "f" with cut at 4.
        // The first character is never looked at, so a cut of 0 can stand for "no digits at the
        // end".
        for (std::size_t i = base.size() - 1; i >= 1 && base[i] >= '0' && base[i] <= '9'; --i)
            if (base[i] == '0' || cut == 0)
                cut = i;
        std::string text(base);
        // Tries the short prefix first and adds back one character at a time: "exif", then "exif2"
        // if "exif" is in the list. The full name ends the search without a test; a clash that
        // remains is left to the numbering below.
        if (cut != 0)
            for (std::size_t at = cut; at <= base.size(); ++at) {
                text = std::string(base.substr(0, at));
                if (at == base.size() || prefixes.count == 0 || !listed(text, 0))
                    break;
            }
        // Two namespaces with one prefix in an element: the later ones are numbered.
        const std::size_t length = text.size();
        // Only prefixes of the current element count here, since two equal ones would repeat an
        // attribute in one tag. With "dc" taken the loop tries "dc0", then "dc1", until one is
        // free.
        for (std::int32_t counter = 0; listed(text, g_prefix_scope); ++counter) {
            std::size_t longest = 0;
            bool digits = true;
            for (std::int32_t i = std::max(g_prefix_scope, 0); i < prefixes.count; ++i) {
                const std::string_view p(reinterpret_cast<const char *>(prefixes.keys[i]));
                if (!p.starts_with(text.substr(0, length)))
                    continue;
                // Measures the element's prefixes that begin with the same stem: the longest
                // length, and whether what follows the stem is digits alone.
                longest = std::max(longest, p.size());
                for (std::size_t j = length; j < p.size(); ++j)
                    digits = digits && p[j] >= '0' && p[j] <= '9';
            }
            // The number is put after the full stem when the stem is shorter than 11 characters,
            // or when its relatives are below 64 characters and differ just by digits. Otherwise
            // the stem is cut to 10 characters, which leaves room for the number.
            const std::size_t at = (longest < 64 && digits) || length < 11 ? length : 10;
            text = text.substr(0, at) + std::to_string(counter);
        }
        const char *uri = CvDbu_GetURI(r);
        CvDb_XmlNewLineIndent(context->out, 2);
        const std::string value = Escaped(uri ? uri : "");
        CvMarkup_xml_sprintf(context->out, "xmlns:%s=%c%s%c", text.c_str(), context->quote, value.c_str(),
                             context->quote);
        // Recording the prefix at once stops a later item of the same namespace in this call from
        // declaring it a second time. The list gets its own copy of the text, with the root's
        // number as the value.
        CvMarkup_ModifyKwList(&prefixes, reinterpret_cast<std::uintptr_t>(CopyText(text, "spu1")), r, CV_KW_APPEND,
                              "pnl2");
    };
    if (root != 0) {
        declare(root);
        return;
    }
    if (!items)
        return;
    for (std::int32_t i = 0; i < items->count; ++i) {
        const std::uintptr_t v = items->values[i];
        switch (kind) {
        case kDeclareItemData:
        case kDeclareNodeRecords:
            // Both kinds hold node pointers, and the namespace declared is that of the node's
            // root. Values that are not nodes are passed over.
            if (const perTreenode *r = NodeOf(v))
                declare(r->root);
            break;
        case kDeclareKeywords:
            // Here the values are keyword numbers, so the range and the record are checked before
            // the root is read.
            if (v < g_kw.count && Record(static_cast<std::uint32_t>(v)))
                declare(Record(static_cast<std::uint32_t>(v))->root);
            break;
        default:
            break;
        }
    }
}

// Gives the prefix under which a root was declared, from the first entry that matches. An
// undeclared root falls back to its keyword name, with no version digits removed, and a number out
// of range gives an empty string. The result is borrowed from the list or the keyword table and
// must not be freed.
const char *CvDb_XmlPrefixOfRoot(const CV_PACKET_CONTEXT_T *context, std::uint32_t root) {
    if (context && context->prefixes)
        for (std::int32_t i = 0; i < context->prefixes->count; ++i)
            if (context->prefixes->values[i] == root)
                return reinterpret_cast<const char *>(context->prefixes->keys[i]);
    return root < g_kw.count && g_kw.names[root] ? g_kw.names[root] : "";
}

// Writes the start of a parameter's element and returns 1, or returns 0 with an empty name. The
// tag is left without its ">" so that namespace declarations, xml:lang and the state can follow.
// The caller's name must hold 65 bytes and id 32; id is filled just for compartments other than
// CVMD and XMP.
std::int32_t CvDb_XmlOpenElement(CV_PACKET_CONTEXT_T *context, perTreenode *node, char *name, const char **prefix,
                                 char *id) {
    // The mark is set before the checks, so it moves even when the call writes nothing.
    // Declarations made after this call lie beyond it.
    SetPrefixScopeMark(context && context->prefixes ? context->prefixes->count : 0);
    if (name)
        name[0] = '\0';
    if (!context || !context->out || !IsElementKind(node) || !name || !prefix || !id)
        return 0;
    // A prefix given by the caller is kept, which lets CvDb_XmlWriteValues reopen an element under
    // the prefix it had before.
    if (!*prefix || !**prefix)
        *prefix = CvDb_XmlPrefixOfRoot(context, node->root);
    const std::string_view keyword = NameOf(node->keyword);
    const std::size_t n = std::min<std::size_t>(keyword.size(), 64);
    std::memcpy(name, keyword.data(), n);
    name[n] = '\0';
    CV_XML_STRUCT_T *doc = context->out;
    const char q = context->quote;
    if (context->compartment == CV_PACKET_CVMD || context->compartment == CV_PACKET_XMP) {
        // A parameter stored as an attribute yields just the name and the equals sign; the quotes
        // and the value come from CvDb_XmlWriteValues.
        if (node->node_flags & CV_NF_ATTRIBUTE) {
            CvMarkup_xml_sprintf(doc, "%s:%s=", *prefix, name);
            return 1;
        }
        CvMarkup_xml_sprintf(doc, "<%s:%s", *prefix, name);
        char16_t buffer[257] = {};
        const char16_t *friendly = CvDbE_GetFriendlyName(node->keyword, context->language, 0, "oefn", buffer, 257);
        // The keyword itself stands in for a missing friendly name.
        const std::string text = friendly && *friendly ? cvplat::Utf16ToUtf8(friendly) : std::string(keyword);
        // The length is measured in UTF-16 units, and a name of 256 units or more is left out as a
        // whole instead of being cut.
        if (cvplat::Utf8ToUtf16(text).size() < 256)
            CvMarkup_xml_sprintf(doc, " cv:friendly_name=\"%s\"", Escaped(text).c_str());
        return 1;
    }
    // The remaining compartments identify an element by its numeric code, written as cv:id.
    std::snprintf(id, 32, "%d", node->code);
    constexpr std::uint32_t kCopyForms =
        CV_NF_COPY_SPECIAL | CV_NF_COPY_TYPE | CV_NF_COPY_FROM_DESCRIPTION | CV_NF_COPY_FROM_OWNER;
    // A plain parameter gets its number and, if the data type is not 0, its type. The copy forms
    // below get a shortened name and an extra attribute taken from the English friendly name.
    if (!(node->node_flags & kCopyForms)) {
        if (node->data_type != 0)
            CvMarkup_xml_sprintf(doc, "<%s:%s cv:id=%c%s%c cv:type=%c%s%c", *prefix, name, q, id, q, q,
                                 DataTypeName(node->data_type), q);
        else
            CvMarkup_xml_sprintf(doc, "<%s:%s cv:id=%c%s%c", *prefix, name, q, id, q);
        return 1;
    }
    // The cut is made in the caller's buffer, so a closing tag written later from the same name
    // matches: "Frame_x" opens and closes as "Frame".
    if (char *underscore = std::strchr(name, '_'))
        *underscore = '\0';
    CvMarkup_xml_sprintf(doc, "<%s:%s cv:id=%c%s%c cv:type=%c%s%c", *prefix, name, q, id, q, q,
                         DataTypeName(node->data_type), q);
    char16_t buffer[257] = {};
    // English is asked for whatever the context's language is, so the attribute text does not
    // depend on it. The owner form wins over the description form, and that over the type form;
    // the special form alone adds no attribute. A description drops the first five bytes: "Abcd
    // Xyz" gives "Xyz", and a name of five bytes or fewer gives an empty text.
    const char16_t *english = CvDbE_GetFriendlyName(node->keyword, "en", 0, "oeen", buffer, 257);
    const std::string friendly = english ? cvplat::Utf16ToUtf8(english) : std::string();
    // Vocabulary texts are escaped here too: they must not be able to add markup to a media file.
    if (node->node_flags & CV_NF_COPY_FROM_OWNER)
        CvMarkup_xml_sprintf(doc, " %s:owner=%c%s%c", *prefix, q, Escaped(friendly).c_str(), q);
    else if (node->node_flags & CV_NF_COPY_FROM_DESCRIPTION)
        CvMarkup_xml_sprintf(doc, " %s:description=%c%s%c", *prefix, q,
                             friendly.size() < 6 ? "" : Escaped(friendly.substr(5)).c_str(), q);
    else if (node->node_flags & CV_NF_COPY_TYPE)
        CvMarkup_xml_sprintf(doc, " %s:TYPE=%c%s%c", *prefix, q, Escaped(friendly).c_str(), q);
    return 1;
}

// Works out the language from the tree item or, without a tree, from the parsed slot, and writes
// it in the XMP compartment alone. When no language can be worked out, no attribute is written.
void CvDb_XmlWriteLang(CV_PACKET_CONTEXT_T *context, HTREEITEM item, std::int32_t parsed_index) {
    if (!context || !context->out)
        return;
    std::string text;
    const auto cut = [](std::string_view s, std::size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); };
    if (context->tree) {
        const std::uintptr_t data = item ? context->tree->GetItemData(item) : 0;
        // The keyword number sits above three tag bits: item data of 8005 gives keyword 1000.
        const std::uint32_t keyword = static_cast<std::uint32_t>(data >> 3);
        if (data == 7) {
            text = "x-default";
        } else if (keyword != 0 && keyword < g_kw.count) {
            const std::uint32_t parent = g_kw.parents[keyword];
            // A keyword directly below the language list stands alone; one a level deeper is a
            // variant and is joined to its parent, so "CH" under "de" gives "de-CH". The result is
            // cut to 10 characters.
            text = parent == context->languages ? cut(NameOf(keyword), 10)
                                                : cut(cut(NameOf(parent), 10) + "-" + cut(NameOf(keyword), 10), 10);
        }
    } else if (const CV_DBTREE_STRUCT_T *t = context->tree_record; t && parsed_index > 0) {
        const auto keyword = static_cast<std::uint32_t>(t->slot_values[parsed_index]);
        // A default marker, a zero and a number outside the keyword table end up as "x-default",
        // which also keeps the table lookups below in range.
        if (t->slot_keywords[parsed_index] == 7 || keyword == 0 || keyword >= g_kw.count) {
            text = "x-default";
        } else {
            const std::uint32_t parent = g_kw.parents[keyword];
            text = NameOf(keyword).size() >= 16 || NameOf(parent).size() >= 16
                       ? "x-default"
                       : std::string(NameOf(parent)) + "-" + std::string(NameOf(keyword));
        }
    }
    // This is the name of the list marker, not a language code, so it must not reach xml:lang.
    if (text == "List_Item")
        text = "x-default";
    if (context->compartment == CV_PACKET_XMP && !text.empty())
        CvMarkup_xml_sprintf(context->out, " xml:lang=%c%s%c", context->quote, Escaped(text).c_str(), context->quote);
}

// Adds the state of a tree item to a start tag that is still open. It writes nothing unless the
// context asks for states and the data comes from a tree, since a parsed record has no item to
// read the state from.
void CvDb_XmlWriteMetadataState(CV_PACKET_CONTEXT_T *context, CV_XML_STRUCT_T *doc, HTREEITEM item,
                                std::int32_t attribute_position) {
    if (!context || !doc || !item || !context->tree || !context->write_states)
        return;
    // At this point the name and equals sign of an attribute have just been written. An attribute
    // cannot carry another one, so a single space is put out, which XML allows before the opening
    // quote.
    if (attribute_position) {
        CvMarkup_xml_sprintf(doc, " ");
        return;
    }
    CvMarkup_xml_sprintf(doc, " cv:metadata_state=%c%s%c", context->quote,
                         CvDbu_Get_node_state_names(ItemState(context->tree, item)), context->quote);
}

namespace {

// Appends a value text already escaped for XML; a text holding a character that XML 1.0 cannot carry is
// sent base64-encoded in place of the ">" of its opening tag, so that the packet stays well formed.
void AppendValueText(CV_PACKET_CONTEXT_T *context, const std::string &escaped) {
    CV_XML_STRUCT_T *doc = context->out;
    const std::optional<std::string> kept = KeptBytesOf(escaped);
    // Escaped writes a NUL as a numeric reference, so a text without "&#" skips the cost of being
    // de-escaped and searched.
    const bool binhex = kept || (escaped.find("&#") != std::string::npos && HoldsNonXmlChar(Normalised(escaped)));
    // The encoding has to be announced inside the start tag, which is possible only while its ">"
    // is the last byte of the document. Otherwise the value is written as escaped text.
    if (!binhex || !doc->text || doc->used == 0 || doc->text[doc->used - 1] != '>') {
        Append(doc, kept ? Escaped(*kept) : escaped);
        return;
    }
    const std::string bytes = kept ? *kept : Normalised(escaped);
    // Base64 needs four bytes for every three, so half as much again plus 16 is enough: 10 bytes
    // get a buffer of 31, where 16 characters and a terminator are needed.
    std::vector<char> encoded(bytes.size() + bytes.size() / 2 + 16);
    CvMarkup_ToBase64(reinterpret_cast<const std::uint8_t *>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                      encoded.data(), 0, 0);
    // Takes back the ">" and ends the text there, so that the encoding attribute lands inside the
    // tag; the format string then puts the ">" back before the data.
    doc->used -= 1;
    doc->text[doc->used] = '\0';
    CvMarkup_xml_sprintf(doc, " cv:encoding=%cbinhex%c>%s", context->quote, context->quote, encoded.data());
}

// The text of a parsed-tree value by the parameter's types, escaped.
std::string ParsedValueText(const perTreenode *parameter, std::uint64_t value) {
    if (parameter->param_type == CV_PT_TEXT) {
        // A text value comes in three forms: 0 for none, an even number that is the address of a
        // string in memory, and an odd number for a text that must first be made resident.
        if (value == 0)
            return {};
        if (!(value & 1)) {
            const char *stored = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
            if (HoldsOpaqueBytes(parameter) && KeptBytesOf(stored))
                return stored;
            return Escaped(Normalised(stored));
        }
        // On success value is replaced by the address of a loaded text, which this function frees
        // once the escaped copy is made. A failure gives an empty text.
        if (!CvDbe_MakeParamResident(&value, "nidb") || value == 0)
            return {};
        char *text = reinterpret_cast<char *>(static_cast<std::uintptr_t>(value));
        std::string escaped = HoldsOpaqueBytes(parameter) && KeptBytesOf(text) ? text : Escaped(Normalised(text));
        CvMarkupFree(text);
        return escaped;
    }
    std::vector<char> buffer(121);
    // The formatter gives no sign of having run out of room, so a result close to the limit is not
    // accepted. The first round offers 120 bytes and takes fewer than 110; after that size becomes
    // 100 * 2 + 128 = 328. The extra zeroed byte gives strlen a place to stop.
    for (std::size_t size = 100;; size = size * 2 + 128) {
        buffer.assign(size + 21, '\0');
        CvDbu_MakeParamToString(parameter->param_type, parameter->data_type, value, buffer.data(),
                                static_cast<std::uint32_t>(size + 20));
        if (std::strlen(buffer.data()) < size + 10)
            break;
    }
    return Escaped(Normalised(buffer.data()));
}

} // namespace

// Writes the value at position n of a parameter, or several of them under a state filter, and
// returns flags telling whether a value was taken and written. For a tree it finishes the open
// start tag with state and ">" itself and leaves the last closing tag to the caller. For a parsed
// record it writes the value text alone.
std::int32_t CvDb_XmlWriteValues(std::int32_t n, CV_PACKET_CONTEXT_T *context, perTreenode *parameter,
                                 perTreenode *governing, const CV_KWLIST_STRUCT_T *values, std::int32_t depth,
                                 const char *prefix, const char *element_name, std::int32_t collect_only,
                                 std::int32_t no_leaf_list, std::int32_t *value_item, HTREEITEM parameter_item,
                                 std::int32_t parsed_index) {
    (void)parsed_index;
    if (!context || !context->out)
        return 0;
    std::int32_t flags = 0;
    std::int32_t no_flag = 0;
    // A null value_item reads as 0. The flag is read here and not changed.
    std::int32_t &item_flag = value_item ? *value_item : no_flag;
    CV_XML_STRUCT_T *doc = context->out;
    CTreeCtrl *tree = context->tree;
    if (IsNode(parameter) && values) {
        context->current_parameter = parameter;
        perTreenode *governs = IsNode(governing) ? governing : parameter;
        char name[65] = {};
        // A private copy is needed because reopening the element writes the name again into this
        // buffer.
        std::snprintf(name, sizeof name, "%s", element_name ? element_name : "");
        const char *pfx = prefix;
        char id[32] = {};
        for (std::int32_t i = 0; i < values->count; ++i) {
            // The n-th value is always taken. With a state filter set, the others are taken too if
            // the item flag is set or if a CVMD parameter is a bag with a type above 1.
            const bool taken =
                n == 0 || (context->state_filter != 0 &&
                           (item_flag || (context->compartment == CV_PACKET_CVMD && parameter->bag_type > 1)));
            if (tree) {
                const auto item = reinterpret_cast<HTREEITEM>(values->keys[i]);
                const std::int32_t state = ItemState(tree, item);
                // Below the top level, filter 1 lets state 1 through and filter 5 lets state 4
                // through. A value skipped here does not lower n, so n counts the values that
                // pass.
                if (depth != 0 &&
                    ((context->state_filter == 1 && state != 1) || (context->state_filter == 5 && state != 4)))
                    continue;
                --n;
                if (!taken)
                    continue;
                // A second value needs an element of its own: the previous one is closed one
                // indent step further out and the same parameter is opened again. Outside CVMD, a
                // set item flag makes the values follow each other without this.
                if (flags && !collect_only && (context->compartment == CV_PACKET_CVMD || !item_flag)) {
                    --doc->indent;
                    CvMarkup_xml_sprintf(doc, "</%s:%s>", pfx ? pfx : "", name);
                    CvDb_XmlNewLineIndent(doc, 2);
                    ++doc->indent;
                    CvDb_XmlOpenElement(context, parameter, name, &pfx, id);
                }
                flags |= kValueTaken;
                // A collecting run writes no markup. It notes the parameter and its item in
                // written_leaves, unless the caller asked for no list.
                if (collect_only) {
                    if (!no_leaf_list && context->written_leaves)
                        CvMarkup_ModifyKwList(context->written_leaves, reinterpret_cast<std::uintptr_t>(parameter),
                                              reinterpret_cast<std::uintptr_t>(parameter_item), CV_KW_APPEND, "atl8");
                } else {
                    const std::int32_t size = static_cast<std::int32_t>(tree->GetItemText(item).size() * 8 + 16);
                    char stack[526] = {};
                    // Short values stay in the stack array. CvDb_MakeChoiceValue may point buffer
                    // at a heap block instead and then sets owned, which decides whether it is
                    // freed below.
                    char *buffer = stack;
                    std::int32_t owned = 0;
                    auto *value = reinterpret_cast<perTreenode *>(tree->GetItemData(item));
                    const bool attribute = (parameter->node_flags & CV_NF_ATTRIBUTE) != 0;
                    // An attribute is opened here, value by value, and its text sits between
                    // quotes; an element just needs its start tag finished.
                    if (attribute) {
                        CvDb_XmlOpenElement(context, parameter, name, &pfx, id);
                        CvDb_XmlWriteMetadataState(context, doc, item, 1);
                        CvMarkup_xml_sprintf(doc, "\"");
                    } else {
                        CvDb_XmlWriteMetadataState(context, doc, item, 0);
                        CvMarkup_xml_sprintf(doc, ">");
                    }
                    const char *text = CvDb_MakeChoiceValue(governs, parameter, value, tree, item, &buffer,
                                                            std::min<std::int32_t>(size + 20, sizeof stack - 1), &owned,
                                                            context->compartment);
                    // A value node without a text to give writes an empty value.
                    const std::string written = text ? text : "";
                    if (attribute) {
                        // Attribute text is turned into bytes and escaped again. It does not go
                        // through AppendValueText, whose cv:encoding form works on a start tag.
                        Append(doc, Escaped(BytesOfValueText(written)));
                        CvMarkup_xml_sprintf(doc, "\"");
                    } else {
                        AppendValueText(context, written);
                    }
                    flags |= kValueWritten;
                    // Keeps the main rating as a number in the context while its text goes by.
                    // Text that does not start with a number gives 0.
                    if (!attribute && parameter->keyword == context->main_rating_keyword)
                        context->main_rating = std::strtod(written.c_str(), nullptr);
                    if (owned)
                        CvMarkupFree(buffer);
                }
                // Without a filter one value per call is enough, so the loop ends after the first
                // one taken.
                if (context->state_filter == 0)
                    break;
                continue;
            }
            const CV_DBTREE_STRUCT_T *t = context->tree_record;
            // For a parsed record the list's keys are slot numbers, not tree items.
            const auto index = static_cast<std::uint32_t>(values->keys[i]);
            --n;
            if (!taken || !t)
                continue;
            flags |= kValueWritten;
            std::uint64_t value = t->slot_values[index];
            // A list-item slot is just a wrapper, and its value lies in its first child. Slot 0
            // means there is no child, which gives the value 0.
            if (t->slot_keywords[index] == CV_SLOT_LIST_ITEM)
                value = t->first_child[index] ? t->slot_values[t->first_child[index]] : 0;
            if (collect_only) {
                if (!no_leaf_list && context->written_leaves)
                    CvMarkup_ModifyKwList(context->written_leaves, reinterpret_cast<std::uintptr_t>(parameter), index,
                                          CV_KW_APPEND, "atl9");
                continue;
            }
            AppendValueText(context, ParsedValueText(parameter, value));
        }
    }
    // No value was taken, yet the start tag is still open, so it is finished here and the caller
    // can write children or the closing tag after it.
    if (flags == 0 && item_flag && tree) {
        CvDb_XmlWriteMetadataState(context, doc, parameter_item, 0);
        CvMarkup_xml_sprintf(doc, ">");
    }
    return flags;
}

// Appends an item's children to list, with the item or slot number as the key. For a tree the
// value is the root's keyword number; for a parsed record it is the record's address, so a reader
// of the list must know the source. Mode 1 takes direct children, mode 0 takes elements and looks
// through plain levels, and mode 2 on a tree takes the items at the bottom.
void CvDb_XmlCollectChildren(CV_PACKET_CONTEXT_T *context, HTREEITEM item, std::int32_t parsed_index,
                             CV_KWLIST_STRUCT_T *list, std::int32_t mode, const char *tag) {
    if (!context || !list)
        return;
    const auto add = [&](std::uintptr_t key, std::uintptr_t value, const char *t) {
        CvMarkup_ModifyKwList(list, key, value, CV_KW_APPEND, t);
    };
    if (CTreeCtrl *tree = context->tree) {
        if (!item)
            return;
        // This is the end of the mode 2 descent: an item without children is added itself, unless
        // it is a node that has a parameter type.
        if (mode == 2 && !tree->ItemHasChildren(item)) {
            const std::uintptr_t data = tree->GetItemData(item);
            const perTreenode *r = NodeOf(data);
            // A list entry whose value the reader left out (a repeat) holds no value: its label is no text.
            if (data == static_cast<std::uintptr_t>(-1))
                return;
            if (!r || r->param_type == 0)
                add(reinterpret_cast<std::uintptr_t>(item), 0, tag);
            return;
        }
        for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c)) {
            const std::uintptr_t data = tree->GetItemData(c);
            perTreenode *r = NodeOf(data);
            // A node barred from being embedded again is skipped together with everything below
            // it.
            if (r && (r->node_flags2 & CV_NF2_NO_REEMBED))
                continue;
            const auto key = reinterpret_cast<std::uintptr_t>(c);
            if (mode == 2) {
                CvDb_XmlCollectChildren(context, c, 0, list, 2, "neg1");
            } else if (mode == 1) {
                add(key, r ? r->root : 0, tag);
            } else if (r && IsElementKind(r)) {
                add(key, r->root, tag);
            } else if (r) {
                // A node that is no element and has no parameter type is a mere level of the tree:
                // its children are lifted into this list. One that has a parameter type is left
                // out.
                if (r->param_type == 0)
                    CvDb_XmlCollectChildren(context, c, 0, list, 0, "neg1");
            } else {
                add(key, 0, tag);
            }
        }
        return;
    }
    const CV_DBTREE_STRUCT_T *t = context->tree_record;
    if (!t || parsed_index < 0)
        return;
    // The children form a chain of slot numbers, and slot 0 ends it.
    for (std::uint32_t c = t->first_child[parsed_index]; c != 0; c = t->next_sibling[c]) {
        const std::uint32_t k = t->slot_keywords[c];
        // These slot values are markers and not keyword numbers, so they are tested before the
        // keyword table is used.
        const bool marker = k == CV_SLOT_LIST_ITEM || k == CV_SLOT_DESCRIPTION || k == CV_SLOT_REGION;
        perTreenode *r = !marker && k < g_kw.count ? Record(k) : nullptr;
        if (r && (r->node_flags2 & CV_NF2_NO_REEMBED))
            continue;
        // On a parsed record mode 2 has no rule of its own: it behaves like mode 0, and other
        // nodes are descended into.
        if (mode == 1 || marker)
            add(c, 0, tag);
        else if (!r || IsElementKind(r))
            add(c, reinterpret_cast<std::uintptr_t>(r), tag);
        else
            CvDb_XmlCollectChildren(context, nullptr, static_cast<std::int32_t>(c), list, mode, "neg2");
    }
}

// Puts a member into the group of its namespace, making the group at its first member. In groups
// the key is the address of a member list and the value is the group's key; within a member list
// the key is the value and the value is the member. Returns -1 when the value belongs to no group.
std::int32_t CvDb_XmlGroupByRoot(std::uintptr_t value, std::uintptr_t member, CV_KWLIST_STRUCT_T *groups,
                                 const char *tag) {
    if (!groups || value == 0)
        return -1;
    std::uintptr_t key = 0;
    // Such a tagged value is its own key, so it shares a group just with equal values. List
    // markers and descriptions go together under key 0, and nodes under the record of their root.
    if ((value & 7) == 5 && value > 4095)
        key = value;
    else if (value == CV_SLOT_LIST_ITEM || value == CV_SLOT_DESCRIPTION || value == static_cast<std::uintptr_t>(-1) ||
             value == static_cast<std::uintptr_t>(-2))
        key = 0;
    else if (const perTreenode *r = NodeOf(value))
        key = r->root < g_kw.count ? reinterpret_cast<std::uintptr_t>(Record(r->root)) : 0;
    else
        return -1;
    // New groups are appended at the end, so groups keep the order in which their namespaces first
    // appeared.
    for (std::int32_t i = 0; i < groups->count; ++i)
        if (groups->values[i] == key) {
            CvMarkup_ModifyKwList(reinterpret_cast<CV_KWLIST_STRUCT_T *>(groups->keys[i]), value, member, CV_KW_APPEND,
                                  "ngi2");
            return i;
        }
    // The member list is allocated here and reachable through groups alone; FreeGroups releases
    // it.
    auto *members = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "ngi0"));
    members->owned = 1;
    CvMarkup_ModifyKwList(members, value, member, CV_KW_APPEND, tag ? tag : "ngi2");
    return static_cast<std::int32_t>(
        CvMarkup_ModifyKwList(groups, reinterpret_cast<std::uintptr_t>(members), key, CV_KW_APPEND, "ngi1"));
}

// Frees the member lists first, since their addresses are stored in the outer list, and then the
// outer list's contents. The groups structure itself stays with the caller.
void FreeGroups(CV_KWLIST_STRUCT_T *groups) {
    if (!groups)
        return;
    for (std::int32_t i = 0; i < groups->count; ++i) {
        auto *members = reinterpret_cast<CV_KWLIST_STRUCT_T *>(groups->keys[i]);
        CvMarkup_FreeKwList(members);
        CvMarkupFree(members);
    }
    CvMarkup_FreeKwList(groups);
}

// Sorts the children gathered by CvDb_XmlCollectChildren into namespace groups. With
// use_equivalents set, a child from another compartment is entered under its equivalents in the
// current one, so it may appear in several groups or, without an equivalent, in none. The caller
// releases the result with FreeGroups.
void CvDb_XmlGroupChildren(CV_PACKET_CONTEXT_T *context, const CV_KWLIST_STRUCT_T *children, CV_KWLIST_STRUCT_T *groups,
                           std::int32_t keep_filtered, std::int32_t use_equivalents, const char *tag,
                           std::int32_t keep_marker) {
    if (!context || !children || !groups)
        return;
    CTreeCtrl *tree = context->tree;
    const CV_DBTREE_STRUCT_T *t = context->tree_record;
    // The file's IPTC datasets are read into IPTC Core fields that keep the datasets' numbers: they go back
    // into the IPTC compartment under those numbers.
    const std::uint32_t iptc_core = context->compartment == CV_PACKET_IPTC ? CvDbs_GetRoot(kIptcCore) : 0;
    // Decides whether a node can be written to the current compartment: it must be defined there,
    // or be an IPTC Core field with a positive number while IPTC is written. Nodes marked as
    // upgraded are refused in both cases.
    const auto belongs = [&](const perTreenode *m) {
        return (m->compartment == context->compartment || (iptc_core != 0 && m->root == iptc_core && m->code > 0)) &&
               !(m->change_flags & CV_CF_UPGRADED);
    };
    for (std::int32_t i = 0; i < children->count; ++i) {
        const std::uintptr_t member = children->keys[i];
        std::uintptr_t value = 0;
        if (tree) {
            const auto item = reinterpret_cast<HTREEITEM>(member);
            value = tree->GetItemData(item);
            const perTreenode *r = NodeOf(value);
            // The state filter covers tags and items without a node; nodes with a parameter type
            // pass on unfiltered.
            if (!r || r->param_type == 0) {
                const std::int32_t state = ItemState(tree, item);
                const bool children_below = tree->ItemHasChildren(item) != 0;
                // An item in the wrong state is kept while it has children, because items below it
                // may have the right one. Filter 1 drops state 4 even so. With filter 1, an item
                // in state 0 stays if it has children and goes if it has none.
                const bool filtered = (context->state_filter == 1 && (state == 4 || (state != 1 && !children_below))) ||
                                      (context->state_filter == 5 && state != 4 && !children_below);
                if (filtered && !keep_filtered)
                    continue;
            }
        } else if (t) {
            const std::uint32_t k = t->slot_keywords[member];
            // A marker is widened with its sign, so that 0xFFFFFFFE becomes -2 at pointer width
            // and equals the constants it is compared with later. Other slot numbers become the
            // address of their record, or 0 if unknown.
            value = k == CV_SLOT_LIST_ITEM || k == CV_SLOT_DESCRIPTION || k == CV_SLOT_REGION
                        ? static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<std::int32_t>(k)))
                        : reinterpret_cast<std::uintptr_t>(k < g_kw.count ? Record(k) : nullptr);
        }
        // Tagged values of this kind go into the CVMD compartment alone.
        if (value == 0 || ((value & 7) == 5 && context->compartment != CV_PACKET_CVMD))
            continue;
        perTreenode *r = NodeOf(value);
        if (use_equivalents && r) {
            if (belongs(r)) {
                CvDb_XmlGroupByRoot(value, member, groups, tag);
                continue;
            }
            // The ring's members of this compartment, the visible ones first; each is grouped once.
            std::vector<perTreenode *> ring;
            // Follows the equivalence links until they end, leave the table or return to the
            // start. The step limit stops a chain that loops without coming back to its first
            // keyword.
            for (std::uint32_t k = r->equivalence_link, steps = 0;
                 k != 0 && k != r->keyword && k < g_kw.count && steps < g_kw.count;
                 k = Record(k) ? Record(k)->equivalence_link : 0, ++steps)
                if (perTreenode *m = Record(k); m && belongs(m))
                    ring.push_back(m);
            // The sort is stable, so visible and hidden members each keep their order in the ring.
            std::stable_partition(ring.begin(), ring.end(),
                                  [](const perTreenode *m) { return !(m->display_flags & CV_DF_HIDDEN); });
            for (perTreenode *m : ring)
                CvDb_XmlGroupByRoot(reinterpret_cast<std::uintptr_t>(m), member, groups, tag);
            continue;
        }
        // With equivalents in use, the -2 marker is dropped unless the caller asks to keep it.
        if (use_equivalents && value == static_cast<std::uintptr_t>(static_cast<std::intptr_t>(-2)) && !keep_marker)
            continue;
        CvDb_XmlGroupByRoot(value, member, groups, tag);
    }
}

// Walks the tree depth first and lists the childless tags below an item, with the item as key and
// its node as value. The item the walk starts from is not listed itself, which is what top is for.
void CvDb_CollectButtonLeaves(CTreeCtrl *tree, HTREEITEM item, CV_KWLIST_STRUCT_T *leaves, std::int32_t top) {
    if (!tree || !item || !leaves)
        return;
    HTREEITEM child = tree->GetChildItem(item);
    if (!child) {
        perTreenode *r = NodeOf(tree->GetItemData(item));
        if (!top && IsTagKind(r))
            CvMarkup_ModifyKwList(leaves, reinterpret_cast<std::uintptr_t>(item), reinterpret_cast<std::uintptr_t>(r),
                                  CV_KW_APPEND, "ll36");
        return;
    }
    for (; child; child = tree->GetNextSiblingItem(child))
        CvDb_CollectButtonLeaves(tree, child, leaves, 0);
}

} // namespace cvstore

using namespace cvstore;
using cvstore::mdtree::NodeOf;

// Gives the text of one value in the form in which it is written, using the caller's buffer or a
// new block. A null return means there is no text, and CvDb_XmlWriteValues then writes an empty
// value; a value that does not fit its data type gives "Error".
char *CvDb_MakeChoiceValue(perTreenode *date_node, perTreenode *parameter, perTreenode *value, CTreeCtrl *tree,
                           HTREEITEM item, char **buffer, int32_t size, int32_t *owned, int32_t compartment) {
    if (!buffer || !IsNode(parameter))
        return nullptr;
    // Item data that is no node means the value exists only as the item's label. The date node
    // serves just for its data type, and the parameter takes its place when it is missing.
    if (!IsNode(value)) {
        if (!IsNode(date_node))
            date_node = parameter;
        return PutValue(LabelValue(date_node, parameter, tree, item, compartment), buffer, size, owned, "mvc7");
    }
    const std::uint32_t data_type = parameter->data_type;
    const char *text = ValueTextOf(value);
    // For these types the value written is the node's numeric code, not its text.
    const auto number = [&] { return PutValue(std::to_string(value->code), buffer, size, owned, "mvc7"); };
    if (parameter->param_type == CV_PT_CHOICE) {
        switch (data_type) {
        case 3:
        case 8:
        case 4:
        case 1:
            return number();
        case 14:
        case 15:
        case 16: {
            const std::string plain = Normalised(text ? text : "");
            // The same allowance of 13 bytes per input byte as in LabelValue, plus 16 so that an
            // empty text has room too.
            std::vector<char> out(plain.size() * 13 + 16);
            CvMarkup_EscapeXmlStringLA(out.data(), static_cast<std::int32_t>(out.size()), plain.c_str(), 0);
            return PutValue(out.data(), buffer, size, owned, "mcva");
        }
        case 30:
        case 2:
        case 17:
            // A choice without a text of its own is written under its keyword name.
            return PutValue(Escaped(Normalised(text ? text : NameOf(value->keyword))), buffer, size, owned, "mcva");
        default:
            // These types, and type 0 on a namespace root, are copied as stored, without escaping.
            // With no text the buffer is still emptied, so a caller that looks there instead of at
            // the null return finds no old content.
            if (data_type == 18 || data_type == 19 || data_type == 29 || OnNamespaceRoot(value, data_type)) {
                if (!text) {
                    PutValue("", buffer, size, owned, "mcva");
                    return nullptr;
                }
                return PutValue(text, buffer, size, owned, "mcva");
            }
            return ErrorValue(buffer, size, owned);
        }
    }
    switch (data_type) {
    case 16:
    case 15:
    case 14:
    case 19:
    case 29:
    case 18:
    case 7:
        // Also copied as stored, but here a missing text gives "Error" and not null as it does for
        // a choice.
        return text ? PutValue(text, buffer, size, owned, "mcvb") : ErrorValue(buffer, size, owned);
    case 20: {
        // A language value shows as "(code)Name": the name is the value.
        if (!tree || !item)
            return ErrorValue(buffer, size, owned);
        const std::string escaped = Escaped(Normalised(Utf8Label(tree, item)));
        // For "(en)English" the bracket is found at 3 and the text from 4 on, "English", is
        // returned. A label without a closing bracket is returned whole.
        const std::size_t close = escaped.find(')');
        return PutValue(close == std::string::npos ? escaped : escaped.substr(close + 1), buffer, size, owned, "mcvc");
    }
    case 3:
    case 4:
    case 1:
        return number();
    default:
        break;
    }
    if (data_type == 0 && IsRoot(value))
        return text ? PutValue(text, buffer, size, owned, "mcvb") : ErrorValue(buffer, size, owned);
    if (text)
        return PutValue(Escaped(Normalised(text)), buffer, size, owned, "mcvb");
    // The node has a friendly name but no text, so it counts as an empty value and not as an
    // error.
    if ((data_type == 2 || data_type == 30 || data_type == 17) && value->friendly_name) {
        PutValue("", buffer, size, owned, "mcvb");
        return nullptr;
    }
    return ErrorValue(buffer, size, owned);
}

// Turns a subtree back into the markup it was shown as, appending to doc. Data types 15 and 16 are
// handled, and others leave doc untouched.
void CvDb_GetStringFromNestedTreeNodes(CTreeCtrl *tree, HTREEITEM item, int32_t data_type, CV_XML_STRUCT_T *doc) {
    if (!tree || !item || !doc || (data_type != 15 && data_type != 16))
        return;
    if (data_type == 15) {
        const std::string escaped = Escaped(Utf8Label(tree, item));
        // A label that begins with "<" is a piece of markup and not an element name, so it is
        // written as escaped text and its children are not visited. Otherwise the label names an
        // element: "a" with a child "b" gives <a><b></b></a>.
        if (escaped.starts_with("&lt;")) {
            Append(doc, escaped);
            return;
        }
        CvMarkup_xml_sprintf(doc, "<%s>", escaped.c_str());
        for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c))
            CvDb_GetStringFromNestedTreeNodes(tree, c, 15, doc);
        CvMarkup_xml_sprintf(doc, "</%s>", escaped.c_str());
        return;
    }
    // Type 16 writes a word element with the label in its Keyword attribute, and the NUL
    // references between the letters are part of the output.
    const std::u16string label = tree->GetItemText(item);
    std::vector<char> escaped(label.size() * 8 + 16);
    CvMarkup_EscapeXmlStringLW(escaped.data(), static_cast<std::int32_t>(escaped.size()), label.c_str(), 0);
    CvMarkup_xml_sprintf(doc,
                         "<w&#x00;o&#x00;r&#x00;d&#x00; K&#x00;e&#x00;y&#x00;w&#x00;o&#x00;r&#x00;d&#x00;=&#x00;'&#x00;"
                         "%s'&#x00;>&#x00;",
                         escaped.data());
    // The children are written before the closing tag, so the nesting of the tree becomes the
    // nesting of the elements.
    for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c))
        CvDb_GetStringFromNestedTreeNodes(tree, c, 16, doc);
    CvMarkup_xml_sprintf(doc, "</&#x00;w&#x00;o&#x00;r&#x00;d&#x00;>&#x00;");
}
