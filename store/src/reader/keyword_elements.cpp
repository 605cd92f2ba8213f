// Elements that name keywords: the keyword is found under the right parent of its namespace or, in the
// load pass, created there with its node record; a value it carries goes into the image's tag list; the
// levels of a choice value are made as buttontabs down to a button.
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/iptc_import.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/list_items.h"
#include "cvstore/messages.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "reader/element_handlers.h"
#include "tables/node_helpers.h"
#include "vocab/message_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace cvstore;

namespace {

constexpr std::string_view kInvalidName = "Invalid_Name_";

// Sets the detail text and hands back minus the position, so a caller can refuse in one return
// statement. The position must be above zero for the result to be told from success.
std::int32_t Refuse(std::int32_t position, std::u16string_view detail) {
    SetXmlParseDetail(detail);
    return -position;
}

// Makes a terminated copy of a view that need not be terminated itself. The extra byte of the
// zero-filled block is the terminator. The result belongs to the caller, who usually hangs it on a
// record or a list; it is null when the allocation fails.
char *TaggedText(std::string_view text, const char *tag) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, tag));
    if (copy)
        std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Moves the escaped text into a string and frees the library's block at once, so callers own
// nothing. When the escaper hands back no block the result is empty.
std::string EscapedText(const char *text) {
    char *out = nullptr;
    CvMarkup_EscapeXMLStringA(&out, text, 0, static_cast<std::uint32_t>(std::strlen(text)), "kwch");
    std::string escaped(out ? out : "");
    if (out)
        CvMarkupFree(out);
    return escaped;
}

// In these document kinds CvDb_ReadElementKeyword refuses an element before any lookup, so none of
// them can gain a keyword from an element name.
bool IsDocumentOfVocabularies(std::uint32_t kind) {
    return kind == CV_DOC_VOCABULARY || kind == CV_DOC_LANGUAGE_PACK || kind == CV_DOC_IN_NAMESPACE ||
           kind == CV_DOC_LISTING;
}

const CV_NAMESPACE_RECORD *NamespaceOf(const perTreenode *root) {
    return root ? static_cast<const CV_NAMESPACE_RECORD *>(root->namespace_record) : nullptr;
}

// The first keyword of tab or button kind at or above k.
std::uint32_t TabOrButtonAtOrAbove(std::uint32_t k) {
    // The step count bounds the walk by the number of keywords, so a loop in the parent table
    // cannot hang it. A keyword that is its own parent also ends the walk, with 0 as the result.
    for (std::uint32_t steps = 0; k != 0 && k < g_kw.count && steps < g_kw.count; ++steps) {
        const perTreenode *r = Record(k);
        if (r && CvIsTabOrButtonKind(r->node_type))
            return k;
        const std::uint32_t parent = g_kw.parents[k];
        if (parent == k)
            break;
        k = parent;
    }
    return 0;
}

// A keyword of another namespace (or none) encloses the element: only some namespaces may sit there.
bool MayNestUnderForeignKeyword(const CV_PARSESTATE_T &state, const perTreenode *root, std::uint32_t enclosing) {
    // A qualifier namespace may sit under any foreign keyword, so it is settled before the other
    // tests.
    if (root->node_flags2 & CV_NF2_IS_QUALIFIER)
        return true;
    if (root->node_flags2 & CV_NF2_IS_MODULE) {
        const CV_NAMESPACE_RECORD *ns = NamespaceOf(root);
        // A module without a namespace record counts as having no owner. Without an owner it may
        // nest here only in the check pass; with one, the enclosing keyword must be the owner or
        // the nearest tab or button at or above it.
        const std::int32_t owner = ns ? ns->owning_module : -1;
        if (owner <= 0)
            return (state.kind & CV_KIND_CHECKING) != 0;
        const auto o = static_cast<std::uint32_t>(owner);
        if (o == enclosing || TabOrButtonAtOrAbove(o) == enclosing)
            return true;
    }
    // A module whose owner does not match still gets this last chance. The option is set by
    // CvDb_ReadElementKeyword when the check pass meets an unknown element, so the content below
    // such an element is not refused as wrongly nested.
    return (state.compartment & 0xF) == 3 || (state.options & kOptionUnknownElementMet) != 0;
}

bool CompartmentIsReadable(std::uint32_t kind_word) {
    // Two views of the same word are tried: its low four bits first, then the document kind. For
    // example 34 is 0x22, whose low bits 2 fall through to the second switch and are accepted
    // there, while 0x23 is already accepted by the first.
    switch (kind_word & 0xF) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 7:
        return true;
    default:
        break;
    }
    switch (kind_word & CV_KIND_MASK) {
    case 4:
    case 32:
    case 33:
    case 34:
    case 37:
    case 48:
    case 50:
    case 53:
        return true;
    default:
        return false;
    }
}

// A keyword whose name begins with a template's name and an underscore is made after that template; the
// template's copy flag names the attribute that must give the new keyword's friendly name.
struct TemplateUse {
    const perTreenode *record = nullptr;
    std::string friendly_name;
};

// Splits the name at its first underscore and looks for the left part under the parent: "Abc_12"
// asks for a live child "Abc". Returns 0 with use untouched when no template applies, 0 with use
// filled when one does, and minus the position when the template's required attribute is missing.
std::int32_t FindTemplate(const ElementKeywordArgs &args, std::string_view name, std::uint32_t parent,
                          TemplateUse *use) {
    const std::size_t underscore = name.find('_');
    // An underscore in first place would give an empty template name, so such names are treated as
    // ordinary ones.
    if (args.attribute_form || underscore == std::string_view::npos || underscore == 0)
        return 0;
    const std::uint32_t t = LiveChildNamed(parent, name.substr(0, underscore));
    const perTreenode *tr = t ? Record(t) : nullptr;
    if (!tr || !(tr->node_flags & (CV_NF_COPY_FROM_OWNER | CV_NF_COPY_FROM_DESCRIPTION | CV_NF_COPY_TYPE)))
        return 0;
    // TYPE is the case left when neither of the other flags is set. When a template carries
    // several copy flags, owner wins over description, and description over TYPE.
    std::string_view attribute = "TYPE";
    std::u16string_view missing = u"attribute 'TYPE' is required";
    if (tr->node_flags & CV_NF_COPY_FROM_OWNER) {
        attribute = "owner";
        missing = u"attribute 'owner' is required";
    } else if (tr->node_flags & CV_NF_COPY_FROM_DESCRIPTION) {
        attribute = "description";
        missing = u"attribute 'description' is required";
    }
    // Needed only once a template is known to apply; names without a template get by without
    // readable attributes.
    if (!args.text || !args.attributes)
        return Refuse(args.position, u"attribute syntax error");
    // An empty value counts as a missing attribute. The value is kept raw, as it stands in the
    // document, because it goes on to be stored as a friendly name.
    for (const XmlAttribute &a : *args.attributes)
        if (a.local(*args.text) == attribute && !a.raw_value(*args.text).empty()) {
            use->record = tr;
            use->friendly_name = a.raw_value(*args.text);
            return 0;
        }
    return Refuse(args.position, missing);
}

