// Tag sets read into an active tree control, saved searches into a search context, listings into the
// caller's string list, and the refusals of malformed elements of these documents.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "cvstore/authenticity.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/namespaces.h"
#include "cvstore/search_context.h"
#include "cvstore/xml_reader.h"
#include "graph/graph_internal.h"
#include "reader/xml_reader_state.h"
#include "store_fixture.h"
#include "tree_text.h"

#include "cvtest/support.h"

#include <cstdio>
#include <string>

namespace {

// The two namespace URIs the test documents bind to the prefixes cv and cvncs. The first also
// serves as the namespace when a saved file is searched with Python.
const std::string kOwn = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
const std::string kNcs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";

std::string TripsUri() {
    // The URI is computed from its parts, so the vocabulary text and the later CvDbs_GetRoot
    // lookup share one spelling.
    char out[300] = {};
    CvMarkup_MakeUri("john", "trips", 1, 0, out, sizeof out, 0);
    return out;
}

// A vocabulary with the tabs "places" (holding the buttons "alps" and "rome") and "people".
std::string TripsVocabulary(const std::string &uri) {
    // The order of the elements matters: tests expect places before people and alps before rome,
    // whatever order the nodes are put in.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs +
           "'>\n<cv:namespace cv:prefix='trips' cv:uri='" + uri +
           "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>"
           "<cv:element cv:element_name='places' cvncs:buttontype='tab'>"
           "<cv:element cv:element_name='alps' cvncs:buttontype='button'/>"
           "<cv:element cv:element_name='rome' cvncs:buttontype='button'/></cv:element>"
           "<cv:element cv:element_name='people' cvncs:buttontype='tab'/>"
           "</cv:namespace>\n</xml>\n";
}

// The body goes in as raw XML, so callers escape special characters themselves, as in "Holiday
// &amp; more".
std::string Document(const std::string &body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs + "'>" +
           body + "\n</xml>\n";
}

// Each test starts with the trips vocabulary in the store, its four keyword numbers at hand and an
// empty error list. ReadFile passes the fixture's trees, error list and search context to the
// reader, and Dump turns the resulting active tree into one comparable line.
class TagSetElementsTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        uri_ = TripsUri();
        ASSERT_GT(ReadFile(TripsVocabulary(uri_), CV_DOC_VOCABULARY), 0) << Errors();
        const std::uint32_t root = CvDbs_GetRoot(uri_.c_str());
        // Each lookup runs only if its parent was found, so a failure leaves 0 for the assertions
        // below. places_ needs no check of its own, since alps_ can't be nonzero without it.
        places_ = root ? cvstore::LiveChildNamed(root, "places") : 0;
        alps_ = places_ ? cvstore::LiveChildNamed(places_, "alps") : 0;
        rome_ = places_ ? cvstore::LiveChildNamed(places_, "rome") : 0;
        people_ = root ? cvstore::LiveChildNamed(root, "people") : 0;
        ASSERT_NE(alps_, 0u);
        ASSERT_NE(rome_, 0u);
        ASSERT_NE(people_, 0u);
        // Messages from reading the vocabulary are dropped, so a test's error count covers its own
        // documents.
        CvDbu_FreeErrorList(&errors_);
    }
    void TearDown() override {
        CvDbu_FreeErrorList(&errors_);
        // The reader allocates the header texts and the fixture frees them here. A test that fills
        // a header with its own buffers must therefore use a separate one, as the writer test
        // does.
        for (char16_t *&text : header_.texts)
            if (text)
                CvMarkupFree(text);
        CvMarkup_FreeKwAllocList(&strings_);
        CvDbu_FreeCVCSPointers(&digest_);
        // The context exists only in a test that created it; elsewhere the pointer stays null.
        if (search_)
            CvDb_DestroySearchContext(search_);
        cvtest::StoreTest::TearDown();
    }

    // The file entry as the main program reads these documents: the active tree and its root item, the
    // all-tags tree, the out record (the header, or the string list of a listing) and the digest record.
    std::int32_t ReadFile(std::string doc, std::int32_t kind, void *out_record = nullptr, bool with_digest = false) {
        // The stream reads straight from the buffer of doc, which is taken by value so that it
        // lives until the stream is closed. Pointers for the later parameters go over as integers,
        // with 0 for an absent one.
        FILE *file = fmemopen(doc.data(), doc.size(), "r");
        const auto all_tags = reinterpret_cast<std::intptr_t>(&all_tags_);
        const auto record = reinterpret_cast<std::intptr_t>(out_record);
        const auto digest = with_digest ? reinterpret_cast<std::intptr_t>(&digest_) : 0;
        const std::int32_t r =
            CvDbE_ProcessXMLFile(kind, file, &active_, root_item_, 0, 0, u"doc", 0, 0, &errors_, search_, 0, all_tags,
                                 0, 0, 0, record, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", digest);
        std::fclose(file);
        return r;
    }
    std::string Errors() const {
        std::string all;
        for (int i = 0; i < errors_.count; ++i)
            all += cvplat::Utf16ToUtf8(errors_.items[i]) + "\n";
        return all;
    }
    std::string Path(std::uint32_t k) {
        // The path is allocated by the library, so it is copied and freed here. A keyword without
        // a path gives an empty string.
        char *path = CvDb_CreatePath(cvstore::Record(k), "test", 0);
        std::string out = path ? path : "";
        if (path)
            CvMarkupFree(path);
        return out;
    }
    // The active tree below item: node items by keyword name, anchors as "@", pointer items by their text.
    std::string Dump(HTREEITEM item) {
        return cvtest::TreeText(active_, item, [](const CTreeCtrl &tree, HTREEITEM x) -> std::string {
            const auto data = static_cast<std::intptr_t>(tree.GetItemData(x));
            // The marker has to be tested before the cast below: an anchor's item data is a fixed
            // number and not the address of a record. Zero is tested next for the same reason, as
            // pointer items carry no record.
            if (data == CV_ANCHOR_ITEM_DATA)
                return "@";
            if (data == 0)
                return cvplat::Utf16ToUtf8(tree.GetItemText(x));
            return std::string(cvstore::NameOf(reinterpret_cast<perTreenode *>(data)->keyword));
        });
    }
    std::string Node(const char *element, std::uint32_t k, const std::string &content = "") {
        // The attribute is set in single quotes because a path contains double quotes itself, in
        // the form /"uri":"/places/alps". Without content the element closes itself.
        return std::string("\n<cv:") + element + " cv:pointer_dest='" + Path(k) + "'" +
               (content.empty() ? "/>" : ">" + content + "</cv:" + element + ">");
    }

    std::string uri_;
    std::uint32_t places_ = 0;
    std::uint32_t alps_ = 0;
    std::uint32_t rome_ = 0;
    std::uint32_t people_ = 0;
    CTreeCtrl active_;
    CTreeCtrl all_tags_;
    // This initializer inserts into active_, so active_ has to stay declared above it.
    HTREEITEM root_item_ = active_.InsertItem(reinterpret_cast<LPCWSTR>(u"Tag set"));
    CV_TAGSET_HEADER_T header_{};
    CV_KWLIST_STRUCT_T strings_{};
    CV_CVCS_STRUCT_T digest_{};
    SearchContext *search_ = nullptr;
    CV_ERROR_STRUCT_T errors_{};
};

