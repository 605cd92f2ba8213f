// The folder monitor's list, written from the folder tree over a fake volume map: which folders are
// listed and in which order, the bytes on disk, a name outside ASCII, a data folder that refuses the write,
// and the monitor itself (cvwatch) following the list once asked to reload.
#include "document/corvanedoc.h"
#include "first_run.h"
#include "library/shell_tree.h"
#include "shell_tree_fixture.h"

#include "cvplatform/ipc.h"
#include "cvplatform/messages.h"
#include "cvplatform/process.h"
#include "cvplatform/sync.h"
#include "cvplatform/utf.h"
#include "cvplatform/worker_thread.h"
#include "cvplatformgui/dialogs.h"

#include "cvtest/file_modes.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The tree of the monitoring options over the fake volumes, for a user of the test's own.
class MonitorListTest : public desktest::ShellTreeFixture {
protected:
    void SetUp() override {
        tree.m_identity = 11;
        tree.m_bCheckBoxes = TRUE;
        tree.FillRoot(volumes.D());
    }
    void TearDown() override { cvgui::SetMessageBoxHook({}); }

    fs::path UserData() const { return sandbox.Path() / "appdata" / "Corvane" / "Pixtrade"; }
    fs::path ListFile() const { return UserData() / "Corvane.cvml"; }
    // The folders on disk, in the catalogue with their flags, and then shown in the tree (a folder shown
    // once lists only what it held then); their items.
    std::vector<HTREEITEM> Folders(const std::vector<std::pair<fs::path, uint64_t>> &folders) {
        for (const auto &[path, flags] : folders) {
            fs::create_directories(path);
            Catalogue(Wide(path))->flags |= flags;
        }
        std::vector<HTREEITEM> items;
        for (const auto &[path, flags] : folders) {
            items.push_back(tree.ExpandToPath(Wide(path)));
            EXPECT_NE(items.back(), nullptr) << path;
        }
        return items;
    }
    std::string Written() {
        tree.WriteMonitorListFile();
        return cvtest::ReadFile(ListFile());
    }

    desktest::Sandbox sandbox;
    CShellTree tree;
};

TEST_F(MonitorListTest, AnExclusionSplitsItsMonitoredParentIntoItsOtherChildren) {
    const fs::path photos = volumes.D() / "Photos";
    const HTREEITEM top = Folders({{photos, CV_FOLDER_MONITORED},
                                   {photos / "2009", 0},
                                   {photos / "Private", CV_FOLDER_EXCLUDED},
                                   {photos / "2010", 0}})[0];
    const std::string expected = (photos / "2009").string() + "\r\n" + (photos / "2010").string() + "\r\n";
    EXPECT_EQ(Written(), expected);
    // The line ends as the disk holds them.
    const std::string dump = cvtest::Run({"od", "-c", ListFile().string()}).out;
    EXPECT_NE(dump.find("\\r  \\n"), std::string::npos) << dump;

    // The split mark stays in the tree's item: the catalogue's record, which a save stores, never has it.
    EXPECT_TRUE(tree.GetData(top)->flags & CV_SHELL_MONITOR_SPLIT);
    EXPECT_FALSE(Catalogue(Wide(photos))->flags & CV_SHELL_MONITOR_SPLIT);

    // Without the exclusion the folder is one line again: the marks are worked out anew at every write.
    Catalogue(Wide(photos / "Private"))->flags &= ~uint64_t{CV_FOLDER_EXCLUDED};
    tree.GetData(tree.FindSiblingByText(tree.GetChildItem(top), u"Private"))->CatalogueFlags() |= CV_FOLDER_MONITORED;
    EXPECT_EQ(Written(), photos.string() + "\r\n");
}

