// The program killed while it commits tags, 500 times (the first argument after the test's own, or
// CV_KILL_ROUNDS), over four files of each kind (CV_KILL_EACH): prints the seed, the kills made, the files
// checked and the files found torn, and every fault; where a round's time goes, and the test process's peak
// resident size, which must not grow with the rounds. CV_KILL_SEED repeats a run.
#include "kill_run.h"

#include <chrono>
#include <sys/resource.h>

namespace {

int Setting(const char *name, int fallback) {
    const char *text = std::getenv(name);
    return text ? std::atoi(text) : fallback;
}

TEST(DeskKill, Rounds) {
    if (std::getenv(killrun::kChildMedia))
        killrun::RunChild();
    const int rounds = Setting("CV_KILL_ROUNDS", 500), each = Setting("CV_KILL_EACH", 4);
    const auto start = std::chrono::steady_clock::now();
    const killrun::Counts counts = killrun::KillRounds(rounds, killrun::Seed(), each);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const std::string &fault : counts.faults)
        std::printf("fault: %s\n", fault.c_str());
    std::printf(
        "desk_kill: rounds %d, files of each kind %d, kills made %d (%d in the engine's batch, %d after all was "
        "written), files checked %d, files torn %d, faults %zu, %.0f s\n",
        rounds, each, counts.kills, counts.inBatch, counts.afterWork, counts.files, counts.torn, counts.faults.size(),
        seconds);
    const double per = rounds > 0 ? 1.0 / rounds : 0;
    std::printf("desk_kill: per killed round %.1f s to the first Done, %.1f s to the kill, %.1f s reading the files, "
                "%.1f s for the next start\n",
                counts.startSeconds * per, counts.killSeconds * per, counts.readSeconds * per,
                counts.nextStartSeconds * per);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("desk_kill: the test process's peak resident size %ld MB\n", usage.ru_maxrss / 1024);
}

} // namespace
