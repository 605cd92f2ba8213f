// The elements of IPTC subject-code topic sets (NewsML), which become a three-level keyword hierarchy
// under the topic set keyword of the IPTC Core vocabulary, and of the forum lists that the publishing
// service returns, which fill the caller's list.
#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_model.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_properties.h"
#include "graph/graph_internal.h"
#include "reader/element_handlers.h"
#include "reader/xml_reader_state.h"
#include "tables/node_helpers.h"
#include "tables/store_state.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace cvstore {

namespace {

// RegisterTopicElements at the end of the file installs one handler under each of these codes, so
// a code added here has no effect until it is registered there too.
enum : std::int32_t {
    kHandlerNewsMl = 28,
    kHandlerNewsMlText = 29,
    kHandlerForumContainer = 30,
    kHandlerForumItem = 31,
};

// Sub-codes of the NewsML records that do something of their own.
enum : std::int32_t {
    // One handler serves many NewsML elements and tells them apart by the sub-code of the
    // element's table record. FormalName and Description are tested in NewsMlText, the others in
    // NewsMlElement; a sub-code without a constant here passes through without checks.
    kCatalog = 2,
    kRevisionId = 9,
    kNewsItemType = 10,
    kStatus = 15,
    kTopicSet = 16,
    kTopic = 17,
    kFormalName = 19,
    kDescription = 20,
};

// Pre-read bits of the NewsML attributes.
constexpr int kBitVariant = 16, kBitScheme = 17, kBitFormalName = 18, kBitPreviousRevision = 20, kBitUpdate = 21,
              kBitHref = 22;

// The forum list is the caller's keyword list passed as parameter 8 of the entry points.
constexpr std::size_t kForumListWord = 8;

constexpr const char *kIptcCoreUri = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr const char *kTopicSetKeyword = "SubjectCode_topicset";
constexpr std::uint8_t kNodeButton = 3;
// TopicElement turns a second-level button into this type once a third-level code has been placed
// under it.
constexpr std::uint8_t kNodeButtonTab = 2;

// Tells only whether the attribute was present: an attribute with an empty value passes too.
bool Has(const ElementVisit &v, int bit) {
    return v.has_preread[bit];
}

// The view is copied first because the de-escaping call needs a terminated string. When that call
// hands back no buffer, the text is returned as it was; a buffer that it does hand back is freed
// here.
std::string DeEscaped(std::string_view raw) {
    const std::string copy(raw);
    char *out = nullptr;
    CvMarkup_DeEscapeTextA(0, &out, copy.c_str(), 0, "nmlx");
    std::string text(out ? out : copy.c_str());
    if (out)
        CvMarkupFree(out);
    return text;
}

// The topic set keyword: SubjectCode_topicset of the IPTC Core vocabulary, or the keyword its alias
// stands for.
std::uint32_t TopicSetKeyword() {
    // Returns 0 while the IPTC Core namespace has no root in the store. TopicElement reads that 0
    // from the state and then stores nothing for the topics of the set.
    const std::uint32_t root = CvDbs_GetRoot(kIptcCoreUri);
    if (root == 0)
        return 0;
    const std::uint32_t k = CvDb_LookUpKeywordUnlocked(kTopicSetKeyword, root, CV_LOOKUP_UNDER, 0, 0);
    if (k == 0 || k >= g_kw.count)
        return k;
    // A tagged record is no node that can be read through, so in that case, and when no target is
    // found, the keyword itself is used and not its alias.
    const perTreenode *target = CvDb_ResolveEquivalentNode(Record(k));
    return target && !IsTaggedRecord(target) ? target->keyword : k;
}

// The keyword of one level of a subject code under parent, created as a button with a fresh record
// when missing. Returns 0 when it cannot be made.
std::uint32_t SubjectLevel(const std::string &code, std::uint32_t parent, const CV_PARSESTATE_T &s) {
    char name[65] = {};
    // The lookup works on the keywordized form, cut to 64 characters, while node_name further down
    // keeps the code exactly as the document wrote it.
    CvMarkup_KeywordizeA(name, code.c_str(), 64, 1, 0);
    if (const std::uint32_t k = CvDb_LookUpKeywordUnlocked(name, parent, CV_LOOKUP_UNDER, 0, 0); k != 0)
        return k;
    const perTreenode *parent_record = parent < g_kw.count ? Record(parent) : nullptr;
    // The record is allocated before the keyword exists because the creating call takes it as an
    // argument. It becomes the node only if the keyword's record slot is still empty; otherwise it
    // is freed below and the record already in the slot stands.
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "nmlk"));
    // The compartment comes from the parent, and so does the root below, so that all levels of a
    // subject code stay in the namespace and compartment of the topic set keyword. A parent
    // without a readable record gives 0 for both.
    const std::uint32_t compartment = parent_record && !IsTaggedRecord(parent_record) ? parent_record->compartment : 0;
    r->compartment = static_cast<std::uint8_t>(compartment);
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name, CV_CREATE_PLAIN, parent, r, compartment, 0, 0);
    if (k == 0 || g_kw.support[k]) {
        CvMarkupFree(r);
        return k;
    }
    // The slot is filled before the linking call, which gets only the keyword number and can reach
    // the new record through this table alone.
    g_kw.support[k] = r;
    CvDb_LinkWaitingSlots(k);
    r->keyword = k;
    r->root = parent_record && !IsTaggedRecord(parent_record) ? parent_record->root : 0;
    r->node_type = r->initial_node_type = kNodeButton;
    r->param_type = r->initial_param_type = 0;
    r->data_type = r->initial_data_type = 0;
    r->node_flags |= CV_NF_CHOICE_ITEM;
    r->creation_time = s.time ? s.time : Now();
    // One byte more than the code is allocated and zeroed, so the copy below, which leaves out the
    // terminator, still ends up terminated.
    r->node_name = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(code.size() + 1), 1, "nmlk"));
    std::memcpy(r->node_name, code.data(), code.size());
    CvDb_EnableKeyword(k);
    return k;
}

