/*
 * Checks the Base64 writer and reader against fixed texts, tight buffers and Python's base64
 * module. The writer closes a text with a single '=' at each length tried, so the reader is given
 * both that form and the padded standard one. Encode wraps the writer, while the reader is called
 * directly so that each test can set its room. The round trip exchanges files named by input
 * length in a temporary directory.
 */
#include "cvmarkup/encodings.h"

#include <gtest/gtest.h>

#include "cvtest/support.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The '#' fill exposes a missing terminator, since the returned string runs up to the first NUL.
// The buffer must also hold breaks and tabs: 99 bytes with groups 5 and tabs 2 take 132 + 18 + 1 +
// 1 = 152 of its 214 characters.
std::string Encode(const std::string &s, uint32_t groups = 0, uint32_t tabs = 0, int32_t *written = nullptr) {
    std::vector<char> out(s.size() * 2 + 16, '#');
    const int32_t n = CvMarkup_ToBase64(reinterpret_cast<const uint8_t *>(s.data()), static_cast<uint32_t>(s.size()),
                                        out.data(), groups, tabs);
    if (written)
        *written = n;
    return out.data();
}

// Breaks stand between groups, never behind the last: ManMan with groups 1 has one break, not two.
TEST(Base64, WritesTheSystemsOwnEnding) {
    struct Case {
        const char *in;
        uint32_t groups, tabs;
        const char *out;
    } cases[] = {
        {"", 0, 0, "="},
        {"M", 0, 0, "TQ="},
        {"Ma", 0, 0, "TWE="},
        {"Man", 0, 0, "TWFu="},
        {"ManM", 0, 0, "TWFuTQ="},
        {"ManMan", 1, 2, "TWFu\n\t\tTWFu="},
        {"ManManMa", 1, 0, "TWFu\nTWFu\nTWE="},
        {"ManManManM", 2, 1, "TWFuTWFu\n\tTWFuTQ="},
    };
    for (const Case &c : cases) {
        int32_t written = -1;
        EXPECT_EQ(Encode(c.in, c.groups, c.tabs, &written), c.out) << c.in;
        EXPECT_EQ(written, static_cast<int32_t>(std::strlen(c.out))) << c.in;
    }
}

// The '=' decides whether anything is delivered: TWFu= gives three bytes, TWFu alone gives none.
TEST(Base64, ReadsBothFormsAndSkipsOtherCharacters) {
    struct Case {
        const char *in;
        const char *out;
        uint32_t count;
    } cases[] = {
        {"TWFu=", "Man", 3},
        {"TWFuTQ==", "ManM", 4},
        {"TWFuTQ=", "ManM", 4},
        {"TQ=", "M", 1},
        {"TW\n\t\tF u=", "Man", 3},
        {"TWE=", "Ma", 2},
        {"=", "", 0},
        {"TWFu", "", 0},
        {"T=", "", 0}, // a single pending value carries no byte
    };
    for (const Case &c : cases) {
        uint8_t out[16] = {};
        EXPECT_EQ(CvMarkup_FromBase64(c.in, out, sizeof out), c.count) << c.in;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), c.count), c.out) << c.in;
    }
}

TEST(Base64, NeverWritesPastTheRoomAndFillsIt) {
    // "ManManMan" in both forms; every room size from 0 to 10 gets exactly min(room, 9) bytes.
    for (const char *text : {"TWFuTWFuTWFu=", "TWFu\nTWFu\nTWFu="}) {
        for (uint32_t room = 0; room <= 10; ++room) {
            // The four bytes behind the room keep 0xEE unless the reader writes too far.
            std::vector<uint8_t> out(room + 4, 0xEE);
            const uint32_t n = CvMarkup_FromBase64(text, out.data(), room);
            EXPECT_EQ(n, std::min<uint32_t>(room, 9)) << text << " room " << room;
            EXPECT_EQ(std::string(out.begin(), out.begin() + n), std::string("ManManMan").substr(0, n));
            for (size_t i = room; i < out.size(); ++i)
                EXPECT_EQ(out[i], 0xEE) << "room " << room << " byte " << i;
        }
    }
    // The last partial group is cut to the room as well.
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The text holds five bytes, ManMa, so its closing two-byte group must be cut to one.
    EXPECT_EQ(CvMarkup_FromBase64("TWFuTWE=", out, 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 4), "ManM");
}

TEST(Base64, RoundTripsWithPython) {
    cvtest::TempDir dir("cvb64");
    ASSERT_TRUE(dir.ok());
    const fs::path &root = dir.path();
    std::mt19937 rng(5);
    std::vector<std::string> inputs;
    for (size_t n = 0; n <= 100; ++n) {
        std::string s(n, '\0');
        for (char &c : s)
            c = static_cast<char>(rng());
        inputs.push_back(s);
        // The stream is a temporary and closes at the end of the statement, so the data is on disk
        // before Python starts.
        std::ofstream(root / ("in" + std::to_string(n)), std::ios::binary) << s;
        std::ofstream(root / ("ours" + std::to_string(n))) << Encode(s, n % 3 == 0 ? 5 : 0, 2);
    }
    // Python decodes our texts (adding the padding its strict form wants) and writes its own encodings.
    const std::string script = R"(
import base64, os, sys
root = sys.argv[1]
for n in range(101):
    data = open(os.path.join(root, 'in%d' % n), 'rb').read()
    ours = b''.join(open(os.path.join(root, 'ours%d' % n), 'rb').read().split())
    body = ours[:-1]
    print(n, 'ok' if base64.b64decode(body + b'=' * (-len(body) % 4)) == data else 'bad')
    open(os.path.join(root, 'std%d' % n), 'wb').write(base64.b64encode(data))
)";
    const std::string report = cvtest::RunPython(script, {root.string()}).out;

    std::istringstream in(report);
    size_t n;
    std::string verdict;
    int lines = 0;
    while (in >> n >> verdict) {
        EXPECT_EQ(verdict, "ok") << "Python could not read our encoding of " << n << " bytes";
        std::ifstream stdFile(root / ("std" + std::to_string(n)));
        const std::string standard((std::istreambuf_iterator<char>(stdFile)), std::istreambuf_iterator<char>());
        // One byte more than needed lets a surplus decoded byte show up in the count instead of
        // being cut off.
        std::vector<uint8_t> out(n + 1);
        if (n == 0) {
            EXPECT_EQ(standard, ""); // nothing to decode, and no '=' in Python's empty form
        } else {
            // The padded standard form ends in '=' only when n is not a multiple of 3; ours always does.
            const std::string text = n % 3 == 0 ? standard + "=" : standard;
            EXPECT_EQ(CvMarkup_FromBase64(text.c_str(), out.data(), static_cast<uint32_t>(out.size())), n);
            EXPECT_EQ(std::string(out.begin(), out.begin() + n), inputs[n]);
        }
        ++lines;
    }
    // A script that failed early would leave the loop with little or nothing to check, so the
    // number of reports is verified too.
    EXPECT_EQ(lines, 101);
}

} // namespace
