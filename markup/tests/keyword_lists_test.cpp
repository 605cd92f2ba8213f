/*
 * Checks growable keyword lists, which are parallel key and value arrays driven through one modify
 * call whose numeric code picks the action, along with wide, prefix, string and tag variants. A
 * test starts from a zeroed struct, or from one wrapping the caller's arrays, and lets the first
 * operation set up owned storage. Counts, capacities and returned byte totals are compared with
 * exact numbers, so a change to a growth formula fails here. Lists that own arrays are released at
 * the end, by a guard or by a free call.
 */
#include "cvmarkup/cvmarkup.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Releases a list's owned arrays at the end of a test.
struct ListGuard {
    CV_KWLIST_STRUCT_T *list;
    // Declare a guard after its list: locals are destroyed in reverse order, so the list still
    // exists when this runs, also when an ASSERT leaves the test early.
    ~ListGuard() { CvMarkup_FreeKwList(list); }
};

// Copies only the first count entries, so spare capacity never enters a comparison.
std::vector<uintptr_t> Keys(const CV_KWLIST_STRUCT_T &l) {
    return {l.keys, l.keys + l.count};
}
std::vector<uintptr_t> Values(const CV_KWLIST_STRUCT_T &l) {
    return {l.values, l.values + l.count};
}

} // namespace

TEST(KeywordList, AnyFirstOperationAllocatesFiveOwnedEntries) {
    // Codes 2, 3 and 4 delete or look up and so add nothing to an empty list, yet they must set up
    // its storage too.
    for (int32_t op : {1, 2, 3, 4, 5, 9}) {
        CV_KWLIST_STRUCT_T l{};
        ListGuard g{&l};
        CvMarkup_ModifyKwList(&l, 7, 1, op, "kwlt");
        EXPECT_EQ(l.capacity, 5) << "op " << op;
        EXPECT_EQ(l.owned, 1);
        EXPECT_EQ(CvMarkup_GetUsedSpace(l.keys), 5 * sizeof(uintptr_t));
    }
}

TEST(KeywordList, CapacityGrowsTwicePlusFive) {
    CV_KWLIST_STRUCT_T l{};
    ListGuard g{&l};
    std::vector<int32_t> seen;
    for (uintptr_t k = 1; k <= 40; ++k) {
        CvMarkup_ModifyKwList(&l, k, k * 10, 1, "kwlt");
        if (seen.empty() || seen.back() != l.capacity)
            seen.push_back(l.capacity);
    }
    // Three growths: 2 * 5 + 5 = 15, 2 * 15 + 5 = 35 and 2 * 35 + 5 = 75, which holds all 40 keys.
    EXPECT_EQ(seen, (std::vector<int32_t>{5, 15, 35, 75}));
    for (uintptr_t k = 1; k <= 40; ++k)
        ASSERT_EQ(CvMarkup_ModifyKwList(&l, k, 0, 4, "kwlt"), static_cast<intptr_t>(k * 10));
}

TEST(KeywordList, CallerArraysAreCopiedNotTouched) {
    uintptr_t keys[4] = {11, 12, 13, 0xAA};
    uintptr_t values[4] = {21, 22, 23, 0xBB};
    // Three entries in four slots, with owned at 0. The fourth slots hold markers that would
    // reveal a write past count.
    CV_KWLIST_STRUCT_T l{3, 4, 0, keys, values};
    ListGuard g{&l};
    // Even a look-up first moves the list into arrays of its own, sized from the caller's
    // capacity: 2 * 4 + 5 = 13. The result is the index of key 12.
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, 12, 0, 3, "kwlt"), 1);
    EXPECT_EQ(l.capacity, 13);
    EXPECT_EQ(l.owned, 1);
    EXPECT_NE(l.keys, keys);
    EXPECT_EQ(Keys(l), (std::vector<uintptr_t>{11, 12, 13}));
    EXPECT_EQ(Values(l), (std::vector<uintptr_t>{21, 22, 23}));
    l.keys[0] = 99;
    EXPECT_EQ(keys[0], 11u);
    EXPECT_EQ(keys[3], 0xAAu);
    EXPECT_EQ(values[3], 0xBBu);
}

