// Namespace elements while reading: ownership, the language pack's authenticators and side copy, the
// digest's end and check at the namespace's end tag, and the settling of a namespace's version.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/authenticity.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_properties.h"
#include "cvstore/undo.h"
#include "store_fixture.h"
#include "tables/image_state.h"
#include "tables/node_helpers.h"
#include "vocab/message_internal.h"
#include "vocab/namespace_reading.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cvstore::g_kw;
using cvstore::g_uris;

// Builds a URI with major version 1. The buffer starts zeroed and a failed build is a non-fatal
// expectation, so the caller then goes on with whatever text is in it, at worst an empty string.
std::string Uri(const char *user, const char *name, int minor) {
    char out[512] = {};
    EXPECT_EQ(CvMarkup_MakeUri(user, name, 1, minor, out, sizeof out, 0), 0);
    return out;
}

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string, so comparing with non-empty text also fails when the file is missing.
std::string ReadFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The detail text of a failure, as the error list shows it.
std::string Report(std::int32_t failure, const std::string &text) {
    return cvplat::Utf16ToUtf8(cvstore::XmlParseErrorMessage(failure, text, u"test.cvtv"));
}

// Gives a test its own temporary home folder and a parse state whose digest points at record_.
// Both environment variables lead to that folder, so side copies of the digested text land under
// LogFolder() and go away with it.
class NamespaceReading : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        // mkdtemp writes the final name over the six X characters in place, which is why the
        // pattern is a mutable string and home_ is set from it afterwards.
        std::string pattern = (fs::temp_directory_path() / "cvnsreadXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        ::setenv("APPDATA", home_.c_str(), 1);
        ::setenv("HOME", home_.c_str(), 1);
        // The ownership tests compare this name with the user part of a URI, so by default bob's
        // namespaces are the user's own and alice's are not.
        std::strcpy(record_.user_name, "bob");
        state_.digest = &record_;
    }
    void TearDown() override {
        // Frees the texts that the digest record still holds, such as authenticators a test left
        // in it, before the store itself is taken down.
        CvDbu_FreeCVCSPointers(&record_);
        cvtest::StoreTest::TearDown();
        fs::remove_all(home_);
    }
    fs::path LogFolder() const { return home_ / "Corvane" / "Pixtrade" / "log"; }

    fs::path home_;
    CV_CVCS_STRUCT_T record_{};
    CV_PARSESTATE_T state_{};
};

// With false as the last argument the URI is judged as a vocabulary's: 1 for the user's own, 3 for
// an own one under a user conflict, 0 otherwise. The URI that Uri() did not build belongs to the
// user cv and not to bob.
TEST_F(NamespaceReading, OwnershipOfVocabularies) {
    struct Case {
        std::string uri;
        const char *user;
        std::uint32_t options;
        std::int32_t ownership;
        bool user_bit;
    } cases[] = {
        {Uri("bob", "birds", 1), "bob", 0, 1, true},
        {Uri("bob", "birds", 1), "bob", cvstore::kOptionUserConflict, 3, false},
        {Uri("alice", "birds", 1), "bob", 0, 0, false},
        {"http://example.org/ns/", "cv", 0, 1, true},
        {"http://example.org/ns/", "bob", 0, 0, false},
        {Uri("bob", "birds", 1), "", 0, 0, false}, // no user: nothing is decided
    };
    for (const Case &c : cases) {
        std::strcpy(record_.user_name, c.user);
        // Set afresh for each row, because the call adds the user-namespace bit to these options
        // and a bit left by an earlier row would hide a missing one.
        state_.options = c.options;
        // No row expects 7, so a call that leaves the field untouched fails even in the rows that
        // expect 0.
        state_.ownership = 7;
        cvstore::CvDb_CheckNamespaceOwnership(state_, c.uri.c_str(), false);
        EXPECT_EQ(state_.ownership, c.ownership) << c.uri << " " << c.user;
        EXPECT_EQ((state_.options & cvstore::kOptionUserNamespace) != 0, c.user_bit) << c.uri;
    }
}

