// Naming patterns digested into elements, and the candidate names they give one image.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/naming_schemes.h"
#include "cvstore/string_properties.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cvtest::Rec;

constexpr const char *kUri = CV_VOCABULARY_BASE "/a/places_01_001.cvtv";

// An element list that frees its texts, destination lists and arrays.
struct Elements : CV_FNS_ELEMENT_LIST_T {
    Elements() : CV_FNS_ELEMENT_LIST_T{} {}
    ~Elements() {
        for (int32_t i = 0; i < count; ++i) {
            CvMarkupFree(texts[i]);
            if (destinations[i]) {
                CvMarkup_FreeKwList(destinations[i]);
                CvMarkupFree(destinations[i]);
            }
        }
        CvMarkupFree(texts);
        CvMarkupFree(destinations);
        CvMarkupFree(flags);
    }
    Elements(const Elements &) = delete;
    Elements &operator=(const Elements &) = delete;
};

struct Names : CV_FNS_NAME_LIST_T {
    Names() : CV_FNS_NAME_LIST_T{} {}
    ~Names() {
        for (int32_t i = 0; i < count; ++i)
            CvMarkupFree(names[i]);
        CvMarkupFree(names);
    }
    std::vector<std::string> All() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < count; ++i)
            out.emplace_back(names[i]);
        return out;
    }
    Names(const Names &) = delete;
    Names &operator=(const Names &) = delete;
};

TEST(FileNamingPattern, GrammarFailuresAndFlags) {
    const struct {
        const char *pattern;
        int32_t result;
        int32_t elements;
    } cases[] = {
        {"'a''", CV_FNS_BAD_CONSTANT, 1},
        {"'a'\"", CV_FNS_BAD_TAG, 1},
        {"\"x\":", CV_FNS_BAD_PATH, 0},
        {"\"x\"", CV_FNS_BAD_PATH, 0},
        {"\"x\":\"/p", CV_FNS_BAD_PATH, 0},
        {"\"x\"::/p\"", CV_FNS_BAD_PATH, 0},
        // Unclosed parts add nothing and end the text.
        {"'a'1'open", 0x2, 1},
        {"\"open", 0, 0},
        // Separators set the flags afresh; digits and "#" add to them; "$" and "." are ignored.
        {"'a'-12#", 0x4000 | 0x2 | 0x4 | 0x400, 1},
        {"'a'3/_", 0x8000, 1},
        {"$.x", 0, 0},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        Elements e;
        EXPECT_EQ(CvDb_DigestFileNamingSpec(c.pattern, &e, nullptr, 0), c.result) << c.pattern;
        EXPECT_EQ(e.count, c.elements) << c.pattern;
    }
    Elements e;
    EXPECT_EQ(CvDb_DigestFileNamingSpec(nullptr, &e, nullptr, 0), CV_FNS_BAD_CONSTANT);
}

TEST(FileNamingPattern, ElementsKeepTheirTextsAndFlags) {
    Elements e;
    // More elements than one growth step holds.
    std::string pattern = "'x'\\1\"~\":\"/none\"";
    for (int i = 0; i < 40; ++i)
        pattern += "_'p" + std::to_string(i) + "'";
    ASSERT_EQ(CvDb_DigestFileNamingSpec(pattern.c_str(), &e, nullptr, 0), 0x8000);
    ASSERT_EQ(e.count, 42);
    EXPECT_GE(e.capacity, e.count + 2);
    EXPECT_STREQ(e.texts[0], "x");
    EXPECT_EQ(e.destinations[0], nullptr);
    EXPECT_EQ(e.flags[0], 0);
    EXPECT_STREQ(e.texts[1], "\"~\":\"/none\"");
    ASSERT_NE(e.destinations[1], nullptr);
    EXPECT_EQ(e.destinations[1]->count, 0);
    EXPECT_EQ(e.flags[1], 0x2002);
    EXPECT_STREQ(e.texts[41], "p39");
    EXPECT_EQ(e.flags[41], 0x8000);
}

// One image whose "Places" slot holds one leaf per given friendly name, named by a digested pattern.
class FileNamesTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root_ = cvtest::MakeRoot("places", kUri);
        places_ = cvtest::MakeNode("Places", root_, 3);
        cvtest::MakeNode("Empty", root_, 3);
    }
    struct Result {
        int32_t code;
        std::vector<std::string> names;
    };
    Result Make(const char *pattern, const std::vector<std::string> &leaves, bool extension_flag = false) {
        std::vector<uint32_t> keywords{0, places_};
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            const uint32_t k = cvtest::MakeNode(("leaf" + std::to_string(leaves_++)).c_str(), places_, 3);
            CvDb_ChangeFriendlyStringA(Rec(k), leaves[i].c_str(), "en", 0, 0, "friendly_name", 0, nullptr, nullptr,
                                       nullptr);
            keywords.push_back(k);
        }
        const auto n = static_cast<uint32_t>(keywords.size());
        std::vector<uint32_t> children(n), first(n), next(n);
        children[1] = n - 2;
        first[1] = n > 2 ? 2 : 0;
        for (uint32_t s = 2; s + 1 < n; ++s)
            next[s] = s + 1;
        CV_DBTREE_STRUCT_T tree{};
        tree.slot_keywords = keywords.data();
        tree.child_counts = children.data();
        tree.first_child = first.data();
        tree.next_sibling = next.data();

        Elements e;
        EXPECT_GE(CvDb_DigestFileNamingSpec(pattern, &e, nullptr, root_), 0) << pattern;
        if (extension_flag && e.count > 0)
            e.flags[e.count - 1] |= CV_FNS_EXTENSION;
        Names names;
        const int32_t code = CvDb_MakeFilename(nullptr, &e, &tree, n, &names, "/pics/2009", "img.jpg", "jpg", "en");
        return {code, names.All()};
    }
    uint32_t root_ = 0;
    uint32_t places_ = 0;
    int leaves_ = 0;
};

