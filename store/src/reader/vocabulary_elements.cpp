// The elements of vocabulary documents and language packs: the namespace that opens a vocabulary, the
// keywords it defines with their pointer relations and string properties, and a language pack's
// namespace, the nodes it adds and the nodes it moves.
#include "reader/vocabulary_elements.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/authenticity.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_moves.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "graph/graph_internal.h"
#include "graph/undo_internal.h"
#include "reader/attribute_reading.h"
#include "reader/xml_reader_state.h"
#include "tables/node_helpers.h"
#include "tables/store_state.h"
#include "vocab/namespace_internal.h"
#include "vocab/namespace_reading.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace cvstore {

namespace {

// Handler codes of the element table records of vocabularies and language packs.
enum : std::int32_t {
    // RegisterVocabularyElements ties each code to its handler. kHandlerElement and
    // kHandlerPointer lead to the same function, so a change to KeywordElement affects both kinds
    // of element.
    kHandlerStringProperty = 6,
    kHandlerStringText = 7,
    kHandlerNamespace = 8,
    kHandlerElement = 9,
    kHandlerPointerRelation = 10,
    kHandlerLangElement = 22,
    kHandlerLangNamespace = 23,
    kHandlerPointer = 26,
    kHandlerAdjustedNode = 35,
};

// Option bits of the parse state that these elements set or test.
constexpr std::uint32_t kOptionButtonType = 1u << 7;
// NoteButtonType clears these two whenever it sets the bit above, so the three never stand
// together after it has run on a tag with a button type.
constexpr std::uint32_t kOptionButtonTypeOthers = (1u << 8) | (1u << 9);
constexpr std::uint32_t kOptionWasDiscovered = 1u << 10;
constexpr std::uint32_t kOptionKeywordMade = 1u << 11;
constexpr std::uint32_t kOptionVocabularyContext = 1u << 18;
constexpr std::uint32_t kOptionDropPendingAlways = 1u << 19;
// PointerRelation sets this on the parent's visit and KeywordElement tests it there, which is how
// one child element learns about a sibling that came before it.
constexpr std::uint32_t kOptionGrabsaMet = 1u << 27;

// The kind of a subtree that is parsed but stores nothing.
constexpr std::uint32_t kKindSkipped = CV_KIND_CHECKING | static_cast<std::uint32_t>(CV_DOC_SKIPPED);

constexpr std::uint32_t kPointerGrabsa = 0x100;
constexpr std::uint32_t kChangeMoved = 0x40000000;
constexpr std::uint64_t kNodeFlags2Cleared = 0x8000;
// Five characters are enough for a code such as "en-US".
constexpr std::size_t kMaxLanguageCode = 5;

// The load pass stores; a skipped subtree never does.
bool Storing(const CV_PARSESTATE_T &s) {
    return !Checking(s) && DocKind(s) != CV_DOC_SKIPPED;
}
CV_CVCS_STRUCT_T *DigestOf(const CV_PARSESTATE_T &s) {
    return static_cast<CV_CVCS_STRUCT_T *>(s.digest);
}
void SetKind(CV_PARSESTATE_T &s, std::int32_t kind) {
    // Only the checking bit survives; every other bit of the old kind is replaced. Code that needs
    // one of those bits, such as the metadata bit in NamespaceElement, has to read it before this
    // call.
    s.kind = (s.kind & CV_KIND_CHECKING) | static_cast<std::uint32_t>(kind);
}

// The de-escaped value of the start tag's attribute of this local name; none when the tag lacks it.
std::optional<std::string> AttributeValue(const ElementVisit &v, std::string_view local) {
    for (const XmlAttribute &a : v.attributes) {
        // Attributes match by local name alone, whatever their prefix, except that a declaration
        // such as xmlns:uri is not taken for the attribute "uri".
        if (a.local(*v.text) != local || a.prefix(*v.text) == "xmlns")
            continue;
        const std::string raw(a.raw_value(*v.text));
        char *out = nullptr;
        CvMarkup_DeEscapeTextA(0, &out, raw.c_str(), 0, "vcel");
        std::string text(out ? out : raw.c_str());
        if (out)
            CvMarkupFree(out);
        return text;
    }
    return std::nullopt;
}

// Returns 0 or the negative result of Fail, which callers pass on. A missing prefix is accepted
// here, since a language pack may leave it out; NamespaceElement requires it before calling.
std::int32_t CheckOutsideValues(const ElementVisit &v, const std::string &uri,
                                const std::optional<std::string> &prefix) {
    if (!SafeOutsideValue(uri))
        return Fail(v.start, u"Attribute 'uri' holds a quote, '<', '&' or a control character.");
    if (prefix && !SafeOutsideValue(*prefix))
        return Fail(v.start, u"Attribute 'prefix' holds a quote, '<', '&' or a control character.");
    return 0;
}

// The compartment code of a compartment word (0 for a missing or unknown word) of value set 4 or 15.
std::int32_t CompartmentCode(const std::optional<std::string> &word, std::uint32_t set) {
    // A word that is missing and one that is not in the set give the same 0, so a misspelled
    // compartment is not reported. Namespaces and elements use set 4, pointer relations set 15.
    if (!word)
        return 0;
    const AttributeRecord *row = FindValueRow(set, *word);
    return row ? static_cast<std::int32_t>(row->value) : 0;
}

void NoteButtonType(const ElementVisit &v, CV_PARSESTATE_T &s) {
    // Only the presence of the attribute counts here; its value is not looked at.
    if (AttributeValue(v, "buttontype")) {
        s.options |= kOptionButtonType;
        s.options &= ~kOptionButtonTypeOthers;
    }
}

bool IsNamespaceRoot(std::uint32_t k) {
    const perTreenode *r = Record(k);
    // The parent table is asked as well because a keyword may have no record; a keyword that is
    // its own parent is a root.
    return (r && r->root == k) || g_kw.parents[k] == k;
}

// The nearest keyword at or above k whose node type is a tab or button kind, or that is a namespace
// root; k itself when there is none.
std::uint32_t StructuralAncestor(std::uint32_t k) {
    std::uint32_t at = k;
    // The step limit ends the walk even if the parent table held a loop. For a keyword in a plain
    // group inside a tab, the walk passes the group and returns the tab.
    for (std::uint32_t steps = 0; at != 0 && at < g_kw.count && steps < g_kw.count; ++steps) {
        const perTreenode *r = Record(at);
        if ((r && CvIsTabOrButtonKind(r->node_type)) || IsNamespaceRoot(at))
            return at;
        const std::uint32_t up = g_kw.parents[at];
        if (up == 0 || up == at)
            break;
        at = up;
    }
    return k;
}

// Moves k with its subtree to the end of parent's children under a name free there; a parent inside k's
// own subtree is refused.
void MoveUnder(std::uint32_t k, std::uint32_t parent) {
    // A keyword already in the right place is left alone, so its position among its siblings does
    // not change.
    if (g_kw.parents[k] == parent || parent == 0)
        return;
    CvDbE_MoveKeywordABit(k, parent);
}

// The keyword that a keyword path text names: /"<uri>":"/a/b" below a namespace root, where the path
// may leave out ancestors that are no tab or button (the keywords-only form); other paths as the store
// names them. 0 when nothing matches.
std::uint32_t ResolvePath(const std::string &path) {
    // For /"u":"/a/b" the quote is at position 1 and its partner at 3, so the uri is "u". The rest
    // loses its quotes and becomes /a/b; "a" is looked up under the root of "u", and "b" under the
    // result.
    if (path.size() < 4 || path[0] != '/' || (path[1] != '"' && path[1] != '\''))
        return 0;
    const char quote = path[1];
    const std::size_t close = path.find(quote, 2);
    // A quoted start without its partner or without a colon behind it is not the namespace form,
    // so the store's own resolver gets the whole path.
    if (close == std::string::npos || close + 1 >= path.size() || path[close + 1] != ':')
        return ResolveKeywordPath(path.c_str());
    const std::string uri = path.substr(2, close - 2);
    std::string_view rest = std::string_view(path).substr(close + 2);
    // The second part must be enclosed in the same kind of quote as the uri.
    if (rest.size() < 2 || rest.front() != quote || rest.back() != quote)
        return 0;
    rest = rest.substr(1, rest.size() - 2);
    std::uint32_t at = CvDbs_GetRoot(uri.c_str());
    // A name that is not found sets the keyword to 0 and ends the loop. Slashes are simply
    // consumed, so doubled ones do no harm, and an empty path gives the root itself.
    while (at != 0 && !rest.empty()) {
        if (rest.front() == '/') {
            rest.remove_prefix(1);
            continue;
        }
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string name(rest.substr(0, end));
        at = CvDb_LookUpKeywordUnlocked(name.c_str(), at, CV_LOOKUP_UNDER, 0, 1);
        rest.remove_prefix(end);
    }
    return at;
}

// A new last child of parent, for a name the caller knows parent lacks: the lookup that finding first
// would make walks a whole name-hash chain for nothing.
std::uint32_t NewChild(const char *name, std::uint32_t parent) {
    // The result has no node record; a caller that needs one adds it, as KeepOrMakeRecord does.
    // Since nothing here looks for an existing child of the same name, a caller that has not
    // looked first would make a duplicate.
    const std::uint32_t n = CvDb_AllocKeywordSlot(name);
    NoteNewKeyword(n, parent);
    g_kw.parents[n] = parent;
    CvDb_AppendChild(parent, n);
    // Status and first child are written explicitly so that nothing from an earlier use of the
    // slot can show through.
    g_kw.status[n] = 0;
    g_kw.childs[n] = 0;
    return n;
}

// Takes the keyword out of the name hash and frees its slot.
void Release(std::uint32_t k) {
    // The order matters: the keyword has to leave the hash while its slot is still valid.
    CvDb_UnhashKeyword(k);
    CvDbE_FreeKeywordSlot(k);
}

// `namespace` ---------------------------------------------------------------------------------------------

std::int32_t NamespaceElement(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    CV_CVCS_STRUCT_T *digest = DigestOf(s);
    // The active mark is set in the check pass further down and means that a namespace is open, so
    // a second one met inside it is refused.
    if (digest && digest->active)
        return Fail(v.start, u"namespace nesting is not allowed");
    const std::optional<std::string> uri = AttributeValue(v, "uri");
    if (!uri)
        return Fail(v.start, u"Attribute 'uri' is required.");
    const std::optional<std::string> prefix = AttributeValue(v, "prefix");
    if (!prefix)
        return Fail(v.start, u"Attribute 'prefix' is required.");
    if (const std::int32_t r = CheckOutsideValues(v, *uri, prefix); r < 0)
        return r;
    NoteButtonType(v, s);
    // A tag set document has its namespace checked for required and unfit attributes, but its
    // content is not read and no root is looked up.
    if (DocKind(s) == CV_DOC_TAG_SET)
        return kHandlerSkip;

    const std::optional<std::string> module_root = AttributeValue(v, "module_root");
    std::uint32_t owner = 0;
    // The vocabulary that a module belongs to has to be in the store already. An empty attribute
    // counts as absent, and the namespace is then treated as an ordinary vocabulary.
    if (module_root && !module_root->empty()) {
        if ((*module_root)[0] != '/')
            return Fail(v.start, u"module_root vocabulary needs to exist first.");
        // The keyword found here decides two things below: the kind under which the namespace is
        // looked up, and the owner written into the namespace record.
        owner = ResolvePath(*module_root);
        if (owner == 0)
            return Fail(v.start, u"module_root vocabulary needs to exist first.");
    }

    if (digest) {
        if (Checking(s)) {
            // The counters are reset before any text is fed, so the digest covers this namespace
            // alone.
            digest->active = 1;
            digest->bit_count = 0;
            digest->fill = 0;
            if (!digest->keep_texts) {
                // The texts of the namespace before are released before the new copies go in,
                // because the assignments below would otherwise lose the old pointers. With
                // keep_texts set, the texts already held stay as they are.
                CvDbu_FreeCVCSPointers(digest);
                const std::optional<std::string> signed_auth = AttributeValue(v, "authenticator");
                const std::optional<std::string> plain_auth = AttributeValue(v, "plain_authenticator");
                digest->uri = CopyText(*uri, "cvcs");
                if (signed_auth && !signed_auth->empty())
                    digest->authenticator = CopyText(*signed_auth, "cvcs");
                if (plain_auth && !plain_auth->empty())
                    digest->plain_authenticator = CopyText(*plain_auth, "cvcs");
            }
            // The prefix becomes part of a file name, so the test of outside values above has to
            // come before this call.
            OpenSideCopy(digest, *prefix, ".xml");
            // Feeds the start tag from its "<" to the end of the element name.
            FeedNamespaceDigest(s, v.text->view(v.start, v.name_end));
        } else if (!digest->keep_texts) {
            // The storing pass renews only the uri, which MarkOwner reads for each keyword defined
            // again. The digest itself belongs to the check pass.
            CvDbu_FreeCVCSPointers(digest);
            digest->uri = CopyText(*uri, "cvcs");
        }
    }

    const std::int32_t compartment = CompartmentCode(AttributeValue(v, "compartment"), 4);
    const std::int32_t kind = owner != 0 ? CV_NS_MODULE : CV_NS_VOCABULARY;
    std::uint32_t root = 0;
    if (Checking(s)) {
        // The check pass looks the namespace up without its time and without asking for the newest
        // to be recorded, so a known vocabulary is left as it is until the storing pass.
        root = CvDbs_FindUniverseRootForNamespace(0, prefix->c_str(), uri->c_str(), CV_NS_LOOKUP_ONLY, 0, kind, 0, 0,
                                                  nullptr, nullptr, s.user_prefixes);
    } else {
        root = CvDbs_FindUniverseRootForNamespace(
            0, prefix->c_str(), uri->c_str(), CV_NS_LOOKUP_ONLY | CV_NS_RECORD_NEWEST, 0, kind,
            static_cast<std::uint32_t>(s.time), static_cast<std::uint32_t>(s.time >> 32), nullptr, nullptr,
            s.user_prefixes);
        if (root != 0) {
            // The marks of the earlier load are cleared before the content is read. KeywordElement
            // then sets the mark on each keyword it meets, so a keyword that the new document no
            // longer names can be told from the rest.
            CvDb_ClearSeenMarks(root);
            if (perTreenode *r = Record(root)) {
                r->change_flags &= ~static_cast<std::uint32_t>(CV_CF_NAMESPACE_CHANGED);
                r->change_flags |= CV_CF_SEEN;
            }
        }
    }
    // Without the lookup-only flag the call may add the namespace. This happens in the check pass
    // too, as the content is read against a root. Metadata reading leaves out the flag that
    // records the newest version.
    if (root == 0) {
        const std::int32_t mode = (s.kind & CV_KIND_METADATA) ? 0 : CV_NS_RECORD_NEWEST;
        root = CvDbs_FindUniverseRootForNamespace(
            0, prefix->c_str(), uri->c_str(), mode, compartment, kind, static_cast<std::uint32_t>(s.time),
            static_cast<std::uint32_t>(s.time >> 32), nullptr, nullptr, s.user_prefixes);
    }
    perTreenode *record = root != 0 && root < g_kw.count ? Record(root) : nullptr;
    if (!record)
        return Fail(v.start, u"Invalid element name in xml.");
    // From here on the state names the root, which is what KeywordElement and the string
    // properties take as the owner of the elements inside.
    s.keyword = root;
    s.record = record;
    s.compartment = record->compartment;
    if (!Checking(s)) {
        // Only a digest record names the reading user; without one the entry's ownership stands.
        if (digest)
            CvDb_CheckNamespaceOwnership(s, uri->c_str(), false);
        record->node_flags2 |= CV_NF2_MADE_NODE;
        if (owner != 0) {
            record->node_flags2 |= CV_NF2_IS_MODULE;
            if (CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root))
                ns->owning_module = static_cast<std::int32_t>(owner);
        }
    }
    // The content of a vocabulary document already reads as vocabulary structure; a namespace met in any
    // other document makes its content read as one. A vocabulary document keeps its own kind, which the
    // end of the namespace element tells apart from a document read as namespace content.
    if (DocKind(s) != CV_DOC_VOCABULARY)
        SetKind(s, CV_DOC_IN_NAMESPACE);
    return kHandlerContinue;
}

