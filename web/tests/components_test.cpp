// Component exchange: the bodies of list, load, verify, query and publishing requests, their readers,
// and the single retry after "login required".
#include "fake_forum.h"

#include <cstdlib>

using namespace webtest;

namespace {

using Names = std::vector<std::string>;

// Each test starts with a fresh component object, logged in as session S1 and set to prefix abc,
// publisher kim, module type and revision 2.15. The request checks below expect these values
// unless a test overrides them.
class CvWebComponentTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        LogIn("S1");
        xml_.SetPrefix("abc");
        xml_.SetPublisher("kim");
        xml_.SetType(XML_TYPE_MODULE);
        xml_.SetRevision(2, 15);
    }
    // Keeps what earlier calls in the same test set or read (post id, forum id, attachment,
    // session), so the order of calls within a test matters.
    CCvWebXml xml_;
};

TEST_F(CvWebComponentTest, ListLoadAndVerifyBodies) {
    xml_.SetChecksum("c0ffee");
    xml_.SetURI("https://vocab.example/a/abc/my file&more_02_015.cvtvm");
    xml_.SetKeywords("sky sea");
    // The text outside the xml_list element must be dropped, and the list and load calls hand back
    // only what stands between the tags, not the tags themselves.
    Forum().SetReplies({{"/forum/cvxml/list.php", {Reply("x<xml_list><c n='1'/></xml_list>")}},
                        {"/forum/cvxml/load.php", {Reply("<payload><vocab/></payload>")}},
                        {"/forum/cvxml/verify.php", {Reply("<checksum>Verified</checksum>")}}});
    std::string list, load;
    ASSERT_EQ(xml_.ListXmlString(list), 0u);
    EXPECT_EQ(list, "<c n='1'/>");
    ASSERT_EQ(xml_.LoadXmlString(load), 0u);
    EXPECT_EQ(load, "<vocab/>");
    ASSERT_EQ(xml_.VerifyXml(), 0u);

    const auto r = Forum().Requests();
    ASSERT_EQ(r.size(), 3u);
    // The comparison is of whole vectors, so it fixes the order of the fields as well as their
    // presence. All three requests share one layout and differ only in mode.
    const Names fields = {"mode",  "prefix",   "type", "publisher", "major",
                          "minor", "checksum", "uri",  "keywords",  "sid"};
    const char *modes[] = {"list", "load", "verify"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].FieldNames(), fields) << modes[i];
        EXPECT_EQ(r[i].Field("mode"), modes[i]);
        EXPECT_EQ(r[i].Field("prefix"), "abc");
        EXPECT_EQ(r[i].Field("type"), "tag vocabulary module");
        EXPECT_EQ(r[i].Field("major"), "2");
        EXPECT_EQ(r[i].Field("minor"), "15");
        // The space and the ampersand must survive the trip: an unescaped ampersand in a form body
        // would end the uri field early and start another one.
        EXPECT_EQ(r[i].Field("uri"), "https://vocab.example/a/abc/my file&more_02_015.cvtvm");
        EXPECT_EQ(r[i].Field("keywords"), "sky sea");
        EXPECT_EQ(r[i].Field("sid"), "S1");
        // Everything travels in the body; the session id in particular must not show up in the
        // URL.
        EXPECT_EQ(r[i].query, "");
    }
    EXPECT_EQ(xml_.GetSID(), std::string("S1"));
}

// A major revision of -1 is left out of the list request but sent as "-1" by the posted query. A
// language pack adds cvlang, which is "en" here without the test setting it, and unset checksum,
// uri and keywords produce no fields.
TEST_F(CvWebComponentTest, LanguagePackAndMissingRevision) {
    xml_.SetType(XML_TYPE_LANGUAGE_PACK);
    xml_.SetRevision(-1, 3);
    // The opening tag alone is enough for the "nothing posted" answer: the query below still
    // returns 0.
    Forum().SetReplies({{"/forum/cvxml/list.php", {Reply("<xml_list></xml_list>")}},
                        {"/forum/cvxml/query_posted.php", {Reply("<no_post_found>")}}});
    std::string text;
    ASSERT_EQ(xml_.ListXmlString(text), 0u);
    ASSERT_EQ(xml_.QueryPosted(text), 0u);
    const auto r = Forum().Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].FieldNames(), (Names{"mode", "prefix", "type", "publisher", "cvlang", "minor", "sid"}));
    EXPECT_EQ(r[0].Field("cvlang"), "en");
    EXPECT_EQ(r[1].FieldNames(), (Names{"prefix", "cvlang", "major", "minor", "type", "sid"}));
    EXPECT_EQ(r[1].Field("major"), "-1");
}

