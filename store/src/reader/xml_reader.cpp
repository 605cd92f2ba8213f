// The XML reader frame: entry points, the check pass and the load passes, the item and element
// readers, namespace resolution into families, content values, and recovery by blanking.
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/scan.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/authenticity.h"
#include "cvstore/messages.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "metadata/kept_bytes.h"
#include "reader/attribute_reading.h"
#include "reader/element_handlers.h"
#include "reader/vocabulary_elements.h"
#include "reader/xml_reader_state.h"
#include "search/search_internal.h"
#include "tables/node_helpers.h"
#include "tables/store_state.h"
#include "vocab/message_internal.h"
#include "vocab/namespace_internal.h"
#include "vocab/namespace_reading.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cvstore {

// What one read shares across its elements: the text, and the URI each prefix entry was declared with.
struct ReadContext {
    // The text is not owned, and recovery writes blanks into it, so a later pass of the same read
    // sees the text as repaired by the earlier one.
    XmlText *text = nullptr;
    // The list belongs to whoever started the read. The reader appends entries and cuts them off
    // again, and the entries it found at the start stay in place.
    CV_PREFIX_URILIST_STRUCT_T *prefixes = nullptr;
    std::vector<std::string> declared_uris; // parallel to the prefix list
    bool unsafe_declaration = false;        // the last start tag declared a prefix or URI the store refuses
    LineCounter lines;                      // line numbers of the error entries, counted once through the text
    // Both counters run over all passes of one read, because the context outlives the single pass;
    // the limit therefore holds for the check pass and the load passes together.
    std::int32_t error_entries = 0;         // entries this read added to the caller's error list
    std::int32_t dropped_errors = 0;        // failures past the entry limit, reported as one entry at the end
    std::uint64_t decoded_budget = kMaxDecodedPerDocument; // "gzip" bytes the document's values may still inflate to
};

namespace {

// The second web base of the system's own vocabularies.
constexpr const char *kAlternateBase = "http://cv.corvane.example";
// Depth starts at 0 for the outermost item, so elements at depth 0 to 200 are read and one at
// depth 201 fails. That failure goes through the ordinary recovery, which blanks the element that
// lies too deep.
constexpr std::int32_t kMaxDepth = 200;

// Both tables are indexed by the handler code of an element's record. An empty slot is allowed:
// the element is then marked as unsupported instead of being called through a null pointer.
std::array<ElementHandler, 64> g_handlers{};
std::array<TextElementHandler, 64> g_text_handlers{};
// The four hooks below stay null until their setters run, so every use has to test them first.
AttributeReader g_attribute_reader = nullptr;
KeywordValueReader g_value_reader = nullptr;
NamespaceDigestFeeder g_digest_feeder = nullptr;
ElementCloseHook g_close_hook = nullptr;
// Adjustable so that tests can reach the refusal with a short text; the setter keeps it at or
// below kMaxReaderText, which the conversions of lengths to 32-bit positions rely on.
std::size_t g_text_limit = kMaxReaderText;

// One entry in place of the failures past the entry limit, so that a document full of errors cannot
// fill the list (or the time) without end.
void ReportDroppedErrors(const ReadContext &ctx, const CV_PARSESTATE_T &state) {
    if (ctx.dropped_errors == 0 || !state.errors)
        return;
    // With 12 dropped failures in a document named a.xml the entry reads: File 'a.xml': 12 more
    // XML errors were not listed.
    const std::u16string message = u"File '" + std::u16string(state.document_name ? state.document_name : u"") +
                                   u"': " + cvplat::Utf8ToUtf16(std::to_string(ctx.dropped_errors)) +
                                   u" more XML errors were not listed.";
    auto *block = static_cast<char16_t *>(CvMarkup_CallocN(message.size() + 1, sizeof(char16_t), "xrer"));
    if (!block)
        return;
    std::memcpy(block, message.data(), message.size() * sizeof(char16_t));
    // Added directly and not through ReportToErrorList, whose entry limit has been reached by now
    // and would only count this entry as one more dropped failure. The list takes over the block.
    CvDbu_AddSingleErrorW(block, state.errors, "xrer");
}

// The answer of every entry to a text longer than the reader's positions can hold.
std::int32_t RefuseLongText(CV_ERROR_STRUCT_T *errors, const char16_t *document_name) {
    // The detail is set even when there is no error list, so a caller can still learn the reason.
    // The result of -1 is below 1, as for other failures of a read.
    SetXmlParseDetail(u"The text is too long for the XML reader");
    CvDb_AddXmlParseError(-1, "", document_name, errors, "xrer");
    return -1;
}

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// The character must follow a complete name. Testing it keeps an end tag named "ab" from closing
// an element named "a", since a plain prefix comparison would accept it.
bool EndsName(char c) {
    return IsWhite(c) || c == '/' || c == '>';
}

std::int32_t SkipWhite(const XmlText &t, std::int32_t i) {
    while (i < t.size() && IsWhite(t.at(i)))
        ++i;
    return i;
}

// A digest record may be attached without being active. FeedNamespaceDigest asks only for the
// record, whereas the choice of the attribute reading depends on this stricter test.
bool DigestActive(const CV_PARSESTATE_T &state) {
    return state.digest && static_cast<const CV_CVCS_STRUCT_T *>(state.digest)->active != 0;
}

// Called for every element read: compares in place rather than building each known URI anew.
std::int32_t FamilyOfUri(std::string_view uri) {
    constexpr std::string_view base = CV_VOCABULARY_BASE;
    constexpr std::string_view alt = kAlternateBase;
    // True when the URI is the given base followed by exactly one of the paths. A URI that merely
    // continues a known path, such as "/cv/cv.cvn2", does not match and falls through to the next
    // test.
    const auto under = [uri](std::string_view prefix, std::initializer_list<std::string_view> paths) {
        if (!uri.starts_with(prefix))
            return false;
        const std::string_view path = uri.substr(prefix.size());
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    if (uri == "http://www.w3.org/1999/02/22-rdf-syntax-ns#")
        return kFamilyRdf;
    if (under(base, {"/cv/cv.cvn", "/cv/cv.cvtv", "/c/v/in/cvinc/cv_01_001.cvtv"}) || under(alt, {"/cv/1.0/cv.cvn"}))
        return kFamilyOwn;
    if (under(base, {"/cv/cvncs.cvtv", "/c/v/in/cvinc/cvncs_01_001.cvtv"}))
        return kFamilyAuthenticator;
    if (uri == "adobe:ns:meta/")
        return kFamilyXmp;
    if (under(alt, {"/xml/i/p/tc/iptc/iptc_topicset_parser.cvtv"}))
        return kFamilyNewsMl;
    if (under(base, {"/c/v/in/cvinc/bbinfo_01_001.cvtv", "/cv/bbinfo.cvtv"}))
        return kFamilyForum;
    if (under(base, {"/c/v/in/cvinc/cvfns_01_001.cvtv"}))
        return kFamilyFileNaming;
    if (uri == "http://www.topografix.com/GPX/1/0")
        return kFamilyGpx;
    // An unknown URI is no error: the element reader treats such elements as keyword elements in
    // metadata documents and as plain containers elsewhere.
    return kFamilyOther;
}

// An element whose reading is not built yet is skipped; the frame reports it once it is skipped.
std::int32_t NotSupportedYet(ElementVisit &visit) {
    visit.unsupported = true;
    return kHandlerSkip;
}

// Reports a skipped element whose reading is not built yet, once per read (in the check pass).
void ReportUnsupported(const ElementVisit &visit) {
    // Load passes follow the check pass over the same text and would otherwise list the same
    // element again.
    if (!visit.unsupported || !Checking(*visit.state))
        return;
    Fail(visit.start, u"not supported yet");
    ReportToErrorList(*visit.state, *visit.text, visit.start);
}

// Reads nothing from the element itself, but lets the frame go on with its attributes and
// children.
std::int32_t PlainContainer(ElementVisit &) {
    return kHandlerContinue;
}

ElementHandler HandlerFor(std::int32_t code) {
    // The result is never null. A code outside the table, or one without a registered handler,
    // yields the handler that skips the element and marks it as unsupported.
    if (code == kHandlerContainer)
        return PlainContainer;
    if (code >= 0 && static_cast<std::size_t>(code) < g_handlers.size() && g_handlers[code])
        return g_handlers[code];
    return NotSupportedYet;
}

// Cuts the prefix list back to count entries, freeing the prefix texts of the dropped ones.
void CutPrefixes(ReadContext &ctx, std::int32_t count) {
    // This ends the scope of namespace declarations. The list stores addresses of heap strings as
    // integers, so each dropped entry is freed and its slot zeroed. Cutting a list of 3 entries
    // back to 1 frees entries 2 and 1 in that order; a count at or above the current one changes
    // nothing.
    CV_PREFIX_URILIST_STRUCT_T *list = ctx.prefixes;
    while (list && list->count > count) {
        --list->count;
        void *prefix = reinterpret_cast<void *>(list->first[list->count]);
        if (prefix)
            CvMarkup_Free(&prefix);
        list->first[list->count] = 0;
    }
    // The URIs must shrink with the list, or a later declaration reusing the entry number could be
    // resolved by the URI of a dropped one.
    if (list && ctx.declared_uris.size() > static_cast<std::size_t>(list->count))
        ctx.declared_uris.resize(static_cast<std::size_t>(list->count));
}

// Call it right after an entry was added: it writes to the last entry. Entries that were added
// without a known URI are padded with empty strings, so that index n means the same declaration in
// both lists.
void NoteDeclaredUri(ReadContext &ctx, std::string_view uri) {
    const auto count = static_cast<std::size_t>(ctx.prefixes->count);
    if (ctx.declared_uris.size() < count)
        ctx.declared_uris.resize(count);
    if (count > 0)
        ctx.declared_uris[count - 1] = std::string(uri);
}

// The list keeps the address of this copy, and CutPrefixes or the caller's final release frees it.
// The extra zeroed byte ends the string; a default namespace is stored as an empty string and not
// as a null address, which FindBinding would pass over.
void BindPrefix(ReadContext &ctx, std::string_view prefix, std::uint32_t root, std::string_view uri) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(prefix.size() + 1), 1, "xrpf"));
    if (!prefix.empty())
        std::memcpy(copy, prefix.data(), prefix.size());
    CvMarkup_AddToPrefixUriList(ctx.prefixes, reinterpret_cast<uintptr_t>(copy), static_cast<intptr_t>(root), 0, 0,
                                "xrpl");
    NoteDeclaredUri(ctx, uri);
}

