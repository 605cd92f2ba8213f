// A catalogue built the way the store benchmarks build theirs keeps its bytes: the file saved has the
// digest such a file has always had, and loading it and saving it again writes the same bytes. A file cut
// short by another program while it loads fails to load and leaves the store empty.
#include "catalogue/catalogue_internal.h"
#include "catalogue_builder.h"
#include "cvstore/catalogue.h"
#include "store_fixture.h"

#include <cvtest/support.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kImages = 3000;
// sha256sum of the file as the store wrote it before its tables were tuned for speed; a change of the
// file format changes it on purpose.
constexpr const char *kDigest = "81363fcd3212be9b2789f643330b381a221a5bf7e26a6988b9b47c8b36aa6312";

class CatalogueBytes : public cvtest::StoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        setenv("APPDATA", dir.path().c_str(), 1);
        setenv("HOME", dir.path().c_str(), 1);
        StoreTest::SetUp();
    }
    void TearDown() override {
        CvDbE_FreeListOfLists(&lists);
        StoreTest::TearDown();
    }
    int32_t Save(const fs::path &file) { return CvDbE_SaveDataBase(0, file.u16string().c_str(), nullptr); }
    int32_t Load(const fs::path &file) {
        return CvDbE_LoadDataBase(0, file.u16string().c_str(), (dir / "CvDesk.cvsv").u16string().c_str(), nullptr,
                                  &lists, 15);
    }

    // Builds the bench's catalogue and saves it to file; returns the file's bytes.
    std::string SaveBuilt(const fs::path &file, std::uint32_t images = kImages) {
        EXPECT_EQ(Load(dir / "CvDesk.cvbd"), CV_LOAD_NO_FILE); // opens the vaults
        EXPECT_TRUE(cvbench::BuildImages(cvbench::BuildKeywords(), images));
        CvDbE_SetListOfLists(&lists, 15);
        EXPECT_EQ(Save(file), 0);
        return cvtest::ReadFile(file);
    }
    void Empty() {
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        CvDbE_FreeListOfLists(&lists);
    }

    cvtest::TempDir dir{"cvbd"};
    CV_KWLIST_STRUCT_T *lists = nullptr;
};

TEST_F(CatalogueBytes, BenchCatalogueSavesAsBeforeAndRoundTrips) {
    ASSERT_EQ(Load(dir / "CvDesk.cvbd"), CV_LOAD_NO_FILE); // opens the vaults
    ASSERT_TRUE(cvbench::BuildImages(cvbench::BuildKeywords(), kImages));
    CvDbE_SetListOfLists(&lists, 15);
    const fs::path first = dir / "first.cvbd", second = dir / "second.cvbd";
    ASSERT_EQ(Save(first), 0);
    const auto digest = cvtest::Run({"sha256sum", first.string()});
    ASSERT_EQ(digest.exitCode, 0);
    EXPECT_EQ(digest.out.substr(0, 64), kDigest);

    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    CvDbE_FreeListOfLists(&lists);
    ASSERT_EQ(Load(first), CV_LOAD_OK);
    EXPECT_EQ(cvstore::g_side.image_count, kImages + 1);
    ASSERT_EQ(Save(second), 0);
    const std::string before = cvtest::ReadFile(first), after = cvtest::ReadFile(second);
    EXPECT_EQ(before.size(), after.size());
    const auto differ = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
    EXPECT_TRUE(differ.first == before.end() && differ.second == after.end())
        << "the files differ from byte " << (differ.first - before.begin());
}

// The loader reads the file through a window that moves along it: a file of several windows loads whole
// and saves as it was, and so it does through windows smaller than one record, which move and grow at
// every read.
TEST_F(CatalogueBytes, AFileOfSeveralWindowsLoadsWhole) {
    const fs::path file = dir / "large.cvbd";
    const std::string whole = SaveBuilt(file, 20000);
    ASSERT_GT(whole.size(), 2 * cvstore::kCatalogueWindowBytes);
    for (const std::size_t window : {cvstore::kCatalogueWindowBytes, std::size_t{4096}, std::size_t{1}}) {
        SCOPED_TRACE(window);
        Empty();
        cvstore::SetCatalogueWindowBytes(window);
        const int32_t loaded = Load(file);
        cvstore::SetCatalogueWindowBytes(cvstore::kCatalogueWindowBytes);
        ASSERT_EQ(loaded, CV_LOAD_OK);
        EXPECT_EQ(CvDbE_GetNumRealImages(), 20000u);
        ASSERT_EQ(Save(dir / "again.cvbd"), 0);
        EXPECT_TRUE(cvtest::ReadFile(dir / "again.cvbd") == whole);
    }
}

TEST_F(CatalogueBytes, AFileCutShortWhileItLoadsFailsAndLeavesTheStoreEmpty) {
    const fs::path file = dir / "cut.cvbd";
    const std::string whole = SaveBuilt(file);
    ASSERT_GT(whole.size(), 64u * 4096);
    for (const std::uintmax_t cut : {static_cast<std::uintmax_t>(whole.size() / 2), std::uintmax_t{0}}) {
        SCOPED_TRACE(cut);
        Empty();
        int calls = 0;
        cvstore::SetCatalogueOpenedHook([&](const std::string &path) {
            ++calls;
            fs::resize_file(path, cut);
        });
        EXPECT_NE(Load(file), CV_LOAD_OK);
        cvstore::SetCatalogueOpenedHook({});
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(CvDbE_GetNumRealImages(), 0u);
        EXPECT_EQ(cvstore::g_kw.count, 1u);

        // The whole file loads again.
        cvtest::WriteFile(file, whole);
        Empty();
        ASSERT_EQ(Load(file), CV_LOAD_OK);
        EXPECT_EQ(CvDbE_GetNumRealImages(), kImages);
    }
}

// A path that cannot be read as a file is reported as no file, as before the loader read it in windows.
TEST_F(CatalogueBytes, AFolderInTheCataloguesPlaceIsNoFile) {
    const fs::path folder = dir / "folder.cvbd";
    ASSERT_TRUE(fs::create_directory(folder));
    EXPECT_EQ(Load(folder), CV_LOAD_NO_FILE);
}

} // namespace
