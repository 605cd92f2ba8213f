// Internals of the metadata packets: the pieces that write one parameter as XML (namespace declarations,
// element openings, languages, states, values, children grouped by namespace) and the special parameters'
// callbacks. Everything here runs inside a caller that holds the store lock.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/parsed_params.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace cvstore {

// Stored texts are kept as escaped XML, but a text typed in may hold bare markup characters: taking the
// entities out first and escaping the result writes both kinds once-escaped. Normalised keeps every
// decoded byte, NUL included.
std::string Normalised(std::string_view text);
// Escapes text for element content or a double-quoted attribute value.
std::string Escaped(std::string_view text);
// A byte that XML 1.0 cannot carry, not even as a character reference: a control character other than
// TAB, LF and CR.
bool HoldsNonXmlChar(std::string_view bytes);

// The prefix list's count at the start of the current element: prefixes are kept unique from there on.
// One per store, valid for the packet that holds the store lock.
void SetPrefixScopeMark(std::int32_t mark);

// Kinds of the item list of CvDb_XmlDeclareNamespaces.
enum : std::int32_t { kDeclareItemData = 0, kDeclareNodeRecords = 1, kDeclareKeywords = 2 };

void CvDb_XmlDeclareNamespaces(CV_PACKET_CONTEXT_T *context, const CV_KWLIST_STRUCT_T *items, std::int32_t kind,
                               std::uint32_t root);
const char *CvDb_XmlPrefixOfRoot(const CV_PACKET_CONTEXT_T *context, std::uint32_t root);
// name: 65 bytes; id: 32 bytes; *prefix is filled in when null or empty.
std::int32_t CvDb_XmlOpenElement(CV_PACKET_CONTEXT_T *context, perTreenode *node, char *name, const char **prefix,
                                 char *id);
void CvDb_XmlWriteLang(CV_PACKET_CONTEXT_T *context, HTREEITEM item, std::int32_t parsed_index);
void CvDb_XmlWriteMetadataState(CV_PACKET_CONTEXT_T *context, CV_XML_STRUCT_T *doc, HTREEITEM item,
                                std::int32_t attribute_position);

// Flags of CvDb_XmlWriteValues.
enum : std::int32_t { kValueWritten = 0x1, kValueTaken = 0x40 };
// values: keys are tree items (tree mode) or parsed indices.
std::int32_t CvDb_XmlWriteValues(std::int32_t n, CV_PACKET_CONTEXT_T *context, perTreenode *parameter,
                                 perTreenode *governing, const CV_KWLIST_STRUCT_T *values, std::int32_t depth,
                                 const char *prefix, const char *element_name, std::int32_t collect_only,
                                 std::int32_t no_leaf_list, std::int32_t *value_item, HTREEITEM parameter_item,
                                 std::int32_t parsed_index);
void CvDb_XmlCollectChildren(CV_PACKET_CONTEXT_T *context, HTREEITEM item, std::int32_t parsed_index,
                             CV_KWLIST_STRUCT_T *list, std::int32_t mode, const char *tag);
// groups: values are group keys, keys are owned member lists (CV_KWLIST_STRUCT_T *, keys the members'
// values, values their tree items or parsed indices).
std::int32_t CvDb_XmlGroupByRoot(std::uintptr_t value, std::uintptr_t member, CV_KWLIST_STRUCT_T *groups,
                                 const char *tag);
void CvDb_XmlGroupChildren(CV_PACKET_CONTEXT_T *context, const CV_KWLIST_STRUCT_T *children, CV_KWLIST_STRUCT_T *groups,
                           std::int32_t keep_filtered, std::int32_t use_equivalents, const char *tag,
                           std::int32_t keep_marker);
// Frees the member lists of a groups list, then its arrays.
void FreeGroups(CV_KWLIST_STRUCT_T *groups);
// Appends (tree item, node record) for every tag-kind leaf below item.
void CvDb_CollectButtonLeaves(CTreeCtrl *tree, HTREEITEM item, CV_KWLIST_STRUCT_T *leaves, std::int32_t top);

