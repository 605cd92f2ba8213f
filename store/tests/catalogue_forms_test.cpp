// Older forms of the catalogue file: small files built byte by byte from the layout of each header,
// folder and image form load with the right counts and values. Also the catalogue's date and tagged
// count, the system-log lines of loading and saving, and the seeding of the rating list.
#include "catalogue/catalogue_internal.h"
#include "catalogue/vault_internal.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvstore/catalogue.h"
#include "cvstore/namespaces.h"
#include "cvstore/vaults.h"
#include "cvtest/support.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Appends fields to a growing string in the byte order of the catalogue file. Each method returns
// the object, so a record can be written as one chain in file order. Nothing is aligned or padded
// on its own; gaps have to be written with Zeros.
class Bytes {
public:
    Bytes &Tag(const char *t) { return Raw(t, 4); }
    Bytes &U8(std::uint8_t v) { return Put(v, 1); }
    Bytes &U16(std::uint16_t v) { return Put(v, 2); }
    Bytes &U32(std::uint32_t v) { return Put(v, 4); }
    Bytes &U64(std::uint64_t v) { return Put(v, 8); }
    // A field whose width depends on the form: 8 bytes in wide files, 4 in the others, where the
    // upper half of the value is lost.
    Bytes &Word(std::uint64_t v, bool wide) { return Put(v, wide ? 8 : 4); }
    Bytes &Raw(const void *p, std::size_t n) {
        data.append(static_cast<const char *>(p), n);
        return *this;
    }
    Bytes &Zeros(std::size_t n) {
        data.append(n, '\0');
        return *this;
    }
    // The length counts the closing zero: "first" is written as 6, five letters and a zero. An
    // empty text therefore has length 1, which keeps it distinct from a null text, written as a
    // bare length of 0.
    Bytes &Text(const std::string &t) {
        U32(static_cast<std::uint32_t>(t.size() + 1));
        data.append(t);
        return U8(0);
    }
    std::string data;

private:
    // Lowest byte first whatever the host's own order: 0x01020304 in four bytes becomes 04 03 02
    // 01.
    Bytes &Put(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            data.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
};

// One row per older form: the tags and what each tag says the file holds.
struct Form {
    const char *header; // nullptr: no header, the file starts with the folder tag
    // Number of statistics bytes in the header, 60 or 188; 0 where there is no header.
    std::uint32_t stats;
    // Whether a tagged count follows the record counts, whether a folder ends with two extra
    // fields, and whether Word fields take 8 bytes.
    bool tagged_count, folder_extras, wide;
    const char *folder_tag;
    const char *image_tag;
    std::uint32_t lists; // lists in the list section; 0: no list section
    std::size_t text_length;
};

// Keyword numbers are positions in the keyword section, so these must match the order in which
// Build writes the records.
constexpr std::uint32_t kAnna = 2, kCaption = 3;
// Fits 32 bits, so the narrow forms keep it whole and one expected value serves them all.
constexpr std::uint64_t kCreation = 0x01020304;

void Keyword(Bytes &b, const Form &f, std::uint32_t parent, std::uint32_t child, std::uint32_t sibling,
             std::uint64_t value, const std::string &name, std::uint16_t status, std::uint8_t param_type) {
    // Counts the closing zero, but is 0 for an unnamed keyword, which then has no name bytes at
    // all.
    const std::uint32_t name_length = name.empty() ? 0 : static_cast<std::uint32_t>(name.size() + 1);
    b.U32(0x555555AA);
    // Wide records have gaps that bring the 8-byte value to offset 40: marker 4, gap 20, three
    // links 12, gap 4. Narrow ones put a 4-byte value right after the links, at offset 20.
    if (f.wide) {
        b.Zeros(20).U32(parent).U32(child).U32(sibling).Zeros(4).U64(value);
    } else {
        b.Zeros(4).U32(parent).U32(child).U32(sibling).U32(static_cast<std::uint32_t>(value));
    }
    b.U32(name_length).U16(status).U8(param_type).U8(0);
    if (name_length)
        b.Raw(name.c_str(), name_length);
}

// A node block of 16 items: the creation time (item 14) is kept only from 16 items on.
void Node(Bytes &b, const Form &f, std::uint32_t root, std::uint32_t uri, std::uint8_t param_type,
          std::uint8_t node_type) {
    std::uint64_t items[16] = {};
    // The first item is the block's own item count. Parameter and node type are packed inside
    // larger items below: type 4 shifted by 16 is 0x40000, node type 3 shifted by 8 is 0x300.
    items[0] = 16;
    items[2] = 7;
    items[3] = static_cast<std::uint64_t>(param_type) << 16;
    items[6] = static_cast<std::uint64_t>(node_type) << 8;
    items[7] = root;
    items[8] = uri;
    items[14] = kCreation;
    for (std::uint64_t item : items)
        b.Word(item, f.wide);
}

// In CvHJ the text stands alone and its length is kept in the slot. The other forms put one length
// byte in front, which wraps for long texts: 300 characters and the zero give 301 % 256 = 45, so
// that byte alone cannot tell where the text ends.
std::string TextBlock(const Form &f, const std::string &text) {
    Bytes b;
    if (std::string(f.image_tag) == "CvHJ")
        b.Raw(text.c_str(), text.size() + 1);
    else
        b.U8(static_cast<std::uint8_t>((text.size() + 1) % 256)).Raw(text.c_str(), text.size() + 1);
    return b.data;
}

// The fixed part is 20 bytes plus whatever the image tag adds. After it come all keywords, all
// parents and all values as three separate arrays, then the name and the text blocks.
// DamagedOlderFormsFailCleanly computes byte offsets from this layout, so a change here must be
// carried over there.
void Image(Bytes &b, const Form &f, std::uint32_t folder, const std::string &name,
           const std::vector<std::uint32_t> &keywords, const std::vector<std::uint64_t> &values,
           const std::string &blocks) {
    const std::string image_tag = f.image_tag;
    b.U32(0x55555555).U32(folder).U32(static_cast<std::uint32_t>(keywords.size())).U32(0);
    b.U32(static_cast<std::uint32_t>(name.size() + 1));
    if (image_tag == "CvGf")
        b.U32(0x2 | 0x1); // the in-transit bit is not kept
    // CvGJ and CvHJ hold no backup time; the load test expects 0 for them.
    if (image_tag == "CvGf" || image_tag == "CvGk" || image_tag == "CvGj")
        b.Word(0xABCDEF, f.wide);
    if (image_tag == "CvGf" || image_tag == "CvGk")
        b.U32(0);
    for (std::uint32_t k : keywords)
        b.U32(k);
    // One parent number for each slot, all 0 here.
    for (std::size_t s = 0; s < keywords.size(); ++s)
        b.U32(0);
    for (std::uint64_t v : values)
        b.Word(v, f.wide);
    b.Raw(name.c_str(), name.size() + 1);
    b.data += blocks;
}

std::string Caption(const Form &f) {
    return std::string(f.text_length, 'c');
}

// Writes the sections in the order the loader reads them: header, folder section with counts and
// URIs, keywords, optional lists, images, end tag. All forms hold the same catalogue, so one set
// of checks fits them with exceptions only where a form lacks a field. The numbers are mostly
// different from each other, so a field read from the wrong place shows up.
std::string Build(const Form &f) {
    Bytes b;
    if (f.header) {
        b.Tag(f.header);
        // Byte i holds i + 1, so the reader's last byte shows how much was taken: 60 at index 59,
        // 61 at index 60 only in the 188-byte headers.
        for (std::uint32_t i = 0; i < f.stats; ++i)
            b.U8(static_cast<std::uint8_t>(i + 1));
        // Two caller texts: "first", and a null one that must stay null after loading.
        b.U32(2).Text("first").U32(0);
    }
    b.Tag(f.folder_tag);
    const std::string folder_tag = f.folder_tag;
    // Only this folder tag is followed by the catalogue's date.
    if (folder_tag == "cvFv")
        b.U64(0x1122334455667788ull);
    // Two URIs, two folders, four keywords and three images, each count including record 0. Folder
    // 0 is counted but not written, while record 0 of the other tables is.
    b.U32(2).U32(2).U32(4).U32(3);
    if (f.tagged_count)
        b.U32(17);
    // URI table and one folder.
    b.U32(2).Text("").U32(0).Text("http://example.org/old/").U32(1);
    b.U32(2).Text("/old/photos").Text("/old/photos").Text("photos");
    b.U32(5).U32(11).U32(22);
    // A third counter that the other folder tags lack; for them the loader repeats the second, 22.
    if (folder_tag == "cvFV" || folder_tag == "cvFv")
        b.U32(33);
    b.U32(66);
    for (std::uint64_t v : {100, 200, 300, 400})
        b.Word(v, f.wide);
    b.U32(0).U32(400).U32(300).U32(8);
    // The stored 256 comes back as the scaled value 2.0, and 9 as the plain word after it.
    if (f.folder_extras)
        b.U32(256).U32(9);
    b.U32(0x3).U32(0);
    // Keywords: 0 unnamed, 1 the namespace root, 2 a tag, 3 an enabled text parameter.
    b.Tag("CvGQ");
    Keyword(b, f, 0, 0, 0, 0, "", 0, 0);
    // Four zero bytes mean that keyword 0 has no node block. They stay four in wide files too,
    // although the item count of a real block takes eight there.
    b.U32(0);
    // The root's child is Anna and Anna's sibling is the caption, so both are reached from the
    // root along this chain.
    Keyword(b, f, 1, kAnna, 0, 0, "old", 0, 0);
    Node(b, f, 1, 1, 0, 6);
    Keyword(b, f, 1, 0, kCaption, 77, "Anna", 0, 0);
    Node(b, f, 1, 0, 0, 3);
    Keyword(b, f, 1, 0, 0, 0, "caption", 0x10, 4);
    Node(b, f, 1, 0, 4, 3);
    if (f.lists) {
        b.Tag("SLOL").U32(f.lists);
        for (std::uint32_t i = 0; i < f.lists; ++i) {
            if (i == 1)
                b.U32(2).U32(kAnna).U32(0).U32(4).U32(0); // the key 0 is dropped
            else
                b.U32(0);
        }
    }
    // Image 0 is written like any other record, but with no folder, slots or name.
    b.Tag(f.image_tag);
    Image(b, f, 0, "", {}, {}, "");
    const std::string caption = Caption(f);
    // CvHJ keeps the length of the text with its zero in the slot, 21 for 20 characters. The other
    // forms get 3 here whatever the text's length.
    const std::uint64_t stored = std::string(f.image_tag) == "CvHJ" ? caption.size() + 1 : 3;
    Image(b, f, 1, "a.jpg", {0, kAnna, kCaption}, {0, 0, stored}, TextBlock(f, caption));
    Image(b, f, 1, "b.jpg", {0, kAnna}, {0, 0}, "");
    // Closes the file. One that stops short of this tag must not load, even if all images were
    // read.
    b.Tag("CvGK");
    return b.data;
}

// Null keys are passed over, since a null caller text is kept as such. The list is reset at the
// end so that the next load can fill it again.
void FreeTexts(CV_KWLIST_STRUCT_T &list) {
    for (std::int32_t i = 0; i < list.count; ++i) {
        void *key = reinterpret_cast<void *>(list.keys[i]);
        if (key)
            CvMarkup_Free(&key);
    }
    CvMarkup_FreeKwList(&list);
    list = CV_KWLIST_STRUCT_T{};
}

class CatalogueForms : public cvtest::StoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // Points the user's folders at the temporary directory before the store starts, so that
        // nothing is read from or written to the real ones.
        setenv("APPDATA", dir.path().c_str(), 1);
        setenv("HOME", dir.path().c_str(), 1);
        StoreTest::SetUp();
        // Vaults and thumbnail cache outlive a test within one process. Both are closed here, so
        // that the load below opens the vault in this test's own directory.
        cvstore::CloseVaults();
        cvstore::CvDb_ResetThumbnailCache();
        ASSERT_EQ(Load(), CV_LOAD_NO_FILE); // opens the vaults
    }
    void TearDown() override {
        FreeTexts(texts);
        // Through the store, which forgets a list it still holds; freed behind its back, the next
        // save in this process would write from freed memory.
        for (CV_KWLIST_STRUCT_T *outer : handed_out)
            CvDbE_FreeListOfLists(&outer);
        cvstore::CloseVaults();
        cvstore::CvDb_ResetThumbnailCache();
        StoreTest::TearDown();
    }
    // Writes `contents` over the catalogue first, or loads what is already on disk when none is
    // given. `lists` is cleared beforehand, so that after a failed load it does not still point to
    // the lists of the one before.
    std::int32_t Load(const std::string *contents = nullptr) {
        if (contents)
            cvtest::WriteFile(CataloguePath(), *contents);
        lists = nullptr;
        const std::int32_t result = CvDbE_LoadDataBase(0, CataloguePath().u16string().c_str(),
                                                       (dir / "CvDesk.cvsv").u16string().c_str(), &texts, &lists, 15);
        // `lists` holds only the latest result, so every one is also remembered here for TearDown
        // to free.
        if (lists)
            handed_out.push_back(lists);
        return result;
    }
    fs::path CataloguePath() const { return dir / "CvDesk.cvbd"; }

    cvtest::TempDir dir{"cvbdforms"};
    CV_KWLIST_STRUCT_T texts{};
    CV_KWLIST_STRUCT_T *lists = nullptr;
    std::vector<CV_KWLIST_STRUCT_T *> handed_out;
};

