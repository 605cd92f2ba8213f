// The file-system view's commands: loading a tree item's folder (asking above 2000 files; a click on a
// folder outside the catalogue empties the strip, Enter loads the selected one), the context menu's greyed
// entries, and the tree's order by newest file and by name.
#include "library_fixture.h"
#include "tree_view_items.h"

#include "library/folder_texts.h"
#include "pictures/picture_view.h"

#include "controls/confirm_changes_dlg.h"

#include "cvstore/folder_analysis.h"

#include <QAction>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

using desktest::U16;

class FileTree : public desktest::LibraryPane {
protected:
    void SetUp() override {
        LibraryPane::SetUp();
        doc.m_pFolderView = &view;
        view.OnShowFileSystemTree();
    }
    void TearDown() override {
        doc.m_pFolderView = nullptr;
        LibraryPane::TearDown();
    }
    CShellTree &Tree() { return *view.m_pFolderTree; }
    CShellTreeView &Window() { return view.GetFileTreeView(); }
    QWidget *Viewport() { return Window().GetTreeView()->viewport(); }
    // The tree item of a library folder, opened down to it as the user would.
    HTREEITEM LibraryItem(const std::string &name) {
        fs::create_directories(root / name);
        view.AddFolderToList(U16(root / name), TRUE, TRUE, 0);
        return Tree().ExpandToPath(U16(root / name), nullptr, 0, TRUE, 2);
    }
    size_t Loads() const {
        const std::vector<std::string> &calls = thumbs.GetCalls();
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                                 [](const std::string &c) { return c.rfind("LoadFolder ", 0) == 0; }));
    }
    size_t Clears() const {
        const std::vector<std::string> &calls = thumbs.GetCalls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), "ClearThumbstrip"));
    }
    // The names of the item's children, in the tree's order.
    std::vector<std::string> ChildNames(HTREEITEM parent) {
        std::vector<std::string> names;
        for (HTREEITEM c = Tree().GetChildItem(parent); c; c = Tree().GetNextSiblingItem(c))
            names.push_back(fs::path(cvplat::Utf16ToUtf8(Tree().GetData(c)->path)).filename().string());
        return names;
    }
    // Whether the menu's entry of the command is greyed.
    static bool Greyed(CMenu &menu, UINT id) {
        for (QAction *action : menu.GetQMenu()->actions())
            if (!action->isSeparator() && cvgui::CommandIdOf(action) == id)
                return !action->isEnabled();
        ADD_FAILURE() << "no entry " << id;
        return false;
    }
};

TEST_F(FileTree, AFolderAbove2000FilesAsksFirstAndCancelEmptiesTheStrip) {
    const HTREEITEM item = LibraryItem("Many");
    ASSERT_NE(item, nullptr);
    ShellItemData *record = Tree().GetData(item);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->catalogue, nullptr);

    record->catalogue->analysis_counters[cvlibrary::kCountAll] = 2000;
    view.LoadTreeFolder(item);
    EXPECT_EQ(Loads(), 1u) << "2000 files load without a question";

    if (doc.m_pPictureView)
        doc.m_pPictureView->m_folderPath.clear();
    record->catalogue->analysis_counters[cvlibrary::kCountAll] = 2001;
    bool asked = false;
    cvtest::Soon([&] {
        asked = QApplication::activeModalWidget() != nullptr;
        desktest::ClickInModal("No");
    });
    const size_t clears = Clears();
    view.LoadTreeFolder(item);
    EXPECT_TRUE(asked);
    EXPECT_EQ(Loads(), 1u) << "Cancel loads nothing";
    EXPECT_EQ(Clears(), clears + 1) << "and empties the strip";
}

TEST_F(FileTree, AClickOutsideTheCatalogueEmptiesTheStripAndEnterLoadsTheSelectedFolder) {
    fs::create_directories(root / "Loose");
    ASSERT_NE(LibraryItem("Kept"), nullptr);
    // The tree lists the library's folders; below their parent it is asked to show all folders.
    view.m_hRightClickedItem = Tree().GetParentItem(Tree().ExpandToPath(U16(root / "Kept"), nullptr, 0, TRUE, 2));
    view.SendMessage(WM_COMMAND, CFolderView::ID_SHOW_ALL_FOLDERS, 0);
    const HTREEITEM kept = Tree().ExpandToPath(U16(root / "Kept"), nullptr, 0, TRUE, 2);
    const HTREEITEM loose = Tree().ExpandToPath(U16(root / "Loose"), nullptr, 0, TRUE, 2);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(loose, nullptr);
    ASSERT_EQ(Tree().GetData(loose)->folderIndex, 0u) << "no catalogue folder";
    doc.m_nLibraryViewMode = CFolderView::kViewFolderList;
    const size_t clears = Clears();
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, desktest::PointOf(Window(), loose));
    EXPECT_EQ(Clears(), clears + 1);
    EXPECT_EQ(Loads(), 0u);
    EXPECT_EQ(doc.m_nLibraryViewMode, CFolderView::kViewFileSystem);

    // The key goes to the tree's owner as the tree's notice; Enter loads the library folder selected.
    Tree().SelectItem(kept);
    Window().GetTreeView()->setFocus();
    QTest::keyClick(Window().GetTreeView(), Qt::Key_Return);
    ASSERT_EQ(Loads(), 1u);
    EXPECT_EQ(thumbs.GetCalls().back(), "LoadFolder " + (root / "Kept").string());
}

