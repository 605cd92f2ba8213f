// The web gallery's two pages over a small catalogue: the script's arrays as node reads them, the pages as
// xmllint and Python's HTML parser read them, and names that need escaping everywhere they go.
#include "pets_vocabulary.h"
#include "running_frame.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/search_context.h"
#include "cvstore/xml_reader.h"
#include "vocabweb/search_tree_page.h"

#include "cvtest/support.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Builds small picture catalogues, exports them to a temporary folder and judges the pages with
// outside readers instead of a stored copy. AddPicture catalogues a picture and remembers its id,
// Context makes a search result of those ids, and Write passes that result to the exporter. Write
// crafts a context only when there is none, so pictures have to be added before the first Write or
// Context call. Helpers then run the page's arrays in node or reduce its markup to plain lines
// that the tests can compare.
constexpr DWORD kPicturesInPhotos = 0x20000;
constexpr char kOddKeyword[] = "<b>\"x\"</b>&";
// The apostrophe, quotes and blank need different treatment in a link, an attribute and a script
// string, and one test follows the name through all three.
constexpr char kOddFile[] = "it's \"a\".jpg";

class GalleryPages : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        const desktest::PetKeywords pets = desktest::LoadPetsVocabulary();
        dog_ = pets.dog;
        puppy_ = pets.puppy;
        cat_ = pets.cat;
        const uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        width_ = CvDbE_LookUpKeyword("xdimension", stat, 0, 0, 1);
        height_ = CvDbE_LookUpKeyword("ydimension", stat, 0, 0, 1);
        ASSERT_TRUE(dog_ && puppy_ && cat_ && width_ && height_);
        // The exporter writes into this folder, and one test puts an old page there before
        // exporting.
        fs::create_directories(out_);
    }
    void TearDown() override {
        CvDb_DestroySearchContext(context_);
        RunningFrame::TearDown();
    }
    // A picture of the catalogue in `folder` (below the test folder) with its keywords and size.
    uint32_t AddPicture(const std::string &folder, const std::string &name, std::vector<uint32_t> keywords,
                        int width = 640, int height = 480) {
        // Only the folder is made on disk. No image file is written, since the tests need just the
        // catalogue entry and its tags.
        fs::create_directories(dir_ / folder);
        const uint32_t image = CvDbE_SpecifyImageFilenameA((dir_ / folder).c_str(), name.c_str(), '/', 0);
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (const uint32_t keyword : keywords)
            CvMarkup_AugmentTags(&tags, keyword, 0, 0, 0);
        // The size is stored as tag values. The grid test relies on it to tell portrait from
        // landscape.
        CvMarkup_AugmentTags(&tags, width_, 0, static_cast<uint64_t>(width), 0);
        CvMarkup_AugmentTags(&tags, height_, 0, static_cast<uint64_t>(height), 0);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
        images_.push_back(static_cast<int32_t>(image));
        return image;
    }
    // The pictures added so far as the export's result, in that order.
    SearchContext *Context() {
        // The result is stored through the address of context_, so the fixture keeps it and
        // TearDown destroys it; callers only borrow the pointer.
        CvDbE_CraftSearchContext(images_.data(), static_cast<int32_t>(images_.size()), &context_);
        return context_;
    }
    int Write(const std::u16string &userData, const std::u16string &install) {
        // An existing context is reused as it stands, which keeps changes a test made to it, such
        // as an export number.
        return WriteSearchTreePage(out_.c_str(), context_ ? context_ : Context(), kPicturesInPhotos, userData.c_str(),
                                   install.c_str());
    }
    std::string Page(const char *name) const { return cvtest::ReadFile(out_ / name); }

    cvtest::TempDir dir_{"cvgallery"};
    // Built from dir_, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    fs::path out_ = dir_ / "export";
    uint32_t dog_ = 0, puppy_ = 0, cat_ = 0, width_ = 0, height_ = 0;
    std::vector<int32_t> images_;
    SearchContext *context_ = nullptr;
};

