// The Vocabulary page of the Tag Properties pane over a document of its own and the fake forum: what a
// show and a forced show do to the fields and a pending prefix edit, Apply and the type list, module roots
// and built-in vocabularies, the one search of the search information, Update from Web with and without a
// newer revision, and the forum topic's address.
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvstore/catalogue.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_moves.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/uri_info.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"
#include "description_records.h"
#include "dialog_answer.h"
#include "document/corvanedoc.h"
#include "error_lists.h"
#include "forum_identity.h"
#include "library/folder_view.h"
#include "tagging_fixture.h"
#include "tagtrees/tag_prop_view.h"
#include "vocabweb/import_vocab_dialog.h"
#include "vocabweb/tag_prop_update_dlg.h"
#include "vocabweb/tag_prop_vocabulary.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::ForumTest;
using webtest::RecordedRequest;
using webtest::Reply;
using Page = CTagPropVocabulary;

// The screenshots of the frame test go here. The directory comes from the build, and the frame
// fixture creates it before anything is saved.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

constexpr char kListPath[] = "/forum/cvxml/list.php";
constexpr char kLoadPath[] = "/forum/cvxml/load.php";
constexpr char kQueryPath[] = "/forum/cvxml/search_info_query.php";

// Turns a control's UTF-16 text into UTF-8 so that it can be compared with plain literals.
std::string Text(const CWnd &wnd) {
    return cvplat::Utf16ToUtf8(wnd.GetWindowText());
}

// A failed call leaves a recorded failure and whatever the zeroed buffer holds, so the string is
// always terminated.
std::string Uri(const char *owner, const char *name, int major, int minor) {
    char out[300] = {};
    EXPECT_EQ(CvMarkup_MakeUri(owner, name, major, minor, out, sizeof out, 0), 0);
    return out;
}

// Gives null when the store answers with root 0, so callers assert on the result before they use
// it.
perTreenode *Root(const std::string &name, const std::string &uri) {
    const std::uint32_t root = CvDbs_FindUniverseRootForNamespace(0, name.c_str(), uri.c_str(), 0, 0, CV_NS_VOCABULARY,
                                                                  0, 0, nullptr, nullptr, nullptr);
    return root ? CvDbu_GetTS(root) : nullptr;
}

// The reference leads into the node's own record, not a copy, so a test that writes through it
// changes what the page reads on its next show. The root must have a record.
CV_NAMESPACE_RECORD &Record(perTreenode *root) {
    return *static_cast<CV_NAMESPACE_RECORD *>(root->namespace_record);
}

// The name of the namespace's preferred prefix as the store keeps it.
std::string StoredPrefix(const perTreenode *root) {
    // Starts from the root's own keyword, so a lookup that leaves the value alone, or answers with
    // the root itself, counts as having no preferred prefix and gives an empty string. A keyword
    // without a name does the same.
    std::uint32_t prefix = root->keyword;
    CvDbE_GetNamespaceSupport(root->keyword, &prefix, nullptr);
    const char *name = prefix != root->keyword ? CvDbE_GetKeywordName(prefix) : nullptr;
    return name ? name : "";
}

// Builds the forum's answer to a listing request. The revision is part of each file name:
// gulls_01_005.cvtv stands for 1.5.
std::string Listing(const std::vector<std::string> &files) {
    std::string entries;
    for (const std::string &file : files)
        entries += "<cv:cvls_entry>" + file + "</cv:cvls_entry>";
    return "<xml_list><?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" CV_VOCABULARY_BASE
           "/c/v/in/cvinc/cv_01_001.cvtv'><cv:cvtv_listing>" +
           entries + "</cv:cvtv_listing>\n</xml>\n</xml_list>";
}

// Makes a vocabulary of one namespace with a single button element. The arguments go into quoted
// attributes unescaped, so they must not contain quotes or markup characters.
std::string Vocabulary(const std::string &prefix, const std::string &uri, const std::string &keyword) {
    const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + own + "' xmlns:cvncs='" + ncs +
           "'>\n<cv:namespace cv:prefix='" + prefix + "' cv:uri='" + uri +
           "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'><cv:element cv:element_name='" + keyword +
           "' cvncs:index='0' cvncs:buttontype='button'/></cv:namespace>\n</xml>\n";
}

