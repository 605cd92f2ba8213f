// cvprobe's id3 XML dump and insert over MP3 files mutagen tags with every frame kind it writes, in each
// ID3v2 version and text encoding (the script id3_round_trip.py makes and compares them).
#include <gtest/gtest.h>

#include "cvtest/support.h"

#include <sstream>
#include <string>

TEST(CvProbeId3, DumpAndInsertKeepEveryFrameMutagenWrites) {
    for (const char *tool : {"sox", "lame", "mpg123", "convert"})
        if (!cvtest::HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    if (cvtest::Run({"/usr/bin/python3", "-c", "import mutagen"}).exitCode != 0)
        GTEST_SKIP() << "python3-mutagen missing";
    cvtest::TempDir dir("cvprobe-id3");
    const cvtest::RunResult r =
        cvtest::Run({"/usr/bin/python3", ID3_ROUND_TRIP_SCRIPT, CVPROBE_PATH, dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::istringstream lines(r.out);
    int cases = 0, covered = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("covered ", 0) == 0) {
            covered = std::stoi(line.substr(8));
        } else if (line.rfind("case ", 0) == 0) {
            ++cases;
            EXPECT_EQ(line.substr(line.size() - 3), " ok") << line;
        } else {
            ADD_FAILURE() << line;
        }
    }
    EXPECT_GT(covered, 100) << r.out;
    EXPECT_EQ(cases, 8) << r.out;
}
