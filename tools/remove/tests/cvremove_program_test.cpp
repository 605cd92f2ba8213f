// The cvremove program as the installer starts it: the usage without switches, the close record to
// CvWatch, and the deletion of the data files, confined to the product's own folders.
#include "peer_fixture.h"

#include <set>

namespace fs = std::filesystem;

namespace {

// Runs the uninstaller as a separate program on prepared folders, then compares the files left and
// the records a cvwatch peer noted. SetUp lays out data files, other files and links to a folder
// outside; Remove starts the program and Left lists what remains. SetUp writes no install marker,
// so a test that wants the install folder treated as the product's adds it before the run.
class CvRemoveProgramTest : public PeerFixture {
protected:
    void SetUp() override {
        PeerFixture::SetUp();
        // The offscreen platform lets Qt run its message box without a display.
        Set("QT_QPA_PLATFORM", "offscreen");
        // "sub" holds only a data file and so empties, while "keep" loses gone.CVTS but stays for
        // its k.jpg.
        for (const char *name : {"x.cvbd", "y.txt", "z.jpg", "sub/only.ini", "keep/k.jpg", "keep/gone.CVTS"})
            Make(userData_ / name);
        Make(dir_ / "outside" / "a.txt");
        Make(dir_ / "outside" / "b.txt");
        fs::create_directory_symlink(dir_ / "outside", userData_ / "linked");
        // The link's name ends in a data extension, so only its being a link keeps it from
        // deletion.
        fs::create_symlink(dir_ / "outside" / "b.txt", userData_ / "link.txt");
        Make(install_ / "p.xml");
        Make(install_ / "keep.jpg");
    }

    static void Make(const fs::path &file) {
        fs::create_directories(file.parent_path());
        cvtest::WriteFile(file, "data");
    }
    cvtest::RunResult Remove(std::vector<std::string> args) {
        args.insert(args.begin(), CVREMOVE_PROGRAM);
        return cvtest::Run(args, cvtest::Stderr::Join);
    }
    // The files left below `folder`, links as links; the uninstaller's own debug log ("log/cvremove.log")
    // aside.
    static std::set<std::string> Left(const fs::path &folder) {
        std::set<std::string> names;
        // This iterator does not enter linked folders by default, so "linked" is listed by name
        // without what it points to.
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().lexically_relative(folder).string();
            // Runs that reach the removal steps write this log, so it is dropped to keep the sets
            // comparable.
            if (name != "log" && name != "log/cvremove.log")
                names.insert(name);
        }
        return names;
    }

    const std::set<std::string> allData_{"x.cvbd", "y.txt",      "z.jpg",          "sub",    "sub/only.ini",
                                         "keep",   "keep/k.jpg", "keep/gone.CVTS", "linked", "link.txt"};
};

TEST_F(CvRemoveProgramTest, WithoutItsSwitchesItOnlyShowsTheUsage) {
    StartPeer("cvwatch", true);
    // Each list comes close to a valid switch but fails: no leading sign, a longer word, or a
    // second dash.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"uninstall", "full"}, {"/fullest"}, {"--full"}}) {
        const cvtest::RunResult run = Remove(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("Usage:  CvRemove [/uninstall] [/full]"), std::string::npos) << run.out;
    }
    EXPECT_EQ(Left(userData_), allData_);
    // The peer was running and could have answered, so an empty note shows that no record was
    // sent.
    EXPECT_EQ(NotedText("cvwatch"), "");
}

TEST_F(CvRemoveProgramTest, UninstallClosesCvWatchAndDeletesNothing) {
    StartPeer("cvwatch", true);
    // With the marker in place, the files stay because "full" was not given and not because the
    // folder was refused.
    cvtest::WriteFile(install_ / ".corvane-install", "");
    const cvtest::RunResult run = Remove({"-Uninstall"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find("Usage"), std::string::npos) << run.out;
    EXPECT_EQ(NotedText("cvwatch"), "1000 uninstall\n");
    EXPECT_EQ(Left(userData_), allData_);
    EXPECT_TRUE(fs::exists(install_ / "p.xml"));
}

TEST_F(CvRemoveProgramTest, FullDeletesTheDataFilesOfTheProductsFoldersOnly) {
    cvtest::WriteFile(install_ / ".corvane-install", "");
    const cvtest::RunResult run = Remove({"/FULL"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Left(userData_), (std::set<std::string>{"z.jpg", "keep", "keep/k.jpg", "linked", "link.txt"}));
    EXPECT_EQ(Left(dir_ / "outside"), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Left(install_), (std::set<std::string>{".corvane-install", "keep.jpg"}));
}

TEST_F(CvRemoveProgramTest, AnInstallFolderWithoutTheMarkerIsSkipped) {
    const cvtest::RunResult run = Remove({"/full"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Left(install_), (std::set<std::string>{"p.xml", "keep.jpg"}));
    // The marker guards the install folder alone; the user's data folder is cleared without one.
    EXPECT_EQ(Left(userData_), (std::set<std::string>{"z.jpg", "keep", "keep/k.jpg", "linked", "link.txt"}));
}

} // namespace
