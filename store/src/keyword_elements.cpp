// Elements that name keywords: the keyword is found under the right parent of its namespace or, in the
// load pass, created there with its node record; a value it carries goes into the image's tag list; the
// levels of a choice value are made as buttontabs down to a button.
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_properties.h"
#include "element_handlers.h"
#include "graph_internal.h"
#include "message_internal.h"

#include <cstring>
#include <string>

using namespace cvstore;

namespace {

constexpr std::string_view kInvalidName = "Invalid_Name_";

// The sign of the result carries the outcome, so position must be above zero for a refusal to
// differ from success; the detail text is stored for the caller's error report.
std::int32_t Refuse(std::int32_t position, std::u16string_view detail) {
    SetXmlParseDetail(detail);
    return -position;
}

char *TaggedText(std::string_view text, const char *tag) {
    // The extra zeroed byte ends the text, since a string_view need not be terminated. A failed
    // allocation is returned as null.
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, tag));
    if (copy)
        std::memcpy(copy, text.data(), text.size());
    return copy;
}

bool IsDocumentOfVocabularies(std::uint32_t kind) {
    return kind == CV_DOC_VOCABULARY || kind == CV_DOC_LANGUAGE_PACK || kind == CV_DOC_IN_NAMESPACE ||
           kind == CV_DOC_LISTING;
}

const CV_NAMESPACE_RECORD *NamespaceOf(const perTreenode *root) {
    return root ? static_cast<const CV_NAMESPACE_RECORD *>(root->namespace_record) : nullptr;
}

// The first keyword of tab or button kind at or above k.
std::uint32_t TabOrButtonAtOrAbove(std::uint32_t k) {
    // The step count bounds the climb by the table size, so a loop among the parents ends with 0
    // instead of running on. A keyword that is its own parent also ends it.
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
    if (root->node_flags2 & CV_NF2_IS_QUALIFIER)
        return true;
    if (root->node_flags2 & CV_NF2_IS_MODULE) {
        const CV_NAMESPACE_RECORD *ns = NamespaceOf(root);
        const std::int32_t owner = ns ? ns->owning_module : -1;
        // A module without a namespace record or a positive owner cannot be matched to a place, so
        // it passes on a checking pass and is refused on a loading one.
        if (owner <= 0)
            return (state.kind & CV_KIND_CHECKING) != 0;
        const auto o = static_cast<std::uint32_t>(owner);
        // The owner itself or its nearest tab or button may enclose the module. If owner 12 is
        // neither kind and its parent 5 is a tab, both 12 and 5 are accepted.
        if (o == enclosing || TabOrButtonAtOrAbove(o) == enclosing)
            return true;
    }
    // Once a checking pass has met an unknown element, the enclosing keyword may not reflect the
    // real nesting, so nesting is no longer held against the document.
    return (state.compartment & 0xF) == 3 || (state.options & kOptionUnknownElementMet) != 0;
}

// The same word is tested twice, first by its low four bits and then by its masked kind. Kind 48
// passes the first test with 0 there, while 50 has 2 and needs the second list.
bool CompartmentIsReadable(std::uint32_t kind_word) {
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
    // Null means that no template applies, which is how the creating code chooses between copying
    // a template and working out the types itself.
    const perTreenode *record = nullptr;
    std::string friendly_name;
};

std::int32_t FindTemplate(const ElementKeywordArgs &args, std::string_view name, std::uint32_t parent,
                          TemplateUse *use) {
    // The cut is at the first underscore, so Size_Large_Red looks for a live child named Size.
    // Names with a leading underscore, and attributes, have no template.
    const std::size_t underscore = name.find('_');
    if (args.attribute_form || underscore == std::string_view::npos || underscore == 0)
        return 0;
    const std::uint32_t t = LiveChildNamed(parent, name.substr(0, underscore));
    const perTreenode *tr = t ? Record(t) : nullptr;
    // An ordinary sibling that merely shares the prefix is no template; one of the three copy
    // flags is needed.
    if (!tr || !(tr->node_flags & (CV_NF_COPY_FROM_OWNER | CV_NF_COPY_FROM_DESCRIPTION | CV_NF_COPY_TYPE)))
        return 0;
    // The flags are tried in a fixed order: owner wins over description, and TYPE is left for a
    // template with neither of those flags.
    std::string_view attribute = "TYPE";
    std::u16string_view missing = u"attribute 'TYPE' is required";
    if (tr->node_flags & CV_NF_COPY_FROM_OWNER) {
        attribute = "owner";
        missing = u"attribute 'owner' is required";
    } else if (tr->node_flags & CV_NF_COPY_FROM_DESCRIPTION) {
        attribute = "description";
        missing = u"attribute 'description' is required";
    }
    if (!args.text || !args.attributes)
        return Refuse(args.position, u"attribute syntax error");
    // An attribute with an empty value is passed over, so it ends in the same refusal as a missing
    // one.
    for (const XmlAttribute &a : *args.attributes)
        if (a.local(*args.text) == attribute && !a.raw_value(*args.text).empty()) {
            use->record = tr;
            use->friendly_name = a.raw_value(*args.text);
            return 0;
        }
    return Refuse(args.position, missing);
}

