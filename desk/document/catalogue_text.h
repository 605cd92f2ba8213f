// Texts of the message catalogue by their slash keys, as the panes show them: labels and captions, help
// texts and messages, tool tips. The last part of a key is the text shown when the catalogue has none.
#pragma once

#include "cvstore/messages.h"

#include <string>

namespace cvtext {

inline std::u16string Label(const char *key) {
    return CvDb_GetCVAP(CV_MSG_LABEL, key);
}

inline std::u16string Help(const char *key) {
    return CvDb_GetCVAP(CV_MSG_HELP, key);
}

// The status text after a search whose text pattern failed and so matched nothing.
inline constexpr const char *kSearchPatternFailed =
    "Messages/Panes/Search/Status/Pattern Failed/Text as Help/A search pattern was too complex or not valid; it "
    "matches nothing.";

inline std::u16string Tip(const char *key) {
    return CvDb_GetCVAP(CV_MSG_TOOLTIP, key);
}

} // namespace cvtext
