#include "cvmarkup/cvmarkup.h"
#include "cvplatform/lasterror.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

#include "cvtest/support.h"
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Escaped(const std::string &text, int32_t *flags = nullptr) {
    char *out = nullptr;
    const int32_t f = CvMarkup_DoEscaping(0, &out, text.c_str(), 0, 0, 0, "etst");
    if (flags)
        *flags = f;
    std::string result = out;
    CvMarkupFree(out);
    return result;
}

std::string Decoded(const std::string &text) {
    char *out = nullptr;
    const int32_t n = CvMarkup_DeEscapeTextA(0, &out, text.c_str(), 0, "dtst");
    std::string result(out);
    EXPECT_EQ(n, static_cast<int32_t>(result.size() + 1)) << text;
    CvMarkupFree(out);
    return result;
}

// An outside tool's standard output, or a failure marker when it did not succeed.
std::string Capture(const std::vector<std::string> &argv) {
    const auto r = cvtest::Run(argv);
    return r.exitCode == 0 ? r.out : "<failed: " + r.out + ">";
}

} // namespace

TEST(Escaping, Cases) {
    struct Case {
        std::string text, escaped;
        int32_t flags;
    } cases[] = {
        {"a<b & 'c'", "a&lt;b &amp; &apos;c&apos;", 3},
        {"\x01", "&#001;", 1},
        {"\x1f\x7f", "&#031;&#127;", 1},
        {"plain text", "plain text", 0},
        {"x&y", "x&amp;y", 2},
        {"\"q\">", "&quot;q&quot;&gt;", 1},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r", 0},
        {"Z\xC3\xBCrich \xE2\x82\xAC", "Z\xC3\xBCrich \xE2\x82\xAC", 0},
        {"", "", 0},
    };
    for (const auto &c : cases) {
        int32_t flags = -1;
        EXPECT_EQ(Escaped(c.text, &flags), c.escaped) << c.text;
        EXPECT_EQ(flags, c.flags) << c.text;
        char untouched[4] = "abc";
        char *out = untouched;
        EXPECT_EQ(CvMarkup_DoEscaping(1, &out, c.text.c_str(), 0, 0, 1, "etst"), c.flags);
        EXPECT_STREQ(untouched, "abc");
    }
}

TEST(Escaping, LengthAndRoom) {
    // len limits the text read; a new block is sized from it.
    char *out = nullptr;
    CvMarkup_EscapeXMLStringA(&out, "a<bcd", 0, 3, "etst");
    EXPECT_STREQ(out, "a&lt;b");
    EXPECT_EQ(CvMarkup_GetUsedSpace(out), 3u * 8 + 2);
    CvMarkupFree(out);

    // A caller's buffer has room for len bytes: entities that do not fit are dropped whole and the
    // text stays terminated.
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    out = buffer;
    CvMarkup_EscapeXMLStringEA(&out, "a<b<c", 0, 5, "etst");
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[5], '#');

    // Room 0: not a single byte, not even the NUL.
    std::memset(buffer, '#', sizeof buffer);
    out = buffer;
    CvMarkup_EscapeXMLStringA(&out, "abc", 0, 0, "etst");
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));

    out = nullptr;
    CvMarkup_EscapeXMLStringW(&out, u"\u00C4<'\u20AC'", 0, 0, "etst");
    EXPECT_STREQ(out, "\xC3\x84&lt;&apos;\xE2\x82\xAC&apos;");
    CvMarkupFree(out);
}

