/*
 * Exercises the vocabulary URI calls with literal inputs: building a URI, taking it apart,
 * comparing versions, and keeping a list of base URIs by user. Expected strings are put together
 * from the base macro. The comparison and ownership tests get their inputs from the builder, so a
 * fault there shows in them too. The list tests depend on order, because lookups answer with an
 * entry's index.
 */
#include "cvmarkup/uris.h"

#include "cvmarkup/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kBase = CV_VOCABULARY_BASE;
const std::string kCore = kBase + "/c/v/in/cvinc/cv_01_001.cvtv";

// A kind of 0 ends the URI at the four-letter extension; another character is appended as a fifth
// letter.
std::string MakeUri(const char *prefix, const char *name, int major, int minor, char kind) {
    char out[200];
    EXPECT_EQ(CvMarkup_MakeUri(prefix, name, major, minor, out, sizeof out, kind), 0);
    return out;
}

std::string Key(const CV_KWLIST_STRUCT_T &l, int i) {
    return reinterpret_cast<const char *>(l.keys[i]);
}

struct Bases : CV_KWLIST_STRUCT_T {
    Bases() : CV_KWLIST_STRUCT_T{} {}
    // The values are freed one by one first, since the loop still needs the count and the value
    // array that belong to the list.
    ~Bases() {
        for (int32_t i = 0; i < count; ++i) {
            void *v = reinterpret_cast<void *>(values[i]);
            CvMarkup_Free(&v);
        }
        CvMarkup_FreeKwAllocList(this);
    }
};

TEST(VocabularyUris, MakesUris) {
    EXPECT_EQ(MakeUri("cvinc", "cv", 1, 1, 0), kCore);
    EXPECT_EQ(MakeUri("cvinc", "cv", 1, 1, 'q'), kCore + "q");
    // The user's first two letters become one directory each and the next two share a third, with
    // "_" filling gaps: "ab" gives a/b/__ and "j" gives j/_/__. Versions are padded to two and
    // three digits, so 1, 1 becomes 01_001 while 12, 345 stays as it is.
    EXPECT_EQ(MakeUri("ab", "birds", 12, 345, 'm'), kBase + "/a/b/__/ab/birds_12_345.cvtvm");
    EXPECT_EQ(MakeUri("j", "x", 1, 1, 0), kBase + "/j/_/__/j/x_01_001.cvtv");

    // Room: must be larger than the lengths of prefix, name and base + 36, else nothing is written.
    const int32_t limit = static_cast<int32_t>(5 + 2 + kBase.size() + 36);
    char out[200] = "untouched";
    // The finished URI takes only 21 characters beyond base, prefix and name, so it would fit
    // here; the call still refuses, because the required room is a fixed margin and not the real
    // length.
    EXPECT_EQ(CvMarkup_MakeUri("cvinc", "cv", 1, 1, out, limit, 0), 1);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(CvMarkup_MakeUri("cvinc", "cv", 1, 1, out, limit + 1, 0), 0);
    EXPECT_EQ(out, kCore);
}