// The script part of the tree page (up to the page script) run by node; prints what `expression` gives.
std::string RunScript(const std::string &page, const std::string &expression) {
    const std::size_t start = page.find("<SCRIPT>");
    // The cut ends with the line of the keyword_lengths array, which leaves out the page script
    // that follows. If that array is not found, the inner npos makes the outer search fail too,
    // and the function returns an empty string that matches no expected output.
    const std::size_t end = page.find("\n", page.find("keyword_lengths = "));
    if (start == std::string::npos || end == std::string::npos)
        return {};
    cvtest::TempDir dir("cvnode");
    // The 8 skips the characters of the opening script tag. JSON.stringify gives compact text and
    // console.log adds a line end, hence expected values such as "[70]\n".
    cvtest::WriteFile(dir / "page.js",
                      page.substr(start + 8, end - start - 8) + "\nconsole.log(JSON.stringify(" + expression + "))\n");
    return cvtest::Run({"node", (dir / "page.js").string()}).out;
}

TEST_F(GalleryPages, SeventyPicturesOfOneKeyword) {
    ASSERT_TRUE(cvtest::HaveTool("node"));
    for (int i = 1; i <= 68; ++i)
        AddPicture("a", "p" + std::to_string(i) + ".jpg", {dog_});
    AddPicture("a", "same.jpg", {dog_});
    const uint32_t second = AddPicture("b", "same.jpg", {dog_});
    // Both files are called same.jpg but come from different folders, and the export puts them in
    // one. Number 1 turns the second into same1.jpg. The array is indexed by image id and must be
    // set before Write.
    Context()->export_numbers[second] = 1;
    ASSERT_EQ(Write(u"", u""), 0);
    const std::string page = Page("search_tree.html");

    // The length array has one more entry than there are keywords, as its numbering starts at 1.
    EXPECT_EQ(RunScript(page, "[numberOfImages, numberOfKeywords + 1 == keyword_lengths.length]"), "[70,true]\n");
    // Dog alone carries pictures of its own; the keywords above it only hold it.
    EXPECT_EQ(RunScript(page, "keyword_lengths.filter(n => n > 0)"), "[70]\n");
    // Names are also numbered from 1, so with 70 pictures the slice from 69 gives exactly the last
    // two.
    EXPECT_EQ(RunScript(page, "image_names.slice(69)"), "[\"same.jpg\",\"same1.jpg\"]\n");
    // Last picture first; a line break before the 32nd and the 64th number.
    const std::size_t at = page.find("big_array = [0,");
    ASSERT_NE(at, std::string::npos);
    const std::string array = page.substr(at, page.find("]\n", at) - at);
    // After the leading 0 the numbers run down from 70, so the n-th is 71 - n: the 32nd is 39 and
    // the 64th is 7. A third break would need a 96th number, so two are expected in all.
    EXPECT_NE(array.find(",40,\n39,"), std::string::npos) << array;
    EXPECT_NE(array.find(",8,\n7,"), std::string::npos) << array;
    EXPECT_EQ(std::count(array.begin(), array.end(), '\n'), 2) << array;

    const std::string images = Page("images.html");
    EXPECT_NE(images.find("href=\"images/photos/same.jpg\""), std::string::npos);
    EXPECT_NE(images.find("href=\"images/photos/same1.jpg\""), std::string::npos);
}

