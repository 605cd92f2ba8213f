// Reading the attribute list of one start tag: namespace declarations, the system's own attributes
// applied to the node record and the parse state, and foreign attributes handed on as parameters.
#include "reader/attribute_reading.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "cvstore/attribute_scan.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "reader/xml_reader_state.h"
#include "search/search_internal.h"
#include "tables/node_helpers.h"
#include "tables/store_state.h"
#include "vocab/message_internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace cvstore {
namespace {

// Whether the prefix has a binding in the list, whatever root it names.
bool PrefixDeclared(std::string_view prefix, const CV_PREFIX_URILIST_STRUCT_T *list) {
    // A null list and a list without entries count alike: nothing is declared.
    if (!list || !list->first)
        return false;
    for (std::int32_t i = 0; i < list->count; ++i) {
        // The entry is read as zero-terminated prefix text and compared by exact case, unlike the
        // reserved prefixes, which match in either case. Null entries are passed over.
        const char *bound = reinterpret_cast<const char *>(list->first[i]);
        if (bound && prefix == bound)
            return true;
    }
    return false;
}

// Memory tag of the decoded and escaped texts made here; the values of a search context carry
// "srch" instead.
constexpr const char *kTag = "attribute_reading";
// Bounds the loop over one tag. The closing '>' or '/>' takes a step as well, so a tag holds at
// most 998 attributes and declarations together.
constexpr int kMostSteps = 999;

// Set on a node as soon as pending types are stored in it.
constexpr std::uint32_t kNodeFlagEnabled = 0x1000;
// Marks a parameter node. Several attributes are stored for such nodes alone, and an id or a type
// given to one is not compared with what the node already holds.
constexpr std::uint32_t kNodeFlagParameter = 0x100000;
constexpr std::int32_t kMakerNoteTag = 0x927C;

// Null until a reader is installed; until then foreign attributes are accepted without being read.
ForeignAttributeReader g_foreign_reader = nullptr;

constexpr std::uint8_t kTextParamType = 4;
constexpr std::uint8_t kPolygonParamType = 13;

// Parameter types whose search values are blocks of their own: texts, polygons and the gps kinds.
bool SearchValueIsBlock(std::uint8_t type) {
    // This test decides whether a stored 64-bit value is an address to free, so a type whose
    // values are allocated has to be listed here, and a type holding plain numbers must not be.
    return type == kTextParamType || type == kPolygonParamType || (type >= 14 && type <= 23);
}

char *CopyToTagged(std::string_view text, const char *tag) {
    // One byte more than the text is allocated, and the copy relies on that zeroed byte as its
    // terminator. The caller owns the block.
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, tag));
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Replaces a keyword's search value, freeing the block the old one held.
void SetSearchValue(std::uint64_t *values, std::uint32_t k, std::uint8_t type, std::uint64_t value) {
    if (!values)
        return;
    // The old word is freed as a block when the type says so and the word is nonzero and even; an
    // odd word is taken as something other than an address. The type must therefore be the one the
    // old value was stored under.
    if (SearchValueIsBlock(type) && values[k] != 0 && !(values[k] & 1)) {
        void *old = reinterpret_cast<void *>(static_cast<std::uintptr_t>(values[k]));
        CvMarkup_Free(&old);
    }
    values[k] = value;
}

// The whole range of a parameter type, as `any` names it.
std::uint64_t AnyValue(std::uint8_t type, bool minimum) {
    // Numbers come back in the word itself, while polygons and types 14 to 23 come back as the
    // address of a fresh block that the caller owns.
    switch (type) {
    case 1:
    case 3:
        return minimum ? 0 : 0xFFFFFFFFu;
    // The limits of a signed 32-bit number, kept as 32-bit patterns: the minimum 0x80000000 is not
    // sign-extended into the upper half of the word.
    case 2:
        return minimum ? 0x80000000u : 0x7FFFFFFFu;
    // Same layout as the result of ReducePolygon, a leading 1 and then x and y, so an unbounded
    // side can stand wherever a reduced polygon does.
    case kPolygonParamType: {
        auto *bounds = static_cast<float *>(CvMarkup_Calloc(3, sizeof(float), "srch"));
        bounds[0] = 1.0f;
        bounds[1] = bounds[2] = minimum ? -1e10f : 1e10f;
        return reinterpret_cast<std::uintptr_t>(bounds);
    }
    default:
        if (type >= 14 && type <= 23) {
            // The first two pairs reach 0.1 past 90 and 180, so a value exactly on those limits
            // still lies strictly inside the range.
            static constexpr double kLow[] = {-90.1, -180.1, -70000000.0, -1000000.0};
            static constexpr double kHigh[] = {90.1, 180.1, 400000000.0, 68719476736.0};
            auto *bounds = static_cast<double *>(CvMarkup_Calloc(4, sizeof(double), "srch"));
            std::copy_n(minimum ? kLow : kHigh, 4, bounds);
            return reinterpret_cast<std::uintptr_t>(bounds);
        }
        // Types without a known range, text among them, get 0 for both sides, which SetSearchValue
        // later takes as no block.
        return 0;
    }
}

// A polygon (its float count first, its points from the fifth float) becomes {1, lowest x, lowest y} or
// {1, highest x, highest y}.
void ReducePolygon(float *polygon, bool minimum) {
    // The count in polygon[0] is capped by what the block really holds, so a count larger than the
    // allocation cannot lead the loop past its end. A block under three floats has no room for the
    // result and stays as it is.
    const std::int64_t room = CvMarkup_GetUsedSpace(polygon) / sizeof(float);
    if (room < 3)
        return;
    const auto floats = std::min<std::int64_t>(static_cast<std::int64_t>(polygon[0]), room);
    // Starting from the opposite extreme lets the first point replace both values. Without points
    // the extremes themselves remain.
    float x = minimum ? 1e10f : -1e10f, y = x;
    // A count of 8 gives the points at 4,5 and 6,7. For (3,7) and (5,2) the lowest result is
    // {1,3,2} and the highest {1,5,7}, so x and y may come from different points.
    for (std::int64_t i = 4; i + 1 < floats; i += 2) {
        x = minimum ? std::min(x, polygon[i]) : std::max(x, polygon[i]);
        y = minimum ? std::min(y, polygon[i + 1]) : std::max(y, polygon[i + 1]);
    }
    // The result overwrites the head of the same block, so this has to follow the loop, and the
    // address stays valid for its owner.
    polygon[0] = 1.0f;
    polygon[1] = x;
    polygon[2] = y;
}

