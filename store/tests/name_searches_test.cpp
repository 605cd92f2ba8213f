// Keywords found by friendly name and by name, and a keyword taken out of its equivalence ring.
#include "cvstore/name_searches.h"
#include "store_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace cvtest;

namespace {

class NameSearchesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root_ = MakeRoot("things", "http://ns.example.org/things/1.0/");
    }
    // A null friendly name leaves the keyword with its own name only. Parent 0 means the fixture's
    // root, so every keyword made here lies somewhere below it.
    std::uint32_t Named(const char *name, const char *friendly, std::uint32_t parent = 0) {
        const std::uint32_t k = MakeNode(name, parent ? parent : root_, CV_NT_BUTTON);
        if (friendly)
            CvDb_ChangeFriendlyStringA(Rec(k), friendly, "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
        return k;
    }
    // The keywords a search lists, in order.
    static std::vector<std::uint32_t> Found(const char *text, std::uint32_t flags) {
        // The numbers are copied out before the list is freed, since the keys belong to the list.
        CV_KWLIST_STRUCT_T list{};
        CvDb_LookUpFriendlyNameList(text, 0, &list, flags, 0, 0, "en");
        std::vector<std::uint32_t> out(list.keys, list.keys + list.count);
        CvMarkup_FreeKwList(&list);
        return out;
    }
    std::uint32_t root_ = 0;
};

TEST_F(NameSearchesTest, FriendlyNamesMatchWholeWordsOrAPrefix) {
    const std::uint32_t sky = Named("sky", "Blue Sky");
    const std::uint32_t dark = Named("dark", "dark blue");
    const std::uint32_t bird = Named("bird", "bluebird");
    const std::uint32_t big_bird = Named("Bird2", "Bluebird");
    const std::uint32_t twice = Named("twice", "blue blue");
    const std::uint32_t salt = Named("salt", "Salt & Pepper");
    // Without a friendly name the keyword's own name is searched.
    const std::uint32_t plain = Named("blue", nullptr);
    using K = std::vector<std::uint32_t>;
    // A plain text must match whole words and lists a keyword once for each match, so "blue blue"
    // appears twice for "blue" and "bluebird" not at all. With a star at the end only the start of
    // the name counts: "blu*" finds "bluebird" and lists "blue blue" once, but misses "dark blue".
    // A star in front or a piece from inside a word finds nothing. The expected order is that of
    // creation.
    const struct {
        const char *text;
        std::uint32_t flags;
        K found;
    } cases[] = {
        {"blue", CV_LOOKUP_NOCASE, {sky, dark, twice, twice, plain}},
        {"blue", 0, {dark, twice, twice, plain}},
        {"blu*", 0, {bird, twice, plain}},
        {"blu*", CV_LOOKUP_NOCASE, {sky, bird, big_bird, twice, plain}},
        {"blue sky", CV_LOOKUP_NOCASE, {sky}},
        {"Salt & Pepper", 0, {salt}},
        {"pepper", CV_LOOKUP_NOCASE, {salt}},
        {"*blue", 0, {}},
        {"lue", CV_LOOKUP_NOCASE, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Found(c.text, c.flags), c.found) << c.text << " flags " << c.flags;
}

TEST_F(NameSearchesTest, KeywordListHoldsEveryNamesake) {
    const std::uint32_t a = Named("lantern", nullptr);
    const std::uint32_t other = Named("shelf", nullptr);
    // A namesake one level deeper, below another keyword, shows that the search is not limited to
    // one parent. The next one differs only in its capital letter.
    const std::uint32_t b = Named("lantern", nullptr, other);
    const std::uint32_t c = Named("Lantern", nullptr, a);
    CV_KWLIST_STRUCT_T list{};
    EXPECT_EQ(CvDb_LookUpKeywordList("lantern", 0, &list, CV_LOOKUP_ANY, 0), 0);
    std::vector<std::uint32_t> keys(list.keys, list.keys + list.count);
    // Sorted before comparing, so the test does not depend on the order in which namesakes are
    // found.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{a, b}));
    CvMarkup_FreeKwList(&list);
    CvDb_LookUpKeywordList("lantern", 0, &list, CV_LOOKUP_ANY | CV_LOOKUP_NOCASE, 0);
    keys.assign(list.keys, list.keys + list.count);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{a, b, c}));
    CvMarkup_FreeKwList(&list);
    CvDb_LookUpKeywordList("nothing", 0, &list, CV_LOOKUP_ANY, 0);
    EXPECT_EQ(list.count, 0);
    CvMarkup_FreeKwList(&list);
}

TEST_F(NameSearchesTest, RemovingAnEquivalenceClosesTheRing) {
    const std::uint32_t x = Named("x", nullptr), y = Named("y", nullptr), z = Named("z", nullptr);
    // Links each member to the next and the last back to the first: x to y, y to z, z to x.
    const auto ring = [](std::vector<std::uint32_t> members) {
        for (std::size_t i = 0; i < members.size(); ++i)
            Rec(members[i])->equivalence_link = members[(i + 1) % members.size()];
    };
    ring({x, y, z});
    // The first record leaves the ring and the second is another of its members. Taking out y
    // makes x, which pointed to it, point to z.
    CvDbE_RemoveEquivalence(Rec(y), Rec(x));
    EXPECT_EQ(Rec(y)->equivalence_link, 0u);
    EXPECT_EQ(Rec(x)->equivalence_link, z);
    EXPECT_EQ(Rec(z)->equivalence_link, x);

    // Only two are left, so removing x would leave z alone. Both links become 0, and z does not
    // link to itself.
    CvDbE_RemoveEquivalence(Rec(x), Rec(z));
    EXPECT_EQ(Rec(x)->equivalence_link, 0u);
    EXPECT_EQ(Rec(z)->equivalence_link, 0u);

    // A keyword outside any ring changes nothing.
    ring({x, z});
    // The link of y has been 0 since its removal above.
    CvDbE_RemoveEquivalence(Rec(y), Rec(x));
    EXPECT_EQ(Rec(x)->equivalence_link, z);
    EXPECT_EQ(Rec(z)->equivalence_link, x);
    // Null records must be accepted without a crash.
    CvDbE_RemoveEquivalence(nullptr, nullptr);
}

} // namespace