// Types, code, flags and kinds are taken over, but the keyword number, root, names and creation
// time stay the new record's own. Each initial value is copied from its own counterpart, as a
// template's current value may have moved away from it.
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

} // namespace

namespace cvstore {

perTreenode *VisibleEquivalentOf(perTreenode *record) {
    if (!record || IsTaggedRecord(record) || !(record->display_flags & CV_DF_HIDDEN) || record->equivalence_link == 0)
        return record;
    std::uint32_t x = record->equivalence_link;
    // The links are followed until a visible record turns up. The walk also ends at a zero link, a
    // missing record or a return to the start, and the step count stops a ring that does not
    // contain the start.
    for (std::uint32_t steps = 0; x != 0 && x < g_kw.count && x != record->keyword && steps < g_kw.count; ++steps) {
        perTreenode *r = Record(x);
        if (!r)
            break;
        if (!(r->display_flags & CV_DF_HIDDEN))
            return r;
        x = r->equivalence_link;
    }
    // When no linked record is visible, the hidden one is handed back, so a non-null argument
    // never gives null.
    return record;
}

std::string KeptElementName(std::string_view local_name, std::uint32_t parent, std::uint32_t compartment, bool *changed,
                            std::uint32_t *found) {
    *found = 0;
    const std::string original(local_name);
    char keyword[65] = {};
    // A name that comes through the conversion unchanged is used as it is. In that case found
    // stays 0 and the caller must do the lookup itself.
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
        // With Invalid_Name_ already held for another original name, the search goes on to
        // Invalid_Name_2. A free candidate ends it with found at 0, which tells the caller to
        // create the keyword.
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

// Returns position on success and its negative on refusal. Success alone does not mean a keyword:
// a checking pass that meets an unknown name returns position with both outputs still null and 0.
std::int32_t CvDb_ReadElementKeyword(CV_PARSESTATE_T &state, const ElementKeywordArgs &args, perTreenode **record_out,
                                     std::uint32_t *keyword_out) {
    *record_out = nullptr;
    *keyword_out = 0;
    const std::uint32_t kind = state.kind & CV_KIND_MASK;
    const bool checking = (state.kind & CV_KIND_CHECKING) != 0;
    if (IsDocumentOfVocabularies(kind))
        return Refuse(args.position, u"Unrecognized element name in vocabulary file.");
    if (args.local_name.empty() || (args.local_name.front() >= '0' && args.local_name.front() <= '9'))
        return Refuse(args.position, u"Invalid element name in xml.");
    perTreenode *root = args.root != 0 && args.root < g_kw.count ? Record(args.root) : nullptr;
    if (!root || IsTaggedRecord(root))
        return Refuse(args.position, u"Previously unknown namespace prefix.");

    // The namespace root is the default parent. It is replaced by the enclosing keyword, or by the
    // state's current record when nothing encloses, provided that one belongs to the same
    // namespace. A permitted foreign enclosure leaves the root in place.
    std::uint32_t parent = args.root;
    if (!args.attribute_form) {
        if (args.enclosing == 0) {
            const perTreenode *current = state.record;
            if (current && !IsTaggedRecord(current) && current->root == args.root && current->keyword != 0 &&
                current->keyword < g_kw.count)
                parent = current->keyword;
        } else {
            const perTreenode *e = args.enclosing < g_kw.count ? Record(args.enclosing) : nullptr;
            if (e && e->root == args.root)
                parent = args.enclosing;
            else if (!MayNestUnderForeignKeyword(state, root, args.enclosing))
                return Refuse(args.position, u"Incorrectly nested vocabularies");
        }
        // Zero marks the slot as unset, so the first element fills it and later ones leave it
        // alone.
        if (args.first_parent && *args.first_parent == 0)
            *args.first_parent = parent;
    }

    const perTreenode *parent_record = Record(parent);
    const std::uint32_t compartment = static_cast<std::uint32_t>(state.compartment);
    bool changed = false;
    std::uint32_t found = 0;
    const std::string name = KeptElementName(args.local_name, parent, compartment, &changed, &found);
    // A changed name was already searched for by its original text, so only an unchanged one is
    // looked up here.
    if (!changed && (parent == args.root || (parent_record && parent_record->root == args.root))) {
        found = CvDb_LookUpKeywordUnlocked(name.c_str(), parent, CV_LOOKUP_UNDER, compartment, 1);
        // Directly below the root, a name missing from the document's own compartment may still be
        // known in compartment 0. Deeper levels have no such fallback.
        if (found == 0 && parent == args.root && compartment != 0)
            found = CvDb_LookUpKeywordUnlocked(name.c_str(), parent, CV_LOOKUP_UNDER, 0, 1);
    }
    // The name is not directly below the root but exists elsewhere in the namespace. Without this
    // refusal, the code below would make a second keyword of that name at the root.
    if (found == 0 && args.attribute_form &&
        CvDb_LookUpKeywordUnlocked(name.c_str(), args.root, CV_LOOKUP_SAME_NAMESPACE, 0, 1) != 0)
        return Refuse(args.position, u"Incorrect usage as attribute for non-root name of namespace.");

    if (found != 0) {
        // The record the name really led to is kept for parameters, while the outputs get its
        // visible equivalent. The two differ when the named keyword is hidden.
        state.param_record = Record(found);
        *record_out = VisibleEquivalentOf(Record(found));
        *keyword_out = *record_out ? (*record_out)->keyword : found;
        return args.position;
    }

    // This comes before the checking test, so a checking pass reports an unknown name in a
    // readonly vocabulary instead of letting it through.
    if (parent_record && (parent_record->node_flags & CV_NF_READONLY))
        return Refuse(args.position, u"Invalid element name in readonly vocabulary");
    if (checking) {
        // Nothing is created on a checking pass. The option is remembered in the state and loosens
        // the nesting test for the elements that follow.
        state.options |= kOptionUnknownElementMet;
        return args.position;
    }

    // The template is checked before anything is made, so that a refused element leaves no keyword.
    TemplateUse use;
    if (const std::int32_t refused = FindTemplate(args, name, parent, &use); refused < 0)
        return refused;

    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "kwel"));
    r->compartment = static_cast<std::uint8_t>(state.compartment);
    if (args.attribute_form) {
        // These are starting types for an attribute; nonzero packed_types replace them further
        // down.
        r->param_type = r->initial_param_type = 4;
        r->data_type = r->initial_data_type = 2;
    }
    const std::uint32_t k = CvDb_FindOrCreateKeyword(
        name.c_str(), args.attribute_form ? CV_CREATE_ENABLED : CV_CREATE_PLAIN, parent, r, compartment, 0, 0);
    // A keyword that already has a record must keep it, so the new one is freed both when creation
    // fails and when the slot is taken.
    if (k == 0 || g_kw.support[k]) {
        CvMarkupFree(r);
        return Refuse(args.position, u"Invalid element name in xml.");
    }
    g_kw.support[k] = r;
    r->keyword = k;
    // Lets CvDb_ReadKeywordValue give a still untyped parameter its types when the first value
    // arrives.
    state.options |= kOptionAdoptTypes;