// The document text as a bounded reader: positions outside it read as the terminating zero.
class TagText {
public:
    // A null text or a negative length becomes an empty text, which ends at once.
    TagText(const char *text, std::int32_t length) : text_(text), size_(text ? std::max(length, 0) : 0) {}
    // Reading past the end yields zero, so callers may look one character ahead without a test.
    // Ended tells a real zero byte in the text from the end.
    char At(std::int32_t i) const { return i >= 0 && i < size_ ? text_[i] : '\0'; }
    bool Ended(std::int32_t i) const { return i >= size_; }
    std::int32_t Size() const { return size_; }
    std::string_view Slice(std::int32_t from, std::int32_t to) const {
        // Unlike At, this checks nothing: callers must keep 0 <= from <= to <= Size(). The view
        // points into the document text and lives no longer than it.
        return std::string_view(text_ + from, static_cast<std::size_t>(to - from));
    }
    const char *At0(std::int32_t i) const { return text_ + i; }
    std::int32_t SkipWhite(std::int32_t i) const {
        // Needs a position that is not negative; at the end of the text it returns the position
        // unchanged.
        while (i < size_ && IsWhite(text_[i]))
            ++i;
        return i;
    }
    static bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

private:
    const char *text_;
    std::int32_t size_;
};

// Frees a tagged block and forgets it.
template <typename T> void FreeTagged(T *&block) {
    // The free function takes the address of an untyped pointer, hence the local copy. Clearing
    // the caller's pointer afterwards keeps a second call from freeing the block again.
    void *v = block;
    CvMarkup_Free(&v);
    block = nullptr;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has. The casts matter too, since std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsReservedPrefix(std::string_view prefix) {
    // The whole prefix must match, in either case: "CV" is reserved, "cvx" is not. The URI bound
    // to the prefix plays no part.
    for (const char *p : {"rdf", "cv", "cvfns", "cvncs", "cvncs1", "xml", "id3"})
        if (EqualsNoCase(prefix, p))
            return true;
    return false;
}

bool InSet(std::int32_t value, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Node types of the tab and button kind.
bool IsTagKind(std::uint32_t node_type) {
    return CvIsTabOrButtonKind(node_type);
}

// A decimal or "0x" hexadecimal integer that fills the whole value; digits are limited so that the
// value fits 64 bits.
bool ParseWholeInteger(std::string_view value, std::int64_t *out) {
    // Index of the first character behind an optional sign.
    std::size_t i = 0;
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        ++i;
    const bool hex = value.size() > i + 1 && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X');
    // For "-0x1F" the digits start at 3 and there are two of them. A bare "0x", a bare sign and an
    // empty value have none and are refused.
    const std::size_t digits_from = hex ? i + 2 : i;
    const std::size_t digits = value.size() - digits_from;
    // Sixteen hexadecimal digits fill 64 bits exactly, and eighteen decimal digits stay below
    // 2^63, while nineteen could pass it.
    if (digits == 0 || digits > (hex ? 16u : 18u))
        return false;
    // Each remaining character must be a digit, so trailing white space, a second sign or a unit
    // refuses the value.
    for (std::size_t k = digits_from; k < value.size(); ++k)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(value[k]))
                  : std::isdigit(static_cast<unsigned char>(value[k]))))
            return false;
    // The view has no terminating zero and the parser takes a C string, so the text is put
    // together again, with "0X" written as "0x".
    const std::string copy =
        std::string(value.substr(0, i)) + (hex ? "0x" : "") + std::string(value.substr(digits_from));
    std::uint64_t parsed = 0;
    CvMarkup_ParseInteger(copy.c_str(), &parsed, 0);
    *out = static_cast<std::int64_t>(parsed);
    return true;
}

// True when an ancestor of the node below its namespace root has a parameter type.
bool AncestorHasParamType(const perTreenode *node) {
    // Keyword 0 or one outside the table has no parent entry to start from.
    if (!node || node->keyword == 0 || node->keyword >= g_kw.count)
        return false;
    // The walk starts at the parent, so the node's own parameter type does not count, and it stops
    // before the namespace root.
    std::uint32_t k = g_kw.parents[node->keyword];
    // The step limit ends the walk even if the parent links form a ring.
    for (std::uint32_t steps = 0; k != 0 && k != node->root && k < g_kw.count && steps < g_kw.count; ++steps) {
        const perTreenode *r = Record(k);
        if (r && r->param_type != 0)
            return true;
        if (g_kw.parents[k] == k)
            break;
        k = g_kw.parents[k];
    }
    return false;
}

// Whether the node is a field of a camera maker's note: its namespace is a module under the EXIF
// MakerNote container. A maker numbers its fields per camera family, and one name of a family's table may
// carry two numbers (Olympus "Quality" is 0x0102 and 0x0201), while the writer never builds a note from
// its fields: there the name is the key and the number a file gives is not checked against the shipped one.
bool MakerNoteField(const perTreenode *node) {
    if (!node || node->root == 0 || node->root >= g_kw.count)
        return false;
    // The parent of the namespace root, not of the node: a field nested deep in the note's
    // namespace is recognised as well.
    const std::uint32_t container = g_kw.parents[node->root];
    const perTreenode *r = container != 0 && container < g_kw.count ? Record(container) : nullptr;
    // The code and the name must both match, so another node with the same code does not qualify.
    return r && r->code == kMakerNoteTag && NameOf(container) == "MakerNote";
}

// Data types a non-parameter node may hold for the data type a vocabulary gives it; the rows the
// table has no entry for must match exactly.
bool ExistingTypeAllowed(std::uint8_t file_type, std::uint8_t existing) {
    const auto one_of = [existing](std::initializer_list<std::int32_t> set) { return InSet(existing, set); };
    // The table is one-way. A file's byte (1) is accepted over an existing ascii (2), but a file's
    // ascii over an existing byte is not.
    switch (file_type) {
    case 1: // byte
        return one_of({1, 3, 4, 6, 8, 7, 14, 2, 9});
    case 2:  // ascii
    case 17: // text
        return one_of({22, 2, 17});
    case 3: // short
        return one_of({7, 1, 3, 8, 29, 4, 9});
    case 4: // long
        return one_of({4, 3, 8, 9});
    case 5:  // rational
    case 10: // srational
        return one_of({5, 10});
    case 6: // sbyte
        return one_of({6, 8, 9});
    case 7: // undefined
        // Undefined accepts whatever the node holds, yet a node that holds undefined (7) accepts
        // only byte, short and undefined from a file.
        return true;
    case 8: // sshort
        return one_of({8, 3, 4, 9});
    case 14: // unicode
        return one_of({14, 29});
    case 15: // escaped_xml
        return one_of({15, 29});
    case 16: // escaped_unicode_xml
        return one_of({16, 29});
    case 29: // binary
        // Binary may also meet a node whose data type is still 0.
        return one_of({0, 14, 29});
    default:
        return existing == file_type;
    }
}

// The views point into the document text and the positions count from its beginning, so the struct
// is usable only while that text lives.
struct AttributeText {
    std::int32_t start = 0; // the attribute's first character
    std::string_view prefix;
    std::string_view name;
    std::int32_t quote = 0; // the opening quote
    std::string_view value;
    std::int32_t end = 0; // behind the closing quote
};