// The attributes of the start tag between from and the tag's end; minus a failure position.
std::int32_t ScanAttributes(const XmlText &t, std::int32_t from, std::int32_t tag_end, std::vector<XmlAttribute> &out) {
    // The positions stored refer to the text itself and nothing is copied. For the tag text a
    // b="1" starting at 0, the name is 2 to 3, the value 5 to 6, with both ends exclusive.
    std::int32_t i = SkipWhite(t, from);
    while (i < tag_end && t.at(i) != '/' && t.at(i) != '>') {
        XmlAttribute a;
        a.name = i;
        while (i < tag_end && !IsWhite(t.at(i)) && t.at(i) != '=' && t.at(i) != '/' && t.at(i) != '>') {
            // Only the first colon separates prefix and local name; a further one stays part of
            // the local name.
            if (t.at(i) == ':' && a.colon < 0)
                a.colon = i;
            ++i;
        }
        a.name_end = i;
        if (a.name_end == a.name)
            return Fail(i, u"Garbled attribute syntax");
        i = SkipWhite(t, i);
        if (t.at(i) != '=')
            return Fail(i, u"Expected = sign in attribute syntax");
        i = SkipWhite(t, i + 1);
        const char quote = t.at(i);
        if (quote != '"' && quote != '\'')
            return Fail(i, u"Garbled attribute syntax");
        a.value = i + 1;
        // Only the quote that opened the value closes it, so the other kind of quote may stand
        // inside.
        const std::int32_t end = t.find(a.value, quote);
        if (end < 0)
            return Fail(i, quote == '"' ? u"expected a quotation mark" : u"expected an apostrophe");
        a.value_end = end;
        i = end + 1;
        // Attributes must be separated: b="1"c="2" is refused at the c.
        if (!IsWhite(t.at(i)) && t.at(i) != '/' && t.at(i) != '>')
            return Fail(i, u"Unexpected characters following attribute");
        i = SkipWhite(t, i);
        out.push_back(a);
    }
    return i;
}

// Binds one declaration of the start tag (position just behind "xmlns"): the prefix goes into the prefix
// list with the root of its URI. The check pass makes no roots, so there an unknown URI binds the prefix
// to no root, and the URI it was declared with still selects the element's family.
std::int32_t BindDeclaration(void *context, std::int32_t position) {
    ElementVisit &visit = *static_cast<ElementVisit *>(context);
    ReadContext &ctx = *visit.state->context;
    const XmlText &t = *visit.text;
    // For xmlns:ab="u" the position is at the colon, the prefix is "ab" and the value starts two
    // characters behind the equals sign. For a default declaration the position is taken to be at
    // the equals sign itself and the prefix is empty.
    const std::int32_t equals = t.at(position) == ':' ? t.find(position, "=") : position;
    const std::string_view prefix = t.at(position) == ':' ? t.view(position + 1, equals) : std::string_view();
    const char quote = t.at(equals + 1);
    std::int32_t close = equals + 2;
    while (close < t.size() && t.at(close) != quote)
        ++close;
    const std::string_view uri = t.view(equals + 2, close);
    const bool well_formed = equals >= 0 && (quote == '\'' || quote == '"') && close < t.size();
    // Tested before anything is bound, so a refused declaration leaves no entry behind. The flag
    // carries the reason out to ReadStartTag, which sees only a negative result from the attribute
    // reading.
    if (well_formed && (!SafeOutsideValue(prefix) || !SafeOutsideValue(uri))) {
        ctx.unsafe_declaration = true;
        return -position;
    }
    const std::int32_t before = ctx.prefixes->count;
    CV_NS_DECLARATION_CONTEXT dc{};
    dc.time = visit.state->time;
    const std::int32_t r =
        CvDb_ReadNamespaceDeclaration(static_cast<std::int32_t>(visit.state->kind), t.data(), position,
                                      visit.state->keyword, ctx.prefixes, visit.state->compartment, &dc);
    if (r < 0)
        return r;
    // The count tells whether the declaration reader added an entry itself. If so, only the URI is
    // noted beside it; if not, the prefix is bound here, so that each accepted declaration ends up
    // with an entry and its URI.
    if (ctx.prefixes->count > before)
        NoteDeclaredUri(ctx, uri);
    else
        BindPrefix(ctx, prefix, CvDbs_GetRoot(std::string(uri).c_str()), uri);
    return r;
}

// Step one of every start tag: only its xmlns declarations are read, into the prefix list, before the
// element's own prefix is resolved.
std::int32_t ReadDeclarations(ElementVisit &visit) {
    AttributeReading reading;
    // The checking bit is passed on so that this step behaves as the current pass asks; the
    // document kind itself is left out.
    reading.kind_word = static_cast<std::int32_t>(9 | (visit.state->kind & CV_KIND_CHECKING));
    reading.compartment = visit.state->compartment;
    reading.prefixes = visit.state->context->prefixes;
    reading.bind_declaration = BindDeclaration;
    reading.bind_context = &visit;
    return CvDb_ReadAttributes(reading, visit.text->data(), visit.text->size(), visit.name_end);
}

// Newest binding of the prefix: its entry number, or -1.
std::int32_t FindBinding(const ReadContext &ctx, std::string_view prefix) {
    const CV_PREFIX_URILIST_STRUCT_T *list = ctx.prefixes;
    // Searching from the end makes an inner declaration hide an outer one for the same prefix.
    // Once CutPrefixes drops the inner entry, the outer binding is found again.
    for (std::int32_t i = list->count - 1; i >= 0; --i) {
        const char *p = reinterpret_cast<const char *>(list->first[i]);
        if (p && prefix == p)
            return i;
    }
    return -1;
}

// Checks attributes that are not going to be read, so that bad names and unbound prefixes are
// still found. Values are not looked at.
std::int32_t ReadAttributeSyntax(ElementVisit &visit) {
    const XmlText &t = *visit.text;
    for (const XmlAttribute &a : visit.attributes) {
        const std::string name(a.local(t));
        char keyword[130] = {};
        if (name.size() > 64)
            return Fail(a.name, u"Invalid xml attribute name");
        CvMarkup_KeywordizeA(keyword, name.c_str(), static_cast<std::uint32_t>(name.size()), 0, 64);
        // A name passes only if turning it into a keyword leaves it unchanged, and if it has at
        // most 64 characters.
        if (name != keyword)
            return Fail(a.name, u"Invalid xml attribute name");
        const std::string_view prefix = a.prefix(t);
        // The prefixes "xmlns" and "cv" are accepted without a binding; all others must have been
        // declared on this element or around it, which is why ReadDeclarations has to run before
        // this check.
        if (!prefix.empty() && prefix != "xmlns" && prefix != "cv" && FindBinding(*visit.state->context, prefix) < 0)
            return Fail(a.name, u"Unknown xml prefix");
    }
    return 0;
}

// The index is the bit number in an element record's preread mask, so the order of the names is
// fixed by those masks. Bits with a null name have no attribute to fetch here.
const char *PreReadName(int bit, std::int32_t kind) {
    static constexpr const char *kNames[kPreReadBits] = {"lang",
                                                         "parseType",
                                                         nullptr,
                                                         "uri",
                                                         "prefix",
                                                         "compartment",
                                                         "element_name",
                                                         "pointer_dest",
                                                         "node_uri",
                                                         "node_name",
                                                         "authenticator",
                                                         "plain_authenticator",
                                                         nullptr,
                                                         "xslt_string",
                                                         "non_xslt_left_string",
                                                         "non_xslt_right_string",
                                                         "comparison",
                                                         "Scheme",
                                                         "FormalName",
                                                         "Duid",
                                                         "PreviousRevision",
                                                         "Update",
                                                         "Href",
                                                         nullptr,
                                                         "backup_date",
                                                         "backed_up",
                                                         "buttontype",
                                                         "module_root",
                                                         "parent_name",
                                                         "string",
                                                         "make_red"};
    // Bit 16 stands for two attributes: "Variant" in topic sets and "comparison" in the other
    // kinds.
    if (bit == 16 && kind == CV_DOC_TOPIC_SET)
        return "Variant";
    return kNames[bit];
}