constexpr std::string_view kDescriptionVocabularyEnd = "/cv/cvsi.cvtv";

// Only the end of the URI is compared, so whatever stands before that path plays no part. A root
// without a URI is not a description root.
bool IsDescriptionRoot(std::uint32_t root) {
    const char *uri = UriOfRoot(root);
    return uri && std::string_view(uri).ends_with(kDescriptionVocabularyEnd);
}

// The keyword that gathers the description vocabulary's keywords of one namespace prefix, made when
// missing.
std::uint32_t PrefixKeyword(std::uint32_t root, const char *prefix, std::uint64_t time) {
    char name[65] = {};
    CvMarkup_KeywordizeA(name, prefix, 64, 0, 0);
    if (const std::uint32_t found = LiveChildNamed(root, name); found != 0)
        return found;
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "kwpx"));
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name, CV_CREATE_PLAIN, root, r, 0, 0, 0);
    // The record is attached only to a keyword that has none yet. If the slot is taken, the new
    // record is freed and the existing keyword is still returned; 0 tells the caller that no
    // keyword could be made.
    if (k == 0 || g_kw.support[k]) {
        CvMarkupFree(r);
        return k;
    }
    g_kw.support[k] = r;
    CvDb_LinkWaitingSlots(k);
    r->keyword = k;
    r->root = root;
    r->compartment = 0;
    r->node_type = r->initial_node_type = CV_NT_POINTER;
    r->node_flags2 = CV_NF2_MADE_NODE;
    // The parse state's time gives what one document creates the same creation time; the clock is
    // asked only when that time is zero.
    r->creation_time = time ? time : Now();
    return k;
}

// Takes over types, code, flags and node kind, and marks the new record as discovered in a
// document. Identity stays out of it: keyword, root, compartment, creation time and names are set
// by CvDb_ReadElementKeyword, so the template's strings are not shared between two records.
void CopyTemplate(perTreenode *r, const perTreenode *t) {
    r->param_type = t->param_type;
    r->data_type = t->data_type;
    r->initial_param_type = t->initial_param_type;
    r->initial_data_type = t->initial_data_type;
    r->bag_type = t->bag_type;
    r->initial_bag_type = t->initial_bag_type;
    r->code = t->code;
    r->node_flags = t->node_flags | CV_NF_DISCOVERED;
    r->node_flags2 = t->node_flags2;
    r->keyword_kind = t->keyword_kind;
    r->node_type = t->node_type;
    r->initial_node_type = t->initial_node_type;
}

// A keyword the element names exists: it becomes the current parameter node, and the element reads its
// visible equivalent. An empty item of a keyword shown by another member of its ring is marked removed.
std::int32_t FoundKeyword(CV_PARSESTATE_T &state, std::uint32_t found, std::int32_t position, perTreenode **record_out,
                          std::uint32_t *keyword_out) {
    // The two results differ on purpose: the parse state keeps the record of the keyword as found,
    // while the caller gets the visible member of its ring. ValueReader::CanonicalText later takes
    // types from the former.
    state.param_record = Record(found);
    *record_out = VisibleEquivalentOf(Record(found));
    *keyword_out = *record_out ? (*record_out)->keyword : found;
    // Colours are touched only for tree kind 0 with a current item. An item that already has
    // children keeps its colour even if another ring member is shown, since its content is in use.
    if (state.tree_kind == 0 && state.tree && state.item) {
        if (*record_out != Record(found)) {
            if (!state.tree->GetChildItem(state.item))
                ChangeItemToRed(state.tree, state.item);
        } else if (ItemIsRed(state.tree, state.item)) {
            ChangeItemToGreen(state.tree, state.item);
        }
    }
    return position;
}

} // namespace

