// Internal entries of the vocabulary writers, shared with the language-pack writer.
#pragma once

#include "cvmarkup/xmltext.h"
#include "cvstore/vocabulary_writer.h"

#include <stdint.h>

// The six string properties in the node writer's numbering (kind 1 to 6).
enum {
    CV_PROP_FRIENDLY_NAME = 1,
    CV_PROP_HELP_STRING = 2,
    CV_PROP_TOOL_TIP = 3,
    CV_PROP_TAP_PROMPT = 4,
    CV_PROP_SYNONYM_LIST = 5,
    CV_PROP_RECOMMENDED_TRANSLATION = 6,
};

// Property name of a kind 1..6 ("friendly_name", ...); null otherwise.
const char *WriterPropertyName(int32_t kind);
// Kind 1..6 of a property name; 0 for other names.
int32_t WriterPropertyKind(const char *name);

// The "cv" and "cvncs" namespace URIs of vocabulary documents.
const char *CvVocabularyUri();
const char *CvNcsUri();

// The "languages" keyword of the application vocabulary; 0 while that vocabulary is not loaded.
uint32_t ApplicationLanguages();

// Writes keyword k (namespace_mode 0 element, 2 namespace root; kind 0 element, 1..6 the texts of the
// property keyword k) with its pointers, string properties and (unless no_children) child elements.
// *pending is 1 while a start tag waits for its ">". Reads the tables directly: the caller holds the
// store lock or keeps the store still. Always 0.
int32_t CvDb_WriteNodeXml(CV_XML_STRUCT_T *doc, uint32_t k, int32_t namespace_mode, int32_t kind, int32_t unused1,
                          int32_t index, int32_t *pending, int32_t unused2, int32_t no_children, void *unused3,
                          int32_t no_strings);

// Outline lines of the description documents. Only tab-like nodes are written: indentation blanks, then
// mode 0 "<cvsi:name" with the friendly name in language (when short enough) and ">", mode 1 the end tag,
// mode 2 like mode 0 with "/>"; then a line feed. The caller holds the store lock.
void CvDb_WriteDescriptionNode(CV_XML_STRUCT_T *doc, perTreenode *record, int32_t mode, int32_t indentation,
                               const char *language);
// open 1: the ancestors of record (through visible ring members) and record itself as "<cvsi:name>"
// lines, counting *depth up and adding each keyword to list (or null); open 0: the matching end tags.
// Keyword 0 with open 1 sets *depth to 0. The caller holds the store lock.
void CvDb_WriteDescriptionAncestors(CV_XML_STRUCT_T *doc, perTreenode *record, int32_t open, int32_t *depth,
                                    CV_KWLIST_STRUCT_T *list);
