// The description vocabulary and its mirror, shared by the description search, the tree labels that show
// what it finds, and the forum lookup of a namespace.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvstore/node_record.h"

#include <cstdint>
#include <string>

namespace cvstore {

inline constexpr const char *kMirrorVocabularyUri = CV_VOCABULARY_BASE "/cv/cvsi.cvtv";
inline constexpr const char *kDescriptionVocabularyUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv";

// The parameter keywords of the description vocabulary's particulars; 0 for those not loaded.
struct DescriptionKeywords {
    std::uint32_t particulars = 0;
    std::uint32_t namespace_uri = 0;
    std::uint32_t module_root = 0;
    std::uint32_t lang_published = 0;
    std::uint32_t license = 0;
    std::uint32_t module = 0;
    std::uint32_t preferred_prefix = 0;
    std::uint32_t forum_id = 0;
};

// Takes the store lock.
DescriptionKeywords FindDescriptionKeywords();

// The node's friendly name in the language, adorned for the tree's display flags (the redraw's buffer of
// the name's length plus 40 characters); bold as the adornment decides.
std::u16string AdornedLabel(perTreenode *node, std::uint32_t display_flags, CV_KWLIST_STRUCT_T *languages,
                            CV_KWLIST_STRUCT_T *user_prefixes, const char *language, const DescriptionKeywords &d,
                            bool &bold);

} // namespace cvstore
