// The language combo boxes of the tag property pages, filled from the languages of the application
// vocabulary.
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
