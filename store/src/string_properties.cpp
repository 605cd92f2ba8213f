// Per-language string properties: below the keyword a child named after the property, below it one child
// per language code, and below that the text itself as a keyword name.
#include "cvstore/string_properties.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "store_state.h"

using namespace cvstore;

void CvDb_ChangeFriendlyStringA(perTreenode *record, const char *text, const char *language, int32_t keep_existing,
                                int32_t /*ignored*/, const char *property, int32_t remove, int32_t * /*status_in_out*/,
                                int32_t * /*status_out*/, uint32_t *language_keyword_out) {
    if (!record || !language || !language[0] || !property || !text || remove)
        return;
    StoreGuard lock(StoreMutex());
    const std::uint32_t owner = record->keyword;
    const std::uint32_t property_keyword =
        CvDb_FindOrCreateKeyword(property, CV_CREATE_STRING_PROPERTY, owner, nullptr, 0, 0, 0);
    const std::uint32_t language_keyword =
        CvDb_FindOrCreateKeyword(language, CV_CREATE_STRING_PROPERTY, property_keyword, nullptr, 0, 0, 0);
    if (language_keyword_out)
        *language_keyword_out = language_keyword;
    const std::uint32_t current = g_kw.childs[language_keyword];
    if (current == 0) {
        CvDb_FindOrCreateKeyword(text, CV_CREATE_STRING_PROPERTY, language_keyword, nullptr, 0, 0, 0);
    } else if (!keep_existing) {
        CvDb_UnhashKeyword(current);
        CvDb_SetKeywordName(current, text);
    }
}