TEST(KeywordList, OperationsAndResults) {
    CV_KWLIST_STRUCT_T l{};
    ListGuard g{&l};
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, 7, 1, 1, "kwlt"), -1); // appended
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, 7, 2, 1, "kwlt"), 0);  // replaced
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, 7, 3, 5, "kwlt"), -1); // duplicate appended
    EXPECT_EQ(l.count, 2);
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, 7, 0, 4, "kwlt"), 2); // first entry's value
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, 8, 0, 4, "kwlt"), -1);
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, 8, 0, 3, "kwlt"), -1);
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, 7, 0, 77, "kwlt"), 0); // unknown code finds
    EXPECT_EQ(l.count, 2);

    // Pointer-sized values survive a look-up whole.
    int anchor = 0;
    const auto ptr = reinterpret_cast<uintptr_t>(&anchor);
    CvMarkup_ModifyKwList(&l, ptr, ptr, 1, "kwlt");
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, ptr, 0, 4, "kwlt"), static_cast<intptr_t>(ptr));
}

TEST(KeywordList, DeleteMovesLastEntryIntoPlace) {
    CV_KWLIST_STRUCT_T l{};
    ListGuard g{&l};
    for (uintptr_t k : {1, 2, 3})
        CvMarkup_ModifyKwList(&l, k, k + 100, 1, "kwlt");
    // Key 1 sits at index 0, so the last pair, 3 and 103, fills the gap. An index remembered from
    // before a delete may therefore name another entry.
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, 1, 0, 2, "kwlt"), 0);
    EXPECT_EQ(Keys(l), (std::vector<uintptr_t>{3, 2}));
    EXPECT_EQ(Values(l), (std::vector<uintptr_t>{103, 102}));
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, 9, 0, 2, "kwlt"), -1);
    EXPECT_EQ(CvMarkup_ModifyKwList(&l, 2, 0, 2, "kwlt"), 1); // the last one: nothing to move
    EXPECT_EQ(Keys(l), (std::vector<uintptr_t>{3}));
}

TEST(KeywordList, DelFromKwListKeepsOrder) {
    // Starting from 10, 11, 12, 13, index 1 with n 2 drops 11 and 12. Index 3 with n 2 would need
    // a fifth entry, so nothing goes, not even 13.
    struct Case {
        int32_t index, n;
        std::vector<uintptr_t> left;
    } cases[] = {
        {1, 2, {10, 13}}, {3, 2, {10, 11, 12, 13}}, // past the end: unchanged
        {0, 4, {}},       {2, 0, {10, 11, 12, 13}}, {-1, 1, {10, 11, 12, 13}},
    };
    for (const auto &c : cases) {
        CV_KWLIST_STRUCT_T l{};
        ListGuard g{&l};
        for (uintptr_t k = 10; k < 14; ++k)
            CvMarkup_ModifyKwList(&l, k, k * 2, 5, "kwlt");
        CvMarkup_DelFromKwList(&l, c.index, c.n);
        EXPECT_EQ(Keys(l), c.left) << c.index << "," << c.n;
        // Each value was stored as twice its key, so a shift that moved only one of the arrays
        // shows up here.
        for (int32_t i = 0; i < l.count; ++i)
            EXPECT_EQ(l.values[i], l.keys[i] * 2);
    }
}

TEST(KeywordList, WideVariants) {
    CV_KWLIST_STRUCT_TP p{};
    // The low half is 7, the other key used below. A comparison cut to 32 bits would take the two
    // for one and replace instead of append.
    const uint64_t big = 0x100000007ull;
    EXPECT_EQ(CvMarkup_ModifyKwList_p(&p, big, 5, 1, "kwlp"), -1);
    EXPECT_EQ(CvMarkup_ModifyKwList_p(&p, 7, 6, 1, "kwlp"), -1); // differs in the high half only
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(CvMarkup_ModifyKwList_p(&p, big, 0, 4, "kwlp"), 5);
    EXPECT_EQ(CvMarkup_ModifyKwList_p(&p, 7, 0, 4, "kwlp"), 6);

    CV_KWLIST_STRUCT_TQ q{};
    CvMarkup_ModifyKwList_q(&q, 3, 0x1234567800000009ull, 1, "kwlq");
    EXPECT_EQ(CvMarkup_ModifyKwList_q(&q, 3, 0, 4, "kwlq"), 9); // low half
    EXPECT_EQ(q.values[0], 0x1234567800000009ull);

    // Keys take 8 bytes and values 4 in the first list, the reverse in the second, so each frees
    // 60 bytes.
    EXPECT_EQ(CvMarkup_FreeKwList(&p), 5 * 8u + 5 * 4u);
    EXPECT_EQ(CvMarkup_FreeKwList(&q), 5 * 4u + 5 * 8u);
}

