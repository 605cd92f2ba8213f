// The attribute reader of the XML reader: the table of the system's own attributes and value words, and
// the reading of one start tag's attribute list into the parse state and the element's node record.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/node_record.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

struct CV_PARSESTATE_T;

namespace cvstore {

// Flag-word bits of an attribute record.
enum : std::uint32_t {
    kAttrValueSet = 0x7f,   // the value set of a value row
    kAttrReads = 0x80,      // every record takes part in reading
    kAttrUtf16 = 0x100,     // kept as UTF-16 text decoded from XML escapes
    kAttrUtf8 = 0x200,      // kept as UTF-8 text decoded from XML escapes
    kAttrUtf16Kept = 0x400, // kept as UTF-16 text, load pass only
    kAttrEnumerated = 0x800,
    kAttrInteger = 0x1000,
    kAttrOwnNamespace = 0x8000, // fed to the namespace digest; written with the cv: prefix
};

// What an attribute does; kValueRow marks a row that names a value of a value set.
enum AttributeKind : std::uint32_t {
    kKindHandledElsewhere = 2,
    kKindButtonWord = 3,
    kKindTagSetHeader = 4,
    kKindNodeFlag = 5,
    kKindButtonType = 6,
    kKindId = 7,
    kKindSearchConstraint = 8,
    kKindSearchLogic = 9,
    kKindSortMode = 10,
    kKindFriendlyName = 11,
    kKindAbout = 12,
    kKindCompartment = 13,
    kKindDisplayFlag = 14,
    kKindParamType = 16,
    kKindParamString = 17,
    kKindId3Field = 18,
    kKindValueRow = 19,
    kKindAnnotate = 20,
    kKindDataFormat = 21,
    kKindParseType = 22,
    kKindSearchResult = 23,
    kKindSearchResultFile = 24,
    kKindParamBag = 25,
    kKindKeywordType = 26,
    kKindType = 27,
    kKindIndex = 28,
    kKindAuxBinaryTag = 29,
    kKindNamespaceFlag = 31,
    kKindNamespaceId = 32,
    kKindSearchGroup = 33,
    kKindMetadataState = 37,
    kKindEncoding = 38,
    kKindToolTip = 39,
    kKindTapPrompt = 40,
    kKindSkipCode = 41,
    kKindSynonymList = 42,
    kKindRecommendedTranslation = 43,
    kKindCount = 45,
};

struct AttributeRecord {
    const char *name;
    std::uint32_t constant; // 1 in every record
    std::uint32_t flags;
    std::uint32_t kind;
    std::uint64_t value; // flag bit, value set of an enumerated attribute, value of a value row, or a constant
};

// The whole table, without its closing record.
std::span<const AttributeRecord> AttributeTable();
// The first attribute record with this name (value rows included: the caller decides what they mean);
// null when the table has none. Found through the name-length index.
const AttributeRecord *FindAttributeRecord(std::string_view name);
// The value row of value set `set` that names `word`; null when the word is not in the set.
const AttributeRecord *FindValueRow(std::uint32_t set, std::string_view word);

// The vocabulary writers name the node flag bits (0 to 31) and the node flags 2 bits (0 to 63) after the
// first attribute row of their kind whose value has the bit; null for a bit without a row. The record's
// flag word tells which prefix the writer uses.
const AttributeRecord *NodeFlagBitName(int bit);
const AttributeRecord *NodeFlag2BitName(int bit);
// Builds the bit-name tables; run at library start, so that a vocabulary written before any is read
// still names its flags.
void CvDb_BuildAttributeIndex();

// The parse state fields that one start tag's attributes read and change.
struct AttributeReading {
    std::int32_t kind_word = 0;   // document kind in the low 7 bits, 0x80 check pass, 0x20/0x10 metadata modes
    std::int32_t compartment = 0; // the document's compartment (3 = XMP)
    std::uint32_t options = 0;
    std::uint32_t element_root = 0; // namespace root of the element's own prefix
    std::uint32_t default_root = 0; // root of unprefixed foreign attributes when no node is given
    bool lenient = false;           // rdf:Description: unknown reserved attributes pass
    perTreenode *node = nullptr;
    CV_PREFIX_URILIST_STRUCT_T *prefixes = nullptr;
    char16_t **tag_set_header = nullptr;      // the eight text slots of the tag-set header being read, or null
    const char *language = "en";              // language of the friendly names read
    void *search = nullptr;                   // the saved search being read, or null
    std::int32_t (*group_maps)[32] = nullptr; // or, and, not: a file's group number -> the search's (0: none yet)
    std::uint32_t *groups_used = nullptr;     // or, and, not: the search's groups in use, bit g for group g

    // The metadata tree being filled (mode 0x30): its current item and the item of the enclosing element.
    CTreeCtrl *tree = nullptr;
    HTREEITEM item = nullptr;
    HTREEITEM enclosing_item = nullptr;
    std::int32_t metadata_state = 0; // from `metadata_state`, for this tag only

    // The tag's namespace declarations were bound by the declarations-only reading that came first: they
    // are only passed over.
    bool declarations_bound = false;
    // Binds one declaration (position just behind "xmlns") in place of the direct binding; the position
    // behind it and its white space, or minus a position.
    std::int32_t (*bind_declaration)(void *context, std::int32_t position) = nullptr;
    void *bind_context = nullptr;
    // The element's reading state, whose namespace digest the own attributes feed; null outside the reader.
    CV_PARSESTATE_T *parse = nullptr;

    // Results that travel back to the caller.
    std::int32_t encoding = 0;
    std::int64_t count = 0;
    std::uint32_t id_root = 0;   // the namespace an `ID` attribute names (check pass)
    std::int32_t constraint = 0; // search value constraint read: 5 min, 6 max, 7 equals, 9 any
    std::string error;           // the message of a failure
};

// The reading of a foreign attribute as a parameter keyword with a value; set by the keyword-element
// reader. Returns 0 or the failure message. Without it foreign attributes are skipped.
using ForeignAttributeReader = const char *(*)(AttributeReading &state, std::uint32_t root, std::string_view prefix,
                                               std::string_view name, std::string_view value);
void SetForeignAttributeReader(ForeignAttributeReader reader);

// Reads the attributes of one start tag from position (just behind the element name). text holds
// length characters and a terminating zero. Returns the position behind the tag's ">" or "/>", or minus
// the position of the offending attribute with the message in state.error (empty when the tag is
// broken where no attribute begins). The store lock is held by the caller.
std::int32_t CvDb_ReadAttributes(AttributeReading &state, const char *text, std::int32_t length, std::int32_t position);

struct ElementVisit;

// Feeds text of the namespace being read to its digest; nothing while the state has no digest record.
void FeedNamespaceDigest(CV_PARSESTATE_T &state, std::string_view text);

// The attribute reader of the element frame: reads the start tag of the visited element with the
// element's parse state and carries the encoding code back into it. A failure sets the parse detail
// text and returns minus its position.
std::int32_t ReadElementAttributes(ElementVisit &visit);
// The attribute reading of the visited element's start tag under the parse state, as the frame runs it.
AttributeReading ElementAttributeReading(CV_PARSESTATE_T &parse, const ElementVisit &visit);

// Gives the node the pending types and enables it; false when an ancestor below its namespace root has a
// parameter type.
bool CvDb_ApplyPendingTypes(perTreenode *node, std::uint8_t param_type, std::uint8_t data_type);

// The compartment code of the parameter keyword of a foreign attribute read under this kind word.
std::int32_t CvDb_CompartmentOfKind(std::int32_t kind_word);

} // namespace cvstore