TEST_F(TagSetElementsTest, TagSetPutsNodesUnderTheRightItems) {
    // Rome alone gets an item in the all-tags tree, which lets the test see its box ticked by the
    // read.
    cvstore::Record(rome_)->all_tags_item = all_tags_.InsertItem(reinterpret_cast<LPCWSTR>(u"rome"));
    // As the tag-set writer lays a set out: node elements side by side, anchors enclosing their nodes.
    const std::string doc =
        Document("<cv:activetree cv:tsh_title='Holiday &amp; more'\n cv:tsh_author='john'\n>"
                 "\n<cv:active_node cv:pointer_dest='/' cvncs:buttontype='bypassed_collection' />" +
                 Node("active_node", people_) + Node("active_node", places_) + Node("active_node", rome_) +
                 "\n<cv:active_anchor cv:pointer_dest='" + Path(places_) + "'>" + Node("anchored_node", alps_) +
                 "</cv:active_anchor>" +
                 Node("active_node", places_,
                      "<cv:active_pointer cvncs:buttontype='button' cv:pointer_dest='" + Path(people_) + "'/>") +
                 "\n</cv:activetree>");
    ASSERT_GT(ReadFile(doc, CV_DOC_TAG_SET, &header_), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    const std::string root_name(cvstore::NameOf(CvDbs_GetRoot(uri_.c_str())));
    EXPECT_EQ(Dump(root_item_), root_name + "{places{@{alps} rome " + Path(people_) + "} people}")
        << "siblings follow the vocabulary's order, the anchor goes first";
    EXPECT_TRUE(all_tags_.GetCheck(cvstore::Record(rome_)->all_tags_item));
    // The keyword's item is found two levels down: the first child of places is the anchor, and
    // the first child of the anchor is alps.
    EXPECT_EQ(cvstore::Record(alps_)->active_tree_item,
              active_.GetChildItem(active_.GetChildItem(cvstore::Record(places_)->active_tree_item)));
    // Slot 0 takes the title and slot 1 the author, with entities decoded; slot 2 stays null
    // because its attribute is missing from the element.
    ASSERT_NE(header_.texts[0], nullptr);
    EXPECT_EQ(cvplat::Utf16ToUtf8(header_.texts[0]), "Holiday & more");
    ASSERT_NE(header_.texts[1], nullptr);
    EXPECT_EQ(cvplat::Utf16ToUtf8(header_.texts[1]), "john");
    EXPECT_EQ(header_.texts[2], nullptr);

    // Read again, the set finds its items and its anchor: nothing is doubled.
    const std::string before = Dump(root_item_);
    ASSERT_GT(ReadFile(doc, CV_DOC_TAG_SET, &header_), 0) << Errors();
    EXPECT_EQ(Dump(root_item_), before);
}

TEST_F(TagSetElementsTest, NodesNamedUnderTheirVocabularyOrTheirDestination) {
    // A name is looked up under the root of the vocabulary that node_uri gives, or under the
    // keyword that pointer_dest gives. So rome is found below places, and places appears as its
    // ancestor although no element asks for it as a node.
    const std::string doc = Document("<cv:activetree>\n<cv:active_node cv:node_uri='" + uri_ +
                                     "' cv:node_name='people'/>\n<cv:active_node cv:pointer_dest='" + Path(places_) +
                                     "' cv:node_name='rome'/>\n<cv:active_node cv:node_uri='" + uri_ +
                                     "' cv:node_name='nobody'/>\n</cv:activetree>");
    ASSERT_GT(ReadFile(doc, CV_DOC_TAG_SET), 0) << Errors();
    // The name "nobody" is passed over without a message, unlike a malformed destination, which is
    // reported.
    EXPECT_EQ(errors_.count, 0) << Errors();
    const std::string root_name(cvstore::NameOf(CvDbs_GetRoot(uri_.c_str())));
    EXPECT_EQ(Dump(root_item_), root_name + "{places{rome} people}") << "an unknown name enters nothing";
}

TEST_F(TagSetElementsTest, OtherDocumentsSkipTagSetsAndSearchesWithTheirContent) {
    // The bad destinations act as a probe: reading them would add an error, so an empty list shows
    // that the reader skipped the element together with its content.
    const std::string bad_node = "<cv:active_node cv:pointer_dest='nowhere'/>";
    const std::string tag_set = "<cv:activetree>" + bad_node + "</cv:activetree>";
    const std::string search = "<cv:search><cv:searchterm cv:pointer_dest='nowhere'/></cv:search>";
    for (const std::int32_t kind : {CV_DOC_VOCABULARY, CV_DOC_SEARCH, CV_DOC_LISTING}) {
        // Emptied in each round, so that a message is blamed on the document kind that caused it.
        CvDbu_FreeErrorList(&errors_);
        EXPECT_GT(ReadFile(Document(tag_set), kind), 0) << kind;
        EXPECT_EQ(errors_.count, 0) << kind << ": " << Errors();
    }
    for (const std::int32_t kind : {CV_DOC_VOCABULARY, CV_DOC_TAG_SET}) {
        CvDbu_FreeErrorList(&errors_);
        EXPECT_GT(ReadFile(Document(search), kind), 0) << kind;
        EXPECT_EQ(errors_.count, 0) << kind << ": " << Errors();
    }
    EXPECT_EQ(Dump(root_item_), "");
    // In their own kinds the same content is read, and refused.
    ReadFile(Document(tag_set), CV_DOC_TAG_SET);
    EXPECT_NE(Errors().find("badly formed 'pointer_dest'."), std::string::npos) << Errors();
    CvDbu_FreeErrorList(&errors_);
    ReadFile(Document(search), CV_DOC_SEARCH);
    EXPECT_NE(Errors().find("badly formed 'pointer_dest'."), std::string::npos) << Errors();
}

TEST_F(TagSetElementsTest, MalformedElementsAreReported) {
    struct Case {
        std::int32_t kind;
        std::string body;
        const char *message;
    };
    // Each body breaks one rule: a node without any destination, a well-formed path into a
    // vocabulary that is not loaded, a listing read without a string list, and a search inside a
    // search.
    const Case cases[] = {
        {CV_DOC_TAG_SET, "<cv:activetree><cv:active_node/></cv:activetree>",
         "inconsistent or missing namespace prefix"},
        {CV_DOC_TAG_SET,
         "<cv:activetree><cv:active_node cv:pointer_dest='/\"http://example.com/none\":\"/a\"'/></cv:activetree>",
         "Reference to unknown vocabulary"},
        {CV_DOC_LISTING, "<cv:cvtv_listing><cv:cvls_entry>a</cv:cvls_entry></cv:cvtv_listing>",
         "unexpected cvn_listing"},
        {CV_DOC_SEARCH, "<cv:search><cv:search/></cv:search>", "search nesting is not allowed"},
    };
    for (const Case &c : cases) {
        CvDbu_FreeErrorList(&errors_);
        // No out record is given, but a digest record is. ListingEntriesGoToTheStringList passes
        // them the other way round, and there a listing of the same shape reads without errors.
        ReadFile(Document(c.body), c.kind, nullptr, true);
        EXPECT_NE(Errors().find(c.message), std::string::npos) << c.body << "\n" << Errors();
    }
    // None of the refused elements leaves an item behind in the active tree.
    EXPECT_EQ(Dump(root_item_), "");
}

TEST_F(TagSetElementsTest, SearchTermsReachTheSearchContext) {
    // The context must exist before the read, because ReadFile hands over whatever search_ holds
    // at that moment.
    CvDb_CreateSearchContext(&search_);
    ASSERT_NE(search_, nullptr);
    const std::string doc =
        Document("<cv:search>\n<cv:searchterm cv:pointer_dest='" + Path(alps_) +
                 "' cv:or='or'/>\n<cv:searchterm cv:pointer_dest='" + Path(rome_) + "' cv:nand='nand'/>\n</cv:search>");
    ASSERT_GT(ReadFile(doc, CV_DOC_SEARCH, &header_), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    ASSERT_NE(search_->status, nullptr);
    // status is indexed by keyword number, and the mask keeps the low four bits, where the state
    // of the term is held. The "or" term becomes CV_SS_ANY, the "nand" term CV_SS_NOT, and people,
    // which no term names, stays 0.
    EXPECT_EQ(search_->status[alps_] & 0xF, CV_SS_ANY);
    EXPECT_EQ(search_->status[rome_] & 0xF, CV_SS_NOT);
    EXPECT_EQ(search_->status[people_] & 0xF, 0u);
}

TEST_F(TagSetElementsTest, ListingEntriesGoToTheStringList) {
    const std::string doc = Document("<cv:cvtv_listing><cv:cvls_entry>trips &amp; more</cv:cvls_entry>"
                                     "<cv:csentry>checksum</cv:csentry><cv:entry>second</cv:entry></cv:cvtv_listing>");
    ASSERT_GT(ReadFile(doc, CV_DOC_LISTING, &strings_), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    // Three entries are read but two are kept: the text of the csentry element does not go into
    // the list.
    ASSERT_EQ(strings_.count, 2);
    // The keys hold addresses of char strings. Entities stay as written here, whereas the title of
    // a tag set comes out decoded.
    EXPECT_STREQ(reinterpret_cast<const char *>(strings_.keys[0]), "trips &amp; more") << "the raw text";
    EXPECT_STREQ(reinterpret_cast<const char *>(strings_.keys[1]), "second");
}

TEST_F(TagSetElementsTest, ListingEntryWithoutStringListIsAKeywordElement) {
    CTreeCtrl tree;
    const HTREEITEM top = tree.InsertItem(reinterpret_cast<LPCWSTR>(u"image"));
    // The entry sits in the description of an XMP packet and not in a listing, and no string list
    // is passed, so it is treated like any other property of the cv namespace.
    std::string doc = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/"
                      "22-rdf-syntax-ns#' xmlns:cv='" +
                      kOwn +
                      "'><rdf:Description rdf:about=''><cv:entry>listed</cv:entry></rdf:Description>"
                      "</rdf:RDF></x:xmpmeta>";
    // This entry point reads from a string in memory and fills the tree under top. The buffer is
    // passed as writable, which is why doc is not const.
    ASSERT_GT(CvDbE_ProcessXMLString(doc.data(), &tree, top, 0, 0x33, u"doc", 0, 0, 0, &errors_, nullptr, 0, 0, 0, 0, 0,
                                     u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en",
                                     0, nullptr, 0),
              0)
        << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    // The own vocabulary's item holds the entry's keyword with its text as the value.
    std::string dump;
    // Two levels are walked by hand because the item texts are what is compared; Dump would read
    // active_ and show keyword names.
    for (HTREEITEM x = tree.GetChildItem(top); x; x = tree.GetNextSiblingItem(x)) {
        dump += cvplat::Utf16ToUtf8(tree.GetItemText(x)) + "{";
        for (HTREEITEM y = tree.GetChildItem(x); y; y = tree.GetNextSiblingItem(y))
            dump += cvplat::Utf16ToUtf8(tree.GetItemText(y));
        dump += "}";
    }
    // The namespace item shows its prefix, and the entry below shows name and value joined as
    // entry="listed".
    EXPECT_EQ(dump, "cv{entry=\"listed\"}");
}

// The active-tree services the reader builds on, called as the main program calls them.
class ActiveTreeServicesTest : public TagSetElementsTest {
protected:
    // Puts one keyword with the arguments most tests share. With keep 1 the item stays under the
    // given parent, which is how a keyword gets into an anchor; with keep 0 it goes under its
    // ancestors from the vocabulary, made on the way if needed.
    HTREEITEM Put(std::uint32_t k, HTREEITEM parent = nullptr, HTREEITEM after = nullptr, std::int32_t keep = 0) {
        return CvDbE_PutTsInActiveTree(cvstore::Record(k), parent, after, &active_, &all_tags_, 1, 1, 0, nullptr, 0,
                                       nullptr, "en", keep);
    }
    // The record remembers its item in the active tree, and this is null until the keyword has
    // been put there.
    HTREEITEM ItemOf(std::uint32_t k) { return cvstore::Record(k)->active_tree_item; }
};

TEST_F(ActiveTreeServicesTest, NodesComeWithTheirAncestorsInVocabularyOrder) {
    cvstore::Record(alps_)->all_tags_item = all_tags_.InsertItem(reinterpret_cast<LPCWSTR>(u"alps"));
    // The flag is cleared first, so a 1 further down can come from this Put alone.
    CvDb_ResetWasActiveTreeChanged();
    const HTREEITEM rome = Put(rome_, root_item_);
    ASSERT_NE(rome, nullptr);
    EXPECT_EQ(CvDb_WasActiveTreeChanged(), 1);
    // Rome is already there with its ancestors, so places is used again and alps is placed ahead
    // of rome.
    const HTREEITEM alps = Put(alps_, root_item_);
    const std::string root_name(cvstore::NameOf(CvDbs_GetRoot(uri_.c_str())));
    EXPECT_EQ(Dump(root_item_), root_name + "{places{alps rome}}") << "put in last, still in keyword order";
    EXPECT_EQ(active_.GetItemData(alps), reinterpret_cast<DWORD_PTR>(cvstore::Record(alps_)));
    int image = 0;
    int selected = 0;
    active_.GetItemImage(alps, image, selected);
    EXPECT_EQ(image, 88) << "buttons show the button image";
    EXPECT_TRUE(all_tags_.GetCheck(cvstore::Record(alps_)->all_tags_item));

    CvDb_ResetWasActiveTreeChanged();
    EXPECT_EQ(Put(alps_, root_item_), alps) << "a node in the tree keeps its item";
    // Putting a keyword that is already present counts as no change, so the flag stays 0.
    EXPECT_EQ(CvDb_WasActiveTreeChanged(), 0);
    EXPECT_EQ(
        CvDbE_PutTsInActiveTree(nullptr, nullptr, nullptr, &active_, nullptr, 1, 1, 0, nullptr, 0, nullptr, "en", 0),
        nullptr);
    // An address that belongs to no record is answered like a null record: with null.
    EXPECT_EQ(CvDbE_PutTsInActiveTree(reinterpret_cast<perTreenode *>(std::uintptr_t{0x1005}), nullptr, nullptr,
                                      &active_, nullptr, 1, 1, 0, nullptr, 0, nullptr, "en", 0),
              nullptr);
}

TEST_F(ActiveTreeServicesTest, PointerItemsResolveTheirPathOnce) {
    const HTREEITEM people = Put(people_, root_item_);
    const std::string path = Path(alps_);
    // The path comes either as UTF-8 in the third argument or as UTF-16 in the fourth, with the
    // other one null. Both forms name the same destination, so the second call adds nothing.
    CvDbT_PutInPointer(&active_, people, path.c_str(), nullptr);
    const std::u16string wide = cvplat::Utf8ToUtf16(path);
    CvDbT_PutInPointer(&active_, people, nullptr, wide.c_str());
    // The vocabulary is known here but the node is not; in the call after it the vocabulary itself
    // is unknown. Neither makes an item.
    CvDbT_PutInPointer(&active_, people, ("/\"" + uri_ + "\":\"/places/nowhere\"").c_str(), nullptr);
    CvDbT_PutInPointer(&active_, people, "/\"http://example.com/none\":\"/places\"", nullptr);
    EXPECT_EQ(Dump(people), path) << "one item for the path that resolves";
    int image = 0;
    int selected = 0;
    active_.GetItemImage(active_.GetChildItem(people), image, selected);
    EXPECT_EQ(image, CV_NT_BUTTON) << "the destination's node type";
}

TEST_F(ActiveTreeServicesTest, AnchorPointsAreFoundOrMadeInPlace) {
    // The third argument selects the place: null is the front of the parent, TVI_LAST the end, and
    // an item the spot right after it. At the front and after an item, an anchor already standing
    // there is returned; at the end a new one is made.
    const HTREEITEM first = CvDbE_InsertAnchorPoint(&active_, root_item_, nullptr);
    EXPECT_EQ(static_cast<std::intptr_t>(active_.GetItemData(first)), CV_ANCHOR_ITEM_DATA);
    int image = 0;
    int selected = 0;
    active_.GetItemImage(first, image, selected);
    EXPECT_EQ(image, CV_ANCHOR_IMAGE);
    EXPECT_EQ(CvDbE_InsertAnchorPoint(&active_, root_item_, nullptr), first) << "the first child is reused";
    const HTREEITEM last = CvDbE_InsertAnchorPoint(&active_, root_item_, TVI_LAST);
    EXPECT_NE(last, first) << "at the end a new anchor is made even after an anchor";
    // The anchor made last is the next sibling of the first one, so it is found and the total
    // stays at two.
    EXPECT_EQ(CvDbE_InsertAnchorPoint(&active_, root_item_, first), last) << "the anchor right after the item";
    EXPECT_EQ(Dump(root_item_), "@ @");
}

TEST_F(ActiveTreeServicesTest, AnchorDestinationsPlaceAndFindTheirAnchor) {
    // Both buttons end up under one places item, in the order alps, rome, which the outlines below
    // build on.
    Put(alps_, root_item_);
    Put(rome_, root_item_);
    const HTREEITEM places = ItemOf(places_);
    // Both outputs start at an item that is not an expected answer, so the checks show that the
    // call wrote them.
    HTREEITEM parent = root_item_;
    HTREEITEM position = root_item_;
    // No sibling mark: nothing is made; the reported place is the first under the parent keyword.
    EXPECT_EQ(CvDbE_GetAnchorNode(&active_, Path(places_).c_str(), nullptr, 1, &parent, &position), nullptr);
    EXPECT_EQ(parent, places);
    EXPECT_EQ(position, TVI_FIRST);

    // After a sibling that has a next sibling: between the two, and found again.
    const std::string after_alps = Path(places_) + "^" + Path(alps_);
    const HTREEITEM anchor = CvDbE_GetAnchorNode(&active_, after_alps.c_str(), nullptr, 1, &parent, &position);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(Dump(places), "alps @ rome");
    EXPECT_EQ(CvDbE_GetAnchorNode(&active_, after_alps.c_str(), nullptr, 1, &parent, &position), anchor);
    EXPECT_EQ(parent, places);
    // The reported position is the item the anchor follows, here alps, in the form an insertion
    // takes as its place.
    EXPECT_EQ(position, ItemOf(alps_));

    // Before the first child: the first place under its parent.
    const std::string before_alps = Path(places_) + "-" + Path(alps_);
    // Alps is the first child, so there is no item to follow and the anchor goes to the front. The
    // earlier anchor after alps is not taken for this place.
    const HTREEITEM before = CvDbE_GetAnchorNode(&active_, before_alps.c_str(), nullptr, 1, &parent, &position);
    EXPECT_EQ(Dump(places), "@ alps @ rome");
    EXPECT_EQ(active_.GetChildItem(places), before);
    EXPECT_EQ(CvDbE_GetAnchorNode(&active_, Path(places_).c_str(), nullptr, 0, nullptr, nullptr), before)
        << "without a mark the first anchor under the parent keyword";

    // A keyword inside an anchor finds it as its parent, from either side.
    const HTREEITEM inside = Put(people_, anchor, TVI_LAST, 1);
    ASSERT_EQ(active_.GetParentItem(inside), anchor);
    // The third argument names the sibling in front of the place, the fourth the sibling behind
    // it. Behind people the position is its own item; ahead of people there is no item inside the
    // anchor, so the position is TVI_FIRST.
    EXPECT_EQ(FindExistingAnchor(&active_, 0, static_cast<int32_t>(people_), 0, &parent, &position), anchor);
    EXPECT_EQ(position, inside);
    EXPECT_EQ(FindExistingAnchor(&active_, 0, 0, static_cast<int32_t>(people_), &parent, &position), anchor);
    EXPECT_EQ(position, TVI_FIRST);

    // An unknown parent path: null, the outputs as the caller set them.
    parent = root_item_;
    position = root_item_;
    EXPECT_EQ(CvDbE_GetAnchorNode(&active_, "/\"http://example.com/none\":\"/a\"", nullptr, 1, &parent, &position),
              nullptr);
    EXPECT_EQ(parent, root_item_);
    EXPECT_EQ(position, root_item_);
}

TEST_F(ActiveTreeServicesTest, ModuleKeywordsShowUnderTheModulesParent) {
    const std::uint32_t module = cvtest::MakeNode("extras", places_, CV_NT_BYPASSED_POINTER, 0);
    // The parent link is set by hand, so walking up from lake leads through the module to places.
    cvstore::g_kw.parents[module] = places_;
    cvstore::Record(module)->node_flags2 |= CV_NF2_IS_MODULE | CV_NF2_MADE_NODE;
    cvstore::Record(module)->all_tags_item = all_tags_.InsertItem(reinterpret_cast<LPCWSTR>(u"extras"));
    const std::uint32_t lake = cvtest::MakeNode("lake", module, CV_NT_BUTTON);
    // Without this flag the button would be refused, as the test of buttons the user did not make
    // shows.
    cvstore::Record(lake)->node_flags2 |= CV_NF2_MADE_NODE;
    const HTREEITEM item = Put(lake, root_item_);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(active_.GetParentItem(item), ItemOf(places_));
    EXPECT_EQ(cvstore::Record(module)->active_tree_item, nullptr) << "module roots get no item";
    // The module is left out of the active tree, but its box in the all-tags tree is ticked all
    // the same.
    EXPECT_TRUE(all_tags_.GetCheck(cvstore::Record(module)->all_tags_item));
}

TEST_F(ActiveTreeServicesTest, DepthZeroTakesTheUsersSubtreeAndItsPointers) {
    // Adds a button under people with the flags given. The three children differ only in these
    // flags, which decide whether the subtree takes them along.
    const auto child = [&](const char *name, std::uint64_t flags) {
        const std::uint32_t k = cvtest::MakeNode(name, people_, CV_NT_BUTTON);
        cvstore::Record(k)->node_flags2 |= flags;
        return k;
    };
    const std::uint32_t guest = child("guest", CV_NF2_MADE_NODE);
    child("guide", CV_NF2_MADE_NODE | CV_NF2_CREATION_GUIDANCE);
    child("stranger", 0);
    // A grandchild, which shows that the walk goes on below a node it has accepted.
    const std::uint32_t friend_of = cvtest::MakeNode("friend", guest, CV_NT_BUTTON);
    cvstore::Record(friend_of)->node_flags2 |= CV_NF2_MADE_NODE;
    perTreenode *r = cvstore::Record(people_);
    // The record starts without a pointer list, so one is built by hand from the library's zeroed
    // memory.
    r->pointer_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "test"));
    r->pointer_list->owned = 1;
    for (const auto &[path, kind] : {std::pair{Path(alps_), CV_NF_HASA}, std::pair{Path(rome_), CV_NF_UPGRADESA}}) {
        // The list keeps the address of the text, so each path needs a copy that outlives the
        // loop. One byte more than the path is allocated, and as the memory is zeroed it ends the
        // string, which path.copy does not do.
        auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(path.size() + 1), 1, "test"));
        path.copy(copy, path.size());
        CvMarkup_ModifyKwList(r->pointer_list, reinterpret_cast<uintptr_t>(copy), kind, CV_KW_APPEND, "test");
    }

    const HTREEITEM people =
        CvDbE_PutTsInActiveTree(r, root_item_, nullptr, &active_, &all_tags_, 0, 1, 0, nullptr, 0, nullptr, "en", 0);
    ASSERT_NE(people, nullptr);
    // The pointer comes ahead of the child nodes. The path to rome is missing because its entry in
    // the list has the other kind.
    EXPECT_EQ(Dump(people), Path(alps_) + " guest{friend}")
        << "guidance and foreign nodes stay out; only the hasa pointer becomes an item";
    EXPECT_EQ(r->initial_node_type, CV_NT_TAB) << "the shown image, kept as the prior type";
}

