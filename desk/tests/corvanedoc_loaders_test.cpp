// The document's readers over the shipped catalogue: tag sets into the TagSet tree (errors returned, not
// shown), saved searches into the search context, music-tag strings and listings, a GPX track past the
// read limit; every file closed again. Then the metadata trees' rebuild by slot and the drop lists.
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/dynamic_strings.h"
#include "cvstore/gps_tracks.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/xml_reader.h"
#include "cvtest/gui.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// The vocabulary addresses serve twice: this one is bound to the cv prefix in the files the tests
// write, and the EXIF and ID3 ones are the keys by which CvDbs_GetRoot finds a vocabulary's root
// keyword in the catalogue.
const std::string kOwn = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
const std::string kExif = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/exif_01_001.cvtv";
const std::string kId3 = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/id3_01_001.cvtv";

// The body goes in as it stands, without escaping, so a caller writes entities itself, as the tag
// set title with &amp; does. The closing tag is appended even when the body stops in the middle of
// an element, which the broken search test relies on.
std::string Document(const std::string &body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + kOwn + "'>" + body + "\n</xml>\n";
}

// The process's descriptors of regular files, with the file each names (the event loop's own descriptors
// come and go with the first dialog).
std::set<std::string> OpenDescriptors() {
    // Each entry joins the descriptor number and the path, so a second descriptor left open on the
    // same file still makes the set differ. Tests take one set before the loads and compare it
    // with another afterwards.
    std::set<std::string> fds;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor can be gone by the time its link is read; the error code overload turns
        // that into a skipped entry instead of an exception. The descriptor that the iteration
        // itself holds names a directory, so the regular file test drops it.
        const fs::path target = fs::read_symlink(entry.path(), ec);
        if (!ec && fs::is_regular_file(target, ec))
            fds.insert(entry.path().filename().string() + " " + target.string());
    }
    return fds;
}

std::u16string U16(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// Answers every error list dialog that opens while it lives, noting its text.
class ErrorDialogs {
public:
    // A loader that shows a modal dialog does not return until it closes, so the test body cannot
    // answer it. The timer can, because the dialog's own event loop keeps delivering its ticks.
    ErrorDialogs() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // The text is copied before the key press, since the press may close the dialog. A
            // modal window without a plain text field gets the key too but leaves no entry in
            // texts.
            if (auto *text = modal->findChild<QPlainTextEdit *>())
                texts.push_back(text->toPlainText().toStdString());
            QTest::keyClick(modal, Qt::Key_Return);
        });
        timer_.start();
    }
    std::string All() const {
        std::string all;
        for (const std::string &t : texts)
            all += t + "\n";
        return all;
    }
    std::vector<std::string> texts;

private:
    // Declared after texts, so it is destroyed first and no tick can reach a list that is already
    // gone.
    QTimer timer_;
};

