// The folder tree's model over a fake volume map: the volumes shown, finding paths, links, content icons
// from a stand-in folder summary, check marks inherited from monitored folders, and moving attractors.
#include "library/shell_tree.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/tree_presentation.h"
#include "fake_volumes.h"
#include "shell_tree_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using desktest::ShellTreeFixture;

namespace {

// Follows the sibling chain from the first child, so the labels come in the tree's own order and
// deeper levels are left out. A parent without children gives an empty vector. UTF-8 lets a failed
// comparison print readable text.
std::vector<std::string> Labels(const CShellTree &tree, HTREEITEM parent) {
    std::vector<std::string> labels;
    for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
        labels.push_back(cvplat::Utf16ToUtf8(tree.GetItemText(item)));
    return labels;
}

} // namespace

TEST_F(ShellTreeFixture, TheComputerHoldsTheVolumesFromCOnAndOneItemPerFolder) {
    CShellTree tree;
    // The identity picks the slot a tree uses in the shared folder records. In these tests 9, 10
    // and 11 go with treeItems[0], [1] and [2], which is the identity less 9.
    tree.m_identity = 10;
    // The result speaks for the icons alone: it is FALSE here, yet the tree is filled, and the
    // checks below depend on that.
    EXPECT_FALSE(tree.FillRoot(volumes.D() / "no icons here")) << "no icon could be loaded";
    ASSERT_NE(tree.GetComputerItem(), nullptr);
    EXPECT_EQ(tree.GetRootItem(), tree.GetComputerItem());
    EXPECT_EQ(tree.GetNextSiblingItem(tree.GetComputerItem()), nullptr);
    EXPECT_EQ(Labels(tree, tree.GetComputerItem()),
              (std::vector<std::string>{"C:", "D: (D)", "E: (E)", "F: (F)", "G: (G)", "H: (H)"}));

    // Photo is a prefix of Photos: the search follows the component, not the text.
    for (const char *folder : {"Photo/2010", "Photos/2010", "Photos/2010x"})
        fs::create_directories(volumes.D() / folder);
    const std::u16string d = Wide(volumes.D());
    // Photo holds a 2010 of its own, so a search that took it for Photos would still end at an
    // item labelled 2010. That is why the full path is compared below and not just the label.
    const HTREEITEM found = tree.ExpandToPath(d + u"/Photos/2010");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*tree.GetItemPath(found), d + u"/Photos/2010");
    EXPECT_EQ(tree.GetItemText(found), u"2010");
    EXPECT_EQ(*tree.GetItemPath(tree.GetParentItem(found)), d + u"/Photos");
    EXPECT_EQ(tree.ExpandToPath(d + u"/Photos/2010/"), found) << "a trailing separator changes nothing";
    EXPECT_EQ(tree.ExpandToPath(d + u"/Photos/2011"), nullptr);
    EXPECT_EQ(tree.ExpandToPath(u"//srv/x"), nullptr) << "no network item";
    EXPECT_EQ(tree.ExpandToPath(u"//"), nullptr);
    // Once filled, a folder is listed once however often it is searched.
    EXPECT_EQ(Labels(tree, tree.ExpandToPath(d + u"/Photos")), (std::vector<std::string>{"2010", "2010x"}));

    // The card's folder belongs to E:, not to the C: folder it is mounted on.
    fs::create_directories(volumes.E() / "DCIM");
    // The mount lies in a C: folder, so C: would also lead towards this path and the search has to
    // prefer the deeper volume. The label of the parent shows which way it went.
    const HTREEITEM dcim = tree.ExpandToPath(Wide(volumes.E()) + u"/DCIM");
    ASSERT_NE(dcim, nullptr);
    EXPECT_EQ(tree.GetItemText(tree.GetParentItem(dcim)), u"E: (E)");
    // The listing of the folder above the mount point leaves out two entries: e, so that the card
    // does not appear twice, and the plain file mountinfo.
    const HTREEITEM mountParent = tree.ExpandToPath(Wide(volumes.E().parent_path()));
    ASSERT_NE(mountParent, nullptr);
    EXPECT_EQ(tree.FindSiblingByText(tree.GetChildItem(mountParent), u"e"), nullptr);
    EXPECT_EQ(tree.FindSiblingByText(tree.GetChildItem(mountParent), u"mountinfo"), nullptr) << "files hidden";
}

