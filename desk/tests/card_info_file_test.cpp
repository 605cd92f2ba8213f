// The card information file on a fake card (the E: volume of a fake mount table): written and read back,
// checked by xmllint, Python's ElementTree and od; hand-written files from a card anybody may have
// written; the writability probe on a read-only card and against links.
#include "fake_volumes.h"
#include "library/card_info_file.h"
#include "library/kardle_view.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Copies at most N - 1 characters and always writes a terminator, so a longer text is cut: a field
// of 8 takes 7 characters. Whatever lay behind the terminator is left as it was.
template <std::size_t N> void Set(char16_t (&field)[N], std::u16string_view text) {
    text.copy(field, N - 1);
    field[std::min(text.size(), N - 1)] = 0;
}

// Turning the field into a string makes the comparisons look at the characters; two bare pointers
// would be compared as addresses.
std::u16string Text(const char16_t *text) {
    return text;
}

// A card record over the fake E: volume, as the pane makes one.
struct CardRecord {
    explicit CardRecord(const fs::path &root) {
        Set(card.root_path, cvplat::Utf8ToUtf16(root.string()));
        card.separator = u'/';
        // Code 24 stands for an offset of +00:00, as the table of offsets in a later test shows.
        card.time_zone_code = 24;
        // The lists are marked as owning their keys, which is why Add allocates a copy for each
        // entry and the destructor frees the lists.
        for (CV_KWLIST_STRUCT_T *list : {&card.pre_sync_list, &card.previously_shared_list})
            list->owned = 1;
    }
    ~CardRecord() {
        CvMarkup_FreeKwAllocList(&card.pre_sync_list);
        CvMarkup_FreeKwAllocList(&card.previously_shared_list);
    }
    void Add(CV_KWLIST_STRUCT_T &list, const fs::path &path, std::uint64_t time) {
        const std::u16string text = cvplat::Utf8ToUtf16(path.string());
        // The zeroed allocation has one element more than the text, which leaves the terminator in
        // place after the copy. The list takes the pointer over as its key, so nothing is freed
        // here.
        auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), "test"));
        std::copy_n(text.data(), text.size(), copy);
        CvMarkup_ModifyKwList(&list, reinterpret_cast<uintptr_t>(copy), time, CV_KW_APPEND, "test");
    }
    // The keys are pointers held as integers, so two lists with equal contents still have
    // different keys. Converting them to text lets lists be compared by content and order.
    static std::vector<std::pair<std::string, std::uint64_t>> Entries(const CV_KWLIST_STRUCT_T &list) {
        std::vector<std::pair<std::string, std::uint64_t>> entries;
        for (int i = 0; i < list.count; ++i)
            entries.emplace_back(cvplat::Utf16ToUtf8(reinterpret_cast<const char16_t *>(list.keys[i])), list.values[i]);
        return entries;
    }
    // The braces zero the whole record, so the fields a test does not set are empty strings, zero
    // numbers and empty lists.
    KARDLE_CARD card{};
};

class CardInfoFile : public ::testing::Test {
protected:
    fs::path Root() const { return volumes_.E(); }
    fs::path InfoFile() const { return Root() / "cardinfo.cvpss"; }
    // A hand-written card information file holding the elements.
    void WriteInfo(const std::string &elements) const {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // on disk before anything reads it. The envelope is the one the writer itself produces,
        // which the first test checks.
        std::ofstream(InfoFile(), std::ios::binary)
            << "<xml xmlns:cvms='" CV_VOCABULARY_BASE "/c/v/in/cvinc/cvms_01_001.cvtv'>\n\t<cvms:media_summary>\n"
            << elements << "\t</cvms:media_summary></xml>";
    }
    desktest::FakeVolumes volumes_;
};

