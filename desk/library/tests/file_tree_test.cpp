// The file-system view's commands: loading a tree item's folder (asking above 2000 files), the context
// menu's greyed entries.
#include "library_fixture.h"

#include "library/folder_texts.h"

#include "controls/confirm_changes_dlg.h"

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

    doc.m_strCurrentFolder.clear();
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