// Reads one start tag; the pending types and the param_bag mark live as long as the tag.
class TagReader {
public:
    // Both arguments are kept by reference and must outlive the reader.
    TagReader(AttributeReading &state, const TagText &text) : s_(state), t_(text) {}

    std::int32_t Run(std::int32_t position) {
        std::int32_t i = position;
        // Each round handles one attribute or declaration. For "<a b='1'/>" read from 2, the first
        // round ends at 8 and the second returns 10, the position behind "/>".
        for (int step = 0; step < kMostSteps; ++step) {
            i = t_.SkipWhite(i);
            if (t_.Ended(i))
                return Fail(i, "Unexpected end of file 1.");
            const char c = t_.At(i);
            if (c == '>')
                return i + 1;
            if (c == '/' && t_.At(i + 1) == '>')
                return i + 2;
            // None of these can begin an attribute. The negative position comes back without a
            // message, so the caller sees a failure with no detail.
            if (c == '/' || c == '"' || c == '\'' || c == '<')
                return -i;
            // The slice is clipped to the text because Slice does not check its range. "xmlns"
            // followed by white space is not caught here and is scanned as an ordinary attribute.
            if (t_.Slice(i, std::min(i + 6, t_.Size())) == "xmlns:" ||
                t_.Slice(i, std::min(i + 6, t_.Size())) == "xmlns=") {
                i = Declaration(i);
            } else {
                AttributeText a;
                i = Scan(i, a);
                if (i >= 0) {
                    // Documents of kind 9 are checked for framing alone: nothing is applied, but
                    // the closing quote must be followed by white space, '>', '/' or the end.
                    // Other kinds accept the next attribute directly behind the quote.
                    if (DocumentKind() == 9) {
                        const char next = t_.At(i);
                        if (!t_.Ended(i) && !TagText::IsWhite(next) && next != '>' && next != '/')
                            return -i;
                    } else if (!Apply(a)) {
                        // Whatever part of the attribute was at fault, the failure points at its
                        // first character.
                        return -a.start;
                    }
                }
            }
            if (i < 0)
                return i;
        }
        return Fail(i, "badly framed element");
    }

private:
    // The metadata bit 0x20 lies inside these seven bits, so a metadata document of kind word 0x23
    // yields 35 here, not 3, and matches none of the small kind numbers listed below.
    std::int32_t DocumentKind() const { return s_.kind_word & 0x7f; }
    // The check pass goes over the attributes to find errors. Most effects on the node record wait
    // for the load pass, in which this bit is clear.
    bool CheckPass() const { return (s_.kind_word & 0x80) != 0; }
    bool MetadataMode() const { return (s_.kind_word & 0x20) != 0; }
    bool ParameterNode() const { return s_.node && (s_.node->node_flags & kNodeFlagParameter); }

    std::int32_t Fail(std::int32_t position, const char *message) {
        // Failures found while scanning travel as a negative position with the message in the
        // state.
        s_.error = message;
        return -position;
    }
    bool Refuse(const char *message) {
        // Failures found while applying travel as false; Run turns them into the attribute's
        // negative start.
        s_.error = message;
        return false;
    }

    // A namespace declaration binds its prefix once per tag: the reader's declarations-only reading binds
    // it, and the full reading of the same tag only passes over it.
    std::int32_t Declaration(std::int32_t i) {
        std::int32_t r = 0;
        if (s_.declarations_bound) {
            r = PassDeclaration(i);
        } else if (s_.bind_declaration) {
            // Five characters on is just behind "xmlns", at ':' or '=', so the binder handles
            // prefixed and default declarations alike.
            r = s_.bind_declaration(s_.bind_context, i + 5);
        } else {
            CV_NS_DECLARATION_CONTEXT context{};
            context.time = Now();
            // The whole text is passed with an index, not a slice, so the position returned counts
            // from the same start as the ones used here.
            r = CvDb_ReadNamespaceDeclaration(s_.kind_word, t_.At0(0), i + 5, 0, s_.prefixes, s_.compartment, &context);
        }
        // Zero, a negative result and a position beyond the text all count as malformed, and the
        // error points at the start of the declaration.
        if (r <= 0 || r > t_.Size())
            return Fail(i, "Unparse-able XML Namespace.");
        if (s_.parse && DocumentKind() != 9) {
            // The returned position may lie behind trailing white space. It is trimmed for the
            // digest, which gets one leading space instead, so the spacing between attributes does
            // not change what is fed.
            std::int32_t end = r;
            while (end > i && TagText::IsWhite(t_.At(end - 1)))
                --end;
            FeedNamespaceDigest(*s_.parse, " " + std::string(t_.Slice(i, end)));
        }
        return r;
    }

    // The position behind a well-formed declaration ("xmlns" at i) and its white space; 0 when malformed.
    std::int32_t PassDeclaration(std::int32_t i) {
        std::int32_t k = i + 5;
        if (t_.At(k) == ':') {
            ++k;
            while (!t_.Ended(k) && t_.At(k) != '=' && !TagText::IsWhite(t_.At(k)) && t_.At(k) != '>')
                ++k;
        }
        // The quote is looked up before '=' is confirmed; near the end of the text At yields zero
        // and the test below fails. White space around '=' is not accepted in a declaration.
        const char quote = t_.At(k + 1);
        if (t_.At(k) != '=' || (quote != '"' && quote != '\''))
            return 0;
        k += 2;
        const std::int32_t value = k;
        while (!t_.Ended(k) && t_.At(k) != quote)
            ++k;
        // An unclosed value and an empty one are both malformed, so xmlns:a="" gives 0.
        if (t_.Ended(k) || k == value)
            return 0;
        // For xmlns:a="u" b at 0, the value is at 9 and the closing quote at 10, and the result is
        // 12, where b starts.
        return t_.SkipWhite(k + 1);
    }

