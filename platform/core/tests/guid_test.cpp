// The GUID maker: the text form in braces, random version 4 as a standard reader sees it, and no repeats.
#include "cvplatform/guid.h"

#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

TEST(Guid, RandomVersionFourInBraces) {
    const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string guid = cvplat::NewGuidText();
        ASSERT_TRUE(std::regex_match(guid, shape)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 1000u);
    const std::string guid = cvplat::NewGuidText();
    const auto read =
        cvtest::Run({"python3", "-c", "import sys,uuid; u=uuid.UUID(sys.argv[1]); print(u.version, u.variant)", guid});
    EXPECT_EQ(read.out, "4 specified in RFC 4122\n") << guid;
}
