// The choice boxes of the tag property pages, filled from the name tables of the application vocabulary:
// the languages, and tables such as the compartments and parameter types.
#pragma once

#include "cvplatform/combo_box.h"

#include <cstdint>

// Fills the combo with the friendly names (in displayLanguage) of the languages below the languages
// keyword, each with its keyword as item data, leaving out the pseudo-language "en-CV". The language whose
// name is currentCode becomes *outKeyword and is selected; without one, selectFirst selects the first
// entry and takes its keyword. addNoLocalization appends the "No Localization" entry (item data 0), chosen
// when currentCode is missing or empty.
void FillLanguageCombo(std::uint32_t languagesKeyword, CComboBox *combo, const char *currentCode,
                       std::uint32_t *outKeyword, BOOL selectFirst, const char *displayLanguage,
                       BOOL addNoLocalization);

// Fills the combo with the friendly names (in language) of the table keyword's children, each with its
// keyword as item data. The child whose keyword name is name becomes *selected and is selected; without
// one, selectFirst selects the first entry and takes its keyword. addNone appends the "No Localization"
// entry (item data 0), chosen when name is missing or empty.
void FillNameTableCombo(std::uint32_t tableKeyword, CComboBox *combo, const char *name, std::uint32_t *selected,
                        BOOL selectFirst, const char *language, BOOL addNone);
