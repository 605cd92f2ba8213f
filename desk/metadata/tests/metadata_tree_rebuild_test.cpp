// Capture and replay of a tree's edits: what the focus file's tree gained and lost reaches the tree of a
// second file; an empty tree captures nothing; pruning; the document's refresh builds a slot's tree from
// the file's compartments.
#include "metadata/metadata_tree_rebuild.h"

#include "cvmarkup/compartments.h"
#include "cvmarkup/memory.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/whack_state.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_ctrl.h"
#include "metadata/metadata_tree_view.h"
#include "metadata_test_support.h"
#include "pictures/picture_view.h"
#include "tests/first_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

namespace fs = std::filesystem;
using metatest::Extract;
using metatest::FindText;
using metatest::HaveTools;
using metatest::Texts;

// Namespace behind exiftool's XMP-xmp group: the Label that MakePicture writes and the Nickname
// added in the first test both belong to it.
constexpr const char *kXmp = "http://ns.adobe.com/xap/1.0/";

// Builds a tree from one file's compartments with the settings these tests share. Null change
// arrays give the file's own tree; the arrays filled by MakeMetadataXml replay another tree's
// edits on top. The callers ignore the returned code and judge the tree itself.
int Rebuild(CMetadataTreeCtrl &tree, const fs::path &file, char *const *texts, char *const *changesA,
            char *const *changesB, int keepMarks) {
    CV_ERROR_STRUCT_T errors{};
    // The temporary u16string lives until the end of this full expression, so its pointer is good
    // for the call but must not be kept after it.
    const int result =
        RebuildMetadataTree(nullptr, &tree, file.u16string().c_str(), texts, u"en", "en", 0, 0, 0, nullptr, changesA,
                            changesB, nullptr, nullptr, file.c_str(), keepMarks, 0, 0, &errors);
    CvDbu_FreeErrorList(&errors);
    return result;
}

// A picture with its own subject and the label all pictures here share, and its compartments.
void MakePicture(const fs::path &file, const char *subject, Texts &texts) {
    // ASSERT_EQ compiles only in a function returning void, which is why the compartments come
    // back through the reference parameter.
    ASSERT_EQ(cvtest::Run({"convert", "-size", "16x12", "xc:gray", file.string()}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", std::string("-XMP-dc:Subject=") + subject,
                           "-XMP-xmp:Label=shared", file.string()})
                  .exitCode,
              0);
    // Extract must run after exiftool, or the texts would lack the subject and label. Its two
    // other results are not needed here.
    std::uint32_t present = 0;
    int32_t mp3 = 0;
    Extract(file, texts, present, mp3);
}

using MetadataRebuildTest = metatest::PictureCatalogueTest;

TEST_F(MetadataRebuildTest, EditsOfTheFocusTreeReachTheNextFilesTree) {
    Texts focusTexts, nextTexts;
    MakePicture(dir_ / "focus.jpg", "moss", focusTexts);
    MakePicture(dir_ / "next.jpg", "fern", nextTexts);

    CMetadataTreeCtrl focus, next;
    focus.m_treeSlot = 15;
    next.m_treeSlot = 16;
    // No changes are passed, so the tree starts as the plain content of focus.jpg, and whatever is
    // captured later stems from the two edits below.
    Rebuild(focus, dir_ / "focus.jpg", focusTexts.t.data(), nullptr, nullptr, 0);
    HTREEITEM label = FindText(focus, u"Label");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(FindText(focus, u"shared"), nullptr);
    // The user gives the picture a nickname (green) and takes the label off (red).
    ASSERT_NE(CvDbu_UpdateMetadata(&focus, focus.GetRootItem(), kXmp, "Nickname", 0, u"xray", CV_UPDATE_ADD, nullptr, 0,
                                   nullptr, "en", 0),
              nullptr);
    // Takes the address of the handle found above, so the label has to be looked up before this
    // call.
    CvDbT_ChangeToRed(&focus, &label, 0, 1, 0, 0);

    Texts changesA, changesB;
    // One pass fills both sets, indexed by compartment: the added nickname goes to changesA, the
    // label taken off to changesB.
    MakeMetadataXml(&focus, changesA.t.data(), changesB.t.data(), u"en", 0, nullptr, 0, 0, 0, "en", "en", 0, 0);
    // These two stop the test on a null text, because strstr below must not be given one.
    ASSERT_NE(changesA.t[CV_COMPARTMENT_XMP], nullptr);
    ASSERT_NE(changesB.t[CV_COMPARTMENT_XMP], nullptr);
    EXPECT_NE(std::strstr(changesA.t[CV_COMPARTMENT_XMP], "xray"), nullptr) << changesA.t[CV_COMPARTMENT_XMP];
    EXPECT_NE(std::strstr(changesB.t[CV_COMPARTMENT_XMP], "Label"), nullptr) << changesB.t[CV_COMPARTMENT_XMP];

    // next.jpg carries the same "shared" label as focus.jpg, so replaying the removal has
    // something to take away, while its own subject "fern" has to survive.
    Rebuild(next, dir_ / "next.jpg", nextTexts.t.data(), changesA.t.data(), changesB.t.data(), 1);
    EXPECT_EQ(next.GetItemText(next.GetRootItem()), (dir_ / "next.jpg").u16string());
    EXPECT_NE(FindText(next, u"fern"), nullptr);
    EXPECT_NE(FindText(next, u"xray", true), nullptr);
    EXPECT_EQ(FindText(next, u"shared", true), nullptr) << "the label's value is gone";
    EXPECT_EQ(FindText(next, u"moss"), nullptr) << "only the edits travel";
}