// For a language pack the translator decides, not the vocabulary's owner. The URI is alice's
// throughout: bob, recorded as the German translator, gets 2 and the user bit, while carol gets 3
// and no bit.
TEST_F(NamespaceReading, OwnershipOfLanguagePacksFollowsTheTranslator) {
    const uint32_t root = cvtest::MakeNode("birds", 0, 6, 0);
    perTreenode *r = CvDbu_GetTS(root);
    CvDb_ChangeTranslatorIdA(r, "bob", "de", 0);
    state_.record = r;
    // Has to be the language under which the translator was stored above; the pack is judged for
    // this language.
    std::strcpy(state_.language_code, "de");
    state_.kind = CV_DOC_LANGUAGE_PACK;
    const std::string uri = Uri("alice", "birds", 1);
    cvstore::CvDb_CheckNamespaceOwnership(state_, uri.c_str(), true);
    EXPECT_EQ(state_.ownership, 2);
    EXPECT_TRUE(state_.options & cvstore::kOptionUserNamespace);

    // Clears the user bit that bob's call set, so that its absence after carol's call is a result
    // of that call.
    state_.options = 0;
    std::strcpy(record_.user_name, "carol");
    cvstore::CvDb_CheckNamespaceOwnership(state_, uri.c_str(), true);
    EXPECT_EQ(state_.ownership, 3);
    EXPECT_FALSE(state_.options & cvstore::kOptionUserNamespace);

    // A vocabulary that is not the user's keeps state 0 whatever the translator.
    cvstore::CvDb_CheckNamespaceOwnership(state_, uri.c_str(), false);
    EXPECT_EQ(state_.ownership, 0);
}

// A pack needs an authenticator; the plain one may be missing, but if present it must be long
// enough: 63 characters are refused and 70 accepted. Acceptance switches the digest on and feeds
// it the start of the tag.
TEST_F(NamespaceReading, LanguagePackAuthenticatorsStartTheDigest) {
    std::string text = "<cv:lang_namespace uri='u'>";
    cvstore::XmlText t(text.data(), static_cast<std::int32_t>(text.size()));
    const std::string plain(70, 'p');
    const std::string short_plain(63, 'p');
    struct Case {
        const char *authenticator;
        const char *plain;
        const char *detail; // null: accepted
    } cases[] = {
        {nullptr, plain.c_str(), "Lang Pack requires a valid authenticator"},
        {"", plain.c_str(), "Lang Pack requires a valid authenticator"},
        {"QUJD=", short_plain.c_str(), "Plain authenticator is too short to be valid"},
        {"QUJD=", nullptr, nullptr},
        {"QUJD=", plain.c_str(), nullptr},
    };
    for (const Case &c : cases) {
        // Both steps bring the record back to an idle digest, so the active flag checked below is
        // the work of this row's call and texts of an accepted row are not carried into the next.
        CvDbu_FreeCVCSPointers(&record_);
        record_.active = 0;
        // Position 1 lies just behind the opening bracket. With 17 as the last argument the
        // position moves to 18, and the digest block holds characters 0 to 17, so the bracket in
        // front of the position is digested too.
        std::int32_t position = 1;
        const std::int32_t r =
            cvstore::CvDb_ReadLangPackAuthenticators(state_, c.authenticator, c.plain, "u", "birds", t, position, 17);
        if (c.detail) {
            EXPECT_LT(r, 0);
            // The failure code is turned into the full message, which holds more than the detail,
            // hence the search for a part instead of a comparison.
            EXPECT_NE(Report(r, text).find(c.detail), std::string::npos) << Report(r, text);
            EXPECT_EQ(record_.active, 0) << "a refused pack leaves the digest off";
            continue;
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(position, 18);
        EXPECT_EQ(record_.active, 1);
        EXPECT_STREQ(record_.authenticator, c.authenticator);
        EXPECT_STREQ(record_.uri, "u");
        EXPECT_EQ(record_.plain_authenticator != nullptr, c.plain != nullptr);
        // The digested text is still waiting in the block, and fill counts its bytes. The block is
        // not a terminated string, so the length has to be passed.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(record_.block), static_cast<std::size_t>(record_.fill)),
                  "<cv:lang_namespace");
        // Feeds no text and ends the digest with the last argument 1. The side copy must be
        // complete on disk when this returns, since it is read next. The second accepted row finds
        // the first row's file in place, and must replace it, not append to it.
        CvDb_FeedNamespaceDigest(&record_, "", 0, 0, 0, 1);
        EXPECT_EQ(ReadFile(LogFolder() / "csfile_birds_lang.xml"), "<cv:lang_namespace");
    }
}