// Some bits count only in certain document kinds: 13 to 15, 29 and 30 in the kinds grouped under
// naming, 17 to 22 in topic sets, and 16 in both. The remaining bits count everywhere.
bool PreReadHonoured(int bit, std::int32_t kind) {
    const bool naming = kind == 1 || kind == CV_DOC_SEARCH || kind == CV_DOC_FILE_NAMING;
    if ((bit >= 13 && bit <= 15) || bit == 29 || bit == 30)
        return naming;
    if (bit == 16)
        return naming || kind == CV_DOC_TOPIC_SET;
    if (bit >= 17 && bit <= 22)
        return kind == CV_DOC_TOPIC_SET;
    return true;
}

// Fetches the attributes an element's handler needs before it runs, since the full attribute
// reading happens only after the handler. Which ones are wanted comes from the record's mask,
// narrowed by the document kind.
void PreRead(ElementVisit &visit) {
    const std::int32_t kind = DocKind(*visit.state);
    std::uint64_t set = visit.record->preread;
    // In a vocabulary document parseType (bit 1) is wanted for every element with a record,
    // whatever its mask says.
    if (kind == CV_DOC_VOCABULARY)
        set |= 1ull << 1;
    for (int bit = 0; bit < kPreReadBits; ++bit) {
        const char *name = PreReadName(bit, kind);
        if (!name || !(set & (1ull << bit)) || !PreReadHonoured(bit, kind)) {
            visit.has_preread[bit] = name != nullptr;
            continue;
        }
        // The comparison is on the local name alone, so the prefix does not matter, and the first
        // matching attribute wins.
        for (const XmlAttribute &a : visit.attributes)
            if (a.local(*visit.text) == name) {
                visit.preread[bit].assign(a.raw_value(*visit.text));
                visit.has_preread[bit] = true;
                break;
            }
    }
}

std::int32_t CvDb_ReadXmlItem(std::int32_t depth, std::int32_t position, CV_PARSESTATE_T &state);

// In the load pass a module met for the first time is settled under the keyword being read.
void EnsconceModuleOf(std::uint32_t root, const CV_PARSESTATE_T &state) {
    // The check pass must leave the store unchanged. A keyword that is itself the module's root is
    // excluded too, so that a module does not become its own owner.
    if (Checking(state) || root == 0 || root >= g_kw.count || state.keyword == 0 || state.keyword == root)
        return;
    perTreenode *record = Record(root);
    CV_NAMESPACE_RECORD *ns = record && (record->node_flags2 & CV_NF2_IS_MODULE) ? NamespaceRecordOf(root) : nullptr;
    // Owners 0 and -1 both count as not settled yet. Any other value is kept, so the first keyword
    // that meets the module owns it and later ones change nothing.
    if (!ns || (ns->owning_module != 0 && ns->owning_module != -1))
        return;
    ns->owning_module = static_cast<std::int32_t>(state.keyword);
    CvDbE_EnsconceModule(record, 0, 0, 0);
}

// Children without node record, and free ones, keep their order and come first; the others follow by
// sibling index.
void SortChildrenByIndex(std::uint32_t parent) {
    std::vector<std::uint32_t> fixed;
    std::vector<std::uint32_t> indexed;
    fixed.reserve(128);
    ForEachChild(parent, [&](std::uint32_t x) {
        ((g_kw.status[x] & CV_KS_FREE) || !Record(x) ? fixed : indexed).push_back(x);
        return true;
    });
    // A stable sort, so children with equal indexes keep the order they had.
    std::stable_sort(indexed.begin(), indexed.end(), [](std::uint32_t a, std::uint32_t b) {
        return Record(a)->persist_word < Record(b)->persist_word;
    });
    fixed.insert(fixed.end(), indexed.begin(), indexed.end());
    if (fixed.empty())
        return;
    // The sibling chain is rebuilt from the sorted list: the parent points to the first child,
    // each child to the next, and the last one to 0. The noted last child has to be renewed too,
    // as sorting may have moved another child to the end.
    g_kw.childs[parent] = fixed.front();
    for (std::size_t n = 0; n + 1 < fixed.size(); ++n)
        g_kw.siblings[fixed[n]] = fixed[n + 1];
    g_kw.siblings[fixed.back()] = 0;
    NoteLastChild(parent, fixed.back());
}

// The end of an element: its end tag (none for an empty element, whose end is at position), the order
// of its keyword's children, and the namespace work. The position behind the element, or minus a
// failure position.
std::int32_t CvDb_CloseElement(ElementVisit &visit, std::int32_t position) {
    CV_PARSESTATE_T &state = *visit.state;
    const XmlText &t = *visit.text;
    std::int32_t after = position;
    if (!visit.self_closing) {
        const std::string_view name = visit.name();
        const auto name_size = static_cast<std::int32_t>(name.size());
        const char next = t.at(position + 2 + name_size);
        // The character behind the name is tested as well, so a longer name that begins with this
        // one is not taken for its end tag.
        if (!t.starts(position + 2, name) || (next != '\0' && !EndsName(next)))
            return Fail(position, u"Non-matching end tag; not well formed XML.");
        const std::int32_t i = SkipWhite(t, position + 2 + name_size);
        if (t.at(i) != '>')
            return Fail(i, u"Expected only white space up till '>'.");
        after = i + 1;
    }
    // Children are put in order only here, when all of them have been read and their indexes are
    // known.
    if (state.record && state.sort_children && state.record->keyword != 0 && state.record->keyword < g_kw.count)
        SortChildrenByIndex(state.record->keyword);
    // The hook runs after the sorting and sees the positions before and behind the end tag. Its
    // failure becomes the failure of the element.
    if (g_close_hook) {
        const std::int32_t r = g_close_hook(visit, position, after);
        if (r < 0)
            return r;
    }
    if (state.dstring.collecting) {
        const std::int32_t r = CvDb_EndDString(visit, position);
        if (r < 0)
            return r;
    }
    // An empty element has no end tag in the text, so there is nothing to feed for it.
    if (!visit.self_closing)
        FeedNamespaceDigest(state, t.view(position, after));
    return after;
}

// The end tag at position must close the element: "</" and its full name, white space, ">".
std::int32_t ReadEndTag(const ElementVisit &visit, std::int32_t position) {
    const XmlText &t = *visit.text;
    const std::string_view name = visit.name();
    // The full name is compared, prefix included, exactly as it stood in the start tag. White
    // space is accepted between the name and the closing character but nowhere else.
    if (!t.starts(position, "</") || !t.starts(position + 2, name) ||
        !EndsName(t.at(position + 2 + static_cast<std::int32_t>(name.size()))))
        return Fail(position, u"unmatched end tag");
    const std::int32_t i = SkipWhite(t, position + 2 + static_cast<std::int32_t>(name.size()));
    if (t.at(i) != '>')
        return Fail(i, u"badly formed end tag");
    return i + 1;
}

// Reads an element that holds text and no children. The attributes come first, then the text and
// the end tag, and the handler last, so that the handler finds everything in the visit and does
// not run for an element that is badly closed.
std::int32_t ReadTextElement(ElementVisit &visit) {
    const XmlText &t = *visit.text;
    if (!(visit.record->preread & kPreReadNoAttributes) && g_attribute_reader) {
        const std::int32_t r = g_attribute_reader(visit);
        if (r < 0)
            return r;
    }
    std::int32_t after = visit.tag_end + 1;
    if (!visit.self_closing) {
        std::int32_t end = after;
        // The text ends at the first "<", whatever follows it; a child element or comment inside
        // therefore fails in ReadEndTag.
        while (end < t.size() && t.at(end) != '<')
            ++end;
        if (end >= t.size())
            return Fail(end, u"file ended early");
        visit.element_text = t.view(after, end);
        FeedNamespaceDigest(*visit.state, visit.element_text);
        after = ReadEndTag(visit, end);
        if (after < 0)
            return after;
    }
    const std::int32_t code = visit.record->handler;
    if (code >= 0 && static_cast<std::size_t>(code) < g_text_handlers.size() && g_text_handlers[code]) {
        const std::int32_t r = g_text_handlers[code](visit);
        if (r < 0)
            return r;
    } else {
        // The element has been read completely by now, so a missing handler costs only its effect:
        // it is reported and the reading goes on behind it.
        visit.unsupported = true;
        ReportUnsupported(visit);
    }
    return after;
}