    // Splits prefix:name = 'value' at i; the position behind the closing quote, or minus a position.
    std::int32_t Scan(std::int32_t i, AttributeText &a) {
        a.start = i;
        std::int32_t k = i;
        // std::strchr also finds the terminating zero of the stop list, so a zero byte in the text
        // ends a name just as a listed character does.
        const auto name_end = [this](std::int32_t from, const char *stops) {
            while (!t_.Ended(from) && !std::strchr(stops, t_.At(from)))
                ++from;
            return from;
        };
        k = name_end(k, ":= \t\r\n/>");
        if (t_.Ended(k))
            return Fail(i, "Unexpected end of file 1.");
        if (t_.At(k) == ':') {
            a.prefix = t_.Slice(i, k);
            const std::int32_t local = k + 1;
            // The colon is not a stop here, so a second one belongs to the local name: a:b:c
            // splits into prefix "a" and name "b:c".
            k = name_end(local, "= \t\r\n/>");
            a.name = t_.Slice(local, k);
            // White space between the name and '=' is allowed, with or without a prefix.
            k = t_.SkipWhite(k);
            if (t_.Ended(k))
                return Fail(i, "Unexpected end of file 1.");
            if (t_.At(k) == '>')
                return Fail(i, "Badly formed attribute");
            if (t_.At(k) != '=')
                return Fail(i, "White space not allowed here");
        } else {
            a.name = t_.Slice(i, k);
            // Taken before white space is skipped, because the prefix test below asks what
            // directly touches the name.
            const char direct = t_.At(k);
            k = t_.SkipWhite(k);
            const char next = t_.At(k);
            if (t_.Ended(k))
                return Fail(i, "Unexpected end of file 1.");
            if (next != '=') {
                if (next == '/')
                    return Fail(i, "Unexpected '/', expected '='.");
                if (next == '>')
                    return Fail(i, "Unexpected '>', expected '='.");
                return Fail(i, "Attribute must have a value.");
            }
            // The declarations-only reading comes before the element's namespace is known.
            if (direct == '=' && s_.element_root == 0 && DocumentKind() != 9)
                return Fail(i, "Prefix required.");
        }
        // Reached by a prefix with nothing behind its colon, as in a:='x'.
        if (a.name.empty())
            return Fail(i, "Badly formed attribute");
        k = t_.SkipWhite(k + 1);
        const char quote = t_.At(k);
        if (quote != '\'' && quote != '"')
            return Fail(i,
                        t_.Ended(k) ? "Unexpected end of file 1." : "Attribute value must be enclosed in '' or \"\".");
        std::int32_t close = k + 1;
        // The value runs to the next quote of the same sort; the other sort, '<' and '>' are plain
        // characters in it. Escapes are still in place and are decoded where a value is stored.
        while (!t_.Ended(close) && t_.At(close) != quote)
            ++close;
        if (t_.Ended(close))
            return Fail(i, "Unexpected end of file 1.");
        // For cv:id="7" starting at 10, quote is 16, value is "7" and end is 19.
        a.quote = k;
        a.value = t_.Slice(k + 1, close);
        a.end = close + 1;
        return a.end;
    }

    // Classifies the attribute and applies it; false with the message in the state on a failure.
    bool Apply(const AttributeText &a) {
        bool reserved = false;
        std::uint32_t root = 0;
        if (!a.prefix.empty()) {
            // A reserved prefix needs no binding in the prefix list; it is recognised by its
            // spelling.
            reserved = IsReservedPrefix(a.prefix);
            if (!reserved) {
                // In these kinds a foreign prefix is refused before its binding is looked up, in
                // both passes.
                if (InSet(DocumentKind(), {3, 7, 13, 14}))
                    return Refuse("Only cv: prefix is allowed in vocabulary and lang pack definitions.");
                root = CvDb_FindPrefixBinding(a.prefix.data(), static_cast<std::int32_t>(a.prefix.size()), s_.prefixes,
                                              nullptr);
                // The check pass makes no roots, so a namespace first declared in this document is bound
                // to none yet; its attributes are applied by the load pass.
                if (root == 0 && CheckPass() && PrefixDeclared(a.prefix, s_.prefixes))
                    return true;
                if (root == 0)
                    return Refuse("Could not process namespace prefix.");
            }
        } else {
            // An attribute without a prefix takes its element's namespace. The comparison is by
            // exact case and covers three names, so an unprefixed attribute on an element of
            // another reserved namespace is handled as foreign. An index outside the table gives
            // an empty name.
            const std::string_view element = s_.element_root < g_kw.count ? NameOf(s_.element_root) : "";
            reserved = s_.element_root != 0 && (element == "cv" || element == "cvfns" || element == "rdf");
            if (!reserved) {
                // Outside metadata mode an unprefixed foreign attribute needs at least one
                // declared prefix and a node to belong to; metadata mode falls back on the default
                // root when there is no node.
                if (!MetadataMode()) {
                    if (!s_.prefixes || s_.prefixes->count == 0)
                        return Refuse("Namespace prefix is required.");
                    if (!s_.node)
                        return Refuse("Unprefixed attributes not allowed here.");
                }
                root = s_.node ? s_.node->root : s_.default_root;
            }
        }
        if (reserved) {
            const AttributeRecord *record = Recognise(a);
            if (record)
                return Effect(a, *record);
            // Unknown reserved attributes are passed over silently in a lenient reading and in
            // compartment 3, and refused elsewhere. An enumerated attribute with an unlisted word
            // takes the same way.
            if (!s_.lenient && s_.compartment != 3)
                return Refuse("Unknown attribute from reserved namespace.");
            return true;
        }
        return Foreign(a, root);
    }

    // The record of a reserved attribute, null when it counts as unknown; enumerated values are
    // resolved into value_.
    const AttributeRecord *Recognise(const AttributeText &a) {
        // The lookup uses the local name alone, so two reserved prefixes lead to the same record;
        // the prefix is consulted just for the id3 fields below.
        const AttributeRecord *r = FindAttributeRecord(a.name);
        // The table also holds value words and sort modes, which must not pass as attribute names.
        if (!r || r->kind == kKindValueRow || r->kind == kKindSortMode)
            return nullptr;
        if (r->kind == kKindId3Field && !EqualsNoCase(a.prefix, "id3"))
            return nullptr;
        // The check pass accepts this attribute in every kind, the load pass only when both bits
        // of 0x30 are set.
        if (r->kind == kKindMetadataState && !CheckPass() && (s_.kind_word & 0x30) != 0x30)
            return nullptr;
        value_ = r->value;
        if (r->flags & kAttrEnumerated) {
            // For an enumerated attribute the record's value is not the result but selects the set
            // of words; the matching word supplies value_.
            const AttributeRecord *word = FindValueRow(static_cast<std::uint32_t>(r->value), a.value);
            if (!word)
                return nullptr;
            value_ = word->value;
        }
        return r;
    }

    bool Foreign(const AttributeText &a, std::uint32_t root) {
        // The check pass and these document kinds take foreign attributes as read, so errors in
        // their values come up only in a load pass with a reader installed.
        if (CheckPass() || InSet(DocumentKind(), {2, 3, 7, 12, 13, 14}) || !g_foreign_reader)
            return true;
        const char *failure = g_foreign_reader(s_, root, a.prefix, a.name, a.value);
        return failure ? Refuse(failure) : true;
    }

    // A tagged UTF-8 copy of the value with its XML escapes decoded.
    char *DecodedUtf8(std::string_view value) {
        // The view is not zero-terminated, hence the copy. The result is owned by the caller, who
        // frees it with FreeTagged, and may be null.
        const std::string raw(value);
        char *out = nullptr;
        CvMarkup_DeEscapeTextA(0, &out, raw.c_str(), 0, kTag);
        return out;
    }
    char16_t *DecodedUtf16(std::string_view value) {
        const std::string raw(value);
        char16_t *out = nullptr;
        // A result of zero is a failure even if a block was handed out, so the block is freed and
        // the caller sees null.
        if (CvMarkup_DeEscapeTextW(0, &out, raw.c_str(), 0, kTag) == 0 && out) {
            FreeTagged(out);
            out = nullptr;
        }
        return out;
    }