// Characters that could form a path or are awkward in file names are dropped from the name: of the
// text passed here just the letters e, v, i and l remain, giving csfile_evil.xml.
TEST_F(NamespaceReading, SideCopyStaysInTheLogFolder) {
    ASSERT_TRUE(cvstore::OpenSideCopy(&record_, "../../e/v\"i<l", ".xml"));
    // On success the record holds an open stream. It is closed and set to null here, so that the
    // record keeps no pointer to a closed stream.
    std::fclose(record_.side_copy);
    record_.side_copy = nullptr;
    EXPECT_TRUE(fs::is_regular_file(LogFolder() / "csfile_evil.xml"));
    // One entry in the folder shows that the path parts in the name made no further files or
    // folders there. The fixture does not create the log folder, so the call has done it.
    EXPECT_EQ(std::distance(fs::directory_iterator(LogFolder()), fs::directory_iterator()), 1);

    // A symbolic link in the side copy's place is never followed, nor is a linked log folder.
    const fs::path outside = home_ / "outside.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // links are made and tested.
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, LogFolder() / "csfile_birds.xml");
    EXPECT_FALSE(cvstore::OpenSideCopy(&record_, "birds", ".xml"));
    EXPECT_EQ(record_.side_copy, nullptr);
    // The refusal must come before the file is opened for writing with truncation, or the linked
    // file would already have lost its text.
    EXPECT_EQ(ReadFile(outside), "keep");
    fs::remove(LogFolder() / "csfile_birds.xml");
    // A hard link appears as a regular file, so a test for symbolic links does not notice it. It
    // must be refused as well, since writing through it would change outside.txt.
    fs::create_hard_link(outside, LogFolder() / "csfile_birds.xml");
    EXPECT_FALSE(cvstore::OpenSideCopy(&record_, "birds", ".xml"));
    EXPECT_EQ(ReadFile(outside), "keep");

    // Removes the log folder alone. Its parent folders stay, so the directory link can be made in
    // the same place.
    fs::remove_all(LogFolder());
    fs::create_directories(home_ / "elsewhere");
    fs::create_directory_symlink(home_ / "elsewhere", LogFolder());
    EXPECT_FALSE(cvstore::OpenSideCopy(&record_, "birds", ".xml"));
    // The refusal covers the folder as well as the file: nothing may be created behind the link.
    EXPECT_TRUE(fs::is_empty(home_ / "elsewhere"));
}

// ---- the end of a namespace element

class NamespaceEnd : public NamespaceReading {
protected:
    // Sets up a visit as the reader would have it on reaching the end tag of a small, complete
    // namespace element, so that End() can be called without running the reader over the text.
    void SetUp() override {
        NamespaceReading::SetUp();
        cvstore::StartXmlReader();
        text_ = "<cv:namespace uri='u' prefix='p'><cv:element/></cv:namespace>";
        // The view is made on the string's own buffer, so text_ has to stay unchanged while the
        // view is in use. It is declared before the view and therefore destroyed after it.
        text_view_ = std::make_unique<cvstore::XmlText>(text_.data(), static_cast<std::int32_t>(text_.size()));
        visit_.text = text_view_.get();
        visit_.start = 0;
        // The offset just behind the tag name: the bracket, "cv:" and "namespace" make 1 + 3 + 9 =
        // 13 characters.
        visit_.name_end = 13;
        visit_.record = cvstore::FindElement("namespace", cvstore::kFamilyOwn);
        ASSERT_NE(visit_.record, nullptr);
        visit_.state = &state_;
        end_tag_ = static_cast<std::int32_t>(text_.find("</cv:namespace>"));
    }
    // Ends the element with the offsets of its end tag. In the fixture's text the tag starts at 46
    // and the text ends at 61, so the tag is 15 characters long.
    std::int32_t End() {
        return cvstore::CvDb_EndNamespaceElement(visit_, end_tag_, static_cast<std::int32_t>(text_.size()));
    }
    // Puts the record into the state of a digest that is running but has taken in no text yet. A
    // null plain authenticator leaves that field as it is, so callers start from a freed or fresh
    // record.
    void StartDigest(const char *plain) {
        record_.active = 1;
        record_.bit_count = 0;
        record_.fill = 0;
        // The texts come from the store's allocator because the end of the namespace frees them.
        // Two bytes hold the letter and its terminating zero.
        record_.uri = static_cast<char *>(CvMarkup_Calloc(2, 1, "test"));
        record_.uri[0] = 'u';
        if (plain) {
            record_.plain_authenticator =
                static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(std::strlen(plain) + 1), 1, "test"));
            std::strcpy(record_.plain_authenticator, plain);
        }
    }
    std::string text_;
    std::unique_ptr<cvstore::XmlText> text_view_;
    cvstore::ElementVisit visit_;
    std::int32_t end_tag_ = 0;
};