// The start tag from the "<" at position: name, ">", attributes and namespace declarations; the
// position behind the name, or a failure.
std::int32_t ReadStartTag(ElementVisit &visit, std::int32_t position) {
    // Each step depends on the one before: the end of the name bounds the search for the tag's
    // end, that end bounds the attribute scan, and only a tag whose attributes scanned well has
    // its namespace declarations bound.
    ReadContext &ctx = *visit.state->context;
    XmlText &t = *visit.text;
    std::int32_t i = position + 1;
    while (i < t.size() && !EndsName(t.at(i)))
        ++i;
    if (i >= t.size())
        return Fail(i, u"Unexpected end of file in element name.");
    visit.name_end = i;
    if (visit.name_end == position + 1)
        return Fail(i, u"badly formed start tag");
    if (SkipWhite(t, i) >= t.size())
        return Fail(i, u"Unexpected end of file in white space.");
    // Here a "<" outside quotes means that the tag was never closed, so the search stops instead
    // of taking the end of the next tag.
    visit.tag_end = StartTagEnd(t, i, true);
    if (visit.tag_end < 0)
        return Fail(i, u"badly formed start tag");
    visit.self_closing = t.at(visit.tag_end - 1) == '/';
    // The slash of an empty element is kept out of the attribute range. In a b="1"/> starting at
    // 0, the tag ends at 8 and the attributes at 7.
    const std::int32_t attributes_end = visit.self_closing ? visit.tag_end - 1 : visit.tag_end;
    if (ScanAttributes(t, i, attributes_end, visit.attributes) < 0)
        return Fail(i, u"badly formed start tag");
    // Cleared for each tag, since the flag would otherwise give the wrong reason for a later
    // failure.
    ctx.unsafe_declaration = false;
    if (ReadDeclarations(visit) < 0)
        return Fail(i, ctx.unsafe_declaration ? u"Namespace declaration holds a quote, '<', '&' or a control character."
                                              : u"badly formed start tag");
    return i;
}

// The family of the namespace bound at a prefix entry: by its root's URI, else by the declared URI.
std::int32_t FamilyOf(ElementVisit &visit, std::int32_t entry) {
    const ReadContext &ctx = *visit.state->context;
    // The root is kept in the visit for the later module step. It may be 0 in the check pass,
    // where an unknown namespace has no root; the declared URI then decides, so both passes come
    // to the same family.
    visit.root = static_cast<std::uint32_t>(ctx.prefixes->second[entry]);
    const char *root_uri = visit.root ? RootUriText(visit.root) : nullptr;
    if (root_uri)
        return FamilyOfUri(root_uri);
    return FamilyOfUri(static_cast<std::size_t>(entry) < ctx.declared_uris.size()
                           ? std::string_view(ctx.declared_uris[entry])
                           : std::string_view());
}

// Sets the element's namespace (visit.root) and family; the failure's text for a prefix that is not
// bound, else null.
const char16_t *ResolveFamily(ElementVisit &visit, std::string_view qualified, std::string_view local) {
    ReadContext &ctx = *visit.state->context;
    const std::size_t colon = qualified.find(':');
    if (colon != std::string_view::npos) {
        const std::int32_t entry = FindBinding(ctx, qualified.substr(0, colon));
        if (entry < 0)
            return u"Unknown namespace prefix";
        visit.family = FamilyOf(visit, entry);
        return nullptr;
    }
    // Setting bit 0x20 folds ASCII capitals to small letters, so "XMLdata" counts as well as
    // "xmldata". The test comes after the one for a colon and thus concerns only names without a
    // prefix, which then need no default namespace.
    const bool xml_name =
        local.size() >= 3 && (local[0] | 0x20) == 'x' && (local[1] | 0x20) == 'm' && (local[2] | 0x20) == 'l';
    if (xml_name) {
        visit.family = kFamilyXml;
        return nullptr;
    }
    // A name without prefix belongs to the default namespace, stored under the empty prefix. If
    // none is in scope the element is refused.
    const std::int32_t entry = FindBinding(ctx, "");
    if (entry < 0)
        return u"unknown namespace prefix";
    visit.family = FamilyOf(visit, entry);
    return nullptr;
}

// The attributes of a container, read as the document kind asks.
std::int32_t ReadContainerAttributes(ElementVisit &visit) {
    CV_PARSESTATE_T &state = *visit.state;
    const std::int32_t kind = DocKind(state);
    // The full reader runs when an active digest needs it, when the element has a record to fill,
    // or when a tag set or search asks to keep attributes. Other cases get at most the syntax
    // check further down.
    if (g_attribute_reader && (DigestActive(state) || (state.record && kind != CV_DOC_SKIPPED) ||
                               ((kind == CV_DOC_TAG_SET || kind == CV_DOC_SEARCH) && state.keep_attributes))) {
        if (state.record) {
            // The record was chosen by the element's handler, so the keyword and compartment the
            // attributes apply to are taken from it just before they are read.
            state.keyword = state.record->keyword;
            state.compartment = state.record->compartment;
        }
        return g_attribute_reader(visit);
    }
    // These kinds do not take the values over here, but a bad attribute must still make the
    // element fail.
    if (kind == CV_DOC_LANGUAGE_PACK || kind == CV_DOC_SKIPPED || kind == CV_DOC_IN_NAMESPACE ||
        ((kind == CV_DOC_VOCABULARY || kind == CV_DOC_FILE_NAMING) && state.keep_attributes))
        return ReadAttributeSyntax(visit);
    return 0;
}

// The items of the element's content up to its end tag, which closes it.
std::int32_t ReadElementContent(ElementVisit &visit) {
    CV_PARSESTATE_T &state = *visit.state;
    ReadContext &ctx = *state.context;
    const XmlText &t = *visit.text;
    std::int32_t at = visit.tag_end + 1;
    for (;;) {
        // The count is taken anew before each item, so declarations of one child are gone before
        // its sibling is read, while those of this element itself stay in force until the caller
        // cuts them.
        const std::int32_t count = ctx.prefixes->count;
        const HTREEITEM before = state.item;
        const std::int32_t r = CvDb_ReadXmlItem(visit.depth + 1, at, state);
        // Both restorations come before the test for failure, so that a failing item leaves no
        // bindings or tree position behind either.
        CutPrefixes(ctx, count);
        state.item = before;
        if (r < 0)
            return r;
        // This test must precede the next one: with an end tag directly at the current position
        // nothing has been consumed, which is correct here and would otherwise look like a stall.
        if (t.starts(r, "</"))
            return CvDb_CloseElement(visit, r);
        // Each round has to move forward. An item that ends where it began, or at the end of the
        // text, means the end tag is missing, and the loop would not finish without this test.
        if (r >= t.size() || r <= at)
            return Fail(r, u"file ended early");
        at = r;
    }
}

std::int32_t CvDb_ReadXmlElement(std::int32_t depth, std::int32_t position, CV_PARSESTATE_T &parent) {
    // Each level holds its own state on the stack: hostile nesting must not exhaust it.
    if (depth > kMaxDepth)
        return Fail(position, u"elements nested too deeply");
    // The state is a copy, so what the handler and the attributes set on it holds for this element
    // and the elements inside it and is gone when it returns. Whatever must reach the surrounding
    // element goes through the parent pointer.
    CV_PARSESTATE_T state = parent;
    state.parent = &parent;
    XmlText &t = *state.context->text;

    ElementVisit visit;
    visit.text = &t;
    visit.start = position;
    visit.depth = depth;
    visit.state = &state;
    visit.parent = &parent;
    if (const std::int32_t scanned = ReadStartTag(visit, position); scanned < 0)
        return scanned;

    const std::string_view qualified = visit.name();
    const std::size_t colon = qualified.find(':');
    const std::string_view local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    // Family and root must be known from here on: they select the element table and the handler,
    // and the module step uses the root.
    if (const char16_t *error = ResolveFamily(visit, qualified, local))
        return Fail(position, error);
    const std::int32_t family = visit.family;
    EnsconceModuleOf(visit.root, state);
    FeedNamespaceDigest(state, std::string("<") + std::string(qualified));

    ElementHandler start = nullptr;
    if (family == kFamilyOther) {
        // Elements of foreign namespaces have no record in the element table, so the visit's
        // record stays null for them. In metadata documents they name keywords; in other kinds
        // they only hold their children.
        start = MetadataKind(state) ? HandlerFor(kHandlerKeywordElement) : PlainContainer;
    } else {
        visit.record = FindElement(local, family);
        // Only namespaces with a table of their own are strict: an unknown name in them is an
        // error, unlike in a foreign namespace.
        if (!visit.record)
            return Fail(position, u"Unrecognized element name in reserved namespace");
        PreRead(visit);
        // Text elements take a path of their own and end there; neither the container handlers nor
        // the reading of children applies to them.
        if (visit.record->preread & kPreReadText)
            return ReadTextElement(visit);
        start = HandlerFor(visit.record->handler);
    }

    const std::int32_t handled = start(visit);
    if (handled < 0)
        return handled;
    // A skipped element is passed over as a whole by counting nested tags, without reading what is
    // inside. The extent ends on the last character of the end tag, hence the step of one.
    if (handled == kHandlerSkip) {
        const std::int32_t end = MeasureElementExtent(t, position);
        if (end < 0)
            return Fail(position, u"XML structure nesting error.");
        ReportUnsupported(visit);
        return end + 1;
    }
    if (const std::int32_t r = ReadContainerAttributes(visit); r < 0)
        return r;
    // An empty element is closed at once with the position behind its tag; no end tag is looked
    // for.
    if (visit.self_closing)
        return CvDb_CloseElement(visit, visit.tag_end + 1);
    return ReadElementContent(visit);
}