// The library pane's entry point, noted: which folders the page enters into the library.
class NotedFolders : public CFolderView {
public:
    // Notes the path and the extra flags and does not call the base class, so no real folder
    // enters a library tree.
    void AddFolder(const std::u16string &path, int, int, int nExtraFlags, int) override {
        added.emplace_back(cvplat::Utf16ToUtf8(path), nExtraFlags);
    }
    std::vector<std::pair<std::string, int>> added;
};

class VocabularyPage : public ::testing::Test, protected ForumTest {
protected:
    // Leaves user7 logged in as the only account and the page created but showing no node. The
    // document is handed to the page before Create, and the login comes after the account is added
    // because it uses the saved password.
    void SetUp() override {
        ASSERT_TRUE(doc_.OnNewDocument());
        PointAtForum();
        FreshUser(doc_);
        CV_KWLIST_STRUCT_T &ids = doc_.m_AdditionalUserNames;
        for (int i = 0; i < ids.count; ++i) {
            void *key = reinterpret_cast<void *>(ids.keys[i]), *value = reinterpret_cast<void *>(ids.values[i]);
            CvMarkup_Free(&key);
            CvMarkup_Free(&value);
        }
        // The strings behind these entries were just freed, so the count has to be reset before
        // AddUser touches the list.
        ids.count = 0;
        AddUser(doc_, "user7", "pass-7", 1);
        Forum().SetReplies({{desktest::kLoginPath, {desktest::LoginReply("S7")}}});
        ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "user7"), 1);
        // Drops the login made by the setup, so that the tests see only the requests they cause
        // themselves.
        Forum().ClearRequests();
        // Message boxes are noted and answered with OK at once. A real one would wait for a user
        // and hold up the test.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.push_back(cvplat::Utf16ToUtf8(std::u16string(text)));
            return IDOK;
        });
        page_.m_pDoc = &doc_;
        ASSERT_TRUE(page_.Create(Page::IDD, nullptr));
        page_.GetWidget()->resize(460, 170);
        QCoreApplication::processEvents();
    }
    // The message box hook, the address opener and the fixed time outlast a test, and the hook
    // captures this fixture, so all are reset here. The folder view pointer is cleared because
    // UpdateFromWeb's folders_ is destroyed before the document in the base class.
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        CCorvaneDoc::SetUrlOpener({});
        CvMarkup_SetOverrideNow(0);
        doc_.m_pFolderView = nullptr;
        doc_.m_bTagPropertiesEdited = FALSE;
    }
    // Selecting everything first makes the typed keys replace the old text. Going through key
    // events lets the page notice the edit as it would with a user.
    static void Type(CEdit &edit, const char *text) {
        QLineEdit *line = edit.GetEdit();
        line->selectAll();
        QTest::keyClicks(line, text);
        QCoreApplication::processEvents();
    }
    // Looks the entry up by its item data, so the tests do not depend on the order of the list. A
    // type that is not offered records a failure and changes nothing.
    void ChooseType(int data) {
        CComboBox &box = page_.m_typeModel;
        for (int i = 0; i < box.GetCount(); ++i) {
            if (static_cast<int>(box.GetItemData(i)) == data) {
                page_.m_wndType.Flush();
                page_.m_wndType.GetComboWidget()->setCurrentIndex(i);
                // Qt sends activated only for a user's choice and not for setCurrentIndex, so the
                // signal is raised by hand.
                emit page_.m_wndType.GetComboWidget()->activated(i);
                QCoreApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no type " << data;
    }
    static std::vector<RecordedRequest> Requests(const char *path) { return ForumTest::Requests(path); }
    // The text signed on this machine, as a published vocabulary comes from the forum.
    std::string Signed(const std::string &text) {
        // The text is appended through a plain string format, so percent signs in it are not taken
        // as format codes. SignFile then works on the same buffer, and the result is copied by its
        // used length before the buffer is freed.
        CV_XML_STRUCT_T xml{};
        xml.tag = "test";
        CvMarkup_xml_sprintf(&xml, "%s", text.c_str());
        EXPECT_EQ(doc_.SignFile(&xml, nullptr, 0, 0, nullptr, 0, 1, 0, "user7", nullptr), 0);
        std::string out(xml.text, xml.used);
        CvMarkup_xml_free(xml.text);
        return out;
    }

    // The page holds a pointer to the document and is declared after it, so it is destroyed first.
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    desktest::FreshSettings settings_{sandbox_};
    CCorvaneDoc doc_;
    Page page_;
    std::vector<std::string> boxes_;
};

TEST_F(VocabularyPage, AShowWithoutForceKeepsAPendingPrefixAndApplyStoresItsKeywordForm) {
    // Revision 1.3 appears in the installed field as 01_003, padded to two and three digits.
    perTreenode *root = Root("birds", Uri("user7", "birds", 1, 3));
    ASSERT_NE(root, nullptr);
    page_.ShowNode(root, 1);
    EXPECT_EQ(Text(page_.m_wndUri), Uri("user7", "birds", 1, 3));
    EXPECT_EQ(Text(page_.m_wndModerator), "user7");
    EXPECT_EQ(Text(page_.m_wndPrefix), "birds");
    EXPECT_EQ(Text(page_.m_wndInstalled), "01_003");
    EXPECT_TRUE(page_.m_wndUpdate.IsWindowEnabled());
    EXPECT_FALSE(page_.m_wndForum.IsWindowEnabled());

    Type(page_.m_wndPrefix, "my prefix");
    EXPECT_TRUE(page_.IsModified());
    // One typed edit must mark three places: the page, the document and the Apply button.
    EXPECT_TRUE(doc_.m_bTagPropertiesEdited);
    EXPECT_TRUE(page_.m_wndApply.IsWindowEnabled());
    // The second argument is the force. With 0 the same root is shown again and the typed text
    // stays; with 1 the field is read from the store again and the edit, with both its marks, is
    // dropped.
    page_.ShowNode(root, 0);
    EXPECT_EQ(Text(page_.m_wndPrefix), "my prefix");
    EXPECT_TRUE(page_.IsModified());
    page_.ShowNode(root, 1);
    EXPECT_EQ(Text(page_.m_wndPrefix), "birds");
    EXPECT_FALSE(page_.IsModified());
    EXPECT_FALSE(doc_.m_bTagPropertiesEdited);

    Type(page_.m_wndPrefix, "my prefix");
    QTest::mouseClick(page_.m_wndApply.GetButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // Applying turns the space into an underscore. The field must show the stored form and not the
    // text as typed.
    EXPECT_EQ(Text(page_.m_wndPrefix), "my_prefix");
    EXPECT_EQ(StoredPrefix(root), "my_prefix");
    EXPECT_FALSE(page_.IsModified());
    EXPECT_FALSE(page_.m_wndApply.IsWindowEnabled());

    // The type takes effect at once, without Apply.
    ChooseType(Page::kTypeQualifier);
    // Masking with both flags checks two things at once: the chosen one is set and the other is
    // cleared. Going from qualifier to module to normal shows that the two never stay set
    // together.
    EXPECT_EQ(root->node_flags2 & (CV_NF2_IS_QUALIFIER | CV_NF2_IS_MODULE), std::uint64_t{CV_NF2_IS_QUALIFIER});
    ChooseType(Page::kTypeModule);
    EXPECT_EQ(root->node_flags2 & (CV_NF2_IS_QUALIFIER | CV_NF2_IS_MODULE), std::uint64_t{CV_NF2_IS_MODULE});
    ChooseType(Page::kTypeNormal);
    EXPECT_EQ(root->node_flags2 & (CV_NF2_IS_QUALIFIER | CV_NF2_IS_MODULE), 0u);
    EXPECT_FALSE(page_.m_wndApply.IsWindowEnabled());
}

TEST_F(VocabularyPage, ModuleRootsAndBuiltInVocabulariesShowAsTheirKindSays) {
    perTreenode *module = Root("gears", Uri("user7", "gears", 1, 1));
    ASSERT_NE(module, nullptr);
    perTreenode *made = nullptr;
    // The new keyword's number may come back as the return value or, when that is 0, through the
    // node handed out in made. Either way the number serves as the module root below.
    std::uint32_t designated = CvDbE_MakeKeywordNode("Machines", 0, module->keyword, &made, 0, 0, 0, 3);
    if (!designated && made)
        designated = made->keyword;
    ASSERT_NE(designated, 0u);
    module->node_flags2 |= CV_NF2_IS_MODULE;
    struct Case {
        std::int32_t owner;
        std::string path;
    };
    // Three kinds of owner value: -1 shows the message about an undefined root, 0 shows an empty
    // path, and a real keyword shows a path that contains its name.
    const Case cases[] = {
        {-1, "Module Root Not Defined"}, {0, ""}, {static_cast<std::int32_t>(designated), "Machines"}};
    for (const Case &c : cases) {
        // The value is written straight into the record, so only a forced show of the same root
        // brings it to the page.
        Record(module).owning_module = c.owner;
        page_.ShowNode(module, 1);
        const std::string shown = Text(page_.m_wndRootPath);
        if (c.path.empty()) {
            EXPECT_EQ(shown, "") << c.owner;
        } else {
            EXPECT_NE(shown.find(c.path), std::string::npos) << c.owner << ": " << shown;
        }
        // Asks whether the control itself was hidden, which does not depend on the page being
        // visible on screen.
        EXPECT_FALSE(page_.m_wndRootPath.GetWidget()->isHidden());
        EXPECT_EQ(page_.m_typeModel.GetItemData(page_.m_typeModel.GetCurSel()), DWORD_PTR{Page::kTypeModule});
    }

    // A URI outside the vocabulary base does not split: the program's own moderator and no root path.
    perTreenode *builtIn = Root("exif", "http://ns.adobe.com/exif/1.0/");
    ASSERT_NE(builtIn, nullptr);
    page_.ShowNode(builtIn, 1);
    EXPECT_EQ(Text(page_.m_wndModerator), "cv");
    EXPECT_EQ(Text(page_.m_wndInstalled), "");
    EXPECT_EQ(Text(page_.m_wndLatest), "");
    EXPECT_TRUE(page_.m_wndRootPath.GetWidget()->isHidden());

    // A null node empties the page: no URI, no update and no type list.
    page_.ShowNode(nullptr, 1);
    EXPECT_EQ(Text(page_.m_wndUri), "");
    EXPECT_FALSE(page_.m_wndUpdate.IsWindowEnabled());
    EXPECT_TRUE(page_.m_wndType.GetWidget()->isHidden());
}

TEST_F(VocabularyPage, TheSearchInformationIsSearchedOnceForAVocabularyWithoutALatestVersion) {
    perTreenode *root = Root("crows", Uri("user7", "crows", 1, 2));
    ASSERT_NE(root, nullptr);
    desktest::DescriptionRecords records;
    // This record must be in the store before the first show, because that show does the one
    // search. Its revision 1.4 is newer than the installed 1.2.
    records.Add({{"namespace_uri", Uri("user7", "crows", 1, 4)}, {"preferred_prefix", "user7"}, {"forum_id", "31"}});
    page_.ShowNode(root, 1);
    EXPECT_EQ(Page::ForumId(Record(root)), 31);
    EXPECT_EQ(Record(root).version1[0], 1) << "the search is marked done";

    // A newer record found after the first show is not searched for again.
    records.Add({{"namespace_uri", Uri("user7", "crows", 1, 6)}, {"preferred_prefix", "user7"}, {"forum_id", "77"}});
    // Even a forced show must keep 31. A second search would have the newer 1.6 record, with forum
    // 77, to choose from.
    page_.ShowNode(root, 1);
    EXPECT_EQ(Page::ForumId(Record(root)), 31);
}

class UpdateFromWeb : public VocabularyPage {
protected:
    // Prepares an installed revision 1.3, a signed 1.5 for download, a folder for the search
    // information and fixed times. The page is shown last, when all of this is in place.
    void SetUp() override {
        VocabularyPage::SetUp();
        // A fatal failure in the base setup returns only from that function, so it has to be
        // checked before going on.
        ASSERT_FALSE(HasFatalFailure());
        root_ = Root("gulls", Uri("user7", "gulls", 1, 3));
        ASSERT_NE(root_, nullptr);
        payload_ = "<payload>" + Signed(Vocabulary("gulls", Uri("user7", "gulls", 1, 5), "Herring")) + "</payload>";
        doc_.SetAttractorPath(Page::kSearchInfoAttractor, cvplat::Utf8ToUtf16(dir_.path().string()).c_str());
        // Reading the folder back makes sure the setting took hold, since both tests compare the
        // library entry with this path.
        ASSERT_EQ(doc_.AttractorFolder(Page::kSearchInfoAttractor), cvplat::Utf8ToUtf16(dir_.path().string()));
        doc_.m_pFolderView = &folders_;
        // The last update at noon UTC, and now a fixed later time, whatever the machine's zone.
        lastUpdate_ = CvMarkup_ParseDate("2026-03-15T12:00:00", CV_DATE_ISO, 0, 0);
        ASSERT_NE(lastUpdate_, 0u);
        doc_.m_nLastUpdateDate = lastUpdate_;
        now_ = CvMarkup_ParseDate("2026-04-01T09:30:00", CV_DATE_ISO, 0, 0);
        CvMarkup_SetOverrideNow(now_);
        // The old value is copied, as the pointer from getenv may not survive setenv. The optional
        // keeps an unset variable apart from an empty one, so that the teardown can restore
        // either.
        const char *zone = std::getenv("TZ");
        savedZone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
        // The zone changes only after both dates are parsed. With a local time nine hours ahead of
        // UTC, a query built from local time would show a different hour.
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        page_.ShowNode(root_, 1);
    }
    // Puts the process's time zone back, or removes the variable if there was none, before the
    // base teardown runs.
    void TearDown() override {
        if (savedZone_)
            setenv("TZ", savedZone_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        VocabularyPage::TearDown();
    }
    void Press() {
        QTest::mouseClick(page_.m_wndUpdate.GetButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    cvtest::TempDir dir_{"vocab_page"};
    NotedFolders folders_;
    perTreenode *root_ = nullptr;
    std::string payload_;
    std::uint64_t lastUpdate_ = 0, now_ = 0;
    std::optional<std::string> savedZone_;
    desktest::ErrorLists errors_;
};

TEST_F(UpdateFromWeb, ANewerRevisionIsFetchedAndTheSearchInformationSinceTheLastUpdate) {
    Forum().SetReplies(
        {{desktest::kLoginPath, {desktest::LoginReply("S7")}},
         // The revision lookup's listing, then the download's own (empty) one.
         {kListPath, {Reply(Listing({"gulls_01_002.cvtv", "gulls_01_005.cvtv"})), Reply("<xml_list></xml_list>")}},
         {kLoadPath, {Reply(payload_)}},
         {kQueryPath,
          {Reply("<search_info_query to='2026-04-01' gzars='0' images='0'>"
                 "</search_info_query>")}}});
    Press();
    const std::vector<RecordedRequest> loads = Requests(kLoadPath);
    ASSERT_FALSE(loads.empty());
    // The download asks for minor 9999 and not for the 5 found in the listing.
    EXPECT_EQ(loads[0].Field("minor"), "9999");
    // The streamed part runs only when the expectation fails, so the first entry is never read
    // from an empty list.
    EXPECT_TRUE(errors_.shown.empty()) << errors_.shown[0];
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "The latest version of this vocabulary has been updated successfully.");
    EXPECT_EQ(Record(root_).version1[0], 1);
    // The record moves to 1.5, the revision inside the signed payload, although 1.3 was installed.
    EXPECT_EQ(Record(root_).version1[1], 5);

    const std::vector<RecordedRequest> queries = Requests(kQueryPath);
    ASSERT_EQ(queries.size(), 1u);
    // The last update was 12:00 UTC and the query carries 07:00, five hours earlier. Tokyo's local
    // time would have been 21:00, so the machine's zone plays no part.
    EXPECT_EQ(queries[0].Field("datetime"), "2026-03-15 07:00:00");
    // A successful search moves the date to the fixed present, in the document and in the store
    // alike. The next query starts from there.
    EXPECT_EQ(doc_.m_nLastUpdateDate, now_);
    std::uint64_t stored = 0;
    CvDbE_GetLastUpdateDate(&stored);
    EXPECT_EQ(stored, now_);
    // The folder is entered exactly once, with 0x400 as the extra flags.
    EXPECT_EQ(folders_.added, (std::vector<std::pair<std::string, int>>{{dir_.path().string(), 0x400}}));
}

TEST_F(UpdateFromWeb, WithNothingNewerNothingIsDownloadedAndAFailedSearchKeepsTheDate) {
    // The highest listed revision, 1.3, is the installed one. The load reply is still offered, so
    // an unwanted download would show up in the request log. The search is answered with an error.
    Forum().SetReplies({{desktest::kLoginPath, {desktest::LoginReply("S7")}},
                        {kListPath, {Reply(Listing({"gulls_01_002.cvtv", "gulls_01_003.cvtv"}))}},
                        {kLoadPath, {Reply(payload_)}},
                        {kQueryPath, {Reply("<CVERROR ERRORCODE=\"CVBB_LOGIN_FAILED\" />")}}});
    Press();
    EXPECT_TRUE(Requests(kLoadPath).empty());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "There is no update available for this vocabulary");
    EXPECT_EQ(Text(page_.m_wndLatest), "");
    // The search information is asked for even though the vocabulary has no update, and its
    // failure leaves the old date, so the same span can be asked for again.
    ASSERT_EQ(Requests(kQueryPath).size(), 1u);
    EXPECT_EQ(doc_.m_nLastUpdateDate, lastUpdate_);
    // The folder goes into the library all the same.
    EXPECT_EQ(folders_.added, (std::vector<std::pair<std::string, int>>{{dir_.path().string(), 0x400}}));
}

TEST_F(VocabularyPage, TheForumTopicOpensWithoutTheSessionId) {
    perTreenode *root = Root("larks", Uri("user7", "larks", 1, 1));
    ASSERT_NE(root, nullptr);
    // A vocabulary whose latest version is known: the show takes its forum and topic from the record.
    Record(root).version1[0] = 1;
    // Together with the line above this makes the latest version 1.2. As the version is known, the
    // show does not start a search that could replace the ids set next.
    Record(root).version1[1] = 2;
    Page::SetForumIds(Record(root), 31, 4242);
    page_.ShowNode(root, 1);
    std::vector<std::string> opened;
    // The opener notes the address and reports success, so no browser starts. It refers to a local
    // list, and the teardown removes it.
    CCorvaneDoc::SetUrlOpener([&](const std::u16string &address) {
        opened.push_back(cvplat::Utf16ToUtf8(address));
        return true;
    });
    // Without an open session the missing sid in the address would prove nothing.
    ASSERT_NE(CCvWebUser::GetInstance()->GetSID(), nullptr);
    page_.OnForum();
    ASSERT_EQ(opened.size(), 1u);
    // Cuts the scheme off the fake forum's base address, since the page is expected to open the
    // topic over https. What remains ends in a slash, so the path can follow directly.
    const std::string host = Forum().Base().substr(Forum().Base().find("://") + 3);
    EXPECT_EQ(opened[0], "https://" + host + "forum/viewtopic.php?t=4242");
    EXPECT_EQ(opened[0].find("sid"), std::string::npos);
    EXPECT_TRUE(boxes_.empty());
}

// --- In the running program ----------------------------------------------------------------------------

class VocabularyInFrame : public desktest::TapRunningFrame {
protected:
    // Shows the panes the tagging fixture needs, waits until their views exist, and only then
    // fills them and opens the properties pane.
    void SetUp() override {
        TapRunningFrame::SetUp();
        Window()->resize(1400, 900);
        for (UINT id : {kPanePreview, kPaneEmbeddedTagsTree, kPaneTagSetTree})
            frame_.OnShowPane(id);
        ASSERT_TRUE(cvtest::SpinUntil(
            [&] { return doc_.m_pActiveTreeView && doc_.m_pMetadataTreeView && doc_.m_pPictureView; }));
        ShowTapPane(data_, dir_.path());
        ASSERT_FALSE(HasFatalFailure());
        frame_.OnShowPane(kPaneTagProperties);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pTagPropView != nullptr; }));
        // Floating the pane at a fixed size makes the page wide enough for its wide layout,
        // whatever the docked layout would leave it.
        FloatPaneAtSize(doc_.m_pTagPropView->GetWidget(), QSize(520, 860));
        QCoreApplication::processEvents();
        fs::create_directories(kArtefacts);
    }
    // Clears the mark of a pending edit before the frame is torn down, in case the test stopped
    // between typing and applying.
    void TearDown() override {
        doc_.m_bTagPropertiesEdited = FALSE;
        TapRunningFrame::TearDown();
    }

    cvtest::TempDir dir_{"vocab_frame"};
    desktest::TaggingData data_;
};