// For a vocabulary a required authenticator must be present, but one that does not fit is let
// through here. For the in-namespace kind a missing or non-fitting one is refused, even when none
// is required.
TEST_F(NamespaceEnd, CheckPassFinishesDigestAndChecks) {
    struct Case {
        std::int32_t kind;
        std::int32_t required;
        const char *plain;
        const char *detail; // null: the element ends without an error
    } cases[] = {
        {CV_DOC_VOCABULARY, 1, nullptr, "No authenticator found"},
        {CV_DOC_VOCABULARY, 1, "0000000000000000000000000000000000000000-not-fitting", nullptr},
        {CV_DOC_VOCABULARY, 0, nullptr, nullptr},
        {CV_DOC_IN_NAMESPACE, 1, "0000000000000000000000000000000000000000-not-fitting",
         "Missing or non-matching xml checksum"},
        {CV_DOC_IN_NAMESPACE, 0, nullptr, "Missing or non-matching xml checksum"},
    };
    for (const Case &c : cases) {
        CvDbu_FreeCVCSPointers(&record_);
        StartDigest(c.plain);
        state_.kind = CV_KIND_CHECKING | static_cast<std::uint32_t>(c.kind);
        state_.auth_required = c.required;
        const std::int32_t r = End();
        if (c.detail) {
            EXPECT_LT(r, 0) << c.detail;
            EXPECT_NE(Report(r, text_).find(c.detail), std::string::npos) << Report(r, text_);
        } else {
            EXPECT_EQ(r, 0);
        }
        // The same clean-up is expected whether the row was refused or accepted: the digest is
        // off, its checked mark is not set, and the texts are gone.
        EXPECT_EQ(record_.active, 0);
        EXPECT_EQ(record_.checked, 0);
        EXPECT_EQ(record_.uri, nullptr) << "texts not kept are freed at the end";
        EXPECT_EQ(record_.plain_authenticator, nullptr);
    }
    // The end tag is the last text digested: the digest equals one over the end tag alone.
    CV_CVCS_STRUCT_T alone{};
    alone.active = 1;
    // 15 is the full length of the end tag. The digest compared with this one is that of the
    // table's last row, a refused one, so its result has to survive both the refusal and the
    // freeing of the texts.
    CvDb_FeedNamespaceDigest(&alone, "</cv:namespace>", 0, 15, 0, 1);
    EXPECT_EQ(std::memcmp(alone.state, record_.state, sizeof alone.state), 0);
}

// With keep_texts set, ending the digest does not free the texts. They remain in the record until
// the fixture's TearDown releases them.
TEST_F(NamespaceEnd, KeptTextsStayWithTheCaller) {
    StartDigest("x");
    record_.keep_texts = 1;
    state_.kind = CV_KIND_CHECKING | static_cast<std::uint32_t>(CV_DOC_VOCABULARY);
    EXPECT_EQ(End(), 0);
    EXPECT_STREQ(record_.uri, "u");
    EXPECT_STREQ(record_.plain_authenticator, "x");
}

// The kind and the missing authenticator would make a namespace fail, so the zero result and the
// running digest show that the element's record is looked at first.
TEST_F(NamespaceEnd, OtherElementsAreLeftAlone) {
    StartDigest(nullptr);
    visit_.record = cvstore::FindElement("element", cvstore::kFamilyOwn);
    state_.kind = CV_KIND_CHECKING | static_cast<std::uint32_t>(CV_DOC_IN_NAMESPACE);
    state_.auth_required = 1;
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(record_.active, 1);
}

// Clearing works on the given node and what lies below it: called for a, it reaches b but leaves
// root marked. Collecting then reports the node whose mark is missing.
TEST_F(NamespaceEnd, SeenMarks) {
    const uint32_t root = cvtest::MakeNode("birds", 0, 6, 0);
    const uint32_t a = cvtest::MakeNode("a", root, 6);
    const uint32_t b = cvtest::MakeNode("b", a, 6);
    // A keyword without a node record, placed in the path of both walks, which have to pass over
    // it.
    cvtest::MakePlain("text", a);
    for (uint32_t k : {root, a, b})
        CvDbu_GetTS(k)->change_flags |= cvstore::kChangeSeen | 0x1;
    cvstore::CvDb_ClearSeenMarks(a);
    EXPECT_TRUE(CvDbu_GetTS(root)->change_flags & cvstore::kChangeSeen);
    EXPECT_FALSE(CvDbu_GetTS(a)->change_flags & cvstore::kChangeSeen);
    EXPECT_FALSE(CvDbu_GetTS(b)->change_flags & cvstore::kChangeSeen);
    EXPECT_TRUE(CvDbu_GetTS(b)->change_flags & 0x1) << "other change flags stay";
    // Root was never cleared and a is marked again here, so b is the one node left without a mark.
    CvDbu_GetTS(a)->change_flags |= cvstore::kChangeSeen;
    CV_KWLIST_STRUCT_T unseen{};
    cvstore::CvDb_CollectUnseen(root, &unseen);
    ASSERT_EQ(unseen.count, 1) << "keywords without a node record are not counted";
    EXPECT_EQ(unseen.keys[0], b);
    CvMarkup_FreeKwList(&unseen);
}