// Text content at position up to the next tag.
std::int32_t ReadContent(std::int32_t position, CV_PARSESTATE_T &state) {
    XmlText &t = *state.context->text;
    // Measured first, because it also tells whether the content is formatted in a way the reader
    // can take, and it gives the size of the buffer for the de-escaped text below.
    const std::int32_t size = CvMarkup_MeasureStringSize(t.data(), position);
    if (size < 0)
        return Fail(position, u"Unsupported formatting within element content");
    if (MetadataKind(state) && position > 0) {
        const char before = t.at(position - 1);
        if (before != '>' && before != '/' && !IsWhite(before))
            return Fail(position, u"garbled XML found");
    }
    // The loop finds the next tag and learns whether there is any content besides white space.
    // Comments do not count as content; a CDATA section counts only if it holds something other
    // than white space.
    bool white = true;
    std::int32_t i = position;
    while (i < t.size()) {
        const char c = t.at(i);
        if (IsWhite(c)) {
            ++i;
        } else if (t.starts(i, "<!--")) {
            const std::int32_t end = t.find(i + 4, "-->");
            i = end < 0 ? t.size() : end + 3;
        } else if (t.starts(i, "<![")) {
            // White space is tolerated between the opening of the section and the word CDATA. A
            // section without an end runs to the end of the text.
            const std::int32_t j = SkipWhite(t, i + 3);
            if (!t.starts(j, "CDATA"))
                return Fail(i, u"Unrecognized directive in XML");
            if (t.at(j + 5) != '[')
                return Fail(i, u"Syntax error in CDATA element");
            const std::int32_t end = t.find(j + 6, "]]>");
            for (std::int32_t k = j + 6; k < (end < 0 ? t.size() : end); ++k)
                white = white && IsWhite(t.at(k));
            i = end < 0 ? t.size() : end + 3;
        } else if (c == '<') {
            break;
        } else if (c == '>') {
            return Fail(i, u"illegal Character between elements");
        } else {
            white = false;
            ++i;
        }
    }
    // White space between elements needs no keyword. In a load pass, content without a record has
    // nothing to be stored in and is passed over.
    if (white || (!Checking(state) && !state.record))
        return i;
    FeedNamespaceDigest(state, t.view(position, i));

    // De-escaped content, which must be followed by the element's end tag.
    std::string content(static_cast<std::size_t>(size) + 3, '\0');
    const std::int32_t end =
        CvMarkup_ConstructContent(t.data(), position, content.data(), static_cast<std::int32_t>(content.size()));
    // Text must run up to an end tag. Content followed by a child element is refused, so mixed
    // text and elements do not get past the check pass.
    if (end < 0 || !t.starts(end, "</"))
        return Fail(position, u"XML structure nesting error.");
    // The buffer was made larger than needed; the string is cut to what was really written, up to
    // the first NUL.
    content.resize(std::strlen(content.c_str()));
    // The check pass stops before decoding, so a value that is too large when decoded shows up
    // only in a load pass.
    if (Checking(state))
        return i;
    const std::int32_t kind = DocKind(state);
    // In these kinds the content has been checked for its form, but it is not stored as a keyword
    // value.
    if (kind == CV_DOC_TAG_SET || kind == CV_DOC_VOCABULARY || kind == CV_DOC_LANGUAGE_PACK || kind == CV_DOC_SKIPPED ||
        kind == CV_DOC_IN_NAMESPACE)
        return i;
    std::string value;
    // The decoder sets the failure text but does not know the position, so its own failure is
    // reported at 0; the position of the content is supplied here.
    if (!DecodeContentValue(content, state.encoding, state.declared_length, value, &state.context->decoded_budget,
                            HoldsOpaqueBytes(state.record)))
        return -position;
    if (!g_value_reader) {
        Fail(position, u"not supported yet");
        ReportToErrorList(state, t, position);
        return i;
    }
    const std::int32_t r = g_value_reader(state, value, position);
    if (r < 0)
        return Fail(-r, u"XML structure nesting error.");
    return i;
}

// Reads one item and returns the position behind it, the position of an end tag it stopped at, or
// minus a failure position. Directives and a DOCTYPE are passed over together with the white space
// behind them and do not count as items, while a comment or a piece of content does.
std::int32_t CvDb_ReadXmlItem(std::int32_t depth, std::int32_t position, CV_PARSESTATE_T &state) {
    XmlText &t = *state.context->text;
    std::int32_t p = position;
    for (;;) {
        if (p >= t.size() || t.starts(p, "</"))
            return p;
        // CDATA begins with "<" but is content; without the second test it would end up among the
        // tags and be refused.
        if (t.at(p) != '<' || t.starts(p, "<!["))
            return ReadContent(p, state);
        if (t.starts(p, "<?")) {
            const std::int32_t end = t.find(p + 2, "?>");
            if (end < 0)
                return Fail(p, u"Badly formed xml directive");
            p = SkipWhite(t, end + 2);
            continue;
        }
        if (t.starts(p, "<!DOCTYPE") && IsWhite(t.at(p + 9))) {
            const std::int32_t end = t.find(p + 9, ">");
            if (end < 0)
                return Fail(p, u"Badly formed xml directive");
            p = SkipWhite(t, end + 1);
            continue;
        }
        if (t.starts(p, "<!--")) {
            const std::int32_t end = t.find(p + 4, "-->");
            return end < 0 ? t.size() : end + 3;
        }
        if (t.starts(p, "<!"))
            return Fail(p, u"Internal error, white space should have been consumed by the caller.");
        break;
    }

    // In the check pass a record left over from an earlier element must not be taken for that of
    // the next one.
    if (Checking(state))
        state.record = nullptr;
    // An element may move the tree position while it is read; its siblings have to start from the
    // same one.
    const HTREEITEM item = state.item;
    const std::int32_t r = CvDb_ReadXmlElement(depth, p, state);
    state.item = item;
    if (r >= 0)
        return r;

    // Recovery: the element is blanked out and the reading goes on behind it, with an entry in the
    // error list for the repair.
    const std::int32_t end = MeasureElementExtent(t, p);
    // Example: a child from 3 to 11 has an attribute without an equals sign. It is blanked, 12 is
    // returned, and the parent goes on with the next child. If the extent cannot be measured, the
    // failure passes to the surrounding element, which tries the same with its own extent.
    if (end < 0)
        return r;
    if (g_debug_level > 2)
        DebugLog(3, "xml",
                 "Parsing out offending contents starting with \"" +
                     std::string(t.view(-r, std::min(t.size(), -r + 40))) + "\" until character position " +
                     std::to_string(end));
    // The entry must be made before the blanking, as its message is built from the text, and the
    // blanks overwrite the failing characters and line breaks alike.
    ReportToErrorList(state, t, -r);
    // Blanking keeps the length, so positions held by the surrounding elements stay valid. The
    // next pass finds white space here and does not meet the same failure again.
    t.blank(p, end + 1);
    return end + 1;
}

struct PassRequest {
    // Must be writable: recovery blanks failing elements in this buffer.
    char *text = nullptr;
    std::int32_t size = 0;
    bool packet = false; // text entries: leading white space and the packet start search
    // Passes that load, in addition to the one check pass that comes before them.
    std::int32_t load_passes = 1;
    CV_PREFIX_URILIST_STRUCT_T *prefixes = nullptr;
};

// One pass over the text from its start; the prefix list is cut back to where it stood.
std::int32_t ReadPass(ReadContext &ctx, CV_PARSESTATE_T &state, bool packet) {
    const XmlText &t = *ctx.text;
    const std::int32_t count = ctx.prefixes->count;
    std::int32_t start = 0;
    if (packet) {
        start = SkipWhite(t, 0);
        const std::int32_t kind = DocKind(state);
        // For these two kinds the reading starts at the tag that contains the earlier of the two
        // words, so whatever wraps the packet is passed over. If neither word occurs, the start is
        // set to the end of the text, which fails below.
        if (start < t.size() && (kind == 0x23 || kind == 0x33)) {
            const std::int32_t a = t.find(start, "xapmeta");
            const std::int32_t b = t.find(start, "xmpmeta");
            std::int32_t found = a < 0 ? b : b < 0 ? a : std::min(a, b);
            // The word stands behind a possible prefix, so the search walks back to the character
            // that opens the tag.
            while (found > start && t.at(found) != '<')
                --found;
            start = found >= 0 && t.at(found) == '<' ? found : t.size();
        }
    }
    const std::int32_t result = packet && start >= t.size()
                                    ? Fail(t.size(), u"XMP string ends before xapmeta or xmpmeta detected.")
                                    : CvDb_ReadXmlItem(0, start, state);
    // Bindings made in one pass must not be visible to the next, which would otherwise resolve
    // prefixes before their declaration.
    CutPrefixes(ctx, count);
    return result;
}

