// Namespace elements while reading: the language pack's authenticators, who owns the namespace being
// read, the side copy of the digested text, the seen marks of a namespace's keywords, and the work at
// the end of a namespace element (digest finish and authenticator check, settling the namespace).
// Callers hold the store lock.
#pragma once

#include "cvstore/authenticity.h"
#include "xml_reader_state.h"

#include <cstdint>
#include <string_view>

namespace cvstore {

// Option-word bits of the parse state that the namespace work reads or sets.
enum : std::uint32_t {
    kOptionUserConflict = 0x1000,    // a vocabulary of the user's meets a conflicting reading
    kOptionUserNamespace = 0x4000,   // the namespace being read belongs to the reading user
    kOptionNoDefaults = 0x800000,    // default values are not applied
    kOptionApplyDefaults = 0x2000000 // default values are applied at a namespace root's end
};

// Seen mark of a node record's change flags: set on every keyword the file holds while it is read.
constexpr std::uint32_t kChangeSeen = 0x20000000;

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

// Installs the digest feeder and the end-of-element work into the reader; once, at library start.
void RegisterNamespaceReading();

} // namespace cvstore