TEST_F(MonitorListTest, DeeperGroupsComeFirstAndAttractorsNeverCount) {
    const fs::path live = volumes.E() / "Music" / "Live";
    const fs::path photos = volumes.D() / "Photos";
    for (const char *name : {"Inbox", "Outbox"}) {
        fs::create_directories(volumes.D() / name);
        Catalogue(Wide(volumes.D() / name))->flags |= CV_FOLDER_MONITORED;
    }
    Attractor inbox(5, Wide(volumes.D() / "Inbox"), u"Import tray");
    Attractor outbox(6, Wide(volumes.D() / "Outbox"), u"Export tray");
    Folders({{live, CV_FOLDER_MONITORED}, {photos, CV_FOLDER_MONITORED}});
    const HTREEITEM drive = tree.ExpandToPath(Wide(volumes.D()));
    const HTREEITEM in = tree.FindSiblingByText(tree.GetChildItem(drive), u"Import tray");
    const HTREEITEM out = tree.FindSiblingByText(tree.GetChildItem(drive), u"Export tray");
    ASSERT_TRUE(in && out);
    // A special folder's item is left out even when checked, and so is a checked folder below one.
    tree.GetData(in)->CatalogueFlags() |= CV_FOLDER_MONITORED;
    static ShellItemData below;
    below.path = Wide(volumes.D() / "Outbox" / "below");
    below.flags = CV_FOLDER_MONITORED;
    TVINSERTSTRUCTW insert{};
    insert.hParent = out;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = below.path.data();
    insert.item.lParam = reinterpret_cast<LPARAM>(&below);
    ASSERT_NE(tree.InsertItem(&insert), nullptr);
    EXPECT_EQ(Written(), live.string() + "\r\n" + photos.string() + "\r\n");
}

TEST_F(MonitorListTest, NothingMonitoredGivesAnEmptyFileAndNamesKeepTheirCharacters) {
    cvtest::WriteFile(ListFile(), "old\r\n");
    EXPECT_EQ(Written(), "");
    EXPECT_TRUE(fs::exists(ListFile()));

    const fs::path named = volumes.D() / "Été 日本";
    Folders({{named, CV_FOLDER_MONITORED}});
    const std::string written = Written();
    EXPECT_EQ(written, named.string() + "\r\n");
    EXPECT_EQ(cvplat::Utf8ToUtf16(written.substr(0, written.size() - 2)), Wide(named));
}