TEST_F(CatalogueForms, EveryOlderFormLoadsItsCountsAndValues) {
    // Caption lengths straddle the limit for texts kept in memory: 20 and 127 stay there, 200 and
    // 300 go to the vault. Row by row the table also varies tags, word width and optional
    // sections; the list counts 0, 3 and 16 lie on both sides of the 15 asked for.
    const Form forms[] = {
        {nullptr, 0, false, false, false, "cvFA", "CvGk", 0, 20},
        {"CvHT", 60, true, true, false, "cvFV", "CvGj", 3, 20},
        {"CvHP", 60, true, true, true, "cvFv", "CvGJ", 3, 127},
        {"CvHc", 188, false, false, false, "cvHB", "CvHJ", 0, 20},
        {"CvHc", 188, false, false, false, "cvFV", "CvHJ", 0, 200},
        {"CvIT", 188, true, true, false, "cvFV", "CvGk", 0, 300},
        {"CvHE", 188, false, true, false, "cvFA", "CvGf", 16, 20},
        {"CvIP", 188, true, true, true, "cvFv", "CvGf", 3, 200},
    };
    for (const Form &f : forms) {
        const std::string label = std::string(f.header ? f.header : "none") + "/" + f.folder_tag + "/" + f.image_tag;
        SCOPED_TRACE(label);
        // Drops the previous form's header texts, so the count checked below comes from this load
        // alone.
        FreeTexts(texts);
        const std::string file = Build(f);
        ASSERT_EQ(Load(&file), CV_LOAD_OK);
        EXPECT_EQ(cvstore::g_kw.count, 4u);
        EXPECT_EQ(cvstore::g_side.image_count, 3u);
        EXPECT_EQ(cvstore::g_side.folder_count, 2u);
        EXPECT_EQ(cvstore::g_side.uri_count, 2u);

        // Header: the statistics it holds, the caller's texts (a null one kept), the tagged count.
        unsigned char stats[CV_SAVED_STATS_SIZE];
        CvDbE_GetSavedStats(stats);
        EXPECT_EQ(stats[0], f.header ? 1 : 0);
        EXPECT_EQ(stats[59], f.header ? 60 : 0);
        EXPECT_EQ(stats[60], f.stats == 188 ? 61 : 0);
        ASSERT_EQ(texts.count, f.header ? 2 : 0);
        if (f.header) {
            EXPECT_STREQ(reinterpret_cast<const char *>(texts.keys[0]), "first");
            EXPECT_EQ(texts.keys[1], 0u);
        }
        EXPECT_EQ(CvDbE_GetNumTaggedImages(), f.tagged_count ? 17 : 0);
        std::uint64_t date = 1;
        CvDbE_GetLastUpdateDate(&date);
        EXPECT_EQ(date, std::string(f.folder_tag) == "cvFv" ? 0x1122334455667788ull : 0u);

        // Folder: counter 3 is counter 2 where the form lacks it; the extras are 0 where missing.
        const FolderRecord *folder = cvstore::g_folders.records[1];
        ASSERT_NE(folder, nullptr);
        const bool counter3 = std::string(f.folder_tag) == "cvFV" || std::string(f.folder_tag) == "cvFv";
        EXPECT_EQ(folder->analysis_counters[1], 22);
        EXPECT_EQ(folder->analysis_counters[2], counter3 ? 33 : 22);
        EXPECT_EQ(folder->analysis_counters[5], 66);
        EXPECT_EQ(folder->folder_values[0], 100u);
        EXPECT_EQ(folder->folder_values[3], 400u);
        EXPECT_EQ(folder->catalogue_word2, 8);
        EXPECT_FLOAT_EQ(folder->scaled_value, f.folder_extras ? 2.0f : 0.0f);
        EXPECT_EQ(folder->catalogue_word3, f.folder_extras ? 9 : 0);
        EXPECT_EQ(folder->first_image, 1u);
        EXPECT_EQ(folder->last_image, 2u);

        // Keywords: values where the form has them, the node items, the namespace bound to its URI.
        EXPECT_EQ(cvstore::g_kw.range_limit_values[kAnna], std::string(f.folder_tag) == "cvHB" ? 0u : 77u);
        EXPECT_EQ(CvDbs_GetRoot("http://example.org/old/"), 1u);
        // Gets the number from the file, so the keyword was found among the loaded ones; had the
        // name not been linked up, a new keyword would have been created with another number.
        EXPECT_EQ(CvDb_FindOrCreateKeyword("Anna", CV_CREATE_PLAIN, 1, nullptr, 0, 0, 0), kAnna);
        const perTreenode *caption = cvstore::Record(kCaption);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->param_type, 4);
        EXPECT_EQ(caption->code, 7);
        EXPECT_EQ(caption->creation_time, kCreation);

        // Images: the text read back whole (long ones moved to the vault), the backup time where stored.
        const ImageRecord &a = cvstore::Image(1);
        ASSERT_EQ(a.slot_count, 3);
        // The lowest bit tells the two kinds of text value apart: odd values refer to the vault,
        // even ones other than 0 are the address of the text in memory.
        const std::uint64_t v = a.slot_values()[2];
        std::string text;
        if (v & 1)
            ASSERT_TRUE(cvstore::ReadVaultText(v, text));
        else if (v)
            text = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(v));
        EXPECT_EQ(text, Caption(f));
        // Both conditions come to 128 characters or more; CvHJ is merely measured with its closing
        // zero. The 127 characters of the CvGJ row are the longest that stay in memory.
        const bool long_text = std::string(f.image_tag) == "CvHJ" ? f.text_length + 1 >= 129 : f.text_length >= 128;
        EXPECT_EQ((v & 1) != 0, long_text);
        EXPECT_STREQ(a.file_name, "a.jpg");
        // The file holds 0x3 in CvGf records. Bit 0x1 is dropped on loading, which leaves 0x2.
        EXPECT_EQ(a.flags, std::string(f.image_tag) == "CvGf" ? 0x2u : 0u);
        const std::string image_tag = f.image_tag;
        const bool backup = image_tag == "CvGf" || image_tag == "CvGk" || image_tag == "CvGj";
        EXPECT_EQ(a.backup_time, backup ? 0xABCDEFu : 0u);
        EXPECT_EQ(cvstore::Image(2).slot_keywords()[1], kAnna);

        // Lists: at least the 15 asked for; list 1's keyword carries bit 1; key 0 dropped.
        ASSERT_NE(lists, nullptr);
        // A file with 16 lists gives 16; files with 3 or none are filled up to 15 with empty ones.
        EXPECT_EQ(lists->count, static_cast<std::int32_t>(std::max<std::uint32_t>(f.lists, 15)));
        const auto *list1 = reinterpret_cast<const CV_KWLIST_STRUCT_T *>(lists->keys[1]);
        if (f.lists > 1) {
            ASSERT_EQ(list1->count, 1);
            EXPECT_EQ(list1->keys[0], kAnna);
            EXPECT_EQ(cvstore::Record(kAnna)->load_flags & 0x2u, 0x2u);
        } else {
            EXPECT_EQ(list1->count, 0);
        }
    }
}