// Joins a bare document to two tag tree views without a main frame. Loaders are called on the
// document directly; the tests then look at the trees, the header, the error list and the open
// descriptors. The header and error list are reused from call to call within a test, so a later
// load meets what an earlier one left in them.
class LoadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        doc_.OnNewDocument();
        doc_.m_pActiveTreeView = &active_;
        doc_.m_pTagTreeView = &allTags_;
        // The loads are checked against these two root items: nodes are expected below the first,
        // and the check mark on the second tells whether the set had content.
        tagSetRoot_ = active_.m_TreeCtrl.InsertItem(u"Tag Set");
        allTagsRoot_ = allTags_.m_tree.InsertItem(u"All Tags");
        // Most tests build their files around this keyword's path, so a catalogue that lacks it
        // stops the test here rather than in a misleading later check.
        fnumber_ = CvDbE_LookUpKeyword("FNumber", CvDbs_GetRoot(kExif.c_str()), 0, 0, 1);
        ASSERT_NE(fnumber_, 0u);
    }
    void TearDown() override {
        // The views are declared after the document and so are destroyed before it, and the
        // metadata test's views are locals already gone by now. Clearing the pointers keeps the
        // document from holding addresses of dead views when its own destructor runs.
        doc_.m_pActiveTreeView = nullptr;
        doc_.m_pTagTreeView = nullptr;
        doc_.m_pMetadataTreeView = nullptr;
        doc_.m_pPictureView = nullptr;
        // Tests that need a search context have it made through the document's pointer; the
        // fixture releases it here, so they do not destroy it themselves.
        if (doc_.m_pSearchContext)
            CvDb_DestroySearchContext(doc_.m_pSearchContext);
        doc_.m_pSearchContext = nullptr;
        // Taken by reference to the pointer type, with null entries skipped, because a load fills
        // in just the texts its file supplies.
        for (char16_t *&text : header_.texts)
            if (text)
                CvMarkupFree(text);
        CvDbu_FreeErrorList(&errors_);
    }

    // Turns a keyword number into the path text that pointer_dest attributes carry. The store
    // allocates the path, so it is copied and released with CvMarkupFree; a null result becomes an
    // empty string.
    static std::string PathOf(std::uint32_t keyword) {
        char *path = CvDb_CreatePath(CvDbu_GetTS(keyword), "test", 0);
        std::string out = path ? path : "";
        if (path)
            CvMarkupFree(path);
        return out;
    }
    // A failed write is recorded but does not stop the test, because a function that returns a
    // value cannot use the fatal assertions. Writing the same name again replaces the file, as the
    // GPX tests do with track.gpx.
    fs::path Write(const std::string &name, const std::string &text) {
        const fs::path p = dir_ / name;
        EXPECT_TRUE(cvtest::WriteFile(p, text));
        return p;
    }
    std::string Errors() const {
        std::string all;
        for (int i = 0; i < errors_.count; ++i)
            all += cvplat::Utf16ToUtf8(errors_.items[i]) + "\n";
        return all;
    }
    // The keyword names below the item, in tree order.
    std::vector<std::string> Children(const CTreeCtrl &tree, HTREEITEM item) {
        // Goes one level deep: the item's direct children are listed, not what lies below them.
        std::vector<std::string> names;
        for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
            names.push_back(cvplat::Utf16ToUtf8(tree.GetItemText(c)));
        return names;
    }

    // Declared first, so the sandbox is in place before the document and the views are constructed
    // and is taken down after they are destroyed.
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    cvtest::TempDir dir_{"loaders"};
    CCorvaneDoc doc_;
    CActiveTreeView active_;
    CTagTreeView allTags_;
    HTREEITEM tagSetRoot_ = nullptr;
    HTREEITEM allTagsRoot_ = nullptr;
    std::uint32_t fnumber_ = 0;
    CV_TAGSET_HEADER_T header_{};
    CV_ERROR_STRUCT_T errors_{};
};

