/*
 * Checks VolumeMap against both the machine's own mounts and an invented system. FakeSystem puts a
 * mount table, a sysfs flag, a UUID link and a letter file path in a temporary folder; a test
 * writes table lines, builds a map on those options and compares letters, types and ids. Rewriting
 * the table and calling Refresh stands for media coming and going, and a second map on the same
 * options shows which letters were remembered. The last test makes a real mount in a forked child,
 * which reports through its exit code.
 */
#include "cvplatform/volumes.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>

#include "cvtest/support.h"
#include <mutex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cvplat;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using cvtest::TempDir;

// Keeps the order of Volumes() and ends every entry with a space, so the expected strings need
// that trailing space too.
std::string Letters(const VolumeMap &map) {
    std::string out;
    for (const auto &v : map.Volumes())
        out += std::string(1, v.letter) + "=" + v.mountPoint.string() + " ";
    return out;
}

// A fake system: mount table, sysfs flags and UUID links in a temporary folder.
struct FakeSystem {
    TempDir dir{"cv_volumes"};
    VolumeMap::Options options;
    FakeSystem() {
        options.mountInfo = dir.path() / "mountinfo";
        options.sysRoot = dir.path() / "sys";
        options.devRoot = dir.path() / "dev";
        options.letterFile = dir.path() / "state" / "letters";
        fs::create_directories(options.sysRoot / "dev" / "block" / "8:17");
        // 8:17 is the device number in kCard. kStick's 8:33 gets no such flag.
        std::ofstream(options.sysRoot / "dev" / "block" / "8:17" / "removable") << "1\n";
        fs::create_directories(options.devRoot / "disk" / "by-uuid");
        // The link's name is the UUID and its target names the device. No sdb1 is created, so the
        // link dangles and the id must be found without opening the device.
        fs::create_directory_symlink("../../sdb1", options.devRoot / "disk" / "by-uuid" / "12AB-34CD");
    }
    // Opening the stream truncates the file, so each call replaces the whole table; it is closed
    // on return, before the map reads it.
    void Table(const std::vector<std::string> &lines) {
        std::ofstream out(options.mountInfo);
        for (const auto &l : lines)
            out << l << "\n";
    }
};

const std::string kRoot = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw";
const std::string kProc = "21 27 0:20 / /proc rw,relatime - proc proc rw";
// A bind of a single file: the fourth field is /etc/hosts rather than /. The optional shared:1
// field shifts what follows, so the type has to be located from the lone dash.
const std::string kHostsBind = "30 27 254:0 /etc/hosts /etc/hosts rw shared:1 - ext4 /dev/vda rw";
const std::string kBoot = "31 27 8:1 / /boot rw - ext4 /dev/sda1 rw";
// The table writes a space in a path as \040, which must come out as "MY CARD".
const std::string kCard = "40 27 8:17 / /media/user/MY\\040CARD rw,nosuid shared:5 - vfat /dev/sdb1 rw";
const std::string kRam = "41 27 0:50 / /mnt/scratch rw - tmpfs tmpfs rw";
// Also a tmpfs, but unlike kRam it is deeply nested and read-only, and it is expected to get no
// letter.
const std::string kDeepRam = "42 27 0:51 / /mnt/sandbox/deep/inside ro - tmpfs tools ro";
const std::string kShare = "43 27 0:52 / /srv/photos rw - nfs4 server:/export/photos rw";
const std::string kStick = "44 27 8:33 / /media/user/STICK rw - exfat /dev/sdc1 rw";

} // namespace

TEST(VolumeMap, ListsTheRootFileSystemAsC) {
    TempDir config("cv_volumes");
    const char *old = getenv("XDG_CONFIG_HOME");
    // Copied because the setenv below may invalidate the pointer from getenv; afterwards old only
    // tells whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EXPECT_EQ(VolumeMap::SystemOptions().letterFile, config.path() / "Corvane" / "drive-letters");
    VolumeMap map;
    old ? setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    const auto c = map.VolumeOf('c');
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->mountPoint, "/");
    EXPECT_EQ(map.GetDriveType('C'), DRIVE_FIXED);
    // Bit 0 is A, so C is bit 2.
    EXPECT_TRUE(map.GetLogicalDrives() & (1u << 2));
    EXPECT_FALSE(map.GetLogicalDrives() & 1u);
    EXPECT_TRUE(map.IsVolumeReady('C'));
    EXPECT_EQ(map.GetDriveType('A'), DRIVE_NO_ROOT_DIR);
    ULONGLONG freeToCaller = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(map.GetDiskFreeSpace("/", freeToCaller, total, totalFree));
    EXPECT_GT(total, 0u);
    // A file system may reserve blocks for root, so the caller's share can be smaller than the
    // total free space.
    EXPECT_LE(freeToCaller, totalFree);
    EXPECT_LE(totalFree, total);
    for (const auto &v : map.Volumes()) {
        EXPECT_FALSE(v.mountPoint.string().starts_with("/proc")) << v.mountPoint;
        EXPECT_FALSE(v.mountPoint.string().starts_with("/sys")) << v.mountPoint;
    }
}

