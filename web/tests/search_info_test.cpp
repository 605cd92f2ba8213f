// Search-info exchange: the query, archives and single pictures written into a folder, and the date
// that the next update starts from.
#include "fake_forum.h"

#include <zlib.h>

#include <filesystem>

using namespace webtest;

namespace {

std::string Compress(const std::string &data) {
    // compressBound gives the worst-case size for the buffer. compress then overwrites size with
    // the length really used, and the resize cuts off the unused tail.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.data()), data.size());
    out.resize(size);
    return out;
}

// A byte that every file's contents carries, so binary data with markup-like bytes goes through too.
std::string Picture(const std::string &name) {
    return "\xff\xd8<" + name + ">\x00" + std::string(3000, 'p');
}

// A negative count means the header states the true number of paths. Any other value is written as
// it is, so a count of 3 with two paths makes an archive that claims more than it holds.
std::string Archive(const std::vector<std::string> &paths, int counted = -1) {
    std::string out = "<gzar_header images=\"" + std::to_string(counted < 0 ? paths.size() : counted) + "\">";
    for (const std::string &path : paths)
        out += "<gzar_image path='" + path + "' size='1'>" + Compress(Picture(path)) + "</gzar_image>";
    return out + "</gzar_header>";
}

class CvWebSearchInfoTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        LogIn();
        // The target folder lies one level below Scratch, so a path that climbs out with ".."
        // would land where a test can look for it.
        folder_ = Scratch() + "/si";
        std::filesystem::create_directory(folder_);
    }
    // Serves the query answer, the archives (by name) and the pictures (by name).
    void Serve(const std::string &answer, const std::map<std::string, std::string> &archives,
               const std::map<std::string, std::string> &images) {
        // The download page answers in list order, archives first and then pictures. The map keys
        // only sort the entries and are never sent, so with several entries they must sort in the
        // order the client will ask.
        std::vector<Reply> downloads;
        // Runs on through both loops, so each served file gets its own number: one archive and one
        // picture become archive0 and image1.
        int i = 0;
        for (const auto &[name, bytes] : archives) {
            WriteFile(Scratch() + "/archive" + std::to_string(i), bytes);
            downloads.push_back(Reply().File(Scratch() + "/archive" + std::to_string(i++)));
        }
        for (const auto &[name, bytes] : images) {
            WriteFile(Scratch() + "/image" + std::to_string(i), bytes);
            downloads.push_back(Reply().File(Scratch() + "/image" + std::to_string(i++)));
        }
        Forum().SetReplies({{"/forum/cvxml/search_info_query.php", {Reply(answer)}},
                            {"/forum/cvxml/search_info_download.php", downloads}});
    }
    std::string folder_;
    CCvWebXml xml_;
};

TEST_F(CvWebSearchInfoTest, UpdateWritesArchiveEntriesAndPicturesAndAdvancesTheDate) {
    // The attributes mix single and double quotes on purpose of the test data, so the reader has
    // to accept both.
    Serve("<r><search_info_query from=\"\" to='2026-12-01 10:00' gzars=\"1\" images=\"1\">"
          "<search_info_gzar id='1'>pack-1.gzar</search_info_gzar>"
          "<search_info_image id='2'>single.jpg</search_info_image></search_info_query></r>",
          {{"pack-1.gzar", Archive({"a/b/c.jpg", "top.jpg"})}}, {{"single.jpg", Compress(Picture("single"))}});
    // The date goes both ways: it is sent as the start of the query and, once all is written,
    // replaced by the answer's "to" value.
    std::string date = "2026-01-01";
    ASSERT_EQ(xml_.SearchInfoUpdate(folder_, date), 0u);
    EXPECT_EQ(date, "2026-12-01 10:00");
    // The folders a and b don't exist beforehand, so the update has to create them for the entry.
    EXPECT_EQ(ReadFile(folder_ + "/a/b/c.jpg"), Picture("a/b/c.jpg"));
    EXPECT_EQ(ReadFile(folder_ + "/top.jpg"), Picture("top.jpg"));
    EXPECT_EQ(ReadFile(folder_ + "/single.jpg"), Picture("single"));

    const auto r = Forum().Requests();
    // Index 0 is the query, 1 the archive and 2 the picture.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].Field("datetime"), "2026-01-01");
    EXPECT_EQ(r[1].FieldNames(), (std::vector<std::string>{"mode", "gzar", "sid"}));
    EXPECT_EQ(r[1].Field("gzar"), "pack-1.gzar");
    EXPECT_EQ(r[2].Field("mode"), "image");
    EXPECT_EQ(r[2].Field("image"), "single.jpg");
}

