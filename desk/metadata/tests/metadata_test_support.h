// What the metadata tests share: a file's eight compartment texts, write jobs, the tools check and the
// shipped catalogue loaded into the store for one test.
#pragma once

#include "cvmarkup/xmltext.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/catalogue.h"
#include "cvstore/keyword_tables.h"
#include "cvtest/support.h"
#include "document/metadata_param.h"
#include "metadata/file_compartments.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

namespace metatest {

// The eight texts of one file, released at the end.
struct Texts {
    std::array<char *, 8> t{};
    Texts() = default;
    Texts(const Texts &) = delete;
    Texts &operator=(const Texts &) = delete;
    ~Texts() {
        for (char *text : t)
            if (text)
                CvMarkup_xml_free(text);
    }
    std::vector<int> Present() const {
        std::vector<int> codes;
        for (int code = 0; code < 8; ++code)
            if (t[static_cast<std::size_t>(code)])
                codes.push_back(code);
        return codes;
    }
};

// A DocumentID longer than the shortest one that counts.
inline constexpr const char *kStoredId = "3f2c9a4e-1b7d-4c8e-9a0f-5d6e7f8a9b0c";

// A write job freed at the end.
struct JobDeleter {
    void operator()(METADATA_PARAM *job) const { FreeMetadataJob(job); }
};
using Job = std::unique_ptr<METADATA_PARAM, JobDeleter>;

inline bool HaveTools(std::initializer_list<const char *> tools) {
    for (const char *tool : tools)
        if (!cvtest::HaveTool(tool))
            return false;
    return true;
}

// The shipped catalogue loaded into the store for one test.
struct ShippedCatalogue {
    explicit ShippedCatalogue(const cvtest::TempDir &dir) {
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        std::filesystem::copy_file(CV_DEFAULT_CATALOGUE, dir / "CvDesk.cvbd");
        loaded = CvDbE_LoadDataBase(0, (dir / "CvDesk.cvbd").u16string().c_str(),
                                    (dir / "Corvane.cvsv").u16string().c_str(), &headers, &lists, 15);
    }
    // The store is left empty and usable, as the next loader expects it.
    ~ShippedCatalogue() {
        CvDbE_FreeListOfLists(&lists);
        CvMarkup_FreeKwAllocList(&headers);
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
    }
    ShippedCatalogue(const ShippedCatalogue &) = delete;
    ShippedCatalogue &operator=(const ShippedCatalogue &) = delete;
    CV_KWLIST_STRUCT_T headers{};
    CV_KWLIST_STRUCT_T *lists = nullptr;
    int32_t loaded = -1;
};

// The compartments of a file as the program extracts them (no statistics).
inline void Extract(const std::filesystem::path &file, Texts &texts, std::uint32_t &present, int32_t &mp3,
                    int mode = 0) {
    const std::u16string path = cvplat::Utf8ToUtf16(file.string());
    CvTagIoHandle *h = CvTagIoOpenByFilenameW(path.c_str(), u"a", u"r", 1);
    ASSERT_NE(h, nullptr);
    ExtractFileCompartments(nullptr, texts.t.data(), h, &mp3, path.c_str(), 0, 0, mode, &present, 0);
    CvTagIoClose(h, nullptr, 0, nullptr);
}

// The first item at or below item (in tree order) whose text holds text (is text, when exact).
inline HTREEITEM FindText(const CTreeCtrl &tree, HTREEITEM item, std::u16string_view text, bool exact = false) {
    for (; item; item = tree.GetNextSiblingItem(item)) {
        const std::u16string shown = tree.GetItemText(item);
        if (exact ? shown == text : shown.find(text) != std::u16string::npos)
            return item;
        if (HTREEITEM found = FindText(tree, tree.GetChildItem(item), text, exact))
            return found;
    }
    return nullptr;
}
inline HTREEITEM FindText(const CTreeCtrl &tree, std::u16string_view text, bool exact = false) {
    return FindText(tree, tree.GetRootItem(), text, exact);
}

// A test over the shipped catalogue in a folder of its own, with pictures made and tagged by ImageMagick
// and exiftool: it is skipped where they are missing.
class PictureCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTools({"convert", "exiftool"}))
            GTEST_SKIP() << "ImageMagick or exiftool missing";
        ASSERT_TRUE(dir_.ok());
        ASSERT_EQ(catalogue_.loaded, CV_LOAD_OK);
    }
    cvtest::TempDir dir_{"cvmetadata"};
    ShippedCatalogue catalogue_{dir_};
};

} // namespace metatest
