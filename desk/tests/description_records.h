// Search-information records made by a test: pictures in the catalogue carrying "particulars" of the
// search-information vocabulary as text parameters, as a downloaded vocabulary identifier picture carries
// them. The records go out of the catalogue with the fixture, so later tests do not find them.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/param_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace desktest {

class DescriptionRecords {
public:
    DescriptionRecords() {
        const std::string uri = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvsid_01_001.cvtv";
        root_ = CvDbs_FindUniverseRootForNamespace(0, "cvsid", uri.c_str(), 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr,
                                                   nullptr, nullptr);
        particulars_ = Child("particulars", root_);
    }
    ~DescriptionRecords() {
        for (std::uint32_t image : images_)
            CvDbE_RemoveImage(image, nullptr);
    }
    DescriptionRecords(const DescriptionRecords &) = delete;
    DescriptionRecords &operator=(const DescriptionRecords &) = delete;

    // A record with the particulars given by name; returns its image number.
    std::uint32_t Add(const std::vector<std::pair<std::string, std::string>> &values) {
        static int serial = 0;
        const std::u16string path = u"/descriptions/record_" + std::u16string(1, u'a' + serial % 26) +
                                    std::u16string(1, u'a' + (serial / 26) % 26) + u".jpg";
        ++serial;
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
        EXPECT_NE(image, 0u);
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (const auto &[name, text] : values) {
            const std::uint32_t keyword = Child(name.c_str(), particulars_);
            const perTreenode *record = CvDbu_GetTS(keyword);
            // A parameter the catalogue keeps as a number holds the number itself.
            if (record && (record->param_type == 2 || record->param_type == 3)) {
                CvMarkup_AugmentTags(&tags, keyword, 0, std::strtoull(text.c_str(), nullptr, 10), 0);
                continue;
            }
            auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, "tdrv"));
            std::memcpy(copy, text.c_str(), text.size());
            CvMarkup_AugmentTags(&tags, keyword, 0, reinterpret_cast<std::uintptr_t>(copy), 0);
        }
        EXPECT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
        images_.push_back(image);
        return image;
    }

private:
    // The child of that name, made as a text parameter when missing.
    static std::uint32_t Child(const char *name, std::uint32_t parent) {
        std::uint32_t found = CvDbE_LookUpKeyword(name, parent, 0, 0, 0);
        if (!found) {
            perTreenode *record = nullptr;
            const std::uint32_t made = CvDbE_MakeKeywordNode(name, 0, parent, &record, 0, 0, 0, 3);
            found = made ? made : (record ? record->keyword : 0);
        }
        if (perTreenode *record = found ? CvDbu_GetTS(found) : nullptr; record && record->param_type == 0) {
            record->param_type = CV_PT_TEXT;
            record->node_type = CV_NT_PARAM_NODE;
        }
        return found;
    }

    std::uint32_t root_ = 0, particulars_ = 0;
    std::vector<std::uint32_t> images_;
};

} // namespace desktest
