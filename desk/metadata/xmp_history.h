// What the metadata engine records in a picture's XMP when it changes the pixels or derives a new picture:
// the document identifier, one history event per operation, the link from a derived copy to its source,
// the new dimensions and the creating software. Everything goes into the work tree from which the write
// job's compartments are exported later; nothing here touches a window.
#pragma once

#include "cvplatform/types.h"

#include <cstdint>
#include <string>

class CMetadataTreeCtrl;
struct CvTreeItem_;
typedef CvTreeItem_ *HTREEITEM;
struct METADATA_PARAM;

// Regression mode makes written metadata reproducible: identifiers, dates and version texts are these.
inline constexpr char kRegressionIdentifier[] = "a constant for regression test purposes";
inline constexpr char kRegressionVersion[] = "Debug Alpha Version 1.0.1.2";
inline constexpr char kRegressionDate[] = "TestDate";

// A new identifier as UuidToString writes it (lower case, no braces); the constant in regression mode.
std::string NewIdentifier();
// The program's version text for a software agent; the fixed text in regression mode.
std::string VersionText();

// The catalogue's DocumentID of the record's file and a new one. r > 0: the image holds an identifier
// longer than 20 characters, copied to *storedId; -1: it holds none (or a shorter one); 0: the image or
// the keyword is not in the catalogue. With r < 0 or a newId slot a new identifier is made, into *newId
// or, without that slot, into *storedId. Identifiers are tagged texts the caller frees (CvMarkup_Free).
int GetDocumentIds(const METADATA_PARAM *record, char **storedId, char **newId);

// Appends one event to the tree's xmpMM:History: parameters, a new instanceID, softwareAgent, action and
// when (the date text). The event's list item, null when the tree has no root or no History keyword.
HTREEITEM AddXmpHistoryEvent(CMetadataTreeCtrl *tree, LPCWSTR parameters, const char *action, const char *date,
                             std::int32_t *changeCounter, const char *tagText);

// What the operation on one picture did, for the fields derived from it.
struct XmpOperation {
    bool derived = false; // a resized copy of the picture
    bool cropped = false;
    int cropWidth = 0, cropHeight = 0;
    int sourceWidth = 0, sourceHeight = 0; // a derived copy's source
    int copyWidth = 0, copyHeight = 0;     // a derived copy's measured size
    const char *date = nullptr;            // the operation's date text
};

// Sets DocumentID, the dimensions with the creating software, and for a derived copy ModifyDate,
// DerivedFrom and its "resized" event, from r and the identifiers of GetDocumentIds, which it frees.
// After a crop the record's size becomes the crop's.
void WriteXmpDocumentFields(CMetadataTreeCtrl *tree, METADATA_PARAM *record, int r, char *&storedId, char *&newId,
                            const XmpOperation &operation, std::int32_t *changeCounter, const char *tagText);
