// The XML reader's internal model: the per-element reading state, the element table and its handlers,
// the bounded view of the document text, and the seams through which the element, attribute and
// keyword readers plug into the frame. Everything here runs with the store lock held.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/node_record.h"
#include "cvstore/xml_reader.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bits of the reader's kind word.
enum : std::uint32_t {
    CV_KIND_MASK = 0x7F,
    CV_KIND_CHECKING = 0x80,
    CV_KIND_METADATA = 0x20,
};

// Document kinds.
enum : std::int32_t {
    CV_DOC_TAG_SET = 2,
    CV_DOC_VOCABULARY = 3,
    CV_DOC_SEARCH = 4,
    CV_DOC_FORUM_LIST = 6,
    CV_DOC_LANGUAGE_PACK = 7,
    CV_DOC_FILE_NAMING = 8,
    CV_DOC_SKIPPED = 11,
    CV_DOC_TOPIC_SET = 12,
    CV_DOC_IN_NAMESPACE = 13,
    CV_DOC_LISTING = 14,
};

// Encodings of content values.
enum : std::int32_t { CV_ENCODING_NONE = 0, CV_ENCODING_BINHEX = 1, CV_ENCODING_GZIP = 2 };

namespace cvstore {
struct ReadContext;

// How a saved search's group numbers become groups of the receiving search, for one pass over the whole
// file (any, all, not, then the qualified three): the file's number -> the search's, 0 while it has none
// yet; and the search's groups in use, bit g for group g.
struct SearchGroupNumbers {
    std::int32_t maps[6][32] = {};
    std::uint32_t used[6] = {};
};

// The parts of a dynamic string read so far, kept in the state of its `dstring` element: their joined
// text and the sub-code of the last part.
struct DStringCollection {
    bool collecting = false;
    std::int32_t last_part = 0;
    std::string text;
};
} // namespace cvstore

struct CV_TAGSET_HEADER_T;

// One element level's reading state; every element reads with its own copy of its parent's.
struct CV_PARSESTATE_T {
    std::uint32_t keyword = 0;           // the keyword that content values and child keywords attach to
    perTreenode *record = nullptr;       // its node record
    perTreenode *param_record = nullptr; // node record of the enclosing parameter keyword
    std::int32_t compartment = 0;
    std::uint32_t kind = 0;         // document kind word
    std::uint32_t options = 0;      // option word
    std::uint32_t options2 = 0;     // second option word: how choice values are created
    std::int32_t ownership = 0;     // 0 not the user's, 1 user's vocabulary, 2 user's language pack, 3 conflicting
    std::uint32_t read_options = 0; // bit 0: missing xml:lang in rdf:Alt is "x-default"; bit 1: raw retry
    std::int32_t encoding = CV_ENCODING_NONE;
    std::int32_t declared_length = 0; // from the `length` attribute, 0 = none
    std::int32_t reading_mode = 0;
    std::int32_t keep_attributes = 0;

    // Tree mode.
    CTreeCtrl *tree = nullptr;
    HTREEITEM item = nullptr;
    HTREEITEM enclosing_item = nullptr;     // the item of the enclosing element
    std::int32_t tree_kind = 0;             // 0 none; 1, 5 and 7 pick the image block of new list items
    std::int32_t metadata_state = 0;        // node state given to new metadata items, 0 none
    std::int32_t *change_counter = nullptr; // the caller's counter, advanced for each item made or re-coloured
    // Tag-list mode.
    std::uint32_t image = 0;
    CV_TAGS_T *tags = nullptr;
    std::int32_t tag_index = 0;
    std::int32_t list_counter = 0;               // position in the current rdf:Seq or rdf:Bag
    std::uint32_t status_out = 0;                // bit 1: a keyword with the reacquire flag was met
    CV_KWLIST_STRUCT_T *parsed_params = nullptr; // special-parameter handlers, or null
    std::uint32_t iptc_options = 0;              // delimiters that split choice values (0x01 to 0x40), path creation

    // The caller's lists.
    CV_ERROR_STRUCT_T *errors = nullptr;
    CV_KWLIST_STRUCT_T *new_keywords = nullptr;
    CV_KWLIST_STRUCT_T *strings = nullptr;
    void *dstring_support = nullptr;
    CV_KWLIST_STRUCT_T *uris = nullptr;
    void *search_context = nullptr;
    void *track_record = nullptr; // M2G record, or with option bit 29 a GPS track
    void *media_record = nullptr;

    char language_code[10] = "en"; // language of the strings read
    const char16_t *language = nullptr;
    const char *ui_language_code = nullptr;
    std::uint32_t languages = 0;   // "languages" of the application vocabulary
    std::uint32_t particulars = 0; // keywords of the namespace-description vocabulary
    std::uint32_t preferred_prefix = 0;
    std::uint32_t namespace_uri = 0;
    std::uint32_t prefix_keyword = 0; // keyword whose value is the namespace prefix being described
    std::uint32_t uri_keyword = 0;    // keyword whose value is the namespace URI being described
    char prefix_text[65] = {};        // the prefix captured from those values
    CV_KWLIST_STRUCT_T *user_prefixes = nullptr;