TEST(VocabularyUris, TakesUrisApart) {
    // A rejected URI yields an empty name and the user "cv". A 63-letter name or a 64-letter user
    // does not reject the URI: the result stays 1 and just that part comes back empty.
    struct Case {
        std::string uri;
        int32_t result, major, minor, kind;
        const char *name, *user;
    } cases[] = {
        {kCore, 1, 1, 1, 0, "cv", "cvinc"},
        {kCore + "m", 1, 1, 1, 1, "cv", "cvinc"},
        {kCore + "q", 1, 1, 1, 2, "cv", "cvinc"},
        {kBase + "/a/b/__/ab/birds_12_345.xxxxx", 1, 12, 345, 0, "birds", "ab"}, // extension letters not examined
        {kBase + "/c/v/in/cvinc/cv_1_001.cvtv", 0, 0, 0, 0, "", "cv"},
        {kBase + "/c/v/in/cvinc/cv_01_0a1.cvtv", 0, 0, 0, 0, "", "cv"},
        {kBase + "/c/v/in/cvinc/cv_01_001.cvtvmm", 0, 0, 0, 0, "", "cv"},
        {"http://elsewhere.example/xml/c/v/in/cvinc/cv_01_001.cvtv", 0, 0, 0, 0, "", "cv"},
        {kBase + "/c/v/in/cvinc/" + std::string(63, 'n') + "_01_001.cvtv", 1, 1, 1, 0, "", "cvinc"},
        {kBase + "/c/v/in/" + std::string(64, 'u') + "/cv_01_001.cvtv", 1, 1, 1, 0, "cv", ""},
    };
    for (const Case &c : cases) {
        int32_t mp = -1, minor = -1, major = -1, kind = -1;
        // Prefilled with junk so that an output left unwritten on a rejected URI would show up.
        char name[65] = "junk", user[65] = "junk";
        EXPECT_EQ(CvMarkup_GetURIInfo(c.uri.c_str(), mp, minor, &major, name, user, &kind), c.result) << c.uri;
        EXPECT_STREQ(name, c.name) << c.uri;
        EXPECT_STREQ(user, c.user) << c.uri;
        if (c.result) {
            EXPECT_EQ(major, c.major) << c.uri;
            EXPECT_EQ(minor, c.minor) << c.uri;
            EXPECT_EQ(kind, c.kind) << c.uri;
            // The position returned is that of the underscore before the minor version. Adding
            // 1000 and dropping the first digit pads the expected number: 1 becomes "1001", then
            // "001".
            EXPECT_EQ(c.uri[mp], '_');
            EXPECT_EQ(c.uri.substr(mp + 1, 3), std::to_string(1000 + c.minor).substr(1));
        }
    }
    int32_t mp = 0, minor = 0;
    EXPECT_EQ(CvMarkup_GetURIInfo(nullptr, mp, minor, nullptr, nullptr, nullptr, nullptr), 0);

    char user[65];
    CvMarkup_GetUserName(kCore.c_str(), user);
    EXPECT_STREQ(user, "cvinc");
    CvMarkup_GetUserName("not a uri", user);
    EXPECT_STREQ(user, "cv");
}

