// The catalogue the store benchmarks share: 20,000 keywords under 20 vocabulary roots and 100,000 images
// in 2,000 folders, each tagged with 10 keywords picked at random (a fixed seed, so every run builds the
// same catalogue).
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/cvstore.h"
#include "tables/store_state.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cvbench {

constexpr std::uint32_t kImages = 100000;
constexpr std::uint32_t kFolders = 2000;
constexpr std::uint32_t kKeywords = 20000;
constexpr std::uint32_t kRoots = 20;
constexpr std::uint32_t kTagsPerImage = 10;

inline std::uint32_t Node(const std::string &name, std::uint32_t parent, std::uint32_t root) {
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name.c_str(), CV_CREATE_PLAIN, parent, nullptr, 0, 0, 0);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "bnch"));
    r->keyword = k;
    r->node_type = root ? 3 : 6;
    r->root = root ? root : k;
    if (!root)
        cvstore::g_kw.parents[k] = k;
    cvstore::g_kw.support[k] = r;
    return k;
}

inline std::vector<std::uint32_t> BuildKeywords() {
    std::vector<std::uint32_t> tags;
    tags.reserve(kKeywords);
    for (std::uint32_t n = 0; n < kRoots; ++n) {
        const std::uint32_t root = Node("vocabulary_" + std::to_string(n), 0, 0);
        for (std::uint32_t c = 0; c < kKeywords / kRoots; ++c)
            tags.push_back(Node("term_" + std::to_string(n) + "_" + std::to_string(c), root, root));
    }
    return tags;
}

// The images, kImages unless another count is asked for; the first ones are the same whatever the count.
inline bool BuildImages(const std::vector<std::uint32_t> &tags, std::uint32_t images = kImages) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> pick(0, tags.size() - 1);
    for (std::uint32_t i = 0; i < images; ++i) {
        const std::string folder =
            "/home/user/Pictures/" + std::to_string(2000 + i % 20) + "/event_" + std::to_string(i % kFolders);
        const std::string name = "IMG_" + std::to_string(100000 + i) + ".JPG";
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA(folder.c_str(), name.c_str(), '/', 0);
        if (image == 0)
            return false;
        CV_TAGS_T list{};
        CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
        for (std::uint32_t t = 0; t < kTagsPerImage; ++t)
            CvMarkup_AugmentTags(&list, tags[pick(random)], 0, 0, 0);
        const int32_t moved = CvDbE_MoveImage(image, 0, &list);
        CvMarkup_ReleaseTags(&list);
        if (moved != 0)
            return false;
    }
    return true;
}

} // namespace cvbench