TEST_F(CvWebComponentTest, UnknownTypeSendsNothing) {
    // The value 8 has no type name, so each call stops with 0x80000008 before a request goes out.
    xml_.SetType(static_cast<XML_TYPE>(8));
    std::string text;
    EXPECT_EQ(xml_.ListXmlString(text), 0x80000008u);
    EXPECT_EQ(xml_.VerifyXml(), 0x80000008u);
    EXPECT_TRUE(Forum().Requests().empty());
    EXPECT_STREQ(CvWebXmlTypeName(8), "unknown");
    EXPECT_STREQ(CvWebXmlTypeExtension(2), "cvtvq");
}

// The cases run in order on one object and build on each other. A reply without a forum id leaves
// the previous one standing: 9 from the first case is still there in the second, and 6 from the
// third in the fourth. The post id and attachment do not carry over; they fall back to -1 and
// empty.
TEST_F(CvWebComponentTest, QueryPostedReplies) {
    xml_.SetForumId(5);
    struct Case {
        std::string reply;
        CVWEB_ERR_T code;
        std::int32_t post, forum;
        std::string description, attachment;
    };
    const std::vector<Case> cases = {
        {"<post_id>812</post_id><forum_id>9</forum_id><description>My words</description><attach_id>31</attach_id>"
         "<attachment>files/abc_02_015.cvtvm</attachment>",
         0, 812, 9, "My words", "files/abc_02_015.cvtvm"},
        {"<no_post_found></no_post_found>", 0, -1, 9, "", ""},
        {"<post_id>4</post_id><forum_id>6</forum_id><description>d</description>", 0x80000802, -1, 6, "d", ""},
        {"<description>never closed", 0x80000802, -1, 6, "", ""},
    };
    for (const Case &c : cases) {
        Forum().SetReplies({{"/forum/cvxml/query_posted.php", {Reply(c.reply)}}});
        std::string description;
        EXPECT_EQ(xml_.QueryPosted(description), c.code) << c.reply;
        // No case expects 0, so a getter that leaves its output untouched fails the checks.
        std::int32_t post = 0, forum = 0;
        xml_.GetPost(post);
        xml_.GetForumId(forum);
        EXPECT_EQ(post, c.post) << c.reply;
        EXPECT_EQ(forum, c.forum) << c.reply;
        EXPECT_EQ(description, c.description) << c.reply;
        EXPECT_EQ(xml_.GetAttachment(), c.attachment) << c.reply;
    }
}

// The refused request is sent again after one login, giving verify with S1, login, verify with S2.
// The new session must reach both the component object and the user object, or their later
// requests would use different sessions.
TEST_F(CvWebComponentTest, LoginRequiredIsRetriedOnceWithTheNewSession) {
    const std::string required = "<CVERROR ERRORCODE=\"CVBB_LOGIN_REQUIRED\" />";
    Forum().SetReplies({{"/forum/cvxml/verify.php", {Reply(required), Reply("<checksum>Verified")}},
                        {"/forum/login.php", {Reply(LoginReply("S2"))}}});
    ASSERT_EQ(xml_.VerifyXml(), 0u);
    EXPECT_EQ(xml_.GetSID(), std::string("S2"));
    EXPECT_STREQ(user_->GetSID(), "S2");
    auto r = Forum().Requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].Field("sid"), "S1");
    EXPECT_EQ(r[1].path, "/forum/login.php");
    EXPECT_EQ(r[2].Field("sid"), "S2");

    Forum().ClearRequests();
    // The refusal is also recognised as plain text in an error element, not just as an error code
    // attribute. After the second verify the call gives up with 0x80000078 instead of logging in
    // again.
    Forum().SetReplies({{"/forum/cvxml/verify.php", {Reply("<error>Session login required</error>")}},
                        {"/forum/login.php", {Reply(LoginReply("S3"))}}});
    EXPECT_EQ(xml_.VerifyXml(), 0x80000078u);
    r = Forum().Requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].path, "/forum/cvxml/verify.php");
}