TEST_F(CvWebSearchInfoTest, PathsLeavingTheFolderAreRefused) {
    // A step up, an absolute path, a step up hidden after a folder, and the same with backslashes.
    const std::vector<std::string> hostile = {"../x", "/etc/x", "a/../../x", "a\\..\\x"};
    for (const std::string &path : hostile) {
        Serve("<search_info_query to='2027' gzars='1' images='0'><search_info_gzar n='1'>p</search_info_gzar>"
              "</search_info_query>",
              {{"p", Archive({path})}}, {});
        std::string date = "2026";
        ASSERT_EQ(xml_.SearchInfoUpdate(folder_, date), 0u) << path;
        // The call returns 0 even though the entry was refused. The date that stays at 2026 is the
        // sign of it, and means the next update asks for the same range again.
        EXPECT_EQ(date, "2026") << path;
    }
    // For single pictures the name is already in the query answer, so it can be refused before any
    // download.
    Serve("<search_info_query to='2027' gzars='0' images='2'><search_info_image n='1'>../y.jpg</search_info_image>"
          "<search_info_image n='1'>/tmp/y.jpg</search_info_image></search_info_query>",
          {}, {{"1", Compress("y")}, {"2", Compress("y")}});
    std::string date = "2026";
    ASSERT_EQ(xml_.SearchInfoUpdate(folder_, date), 0u);
    EXPECT_EQ(date, "2026");
    // Only the query went out: the refused picture names were never asked for.
    EXPECT_EQ(Forum().Requests().back().path, "/forum/cvxml/search_info_query.php");

    EXPECT_TRUE(std::filesystem::is_empty(folder_));
    // From the folder si, both "../x" and "a/../../x" would end up here.
    EXPECT_FALSE(Exists(Scratch() + "/x"));
    EXPECT_FALSE(Exists(Scratch() + "/y.jpg"));
}

TEST_F(CvWebSearchInfoTest, ShortArchiveKeepsWrittenEntriesButNotTheDate) {
    Serve("<search_info_query to=\"2027\" gzars=\"1\"><search_info_gzar n='1'>p</search_info_gzar></search_info_query>",
          {{"p", Archive({"one.jpg", "two.jpg"}, 3)}}, {});
    std::string date = "2026";
    ASSERT_EQ(xml_.SearchInfoUpdate(folder_, date), 0u);
    EXPECT_EQ(date, "2026");
    EXPECT_TRUE(Exists(folder_ + "/one.jpg"));
    EXPECT_TRUE(Exists(folder_ + "/two.jpg"));
}

TEST_F(CvWebSearchInfoTest, FewerChildrenThanCountedAndMissingDate) {
    // Two archives are counted and one is listed, with no "to" and no "images" attribute. The
    // listed archive is still fetched.
    Serve("<search_info_query gzars=\"2\"><search_info_gzar n='1'>p</search_info_gzar></search_info_query>",
          {{"p", Archive({"one.jpg"})}}, {});
    std::string date = "2026";
    ASSERT_EQ(xml_.SearchInfoUpdate(folder_, date), 0u);
    // The answer has no "to", so the date becomes empty instead of staying at 2026.
    EXPECT_EQ(date, "");
    EXPECT_TRUE(Exists(folder_ + "/one.jpg"));
    // The query and one download: the count of 2 doesn't lead to a request for an archive that
    // isn't listed.
    EXPECT_EQ(Forum().Requests().size(), 2u);
}

TEST_F(CvWebSearchInfoTest, DamagedPictureAndMissingAnswer) {
    Serve("<search_info_query to='2027' images='1'><search_info_image "
          "n='1'>e.jpg</search_info_image></search_info_query>",
          {}, {{"e.jpg", "<error><CVXML_FILE_NOT_FOUND></error>"}});
    std::string date = "2026";
    ASSERT_EQ(xml_.SearchInfoUpdate(folder_, date), 0u);
    EXPECT_EQ(date, "2026");
    EXPECT_FALSE(Exists(folder_ + "/e.jpg"));

    // Without the query element there is nothing to work from, and here the update itself fails,
    // unlike the damaged picture above.
    Forum().SetReplies({{"/forum/cvxml/search_info_query.php", {Reply("<p>no answer</p>")}}});
    EXPECT_EQ(xml_.SearchInfoUpdate(folder_, date), 0x80000802u);
    std::string answer = "stale";
    EXPECT_EQ(xml_.SearchInfoQuery("", answer), 0x80000802u);
    // A failed query must clear the caller's text.
    EXPECT_EQ(answer, "");
}

TEST_F(CvWebSearchInfoTest, UploadParts) {
    const std::string file = Scratch() + "/abc.cvsi";
    WriteFile(file, "search info");
    xml_.SetSID("S-UP");
    xml_.SetPrefix("abc");
    xml_.SetType(XML_TYPE_LANGUAGE_PACK);
    xml_.SetLanguage("de");
    // Of the two revision numbers only the first has a part in the upload, under the name "major".
    xml_.SetRevision(1, 0);
    Forum().SetReplies({{"/forum/cvxml/search_info_upload.php", {Reply("<success>")}}});
    ASSERT_EQ(xml_.SearchInfoUpload(file), 0u);
    const auto r = Forum().Requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].PartNames(), (std::vector<std::string>{"fileupload", "prefix", "cvlang", "major", "type", "sid"}));
    EXPECT_EQ(r[0].Part("fileupload")->value, "search info");
    EXPECT_EQ(r[0].Part("cvlang")->value, "de");
    // The type constant goes out as readable text.
    EXPECT_EQ(r[0].Part("type")->value, "language pack");

    // An object with none of these values set is refused before sending, so the request count
    // stays at 1.
    CCvWebXml bare;
    EXPECT_EQ(bare.SearchInfoUpload(file), 0x80000008u);
    EXPECT_EQ(Forum().Requests().size(), 1u);
}

} // namespace