// The faulty set is loaded first on purpose: it leaves entries in errors_, so the clean load that
// follows can show that the list is emptied.
TEST_F(LoadersTest, TagSetsReturnTheirErrorsAndCloseTheirFiles) {
    const std::string node = "\n<cv:active_node cv:pointer_dest='" + PathOf(fnumber_) + "'/>";
    const fs::path clean =
        Write("clean.cvts", Document("<cv:activetree cv:tsh_title='Holiday &amp; more' cv:tsh_author='john'>" + node +
                                     "\n</cv:activetree>"));
    // The good node stands before the unknown element. The load must therefore return 0 and still
    // leave that node in the tree, which shows that a failed result does not mean an untouched
    // tree.
    const fs::path faulty = Write("faulty.cvts", Document("<cv:activetree cv:tsh_title='Faulty'>" + node +
                                                          "\n<cv:no_such_element/>\n</cv:activetree>"));
    ErrorDialogs dialogs;
    const std::set<std::string> before = OpenDescriptors();

    EXPECT_EQ(doc_.LoadTagSetFile(U16(faulty).c_str(), 1, &header_, &errors_), 0);
    EXPECT_NE(Errors().find("Unrecognized element name"), std::string::npos) << Errors();
    EXPECT_NE(Errors().find("faulty.cvts"), std::string::npos) << "the error names the file: " << Errors();
    EXPECT_FALSE(Children(active_.m_TreeCtrl, tagSetRoot_).empty()) << "the readable nodes are in the tree";
    EXPECT_TRUE(allTags_.m_tree.GetCheck(allTagsRoot_)) << "the set is not empty";

    // A clean set empties the caller's list first.
    EXPECT_EQ(doc_.LoadTagSetFile(U16(clean).c_str(), 1, &header_, &errors_), 1) << Errors();
    EXPECT_EQ(errors_.count, 0);
    ASSERT_NE(header_.texts[0], nullptr);
    // The file holds the title with an &amp; entity; the header must carry the decoded character.
    EXPECT_EQ(cvplat::Utf16ToUtf8(header_.texts[0]), "Holiday & more");
    ASSERT_NE(header_.texts[1], nullptr);
    EXPECT_EQ(cvplat::Utf16ToUtf8(header_.texts[1]), "john");
    int image = 0, selected = 0;
    active_.m_TreeCtrl.GetItemImage(tagSetRoot_, image, selected);
    EXPECT_EQ(image, 113);
    EXPECT_EQ(selected, 113);

    EXPECT_EQ(doc_.LoadTagSetFile(U16(dir_ / "missing.cvts").c_str(), 1, &header_, &errors_), 0);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(dialogs.texts.empty()) << "the caller shows a tag set's errors: " << dialogs.All();
}

TEST_F(LoadersTest, EmptyTagSetUnchecksTheAllTagsRoot) {
    // Checked beforehand, so that the unchecked state seen after the load is the load's doing and
    // not just how the item started.
    allTags_.m_tree.SetCheck(allTagsRoot_, TRUE);
    const fs::path empty = Write("empty.cvts", Document("<cv:activetree cv:tsh_title='Nothing'>\n</cv:activetree>"));
    EXPECT_EQ(doc_.LoadTagSetFile(U16(empty).c_str(), 0, &header_, &errors_), 1) << Errors();
    EXPECT_FALSE(allTags_.m_tree.GetCheck(allTagsRoot_));
}

