// The metadata comparison in the running program: pictures tagged by exiftool read into the Embedded Tags
// Tree pane's tree, one over another; the export read by xmllint; the list file's runs.
#include "metadata/metadata_comparison.h"

#include "metadata/metadata_tree_ctrl.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "running_frame.h"
#include "tagtrees/tag_tree_ctrl.h"

#include "cvplatform/utf.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The result is a temporary that lives to the end of the full expression, so U(p).c_str() is valid
// as a call argument but must not be kept in a pointer.
std::u16string U(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// Shows the pane and picks one of its trees before each test. The tree belongs to the view: the
// fixture only borrows the pointer and does not free it.
class Comparison : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        frame_.OnShowPane(kPaneEmbeddedTagsTree);
        ASSERT_NE(doc_.m_pMetadataTreeView, nullptr);
        // Trees are numbered one above the picture slots: slot 2 uses tree 3. Without a picture
        // view, slot 0 is assumed, which gives tree 1.
        const int focus = doc_.m_pPictureView ? doc_.m_pPictureView->m_focusSlot : 0;
        tree_ = doc_.m_pMetadataTreeView->GetTree(focus + 1);
        ASSERT_NE(tree_, nullptr);
    }
    // Uses EXPECT because gtest's ASSERT macros need a void function, so a failed tool is reported
    // but the path is still returned and the test runs on.
    fs::path Picture(const std::string &name, const std::string &city) {
        const fs::path file = dir_.path() / name;
        EXPECT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:teal", file.string()}).exitCode, 0);
        // The ampersand in the headline makes the export prove that it escapes text; city is the
        // one value that differs between pictures.
        EXPECT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-photoshop:City=" + city,
                               "-XMP-photoshop:Country=France", "-XMP-photoshop:Headline=Ann & Bo", file.string()})
                      .exitCode,
                  0);
        return file;
    }
    // Items below the comparison root in the yellow or red state.
    int ChangedItems(HTREEITEM item) {
        // Counts descendants at every depth but not item itself: a yellow child with a red child
        // of its own gives 2. The test relies on the order of the states, as everything from
        // kStateYellow up counts.
        int changed = 0;
        for (HTREEITEM child = tree_->GetChildItem(item); child; child = tree_->GetNextSiblingItem(child)) {
            int image = 0, selected = 0;
            tree_->GetItemImage(child, image, selected);
            if (TreeStateOfImage(image) >= kStateYellow)
                ++changed;
            changed += ChangedItems(child);
        }
        return changed;
    }
    // Looks at top-level items only and needs the exact text; null when there is none.
    HTREEITEM ComparisonRoot() {
        for (HTREEITEM item = tree_->GetRootItem(); item; item = tree_->GetNextSiblingItem(item))
            if (tree_->GetItemText(item) == u"comparison root")
                return item;
        return nullptr;
    }

    cvtest::TempDir dir_{"cvcompare"};
    CMetadataTreeCtrl *tree_ = nullptr;
};

TEST_F(Comparison, AFileOverItselfGivesItsOwnExport) {
    if (!cvtest::HaveTool("exiftool") || !cvtest::HaveTool("xmllint"))
        GTEST_SKIP() << "exiftool or xmllint missing";
    const fs::path a = Picture("a.jpg", "Paris");
    const fs::path alone = dir_.path() / "alone.xml";
    const fs::path twice = dir_.path() / "twice.xml";
    // A file that cannot be opened adds nothing: the export of a over it is a's own.
    RunMetadataComparisonTest(&doc_, U(a).c_str(), U(dir_.path() / "missing.jpg").c_str(), U(alone).c_str());
    const std::string own = cvtest::ReadFile(alone);
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", alone.string()}).exitCode, 0) << own;
    // The export is searched as raw text, so the ampersand is expected in its escaped form.
    for (const char *value : {"Paris", "France", "Ann &amp; Bo"})
        EXPECT_NE(own.find(value), std::string::npos) << value << "\n" << own;

    RunMetadataComparisonTest(&doc_, U(a).c_str(), U(a).c_str(), U(twice).c_str());
    // Byte equality shows that equal values are not written twice and that the earlier run leaves
    // no trace in the export.
    EXPECT_EQ(cvtest::ReadFile(twice), own);
    const HTREEITEM root = ComparisonRoot();
    ASSERT_NE(root, nullptr);
    // Without a child, the count of 0 below would hold for an empty root too.
    EXPECT_NE(tree_->GetChildItem(root), nullptr);
    EXPECT_EQ(ChangedItems(root), 0);
    EXPECT_EQ(tree_->GetNextSiblingItem(root), nullptr) << "a second run reuses the root";
}

TEST_F(Comparison, TheListRunsBothWaysAndALineOfThreePathsEndsIt) {
    if (!cvtest::HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const fs::path a = Picture("a.jpg", "Paris");
    const fs::path b = Picture("b.jpg", "Lyon");
    const auto out = [&](const char *name) { return (dir_.path() / name).string(); };
    const fs::path list = dir_.path() / "list.txt";
    // Four paths, then three, then four again: the last line is complete, so only the short line
    // before it can keep it from running. Paths are joined by bare spaces.
    ASSERT_TRUE(cvtest::WriteFile(list, a.string() + " " + b.string() + " " + out("c.xml") + " " + out("d.xml") + "\n" +
                                            a.string() + " " + b.string() + " " + out("e.xml") + "\n" + a.string() +
                                            " " + b.string() + " " + out("f.xml") + " " + out("g.xml") + "\n"));
    EXPECT_EQ(RunMetadataComparisonList(&doc_, U(list).c_str()), 1);
    // The second file's values come after the first's: a over b into c, b over a into d.
    const std::string c = cvtest::ReadFile(out("c.xml"));
    const std::string d = cvtest::ReadFile(out("d.xml"));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(c.rfind("<xml>\n", 0), 0u) << c;
    // Asserted first because npos is the largest value: a missing Lyon would otherwise pass the
    // order check. A missing Paris fails that check by itself.
    ASSERT_NE(c.find("Lyon"), std::string::npos) << c;
    EXPECT_LT(c.find("Paris"), c.find("Lyon")) << c;
    ASSERT_NE(d.find("Paris"), std::string::npos) << d;
    EXPECT_LT(d.find("Lyon"), d.find("Paris")) << d;
    // The short line must not write even its one output, e.xml.
    for (const char *unwritten : {"e.xml", "f.xml", "g.xml"})
        EXPECT_FALSE(fs::exists(out(unwritten))) << unwritten;
}

} // namespace
