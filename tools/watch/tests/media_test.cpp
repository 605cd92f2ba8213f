// Media arrivals on a fake mount table drive the hidden frame in-process; the stand-in main program shows
// what was started, with which arguments.
#include "main_frame.h"
#include "watch_fixture.h"

#include "cvplatformgui/popups.h"
#include "cvtest/gui.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <ios>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A mount table line of `device` at `mountPoint`, escaped as the kernel writes it.
std::string MountLine(int id, const char *device, const fs::path &mountPoint, const char *fsType) {
    std::string escaped;
    for (char c : mountPoint.string())
        escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
    return std::to_string(id) + " 27 " + device + " / " + escaped + " rw,nosuid - " + fsType + " /dev/x rw";
}

class MediaTest : public WatchFixture {
protected:
    void SetUp() override {
        WatchFixture::SetUp();
        volumes_.mountInfo = dir_ / "mountinfo";
        volumes_.sysRoot = dir_ / "sys";
        volumes_.devRoot = dir_ / "dev";
        volumes_.letterFile = dir_ / "letters";
        for (const char *device : {"8:17", "8:33", "8:49"}) {
            fs::create_directories(volumes_.sysRoot / "dev" / "block" / device);
            cvtest::WriteFile(volumes_.sysRoot / "dev" / "block" / device / "removable", "1\n");
        }
        fs::create_directories(volumes_.devRoot);
        card_ = dir_ / "media" / "card \"x\";$(touch y)";
        secondCard_ = dir_ / "media" / "second card";
        for (const fs::path &root : {card_, secondCard_, dir_ / "fixed"}) {
            fs::create_directories(root / "DCIM" / "100");
            cvtest::WriteFile(root / "DCIM" / "100" / "IMG.JPG", "picture");
        }
        fs::create_directories(dir_ / "music" / "Album");
        cvtest::WriteFile(dir_ / "music" / "Album" / "a.mp3", "music");
        Table({});
    }
    void TearDown() override {
        if (frame_)
            frame_->DestroyWindow();
        frame_.reset();
    }

    void Table(const std::vector<std::string> &lines) {
        std::string text = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
        for (const std::string &line : lines)
            text += line + "\n";
        cvtest::WriteFile(volumes_.mountInfo, text);
    }
    std::string Card() const { return MountLine(40, "8:17", card_, "vfat"); }
    std::string SecondCard() const { return MountLine(41, "8:49", secondCard_, "vfat"); }
    std::string Music() const { return MountLine(42, "8:33", dir_ / "music", "vfat"); }
    std::string Fixed() const { return MountLine(43, "254:16", dir_ / "fixed", "ext4"); }

    void MakeFrame() {
        CvWatchOptions options;
        options.userDataFolder = userData_;
        options.volumes = volumes_;
        CvWatchSettings settings;
        ASSERT_TRUE(ReadCvWatchSettings(userData_, settings));
        frame_ = std::make_unique<CMainFrame>(options);
        ASSERT_TRUE(frame_->CreateFrame(settings));
    }
    // The threads of this process that carry the main thread's name, as the frame's searches do.
    // A thread may end between the listing and the read, and reading its name then fails with ESRCH.
    static std::set<std::string> UnnamedThreads() {
        auto name = [](const fs::path &comm) {
            try {
                return cvtest::ReadFile(comm);
            } catch (const std::ios_base::failure &) {
                return std::string();
            }
        };
        std::set<std::string> tids;
        const std::string main = name("/proc/self/comm");
        for (const auto &task : fs::directory_iterator("/proc/self/task"))
            if (name(task.path() / "comm") == main)
                tids.insert(task.path().filename().string());
        return tids;
    }
    // Delivers the volume changes to the frame, then waits for the searches they started and for every
    // program those started to end: whatever was going to start has started and noted it.
    static void Settle() {
        const std::set<std::string> before = UnnamedThreads();
        cvgui::PumpMessages();
        std::vector<std::string> searches;
        std::ranges::set_difference(UnnamedThreads(), before, std::back_inserter(searches));
        auto ended = [&] {
            const std::set<std::string> now = UnnamedThreads();
            return std::ranges::none_of(searches, [&](const std::string &tid) { return now.count(tid) > 0; }) &&
                   ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
        };
        for (int i = 0; i < 4 && !ended(); ++i)
            cvtest::SpinUntil(ended);
        ASSERT_TRUE(ended());
    }

    cvplat::VolumeMap::Options volumes_;
    fs::path card_, secondCard_;
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(MediaTest, APictureOnARemovableMediumStartsTheMainProgramOnItsRoot) {
    WriteSettings(true);
    MakeFrame();
    ASSERT_TRUE(frame_->IsDetectingMedia());
    EXPECT_FALSE(frame_->IsWindowVisible());

    // Music only, and pictures on a fixed drive, start nothing.
    Table({Fixed(), Music()});
    frame_->Volumes().Refresh();
    Settle();
    EXPECT_FALSE(fs::exists(Started()));

    Table({Fixed(), Music(), Card()});
    frame_->Volumes().Refresh();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return cvtest::ReadFile(Started()).find('\n') != std::string::npos; }));
    Settle();
    // One start, with the root as its one argument; no shell ever saw the name.
    EXPECT_EQ(cvtest::ReadFile(Started()), "1\n" + card_.string() + "\n");
    for (const fs::path &folder : {dir_ / "bin", card_, fs::current_path(), dir_.path()})
        EXPECT_FALSE(fs::exists(folder / "y")) << folder;
}

TEST_F(MediaTest, DetectionFollowsTheSettingAfterAReloadRecord) {
    WriteSettings(false);
    MakeFrame();
    EXPECT_FALSE(frame_->IsDetectingMedia());
    Table({Card()});
    frame_->Volumes().Refresh();
    Settle();
    EXPECT_FALSE(fs::exists(Started()));

    // The options turn detection on and the main program asks for a reload over the socket.
    WriteSettings(true);
    std::atomic<bool> sent{false};
    BOOL answered = FALSE;
    std::thread client([&] {
        cvplat::CopyDataRecord record;
        record.code = cvplat::kCopyDataReloadFolders;
        answered = cvplat::SendCopyData("cvwatch", record, 10000);
        sent = true;
    });
    const bool done = cvtest::SpinUntil([&] { return sent.load(); });
    client.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(frame_->IsDetectingMedia());
    // CvWatch only reads the main program's settings file.
    EXPECT_EQ(cvtest::ReadFile(userData_ / "cvdesk.ini"), "[Settings]\r\nDetectMedia 1\r\n");

    Table({Card(), SecondCard()});
    frame_->Volumes().Refresh();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return cvtest::ReadFile(Started()).find('\n') != std::string::npos; }));
    Settle();
    EXPECT_EQ(cvtest::ReadFile(Started()), "1\n" + secondCard_.string() + "\n");
}

TEST(TrayMenu, HoldsItsThreeCommandsAndRenders) {
    CMenu menu;
    CMainFrame::BuildTrayMenu(menu);
    QMenu *qmenu = menu.GetQMenu();
    ASSERT_NE(qmenu, nullptr);
    QStringList texts;
    for (QAction *action : qmenu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"Start Corvane Tagwright", "Stop Corvane Media Detector", "-", "Close Menu"}));

    qmenu->adjustSize();
    const QPixmap picture = qmenu->grab();
    EXPECT_GT(picture.width(), 100);
    const fs::path artefacts = CVWATCH_ARTEFACT_DIR;
    fs::create_directories(artefacts);
    EXPECT_TRUE(picture.save(QString::fromStdString((artefacts / "cvwatch_tray_menu.png").string())));
}

} // namespace