TEST_F(CatalogueForms, DamagedOlderFormsFailCleanly) {
    const Form forms[] = {
        {nullptr, 0, false, false, false, "cvFA", "CvGk", 0, 20},
        {"CvHc", 188, false, false, false, "cvHB", "CvHJ", 0, 200},
        {"CvIP", 188, true, true, true, "cvFv", "CvGf", 3, 300},
    };
    for (const Form &f : forms) {
        SCOPED_TRACE(f.image_tag);
        const std::string whole = Build(f);
        // Record 0 is never an image: slots of its own are refused.
        std::string damaged = whole;
        // First byte of record 0, just past the four-character tag. The slot count follows marker
        // and folder number, hence the offset 8 below.
        const std::size_t record0 = whole.find(f.image_tag) + 4;
        damaged[record0 + 8] = 1;
        EXPECT_EQ(Load(&damaged), CV_LOAD_NO_IMAGES);
        EXPECT_EQ(cvstore::g_side.image_count, 1u);
        // Cuts at every fifth length, starting with the empty file, so that each section is broken
        // off at many places. Which error comes back depends on the section, but none may count as
        // loaded, and only record 0 of keywords and images may remain.
        for (std::size_t cut = 0; cut < whole.size(); cut += 5) {
            const std::string part = whole.substr(0, cut);
            const std::int32_t result = Load(&part);
            EXPECT_TRUE(result == CV_LOAD_BAD_HEADER || result == CV_LOAD_NO_KEYWORDS || result == CV_LOAD_NO_IMAGES ||
                        result == CV_LOAD_NO_END)
                << cut << " " << result;
            EXPECT_EQ(cvstore::g_kw.count, 1u) << cut;
            EXPECT_EQ(cvstore::g_side.image_count, 1u) << cut;
            EXPECT_EQ(texts.count, 0) << cut;
        }
        // The undamaged file still loads after all those failures, so none of them left anything
        // behind that gets in the way.
        EXPECT_EQ(Load(&whole), CV_LOAD_OK);
        FreeTexts(texts);
    }

    // A bad slot parent after a text slot whose stored value would pass for an address: the load fails
    // and teardown frees nothing that the file named.
    const Form current{"CvIP", 188, true, true, true, "cvFv", "CvGf", 3, 20};
    std::string damaged = Build(current);
    // Skips the tag and record 0, which is 37 bytes in this form: 20 common ones, 4 flags, 8
    // backup time, 4 zeros and the single zero of its empty name.
    const std::size_t image1 = damaged.find("CvGf") + 4 + 37;
    // Past the 36 fixed bytes, three keywords (12) and two parents (8) lies the third parent. 99
    // names a slot far beyond the three there are.
    damaged[image1 + 36 + 12 + 8] = 99;
    // Three keywords and three parents take 24 bytes, two 8-byte values 16 more. The third value
    // changes from 3 to 0x10, which is even and so looks like a text in memory.
    damaged[image1 + 36 + 24 + 16] = 0x10;
    EXPECT_EQ(Load(&damaged), CV_LOAD_NO_IMAGES);
    EXPECT_EQ(cvstore::g_side.image_count, 1u);
}