TEST_F(VocabularyInFrame, TheZooPageAppliesATypedPrefixAndTheDialogsWorkInTheProgram) {
    CTagPropView &view = *doc_.m_pTagPropView;
    // The vocabulary group is opened first, so that its page is laid out when the node is shown
    // and can be measured and grabbed below.
    view.GetTaskPanel().FindGroup(CTagPropView::kGroupVocab)->SetExpanded(TRUE);
    view.ShowNodeProperties(desktest::TaggingData::Data(data_.dog), 1, 1);
    QCoreApplication::processEvents();
    Page &page = view.m_pageVocabulary;
    perTreenode *zoo = desktest::TaggingData::Node(data_.zoo);
    // The node shown is the dog, yet the page must settle on the root of its vocabulary, the zoo.
    ASSERT_EQ(page.GetRoot(), zoo);
    EXPECT_EQ(Text(page.m_wndUri), data_.zooUri);
    // Only the wide layout puts the buttons in one row, so the width is required before their
    // positions are compared.
    ASSERT_GE(page.GetWidget()->width(), Page::kWideFrom) << "the wide layout";
    EXPECT_EQ(page.m_wndApply.GetWidget()->y(), page.m_wndForum.GetWidget()->y()) << "the buttons share a row";
    EXPECT_TRUE(page.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "vocabulary_page.png").string())));

    QLineEdit *prefix = page.m_wndPrefix.GetEdit();
    prefix->selectAll();
    QTest::keyClicks(prefix, "my prefix");
    QTest::mouseClick(page.m_wndApply.GetButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(StoredPrefix(zoo), "my_prefix");
    EXPECT_EQ(Text(page.m_wndPrefix), "my_prefix");

    // The update dialog with three rows, as the All Tags tree opens it.
    desktest::DescriptionRecords records;
    // The dialog borrows this list, so it is freed only after the inner block has destroyed the
    // dialog.
    CV_KWLIST_STRUCT_T updatables{0, 0, 1, nullptr, nullptr};
    const struct {
        const char *owner, *name, *nodes, *forum;
    } rows[] = {{"username", "zoo", "12", "31"}, {"mary", "ref", "7", "32"}, {"mary", "trees", "140", "33"}};
    for (const auto &row : rows)
        CvMarkup_ModifyKwList(&updatables,
                              records.Add({{"namespace_uri", Uri(row.owner, row.name, 1, 2)},
                                           {"total_num_nodes", row.nodes},
                                           {"forum_id", row.forum},
                                           {"license", "CC BY"}}),
                              0, CV_KW_APPEND, "tupd");
    {
        CTagPropUpdateDlg dlg(&doc_, &frame_);
        dlg.m_pUpdatables = &updatables;
        // Starts at -1, so a dialog that was never acted on cannot pass for an empty one.
        int rows = -1;
        // DoModal does not return until the dialog closes, so the action must be registered
        // beforehand. It runs inside the open dialog, counts the rows, takes the picture and
        // presses Cancel; seen shows that it ran once.
        desktest::ModalAct<CTagPropUpdateDlg> act([&](CTagPropUpdateDlg &open) {
            rows = open.m_wndModules.GetItemCount();
            EXPECT_TRUE(
                open.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "update_dialog.png").string())));
            QTest::mouseClick(open.m_wndCancel.GetButton(), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(act.seen, 1);
        EXPECT_EQ(rows, 3);
    }
    CvMarkup_FreeKwList(&updatables);

    // Import Now in file mode with a vocabulary file of the test's.
    const std::string uri = Uri("username", "otters", 1, 1);
    const fs::path file = dir_.path() / "otters.cvtv";
    ASSERT_TRUE(cvtest::WriteFile(file, Vocabulary("otters", uri, "SeaOtter")));
    // The vocabulary must be unknown at this point, or finding its root afterwards would not show
    // that the import created it.
    ASSERT_EQ(CvDbs_GetRoot(uri.c_str()), 0u);
    desktest::ErrorLists errors;
    CImportVocabDialog import(&frame_);
    import.m_pDoc = &doc_;
    import.m_bFileMode = 1;
    import.m_strFile = cvplat::Utf8ToUtf16(file.string());
    // Finds the button by its IDOK id and presses it, which starts the import from the file while
    // the dialog is open.
    desktest::ModalAct<CImportVocabDialog> act([](CImportVocabDialog &open) {
        auto *button = qobject_cast<QAbstractButton *>(cvgui::FindControl(open.GetWidget(), IDOK));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    });
    EXPECT_EQ(import.DoModal(), IDOK);
    EXPECT_EQ(act.seen, 1);
    EXPECT_TRUE(errors.shown.empty()) << errors.shown[0];
    const std::uint32_t otters = CvDbs_GetRoot(uri.c_str());
    ASSERT_NE(otters, 0u);
    // The root alone could exist without content. Finding SeaOtter beneath it shows that the
    // element in the file was imported too.
    EXPECT_NE(CvDbE_LookUpKeyword("SeaOtter", otters, 0, 0, 1), 0u);
}

} // namespace
