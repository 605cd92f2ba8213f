// A renamed folder in the folder trees of the Library and Organize Files panes and of a caller.
#include "shell/cv_utils.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/tree_presentation.h"
#include "document/corvanedoc.h"
#include "fake_volumes.h"
#include "first_run.h"
#include "library/file_system_view.h"
#include "library/folder_view.h"
#include "library/shell_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder tree that records what the name functions ask of it (not its own inner calls), then does it.
class RecordingTree : public CShellTree {
public:
    explicit RecordingTree(int identity) { m_identity = identity; }
    void DeleteBranch(HTREEITEM item) override {
        if (depth_++ == 0)
            calls.push_back("DeleteBranch " + PathOf(item));
        CShellTree::DeleteBranch(item);
        --depth_;
    }
    HTREEITEM ExpandToPath(std::u16string_view path) override {
        calls.push_back("ExpandToPath " + cvplat::Utf16ToUtf8(path));
        return CShellTree::ExpandToPath(path);
    }
    void InitItemData(HTREEITEM item, HTREEITEM previous) override {
        calls.push_back("InitItemData " + PathOf(item) + (previous == item ? " (same item)" : ""));
        CShellTree::InitItemData(item, previous);
    }
    std::string PathOf(HTREEITEM item) const {
        const std::u16string *path = GetItemPath(item);
        return path ? cvplat::Utf16ToUtf8(*path) : "?";
    }

    std::vector<std::string> calls;

private:
    int depth_ = 0;
};

using Calls = std::vector<std::string>;

} // namespace

TEST(CvUtilsTrees, ARenamedFolderIsRebuiltWhereTheTreesHoldItsNewPath) {
    desktest::Sandbox sandbox;
    desktest::FakeVolumes volumes;
    CCorvaneDoc doc;
    CFolderView library;
    CFileSystemView organize;
    RecordingTree libraryTree(10);
    RecordingTree organizeTree(9);
    RecordingTree third(11);
    library.m_pFolderTree = &libraryTree;
    organize.m_pFolderTree = &organizeTree;
    doc.m_pFolderView = &library;
    doc.m_pFileSystemView = &organize;
    for (CShellTree *tree : {static_cast<CShellTree *>(&libraryTree), static_cast<CShellTree *>(&organizeTree),
                             static_cast<CShellTree *>(&third)})
        tree->FillRoot(volumes.D());

    // The Library tree still shows the folder under its old name; Organize Files already under the new one.
    const std::string photos = volumes.D().string() + "/photos";
    fs::create_directories(photos + "/summer/beach");
    const HTREEITEM oldItem = libraryTree.CShellTree::ExpandToPath(cvplat::Utf8ToUtf16(photos + "/summer"));
    ASSERT_NE(oldItem, nullptr);
    fs::rename(photos + "/summer", photos + "/summer 2010");
    const HTREEITEM renamed = organizeTree.CShellTree::ExpandToPath(cvplat::Utf8ToUtf16(photos + "/summer 2010"));
    ASSERT_NE(renamed, nullptr);

    CV_ATTRACTOR_T record{};
    const std::u16string old = cvplat::Utf8ToUtf16(photos + "/summer");
    record.folder_path = static_cast<char16_t *>(CvMarkup_CallocN(old.size() + 1, sizeof(char16_t), "nap2"));
    std::copy(old.begin(), old.end(), record.folder_path);
    record.items[9] = renamed;
    record.items[10] = oldItem;

    const std::string now = photos + "/summer 2010";
    RefreshFolderInTrees(&doc, &record, cvplat::Utf8ToUtf16(now + "/").c_str(), &third);

    EXPECT_EQ(cvplat::Utf16ToUtf8(record.folder_path), now) << "stored without the separator";
    EXPECT_EQ(organizeTree.calls, (Calls{"DeleteBranch " + now, "ExpandToPath " + now, "InitItemData " + now}));
    EXPECT_FALSE(organizeTree.IsItem(renamed)) << "the old branch is listed afresh";
    const HTREEITEM found = organizeTree.CShellTree::ExpandToPath(cvplat::Utf8ToUtf16(now));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(organizeTree.GetItemText(found), u"summer 2010");
    EXPECT_EQ(libraryTree.calls,
              (Calls{"DeleteBranch " + photos + "/summer", "ExpandToPath " + now, "InitItemData " + now}));
    EXPECT_FALSE(libraryTree.IsItem(oldItem));
    // The record has no item in the third tree, so nothing is deleted there; it is still searched.
    EXPECT_EQ(third.calls, (Calls{"ExpandToPath " + now, "InitItemData " + now}));

    // A shorter path is stored in the same block; without a third tree only the panes' trees are asked.
    const char16_t *block = record.folder_path;
    third.calls.clear();
    RefreshFolderInTrees(&doc, &record, u"/home/ann/s", nullptr);
    EXPECT_EQ(record.folder_path, block);
    EXPECT_EQ(std::u16string(record.folder_path), u"/home/ann/s");
    EXPECT_TRUE(third.calls.empty());
    CvMarkupFree(record.folder_path);

    // A record without a path gets one; a document without panes is no error.
    RefreshFolderInTrees(nullptr, &record, u"/x/", nullptr);
    EXPECT_EQ(std::u16string(record.folder_path), u"/x");
    CvMarkupFree(record.folder_path);
    doc.m_pFolderView = nullptr;
    doc.m_pFileSystemView = nullptr;
}