// The file declares minor 3. Without missing keywords the version settles on the newer of file and
// store, unless the file is ahead. With missing keywords it moves one past the newer: 3 and 3 give
// 4, 3 and 7 give 8, and stays unsettled.
TEST_F(NamespaceEnd, LoadPassSettlesTheVersion) {
    struct Case {
        const char *what; // also the vocabulary's name
        bool unseen;
        bool changed;
        int newest;
        int minor_after;
        bool settled_after;
    } cases[] = {
        {"unchanged", false, false, 3, 3, true},         // status 0
        {"missing_keywords", true, false, 3, 4, false},  // 4: way 2
        {"newer_in_store", false, false, 7, 7, true},    // 8: way 1
        {"changed", false, true, 3, 3, true},            // 2: way 1
        {"missing_and_newer", true, false, 7, 8, false}, // 12: way 2
        {"file_newer", false, false, 2, 3, false},       // 16: nothing changes
    };
    for (const Case &c : cases) {
        // The row's name goes into the URI, so each row gets a root of its own instead of finding
        // the one that an earlier row has changed.
        const std::string uri = Uri("alice", c.what, 3);
        const uint32_t root = CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), 0, 0, CV_NS_VOCABULARY, 0, 0,
                                                                 nullptr, nullptr, nullptr);
        ASSERT_NE(root, 0u) << c.what;
        perTreenode *r = CvDbu_GetTS(root);
        const uint32_t child = cvtest::MakeNode("child", root, 6);
        // The root is marked as seen in all rows, so the child alone decides whether a keyword
        // counts as missing.
        r->change_flags |= cvstore::kChangeSeen | (c.changed ? 0x10000000u : 0u);
        if (!c.unseen)
            CvDbu_GetTS(child)->change_flags |= cvstore::kChangeSeen;
        // Sets just the minor half of the store's newest version; index 0 holds the major version.
        static_cast<CV_NAMESPACE_RECORD *>(r->namespace_record)->newest_version[1] = static_cast<uint16_t>(c.newest);
        // Set by hand so that its clearing can be observed. It must go in every row, including the
        // one where the version is left alone.
        r->node_flags |= CV_NF_DISCOVERED;
        state_.record = r;
        // Without the checking bit this is a load pass, which settles the version instead of
        // comparing digests.
        state_.kind = CV_DOC_VOCABULARY;
        EXPECT_EQ(End(), 0) << c.what;
        EXPECT_FALSE(r->node_flags & CV_NF_DISCOVERED) << c.what;
        std::int32_t minor_position = 0, minor = 0, major = 0, kind = 0;
        char name[65] = {}, user[65] = {};
        // The URI number is read from the record again, because settling on another minor version
        // gives the root another URI.
        ASSERT_EQ(CvMarkup_GetURIInfo(g_uris.uris[r->uri_number], minor_position, minor, &major, name, user, &kind), 1);
        EXPECT_EQ(minor, c.minor_after) << c.what;
        EXPECT_EQ((r->node_flags & 0x800000) != 0, c.settled_after) << c.what;
    }
}

// This URI carries no version to raise. The child is left unmarked, which would raise the minor
// version of a versioned namespace, yet neither the URI number nor the settled bit may change
// here.
TEST_F(NamespaceEnd, LoadPassLeavesOtherUrisAlone) {
    const uint32_t root = CvDbs_FindUniverseRootForNamespace(0, "tags", "urn:example:tags", 0, 0, CV_NS_VOCABULARY, 0,
                                                             0, nullptr, nullptr, nullptr);
    ASSERT_NE(root, 0u);
    perTreenode *r = CvDbu_GetTS(root);
    cvtest::MakeNode("child", root, 6);
    const uint32_t uri_number = r->uri_number;
    state_.record = r;
    state_.kind = CV_DOC_VOCABULARY;
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(r->uri_number, uri_number);
    EXPECT_FALSE(r->node_flags & 0x800000);
}

} // namespace