std::int32_t RunPasses(const PassRequest &request, const CV_PARSESTATE_T &top) {
    // Nothing to read gives 0 without an entry in the error list.
    if (!request.text || request.size <= 0 || request.text[0] == '\0')
        return 0;
    XmlText t(request.text, request.size);
    ReadContext ctx;
    ctx.text = &t;
    ctx.prefixes = request.prefixes;
    // The caller may have bound prefixes already; their declared URIs are unknown here, so empty
    // strings keep the two lists parallel.
    ctx.declared_uris.resize(static_cast<std::size_t>(ctx.prefixes->count));
    std::int32_t result = 0;
    // The groups the receiving search uses when the reading starts: a saved search's groups get groups of
    // their own beside them.
    SearchGroupNumbers start;
    if (const auto *search = static_cast<const SearchContext *>(top.search_context); search && search->status)
        CvDb_UsedSearchGroups(*search, start.used);
    // Pass 0 checks and repairs the text, the others load it. With load_passes at 1 the text is
    // read twice, with 0 it is only checked.
    for (std::int32_t pass = 0; pass <= request.load_passes; ++pass) {
        CV_PARSESTATE_T state = top;
        state.context = &ctx;
        state.prefixes = ctx.prefixes;
        state.kind = pass == 0 ? (top.kind | CV_KIND_CHECKING) : (top.kind & ~CV_KIND_CHECKING);
        // Every pass starts from the same group numbering, so that the load pass maps a file's groups as
        // the check pass did.
        SearchGroupNumbers groups = start;
        state.search_groups = &groups;
        // Each load pass decodes the same values again, so the allowance is renewed; otherwise a
        // second load pass could run out although the document is within the limit.
        ctx.decoded_budget = kMaxDecodedPerDocument;
        result = ReadPass(ctx, state, request.packet);
        // 0 counts as a failure too, because a failure at position 0 cannot be told apart by its
        // sign. Stopping here means that a text which failed the check as a whole is not loaded at
        // all.
        if (result < 1) {
            ReportToErrorList(state, t, result);
            break;
        }
    }
    ReportDroppedErrors(ctx, top);
    return result;
}

// One pass over a vocabulary fragment, as the namespace units ask: 0 when it was read.
std::int32_t ReadFragment(FragmentReading &reading) {
    if (!reading.text || !reading.prefixes || reading.text[0] == '\0')
        return -1;
    StoreGuard lock(StoreMutex());
    // Recovery writes into the text it reads, and the caller's fragment must stay as it is, so the
    // pass works on a copy.
    std::string copy(reading.text);
    if (copy.size() > g_text_limit)
        return RefuseLongText(nullptr, nullptr);
    XmlText t(copy.data(), static_cast<std::int32_t>(copy.size()));
    ReadContext ctx;
    ctx.text = &t;
    ctx.prefixes = reading.prefixes;
    ctx.declared_uris.resize(static_cast<std::size_t>(ctx.prefixes->count));
    CV_PARSESTATE_T state;
    state.context = &ctx;
    state.prefixes = ctx.prefixes;
    state.kind = static_cast<std::uint32_t>(reading.document_kind) | reading.kind_flags;
    state.options = reading.flags;
    state.keyword = reading.keyword;
    state.record = reading.record;
    state.compartment = reading.record ? reading.record->compartment : 0;
    state.languages = reading.languages;
    state.particulars = reading.particulars;
    state.preferred_prefix = reading.preferred_prefix;
    state.namespace_uri = reading.namespace_uri;
    state.tree = reading.tree;
    // There is no check pass for a fragment unless the caller's kind flags ask for one, and
    // failures go to no error list because none is set in this state.
    state.ownership = 1;
    state.time = Now();
    state.words[0] = reading.words[0];
    state.words[1] = reading.words[1];
    state.words[40] = reinterpret_cast<std::intptr_t>(reading.reader_arguments);
    // The sign changes its meaning here: a pass gives a positive position when it succeeds, while
    // the callers of this function expect 0.
    return ReadPass(ctx, state, false) > 0 ? 0 : -1;
}

// The caller's namespace digest record and its authentication-required word, which the entry points
// take as two of their otherwise unnamed parameters.
void TakeDigestRecord(CV_PARSESTATE_T &state, std::intptr_t required_word, std::intptr_t record) {
    // Both arguments are addresses passed as integers. The required word is read only if there is
    // one; the record is kept by address and must live as long as the reading.
    state.digest = reinterpret_cast<CV_CVCS_STRUCT_T *>(record);
    if (required_word)
        state.auth_required = *reinterpret_cast<const std::int32_t *>(required_word);
}

void FillTop(CV_PARSESTATE_T &state, std::int32_t kind, const char16_t *name, CV_ERROR_STRUCT_T *errors, void *search,
             CTreeCtrl *tree, HTREEITEM item, const char *strings_language) {
    // The checking bit is dropped because RunPasses sets it by itself for the first pass.
    state.kind = static_cast<std::uint32_t>(kind) & ~CV_KIND_CHECKING;
    state.document_name = name;
    state.errors = errors;
    state.search_context = search;
    state.tree = tree;
    state.item = item;
    state.time = Now();
    // The language falls back to "en" when it is null or longer than 9 characters, so a code is
    // never stored cut off in the middle.
    const std::string_view lang = strings_language ? strings_language : "en";
    std::snprintf(state.language_code, sizeof state.language_code, "%s",
                  lang.size() > 9 ? "en" : std::string(lang).c_str());
}

} // namespace

// Finds the closing ">" from position i on, ignoring those inside quoted values: in a b=">">
// starting at 0 the result is 7, not 5. Gives -1 for a quote without its partner.
// MeasureElementExtent does not stop at a "<", since it must still get past tags that failed the
// stricter reading.
std::int32_t StartTagEnd(const XmlText &t, std::int32_t i, bool stop_at_open) {
    for (i = std::max(i, 0); i < t.size(); ++i) {
        const char c = t.at(i);
        if (c == '"' || c == '\'') {
            i = t.find(i + 1, c);
            if (i < 0)
                return -1;
        } else if (c == '>') {
            return i;
        } else if (c == '<' && stop_at_open) {
            return -1;
        }
    }
    return -1;
}

// A start outside the text gives -1, so the result of a failed search can be passed on as a start
// without a separate test.
std::int32_t XmlText::find(std::int32_t i, std::string_view s) const {
    if (i < 0 || i > size_)
        return -1;
    const std::size_t at =
        std::string_view(data_, static_cast<std::size_t>(size_)).find(s, static_cast<std::size_t>(i));
    return at == std::string_view::npos ? -1 : static_cast<std::int32_t>(at);
}

std::int32_t XmlText::find(std::int32_t i, char c) const {
    if (i < 0 || i >= size_)
        return -1;
    const void *at = std::memchr(data_ + i, c, static_cast<std::size_t>(size_ - i));
    return at ? static_cast<std::int32_t>(static_cast<const char *>(at) - data_) : -1;
}

// Both ends are clamped and a reversed range gives an empty view, so callers may pass ends beyond
// the text. The view points into the text and shows blanks once that range has been blanked.
std::string_view XmlText::view(std::int32_t from, std::int32_t to) const {
    from = std::clamp(from, 0, size_);
    to = std::clamp(to, from, size_);
    return {data_ + from, static_cast<std::size_t>(to - from)};
}

// Overwrites with spaces instead of removing, so that all positions behind the range stay the
// same.
void XmlText::blank(std::int32_t from, std::int32_t to) {
    from = std::clamp(from, 0, size_);
    to = std::clamp(to, from, size_);
    std::memset(data_ + from, ' ', static_cast<std::size_t>(to - from));
}

void SetReaderTextLimitForTesting(std::size_t limit) {
    g_text_limit = std::min(limit, kMaxReaderText);
}

// A code outside the table is ignored, and its elements are then treated as unsupported.
// Registering a code again replaces the earlier handler.
void SetElementHandler(std::int32_t code, ElementHandler handler) {
    if (code >= 0 && static_cast<std::size_t>(code) < g_handlers.size())
        g_handlers[code] = handler;
}
void SetTextElementHandler(std::int32_t code, TextElementHandler handler) {
    if (code >= 0 && static_cast<std::size_t>(code) < g_text_handlers.size())
        g_text_handlers[code] = handler;
}
void SetAttributeReader(AttributeReader reader) {
    g_attribute_reader = reader;
}
void SetKeywordValueReader(KeywordValueReader reader) {
    g_value_reader = reader;
}
void SetNamespaceDigestFeeder(NamespaceDigestFeeder feeder) {
    g_digest_feeder = feeder;
}
void SetElementCloseHook(ElementCloseHook hook) {
    g_close_hook = hook;
}

void FeedNamespaceDigest(CV_PARSESTATE_T &state, std::string_view text) {
    if (state.digest && g_digest_feeder)
        g_digest_feeder(state, text);
}