// An explanation that needs escaping is kept escaped, so that the help text never holds raw markup.
void SetExplanation(perTreenode *r, std::string_view raw, const char *language) {
    const std::string text(raw);
    // Text with nothing to escape is stored as it stands, without the round trip below.
    if (CvMarkup_NeedsEscapingA(text.c_str()) == 0) {
        CvDb_ChangeHelpStringA(r, text.c_str(), language, 0, 0);
        return;
    }
    // The placeholder is set first and stays in place on both ways out that find no usable text:
    // when de-escaping changes nothing, so the text was not in escaped form, and when the escaping
    // call returns no buffer.
    CvDb_ChangeHelpStringA(r, "(garbled)", language, 0, 0);
    const std::string plain = DeEscaped(raw);
    // For example, "R &amp; D" de-escapes to "R & D", which differs from the input, so it is
    // escaped again and replaces the placeholder. A text with a bare "<" and no entity de-escapes
    // to itself and leaves the placeholder standing.
    if (plain == text)
        return;
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringA(&escaped, plain.c_str(), 0, 0, "nmlx");
    if (escaped) {
        CvDb_ChangeHelpStringA(r, escaped, language, 0, 0);
        CvMarkupFree(escaped);
    }
}

// What a Topic says of itself.
struct TopicParts {
    // The views point into the document text and must not outlive it. The optional members keep a
    // missing attribute apart from an empty one, which TopicElement needs for its messages;
    // formal_name needs no such distinction because its length is tested.
    std::optional<std::string_view> type_scheme;
    std::optional<std::string_view> type_formal_name;
    std::string_view formal_name;
    std::optional<std::string_view> language;
    std::optional<std::string_view> name;
    std::optional<std::string_view> explanation;
};