// ---- taking ownership

class TakeOwnership : public cvtest::StoreTest {
protected:
    // The source is a small exif tree: Camera with a visible button Lens and a hidden one, Secret.
    // The target is alice's root trips, and bases_ holds the URI base for alice.
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        CvMarkup_MakeUriBase("alice", &bases_, 0);
        exif_ = Root(Uri("cvinc", "exif", 1));
        camera_ = cvtest::MakeNode("Camera", exif_, CV_NT_BUTTONTAB);
        lens_ = cvtest::MakeNode("Lens", camera_, CV_NT_BUTTON);
        secret_ = cvtest::MakeNode("Secret", camera_, CV_NT_BUTTON);
        CvDbu_GetTS(secret_)->node_flags |= CV_NF_HIDDEN;
        trips_ = Root(Uri("alice", "trips", 1));
    }
    void TearDown() override {
        // The undo items are reached through the list's entries, so they are freed first and the
        // list after them.
        CvDbE_FreeUndoSwathe(0, &undo_);
        CvMarkup_FreeKwList(&undo_);
        CvMarkup_FreeKwAllocList(&bases_);
        cvtest::StoreTest::TearDown();
    }
    static uint32_t Root(const std::string &uri) {
        return CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr,
                                                  nullptr, nullptr);
    }
    // Finds a live child by its exact name and returns 0 if there is none. The chain ends at 0 or
    // at a sibling that points to itself; without the second test the loop would not end there.
    static uint32_t Child(uint32_t parent, const char *name) {
        for (uint32_t x = g_kw.childs[parent]; x != 0; x = g_kw.siblings[x] == x ? 0 : g_kw.siblings[x])
            if (!(g_kw.status[x] & CV_KS_FREE) && std::strcmp(g_kw.names[x], name) == 0)
                return x;
        return 0;
    }
    // Starts at the end of the undo list, so items of a further call are appended behind the
    // earlier ones. The flag 1 leaves hidden children out.
    void Take(uint32_t node, int32_t flag) {
        int32_t position = undo_.count;
        CvDbE_TakeOwnership(CvDbu_GetTS(node), trips_, "en", 0, 0, flag, 0, 3, &position, &undo_, &bases_, 9, 0);
    }
    CV_KWLIST_STRUCT_T bases_{};
    CV_KWLIST_STRUCT_T undo_{};
    uint32_t exif_ = 0, camera_ = 0, lens_ = 0, secret_ = 0, trips_ = 0;
};

// The root itself is not copied. Its child Camera arrives under trips with its own child Lens, and
// the first undo item records that migration.
TEST_F(TakeOwnership, RootHandsEachChildToAMigration) {
    Take(exif_, 0);
    ASSERT_GT(undo_.count, 0);
    EXPECT_EQ(reinterpret_cast<const CV_UNDO_ITEM_T *>(undo_.keys[0])->item_kind, CV_UNDO_MIGRATE_SUBTREE);
    const uint32_t copy = Child(trips_, "Camera");
    ASSERT_NE(copy, 0u);
    EXPECT_NE(Child(copy, "Lens"), 0u);
    EXPECT_EQ(Child(exif_, "Camera"), camera_) << "the source stays";
}

TEST_F(TakeOwnership, FlagSkipsHiddenChildrenAndTaggedValuesDoNothing) {
    // The children of the given node are what moves: Lens lands directly under trips, without a
    // copy of Camera around it.
    Take(camera_, 1);
    EXPECT_NE(Child(trips_, "Lens"), 0u);
    EXPECT_EQ(Child(trips_, "Secret"), 0u);
    const int32_t count = undo_.count;
    int32_t position = count;
    // 0x13 is not the address of a record but a small tagged value in a pointer. The call has to
    // recognise it before reading through it, and adds no undo item.
    CvDbE_TakeOwnership(reinterpret_cast<perTreenode *>(std::uintptr_t{0x13}), trips_, "en", 0, 0, 0, 0, 1, &position,
                        &undo_, &bases_, 9, 0);
    EXPECT_EQ(undo_.count, count);
}