void StartXmlReader() {
    StoreGuard lock(StoreMutex());
    static bool started = false;
    if (started)
        return;
    // Set before the registrations and under the lock, so a second call returns at once and does
    // not build the indexes or register the handlers again.
    started = true;
    CvDb_BuildElementIndex();
    CvDb_BuildAttributeIndex();
    SetAttributeReader(&ReadElementAttributes);
    SetFragmentReader(&ReadFragment);
    RegisterKeywordReaders();
    RegisterMetadataElements();
    RegisterNamespaceReading();
    RegisterVocabularyElements();
    RegisterTopicElements();
    RegisterSchemeElements();
    RegisterTagSetElements();
}

// Accepts text that can be written into markup without escaping. Bytes from 0x80 up pass, so UTF-8
// text is not refused; tabs and line breaks are control characters and do not pass.
bool SafeOutsideValue(std::string_view value) {
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\'' || c == '<' || c == '&' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

// Sets the reason and turns the position into the result: a failure at 25 gives -25. At position 0
// the result is 0, which tests for a negative value do not see; the passes therefore treat
// everything below 1 as failed.
std::int32_t Fail(std::int32_t position, std::u16string_view detail) {
    SetXmlParseDetail(detail);
    return -position;
}

// Dropped failures count as well; without a running read the answer is false.
bool ReadListedErrors(const CV_PARSESTATE_T &state) {
    const ReadContext *ctx = state.context;
    return ctx && (ctx->error_entries > 0 || ctx->dropped_errors > 0);
}

void ReportToErrorList(const CV_PARSESTATE_T &state, const XmlText &text, std::int32_t position) {
    if (!state.errors)
        return;
    ReadContext *ctx = state.context;
    // Past the limit only the number grows and no message is built, which also saves the time for
    // it.
    if (ctx && ctx->error_entries >= kMaxErrorEntries) {
        ++ctx->dropped_errors;
        return;
    }
    if (ctx)
        ++ctx->error_entries;
    // Callers may give the position with either sign; the message function gets it negative.
    // Outside a read there is no line counter to pass and no limit to keep.
    const std::u16string message = XmlParseErrorMessage(
        position > 0 ? -position : position, std::string_view(text.data(), static_cast<std::size_t>(text.size())),
        state.document_name ? state.document_name : u"", ctx ? &ctx->lines : nullptr);
    auto *block = static_cast<char16_t *>(
        CvMarkup_Calloc(static_cast<std::int32_t>(message.size() + 1), sizeof(char16_t), "xrer"));
    std::memcpy(block, message.data(), message.size() * sizeof(char16_t));
    CvDbu_AddSingleErrorW(block, state.errors, "xrer");
}

} // namespace cvstore

using namespace cvstore;

// Stores the pointer itself, so the text must come from the utility library's allocator:
// CvDbu_FreeErrorList frees it. Without a list nothing is stored and the text stays with the
// caller.
void CvDbu_AddSingleErrorW(char16_t *text, CV_ERROR_STRUCT_T *errors, const char *tag) {
    if (!errors || !text)
        return;
    // The array grows while there are still spare slots. An empty list gets 20 slots with its
    // first entry and grows to 60 when the 18th is added.
    if (errors->count + 3 >= errors->capacity) {
        const std::int32_t capacity = errors->capacity * 2 + 20;
        errors->items =
            static_cast<char16_t **>(errors->items ? CvMarkup_Realloc(errors->items, capacity, sizeof(char16_t *), tag)
                                                   : CvMarkup_Calloc(capacity, sizeof(char16_t *), tag));
        errors->capacity = capacity;
    }
    errors->items[errors->count++] = text;
}

void CvDbu_AddSingleErrorA(const char *text, CV_ERROR_STRUCT_T *errors, const char *tag) {
    if (!errors || !text)
        return;
    // The list gets a UTF-16 copy of its own; the caller keeps the text it passed.
    CvDbu_AddSingleErrorW(CopyText16(cvplat::Utf8ToUtf16(text), "msg2"), errors, tag);
}

// Frees the messages and then the array, and resets the structure, so the list can be filled again
// and a second call finds nothing to free. The result adds up what the single frees returned.
int32_t CvDbu_FreeErrorList(CV_ERROR_STRUCT_T *errors) {
    if (!errors)
        return 0;
    std::uint32_t freed = 0;
    for (std::int32_t i = 0; i < errors->count; ++i) {
        void *item = errors->items[i];
        if (item)
            freed += CvMarkup_FreeC(&item, 0);
    }
    if (errors->items) {
        void *items = errors->items;
        freed += CvMarkup_FreeC(&items, 0);
    }
    *errors = CV_ERROR_STRUCT_T{};
    return static_cast<int32_t>(freed);
}

void CvDb_AddXmlParseError(int32_t failure, const char *text, const char16_t *file_name, CV_ERROR_STRUCT_T *errors,
                           const char *tag) {
    if (!errors)
        return;
    // Null text and null file name are replaced by empty ones, so callers without a document can
    // report as well.
    const std::u16string message = XmlParseErrorMessage(failure, text ? text : "", file_name ? file_name : u"");
    auto *block =
        static_cast<char16_t *>(CvMarkup_Calloc(static_cast<std::int32_t>(message.size() + 1), sizeof(char16_t), tag));
    std::memcpy(block, message.data(), message.size() * sizeof(char16_t));
    CvDbu_AddSingleErrorW(block, errors, tag);
}

int32_t CvDbE_ProcessXmlPacket(char *text, CTreeCtrl *tree, HTREEITEM item, intptr_t p4, int32_t kind,
                               const char16_t *document_name, uint32_t image, intptr_t p8, intptr_t p9,
                               CV_ERROR_STRUCT_T *errors, void *search_context, intptr_t p12, int32_t reading_mode,
                               intptr_t p14, intptr_t p15, intptr_t p16, const char16_t *language,
                               const char *language_code, CV_KWLIST_STRUCT_T *uris, int32_t load_passes, intptr_t p21,
                               void *track_record, intptr_t p23, intptr_t p24, intptr_t p25, intptr_t p26, intptr_t p27,
                               intptr_t p28, intptr_t p29, intptr_t p30, intptr_t p31, intptr_t p32, uint32_t options,
                               intptr_t p35, intptr_t p34, uint32_t languages, const char *strings_language,
                               intptr_t p37, void *media_record, intptr_t p39) {
    StoreGuard lock(StoreMutex());
    CV_PARSESTATE_T top;
    FillTop(top, kind, document_name, errors, search_context, tree, item, strings_language);
    top.image = image;
    top.reading_mode = reading_mode;
    top.language = language;
    top.ui_language_code = language_code;
    top.uris = uris;
    top.track_record = track_record;
    top.options = options;
    top.languages = languages;
    top.media_record = media_record;
    top.read_options = 3;
    // With a tree, p14 is null or the caller's 32-bit change counter, advanced for each item made or re-coloured.
    top.change_counter = tree ? reinterpret_cast<std::int32_t *>(p14) : nullptr;
    // Replaying captured edits into a tree: the mode gives new and re-coloured items their state (added,
    // removed, held by others).
    if (tree && (reading_mode == 1 || reading_mode == 5 || reading_mode == 7))
        top.tree_kind = reading_mode;
    TakeDigestRecord(top, p29, p30);
    // Each parameter without a name is stored at the index of its number: p4 at 4, p21 at 21, p39
    // at 39. Indexes whose parameter has a field of its own stay 0, and so does 40, which fragment
    // readings use for their reader arguments.
    top.words = {0,   0, 0,   0,   p4,  0,   0,   0,   p8,  p9,  0,   0,   p12, 0,   p14, p15, p16, 0, 0,   0, 0,
                 p21, 0, p23, p24, p25, p26, p27, p28, p29, p30, p31, p32, 0,   p34, p35, 0,   p37, 0, p39, 0};

    CV_PREFIX_URILIST_STRUCT_T prefixes{};
    // In the modes other than 0 the prefix "cv" is bound beforehand, so the text may use it
    // without declaring it.
    if (reading_mode != 0) {
        const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
        auto *copy = static_cast<char *>(CvMarkup_Calloc(3, 1, "xrpf"));
        std::memcpy(copy, "cv", 2);
        CvMarkup_AddToPrefixUriList(&prefixes, reinterpret_cast<uintptr_t>(copy),
                                    static_cast<intptr_t>(CvDbs_GetRoot(own.c_str())), 0, 0, "xrpl");
    }
    const std::size_t length = text ? std::strlen(text) : 0;
    // Tested before the length is narrowed to 32 bits. The binding made above has to be released
    // on this way out too.
    if (length > g_text_limit) {
        FreePrefixBindings(&prefixes);
        return RefuseLongText(errors, document_name);
    }
    PassRequest request;
    request.text = text;
    request.size = static_cast<std::int32_t>(length);
    request.packet = true;
    request.load_passes = load_passes;
    request.prefixes = &prefixes;
    const std::int32_t result = RunPasses(request, top);
    FreePrefixBindings(&prefixes);
    return result;
}

