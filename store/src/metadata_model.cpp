// Metadata model services that the keyword store relies on.
#include "cvstore/metadata_model.h"
#include "cvplatform/utf.h"
#include "cvstore/string_properties.h"
#include "store_state.h"

#include <string>

using namespace cvstore;

// The keyword indexes the parent table directly, so it must already be a valid keyword number.
perTreenode *CvDbu_GetParentTS(uint32_t keyword) {
    return Record(g_kw.parents[keyword]);
}

void CvDb_ChangeFriendlyStringW(perTreenode *record, const char16_t *text, const char *language, int32_t keep_existing,
                                int32_t ignored, const char *property, int32_t remove, int32_t *status_in_out,
                                int32_t *status_out, uint32_t *language_keyword_out) {
    // A string view can't be built from a null pointer, so null text converts as an empty view.
    const std::string utf8 = cvplat::Utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view());
    // Null text is passed on as null, not as "", which keeps missing text distinct from empty
    // text.
    CvDb_ChangeFriendlyStringA(record, text ? utf8.c_str() : nullptr, language, keep_existing, ignored, property,
                               remove, status_in_out, status_out, language_keyword_out);
}