// The new block's room (8n + 2) past the allocator's bound fails the call: no block, no write, the
// last error set. The bound is lowered here so that n is 100 bytes rather than 256 MiB.
TEST(Escaping, RoomPastTheBoundFails) {
    const size_t previous = CvMarkup_SetBlockLimit(8 * 100 + 1);
    const std::string text(100, '<');
    char *out = nullptr;
    SetLastError(0);
    EXPECT_EQ(CvMarkup_DoEscaping(0, &out, text.c_str(), 0, 0, 0, "etst"), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    CvMarkup_EscapeXMLStringW(&out, std::u16string(100, u'&').c_str(), 0, 0, "etst");
    EXPECT_EQ(out, nullptr);
    // One byte shorter fits.
    EXPECT_EQ(CvMarkup_DoEscaping(0, &out, text.c_str(), 0, 99, 0, "etst"), 1);
    ASSERT_NE(out, nullptr);
    std::string expected;
    for (int i = 0; i < 99; ++i)
        expected += "&lt;";
    EXPECT_EQ(std::string(out), expected);
    CvMarkupFree(out);
    CvMarkup_SetBlockLimit(previous);
}

TEST(Escaping, NeedsEscaping) {
    struct Case {
        const char *text;
        int32_t result;
    } cases[] = {
        {"Tom &amp; Jerry", 0},
        {"Tom & Jerry", 2},
        {"&amp;<", 2},
        {"&#x;", 1},
        {"&#;", 2},
        {"&#12a;", 1},
        {"&#x4A;&#65;", 0},
        {"end &", 1},
        {"&#x4", 1},
        {"&#12", 1},
        {"a'b", 2},
        {"a\"b", 2},
        {"a>b", 2},
        {"&lt;&gt;&quot;&apos;", 0},
        {"", 0},
        {"&ampx", 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CvMarkup_NeedsEscapingA(c.text), c.result) << c.text;
    EXPECT_EQ(CvMarkup_NeedsEscapingW(u"caf\u00E9 &amp; cr\u00E8me"), 0);
    EXPECT_EQ(CvMarkup_NeedsEscapingW(u"\u00E9 < \u00E8"), 2);
}

TEST(Escaping, CharacterEscaper) {
    struct Case {
        uint8_t byte;
        int32_t room;
        std::string written;
    } cases[] = {
        {'\n', 7, "&#x0a;"}, {'\n', 6, ""}, {0x00, 16, "&#x00;"}, {0x7F, 16, "&#x7f;"}, {'&', 6, "&amp;"},
        {'"', 7, "&quot;"},  {'A', 2, "A"}, {'A', 1, ""},         {0xE9, 2, "\xE9"},    {'<', 4, ""},
    };
    for (const auto &c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        char *cursor = buffer;
        CvMarkup_EscapeXmlCharA(c.byte, c.room, &cursor);
        EXPECT_EQ(cursor - buffer, static_cast<std::ptrdiff_t>(c.written.size())) << int{c.byte};
        EXPECT_EQ(std::string(buffer, c.written.size()), c.written);
        if (!c.written.empty()) {
            EXPECT_EQ(buffer[c.written.size()], '\0');
        }
    }

    char buffer[32] = {};
    char *cursor = buffer;
    CvMarkup_EscapeXmlCharL(u'A', sizeof buffer, &cursor);
    EXPECT_STREQ(buffer, "A&#x00;");
    cursor = buffer;
    CvMarkup_EscapeXmlCharL(0x263C, sizeof buffer, &cursor);
    EXPECT_STREQ(buffer, "&lt;&amp;"); // 0x3C then 0x26
}

TEST(Escaping, ByteWiseUtf16) {
    char out[128];
    CvMarkup_EscapeXmlStringLW(out, sizeof out, u"A", 0);
    EXPECT_STREQ(out, "A&#x00;&#x00;&#x00;");
    CvMarkup_EscapeXmlStringLA(out, sizeof out, "A", 0);
    EXPECT_STREQ(out, "A&#x00;");

    char16_t *wide = nullptr;
    EXPECT_EQ(CvMarkup_DeEscapeTextLW(0, &wide, "A&#x00;B&#x00;", 0, "lwts"), 0);
    EXPECT_EQ(std::u16string(wide), u"AB");
    CvMarkupFree(wide);

    // Round trips through both forms, characters beyond Latin-1 and a surrogate pair included.
    const std::u16string value = u"Z\u00FCrich \u20AC <&> \U0001F600";
    CvMarkup_EscapeXmlStringLW(out, sizeof out, value.c_str(), 0);
    EXPECT_EQ(CvMarkup_ValidXmlChars(out, static_cast<uint32_t>(std::strlen(out))), false); // raw high bytes
    EXPECT_EQ(CvMarkup_DeEscapeTextLW(0, &wide, out, 0, "lwts"), 0);
    EXPECT_EQ(std::u16string(wide), value);
    CvMarkupFree(wide);

    const std::string utf8 = "Z\xC3\xBCrich \xE2\x82\xAC";
    CvMarkup_EscapeXmlStringLA(out, sizeof out, utf8.c_str(), 0);
    char *back = nullptr;
    EXPECT_EQ(CvMarkup_DeEscapeTextLA(0, &back, out, 0, "lats"), static_cast<int32_t>(utf8.size() + 1));
    EXPECT_EQ(std::string(back), utf8);
    CvMarkupFree(back);
    EXPECT_EQ(CvMarkup_DeEscapeTextLA(0, &back, "", 0, "lats"), 0);

    // Room too small: nothing half-written past the room.
    char small[10];
    std::memset(small, '#', sizeof small);
    CvMarkup_EscapeXmlStringLW(small, 9, u"AB", 0);
    EXPECT_STREQ(small, "A&#x00;B");
    EXPECT_EQ(small[9], '#');

    // A caller's UTF-16 buffer too small for the decoded text ends in "...".
    char16_t room[6];
    char16_t *into = room;
    CvMarkup_DeEscapeTextLW(0, &into, "a&#x00;b&#x00;c&#x00;d&#x00;e&#x00;f&#x00;", 6, "lwts");
    EXPECT_EQ(std::u16string(room), u"ab...");
}

TEST(DeEscaping, Cases) {
    struct Case {
        std::string text, decoded;
    } cases[] = {
        {"&#x4A;", "J"},
        {"&#x4a;", "J"},
        {"&#65x", "A"},
        {"&foo;", "&foo;"},
        {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
        {"a&#65", "aA"},
        {"x &amp;amp; y", "x &amp; y"},
        {"&", "&"},
        {"&#233;", "\xC3\xA9"},
        {"&#xE9;t&#xe9;", "\xC3\xA9t\xC3\xA9"},
        {"&#x20AC;", "\xE2\x82\xAC"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#xD800;", "\xEF\xBF\xBD"},
        {"&#99999999999;", "\xEF\xBF\xBD"},
        {"\xC3\xA9 stays", "\xC3\xA9 stays"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Decoded(c.text), c.decoded) << c.text;
}

TEST(DeEscaping, RoomAndTruncation) {
    const std::string text = "abcdefghijkl";
    char buffer[32];
    char *out = buffer;
    // Room not beyond the text: ends in "..." as soon as fewer than 6 bytes would be left.
    EXPECT_EQ(CvMarkup_DeEscapeTextA(0, &out, text.c_str(), 10, "dtst"), 8);
    EXPECT_STREQ(buffer, "abcd...");
    // A room beyond the text never cuts.
    EXPECT_EQ(CvMarkup_DeEscapeTextA(0, &out, text.c_str(), 13, "dtst"), 13);
    EXPECT_STREQ(buffer, "abcdefghijkl");

    // Room 0 allocates twice the length + 10.
    out = nullptr;
    CvMarkup_DeEscapeTextA(0, &out, "a&amp;b", 0, "dtst");
    EXPECT_EQ(CvMarkup_GetUsedSpace(out), 7u * 2 + 10);
    CvMarkupFree(out);

    out = buffer;
    EXPECT_EQ(CvMarkup_DeEscapeText0(0, &out, "abc", 8, "dtst"), 0);
    EXPECT_STREQ(buffer, "ab...");
    out = nullptr;
    CvMarkup_DeEscapeText0(0, &out, "abc&lt;", 0, "dtst");
    EXPECT_STREQ(out, "abc<");
    EXPECT_EQ(CvMarkup_GetUsedSpace(out), 7u * 8 + 10);
    CvMarkupFree(out);
}

TEST(DeEscaping, Utf16Output) {
    char16_t *wide = nullptr;
    EXPECT_EQ(CvMarkup_DeEscapeTextW(0, &wide, "&lt;\xC3\x84&#x20AC;", 0, "wtst"), 4);
    EXPECT_EQ(std::u16string(wide), u"<\u00C4\u20AC");
    EXPECT_EQ(std::memcmp(reinterpret_cast<char *>(wide) - 8, "3tst", 4), 0);
    EXPECT_EQ(CvMarkup_GetUsedSpace(wide), (6u + 3u) * 2);
    CvMarkupFree(wide);

    char16_t room[12];
    wide = room;
    EXPECT_EQ(CvMarkup_DeEscapeTextW(0, &wide, "&lt;\xC3\x84&#x20AC;", 12, "wtst"), 4);
    EXPECT_EQ(std::u16string(room), u"<\u00C4\u20AC");
    // Too little room: the UTF-8 stage cuts with "...", the UTF-16 stage to the room.
    EXPECT_EQ(CvMarkup_DeEscapeTextW(0, &wide, "&lt;\xC3\x84&#x20AC;", 3, "wtst"), 3);
    EXPECT_EQ(std::u16string(room), u"..");
}

TEST(DeEscaping, ValidCharsAndBinhex) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"a\tb", true},
        {"\r\n\x7F", true},
        {"\xC3\xA9", false},
        {std::string("a\x01"), false},
        {std::string("a\0b", 3), false},
        {"", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CvMarkup_ValidXmlChars(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.valid);

    // "a<b" with its NUL: one full group and one byte, then the single '='.
    char out[32] = {};
    EXPECT_EQ(CvMarkup_NeedsBinhex("a&lt;b", out), 1);
    EXPECT_STREQ(out, "YTxiAA=");
}

TEST(Escaping, HostileTextMakesWellFormedXml) {
    cvtest::TempDir dir("cvesc");
    ASSERT_TRUE(dir.ok());
    const std::string hostile = "\"/><evil a='1'>&amp;&#x41;]]>--> <!-- & ' \" < > Z\xC3\xBCrich \xE2\x82\xAC";
    const std::string path = (dir / "doc.xml").string();
    {
        std::ofstream f(path);
        f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"" << Escaped(hostile) << "\" b='" << Escaped(hostile)
          << "'>" << Escaped(hostile + "\n\tline") << "</r>\n";
    }
    EXPECT_EQ(Capture({"xmllint", "--noout", path}), "");
    // The parser gives back exactly the text that went in (xmllint ends its answer with a line feed).
    EXPECT_EQ(Capture({"xmllint", "--xpath", "string(/r/@a)", path}), hostile + "\n");
    EXPECT_EQ(Capture({"xmllint", "--xpath", "string(/r/@b)", path}), hostile + "\n");
    EXPECT_EQ(Capture({"xmllint", "--xpath", "string(/r)", path}), hostile + "\n\tline\n");
    // And the de-escaper reads our own output back the same way.
    EXPECT_EQ(Decoded(Escaped(hostile)), hostile);
}
