// Scanners over the UTF-8 text of an XML start tag, prefix bindings, and the finders that tell where a
// value read from XML belongs in an image's tag list or a tree control. Positions are character
// positions in a zero-terminated text; a negative result is minus the position of a syntax error. None
// takes the store lock: the reader that calls them holds it.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Characters from start to the first one in delimiters, or to the end of the text.
CVSTORE_API int32_t CvDb_SpanToDelimiter(const char *text, int32_t start, const char *delimiters);
// The root keyword bound to the prefix (length characters, not terminated) by the newest binding in the
// list, with its minor version in *minor; 0 when the prefix is unbound.
CVSTORE_API uint32_t CvDb_FindPrefixBinding(const char *prefix, int32_t length, CV_PREFIX_URILIST_STRUCT_T *list,
                                            int32_t *minor);
// Scans prefix:name='value' (or name="value") at position: the lengths of prefix and name, the position
// of the opening quote and of the value's last character. Returns the position behind the closing quote.
CVSTORE_API int32_t CvDb_ScanXmlAttribute(int32_t unused1, const char *text, int32_t position, int32_t unused2,
                                          int32_t *prefix_length, int32_t *name_length, int32_t *quote_position,
                                          int32_t *end);
// The first blank, tab, carriage return, line feed, "/" or ">" outside quotes from start; minus the
// text's length when none comes.
CVSTORE_API int32_t CvDb_SkipQuotedToken(const char *text, int32_t start);
// The end of the token holding the first quoted value, or of the start tag; negative on error.
CVSTORE_API int32_t CvDb_CheckAttributeValue(const char *text, int32_t start);
// The first position from position that is no blank, tab, carriage return or line feed; 0 when the text
// ends first.
CVSTORE_API int32_t CvDb_SkipWhiteSpace(const char *text, int32_t position);
// Compares a value with the entries of the tag list that hold the parameter under keyword: 2 the same
// value is there, 1 another value is, minus the entry number of an empty slot of a list parameter, 0
// none. With occurrence set and a count, only the count-th such entry (in list order, from 1) counts.
CVSTORE_API int32_t CvDb_CompareSlotValue(const char *value_text, uint32_t value_low, uint32_t value_high,
                                          perTreenode *parameter, uint32_t keyword, int32_t unused, CV_TAGS_T *tags,
                                          int32_t *count, int32_t occurrence);
// 3 when a leaf item below item bears the text (*found the leaf, *found_parent the item), else 0.
CVSTORE_API int32_t CvDb_FindLeafItemByText(void *parse_state, CTreeCtrl *tree, HTREEITEM item, const char16_t *text,
                                            perTreenode *record, HTREEITEM *found, HTREEITEM *found_parent);
// Where a value stands among the items of the parameter carried by item: 3 a leaf bears the text (by its
// list index for a Seq, or any list in a tree read with a tree kind), 2 the record's item was found or
// every element of a Bag or Seq is taken, 1 not found below an item with children, 0 otherwise.
// *found and *found_parent (either may be null) receive the items found.
CVSTORE_API int32_t CvDb_FindListItem(void *parse_state, CTreeCtrl *tree, HTREEITEM item, const char16_t *text,
                                      perTreenode *record, HTREEITEM *found, HTREEITEM *found_parent,
                                      int32_t *list_index, intptr_t unused);
// Reads the required attribute name (name_length characters, compared with the attribute's local name)
// from the start tag that text holds at position (after the element name). Unless mode has the look-up-only
// bit 0x80, the value names a keyword below parent, found or created, into *attribute_keyword; a keyword
// that is there already is refused, with an entry in errors, unless the element kind (the low seven bits
// of mode) is 13. With read_text, the element's text names a keyword below that one, into *text_keyword.
// Returns the position of the attribute, or with read_text the position of the "<" after the text; on
// failure 0 or minus a position, with the reader's failure detail set.
CVSTORE_API int32_t CvDb_ReadRequiredAttribute(uint32_t mode, const char *text, int32_t position, uint32_t parent,
                                               uint32_t *attribute_keyword, uint32_t *text_keyword, const char *name,
                                               int32_t name_length, int32_t read_text,
                                               struct CV_ERROR_STRUCT_T *errors);
// 2 when the keyword's node has an item in the tree slot, 1 when another member of its equivalence ring
// with the same parent has one, 0 otherwise.
CVSTORE_API int32_t CvDb_EquivalentHasSlot(uint32_t keyword, int32_t unused, int32_t slot);
