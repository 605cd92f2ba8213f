// The elements of the smaller documents in the system's own namespace: tag sets (the active tree), saved
// searches, listings of published vocabularies and dynamic strings. Everything here runs with the store
// lock held by the reader.
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "cvstore/authenticity.h"
#include "cvstore/dynamic_strings.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/list_items.h"
#include "cvstore/namespaces.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "reader/attribute_reading.h"
#include "reader/element_handlers.h"
#include "reader/xml_reader_state.h"
#include "tables/store_state.h"
#include "vocab/message_internal.h"
#include "vocab/namespace_reading.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace cvstore {

namespace {

// Handler codes of the element table records of these documents.
enum : std::int32_t {
    kHandlerActiveTree = 5,
    kHandlerActiveNode = 11,
    kHandlerDStrings = 13,
    kHandlerDString = 14,
    kHandlerDStringPart = 15,
    kHandlerListing = 19,
    kHandlerListingEntry = 20,
    kHandlerCsEntry = 21,
    kHandlerSearch = 24,
    kHandlerSearchTerm = 25,
    kHandlerActivePointer = 33,
    kHandlerActiveAnchor = 52,
    kHandlerAnchoredNode = 61,
};

// Sub-codes of the dynamic-string parts, in the order the writer puts them.
enum : std::int32_t {
    kPartPath = 2,
    kPartRank = 3,
    kPartSignature = 7,
    kPartPayload = 8,
    kPartVotes = 9,
    kPartKeywords = 10,
};

// Pre-read bits of the element table.
constexpr int kBitCompartment = 5;
constexpr int kBitPointerDest = 7;
constexpr int kBitNodeUri = 8;
constexpr int kBitNodeName = 9;
constexpr int kBitAuthenticator = 10;
constexpr int kBitPlainAuthenticator = 11;
constexpr int kBitButtonType = 26;

// Option bits a `buttontype` sets: 7 on vocabulary elements, 8 on `active_pointer`, 9 on tag-set nodes;
// setting one clears the other two.
constexpr std::uint32_t kOptionButtonTypeBits = 0x380;
constexpr std::uint32_t kOptionButtonTypePointer = 0x100;
constexpr std::uint32_t kOptionButtonTypeNode = 0x200;

// The kind of a subtree that is parsed but stores nothing.
constexpr std::uint32_t kKindSkipped = CV_KIND_CHECKING | static_cast<std::uint32_t>(CV_DOC_SKIPPED);

void SetButtonTypeOption(CV_PARSESTATE_T &s, std::uint32_t bit) {
    s.options = (s.options & ~kOptionButtonTypeBits) | bit;
}

std::string DeEscaped(std::string_view raw) {
    const std::string copy(raw);
    char *out = nullptr;
    CvMarkup_DeEscapeTextA(0, &out, copy.c_str(), 0, "tsel");
    std::string text(out ? out : copy.c_str());
    if (out)
        CvMarkupFree(out);
    return text;
}

// A pre-read attribute, de-escaped; none when the start tag lacks it.
std::optional<std::string> PreReadValue(const ElementVisit &v, int bit) {
    const auto at = static_cast<std::size_t>(bit);
    if (!v.has_preread[at])
        return std::nullopt;
    return DeEscaped(v.preread[at]);
}

// The file entry hands the caller's records in its unnamed parameters; the text entries name those
// positions themselves, so there these words stay 0.
// The text entries' list to fill.
constexpr std::size_t kTextListWord = 8;

template <typename T> T *FileRecord(const CV_PARSESTATE_T &s, std::size_t position) {
    return reinterpret_cast<T *>(s.words[position]);
}

CV_KWLIST_STRUCT_T *UserBases(const CV_PARSESTATE_T &s) {
    return s.user_prefixes ? s.user_prefixes : FileRecord<CV_KWLIST_STRUCT_T>(s, CV_FILE_PARAM_USER_BASES);
}

const char *FirstUserBase(const CV_PARSESTATE_T &s) {
    const CV_KWLIST_STRUCT_T *bases = UserBases(s);
    return bases && bases->count > 0 && bases->keys ? reinterpret_cast<const char *>(bases->keys[0]) : nullptr;
}

CTreeCtrl *AllTagsTree(const CV_PARSESTATE_T &s) {
    return FileRecord<CTreeCtrl>(s, CV_FILE_PARAM_ALL_TAGS_TREE);
}

// The string list of a listing: the state's, or in kind 14 the one the file entry was given (its out
// record) or the text entry's list to fill (its parameter 8, as for a forum list).
CV_KWLIST_STRUCT_T *StringList(const CV_PARSESTATE_T &s) {
    if (s.strings)
        return s.strings;
    if (DocKind(s) != CV_DOC_LISTING)
        return nullptr;
    if (auto *out = FileRecord<CV_KWLIST_STRUCT_T>(s, CV_FILE_PARAM_OUT_RECORD))
        return out;
    return FileRecord<CV_KWLIST_STRUCT_T>(s, kTextListWord);
}

// The header of a tag set (kind 2) or saved search (kind 4) being read.
CV_TAGSET_HEADER_T *TagSetHeader(const CV_PARSESTATE_T &s) {
    if (s.tag_set_header)
        return s.tag_set_header;
    const std::int32_t kind = DocKind(s);
    return kind == CV_DOC_TAG_SET || kind == CV_DOC_SEARCH ? FileRecord<CV_TAGSET_HEADER_T>(s, CV_FILE_PARAM_OUT_RECORD)
                                                           : nullptr;
}

// The item that the reading of the active tree started from: the caller's item, else the tree's first.
HTREEITEM RootItem(const CV_PARSESTATE_T &s) {
    const CV_PARSESTATE_T *top = &s;
    for (std::uint32_t steps = 0; top->parent && steps < 1000; ++steps)
        top = top->parent;
    if (top->item && s.tree->IsItem(top->item))
        return top->item;
    return s.tree->GetRootItem();
}

perTreenode *NodeOfItem(CTreeCtrl *tree, HTREEITEM item) {
    if (!item || !tree->IsItem(item))
        return nullptr;
    auto *r = reinterpret_cast<perTreenode *>(tree->GetItemData(item));
    if (!r || IsTaggedRecord(r))
        return nullptr;
    return r->keyword != 0 && r->keyword < g_kw.count && Record(r->keyword) == r ? r : nullptr;
}

std::uint32_t FirstOf(CV_KWLIST_STRUCT_T &list) {
    const std::uint32_t k = list.count > 0 ? static_cast<std::uint32_t>(list.keys[0]) : 0;
    CvMarkup_FreeKwList(&list);
    return k;
}

// `activetree` -------------------------------------------------------------------------------------------

std::int32_t ActiveTree(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (DocKind(s) != CV_DOC_TAG_SET) {
        s.kind = kKindSkipped;
        return kHandlerSkip;
    }
    s.tag_set_header = TagSetHeader(s);
    // The header attributes go straight to the caller's header; the frame reads no attributes of an
    // element without a node.
    s.record = nullptr;
    AttributeReading reading = ElementAttributeReading(s, v);
    reading.tag_set_header = s.tag_set_header ? s.tag_set_header->texts : nullptr;
    const std::int32_t r = CvDb_ReadAttributes(reading, v.text->data(), v.text->size(), v.name_end);
    if (r < 0) {
        if (!reading.error.empty())
            SetXmlParseDetail(cvplat::Utf8ToUtf16(reading.error));
        return r;
    }
    return kHandlerContinue;
}

// `active_node`, `anchored_node`, `active_anchor` -----------------------------------------------------------

std::uint32_t VocabularyRoot(const ElementVisit &v, const CV_PARSESTATE_T &s) {
    if (const std::optional<std::string> uri = PreReadValue(v, kBitNodeUri); uri && !uri->empty())
        return CvDbs_FindUniverseRootForNamespace(0, nullptr, uri->c_str(), CV_NS_LOOKUP_ONLY, 0, CV_NS_VOCABULARY, 0,
                                                  0, nullptr, nullptr, UserBases(s));
    return s.record ? s.record->root : 0;
}

// The anchor of the element (load pass): found through its destination, or made where the destination
// says; the root item for an anchor without destination.
HTREEITEM AnchorItem(const ElementVisit &v, CV_PARSESTATE_T &s) {
    const std::optional<std::string> destination = PreReadValue(v, kBitPointerDest);
    if (!destination)
        return RootItem(s);
    HTREEITEM parent = nullptr;
    HTREEITEM position = nullptr;
    if (const HTREEITEM found = CvDbE_GetAnchorNode(s.tree, destination->c_str(), UserBases(s), 1, &parent, &position))
        return found;
    return CvDbE_InsertAnchorPoint(s.tree, parent ? parent : RootItem(s), position);
}

// Enters K into the active tree as the element asks; the item that shows it, or null.
HTREEITEM EnterNode(CV_PARSESTATE_T &s, perTreenode *k_record, bool anchored, bool from_root) {
    CTreeCtrl *all_tags = AllTagsTree(s);
    const HTREEITEM enclosing = s.item && s.tree->IsItem(s.item) ? s.item : nullptr;
    if (enclosing && !from_root) {
        const perTreenode *d = NodeOfItem(s.tree, enclosing);
        const std::uint32_t parent = g_kw.parents[k_record->keyword];
        const perTreenode *k_parent = parent != k_record->keyword && parent < g_kw.count ? Record(parent) : nullptr;
        if (!d || CvDbE_GetEffectiveParentTS(d->keyword, nullptr, FirstUserBase(s)) == k_parent)
            return CvDbE_PutTsInActiveTree(k_record, enclosing, TVI_LAST, s.tree, all_tags, 1, 1, 0, UserBases(s), 0,
                                           nullptr, s.language_code, anchored && !d ? 1 : 0);
    }
    CvDb_InsertActiveTreePath(k_record, s.tree, all_tags, 1, 0, UserBases(s), 0, nullptr, s.language_code, RootItem(s),
                              nullptr, 0);
    const perTreenode *shown = CvDbE_GetVisibleEquivalentTS(k_record);
    return shown && shown->active_tree_item && s.tree->IsItem(shown->active_tree_item) ? shown->active_tree_item
                                                                                       : nullptr;
}

std::int32_t TagSetNode(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    const std::int32_t handler = v.record->handler;
    const bool loading = !Checking(s) && DocKind(s) != CV_DOC_SKIPPED && s.tree;
    const std::uint32_t root = VocabularyRoot(v, s);
    if (v.has_preread[kBitButtonType] && !v.preread[kBitButtonType].empty())
        SetButtonTypeOption(s, kOptionButtonTypeNode);

    const std::optional<std::string> destination = PreReadValue(v, kBitPointerDest);
    if (handler == kHandlerActiveAnchor) {
        if (loading)
            s.item = AnchorItem(v, s);
        return kHandlerContinue;
    }
    if (destination && *destination == "/") {
        if (loading)
            s.item = RootItem(s);
        return kHandlerContinue;
    }
    std::uint32_t p = root;
    const bool has_destination = destination && !destination->empty();
    if (has_destination) {
        if ((*destination)[0] != '/')
            return Fail(v.start, u"badly formed 'pointer_dest'.");
        CV_KWLIST_STRUCT_T list{};
        CvDbE_MakePathComponents(0, destination->c_str(), "atnp", root, &list, 0, FirstUserBase(s), 1, 1);
        if (const std::uint32_t found = FirstOf(list))
            p = found;
    }
    std::int32_t compartment = 0;
    if (const std::optional<std::string> word = PreReadValue(v, kBitCompartment)) {
        const AttributeRecord *row = FindValueRow(4, *word);
        compartment = row ? static_cast<std::int32_t>(row->value) : 0;
    } else if (const perTreenode *r = root < g_kw.count ? Record(root) : nullptr) {
        compartment = r->compartment;
    }

    std::uint32_t k = p;
    bool from_root = false;
    if (const std::optional<std::string> name = PreReadValue(v, kBitNodeName)) {
        std::uint32_t under = root;
        if (has_destination)
            under = p;
        else if (s.record && s.record->root == root)
            under = s.record->keyword;
        const auto area = static_cast<std::uint32_t>(compartment);
        k = CvDb_LookUpKeywordUnlocked(name->c_str(), under, CV_LOOKUP_UNDER, area, 1);
        if (has_destination && k != 0 &&
            CvDb_LookUpKeywordUnlocked(name->c_str(), under, CV_LOOKUP_UNDER, area, 0) == 0)
            from_root = true;
    } else if (p == 0) {
        return Fail(v.start,
                    has_destination ? u"Reference to unknown vocabulary" : u"inconsistent or missing namespace prefix");
    }
    perTreenode *k_record = k != 0 && k < g_kw.count ? Record(k) : nullptr;
    if (!k_record)
        return kHandlerContinue;
    s.record = k_record;
    s.keyword = k;
    if (!loading)
        return kHandlerContinue;
    const HTREEITEM item = EnterNode(s, k_record, handler == kHandlerAnchoredNode, from_root);
    if (!item)
        return kHandlerSkip;
    s.item = item;
    return kHandlerContinue;
}

std::int32_t ActivePointer(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (v.has_preread[kBitButtonType] && !v.preread[kBitButtonType].empty())
        SetButtonTypeOption(s, kOptionButtonTypePointer);
    const std::optional<std::string> destination = PreReadValue(v, kBitPointerDest);
    if (!Checking(s) && DocKind(s) != CV_DOC_SKIPPED && s.tree && s.item && destination &&
        destination->starts_with('/'))
        CvDbT_PutInPointer(s.tree, s.item, destination->c_str(), nullptr);
    return kHandlerContinue;
}

// `search`, `searchterm` -----------------------------------------------------------------------------------

std::int32_t Search(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (DocKind(s) != CV_DOC_SEARCH) {
        s.kind = kKindSkipped;
        return kHandlerSkip;
    }
    auto *digest = static_cast<CV_CVCS_STRUCT_T *>(s.digest);
    if (digest && digest->active)
        return Fail(v.start, u"search nesting is not allowed");
    s.tag_set_header = TagSetHeader(s);
    if (digest && Checking(s)) {
        digest->active = 1;
        digest->bit_count = 0;
        digest->fill = 0;
        if (!digest->keep_texts) {
            CvDbu_FreeCVCSPointers(digest);
            for (const int bit : {kBitAuthenticator, kBitPlainAuthenticator}) {
                const std::string &raw = v.preread[static_cast<std::size_t>(bit)];
                if (raw.empty())
                    continue;
                auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(raw.size() + 1), 1, "cvcs"));
                std::memcpy(copy, raw.data(), raw.size());
                (bit == kBitAuthenticator ? digest->authenticator : digest->plain_authenticator) = copy;
            }
        }
        OpenSideCopy(digest, "search", ".xml");
        // The opening span: "<", the prefix and its colon, and the 9 characters after them.
        const std::string_view name = v.name();
        const std::size_t colon = name.find(':');
        const std::int32_t opening =
            v.start + 1 + (colon == std::string_view::npos ? 0 : static_cast<std::int32_t>(colon) + 1);
        FeedNamespaceDigest(s, v.text->view(v.start, opening + 9));
    }
    return kHandlerContinue;
}