// Migrating a tag makes a button in the framework, named after the keyword passed in the list and
// belonging to the framework's root instead of the tag's.
TEST_F(TakeOwnership, AutoTagBecomesAFrameworkButton) {
    const uint32_t framework = cvtest::MakeNode("Framework", trips_, CV_NT_BUTTONTAB);
    const uint32_t holder = cvtest::MakeNode("Holder", exif_, CV_NT_BUTTONTAB);
    const uint32_t tag = cvtest::MakeNode("Tag", holder, 6);
    const uint32_t named = cvtest::MakeNode("Sunset", exif_, 6);
    CvDb_ChangeHelpStringA(CvDbu_GetTS(named), "old help", "de", 0, 0);
    const uint32_t made = CvDbE_AutoTagMigration(CvDbu_GetTS(tag), framework, &named, 0, 0, "en", 0, 0);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(Child(framework, "Sunset"), made);
    const perTreenode *r = CvDbu_GetTS(made);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->node_type, CV_NT_BUTTON);
    EXPECT_TRUE(r->node_flags2 & CV_NF2_MADE_NODE);
    EXPECT_EQ(r->root, trips_);
    // The caller owns the returned text and has to free it, as is done below.
    char *help = CvDbu_GetHelpStringA(CvDbu_GetTS(made), 1, "en", 0, "test");
    ASSERT_NE(help, nullptr);
    EXPECT_NE(std::string(help).find("migration"), std::string::npos) << help;
    CvMarkup_Free(reinterpret_cast<void **>(&help));
    // A second migration of the same name, or a name the tag's ancestor already holds, makes nothing.
    EXPECT_EQ(CvDbE_AutoTagMigration(CvDbu_GetTS(tag), framework, &named, 0, 0, "en", 0, 0), 0u);
    // Both nodes lie under Lens, so the nearest button above the tag already has a child called
    // Held and nothing is made.
    const uint32_t lens_tag = cvtest::MakeNode("LensTag", lens_, 6);
    const uint32_t held = cvtest::MakeNode("Held", lens_, 6);
    EXPECT_EQ(CvDbE_AutoTagMigration(CvDbu_GetTS(lens_tag), framework, &held, 0, 0, "en", 0, 0), 0u)
        << "Lens, the nearest button, holds the name";
    const uint32_t other = cvtest::MakeNode("Other", camera_, CV_NT_BUTTON);
    EXPECT_NE(CvDbE_AutoTagMigration(CvDbu_GetTS(lens_tag), framework, &other, 0, 0, "en", 0, 0), 0u)
        << "only the nearest button is consulted, not Camera above it";
}

// Value items turn red for the modes 5 and 6, provided that the compute option is set and the path
// has not stopped. The other rows keep their green image.
TEST_F(NamespaceEnd, DefaultValueModesMarkParameterItemsRed) {
    const uint32_t param = cvtest::MakeNode("camera", 0, 6, 0);
    perTreenode *r = CvDbu_GetTS(param);
    struct Case {
        std::int32_t mode;
        std::uint32_t options;
        bool red;
    } cases[] = {
        {6, cvstore::kOptionComputeParamValue, true},
        {5, cvstore::kOptionComputeParamValue, true},
        {4, cvstore::kOptionComputeParamValue, false}, // no default values
        {1, cvstore::kOptionComputeParamValue, false},
        {6, cvstore::kOptionComputeParamValue | cvstore::kOptionPathStopped, false},
        {6, 0, false},
    };
    for (const Case &c : cases) {
        CTreeCtrl tree;
        const HTREEITEM outer = tree.InsertItem(u"scheme");
        const HTREEITEM item = tree.InsertItem(u"camera", outer);
        // The node record in the item's data ties this item to the parameter; the state hands over
        // just the enclosing item and the record.
        tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(r));
        const HTREEITEM child = tree.InsertItem(u"value", item);
        // An image number is state times images per state plus an offset. The offset 7 must
        // survive, so recolouring may change the state part alone.
        tree.SetItemImage(child, cvstore::kStateGreen * cvstore::kImagesPerState + 7, 0);
        visit_.record = cvstore::FindElement("element", cvstore::kFamilyOwn);
        state_.kind = CV_DOC_FILE_NAMING;
        state_.options = c.options;
        state_.default_value_mode = c.mode;
        state_.record = r;
        state_.tree = &tree;
        state_.enclosing_item = outer;
        EXPECT_EQ(End(), 0);
        int image = 0, selected = 0;
        tree.GetItemImage(child, image, selected);
        EXPECT_EQ(image, c.red ? cvstore::kStateRed * cvstore::kImagesPerState + 7
                               : cvstore::kStateGreen * cvstore::kImagesPerState + 7)
            << c.mode << " " << c.options;
    }
}

