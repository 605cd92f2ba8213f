// Clicks in the structured-search tree as the document answers them, over a catalogue of three dated
// pictures (one tagged Dog, one Cat, one neither) and the Search pane's tree as the store draws it.
#include "metadata/whack_search_view.h"
#include "running_frame.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/controls.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/xml_reader.h"

#include "cvtest/support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Calls the document's tree-click handler directly and checks what it leaves in the keyword's
// record, in the search context's status array and in the lists handed to the thumbnail strip. The
// strip stands in for the document's thumbnail list and records descriptions instead of loading
// them. The fixture opens the pane, loads the vocabulary, catalogues the pictures and then redraws
// the tree, in that order, because the item to click is read from the keyword's record once the
// tree is drawn. A click then works on the document's own search context, which the tests read
// back.
class Strip : public CThumbsListCtrl {
public:
    // The description is copied because the unique_ptr frees the original on return.
    void LoadFromFileList(std::unique_ptr<CThumbListDesc> desc) override { loads.push_back(*desc); }
    std::vector<CThumbListDesc> loads;
};

// Name and type go in unescaped between single quotes, so neither may hold a quote or markup.
// Children are passed as finished text, which is how Puppy ends up inside Dog.
std::string Element(const char *name, const char *type, const std::string &inner = {}) {
    return std::string("<cv:element cv:element_name='") + name + "' cvncs:buttontype='" + type + "'>" + inner +
           "</cv:element>";
}