TEST_F(CatalogueForms, TheWriterHeaderIsAlwaysOneTheLoaderReads) {
    CvDbE_SpecifyImageFilenameA("/a", "one.jpg", '/', 0);
    // The lower half is passed first; together the two make 0x0123456789ABCDEF, checked after
    // loading.
    CvDbE_SetLastUpdateDate(0x89ABCDEFu, 0x01234567u);
    // No caller texts: still the current header with an empty text list.
    ASSERT_EQ(CvDbE_SaveDataBase(0, CataloguePath().u16string().c_str(), nullptr), 0);
    const std::string file = cvtest::ReadFile(CataloguePath());
    ASSERT_GE(file.size(), 200u);
    EXPECT_EQ(file.substr(0, 4), "CvIB");
    // The text count follows the tag and 188 statistics bytes, at offset 192. With no caller texts
    // it is 0, not missing.
    EXPECT_EQ(file.substr(4 + 188, 4), std::string(4, '\0'));
    ASSERT_EQ(Load(), CV_LOAD_OK);
    std::uint64_t date = 0;
    CvDbE_GetLastUpdateDate(&date);
    EXPECT_EQ(date, 0x0123456789ABCDEFull);
    EXPECT_STREQ(cvstore::Image(1).file_name, "one.jpg");
}