TEST(VolumeMap, FakeTableGivesTypesAndStableLetters) {
    FakeSystem fake;
    fake.Table({kProc, kRoot, kHostsBind, kBoot, kCard, kRam, kDeepRam, kShare});
    std::vector<VolumeChange> changes;
    {
        VolumeMap map(fake.options);
        EXPECT_EQ(Letters(map), "C=/ D=/media/user/MY CARD E=/mnt/scratch F=/srv/photos ");
        struct Case {
            char letter;
            UINT type;
            const char *id;
        };
        for (const Case &c : {Case{'C', DRIVE_FIXED, "uuid"}, Case{'D', DRIVE_REMOVABLE, "uuid:12AB-34CD"},
                              Case{'E', DRIVE_RAMDISK, "mount:tmpfs:/mnt/scratch"},
                              Case{'F', DRIVE_REMOTE, "source:server:/export/photos"}}) {
            const auto v = map.VolumeOf(c.letter);
            ASSERT_TRUE(v) << c.letter;
            EXPECT_EQ(v->driveType, c.type) << c.letter;
            if (c.letter != 'C') {
                // C is left out because its "uuid" entry is only a filler: the fake system has no
                // link for /dev/vda.
                EXPECT_EQ(v->id, c.id);
            }
        }
        EXPECT_EQ(map.GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5));
        const auto inCard = map.VolumeOfPath("/media/user/MY CARD/DCIM/100/IMG_1.JPG");
        ASSERT_TRUE(inCard);
        EXPECT_EQ(inCard->letter, 'D');
        // "MY CARDS" starts with "MY CARD" but is another folder, so the match must end at a path
        // separator and the path falls to the root volume.
        EXPECT_EQ(map.VolumeOfPath("/media/user/MY CARDS/x")->letter, 'C');

        map.SetCallback([&](const VolumeChange &c) { changes.push_back(c); });
        // The card goes; a stick comes and must not take the card's letter.
        fake.Table({kRoot, kRam, kShare, kStick});
        EXPECT_TRUE(map.Refresh());
        // The table has not changed since the last call, so this must return FALSE-like and add
        // nothing to the two changes counted below.
        EXPECT_FALSE(map.Refresh());
        EXPECT_EQ(Letters(map), "C=/ E=/mnt/scratch F=/srv/photos G=/media/user/STICK ");
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[0].event, SHCNE_MEDIAREMOVED);
        EXPECT_EQ(changes[0].volume.letter, 'D');
        EXPECT_EQ(changes[1].event, SHCNE_MEDIAINSERTED); // mounted where removable media are
        EXPECT_EQ(changes[1].volume.letter, 'G');
    }
    // A new map (another program, or the next run) gives the card its letter back.
    fake.Table({kRoot, kStick, kCard});
    // The stick is listed first, so table order alone would give it D. D and G can only come from
    // the letter file, which must also remember volumes that were absent when the first map ended.
    VolumeMap again(fake.options);
    EXPECT_EQ(Letters(again), "C=/ D=/media/user/MY CARD G=/media/user/STICK ");
}

TEST(VolumeMap, RunsOutOfLettersWithoutFailing) {
    FakeSystem fake;
    std::vector<std::string> lines{kRoot};
    for (int i = 0; i < 30; ++i)
        lines.push_back(std::to_string(100 + i) + " 27 0:" + std::to_string(60 + i) + " / /mnt/ram" +
                        std::to_string(i) + " rw - tmpfs tmpfs rw");
    fake.Table(lines);
    VolumeMap map(fake.options);
    EXPECT_EQ(map.Volumes().size(), 25u); // C, D..Z and B
    // Bits 1 to 25, every letter but A. The table holds 31 mounts, so six go without a letter.
    EXPECT_EQ(map.GetLogicalDrives(), 0x3FFFFFEu);
    // Unreadable mount tables give an empty map, not a failure.
    fake.Table({"garbage", "1 2 3", ""});
    map.Refresh();
    EXPECT_TRUE(map.Volumes().empty());
}

// Mounts a real tmpfs in a private mount namespace of a child process, where the test may.
TEST(VolumeMap, SeesARealTmpfsMountComeAndGo) {
    TempDir base("cv_volumes", fs::exists("/mnt") ? "/mnt" : "/tmp");
    if (base.path().parent_path() != "/mnt")
        GTEST_SKIP() << "no /mnt to mount in";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Making the tree private keeps the mounts below from propagating out of the child's
        // namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        VolumeMap map(VolumeMap::Options{}); // letters kept in this process only
        std::mutex m;
        std::condition_variable cv;
        std::vector<VolumeChange> seen;
        map.SetCallback([&](const VolumeChange &c) {
            std::lock_guard lock(m);
            seen.push_back(c);
            cv.notify_all();
        });
        if (!map.StartWatching())
            _exit(10);
        if (mount("tmpfs", base.path().c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(77);
        // The event may arrive before this lock is taken; the predicate looks at seen first, so it
        // is not missed.
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, 10s, [&] { return !seen.empty(); }))
            _exit(11);
        // A copy, since a later push_back may reallocate the vector.
        const Volume added = seen[0].volume;
        if (seen[0].event != SHCNE_DRIVEADD || added.mountPoint != base.path() || added.driveType != DRIVE_RAMDISK ||
            added.letter < 'D' || !map.IsVolumeReady(added.letter))
            _exit(12);
        lock.unlock();
        umount(base.path().c_str());
        lock.lock();
        if (!cv.wait_for(lock, 10s, [&] { return seen.size() >= 2; }) || seen[1].event != SHCNE_DRIVEREMOVED)
            _exit(13);
        // Released before stopping, so that a callback waiting for the mutex can finish.
        lock.unlock();
        map.StopWatching();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False when a signal ended the child, so a crash fails here instead of being read as an exit
    // code.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "mounting is not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