namespace cvstore {

std::string KeptElementName(std::string_view local_name, std::uint32_t parent, std::uint32_t compartment, bool *changed,
                            std::uint32_t *found) {
    *found = 0;
    // The view need not be terminated, and the original is needed again below to compare it with
    // the names that records hold.
    const std::string original(local_name);
    char keyword[65] = {};
    CvMarkup_KeywordizeA(keyword, original.c_str(), 64, 0, 0);
    *changed = original != keyword;
    if (!*changed)
        return keyword;
    // Each distinct foreign name keeps a keyword of its own, found again by the original name that its
    // record holds for writing back.
    for (std::uint32_t n = 1; n <= g_kw.count + 1; ++n) {
        std::string candidate(kInvalidName);
        if (n > 1)
            candidate += std::to_string(n);
        const std::uint32_t k = CvDb_LookUpKeywordUnlocked(candidate.c_str(), parent, CV_LOOKUP_UNDER, compartment, 1);
        if (k == 0)
            return candidate;
        const perTreenode *r = Record(k);
        if (r && r->node_name && original == r->node_name) {
            *found = k;
            return candidate;
        }
    }
    return std::string(kInvalidName);
}

// Works in a fixed order: refuse bad names and namespaces, pick the parent, look the name up,
// leave if the pass only checks, test the template, and only then create. Both outputs are cleared
// first, so a refusal before creation leaves them null and 0.
std::int32_t CvDb_ReadElementKeyword(CV_PARSESTATE_T &state, const ElementKeywordArgs &args, perTreenode **record_out,
                                     std::uint32_t *keyword_out) {
    *record_out = nullptr;
    *keyword_out = 0;
    const std::uint32_t kind = state.kind & CV_KIND_MASK;
    const bool checking = (state.kind & CV_KIND_CHECKING) != 0;
    if (IsDocumentOfVocabularies(kind))
        return Refuse(args.position, u"Unrecognized element name in vocabulary file.");
    // An XML name cannot begin with a digit, and an empty name could not be looked up.
    if (args.local_name.empty() || (args.local_name.front() >= '0' && args.local_name.front() <= '9'))
        return Refuse(args.position, u"Invalid element name in xml.");
    perTreenode *root = args.root != 0 && args.root < g_kw.count ? Record(args.root) : nullptr;
    if (!root || IsTaggedRecord(root))
        return Refuse(args.position, u"Previously unknown namespace prefix.");

    // The namespace root is the parent unless something closer is found. An attribute form keeps
    // the root, since attributes name only root-level keywords.
    std::uint32_t parent = args.root;
    if (!args.attribute_form) {
        if (args.enclosing == 0) {
            // At the outermost level the record of the parse state may already stand for a keyword
            // of this namespace; the element then belongs below that keyword rather than below the
            // root.
            const perTreenode *current = state.record;
            if (current && !IsTaggedRecord(current) && current->root == args.root && current->keyword != 0 &&
                current->keyword < g_kw.count)
                parent = current->keyword;
        } else {
            const perTreenode *e = args.enclosing < g_kw.count ? Record(args.enclosing) : nullptr;
            // An enclosing keyword of the same namespace becomes the parent. A foreign one is only
            // tested for permission: when nesting is allowed the parent stays the element's own
            // namespace root.
            if (e && e->root == args.root)
                parent = args.enclosing;
            else if (!MayNestUnderForeignKeyword(state, root, args.enclosing))
                return Refuse(args.position, u"Incorrectly nested vocabularies");
        }
        if (args.first_parent && *args.first_parent == 0)
            *args.first_parent = parent;
    }

    const perTreenode *parent_record = Record(parent);
    const std::uint32_t compartment = static_cast<std::uint32_t>(state.compartment);
    bool changed = false;
    std::uint32_t found = 0;
    const std::string name = KeptElementName(args.local_name, parent, compartment, &changed, &found);
    // A changed name has already been looked up by KeptElementName, so only unchanged names are
    // searched here, and only below a parent that belongs to the element's namespace.
    if (!changed && (parent == args.root || (parent_record && parent_record->root == args.root))) {
        found = CvDb_LookUpKeywordUnlocked(name.c_str(), parent, CV_LOOKUP_UNDER, compartment, 1);
        // Root-level names get a second try in compartment 0, so a keyword kept there serves
        // documents of other compartments instead of being made twice.
        if (found == 0 && parent == args.root && compartment != 0)
            found = CvDb_LookUpKeywordUnlocked(name.c_str(), parent, CV_LOOKUP_UNDER, 0, 1);
    }
    // The name was not found at the root but exists elsewhere in the namespace. Without this
    // refusal an attribute would create a second keyword of that name at root level.
    if (found == 0 && args.attribute_form &&
        CvDb_LookUpKeywordUnlocked(name.c_str(), args.root, CV_LOOKUP_SAME_NAMESPACE, 0, 1) != 0)
        return Refuse(args.position, u"Incorrect usage as attribute for non-root name of namespace.");

    if (found != 0)
        return FoundKeyword(state, found, args.position, record_out, keyword_out);

    // Tested after the lookup, so existing names below a readonly parent can still be read and
    // only new ones are refused.
    if (parent_record && (parent_record->node_flags & CV_NF_READONLY))
        return Refuse(args.position, u"Invalid element name in readonly vocabulary");
    // The unknown element is not an error here: the positive position is returned with keyword 0,
    // and the option remembers it for MayNestUnderForeignKeyword, which would otherwise refuse
    // foreign elements further on.
    if (checking) {
        state.options |= kOptionUnknownElementMet;
        return args.position;
    }

    // The template is checked before anything is made, so that a refused element leaves no keyword.
    TemplateUse use;
    if (const std::int32_t refused = FindTemplate(args, name, parent, &use); refused < 0)
        return refused;

    // Root-level names of the description vocabulary are gathered below a keyword for the prefix
    // that ValueReader::CapturePrefix noted earlier. The parent has changed, so the name must be
    // looked up again before it is created.
    if (parent == args.root && state.prefix_text[0] != '\0' && IsDescriptionRoot(args.root)) {
        parent = PrefixKeyword(args.root, state.prefix_text, state.time);
        if (parent == 0)
            return Refuse(args.position, u"Invalid element name in xml.");
        if (const std::uint32_t k = CvDb_LookUpKeywordUnlocked(name.c_str(), parent, CV_LOOKUP_UNDER, 0, 1); k != 0)
            return FoundKeyword(state, k, args.position, record_out, keyword_out);
    }

    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "kwel"));
    r->compartment = static_cast<std::uint8_t>(state.compartment);
    // The types are in the record before the creating call receives it. Types packed in the
    // arguments replace them further down when they are given.
    if (args.attribute_form) {
        r->param_type = r->initial_param_type = 4;
        r->data_type = r->initial_data_type = 2;
    }
    const std::uint32_t k = CvDb_FindOrCreateKeyword(
        name.c_str(), args.attribute_form ? CV_CREATE_ENABLED : CV_CREATE_PLAIN, parent, r, compartment, 0, 0);
    // A keyword that already carries a record is not taken over: the new record is freed and the
    // element refused, so ownership of the old one stays clear.
    if (k == 0 || g_kw.support[k]) {
        CvMarkupFree(r);
        return Refuse(args.position, u"Invalid element name in xml.");
    }
    g_kw.support[k] = r;
    CvDb_LinkWaitingSlots(k);
    r->keyword = k;
    // Lets the value reader give the new, still untyped keyword the types of its first value;
    // CanonicalText tests this bit.
    state.options |= kOptionAdoptTypes;

    r->namespace_word = args.namespace_word;
    r->creation_time = state.time ? state.time : Now();
    // KeptElementName recognises the keyword by this original name. Without it the next element of
    // the same name would get another numbered keyword.
    if (changed)
        r->node_name = TaggedText(args.local_name, "kwen");
    if (use.record) {
        CopyTemplate(r, use.record);
        CvDb_ChangeFriendlyStringA(r, use.friendly_name.c_str(), "en", 0, 0, "friendly_name", 0, nullptr, nullptr,
                                   nullptr);
    } else {
        r->node_flags |= CV_NF_DISCOVERED;
        r->bag_type = 0;
        // The two types share one word: 0x0402 gives parameter type 4 and data type 2. The casts
        // keep eight bits each, so anything above bit 15 is dropped. A typed keyword is enabled in
        // both the status table and its record.
        if (args.packed_types != 0) {
            r->param_type = r->initial_param_type = static_cast<std::uint8_t>(args.packed_types >> 8);
            r->data_type = r->initial_data_type = static_cast<std::uint8_t>(args.packed_types);
            g_kw.status[k] |= CV_KS_ENABLED;
            r->node_flags |= CV_NF_ENABLED;
        }
        if (args.code != 0)
            r->code = args.code;
        if (args.attribute_form) {
            r->node_type = r->initial_node_type = CV_NT_BUTTONTAB;
            r->node_flags |= CV_NF_ATTRIBUTE;
        } else if (parent == args.root) {
            const bool module = (root->node_flags2 & CV_NF2_IS_MODULE) != 0;
            // Read it as (typed or module) ? buttontab : tab. A root-level keyword is thus a plain
            // tab only when it has no parameter type and its namespace is no module.
            r->node_type = r->initial_node_type = r->param_type != 0 || module ? CV_NT_BUTTONTAB : CV_NT_TAB;
        } else {
            r->node_type = CV_NT_BUTTON;
            // A button has no children, so a parent that was a leaf until now is turned into a
            // buttontab. Parents of other kinds, such as the pointer made by PrefixKeyword, are
            // left as they are.
            if (perTreenode *p = Record(parent); p && p->node_type == CV_NT_BUTTON)
                p->node_type = p->initial_node_type = CV_NT_BUTTONTAB;
        }
    }
    r->root = args.root;

    *record_out = r;
    *keyword_out = k;
    if (!CompartmentIsReadable(state.kind))
        return Refuse(args.position, u"Internal error, unrecognized element in unsupported input compartment.");
    state.param_record = r;
    if (state.tree_kind == 0 && state.tree && state.item && ItemIsRed(state.tree, state.item))
        ChangeItemToGreen(state.tree, state.item);
    return args.position;
}

} // namespace cvstore