TEST_F(CatalogueForms, LoadAndSaveWriteTheirSystemLogLines) {
    const fs::path log = cvplat::LogFolder() / "corvanelog.txt";
    fs::create_directories(log.parent_path());
    // Lines from earlier loads, SetUp's among them, would otherwise satisfy the searches below.
    fs::remove(log);
    CvDbE_SpecifyImageFilenameA("/a", "one.jpg", '/', 0);
    ASSERT_EQ(CvDbE_SaveDataBase(0, CataloguePath().u16string().c_str(), nullptr), 0);
    ASSERT_EQ(Load(), CV_LOAD_OK);
    const std::string bad = "not a catalogue";
    ASSERT_EQ(Load(&bad), CV_LOAD_BAD_HEADER);
    const std::string text = cvtest::ReadFile(log);
    const std::string path = CataloguePath().string();
    const std::string vault = (dir / "CvDesk.cvsv").string();
    // Every search starts at the previous hit, so the lines must appear in this order. Of the
    // temporary file only the folder is compared, not its name.
    const auto saving = text.find(" -- Saving database at " + path + " using temp file " + dir.path().string());
    ASSERT_NE(saving, std::string::npos) << text;
    const auto done = text.find(" -- Done\r\n", saving);
    ASSERT_NE(done, std::string::npos) << text;
    const auto loading = text.find(" -- Loading database from " + path + " using vault file " + vault + "\r\n", done);
    ASSERT_NE(loading, std::string::npos) << text;
    const auto ok = text.find(" -- Done: Return value is 0\r\n", loading);
    ASSERT_NE(ok, std::string::npos) << text;
    // 2 is the value of CV_LOAD_BAD_HEADER, from the load of the text that is no catalogue.
    EXPECT_NE(text.find(" -- Done: Return value is 2\r\n", ok), std::string::npos) << text;
}