TEST_F(ShellTreeFixture, LinksAreFileItemsThatAreNeverEntered) {
    fs::create_directories(volumes.D() / "loop" / "real");
    // self points at the folder that holds it, so following it would go on without end:
    // loop/self/self/self and so on.
    fs::create_directory_symlink(volumes.D() / "loop", volumes.D() / "loop" / "self");
    fs::create_symlink(volumes.D() / "loop" / "b", volumes.D() / "loop" / "a");
    fs::create_symlink(volumes.D() / "loop" / "a", volumes.D() / "loop" / "b");
    CShellTree tree;
    tree.m_identity = 9;
    tree.m_bIncludeFiles = TRUE;
    tree.FillRoot(volumes.D());
    const std::u16string loop = Wide(volumes.D()) + u"/loop";
    // Fill flags 2 show files all the way down.
    const HTREEITEM self = tree.ExpandToPath(loop + u"/self", nullptr, 2, TRUE, 0);
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(tree.GetData(self)->IsFile());
    EXPECT_FALSE(tree.ItemHasChildren(self));
    // On the disk this path does lead to loop/real, since both links resolve to loop. The tree
    // finds nothing because it does not go below self.
    EXPECT_EQ(tree.ExpandToPath(loop + u"/self/self/real"), nullptr);
    // Folders and files are sorted together by name: the folder real stands between the links b
    // and self. a and b point at each other and are listed all the same.
    EXPECT_EQ(Labels(tree, tree.GetParentItem(self)), (std::vector<std::string>{"a", "b", "real", "self"}));
}