namespace cvstore {

namespace {

constexpr std::uint32_t kOptionSkipDelimitedChoices = 0x40;
constexpr std::uint32_t kOptionForeignFirst = 0x10;
constexpr std::uint32_t kOptionCompartmentValues = 0x8000;
constexpr std::uint32_t kOptionListValue = 0x10000;
constexpr std::uint32_t kStatusReacquire = 0x2;
// A special parameter's handler collects values when at least one of these flag bits is set.
constexpr std::uint32_t kSpecialCollects = 0x1 | 0x2 | 0x10;
// Bag types are compared with "greater than" this value, so 0 and 1 both mean a single value and
// everything above means a list.
constexpr std::uint8_t kBagNone = 1;
constexpr std::uint8_t kBagSeq = 3;
constexpr std::uint8_t kBagAlt = 4;
constexpr std::uint8_t kParamChoice = 12;
constexpr const char *kChoiceHelpKey = "Messages/Import Functions/Default Choice Item Help/A choice item";

// The discovered flag is what counts, not the parameter type: a keyword just made from an element
// is a parameter node even while it is untyped.
bool IsParameterNode(const perTreenode *r) {
    return (r->node_flags & CV_NF_DISCOVERED) != 0;
}

// A typed parameter takes its parameter type from its data type when a document first gives it a value.
void AdoptParameterType(perTreenode *t) {
    switch (t->data_type) {
    case CV_DT_BYTE:
    case CV_DT_SHORT:
    case CV_DT_LONG:
        t->param_type = CV_PT_US_INTEGER;
        break;
    case 6:
    case CV_DT_SSHORT:
    case CV_DT_SLONG:
        t->param_type = CV_PT_S_INTEGER;
        break;
    // Without a data type both types become text. In the default case only the parameter type
    // becomes text and the data type is kept.
    case CV_DT_NONE:
        t->param_type = CV_PT_TEXT;
        t->data_type = CV_DT_TEXT;
        break;
    default:
        t->param_type = CV_PT_TEXT;
        break;
    }
    t->initial_param_type = t->param_type;
    t->initial_data_type = t->data_type;
}

void AdoptTypes(perTreenode *r, std::int32_t param_type, std::int32_t data_type) {
    r->param_type = r->initial_param_type = static_cast<std::uint8_t>(param_type);
    r->data_type = r->initial_data_type = static_cast<std::uint8_t>(data_type);
}

// Both type arguments go in as the expected types and may come back changed to what the value
// reports, which CanonicalText compares with the element's own.
std::u16string StandardString(std::uint32_t keyword, std::int32_t *param_type, std::int32_t *data_type,
                              const std::string &value, CV_PARSESTATE_T &state) {
    // The buffer holds 512 units, or the value's bytes plus 9 when that is more: 600 bytes give
    // 609. UTF-8 never has fewer bytes than UTF-16 has units, so the plain conversion fits.
    std::u16string buffer(std::max<std::size_t>(512, value.size() + 9), u'\0');
    CvDb_MakeStandardString(keyword, keyword, param_type, data_type, buffer.data(),
                            static_cast<std::uint32_t>(buffer.size()), value.c_str(), nullptr, &state);
    // Cuts the string at its terminator; otherwise the unused zeros would count as part of the
    // text.
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    return buffer;
}

// Applies one keyword with its optional value, in tag-list mode (state.tags) or metadata-tree mode.
class ValueReader {
public:
    // An empty string counts as no value, just like null. The value is copied because Choice may
    // replace it by its canonical form. Tags decide the mode: when the state has a tag list, the
    // tree is not written even if one is set.
    ValueReader(CV_PARSESTATE_T &state, std::uint32_t k, const char *value, perTreenode *element, bool list_item)
        : s_(state), k_(k), e_(element), list_item_(list_item), has_value_(value && *value), value_(value ? value : ""),
          tree_mode_(!state.tags) {}

    std::int32_t Run(std::uintptr_t key);

    std::int32_t entered = 0;
    HTREEITEM made = nullptr;

private:
    void CapturePrefix();
    bool CanonicalText();
    std::int32_t Choice();
    std::uint32_t CreateSingleChoice();
    std::int32_t TypedWithBag();
    std::int32_t TypedWithoutBag();
    std::int32_t AddValueToTags();