std::int32_t SearchTerm(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    const std::optional<std::string> destination = PreReadValue(v, kBitPointerDest);
    if (!destination)
        return kHandlerContinue;
    if (!destination->starts_with('/'))
        return Fail(v.start, u"badly formed 'pointer_dest'.");
    // The quoted-URI path without its leading slash and quote: the URI, a double quote and the path. The
    // quote may stand as itself or, as saved searches write it, as an entity; the helper decodes the rest.
    const std::string_view raw(v.preread[kBitPointerDest]);
    const std::size_t lead = raw.starts_with("/\"") ? 2 : raw.starts_with("/&quot;") ? 7 : 1;
    const std::string path(raw.substr(std::min(lead, raw.size())));
    CV_KWLIST_STRUCT_T list{};
    CvDbE_RecursivePathHelper(path.c_str(), &list, "rph3", 1);
    const std::uint32_t k = FirstOf(list);
    if (!Checking(s)) {
        s.record = k != 0 && k < g_kw.count ? Record(k) : nullptr;
        s.keyword = s.record ? k : 0;
    }
    return kHandlerContinue;
}

// Listings -------------------------------------------------------------------------------------------------

std::int32_t Listing(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (DocKind(s) == CV_DOC_LISTING && !StringList(s))
        return Fail(v.start, u"unexpected cvn_listing");
    s.strings = StringList(s);
    return kHandlerContinue;
}