TEST(MetadataXml, AnEmptyTreeCapturesNothingAndReleasesWhatWasThere) {
    CMetadataTreeCtrl tree;
    Texts changesA, changesB;
    // Every slot gets an allocation first. Had the slots been null from the start, the test would
    // pass even if the call never touched them.
    for (Texts *set : {&changesA, &changesB})
        for (char *&text : set->t)
            text = CvMarkup_xml_alloc(8, "test");
    MakeMetadataXml(&tree, changesA.t.data(), changesB.t.data(), u"en", 0, nullptr, 0, 0, 0, "en", "en", 0, 0);
    EXPECT_TRUE(changesA.Present().empty());
    EXPECT_TRUE(changesB.Present().empty());
}

TEST_F(MetadataRebuildTest, PruningByKeepFlagReportsNothingInModeOne) {
    Texts texts;
    MakePicture(dir_ / "p.jpg", "moss", texts);
    const std::uint32_t xmp = CvDbs_GetRoot(kXmp);
    // This node belongs to the parameter and not to a tree: it is fetched before any tree exists
    // and serves both cases below.
    perTreenode *label = CvDbu_GetTS(CvDbE_LookUpKeyword("Label", xmp, 0, 0, 1));
    ASSERT_NE(label, nullptr);
    // Kept so that each round can put the parameter back as it was; a flag left set would carry
    // over into the next case.
    const std::uint32_t flags = label->node_flags;
    struct Case {
        int mode;
        bool labelKept;
        bool subjectKept;
    };
    // Mode 1 empties the flagged parameter; mode 2 keeps it whole and takes every other parameter.
    for (const Case c : {Case{1, false, true}, Case{2, true, false}}) {
        // Pruning alters the tree, so each mode starts from a freshly built one.
        CMetadataTreeCtrl tree;
        tree.m_treeSlot = 17;
        Rebuild(tree, dir_ / "p.jpg", texts.t.data(), nullptr, nullptr, 0);
        ASSERT_NE(FindText(tree, u"shared"), nullptr);
        // The flag is raised only after the last ASSERT of the round and lowered right after the
        // pruning, so no early return can leave it set.
        label->node_flags |= 0x200;
        const int removed = PruneMetadataTree(&tree, nullptr, c.mode, 0);
        label->node_flags = flags;
        // Mode 1 returns 0 although "shared" disappears from the tree, so a caller cannot tell
        // from the result that something was emptied.
        if (c.mode == 1)
            EXPECT_EQ(removed, 0);
        else
            EXPECT_GT(removed, 0);
        EXPECT_EQ(FindText(tree, u"shared") != nullptr, c.labelKept) << c.mode;
        EXPECT_EQ(FindText(tree, u"moss") != nullptr, c.subjectKept) << c.mode;
    }
}

TEST(MetadataRefresh, ThePanesRefreshBuildsASlotsTreeFromItsCompartments) {
    if (!HaveTools({"convert", "exiftool"}))
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    cvtest::TempDir dir("cvrefresh");
    const fs::path file = dir / "slot.jpg";
    Texts texts;
    MakePicture(file, "moss", texts);
    // The document opens the shipped catalogue of an earlier start.
    desktest::Sandbox sandbox;
    // Declared before the two views, so the document is destroyed after them; the pointers set
    // below therefore have to be cleared at the end.
    CCorvaneDoc doc;
    CMetadataTreeView view;
    CPictureView preview;
    doc.m_pMetadataTreeView = &view;
    doc.m_pPictureView = &preview;
    CPictureCtrl &slot = preview.m_slots[1];
    slot.path = file.u16string();
    // Copies the pointers, not the texts: the slot and texts now refer to the same buffers.
    std::copy(texts.t.begin(), texts.t.end(), slot.compartments.begin());
    // Picture slot 1 is shown in tree 2, one index higher.
    CMetadataTreeCtrl &tree = view.m_trees[2];
    // The inner call runs first and returns the root, under which "stale" is then placed. The
    // refresh has to replace a whole existing tree, not merely fill an empty one.
    tree.InsertItem(u"stale", tree.InsertItem(u"old root"));

    doc.RefreshMetadataPanes(nullptr, nullptr);
    EXPECT_EQ(tree.GetItemText(tree.GetRootItem()), file.u16string());
    EXPECT_EQ(FindText(tree, u"stale"), nullptr);
    EXPECT_NE(FindText(tree, u"moss"), nullptr);
    EXPECT_NE(FindText(tree, u"shared"), nullptr);
    // Leaves texts as the only holder of the buffers before both objects go out of scope.
    slot.compartments = {};
    // The views are destroyed before the document, which must not be left pointing at them.
    doc.m_pMetadataTreeView = nullptr;
    doc.m_pPictureView = nullptr;
}

} // namespace