    // The keyword shown by a tree item; 0 for list items, texts and tagged data.
    std::uint32_t KeywordShownBy(HTREEITEM item) const {
        if (!item)
            return 0;
        // Item data may be a record pointer or a marker such as the one for list items, so it must
        // pass the tag test before it is read as a record.
        const auto data = s_.tree->GetItemData(item);
        const auto *r = reinterpret_cast<const perTreenode *>(data);
        return data != 0 && !IsTaggedRecord(r) ? r->keyword : 0;
    }
    bool IsListItem(HTREEITEM item) const {
        return item && static_cast<std::intptr_t>(s_.tree->GetItemData(item)) == CV_LIST_ITEM_MARKER;
    }
    HTREEITEM InsertPath(std::uint32_t keyword, bool flag) {
        return CvDb_InsertKwPathIntoMetadata(&s_, keyword, s_.tree, s_.tree_kind, 0, (s_.compartment & 0xF) == 7,
                                             flag ? 1 : 0, 0, 0);
    }
    // The path insertion's flag: the element's keyword stands for another one outside a qualifier.
    bool PathFlag() const {
        const perTreenode *root = t_->root < g_kw.count ? Record(t_->root) : nullptr;
        return k_ != t_->keyword && !(root && (root->node_flags2 & CV_NF2_IS_QUALIFIER));
    }
    HTREEITEM InsertValue(HTREEITEM parent) {
        // Stands in for the state's change counter when there is none, since the call is given an
        // address in either case.
        std::int32_t counter = 0;
        std::int32_t flags = 0;
        return CvDb_InsertMetadataTreeItem(&s_, s_.tree, parent, canonical_.c_str(), 0, t_, nullptr, e_, 0,
                                           s_.tree_kind, s_.change_counter ? s_.change_counter : &counter, 0,
                                           s_.language_code, &flags, &s_.list_counter, 0, 0);
    }
    // A new list item under parent.
    HTREEITEM NewListItem(HTREEITEM parent) {
        // CvDb_PutInLi takes its place from the state's current item, so the parent is put there
        // for the call and the former item is restored afterwards.
        const HTREEITEM current = s_.item;
        s_.item = parent;
        const HTREEITEM li = CvDb_PutInLi(&s_, nullptr, s_.tree, 0);
        s_.item = current;
        return li;
    }
    std::int32_t AppendTag(std::uint32_t node, std::uint64_t value) {
        CvMarkup_AugmentTags(s_.tags, node, static_cast<std::uint32_t>(s_.tag_index), value, 0);
        // The appended entry is the last one, so its index is the new count minus 1.
        return static_cast<std::int32_t>(s_.tags->count) - 1;
    }
    // Gives 0 for an index outside the list, so callers can pass -1 or an index that is not set
    // yet.
    std::uint32_t TagNode(std::int64_t i) const { return i >= 0 && i < s_.tags->count ? s_.tags->node[i] : 0; }

    CV_PARSESTATE_T &s_;
    std::uint32_t k_;
    // The element's own record; its types judge the value, and e_ may differ from t_ when another
    // ring member is shown.
    perTreenode *e_;
    // The visible equivalent of e_, null until Run sets it. Choice, the typed handlers and the
    // path helpers rely on it and so must run after that.
    perTreenode *t_ = nullptr;
    bool list_item_;
    bool has_value_;
    std::string value_;
    bool tree_mode_;
    // Canonical text in UTF-16, filled by CanonicalText. It stays empty when no value or no type
    // was there to convert with; InsertValue passes it to the tree.
    std::u16string canonical_;
};

void ValueReader::CapturePrefix() {
    if (!has_value_)
        return;
    // An explicit prefix value replaces what was noted before, and the size test leaves room for
    // the terminator. A URI only fills an empty prefix, so it never overrides an explicit one. The
    // URI branch copies all 65 bytes of the name, which prefix_text must be able to hold.
    if (k_ == s_.prefix_keyword && value_.size() < sizeof s_.prefix_text) {
        std::memcpy(s_.prefix_text, value_.c_str(), value_.size() + 1);
    } else if (k_ == s_.uri_keyword && s_.prefix_text[0] == '\0') {
        std::int32_t minor_position = 0;
        std::int32_t minor = 0;
        std::int32_t major = 0;
        std::int32_t kind = 0;
        char name[65] = {};
        char user[65] = {};
        if (CvMarkup_GetURIInfo(value_.c_str(), minor_position, minor, &major, name, user, &kind) == 1)
            std::memcpy(s_.prefix_text, name, sizeof name);
    }
}

// The value's canonical text, reconciling the element's types with what the value reports. False when the
// element's types refuse the value.
bool ValueReader::CanonicalText() {
    if (IsParameterNode(e_)) {
        if (!has_value_)
            return true;
        std::int32_t param_type = e_->param_type;
        std::int32_t data_type = e_->data_type;
        canonical_ = StandardString(e_->keyword, &param_type, &data_type, value_, s_);
        // A reported type of 0 says nothing and does not count as a difference.
        const bool other_type =
            (param_type != 0 && param_type != e_->param_type) || (data_type != 0 && data_type != e_->data_type);
        if (!other_type)
            return true;
        // With an adopt option set, an element that already has a parameter type refuses a value
        // of another type, while an untyped one takes over the reported types. With neither
        // option, an entirely untyped element refuses.
        if (s_.options & (kOptionAdoptTypes | kOptionAdoptTypesAlways)) {
            if (e_->param_type != 0)
                return false;
        } else if (e_->param_type == 0 && e_->data_type == 0) {
            return false;
        }
        AdoptTypes(e_, param_type, data_type);
        return true;
    }
    // An element that is no parameter node takes its types from the state's current parameter
    // first and from itself second. For a choice parameter the value is only converted to UTF-16,
    // as it names a keyword and has no data format. Nothing is refused on this path.
    const perTreenode *current = s_.param_record && !IsTaggedRecord(s_.param_record) ? s_.param_record : nullptr;
    if (has_value_ && current && current->param_type == kParamChoice) {
        canonical_ = cvplat::Utf8ToUtf16(value_);
    } else if (current && current->param_type != 0) {
        std::int32_t param_type = current->param_type;
        std::int32_t data_type = current->data_type;
        canonical_ = StandardString(current->keyword, &param_type, &data_type, value_, s_);
    } else if (e_->param_type != 0 && e_->param_type != kParamChoice) {
        std::int32_t param_type = e_->param_type;
        std::int32_t data_type = e_->data_type;
        canonical_ = StandardString(e_->keyword, &param_type, &data_type, value_, s_);
    }
    return true;
}

// Notes a prefix, lets a special parameter's handler take the value, settles types and canonical
// text, and then passes control by the type of the visible keyword. The order matters: a refused
// value must leave before anything is put in the tag list or the tree.
std::int32_t ValueReader::Run(std::uintptr_t key) {
    CapturePrefix();
    perTreenode *r = Record(k_);
    if (r && (r->display_flags & CV_DF_SPECIAL_PARAM) && s_.parsed_params) {
        // For a special parameter this field is an index into the parsed parameters, not an
        // address, hence the range test before use.
        const auto position = reinterpret_cast<std::intptr_t>(r->param_handler);
        CV_KWLIST_STRUCT_T *list = s_.parsed_params;
        auto *handler = position >= 0 && position < list->count && list->values
                            ? reinterpret_cast<CV_SPECIAL_PARAM_T *>(list->values[position])
                            : nullptr;
        // The list is given its own copy of the value. Whether or not something was collected, the
        // keyword counts as done and enters neither tags nor tree.
        if (handler && (handler->flags & kSpecialCollects) && has_value_)
            CvMarkup_ModifyKwList(&handler->collected, reinterpret_cast<std::uintptr_t>(TaggedText(value_, "kwsp")),
                                  key, CV_KW_APPEND, "kwsp");
        return kValueDone;
    }
    if (!CanonicalText())
        return kValueFailed;

    t_ = VisibleEquivalentOf(e_);
    // When another ring member is shown, insertion works from the enclosing item instead of the
    // element's own. The saved item is put back at the end only under the two options under which
    // TypedWithBag moves the item itself.
    const HTREEITEM saved_item = s_.item;
    if (t_ != e_)
        s_.item = s_.enclosing_item;
    if (t_->node_flags2 & CV_NF2_REACQUIRE)
        s_.status_out |= kStatusReacquire;
    // Must come before the choice of handler below: a parameter still untyped here would be
    // refused for carrying a value. With no data type, for example, it becomes text and goes on as
    // a typed parameter.
    if (has_value_ && IsParameterNode(t_) && t_->param_type == 0 && (s_.options & kOptionAdoptTypes))
        AdoptParameterType(t_);

    std::int32_t status = kValueDone;
    if (t_->param_type == kParamChoice) {
        status = Choice();
    } else if (t_->param_type == 0) {
        // A plain keyword cannot carry a value, so the value is refused and -1 reported. Without a
        // value the keyword alone is entered.
        if (has_value_) {
            entered = -1;
            status = kValueRefused;
        } else if (tree_mode_) {
            made = InsertPath(t_->keyword, false);
        } else {
            AppendTag(k_, 0);
            entered = static_cast<std::int32_t>(k_);
        }
    } else {
        status = t_->bag_type > kBagNone ? TypedWithBag() : TypedWithoutBag();
    }
    if (t_ != e_ && (s_.options & (kOptionForeignFirst | kOptionAdoptTypesAlways)))
        s_.item = saved_item;
    return status;
}

// Makes the whole value one button directly below the choice parameter, or returns the child that
// already has its keyword form. Two values with the same keyword form therefore share one choice
// item.
std::uint32_t ValueReader::CreateSingleChoice() {
    char name[65] = {};
    CvMarkup_KeywordizeA(name, value_.c_str(), 64, 0, 0);
    if (const std::uint32_t found = LiveChildNamed(t_->keyword, name); found != 0)
        return found;
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "kwch"));
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name, CV_CREATE_PLAIN, t_->keyword, r, 0, 0, 0);
    if (k == 0 || g_kw.support[k]) {
        CvMarkupFree(r);
        return k;
    }
    g_kw.support[k] = r;
    CvDb_LinkWaitingSlots(k);
    r->keyword = k;
    r->root = t_->root;
    r->compartment = t_->compartment;
    r->node_flags = CV_NF_CHOICE_ITEM;
    r->node_type = r->initial_node_type = CV_NT_BUTTON;
    r->creation_time = s_.time ? s_.time : Now();
    // The node name keeps the value as written, while the friendly name gets the escaped form,
    // because friendly strings are stored as markup.
    r->node_name = TaggedText(value_, "kwch");
    const std::string escaped = EscapedText(value_.c_str());
    const char *language = s_.language_code[0] ? s_.language_code : "en";
    CvDb_ChangeFriendlyStringA(r, escaped.c_str(), language, 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    CvDb_ChangeHelpStringW(r, CvDb_GetCVAP(CV_MSG_HELP, kChoiceHelpKey), language, 0, 0);
    return k;
}

