// The language combo boxes: the languages of the application vocabulary by their friendly names.
#include "tagtrees/language_combo.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/description_search.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/messages.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"

#include <cstring>

namespace {

// An exact, case-sensitive comparison; keyword 0, a keyword without a name and a null name all
// count as no match.
bool NameIs(std::uint32_t keyword, const char *name) {
    const char *own = keyword ? CvDbE_GetKeywordName(keyword) : nullptr;
    return own && name && std::strcmp(own, name) == 0;
}

// "en-CV" names the keys of the message catalogue, not a language anyone reads.
bool IsPseudoLanguage(std::uint32_t keyword) {
    // The parent is tested too, so an entry named "CV" below anything but "en" stays in the list.
    return NameIs(keyword, "CV") && NameIs(CvDbu_GetParentKW(keyword), "en");
}

// The table's children by their friendly names; skipPseudo leaves out the catalogue's pseudo-language.
void FillTableChildren(std::uint32_t tableKeyword, CComboBox *combo, const char *currentCode, std::uint32_t *outKeyword,
                       BOOL selectFirst, const char *displayLanguage, BOOL addNoLocalization, bool skipPseudo) {
    // Set before the combo is tested, so the caller gets a defined 0 even when there is no combo.
    if (outKeyword)
        *outKeyword = 0;
    if (!combo)
        return;
    combo->ResetContent();
    std::uint32_t found = 0;
    CV_KWLIST_STRUCT_T languages{0, 0, 1, nullptr, nullptr};
    // Table keyword 0 leaves the list empty, so at most the "No Localization" entry appears.
    if (tableKeyword)
        CvDbE_MakeListOfXmlMakers(CvDbu_FindVisibleEquivalent(tableKeyword), &languages, 1, 0);
    int added = 0;
    for (int i = 0; i < languages.count; ++i) {
        const auto keyword = static_cast<std::uint32_t>(languages.keys[i]);
        if (!CvDbu_GetTS(keyword) || (skipPseudo && IsPseudoLanguage(keyword)))
            continue;
        // The name is an allocated copy that must be freed in each round. An entry without a
        // friendly name is still added, with empty text, and keeps its keyword as item data.
        char16_t *name = CvDbE_GetFriendlyName(keyword, displayLanguage, 0, "gcn9", nullptr, 0);
        const int index = combo->AddString(name ? name : u"");
        CvMarkup_Free(reinterpret_cast<void **>(&name));
        // The index comes from AddString, not from i, because skipped keywords make the two
        // differ.
        combo->SetItemData(index, keyword);
        ++added;
        if (currentCode && NameIs(keyword, currentCode))
            found = keyword;
    }
    CvMarkup_FreeKwList(&languages);

    // The match is remembered as a keyword and its position looked up after the loop, because in a
    // sorting combo later insertions can move earlier entries.
    int foundIndex = -1;
    for (int i = 0; found && i < combo->GetCount() && foundIndex < 0; ++i)
        if (combo->GetItemData(i) == found)
            foundIndex = i;
    if (addNoLocalization) {
        const int index = combo->AddString(CvDb_GetCVAP(CV_MSG_LABEL, "Messages/General/Languages/No Localization"));
        combo->SetItemData(index, 0);
        if (!currentCode || !*currentCode)
            combo->SetCurSel(index);
    }
    if (foundIndex >= 0) {
        combo->SetCurSel(foundIndex);
    } else if (selectFirst) {
        combo->SetCurSel(0);
        // Counts the table's own entries: with none added, entry 0 is "No Localization" or does
        // not exist, and the result stays 0.
        if (added > 0)
            found = static_cast<std::uint32_t>(combo->GetItemData(0));
    }
    if (outKeyword)
        *outKeyword = found;
}

} // namespace

void FillLanguageCombo(std::uint32_t languagesKeyword, CComboBox *combo, const char *currentCode,
                       std::uint32_t *outKeyword, BOOL selectFirst, const char *displayLanguage,
                       BOOL addNoLocalization) {
    FillTableChildren(languagesKeyword, combo, currentCode, outKeyword, selectFirst, displayLanguage, addNoLocalization,
                      true);
}

// Passes false for skipPseudo, so a "CV" below "en" is listed like any other child.
void FillNameTableCombo(std::uint32_t tableKeyword, CComboBox *combo, const char *name, std::uint32_t *selected,
                        BOOL selectFirst, const char *language, BOOL addNone) {
    FillTableChildren(tableKeyword, combo, name, selected, selectFirst, language, addNone, false);
}