class SearchTreeClicks : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        // Set before the pane opens, so lists loaded from then on land in strip_.
        doc_.m_pThumbsList = &strip_;
        frame_.OnShowPane(kPaneSearch);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pWhackSearchView != nullptr; }));

        // A failed assertion inside LoadPets ends only that call; SetUp still goes on to the
        // lookups and their zero checks.
        LoadPets();
        const uint32_t animals = CvDbE_LookUpKeyword("Animals", root_, 0, 0, 1);
        dog_ = CvDbE_LookUpKeyword("Dog", animals, 0, 0, 1);
        const uint32_t cat = CvDbE_LookUpKeyword("Cat", animals, 0, 0, 1);
        ASSERT_NE(dog_, 0u);
        ASSERT_NE(cat, 0u);
        const uint32_t taken = CvDbE_LookUpKeyword(
            "DateTimeOriginal", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 0, 1);
        ASSERT_NE(taken, 0u);
        // Every catalogued file carries its creation time, the Any Tag of searches without Any tags.
        const uint32_t created =
            CvDbE_LookUpKeyword("ctime", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv"), 0, 0, 1);
        ASSERT_NE(created, 0u);
        const std::pair<const char *, uint32_t> pictures[] = {{"dog.jpg", dog_}, {"cat.jpg", cat}, {"none.jpg", 0}};
        for (auto [name, keyword] : pictures) {
            const uint32_t image = CvDbE_SpecifyImageFilenameA(dir_.path().c_str(), name, '/', 0);
            CV_TAGS_T tags{};
            CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
            if (keyword)
                CvMarkup_AugmentTags(&tags, keyword, 0, 0, 0);
            // All three pictures get the same two dates, so only the keyword tells them apart in a
            // search.
            CvMarkup_AugmentTags(&tags, taken, 0, 1600000000, 0);
            CvMarkup_AugmentTags(&tags, created, 0, 1600000000, 0);
            ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
            CvMarkup_ReleaseTags(&tags);
        }

        // The pane's own search tree, drawn by the store: the tab above the tagged pictures' tags stays.
        search_ = &doc_.m_pWhackSearchView->GetAdvancedSearch();
        search_->RefreshSearch();
        // Lists that came from the refresh are dropped, so whatever the strip holds later comes
        // from the test's own steps.
        strip_.loads.clear();
        tree_ = &search_->GetTree();
        // Read after the refresh, which draws the tree. A test that refreshes again takes its item
        // from the record anew.
        dogItem_ = CvDbu_GetTS(dog_)->search_tree_item;
        ASSERT_NE(dogItem_, nullptr);
        // Item data is the keyword's record pointer, so this check and the next prove that Dog
        // sits directly below Animals.
        ASSERT_EQ(tree_->GetItemData(tree_->GetParentItem(dogItem_)),
                  reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(animals)));
        ASSERT_EQ(tree_->GetItemData(dogItem_), reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(dog_)));
    }
    // The pets vocabulary: Animals with Dog (and its Puppy) and Cat, and the extra elements given.
    void LoadPets(const std::string &extra = {}) {
        char uri[300] = {};
        CvMarkup_MakeUri("john", "pets", 1, 0, uri, sizeof uri, 0);
        const std::string cv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
        const std::string ncs = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
        std::string vocabulary =
            "<?xml version='1.0' encoding='UTF-8'?>\n<xml xmlns:cv='" + cv + "' xmlns:cvncs='" + ncs +
            "'>\n<cv:namespace cv:prefix='pets' cv:uri='" + uri + "' cv:compartment='cvmd'>" +
            Element("Animals", "tab",
                    Element("Dog", "buttontab", Element("Puppy", "button")) + Element("Cat", "button") + extra) +
            "</cv:namespace>\n</xml>\n";
        CV_ERROR_STRUCT_T errors{};
        // Success is a result above zero here, unlike CvDbE_MoveImage, where it is 0. The URI is
        // the same on each call, so a second load with extra elements addresses the same
        // namespace.
        ASSERT_GT(CvDbE_ProcessXMLString(vocabulary.data(), nullptr, nullptr, 0, 3, u"pets", 0, 0, 0, &errors, nullptr,
                                         0, 0, 0, 0, 0, nullptr, "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, nullptr, 0, nullptr, 0),
                  0);
        CvDbu_FreeErrorList(&errors);
        root_ = CvDbs_GetRoot(uri);
    }
    void TearDown() override {
        CvDb_DestroySearchContext(doc_.m_pSearchContext);
        // Cleared before the base class tears down, so nothing there can reach the destroyed
        // context through the document.
        doc_.m_pSearchContext = nullptr;
        RunningFrame::TearDown();
    }
    uint32_t DogStatus() const {
        const SearchContext *context = doc_.m_pSearchContext;
        // The keyword id is the index into the status array, so it must be below keyword_count.
        // With no context, no array or an id out of range the answer is 0, which reads as no
        // search term.
        return context && context->status && dog_ < context->keyword_count ? context->status[dog_] : 0;
    }
    // Clicks Dog where the flags say; the item the pane is to make visible comes back.
    HTREEITEM Click(UINT flags, int *result) {
        // The handler gets the address of a local copy, so it can replace the item while dogItem_
        // stays as it was.
        HTREEITEM item = dogItem_;
        doc_.OnSearchTreeClick(flags, &item, 0, 4, result, &doc_.m_pSearchContext, tree_, 0);
        return item;
    }

    cvtest::TempDir dir_{"search_tree"};
    Strip strip_;
    CAdvancedSearch *search_ = nullptr;
    CTreeCtrl *tree_ = nullptr;
    uint32_t root_ = 0, dog_ = 0;
    HTREEITEM dogItem_ = nullptr;
};