TEST_F(ShellTreeFixture, LibraryFoldersShowWhatTheyHoldAndTheirAncestorsBold) {
    const std::u16string d = Wide(volumes.D());
    for (const char *folder : {"lib/Music", "lib/Mixed", "lib/Empty", "lib/Plain"})
        fs::create_directories(volumes.D() / folder);
    for (const char *folder : {"lib/Music", "lib/Mixed", "lib/Empty"})
        Catalogue(d + u"/" + cvplat::Utf8ToUtf16(folder));

    CShellTree tree;
    tree.m_identity = 10;
    UseFakeIcons(tree);
    UseFakeSummary(tree);
    EXPECT_TRUE(tree.FillRoot(volumes.D()));
    const HTREEITEM lib = tree.ExpandToPath(d + u"/lib");
    ASSERT_NE(lib, nullptr);
    tree.Expand(lib, TVE_EXPAND);
    // Both indices start at -1, so a call that set neither would pass the equality check but fail
    // the comparison with the expected icon. These items show the same image whether selected or
    // not.
    const auto image = [&](const char16_t *name) {
        int image = -1, selected = -1;
        tree.GetItemImage(tree.FindSiblingByText(tree.GetChildItem(lib), name), image, selected);
        EXPECT_EQ(image, selected) << cvplat::Utf16ToUtf8(name);
        return image;
    };
    EXPECT_EQ(image(u"Music"), kIconBase + CShellTree::kIconMusic);
    EXPECT_EQ(image(u"Mixed"), kIconBase + CShellTree::kIconMixed);
    EXPECT_EQ(image(u"Empty"), kIconBase + CShellTree::kIconFolderClosed);
    EXPECT_EQ(image(u"Plain"), kShellIcon) << "not catalogued: the shell's icon";
    const auto bold = [&](HTREEITEM item) { return (tree.GetItemState(item, TVIS_BOLD) & TVIS_BOLD) != 0; };
    EXPECT_TRUE(bold(tree.FindSiblingByText(tree.GetChildItem(lib), u"Music")));
    EXPECT_FALSE(bold(tree.FindSiblingByText(tree.GetChildItem(lib), u"Plain")));
    // The folder above the library folders is marked, shown bold and shares the catalogue's record.
    EXPECT_TRUE(bold(lib));
    // This pointer is used again after the item has been deleted. That works because the data goes
    // with the folder's catalogue record and not with the item.
    ShellItemData *libData = tree.GetData(lib);
    ASSERT_EQ(libData->kind, kShellCatalogueFolder);
    EXPECT_TRUE(libData->catalogue->flags & CV_FOLDER_ANCESTOR);
    // The item's handle is noted in two places, here and in treeItems of the item data, and both
    // have to follow when the item goes.
    EXPECT_EQ(libData->catalogue->tree_items[1], lib);

    // A second tree shares the record and keeps its own item in it.
    {
        // The inner block ends the second tree's life, so its destructor has run before the check
        // that follows. Identity 9 gives it slot 0, apart from the first tree's slot 1.
        CShellTree organize;
        organize.m_identity = 9;
        organize.FillRoot(volumes.D());
        const HTREEITEM other = organize.ExpandToPath(d + u"/lib/Music");
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(organize.GetData(other), tree.GetData(tree.FindSiblingByText(tree.GetChildItem(lib), u"Music")));
        EXPECT_EQ(organize.GetData(other)->treeItems[0], other);
    }
    EXPECT_EQ(tree.GetData(tree.FindSiblingByText(tree.GetChildItem(lib), u"Music"))->treeItems[0], nullptr)
        << "a tree that goes takes its items out of shared records";

    // Deleting the computer item's branch once the icons are learned keeps the computer item.
    const HTREEITEM computer = tree.GetComputerItem();
    // The root of the branch survives, its children do not. Both notes of lib's handle must be
    // null afterwards, otherwise a later user of the record would take up a deleted item.
    tree.DeleteBranch(computer);
    EXPECT_TRUE(tree.IsItem(computer));
    EXPECT_EQ(tree.GetChildItem(computer), nullptr);
    EXPECT_EQ(libData->treeItems[1], nullptr);
    EXPECT_EQ(libData->catalogue->tree_items[1], nullptr);
}

TEST_F(ShellTreeFixture, PendingIconsAreSetWhenTheIconsAreLearned) {
    fs::create_directories(volumes.D() / "Music");
    Catalogue(Wide(volumes.D()) + u"/Music");
    CShellTree tree;
    tree.m_identity = 10;
    UseFakeIcons(tree);
    UseFakeSummary(tree);
    tree.PopulateFromDesktop();
    const HTREEITEM music = tree.ExpandToPath(Wide(volumes.D()) + u"/Music");
    ASSERT_NE(music, nullptr);
    int image = -1, selected = -1;
    tree.GetItemImage(music, image, selected);
    EXPECT_EQ(image, 0);
    // PopulateFromDesktop made the items without icons, which left image 0 in place. Learning the
    // icons goes back over them: the handle music stays valid and its image changes in place.
    EXPECT_TRUE(tree.LearnIcons(volumes.D()));
    tree.GetItemImage(music, image, selected);
    EXPECT_EQ(image, kIconBase + CShellTree::kIconMusic);
    tree.GetItemImage(tree.GetParentItem(music), image, selected);
    EXPECT_EQ(image, kIconBase + 9) << "a fixed drive";
}