// Turns the value into a choice keyword in up to three steps: look it up, create its path of
// levels, create a single item. The result then goes into the tag list or the tree. Later steps
// run only when the earlier ones gave 0 and the options allow them.
std::int32_t ValueReader::Choice() {
    const bool delimited = (t_->node_flags2 & CV_NF2_PROCESS_DOTS) != 0;
    if (delimited && has_value_) {
        // From here on a delimited value is used in its canonical form, so lookup and creation see
        // the same text.
        if (!canonical_.empty())
            value_ = cvplat::Utf16ToUtf8(canonical_);
        if (s_.options & kOptionSkipDelimitedChoices)
            return kValueSkipped;
    }
    std::uint32_t choice = 0;
    if (has_value_) {
        CV_KWLIST_STRUCT_T components = {};
        // The lookup gets a writable copy beside the untouched value, with 66 zero bytes of room
        // behind it.
        std::string buffer(value_.size() + 66, '\0');
        std::memcpy(buffer.data(), value_.data(), value_.size());
        std::int32_t catch_all = 0;
        choice =
            CvDb_ImportIptcKeyword(t_, value_.c_str(), buffer.data(), &catch_all, &components, delimited ? 1 : 0, &s_);
        // A value that was not split into components is created as one level holding the whole
        // text.
        if (choice == 0 && delimited && (s_.options2 & (kOptions2CreateDelimited | kOptions2CreateDelimitedToo))) {
            if (components.count == 0)
                CvMarkup_AddString(&components, value_.c_str());
            perTreenode *start = CvDbE_GetEffectiveParentTS(t_->keyword, nullptr, nullptr);
            if (start && !IsTaggedRecord(start))
                choice = CvDb_CreateChoicePath(&components, t_, start, s_.time, s_.language_code);
        }
        // Freed only now, because CvDb_CreateChoicePath still reads the level texts.
        CvMarkup_FreeKwAllocList(&components);
        // An undelimited value always gets an item of its own if none was found; a delimited one
        // only with the option bit.
        if (choice == 0 && (!delimited || (s_.options2 & kOptions2CreateSingle)))
            choice = CreateSingleChoice();
    }
    perTreenode *v = choice ? Record(CvDbu_FindVisibleEquivalent(choice)) : nullptr;
    // Without a keyword to show, the tree gets the value as text through TypedWithBag, which also
    // covers a choice parameter without a value.
    if (!v && tree_mode_)
        return TypedWithBag();
    if (!tree_mode_) {
        if (!v && has_value_) {
            std::int32_t position = 0;
            std::uint32_t flags = 0;
            CvDb_AddParamValueToTags(0, nullptr, 0, s_.tag_index, 0, s_.tags, t_->keyword, k_, &position,
                                     &s_.list_counter, &flags, &s_);
        }
        // The chosen keyword goes beside its parameter; a stand-in of another ring member is its own tag.
        const bool beside = !v || v->keyword == choice;
        const std::uint32_t tag = beside ? t_->keyword : v->keyword;
        std::int32_t position = 0;
        std::uint32_t flags = 0;
        CvDb_AddParamValueToTags(0, nullptr, beside ? choice : 0, s_.tag_index, 0, s_.tags, tag, tag, &position,
                                 &s_.list_counter, &flags, &s_);
        // Moves the index to the entry just written, so that the next value of the same list is
        // added relative to it.
        if (beside && position >= 0 && (list_item_ || t_->bag_type > kBagNone))
            s_.tag_index = position;
        entered = static_cast<std::int32_t>(tag);
        return kValueDone;
    }
    // A hidden ring member is not shown, and the value still counts as done.
    if (v->equivalence_link != 0 && (v->display_flags & CV_DF_HIDDEN))
        return kValueDone;
    // InsertPath takes its place from the state, so the enclosing item is exchanged for the call
    // and restored right after it. A delimited value shown by another keyword goes below the
    // tree's root, a list value into a list item, and a single value below its parameter's path.
    const HTREEITEM enclosing = s_.enclosing_item;
    if (delimited && v->keyword != choice) {
        s_.enclosing_item = s_.tree->GetRootItem();
    } else if (t_->bag_type > kBagNone) {
        s_.enclosing_item = IsListItem(enclosing) ? enclosing : NewListItem(s_.item);
    } else {
        s_.enclosing_item = InsertPath(t_->keyword, PathFlag());
    }
    made = InsertPath(v->keyword, false);
    s_.enclosing_item = enclosing;
    if (made && s_.metadata_state != 0 && s_.tree_kind != 0)
        CvDb_SetItemStateUpwards(s_.tree, made, s_.metadata_state);
    return kValueDone;
}

