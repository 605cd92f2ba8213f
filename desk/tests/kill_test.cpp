// The program killed while it commits tags: ten kills at seeded random moments, each followed by a look at
// every file and a next start on the same profile (kill_run.h). The seed is printed; CV_KILL_SEED repeats a
// run.
#include "kill_run.h"

namespace {

TEST(KillWhileWriting, EveryFileIsWholeAndTheNextStartLoadsCleanly) {
    if (std::getenv(killrun::kChildMedia))
        killrun::RunChild();
    for (const char *tool : {"convert", "identify", "exiftool", "exiv2", "sox", "lame"})
        if (!cvtest::HaveTool(tool))
            GTEST_SKIP() << tool << " is needed";
    constexpr int kKills = 10;
    const killrun::Counts counts = killrun::KillRounds(kKills, killrun::Seed(), 2);
    std::printf("kills made %d (%d in the engine's batch), files checked %d, files torn %d\n", counts.kills,
                counts.inBatch, counts.files, counts.torn);
    for (const std::string &fault : counts.faults)
        ADD_FAILURE() << fault;
    EXPECT_EQ(counts.kills, kKills);
    EXPECT_EQ(counts.torn, 0);
    EXPECT_GT(counts.files, 0);
}

} // namespace