TEST_F(FileNamesTest, NamesFromConstantsTagsAndTheFile) {
    using V = std::vector<std::string>;
    const std::string uri_element = std::string("\"") + CV_VOCABULARY_BASE "/a/places_01_002.cvtv\":\"/Places\"";
    const struct {
        std::string pattern;
        V leaves;
        int32_t code;
        V names;
    } cases[] = {
        {"'Root'\\1\"~\":\"/Places\"", {"Paris", "Rome"}, 0, {"Root/Paris/img.jpg", "Root/Rome/img.jpg"}},
        {"'Root'\\\"~\":\"/Places\"", {"Paris", "Rome"}, 0, {"Root/img.jpg"}},
        {"'Root'_3\"~\":\"/Places\"", {"Paris", "Rome"}, 0, {"Root_ Paris Rome/img.jpg"}},
        {"'Root'\\\"~\":\"/Places\"", {"Paris"}, 0, {"Root/Paris/img.jpg"}},
        {"'Root'-\"~\":\"/Places\"'x'", {"Paris"}, 0, {"Root-Paris-x/img.jpg"}},
        // A tag element of another version of the namespace.
        {"'Root'/1" + uri_element, {"Paris", "Rome"}, 0, {"Root/Paris/img.jpg", "Root/Rome/img.jpg"}},
        // A keyword the image lacks fails unless the element is optional; the names so far are kept.
        {"'Root'\\\"~\":\"/Empty\"", {"Paris"}, CV_FNS_MISSING, {"Root"}},
        {"'Root'\\0\"~\":\"/Empty\"", {"Paris"}, 0, {"Root/img.jpg"}},
        // A path that names no keyword has no destination to miss.
        {"'Root'\\\"~\":\"/Unknown\"", {"Paris"}, 0, {"Root/img.jpg"}},
        {"'Root'\\\"~\":\"/Places\"", {}, CV_FNS_NO_VALUES, {"Root"}},
        {"'Root'\\0\"~\":\"/Places\"", {}, 0, {"Root/img.jpg"}},
        // Values keep letters, digits, blanks, "-" and "_", and every script.
        {"'Root'\\\"~\":\"/Places\"", {"Trip: 2009/05"}, 0, {"Root/Trip 200905/img.jpg"}},
        {"'Root'\\1\"~\":\"/Places\"", {"Αθήνα", "Москва"}, 0, {"Root/Αθήνα/img.jpg", "Root/Москва/img.jpg"}},
        {"'Root'\\\"~\":\"/Places\"", {"a\xc2\x85z"}, 0, {"Root/az/img.jpg"}},
        // A value that cleaning empties is no value.
        {"'Root'\\\"~\":\"/Places\"", {"..."}, CV_FNS_NO_VALUES, {"Root"}},
        // Constants are single components that cannot climb out of the root.
        {"'../../etc'", {}, 0, {"etc/img.jpg"}},
        {"'/abs'", {}, 0, {"abs/img.jpg"}},
        {"'a/../../b'/'..'/'c'", {}, 0, {"a.b/c/img.jpg"}},
        // The folder joins whole; the file name is cleaned.
        {"5'f'/'sub'", {}, 0, {"/pics/2009/sub/img.jpg"}},
        {"'x'-4'f'", {}, 0, {"x-img.jpg/img.jpg"}},
    };
    for (const auto &c : cases) {
        const Result r = Make(c.pattern.c_str(), c.leaves);
        EXPECT_EQ(r.code, c.code) << c.pattern;
        EXPECT_EQ(r.names, c.names) << c.pattern;
        for (const std::string &name : r.names) {
            EXPECT_TRUE(name.starts_with("/pics/2009/") || !name.starts_with("/")) << name;
            EXPECT_EQ(("/" + name + "/").find("/../"), std::string::npos) << name;
        }
    }
}

// Element lists built by the program may carry the extension flag: a missing value then always fails, and
// the last such element ends the name with the extension.
TEST_F(FileNamesTest, ExtensionFlagFromBuiltLists) {
    EXPECT_EQ(Make("'Root'\\\"~\":\"/Places\"", {"Paris"}, true).names, std::vector<std::string>{"Root/Paris.jpg"});
    EXPECT_EQ(Make("'Root'\\0\"~\":\"/Empty\"", {}, true).code, CV_FNS_MISSING_TAG);
    EXPECT_EQ(Make("'Root'\\0\"~\":\"/Places\"", {}, true).code, CV_FNS_NO_VALUES_TAG);
}

} // namespace
