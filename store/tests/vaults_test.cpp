// The string vault, the thumbnail vault and the thumbnail cache, checked against the files on disk.
#include "catalogue/thumbnail_cache.h"
#include "catalogue/vault_file.h"
#include "catalogue/vault_internal.h"
#include "cvmarkup/memory.h"
#include "cvstore/images.h"
#include "cvstore/vaults.h"
#include "cvtest/support.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cvstore::ReadVaultText;

// Capacity of one vault buffer as these tests see it: appended bytes stay in memory until this
// many have gathered or a commit is asked for, and the sizes below are chosen to land just short
// of it, exactly on it or across it.
constexpr std::size_t kBuffer = 524288;

// Builds a parameter value that holds a text's address. The block is zeroed and one byte longer
// than the text, so the copy needs no terminator of its own. The tests tell an address from a
// vault reference by the low bit, which is clear here and set in a reference.
std::uint64_t Resident(const std::string &text) {
    char *block = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), 1, "test"));
    std::memcpy(block, text.data(), text.size());
    return reinterpret_cast<std::uintptr_t>(block);
}

// Repeatable text without NUL bytes, so a text of n letters takes n + 1 bytes in the vault.
// Stepping by 7 modulo 26 goes through the whole alphabet before repeating; seed 0 gives
// "ahovc...". Seeds that differ by a multiple of 26 give the same text.
std::string Pattern(std::size_t n, unsigned seed) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return s;
}

// Works from the highest byte down, shifting earlier bytes up. The cast to unsigned char matters
// where char is signed: a byte such as 0xFB would otherwise be sign-extended and set all the bits
// above it.
std::uint32_t LittleU32(const std::string &bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// A thumbnail's picture bytes, told apart by the image they belong to.
std::vector<unsigned char> Picture(std::size_t n, std::uint32_t image) {
    std::vector<unsigned char> data(n);
    // The sum is cut to its low byte, so images whose numbers differ by a multiple of 256 get
    // equal bytes. Image 1023 starts with 255 and image 2 with 2, which keeps them apart in the
    // eviction test.
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<unsigned char>(i * 31 + image);
    return data;
}

// Copies picture bytes out of a cache block, where they begin at byte 32; in the file they begin
// at byte 28 of the record. The caller gives the length, because the one a read reports may
// include padding. Nothing is checked against the block's size.
std::vector<unsigned char> DataOf(const CV_THUMBNAIL_BLOCK_T *block, std::uint32_t length) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(block) + 32;
    return {bytes, bytes + length};
}

// Gives each test an empty folder for its vault files, closed vaults, an empty thumbnail cache and
// images 1 to 9. The vaults and the cache are shared by the whole process, so they are reset on
// both sides of a test. Tests that need prepared or damaged files write them before calling Open.
class Vaults : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(dir.ok());
        cvstore::CloseVaults();
        cvstore::CvDb_ResetThumbnailCache();
        MakeImages(9);
    }
    void TearDown() override {
        // The vaults are closed before the base class takes the store down, and while their folder
        // still exists: dir is a member and is destroyed after TearDown.
        cvstore::CloseVaults();
        cvstore::CvDb_ResetThumbnailCache();
        StoreTest::TearDown();
    }
    // Images 1 to n in one folder.
    static void MakeImages(std::uint32_t n) {
        // Image numbers must come out as 1, 2, 3 and so on, since the tests address images by
        // number. Calling this again with a larger n is allowed: a file name already known gives
        // back its old number, so images 1 to 9 pass a second time.
        for (std::uint32_t i = 1; i <= n; ++i) {
            const std::string name = "img" + std::to_string(i) + ".jpg";
            ASSERT_EQ(CvDbE_SpecifyImageFilenameA("/pictures", name.c_str(), '/', 0), i);
        }
    }
    // Opens both vaults from the string vault's path alone and hands back what opening reported.
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    std::uint32_t Open() {
        std::uint32_t flags = 0;
        EXPECT_TRUE(cvstore::OpenVaults(StringPath().u16string(), flags));
        return flags;
    }
    fs::path StringPath() const { return dir / "Corvane.cvsv"; }
    fs::path ThumbPath() const { return dir / "Corvanf.cvsv"; }

    // Appends a text and returns its reference. The call overwrites the address in place with
    // twice the text's byte offset plus 1, so the result is odd: offset 6 gives 13.
    std::uint64_t Vaultize(const std::string &text) {
        std::uint64_t value = Resident(text);
        EXPECT_EQ(CvDbE_Vaultize(&value), 0);
        EXPECT_EQ(value & 1, 1u);
        return value;
    }
    // Reads a reference both ways: into a string and as a resident block.
    static std::string Back(std::uint64_t reference) {
        std::string text;
        EXPECT_TRUE(ReadVaultText(reference, text));
        std::uint64_t value = reference;
        EXPECT_EQ(CvDbe_MakeParamResident(&value, "tst1"), 0);
        EXPECT_EQ(value & 1, 0u);
        char *copy = reinterpret_cast<char *>(static_cast<std::uintptr_t>(value));
        EXPECT_EQ(std::string(copy), text);
        // The resident copy belongs to the caller, so it is freed here after the comparison; the
        // vault's own text stays readable through the same reference.
        CvMarkupFree(copy);
        return text;
    }

    cvtest::TempDir dir{"vaults"};
};