// The special parameters.
std::uint32_t CvDb_RatingKeyword(std::int32_t index);
void CvDb_ReadKeywordSets(char **texts, CV_SPECIAL_PARAM_T *handler, std::int32_t kind, CV_KWLIST_STRUCT_T *handlers,
                          CTreeCtrl *tree, std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *errors,
                          std::int32_t *counter, const char *language, CV_KWLIST_STRUCT_T *keywords,
                          const char *language2, std::int32_t insertion, std::uint32_t *result, std::uint32_t options);
void CvDb_ReadRatings(char **texts, CV_SPECIAL_PARAM_T *handler, std::int32_t kind, CV_KWLIST_STRUCT_T *handlers,
                      CTreeCtrl *tree, std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *errors,
                      std::int32_t *counter, const char *language, CV_KWLIST_STRUCT_T *keywords, const char *language2,
                      std::int32_t insertion, std::uint32_t *result, std::uint32_t options);
void CvDb_ReadCvmdBackup(char **texts, CV_SPECIAL_PARAM_T *handler, std::int32_t kind, CV_KWLIST_STRUCT_T *handlers,
                         CTreeCtrl *tree, std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *errors,
                         std::int32_t *counter, const char *language, CV_KWLIST_STRUCT_T *keywords,
                         const char *language2, std::int32_t insertion, std::uint32_t *result, std::uint32_t options);
void CvDb_ReadVersion(char **texts, CV_SPECIAL_PARAM_T *handler, std::int32_t kind, CV_KWLIST_STRUCT_T *handlers,
                      CTreeCtrl *tree, std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *errors,
                      std::int32_t *counter, const char *language, CV_KWLIST_STRUCT_T *keywords, const char *language2,
                      std::int32_t insertion, std::uint32_t *result, std::uint32_t options);
void CvDb_ReadUserComment(char **texts, CV_SPECIAL_PARAM_T *handler, std::int32_t kind, CV_KWLIST_STRUCT_T *handlers,
                          CTreeCtrl *tree, std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *errors,
                          std::int32_t *counter, const char *language, CV_KWLIST_STRUCT_T *keywords,
                          const char *language2, std::int32_t insertion, std::uint32_t *result, std::uint32_t options);
void CvDb_ReadFlash(char **texts, CV_SPECIAL_PARAM_T *handler, std::int32_t kind, CV_KWLIST_STRUCT_T *handlers,
                    CTreeCtrl *tree, std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *errors,
                    std::int32_t *counter, const char *language, CV_KWLIST_STRUCT_T *keywords, const char *language2,
                    std::int32_t insertion, std::uint32_t *result, std::uint32_t options);
std::int32_t CvDb_WriteVersion(CV_PACKET_CONTEXT_T *context, std::int32_t position, HTREEITEM item,
                               std::int32_t parsed_index);
std::int32_t CvDb_WriteUserComment(CV_PACKET_CONTEXT_T *context, std::int32_t position, HTREEITEM item,
                                   std::int32_t parsed_index);
std::int32_t CvDb_WriteGpsTimeStamp(CV_PACKET_CONTEXT_T *context, std::int32_t position, HTREEITEM item,
                                    std::int32_t parsed_index);
// Appends to the tag list the keywords of the path that it lacks, each below the previous one's tag.
void CvDb_AddPathToImageTags(const CV_KWLIST_STRUCT_T *path, CV_TAGS_T *tags);

// Vocabularies that the packets and the special parameters name by URI.
inline constexpr const char *kRdfUri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr const char *kXmpMetaUri = "adobe:ns:meta/";
inline constexpr const char *kXmpBasic = "http://ns.adobe.com/xap/1.0/";
inline constexpr const char *kMsPhoto = "http://ns.microsoft.com/photo/1.0/";
inline constexpr const char *kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr const char *kXmpExif = "http://ns.adobe.com/exif/1.0/";
inline constexpr const char *kIptcCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
inline constexpr const char *kPdf = "http://ns.adobe.com/pdf/1.3/";
inline constexpr const char *kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr const char *kOwnExif = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";
inline constexpr const char *kOwnTiff = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";
inline constexpr const char *kOwnVocabulary = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
inline constexpr const char *kStat = CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv";