TEST(VocabularyUris, CompatibleOnlyWithNewerMinorVersions) {
    const std::string v1 = MakeUri("cvinc", "cv", 1, 1, 0);
    const std::string v2 = MakeUri("cvinc", "cv", 1, 2, 0);
    // The second URI may have an equal or higher minor version, but name, major version and kind
    // must match. Strings that are no vocabulary URIs are compatible only when identical.
    struct Case {
        std::string a, b;
        int32_t result;
    } cases[] = {
        {v1, v1, 1},
        {v1, v2, 1},
        {v2, v1, 0},
        {v1, MakeUri("cvinc", "cv", 2, 1, 0), 0},
        {v1, MakeUri("cvinc", "cv", 1, 2, 'm'), 0},
        {v1, MakeUri("cvinc", "cw", 1, 2, 0), 0},
        {MakeUri("cvinc", "cv", 1, 1, 'm'), MakeUri("cvinc", "cv", 1, 9, 'm'), 1},
        {"abc", "abd", 0},
        {"same", "same", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CvMarkup_CompatibleURI(c.a.c_str(), c.b.c_str()), c.result) << c.a << " / " << c.b;
}

TEST(VocabularyUris, UserBasesAreAddedOnceAndOwnUris) {
    Bases bases;
    CvMarkup_MakeUriBase("john", &bases, 0);
    CvMarkup_MakeUriBase("ab", &bases, 0);
    CvMarkup_MakeUriBase("ab", &bases, 0);
    ASSERT_EQ(bases.count, 2);
    EXPECT_EQ(Key(bases, 0), kBase + "/j/o/hn/john/");
    EXPECT_EQ(Key(bases, 1), kBase + "/a/b/__/ab/");
    // With 1 as the last argument an existing entry moves to the front instead of being added
    // again, so "ab" and "john" swap indexes.
    CvMarkup_MakeUriBase("ab", &bases, 1);
    ASSERT_EQ(bases.count, 2);
    EXPECT_EQ(Key(bases, 0), kBase + "/a/b/__/ab/");
    EXPECT_EQ(Key(bases, 1), kBase + "/j/o/hn/john/");
    CvMarkup_MakeUriBase("cv", &bases, 0);
    EXPECT_EQ(Key(bases, 2), kBase + "/cv/");

    // The answer is the index of the base that the URI starts with. The core URI gives -1 although
    // "cv" is listed, and a foreign address gives 3, the number of entries at this point.
    EXPECT_EQ(CvMarkup_IsUserOwned(MakeUri("john", "trips", 1, 0, 0).c_str(), &bases), 1);
    EXPECT_EQ(CvMarkup_IsUserOwned(MakeUri("ab", "trips", 1, 0, 0).c_str(), &bases), 0);
    EXPECT_EQ(CvMarkup_IsUserOwned(kCore.c_str(), &bases), -1);
    EXPECT_EQ(CvMarkup_IsUserOwned("http://elsewhere.example/x.cvtv", &bases), 3);

    char name[65];
    CvMarkup_GetUsernameI(&bases, 1, name, sizeof name);
    EXPECT_STREQ(name, "john");
    CvMarkup_GetUsernameI(&bases, 2, name, sizeof name);
    EXPECT_STREQ(name, "cv");
    CvMarkup_GetUsernameI(&bases, 3, name, sizeof name);
    EXPECT_STREQ(name, "");
    // Three bytes cannot hold "john" and its terminator; the result is empty, not a shortened
    // "jo".
    char small[3];
    CvMarkup_GetUsernameI(&bases, 1, small, sizeof small);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(CvMarkup_GetMatchingUri(&bases, "john"), 1);
    EXPECT_EQ(CvMarkup_GetMatchingUri(&bases, "ab"), 0);
    EXPECT_EQ(CvMarkup_GetMatchingUri(&bases, "Ab"), -1);
}

TEST(VocabularyUris, AdditionalUserNamesFromTheSetting) {
    // A value in parentheses belongs to the name before it. With an empty name the value is
    // dropped, and a repeated name keeps one entry with the later value.
    struct Case {
        std::string setting;
        std::vector<std::pair<std::string, std::string>> expected; // user, value ("" for none)
    } cases[] = {
        {"anna,(x),bert", {{"anna", "x"}, {"bert", ""}}},
        {",(x),bert", {{"bert", ""}}},
        {"anna,(x y),bert,(z)", {{"anna", "x y"}, {"bert", "z"}}},
        {"anna,bert", {{"anna", ""}, {"bert", ""}}},
        {"anna,(x),anna,(y)", {{"anna", "y"}}},
        {"", {}},
        {std::string(65, 'l') + ",bert", {}}, // an over-long name ends the setting
    };
    for (const Case &c : cases) {
        Bases bases;
        CvMarkup_GetAdditionalUsernames(&bases, c.setting.c_str());
        ASSERT_EQ(bases.count, static_cast<int32_t>(c.expected.size())) << c.setting;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            char name[65];
            CvMarkup_GetUsernameI(&bases, static_cast<int32_t>(i), name, sizeof name);
            EXPECT_EQ(name, c.expected[i].first) << c.setting;
            const char *value = reinterpret_cast<const char *>(bases.values[i]);
            EXPECT_EQ(value ? value : "", c.expected[i].second) << c.setting;
        }
    }
}

TEST(VocabularyUris, CombinedPrefixes) {
    char out[80];
    const std::string a60(60, 'a'), a30(30, 'a'), b10(10, 'b'), b40(40, 'b');
    // All 72 characters would fit in the 80 bytes, yet the first part is cut to 28. The next case
    // has a 30-letter part that stays whole, because the cut applies only when the combination is
    // too long.
    CvMarkup_MakeCombinedPrefix(a60.c_str(), b10.c_str(), out, sizeof out, 3);
    EXPECT_EQ(std::string(out), std::string(28, 'a') + "_" + b10 + "3");
    CvMarkup_MakeCombinedPrefix(a30.c_str(), b10.c_str(), out, sizeof out, 3);
    EXPECT_EQ(std::string(out), a30 + "_" + b10 + "3");
    CvMarkup_MakeCombinedPrefix(a60.c_str(), b40.c_str(), out, sizeof out, 0);
    EXPECT_EQ(std::string(out), std::string(28, 'a') + "_" + std::string(28, 'b'));
    CvMarkup_MakeCombinedPrefix("x", "y", out, sizeof out, 0);
    EXPECT_STREQ(out, "x_y");
    // A small buffer cuts the result once more, to nine characters and the terminator.
    CvMarkup_MakeCombinedPrefix(a60.c_str(), b40.c_str(), out, 10, 0);
    EXPECT_EQ(std::string(out), std::string(9, 'a'));
}

} // namespace
