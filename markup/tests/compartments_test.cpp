#include "cvmarkup/compartments.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Compartments, CodesByExactName) {
    struct Case {
        const char *name;
        int32_t code;
    } cases[] = {{"cvmd", 0},      {"iptc", 1}, {"exif", 2}, {"xmp", 3}, {"id3", 4},  {"stat", 5},
                 {"photoshop", 6}, {"mp3", 7},  {"none", 8}, {"XMP", 0}, {"xmp ", 0}, {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(CvMarkup_WhichCompartment(c.name), c.code) << c.name;
    EXPECT_EQ(CvMarkup_WhichCompartment(nullptr), 0);
}

TEST(Compartments, IncrementKeywordNames) {
    struct Case {
        const char *name;
        int32_t size;
        const char *next;
    } cases[] = {
        {"Beach", 65, "Beach2"},  {"Beach2", 65, "Beach3"}, {"Beach19", 65, "Beach20"}, {"Beach99", 65, "Beach100"},
        {"Beach", 6, "Beac2"},    // no room for one more character: the last one gives way
        {"Beach9", 8, "Beach10"}, // the longer name still fits
        {"Beach9", 7, "Beac10"},  // it would not: the character before the number gives way
        {"99", 3, "10"},          // nothing before the number: the length is kept all the same
        {"x", 65, "x2"},          {"7", 65, "8"},
    };
    for (const Case &c : cases) {
        char out[80];
        std::memset(out, '#', sizeof out);
        CvMarkup_IncrementKeywordName(const_cast<char *>(c.name), out, c.size);
        EXPECT_STREQ(out, c.next) << c.name << " size " << c.size;
        EXPECT_EQ(out[c.size], '#') << "wrote past the room for " << c.name;
    }
    // In the name's own buffer.
    char own[65] = "Paris19";
    CvMarkup_IncrementKeywordName(own, own, sizeof own);
    EXPECT_STREQ(own, "Paris20");
}

} // namespace