// Written flags of the item walk and the compartment writers.
enum : std::int32_t {
    kWroteContent = 0x1,         // something was written or kept
    kWroteStateOnly = 0x2,       // a list item carries only its state
    kWroteClosed = 0x80,         // an element was closed
    kBagWrittenBit = 0x800,      // shifted left by the bag keyword's index
    kMirrorWrittenBit = 0x80000, // shifted left by the rating mirror's index
    kKeptFlags = 0x1f83d,        // an item whose flags hold none of these is taken back out
};

// The bag keywords, by their index in the context's bag list.
enum : std::int32_t {
    kBagSubject = 0,
    kBagLastKeywordXmp = 1,
    kBagLabels = 2,
    kBagMicrosoftKeywords = 3,
    kBagPdfKeywords = 4,
    kBagIptcKeywords = 5,
    kBagCount = 6,
};
// The mark that a bag keyword's node (and every member of its ring) carries while bags are written.
inline constexpr std::uint64_t kKeywordBagFlag = 0x1000;

// Packet writers (metadata_packet.cpp).
void CvDb_WritePacketHeader(CV_PACKET_CONTEXT_T *context);
void CvDb_WriteCompartmentOpening(CV_PACKET_CONTEXT_T *context);
void CvDb_PopNamespaces(CV_PACKET_CONTEXT_T *context, std::int32_t depth);
std::int32_t CvDb_FindBagKeyword(std::uint32_t root, std::uint32_t keyword, const CV_KWLIST_STRUCT_T *list,
                                 std::int32_t *index);
std::int32_t CvDb_FindRatingKeyword(std::uint32_t root, std::uint32_t keyword, const CV_KWLIST_STRUCT_T *list,
                                    std::int32_t *index);
std::int32_t CvDb_WriteKeywordBag(std::uint32_t root, std::uint32_t keyword, CV_PACKET_CONTEXT_T *context,
                                  std::int32_t mode, char quote);
std::int32_t CvDb_WriteRatingMirror(std::uint32_t root, std::uint32_t keyword, CV_PACKET_CONTEXT_T *context,
                                    std::int32_t mode, char quote);
void CvDb_CopyXmlWithDescriptions(CV_XML_STRUCT_T *doc, std::string_view text);
// Sets the document back to an earlier length and indentation.
void RewindDocument(CV_XML_STRUCT_T *doc, std::uint32_t used, std::int32_t indent);

// The item walk (metadata_item_walk.cpp): one item with everything below it, in either form of the tree.
std::int32_t CvDb_WriteMetadataItem(std::uintptr_t data, CV_PACKET_CONTEXT_T *context, HTREEITEM item,
                                    std::int32_t parsed_index, std::int32_t depth, std::int32_t, std::int32_t,
                                    std::int32_t outside, std::uintptr_t owner, std::int32_t resource);

// Keyword texts for the bags (graph/keyword_texts.cpp).
void CvDb_CollectKeywordTexts(CV_PACKET_CONTEXT_T *context);
void CvDb_MakeKeywordText(perTreenode *stop, char *text, char *path, std::int32_t, std::int32_t size,
                          CV_PACKET_CONTEXT_T *context, HTREEITEM item, std::int32_t *counter);
void CvDb_AppendAncestorText(perTreenode *stop, char *text, std::int32_t size, CTreeCtrl *tree, HTREEITEM item,
                             std::int32_t kind, char delimiter);
void CvDb_MakeFriendlyPath(CTreeCtrl *tree, HTREEITEM item, char *text, std::int32_t size, const char *delimiter,
                           std::int32_t, const char *language);
void CvDb_CollectLabelRoots(CTreeCtrl *tree, HTREEITEM item, CV_KWLIST_STRUCT_T *list, std::int32_t top);
void CvDb_WriteLabelWords(CTreeCtrl *tree, HTREEITEM item, CV_XML_STRUCT_T *doc, const char *language);

} // namespace cvstore