TEST_F(SearchTreeClicks, ExpandButtonChangesOnlyTheExpandedBitAndSearchesNothing) {
    const perTreenode *dog = CvDbu_GetTS(dog_);
    perTreenode before;
    // A byte copy of the whole record lets the later comparison catch a change in any field, not
    // just in the flags.
    std::memcpy(&before, dog, sizeof before);
    const bool expanded = (tree_->GetItemState(dogItem_, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    // Starts at 1 so that the 0 expected below must have been written by the handler.
    int result = 1;
    EXPECT_EQ(Click(TVHT_ONITEMBUTTON, &result), nullptr);
    EXPECT_EQ(result, 0);
    perTreenode expected = before;
    // The bit is flipped rather than set, so the test holds whether Dog starts out expanded or
    // collapsed.
    expected.display_flags ^= CV_DF_SEARCH_TREE_EXPANDED;
    EXPECT_EQ(std::memcmp(&expected, dog, sizeof expected), 0) << "display flags " << std::hex << dog->display_flags;
    EXPECT_EQ((dog->display_flags & CV_DF_SEARCH_TREE_EXPANDED) != 0, !expanded);
    EXPECT_EQ(DogStatus() & 0xF, 0u) << "no search term";
    EXPECT_TRUE(strip_.loads.empty());
}

TEST_F(SearchTreeClicks, LabelChoosesDogInTheCurrentSectionAndShowsTheDogPicture) {
    int result = 1;
    const HTREEITEM shown = Click(TVHT_ONITEMLABEL, &result);
    // Compared with the record's present item, not dogItem_, in case the search has redrawn the
    // tree.
    EXPECT_EQ(shown, CvDbu_GetTS(dog_)->search_tree_item);
    EXPECT_EQ(DogStatus() & 0xF, CV_SS_ALL) << "the current section is All";
    ASSERT_FALSE(strip_.loads.empty());
    // The whole list is compared, so the cat picture and the untagged one must be absent.
    EXPECT_EQ(strip_.loads.back().m_files,
              std::vector<std::u16string>{cvplat::Utf8ToUtf16((dir_.path() / "dog.jpg").string())});
    int image = 0, selected = 0;
    tree_->GetItemImage(shown, image, selected);
    EXPECT_EQ(image, 5) << "an all term";
}

// Pictures tagged with a keyword before its vocabulary gave it a record: once the vocabulary is loaded the
// tag is in the search tree with its pictures counted, and a click on it lists them.
TEST_F(SearchTreeClicks, PicturesTaggedBeforeTheVocabularyCameAreFoundThroughItsTag) {
    const uint32_t animals = CvDbE_LookUpKeyword("Animals", root_, 0, 0, 1);
    const uint32_t bird = CvDb_FindOrCreateKeyword("Bird", CV_CREATE_PLAIN, animals, nullptr, 0, 0, 0);
    ASSERT_NE(bird, 0u);
    ASSERT_EQ(CvDbu_GetTS(bird), nullptr) << "no record before the vocabulary";
    // Scanned photos: each carries its capture and creation times too.
    const uint32_t taken = CvDbE_LookUpKeyword(
        "DateTimeOriginal", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 0, 1);
    const uint32_t created =
        CvDbE_LookUpKeyword("ctime", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv"), 0, 0, 1);
    std::vector<std::u16string> birds;
    for (const char *name : {"robin.jpg", "wren.jpg"}) {
        const uint32_t image = CvDbE_SpecifyImageFilenameA(dir_.path().c_str(), name, '/', 0);
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, bird, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, taken, 0, 1600000000, 0);
        CvMarkup_AugmentTags(&tags, created, 0, 1600000000, 0);
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
        birds.push_back(cvplat::Utf8ToUtf16((dir_.path() / name).string()));
    }

    // The new element has the name and parent of the keyword made above, so the load must attach
    // its record to that same keyword id.
    LoadPets(Element("Bird", "button"));
    perTreenode *record = CvDbu_GetTS(bird);
    ASSERT_NE(record, nullptr);
    // Nothing was tagged after the load, so this count can only come from pictures that were
    // catalogued before the record existed.
    EXPECT_EQ(record->image_count2, 2);
    search_->RefreshSearch();
    ASSERT_NE(record->search_tree_item, nullptr) << "a tag with pictures is drawn";
    EXPECT_EQ(tree_->GetItemText(record->search_tree_item), u"Bird (2)");

    strip_.loads.clear();
    HTREEITEM item = record->search_tree_item;
    int result = 1;
    doc_.OnSearchTreeClick(TVHT_ONITEMLABEL, &item, 0, 4, &result, &doc_.m_pSearchContext, tree_, 0);
    ASSERT_FALSE(strip_.loads.empty());
    std::vector<std::u16string> listed = strip_.loads.back().m_files;
    // The order of the listing is not under test. The expected names need no sorting, as robin.jpg
    // was added before wren.jpg.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, birds);
}

} // namespace