TEST_F(Vaults, OpenCreatesBothFilesBesideEachOther) {
    EXPECT_EQ(Open(), 0u);
    EXPECT_TRUE(fs::exists(StringPath()));
    EXPECT_TRUE(fs::exists(ThumbPath()));
    std::u16string derived;
    // The two names differ in the last letter before the extension, "Corvane" against "Corvanf". A
    // path with nothing before the extension has no such letter and is refused, here and by
    // OpenVaults below.
    EXPECT_TRUE(cvstore::DeriveThumbnailVaultPath(u"/x/Corvane.cvsv", derived));
    EXPECT_EQ(derived, u"/x/Corvanf.cvsv");
    EXPECT_FALSE(cvstore::DeriveThumbnailVaultPath(u".cvsv", derived));
    ASSERT_TRUE(cvstore::CloseVaults());
    std::uint32_t flags = 0;
    EXPECT_FALSE(cvstore::OpenVaults(u"/no/such/folder/Corvane.cvsv", flags));
    EXPECT_FALSE(cvstore::OpenVaults(u".cvsv", flags));
}

TEST_F(Vaults, TextsFillingTheBufferExactlyCommitIt) {
    Open();
    std::vector<std::pair<std::uint64_t, std::string>> texts;
    // Each text takes 65535 + 1 bytes, and eight of them make exactly 524288. The file must still
    // be empty before each append, the eighth included, so it is the append that fills the last
    // byte that commits, not the one after it.
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(fs::file_size(StringPath()), 0u) << i;
        const std::string text = Pattern(65535, i);
        texts.emplace_back(Vaultize(text), text);
    }
    EXPECT_EQ(fs::file_size(StringPath()), kBuffer);
    EXPECT_EQ(cvstore::StringVaultCommittedSize(), kBuffer);
    EXPECT_EQ(cvstore::StringVaultLogicalSize(), kBuffer);

    // The next text starts an empty buffer and stays out of the file.
    const std::uint64_t next = Vaultize("after the commit");
    EXPECT_EQ(next, 2 * kBuffer + 1);
    EXPECT_EQ(fs::file_size(StringPath()), kBuffer);
    EXPECT_EQ(Back(next), "after the commit");
    // These eight now come from the file while the ninth is still in the buffer, so one vault is
    // read from both places.
    for (const auto &[reference, text] : texts)
        EXPECT_EQ(Back(reference), text);
    EXPECT_EQ(cvstore::VaultedTextCount(), 9u);
}

TEST_F(Vaults, BufferedTextReadsBackWhileTheFileIsStillShorter) {
    Open();
    const std::uint64_t first = Vaultize("first");
    const std::uint64_t second = Vaultize("second text");
    EXPECT_EQ(first, 1u);
    // "first" and its terminator take bytes 0 to 5, so the second text starts at offset 6 and its
    // reference is 13.
    EXPECT_EQ(second, 2 * 6 + 1u);
    EXPECT_EQ(fs::file_size(StringPath()), 0u);
    EXPECT_EQ(Back(second), "second text");
    EXPECT_EQ(Back(first), "first");
    // Reading a buffered text must not write the buffer out as a side effect.
    EXPECT_EQ(fs::file_size(StringPath()), 0u);

    ASSERT_EQ(CvDbE_VaultCommit(), 0);
    // The length is given because the text contains a NUL, at which a string built from the bare
    // literal would stop: 6 bytes for the first text and 12 for the second.
    EXPECT_EQ(cvtest::ReadFile(StringPath()), std::string("first\0second text\0", 18));
}