TEST_F(CatalogueForms, FreshListsSeedTheRatingKeywords) {
    struct {
        const char *uri;
        std::uintptr_t value;
    } const namespaces[] = {{"http://ns.microsoft.com/photo/1.0/", 2}, {"http://ns.adobe.com/xap/1.0/", 3}};
    // Two namesakes, each found under its own namespace's root.
    std::uint32_t ratings[2];
    for (int n = 0; n < 2; ++n) {
        const std::uint32_t root = cvtest::MakeNode(n ? "xmp" : "photo", 0, 6, 0);
        // Binds namespace and root in both directions: the URI table leads to the root, and the
        // root's record names its URI. The seeding can find the ratings only through this link.
        std::uint32_t *slot = CvDb_FindUriSlot(namespaces[n].uri, 0);
        const std::uint32_t u = CvDb_AddUri(namespaces[n].uri, slot);
        cvstore::g_uris.roots[u] = root;
        cvstore::Record(root)->uri_number = u;
        // A sibling made before Rating, so the search has to go by name and not take just any
        // child of the root.
        cvtest::MakeNode("Urgency", root, 3);
        ratings[n] = cvtest::MakeNode("Rating", root, 3);
    }
    ASSERT_NE(ratings[0], ratings[1]);
    CV_KWLIST_STRUCT_T *made = nullptr;
    CvDbE_SetListOfLists(&made, 15);
    handed_out.push_back(made);
    ASSERT_EQ(made->count, 15);
    // The rating list is the last of the 15. Its values are fixed per namespace, 2 for the first
    // and 3 for the second.
    const auto *list14 = reinterpret_cast<const CV_KWLIST_STRUCT_T *>(made->keys[14]);
    ASSERT_EQ(list14->count, 2);
    EXPECT_EQ(list14->keys[0], ratings[0]);
    EXPECT_EQ(list14->values[0], 2u);
    EXPECT_EQ(list14->keys[1], ratings[1]);
    EXPECT_EQ(list14->values[1], 3u);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(reinterpret_cast<const CV_KWLIST_STRUCT_T *>(made->keys[i])->count, 0) << i;

    // Without the namespaces, or with fewer lists, nothing is seeded and nothing fails.
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    CvDbE_SetListOfLists(&made, 15);
    handed_out.push_back(made);
    EXPECT_EQ(reinterpret_cast<const CV_KWLIST_STRUCT_T *>(made->keys[14])->count, 0);
    // With three lists there is no list 14 to seed, and the call must not reach for one.
    CvDbE_SetListOfLists(&made, 3);
    handed_out.push_back(made);
    EXPECT_EQ(made->count, 3);
}

