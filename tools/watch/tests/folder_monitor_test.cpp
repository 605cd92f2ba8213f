// The folder monitor with a quiet period of 2 s, and a stand-in main program listening as "cvdesk" that
// takes the change log away in its handler, as the main program does.
#include "folder_monitor.h"
#include "watch_fixture.h"

#include "cvplatform/ipc.h"
#include "cvplatform/messages.h"
#include "cvplatformgui/wnd.h"
#include "cvtest/gui.h"
#include "cvtest/named_pipe.h"

#include <QElapsedTimer>

#include <chrono>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> Lines(const fs::path &file) {
    std::vector<std::string> lines;
    std::istringstream in(cvtest::ReadFile(file));
    for (std::string line; std::getline(in, line, '\n');)
        lines.push_back(line);
    return lines;
}

class FolderMonitorTest : public WatchFixture {
protected:
    void SetUp() override {
        WatchFixture::SetUp();
        cvgui::InstallMessageBridge();
        library_ = dir_ / "library";
        folder_ = library_ / "Fé 1";
        fs::create_directories(folder_);
        fs::create_directories(library_ / "sibling");
        log_ = userData_ / "Corvane.cvcl";
        monitor_ = std::make_unique<CvWatchMonitor>(userData_, 2000ms);
    }
    void TearDown() override {
        monitor_->Stop();
        server_.Stop();
        if (window_)
            cvplat::DestroyWindow(window_);
    }

    // Listens as the main program: notes each code with its time and moves the log aside on 0x400.
    void ListenAsMainProgram() {
        window_ = cvplat::CreateMessageWindow([this](HWND, UINT message, WPARAM, LPARAM l) -> LRESULT {
            if (message != WM_COPYDATA)
                return 0;
            const auto *record =
                static_cast<const cvplat::CopyDataRecord *>(reinterpret_cast<const COPYDATASTRUCT *>(l)->lpData);
            received_.push_back({record->code, clock_.elapsed()});
            if (record->code == cvplat::kCopyDataChangeLogReady && fs::exists(log_))
                fs::rename(log_, userData_ / ("taken-" + std::to_string(received_.size()) + ".cvcl"));
            return 1;
        });
        ASSERT_EQ(server_.Start("cvdesk", window_), 0u);
    }
    void List(const std::vector<fs::path> &folders) {
        std::string text;
        for (const fs::path &folder : folders)
            text += folder.string() + "\r\n\r\n";
        cvtest::WriteFile(userData_ / "Corvane.cvml", text);
    }
    bool WaitForWatch(const fs::path &folder) {
        return cvtest::SpinUntil([&] {
            const auto watched = monitor_->WatchedFolders();
            return std::find(watched.begin(), watched.end(), folder) != watched.end();
        });
    }
    std::vector<std::string> SwdFiles() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(userData_))
            if (entry.path().filename().string().starts_with("Swd"))
                names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path library_, folder_, log_;
    std::unique_ptr<CvWatchMonitor> monitor_;
    cvplat::CopyDataServer server_;
    HWND window_ = nullptr;
    struct Received {
        DWORD code;
        qint64 ms;
    };
    std::vector<Received> received_;
    QElapsedTimer clock_;
};