    bool Effect(const AttributeText &a, const AttributeRecord &r) {
        // Stays 0 for attributes that are not integers.
        std::int64_t number = 0;
        if (r.flags & kAttrInteger) {
            // Codes, indexes and skip codes are 32-bit words of the node record: a wider value is refused
            // rather than cut.
            const bool word =
                InSet(static_cast<std::int32_t>(r.kind), {kKindId, kKindAuxBinaryTag, kKindSkipCode, kKindIndex});
            // The range admits signed and unsigned spellings of a 32-bit word: 0xFFFFFFFF and -1
            // both end up as -1 in the record, while 0x100000000 is refused.
            if (!ParseWholeInteger(a.value, &number) || (word && (number < INT32_MIN || number > UINT32_MAX)))
                return Refuse("Unexpected extra Characters after numeric value of binary_tag.");
            // For integer attributes the check pass ends with the syntax test: neither the digest
            // nor Act is reached.
            if (CheckPass())
                return true;
        }
        if ((r.flags & kAttrOwnNamespace) && s_.parse) {
            // Both quotes of the value go to the digest as apostrophes, whichever the file used.
            std::string fed = " " + std::string(t_.Slice(a.start, a.end));
            // The added space shifts everything by one. For cv:id="7" with start 10 and quote 16,
            // the opening quote is at index 7 of the fed text, and the closing one is its last
            // character.
            fed[static_cast<std::size_t>(a.quote - a.start) + 1] = '\'';
            fed.back() = '\'';
            FeedNamespaceDigest(*s_.parse, fed);
        }
        if (!Act(a, r, number))
            return false;
        // In the load pass reserved attributes are accepted in metadata mode or in the listed
        // kinds; the check pass accepts them in any kind.
        if (!CheckPass() && !MetadataMode() && !InSet(DocumentKind(), {2, 3, 4, 7, 8, 13}))
            return Refuse("Unsupported special attribute");
        return true;
    }

    bool Act(const AttributeText &a, const AttributeRecord &r, std::int64_t number) {
        const bool load = !CheckPass();
        perTreenode *node = s_.node;
        const std::int32_t kind = DocumentKind();
        switch (r.kind) {
        case kKindButtonWord:
            // The kinds 3, 7 and 13 set the node's type itself, the others just its initial type.
            // As in most cases here, a missing node is no error.
            if (load && node) {
                if (InSet(kind, {3, 7, 13}))
                    node->node_type = static_cast<std::uint8_t>(value_);
                else
                    node->initial_node_type = static_cast<std::uint8_t>(value_);
            }
            return true;
        case kKindTagSetHeader:
            // Not limited to the load pass. The old text of the slot is freed first, so the last
            // value given for a slot stands.
            if (s_.tag_set_header) {
                char16_t *&slot = s_.tag_set_header[value_];
                FreeTagged(slot);
                slot = DecodedUtf16(a.value);
            }
            return true;
        case kKindNodeFlag:
            if (load && node)
                node->node_flags |= static_cast<std::uint32_t>(value_);
            return true;
        case kKindButtonType:
            return ButtonType();
        case kKindId:
            if (load && node) {
                // Outside kinds 3 and 13 a code already held by a non-parameter node is binding:
                // the file must repeat it, except in a maker's note, where a differing number is
                // ignored. Code 0 means none yet and is filled in.
                const bool keeps_code = !InSet(kind, {3, 13}) && !ParameterNode() && node->code != 0;
                if (keeps_code && node->code != number && MakerNoteField(node))
                    return true;
                if (keeps_code && node->code != number)
                    return Refuse("Inconsistent ID attribute");
                node->code = static_cast<std::int32_t>(number);
            }
            return true;
        case kKindSearchConstraint:
            // The words 1, 2 and 3 become 5, 6 and 7, and 4 becomes 9. The result is recorded in
            // both passes; the search values are changed in the load pass.
            s_.constraint = value_ == 4 ? 9 : static_cast<std::int32_t>(4 + value_);
            if (load && SearchKeyword(node))
                ContextConstraint(a);
            return true;
        case kKindSearchLogic:
            if (load && SearchKeyword(node) && IsTagKind(node->node_type))
                Search()->status[node->keyword] |= static_cast<std::uint32_t>(value_);
            return true;
        case kKindAnnotate:
            if (load && SearchKeyword(node))
                Annotate(number);
            return true;
        case kKindSearchResult:
        case kKindSearchResultFile:
            // The search context is required in the check pass too, so a misplaced attribute is
            // found before loading.
            if (!s_.search)
                return Refuse("Bad attribute here.");
            if (load)
                (r.kind == kKindSearchResult ? Search()->summary_format : Search()->summary_naming) =
                    static_cast<std::uint32_t>(value_);
            return true;
        case kKindIndex:
            // In other cases the index is passed over without an error.
            if (load && node && (kind == 13 || ParameterNode()))
                node->persist_word = static_cast<std::int32_t>(number);
            return true;
        case kKindFriendlyName:
            if (load && ParameterNode())
                FriendlyName(a);
            return true;
        case kKindCompartment:
            if (load && node)
                node->compartment = static_cast<std::uint8_t>(value_);
            return true;
        case kKindDisplayFlag:
            if (load && node)
                node->display_flags |= static_cast<std::uint32_t>(value_);
            return true;
        case kKindParamType:
            return ParamType();
        case kKindDataFormat:
            return DataFormat();
        case kKindType:
            return Type();
        case kKindParamString:
            if (load && node) {
                char *name = DecodedUtf8(a.value);
                // The stored name is replaced only when it differs. Clearing the local pointer
                // hands the new block to the node, so the free below then drops just an unused
                // copy.
                if (name && (!node->node_name || std::strcmp(node->node_name, name) != 0)) {
                    FreeTagged(node->node_name);
                    node->node_name = name;
                    name = nullptr;
                }
                FreeTagged(name);
            }
            return true;
        case kKindParseType:
            if (load && node) {
                node->node_flags |= 0x10000000;
                node->display_flags |= 0x10;
            }
            return true;
        case kKindParamBag:
            // A repeated param_bag is an error in the check pass; in the load pass the last one
            // stands.
            if (CheckPass() && bag_seen_)
                return Refuse("Duplicate specification of param_bag in element.");
            bag_seen_ = true;
            if (load && node)
                node->bag_type = static_cast<std::uint8_t>(value_);
            return true;
        case kKindKeywordType:
            if (load && node)
                node->keyword_kind = static_cast<std::uint8_t>(value_);
            return true;
        case kKindAuxBinaryTag:
            if (load && node) {
                // Lang packs refuse this on a non-parameter node; the remaining kinds ignore it
                // there.
                if (InSet(kind, {3, 13}) || ParameterNode())
                    node->code2 = static_cast<std::int32_t>(number);
                else if (kind == 7)
                    return Refuse("Attribute not permitted in lang packs");
            }
            return true;
        case kKindSkipCode:
            if (load && node) {
                // Same rule as the auxiliary tag, with kind 2 also allowed to store.
                if (InSet(kind, {2, 3, 13}) || ParameterNode())
                    node->skip_code = static_cast<std::int32_t>(number);
                else if (kind == 7)
                    return Refuse("Attribute not permitted in lang packs");
            }
            return true;
        case kKindNamespaceFlag:
            if (load && node)
                node->node_flags2 |= value_;
            return true;
        case kKindNamespaceId:
            return NamespaceId(a);
        case kKindSearchGroup:
            return SearchGroup(r, number);
        case kKindEncoding:
            if (load)
                s_.encoding = static_cast<std::int32_t>(value_);
            return true;
        case kKindToolTip:
            return KeepText(a, node ? &node->tool_tip : nullptr);
        case kKindTapPrompt:
            return KeepText(a, node ? &node->tap_prompt : nullptr);
        case kKindSynonymList:
            return KeepText(a, node ? &node->synonym_list : nullptr);
        case kKindRecommendedTranslation:
            return KeepText(a, node ? &node->recommended_translation : nullptr);
        case kKindCount:
            if (load)
                s_.count = number;
            return true;
        case kKindMetadataState:
            if (load && (s_.kind_word & 0x30) == 0x30)
                MetadataState();
            return true;
        default:
            return true;
        }
    }

