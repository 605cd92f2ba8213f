// File-naming schemes shown as a scheme tree or applied to one file, and GPX tracks that place pictures.
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/authenticity.h"
#include "cvstore/gps_tracks.h"
#include "cvstore/namespaces.h"
#include "cvstore/naming_schemes.h"
#include "cvstore/xml_reader.h"
#include "cvtest/support.h"
#include "reader/xml_reader_state.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cvstore::Record;

// GpxTest finds its keyword root by this address and Gpx() writes it as the default namespace of
// the document, so the two have to stay the same text.
constexpr const char *kGpxUri = "http://www.topografix.com/GPX/1/0";
// NamingSchemeTest registers its keywords under this address and Dest() quotes it in pointers, so
// a pointer resolves as long as both use this constant.
constexpr const char *kVocabularyUri = "http://example.com/ns/photo/";
constexpr std::int32_t kMetadataKind = 0x20;

// Common ground of the scheme and the GPX tests: one way into the string reader and one error
// list, which is released before the store is torn down.
class SchemeElementsTest : public cvtest::StoreTest {
protected:
    void TearDown() override {
        CvDbu_FreeErrorList(&errors_);
        StoreTest::TearDown();
    }
    // The document is taken by value because the reader is handed a writable pointer to it; the
    // caller's string stays as it was for a second read.
    std::int32_t Read(std::string doc, std::int32_t kind, CTreeCtrl *tree, CV_FNS_PATH_STRUCT_T *path,
                      std::uint32_t options = 0, void *track = nullptr) {
        // The arguments are positional. The scheme path travels as an integer, and a null path
        // becomes 0, which is what the tree-building and GPX reads pass.
        return CvDbE_ProcessXMLString(doc.data(), tree, nullptr, 0, kind, u"doc", 0, 0,
                                      reinterpret_cast<intptr_t>(path), &errors_, nullptr, 0, 0, 0, 0, 0, u"en", "en",
                                      nullptr, 1, 0, track, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, options, 0, 0, "en", 0,
                                      nullptr, 0);
    }
    std::string Errors() const {
        std::string all;
        for (int i = 0; i < errors_.count; ++i)
            all += cvplat::Utf16ToUtf8(errors_.items[i]) + "\n";
        return all;
    }
    CV_ERROR_STRUCT_T errors_{};
};

// Paths and their components.

TEST(NamingSchemePaths, ComponentsAreCleaned) {
    // Leading dots and blanks go, a run of dots inside shrinks to one, and control characters and
    // both kinds of slash are dropped. So "../../etc/passwd" becomes the single component
    // "etcpasswd", and ".." becomes empty. A colon stays.
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"Trips", u"Trips"},
        {u"../x", u"x"},
        {u"../../etc/passwd", u"etcpasswd"},
        {u"..\\..\\win", u"win"},
        {u".hidden", u"hidden"},
        {u"a..b", u"a.b"},
        {u"tab\there\nnow", u"tabherenow"},
        {u"..", u""},
        {u" . name", u"name"},
        {u"2009:05", u"2009:05"},
    };
    for (const auto &c : cases) {
        char16_t out[64];
        // A length of -1 goes with terminated text. The result is the number of UTF-16 units
        // written, and the comparison takes just those from the buffer.
        const std::int32_t n = CvDb_FnsCleanComponent(c.in.c_str(), -1, u'/', out, 64);
        EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(n)), c.out) << cvplat::Utf16ToUtf8(c.in);
    }
    // An embedded NUL is dropped too when the length is given.
    const char16_t with_nul[] = {u'a', 0, u'b'};
    char16_t out[8];
    EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(CvDb_FnsCleanComponent(with_nul, 3, u'/', out, 8))), u"ab");
}