TEST_F(ActiveTreeServicesTest, ButtonsTheUserDidNotMakeAreRefused) {
    // MakeNode leaves CV_NF2_MADE_NODE unset, while the buttons read from the trips vocabulary are
    // accepted.
    const std::uint32_t loose = cvtest::MakeNode("loose", places_, CV_NT_BUTTON);
    CvDb_ResetWasActiveTreeChanged();
    EXPECT_EQ(Put(loose, root_item_), nullptr);
    // The refusal has to come before the ancestors are made, or an empty places item would be left
    // in the tree.
    EXPECT_EQ(active_.GetChildItem(root_item_), nullptr) << "nothing, not even the ancestors";
    EXPECT_EQ(CvDb_WasActiveTreeChanged(), 0);
    CvDb_SetWasActiveTreeChanged();
    EXPECT_EQ(CvDb_WasActiveTreeChanged(), 1);

    const HTREEITEM alps = Put(alps_, root_item_);
    // The tab of a button is the item above it, a tab is its own answer, and the root item has no
    // tab to report.
    EXPECT_EQ(CvDbu_TabIdFromTreeNodeActiveTree(&active_, alps), ItemOf(places_));
    EXPECT_EQ(CvDbu_TabIdFromTreeNodeActiveTree(&active_, ItemOf(places_)), ItemOf(places_)) << "the item itself";
    EXPECT_EQ(CvDbu_TabIdFromTreeNodeActiveTree(&active_, root_item_), nullptr);
    EXPECT_EQ(NoteActiveTreeNodeExpand(&active_, alps), 0);
    EXPECT_EQ(NoteActiveTreeNodeCollapse(&active_, alps), 0);
}

