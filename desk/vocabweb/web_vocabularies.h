// Vocabularies from the web: the download of a published vocabulary into the catalogue and the list of what
// an identity has published. The main program's one road from a vocabulary URI to catalogue content.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvweb/cvweb.h"

class CCorvaneDoc;

// Downloads the vocabulary of the URI (and, from pass 0, its language pack) and reads it into the catalogue,
// as one undo step with withUndo. 0 loaded; -2 the download failed (*webResult holds the web code); the
// other negative codes are those of the reading. Its download arrives with its own work: until then
// nothing is fetched and the result is -2 with CVWEB_ERR_NOT_SUPPORTED.
int LoadVocabularyFromInternet(CCorvaneDoc *doc, const char *uri, const char *prefix, int latest, int firstPass,
                               const char *translator, const char *language, int topicId, int *webResult, int withUndo);

// Fills the published list with the file names of the components the publisher (a user ID) has published;
// *status is the listing's state word. Returns the web result. Its listing arrives with its own work:
// until then the list is emptied and nothing is asked.
CVWEB_ERR_T FetchPublishedVocabularyList(const char *publisher, CCvWebXml *xml, CV_KWLIST_STRUCT_T *published,
                                         const char *uiLanguage, CV_KWLIST_STRUCT_T *owners, int *status);