TEST_F(MonitorListTest, AFolderThatRefusesTheFileIsToldAndTheOldListStays) {
    Folders({{volumes.D() / "Photos", CV_FOLDER_MONITORED}});
    cvtest::WriteFile(ListFile(), "old\r\n");
    std::vector<std::u16string> told;
    cvgui::SetMessageBoxHook([&](std::u16string_view title, std::u16string_view text, UINT) {
        told.push_back(std::u16string(title) + u"|" + std::u16string(text));
        return IDOK;
    });
    fs::permissions(ListFile().parent_path(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    {
        cvtest::ObeyFileModes refused;
        tree.WriteMonitorListFile();
    }
    fs::permissions(ListFile().parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], u"Corvane|Can't open File " + Wide(ListFile()) + u", 7error = 5");
    EXPECT_EQ(cvtest::ReadFile(ListFile()), "old\r\n");
}

// --- With the folder monitor -----------------------------------------------------------------------------

// A stand-in for the monitor's listener: its window's thread takes two seconds over every record, and
// does not start before the test lets it.
class SlowListener : public cvplat::WorkerThread {
public:
    ~SlowListener() override {
        server.Stop();
        Stop();
    }
    cvplat::Event ready{true, false}, letGo{true, false}, handled{true, false};
    std::atomic<DWORD> code{0};
    std::atomic<bool> startedBeforeLetGo{false};
    cvplat::CopyDataServer server;
    HWND window = nullptr;

protected:
    BOOL InitInstance() override {
        window = cvplat::CreateMessageWindow([this](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
            if (message != WM_COPYDATA)
                return 0;
            startedBeforeLetGo = letGo.Wait(10000) != WAIT_OBJECT_0;
            std::this_thread::sleep_for(2s); // the busy listener
            code = reinterpret_cast<const cvplat::CopyDataRecord *>(
                       reinterpret_cast<const COPYDATASTRUCT *>(lParam)->lpData)
                       ->code;
            handled.Set();
            return 1;
        });
        ready.Set();
        return TRUE;
    }
};

TEST_F(MonitorListTest, TheReloadReachesABusyListenerWhileTheCallerGoesOn) {
    SlowListener listener;
    ASSERT_TRUE(listener.CreateThread());
    ASSERT_EQ(listener.ready.Wait(10000), WAIT_OBJECT_0);
    ASSERT_EQ(listener.server.Start("cvwatch", listener.window), 0u);

    CCorvaneDoc::SignalMediaDetector();
    listener.letGo.Set(); // only once the caller is back
    ASSERT_EQ(listener.handled.Wait(20000), WAIT_OBJECT_0);
    EXPECT_FALSE(listener.startedBeforeLetGo) << "the caller waited for the listener";
    EXPECT_EQ(listener.code.load(), cvplat::kCopyDataReloadFolders);
}

// A CvWatch that takes the connection and never answers holds the signal's thread only until the document
// closes: the close returns at once and leaves no thread of the signal behind.
TEST_F(MonitorListTest, AListenerThatNeverAnswersDoesNotOutliveTheDocument) {
    const fs::path socket = cvplat::CopyDataSocketPath("cvwatch");
    ASSERT_FALSE(socket.empty());
    fs::remove(socket);
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const auto threads = [] {
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{});
    };
    const auto before = threads();
    int accepted = -1;
    const auto started = std::chrono::steady_clock::now();
    {
        CCorvaneDoc doc;
        CCorvaneDoc::SignalMediaDetector();
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(accepted, 0);
        std::array<char, 600> record{};
        EXPECT_EQ(::recv(accepted, record.data(), record.size(), 0), static_cast<ssize_t>(cvplat::kCopyDataSize));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the close waited for the silent listener";
    EXPECT_EQ(threads(), before) << "the signal's thread is gone";
    ::close(accepted);
    ::close(listener);
    fs::remove(socket);
}

TEST_F(MonitorListTest, TheMonitorWatchesTheListedFoldersAndNotTheExcludedOne) {
    const fs::path changeLog = UserData() / "Corvane.cvcl";
    const fs::path photos = volumes.D() / "Été 日本";
    Folders({{photos, CV_FOLDER_MONITORED}, {photos / "2009", 0}, {photos / "Private", CV_FOLDER_EXCLUDED}});

    // The monitor runs only for a user whose desktop knows the main program (here a stand-in that does
    // nothing).
    const fs::path stub = sandbox.Path() / "bin" / "cvdesk";
    fs::create_directories(stub.parent_path());
    cvtest::WriteFile(stub, "#!/bin/sh\n");
    fs::permissions(stub, fs::perms::owner_all);
    fs::create_directories(sandbox.ApplicationsFolder());
    cvtest::WriteFile(sandbox.ApplicationsFolder() / "cvdesk.desktop",
                      "[Desktop Entry]\nType=Application\nName=Corvane\nExec=" + stub.string() + " %f\n");
    cvtest::WriteFile(UserData() / "cvdesk.ini", "[Settings]\r\nDetectMedia 0\r\n");
    cvtest::WriteFile(ListFile(), "");
    cvplat::Process watch;
    ASSERT_TRUE(watch.Spawn(CVWATCH_PROGRAM, {}));
    ASSERT_TRUE(cvtest::SpinUntil([] { return fs::exists(cvplat::CopyDataSocketPath("cvwatch")); }));

    tree.SaveMonitorList();
    CCorvaneDoc::SignalMediaDetector();
    // Folders made in the listed folder until the log names one: the reload is done by then.
    const auto logged = [&](const fs::path &made) {
        return cvtest::SpinUntil([&] { return cvtest::ReadFile(changeLog).find(made.string()) != std::string::npos; });
    };
    bool listening = false;
    for (int i = 0; i < 6 && !listening; ++i) {
        fs::create_directory(photos / "2009" / ("probe" + std::to_string(i)));
        listening = logged(photos / "2009" / ("probe" + std::to_string(i)));
    }
    ASSERT_TRUE(listening);
    fs::create_directory(photos / "Private" / "unseen");
    fs::create_directory(photos / "2009" / "after");
    EXPECT_TRUE(logged(photos / "2009" / "after"));
    EXPECT_EQ(cvtest::ReadFile(changeLog).find("unseen"), std::string::npos);

    cvplat::CopyDataRecord close;
    close.code = cvplat::kCopyDataClose;
    EXPECT_TRUE(cvplat::SendCopyData("cvwatch", close, 10000));
    EXPECT_TRUE(watch.Wait(30000));
}

} // namespace