    // Namespace elements.
    std::int32_t auth_required = 0;               // the namespace must carry a valid authenticator
    std::int32_t sort_children = 0;               // children are re-ordered by sibling index at the end tag
    std::int32_t default_value_mode = 0;          // 1 to 6
    CV_KWLIST_STRUCT_T *default_values = nullptr; // UTF-16 default-value texts

    void *digest = nullptr; // namespace digest record, fed while active
    const char16_t *document_name = nullptr;
    std::uint64_t time = 0;                               // creation time of what this read makes
    char extension[9] = {};                               // the media file's extension
    cvstore::SearchGroupNumbers *search_groups = nullptr; // one per pass of the whole reading

    // Entry-point words not used by the frame, by parameter number of the packet reader.
    std::array<std::intptr_t, 41> words{};

    // The shared prefix list of the read and its length when this element began.
    CV_PREFIX_URILIST_STRUCT_T *prefixes = nullptr;
    std::int32_t prefix_count = 0;

    cvstore::ReadContext *context = nullptr; // the read that this state belongs to
    CV_PARSESTATE_T *parent = nullptr;       // the enclosing element's state

    CV_TAGSET_HEADER_T *tag_set_header = nullptr; // header of the tag set or saved search being read
    void *dstring_table = nullptr;                // the caller's CV_PSTRING_STRUCT_T, with dstring_support
    cvstore::DStringCollection dstring;           // a `dstring` element's parts
    std::int64_t count = 0;                       // from the `count` attribute
};

