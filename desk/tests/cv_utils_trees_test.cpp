// A renamed folder in the folder trees of the Library and Organize Files panes and of a caller.
#include "shell/cv_utils.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "library/file_system_view.h"
#include "library/folder_view.h"
#include "library/shell_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A folder tree that records what was asked of it, then does it.
class RecordingTree : public CShellTree {
public:
    void DeleteBranch(HTREEITEM item) override {
        calls.push_back("DeleteBranch " + PathOf(item));
        CShellTree::DeleteBranch(item);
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
};

using Calls = std::vector<std::string>;

} // namespace

TEST(CvUtilsTrees, ARenamedFolderIsRebuiltWhereTheTreesHoldItsNewPath) {
    desktest::Sandbox sandbox;
    CCorvaneDoc doc;
    CFolderView library;
    CFileSystemView organize;
    RecordingTree libraryTree;
    RecordingTree organizeTree;
    RecordingTree third;
    library.m_pFolderTree = &libraryTree;
    organize.m_pFolderTree = &organizeTree;
    doc.m_pFolderView = &library;
    doc.m_pFileSystemView = &organize;

    // Organize Files already lists the folder under its new name; the Library tree still has the old one.
    const HTREEITEM photos = organizeTree.InsertFolder(u"/home/ann/photos");
    const HTREEITEM renamed = organizeTree.InsertFolder(u"/home/ann/photos/summer 2010", photos);
    organizeTree.InsertFolder(u"/home/ann/photos/summer 2010/beach", renamed);
    const HTREEITEM libraryRoot = libraryTree.InsertFolder(u"/home/ann/photos");
    const HTREEITEM oldItem = libraryTree.InsertFolder(u"/home/ann/photos/summer", libraryRoot);
    third.InsertFolder(u"/home/ann");
    third.InsertFolder(u"/home/ann/photos/summer 2010", third.GetRootItem());

    FolderRecord record;
    record.path = static_cast<char16_t *>(CvMarkup_CallocN(24, sizeof(char16_t), "nap2"));
    std::u16string_view old = u"/home/ann/photos/summer";
    std::copy(old.begin(), old.end(), record.path);
    record.organizeItem = renamed;
    record.libraryItem = oldItem;

    RefreshFolderInTrees(&doc, &record, u"/home/ann/photos/summer 2010/", &third);

    EXPECT_EQ(std::u16string(record.path), u"/home/ann/photos/summer 2010") << "stored without the separator";
    EXPECT_EQ(organizeTree.calls,
              (Calls{"DeleteBranch /home/ann/photos/summer 2010", "ExpandToPath /home/ann/photos/summer 2010",
                     "InitItemData /home/ann/photos/summer 2010 (same item)"}));
    EXPECT_EQ(organizeTree.GetChildItem(renamed), nullptr) << "the old branch is listed afresh";
    EXPECT_EQ(organizeTree.GetItemText(renamed), u"summer 2010");
    EXPECT_NE(organizeTree.GetItemState(photos, TVIS_EXPANDED) & TVIS_EXPANDED, 0u);
    // The Library tree has no item of the new path: nothing is rebuilt there.
    EXPECT_EQ(libraryTree.calls,
              (Calls{"DeleteBranch /home/ann/photos/summer", "ExpandToPath /home/ann/photos/summer 2010"}));
    // The record has no item in the third tree, so nothing is deleted there; it is still searched.
    EXPECT_EQ(third.calls,
              (Calls{"ExpandToPath /home/ann/photos/summer 2010", "InitItemData /home/ann/photos/summer 2010"}));

    // A shorter path is stored in the same block; without a third tree only the panes' trees are asked.
    const char16_t *block = record.path;
    third.calls.clear();
    RefreshFolderInTrees(&doc, &record, u"/home/ann/s", nullptr);
    EXPECT_EQ(record.path, block);
    EXPECT_EQ(std::u16string(record.path), u"/home/ann/s");
    EXPECT_TRUE(third.calls.empty());
    CvMarkupFree(record.path);

    // A record without a path gets one; a document without panes is no error.
    RefreshFolderInTrees(nullptr, &record, u"/x/", nullptr);
    EXPECT_EQ(std::u16string(record.path), u"/x");
    CvMarkupFree(record.path);
    doc.m_pFolderView = nullptr;
    doc.m_pFileSystemView = nullptr;
}