TEST(KeywordList, SortByUnsignedKey) {
    CV_KWLIST_STRUCT_TQ q{};
    // 2147483648 has the top bit set and would come first in a signed comparison. It occurs twice
    // with equal values, so the checks hold whichever of the two ends up first.
    const uint32_t keys[] = {2147483648u, 1u, 77u, 5u, 2147483648u, 0u};
    for (uint32_t k : keys)
        CvMarkup_ModifyKwList_q(&q, k, uint64_t{k} << 8, 5, "kwlq");
    CvMarkup_SortKwList_q(&q);
    const std::vector<uint32_t> sorted(q.keys, q.keys + q.count);
    EXPECT_EQ(sorted, (std::vector<uint32_t>{0, 1, 5, 77, 2147483648u, 2147483648u}));
    for (int32_t i = 0; i < q.count; ++i)
        EXPECT_EQ(q.values[i], uint64_t{q.keys[i]} << 8);
    CvMarkup_FreeKwList(&q);

    // Large enough to need scratch space beyond the small-list path.
    CV_KWLIST_STRUCT_TQ big{};
    // 7919 shares no factor with 1000, so the keys are 0 to 999 once each, out of order: 0, 919,
    // 838 and so on. The value keeps i, from which the key can be computed again after the sort.
    for (uint32_t i = 0; i < 1000; ++i)
        CvMarkup_ModifyKwList_q(&big, (i * 7919u) % 1000u, i, 5, "kwlq");
    CvMarkup_SortKwList_q(&big);
    for (int32_t i = 0; i < big.count; ++i) {
        ASSERT_EQ(big.keys[i], static_cast<uint32_t>(i));
        ASSERT_EQ((big.values[i] * 7919u) % 1000u, big.keys[i]);
    }
    CvMarkup_FreeKwList(&big);
}

TEST(KeywordList, FreeReleasesOnlyOwnedArrays) {
    uintptr_t keys[4] = {1, 2};
    uintptr_t values[4] = {3, 4};
    CV_KWLIST_STRUCT_T caller{2, 4, 0, keys, values};
    // Nothing is owned, so no bytes are freed; the list is emptied but still points at the
    // caller's arrays.
    EXPECT_EQ(CvMarkup_FreeKwList(&caller), 0u);
    EXPECT_EQ(caller.count, 0);
    EXPECT_EQ(caller.capacity, 4);
    EXPECT_EQ(caller.keys, keys);

    CV_KWLIST_STRUCT_T own{};
    CvMarkup_ModifyKwList(&own, 1, 1, 1, "kwlt");
    EXPECT_EQ(CvMarkup_FreeKwList(&own), 2 * 5 * sizeof(uintptr_t));
    EXPECT_EQ(own.capacity, 0);
    EXPECT_EQ(own.keys, nullptr);
    // An emptied list can be used again.
    CvMarkup_ModifyKwList(&own, 2, 2, 1, "kwlt");
    EXPECT_EQ(own.count, 1);
    CvMarkup_FreeKwList(&own);
}