TEST_F(CatalogueForms, TaggedCountAndDateRoundTrip) {
    CvDbE_SpecifyImageFilenameA("/a", "one.jpg", '/', 0);
    cvstore::g_catalogue.tagged_images = 5;
    CvDbE_SetLastUpdateDate(7, 0);
    ASSERT_EQ(CvDbE_SaveDataBase(0, CataloguePath().u16string().c_str(), nullptr), 0);
    // Clears the date in memory, so the 7 found after loading can only have come from the file.
    CvDbE_SetLastUpdateDate(0, 0);
    ASSERT_EQ(Load(), CV_LOAD_OK);
    EXPECT_EQ(CvDbE_GetNumTaggedImages(), 5);
    std::uint64_t date = 0;
    CvDbE_GetLastUpdateDate(&date);
    EXPECT_EQ(date, 7u);
    // A failed load leaves neither behind.
    const std::string bad = "cvFv";
    // These four bytes are a folder tag, which may open a file without header, but nothing follows
    // it. The failed load has to reset the count of 5 and the date of 7 loaded just before.
    ASSERT_EQ(Load(&bad), CV_LOAD_BAD_HEADER);
    EXPECT_EQ(CvDbE_GetNumTaggedImages(), 0);
    CvDbE_GetLastUpdateDate(&date);
    EXPECT_EQ(date, 0u);
}

} // namespace