TEST_F(NamespaceEnd, DefaultValuesAreReadAsValuesOfTheParameter) {
    const uint32_t param = cvtest::MakeNode("camera", 0, 6, 0);
    perTreenode *r = CvDbu_GetTS(param);
    r->param_type = 17;
    r->data_type = 4;
    CTreeCtrl tree;
    const HTREEITEM item = tree.InsertItem(u"camera");
    tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(r));
    const std::u16string value = u"Nikon";
    CV_KWLIST_STRUCT_T defaults{};
    // The list holds the address of the text as an integer, so value has to outlive the call to
    // End().
    CvMarkup_AddToList(&defaults, reinterpret_cast<uintptr_t>(value.c_str()));
    visit_.record = cvstore::FindElement("element", cvstore::kFamilyOwn);
    state_.kind = CV_DOC_FILE_NAMING;
    state_.options = cvstore::kOptionComputeParamValue;
    state_.default_value_mode = 2; // applied: no plain child items yet
    state_.default_values = &defaults;
    state_.record = r;
    state_.keyword = param;
    state_.tree = &tree;
    state_.item = item;
    EXPECT_EQ(End(), 0);
    std::u16string all;
    // Walks the whole tree with a stack of first children. A null child ends the inner loop at
    // once. The separator after each text keeps a match from spanning two items.
    std::vector<HTREEITEM> pending{tree.GetRootItem()};
    while (!pending.empty()) {
        HTREEITEM x = pending.back();
        pending.pop_back();
        for (; x; x = tree.GetNextSiblingItem(x)) {
            all += tree.GetItemText(x) + u"|";
            pending.push_back(tree.GetChildItem(x));
        }
    }
    EXPECT_NE(all.find(u"Nikon"), std::u16string::npos) << cvplat::Utf16ToUtf8(all);
    CvMarkup_FreeKwList(&defaults);
}

// Takes ownership through an undo item. Here Camera itself arrives under trips with Lens below it.
// The list then holds the opener at 0, this item at 1, the migration's items and the closer at the
// end.
TEST_F(TakeOwnership, UndoItemTakesOverAndIsUndoneAndRedone) {
    // A copy of the record, not a pointer to it, since taking ownership may change the original
    // and undoing must restore it.
    const perTreenode before = *CvDbu_GetTS(camera_);
    int32_t position = 0, opener = -1;
    ASSERT_EQ(CvDbE_Redoolet(u"Take", &undo_, &opener, &position), 0);
    auto *d = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    d->detail_type = CV_UNDO_DETAILS_THREE_TEXTS;
    d->texts[0] = static_cast<char *>(CvMarkup_Calloc(3, 1, "cont"));
    std::memcpy(d->texts[0], "en", 2);
    ASSERT_EQ(CvDbE_ProcessUndooletItem(&position, 1, camera_, reinterpret_cast<uintptr_t>(d), 0, 3,
                                        CV_UNDO_TAKE_OWNERSHIP, trips_, &undo_, &bases_),
              1);
    CvDbE_UndoEntry(u"Take", &undo_, opener, &position, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(reinterpret_cast<const CV_UNDO_ITEM_T *>(undo_.keys[1])->item_kind, CV_UNDO_TAKE_OWNERSHIP);
    ASSERT_GT(undo_.count, 3) << "the migration's items follow the take-ownership item";
    const auto taken = [&] {
        const uint32_t copy = Child(trips_, "Camera");
        return copy != 0 && Child(copy, "Lens") != 0;
    };
    EXPECT_TRUE(taken());

    const int32_t closer = undo_.count - 1;
    // Replays the items between opener and closer: direction 2 undoes them from last to first,
    // direction 3 redoes them in order. Indices are collected beforehand, so a position changed by
    // the call cannot disturb the loop.
    const auto replay = [&](int32_t direction) {
        std::vector<int32_t> items;
        for (int32_t i = opener + 1; i < closer; ++i)
            if (undo_.values[i] == CV_UNDO_ITEM)
                items.push_back(i);
        if (direction == 2)
            std::reverse(items.begin(), items.end());
        for (int32_t i : items)
            CvDbE_ProcessUndooletItem(&i, direction, 0, 0, 0, 0, 0, 0, &undo_, &bases_);
    };
    replay(2);
    EXPECT_EQ(Child(trips_, "Camera"), 0u);
    const perTreenode *after = CvDbu_GetTS(camera_);
    EXPECT_EQ(after->root, before.root);
    EXPECT_EQ(after->node_flags, before.node_flags);
    EXPECT_EQ(after->display_flags, before.display_flags);
    EXPECT_EQ(after->equivalence_link, before.equivalence_link);
    replay(3);
    EXPECT_TRUE(taken());
}