// `element` and `pointer` -----------------------------------------------------------------------------

// Owner marks of a keyword that the vocabulary defines again: agreed with the authenticated owner, or
// left for review when another owner defines a keyword that is not the user's.
void MarkOwner(const CV_PARSESTATE_T &s, std::uint32_t k) {
    const CV_CVCS_STRUCT_T *digest = DigestOf(s);
    const char *uri = digest ? digest->uri : nullptr;
    // Without a uri, or without the name of an authenticated owner, there is nothing to compare
    // and the marks stay as they are.
    if (!uri || digest->owner[0] == '\0')
        return;
    std::int32_t minor_position = 0;
    std::int32_t minor = 0;
    std::int32_t major = 0;
    std::int32_t uri_kind = 0;
    char name[65] = {};
    char user[65] = {};
    if (CvMarkup_GetURIInfo(uri, minor_position, minor, &major, name, user, &uri_kind) != 1)
        return;
    // The user named in the uri is compared with the authenticated owner. If they match, the
    // keyword counts as agreed. Otherwise it is marked for review, unless it was agreed before or
    // the uri belongs to one of the user's own prefixes.
    if (std::strncmp(user, digest->owner, sizeof user) == 0) {
        g_kw.status[k] |= CV_KS_REVIEW1;
    } else if (!(g_kw.status[k] & CV_KS_REVIEW1) && CvMarkup_IsUserOwned(uri, s.user_prefixes) < 0) {
        g_kw.status[k] |= CV_KS_REVIEW2;
    }
}