int32_t CvDbE_ProcessXMLString(char *text, CTreeCtrl *tree, HTREEITEM item, intptr_t p4, int32_t kind,
                               const char16_t *document_name, uint32_t image, intptr_t p8, intptr_t p9,
                               CV_ERROR_STRUCT_T *errors, void *search_context, intptr_t p12, int32_t reading_mode,
                               intptr_t p14, intptr_t p15, intptr_t p16, const char16_t *language,
                               const char *language_code, CV_KWLIST_STRUCT_T *uris, int32_t load_passes, intptr_t p21,
                               void *track_record, intptr_t p23, intptr_t p24, intptr_t p25, intptr_t p26, intptr_t p27,
                               intptr_t p28, intptr_t p29, intptr_t p30, intptr_t p31, intptr_t p32, uint32_t options,
                               intptr_t p34, intptr_t p35, const char *strings_language, intptr_t p37,
                               void *media_record, intptr_t p39) {
    // The call below takes the same lock again, so the store mutex has to allow a thread to lock
    // it more than once.
    StoreGuard lock(StoreMutex());
    const std::uint32_t languages = 0;
    // p35 goes before p34 on purpose: the called function declares the two in that order, and both
    // are plain integers, so the compiler would not notice a swap.
    return CvDbE_ProcessXmlPacket(text, tree, item, p4, kind, document_name, image, p8, p9, errors, search_context, p12,
                                  reading_mode, p14, p15, p16, language, language_code, uris, load_passes, p21,
                                  track_record, p23, p24, p25, p26, p27, p28, p29, p30, p31, p32, options, p35, p34,
                                  languages, strings_language, p37, media_record, p39);
}

int32_t CvDbE_ProcessXMLFile(int32_t kind, FILE *file, CTreeCtrl *tree, HTREEITEM item, intptr_t p5, intptr_t p6,
                             const char16_t *document_name, intptr_t p8, intptr_t p9, CV_ERROR_STRUCT_T *errors,
                             void *search_context, intptr_t p12, intptr_t p13, intptr_t p14, intptr_t p15, intptr_t p16,
                             intptr_t p17, intptr_t p18, intptr_t p19, int32_t load_passes, intptr_t p21, intptr_t p22,
                             intptr_t p23, intptr_t p24, intptr_t p25, intptr_t p26, intptr_t p27, intptr_t p28,
                             const char *language_code, intptr_t p30) {
    StoreGuard lock(StoreMutex());
    std::string buffer;
    if (file) {
        char chunk[2176];
        std::size_t n = 0;
        // Reading stops as soon as the limit is passed, so a huge file costs at most one chunk
        // more than the limit before it is refused. Without a file the buffer stays empty and the
        // result is 0.
        while (buffer.size() <= g_text_limit && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            buffer.append(chunk, n);
    }
    // The reader works on a NUL-ended text: an embedded NUL ends it.
    buffer.resize(std::strlen(buffer.c_str()));
    if (buffer.size() > g_text_limit)
        return RefuseLongText(errors, document_name);
    const std::int32_t doc = kind & static_cast<std::int32_t>(CV_KIND_MASK);
    // For these kinds the caller's tree is not handed on, so the reading adds no items to it.
    const bool own_tree = !(doc == CV_DOC_VOCABULARY || doc == CV_DOC_SEARCH || doc == CV_DOC_LANGUAGE_PACK ||
                            doc == CV_DOC_IN_NAMESPACE || doc == CV_DOC_LISTING);
    CV_PARSESTATE_T top;
    FillTop(top, kind, document_name, errors, search_context, own_tree ? tree : nullptr, item, language_code);
    top.ownership =
        (doc == CV_DOC_VOCABULARY || doc == CV_DOC_SEARCH || doc == CV_DOC_IN_NAMESPACE || doc == CV_DOC_LISTING) ? 1
                                                                                                                  : 0;
    // In this entry point the two digest parameters are p28 and p30, not p29 and p30 as for
    // packets.
    TakeDigestRecord(top, p28, p30);
    // Again each value stands at the index of its parameter number, so readers find p12 at 12
    // whichever entry point was used.
    top.words = {0,   0,   0,   0,   0,   p5,  p6,  0,   p8, p9,  0, 0, p12, p13, p14, p15, p16, p17, p18, p19, 0,
                 p21, p22, p23, p24, p25, p26, p27, p28, 0,  p30, 0, 0, 0,   0,   0,   0,   0,   0,   0,   0};
    CV_PREFIX_URILIST_STRUCT_T prefixes{};
    PassRequest request;
    request.text = buffer.data();
    request.size = static_cast<std::int32_t>(buffer.size());
    request.load_passes = load_passes;
    request.prefixes = &prefixes;
    const std::int32_t result = RunPasses(request, top);
    FreePrefixBindings(&prefixes);
    return result;
}

int32_t CvDb_PortProcessXMLStringW(char *text, CTreeCtrl *tree, HTREEITEM item, intptr_t p4, int32_t kind,
                                   const char16_t *document_name, uint32_t image, intptr_t p8, intptr_t p9,
                                   CV_ERROR_STRUCT_T *errors, void *search_context, intptr_t p12, int32_t reading_mode,
                                   intptr_t p14, intptr_t p15, intptr_t, intptr_t p17, intptr_t p18, intptr_t p19) {
    // Supplies what the longer entry point expects and this one does not offer: a URI list, a
    // digest record and its required word. They are local, so nothing from the reading may keep
    // their addresses after the call.
    CV_KWLIST_STRUCT_T uris{};
    CvMarkup_AddString(&uris, "No Uri");
    std::int32_t word = 0;
    CV_CVCS_STRUCT_T record{};
    // The numbers shift on the way: p17 becomes the called function's p16, p18 its p35 and p19 its
    // p39. One load pass follows the check.
    const std::int32_t result = CvDbE_ProcessXMLString(
        text, tree, item, p4, kind, document_name, image, p8, p9, errors, search_context, p12, reading_mode, p14, p15,
        p17, u"en", "en", &uris, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, reinterpret_cast<std::intptr_t>(&word),
        reinterpret_cast<std::intptr_t>(&record), 0, 0, 0, 0, p18, "en", 0, nullptr, p19);
    // The reading may have hung allocations on the record and the list, so both are released once
    // the result is known.
    CvDbu_FreeCVCSPointers(&record);
    CvMarkup_FreeKwAllocList(&uris);
    return result;
}

int32_t CvDb_PortProcessXMLStringA(char *text, CTreeCtrl *tree, HTREEITEM item, intptr_t p4, int32_t kind,
                                   const char *document_name, uint32_t image, intptr_t p8, intptr_t p9,
                                   CV_ERROR_STRUCT_T *errors, void *search_context, intptr_t p12, int32_t reading_mode,
                                   intptr_t p14, intptr_t p15, intptr_t unused, intptr_t p17, intptr_t p18,
                                   intptr_t p19) {
    // The converted name must live until the call returns, because the reading keeps only its
    // address.
    const std::u16string name = cvplat::Utf8ToUtf16(document_name ? document_name : "");
    return CvDb_PortProcessXMLStringW(text, tree, item, p4, kind, name.c_str(), image, p8, p9, errors, search_context,
                                      p12, reading_mode, p14, p15, unused, p17, p18, p19);
}

int32_t CvDb_LockedGetXMLElement(intptr_t, intptr_t, intptr_t, intptr_t, char *text, int32_t position, intptr_t,
                                 intptr_t, CTreeCtrl *tree, intptr_t, intptr_t, CV_PREFIX_URILIST_STRUCT_T *prefixes,
                                 intptr_t, intptr_t, void *parse_state) {
    // Unusable arguments give minus the position, or 0 for a negative one, and set no failure
    // text.
    if (!text || !prefixes || !parse_state || position < 0)
        return -(position < 0 ? 0 : position);
    StoreGuard lock(StoreMutex());
    const std::size_t length = std::strlen(text);
    if (length > g_text_limit)
        return RefuseLongText(nullptr, nullptr);
    XmlText t(text, static_cast<std::int32_t>(length));
    if (position > t.size())
        return -position;
    ReadContext ctx;
    ctx.text = &t;
    ctx.prefixes = prefixes;
    ctx.declared_uris.resize(static_cast<std::size_t>(prefixes->count));
    auto &caller = *static_cast<CV_PARSESTATE_T *>(parse_state);
    // The reading works on a copy, so the caller's own state keeps its context and tree; the copy
    // names it as parent, which is the way for elements to reach it.
    CV_PARSESTATE_T state = caller;
    state.context = &ctx;
    state.prefixes = ctx.prefixes;
    state.tree = tree ? tree : state.tree;
    state.parent = &caller;
    const std::int32_t count = prefixes->count;
    // One item is read in the pass the caller's kind word asks for, without a check pass of its
    // own. Prefixes the item declared are cut off afterwards, and those the caller had bound
    // remain.
    const std::int32_t result = CvDb_ReadXmlItem(0, position, state);
    CutPrefixes(ctx, count);
    ReportDroppedErrors(ctx, state);
    return result;
}