// Collects the parts in one pass over the elements between the two positions. The first TopicType
// and the first FormalName count, even if that TopicType lacks an attribute that a later one has.
TopicParts ReadTopicParts(const XmlText &t, std::int32_t from, std::int32_t to) {
    TopicParts parts;
    bool type_seen = false, formal_seen = false;
    for (const ChildElement &c : ScanChildElements(t, from, to)) {
        if (c.local == "TopicType" && !type_seen) {
            type_seen = true;
            if (const std::string_view *a = c.attribute("Scheme"))
                parts.type_scheme = *a;
            if (const std::string_view *a = c.attribute("FormalName"))
                parts.type_formal_name = *a;
        } else if (c.local == "FormalName" && !formal_seen) {
            formal_seen = true;
            parts.formal_name = c.text;
        } else if (c.local == "Description") {
            // The language is that of the first Description with a lang attribute, whatever its
            // Variant. TopicElement uses this one language for both the name and the explanation.
            if (const std::string_view *lang = c.attribute("lang"); lang && !parts.language)
                parts.language = *lang;
            const std::string_view *variant = c.attribute("Variant");
            // Only the start of the Variant value is compared, so a longer value beginning with
            // "Name" is accepted as well. Later Descriptions of the same kind are ignored.
            if (variant && variant->starts_with("Name") && !parts.name)
                parts.name = c.text;
            else if (variant && variant->starts_with("Explanation") && !parts.explanation)
                parts.explanation = c.text;
        }
    }
    return parts;
}