TEST_F(LoadersTest, SavedSearchTermsReachTheDocumentsSearchContext) {
    // The terms are written into a context that must already exist; its status array is indexed by
    // keyword number.
    CvDb_CreateSearchContext(&doc_.m_pSearchContext);
    ASSERT_NE(doc_.m_pSearchContext, nullptr);
    const fs::path search =
        Write("query.xml", Document("<cv:search cv:tsh_title='Apertures'>\n<cv:searchterm cv:pointer_dest='" +
                                    PathOf(fnumber_) + "' cv:or='or'/>\n</cv:search>"));
    ErrorDialogs dialogs;
    const std::set<std::string> before = OpenDescriptors();
    EXPECT_EQ(doc_.LoadTagSetXml(U16(search).c_str(), 1, &header_), 1);
    EXPECT_TRUE(dialogs.texts.empty()) << dialogs.All();
    ASSERT_NE(doc_.m_pSearchContext->status, nullptr);
    // The low four bits hold the kind of match, and the mask keeps other bits of the entry out of
    // the comparison. The term's cv:or='or' has to arrive as CV_SS_ANY.
    EXPECT_EQ(doc_.m_pSearchContext->status[fnumber_] & 0xF, static_cast<std::uint32_t>(CV_SS_ANY));
    ASSERT_NE(header_.texts[0], nullptr);
    EXPECT_EQ(cvplat::Utf16ToUtf8(header_.texts[0]), "Apertures");

    EXPECT_EQ(doc_.LoadTagSetXml(u"", 1, &header_), 0);
    EXPECT_EQ(doc_.LoadTagSetXml(U16(dir_ / "missing.xml").c_str(), 1, &header_), 0);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(LoadersTest, SavedSearchParticularsAloneLeaveTheSearchAndABrokenFileFails) {
    CvDb_RefreshSearchContext(&doc_.m_pSearchContext);
    const fs::path search =
        Write("query.cvsq", Document("<cv:search cv:tsh_title='Apertures'>\n<cv:searchterm cv:pointer_dest='" +
                                     PathOf(fnumber_) + "' cv:or='or'/>\n</cv:search>"));
    // Listing a saved search reads its title, not its terms.
    EXPECT_EQ(doc_.LoadTagSetXml(U16(search).c_str(), 0, &header_), 1);
    ASSERT_NE(header_.texts[0], nullptr);
    EXPECT_EQ(cvplat::Utf16ToUtf8(header_.texts[0]), "Apertures");
    // The same search term loaded with 1 as second argument sets these bits, as the test before
    // shows; with 0 the title is read and the bits stay clear.
    EXPECT_EQ(doc_.m_pSearchContext->status[fnumber_] & 0xF, 0u);

    ErrorDialogs dialogs;
    // The text stops inside the searchterm start tag, and the closing xml tag that Document
    // appends then falls within it, so the XML is not well formed. Unlike LoadTagSetFile, this
    // reader has no error list to fill and shows its errors in a dialog.
    const fs::path broken = Write("broken.cvsq", Document("<cv:search cv:tsh_title='Cut'>\n<cv:searchterm"));
    EXPECT_EQ(doc_.LoadTagSetXml(U16(broken).c_str(), 1, &header_), 0);
    EXPECT_FALSE(dialogs.texts.empty()) << "the reader's errors are shown";
}

// A round trip: one string is saved from a separate table and read back into the document's own.
TEST_F(LoadersTest, MusicTagStringsComeBackFromTheirFile) {
    const std::uint32_t id3 = CvDbs_GetRoot(kId3.c_str());
    ASSERT_NE(id3, 0u);
    const std::uint32_t comm = CvDbE_LookUpKeyword("COMM", id3, 0, 0, 1);
    ASSERT_NE(comm, 0u);
    // Written by the store's own writer from a table of one string.
    const fs::path file = dir_ / "tags.cvds";
    {
        // This table lives in its own block and is separate from the document's, so what the
        // document holds after the load can only have come from the file.
        CCorvaneDoc::CvMusicTagStrings table;
        ASSERT_EQ(CvDbE_CreateDString(u"Fish & chips", CvDbu_GetTS(comm), &table.strings, &table.support, "1a-3"), 1);
        CvDb_SaveDStringsW(U16(file).c_str(), &table.support, &table.strings);
    }
    ErrorDialogs dialogs;
    const std::set<std::string> before = OpenDescriptors();
    EXPECT_EQ(doc_.LoadCvdsTagsFile(U16(dir_ / "missing.cvds").c_str(), 1), 0);
    ASSERT_EQ(doc_.LoadCvdsTagsFile(U16(file).c_str(), 1), 1);
    EXPECT_TRUE(dialogs.texts.empty()) << dialogs.All();
    const CV_PSTRING_STRUCT_T &strings = doc_.m_MusicTagStrings.strings;
    // One string was created, yet the count is 2 and the string sits at index 1. Code that walks
    // these tables must not take index 0 for the first real string.
    ASSERT_EQ(strings.count, 2);
    // An item does not have to begin with its text: payload_position gives the offset at which the
    // text starts, so both arrays must be read with the same index.
    EXPECT_EQ(std::string(strings.items[1] + doc_.m_MusicTagStrings.support.payload_position[1]), "Fish & chips");
    EXPECT_EQ(doc_.m_MusicTagStrings.support.records[1], CvDbu_GetTS(comm));
    EXPECT_EQ(OpenDescriptors(), before);
}

// A catalogue made without the ID3 vocabulary, in place of the shipped one.
TEST(LoadersWithoutId3, MusicTagStringsAreRefused) {
    // This test stands outside the fixture because it needs a sandbox whose catalogue it generates
    // itself, before any document is opened.
    desktest::Sandbox sandbox;
    std::vector<std::string> argv{CV_GENERATOR, (sandbox.LogFolder().parent_path() / "CvDesk.cvbd").string()};
    const std::string paths = CV_VOCABULARY_PATHS;
    // Splits the list at the bars. With "a|b", of size 3, the first round takes 0 to 1, the second
    // starts at 2, finds no bar and is cut to 3, and then at becomes 4 and the loop ends. Without
    // the min, a missing bar would make end + 1 wrap round to 0 and the loop would start over.
    for (std::size_t at = 0; at <= paths.size();) {
        const std::size_t end = std::min(paths.find('|', at), paths.size());
        const std::string path = paths.substr(at, end - at);
        // The leading slash ties the match to the whole file name, so a longer name that merely
        // ends the same way is kept.
        if (!path.ends_with("/cvinc_id3.cvtv"))
            argv.push_back(path);
        at = end + 1;
    }
    ASSERT_EQ(cvtest::Run(argv).exitCode, 0);
    CCorvaneDoc doc;
    doc.OnNewDocument();
    // The EXIF root shows that the generated catalogue is in use and works; the missing ID3 root
    // then shows that just the one vocabulary was left out.
    ASSERT_NE(CvDbs_GetRoot(kExif.c_str()), 0u);
    ASSERT_EQ(CvDbs_GetRoot(kId3.c_str()), 0u);
    cvtest::TempDir dir("loaders");
    // The file exists and is well-formed XML, so the 0 returned below cannot be put down to a
    // missing or unreadable file.
    ASSERT_TRUE(cvtest::WriteFile(dir / "tags.cvds", Document("<cv:dstrings/>")));
    const std::set<std::string> before = OpenDescriptors();
    EXPECT_EQ(doc.LoadCvdsTagsFile(U16(dir / "tags.cvds").c_str(), 1), 0);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(LoadersTest, ListingEntriesGoToTheCallersList) {
    const fs::path listing = Write("list.cvls", Document("<cv:cvtv_listing><cv:cvls_entry>trips</cv:cvls_entry>"
                                                         "<cv:cvls_entry>people</cv:cvls_entry></cv:cvtv_listing>"));
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    const std::set<std::string> before = OpenDescriptors();
    EXPECT_EQ(doc_.LoadCvlsFile(U16(dir_ / "missing.cvls").c_str(), 1, &list), 0);
    EXPECT_EQ(doc_.LoadCvlsFile(U16(listing).c_str(), 1, &list), 1);
    ASSERT_EQ(list.count, 2);
    // List keys are integers that carry pointers, and the list does not say what they point to.
    // Here it is narrow text, while the drop candidates below hold char16_t text, so the cast has
    // to suit whoever filled the list.
    EXPECT_STREQ(reinterpret_cast<const char *>(list.keys[0]), "trips");
    EXPECT_STREQ(reinterpret_cast<const char *>(list.keys[1]), "people");
    EXPECT_EQ(OpenDescriptors(), before);
    CvMarkup_FreeKwAllocList(&list);
}

TEST_F(LoadersTest, LongGpxTrackIsReadToTheLimitAndSaysSo) {
    // The whole track sits at the front and is padded with spaces after its last tag. White space
    // there is legal XML, so cutting the file at the limit loses no content and the length notice
    // is the one thing under test.
    const std::string track = "<?xml version='1.0' encoding='UTF-8'?>\n<gpx version='1.0' creator='test' "
                              "xmlns='http://www.topografix.com/GPX/1/0'>\n<trk><name>walk</name><trkseg>\n"
                              "</trkseg></trk>\n</gpx>\n";
    const struct {
        std::size_t size;
        bool told;
    } cases[] = {{524287, false}, {600000, true}};
    // The cases lie on both sides of the limit: a file of exactly 524287 bytes is read without a
    // word, and one of 600000 bytes brings the notice.
    const std::set<std::string> before = OpenDescriptors();
    for (const auto &c : cases) {
        const fs::path file = Write("track.gpx", track + std::string(c.size - track.size(), ' '));
        // Made anew for each case, so that a notice from one size cannot be counted for the next.
        ErrorDialogs dialogs;
        CV_KWLIST_STRUCT_T requests{0, 0, 1, nullptr, nullptr};
        // The stream is handed over: the test does not close it, and the descriptor comparison at
        // the end holds only if the import does.
        doc_.ImportParsedParamsFile(std::fopen(file.c_str(), "rb"), &requests, 0x30000000, nullptr, nullptr);
        // The import gets a stream and no path, yet the notice has to name the file, so the path
        // must be found from the stream itself.
        const std::string notice = file.string() + ": the file is longer than 524287 bytes";
        EXPECT_EQ(dialogs.All().find(notice) != std::string::npos, c.told) << c.size << ": " << dialogs.All();
    }
    // A null stream, which is what fopen gives when it fails, must be accepted and leave no
    // descriptor behind.
    doc_.ImportParsedParamsFile(nullptr, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(OpenDescriptors(), before);
}

// The caller's requests, one placement record per picture keyed by its image number, are placed along
// the track when the caller asks for it.
TEST_F(LoadersTest, GpxTrackPlacesTheRequestedPictures) {
    const std::string ncs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";
    // Declares the GPX elements the track uses, among them trkpt with its lat and lon, so that the
    // catalogue knows them before the track is read.
    const std::string vocabulary =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + kOwn + "' xmlns:cvncs='" + ncs +
        "'>\n<cv:namespace cv:prefix='gpx' cv:uri='http://www.topografix.com/GPX/1/0' cv:compartment='cvmd'>"
        "<cv:element cv:element_name='trkpt'><cv:element cv:element_name='lat'/><cv:element cv:element_name='lon'/>"
        "</cv:element><cv:element cv:element_name='trkseg'/><cv:element cv:element_name='trk'/>"
        "</cv:namespace>\n</xml>\n";
    // CvDbE_ProcessXMLFile leaves the stream to its caller, which closes it below;
    // ImportParsedParamsFile, by contrast, closes the one it is given.
    FILE *vocab = std::fopen(Write("gpx.cvtv", vocabulary).c_str(), "rb");
    ASSERT_GT(CvDbE_ProcessXMLFile(3, vocab, nullptr, nullptr, 0, 0, u"gpx.cvtv", 0, 0, &errors_, nullptr, 0, 0, 0, 0,
                                   0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0),
              0)
        << Errors();
    std::fclose(vocab);
    const std::string track =
        "<?xml version='1.0' encoding='UTF-8'?>\n<gpx version='1.0' creator='test' "
        "xmlns='http://www.topografix.com/GPX/1/0'>\n<trk><name>walk</name><trkseg>\n"
        "<trkpt lat='50.000' lon='8.000'><ele>100.0</ele><time>2009-05-01T10:00:00+00:00</time></trkpt>\n"
        "<trkpt lat='50.002' lon='8.002'><ele>100.0</ele><time>2009-05-01T10:02:00+00:00</time></trkpt>\n"
        "</trkseg></trk>\n</gpx>\n";
    // Taken from the same text as the first track point, so the requests and the track share one
    // time scale whatever its origin is.
    const double t0 = CvMarkup_ParseDateF("2009-05-01T10:00:00+00:00", CV_DATE_ISO_ZONE, 0, 0);
    ASSERT_GT(t0, 0.0);
    CV_GPS_PLACEMENT_T during{}, after{};
    // The track runs for 120 seconds. A request at 60 falls midway between its two points, and one
    // at 600 comes 480 seconds after the last.
    during.time = static_cast<std::uint64_t>(t0 + 60);
    after.time = static_cast<std::uint64_t>(t0 + 600);
    // The round without the request must come first: both rounds share the two records, and a
    // placed flag set by the other round would still be there.
    for (const std::uint32_t asked : {0u, 0x30000000u}) {
        CV_KWLIST_STRUCT_T requests{0, 0, 1, nullptr, nullptr};
        // The list holds the address of the caller's record, not a copy, and the result is read
        // from that record after the import. The records must therefore outlive the list.
        CvMarkup_ModifyKwList(&requests, 7, reinterpret_cast<uintptr_t>(&during), CV_KW_APPEND, "test");
        CvMarkup_ModifyKwList(&requests, 9, reinterpret_cast<uintptr_t>(&after), CV_KW_APPEND, "test");
        ErrorDialogs dialogs;
        CV_GPX_INFO_STRUCT_T info{};
        // Starts at a value the track cannot produce, so a count that was not written would be
        // noticed.
        std::uint32_t points = 99;
        doc_.ImportParsedParamsFile(std::fopen(Write("track.gpx", track).c_str(), "rb"), &requests, asked, &info,
                                    &points);
        EXPECT_TRUE(dialogs.texts.empty()) << dialogs.All();
        EXPECT_EQ((during.flags & CV_GPS_PLACED) != 0, asked != 0) << asked;
        if (asked) {
            // The caller's record hears when the track begins and ends.
            EXPECT_DOUBLE_EQ(info.start_time, t0);
            EXPECT_DOUBLE_EQ(info.end_time, t0 + 120);
            EXPECT_EQ(points, 2u);
        }
        // Frees the list alone. Its keys are plain numbers and its values are addresses of local
        // records, so the variant used for lists of allocated texts does not belong here.
        CvMarkup_FreeKwList(&requests);
    }
    // Sixty of 120 seconds is half the way, so latitude is 50.000 + 0.5 * 0.002 = 50.001 and
    // longitude 8.000 + 0.5 * 0.002 = 8.001.
    EXPECT_NEAR(during.latitude, 50.001, 1e-9);
    EXPECT_NEAR(during.longitude, 8.001, 1e-9);
    EXPECT_FALSE(after.flags & CV_GPS_PLACED) << "after the track's end";
}

// Tree k belongs to picture slot k - 1: trees 2 and 5 must show the paths of slots 1 and 4. A
// refresh refills just the trees that already have a root, so the first call, with none, adds
// nothing.
TEST_F(LoadersTest, MetadataTreesAreRebuiltFromTheirOwnSlots) {
    CMetadataTreeView trees;
    CPictureView preview;
    doc_.m_pMetadataTreeView = &trees;
    doc_.m_pPictureView = &preview;
    preview.m_focusSlot = 0;
    preview.m_slots[0].path = u"/pictures/focus.jpg";
    preview.m_slots[1].path = u"/pictures/second.jpg";
    preview.m_slots[4].path = u"/pictures/fifth.jpg";
    ErrorDialogs dialogs;

    char **first[8] = {};
    char **second[8] = {};
    doc_.RefreshMetadataPanes(first, second);
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(trees.m_trees[k].GetRootItem(), nullptr) << "empty trees stay empty: " << k;

    CMetadataTreeCtrl &tree2 = trees.m_trees[2];
    CMetadataTreeCtrl &tree5 = trees.m_trees[5];
    // The inner call runs first and makes the root "stale"; "old" then becomes its child. The
    // refresh has to replace the root's text and drop the child as well.
    tree2.InsertItem(u"old", tree2.InsertItem(u"stale"));
    tree5.InsertItem(u"stale");
    doc_.RefreshMetadataPanes(first, second);
    EXPECT_EQ(tree2.GetItemText(tree2.GetRootItem()), u"/pictures/second.jpg");
    EXPECT_EQ(tree2.GetChildItem(tree2.GetRootItem()), nullptr);
    EXPECT_EQ(tree5.GetItemText(tree5.GetRootItem()), u"/pictures/fifth.jpg");
    EXPECT_EQ(tree5.m_pDoc, &doc_);
    EXPECT_EQ(trees.m_trees[1].GetRootItem(), nullptr) << "the focus slot's tree had no root";
    EXPECT_TRUE(dialogs.texts.empty()) << dialogs.All();

    // The saved pairs go afterwards; empty entries are skipped.
    first[2] = static_cast<char **>(CvMarkup_Calloc(8, sizeof(char *), "test"));
    // Calloc leaves all eight entries null, so these tables also exercise the skipping. The outer
    // arrays are locals; the call frees what their slots point to and sets those slots to null.
    second[5] = static_cast<char **>(CvMarkup_Calloc(8, sizeof(char *), "test"));
    CCorvaneDoc::FreeNamePairTable(first, second);
    EXPECT_EQ(first[2], nullptr);
    EXPECT_EQ(second[5], nullptr);
}

TEST_F(LoadersTest, DropCandidatesAndNameClash) {
    doc_.AddDropCandidate(u"", 1);
    doc_.AddDropCandidate(u"Move here", 1);
    doc_.AddDropCandidate(u"Equate", 19);
    ASSERT_EQ(doc_.m_DropCandidates.count, 2) << "an empty text adds nothing";
    // The empty text took no place in the list, so "Equate" is at index 1 although it was the
    // third call.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(doc_.m_DropCandidates.keys[1])), u"Equate");
    EXPECT_EQ(doc_.m_DropCandidates.values[0], 1u);
    EXPECT_EQ(doc_.m_DropCandidates.values[1], 19u);

    // The published schema's FNumber has a namesake under the own EXIF vocabulary's root.
    const std::uint32_t ownRoot = CvDbs_GetRoot(kExif.c_str());
    // Two separate keywords share the name FNumber, one under the published schema and one under
    // the own EXIF root. Dragging the first onto the second's parent is the clash; COMM has no
    // such partner there.
    const std::uint32_t published =
        CvDbE_LookUpKeyword("FNumber", CvDbs_GetRoot("http://ns.adobe.com/exif/1.0/"), 0, 0, 1);
    const std::uint32_t lonely = CvDbE_LookUpKeyword("COMM", CvDbs_GetRoot(kId3.c_str()), 0, 0, 1);
    ASSERT_NE(published, 0u);
    ASSERT_NE(lonely, 0u);
    // Dragged items are stored as integers that normally hold the address of a keyword record.
    const auto record = [](std::uint32_t k) { return reinterpret_cast<uintptr_t>(CvDbu_GetTS(k)); };
    // The item 8 * 5 + 3 is 43, with 3 in its low three bits; it must be passed over without being
    // followed as an address, and the walk goes on to the namesake. In the last case that same
    // namesake would clash, as the first case shows, but the target comes before it and ends the
    // walk.
    const struct {
        const char *what;
        std::vector<uintptr_t> items;
        bool clash;
    } cases[] = {
        {"a namesake", {record(lonely), record(published)}, true},
        {"a tagged attractor item is skipped", {8 * 5 + 3, record(published)}, true},
        {"no namesake", {record(lonely)}, false},
        {"the target itself ends the walk", {record(ownRoot), record(published)}, false},
    };
    doc_.m_Drop.pTargetNode = CvDbu_GetTS(ownRoot);
    for (const auto &c : cases) {
        // Starting from 0x1 drops the clash bit left by the previous case and also lets the test
        // see that flagging leaves the other bit alone.
        doc_.m_nDropSituation = 0x1;
        doc_.m_DraggedItems.Clear();
        for (uintptr_t item : c.items)
            CvMarkup_ModifyKwList(&doc_.m_DraggedItems.items, item, 0, CV_KW_APPEND, "test");
        doc_.FlagDropNameClash();
        EXPECT_EQ((doc_.m_nDropSituation & CCorvaneDoc::kDropNameClash) != 0, c.clash) << c.what;
        EXPECT_EQ(doc_.m_nDropSituation & 0x1, 0x1u) << c.what;
    }
    // Empties the drop state, so that no record addresses stay behind in the document when the
    // fixture is torn down.
    doc_.m_Drop.pTargetNode = nullptr;
    doc_.m_DraggedItems.Clear();
}

} // namespace