TEST_F(GalleryPages, OddNamesAreEscapedAndThePagesAreWellFormed) {
    ASSERT_TRUE(cvtest::HaveTool("xmllint"));
    // Renamed before the export, so the odd text has to pass through the tree, the tooltips and
    // the script.
    ASSERT_NE(CvDb_SetKeywordName(cat_, kOddKeyword), nullptr);
    AddPicture("a", kOddFile, {cat_, dog_}, 300, 400);
    AddPicture("a", "wide.jpg", {dog_}, 400, 300);
    // With the install folder given, the shipped page script is part of the page and is checked
    // along with the markup.
    ASSERT_EQ(Write(u"", cvplat::Utf8ToUtf16(CV_INSTALL_DIR)), 0);

    for (const char *page : {"search_tree.html", "images.html"}) {
        const auto lint = cvtest::Run({"xmllint", "--html", "--noout", (out_ / page).string()}, cvtest::Stderr::Join);
        EXPECT_EQ(lint.exitCode, 0) << page << "\n" << lint.out;
        // xmllint's HTML parser recovers from many errors, so silence is demanded as well as exit
        // code 0. Its messages go to stderr, which is why that is joined in.
        EXPECT_EQ(lint.out, "") << page;
    }
    // What a browser's parser makes of the pages: texts and attributes intact, every link closed.
    const auto parsed = cvtest::RunPython(R"(
import sys
from html.parser import HTMLParser
class Reader(HTMLParser):
    def __init__(self):
        super().__init__()
        self.open_links = 0
        self.bad = False
        self.texts = []
        self.attrs = []
    def handle_starttag(self, tag, attrs):
        if tag == 'a':
            self.bad |= self.open_links != 0
            self.open_links += 1
        self.attrs += [(tag, k, v) for k, v in attrs]
    def handle_endtag(self, tag):
        if tag == 'a':
            self.open_links -= 1
    def handle_data(self, data):
        self.texts.append(data)
for path in sys.argv[1:]:
    r = Reader()
    r.feed(open(path, encoding='utf-8').read())
    r.close()
    print('links', 'closed' if r.open_links == 0 and not r.bad else 'open')
    for text in r.texts:
        print('text', text)
    for tag, k, v in r.attrs:
        print('attr', tag, k, v)
)",
                                          {(out_ / "search_tree.html").string(), (out_ / "images.html").string()});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.out;
    const std::string &out = parsed.out;
    // The added line end makes the match reach the end of a line, so a title ending in Dog is not
    // satisfied by one that goes on after it.
    const auto has = [&out](const std::string &line) { return out.find(line + "\n") != std::string::npos; };
    EXPECT_EQ(out.find("links open"), std::string::npos) << out;
    // The first and last hits differ only if the text occurs at least twice, once for each page.
    EXPECT_NE(out.find("links closed"), out.rfind("links closed")) << "both pages read";
    EXPECT_TRUE(has(std::string("text ") + kOddKeyword)) << out;
    EXPECT_TRUE(has(std::string("attr img alt click to filter on ") + kOddKeyword)) << out;
    // The odd keyword is on one picture and Dog on two, which covers both the singular and the
    // plural wording.
    EXPECT_TRUE(
        has(std::string("attr img title click for thumbnails of 1 image that contain the keyword ") + kOddKeyword))
        << out;
    EXPECT_TRUE(has("attr img title click for thumbnails of 2 images that contain the keyword Dog")) << out;
    EXPECT_TRUE(has("attr a href images/photos/it%27s%20%22a%22.jpg")) << out;
    EXPECT_TRUE(has("attr img src images/thumbnails/it%27s%20%22a%22.jpg")) << out;
    // Either order of the two keywords is accepted.
    EXPECT_TRUE(has(std::string("attr img title ") + "Dog, " + kOddKeyword) ||
                has(std::string("attr img title ") + kOddKeyword + ", Dog"))
        << out;
    // The export name reaches the script as the same text.
    EXPECT_EQ(RunScript(Page("search_tree.html"), "image_names[1]"), "\"it's \\\"a\\\".jpg\"\n");

    // A portrait thumbnail is held to 100 pixels high, a landscape one to 100 wide.
    const std::string images = Page("images.html");
    const std::size_t first = images.find("ID=\"image_1\""), second = images.find("ID=\"image_2\"");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(images.substr(first, second - first).find("HEIGHT=\"100\""), std::string::npos);
    EXPECT_NE(images.substr(second).find("WIDTH=\"100\""), std::string::npos);
    // The landscape picture must not have its height fixed as well.
    EXPECT_EQ(images.substr(second).find("HEIGHT=\"100\""), std::string::npos);
}

// Each tree row as a browser reads it: its pictures before the keyword's folder, then its text.
std::string TreeRows(const fs::path &page) {
    // Collects the image names of a row up to its folder icon, without directory and
    // four-character extension. The bar marks that icon: later images are ignored and the bar
    // itself is not printed. The first text inside a span ends the row, giving lines such as "Cat:
    // tree_leaf_blank tree_leaf_last" with one name per image.
    return cvtest::RunPython(R"(
import sys
from html.parser import HTMLParser
class Rows(HTMLParser):
    def __init__(self):
        super().__init__()
        self.row = None
        self.in_span = False
    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == 'div' and attrs.get('class') == 'item1':
            self.row = []
        elif tag == 'img' and self.row is not None:
            if (attrs.get('id') or '').startswith('FolderIcon_'):
                self.row.append('|')
            elif self.row[-1:] != ['|'] and '|' not in self.row:
                self.row.append(attrs['src'].split('/')[-1][:-4])
        elif tag == 'span':
            self.in_span = True
    def handle_data(self, data):
        if self.in_span and self.row is not None:
            print(data + ':', ' '.join(x for x in self.row if x != '|'))
            self.row = None
            self.in_span = False
Rows().feed(open(sys.argv[1], encoding='utf-8').read())
)",
                             {page.string()})
        .out;
}