// A keyword that already has its own node record keeps it: it leaves its equivalence ring and is no
// longer hidden.
void KeepOwnRecord(perTreenode *r) {
    CvDb_LeaveEquivalenceRing(r);
    r->node_flags &= ~static_cast<std::uint32_t>(CV_NF_HIDDEN);
}

// The keyword's own node record, kept as above; a keyword known only from the files that name it (tagged
// before any vocabulary defined it) gets its record now, and the pictures it tags join its chain.
void KeepOrMakeRecord(const CV_PARSESTATE_T &s, std::uint32_t k, std::int32_t compartment) {
    if (perTreenode *own = Record(k)) {
        KeepOwnRecord(own);
        return;
    }
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "kwvc"));
    r->keyword = k;
    r->root = s.record ? s.record->root : 0;
    r->node_type = 0;
    r->compartment = static_cast<std::uint8_t>(compartment);
    r->creation_time = s.time ? s.time : Now();
    // The record must be in the table before the linking call, which is given just the keyword
    // number.
    g_kw.support[k] = r;
    CvDb_LinkWaitingSlots(k);
}

// Finds or makes the keyword for an element or pointer, gives it a node record and makes it the
// current keyword of the state, so that nested elements and properties attach to it. Name and
// context are checked in both passes, while the keyword tables change only when storing.
std::int32_t KeywordElement(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    // Once a pointer relation of that kind has been read under the same parent, no further element
    // or pointer may follow there.
    if (v.parent->options & kOptionGrabsaMet)
        return Fail(v.start, u"Invalid pointer element/ child element combination");
    const std::int32_t kind = DocKind(s);
    // Skipped content is always let through. Otherwise the document has to be of a vocabulary
    // kind, and there must be something to hang the element on: an enclosing element, a current
    // keyword, or the option that declares the context.
    const bool context =
        kind == CV_DOC_SKIPPED || ((kind == CV_DOC_VOCABULARY || kind == CV_DOC_IN_NAMESPACE) &&
                                   (v.depth > 1 || s.keyword != 0 || (s.options & kOptionVocabularyContext)));
    if (!context)
        return Fail(v.start, u"Insufficient context for an xml vocabulary structure");
    const std::optional<std::string> name = AttributeValue(v, "element_name");
    if (!name)
        return Fail(v.start, u"Attribute 'element_name' is required.");
    if (name->empty())
        return Fail(v.start, u"Empty 'element_name' property");
    char keyword_form[65] = {};
    CvMarkup_KeywordizeA(keyword_form, name->c_str(), 64, 0, 0);
    // The length is tested separately because keywordizing cuts the name at 64 characters. A name
    // that keywordizing would change is refused and not corrected, since paths elsewhere refer to
    // it as written.
    if (name->size() > 64 || *name != keyword_form)
        return Fail(v.start, u"Invalid 'element_name' value has special characters in it.");
    const std::int32_t compartment = CompartmentCode(AttributeValue(v, "compartment"), 4);
    NoteButtonType(v, s);

    if (!Storing(s) || s.keyword == 0 || s.keyword >= g_kw.count) {
        // Nothing is made here: the content is read for its checks only.
        s.keyword = 0;
        s.record = nullptr;
        return kHandlerContinue;
    }

    // The search starts at the nearest tab, button or root and not at the direct parent, so that a
    // keyword is found again after the document has put it into another plain group of the same
    // tab.
    const std::uint32_t ancestor = StructuralAncestor(s.keyword);
    const auto comp = static_cast<std::uint32_t>(compartment);
    std::uint32_t k = CvDb_LookUpKeywordUnlocked(name->c_str(), ancestor, CV_LOOKUP_UNDER, comp, 1);
    if (k != 0) {
        // Say "x" sits in group G1 of tab T and the document now has it in group G2. The search
        // from T finds it, its parent is neither T nor G2, and it is moved to G2 with its subtree.
        // A keyword directly under the ancestor stays in place and gets its owner marks.
        if (g_kw.parents[k] == ancestor)
            MarkOwner(s, k);
        else if (g_kw.parents[k] != s.keyword)
            MoveUnder(k, s.keyword);
        KeepOrMakeRecord(s, k, compartment);
    } else {
        s.options |= kOptionKeywordMade;
        // NewChild may be used only for a name that its parent lacks. The failed lookup has shown
        // that for the ancestor, so the short way is open only when the ancestor is the parent
        // itself.
        k = ancestor == s.keyword
                ? NewChild(name->c_str(), s.keyword)
                : CvDb_FindOrCreateKeyword(name->c_str(), CV_CREATE_PLAIN, s.keyword, nullptr, comp, 0, 0);
        if (k == 0)
            return Fail(v.start, u"Invalid element name in xml.");
        KeepOrMakeRecord(s, k, compartment);
    }

    // Both branches above have passed through KeepOrMakeRecord, so there is a record here.
    perTreenode *r = Record(k);
    // The discovered flag is moved from the node to the parse state: the definition ends it on the
    // node, while the option still tells later steps that it was there.
    if (r->node_flags & CV_NF_DISCOVERED) {
        s.options |= kOptionWasDiscovered;
        r->node_flags &= ~static_cast<std::uint32_t>(CV_NF_DISCOVERED);
    }
    r->node_flags2 &= ~kNodeFlags2Cleared;
    r->node_flags2 |= CV_NF2_MADE_NODE;
    // This is the mark that NamespaceElement cleared for the whole vocabulary.
    r->change_flags |= CV_CF_SEEN;
    s.keyword = k;
    s.record = r;
    s.compartment = r->compartment;
    return kHandlerContinue;
}