    // Friendly names are stored XML-escaped in the store's own escaping, whatever escapes the file used.
    void FriendlyName(const AttributeText &a) {
        // Decoding comes first, so that text the file already escaped is not escaped twice.
        char *decoded = DecodedUtf8(a.value);
        if (!decoded)
            return;
        char *escaped = nullptr;
        CvMarkup_EscapeXMLStringA(&escaped, decoded, 0, 0, kTag);
        if (escaped)
            CvDb_ChangeFriendlyStringA(s_.node, escaped, s_.language && *s_.language ? s_.language : "en", 0, 0,
                                       "friendly_name", 0, nullptr, nullptr, nullptr);
        FreeTagged(escaped);
        FreeTagged(decoded);
    }

    bool KeepText(const AttributeText &a, char **field) {
        // The first text stands: a field is filled in the load pass only while it is null or
        // empty, and just for parameter nodes.
        if (!CheckPass() && field && ParameterNode() && (!*field || !**field)) {
            FreeTagged(*field);
            *field = DecodedUtf8(a.value);
        }
        return true;
    }

    bool ButtonType() {
        perTreenode *node = s_.node;
        if (!node)
            return true;
        std::uint8_t value = static_cast<std::uint8_t>(value_);
        // A node that is its own namespace root gets type 11 whatever word the file gives, with 15
        // as the one exception.
        if (node->root == node->keyword && value != 15)
            value = 11;
        const std::int32_t kind = DocumentKind();
        // Kind 2 changes the initial type alone, and only with option 0x200 set.
        if (kind == 2) {
            if (!CheckPass() && (s_.options & 0x200))
                node->initial_node_type = value;
            return true;
        }
        if (kind == 11)
            return true;
        // A node without a type takes any. Otherwise its type may change within the tab and button
        // kind or outside it, but not across; the check pass reports this too.
        const bool classes_agree = node->node_type == 0 || IsTagKind(node->node_type) == IsTagKind(value);
        if (!classes_agree)
            return Refuse("Cannot change buttontype of this element");
        if (!CheckPass())
            node->node_type = value;
        return true;
    }

    bool ParamType() {
        perTreenode *node = s_.node;
        if (!node)
            return true;
        // A parameter may not lie below another one of its namespace.
        if (AncestorHasParamType(node))
            return Refuse("inconsistent use of param");
        // Parameter type and data type are stored as a pair, and the half not given comes from the
        // node: on a node of data type 2, parameter type 4 is applied as (4, 2).
        pending_param_ = static_cast<std::uint8_t>(value_);
        if (pending_data_ == 0)
            pending_data_ = node->data_type;
        const bool same = node->data_type == pending_data_ && node->param_type == pending_param_;
        if (!same && !CheckPass() && !CvDb_ApplyPendingTypes(node, pending_param_, pending_data_))
            return Refuse("inconsistent use of param");
        // Zero means not given, so clearing both lets the next attribute of the tag start from the
        // node's current types.
        pending_param_ = pending_data_ = 0;
        return true;
    }

    bool DataFormat() {
        perTreenode *node = s_.node;
        if (!node || CheckPass())
            return true;
        const std::uint8_t value = static_cast<std::uint8_t>(value_);
        // A byte format leaves a node of unicode or escaped text as it is, with no error.
        if (value == 1 && InSet(node->data_type, {14, 15, 16}))
            return true;
        pending_data_ = value;
        if (pending_param_ == 0)
            pending_param_ = node->param_type;
        if (AncestorHasParamType(node))
            return Refuse("inconsistent use of param");
        const bool same = node->data_type == pending_data_ && node->param_type == pending_param_;
        if (!same && !CvDb_ApplyPendingTypes(node, pending_param_, pending_data_))
            return Refuse("inconsistent use of param");
        pending_param_ = pending_data_ = 0;
        return true;
    }

    bool Type() {
        perTreenode *node = s_.node;
        // Parameter nodes are left to the load pass, but the type of any other node is compared in
        // both passes.
        if (!node || (CheckPass() && ParameterNode()))
            return true;
        const std::uint8_t value = static_cast<std::uint8_t>(value_);
        // A non-parameter node must already hold a type compatible with the file's, unless its
        // display flag 0x8000 waives the comparison.
        if (!ParameterNode()) {
            const bool passes = (node->display_flags & 0x8000) != 0;
            if (!ExistingTypeAllowed(value, node->data_type) && !passes) {
                // Both branches refuse; this test merely picks the message, for a value outside
                // the listed types on an untyped node with all the 0x3060000 flags set.
                const bool other_row = !InSet(value, {1, 2, 17, 3, 4, 5, 10, 6, 7, 8, 14, 15, 16, 29});
                if (other_row && (node->node_flags & 0x3060000) == 0x3060000 && node->data_type == 0)
                    return Refuse("Invalid attribute combinations");
                return Refuse("The type must match the cvtv file.");
            }
        }
        pending_data_ = value;
        if (pending_param_ == 0)
            pending_param_ = node->param_type;
        if (node->data_type != pending_data_ || node->param_type != pending_param_) {
            if (AncestorHasParamType(node))
                return Refuse("inconsistent use of param");
            // With neither of the 0xc00 option bits set, a differing type is accepted but not
            // stored.
            if ((s_.options & 0xc00) && !CvDb_ApplyPendingTypes(node, pending_param_, pending_data_))
                return Refuse("inconsistent use of param");
        }
        pending_param_ = pending_data_ = 0;
        return true;
    }