// The category reader returns the element with its own tags and attributes, unlike the list and
// load readers. An element that never closes and a checksum answer other than "Verified" both give
// 0x80000802.
TEST_F(CvWebComponentTest, ElementReaders) {
    Forum().SetReplies(
        {{"/forum/cvxml/list_categories.php", {Reply("<x><bbinfo:categories a='1'><c/></bbinfo:categories></x>")}},
         {"/forum/cvxml/list_topics.php", {Reply("<bbinfo:topics>open only")}},
         {"/forum/cvxml/verify.php", {Reply("<checksum>Mismatch</checksum>")}},
         {"/forum/cvxml/load.php", {Reply("<payload>a&amp;b</payload>")}}});
    std::string text;
    ASSERT_EQ(xml_.CategoryListXml(text), 0u);
    EXPECT_EQ(text, "<bbinfo:categories a='1'><c/></bbinfo:categories>");
    EXPECT_EQ(xml_.TopicListXml(3, 7, text), 0x80000802u);
    EXPECT_EQ(xml_.VerifyXml(), 0x80000802u);
    const std::string file = Scratch() + "/loaded.cvtvm";
    // Widening byte by byte gives the right path only while the scratch folder's name is plain
    // ASCII.
    std::u16string wide(file.begin(), file.end());
    ASSERT_EQ(xml_.LoadXmlToFile(wide), 0u);
    // The payload is written as received: the entity stays &amp; and is not turned into an
    // ampersand.
    EXPECT_EQ(ReadFile(file), "a&amp;b");

    const auto r = Forum().Requests();
    EXPECT_EQ(r[0].FieldNames(), (Names{"mode", "arg", "sid"}));
    EXPECT_EQ(r[1].FieldNames(), (Names{"mode", "f", "topicdays", "sid"}));
    EXPECT_EQ(r[1].Field("topicdays"), "7");
}

TEST_F(CvWebComponentTest, EncryptChecksumDescriptionAndDecoding) {
    Forum().SetReplies({{"/forum/cvxml/encrypt_sha1.php", {Reply("<encrypted>AAECA/8=</encrypted>")}}});
    unsigned char *buffer = nullptr;
    std::int32_t length = -1;
    ASSERT_EQ(xml_.EncryptChecksum("da39a3ee", buffer, length), 0u);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(length, 5);
    // Eight Base64 characters with one pad give five bytes. The first is zero, so the expected
    // string needs its explicit length, and the caller must go by the returned length, not by a
    // terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 5), std::string("\x00\x01\x02\x03\xff", 5));
    // One zero byte follows the data and is not counted in the length.
    EXPECT_EQ(buffer[5], 0);
    // The caller owns the buffer and releases it with free.
    std::free(buffer);

    // Three characters are not a whole Base64 group, yet the call succeeds with no data. The
    // variables still hold the freed pointer and length 5, so the call itself has to reset them to
    // null and 0.
    Forum().SetReplies({{"/forum/cvxml/encrypt_sha1.php", {Reply("<encrypted>AA=</encrypted>")}}});
    xml_.SetPrefix("");
    ASSERT_EQ(xml_.EncryptChecksum("da39a3ee", buffer, length), 0u);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0);

    const auto r = Forum().Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Field("sha1"), "da39a3ee");
    // The description is put together from prefix, revision and type: major 2 is padded to two
    // digits, minor 15 to three. With an empty prefix, as in the second request, the field is left
    // out.
    EXPECT_EQ(r[0].Field("desc"), "abc_02_015.cvtvm");
    EXPECT_EQ(r[1].FieldNames(), (Names{"sha1", "sid"}));
}

// The form returned after an upload. Its hidden values have to be read out and sent back with the
// post itself, which ties the uploaded file to the post.
const char *kAttachmentForm = "<form><input type=\"hidden\" name=\"attachment_list[]\" value=\"files/up_77.cvtvm\" />"
                              "<input name=\"filetime_list[]\" value=\"1700000000\" />"
                              "<input name=\"filesize_list[]\" value=\"1234\" /></form>";

