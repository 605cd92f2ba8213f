// What the catalogue holds for one image: whether a keyword of the image carries a text.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/images.h"

#include <cstdint>
#include <string>

namespace desktest {

// True when one of the keyword's values on the image is the text (resident texts only).
inline bool ImageHasText(uint32_t image, uint32_t keyword, const std::string &text) {
    CV_KWLIST_STRUCT_TP values{};
    CvDbE_GetParamFromDatabase(keyword, image, &values, nullptr, 1, -1, -1);
    bool found = false;
    for (int i = 0; i < values.count; ++i)
        if (values.keys[i] != 0 && (values.keys[i] & 1) == 0)
            found = found || text == reinterpret_cast<const char *>(static_cast<uintptr_t>(values.keys[i]));
    CvMarkup_FreeKwList(&values);
    return found;
}

} // namespace desktest