// A listing entry read without a string list is an element that names a keyword of its namespace, whose
// text is the keyword's value; outside the metadata kinds that stores nothing.
std::int32_t EntryAsKeyword(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (!MetadataKind(s) || Checking(s) || DocKind(s) == CV_DOC_SKIPPED || (!s.tags && !s.tree))
        return 0;
    const std::string_view qualified = v.name();
    const std::size_t colon = qualified.find(':');
    ElementKeywordArgs args;
    args.position = v.start;
    args.root = v.root;
    args.local_name = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    args.enclosing = s.keyword;
    args.text = v.text;
    args.attributes = &v.attributes;
    perTreenode *r = nullptr;
    std::uint32_t k = 0;
    const std::int32_t read = CvDb_ReadElementKeyword(s, args, &r, &k);
    if (read < 0)
        return read;
    if (!r)
        return 0;
    s.keyword = k;
    s.record = r;
    const std::string value = DeEscaped(v.element_text);
    std::int32_t entered = 0;
    const std::int32_t status = CvDb_ReadKeywordValue(s, k, value.c_str(), r, (s.options & 0x10000) != 0, &entered);
    if (status == kValueFailed || status == kValueRefused)
        return Fail(v.start, u"could not insert the keyword validly");
    return 0;
}

std::int32_t ListingEntry(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    CV_KWLIST_STRUCT_T *list = StringList(s);
    if (!list)
        return EntryAsKeyword(v);
    if (!Checking(s) && DocKind(s) != CV_DOC_SKIPPED)
        CvMarkup_AddString(list, std::string(v.element_text).c_str());
    return 0;
}