// All cases append to the same open vault, so each one starts where the last left off. The three
// lengths around 2048 occupy 2048, 2049 and 2050 bytes once the terminator is counted.
TEST_F(Vaults, LongTextsRoundTripWhereverTheyLie) {
    Open();
    struct Case {
        const char *name;
        std::size_t lead; // bytes appended before the text
        std::size_t length;
        bool commit;
    };
    const Case cases[] = {
        {"5000 in the buffer", 0, 5000, false},
        {"5000 in the file", 0, 5000, true},
        {"2047 in the file", 0, 2047, true},
        {"2048 in the file", 0, 2048, true},
        {"2049 in the file", 0, 2049, true},
        {"file into buffer", kBuffer - 100, 5000, false},
        {"empty text", 0, 0, true},
    };
    unsigned seed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the buffer up to 100 bytes before its end. The filler's length allows for its own
        // terminator and for what earlier cases left in the buffer. The 5000-letter text then
        // takes 5001 bytes: the first 100 go out with the full buffer and 4901 wait in the next
        // one.
        if (c.lead)
            Vaultize(Pattern(c.lead - 1 - cvstore::StringVault().Fill(), seed));
        const std::string text = Pattern(c.length, ++seed);
        const std::uint64_t reference = Vaultize(text);
        if (c.commit) {
            ASSERT_EQ(CvDbE_VaultCommit(), 0);
        }
        // Proves the split really happened: the text begins below the committed size and ends
        // above it, so reading it has to join file bytes and buffered bytes.
        if (c.lead) {
            EXPECT_LT(reference / 2, cvstore::StringVaultCommittedSize());
            EXPECT_GT(reference / 2 + text.size(), cvstore::StringVaultCommittedSize());
        }
        EXPECT_EQ(Back(reference), text);
    }
}

TEST_F(Vaults, BadReferencesGiveNoTextAndChangeNothing) {
    // Nine bytes: "ok" with its terminator at offset 0, then six letters from offset 3 that run to
    // the end of the file without one.
    ASSERT_TRUE(cvtest::WriteFile(StringPath(), std::string("ok\0no end", 9)));
    Open();
    EXPECT_EQ(Back(1), "ok");
    // In order: zero, an even value, the text without a terminator at offset 3, the offset equal
    // to the file's size, one far past it, and the largest odd value, whose offset is 2^63 - 1.
    for (std::uint64_t bad : {std::uint64_t{0}, std::uint64_t{2}, std::uint64_t{2 * 3 + 1}, std::uint64_t{2 * 9 + 1},
                              std::uint64_t{2 * 1000 + 1}, ~std::uint64_t{0}}) {
        // The old content must be gone after a failed read, so a caller that ignores the result
        // does not go on with the previous text.
        std::string text = "stale";
        EXPECT_FALSE(ReadVaultText(bad, text)) << bad;
        EXPECT_TRUE(text.empty());
        // Even values are left out here because a parameter with a clear low bit stands for an
        // address, not for a reference.
        if (bad & 1) {
            std::uint64_t value = bad;
            EXPECT_EQ(CvDbe_MakeParamResident(&value, "tst1"), -1) << bad;
            EXPECT_EQ(value, bad);
        }
    }
    std::uint64_t value = 0;
    EXPECT_EQ(CvDbE_Vaultize(&value), -1);
    // An odd value is a reference already. Storing it again is refused and the value is left as it
    // was.
    value = 7;
    EXPECT_EQ(CvDbE_Vaultize(&value), -1);
    EXPECT_EQ(value, 7u);
}

TEST_F(Vaults, TruncatedStringVaultGivesErrorsNotCrashes) {
    Open();
    const std::uint64_t early = Vaultize("early");
    const std::uint64_t late = Vaultize(Pattern(3000, 1));
    ASSERT_TRUE(cvstore::CloseVaults());
    // Closing has written all 3007 bytes: 6 for the early text and 3001 for the late one from
    // offset 6. Cutting the file to 1000 keeps the first text whole and leaves the second without
    // its end.
    fs::resize_file(StringPath(), 1000);
    Open();
    EXPECT_EQ(Back(early), "early");
    std::string text;
    EXPECT_FALSE(ReadVaultText(late, text)); // starts inside, runs past the end

    // Cut while open: the file delivers fewer bytes than the vault believes it holds.
    fs::resize_file(StringPath(), 3);
    EXPECT_FALSE(ReadVaultText(early, text));
    std::uint64_t value = early;
    EXPECT_EQ(CvDbe_MakeParamResident(&value, "tst1"), -1);
}