// Pointer relations -------------------------------------------------------------------------------------

std::int32_t PointerRelation(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    const std::optional<std::string> destination = AttributeValue(v, "pointer_dest");
    if (!destination)
        return Fail(v.start, u"Attribute 'pointer_dest' is required.");
    const std::optional<std::string> pointer_compartment = AttributeValue(v, "pointer_compartment");
    if (!pointer_compartment)
        return Fail(v.start, u"Attribute 'pointer_compartment' is required.");
    const auto kind_bit = static_cast<std::uint32_t>(v.record->sub_code);
    // The mark is set before the test for storing, so the check pass also refuses a forbidden
    // combination, before anything has been written.
    if (kind_bit == kPointerGrabsa)
        v.parent->options |= kOptionGrabsaMet;
    perTreenode *r = s.record;
    if (!Storing(s) || !r || IsTaggedRecord(r))
        return kHandlerContinue;
    // The entry packs the kind bit and the compartment into one word, with the compartment in the
    // low four bits. Kind 0x100 with compartment 3 gives 0x103.
    const std::uintptr_t word = kind_bit | static_cast<std::uint32_t>(CompartmentCode(pointer_compartment, 15) & 0xF);
    if (!r->pointer_list) {
        r->pointer_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "psc2"));
        r->pointer_list->owned = 1;
    }
    // The list gets its own copy of the destination, because the local string ends with this
    // function.
    CvMarkup_ModifyKwList(r->pointer_list, reinterpret_cast<std::uintptr_t>(CopyText(*destination, "tsps")), word,
                          CV_KW_APPEND, "tsps");
    // The index is that of the entry just appended, so the new destination is the one tested for
    // being a repetition.
    CvDb_DropRepeatedDestination(r, static_cast<std::int32_t>(r->pointer_list->count) - 1);
    return kHandlerContinue;
}

