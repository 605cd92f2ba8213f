// Namespace elements while reading: the language pack's authenticators, who owns the namespace being
// read, the side copy of the digested text, the seen marks of a namespace's keywords, and the work at
// the end of a namespace element (digest finish and authenticator check, settling the namespace).
// Callers hold the store lock.
#pragma once

#include "cvstore/authenticity.h"
#include "reader/xml_reader_state.h"

#include <cstdint>
#include <string_view>

namespace cvstore {

// Option-word bits of the parse state that the namespace work reads or sets.
enum : std::uint32_t {
    kOptionUserConflict = 0x1000,        // a vocabulary of the user's meets a conflicting reading
    kOptionUserNamespace = 0x4000,       // the namespace being read belongs to the reading user
    kOptionPathStopped = 0x800000,       // a file-naming path computation has stopped
    kOptionComputeParamValue = 0x2000000 // a file-naming element computes a parameter value
};

// Seen mark of a node record's change flags: set on every keyword the file holds while it is read.
constexpr std::uint32_t kChangeSeen = CV_CF_SEEN;

// Check pass of `lang_namespace`: starts the digest, keeps the authenticators and URI in the record,
// opens the side copy "csfile_<prefix>_lang.xml" and feeds the start tag's "<" and qualified name
// (name_length bytes from position, which is just behind the "<"). Values may be null or empty. 0, or
// minus the position with the parse detail set.
std::int32_t CvDb_ReadLangPackAuthenticators(CV_PARSESTATE_T &state, const char *authenticator,
                                             const char *plain_authenticator, const char *uri, const char *prefix,
                                             const XmlText &text, std::int32_t &position, std::int32_t name_length);

// Decides the parse state's ownership (0 not the user's, 1 the user's vocabulary, 2 the user's language
// pack, 3 conflicting) and option bit kOptionUserNamespace for the namespace URI being read.
void CvDb_CheckNamespaceOwnership(CV_PARSESTATE_T &state, const char *uri, bool language_pack);

// Opens the record's side copy "csfile_" + name + suffix in the log folder for the digested text. Only
// letters, digits, '_' and '-' of name are used; an existing symbolic link is never followed. False when
// the file cannot be made there (reading goes on without a side copy).
bool OpenSideCopy(CV_CVCS_STRUCT_T *record, std::string_view name, const char *suffix);

// Clears the seen mark of every node record in the keyword's subtree, the keyword included.
void CvDb_ClearSeenMarks(std::uint32_t keyword);
// Appends to list every keyword of the subtree, the keyword included, whose node record lacks the seen
// mark.
void CvDb_CollectUnseen(std::uint32_t keyword, CV_KWLIST_STRUCT_T *list);

// The work at the end of an element: end_tag is the end tag's "<", after the position behind the element.
// For an element that opened a digested text (`namespace`, `lang_namespace`, `search`, `scheme`), check pass: the end
// tag finishes the digest and, when the state requires it, the authenticator is checked. Both passes switch the digest
// off. At the end of any element of a file-naming scheme computing a parameter value (load pass), the default-value
// mode marks the parameter's metadata tree items red and applies the default values. Load pass of `namespace`: the
// unseen keywords and the versions decide the renumbering of the namespace, and a module is settled under its owner. 0,
// or minus the position with the parse detail set.
std::int32_t CvDb_EndNamespaceElement(ElementVisit &visit, std::int32_t end_tag, std::int32_t after);

// Installs the digest feeder and the end-of-element work into the reader; once, at library start.
void RegisterNamespaceReading();

} // namespace cvstore
