#include "cvmarkup/cvmarkup.h"
#include "cvplatform/lasterror.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

TEST(TaggedMemory, ZeroSizedBlockRoundTrip) {
    void *p = CvMarkup_Calloc(0, 8, "Test");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(static_cast<char *>(p), "Test", 4), 0); // tail tag right behind the head
    EXPECT_EQ(CvMarkup_Free(&p), 0);
    EXPECT_EQ(p, nullptr);
}

TEST(TaggedMemory, WritePastEndKeepsBlockButNullsPointer) {
    auto *p = static_cast<char *>(CvMarkup_Calloc(4, 1, "Blok"));
    char *keep = p;
    p[4] = 'X'; // overwrite the first tail-tag byte
    void *v = p;
    EXPECT_EQ(CvMarkup_Free(&v), 4);
    EXPECT_EQ(v, nullptr);
    // The block was not released: repair the tag and release it for real.
    EXPECT_EQ(CvMarkup_GetUsedSpace(keep), 4u);
    keep[4] = 'B';
    v = keep;
    EXPECT_EQ(CvMarkup_Free(&v), 4);
}

TEST(TaggedMemory, InvalidTagBytesMakeBlockUnreleasable) {
    void *p = CvMarkup_Calloc(2, 3, "a b ");
    void *keep = p;
    EXPECT_EQ(CvMarkup_Free(&p), 6);
    EXPECT_EQ(p, nullptr);
    // Head-only release frees nothing either while the head is bad; rewrite it and release.
    std::memcpy(static_cast<char *>(keep) - 8, "abcd", 4);
    EXPECT_EQ(CvMarkup_FreeC(&keep, 0), 6u);
}

TEST(TaggedMemory, ReallocGrowsWithZerosAndShrinks) {
    auto *p = static_cast<unsigned char *>(CvMarkup_Calloc(3, 1, "Grow"));
    std::memcpy(p, "abc", 3);
    p = static_cast<unsigned char *>(CvMarkup_Realloc(p, 10, 1, "Othr"));
    EXPECT_EQ(std::memcmp(p, "abc", 3), 0);
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(p[i], 0);
    EXPECT_EQ(std::memcmp(p + 10, "Grow", 4), 0); // keeps its own tag, moved to the new end
    p = static_cast<unsigned char *>(CvMarkup_Realloc(p, 3, 1, "Grow"));
    EXPECT_EQ(std::memcmp(p, "abc", 3), 0);
    EXPECT_EQ(std::memcmp(p + 3, "Grow", 4), 0);
    void *v = p;
    EXPECT_EQ(CvMarkup_Free(&v), 3);
    void *fresh = CvMarkup_Realloc(nullptr, 2, 4, "Newb");
    EXPECT_EQ(CvMarkup_GetUsedSpace(fresh), 8u);
    CvMarkup_Free(&fresh);
}

TEST(TaggedMemory, MeasureOnlyLeavesBlockAlone) {
    void *p = CvMarkup_Calloc(5, 5, "Meas");
    void *same = p;
    EXPECT_EQ(CvMarkup_FreeC(&p, 1), 25u);
    EXPECT_EQ(p, same);
    EXPECT_EQ(CvMarkup_FreeC(&p, 0), 25u);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CvMarkup_Free(nullptr), 0);
    void *null = nullptr;
    EXPECT_EQ(CvMarkup_FreeC(&null, 0), 0u);
}

TEST(TaggedMemory, LogRoot) {
    setenv("APPDATA", "/tmp/cvroot", 1);
    CvMarkup_FreeStorage();
    // The default is the user data folder's log folder, computed on first use.
    EXPECT_EQ(std::string(CvMarkup_GetLogRoot()).back(), '/');
    CvMarkup_SetLogRoot("/tmp/j\xC3\xA4ger/log/");
    EXPECT_STREQ(CvMarkup_GetLogRoot(), "/tmp/j\xC3\xA4ger/log/");
    EXPECT_EQ(std::u16string(CvMarkup_GetLogRootW()), u"/tmp/j\u00E4ger/log/");
    CvMarkup_SetLogRoot("/again/");
    EXPECT_STREQ(CvMarkup_GetLogRoot(), "/again/");
    CvMarkup_FreeStorage();
    EXPECT_STRNE(CvMarkup_GetLogRoot(), "/again/");
    CvMarkup_FreeSSL();
}

// Sizes are multiplied without wrapping; a block over the bound is refused with null and the last error,
// never made smaller than asked.
TEST(TaggedMemory, OversizedBlocksAreRefused) {
    struct Case {
        int64_t count, size;
    } cases[] = {
        {0x20000000, 8},    // 2^32: wrapped to 0 in 32 bits
        {0x20000001, 8},    // wrapped to 8
        {-1, 1},            // 4 GiB - 1 as unsigned
        {INT32_MAX, 2},     // just past the bound
        {0x40000000, 0x40}, // 2^36
    };
    for (const auto &c : cases) {
        SetLastError(0);
        EXPECT_EQ(CvMarkup_Calloc(static_cast<int32_t>(c.count), static_cast<int32_t>(c.size), "Big!"), nullptr)
            << c.count << " x " << c.size;
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    }
    EXPECT_EQ(CvMarkup_CallocN(SIZE_MAX / 2, 4, "Big!"), nullptr);

    // A lowered bound: the block at the bound is made, one byte more is not, and a refused resize
    // leaves the block as it was.
    const size_t previous = CvMarkup_SetBlockLimit(100);
    auto *p = static_cast<char *>(CvMarkup_Calloc(100, 1, "Edge"));
    ASSERT_NE(p, nullptr);
    p[0] = 'x';
    EXPECT_EQ(CvMarkup_CallocN(101, 1, "Edge"), nullptr);
    EXPECT_EQ(CvMarkup_Realloc(p, 51, 2, "Edge"), nullptr);
    EXPECT_EQ(CvMarkup_GetUsedSpace(p), 100u);
    EXPECT_EQ(p[0], 'x');
    EXPECT_EQ(CvMarkupFree(p), 100);
    CvMarkup_SetBlockLimit(previous);
}