// String properties and their texts ---------------------------------------------------------------------

// The property keyword that a text element of this property belongs to: a child of the keyword that
// the state names, made when missing.
std::uint32_t PropertyKeyword(const CV_PARSESTATE_T &s, std::string_view property, bool create) {
    // The record's own keyword goes first; the keyword of the state is used only when there is no
    // record or just a tagged one.
    const std::uint32_t owner = s.record && !IsTaggedRecord(s.record) ? s.record->keyword : s.keyword;
    if (owner == 0 || owner >= g_kw.count)
        return 0;
    // An existing property is reused, so loading a vocabulary again does not add a second child of
    // the same name.
    if (const std::uint32_t found = LiveChildNamed(owner, property))
        return found;
    if (!create)
        return 0;
    const std::string name(property);
    return NewChild(name.c_str(), owner);
}

std::int32_t StringProperty(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (!Storing(s))
        return kHandlerContinue;
    // The element's name in the table is also the name of the property keyword. It is made here
    // even if no text follows.
    const std::uint32_t property = PropertyKeyword(s, v.record->name, true);
    if (property == 0)
        return Fail(v.start, u"Invalid element name in xml.");
    if (!s.record)
        s.keyword = property;
    return kHandlerContinue;
}

// Returns a view into the given text, empty if the text is blank. Past that test at least one
// other character exists, so the search from the end cannot fail.
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Status of a language entry after its text was read, by the ownership state of the namespace.
void MarkLanguageEntry(const CV_PARSESTATE_T &s, std::uint32_t entry, bool changed) {
    // The reference goes straight to the status table, so each change below takes effect at once.
    std::uint32_t &status = g_kw.status[entry];
    switch (s.ownership) {
    case 1:
    case 2:
        // In these two states the text just read is the agreed one, whether or not it changed, so
        // signs of local editing and of a pending review are removed.
        status &= ~static_cast<std::uint32_t>(CV_KS_EDITED | CV_KS_REVIEW2);
        status |= CV_KS_REVIEW1;
        break;
    case 3:
        status &= ~static_cast<std::uint32_t>(CV_KS_EDITED);
        // Here only a changed text of an entry that was not agreed before is put up for review. An
        // unchanged or agreed entry loses the review mark.
        if (!changed || (status & CV_KS_REVIEW1))
            status &= ~static_cast<std::uint32_t>(CV_KS_REVIEW2);
        else
            status |= CV_KS_REVIEW2;
        break;
    default:
        // In the remaining states a changed text counts as edited, and an unchanged one leaves the
        // status as it was.
        if (changed) {
            status |= CV_KS_EDITED;
            status &= ~static_cast<std::uint32_t>(CV_KS_REVIEW2);
        }
        break;
    }
}