// The active tree written as a tag-set file: a root, a tab, a button, a pointer and an anchor, read back
// into an empty active tree.
class TagSetWriterTest : public ActiveTreeServicesTest {
protected:
    void SetUp() override {
        ActiveTreeServicesTest::SetUp();
        ASSERT_TRUE(dir_.ok());
        // Rome goes first because it brings the places item that the anchor below is inserted
        // into. People must likewise be in the tree before it can hold a pointer.
        Put(rome_, root_item_);
        Put(people_, root_item_);
        const HTREEITEM anchor = CvDbE_InsertAnchorPoint(&active_, ItemOf(places_), nullptr);
        // Keep 1 leaves alps inside the anchor, although places is its parent in the vocabulary.
        Put(alps_, anchor, TVI_LAST, 1);
        CvDbT_PutInPointer(&active_, ItemOf(people_), Path(alps_).c_str(), nullptr);
    }
    std::int32_t Save(const std::filesystem::path &file, const CV_TAGSET_HEADER_T *header = nullptr) {
        // The store takes the path as UTF-16. The result is 0 for a written file and -1 for a
        // target that can't be written.
        const std::u16string path = cvplat::Utf8ToUtf16(file.string());
        return CvDb_SaveActiveTree(&active_, root_item_, path.c_str(), header, kBase);
    }
    static constexpr const char *kBase = "http://www.corvane.example";
    cvtest::TempDir dir_{"cvtagset"};
};