    bool NamespaceId(const AttributeText &a) {
        char *uri = DecodedUtf8(a.value);
        // Noted before the URI is freed, because the error for an empty value is chosen after
        // that.
        const bool empty = !uri || !*uri;
        std::uint32_t root = 0;
        if (!empty)
            root = CvDbs_FindUniverseRootForNamespace(0, nullptr, uri, 1, s_.compartment, CV_NS_VOCABULARY, 0, 0,
                                                      nullptr, nullptr, nullptr);
        FreeTagged(uri);
        // The lookup runs in both passes, but its result is judged and kept in the check pass
        // alone.
        if (!CheckPass())
            return true;
        if (empty)
            return Refuse("ID requires a valid attribute");
        if (root == 0)
            return Refuse("invalid arg for attribute ID");
        s_.id_root = root;
        return true;
    }

    bool SearchGroup(const AttributeRecord &r, std::int64_t number) {
        if (!s_.node || !IsTagKind(s_.node->node_type))
            return true;
        // Index of the or, and and not tables: record value 1 gives 0, 4 gives 1 and the rest 2.
        // The same record value is later or-ed into the keyword's status.
        const int logic = r.value == 1 ? 0 : r.value == 4 ? 1 : 2;
        // Zero passes and stands for no group.
        if (number < 0 || number > 31) {
            static constexpr const char *kRange[] = {"Or group must be in inclusive range 1-31",
                                                     "And group must be in inclusive range 1-31",
                                                     "Not group must be in inclusive range 1-31"};
            return Refuse(kRange[logic]);
        }
        if (!s_.group_maps || !SearchKeyword(s_.node))
            return true;
        const std::uint32_t k = s_.node->keyword;
        SearchContext *search = Search();
        // A reference into the search context, so the assignment further down stores the keyword's
        // group.
        std::uint8_t &group = logic == 0   ? search->any_group[k]
                              : logic == 1 ? search->all_group[k]
                                           : search->not_group[k];
        // Translates the file's group number into the search's own. It is a reference into the
        // section's map, so later terms with the same number join the same group.
        std::int32_t &mapped = s_.group_maps[logic][number];
        // A keyword already grouped in the search keeps its group, and the file's number follows it; a
        // file's group met first gets the lowest group the section does not use yet. Group 0 stays 0.
        const std::uint32_t used = s_.groups_used ? s_.groups_used[logic] : 0;
        // With groups 1 and 2 in use, used is 6; a file's group 5 met first becomes 3, and the
        // next ungrouped term with number 5 finds 3 in the map.
        if (group != 0)
            mapped = group;
        else if (mapped == 0 && number != 0)
            mapped = CvDb_LowestFreeGroup(used);
        // A nonzero number left without a group from 1 to 31 means that none is free. The test
        // also keeps the shift below in range.
        if (mapped < 0 || mapped > 31 || (number != 0 && mapped == 0)) {
            static constexpr const char *kTooMany[] = {
                "Too many independent OR groups", "Too many independent AND groups", "Too many independent NOT groups"};
            return Refuse(kTooMany[logic]);
        }
        if (s_.groups_used && mapped != 0)
            s_.groups_used[logic] |= std::uint32_t{1} << mapped;
        if (CheckPass())
            return true;
        search->status[k] |= static_cast<std::uint32_t>(r.value);
        group = static_cast<std::uint8_t>(mapped);
        // The term is listed as augmenting lists it, so that the search evaluates as read.
        if (mapped != 0)
            CvDb_AppendSearchTerm(logic == 0   ? search->any_terms
                                  : logic == 1 ? search->all_terms
                                               : search->not_terms,
                                  k, mapped);
        return true;
    }

    // The item that shows the node, below the current item (or the enclosing element's), takes the state
    // with its ancestors.
    void MetadataState() {
        // Needs the tree, an enclosing item and a node; without one of them the state is not
        // recorded either.
        if (!s_.tree || !s_.enclosing_item || !s_.node)
            return;
        s_.metadata_state = static_cast<std::int32_t>(value_);
        std::vector<HTREEITEM> pending{s_.item ? s_.item : s_.enclosing_item};
        // Depth-first search with its own stack. The item count of the tree bounds the visits, and
        // the first item showing the node ends the search.
        for (std::size_t visited = 0; !pending.empty() && visited <= s_.tree->GetCount(); ++visited) {
            const HTREEITEM item = pending.back();
            pending.pop_back();
            // Each item carries the address of the record it shows.
            if (s_.tree->GetItemData(item) == reinterpret_cast<DWORD_PTR>(s_.node)) {
                CvDb_SetItemStateUpwards(s_.tree, item, s_.metadata_state);
                return;
            }
            for (HTREEITEM child = s_.tree->GetChildItem(item); child; child = s_.tree->GetNextSiblingItem(child))
                pending.push_back(child);
        }
    }

    // The keyword and every member of its equivalence ring are annotated; the summary column of a
    // keyword gathers the annotations of its terms.
    void Annotate(std::int64_t number) {
        SearchContext *search = Search();
        const std::uint32_t first = s_.node->keyword;
        std::uint32_t k = first;
        // The ring ends where a link leads back to the first keyword, to itself or to 0; the step
        // count stops a ring that closes elsewhere.
        for (std::uint32_t steps = 0; k != 0 && k < g_kw.count && steps < g_kw.count; ++steps) {
            // A member beyond the context's arrays is skipped, but the walk goes on to the members
            // behind it.
            if (k < search->keyword_count) {
                search->status[k] |= CV_SS_ANNOTATED;
                search->summary_marks[k] |= static_cast<std::int32_t>(number);
            }
            const perTreenode *r = Record(k);
            if (!r || r->equivalence_link == 0 || r->equivalence_link == k || r->equivalence_link == first)
                break;
            k = r->equivalence_link;
        }
        // The marks are gathered with or, while this keeps the largest single number given.
        if (number > static_cast<std::int64_t>(search->summary_mark_max)) {
            search->summary_mark_max = static_cast<std::uint32_t>(number);
        }
    }

    // The saved search being read.
    SearchContext *Search() const { return static_cast<SearchContext *>(s_.search); }
    // The node's keyword has its entries in the search context being read.
    bool SearchKeyword(const perTreenode *node) const {
        const SearchContext *search = Search();
        // Guards the callers that index the context's arrays by keyword, so it must hold before
        // Annotate or ContextConstraint is called.
        return node && search && search->status && node->keyword < search->keyword_count;
    }