TEST_F(FolderMonitorTest, LogsFoldersAndPicturesAndHandsTheLogOver) {
    ListenAsMainProgram();
    clock_.start();
    cvtest::WriteFile(folder_ / "a.jpg", "old");
    List({folder_});
    ASSERT_TRUE(monitor_->Start(BuildExtensionList(u"jpg;png", u"svg")));
    ASSERT_TRUE(WaitForWatch(folder_));

    fs::create_directory(folder_ / "new");
    fs::rename(folder_ / "a.jpg", folder_ / "b.jpg");
    cvtest::WriteFile(folder_ / "b.jpg", "new content");
    cvtest::WriteFile(folder_ / "x.txt", "not a picture");
    ASSERT_TRUE(cvtest::MakeNamedPipe(folder_ / "pipe.jpg")) << "a named pipe is no picture";
    cvtest::WriteFile(library_ / "sibling" / "c.jpg", "not monitored");
    const qint64 lastChange = clock_.elapsed();

    // The log goes to the main program once 2 s passed without changes; a loaded machine may take longer
    // than one five-second spin to get there.
    auto handedOver = [&] { return !received_.empty() && received_.back().ms > lastChange; };
    for (int i = 0; i < 4 && !handedOver(); ++i)
        cvtest::SpinUntil(handedOver);
    ASSERT_TRUE(handedOver());
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].code, cvplat::kCopyDataChangeLogReady);
    EXPECT_GE(received_[0].ms - lastChange, 1900);
    const fs::path taken = userData_ / "taken-1.cvcl";
    const std::string f = folder_.string();
    EXPECT_EQ(Lines(taken), (std::vector<std::string>{"1 d " + f + "/new\r", "4 d " + f + "/a.jpg\r",
                                                      "5 f " + f + "/b.jpg\r", "3 f " + f + "/b.jpg\r"}));

    // The next change starts a fresh log.
    fs::create_directory(folder_ / "after");
    ASSERT_TRUE(cvtest::SpinUntil([&] { return fs::exists(log_) && fs::file_size(log_) > 0; }));
    EXPECT_EQ(cvtest::ReadFile(log_), "1 d " + f + "/after\r\n");
}

TEST_F(FolderMonitorTest, WithoutAListNothingIsWatchedUntilAReloadFindsOne) {
    ASSERT_TRUE(monitor_->Start(BuildExtensionList(u"jpg", u"")));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return monitor_->PassCount() >= 1; }));
    EXPECT_TRUE(monitor_->WatchedFolders().empty());
    EXPECT_TRUE(SwdFiles().empty());
    EXPECT_FALSE(fs::exists(log_));

    // Unreadable and missing folders are left out; the list's own copy never stays.
    List({dir_ / "missing", folder_});
    monitor_->Reload(BuildExtensionList(u"png", u""));
    ASSERT_TRUE(WaitForWatch(folder_));
    EXPECT_EQ(monitor_->WatchedFolders(), std::vector<fs::path>{folder_});
    EXPECT_TRUE(SwdFiles().empty());

    // The reload's extensions hold: a png is logged, a jpg no longer.
    cvtest::WriteFile(folder_ / "a.jpg", "x");
    cvtest::WriteFile(folder_ / "a.png", "x");
    ASSERT_TRUE(cvtest::SpinUntil([&] { return fs::exists(log_) && Lines(log_).size() >= 2; }));
    EXPECT_EQ(Lines(log_), (std::vector<std::string>{"1 f " + folder_.string() + "/a.png\r",
                                                     "3 f " + folder_.string() + "/a.png\r"}));
    monitor_->Stop();
    EXPECT_FALSE(monitor_->IsRunning());
    EXPECT_TRUE(SwdFiles().empty());
}

// A name holding a line break would end its record early and make the rest a record of its own: removing
// "Family\nz" would log the removal of the folder "Family", which stays. Such changes are left out.
TEST_F(FolderMonitorTest, NamesWithLineBreaksNeverReachTheLog) {
    fs::create_directory(folder_ / "Family");
    List({folder_});
    ASSERT_TRUE(monitor_->Start(BuildExtensionList(u"jpg", u"")));
    ASSERT_TRUE(WaitForWatch(folder_));
    cvtest::WriteFile(folder_ / "Family\nz", "x");
    fs::remove(folder_ / "Family\nz");
    fs::create_directory(folder_ / "Family\r\n1 d ");
    cvtest::WriteFile(folder_ / "b\n.jpg", "x");
    fs::create_directory(folder_ / "after");
    ASSERT_TRUE(cvtest::SpinUntil(
        [&] { return fs::exists(log_) && cvtest::ReadFile(log_).find("after") != std::string::npos; }));
    EXPECT_EQ(Lines(log_), std::vector<std::string>{"1 d " + folder_.string() + "/after\r"});
}

} // namespace