TEST(NamingSchemePaths, PathsMustStayUnderTheRoot) {
    // The root may end in a separator or not, but the match has to end at a component border, so
    // "/lib/photosx" is not below "/lib/photos". The root itself does not count as below, and
    // empty, "." and ".." components are refused.
    const struct {
        const char16_t *path;
        const char16_t *root;
        bool under;
    } cases[] = {
        {u"/lib/photos/a/b.jpg", u"/lib/photos", true},
        {u"/lib/photos/a/b.jpg", u"/lib/photos/", true},
        {u"/lib/photos/../etc/x", u"/lib/photos", false},
        {u"/lib/photosx/a.jpg", u"/lib/photos", false},
        {u"/lib/photos", u"/lib/photos", false},
        {u"/lib/photos//a.jpg", u"/lib/photos", false},
        {u"/lib/photos/./a.jpg", u"/lib/photos", false},
        {u"/lib/other/a.jpg", u"/lib/photos", false},
        {u"/a.jpg", u"/", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CvDb_FnsPathUnderRoot(c.path, c.root, u'/') != 0, c.under) << cvplat::Utf16ToUtf8(c.path);
}

// A scheme applied to one file reads values from the file's metadata tree.
class NamingSchemeTest : public SchemeElementsTest {
protected:
    void SetUp() override {
        SchemeElementsTest::SetUp();
        const std::uint32_t root = CvDbs_FindUniverseRootForNamespace(
            0, nullptr, kVocabularyUri, 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr, nullptr, nullptr);
        // Title takes a parameter and Place is a plain keyword. ParamValueNeedsParamKeyword
        // depends on that difference, so a change of these types changes what it tests.
        title_ = cvtest::MakeNode("Title", root, 3);
        Record(title_)->param_type = 4;
        place_ = cvtest::MakeNode("Place", root, 1);
        // path_ merely points at members of this fixture: the work buffer, the list of accepted
        // paths and the list of parameter values. They have to live as long as reads use path_.
        path_.path = buffer_;
        // The capacity counts UTF-16 units, 260 here, and not bytes.
        path_.capacity = static_cast<std::int32_t>(std::size(buffer_));
        path_.root = u"/lib/photos";
        path_.extension = "jpg";
        path_.paths = &paths_;
        path_.param_values = &values_;
    }
    void TearDown() override {
        // The lists are filled by the reads through path_ but belong to the fixture, so they are
        // released here, before the base class closes the store.
        CvMarkup_FreeKwAllocList(&paths_);
        CvMarkup_FreeKwAllocList(&values_);
        SchemeElementsTest::TearDown();
    }
    // A metadata value is two tree levels: an item whose data is the keyword's record, and below
    // it a child whose text is the value.
    void SetTitle(const std::u16string &value) {
        HTREEITEM item = tree_.InsertItem(TVIF_TEXT | TVIF_PARAM, u"Title", 0, 0, 0, 0,
                                          reinterpret_cast<LPARAM>(Record(title_)), TVI_ROOT, TVI_LAST);
        tree_.InsertItem(value.c_str(), item);
    }
    // The same two levels as in SetTitle, with one child for each value; the children are
    // siblings, in the order given.
    void SetPlaces(const std::vector<std::u16string> &leaves) {
        HTREEITEM item = tree_.InsertItem(TVIF_TEXT | TVIF_PARAM, u"Place", 0, 0, 0, 0,
                                          reinterpret_cast<LPARAM>(Record(place_)), TVI_ROOT, TVI_LAST);
        for (const std::u16string &leaf : leaves)
            tree_.InsertItem(leaf.c_str(), item);
    }
    // The parts land behind folder_root inside the destination element, so a computed path starts
    // with path_.root. Each caller supplies its own filename and accept elements where it wants a
    // path.
    static std::string Scheme(const std::string &parts) {
        return std::string("<xml xmlns:cvfns='") + CV_VOCABULARY_BASE +
               "/c/v/in/cvinc/cvfns_01_001.cvtv'>\n<cvfns:scheme><cvfns:fns_compute_folder_destination>\n"
               "<cvfns:folder_root/>" +
               parts + "</cvfns:fns_compute_folder_destination></cvfns:scheme>\n</xml>\n";
    }
    static std::string Dest(const char *name) {
        return std::string("cvfns:pointer_dest='/\"") + kVocabularyUri + "\":/" + name + "'";
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        // The list type stores its keys untyped; for this list each key is a pointer to a
        // terminated UTF-16 path.
        for (int i = 0; i < paths_.count; ++i)
            out.push_back(cvplat::Utf16ToUtf8(reinterpret_cast<const char16_t *>(paths_.keys[i])));
        return out;
    }

    std::uint32_t title_ = 0;
    std::uint32_t place_ = 0;
    // Stands for the metadata tree of the file being named; SetTitle and SetPlaces fill it before
    // a read.
    CTreeCtrl tree_;
    char16_t buffer_[260] = {};
    CV_FNS_PATH_STRUCT_T path_{};
    CV_KWLIST_STRUCT_T paths_{};
    CV_KWLIST_STRUCT_T values_{};
};

TEST_F(NamingSchemeTest, MetadataValueCannotLeaveTheRoot) {
    SetTitle(u"../x");
    const std::string doc = Scheme("<cvfns:constant_part cvfns:string='Trips'/><cvfns:folder_separator/>"
                                   "<cvfns:variable_part " +
                                   Dest("Title") +
                                   " cvfns:xslt_string='.'/><cvfns:filename/>"
                                   "<cvfns:constant_part cvfns:string='..'/><cvfns:constant_part "
                                   "cvfns:string='pic'/><cvfns:accept/>");
    ASSERT_GT(Read(doc, CV_DOC_FILE_NAMING, &tree_, &path_), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    ASSERT_EQ(Paths().size(), 1u);
    const std::string path = Paths()[0];
    // Root, "Trips" and a separator give "/lib/photos/Trips/". The title "../x" is cleaned to "x",
    // filename starts the last component, the constant ".." cleans to nothing, "pic" follows, and
    // accept adds the extension.
    EXPECT_EQ(path, "/lib/photos/Trips/x/pic.jpg");
    EXPECT_EQ(path.find("/.."), std::string::npos);
    EXPECT_TRUE(CvDb_FnsPathUnderRoot(cvplat::Utf8ToUtf16(path).c_str(), u"/lib/photos", u'/'));
}

// A scheme is digested as a namespace is: with the caller's digest record the read still computes the
// path, parts with attributes included, and the digest is closed again at the scheme's end.
TEST_F(NamingSchemeTest, SchemeIsDigestedWithTheCallersRecord) {
    // The name has to be a writable array because mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/schemedigestXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Both variables are set so that a user folder derived from either one lies inside the
    // temporary folder, which is removed at the end of the test.
    setenv("APPDATA", folder, 1);
    setenv("HOME", folder, 1);
    std::string doc = Scheme("<cvfns:constant_part cvfns:string='Trips'/><cvfns:folder_separator/>"
                             "<cvfns:filename/><cvfns:constant_part cvfns:string='pic'/><cvfns:accept/>");
    std::int32_t required = 0;
    CV_CVCS_STRUCT_T digest{};
    // The reader is called directly here because Read() passes 0 for the two arguments that carry
    // the required flag and the digest record.
    const std::int32_t r = CvDbE_ProcessXMLString(
        doc.data(), &tree_, nullptr, 0, CV_DOC_FILE_NAMING, u"doc", 0, 0, reinterpret_cast<intptr_t>(&path_), &errors_,
        nullptr, 0, 0, 0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0,
        reinterpret_cast<intptr_t>(&required), reinterpret_cast<intptr_t>(&digest), 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    EXPECT_GT(r, 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    EXPECT_EQ(digest.active, 0);
    EXPECT_EQ(Paths(), std::vector<std::string>{"/lib/photos/Trips/pic.jpg"});
    // The digest record is a local of this test, so what the read attached to it has to be
    // released by the test too.
    CvDbu_FreeCVCSPointers(&digest);
    std::filesystem::remove_all(folder);
}

TEST_F(NamingSchemeTest, LeavesAreJoinedAndConstantsCleaned) {
    SetPlaces({u"Europe", u"Paris"});
    const std::string doc = Scheme("<cvfns:constant_part cvfns:string='../../etc'/><cvfns:folder_separator/>"
                                   "<cvfns:leaf " +
                                   Dest("Place") +
                                   "/><cvfns:filename/><cvfns:constant_part cvfns:string='a'/>"
                                   "<cvfns:accept/>");
    ASSERT_GT(Read(doc, CV_DOC_FILE_NAMING, &tree_, &path_), 0) << Errors();
    // "../../etc" is cleaned to "etc" and opens the first folder. The two values below Place are
    // joined with an underscore into the one component "Europe_Paris", and the extension comes
    // from path_.
    EXPECT_EQ(Paths(), std::vector<std::string>{"/lib/photos/etc/Europe_Paris/a.jpg"});
}

// A part without a value stops the computation: nothing after it counts, and accept adds no path.
TEST_F(NamingSchemeTest, MissingValueStopsTheComputation) {
    // Nothing was put into the tree for Place, so the leaf has no value. The read still succeeds;
    // a missing value is a result and not an error.
    const std::string doc = Scheme("<cvfns:leaf " + Dest("Place") +
                                   "/><cvfns:filename/><cvfns:constant_part cvfns:string='a'/><cvfns:accept/>");
    ASSERT_GT(Read(doc, CV_DOC_FILE_NAMING, &tree_, &path_), 0) << Errors();
    EXPECT_TRUE(Paths().empty());
    // Now the item for Title exists but its value is empty text, which stops the computation in
    // the same way as an absent item.
    SetTitle(u"");
    const std::string other =
        Scheme("<cvfns:variable_part " + Dest("Title") + " cvfns:xslt_string='.'/><cvfns:filename/><cvfns:accept/>");
    // path_ carries its state from one read to the next, so the length is set back before a second
    // scheme is computed with it.
    path_.length = 0;
    ASSERT_GT(Read(other, CV_DOC_FILE_NAMING, &tree_, &path_), 0) << Errors();
    EXPECT_TRUE(Paths().empty());
}

TEST_F(NamingSchemeTest, RequiredAttributes) {
    // Each row leaves out one attribute, except the last, which gives a make_red value that is not
    // supported. The details are searched for letter by letter, so they have to follow the wording
    // of the reader's messages.
    const struct {
        std::string part;
        const char *detail;
    } cases[] = {
        {"<cvfns:constant_part/>", "constant_string attribute is required"},
        {"<cvfns:leaf/>", "PointerName is required"},
        {"<cvfns:variable_part cvfns:xslt_string='.'/>", "PointerName attribute is required"},
        {"<cvfns:variable_part " + Dest("Title") + "/>", "XSLT string expression is required"},
        {"<cvfns:variable_requirement " + Dest("Title") + " cvfns:xslt_string='.'/>",
         "comparison atrtribute is required"},
        {"<cvfns:fns_compute_param_value cvfns:make_red='1'/>", "Attribute pointer_dest is required"},
        {"<cvfns:fns_compute_param_value " + Dest("Title") + "/>", "Attribute make_red is required"},
        {"<cvfns:fns_compute_param_value " + Dest("Title") + " cvfns:make_red='9'/>",
         "Unsupported make_red attribute value"},
    };
    for (const auto &c : cases) {
        // Without emptying the list, a message left by an earlier row could satisfy the search for
        // this one.
        CvDbu_FreeErrorList(&errors_);
        Read(Scheme(c.part), CV_DOC_FILE_NAMING, &tree_, &path_);
        EXPECT_NE(Errors().find(c.detail), std::string::npos) << c.detail << "\n" << Errors();
    }
}

TEST_F(NamingSchemeTest, ParamValueNeedsParamKeyword) {
    // The make_red value is a supported one, so the keyword the pointer leads to is the one thing
    // to complain about.
    const std::string doc = Scheme("<cvfns:fns_compute_param_value " + Dest("Place") +
                                   " cvfns:make_red='2'></cvfns:fns_compute_param_value>");
    Read(doc, CV_DOC_FILE_NAMING, &tree_, &path_);
    EXPECT_NE(Errors().find("Pointer_dest must reference a param-taking element"), std::string::npos) << Errors();
}

// The items of a tree in pre-order, with their images.
std::vector<HTREEITEM> AllItems(const CTreeCtrl &tree) {
    std::vector<HTREEITEM> all;
    // The vector serves as a stack that is popped at its back, so siblings are put in reversed,
    // the first one last.
    std::vector<HTREEITEM> pending;
    for (HTREEITEM c = tree.GetRootItem(); c; c = tree.GetNextSiblingItem(c))
        pending.insert(pending.begin(), c);
    while (!pending.empty()) {
        HTREEITEM item = pending.back();
        pending.pop_back();
        all.push_back(item);
        // For children a and b this becomes {b, a}; appended to the stack, a is popped next and
        // its whole subtree comes out before b. Tests that address items by index rely on this
        // order.
        std::vector<HTREEITEM> children;
        for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
            children.insert(children.begin(), c);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return all;
}
// The image number tells which kind of scheme element an item stands for, so the list of images
// describes a tree's content in pre-order.
std::vector<int> Images(const CTreeCtrl &tree) {
    std::vector<int> images;
    for (HTREEITEM item : AllItems(tree)) {
        int image = 0, selected = 0;
        tree.GetItemImage(item, image, selected);
        images.push_back(image);
    }
    return images;
}
// The item data is a pointer to the record, so the reference is good until FreeSchemeItems runs on
// that tree.
const CV_SCHEME_ITEM_T &SchemeItem(const CTreeCtrl &tree, HTREEITEM item) {
    return *reinterpret_cast<const CV_SCHEME_ITEM_T *>(tree.GetItemData(item));
}
// The records the reader made for a scheme tree.
void FreeSchemeItems(const CTreeCtrl &tree) {
    // This suits trees that the reader filled, where the record and its four texts are separate
    // allocations. A tree built by hand from local records must not be passed here. The texts go
    // before the record that points to them.
    for (HTREEITEM item : AllItems(tree)) {
        auto *r = reinterpret_cast<CV_SCHEME_ITEM_T *>(tree.GetItemData(item));
        CvMarkupFree(r->pointer_dest);
        CvMarkupFree(r->xslt);
        CvMarkupFree(r->string);
        CvMarkupFree(r->comparison);
        CvMarkupFree(r);
    }
}

TEST_F(NamingSchemeTest, SchemeTreeItemsCarryTheValues) {
    CTreeCtrl tree;
    const std::string doc = Scheme("<cvfns:constant_part cvfns:string='Trips &amp; Tours'/><cvfns:leaf " +
                                   Dest("Place") + "/><cvfns:accept/>");
    // With this document kind and no path record the scheme is not computed; the reader fills the
    // tree with one item for each element.
    ASSERT_GT(Read(doc, CV_DOC_SEARCH, &tree, nullptr), 0) << Errors();
    const std::vector<HTREEITEM> all = AllItems(tree);
    // scheme > compute folder destination > root, constant, leaf, accept.
    EXPECT_EQ(Images(tree), (std::vector<int>{7, 8, 11, 3, 5, 6}));
    // In pre-order, index 3 is the constant and index 4 the leaf. The entity in the constant has
    // to arrive decoded, as a plain '&'.
    ASSERT_NE(SchemeItem(tree, all[3]).string, nullptr);
    EXPECT_EQ(cvplat::Utf16ToUtf8(SchemeItem(tree, all[3]).string), "Trips & Tours");
    ASSERT_NE(SchemeItem(tree, all[4]).pointer_dest, nullptr);
    EXPECT_EQ(std::string(SchemeItem(tree, all[4]).pointer_dest), std::string("/\"") + kVocabularyUri + "\":/Place");
    FreeSchemeItems(tree);
}

// A scheme tree written as cvfns elements is well-formed XML that the reader turns into the same tree; an
// item of no element kind writes only its children.
TEST_F(NamingSchemeTest, SavedSchemeReadsBackToTheSameTree) {
    // The records hold plain writable pointers and own nothing here, so these strings have to
    // outlive the saving and the comparison further down.
    std::string dest = std::string("/\"") + kVocabularyUri + "\":/Place";
    std::string xslt = "concat('a', \"<b>\")";
    // Quotes of both kinds, '<' and '&' have to be escaped inside an attribute, and the Greek
    // letters check the way from UTF-16 to UTF-8 and back.
    std::u16string constant = u"'<&\"x Αθήνα";
    std::u16string required = u"yes'";
    std::u16string comparison = u"<=";
    CV_SCHEME_ITEM_T plain{}, constant_part{}, leaf{}, variable{}, requirement{}, param{};
    constant_part.string = constant.data();
    leaf.pointer_dest = dest.data();
    variable.pointer_dest = dest.data();
    // The kind decides how the value is written: 1 goes with an XSLT text, while 3, used at the
    // end of this test, goes with a count taken from the right-hand string.
    variable.kind = 1;
    variable.xslt = xslt.data();
    std::string any = ".";
    requirement.pointer_dest = dest.data();
    requirement.kind = 1;
    requirement.xslt = any.data();
    requirement.string = required.data();
    requirement.comparison = comparison.data();
    param.pointer_dest = dest.data();
    param.make_red = 2;
    CTreeCtrl tree;
    // All items share the same label, so the image number alone tells the writer which element to
    // produce: 7 is a scheme, 3 a constant part, 5 a leaf, 2 a variable part, 10 a requirement, 9
    // a parameter value, 4 a folder separator.
    const auto insert = [&tree](HTREEITEM parent, int image, CV_SCHEME_ITEM_T &r) {
        return tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, u"item", image, image, 0, 0,
                               reinterpret_cast<LPARAM>(&r), parent, TVI_LAST);
    };
    HTREEITEM top = insert(TVI_ROOT, 0, plain);
    HTREEITEM scheme = insert(top, 7, plain);
    insert(scheme, 3, constant_part);
    insert(scheme, 5, leaf);
    // Image 13 stands for no element. The item leaves no tag of its own but still counts as a
    // level, so the variable part below it is indented by three blanks and not two.
    HTREEITEM other = insert(scheme, 13, plain);
    insert(other, 2, variable);
    insert(scheme, 10, requirement);
    insert(scheme, 9, param);
    insert(scheme, 4, plain);

    CV_XML_STRUCT_T xml{};
    // Layout 2 puts each tag on a line of its own and indents it by its depth.
    xml.layout = 2;
    CvDbE_SaveScheme(&tree, top, &xml);
    // The text may be null when nothing was written, and its length is taken from the count of
    // used bytes.
    const std::string body(xml.text ? xml.text : "", xml.used);
    CvMarkup_xml_free(xml.text);
    const std::string escaped_dest = "/&quot;" + std::string(kVocabularyUri) + "&quot;:/Place";
    EXPECT_EQ(body, "\n <cvfns:scheme>"
                    "\n  <cvfns:constant_part cvfns:string='&apos;&lt;&amp;&quot;x Αθήνα'>\n  </cvfns:constant_part>"
                    "\n  <cvfns:leaf cvfns:pointer_dest='" +
                        escaped_dest +
                        "'>\n  </cvfns:leaf>"
                        "\n   <cvfns:variable_part cvfns:pointer_dest='" +
                        escaped_dest +
                        "' cvfns:xslt_string='concat(&apos;a&apos;, &quot;&lt;b&gt;&quot;)'>\n   </cvfns:variable_part>"
                        "\n  <cvfns:variable_requirement cvfns:pointer_dest='" +
                        escaped_dest +
                        "' cvfns:xslt_string='.' cvfns:string='yes&apos;' cvfns:comparison='&lt;='>"
                        "\n  </cvfns:variable_requirement>"
                        "\n  <cvfns:fns_compute_param_value cvfns:pointer_dest='" +
                        escaped_dest +
                        "' cvfns:make_red='2'>\n  </cvfns:fns_compute_param_value>"
                        "\n  <cvfns:folder_separator>\n  </cvfns:folder_separator>"
                        "\n </cvfns:scheme>");

    // The saved body uses the cvfns prefix without declaring it, so it needs an enclosing element
    // that does before it can be parsed.
    const std::string file = std::string("<xml xmlns:cvfns='") + CV_VOCABULARY_BASE +
                             "/c/v/in/cvinc/cvfns_01_001.cvtv'>\n" + body + "\n</xml>\n";
    cvtest::TempDir dir;
    ASSERT_TRUE(cvtest::WriteFile(dir / "trip.cvfns", file));
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", (dir / "trip.cvfns").string()}).exitCode, 0);

    CTreeCtrl back;
    ASSERT_GT(Read(file, CV_DOC_SEARCH, &back, nullptr), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    // Nine items were inserted and seven come back: the top item and the one with image 13 wrote
    // no element, so the variable part now sits directly below the scheme.
    EXPECT_EQ(Images(back), (std::vector<int>{7, 3, 5, 2, 10, 9, 4}));
    const std::vector<HTREEITEM> all = AllItems(back);
    ASSERT_EQ(all.size(), 7u);
    // One original for each item read back, in the same pre-order as the images above; an item
    // without attributes is compared with the empty record.
    const CV_SCHEME_ITEM_T *originals[] = {&plain, &constant_part, &leaf, &variable, &requirement, &param, &plain};
    // Null gets a text of its own so that an attribute that was not there differs from an empty
    // one.
    const auto text = [](const char *t) { return std::string(t ? t : "(null)"); };
    const auto text16 = [](const char16_t *t) { return t ? cvplat::Utf16ToUtf8(t) : std::string("(null)"); };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const CV_SCHEME_ITEM_T &r = SchemeItem(back, all[i]);
        const CV_SCHEME_ITEM_T &o = *originals[i];
        EXPECT_EQ(text(r.pointer_dest), text(o.pointer_dest)) << i;
        EXPECT_EQ(text(r.xslt), text(o.xslt)) << i;
        EXPECT_EQ(text16(r.string), text16(o.string)) << i;
        EXPECT_EQ(text16(r.comparison), text16(o.comparison)) << i;
        EXPECT_EQ(r.kind, o.kind) << i;
        EXPECT_EQ(r.string_count, o.string_count) << i;
        EXPECT_EQ(r.make_red, o.make_red) << i;
    }
    FreeSchemeItems(back);

    // Counts of the left or right string instead of an XSLT text; in layout 0 a blank stands for each line
    // break and indentation.
    variable.xslt = nullptr;
    variable.kind = 3;
    variable.string_count = 7;
    CV_XML_STRUCT_T single{};
    // Saving starts at the item without an element, so its one child, the variable part, is all
    // that is written. Kind 3 turns the count of 7 into the non_xslt_right_string attribute.
    CvDbE_SaveScheme(&tree, other, &single);
    EXPECT_EQ(std::string(single.text ? single.text : "", single.used),
              " <cvfns:variable_part cvfns:pointer_dest='" + escaped_dest +
                  "' cvfns:non_xslt_right_string='7'> </cvfns:variable_part>");
    CvMarkup_xml_free(single.text);
}

// GPX tracks.

class GpxTest : public SchemeElementsTest {
protected:
    // Just the namespace root is made here. The keywords are left to AddVocabulary so that a test
    // can also read a track while they are missing.
    void SetUp() override {
        SchemeElementsTest::SetUp();
        root_ = CvDbs_FindUniverseRootForNamespace(0, nullptr, kGpxUri, 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr, nullptr,
                                                   nullptr);
    }
    // The keywords do not mirror the nesting of a GPX document: trk, trkseg and trkpt all stand
    // directly below the root, and lat and lon below trkpt.
    void AddVocabulary() {
        const std::uint32_t point = cvtest::MakeNode("trkpt", root_, 3);
        cvtest::MakeNode("lat", point, 3);
        cvtest::MakeNode("lon", point, 3);
        cvtest::MakeNode("trkseg", root_, 3);
        cvtest::MakeNode("trk", root_, 3);
    }
    // The bounds are fixed whatever points are passed, and points outside them are applied all the
    // same, as the tests at the equator show. BoundsAndVocabularyAreRequired cuts the maxlon
    // attribute out by its exact text.
    static std::string Gpx(const std::string &points) {
        return std::string("<?xml version='1.0' encoding='UTF-8'?>\n<gpx version='1.0' creator='test' xmlns='") +
               kGpxUri +
               "'>\n<bounds minlat='50.0' minlon='8.0' maxlat='50.003' maxlon='8.002'/>\n"
               "<trk><name>walk</name><trkseg>\n" +
               points + "</trkseg></trk>\n</gpx>\n";
    }
    // The elevation is the same for each point, so a picture placed between two of them gets 100
    // as well.
    static std::string Point(const char *lat, const char *lon, const char *time) {
        return std::string("<trkpt lat='") + lat + "' lon='" + lon + "'><ele>100.0</ele><time>" + time +
               "</time></trkpt>\n";
    }
    std::uint32_t root_ = 0;
};

TEST_F(GpxTest, ThreePointsApplyThreeSegments) {
    AddVocabulary();
    const char *times[] = {"2009-05-01T10:00:00+00:00", "2009-05-01T10:01:00+00:00", "2009-05-01T10:02:00+00:00"};
    // The start is parsed by the library's own date routine, so picture times and track times are
    // on one scale whatever that scale is.
    const double t0 = CvMarkup_ParseDateF(times[0], CV_DATE_ISO_ZONE, 0, 0);
    ASSERT_GT(t0, 0.0);
    CV_GPS_PLACEMENT_T pictures[4] = {};
    // The track runs from 0 to 120 seconds with a point each minute: 0 falls on the first point,
    // 30 and 90 half-way between two points, and 200 after the end.
    const double offsets[] = {0, 30, 90, 200};
    for (int i = 0; i < 4; ++i) {
        pictures[i].time = static_cast<std::uint64_t>(t0 + offsets[i]);
        // A position that is not on the track, so that the test can tell a kept former position
        // and an untouched picture from a placed one.
        pictures[i].latitude = 1.0;
    }
    CV_GPS_PLACEMENT_T *items[] = {&pictures[0], &pictures[1], &pictures[2], &pictures[3]};
    CV_GPS_PLACEMENT_LIST_T placements{4, items};
    CV_GPX_INFO_STRUCT_T info{};
    CV_GPS_TRACK_STRUCT_T track{};
    track.info = &info;
    track.placements = &placements;
    const std::string doc = Gpx(Point("50.000", "8.000", times[0]) + Point("50.001", "8.002", times[1]) +
                                Point("50.003", "8.002", times[2]));
    ASSERT_GT(Read(doc, kMetadataKind, nullptr, nullptr, CV_READ_GPS_TRACK, &track), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();

    EXPECT_EQ(track.points, 3);
    EXPECT_DOUBLE_EQ(info.start_time, t0);
    // The last of the three points is two minutes after the first, hence 120 seconds.
    EXPECT_DOUBLE_EQ(info.end_time, t0 + 120);
    EXPECT_EQ(info.too_fast, 0);
    // At the first point's time: the first point itself.
    EXPECT_TRUE(pictures[0].flags & CV_GPS_PLACED);
    EXPECT_NEAR(pictures[0].latitude, 50.0, 1e-9);
    EXPECT_NEAR(pictures[0].longitude, 8.0, 1e-9);
    // Half-way along the second segment, its former position kept.
    EXPECT_NEAR(pictures[1].latitude, 50.0005, 1e-9);
    // 30 of 60 seconds is a share of 0.5, so the longitude is 8.000 + 0.5 * 0.002 = 8.001.
    EXPECT_NEAR(pictures[1].longitude, 8.001, 1e-9);
    EXPECT_NEAR(pictures[1].elevation, 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(pictures[1].previous_latitude, 1.0);
    // Half-way along the third.
    EXPECT_NEAR(pictures[2].latitude, 50.002, 1e-9);
    EXPECT_NEAR(pictures[2].longitude, 8.002, 1e-9);
    // After the track's end: untouched.
    EXPECT_FALSE(pictures[3].flags & CV_GPS_PLACED);
    EXPECT_DOUBLE_EQ(pictures[3].latitude, 1.0);
}

// About 0.5 km in 10 seconds, 180 km/h, whichever way the step goes: north-south, or east-west where
// 0.0045 degrees of longitude on the equator at 90 E measure as much. With the flag such a segment places
// no picture.
TEST_F(GpxTest, TooFastSegments) {
    AddVocabulary();
    const char *times[] = {"2009-05-01T10:00:00+00:00", "2009-05-01T10:00:10+00:00"};
    const double t0 = CvMarkup_ParseDateF(times[0], CV_DATE_ISO_ZONE, 0, 0);
    const struct {
        const char *lat0, *lon0, *lat, *lon;
    } steps[] = {{"0.0", "0.0", "0.0045", "0.0"}, {"0.0", "90.0", "0.0", "90.0045"}};
    for (const auto &step : steps) {
        // The segment is counted as too fast with and without the flag; the flag changes whether
        // the picture is placed.
        for (const std::uint32_t flags : {0u, static_cast<std::uint32_t>(CV_GPX_SKIP_TOO_FAST)}) {
            CV_GPS_PLACEMENT_T picture{};
            // Five seconds in is the middle of the ten-second segment, well away from both end
            // points.
            picture.time = static_cast<std::uint64_t>(t0 + 5);
            CV_GPS_PLACEMENT_T *items[] = {&picture};
            CV_GPS_PLACEMENT_LIST_T placements{1, items};
            CV_GPX_INFO_STRUCT_T info{};
            info.flags = flags;
            CV_GPS_TRACK_STRUCT_T track{&info, &placements, 0, 0, 0, 0, 0, 0};
            const std::string doc = Gpx(Point(step.lat0, step.lon0, times[0]) + Point(step.lat, step.lon, times[1]));
            ASSERT_GT(Read(doc, kMetadataKind, nullptr, nullptr, CV_READ_GPS_TRACK, &track), 0) << Errors();
            EXPECT_EQ(info.too_fast, 1) << step.lon0 << " " << flags;
            EXPECT_EQ((picture.flags & CV_GPS_PLACED) != 0, flags == 0) << step.lon0 << " " << flags;
        }
    }
}

// Points of equal time make a segment of no length in time: a picture of exactly that time stays at the
// segment's first point.
TEST_F(GpxTest, EqualTimesPlaceAtThePreviousPoint) {
    AddVocabulary();
    const char *before = "2009-05-01T09:59:50+00:00";
    const char *at = "2009-05-01T10:00:00+00:00";
    CV_GPS_PLACEMENT_T picture{};
    picture.time = static_cast<std::uint64_t>(CvMarkup_ParseDateF(at, CV_DATE_ISO_ZONE, 0, 0));
    CV_GPS_PLACEMENT_T *items[] = {&picture};
    CV_GPS_PLACEMENT_LIST_T placements{1, items};
    CV_GPX_INFO_STRUCT_T info{};
    CV_GPS_TRACK_STRUCT_T track{&info, &placements, 0, 0, 0, 0, 0, 0};
    // The first segment ends at the picture's time and places it at its end, latitude 20. The
    // second has no duration, so no share of it can be computed, and its start, again 20, is used.
    const std::string doc = Gpx(Point("10.0", "8.0", before) + Point("20.0", "8.0", at) + Point("30.0", "9.0", at));
    ASSERT_GT(Read(doc, kMetadataKind, nullptr, nullptr, CV_READ_GPS_TRACK, &track), 0) << Errors();
    EXPECT_TRUE(picture.flags & CV_GPS_PLACED);
    EXPECT_DOUBLE_EQ(picture.latitude, 20.0);
    EXPECT_DOUBLE_EQ(picture.longitude, 8.0);
    // The picture started at latitude 0, so a former latitude of 20 shows that it was placed
    // twice, first by the earlier segment and then by the one without duration.
    EXPECT_DOUBLE_EQ(picture.previous_latitude, 20.0);
}

// The distance is the great circle of radius 6360 km: a segment timed to 120 km/h by an independent
// haversine is too fast 0.1 % sooner and not 0.1 % later.
TEST(GpsDistance, AgreesWithAnIndependentHaversine) {
    // One degree of longitude at the equator, at 60 degrees where it is about half as long, across
    // 90 E, and across the date line, where the plain difference of the longitudes would be 359
    // degrees.
    const struct {
        double lat, lon0, lon;
    } cases[] = {{0.0, 0.0, 1.0}, {60.0, 0.0, 1.0}, {60.0, 89.5, 90.5}, {-45.0, 179.5, -179.5}};
    // Both points of a case share one latitude, so the latitude term of the haversine formula is
    // zero and is left out.
    std::string code = "import math\n"
                       "def km(lat, lon0, lon):\n"
                       "    p = math.radians(lat)\n"
                       "    d = math.radians(lon - lon0)\n"
                       "    return 2 * 6360 * math.asin(math.sqrt(math.cos(p) ** 2 * math.sin(d / 2) ** 2))\n";
    // One line is printed for each case, in table order; the loop further down reads them back in
    // the same order.
    for (const auto &c : cases)
        code += "print(repr(km(" + std::to_string(c.lat) + ", " + std::to_string(c.lon0) + ", " +
                std::to_string(c.lon) + ")))\n";
    const cvtest::RunResult python = cvtest::Run({"python3", "-c", code});
    ASSERT_EQ(python.exitCode, 0) << code;
    std::istringstream lines(python.out);
    for (const auto &c : cases) {
        double km = 0;
        ASSERT_TRUE(lines >> km);
        // The time in seconds that the distance takes at 120 km/h: one degree on the equator is
        // about 111 km, which gives about 3330 seconds.
        const double span = km * 3600.0 / 120.0;
        // 0.999 of that time means about 120.12 km/h and 1.001 about 119.88 km/h, so the limit is
        // enclosed from both sides.
        for (const double stretch : {0.999, 1.001}) {
            CV_GPX_INFO_STRUCT_T info{};
            CV_GPS_TRACK_STRUCT_T track{};
            track.info = &info;
            CV_PARSESTATE_T state{};
            // No document is read here, so the state gets by hand the option bit and the track
            // record that a read would otherwise supply.
            state.options = CV_READ_GPS_TRACK;
            state.track_record = &track;
            // The first call has no point before it and just sets the start; the second one closes
            // the segment whose speed is judged.
            CvDbE_ApplyGpsSegment(&state, c.lat, c.lon0, 0.0, 1000.0, 0);
            CvDbE_ApplyGpsSegment(&state, c.lat, c.lon, 0.0, 1000.0 + span * stretch, 0);
            EXPECT_EQ(info.too_fast, stretch < 1.0 ? 1 : 0) << c.lat << " " << c.lon0 << " " << km;
        }
    }
}

TEST_F(GpxTest, TrackPointAttributes) {
    AddVocabulary();
    // The limits themselves, 90 and 180 degrees of either sign, are valid. Text that is not a
    // number gives the same message as a number out of range.
    const struct {
        const char *point;
        const char *detail; // null: accepted
    } cases[] = {
        {"<trkpt lat='90' lon='-180'/>", nullptr},
        {"<trkpt lat='-90' lon='180'/>", nullptr},
        {"<trkpt lat='90.5' lon='8'/>", "Attributes out of valid range"},
        {"<trkpt lat='50' lon='-180.01'/>", "Attributes out of valid range"},
        {"<trkpt lat='north' lon='8'/>", "Attributes out of valid range"},
        {"<trkpt lat='50'/>", "Required attributes are missing"},
        {"<trkpt lon='8'/>", "Required attributes are missing"},
    };
    for (const auto &c : cases) {
        CvDbu_FreeErrorList(&errors_);
        // A new record for each row, so that the count of points belongs to this point alone. It
        // has neither info nor placements, and the point has no time, yet an accepted point is
        // still counted.
        CV_GPS_TRACK_STRUCT_T track{};
        // A bad point does not end the read: the result stays positive, the message goes into the
        // list and the point is not counted.
        ASSERT_GT(Read(Gpx(c.point), kMetadataKind, nullptr, nullptr, CV_READ_GPS_TRACK, &track), 0) << c.point;
        if (c.detail) {
            EXPECT_NE(Errors().find(c.detail), std::string::npos) << c.point << "\n" << Errors();
            EXPECT_EQ(track.points, 0) << c.point;
        } else {
            EXPECT_EQ(errors_.count, 0) << c.point << "\n" << Errors();
            EXPECT_EQ(track.points, 1) << c.point;
        }
    }
}

TEST_F(GpxTest, BoundsAndVocabularyAreRequired) {
    CV_GPS_TRACK_STRUCT_T track{};
    // The keywords have not been added yet, so the point is refused with a message and not
    // counted.
    Read(Gpx(Point("50", "8", "2009-05-01T10:00:00+00:00")), kMetadataKind, nullptr, nullptr, CV_READ_GPS_TRACK,
         &track);
    EXPECT_NE(Errors().find("No support for GPX in this vocabulary set"), std::string::npos) << Errors();
    EXPECT_EQ(track.points, 0);

    AddVocabulary();
    CvDbu_FreeErrorList(&errors_);
    std::string doc = Gpx("");
    // 15 is the length of the attribute with its leading blank, so this line and the bounds text
    // in Gpx() have to change together.
    doc.replace(doc.find(" maxlon='8.002'"), 15, "");
    Read(doc, kMetadataKind, nullptr, nullptr, CV_READ_GPS_TRACK, &track);
    EXPECT_NE(Errors().find("Missing attributes in gpx bounds element"), std::string::npos) << Errors();
}

// Without the option bit the record of parameter 22 is no track and is left alone.
TEST_F(GpxTest, RecordIsATrackOnlyWithTheOptionBit) {
    AddVocabulary();
    CV_GPS_TRACK_STRUCT_T track{};
    // The document would count one point if the option were set, so a count of 0 comes from the
    // missing bit and not from the input.
    ASSERT_GT(Read(Gpx(Point("50", "8", "2009-05-01T10:00:00+00:00")), kMetadataKind, nullptr, nullptr, 0, &track), 0)
        << Errors();
    EXPECT_EQ(track.points, 0);
}

TEST_F(GpxTest, PointsGoIntoTheMetadataTree) {
    AddVocabulary();
    CTreeCtrl tree;
    // This read has a tree and no track record, so the point has to appear as items of the tree.
    ASSERT_GT(Read(Gpx(Point("50.5", "8.25", "2009-05-01T10:00:00+00:00")), 0x30, &tree, nullptr), 0) << Errors();
    std::vector<std::string> labels;
    std::vector<HTREEITEM> pending{tree.GetRootItem()};
    while (!pending.empty()) {
        HTREEITEM item = pending.back();
        pending.pop_back();
        if (!item)
            continue;
        labels.push_back(cvplat::Utf16ToUtf8(tree.GetItemText(item)));
        for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
            pending.push_back(c);
        // The walk was started with the first root item alone, so its siblings are added here.
        // Items further along can be visited more than once, which does not matter to a search for
        // labels.
        if (!tree.GetParentItem(item))
            for (HTREEITEM s = tree.GetNextSiblingItem(item); s; s = tree.GetNextSiblingItem(s))
                pending.push_back(s);
    }
    bool lat = false, lon = false;
    for (const std::string &l : labels) {
        // 50.5 and 8.25 are exact in binary, so their long decimal form ends in zeros and can be
        // compared as text.
        lat = lat || l.find("50.5000000000000000") != std::string::npos;
        lon = lon || l.find("8.2500000000000000") != std::string::npos;
    }
    EXPECT_TRUE(lat && lon) << ::testing::PrintToString(labels);
}

} // namespace