std::int32_t ValueReader::TypedWithBag() {
    // True when the value must be placed even though the current item shows a different keyword.
    // It needs a value and a compartment other than 0, and then either the compartment option
    // without the list option, or the option to adopt types always.
    const bool x = has_value_ && s_.compartment != 0 &&
                   (((s_.options & kOptionCompartmentValues) && !(s_.options & kOptionListValue)) ||
                    (s_.options & kOptionAdoptTypesAlways));
    bool inserted = false;
    // Under these options the parameter itself has not been entered yet, so its item or tag is
    // made first and becomes the place for the value.
    if (s_.options & (kOptionForeignFirst | kOptionAdoptTypesAlways)) {
        if (tree_mode_) {
            s_.item = InsertPath(t_->keyword, PathFlag());
            inserted = true;
        } else {
            s_.tag_index = AppendTag(t_->keyword, 0);
            entered = static_cast<std::int32_t>(t_->keyword);
        }
    }
    if (tree_mode_) {
        if (!has_value_) {
            made = InsertPath(t_->keyword, PathFlag());
            return kValueDone;
        }
        const std::uint32_t shown = KeywordShownBy(s_.item);
        // The current item belongs to another keyword, so the value is not placed there; the
        // status is done with no item made.
        if (!x && shown != 0 && shown != t_->keyword)
            return kValueDone;
        HTREEITEM parent = s_.enclosing_item;
        if (t_->bag_type == kBagAlt) {
            if (x && !(s_.param_record == e_ && KeywordShownBy(s_.enclosing_item) != 0)) {
                s_.item = InsertPath(t_->keyword, PathFlag());
                inserted = true;
            }
            // A value without a language goes into the "x-default" item, which is the default
            // entry of a language alternative in XMP.
            if (x && (inserted || KeywordShownBy(s_.enclosing_item) == t_->keyword)) {
                s_.enclosing_item = CvDb_PutInLi(&s_, "x-default", s_.tree, 0);
                parent = s_.enclosing_item;
            }
        } else if (t_->bag_type == kBagSeq) {
            if (!IsListItem(parent)) {
                // Finds the list item with the zero-based number list_counter. With a counter of 2
                // and children A, B, C the walk ends on C, which takes the value. With only A and
                // B it runs out on the last step, and a new item is appended.
                const HTREEITEM base = KeywordShownBy(s_.enclosing_item) == t_->keyword ? s_.enclosing_item : s_.item;
                HTREEITEM child = base ? s_.tree->GetChildItem(base) : nullptr;
                bool ran_out = child == nullptr;
                for (std::int32_t i = 0; child && i < s_.list_counter; ++i) {
                    const HTREEITEM next = s_.tree->GetNextSiblingItem(child);
                    if (!next) {
                        ran_out = i == s_.list_counter - 1;
                        break;
                    }
                    child = next;
                }
                parent = ran_out ? NewListItem(base) : child;
            }
        } else if (!IsListItem(parent)) {
            parent = NewListItem(s_.item);
        }
        made = InsertValue(parent);
        return kValueDone;
    }
    if (list_item_) {
        // Reads the entry at the current index and the entry it hangs on. A list marker that hangs
        // on this parameter means the list item is already open and nothing needs to be added.
        const auto a = static_cast<std::int32_t>(TagNode(s_.tag_index));
        const std::uint32_t b = s_.tag_index >= 0 && static_cast<std::uint32_t>(s_.tag_index) < s_.tags->count
                                    ? TagNode(s_.tags->index[s_.tag_index])
                                    : 0;
        if (b != t_->keyword || a != CV_LIST_ITEM_MARKER) {
            // Read it by kind: a bag parameter is entered unless the current entry already hangs
            // on it, and a single-valued one unless the current entry is the parameter itself.
            // This keeps later items of one list from repeating the parameter.
            if ((t_->bag_type > kBagNone || a != static_cast<std::int32_t>(t_->keyword)) &&
                (t_->bag_type <= kBagNone || b != t_->keyword)) {
                AppendTag(k_, 0);
                s_.tag_index = static_cast<std::int32_t>(s_.tags->count) - 1;
                entered = static_cast<std::int32_t>(k_);
            }
            if (has_value_)
                entered = CvDb_PutInLiToDb(&s_, 0);
        }
    }
    return AddValueToTags();
}

