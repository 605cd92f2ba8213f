// Helpers the document's files share: settings by key name, paths in the user data folder and the two
// store services that the document reaches through one place each.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/authenticity.h"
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

// The record against which the store checks the authenticators and ownership of what it reads from the
// web: the machine, the identity list and the user of the forum session. Whatever texts the store leaves
// in it are freed with it.
struct WebReadOwnership {
    explicit WebReadOwnership(const CCorvaneDoc &doc);
    ~WebReadOwnership();
    WebReadOwnership(const WebReadOwnership &) = delete;
    WebReadOwnership &operator=(const WebReadOwnership &) = delete;
    // The keyword of the namespace root the reading met, 0 when none.
    std::uint32_t Root() const;
    CV_CVCS_STRUCT_T record{};
};
// Reads a text from the web into the store as document kind `kind`; the reader may blank bad elements in
// place. passes 0 runs the checking pass only, 1 the checking pass and then the loading pass. What comes
// as a downloaded namespace (kind 13) is read only with an authenticator that fits it. The reader's
// result: > 0 read, else failed.
std::int32_t ReadWebText(CCorvaneDoc &doc, std::string &text, std::int32_t kind, const std::u16string &name,
                         CV_ERROR_STRUCT_T *errors, WebReadOwnership *ownership, std::int32_t passes = 1);