TEST_F(TagSetWriterTest, SavedSetReadsBackTheSameOutline) {
    const std::string root_name(cvstore::NameOf(CvDbs_GetRoot(uri_.c_str())));
    const std::string outline = Dump(root_item_);
    ASSERT_EQ(outline, root_name + "{places{@{alps} rome} people{" + Path(alps_) + "}}");

    // The title holds an apostrophe, angle brackets, an ampersand and double quotes, the
    // characters that can break an XML attribute if they are written unescaped.
    std::u16string title = u"Cat's <set> & \"co\"";
    // This header is separate from header_ because its text belongs to a std::u16string, and
    // TearDown would pass a text in header_ to CvMarkupFree.
    CV_TAGSET_HEADER_T header{};
    header.texts[0] = title.data();
    const std::filesystem::path file = dir_ / "set.cvts";
    ASSERT_EQ(Save(file, &header), 0);
    // The check runs only where xmllint is installed; the Python step after it parses the file in
    // either case.
    if (cvtest::HaveTool("xmllint")) {
        EXPECT_EQ(cvtest::Run({"xmllint", "--noout", file.string()}).exitCode, 0) << cvtest::ReadFile(file);
    }

    // Reads the file with a parser that shares no code with the store. ElementTree names elements
    // as {uri}name, so the namespace comes in as an argument. The second line of output lists the
    // elements whose destination is "/", and one active_node is expected: the root.
    const cvtest::RunResult py = cvtest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
cv = '{' + sys.argv[2] + '}'
tree = ET.parse(sys.argv[1])
sets = tree.getroot().findall(cv + 'activetree')
print(len(sets), sets[0].get(cv + 'tsh_title'))
print(' '.join(e.tag.replace(cv, '') for e in sets[0].iter() if e.get(cv + 'pointer_dest') == '/'))
)",
                                                   {file.string(), kOwn});
    EXPECT_EQ(py.out, "1 Cat's <set> & \"co\"\nactive_node\n") << cvtest::ReadFile(file);

    cvstore::Record(alps_)->all_tags_item = nullptr;
    // The tree is emptied so that the outline compared below comes from the file. With the items
    // still there the read would find them again, and a node missing from the file could go
    // unnoticed.
    CvDbu_ClearSubTree(&active_, root_item_, CV_TREE_ACTIVE, 1, 1, nullptr, nullptr);
    ASSERT_EQ(active_.GetChildItem(root_item_), nullptr);
    ASSERT_GT(ReadFile(cvtest::ReadFile(file), CV_DOC_TAG_SET, &header_), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    // The anchor, the pointer and the order of the siblings all have to survive the trip for the
    // two lines to match.
    EXPECT_EQ(Dump(root_item_), outline) << cvtest::ReadFile(file);
    ASSERT_NE(header_.texts[0], nullptr);
    EXPECT_EQ(std::u16string(header_.texts[0]), title);
}

