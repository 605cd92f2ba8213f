// The keyword side of the XML reader: elements that name keywords of a vocabulary, the values they carry,
// and the list entries of RDF containers. Everything here runs with the store lock held by the reader.
#pragma once

#include "cvstore/parsed_params.h"
#include "reader/xml_reader_state.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace cvstore {

// What the reader knows of an element that names a keyword.
struct ElementKeywordArgs {
    std::int32_t position = 0;             // the element's "<": minus it is the failure result
    std::uint32_t root = 0;                // namespace root of the element's prefix
    std::string_view local_name;           // as written in the document
    std::uint32_t enclosing = 0;           // keyword of the enclosing element, 0 when none
    std::uint32_t *first_parent = nullptr; // in/out: the document's first parent, set once
    bool attribute_form = false;           // an RDF property written as an attribute
    std::int32_t code = 0;                 // from the element's `id` attribute
    std::uint32_t packed_types = 0;        // parameter type in bits 8 to 15, data type in bits 0 to 7
    std::int32_t namespace_word = 0;
    // The start tag's attributes, for a keyword made after a template; null when they could not be read.
    const XmlText *text = nullptr;
    const std::vector<XmlAttribute> *attributes = nullptr;
};

// Option bits of the parse state that the keyword reader sets and tests.
enum : std::uint32_t {
    kOptionAdoptTypes = 0x8,
    kOptionAdoptTypesAlways = 0x20000,
    kOptionUnknownElementMet = 0x40000000,
};

// The name under which a keyword of the local name is kept: its keyword form, or, for a name that the
// keyword form changes, "Invalid_Name_" numbered per distinct original name under the parent. *found is
// the existing keyword of that original name (0 when none yet). At most 64 characters.
std::string KeptElementName(std::string_view local_name, std::uint32_t parent, std::uint32_t compartment, bool *changed,
                            std::uint32_t *found);

// Finds or (in the load pass) creates the keyword that an element names, under the right parent of its
// namespace, with its node record. Returns the element position, or minus it with the detail text set.
// In the check pass an unknown keyword is not created: *keyword_out stays 0.
std::int32_t CvDb_ReadElementKeyword(CV_PARSESTATE_T &state, const ElementKeywordArgs &args, perTreenode **record_out,
                                     std::uint32_t *keyword_out);

// Statuses of CvDb_ReadKeywordValue.
enum : std::int32_t { kValueFailed = 0, kValueDone = 1, kValueSkipped = 2, kValueRefused = 255 };

// Applies keyword k (node record of the element: element) with an optional value (UTF-8) either to the tag
// list of the image being read (state.tags set) or to the metadata tree (state.tags null, state.tree set).
// *entered receives the keyword entered in the tag list, -1 when the value was refused; *item_out the tree
// item made for the value or the keyword. key goes with the value into a special parameter's handler.
std::int32_t CvDb_ReadKeywordValue(CV_PARSESTATE_T &state, std::uint32_t k, const char *value, perTreenode *element,
                                   bool list_item, std::int32_t *entered, HTREEITEM *item_out = nullptr,
                                   std::uintptr_t key = 0);

// Second option word bits that steer how choice values are created.
enum : std::uint32_t {
    kOptions2CreateDelimited = 0x1000,
    kOptions2CreateDelimitedToo = 0x8000000,
    kOptions2CreateSingle = 0x2000000,
};

// Creates the parameter keyword of a foreign attribute under attribute_root (else element_root), typed by
// guessing from the value. kind_word selects the compartment of the lookup; xmp is set when the document's
// compartment is XMP. Returns null with *keyword_out set, or the failure message.
const char *CvDb_CreateAttributeParameter(std::int32_t kind_word, bool xmp, std::string_view name,
                                          std::string_view value, std::uint32_t attribute_root,
                                          std::uint32_t element_root, std::uint64_t time, std::uint32_t *keyword_out);

// Reads one foreign attribute as a parameter keyword with its value into the parse state's tag list or
// metadata tree. reading is the attribute reader's copy of the state (its option word steers how the
// value is entered). Returns null or the failure message.
struct AttributeReading;
const char *CvDb_ReadForeignAttribute(CV_PARSESTATE_T &state, const AttributeReading &reading, std::uint32_t root,
                                      std::string_view prefix, std::string_view name, std::string_view value);

// Installs the foreign-attribute reader into the attribute reader (part of RegisterKeywordReaders).
void RegisterForeignAttributeReader();

// Metadata-tree item colouring used while reading: the item turns red (removed), or a red item returns
// to black and the change climbs to its ancestors.
void ChangeItemToRed(CTreeCtrl *tree, HTREEITEM item);
void ChangeItemToGreen(CTreeCtrl *tree, HTREEITEM item);
bool ItemIsRed(CTreeCtrl *tree, HTREEITEM item);

// Plug the tag-set, saved-search, listing and dynamic-string elements into the reader frame; once, at
// library start.
void RegisterTagSetElements();
// The end of an element whose state collects a dynamic string (end_tag at its end tag): a `dstring` that
// collected parts must end with the payload, and the load pass adds the joined string to the caller's
// dynamic strings. 0, or minus the position with the parse detail set.
std::int32_t CvDb_EndDString(ElementVisit &visit, std::int32_t end_tag);

// The content reader's hand-over: the decoded value of an element goes to its keyword. Minus the position
// when the keyword refuses it.
std::int32_t ReadContentValue(CV_PARSESTATE_T &state, std::string_view value, std::int32_t position);

// Plug the keyword side and the media-metadata elements into the reader frame; called once at library
// start, before the first document is read.
void RegisterKeywordReaders();
void RegisterMetadataElements();

// Creates the missing levels of a choice value under start: components holds the level texts as keys,
// leaf first. Inner levels are buttontabs, the leaf a button; a level that exists is followed through its
// visible equivalent. Returns the keyword of the leaf's node, 0 for an empty list or no start node.
std::uint32_t CvDb_CreateChoicePath(const CV_KWLIST_STRUCT_T *components, perTreenode *choice, perTreenode *start,
                                    std::uint64_t time, const char *language);

// The member of the record's equivalence ring that is shown: the record itself unless it is hidden, else
// the first member not hidden, else the record.

// Reads a plain rdf:Seq of text items into the tree under item, which must have no children yet. position
// is just behind the "<" of the element. Returns the position of the closing "</rdf:Seq>" or the end of
// the text; -1 for an item that has children or a malformed list, whose items are then removed again.
std::int32_t CvDb_ReadRdfSeqIntoTree(const XmlText &text, std::int32_t position, CTreeCtrl *tree, HTREEITEM item);

// The language item value of a code ("fr" or "fr-CA") under the languages keyword: the language (or
// region) keyword times 8 plus 7; 7 for a region the language does not list; 0 for an unknown language.
std::uint64_t LanguageItemOf(std::uint32_t languages, std::string_view code);

// Topic sets, forum lists, file-naming schemes and GPX tracks: plugged into the frame at library start.
void RegisterTopicElements();
void RegisterSchemeElements();

// A child element met in an element's content by the handlers that read that content themselves: its
// local name, its attributes by local name with raw values, and its raw text up to the next tag.
struct ChildElement {
    std::string_view local;
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    std::string_view text;
    const std::string_view *attribute(std::string_view name) const {
        for (const auto &a : attributes)
            if (a.first == name)
                return &a.second;
        return nullptr;
    }
};
// The start tags in [from, to) of the text, in document order (quoted values never match a tag);
// scanning stops at a start tag that is not well formed.
std::vector<ChildElement> ScanChildElements(const XmlText &text, std::int32_t from, std::int32_t to);

} // namespace cvstore