std::int32_t ValueReader::TypedWithoutBag() {
    if (tree_mode_) {
        // The current item moves to the parameter, so the value is inserted below it. Without a
        // value, the parameter's own item is reported as the one made.
        s_.item = InsertPath(t_->keyword, PathFlag());
        made = s_.item;
        if (has_value_ && s_.item)
            made = InsertValue(s_.item);
        return kValueDone;
    }
    return AddValueToTags();
}

std::int32_t ValueReader::AddValueToTags() {
    if (tree_mode_ || !has_value_)
        return kValueDone;
    std::int32_t position = 0;
    std::uint32_t flags = 0;
    CvDb_AddParamValueToTags(0, value_.c_str(), 0, s_.tag_index, 0, s_.tags, t_->keyword, k_, &position,
                             &s_.list_counter, &flags, &s_);
    // A position of -1 is the refusal of the value; it is passed on as both the status and the
    // entered keyword.
    if (position == -1) {
        entered = -1;
        return kValueRefused;
    }
    entered = static_cast<std::int32_t>(k_);
    return kValueDone;
}

} // namespace

std::int32_t CvDb_ReadKeywordValue(CV_PARSESTATE_T &state, std::uint32_t k, const char *value, perTreenode *element,
                                   bool list_item, std::int32_t *entered, HTREEITEM *item_out, std::uintptr_t key) {
    // The outputs are cleared before the arguments are tested, so a failing call also leaves them
    // defined.
    if (entered)
        *entered = 0;
    if (item_out)
        *item_out = nullptr;
    // The keyword must lie within the table, and there must be a tag list or a tree to write to;
    // otherwise nothing is touched.
    if (!element || IsTaggedRecord(element) || k == 0 || k >= g_kw.count || (!state.tags && !state.tree))
        return kValueFailed;
    ValueReader reader(state, k, value, element, list_item);
    const std::int32_t status = reader.Run(key);
    // Only tree changes are counted; entries in the tag list leave the counter alone.
    if (reader.made && !state.tags && state.change_counter)
        ++*state.change_counter;
    if (entered)
        *entered = reader.entered;
    if (item_out)
        *item_out = reader.made;
    return status;
}

} // namespace cvstore

namespace cvstore {

namespace {

// A button that gets a child becomes a buttontab, bypassed or not.
void OpenUpButton(perTreenode *r) {
    if (!r)
        return;
    if (r->node_type == CV_NT_BUTTON)
        r->node_type = r->initial_node_type = CV_NT_BUTTONTAB;
    else if (r->node_type == CV_NT_BYPASSED_BUTTON)
        r->node_type = r->initial_node_type = CV_NT_BYPASSED_BUTTONTAB;
}

} // namespace

std::uint32_t CvDb_CreateChoicePath(const CV_KWLIST_STRUCT_T *components, perTreenode *choice, perTreenode *start,
                                    std::uint64_t time, const char *language) {
    if (!components || components->count <= 0 || !components->keys || !start || IsTaggedRecord(start) ||
        start->keyword == 0 || start->keyword >= g_kw.count)
        return 0;
    std::uint32_t parent = start->keyword;
    // Follows the level above the one being handled. It begins with the choice parameter, which
    // matters when the leaf is made directly below the start node.
    perTreenode *above = choice && !IsTaggedRecord(choice) ? choice : nullptr;
    std::uint32_t result = 0;
    // The list is leaf first, so it is walked backwards: for "Oak", "Trees", "Nature" the level
    // "Nature" is handled first below start, then "Trees" below it, and "Oak" at index 0 is the
    // leaf.
    for (std::int32_t i = components->count - 1; i >= 0; --i) {
        const char *text = reinterpret_cast<const char *>(components->keys[i]);
        if (!text)
            return 0;
        const bool leaf = i == 0;
        char name[65] = {};
        CvMarkup_KeywordizeA(name, text, 64, 0, 0);
        if (const std::uint32_t found = LiveChildNamed(parent, name); found != 0) {
            // The descent goes on below the keyword found, but the result is its visible
            // equivalent. The two differ only when another ring member is shown.
            perTreenode *visible = VisibleEquivalentOf(Record(found));
            result = visible ? visible->keyword : found;
            above = Record(found);
            parent = found;
            continue;
        }
        auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "kwch"));
        r->root = start->root;
        r->compartment = start->compartment;
        r->node_flags = CV_NF_CHOICE_ITEM | CV_NF_DISCOVERED;
        r->namespace_word = -3;
        r->keyword_kind = 0;
        r->node_type = r->initial_node_type = leaf ? CV_NT_BUTTON : CV_NT_BUTTONTAB;
        r->creation_time = time ? time : Now();
        r->bag_type = 1;
        const std::uint32_t k = CvDb_FindOrCreateKeyword(name, CV_CREATE_PLAIN, parent, r, 0, 0, 0);
        // Returns 0 at the first level that cannot be made; levels made before it stay in place
        // and are found again by a later call.
        if (k == 0 || g_kw.support[k]) {
            CvMarkupFree(r);
            return 0;
        }
        g_kw.support[k] = r;
        CvDb_LinkWaitingSlots(k);
        r->keyword = k;
        r->node_name = TaggedText(text, "kwch");
        const std::string escaped = EscapedText(text);
        CvDb_ChangeFriendlyStringA(r, escaped.c_str(), language && *language ? language : "en", 0, 0, "friendly_name",
                                   0, nullptr, nullptr, nullptr);
        // A leaf placed below a button turns that button into a buttontab, since a button has no
        // children.
        if (leaf)
            OpenUpButton(above);
        above = r;
        parent = k;
        result = k;
    }
    return result;
}

} // namespace cvstore

namespace cvstore {

std::int32_t ReadContentValue(CV_PARSESTATE_T &state, std::string_view value, std::int32_t position) {
    // The view need not be terminated, but the value reader takes a C string.
    const std::string text(value);
    std::int32_t entered = 0;
    const bool list_item = (state.options & 0x10000) != 0;
    const std::int32_t status =
        CvDb_ReadKeywordValue(state, state.keyword, text.c_str(), state.record, list_item, &entered);
    // A skipped value counts as success, so a delimited choice left out by option does not stop
    // the document.
    return status == kValueFailed || status == kValueRefused ? -position : position;
}

void RegisterKeywordReaders() {
    SetKeywordValueReader(ReadContentValue);
    RegisterForeignAttributeReader();
}

} // namespace cvstore
