// Writers of vocabulary documents: a whole namespace as a vocabulary, module or qualifier document (with
// its language packs on request), chosen keyword subtrees as a subtree document, and the attribute
// writers shared with the tag-set writer.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/export.h"
#include "cvstore/namespace_description.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// The namespace under root into doc, framed unless doc already holds text; with lang_only set, instead
// the language pack of the language keyword at lang_pos of languages into lang_doc (which may be doc).
// Stores uri (the pointer) into doco->namespace_uri and reads doco->preferred_prefix. Takes no store
// lock: the caller keeps the store from changing during the call. Always 0.
CVSTORE_API int32_t CvDb_MakeNamespaceXmlFromUniverse(CV_XML_STRUCT_T *doc, CV_XML_STRUCT_T *lang_doc, intptr_t unused,
                                                      const char *uri, uint32_t root, int32_t no_effect,
                                                      int32_t selection_mode, CV_KWLIST_STRUCT_T *languages,
                                                      int32_t lang_only, CV_CVNS_DOCO_STRUCT_T *doco,
                                                      CV_XML_STRUCT_T *desc_doc, int32_t lang_pos);
// The keywords of nodes (keys: node records) as a subtree document into doc; entries below another
// listed node, and entries without a keyword, are deleted from the list. no_children: each node without
// its child elements. Takes the store lock.
CVSTORE_API void CvDbE_SubTreeToXML(CV_KWLIST_STRUCT_T *nodes, CV_XML_STRUCT_T *doc, int32_t no_children);
// " cvncs:buttontype='...'" for the given node type, or (type 0) the node's (initial, with use_initial)
// type; nothing for types without a word or a keyword without a record.
CVSTORE_API void CvDb_WriteButtonTypeAttribute(CV_XML_STRUCT_T *doc, uint32_t keyword, int32_t use_initial,
                                               int32_t type);
// " cv:skipcode=<q><n><q>" for a tab; nothing for other keywords.
CVSTORE_API void CvDb_WriteSkipCodeAttribute(CV_XML_STRUCT_T *doc, uint32_t keyword, char quote);
// The line break of the writers: with bit in (layout % 10), a line feed and indent blanks; else a blank.
CVSTORE_API void CvDb_XmlNewLineIndent(CV_XML_STRUCT_T *doc, int32_t bit);
