// The name functions that need no window: name tables, numbered file names and keyword-name words.
#include "shell/cv_utils.h"

#include "cvmarkup/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Releases both owners' blocks: the entry arrays belong to the table, the level texts to the
// context. The null test in the loop lets a context that never got level texts, such as one with
// no levels set, pass through here too.
void FreeTable(NameTableContext &context, NameTable &table) {
    for (intptr_t *&entries : table.entries)
        CvMarkupFree(entries);
    for (int i = 0; context.levelTexts && i < context.levels; ++i)
        CvMarkupFree(context.levelTexts[i]);
    CvMarkupFree(context.levelTexts);
}

// Copies the keys out in list order, so a comparison checks the order of adding as well as the
// words.
std::vector<std::string> Keys(const CV_KWLIST_STRUCT_T &list) {
    std::vector<std::string> keys;
    for (int i = 0; i < list.count; ++i)
        keys.emplace_back(reinterpret_cast<const char *>(list.keys[i]));
    return keys;
}

} // namespace

TEST(CvUtilsNames, NameTablesGrowBeforeTheyFill) {
    NameTableContext context;
    context.levels = 3;
    NameTable table;
    GrowNameTable(&context, &table);
    EXPECT_EQ(table.capacity, 20);
    ASSERT_TRUE(context.levelTextsAllocated);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(context.levelTexts[i], nullptr);
    context.levelTexts[2][139] = u'x'; // each level text holds 140 characters
    for (intptr_t *entries : table.entries)
        ASSERT_NE(entries, nullptr);

    // Room to spare for the count and the expected count: nothing changes.
    table.count = 14;
    GrowNameTable(&context, &table);
    EXPECT_EQ(table.capacity, 20);
    // The count stays at 14, which just left the capacity at 20, so growth to 20 * 2 + 20 = 60 can
    // only come from this field.
    context.expectedCount = 15;
    GrowNameTable(&context, &table);
    EXPECT_EQ(table.capacity, 60) << "the expected count alone asks for room";

    // Capacity 20 and count 16: 20 * 2 + 20, the entries kept.
    NameTable second;
    NameTableContext plain;
    GrowNameTable(&plain, &second);
    // Marks the last old slot of each array with a different value, so a lost entry or two swapped
    // arrays would show after the growth.
    for (int a = 0; a < NameTable::kArrays; ++a)
        second.entries[a][19] = reinterpret_cast<intptr_t>(&second) + a;
    second.count = 16;
    GrowNameTable(&plain, &second);
    EXPECT_EQ(second.capacity, 60);
    for (int a = 0; a < NameTable::kArrays; ++a) {
        EXPECT_EQ(second.entries[a][19], reinterpret_cast<intptr_t>(&second) + a);
        // Slot 59 is the last one at capacity 60, so every array must have grown, not just the
        // capacity field.
        second.entries[a][59] = 1;
    }
    FreeTable(context, table);
    FreeTable(plain, second);
}

TEST(CvUtilsNames, NumbersGoBeforeTheLastDot) {
    const struct {
        const char *name;
        int number;
        const char *expected;
    } cases[] = {
        {"a.b.jpg", 7, "a.b7.jpg"}, {"a.b.jpg", 0, "a.b.jpg"}, {"README", 7, "README"},
        {".hidden", 7, ".hidden"},  {"page.", 12, "page12."},  {"", 3, ""},
        {"x.htm", -2, "x-2.htm"},
    };
    // Zero means no number, a lone leading dot does not count as an extension, and a negative
    // number brings its own minus sign.
    for (const auto &c : cases) {
        char out[64];
        InsertNumberBeforeExtension(c.name, c.number, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.name << " " << c.number;
    }
    // Names past 1024 bytes are copied as they are; the output is cut to its size.
    std::string longName(1100, 'n');
    longName.append(".jpg");
    // Larger than the 1104-byte name, so the output size cannot be what leaves the number out.
    std::vector<char> big(2048);
    InsertNumberBeforeExtension(longName.c_str(), 5, big.data(), big.size());
    EXPECT_EQ(std::string(big.data()), longName);
    // Six bytes hold five characters and the terminator, so "abcd5.jpg" ends after the 5.
    char small[6];
    InsertNumberBeforeExtension("abcd.jpg", 5, small, sizeof small);
    EXPECT_STREQ(small, "abcd5");
}

TEST(CvUtilsNames, NameWordsAreAddedOnce) {
    CV_KWLIST_STRUCT_T list{};
    AddNameWords("red_car  fast", &list, 9);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"red", "car", "fast"}));
    EXPECT_EQ(list.values[2], 9u);
    AddNameWords("car red", &list, 4);
    EXPECT_EQ(list.count, 3);
    // Tabs and underscores at the ends or side by side yield no empty words; "red" is already
    // there, so only "green" is added.
    AddNameWords("\t_ red\tgreen_ ", &list, 4);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"red", "car", "fast", "green"}));
    // Only the first 14 words are looked at.
    AddNameWords("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15", &list, 1);
    // The 4 words already held plus w1 to w14 make 18.
    EXPECT_EQ(list.count, 18);
    EXPECT_EQ(Keys(list).back(), "w14");
    AddNameWords("", &list, 1);
    EXPECT_EQ(list.count, 18);
    CvMarkup_FreeKwAllocList(&list);
}