TEST_F(Vaults, TextsCopiedFromAnOpenFile) {
    Open();
    Vaultize("before");
    const fs::path source = dir / "old.cvbd";
    ASSERT_TRUE(cvtest::WriteFile(source, std::string("HEADcopied text\0tail", 20)));
    std::FILE *file = std::fopen(source.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Copying starts at the file's current position, so the four header bytes are skipped first.
    // The 12 bytes asked for are the 11 letters and their terminator.
    std::fseek(file, 4, SEEK_SET);
    // The call returns a status and no reference, so the caller must note the logical size
    // beforehand. "before" took 7 bytes, which makes the reference 2 * 7 + 1 = 15.
    const std::uint64_t start = cvstore::StringVaultLogicalSize();
    EXPECT_EQ(CvDbE_VaultizeFromFile(file, 12), 0);
    EXPECT_EQ(Back(2 * start + 1), "copied text");
    // More bytes than the file still has: nothing is added.
    const std::uint64_t before = cvstore::StringVaultLogicalSize();
    EXPECT_EQ(CvDbE_VaultizeFromFile(file, 100), -1);
    EXPECT_EQ(cvstore::StringVaultLogicalSize(), before);
    std::fclose(file);
    EXPECT_EQ(CvDbE_VaultizeFromFile(nullptr, 1), -1);
}

TEST_F(Vaults, WriteFailuresAreReportedAndLoseNothing) {
    // On Linux this device opens normally but fails every write for lack of space, so the failure
    // shows up at the first commit and not at opening.
    ASSERT_TRUE(cvstore::StringVault().Open("/dev/full"));
    // With its terminator this text takes 523289 bytes and leaves 999 free. The next one needs
    // 5001, so it cannot be added without a commit, and that commit fails.
    const std::string kept = Pattern(kBuffer - 1000, 3);
    const std::uint64_t reference = Vaultize(kept);
    std::uint64_t value = Resident(Pattern(5000, 4));
    const std::uint64_t original = value;
    EXPECT_EQ(CvDbE_Vaultize(&value), -1);
    // After a failure the parameter still holds the address and the text is still the caller's,
    // which is why the test frees it. The logical size must also show no trace of the half-added
    // text.
    EXPECT_EQ(value, original);
    char *text = reinterpret_cast<char *>(static_cast<std::uintptr_t>(value));
    EXPECT_EQ(std::string(text), Pattern(5000, 4));
    CvMarkupFree(text);
    EXPECT_EQ(cvstore::StringVaultLogicalSize(), kBuffer - 999);
    EXPECT_EQ(Back(reference), kept);
    EXPECT_EQ(CvDbE_VaultCommit(), -1);
    // A failed commit keeps the buffered bytes, so texts stay readable and the commit can be tried
    // again.
    EXPECT_EQ(Back(reference), kept);

    // The first record fits the buffer; the second fills it and the commit fails.
    ASSERT_TRUE(cvstore::ThumbnailVault().Open("/dev/full"));
    const auto big = Picture(kBuffer - 1000, 4);
    const auto size = static_cast<uint32_t>(big.size());
    ASSERT_EQ(CvDbE_SaveThumbNail(4, 1, 2, 3, 0, size, big.data(), 8, 8), 0);
    EXPECT_EQ(CvDbE_SaveThumbNail(5, 1, 2, 3, 0, size, big.data(), 8, 8), -1);
    EXPECT_EQ(cvstore::Image(5).thumbnail_reference, 0u);
    // A record is a 28-byte head plus the data, rounded up to a multiple of 16: 523288 + 28 =
    // 523316 becomes 523328. The refused second record adds nothing to this size, and its image
    // gets no reference.
    EXPECT_EQ(cvstore::ThumbnailVaultLogicalSize(), 523328u);
    uint32_t length = 0;
    const CV_THUMBNAIL_BLOCK_T *block = CvDbE_Get_ThumbNail(4, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(DataOf(block, size), big);
    EXPECT_EQ(CvDbE_VaultThumbnailCommit(), -1);
}

TEST_F(Vaults, TurfEmptiesTheStringVault) {
    Open();
    const std::uint64_t reference = Vaultize("gone");
    ASSERT_EQ(CvDbE_VaultCommit(), 0);
    EXPECT_EQ(CvDbE_TurfStringVault(StringPath().u16string().c_str()), 0);
    EXPECT_EQ(fs::file_size(StringPath()), 0u);
    EXPECT_EQ(cvstore::StringVaultLogicalSize(), 0u);
    std::string text;
    EXPECT_FALSE(ReadVaultText(reference, text));
    // Offsets start again at 0, so the new text gets the reference "gone" had. A reference kept
    // from before the emptying would now silently name another text.
    EXPECT_EQ(Vaultize("new"), 1u);
}

TEST_F(Vaults, HundredByteThumbnailTakesA128ByteRecord) {
    // A file of 1024 zero bytes is accepted as it stands because its length is a multiple of 16.
    // It moves the first new record away from offset 0, so that the reference has a position to
    // show.
    ASSERT_TRUE(cvtest::WriteFile(ThumbPath(), std::string(1024, '\0')));
    EXPECT_EQ(Open(), 0u);
    const auto picture = Picture(100, 7);
    ASSERT_EQ(CvDbE_SaveThumbNail(7, 640, 480, -5, 0, 100, picture.data(), 160, 120), 0);
    // A thumbnail reference is the record's offset divided by 8, plus 1: 1024 / 8 + 1 = 129.
    // Records start at multiples of 16, so the quotient is even and the reference odd.
    EXPECT_EQ(cvstore::Image(7).thumbnail_reference, 129u);
    EXPECT_EQ(cvstore::ThumbnailVaultLogicalSize(), 1024u + 128u);

    uint32_t a = 0, b = 0, length = 0;
    int64_t c = 0;
    int32_t w = 0, h = 0;
    const CV_THUMBNAIL_BLOCK_T *block = CvDbE_Get_ThumbNail(7, &a, &b, &c, &length, 0, &w, &h);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block->cache_entry, 0u);
    EXPECT_EQ(block->record_size, 128u);
    EXPECT_EQ(std::memcmp(block->tag, "CvtN", 4), 0);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(a, 640u);
    EXPECT_EQ(b, 480u);
    EXPECT_EQ(c, -5);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(DataOf(block, length), picture);

    ASSERT_EQ(CvDbE_VaultThumbnailCommit(), 0);
    const std::string disk = cvtest::ReadFile(ThumbPath());
    ASSERT_EQ(disk.size(), 1152u);
    // The record on disk starts with its size, then the caller's three values, the tag, width and
    // height, and the data from byte 28. The cache entry number is part of the block in memory but
    // is not written.
    EXPECT_EQ(LittleU32(disk, 1024), 128u);
    EXPECT_EQ(LittleU32(disk, 1028), 640u);
    // The third value is passed as 64 bits but has four bytes in the record, since the tag follows
    // at 1040. -5 is stored as 0xFFFFFFFB and comes back from the read above as -5, sign included.
    EXPECT_EQ(LittleU32(disk, 1036), 0xFFFFFFFBu);
    EXPECT_EQ(disk.substr(1040, 4), "CvtN");
    EXPECT_EQ(LittleU32(disk, 1044), 160u);
    EXPECT_EQ(LittleU32(disk, 1048), 120u);
    EXPECT_EQ(disk.substr(1052, 100), std::string(picture.begin(), picture.end()));
}

// The copying read hands the caller the record's bytes whatever the cache does afterwards, and asks for a
// larger buffer without copying part of them.
TEST_F(Vaults, CopiedThumbnailOutlivesItsCacheBlock) {
    Open();
    const auto first = Picture(100, 7), second = Picture(300, 8);
    ASSERT_EQ(CvDbE_SaveThumbNail(7, 640, 480, -5, 0, 100, first.data(), 160, 120), 0);
    // The filler value makes a partial copy visible. The buffer is 36 bytes too small, so the call
    // returns 1, reports the 100 bytes needed and leaves the buffer alone.
    std::vector<unsigned char> buffer(64, 0xEE);
    uint32_t a = 0, length = 0;
    int64_t c = 0;
    int32_t w = 0;
    EXPECT_EQ(CvDbE_CopyThumbNail(7, &a, nullptr, &c, &w, nullptr, buffer.data(), 64, &length), 1);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(buffer, std::vector<unsigned char>(64, 0xEE));
    buffer.resize(length);
    ASSERT_EQ(CvDbE_CopyThumbNail(7, &a, nullptr, &c, &w, nullptr, buffer.data(), length, &length), 0);
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(a, 640u);
    EXPECT_EQ(c, -5);
    EXPECT_EQ(w, 160);
    // A new thumbnail of the image takes the cache entry over; the copy stays as it was.
    ASSERT_EQ(CvDbE_SaveThumbNail(7, 640, 480, 1, 0, 300, second.data(), 160, 120), 0);
    ASSERT_NE(CvDbE_Get_ThumbNail(7, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(buffer, first);
    // Image 3 exists but has no thumbnail. That gives -1, distinct from the 1 for a buffer that is
    // too small, and the length is cleared.
    EXPECT_EQ(CvDbE_CopyThumbNail(3, nullptr, nullptr, nullptr, nullptr, nullptr, buffer.data(), 100, &length), -1);
    EXPECT_EQ(length, 0u);
}

TEST_F(Vaults, JpegThumbnailSurvivesReopeningTheVaults) {
    if (!cvtest::HaveTool("convert") || !cvtest::HaveTool("identify"))
        GTEST_SKIP() << "ImageMagick missing";
    const fs::path made = dir / "made.jpg";
    ASSERT_EQ(cvtest::Run({"convert", "-size", "160x120", "gradient:red-blue", made.string()}).exitCode, 0);
    const std::string jpeg = cvtest::ReadFile(made);
    ASSERT_GT(jpeg.size(), 100u);
    Open();
    ASSERT_EQ(CvDbE_SaveThumbNail(1, 0, 0, 0, 0, static_cast<uint32_t>(jpeg.size()), jpeg.data(), 160, 120), 0);
    ASSERT_TRUE(cvstore::CloseVaults());
    // Without this reset the thumbnail could be served from memory and the test would say nothing
    // about the file. The reference is kept with the image, not in the vault, so it is still there
    // after reopening.
    cvstore::CvDb_ResetThumbnailCache();
    Open();

    uint32_t length = 0;
    const CV_THUMBNAIL_BLOCK_T *block = CvDbE_Get_ThumbNail(1, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr);
    ASSERT_NE(block, nullptr);
    ASSERT_GE(length, jpeg.size());
    const fs::path back = dir / "back.jpg";
    // Writes the original number of bytes, not the reported length, which may include up to 15
    // bytes of padding after the picture.
    ASSERT_TRUE(cvtest::WriteFile(back, {reinterpret_cast<const char *>(block) + 32, jpeg.size()}));
    EXPECT_EQ(cvtest::Run({"identify", "-format", "%m %wx%h", back.string()}).out, "JPEG 160x120");
}

TEST_F(Vaults, ThumbnailVaultOfOddLengthIsEmptiedOnOpening) {
    // 1000 is a multiple of 8 but not of 16, so it cannot be a row of whole records. Opening still
    // succeeds; the flag is how the caller learns that the old thumbnails are gone.
    ASSERT_TRUE(cvtest::WriteFile(ThumbPath(), std::string(1000, 'x')));
    EXPECT_EQ(Open(), cvstore::kThumbnailVaultEmptied);
    EXPECT_EQ(fs::file_size(ThumbPath()), 0u);
    EXPECT_EQ(cvstore::ThumbnailVaultLogicalSize(), 0u);
}

TEST_F(Vaults, ThousandAndTwentyThirdThumbnailEvictsTheLeastRecentlyUsed) {
    Open();
    constexpr std::uint32_t kImages = 1023;
    MakeImages(kImages);
    for (std::uint32_t i = 1; i <= kImages; ++i) {
        const auto picture = Picture(1000, i);
        ASSERT_EQ(CvDbE_SaveThumbNail(i, i, 0, 0, 0, 1000, picture.data(), 10, 10), 0);
    }
    EXPECT_GT(fs::file_size(ThumbPath()), 0u); // the early records reach the file, the late ones wait
    // Indexed by image number, so slot 0 stays unused. The loop below loads 1022 thumbnails, which
    // fills the cache; comparing these addresses later shows which block was taken over.
    std::vector<CV_THUMBNAIL_BLOCK_T *> blocks(kImages + 1);
    uint32_t length = 0;
    for (std::uint32_t i = 1; i < kImages; ++i) {
        blocks[i] = CvDbE_Get_ThumbNail(i, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr);
        ASSERT_NE(blocks[i], nullptr) << i;
        // 1000 + 28 = 1028 rounds up to 1040, and 1040 - 28 = 1012.
        ASSERT_EQ(length, 1012u); // the record's padding counts as data
        ASSERT_EQ(DataOf(blocks[i], 1000), Picture(1000, i)) << i;
    }
    // Image 1 is used again, so image 2 is now the least recently used.
    EXPECT_EQ(CvDbE_Get_ThumbNail(1, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr), blocks[1]);

    CV_THUMBNAIL_BLOCK_T *last = CvDbE_Get_ThumbNail(kImages, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr);
    EXPECT_EQ(last, blocks[2]);
    EXPECT_EQ(DataOf(last, 1000), Picture(1000, kImages));
    EXPECT_EQ(cvstore::CachedThumbnail(2), nullptr);
    EXPECT_EQ(cvstore::CachedThumbnail(1), blocks[1]);
    // Looking with CachedThumbnail does not count as use: image 3 is looked up here and is still
    // the next one to lose its block.
    EXPECT_EQ(cvstore::CachedThumbnail(3), blocks[3]);

    // Image 2 comes back from the vault into the block of image 3, the least recently used now.
    CV_THUMBNAIL_BLOCK_T *again = CvDbE_Get_ThumbNail(2, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr);
    EXPECT_EQ(again, blocks[3]);
    EXPECT_EQ(DataOf(again, 1000), Picture(1000, 2));
    EXPECT_EQ(cvstore::CachedThumbnail(3), nullptr);
}

TEST_F(Vaults, SizesOnlyReadsFillTheOutputsWithoutCaching) {
    Open();
    const auto picture = Picture(300, 5);
    ASSERT_EQ(CvDbE_SaveThumbNail(5, 11, 22, 33, 0, 300, picture.data(), 64, 48), 0);
    uint32_t a = 0, length = 0;
    int32_t w = 0, h = 0;
    // With the sizes-only argument set, a null result is not a failure: the head was read and the
    // outputs are filled. When the image is already cached, the same call returns its block, as
    // checked further down.
    EXPECT_EQ(CvDbE_Get_ThumbNail(5, &a, nullptr, nullptr, &length, 1, &w, &h), nullptr);
    EXPECT_EQ(length, 300u + 8u); // the record's padding counts as data
    EXPECT_EQ(a, 11u);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(cvstore::CachedThumbnail(5), nullptr);
    CV_THUMBNAIL_BLOCK_T *block = CvDbE_Get_ThumbNail(5, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CvDbE_Get_ThumbNail(5, nullptr, nullptr, nullptr, &length, 1, nullptr, nullptr), block);

    // Saving anew drops the cached copy; the new picture is read back.
    const auto newer = Picture(40, 6);
    ASSERT_EQ(CvDbE_SaveThumbNail(5, 1, 2, 3, 0, 40, newer.data(), 8, 8), 0);
    EXPECT_EQ(cvstore::CachedThumbnail(5), nullptr);
    block = CvDbE_Get_ThumbNail(5, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(DataOf(block, 40)), newer);

    cvstore::DropImageThumbnail(5);
    EXPECT_EQ(cvstore::Image(5).thumbnail_reference, 0u);
    EXPECT_EQ(CvDbE_Get_ThumbNail(5, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(CvDbE_Get_ThumbNail(999, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr), nullptr);
}

TEST_F(Vaults, ThumbnailSizesAtTheLimits) {
    Open();
    // 524244 + 28 = 524272 is a multiple of 16 and still below the buffer's 524288. One more byte
    // would round up to 524288, which is refused. That refusal has to come before the data is
    // read, as the array has no such byte.
    const auto largest = Picture(524244, 1);
    ASSERT_EQ(CvDbE_SaveThumbNail(1, 0, 0, 0, 0, 524244, largest.data(), 1, 1), 0);
    // Null data is accepted together with length 0. The head alone rounds up to 32 bytes, so the
    // read below reports 4 bytes of padding as data.
    ASSERT_EQ(CvDbE_SaveThumbNail(2, 0, 0, 0, 0, 0, nullptr, 1, 1), 0);
    EXPECT_EQ(CvDbE_SaveThumbNail(3, 0, 0, 0, 0, 524245, largest.data(), 1, 1), -1);
    EXPECT_EQ(CvDbE_SaveThumbNail(0, 0, 0, 0, 0, 10, largest.data(), 1, 1), -1);
    EXPECT_EQ(CvDbE_SaveThumbNail(3, 0, 0, 0, 0, 10, nullptr, 1, 1), -1);
    EXPECT_EQ(cvstore::Image(3).thumbnail_reference, 0u);

    uint32_t length = 0;
    const CV_THUMBNAIL_BLOCK_T *block = CvDbE_Get_ThumbNail(1, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->record_size, 524272u);
    EXPECT_EQ(DataOf(block, 524244), largest);
    block = CvDbE_Get_ThumbNail(2, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 4u);
}

// Hand-made vault records: a good one, a wrong tag, a size word beyond any record, a size below a head.
std::string Record(std::uint32_t size, const char *tag, std::size_t stored) {
    std::string r(stored, '\0');
    // The size written is what the record claims; stored is how many bytes it really occupies.
    // Keeping them apart lets a test make records that lie about their length. The tag sits at
    // byte 16, so stored must be at least 20.
    for (int i = 0; i < 4; ++i)
        r[static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
    std::memcpy(r.data() + 16, tag, 4);
    return r;
}

TEST_F(Vaults, DamagedThumbnailVaultGivesNoThumbnail) {
    // Five records of 64 bytes each, at offsets 0, 64, 128, 192 and 256. The last claims 512
    // bytes, but the file ends at 320. That length is a multiple of 16, so opening keeps the file
    // and the damage is met when reading.
    const std::string vault =
        Record(64, "CvtN", 64) + Record(64, "XXXX", 64) + Record(0x100000, "CvtN", 64) + Record(16, "CvtN", 64);
    ASSERT_TRUE(cvtest::WriteFile(ThumbPath(), vault + Record(512, "CvtN", 64)));
    EXPECT_EQ(Open(), 0u);
    struct Case {
        const char *name;
        std::uint32_t reference;
        // Whether the failed read also clears the image's reference. It does when the size word
        // itself is impossible, and leaves the reference alone for the other kinds of damage.
        bool cleared;
    };
    const Case cases[] = {
        {"wrong tag", 64 / 8 + 1, false},         {"size beyond any record", 128 / 8 + 1, true},
        {"size below a head", 192 / 8 + 1, true}, {"record cut by the end", 256 / 8 + 1, false},
        {"even reference", 64 / 8, false},        {"beyond the vault", 4096 / 8 + 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cvstore::Image(9).thumbnail_reference = c.reference;
        // A value no case should return, so that the zero below proves the failed read set it.
        uint32_t length = 77;
        EXPECT_EQ(CvDbE_Get_ThumbNail(9, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr), nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(cvstore::Image(9).thumbnail_reference, c.cleared ? 0u : std::uint64_t{c.reference});
    }
    // Reference 1 is offset 0, the good record, which must still be readable after all the
    // failures around it.
    cvstore::Image(9).thumbnail_reference = 1;
    EXPECT_NE(CvDbE_Get_ThumbNail(9, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr), nullptr);
}

TEST_F(Vaults, TruncatedThumbnailVaultGivesNoThumbnail) {
    Open();
    const auto picture = Picture(5000, 3);
    ASSERT_EQ(CvDbE_SaveThumbNail(3, 0, 0, 0, 0, 5000, picture.data(), 1, 1), 0);
    ASSERT_TRUE(cvstore::CloseVaults());
    // The record takes 5040 bytes. 1024 is a multiple of 16, so the cut file is not emptied on
    // opening and the missing data is found by the read itself.
    fs::resize_file(ThumbPath(), 1024);
    Open();
    uint32_t length = 0;
    EXPECT_EQ(CvDbE_Get_ThumbNail(3, nullptr, nullptr, nullptr, &length, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(CvDbE_Get_ThumbNail(3, nullptr, nullptr, nullptr, &length, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(length, 5000u + 12u); // the head is whole; only the data is cut
}

TEST_F(Vaults, RemovedImageTakesItsThumbnailAlong) {
    Open();
    const auto picture = Picture(64, 6);
    ASSERT_EQ(CvDbE_SaveThumbNail(6, 0, 0, 0, 0, 64, picture.data(), 1, 1), 0);
    CV_THUMBNAIL_BLOCK_T *block = CvDbE_Get_ThumbNail(6, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(block, nullptr);
    CvDbE_RemoveImage(6, nullptr);
    EXPECT_EQ(CvDbE_Get_ThumbNail(6, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr), nullptr);
    // The number comes back for a new image, which has no thumbnail; the old block is reused first.
    ASSERT_EQ(CvDbE_SpecifyImageFilenameA("/pictures", "new.jpg", '/', 0), 6u);
    EXPECT_EQ(cvstore::Image(6).thumbnail_reference, 0u);
    EXPECT_EQ(CvDbE_Get_ThumbNail(6, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr), nullptr);
    ASSERT_EQ(CvDbE_SaveThumbNail(7, 0, 0, 0, 0, 64, picture.data(), 1, 1), 0);
    // The same address shows that removing image 6 gave its block back, and that a returned block
    // is used before a fresh one.
    EXPECT_EQ(CvDbE_Get_ThumbNail(7, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr), block);
}

TEST_F(Vaults, ResettingTheThumbnailVaultEmptiesIt) {
    Open();
    const auto picture = Picture(10, 1);
    ASSERT_EQ(CvDbE_SaveThumbNail(1, 0, 0, 0, 0, 10, picture.data(), 1, 1), 0);
    // The record must be on disk first, 48 bytes of it, or an empty file afterwards would prove
    // nothing.
    ASSERT_EQ(CvDbE_VaultThumbnailCommit(), 0);
    std::uint32_t flags = 0;
    ASSERT_TRUE(cvstore::CvDb_ResetThumbnailVault(flags, ThumbPath().u16string().c_str()));
    EXPECT_EQ(flags, cvstore::kThumbnailVaultEmptied);
    EXPECT_EQ(fs::file_size(ThumbPath()), 0u);
    EXPECT_EQ(cvstore::ThumbnailVaultLogicalSize(), 0u);
}

// Readers run without the store's mutex while this thread appends and commits under it, so texts
// move from the buffer to the file under the readers' hands. The 64 texts take 192064 bytes and
// are still all buffered when the readers start. The list of references is complete by then and
// not changed again, so it can be shared without a lock.
TEST_F(Vaults, ReadersOnOtherThreadsWhileTextsAreAppended) {
    Open();
    std::vector<std::uint64_t> references;
    for (unsigned i = 0; i < 64; ++i)
        references.push_back(Vaultize(Pattern(3000, i)));
    std::atomic<bool> stop{false};
    // Readers count mismatches instead of using test assertions, and the total is checked once
    // they have all ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            std::string text;
            for (unsigned round = 0; !stop.load(); ++round) {
                const unsigned i = (round + t) % 64;
                if (!ReadVaultText(references[i], text) || text != Pattern(3000, i))
                    ++wrong;
            }
        });
    for (unsigned i = 0; i < 400; ++i) {
        // Held for one round of the loop, so the append and its commit form one step and the mutex
        // is free again between rounds.
        cvstore::StoreGuard guard(cvstore::StoreMutex());
        Vaultize(Pattern(5000, i));
        // Commits in round 0 and then after every 50 appends of 5001 bytes, 250050 in all. That is
        // below the buffer's capacity, so these explicit commits are the ones that write.
        if (i % 50 == 0) {
            EXPECT_EQ(CvDbE_VaultCommit(), 0);
        }
    }
    // The readers loop until they see this, so it must come before the joins. The joins in turn
    // must come before the test ends, because the threads use its local variables and TearDown
    // closes the vaults.
    stop = true;
    for (std::thread &r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