namespace cvstore {

// The reading pass and the document kind of a state.
inline bool Checking(const CV_PARSESTATE_T &state) {
    return (state.kind & CV_KIND_CHECKING) != 0;
}
inline std::int32_t DocKind(const CV_PARSESTATE_T &state) {
    return static_cast<std::int32_t>(state.kind & CV_KIND_MASK);
}
inline bool MetadataKind(const CV_PARSESTATE_T &state) {
    return (state.kind & CV_KIND_METADATA) != 0;
}

// One record of the element table.
struct CvElementRecord {
    const char *name;
    std::int32_t family;
    std::int32_t text_code;
    std::int32_t reserved1;
    std::uint64_t preread; // attribute bits, bit 2 text element, bit 23 no attribute reader
    std::int32_t handler;
    std::int32_t sub_code;
    std::int32_t small;
    std::int32_t reserved2;
};

// Bits of the pre-read set that are no attributes.
constexpr std::uint64_t kPreReadText = 1ull << 2;
constexpr std::uint64_t kPreReadNoAttributes = 1ull << 23;
constexpr int kPreReadBits = 31;

// Namespace families.
enum : std::int32_t {
    kFamilyOther = 0,
    kFamilyXml = 1,
    kFamilyRdf = 2,
    kFamilyOwn = 3,
    kFamilyAuthenticator = 4,
    kFamilyXmp = 7,
    kFamilyNewsMl = 8,
    kFamilyForum = 9,
    kFamilyTagSet = 10,
    kFamilyFileNaming = 11,
    kFamilyGpx = 12,
};

// Handler codes with a meaning in the frame itself.
enum : std::int32_t {
    kHandlerKeywordElement = 0, // an element of a family-0 namespace in the metadata kinds
    kHandlerContainer = 3,      // a plain container: only its content is read
};

// The document text, NUL-ended and writable, read through bounds-checked accessors only.
class XmlText {
public:
    XmlText(char *data, std::int32_t size) : data_(data), size_(size) {}
    std::int32_t size() const { return size_; }
    char *data() const { return data_; }
    // The byte at i; 0 outside the text.
    char at(std::int32_t i) const { return i >= 0 && i < size_ ? data_[i] : '\0'; }
    bool starts(std::int32_t i, std::string_view s) const {
        return i >= 0 && i <= size_ && static_cast<std::size_t>(size_ - i) >= s.size() &&
               std::string_view(data_ + i, s.size()) == s;
    }
    // First position of s at or after i; -1 when none.
    std::int32_t find(std::int32_t i, std::string_view s) const;
    // First position of the byte c at or after i; -1 when none. The scans of long runs of text use it
    // rather than at() on every byte.
    std::int32_t find(std::int32_t i, char c) const;
    std::string_view view(std::int32_t from, std::int32_t to) const;
    // Overwrites [from, to) with blanks.
    void blank(std::int32_t from, std::int32_t to);

private:
    char *data_;
    std::int32_t size_;
};

// One attribute of a start tag, by positions in the text.
struct XmlAttribute {
    std::int32_t name = 0;   // start of the qualified name
    std::int32_t colon = -1; // position of the prefix's ':' or -1
    std::int32_t name_end = 0;
    std::int32_t value = 0;     // first byte of the value
    std::int32_t value_end = 0; // the closing quote
    std::string_view local(const XmlText &t) const { return t.view(colon >= 0 ? colon + 1 : name, name_end); }
    std::string_view prefix(const XmlText &t) const { return colon >= 0 ? t.view(name, colon) : std::string_view(); }
    std::string_view qualified(const XmlText &t) const { return t.view(name, name_end); }
    std::string_view raw_value(const XmlText &t) const { return t.view(value, value_end); }
};

// What a handler gets for one element.
struct ElementVisit {
    XmlText *text = nullptr;
    std::int32_t start = 0;    // the "<"
    std::int32_t name_end = 0; // behind the qualified name
    std::int32_t tag_end = 0;  // the ">" of the start tag
    bool self_closing = false;
    std::int32_t depth = 0;
    std::int32_t family = 0;
    std::uint32_t root = 0;                  // the namespace root of the element's prefix
    const CvElementRecord *record = nullptr; // null for family-0 elements
    CV_PARSESTATE_T *state = nullptr;        // the element's own state
    CV_PARSESTATE_T *parent = nullptr;       // the enclosing element's state
    std::vector<XmlAttribute> attributes;
    // Pre-read attribute values (raw): absent from a start tag that the set names -> no value.
    std::array<std::string, kPreReadBits> preread{};
    std::array<bool, kPreReadBits> has_preread{};
    std::string_view element_text; // text elements: their raw text
    bool unsupported = false;      // its reading is not built yet: reported once skipped
    std::string_view name() const { return text->view(start + 1, name_end); }
};

// Result of a start handler: continue with the element's content, skip the whole element, or minus a
// failure position.
enum : std::int32_t { kHandlerContinue = 0, kHandlerSkip = 1 };
using ElementHandler = std::int32_t (*)(ElementVisit &visit);
// A text element's handler runs once its text is read.
using TextElementHandler = std::int32_t (*)(ElementVisit &visit);
// Full attribute reading of a start tag; minus a failure position, else >= 0.
using AttributeReader = std::int32_t (*)(ElementVisit &visit);
// Stores a decoded content value for the current keyword; minus a failure position when refused.
using KeywordValueReader = std::int32_t (*)(CV_PARSESTATE_T &state, std::string_view value, std::int32_t position);

// Installs the handler of an element-table handler code (null restores "not supported yet").
void SetElementHandler(std::int32_t code, ElementHandler handler);
void SetTextElementHandler(std::int32_t code, TextElementHandler handler);
void SetAttributeReader(AttributeReader reader);
void SetKeywordValueReader(KeywordValueReader reader);

// The element table (ended by a record with a null name) and its name-length index.
const CvElementRecord *ElementTable();
// The first record of the name and family; null when none.
const CvElementRecord *FindElement(std::string_view name, std::int32_t family);

// Prefixes and URIs taken from outside files end up in attribute values and file names that the store
// writes later: false for a value with a quote, '<', '&' or a control character, which the reader refuses.
bool SafeOutsideValue(std::string_view value);

// Positions in the reader are i32: every entry refuses a longer text whole. Tests lower the bound.
constexpr std::size_t kMaxReaderText = INT32_MAX - 16;
// Error-list entries one read adds at most; the failures past them are counted in one further entry.
constexpr std::int32_t kMaxErrorEntries = 1000;
void SetReaderTextLimitForTesting(std::size_t limit);

// Sets the parse detail text and returns minus the position.
std::int32_t Fail(std::int32_t position, std::u16string_view detail);
// Adds an error-list entry for a failure at position with the current detail.
void ReportToErrorList(const CV_PARSESTATE_T &state, const XmlText &text, std::int32_t position);
// Whether this read has listed an error so far (in any pass), counting those dropped past the limit.
bool ReadListedErrors(const CV_PARSESTATE_T &state);

// Decodes a content value (already de-escaped) by its encoding into XML-escaped text. Returns false
// with the detail text set when the value cannot be decoded (a "gzip" value above 1 MiB, or past what
// is left of the document's budget, which a caller passes to share it among a document's values).
// Bytes of an opaque value that are no UTF-8 text stay in their kept form (metadata/kept_bytes.h).
constexpr std::uint32_t kMaxDecodedValue = 0x100000;
constexpr std::uint64_t kMaxDecodedPerDocument = 64u << 20;
bool DecodeContentValue(std::string_view content, std::int32_t encoding, std::int32_t declared_length, std::string &out,
                        std::uint64_t *budget = nullptr, bool opaque = false);

// The ">" that ends the start tag from i, outside quoted values; -1 when none, or when stop_at_open is
// set and a "<" comes first.
std::int32_t StartTagEnd(const XmlText &t, std::int32_t i, bool stop_at_open);
// Extent of the element whose "<" is at start: the position of its last ">", skipping quoted values,
// comments, CDATA sections and processing instructions; -1 when it never ends.
std::int32_t MeasureElementExtent(const XmlText &text, std::int32_t start);

} // namespace cvstore