TEST(KeywordList, AllocatedKeysAreFreedWithTheList) {
    CV_KWLIST_STRUCT_T l{};
    for (const char *s : {"alpha", "be", "gamma!"}) {
        auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(std::strlen(s) + 1), 1, "strk"));
        std::strcpy(copy, s);
        // The list stores just the address; from here on the string is released through the list,
        // not by this test.
        CvMarkup_ModifyKwList(&l, reinterpret_cast<uintptr_t>(copy), 0, 5, "kwlt");
    }
    // Purging index 0 frees "alpha" and moves the last key into its slot.
    EXPECT_EQ(CvMarkup_PurgeIdentity(&l, 0), 0);
    ASSERT_EQ(l.count, 2);
    EXPECT_STREQ(reinterpret_cast<char *>(l.keys[0]), "gamma!");
    EXPECT_EQ(l.keys[2], 0u); // the freed slot lies just past the end
    EXPECT_EQ(CvMarkup_PurgeIdentity(&l, 5), 0);
    EXPECT_EQ(l.count, 2);
    // Strings count with their terminators, 7 for "gamma!" and 3 for "be", plus both arrays of
    // five slots.
    EXPECT_EQ(CvMarkup_FreeKwAllocList(&l), 7u + 3u + 2 * 5 * sizeof(uintptr_t));
    EXPECT_EQ(l.count, 0);
}

TEST(KeywordList, PrefixListAlwaysAppends) {
    CV_PREFIX_URILIST_STRUCT_T l{};
    static const char prefix[] = "dc";
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(CvMarkup_AddToPrefixUriList(&l, reinterpret_cast<uintptr_t>(prefix), 42, i, 1, "pfxl"), i);
    EXPECT_EQ(l.capacity, 15);
    EXPECT_EQ(l.second[6], 42u);
    EXPECT_EQ(l.third[6], 6u);
    EXPECT_EQ(CvMarkup_FreePrefixUriList(&l), 3 * 15 * sizeof(uintptr_t));
    EXPECT_EQ(l.count, 0);
}

TEST(KeywordList, StringAndValueListGrowth) {
    CV_KWLIST_STRUCT_T s{};
    CvMarkup_AddString(&s, "one");
    EXPECT_EQ(s.capacity, 24);
    // The temporary from to_string dies after each call, so the strings read back below must be
    // copies held by the list.
    for (int i = 1; i < 23; ++i)
        CvMarkup_AddString(&s, std::to_string(i).c_str());
    EXPECT_EQ(s.count, 23);
    EXPECT_EQ(s.capacity, 24);
    // Growth is decided before the text is looked at: 23 entries in 24 slots trigger it although
    // nothing is added.
    CvMarkup_AddString(&s, nullptr); // only grows
    EXPECT_EQ(s.capacity, 60);
    EXPECT_EQ(s.count, 23);
    EXPECT_STREQ(reinterpret_cast<char *>(s.keys[0]), "one");
    EXPECT_STREQ(reinterpret_cast<char *>(s.keys[22]), "22");
    CvMarkup_FreeKwAllocList(&s);

    CV_KWLIST_STRUCT_T v{};
    EXPECT_EQ(CvMarkup_AddToList(&v, 5), &v);
    EXPECT_EQ(v.capacity, 32);
    for (uintptr_t i = 1; i < 31; ++i)
        CvMarkup_AddToList(&v, i);
    // The formula gives 30 + 7 + 32 = 69, as 30 / 4 is cut to 7.
    EXPECT_EQ(v.capacity, 30 + 30 / 4 + 32); // grown when count + 2 reached 32
    EXPECT_EQ(v.count, 31);
    EXPECT_EQ(v.keys[30], 30u);
    CvMarkup_FreeKwList(&v);
}

TEST(KeywordList, ImageTagsGrowth) {
    CV_TAGS_T t{};
    for (uint32_t i = 0; i < 257; ++i) {
        CvMarkup_AugmentTags(&t, i, i + 1, uint64_t{i} << 40, 1);
        if (i == 0) {
            EXPECT_EQ(t.capacity, 256u);
        }
    }
    EXPECT_EQ(t.capacity, 576u);
    EXPECT_EQ(t.count, 257u);
    // 256 << 40 is 2 to the 48th, so a value column narrower than 64 bits would fail here.
    EXPECT_EQ(t.value[256], uint64_t{256} << 40);
    EXPECT_EQ(t.index[100], 101u);
    EXPECT_EQ(t.third[256], 0u);
    EXPECT_EQ(CvMarkup_ReleaseTags(&t), 576u * (4 + 4 + 4 + 8));
    EXPECT_EQ(t.capacity, 0u);
    EXPECT_EQ(t.count, 0u);
}