TEST_F(CardInfoFile, WrittenThenReadBack) {
    CardRecord written(Root());
    KARDLE_CARD &w = written.card;
    std::snprintf(w.source_guid, sizeof w.source_guid, "{7D2A61C0-3F4B-4E7A-9C11-0B5E2D8F6A31}");
    std::snprintf(w.card_guid, sizeof w.card_guid, "{0F3C9B7E-1A2D-4C5B-8E6F-7A8B9C0D1E2F}");
    Set(w.card_photo_path, u"DCIM/100NCD90");
    Set(w.card_photo_pattern, u"DSC_0042");
    // The new_ and pending_ fields hold what the pane was given; their counterparts without the
    // prefix are filled by the committing write below.
    w.pending_time_adjustment = -754;
    Set(w.new_event_name, u"Ann & Bob's <wedding>");
    Set(w.new_photographer_name, u"Zoë \"Z\" Müller");
    Set(w.new_photographer_initials, u"ZM");
    Set(w.new_card_manufacturer, u"CardCo");
    Set(w.new_camera_manufacturer, u"TESTMAKER");
    Set(w.new_camera_model, u"M1");
    w.new_camera_max_x = 4288;
    w.new_camera_max_y = 2848;
    w.last_write_time = 3'000'000'000;
    w.date_photos_taken_from_card = 2'999'990'000;
    w.visit_photos_harvested = 7;
    w.visit_photos_put = 3;
    // The queued bit is set on purpose although the file does not keep it; the comparison after
    // reading expects every flag except that one.
    w.flags = KARDLE_CARD::reserve_space | KARDLE_CARD::priority_to_oldest_files | KARDLE_CARD::camera_viewable |
              KARDLE_CARD::popup_needed | KARDLE_CARD::queued;
    // The two shared photos and the one waiting photo go to different lists with different times,
    // so a mixed-up list or order would show. The ampersand in one name tests the escaping.
    written.Add(w.previously_shared_list, Root() / "DCIM" / "100NCD90" / "DSC_0042.JPG", 2'999'000'001);
    written.Add(w.previously_shared_list, Root() / "DCIM" / "100NCD90" / "A&B.JPG", 2'999'000'002);
    written.Add(w.pre_sync_list, Root() / "DCIM" / "100NCD90" / "DSC_0041.JPG", 2'999'000'003);
    // A second argument of 0 makes this a committing write; with 1 only the state is written and
    // the new values stay pending.
    WriteCardInfo(&w, 0);

    const std::string text = cvtest::ReadFile(InfoFile());
    const std::string head =
        "<xml xmlns:cvms='" CV_VOCABULARY_BASE "/c/v/in/cvinc/cvms_01_001.cvtv'>\n\t<cvms:media_summary>\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_TRUE(text.ends_with("\t</cvms:media_summary></xml>"));
    // Paths are stored in the Windows manner: the slashes of the record become backslashes, and
    // list entries start with the drive letter in place of the volume's folder.
    EXPECT_NE(text.find("<cvms:card_photo_path>DCIM\\100NCD90</cvms:card_photo_path>"), std::string::npos);
    EXPECT_NE(text.find("<cvms:file_name_on_card>E:\\DCIM\\100NCD90\\A&amp;B.JPG</cvms:file_name_on_card>"),
              std::string::npos);
    EXPECT_NE(text.find("<cvms:event_name>Ann &amp; Bob&apos;s &lt;wedding&gt;</cvms:event_name>"), std::string::npos)
        << text;
    EXPECT_NE(text.find("-05:00</cvms:corrected_date>"), std::string::npos);
    EXPECT_EQ(text.find("+00:00</cvms:corrected_date>"), std::string::npos) << "list dates are always at -05:00";
    EXPECT_NE(text.find("<cvms:real_last_date_written>"), std::string::npos);
    // The two kinds of date differ in one file: list entries are at -05:00, while the card's own
    // date uses the record's zone, here +00:00.
    EXPECT_NE(text.find("+00:00</cvms:real_last_date_written>"), std::string::npos);
    // Bytes as od shows them: no carriage return, no byte-order mark.
    const cvtest::RunResult od = cvtest::Run({"od", "-c", "-An", InfoFile().string()});
    ASSERT_EQ(od.exitCode, 0);
    EXPECT_EQ(od.out.find("\\r"), std::string::npos);
    // od prints bytes that are not characters in octal, and 357 is 0xEF, the first byte of a UTF-8
    // byte-order mark. Digits in the text cannot be mistaken for it, since od puts spaces between
    // characters.
    EXPECT_EQ(od.out.find("357"), std::string::npos);
    EXPECT_EQ(od.out.substr(0, 8), "   <   x") << od.out.substr(0, 40);
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", InfoFile().string()}).exitCode, 0);
    // A second, independent parser checks that the namespace resolves and the text is unescaped
    // correctly. The script writes encoded bytes, so the result does not depend on the locale of
    // its output.
    const cvtest::RunResult python = cvtest::RunPython("import sys, xml.etree.ElementTree as E\n"
                                                       "ns = '{" CV_VOCABULARY_BASE "/c/v/in/cvinc/cvms_01_001.cvtv}'\n"
                                                       "root = E.parse(sys.argv[1]).getroot()\n"
                                                       "sys.stdout.buffer.write(root.find(ns + 'media_summary/' + ns + "
                                                       "'photographer_name').text.encode())",
                                                       {InfoFile().string()});
    ASSERT_EQ(python.exitCode, 0);
    EXPECT_EQ(python.out, "Zoë \"Z\" Müller");

    // The committing write made the pane's values the stored ones.
    EXPECT_EQ(Text(w.event_name), u"Ann & Bob's <wedding>");
    // The date comes from last_write_time, because the event's start is zero here; the later of
    // the two is taken.
    EXPECT_EQ(w.real_last_date_written, 3'000'000'000u);
    EXPECT_EQ(w.time_adjustment, -754);
    EXPECT_EQ(w.num_photos_harvested, 7);
    EXPECT_EQ(w.camera_max_x_resolution, 4288);

    // The file is read into a fresh record, so each value found there must come from the file and
    // not from the record that was written.
    CardRecord read(Root());
    KARDLE_CARD &r = read.card;
    ASSERT_EQ(CKardleView::ReadCardInfo(&r), 0);
    EXPECT_STREQ(r.source_guid, w.source_guid);
    EXPECT_STREQ(r.card_guid, w.card_guid);
    EXPECT_EQ(Text(r.card_photo_path), u"DCIM/100NCD90");
    EXPECT_EQ(Text(r.card_photo_pattern), u"DSC_0042");
    EXPECT_EQ(r.time_adjustment, -754);
    // The stored adjustment also fills the pending one, so a later committing write without any
    // change keeps it.
    EXPECT_EQ(r.pending_time_adjustment, -754);
    // The fields have different lengths, so they are paired as pointers to fit into one list.
    for (auto [a, b] : {std::pair{r.event_name, w.event_name},
                        {r.photographer_name, w.photographer_name},
                        {r.photographer_initials, w.photographer_initials},
                        {r.card_manufacturer, w.card_manufacturer},
                        {r.camera_manufacturer, w.camera_manufacturer},
                        {r.camera_model, w.camera_model}})
        EXPECT_EQ(Text(a), Text(b));
    EXPECT_EQ(Text(r.new_photographer_name), Text(w.photographer_name)) << "the stored name fills an empty one";
    EXPECT_EQ(r.real_last_date_written, w.real_last_date_written);
    EXPECT_EQ(r.date_photos_taken_from_card, w.date_photos_taken_from_card);
    EXPECT_EQ(r.num_photos_harvested, 7);
    EXPECT_EQ(r.num_photos_put_on_card, 3);
    EXPECT_EQ(r.camera_max_x_resolution, 4288);
    EXPECT_EQ(r.camera_max_y_resolution, 2848);
    EXPECT_EQ(r.flags, w.flags & ~KARDLE_CARD::queued);
    EXPECT_EQ(CardRecord::Entries(r.previously_shared_list), CardRecord::Entries(w.previously_shared_list));
    EXPECT_EQ(CardRecord::Entries(r.pre_sync_list), CardRecord::Entries(w.pre_sync_list));
}

// The card's dates carry its own offset; list dates stay at -05:00.
TEST_F(CardInfoFile, DatesCarryTheCardsOffset) {
    // The codes count half hours from 24: (23 - 24) × 30 minutes is -00:30, and (14 - 24) × 30
    // minutes is -05:00.
    const struct {
        int zone;
        const char *offset;
    } cases[] = {{24, "+00:00"}, {23, "-00:30"}, {26, "+01:00"}, {14, "-05:00"}};
    for (const auto &c : cases) {
        CardRecord record(Root());
        record.card.time_zone_code = c.zone;
        record.card.real_last_date_written = 3'000'000'000;
        record.card.date_photos_taken_from_card = 3'000'000'000;
        // A state-only write is used so that the two dates set above go into the file unchanged; a
        // committing one would work out the last date anew.
        WriteCardInfo(&record.card, 1);
        const std::string text = cvtest::ReadFile(InfoFile());
        EXPECT_NE(text.find(std::string(c.offset) + "</cvms:real_last_date_written>"), std::string::npos)
            << c.zone << "\n"
            << text;
        EXPECT_NE(text.find(std::string(c.offset) + "</cvms:date_photos_taken_from_card>"), std::string::npos);
        CardRecord read(Root());
        read.card.time_zone_code = c.zone;
        CKardleView::ReadCardInfo(&read.card);
        // The offset changes how the date is spelled, not the moment it names, so the same number
        // of seconds comes back in every zone.
        EXPECT_EQ(read.card.real_last_date_written, 3'000'000'000u) << c.zone;
    }
}

TEST_F(CardInfoFile, CommittingAndStateOnlyWrites) {
    CardRecord record(Root());
    KARDLE_CARD &card = record.card;
    card.real_last_date_written = 100;
    card.event_start_time = 200;
    Set(card.new_event_name, u"Later");
    Set(card.new_photographer_initials, u"_X");
    Set(card.photographer_initials, u"AB");
    // The state-only write comes first, because the committing one would change the very fields
    // that are expected to be untouched here.
    WriteCardInfo(&card, 1);
    EXPECT_EQ(card.real_last_date_written, 100u) << "a state-only write leaves the date";
    EXPECT_EQ(Text(card.event_name), u"");
    WriteCardInfo(&card, 0);
    EXPECT_EQ(card.real_last_date_written, 200u) << "the event's start, later than the last write";
    EXPECT_EQ(Text(card.event_name), u"Later");
    EXPECT_EQ(Text(card.photographer_initials), u"AB") << "initials beginning with _ are not taken";
}

TEST_F(CardInfoFile, AMissingFileLeavesTheRecord) {
    // Both fields get recognisable values beforehand, so a reader that cleared the record before
    // opening the file would be noticed.
    CardRecord record(Root());
    std::snprintf(record.card.card_guid, sizeof record.card.card_guid, "keep");
    record.card.time_adjustment = 99;
    EXPECT_EQ(CKardleView::ReadCardInfo(&record.card), 1);
    EXPECT_STREQ(record.card.card_guid, "keep");
    EXPECT_EQ(record.card.time_adjustment, 99);
}

// Files written by hand, as a card from anywhere may carry them.
TEST_F(CardInfoFile, HandWrittenFiles) {
    // Both GUIDs have to be accepted for a result of 0. The cases about other elements therefore
    // start with this pair, and those with a bad or absent GUID write their own and expect 1.
    const std::string guids = "<cvms:sourceGuid>{AB-12}</cvms:sourceGuid><cvms:cardGuid>{CD-34}</cvms:cardGuid>\n";
    const std::string event = "<cvms:event_name>Party</cvms:event_name>\n";
    const std::string entry = "<cvms:list_element><cvms:file_name_on_card>E:\\DCIM\\A.JPG</cvms:file_name_on_card>"
                              "<cvms:corrected_date>2010-06-05T14:03:09-05:00</cvms:corrected_date>"
                              "</cvms:list_element>";
    // Unlike the fixed entry above, this one ends in a newline. The fixed one has none, so that it
    // can stand directly between the list's tags.
    const auto entryOf = [](const std::string &name) {
        return "<cvms:list_element><cvms:file_name_on_card>" + name +
               "</cvms:file_name_on_card><cvms:corrected_date>2010-06-05T14:03:09-05:00</cvms:corrected_date>"
               "</cvms:list_element>\n";
    };
    const std::string a = (Root() / "DCIM" / "A.JPG").string();
    // Each case gives the elements, the result expected from the reader, and a check of the record
    // afterwards. The check is a function, since the cases look at quite different fields.
    const struct Case {
        const char *name;
        std::string elements;
        int result;
        std::function<void(const KARDLE_CARD &)> check;
    } cases[] = {
        {"two years either way are taken", guids + "<cvms:time_adjustment>63072000</cvms:time_adjustment>", 0,
         [](const KARDLE_CARD &c) {
             // The limit is inclusive: 2 × 365 × 86,400 seconds are exactly 63,072,000.
             EXPECT_EQ(c.time_adjustment, 63072000);
             EXPECT_EQ(c.pending_time_adjustment, 63072000);
         }},
        {"minus two years", guids + "<cvms:time_adjustment>-63072000</cvms:time_adjustment>", 0,
         [](const KARDLE_CARD &c) { EXPECT_EQ(c.pending_time_adjustment, -63072000); }},
        {"a second more discards both", guids + "<cvms:time_adjustment>63072001</cvms:time_adjustment>", 0,
         [](const KARDLE_CARD &c) {
             // The pending value was 77 before the read, so zero shows that it was actively reset
             // along with the stored one, not merely left alone.
             EXPECT_EQ(c.time_adjustment, 0);
             EXPECT_EQ(c.pending_time_adjustment, 0);
         }},
        {"a second less discards both", guids + "<cvms:time_adjustment>-63072001</cvms:time_adjustment>", 0,
         [](const KARDLE_CARD &c) { EXPECT_EQ(c.pending_time_adjustment, 0); }},
        {"the fraction is dropped", guids + "<cvms:time_adjustment>-3600.9</cvms:time_adjustment>", 0,
         [](const KARDLE_CARD &c) { EXPECT_EQ(c.pending_time_adjustment, -3600); }},
        {"a card GUID of 44 bytes",
         "<cvms:sourceGuid>{AB}</cvms:sourceGuid><cvms:cardGuid>" + std::string(44, 'A') + "</cvms:cardGuid>" + event,
         1,
         [](const KARDLE_CARD &c) {
             // A rejected GUID leaves the old one in place and makes the result 1, but the
             // elements before and after it are still taken.
             EXPECT_STREQ(c.card_guid, "before");
             EXPECT_STREQ(c.source_guid, "{AB}");
             EXPECT_EQ(Text(c.event_name), u"Party");
         }},
        {"a card GUID holding '/>",
         "<cvms:sourceGuid>{AB}</cvms:sourceGuid><cvms:cardGuid>{A'/>}</cvms:cardGuid>" + event, 1,
         [](const KARDLE_CARD &c) {
             EXPECT_STREQ(c.card_guid, "before");
             EXPECT_EQ(Text(c.event_name), u"Party");
         }},
        {"a missing source GUID", "<cvms:cardGuid>{CD}</cvms:cardGuid>" + event, 1,
         [](const KARDLE_CARD &c) { EXPECT_STREQ(c.card_guid, "{CD}"); }},
        {"initials of 8 characters", guids + "<cvms:photographer_initials>ABCDEFGH</cvms:photographer_initials>", 0,
         [](const KARDLE_CARD &c) { EXPECT_EQ(Text(c.photographer_initials), u""); }},
        {"names keep safe characters",
         guids + "<cvms:photographer_initials>A/B.</cvms:photographer_initials>"
                 "<cvms:card_photo_pattern>..\\DSC_/x-1</cvms:card_photo_pattern>",
         0,
         [](const KARDLE_CARD &c) {
             // Slashes and dots are removed and the rest is kept, so "A/B." becomes "AB". In the
             // pattern the leading dots and the backslash go as well, while the underscore and the
             // hyphen stay.
             EXPECT_EQ(Text(c.photographer_initials), u"AB");
             EXPECT_EQ(Text(c.card_photo_pattern), u"DSC_x-1");
         }},
        {"an entry right after the list's start tag", guids + "<cvms:pre_sync_list>" + entry + "</cvms:pre_sync_list>",
         0,
         [a](const KARDLE_CARD &c) {
             // The count is asserted first, because the lines below index the first entry.
             ASSERT_EQ(c.pre_sync_list.count, 1);
             EXPECT_EQ(CardRecord::Entries(c.pre_sync_list)[0].first, a);
             // 14:03:09 at -05:00 is 19:03:09 at +00:00, so the expected value is written with the
             // other offset to check that the entry's own offset is honoured.
             EXPECT_EQ(c.pre_sync_list.values[0],
                       CvMarkup_ParseDate("2010-06-05T19:03:09+00:00", CV_DATE_ISO_ZONE, 0, 0));
         }},
        {"entries leaving the card are dropped",
         guids + "<cvms:previously_shared_list>\n" + entryOf("E:\\..\\..\\etc\\passwd") + entryOf("/etc/passwd") +
             entryOf("E:\\DCIM\\..\\..\\x") + entryOf("C:\\DCIM\\A.JPG") + entryOf("E:\\DCIM\\B&amp;C.JPG") +
             "</cvms:previously_shared_list>",
         0,
         [&](const KARDLE_CARD &c) {
             const auto entries = CardRecord::Entries(c.previously_shared_list);
             // Of the five entries, three climb out of the card or name a path without a drive,
             // and two remain in their original order. The entry on drive C: is mapped to this
             // card's root as well.
             ASSERT_EQ(entries.size(), 2u);
             EXPECT_EQ(entries[0].first, a) << "another drive letter where the card was written";
             EXPECT_EQ(entries[1].first, (Root() / "DCIM" / "B&C.JPG").string());
         }},
        {"a photo folder leaving the card is dropped",
         guids + "<cvms:card_photo_path>..\\..\\home</cvms:card_photo_path>", 0,
         [](const KARDLE_CARD &c) { EXPECT_EQ(Text(c.card_photo_path), u""); }},
        {"an absolute photo folder is dropped", guids + "<cvms:card_photo_path>\\home</cvms:card_photo_path>", 0,
         [](const KARDLE_CARD &c) { EXPECT_EQ(Text(c.card_photo_path), u""); }},
        {"downscaling always excludes printable photos",
         guids + "<cvms:downscale_always>1</cvms:downscale_always><cvms:printable_photos>1</cvms:printable_photos>"
                 "<cvms:reserve_space>0.9</cvms:reserve_space>",
         0,
         [](const KARDLE_CARD &c) {
             // All three flags are decided here: printable_photos is given but loses to
             // downscaling, and reserve_space was set before the read but 0.9 is cut to 0, which
             // clears it.
             EXPECT_EQ(c.flags & ~KARDLE_CARD::queued, KARDLE_CARD::downscale_always);
             EXPECT_TRUE(c.flags & KARDLE_CARD::queued) << "bits the file does not keep stay";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteInfo(c.elements);
        CardRecord record(Root());
        // The record starts with a known GUID, adjustment and flags, so the checks can tell a
        // value that was kept from one that was reset or overwritten.
        std::snprintf(record.card.card_guid, sizeof record.card.card_guid, "before");
        record.card.pending_time_adjustment = 77;
        record.card.flags = KARDLE_CARD::queued | KARDLE_CARD::reserve_space | KARDLE_CARD::printable_photos;
        EXPECT_EQ(CKardleView::ReadCardInfo(&record.card), c.result);
        c.check(record.card);
    }
}

// A link where the card keeps its file is replaced, never followed; a link in the probe's place makes
// the card unwritable.
TEST_F(CardInfoFile, LinksOnTheCardAreNotFollowed) {
    // The target lies outside the card, so a write that followed the link would change a file
    // there, and its contents would give it away.
    cvtest::TempDir outside("cvdesk_outside");
    const fs::path secret = outside.path() / "secret.txt";
    std::ofstream(secret) << "keep me";
    CardRecord record(Root());
    fs::create_symlink(secret, InfoFile());
    // Afterwards the name on the card belongs to a regular file with the card's data, and the
    // link's target still has its old text.
    WriteCardInfo(&record.card, 0);
    EXPECT_EQ(cvtest::ReadFile(secret), "keep me");
    EXPECT_FALSE(fs::is_symlink(InfoFile()));
    EXPECT_NE(cvtest::ReadFile(InfoFile()).find("<cvms:media_summary>"), std::string::npos);

    fs::remove(InfoFile());
    // corvane.cvpss is the name the writability probe uses. With a link there the probe fails, and
    // WriteCardInfo then creates no information file at all.
    fs::create_symlink(secret, Root() / "corvane.cvpss");
    EXPECT_FALSE(IsCardWritable(&record.card));
    WriteCardInfo(&record.card, 0);
    EXPECT_EQ(cvtest::ReadFile(secret), "keep me");
    EXPECT_FALSE(fs::exists(InfoFile()));
}

// A write-protected card: a read-only tmpfs in a private mount namespace, in a child process.
TEST_F(CardInfoFile, AWriteProtectedCardTakesNothing) {
    const fs::path mountPoint = Root() / "locked";
    fs::create_directory(mountPoint);
    CardRecord record(mountPoint);
    // The probe succeeds on the ordinary folder, which shows that the refusal in the child comes
    // from the read-only mount. It also removes its file again.
    EXPECT_TRUE(IsCardWritable(&record.card)) << "the folder before the read-only volume is mounted on it";
    EXPECT_FALSE(fs::exists(mountPoint / "corvane.cvpss"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The private namespace keeps the mount out of the rest of the system, and it disappears
        // when the child ends. Making the tree private first stops the mount from spreading to the
        // parent's namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
            _exit(77);
        // The child reports through its exit code, a different one for each failed check. It
        // leaves with _exit, so the fixture's destructors and the test runner's own clean-up run
        // in the parent alone.
        if (IsCardWritable(&record.card))
            _exit(10);
        // The pending adjustment tests the commit: as nothing could be written, the stored value
        // must stay 0, or the record would claim something the card does not hold.
        record.card.pending_time_adjustment = 5;
        WriteCardInfo(&record.card, 0);
        if (fs::exists(mountPoint / "cardinfo.cvpss") || fs::exists(mountPoint / "corvane.cvpss"))
            _exit(11);
        if (record.card.time_adjustment != 0)
            _exit(12);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Code 77 means that the child could not set up its mount, so nothing was tested and the test
    // is skipped rather than failed.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "mounting is not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