TEST_F(TagSetWriterTest, UnwritableTargetsLeaveNothingBehind) {
    const std::filesystem::path folder = dir_ / "folder";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(cvtest::WriteFile(dir_ / "plain", "kept"));
    EXPECT_EQ(Save(folder), -1) << "a folder";
    // The parent of this path is a regular file, so nothing can be created below it.
    EXPECT_EQ(Save(dir_ / "plain" / "set.cvts"), -1) << "below a regular file";
    // The two entries are the folder and the plain file made above; a leftover from either failed
    // save would raise the count.
    EXPECT_EQ(dir_.Entries(), 2u) << "no temporary file stays";
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(cvtest::ReadFile(dir_ / "plain"), "kept");

    // An existing file is replaced whole.
    ASSERT_TRUE(cvtest::WriteFile(dir_ / "old.cvts", "old"));
    ASSERT_EQ(Save(dir_ / "old.cvts"), 0);
    // Starting with the XML declaration shows that the former content "old" is gone and that the
    // new text was not appended to it.
    EXPECT_TRUE(cvtest::ReadFile(dir_ / "old.cvts").starts_with("<?xml"));
}

TEST_F(TagSetWriterTest, EmptyPathWritesTheDefaultFile) {
    const char *old = std::getenv("APPDATA");
    // The value is copied because changing the environment may invalidate the pointer from getenv.
    // From here on, old just tells whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("APPDATA", dir_.path().c_str(), 1);
    // EXPECT and not ASSERT, since a failing ASSERT would return at once and leave APPDATA
    // pointing at the temporary folder for later tests.
    EXPECT_EQ(CvDb_SaveActiveTree(&active_, root_item_, u"", nullptr, kBase), 0);
    old ? setenv("APPDATA", saved.c_str(), 1) : unsetenv("APPDATA");
    // With an empty path the file goes to a fixed place below APPDATA. The test creates neither of
    // the two folders, so saving has to make them.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "Corvane" / "Tagwright" / "CVLIB.cvts"));
}

} // namespace