std::int32_t Ignored(ElementVisit &) {
    return 0;
}

// Dynamic strings ------------------------------------------------------------------------------------------

void AdoptDStringRecords(CV_PARSESTATE_T &s) {
    if (!s.dstring_table)
        s.dstring_table = FileRecord<CV_PSTRING_STRUCT_T>(s, CV_FILE_PARAM_DSTRING_TABLE);
    if (!s.dstring_support)
        s.dstring_support = FileRecord<CV_DSTRING_SUPPORT_STRUCT_T>(s, CV_FILE_PARAM_DSTRING_SUPPORT);
}

std::int32_t DStrings(ElementVisit &v) {
    AdoptDStringRecords(*v.state);
    return kHandlerContinue;
}

std::int32_t DString(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    AdoptDStringRecords(s);
    s.dstring = DStringCollection{};
    s.dstring.collecting = true;
    return kHandlerContinue;
}

// The part that each part must follow; the path opens a string and the keywords may stand anywhere.
std::int32_t PredecessorOf(std::int32_t part) {
    switch (part) {
    case kPartSignature:
        return kPartPath;
    case kPartRank:
        return kPartSignature;
    case kPartVotes:
        return kPartRank;
    case kPartPayload:
        return kPartVotes;
    default:
        return 0;
    }
}