// Stores text as the first child of the language entry `entry_name` under property; true when the text
// changed (or is new).
bool StoreLanguageText(std::uint32_t property, const std::string &entry_name, const std::string &text,
                       std::uint32_t *entry_out) {
    // A text is held as a keyword: property, then language entry, then a child whose name is the
    // text itself. An entry has its current text as first child, which is why only that child is
    // compared and renamed.
    std::uint32_t entry = LiveChildNamed(property, entry_name);
    if (entry == 0)
        entry = NewChild(entry_name.c_str(), property);
    *entry_out = entry;
    if (entry == 0)
        return false;
    const std::uint32_t first = g_kw.childs[entry];
    if (first == 0) {
        NewChild(text.c_str(), entry);
        return true;
    }
    if (NameOf(first) == text)
        return false;
    // The keyword must be taken out of the hash under its old name. If it were renamed first, the
    // hash would no longer agree with the name by which it was entered.
    CvDb_UnhashKeyword(first);
    CvDb_SetKeywordName(first, text.c_str());
    return true;
}

// Chooses the language entry for a text by the ownership of the namespace and the reading
// language, stores the text there, marks the entry and then clears a pending entry that is no
// longer needed. The lang attribute is checked in both passes.
std::int32_t StringText(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    const std::optional<std::string> lang = AttributeValue(v, "lang");
    if (!lang)
        return Fail(v.start, u"Lang attribute is required.");
    if (lang->size() > kMaxLanguageCode)
        return Fail(v.start, Checking(s) ? u"lang name too long" : u"Lang name too long");
    if (!Storing(s))
        return 0;

    const std::string_view reading(s.language_code);
    const bool same = *lang == reading;
    // A two-letter code also matches the start of a longer reading language: with "en-US" being
    // read, "en" counts as the same language, while "en-GB" does not.
    const bool same_language = lang->size() == 2 && reading.substr(0, 2) == *lang;
    std::string entry_name;
    // With "en-US" being read, ownership 1 stores each language under its own name, "fr" included.
    // Under ownership 3, "en-US" goes to "tempen-US", "en" goes to "tempen", and "fr" is dropped.
    if (s.ownership == 1 || (s.ownership == 2 && same))
        entry_name = *lang;
    else if (same || same_language)
        entry_name = "temp" + *lang;
    else
        return 0;

    // The property is the element name without its ending, so "help_text" would belong to "help".
    // Each table record that uses this handler needs a name ending in "_text", because the length
    // is subtracted without a test.
    const std::string property_name(v.record->name, std::strlen(v.record->name) - std::strlen("_text"));
    const std::uint32_t property = PropertyKeyword(s, property_name, true);
    if (property == 0)
        return 0;
    // Texts stay in their escaped form, as every setter of a string property stores them.
    const std::string text(Trimmed(std::string_view(v.element_text)));
    // An empty name would make a keyword no lookup can find; a blank text stores nothing.
    if (text.empty())
        return 0;

    std::uint32_t entry = 0;
    const bool changed = StoreLanguageText(property, entry_name, text, &entry);
    // The entry is marked only if the state has a node record; the text itself is stored either
    // way.
    if (entry != 0 && s.record)
        MarkLanguageEntry(s, entry, changed);

    if (s.ownership == 1 || s.ownership == 2) {
        const std::uint32_t pending = LiveChildNamed(property, "temp" + *lang);
        if (pending != 0) {
            const std::uint32_t first = g_kw.childs[pending];
            // A pending entry is removed if it holds the same text as the one just read, or
            // whenever the option asks for it. With another text and without the option it stays.
            // The text is released before the entry it hangs under.
            if ((first != 0 && NameOf(first) == text) || (s.options & kOptionDropPendingAlways)) {
                if (first != 0)
                    Release(first);
                Release(pending);
            }
        }
    }
    return 0;
}

// Language packs --------------------------------------------------------------------------------------

