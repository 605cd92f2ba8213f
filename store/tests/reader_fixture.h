// Shared helper of the reader tests: a check pass and a load pass with a digest record that names the
// reading user, as the main program reads a vocabulary or a language pack.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "cvstore/authenticity.h"
#include "cvstore/xml_reader.h"
#include "reader/xml_reader_state.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace cvtest {

// The result of the load pass, or of the check pass when that fails.
inline std::int32_t ReadAsUser(std::string doc, std::int32_t kind, const char *user, const char *language,
                               CV_CVCS_STRUCT_T &digest, CV_ERROR_STRUCT_T &errors) {
    std::strncpy(digest.user_name, user, sizeof digest.user_name - 1);
    const std::size_t start = doc.find("<xml");
    for (const std::uint32_t pass : {static_cast<std::uint32_t>(CV_KIND_CHECKING), 0u}) {
        CV_PREFIX_URILIST_STRUCT_T prefixes{};
        CV_PARSESTATE_T state;
        state.kind = static_cast<std::uint32_t>(kind) | pass;
        state.digest = &digest;
        state.errors = &errors;
        std::snprintf(state.language_code, sizeof state.language_code, "%s", language);
        const std::int32_t r = CvDb_LockedGetXMLElement(0, 0, 0, 0, doc.data(), static_cast<std::int32_t>(start), 0, 0,
                                                        nullptr, 0, 0, &prefixes, 0, 0, &state);
        CvMarkup_FreePrefixUriList(&prefixes);
        if (r <= 0 || pass == 0)
            return r;
    }
    return 0;
}

// The texts of an error list, each on a line of its own.
inline std::string ErrorLines(const CV_ERROR_STRUCT_T &errors) {
    std::string all;
    for (int i = 0; i < errors.count; ++i)
        all += cvplat::Utf16ToUtf8(errors.items[i]) + "\n";
    return all;
}

} // namespace cvtest