TEST_F(CvWebComponentTest, PublishingNewTopic) {
    const std::string file = Scratch() + "/abc_02_015.cvtvm";
    WriteFile(file, "<vocabulary/>");
    xml_.SetURI("https://vocab.example/a b&c.cvtvm");
    xml_.NewForumDestination();
    xml_.SetForumId(12);
    xml_.SetNotifyOnReply(1);
    // Publishing takes two requests to the same page, answered in this order: a multipart upload
    // of the file, then a form post with the text.
    Forum().SetReplies({{"/forum/posting.php", {Reply(kAttachmentForm), Reply("<success>")}}});
    ASSERT_EQ(xml_.PostXml("Fresh module", file, "ignored"), 0u);

    const auto r = Forum().Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].PartNames(), (Names{"add_attachment_body", "posted_attachments_body", "fileupload", "add_attachment",
                                       "mode", "f", "publisher", "prefix", "major", "minor", "type", "uri", "sid"}));
    EXPECT_EQ(r[0].Part("fileupload")->value, "<vocabulary/>");
    EXPECT_EQ(r[0].Part("fileupload")->filename, "abc_02_015.cvtvm");
    EXPECT_EQ(r[0].Part("f")->value, "12");
    // A multipart value is not decoded on arrival, so the escaping applied to the address stays
    // visible here, whereas the same field in a form body reads back plain.
    EXPECT_EQ(r[0].Part("uri")->value, "https%3A%2F%2Fvocab.example%2Fa%20b%26c.cvtvm");
    EXPECT_EQ(r[1].FieldNames(),
              (Names{"subject", "message", "add_attachment_body", "posted_attachments_body", "attachment_list[]",
                     "filename_list[]", "extension_list[]", "mimetype_list[]", "filesize_list[]", "notify", "topictype",
                     "mode", "f", "post", "prefix", "major", "minor", "type", "sid"}));
    EXPECT_EQ(r[1].Field("subject"), "kim's abc tag vocabulary module");
    EXPECT_EQ(r[1].Field("message"), "Fresh module");
    EXPECT_EQ(r[1].Field("attachment_list[]"), "files/up_77.cvtvm");
    // Name and extension are derived from the path the forum returned, not from the local file:
    // files/up_77.cvtvm gives up_77.cvtvm and then cvtvm.
    EXPECT_EQ(r[1].Field("filename_list[]"), "up_77.cvtvm");
    EXPECT_EQ(r[1].Field("extension_list[]"), "cvtvm");
    EXPECT_EQ(r[1].Field("filesize_list[]"), "1234");
    EXPECT_EQ(r[1].Field("mode"), "newtopic");
}

TEST_F(CvWebComponentTest, PublishingEditDeletesTheOldAttachmentAndReplySkipsTopicType) {
    const std::string file = Scratch() + "/abc_02_015.cvtvm";
    WriteFile(file, "v");
    Forum().SetReplies({{"/forum/cvxml/query_posted.php",
                         {Reply("<post_id>80</post_id><forum_id>3</forum_id><attach_id>31</attach_id>"
                                "<attachment>files/old.cvtvm</attachment>")}},
                        {"/forum/posting.php", {Reply("<p>deleted</p>"), Reply(kAttachmentForm), Reply("<success>")}}});
    std::string description;
    // The query has to come first: it supplies post id 80 and the old attachment, which the edit
    // below needs for its delete request. The four requests are query, delete, upload and submit.
    ASSERT_EQ(xml_.QueryPosted(description), 0u);
    xml_.SetPostMode("editpost");
    ASSERT_EQ(xml_.PostXml("m", file, ""), 0u);
    auto r = Forum().Requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].PartNames(),
              (Names{"add_attachment_body", "posted_attachments_body", "attachment_list[]", "filename_list[]",
                     "extension_list[]", "attach_id_list[]", "del_attachment[files/old.cvtvm]", "mode", "p", "sid"}));
    EXPECT_EQ(r[1].Part("attach_id_list[]")->value, "31");
    EXPECT_EQ(r[1].Part("p")->value, "80");
    EXPECT_EQ(r[2].Part("p")->value, "80");
    EXPECT_EQ(r[3].Field("mode"), "editpost");
    EXPECT_EQ(r[3].Field("p"), "80");

    // A reply on the same object sends just the upload and the submit, with no delete step, and
    // names the topic as t.
    Forum().ClearRequests();
    Forum().SetReplies({{"/forum/posting.php", {Reply(kAttachmentForm), Reply("<success>")}}});
    xml_.SetPostMode("reply");
    xml_.SetTopicId(44);
    ASSERT_EQ(xml_.PostXml("m", file, ""), 0u);
    r = Forum().Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Part("t")->value, "44");
    EXPECT_FALSE(r[1].Field("topictype"));
    EXPECT_EQ(r[1].Field("t"), "44");
}

// A bad mode and an empty prefix are each refused before anything is sent, with different codes.
// The locked forum shows up only in the answer to the second request, after the upload has gone
// through, and its error still becomes the result of the whole call.
TEST_F(CvWebComponentTest, PublishingRefusals) {
    const std::string file = Scratch() + "/v.cvtvm";
    WriteFile(file, "v");
    xml_.SetPostMode("sideways");
    EXPECT_EQ(xml_.PostXml("m", file, ""), 0x80000009u);
    xml_.SetPostMode("newtopic");
    xml_.SetPrefix("");
    EXPECT_EQ(xml_.PostXml("m", file, ""), 0x80000008u);
    EXPECT_TRUE(Forum().Requests().empty());

    xml_.SetPrefix("abc");
    Forum().SetReplies(
        {{"/forum/posting.php", {Reply(kAttachmentForm), Reply("<CVERROR ERRORCODE=\"CVBB_FORUM_LOCKED\" />")}}});
    EXPECT_EQ(xml_.PostXml("m", file, ""), 0x80000048u);
}

} // namespace