TEST_F(ShellTreeFixture, ExpandingAMonitoredFolderChecksItsNewChildren) {
    const std::u16string d = Wide(volumes.D());
    fs::create_directories(volumes.D() / "watched" / "a" / "deep");
    fs::create_directories(volumes.D() / "watched" / "b");
    fs::create_directories(volumes.D() / "other" / "c");
    // The flags are set before the fill, so the records are complete when the items are made. The
    // test makes no record for a: what it shows later is inherited from watched.
    Catalogue(d + u"/watched")->flags |= CV_FOLDER_MONITORED;
    Catalogue(d + u"/watched/b")->flags |= CV_FOLDER_EXCLUDED;

    CShellTree tree;
    tree.m_identity = 11;
    tree.m_bCheckBoxes = TRUE;
    tree.FillRoot(volumes.D());
    // Found from its drive, the folder has not listed its children yet.
    const HTREEITEM watched = tree.FindSiblingByText(tree.GetChildItem(tree.ExpandToPath(d)), u"watched");
    ASSERT_NE(watched, nullptr);
    EXPECT_EQ(tree.GetChildItem(watched), nullptr);
    EXPECT_TRUE(tree.GetCheck(watched));
    ASSERT_TRUE(tree.Expand(watched, TVE_EXPAND));
    const HTREEITEM a = tree.FindSiblingByText(tree.GetChildItem(watched), u"a");
    const HTREEITEM b = tree.FindSiblingByText(tree.GetChildItem(watched), u"b");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(tree.GetCheck(a));
    EXPECT_TRUE(tree.GetItemState(a, TVIS_BOLD) & TVIS_BOLD);
    EXPECT_TRUE(tree.GetData(a)->CatalogueFlags() & CV_FOLDER_MONITORED);
    // Box and flag disagree for an excluded folder: the expansion ticks b like its sibling, while
    // its record stays unmonitored. Code that needs to know whether a folder is monitored has to
    // read CatalogueFlags and not the box.
    EXPECT_TRUE(tree.GetCheck(b)) << "shown checked on expansion, though excluded";
    EXPECT_FALSE(tree.GetData(b)->CatalogueFlags() & CV_FOLDER_MONITORED);
    const HTREEITEM other = tree.ExpandToPath(d + u"/other");
    tree.Expand(other, TVE_EXPAND);
    EXPECT_FALSE(tree.GetCheck(tree.GetChildItem(other)));
    // State image 1 is the empty box and 0 would be no box at all, so an unmonitored folder still
    // gets a box to tick.
    EXPECT_EQ(tree.GetItemState(tree.GetChildItem(other), TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
}

TEST_F(ShellTreeFixture, LoadingMonitoredFoldersOpensTheTreeToEachBoundary) {
    const std::u16string d = Wide(volumes.D());
    fs::create_directories(volumes.D() / "top" / "kept" / "out");
    Catalogue(d + u"/top");
    Catalogue(d + u"/top/kept")->flags |= CV_FOLDER_MONITORED;
    Catalogue(d + u"/top/kept/out")->flags |= CV_FOLDER_EXCLUDED;
    CShellTree tree;
    tree.m_identity = 11;
    tree.m_bCheckBoxes = TRUE;
    tree.FillRoot(volumes.D());
    // The test has not opened any folder below the volumes, so the items checked afterwards are
    // there because of this call.
    ASSERT_TRUE(tree.LoadMonitoredFolders());
    const ShellItemData *kept = CatalogueItemData(CvDbE_LookupDirectory(Narrow(d + u"/top/kept").c_str(), nullptr, 0));
    const ShellItemData *out =
        CatalogueItemData(CvDbE_LookupDirectory(Narrow(d + u"/top/kept/out").c_str(), nullptr, 0));
    ASSERT_TRUE(kept && out);
    EXPECT_NE(kept->treeItems[2], nullptr) << "a monitored folder under an unmonitored one";
    EXPECT_NE(out->treeItems[2], nullptr) << "an exclusion under a monitored folder";
    EXPECT_TRUE(tree.GetCheck(kept->treeItems[2]));
}

TEST_F(ShellTreeFixture, AnAttractorMovesToTheFolderItIsDroppedOn) {
    const std::u16string d = Wide(volumes.D());
    fs::create_directories(volumes.D() / "Inbox");
    fs::create_directories(volumes.D() / "Archive" / "2010");
    // Made before the tree, so it is known when the drive's children are listed, and it outlives
    // the tree, which is destroyed first.
    Attractor attractor(5, d + u"/Inbox", u"Import tray");

    CShellTree tree;
    tree.m_identity = 10;
    UseFakeIcons(tree);
    tree.FillRoot(volumes.D());
    const HTREEITEM drive = tree.ExpandToPath(d);
    ASSERT_NE(drive, nullptr);
    tree.Expand(drive, TVE_EXPAND);
    const HTREEITEM inbox = tree.FindSiblingByText(tree.GetChildItem(drive), u"Import tray");
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(tree.FindSiblingByText(tree.GetChildItem(drive), u"Inbox"), nullptr) << "the folder is the attractor";
    EXPECT_EQ(tree.GetData(inbox)->kind, kShellAttractor);
    // An attractor's arrays are indexed by the identity itself: tree 10 uses entry 10 here, not
    // entry 1 as in the folder records.
    EXPECT_EQ(attractor->items[10], inbox);
    EXPECT_EQ(attractor->parents[10], drive);
    int image = -1, selected = -1;
    tree.GetItemImage(inbox, image, selected);
    EXPECT_EQ(image, kIconBase + CShellTree::kIconAttractor);

    // Onto itself or below itself: nothing happens.
    const HTREEITEM below = tree.InsertItem(u"below", inbox);
    EXPECT_FALSE(tree.DropAttractorItem(inbox, inbox));
    EXPECT_FALSE(tree.DropAttractorItem(inbox, below));
    EXPECT_EQ(std::u16string(attractor->folder_path), d + u"/Inbox");
    EXPECT_TRUE(tree.IsItem(inbox));
    tree.DeleteItem(below);

    const HTREEITEM archive = tree.ExpandToPath(d + u"/Archive");
    ASSERT_TRUE(tree.DropAttractorItem(inbox, archive));
    // The new path is the target's path with the last name of the old one: Inbox dropped on
    // Archive becomes Archive/Inbox. The display name stays Import tray.
    EXPECT_EQ(std::u16string(attractor->folder_path), d + u"/Archive/Inbox");
    // The move makes a new item and deletes the old, so a handle kept from before the drop has to
    // be looked up again.
    EXPECT_FALSE(tree.IsItem(inbox));
    const HTREEITEM moved = tree.FindSiblingByText(tree.GetChildItem(archive), u"Import tray");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(attractor->items[10], moved);
    EXPECT_EQ(attractor->parents[10], archive);
    EXPECT_NE(tree.FindSiblingByText(tree.GetChildItem(archive), u"2010"), nullptr);
    // A folder item is no attractor: it does not move.
    EXPECT_FALSE(tree.DropAttractorItem(tree.FindSiblingByText(tree.GetChildItem(archive), u"2010"), drive));
}

TEST_F(ShellTreeFixture, TheSelectedPathIsThatOfAFolder) {
    fs::create_directories(volumes.D() / "sel");
    std::ofstream(volumes.D() / "sel" / "f.jpg") << "x";
    CShellTree tree;
    tree.m_bIncludeFiles = TRUE;
    tree.FillRoot(volumes.D());
    const std::u16string sel = Wide(volumes.D()) + u"/sel";
    // The text is a marker: a refused call has to leave the caller's string as it was.
    std::u16string path = u"unchanged";
    EXPECT_FALSE(tree.GetSelectedPath(path));
    tree.SelectItem(tree.ExpandToPath(sel, nullptr, 1, TRUE, 0));
    ASSERT_TRUE(tree.GetSelectedPath(path));
    EXPECT_EQ(path, sel);
    tree.SelectItem(tree.ExpandToPath(sel + u"/f.jpg"));
    path = u"unchanged";
    EXPECT_FALSE(tree.GetSelectedPath(path)) << "a file";
    EXPECT_EQ(path, u"unchanged");
    tree.SelectItem(tree.GetComputerItem());
    EXPECT_FALSE(tree.GetSelectedPath(path));

    tree.Expand(tree.ExpandToPath(sel), TVE_EXPAND);
    // Works down from the computer item and sets the flag on expanded items. It is kept in the
    // item data, which is read back here through the path.
    tree.RememberExpansion(tree.GetComputerItem());
    EXPECT_TRUE(tree.GetData(tree.ExpandToPath(sel))->flags & CV_SHELL_EXPANDED);
    EXPECT_FALSE(tree.GetData(tree.ExpandToPath(sel + u"/f.jpg"))->flags & CV_SHELL_EXPANDED);
}

// The Organize Files walk: a folder's children are deleted, then its whole subtree is filled again with
// files, each file listed with the catalogue index of the folder holding it.
TEST_F(ShellTreeFixture, AWalkWithFilesListsEveryFileOfTheSubtree) {
    const fs::path walk = volumes.D() / "walk";
    fs::create_directories(walk / "sub" / "deeper");
    for (const fs::path &file :
         {walk / "a.jpg", walk / "sub" / "b.mp3", walk / "sub" / "deeper" / "c.txt", walk / "sub" / ".hidden.jpg"})
        std::ofstream(file) << "x";
    // Of the folders walked, the test catalogues sub alone. Its index is expected for b.mp3, while
    // c.txt one level down gets 0: the index is that of the folder directly holding the file and
    // is not inherited.
    FolderRecord *sub = Catalogue(Wide(walk / "sub"));
    CShellTree tree;
    tree.FillRoot(volumes.D());
    const HTREEITEM node = tree.ExpandToPath(Wide(walk));
    ASSERT_NE(node, nullptr);
    // The next sibling is fetched before the branch is deleted, since a deleted item can no longer
    // lead to it.
    for (HTREEITEM child = tree.GetChildItem(node); child;) {
        const HTREEITEM next = tree.GetNextSiblingItem(child);
        tree.DeleteBranch(child);
        child = next;
    }

    CV_KWLIST_STRUCT_T files{};
    EXPECT_EQ(tree.ExpandToPath(Wide(walk), node, 3, TRUE, 0, nullptr, FALSE, "cmd7", &files), node);
    std::map<std::u16string, uintptr_t> listed;
    // The text behind the keys is UTF-16, hence the cast. It is copied into the map, which makes
    // the comparison independent of the walk's order and stays valid after the list is freed.
    for (int32_t i = 0; i < files.count; ++i)
        listed[reinterpret_cast<const char16_t *>(files.keys[i])] = files.values[i];
    const std::map<std::u16string, uintptr_t> expected{{Wide(walk / "a.jpg"), 0},
                                                       {Wide(walk / "sub" / "b.mp3"), sub->index},
                                                       {Wide(walk / "sub" / "deeper" / "c.txt"), 0}};
    EXPECT_EQ(listed, expected);
    CvMarkup_FreeKwAllocList(&files);
}

TEST_F(ShellTreeFixture, ClearingTheSelectionMarksLeavesNoItemSelected) {
    fs::create_directories(volumes.D() / "marks" / "inner");
    CShellTree tree;
    tree.FillRoot(volumes.D());
    const HTREEITEM inner = tree.ExpandToPath(Wide(volumes.D() / "marks" / "inner"));
    ASSERT_NE(inner, nullptr);
    tree.SelectItem(inner);
    // A second item is marked, so clearing the selected item alone would not be enough.
    tree.SetItemState(tree.GetComputerItem(), TVIS_FOCUSED, TVIS_FOCUSED);
    ASSERT_TRUE(tree.GetItemState(inner, TVIS_SELECTED) & TVIS_SELECTED);
    tree.ClearSelectionMarks();
    EXPECT_EQ(tree.GetItemState(inner, TVIS_SELECTED | TVIS_FOCUSED), 0u);
    EXPECT_EQ(tree.GetItemState(tree.GetComputerItem(), TVIS_SELECTED | TVIS_FOCUSED), 0u);
    // The clearing took the marks but not the current item, so SelectItem has to mark inner even
    // though the choice does not change.
    tree.SelectItem(inner);
    EXPECT_TRUE(tree.GetItemState(inner, TVIS_SELECTED) & TVIS_SELECTED) << "choosing the item again marks it";
}