    r->namespace_word = args.namespace_word;
    r->creation_time = state.time ? state.time : Now();
    if (changed)
        r->node_name = TaggedText(args.local_name, "kwen");
    if (use.record) {
        CopyTemplate(r, use.record);
        CvDb_ChangeFriendlyStringA(r, use.friendly_name.c_str(), "en", 0, 0, "friendly_name", 0, nullptr, nullptr,
                                   nullptr);
    } else {
        r->node_flags |= CV_NF_DISCOVERED;
        r->bag_type = 0;
        // The parameter type sits in the second byte and the data type in the lowest: 0x0402 gives
        // 4 and 2. Zero means that no types were passed.
        if (args.packed_types != 0) {
            r->param_type = r->initial_param_type = static_cast<std::uint8_t>(args.packed_types >> 8);
            r->data_type = r->initial_data_type = static_cast<std::uint8_t>(args.packed_types);
            // The enabled state is held both in the status table and in the record, so the two are
            // set together.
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
            // At the top level, a keyword that carries a value or belongs to a module becomes a
            // buttontab, and a plain one a tab.
            r->node_type = r->initial_node_type = r->param_type != 0 || module ? CV_NT_BUTTONTAB : CV_NT_TAB;
        } else {
            r->node_type = CV_NT_BUTTON;
            // The parent has just gained a child, which a plain button cannot have, so its kind is
            // raised along with it.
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
    return args.position;
}

} // namespace cvstore

namespace cvstore {

namespace {

// A typed parameter takes its parameter type from its data type when a document first gives it a value.
void AdoptParameterType(perTreenode *t) {
    // Data type 8, for example, gives parameter type 2 and stays 8. Data type 0 is itself
    // replaced, by 17, and types not listed are kept under parameter type 4.
    switch (t->data_type) {
    case 1:
    case 3:
    case 4:
        t->param_type = 3;
        break;
    case 6:
    case 8:
    case 9:
        t->param_type = 2;
        break;
    case 0:
        t->param_type = 4;
        t->data_type = 17;
        break;
    default:
        t->param_type = 4;
        break;
    }
    // The adopted types also become the initial ones, so the record reads as if it had been made
    // with them.
    t->initial_param_type = t->param_type;
    t->initial_data_type = t->data_type;
}

// The new entry is linked to the current one through tag_index, and its own index is returned so
// that the caller can make it the current entry.
std::int32_t AppendTag(CV_PARSESTATE_T &state, std::uint32_t node, std::uint64_t value) {
    CvMarkup_AugmentTags(state.tags, node, static_cast<std::uint32_t>(state.tag_index), value, 0);
    return static_cast<std::int32_t>(state.tags->count) - 1;
}

} // namespace

std::int32_t CvDb_ReadKeywordValue(CV_PARSESTATE_T &state, std::uint32_t k, const char *value, perTreenode *element,
                                   bool list_item, std::int32_t *entered) {
    // Reports what was entered: 0 for nothing, -1 for a value refused on an untyped keyword,
    // otherwise the keyword whose tag was added.
    if (entered)
        *entered = 0;
    if (!element || IsTaggedRecord(element) || !state.tags || k == 0 || k >= g_kw.count)
        return kValueFailed;
    perTreenode *t = VisibleEquivalentOf(element);
    const bool has_value = value && *value;
    // The types are written into the visible equivalent's record, so they hold for later values
    // too, not just this one.
    if (has_value && t->param_type == 0 && (state.options & kOptionAdoptTypes))
        AdoptParameterType(t);
    // Choice values and typed values need the value conversion of the metadata model; until that is in
    // the store they are refused rather than dropped.
    if (t->param_type == 12)
        return kValueFailed;
    // An untyped keyword stands for mere presence: an empty element adds a tag with value 0, while
    // text has nowhere to go and is refused.
    if (t->param_type == 0) {
        if (has_value) {
            if (entered)
                *entered = -1;
            return kValueRefused;
        }
        AppendTag(state, k, 0);
        if (entered)
            *entered = static_cast<std::int32_t>(k);
        return kValueDone;
    }
    if (t->bag_type > 1 && list_item) {
        const CV_TAGS_T *tags = state.tags;
        // Indexes outside the list read as 0, so a position with no entry above it counts as
        // belonging to no parameter.
        const auto at = [&](std::int64_t i) -> std::uint32_t { return i >= 0 && i < tags->count ? tags->node[i] : 0; };
        // The entry is already open when the current entry belongs to this parameter.
        const std::uint32_t b = state.tag_index >= 0 && static_cast<std::uint32_t>(state.tag_index) < tags->count
                                    ? at(tags->index[state.tag_index])
                                    : 0;
        if (b != t->keyword) {
            // AppendTag reads the old tag_index before it is overwritten, so the new entry hangs
            // below the former current entry and then becomes current itself.
            state.tag_index = AppendTag(state, k, 0);
            if (entered)
                *entered = static_cast<std::int32_t>(k);
        }
    }
    return has_value ? kValueFailed : kValueDone;
}

} // namespace cvstore

namespace cvstore {

namespace {

// The text must not be null, as its length is measured. The escaped buffer belongs to this
// function and is freed once copied; no output gives an empty string.
std::string EscapedText(const char *text) {
    char *out = nullptr;
    CvMarkup_EscapeXMLStringA(&out, text, 0, static_cast<std::uint32_t>(std::strlen(text)), "kwch");
    std::string escaped(out ? out : "");
    if (out)
        CvMarkupFree(out);
    return escaped;
}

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

// The components run from leaf to top, so keys[0] is the leaf and the loop counts down. Keys {Red,
// Colours} lead to Colours below start and Red below that, and the result is the keyword for Red.
std::uint32_t CvDb_CreateChoicePath(const CV_KWLIST_STRUCT_T *components, perTreenode *choice, perTreenode *start,
                                    std::uint64_t time, const char *language) {
    if (!components || components->count <= 0 || !components->keys || !start || IsTaggedRecord(start) ||
        start->keyword == 0 || start->keyword >= g_kw.count)
        return 0;
    std::uint32_t parent = start->keyword;
    // The first new level goes below start, but the record to be opened up begins as choice, which
    // may be a different one. A path of a single new component therefore opens up choice.
    perTreenode *above = choice && !IsTaggedRecord(choice) ? choice : nullptr;
    std::uint32_t result = 0;
    for (std::int32_t i = components->count - 1; i >= 0; --i) {
        const char *text = reinterpret_cast<const char *>(components->keys[i]);
        if (!text)
            return 0;
        const bool leaf = i == 0;
        char name[65] = {};
        CvMarkup_KeywordizeA(name, text, 64, 0, 0);
        // An existing level is reused, so repeating a path makes nothing new. The result names the
        // visible equivalent, but the descent goes on below the keyword actually found, where its
        // children are.
        if (const std::uint32_t found = LiveChildNamed(parent, name); found != 0) {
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
        // Upper levels start as buttontabs because a child is about to follow; the leaf has none
        // and is a button.
        r->node_type = r->initial_node_type = leaf ? CV_NT_BUTTON : CV_NT_BUTTONTAB;
        r->creation_time = time ? time : Now();
        r->bag_type = 1;
        const std::uint32_t k = CvDb_FindOrCreateKeyword(name, CV_CREATE_PLAIN, parent, r, 0, 0, 0);
        // As with elements, a slot that already has a record is left to it and the new record is
        // freed, since the table would otherwise lose track of the old one.
        if (k == 0 || g_kw.support[k]) {
            CvMarkupFree(r);
            return 0;
        }
        g_kw.support[k] = r;
        r->keyword = k;
        // The record keeps the text as given, while the friendly name is stored in escaped form,
        // so the two can differ for a text such as A&B.
        r->node_name = TaggedText(text, "kwch");
        const std::string escaped = EscapedText(text);
        CvDb_ChangeFriendlyStringA(r, escaped.c_str(), language && *language ? language : "en", 0, 0, "friendly_name",
                                   0, nullptr, nullptr, nullptr);
        // Here above is still the level over the leaf. This must run before above moves on to the
        // new record, or the leaf itself would be turned into a buttontab.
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
    // The copy adds the terminating zero that the view may lack. An empty value arrives as an
    // empty text, never as null.
    const std::string text(value);
    std::int32_t entered = 0;
    const bool list_item = (state.options & 0x10000) != 0;
    const std::int32_t status =
        CvDb_ReadKeywordValue(state, state.keyword, text.c_str(), state.record, list_item, &entered);
    // Both the failed and the refused status become a negative position, the same convention by
    // which Refuse reports an error.
    return status == kValueFailed || status == kValueRefused ? -position : position;
}

void RegisterKeywordReaders() {
    // Content values reach the keywords here through this hook, so it has to be set before a
    // document with values is read.
    SetKeywordValueReader(ReadContentValue);
}

} // namespace cvstore