// Handles a whole topic at once: it reads the children itself and returns kHandlerSkip, so they do
// not reach NewsMlText. The tests of the parts run in both passes, while keywords are made only in
// the pass that stores.
std::int32_t TopicElement(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    const XmlText &t = *v.text;
    if (v.self_closing)
        return Fail(v.start, u"Expected </Topic>");
    const std::int32_t end = t.find(v.tag_end + 1, "</" + std::string(v.name()));
    if (end < 0)
        return Fail(v.start, u"Expected </Topic>");
    const TopicParts parts = ReadTopicParts(t, v.tag_end + 1, end);
    // The length test also protects the substr calls below, which take the first two and the first
    // five characters of the code.
    if (parts.formal_name.size() != 8)
        return Fail(v.start, u"Bad input for arg_kw_name");
    if (!parts.type_scheme)
        return Fail(v.start, u"missing TopicType in newscodes entry");
    if (!parts.type_formal_name)
        return Fail(v.start, u"missing FormalName in newscodes entry");
    if (!parts.language || parts.language->empty())
        return Fail(v.start, u"missing Description language in newscodes entry");
    if (!parts.name)
        return Fail(v.start, u"missing Description name in newscodes entry");
    if (!parts.explanation)
        return Fail(v.start, u"missing Description explanation in newscodes entry");
    // A keyword of 0 means that no topic set keyword was found for the topics to hang under. The
    // topic is then passed over without an error.
    if (Checking(s) || DocKind(s) == CV_DOC_SKIPPED || s.keyword == 0 || s.keyword >= g_kw.count)
        return kHandlerSkip;

    const std::string code(parts.formal_name);
    // The first two digits name the first level, the next three the second and the last three the
    // third. 01002003 gives 01000000, then 01002000, then the code itself. 04010000 equals its own
    // second level and stops there, and 15000000 equals its first.
    const std::string level1 = code.substr(0, 2) + "000000";
    const std::string level2 = code.substr(0, 5) + "000";
    // Each level is looked up or made under the one before, so a topic may come ahead of the
    // topics of its parents. A parent made this way has only its code as node name until its own
    // topic brings the friendly name and the explanation.
    std::uint32_t k = SubjectLevel(level1, s.keyword, s);
    if (k != 0 && code != level1) {
        k = SubjectLevel(level2, k, s);
        if (k != 0 && code != level2) {
            const std::uint32_t parent = k;
            k = SubjectLevel(code, parent, s);
            perTreenode *pr = Record(parent);
            // Only a plain button is changed, so further third-level codes under the same parent
            // leave its type alone.
            if (k != 0 && pr && !IsTaggedRecord(pr) && pr->node_type == kNodeButton)
                pr->node_type = kNodeButtonTab;
        }
    }
    // If any level could not be made, k is 0 here and the topic ends quietly; levels made before
    // the failure stay in the store.
    perTreenode *r = k != 0 && k < g_kw.count ? Record(k) : nullptr;
    if (!r || IsTaggedRecord(r))
        return kHandlerSkip;
    const std::string language(*parts.language);
    SetExplanation(r, *parts.explanation, language.c_str());
    // The name is stored de-escaped and as UTF-16, unlike the explanation, which keeps its escaped
    // form.
    const std::u16string name = cvplat::Utf8ToUtf16(DeEscaped(*parts.name));
    CvDb_ChangeFriendlyStringW(r, name.c_str(), language.c_str(), 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    return kHandlerSkip;
}

std::int32_t NewsMlElement(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    const std::int32_t code = v.record->sub_code;
    // Topics are sent on before the check-pass tests because TopicElement has its own checks and
    // needs to run in both passes.
    if (code == kTopic)
        return TopicElement(v);
    if (Checking(s)) {
        switch (code) {
        case kCatalog:
            if (!Has(v, kBitHref))
                return Fail(v.start, u"Expected Href attribute in element Catalog");
            break;
        case kRevisionId:
            // Either missing attribute leads here, although the message speaks only of
            // PreviousRevision.
            if (!Has(v, kBitPreviousRevision) || !Has(v, kBitUpdate))
                return Fail(v.start, u"Expected PreviousRevision attribute in element RevisionId");
            break;
        case kNewsItemType:
            if (!Has(v, kBitScheme))
                return Fail(v.start, u"Expected Scheme attribute in element NewsItemType");
            if (!Has(v, kBitFormalName))
                return Fail(v.start, u"Expected FormalName attribute in element NewsItemType");
            break;
        case kStatus:
            if (!Has(v, kBitScheme))
                return Fail(v.start, u"Expected Scheme attribute in element Status");
            if (!Has(v, kBitFormalName))
                return Fail(v.start, u"Expected FormalName attribute in element Status");
            break;
        default:
            break;
        }
    }
    if (code != kTopicSet)
        return kHandlerContinue;
    // The tests of TopicSet stand outside the switch, so they are made in the storing pass as well
    // as in the check pass.
    if (!Has(v, kBitScheme))
        return Fail(v.start, u"Expected Scheme attribute in element TopicSet");
    if (v.preread[kBitScheme] != "IptcTopicType")
        return Fail(v.start, u"Expected Scheme attribute to be 'IptcTopicType'");
    // The keyword put into the state here is the one under which TopicElement places the first
    // level of each code. It may be 0, and the topics are then read without being stored.
    if (!Checking(s) && DocKind(s) != CV_DOC_SKIPPED)
        s.keyword = TopicSetKeyword();
    return kHandlerContinue;
}

bool KnownVariant(std::string_view variant) {
    // The value must match in full, unlike the comparison in ReadTopicParts, which looks only at
    // its beginning.
    for (const std::string_view known :
         {"Name", "Explanation", "ChangeComment", "ChangeVersion", "FirstVersion", "DeprecatedVersion"})
        if (variant == known)
            return true;
    return false;
}

// FormalName and Description met outside a Topic store nothing; only their attributes are tested.
// FormalName does not pre-read Variant, so only its Scheme is required.
std::int32_t NewsMlText(ElementVisit &v) {
    // In the storing pass there is nothing to do: the texts that matter were taken by
    // TopicElement.
    if (!Checking(*v.state))
        return 0;
    const std::int32_t code = v.record->sub_code;
    if (code == kFormalName && !Has(v, kBitScheme))
        return Fail(v.start, u"Expected Scheme attribute in element FormalName");
    if (code == kDescription) {
        if (!Has(v, kBitVariant))
            return Fail(v.start, u"Expected Variant attribute in element FormalName");
        if (!KnownVariant(v.preread[kBitVariant]))
            return Fail(v.start, u"Unexpected value for attribute Variant");
    }
    return 0;
}

std::int32_t ForumContainer(ElementVisit &v) {
    // Forum containers are accepted only in a forum list document; in another kind of document
    // they are an error, not something to pass over.
    if (DocKind(*v.state) != CV_DOC_FORUM_LIST)
        return Fail(v.start, u"unexpected element");
    return kHandlerContinue;
}

// An optional integer attribute: true when absent or a whole decimal number.
bool IntegerAttribute(const ElementVisit &v, std::string_view name, std::int32_t &out) {
    for (const XmlAttribute &a : v.attributes) {
        // A declaration such as xmlns:id has the local name "id" too, so the xmlns prefix has to
        // be ruled out.
        if (a.local(*v.text) != name || a.prefix(*v.text) == "xmlns")
            continue;
        const std::string_view raw = a.raw_value(*v.text);
        // The conversion must use up the whole value. "12" and "-3" pass, while an empty value, "
        // 12", "+12" and "12a" fail. For "12a" the output already holds 12, so the caller must
        // look at the result before using the number.
        const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
        return ec == std::errc() && end == raw.data() + raw.size();
    }
    // An absent attribute leaves the output untouched, so the caller's initial value acts as the
    // default.
    return true;
}

// Returns the value still escaped, as a view into the document text, or none if the tag lacks the
// attribute.
std::optional<std::string_view> RawAttribute(const ElementVisit &v, std::string_view name) {
    for (const XmlAttribute &a : v.attributes)
        if (a.local(*v.text) == name && a.prefix(*v.text) != "xmlns")
            return a.raw_value(*v.text);
    return std::nullopt;
}

std::uint64_t DateAttribute(const ElementVisit &v, std::string_view name) {
    const std::optional<std::string_view> raw = RawAttribute(v, name);
    if (!raw)
        return 0;
    const std::string text(*raw);
    // The styles are tried in this order and the first that gives a nonzero time wins. Only the
    // low 32 bits are kept. An absent date and one that no style can read both come back as 0, so
    // a bad date does not fail the item.
    for (const std::int32_t style : {CV_DATE_ISO, CV_DATE_EXIF, CV_DATE_ISO_DAY})
        if (const std::uint64_t time = CvMarkup_ParseDate(text.c_str(), style, 0, 0); time != 0)
            return time & 0xFFFFFFFFu;
    return 0;
}

std::int32_t ForumItem(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    if (!RawAttribute(v, "id"))
        return Fail(v.start, u"attribute 'id' is required");
    CV_FORUM_ITEM_T item{};
    // The start value is negative so that the range test below fails unless a real id has been
    // read.
    item.id = -1;
    bool numbers = IntegerAttribute(v, "id", item.id);
    // The call stands to the left of && so that each attribute is read even after an earlier one
    // has failed.
    numbers = IntegerAttribute(v, "order", item.order) && numbers;
    numbers = IntegerAttribute(v, "age", item.age) && numbers;
    numbers = IntegerAttribute(v, "topic_replies", item.topic_replies) && numbers;
    numbers = IntegerAttribute(v, "topic_author_id", item.topic_author_id) && numbers;
    numbers = IntegerAttribute(v, "mod_user_id", item.mod_user_id) && numbers;
    item.topic_post_date = DateAttribute(v, "topic_post_date");
    item.topic_last_post_date = DateAttribute(v, "topic_last_post_date");
    if (const std::optional<std::string_view> user = RawAttribute(v, "mod_user")) {
        char keyword[65] = {};
        const std::string text(*user);
        CvMarkup_KeywordizeA(keyword, text.c_str(), 64, 0, 0);
        // A user name has at most 8 bytes and must come through keywordizing unchanged, so a name
        // with a character that keywordizing would alter is refused. This test comes before the
        // one for the numbers and decides which message is given when both fail.
        if (text.size() > 8 || text != keyword)
            return Fail(v.start, u"invalid user name on bb");
    }
    if (!numbers || item.id < 0)
        return Fail(v.start, u"invalid id or order attribute");
    auto *list = reinterpret_cast<CV_KWLIST_STRUCT_T *>(s.words[kForumListWord]);
    // Unlike the topics, forum items are delivered in the check pass; the storing pass adds
    // nothing, so no item enters the list twice.
    if (!Checking(s) || DocKind(s) != CV_DOC_FORUM_LIST || !list)
        return 0;
    // The item is copied from the stack to an allocated record because the list keeps only its
    // address, as a number. The record must therefore not be freed here.
    auto *record = static_cast<CV_FORUM_ITEM_T *>(CvMarkup_Calloc(1, sizeof(CV_FORUM_ITEM_T), "bbit"));
    *record = item;
    const std::string raw(v.element_text);
    char16_t *text = nullptr;
    // A successful call without a buffer means an empty text, and a single zeroed character stands
    // in for it. After a failed call the pointer is stored as the call left it.
    if (CvMarkup_DeEscapeTextW(0, &text, raw.c_str(), 0, "bbit") == 0 && !text) {
        text = static_cast<char16_t *>(CvMarkup_Calloc(1, sizeof(char16_t), "bbit"));
    }
    record->text = text;
    CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(record), 1, CV_KW_APPEND, "bbit");
    return 0;
}

