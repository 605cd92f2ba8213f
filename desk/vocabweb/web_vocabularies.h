// Vocabularies from the web: the download of a published vocabulary into the catalogue, the lists of what
// has been published, and the choice lists the dialogs fill from catalogue and forum. The main program's
// one road from a vocabulary URI to catalogue content. GUI thread; nothing here needs a window.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/combo_box.h"
#include "cvplatform/list_box.h"
#include "cvweb/cvweb.h"

#include <cstdint>
#include <string>

class CCorvaneDoc;
struct perTreenode;

// Downloads the vocabulary of the URI (from firstPass 0) and its language pack in the language (null: the
// moderation language) and reads both into the catalogue, as one undo step with withUndo. latest asks for
// the newest minor revision of the URI's major; a topic id goes with the request and ends the run after
// the first pass. *webResult receives the web result of the last download (0 after a successful one).
// 0 loaded (also when only the language pack failed); -1 the text failed the checking read; -2 the
// vocabulary's download failed; -3 the loading read failed; -4, -5 the language code is too long, too
// short; -16 the component came empty.
int LoadVocabularyFromInternet(CCorvaneDoc *doc, const char *uri, const char *prefix, int latest, int firstPass,
                               const char *translator, const char *language, int topicId, int *webResult, int withUndo);

// Fills the published list with the file names of the components the publisher (a user ID) has published.
// Returns the web result of the listing; a failed listing writes a line to the system log and leaves the
// list as the catalogue reads an empty text.
CVWEB_ERR_T FetchPublishedVocabularyList(const char *publisher, CCvWebXml *xml, const char16_t *uiLanguage,
                                         CV_KWLIST_STRUCT_T *identities, CV_KWLIST_STRUCT_T *published);

// Lists the published files of the installed vocabulary of the root and finds the newest minor revision of
// its major: *newest becomes the index of that file in the listing (stays as preset, -1, when there is
// none newer), *found 1 when any listed entry was a candidate, *vocabularyUri 1 when the root's URI is a
// vocabulary URI. A newer revision found for a vocabulary URI is written into the namespace record.
void FindNewerPublishedRevision(CCvWebXml *xml, perTreenode *root, int *newest, int *found, int *vocabularyUri,
                                const char16_t *moderationLanguage, CV_KWLIST_STRUCT_T *identities);

// The component type of a URI kind (0 vocabulary, 1 module, 2 qualifier).
XML_TYPE ComponentTypeOfUriKind(int kind);

// --- Choice lists: they fill the core models, which the dialogs show ------------------------------------

// The languages under the languages keyword by their friendly names in the display language, each with its
// keyword as item data (0 for "No Localization", added with noLocalization). The language of the code
// becomes *selected and is selected; without one, selectFirst selects the first.
void FillLanguageList(std::uint32_t languagesKeyword, CComboBox *combo, const char16_t *selectedCode,
                      std::int32_t *selected, BOOL selectFirst, const char *displayLanguage, BOOL noLocalization);
// The languages in which the tag has strings (language keyword x 8 + 7) and its holding buffers
// (holding-buffer keyword x 8), the wanted code's item selected: its exact code, else a code of its
// language, else the user-interface language. A wanted code the tag has no strings in is added from the
// extra keyword: "temp" and a code as a holding buffer, else the extra language.
void ListTagTranslations(perTreenode *tag, int unused, CCorvaneDoc *doc, CComboBox *combo, const char *wanted,
                         std::uint32_t extra);
// The tag vocabularies under the base URI by their friendly names, each with its root keyword, the default
// vocabulary (attractor 20) selected, else the first.
void FillVocabularyCombo(const char *baseUri, CComboBox *combo, CV_KWLIST_STRUCT_T *published,
                         const char *displayLanguage);
// The published components once each by name (revision and extension cut off), item data 0 vocabulary,
// -1 module, -2 qualifier; language packs left out. One item selected.
void FillMatchingVocabularyList(const char *baseUri, CListBox *list, CV_KWLIST_STRUCT_T *published);
// The forum's categories (level 0) or the forums of a category (level 1) by title in order of their sort
// values, each with its id; ids 6 and 7 left out. categoriesXml stands in for the category request; the
// document's forum cache keeps the last text of each level. A reply asking for a login logs in (as the
// user ID) and asks once more. Without a combo box, the id of the first record read; else 0.
int FillForumList(CCorvaneDoc *doc, CComboBox *combo, int level, int category, CV_KWLIST_STRUCT_T *records,
                  const char *categoriesXml, const char *userId);
// Frees the title and record of every entry and empties the list; with freeArrays also its arrays.
void FreeForumRecordList(CV_KWLIST_STRUCT_T *records, BOOL freeArrays);
// The title of the login that the forum lists ask for: the login text and the forum's host.
std::u16string ForumLoginTitle();