std::int32_t LangNamespace(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    CV_CVCS_STRUCT_T *digest = DigestOf(s);
    // The reading language decides whether the pack is really read. With one set, the uri is
    // checked and the vocabulary is looked up; without one, the branch below passes over the
    // content.
    if (s.language_code[0] != '\0') {
        if (digest && digest->active)
            return Fail(v.start, u"namespace nesting is not allowed");
    } else {
        // Without a reading language a pack is only passed over: the first one is parsed, storing nothing.
        if ((digest && (digest->active || digest->lang_pack_end != 0)))
            return kHandlerSkip;
        // The end of the pack is kept in the digest, where a value other than 0 also shows that a
        // first pack has been met. Later packs are then skipped outright. Without a digest there
        // is no such memory, and each pack is parsed without storing.
        const std::int32_t end = MeasureElementExtent(*v.text, v.start);
        if (end < 0)
            return Fail(v.start, u"XML structure nesting error.");
        if (digest)
            digest->lang_pack_end = end;
        SetKind(s, CV_DOC_SKIPPED);
        s.record = nullptr;
        return kHandlerContinue;
    }
    const std::optional<std::string> uri = AttributeValue(v, "uri");
    if (!uri)
        return Fail(v.start, u"Attribute 'uri' is required.");
    const std::optional<std::string> prefix = AttributeValue(v, "prefix");
    if (const std::int32_t r = CheckOutsideValues(v, *uri, prefix); r < 0)
        return r;
    if (Checking(s) && digest && digest->lang_pack_wanted && !digest->active) {
        const std::optional<std::string> signed_auth = AttributeValue(v, "authenticator");
        const std::optional<std::string> plain_auth = AttributeValue(v, "plain_authenticator");
        // The position is just behind the "<", and the length passed with it covers exactly the
        // element name: for a tag at 100 whose name ends at 110, the position is 101 and the
        // length 9.
        std::int32_t position = v.start + 1;
        const std::int32_t r = CvDb_ReadLangPackAuthenticators(
            s, signed_auth ? signed_auth->c_str() : nullptr, plain_auth ? plain_auth->c_str() : nullptr, uri->c_str(),
            prefix ? prefix->c_str() : nullptr, *v.text, position, v.name_end - v.start - 1);
        if (r < 0)
            return r;
    }
    // The lookup-only flag keeps a pack from adding a namespace: it can only extend a vocabulary
    // that the store already has.
    const std::uint32_t root =
        CvDbs_FindUniverseRootForNamespace(0, prefix ? prefix->c_str() : nullptr, uri->c_str(), CV_NS_LOOKUP_ONLY, 0,
                                           CV_NS_VOCABULARY, 0, 0, nullptr, nullptr, s.user_prefixes);
    perTreenode *record = root != 0 && root < g_kw.count ? Record(root) : nullptr;
    if (!record)
        return Fail(v.start, u"Lang Pack cannot be loaded before the vocabulary is known");
    s.keyword = root;
    s.record = record;
    s.compartment = record->compartment;
    // Ownership is examined only when the document itself is a language pack, and only in the
    // storing pass.
    if (DocKind(s) == CV_DOC_LANGUAGE_PACK && !Checking(s) && digest)
        CvDb_CheckNamespaceOwnership(s, uri->c_str(), true);
    return kHandlerContinue;
}

// Only these kinds of node may be added by a pack. Elements of another kind must exist already, or
// LangElement passes over them.
bool MayCreateLangElement(std::string_view button_type) {
    return button_type == "non_dependent_tab" || button_type == "dependent_tab" || button_type == "collection" ||
           button_type == "bypassed_collection";
}

// Places a pack's node under the keyword that its pointer_dest names, whatever the nesting in the
// document: an existing node is moved there if needed, and a missing one is made if its button
// type allows it. The node then becomes the current keyword for the texts inside.
std::int32_t LangElement(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    const std::optional<std::string> name = AttributeValue(v, "element_name");
    if (!name)
        return Fail(v.start, u"Attribute 'element_name' is required.");
    const std::optional<std::string> button_type = AttributeValue(v, "buttontype");
    if (!button_type)
        return Fail(v.start, u"Attribute 'button_type' is required.");
    const std::optional<std::string> path = AttributeValue(v, "pointer_dest");
    if (!path || path->empty() || (*path)[0] != '/')
        return Fail(v.start, u"Attribute 'pointer_dest' is required.");
    NoteButtonType(v, s);
    // The check pass reads without node records: the pack's root comes from the current keyword.
    const perTreenode *current = s.keyword != 0 && s.keyword < g_kw.count ? Record(s.keyword) : nullptr;
    const std::uint32_t pack_root = current ? current->root : 0;

    const std::uint32_t parent = ResolvePath(*path);
    // An unknown parent is not an error, so a pack for a vocabulary with other nodes still loads;
    // only this subtree is passed over.
    if (parent == 0) {
        // The whole kind is replaced, checking bit included, so the content counts as being
        // checked even in the storing pass and cannot store anything.
        s.kind = kKindSkipped;
        s.record = nullptr;
        return kHandlerContinue;
    }
    const perTreenode *parent_record = Record(parent);
    const std::uint32_t parent_root = parent_record ? parent_record->root : 0;
    // Both roots have to agree, which keeps a pack from adding to or moving nodes of another
    // vocabulary. Documents of kind 1 are exempt.
    if (parent_root != pack_root && DocKind(s) != 1)
        return Fail(v.start, u"Lang pack reaches out of containing vocabulary");

    const std::int32_t compartment = CompartmentCode(AttributeValue(v, "compartment"), 4);
    std::uint32_t k =
        CvDb_LookUpKeywordUnlocked(name->c_str(), parent, CV_LOOKUP_UNDER, static_cast<std::uint32_t>(compartment), 1);
    if (k == 0 && !MayCreateLangElement(*button_type)) {
        s.kind = kKindSkipped;
        s.record = nullptr;
        return kHandlerContinue;
    }
    if (!Storing(s)) {
        // In the check pass a node that may be made does not exist yet, so k can be 0 here without
        // an error. The state then names no keyword, and the same holds for a keyword without a
        // record.
        s.keyword = k;
        s.record = k != 0 ? Record(k) : nullptr;
        if (!s.record)
            s.keyword = 0;
        return kHandlerContinue;
    }
    if (k == 0) {
        k = CvDb_FindOrCreateKeyword(name->c_str(), CV_CREATE_PLAIN, parent, nullptr,
                                     static_cast<std::uint32_t>(compartment), 0, 0);
        if (k == 0)
            return Fail(v.start, u"Invalid element name in xml.");
        // A keyword that already has a record keeps it; only an empty slot gets a new one, with
        // the pack's root and the pointer node type.
        if (!Record(k)) {
            auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "kwvc"));
            r->keyword = k;
            r->root = pack_root;
            r->compartment = static_cast<std::uint8_t>(compartment);
            r->node_flags2 |= CV_NF2_MADE_NODE_2;
            r->node_type = r->initial_node_type = CV_NT_POINTER;
            r->creation_time = s.time ? s.time : Now();
            // The guidance flag is taken over from the nearest tab, button or root at or above the
            // parent, since a plain group in between need not carry it.
            const perTreenode *guide = Record(StructuralAncestor(parent));
            if (guide && (guide->node_flags2 & CV_NF2_CREATION_GUIDANCE))
                r->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
            g_kw.support[k] = r;
            CvDb_LinkWaitingSlots(k);
        }
    } else if (g_kw.parents[k] != parent) {
        MoveUnder(k, parent);
    }
    s.keyword = k;
    s.record = Record(k);
    s.compartment = s.record->compartment;
    return kHandlerContinue;
}

