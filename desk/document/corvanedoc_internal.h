// Helpers the document's files share: settings by key name, paths in the user data folder and the two
// store services that the document reaches through one place each.
#pragma once

#include "cvmarkup/kwlist.h"
#include "document/cfg_keys.h"
#include "cvplatform/types.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace cvdoc {

// The value id of the settings key; -1 for a key that is not in the table.
int SettingId(const char *key);
// 1 online, 0 offline, -1 when the system cannot tell.
int NetworkReachability();

} // namespace cvdoc


// <user data folder>/name.
std::u16string UserDataPath(std::u16string_view name);

// A zeroed tagged block holding a copy of the text and its terminator (free with CvMarkup_Free).
char16_t *TaggedCopy16(std::u16string_view text, const char *tag);
// The same for a UTF-8 text.
char *TaggedCopy8(std::string_view text, const char *tag);

class CCorvaneDoc;
struct CV_ERROR_STRUCT_T;
// Shows the errors (when there are any) in the error list dialog, then empties the list.
void ShowAndFreeErrors(CV_ERROR_STRUCT_T *errors, CCorvaneDoc *doc);
// Reads at most `limit` bytes of the open file into a zeroed tagged block of `block` bytes and closes the
// file. A longer file is read as far as the limit, and the error list names it and says so.
char *ReadFileLimited(std::FILE *file, std::size_t block, std::size_t limit, const std::u16string &name,
                      CV_ERROR_STRUCT_T *errors, const char *tag, std::size_t *length);
