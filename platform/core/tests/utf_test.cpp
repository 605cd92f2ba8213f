#include "cvplatform/utf.h"

#include <gtest/gtest.h>

using namespace cvplat;

TEST(Utf, RoundTripsAcrossPlanes) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x90\x80\x80z"; // a é € U+10000 z
    const std::u16string wide = Utf8ToUtf16(text);
    EXPECT_EQ(wide, (std::u16string{u'a', 0xE9, 0x20AC, 0xD800, 0xDC00, u'z'}));
    EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(Utf, MalformedInputBecomesReplacementCharacter) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},                             // truncated two-byte sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE2\x82"
         "A",
         u"\uFFFD\uFFFDA"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;

    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800}), "\xEF\xBF\xBD");        // lone high surrogate
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, u'x'}), "\xEF\xBF\xBDx"); // lone low surrogate
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
}

TEST(Utf, BufferFormsTruncateAtCharacterBoundaries) {
    char16_t w[4];
    // U+10000 needs two units; with room for 3 units + NUL only "ab" and not the pair fit after "ab".
    EXPECT_EQ(Utf8ToUtf16Buffer("ab\xF0\x90\x80\x80", w, 4), 2u);
    EXPECT_EQ(w[2], 0);
    char n[4];
    EXPECT_EQ(Utf16ToUtf8Buffer(u"a\u20AC", n, 4), 1u); // the euro sign needs 3 bytes
    EXPECT_STREQ(n, "a");
    n[0] = 'x';
    EXPECT_EQ(Utf16ToUtf8Buffer(u"a", n, 0), 0u);
    EXPECT_EQ(n[0], 'x');
    EXPECT_EQ(U16Length(u"abc"), 3u);
    EXPECT_EQ(U16Length(nullptr), 0u);
}