std::int32_t DStringPart(ElementVisit &v) {
    if (!v.parent || !v.parent->dstring.collecting)
        return 0;
    DStringCollection &c = v.parent->dstring;
    const std::int32_t part = v.record->sub_code;
    // The keywords are no field of the joined string: taking them in would shift the payload.
    if (part == kPartKeywords)
        return 0;
    if (part == kPartPath) {
        if (c.last_part != 0 || !c.text.empty())
            return Fail(v.start, u"dstring nesting not permitted");
    } else if (c.last_part != PredecessorOf(part)) {
        return Fail(v.start, u"scrambled element order in dstring");
    }
    c.text += DeEscaped(v.element_text);
    if (part != kPartPayload)
        c.text += ':';
    c.last_part = part;
    return 0;
}

} // namespace

std::int32_t CvDb_EndDString(ElementVisit &visit, std::int32_t end_tag) {
    CV_PARSESTATE_T &s = *visit.state;
    if (!visit.record || visit.record->handler != kHandlerDString || !s.dstring.collecting || s.dstring.last_part == 0)
        return 0;
    if (s.dstring.last_part != kPartPayload)
        return Fail(end_tag, u"badly formatted dstring contents");
    auto *table = static_cast<CV_PSTRING_STRUCT_T *>(s.dstring_table);
    auto *support = static_cast<CV_DSTRING_SUPPORT_STRUCT_T *>(s.dstring_support);
    if (Checking(s) || DocKind(s) == CV_DOC_SKIPPED || !table || !support)
        return 0;
    const std::string &text = s.dstring.text;
    auto *line = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, "rdst"));
    std::memcpy(line, text.data(), text.size());
    CvDbE_AddToDStrings(line, table, support);
    return 0;
}

void RegisterTagSetElements() {
    SetElementHandler(kHandlerActiveTree, &ActiveTree);
    SetElementHandler(kHandlerActiveNode, &TagSetNode);
    SetElementHandler(kHandlerAnchoredNode, &TagSetNode);
    SetElementHandler(kHandlerActiveAnchor, &TagSetNode);
    SetElementHandler(kHandlerActivePointer, &ActivePointer);
    SetElementHandler(kHandlerSearch, &Search);
    SetElementHandler(kHandlerSearchTerm, &SearchTerm);
    SetElementHandler(kHandlerListing, &Listing);
    SetTextElementHandler(kHandlerListingEntry, &ListingEntry);
    SetTextElementHandler(kHandlerCsEntry, &Ignored);
    SetElementHandler(kHandlerDStrings, &DStrings);
    SetElementHandler(kHandlerDString, &DString);
    SetTextElementHandler(kHandlerDStringPart, &DStringPart);
}

} // namespace cvstore