    // min, max, equals, any: the keyword's lowest and highest values in the search context, read by the
    // keyword's parameter type.
    void ContextConstraint(const AttributeText &a) {
        SearchContext &search = *Search();
        const std::uint32_t k = s_.node->keyword;
        const std::uint8_t type = s_.node->param_type;
        // 1 sets the lowest value, 2 the highest, 3 both to the same value; 4 opens the whole
        // range.
        const bool low = value_ == 1 || value_ == 3;
        const bool high = value_ == 2 || value_ == 3;
        if (value_ == 4) {
            // The two sides get separate blocks, because each is freed on its own when it is
            // replaced.
            SetSearchValue(search.value_min, k, type, AnyValue(type, true));
            SetSearchValue(search.value_max, k, type, AnyValue(type, false));
            return;
        }
        const std::string raw(a.value);
        // With equals the text is converted once per side, so each side owns its value. A polygon
        // then gives its lowest corner to the minimum and its highest corner to the maximum.
        for (const bool minimum : {true, false}) {
            if (minimum ? !low : !high)
                continue;
            std::uint64_t value = 0;
            // A text is kept as the file spells it, with no escapes decoded.
            if (type == kTextParamType) {
                value = reinterpret_cast<std::uintptr_t>(CopyToTagged(raw, "srch"));
            } else {
                // Local copies, because the conversion takes the types by address and must not
                // alter the node's.
                std::int32_t param_type = type, data_type = s_.node->data_type;
                value = CvDbu_MakeParamFromString(raw.c_str(), k, &param_type, &data_type, 0, "srch", nullptr);
                if (type == kPolygonParamType && value)
                    ReducePolygon(reinterpret_cast<float *>(static_cast<std::uintptr_t>(value)), minimum);
            }
            SetSearchValue(minimum ? search.value_min : search.value_max, k, type, value);
        }
    }

    AttributeReading &s_;
    const TagText &t_;
    // The value of the attribute in hand, set by Recognise; Act and its helpers rely on it and
    // must not run before.
    std::uint64_t value_ = 0;
    // Zero while not given; each of the type attributes clears the pair once it is settled.
    std::uint8_t pending_param_ = 0;
    std::uint8_t pending_data_ = 0;
    bool bag_seen_ = false;
};

} // namespace

void SetForeignAttributeReader(ForeignAttributeReader reader) {
    // One reader serves the whole process; passing null makes foreign attributes pass unread
    // again.
    g_foreign_reader = reader;
}

std::int32_t CvDb_ReadAttributes(AttributeReading &state, const char *text, std::int32_t length,
                                 std::int32_t position) {
    // Cleared first, so a message left from an earlier tag is not taken for one of this reading.
    state.error.clear();
    const TagText t(text, length);
    if (position < 0 || position > t.Size()) {
        state.error = "Unexpected end of file 1.";
        return -std::max(position, 0);
    }
    // A new reader for each tag, which resets the pending types and the param_bag mark.
    TagReader reader(state, t);
    return reader.Run(position);
}

AttributeReading ElementAttributeReading(CV_PARSESTATE_T &parse, const ElementVisit &visit) {
    AttributeReading reading;
    reading.kind_word = static_cast<std::int32_t>(parse.kind);
    reading.compartment = parse.compartment;
    // Steers how the parameters of foreign attributes take their values: entered before the value, and
    // in an XMP packet with the types of the value when the parameter has none.
    reading.options = parse.options | 0x10;
    // In a metadata document of compartment 3 bit 0x10 is cleared, even if the parse options had
    // it, and 0x20000 is set instead.
    if ((parse.kind & CV_KIND_METADATA) && parse.compartment == 3)
        reading.options = (parse.options & ~0x10u) | 0x20000;
    reading.element_root = visit.root;
    reading.default_root = visit.root;
    // While a parameter record is open, attributes go to it and not to the element's own record.
    reading.node = parse.param_record ? parse.param_record : parse.record;
    reading.prefixes = parse.prefixes;
    // Only rdf:Description passes over reserved attributes it does not know.
    reading.lenient = visit.family == kFamilyRdf && visit.name().ends_with(":Description");
    reading.encoding = parse.encoding;
    reading.language = parse.language_code;
    reading.search = parse.search_context;
    reading.tag_set_header = parse.tag_set_header ? parse.tag_set_header->texts : nullptr;
    reading.group_maps = parse.search_groups ? parse.search_groups->maps : nullptr;
    reading.groups_used = parse.search_groups ? parse.search_groups->used : nullptr;
    reading.tree = parse.tree;
    reading.item = parse.item;
    reading.enclosing_item = parse.enclosing_item;
    // The declarations of the tag are bound already, so this reading passes over them, though they
    // still go to the digest because the parse state is set below.
    reading.declarations_bound = true;
    reading.parse = &parse;
    return reading;
}

std::int32_t ReadElementAttributes(ElementVisit &visit) {
    if (!visit.text || !visit.state)
        return 0;
    CV_PARSESTATE_T &parse = *visit.state;
    AttributeReading reading = ElementAttributeReading(parse, visit);
    // Reading starts behind the element's name; the result is the position behind the tag.
    const std::int32_t r = CvDb_ReadAttributes(reading, visit.text->data(), visit.text->size(), visit.name_end);
    if (r < 0) {
        // Some framing failures carry no message; then any detail set before is left alone.
        if (!reading.error.empty())
            SetXmlParseDetail(cvplat::Utf8ToUtf16(reading.error));
        return r;
    }
    // Copied back on success only. The encoding was seeded from the parse state and survives a tag
    // that does not name one, whereas the count was not and is overwritten on each tag.
    parse.encoding = reading.encoding;
    parse.count = reading.count;
    return r;
}

bool CvDb_ApplyPendingTypes(perTreenode *node, std::uint8_t param_type, std::uint8_t data_type) {
    // The ancestor test is repeated here because callers outside the tag reader have not
    // necessarily made it; a refusal leaves the node unchanged.
    if (!node || AncestorHasParamType(node))
        return false;
    node->data_type = data_type;
    node->param_type = param_type;
    node->node_flags |= kNodeFlagEnabled;
    if (node->keyword != 0 && node->keyword < g_kw.count)
        CvDb_EnableKeyword(node->keyword);
    return true;
}

std::int32_t CvDb_CompartmentOfKind(std::int32_t kind_word) {
    // The whole word is matched: 0x23 and 0x33 both give 3, while a word with the check bit 0x80
    // matches no case and falls to the default.
    switch (kind_word) {
    case 32:
    case 37:
    case 48:
    case 53:
        return 0;
    case 34:
    case 50:
        return 2;
    case 35:
    case 51:
        return 3;
    case 36:
    case 52:
        return 4;
    case 38:
    case 54:
        return 6;
    case 39:
    case 55:
        return 7;
    default:
        // Reached by 33 and 49 among others, whose low four bits are 1, so they give compartment
        // 1, as does 12. Unlisted words otherwise give 0.
        return (kind_word & 15) == 1 || kind_word == 12 ? 1 : 0;
    }
}

} // namespace cvstore