// Handles, leaves and indents: Dog has a shown child and a shown sibling after it, Puppy and Cat are the last
// of their branches, and below the last branch Animals the indent is blank.
TEST_F(GalleryPages, TheTreeDrawsHandlesLeavesAndIndentsByPlace) {
    // Dog has no picture of its own here and is shown because Puppy below it has one.
    AddPicture("a", "puppy.jpg", {puppy_});
    AddPicture("a", "cat.jpg", {cat_});
    ASSERT_EQ(Write(u"", u""), 0);
    const std::string rows = TreeRows(out_ / "search_tree.html");
    const auto row = [&rows](const std::string &name) {
        // The leading line end keeps a name from matching inside another row. The first row has
        // none before it, so ALL is checked separately.
        const std::size_t at = rows.find("\n" + name + ": ");
        return at == std::string::npos ? std::string() : rows.substr(at + 1, rows.find('\n', at + 1) - at - 1);
    };
    EXPECT_EQ(rows.substr(0, rows.find('\n')), "ALL: tree_open_only") << rows;
    const std::string pets = row("pets");
    ASSERT_FALSE(pets.empty()) << rows;
    // pets sits at depth 1, without indents; its children carry one indent for its level.
    const std::string petsLevel =
        pets.find("tree_open_last") != std::string::npos ? "tree_leaf_blank" : "tree_leaf_bypass";
    EXPECT_EQ(row("Animals"), "Animals: " + petsLevel + " tree_open_last") << rows;
    EXPECT_EQ(row("Dog"), "Dog: " + petsLevel + " tree_leaf_blank tree_open_continue") << rows;
    // Three indents and a leaf: one for pets, a blank for Animals, a line for Dog because Cat
    // still follows, then Puppy's own mark as last child.
    EXPECT_EQ(row("Puppy"), "Puppy: " + petsLevel + " tree_leaf_blank tree_leaf_bypass tree_leaf_last") << rows;
    EXPECT_EQ(row("Cat"), "Cat: " + petsLevel + " tree_leaf_blank tree_leaf_last") << rows;
}

TEST_F(GalleryPages, TheUsersPageScriptOverridesTheShippedOne) {
    AddPicture("a", "one.jpg", {dog_});
    const fs::path user = dir_ / "user";
    fs::create_directories(user / "WebSearch");
    // The script file also closes the script and head and opens the body, so a replacement has to
    // carry that markup too.
    cvtest::WriteFile(user / "WebSearch" / "jf2.jf", "// users own script\n</SCRIPT></HEAD><BODY><DIV>\n");
    ASSERT_EQ(Write(cvplat::Utf8ToUtf16(user.string()), cvplat::Utf8ToUtf16(CV_INSTALL_DIR)), 0);
    EXPECT_NE(Page("search_tree.html").find("// users own script\n"), std::string::npos);
    EXPECT_EQ(Page("search_tree.html").find("function applyFilter"), std::string::npos);

    // The same context is exported again into the same folder; only the user's file has gone, so
    // the shipped script must take its place.
    fs::remove(user / "WebSearch" / "jf2.jf");
    ASSERT_EQ(Write(cvplat::Utf8ToUtf16(user.string()), cvplat::Utf8ToUtf16(CV_INSTALL_DIR)), 0);
    EXPECT_NE(Page("search_tree.html").find("function applyFilter"), std::string::npos);
}

TEST_F(GalleryPages, NoPictureLeavesTheTreePageEmptyAndNoGrid) {
    // Old content is planted so that the empty page below proves the export overwrote it.
    cvtest::WriteFile(out_ / "search_tree.html", "old");
    images_ = {};
    CvDb_RefreshSearchContext(&context_);
    // An empty result is not an error: the call still returns 0.
    ASSERT_EQ(Write(u"", u""), 0);
    EXPECT_EQ(Page("search_tree.html"), "");
    EXPECT_FALSE(fs::exists(out_ / "images.html"));
}

} // namespace
