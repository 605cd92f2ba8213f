/*
 * Pins down how free text is turned into a keyword name of at most 64 bytes of UTF-8. Two helpers
 * call the UTF-16 and the UTF-8 entry points on a prefilled buffer and return the result as a
 * string. The tests cover which characters stay, become an underscore or vanish, then the length
 * limit, then what the UTF-8 form does differently.
 */
#include "cvmarkup/cvmarkup.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string KeywordW(const std::u16string &text, uint32_t len = 64, int32_t code_prefix = 0) {
    // Room for 64 bytes and the terminator. The '#' fill makes a byte the call skipped visible in
    // the returned string.
    char out[65];
    std::fill(std::begin(out), std::end(out), '#');
    CvMarkup_KeywordizeW(out, text.c_str(), len, code_prefix, 0);
    return out;
}

std::string KeywordA(const std::string &text, uint32_t len = 64, int32_t stop = 0) {
    char out[65];
    std::fill(std::begin(out), std::end(out), '#');
    CvMarkup_KeywordizeA(out, text.c_str(), len, 0, stop);
    return out;
}

} // namespace

TEST(Keywordize, Cases) {
    // Before the name has begun, characters that cannot start it are dropped, while a space gives
    // an underscore; after that, each unsuitable unit becomes one underscore. So "(1) Intro" loses
    // "(1)" and yields "_Intro", but " (draft)" begins with its space and keeps a second
    // underscore for the bracket. The digit prefix appears only when the text itself opens with a
    // digit.
    struct Case {
        std::u16string text;
        int32_t code_prefix;
        std::string keyword;
    } cases[] = {
        {u"2010 Holiday, Rome", 0, "Number_2010_Holiday__Rome"},
        {u"2010 Holiday, Rome", 1, "Code_2010_Holiday__Rome"},
        {u" (draft)", 0, "__draft_"},
        {u"(1) Intro", 0, "_Intro"},
        {u"\uD55C\uAD6D \uC0AC\uB78C", 0, "___"}, // Hangul syllables are no letters
        {u"a-b.c", 0, "a-b_c"},
        {u"-abc", 0, "abc"},
        {u"!!!", 0, ""},
        {u"x\\y|z/w&v_u", 0, "x_y_z_w_v_u"},
        {u"caf\u00E9 cr\u00E8me", 0, "caf\xC3\xA9_cr\xC3\xA8me"},
        {u"\u4E2D\u6587", 0, "\xE4\xB8\xAD\xE6\x96\x87"},
        {u"\u3007x", 0, "x"}, // ideographic zero: not a letter
        {u"a\u00B7b\u0301", 0,
         "a\xC2\xB7"
         "b\xCC\x81"},                                   // extender and combining mark stay
        {u"a\u0346", 0, "a_"},                           // outside the combining ranges used
        {u"\u0661\u0662", 0, "Number_\xD9\xA1\xD9\xA2"}, // Arabic-Indic digits
        {u"\u0F20x", 0, "x"},                            // Tibetan digits do not count
        {u"\u0386x a\u0386", 0, "x_a_"},                 // single-code-point letters do not count
        {u"\U0001F600a\U0001F600", 0, "a__"},            // each surrogate unit is in no class
        {std::u16string(u"a\0b", 3), 0, "a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KeywordW(c.text, 64, c.code_prefix), c.keyword) << c.keyword;
}

TEST(Keywordize, Limits) {
    const std::u16string hundred(100, u'k');
    EXPECT_EQ(KeywordW(hundred), std::string(64, 'k'));
    EXPECT_EQ(KeywordW(hundred, 200), std::string(64, 'k')); // never more than 64
    EXPECT_EQ(KeywordW(u"Holiday", 5), "Holid");
    // The prefix counts towards the limit, so it can be cut itself: "Number_2010" ends after five
    // bytes.
    EXPECT_EQ(KeywordW(u"2010", 5), "Numbe");
    EXPECT_EQ(KeywordW(u"abc", 0), "");
    EXPECT_EQ(KeywordW(std::u16string(70, u'9'), 64, 1), "Code_" + std::string(59, '9'));

    // The UTF-8 form is cut at a character boundary, so the name stays valid UTF-8.
    const std::string cut = KeywordW(u"a" + std::u16string(63, u'\u00E9'));
    // One byte for 'a' and 31 two-byte letters make 63; a further letter would need 65.
    EXPECT_EQ(cut.size(), 63u);
    EXPECT_EQ(cut.substr(61), "\xC3\xA9");
    std::string three_byte;
    for (int i = 0; i < 21; ++i)
        three_byte += "\xE4\xB8\xAD";
    // Likewise 21 three-byte characters fill 63 bytes, and the next would reach 66.
    EXPECT_EQ(KeywordW(std::u16string(30, u'\u4E2D')), three_byte);
}

TEST(Keywordize, FromUtf8) {
    // The wide form returns an empty name for this text; here "x" stands in, unless the limit is
    // 0.
    EXPECT_EQ(KeywordA("!!!"), "x");
    EXPECT_EQ(KeywordA(""), "x");
    EXPECT_EQ(KeywordA("", 0), "");
    EXPECT_EQ(KeywordA("dc:title"), "dc_title");
    EXPECT_EQ(KeywordA("Z\xC3\xBCrich 2010"), "Z\xC3\xBCrich_2010");
    EXPECT_EQ(KeywordA("2010 Holiday, Rome"), "Number_2010_Holiday__Rome");
    EXPECT_EQ(KeywordA(std::string(100, 'q'), 10), std::string(10, 'q'));
    // With stop set, the name ends at the first of these separators instead of turning it into an
    // underscore.
    for (const char *text : {"dc:title", "dc title", "dc>x", "dc=x", "dc\rx", "dc\nx", "dc\tx", "dc/x"})
        EXPECT_EQ(KeywordA(text, 64, 1), "dc") << text;
    EXPECT_EQ(KeywordA(":title", 64, 1), "x");
}