// Moves an existing keyword or module under the current keyword and records where it came from.
// Nothing is made here: a target that cannot be found is passed over without an error.
std::int32_t AdjustedNode(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    const std::optional<std::string> name = AttributeValue(v, "element_name");
    const std::optional<std::string> node_uri = AttributeValue(v, "node_uri");
    if (!name && !node_uri)
        return Fail(v.start, u"Attribute 'element_name' or 'node_uri' is required.");
    if (s.keyword == 0 || s.keyword >= g_kw.count) {
        // The check pass may arrive here without a keyword, because KeywordElement clears it while
        // nothing is stored. Only in the storing pass does its absence show that the element
        // stands in the wrong place.
        if (Storing(s))
            return Fail(v.start, u"insufficient context for an adjusted_node element");
        return kHandlerContinue;
    }
    const std::uint32_t ancestor = StructuralAncestor(s.keyword);
    std::uint32_t k = 0;
    if (name && !name->empty()) {
        k = CvDb_LookUpKeywordUnlocked(name->c_str(), ancestor, CV_LOOKUP_UNDER, 0, 1);
        // A keyword directly under the ancestor is left where it is, and the check pass ends here,
        // so a move by name happens only when storing.
        if (k == 0 || g_kw.parents[k] == ancestor || !Storing(s))
            return kHandlerContinue;
    } else if (node_uri) {
        k = CvDbs_GetRoot(node_uri->c_str());
        const perTreenode *r = k != 0 ? Record(k) : nullptr;
        // The uri must belong to a module. An ordinary vocabulary or an unknown uri is ignored,
        // while a module that hangs elsewhere than under the ancestor is an error.
        if (!r || !(r->node_flags2 & CV_NF2_IS_MODULE))
            return kHandlerContinue;
        if (g_kw.parents[k] != ancestor)
            return Fail(v.start, u"Referenced URI is not a module in the proper context");
    } else {
        return kHandlerContinue;
    }
    perTreenode *r = Record(k);
    if (!r)
        return kHandlerContinue;
    // The parent must be read before the move, which overwrites it.
    const auto parent = static_cast<std::int32_t>(g_kw.parents[k]);
    r->persist_words[0] = parent;
    // The first word holds the parent before the latest move, the second the parent before the
    // first one. A node moved from 5 to 8 and then to 9 ends with 8 in the first and 5 in the
    // second.
    if (r->persist_words[1] == 0)
        r->persist_words[1] = parent;
    r->change_flags |= kChangeMoved;
    MoveUnder(k, s.keyword);
    return kHandlerContinue;
}

} // namespace

// StringText is the only handler here that works on an element's text, so it alone goes through
// the text registration; the others act on the start tag and let the content be read after them.
void RegisterVocabularyElements() {
    SetElementHandler(kHandlerNamespace, &NamespaceElement);
    SetElementHandler(kHandlerElement, &KeywordElement);
    SetElementHandler(kHandlerPointer, &KeywordElement);
    SetElementHandler(kHandlerPointerRelation, &PointerRelation);
    SetElementHandler(kHandlerStringProperty, &StringProperty);
    SetTextElementHandler(kHandlerStringText, &StringText);
    SetElementHandler(kHandlerLangNamespace, &LangNamespace);
    SetElementHandler(kHandlerLangElement, &LangElement);
    SetElementHandler(kHandlerAdjustedNode, &AdjustedNode);
}

} // namespace cvstore
