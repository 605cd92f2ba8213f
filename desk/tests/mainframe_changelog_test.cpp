// The digest of CvWatch's change log, started by CvWatch's notice over the program's socket.
#include "running_frame.h"

#include "cvplatform/fd_io.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "library/folder_view.h"

#include "cvstore/images.h"

#include "cvtest/support.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;
using desktest::RunningFrame;

TEST_F(RunningFrame, ChangeLogFromCvWatchAddsTheNewFoldersToTheLibrary) {
    ASSERT_TRUE(frame_.StartCommandServer());
    ASSERT_NE(doc_.m_pFolderView, nullptr);
    const fs::path data = cvplat::UserDataFolder();
    const std::string t = sandbox_.Path().string();
    cvtest::WriteFile(data / "Corvane.cvml", t + "\r\n");
    // Besides CvWatch's records, lines it never writes: a removal outside the monitored folder (the first
    // half of a name with a line break), the monitored folder itself, a relative path, a path climbing out,
    // an unknown action and kind, a stray tail, and a last record cut short.
    cvtest::WriteFile(data / "Corvane.cvcl", "1 d " + t + "/new\r\n2 f " + t + "/x\r\n3 d " + t + "/y\r\nab\r\n5 d " +
                                                 t + "/renamed\r\n2 d /elsewhere/Family\r\n1 d " + t +
                                                 "\r\n1 d relative/x\r\n2 d " + t + "/a/../../etc\r\n9 d " + t +
                                                 "/nine\r\n1 x " + t + "/kind\r\nz\r\n1 d " + t + "/cut");
    const fs::path socket = sandbox_.Path() / "run" / "Corvane" / "cvdesk.sock";
    // The program answers CvWatch's notice on its GUI thread, so the sender runs beside the event loop.
    cvtest::RunResult sent;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        sent = cvtest::Run({"python3", "-c",
                            "import socket,struct,sys\n"
                            "s=socket.socket(socket.AF_UNIX,socket.SOCK_SEQPACKET)\n"
                            "s.connect(sys.argv[1])\n"
                            "s.send(struct.pack('<II',0x400,0)+bytes(520))\n"
                            "s.recv(528)\n",
                            socket.string()});
        done = true;
    });
    // Starting python may take a while on a busy machine.
    for (int i = 0; i < 6 && !done; ++i)
        cvtest::SpinUntil([&] { return done.load(); });
    sender.join();
    ASSERT_EQ(sent.exitCode, 0) << sent.out;
    // The folders the digest added are monitored library folders of the catalogue.
    auto added = [&](const std::string &name) {
        return (CvDbE_GetDirectoryFlagsA((t + "/" + name).c_str()) & CV_FOLDER_MONITORED) != 0;
    };
    auto asideFiles = [&] {
        int n = 0;
        for (const auto &entry : fs::directory_iterator(data))
            n += entry.path().filename().string().rfind("scl", 0) == 0;
        return n;
    };
    ASSERT_TRUE(cvtest::SpinUntil([&] { return added("new") && added("renamed") && asideFiles() == 0; }));
    for (const char *name : {"x", "y", "nine", "kind", "cut", "a/../../etc"})
        EXPECT_FALSE(added(name)) << name;
    EXPECT_FALSE(fs::exists(data / "Corvane.cvcl"));

    // The digest deletes its file after its last post, so a folder the test posts after that is added
    // behind every folder of the digest.
    const HWND library = doc_.m_pFolderView->GetSafeHwnd();
    auto drained = [&](const std::string &marker) {
        CFolderView::PostSelectFolder(library, cvplat::Utf8ToUtf16(t + "/" + marker), 1);
        return cvtest::SpinUntil([&] { return added(marker); });
    };

    // A set stop event ends the digest after the first line it takes.
    cvtest::WriteFile(data / "Corvane.cvcl", "1 d " + t + "/first\r\n1 d " + t + "/second\r\n5 d " + t + "/third\r\n");
    doc_.m_TerminateDigestor.Set();
    EXPECT_EQ(frame_.OnChangeLogReady(), 1);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return asideFiles() == 0; }));
    ASSERT_TRUE(drained("stopped"));
    EXPECT_TRUE(added("first"));
    EXPECT_FALSE(added("second"));
    EXPECT_FALSE(added("third"));

    // Without a log there is no work: no file appears beside it and no message is shown.
    const cvplat::UniqueFd watch(inotify_init1(IN_NONBLOCK));
    ASSERT_GE(inotify_add_watch(watch.Get(), data.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE), 0);
    int boxes = 0;
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view, UINT) {
        ++boxes;
        return IDOK;
    });
    EXPECT_EQ(frame_.OnChangeLogReady(), 1);
    cvgui::SetMessageBoxHook({});
    char event[4096];
    EXPECT_EQ(read(watch.Get(), event, sizeof event), -1) << "the user data folder changed";
    EXPECT_EQ(boxes, 0);
}
