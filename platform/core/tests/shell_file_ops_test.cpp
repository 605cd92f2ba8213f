/*
 * Exercises the shell-style file operations and the trash behind them on real files in a temporary
 * folder. XDG_DATA_HOME is redirected there, so trashed items and their records can be inspected
 * without touching the user's own trash. Most tests go through the Op helper, which builds the
 * path lists and flags for SHFileOperationW, while others call MoveToTrash directly. The last two
 * tests need other volumes, so they fork a child that mounts a tmpfs in its own namespace and
 * reports its result as an exit status.
 */
#include "cvplatform/shell_file_ops.h"
#include "cvplatform/utf.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cvplat;
namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
std::string Slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates missing parent folders first. The stream is a temporary, so the text is written out and
// closed when the statement ends.
void Write(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A double-NUL-terminated list of paths.
std::u16string List(const std::vector<fs::path> &paths) {
    // Paths /a and /b become "/a", NUL, "/b", NUL, NUL. The final NUL is an empty entry that marks
    // the end of the list.
    std::u16string out;
    for (const auto &p : paths) {
        out += Utf8ToUtf16(p.string());
        out += u'\0';
    }
    out += u'\0';
    return out;
}

class ShellFiles : public ::testing::Test {
protected:
    fs::path root;
    std::string oldData;
    // Remembers the old XDG_DATA_HOME and points it at a folder that does not exist yet, so the
    // trash code has to create it.
    void SetUp() override {
        char tmpl[] = "/tmp/cv_shellops_XXXXXX";
        root = mkdtemp(tmpl);
        if (const char *d = getenv("XDG_DATA_HOME"))
            oldData = d;
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    }
    // The confirmation hook and the environment belong to the whole process and would leak into
    // later tests. An XDG_DATA_HOME that was empty before is unset here, which means the same
    // under the XDG rules.
    void TearDown() override {
        SetShellConfirmation(nullptr);
        if (oldData.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", oldData.c_str(), 1);
        fs::remove_all(root);
    }
    int Op(UINT func, const std::vector<fs::path> &from, const std::vector<fs::path> &to, FILEOP_FLAGS flags,
           BOOL *aborted = nullptr) {
        // The structure stores only pointers, so both lists are kept in locals that outlive the
        // call.
        const auto f = List(from), t = List(to);
        SHFILEOPSTRUCTW op{};
        op.wFunc = func;
        op.pFrom = f.c_str();
        // Without destinations the pointer is null and not an empty list, which lets tests cover a
        // missing target.
        op.pTo = to.empty() ? nullptr : t.c_str();
        op.fFlags = flags;
        const int rc = SHFileOperationW(&op);
        if (aborted)
            *aborted = op.fAnyOperationsAborted;
        return rc;
    }
    fs::path Trash() const { return root / "data" / "Trash"; }
};

} // namespace

TEST_F(ShellFiles, TrashedFileHasItsRecordAndNeverReplacesAnother) {
    // The space and the percent sign must be escaped in the record, giving my%20100%25.jpg, while
    // the trashed file keeps its plain name.
    const fs::path first = root / "photos" / "my 100%.jpg";
    Write(first, "first");
    fs::path trashed;
    std::error_code ec;
    ASSERT_TRUE(MoveToTrash(first, &trashed, ec)) << ec.message();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(trashed, Trash() / "files" / "my 100%.jpg");
    EXPECT_EQ(Slurp(trashed), "first");
    const std::string info = Slurp(Trash() / "info" / "my 100%.jpg.trashinfo");
    const std::string head = "[Trash Info]\nPath=" + (root / "photos").string() + "/my%20100%25.jpg\nDeletionDate=";
    ASSERT_TRUE(info.starts_with(head)) << info;
    // DeletionDate=YYYY-MM-DDThh:mm:ss in local time.
    const std::string date = info.substr(head.size());
    // Nineteen characters of timestamp and the closing newline.
    ASSERT_EQ(date.size(), 20u) << info;
    // Each "d" in the mask marks a place that must hold a digit, and the other places must not
    // hold one.
    for (std::size_t i = 0; i < 19; ++i)
        EXPECT_EQ(bool(std::isdigit(static_cast<unsigned char>(date[i]))), std::string("dddd-dd-ddTdd:dd:dd")[i] == 'd')
            << date;
    EXPECT_EQ(date.back(), '\n');

    // The same name again: the earlier item keeps its place and record.
    Write(first, "second");
    // The counter goes before the extension, giving "my 100%.2.jpg", so the item keeps its file
    // type. The record takes the same name with .trashinfo added.
    ASSERT_TRUE(MoveToTrash(first, &trashed, ec));
    EXPECT_EQ(trashed, Trash() / "files" / "my 100%.2.jpg");
    EXPECT_EQ(Slurp(Trash() / "files" / "my 100%.jpg"), "first");
    EXPECT_EQ(Slurp(trashed), "second");
    EXPECT_TRUE(fs::exists(Trash() / "info" / "my 100%.2.jpg.trashinfo"));

    // A folder goes whole; a link goes itself, its target stays.
    Write(root / "album" / "inside.jpg", "x");
    ASSERT_TRUE(MoveToTrash(root / "album", &trashed, ec));
    EXPECT_TRUE(fs::exists(Trash() / "files" / "album" / "inside.jpg"));
    Write(root / "target.jpg", "kept");
    fs::create_symlink(root / "target.jpg", root / "link.jpg");
    ASSERT_TRUE(MoveToTrash(root / "link.jpg", &trashed, ec));
    // symlink_status looks at the link itself. A check that followed it would see only the target
    // and could not tell a moved link from a copied file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(trashed)));
    EXPECT_EQ(Slurp(root / "target.jpg"), "kept");

    // The output path is optional and may be null. A failure is reported through the error code.
    EXPECT_FALSE(MoveToTrash(root / "missing.jpg", nullptr, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // The trash will not take in its own files folder, and what it already holds stays in place.
    EXPECT_FALSE(MoveToTrash(Trash() / "files", nullptr, ec));
    EXPECT_TRUE(fs::exists(Trash() / "files" / "album"));
    // No record without its item, no item without its record.
    for (const auto &e : fs::directory_iterator(Trash() / "info")) {
        // Cuts the 10 characters of ".trashinfo" off the record's name to get the item's name. The
        // item is checked without following links, because one of them is a symlink.
        const auto name = e.path().filename().string();
        EXPECT_TRUE(fs::exists(fs::symlink_status(Trash() / "files" / name.substr(0, name.size() - 10)))) << name;
    }
}

TEST_F(ShellFiles, DeleteWithUndoGoesToTheTrashWithoutItStraightAway) {
    Write(root / "in" / "a.jpg", "a");
    Write(root / "in" / "b.JPG", "b");
    Write(root / "in" / "c.jpg", "c");
    Write(root / "in" / "notes.txt", "n");
    // The pattern is matched with case, so b.JPG stays although it looks like a match. A delete
    // takes no destination, and the one given here is neither used nor created.
    EXPECT_EQ(Op(FO_DELETE, {root / "in" / "*.jpg"}, {root / "ignored"}, FOF_ALLOWUNDO | FOF_NOCONFIRMATION), 0);
    EXPECT_TRUE(fs::exists(Trash() / "files" / "a.jpg"));
    EXPECT_TRUE(fs::exists(Trash() / "files" / "c.jpg"));
    EXPECT_TRUE(fs::exists(root / "in" / "b.JPG"));
    EXPECT_TRUE(fs::exists(root / "in" / "notes.txt"));
    EXPECT_FALSE(fs::exists(root / "ignored"));

    // Without FOF_ALLOWUNDO the file is removed for good and never appears in the trash.
    EXPECT_EQ(Op(FO_DELETE, {root / "in" / "notes.txt"}, {}, FOF_NOCONFIRMATION), 0);
    EXPECT_FALSE(fs::exists(root / "in" / "notes.txt"));
    EXPECT_FALSE(fs::exists(Trash() / "files" / "notes.txt"));

    // A refused confirmation stops before anything happens.
    SetShellConfirmation([](UINT op, const fs::path &) { return op != FO_DELETE; });
    BOOL aborted = FALSE;
    // FOF_NOCONFIRMATION is left out, so the hook is asked and its refusal cancels the operation.
    // The caller learns of it twice, from the return code and from the aborted flag.
    EXPECT_EQ(Op(FO_DELETE, {root / "in" / "b.JPG"}, {}, FOF_ALLOWUNDO, &aborted), int(ERROR_CANCELLED));
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(fs::exists(root / "in" / "b.JPG"));
    // The hook still refuses deletes, but this flag keeps it from being asked, so the missing file
    // itself is what gets reported.
    EXPECT_EQ(Op(FO_DELETE, {root / "in" / "missing.jpg"}, {}, FOF_NOCONFIRMATION), 2);

    // "*.*" takes every name, with or without a dot, hidden ones too; FOF_FILESONLY spares folders.
    Write(root / "tray" / "noext", "1");
    Write(root / "tray" / ".a.jpg.hid", "2");
    Write(root / "tray" / "sub" / "kept.jpg", "3");
    SetShellConfirmation(nullptr);
    EXPECT_EQ(Op(FO_DELETE, {root / "tray" / "*.*"}, {}, FOF_NOCONFIRMATION | FOF_FILESONLY), 0);
    EXPECT_FALSE(fs::exists(root / "tray" / "noext"));
    EXPECT_FALSE(fs::exists(root / "tray" / ".a.jpg.hid"));
    EXPECT_TRUE(fs::exists(root / "tray" / "sub" / "kept.jpg"));
}

TEST_F(ShellFiles, MoveCopyAndRenameFollowTheirDestinations) {
    const fs::path a = root / "a.jpg", b = root / "b.jpg", out = root / "out";
    Write(a, "A");
    Write(b, "B");
    fs::create_directory(out);
    // Collisions are settled without asking the hook.
    const FILEOP_FLAGS quiet = FOF_NOCONFIRMATION;

    // One item into an existing folder; several into a folder that is made.
    EXPECT_EQ(Op(FO_COPY, {a}, {out}, quiet), 0);
    EXPECT_EQ(Slurp(out / "a.jpg"), "A");
    EXPECT_EQ(Op(FO_COPY, {a, b}, {root / "new"}, quiet), 0);
    EXPECT_EQ(Slurp(root / "new" / "b.jpg"), "B");
    // One item to a path that does not exist: its new name.
    EXPECT_EQ(Op(FO_COPY, {a}, {root / "copy.jpg"}, quiet), 0);
    EXPECT_EQ(Slurp(root / "copy.jpg"), "A");
    // One destination per source.
    EXPECT_EQ(Op(FO_COPY, {a, b}, {root / "x.jpg", root / "y.jpg"}, quiet | FOF_MULTIDESTFILES), 0);
    EXPECT_EQ(Slurp(root / "y.jpg"), "B");
    // With FOF_MULTIDESTFILES the lists are paired one to one, so two sources with one destination
    // are rejected.
    EXPECT_EQ(Op(FO_COPY, {a, b}, {root / "x.jpg"}, quiet | FOF_MULTIDESTFILES), 87);

    // A collision: renamed, or replaced, or refused.
    EXPECT_EQ(Op(FO_MOVE, {root / "x.jpg"}, {out / "a.jpg"}, quiet | FOF_RENAMEONCOLLISION), 0);
    // The file that was there keeps its name, and the arriving one becomes "a (2).jpg". Both hold
    // "A" because x.jpg was a copy of a.jpg, so it is the new name and the vanished source that
    // prove the move.
    EXPECT_EQ(Slurp(out / "a.jpg"), "A");
    EXPECT_EQ(Slurp(out / "a (2).jpg"), "A");
    EXPECT_FALSE(fs::exists(root / "x.jpg"));
    // Refuses everything from here on. With no flags the hook is asked and the target survives,
    // while the quiet move after it skips the hook and replaces the file with "B".
    SetShellConfirmation([](UINT, const fs::path &) { return false; });
    BOOL aborted = FALSE;
    EXPECT_EQ(Op(FO_MOVE, {b}, {out / "a.jpg"}, 0, &aborted), int(ERROR_CANCELLED));
    EXPECT_TRUE(aborted);
    EXPECT_EQ(Slurp(out / "a.jpg"), "A");
    EXPECT_EQ(Op(FO_MOVE, {b}, {out / "a.jpg"}, quiet), 0);
    EXPECT_EQ(Slurp(out / "a.jpg"), "B");
    EXPECT_FALSE(fs::exists(b));

    // Rename: a bare name stays in the folder; an existing name is never replaced.
    EXPECT_EQ(Op(FO_RENAME, {out / "a.jpg"}, {"renamed.jpg"}, quiet), 0);
    EXPECT_EQ(Slurp(out / "renamed.jpg"), "B");
    // FOF_NOCONFIRMATION allows a move to overwrite but not a rename, which fails with 183 because
    // the name is taken.
    EXPECT_EQ(Op(FO_RENAME, {out / "renamed.jpg"}, {out / "a (2).jpg"}, quiet), 183);
    EXPECT_EQ(Slurp(out / "a (2).jpg"), "A");
    EXPECT_EQ(Op(FO_RENAME, {out / "renamed.jpg"}, {out / "a (2).jpg"}, quiet | FOF_RENAMEONCOLLISION), 0);
    // The number already in the name is counted up, so a taken "a (2).jpg" leads to "a (3).jpg"
    // and not to a second suffix.
    EXPECT_EQ(Slurp(out / "a (3).jpg"), "B");

    EXPECT_EQ(Op(FO_MOVE, {root / "missing.jpg"}, {out}, quiet), 2);
    EXPECT_EQ(Op(FO_COPY, {a}, {}, quiet), 87);
    SHFILEOPSTRUCTW bad{};
    // Not one of the four FO_ operations.
    bad.wFunc = 9;
    EXPECT_EQ(SHFileOperationW(&bad), 87);
}

// An item on another volume goes to that volume's own Trash, never across volumes.
TEST_F(ShellFiles, ItemOnAnotherVolumeUsesThatVolumesTrash) {
    const fs::path mountPoint = root / "card";
    fs::create_directory(mountPoint);
    // The mounts live in the child's own namespace and go away when it exits, so the parent's
    // clean-up finds only an empty folder. The child leaves through _exit and thus never runs
    // TearDown itself.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Making the mount tree private keeps the tmpfs from spreading to the rest of the system.
        // Status 77 stands for a refused set-up and becomes a skip in the parent.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(77);
        Write(mountPoint / "DCIM" / "IMG_1.JPG", "card");
        fs::path trashed;
        std::error_code ec;
        if (!MoveToTrash(mountPoint / "DCIM" / "IMG_1.JPG", &trashed, ec))
            _exit(10);
        // The volume's trash is a folder at its top, named after the user id.
        const fs::path trash = mountPoint / (".Trash-" + std::to_string(getuid()));
        if (trashed != trash / "files" / "IMG_1.JPG" || Slurp(trashed) != "card")
            _exit(11);
        // On a volume the record's path is relative to the volume's top, so it stays valid
        // wherever the card is mounted next. The newlines on both sides pin the whole line.
        if (Slurp(trash / "info" / "IMG_1.JPG.trashinfo").find("\nPath=DCIM/IMG_1.JPG\n") == std::string::npos)
            _exit(12);
        if (fs::exists(root / "data" / "Trash" / "files" / "IMG_1.JPG"))
            _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "mounting is not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// On a volume whose shared .Trash others could have prepared, only folders of the right owners with safe
// modes are used; anything else sends the item to the user's own .Trash-<uid>, made 0700. Needs a private
// mount namespace (unshare) and root, to make folders that belong to someone else.
TEST_F(ShellFiles, VolumeTrashMadeByOthersIsNotUsed) {
    const fs::path mountPoint = root / "card";
    fs::create_directory(mountPoint);
    constexpr uid_t kOther = 4242;
    // Each row describes a .Trash prepared before the item is trashed. The child runs as root, so
    // owner 0 is both the administrator and the user, and kOther stands for someone else.
    struct Case {
        uid_t trash_owner;   // of .Trash (mode 1777)
        uid_t user_owner;    // of .Trash/<uid>
        mode_t user_mode;    // of .Trash/<uid>
        bool shared_is_used; // the item lands in .Trash/<uid>
    } cases[] = {
        {0, kOther, 0777, false}, // another user's folder, open to all
        {0, kOther, 0700, false}, // another user's folder
        {0, 0, 0777, false},      // ours, but open to all
        {0, 0, 0720, false},      // ours, group may write
        {kOther, 0, 0700, false}, // .Trash not the administrator's
        {0, 0, 0700, true},       // as it should be
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (getuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        int index = 0;
        for (const Case &c : cases) {
            // Counted from 1 so that no failing case can exit with 0. The offsets keep the
            // statuses apart: case 3 landing in the wrong trash exits with 23, and none of the
            // sums equals 77.
            ++index;
            if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
                _exit(77);
            const fs::path shared = mountPoint / ".Trash";
            const fs::path mine = shared / std::to_string(getuid());
            fs::create_directories(mine);
            // The modes are set explicitly because the umask may have narrowed those of the new
            // folders. 01777 is open to all with the sticky bit.
            if (chmod(shared.c_str(), 01777) != 0 || chown(shared.c_str(), c.trash_owner, 0) != 0 ||
                chmod(mine.c_str(), c.user_mode) != 0 || chown(mine.c_str(), c.user_owner, 0) != 0)
                _exit(100 + index);
            Write(mountPoint / "IMG.JPG", "card");
            fs::path trashed;
            std::error_code ec;
            if (!MoveToTrash(mountPoint / "IMG.JPG", &trashed, ec))
                _exit(index);
            const fs::path own = mountPoint / (".Trash-" + std::to_string(getuid()));
            if (trashed != (c.shared_is_used ? mine : own) / "files" / "IMG.JPG")
                _exit(20 + index);
            struct stat st {};
            // lstat does not follow a link, and the 07777 mask covers the special bits as well, so
            // the folder must have exactly mode 0700.
            if (!c.shared_is_used && (lstat(own.c_str(), &st) != 0 || (st.st_mode & 07777) != 0700))
                _exit(40 + index);
            // A rejected folder must stay empty: not even a files or info folder may be left in
            // it.
            if (!c.shared_is_used && !fs::is_empty(mine))
                _exit(60 + index);
            // Each case needs a fresh volume. Without the unmount, the trash folders of one case
            // would still be there for the next.
            if (umount(mountPoint.c_str()) != 0)
                _exit(77);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "needs root and a private mount namespace (unshare), which this sandbox refuses";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "case 1-6, +20 wrong Trash, +40 wrong mode, +60 shared folder touched, "
                                         "+100 set-up failed";
}

} // namespace