// The newest file of each folder as the catalogue reckons it after a scan: the most recent first, folders
// of equal times in no particular order; by name the full paths in ordinal order.
TEST_F(FileTree, SortingByNewestFilePutsTheFolderWithTheMostRecentFileFirst) {
    const struct {
        const char *name;
        const char *newest;
    } folders[] = {{"Alps", "2009-02-01T09:00:00"}, {"Beach", "2015-07-20T16:00:00"}, {"City", "2012-11-03T12:00:00"}};
    for (const auto &f : folders) {
        fs::create_directories(root / f.name);
        view.AddFolderToList(U16(root / f.name), TRUE, TRUE, 0);
    }
    HTREEITEM parent = nullptr;
    for (const auto &f : folders) {
        const HTREEITEM item = LibraryItem(f.name);
        ASSERT_NE(item, nullptr);
        parent = Tree().GetParentItem(item);
        ASSERT_NE(desktest::CataloguePhoto(root / f.name / "old.jpg", "2001-01-01T00:00:00"), 0u);
        ASSERT_NE(desktest::CataloguePhoto(root / f.name / "new.jpg", f.newest), 0u);
        ShellItemData *record = Tree().GetData(item);
        ASSERT_NE(record->catalogue, nullptr);
        // As the agent does after its pass.
        CvDb_AnalyzeFolder(record->catalogue, nullptr, nullptr, nullptr, 0);
    }
    ASSERT_EQ(ChildNames(parent), (std::vector<std::string>{"Alps", "Beach", "City"}));

    view.m_hRightClickedItem = parent;
    view.SendMessage(WM_COMMAND, CFolderView::ID_SORT_TREE_BY_NEWEST_FILE, 0);
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"Beach", "City", "Alps"}));
    EXPECT_EQ(view.GetTreeSortMode(), CFolderView::kSortByNewestFile);
    view.SendMessage(WM_COMMAND, CFolderView::ID_SORT_TREE_BY_NAME, 0);
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"Alps", "Beach", "City"}));
    EXPECT_EQ(view.GetTreeSortMode(), CFolderView::kSortByName);
}

TEST_F(FileTree, TheMenuGreysWhatCannotApply) {
    const HTREEITEM item = LibraryItem("Kept");
    ASSERT_NE(item, nullptr);
    ShellItemData *library = Tree().GetData(item);
    std::unique_ptr<CMenu> menu = view.BuildFileTreeMenu(library);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(Greyed(*menu, CFolderView::ID_ADD_FOLDER_TO_THUMBSTRIP));
    EXPECT_FALSE(Greyed(*menu, CFolderView::ID_REMOVE_FOLDER_FROM_LIBRARY));
    EXPECT_TRUE(Greyed(*menu, CFolderView::ID_MONITOR_FOLDER));
    EXPECT_FALSE(Greyed(*menu, CFolderView::ID_DO_NOT_MONITOR_FOLDER));

    // An uncatalogued folder: no thumbstrip commands; it can join the library.
    ShellItemData loose;
    loose.path = U16(root / "Loose");
    menu = view.BuildFileTreeMenu(&loose);
    EXPECT_TRUE(Greyed(*menu, CFolderView::ID_ADD_FOLDER_TO_THUMBSTRIP));
    EXPECT_TRUE(Greyed(*menu, CFolderView::ID_ADD_FOLDER_TREE_TO_THUMBSTRIP));
    EXPECT_FALSE(Greyed(*menu, CFolderView::ID_ADD_FOLDER_TO_LIBRARY));

    // The show option in force is the greyed one of the four.
    const struct {
        uint64_t flags;
        UINT inForce;
    } shows[] = {{0, CFolderView::ID_SHOW_ALL_FOLDERS},
                 {CV_SHELL_ONLY_CATALOGUE, CFolderView::ID_SHOW_LIBRARY_FOLDERS},
                 {CV_SHELL_ONLY_CATALOGUE | CV_SHELL_SHOW_FILES, CFolderView::ID_SHOW_LIBRARY_FOLDERS_AND_FILES},
                 {CV_SHELL_SHOW_FILES, CFolderView::ID_SHOW_ALL_FOLDERS_AND_FILES}};
    for (const auto &show : shows) {
        loose.flags = show.flags;
        menu = view.BuildFileTreeMenu(&loose);
        for (UINT id : {CFolderView::ID_SHOW_ALL_FOLDERS, CFolderView::ID_SHOW_LIBRARY_FOLDERS,
                        CFolderView::ID_SHOW_LIBRARY_FOLDERS_AND_FILES, CFolderView::ID_SHOW_ALL_FOLDERS_AND_FILES})
            EXPECT_EQ(Greyed(*menu, id), id == show.inForce) << show.flags << " " << id;
    }
}

} // namespace