// The equals sign is not in this set, so the attribute loop of ScanChildElements has to test for
// it separately.
bool IsNameEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>' || c == '\0';
}
bool IsWhiteChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// Lists the elements of a range in document order without keeping track of nesting: the scan goes
// on right behind each start tag, so elements inside a child are listed as well. Malformed markup
// ends the scan, and the elements completed so far are returned.
std::vector<ChildElement> ScanChildElements(const XmlText &t, std::int32_t from, std::int32_t to) {
    std::vector<ChildElement> out;
    to = std::min(to, t.size());
    std::int32_t i = std::max(from, 0);
    while (i < to) {
        // End tags, comments, declarations and processing instructions do not start an entry; the
        // scan moves on by one character and keeps looking.
        if (t.at(i) != '<' || t.at(i + 1) == '/' || t.at(i + 1) == '!' || t.at(i + 1) == '?') {
            ++i;
            continue;
        }
        std::int32_t n = i + 1;
        while (n < to && !IsNameEnd(t.at(n)))
            ++n;
        ChildElement child;
        const std::string_view qualified = t.view(i + 1, n);
        const std::size_t colon = qualified.find(':');
        // Prefixes are dropped here and from attribute names below, so xml:lang is found as
        // "lang".
        child.local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
        std::int32_t p = n;
        for (;;) {
            while (p < to && IsWhiteChar(t.at(p)))
                ++p;
            if (p >= to)
                return out;
            if (t.at(p) == '>' || t.at(p) == '/')
                break;
            const std::int32_t name_start = p;
            while (p < to && t.at(p) != '=' && !IsNameEnd(t.at(p)))
                ++p;
            const std::string_view name = t.view(name_start, p);
            while (p < to && IsWhiteChar(t.at(p)))
                ++p;
            if (t.at(p) != '=')
                return out;
            ++p;
            while (p < to && IsWhiteChar(t.at(p)))
                ++p;
            const char quote = t.at(p);
            // An attribute without a quoted value ends the scan, and the element being read is not
            // added.
            if (quote != '\'' && quote != '"')
                return out;
            const std::int32_t value_start = p + 1;
            p = value_start;
            while (p < to && t.at(p) != quote)
                ++p;
            if (p >= to)
                return out;
            const std::size_t name_colon = name.find(':');
            child.attributes.emplace_back(name_colon == std::string_view::npos ? name : name.substr(name_colon + 1),
                                          t.view(value_start, p));
            ++p;
        }
        // The attribute loop stops on "/" or ">", so the character found here tells an empty
        // element from one with content.
        const bool empty = t.at(p) == '/';
        while (p < to && t.at(p) != '>')
            ++p;
        if (p >= to)
            return out;
        ++p;
        if (!empty) {
            std::int32_t e = p;
            // The text runs only to the next "<", so for an element with children it is just the
            // part before the first child.
            while (e < to && t.at(e) != '<')
                ++e;
            child.text = t.view(p, e);
        }
        out.push_back(std::move(child));
        i = p;
    }
    return out;
}

// The two text handlers return 0 or an error, while the two element handlers also decide whether
// the content is read on or skipped. A handler must be registered by the call that fits its kind.
void RegisterTopicElements() {
    SetElementHandler(kHandlerNewsMl, &NewsMlElement);
    SetTextElementHandler(kHandlerNewsMlText, &NewsMlText);
    SetElementHandler(kHandlerForumContainer, &ForumContainer);
    SetTextElementHandler(kHandlerForumItem, &ForumItem);
}

} // namespace cvstore
