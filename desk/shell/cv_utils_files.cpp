// Files and folders: moves and opens that wait out other programs, whole-folder copies and deletions
// that never follow symbolic links, and deletion into the Trash.
#include "shell/cv_utils.h"

#include "cvplatform/files.h"
#include "cvplatform/retry.h"
#include "cvplatform/shell_file_ops.h"
#include "cvplatform/utf.h"
#include "library/shell_file_operation.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A null text gives an empty path, so callers need no null check of their own.
fs::path PathOf(LPCWSTR text) {
    return fs::path(cvplat::Utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view()));
}

// is_directory follows links, so the second test is what keeps the recursive copy and deletion
// from walking out of the tree through a linked folder.
bool IsFolder(const fs::directory_entry &entry) {
    std::error_code ec;
    return entry.is_directory(ec) && !entry.is_symlink(ec);
}

// A link is refused because fs::permissions would follow it and change its target; otherwise only
// the owner's write bit is added and the other bits stay.
bool ClearReadOnlyPath(const fs::path &path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || fs::is_symlink(status))
        return false;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    return !ec;
}

// An existing target folder is no error: `created` becomes false and the files are merged into it.
bool CopyFolderTree(const fs::path &source, const fs::path &target, bool &created) {
    std::error_code ec;
    created = fs::create_directory(target, ec);
    if (ec)
        return false;
    bool ok = true;
    fs::directory_iterator it(source, ec);
    if (ec)
        return false;
    for (const fs::directory_entry &entry : it) {
        const fs::path to = target / entry.path().filename();
        if (IsFolder(entry)) {
            bool made = false;
            // The call stands before `&& ok`, so an earlier failure does not short-circuit the
            // remaining copies; `made` is dropped because only the top folder's newness counts.
            ok = CopyFolderTree(entry.path(), to, made) && ok;
        } else if (entry.is_symlink(ec)) {
            // copy_symlink fails on a name that is taken, so the old entry goes first; its result
            // then replaces any error of the removal.
            fs::remove(to, ec);
            fs::copy_symlink(entry.path(), to, ec);
            ok = !ec && ok;
        } else {
            // An existing read-only file would refuse the overwriting below.
            if (fs::exists(fs::symlink_status(to, ec)))
                ClearReadOnlyPath(to);
            const std::u16string from16 = cvplat::Utf8ToUtf16(entry.path().string());
            const std::u16string to16 = cvplat::Utf8ToUtf16(to.string());
            ok = CopyFileW(from16.c_str(), to16.c_str(), FALSE) && ok;
        }
    }
    return ok;
}

bool DeleteTree(const fs::path &folder) {
    std::error_code ec;
    // Entries of a folder without the write right cannot go: the folder's own right comes first here.
    ClearReadOnlyPath(folder);
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    bool ok = true;
    for (const fs::directory_entry &entry : it) {
        if (IsFolder(entry)) {
            ok = DeleteTree(entry.path()) && ok;
        } else {
            fs::remove(entry.path(), ec);
            ok = !ec && ok;
        }
    }
    // Removed last, since fs::remove takes only an empty folder; an entry that stayed behind makes
    // this fail too.
    fs::remove(folder, ec);
    return !ec && ok;
}

} // namespace

BOOL MoveFileWithRetry(LPCWSTR from, LPCWSTR to, DWORD flags) {
    return cvplat::MoveFileWithRetryPolicy(from, to, flags, cvplat::MoveRetryPolicy());
}

std::FILE *OpenFileWithRetry(LPCWSTR path, LPCWSTR mode) {
    const std::string narrowMode = cvplat::Utf16ToUtf8(mode ? std::u16string_view(mode) : std::u16string_view());
    return cvplat::OpenFileWithRetryPolicy(PathOf(path), narrowMode, cvplat::OpenRetryPolicy(narrowMode));
}

int ClearReadOnly(LPCWSTR path) {
    return ClearReadOnlyPath(PathOf(path)) ? 1 : 0;
}

int CopyFolder(LPCWSTR source, LPCWSTR target) {
    bool created = false;
    const bool ok = CopyFolderTree(PathOf(source), PathOf(target), created);
    // Copying into an existing folder therefore returns 0 even when each file arrived.
    return ok && created ? 1 : 0;
}

int DeleteFolderTree(LPCWSTR folder) {
    std::error_code ec;
    const fs::path path = PathOf(folder);
    // The link itself is examined, so a link to a folder returns 0 and its target is left alone.
    if (!fs::is_directory(fs::symlink_status(path, ec)))
        return 0;
    return DeleteTree(path) ? 1 : 0;
}

int ShellDeleteFile(LPCWSTR path, BOOL confirm) {
    if (!path || !*path)
        return 2;
    CShellFileOperation op;
    op.AddSource(path);
    const CCorvaneApp *app = GetCorvaneApp();
    op.SetOperation(FO_DELETE, app ? app->GetMainWnd() : nullptr, FALSE, TRUE, FALSE, !confirm, TRUE, TRUE, TRUE);
    BOOL started = FALSE, aborted = FALSE;
    const BOOL done = op.Execute(&started, nullptr, &aborted);
    if (!started)
        return 2;
    // A deletion that started but was aborted gives 3, even if Execute reported success.
    return done && !aborted ? 1 : 3;
}

bool IsReadableMediaFile(const std::string &path) {
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0)
        return false;
    if (!S_ISLNK(own.st_mode))
        return S_ISREG(own.st_mode);
    // A loop of links fails here (ELOOP), and a link out of the folder to a system file is refused.
    std::error_code ec;
    // If only this call fails, the next may clear `ec`, but the target is then empty and stat
    // refuses it.
    const fs::path target = fs::canonical(path, ec);
    const fs::path folder = fs::canonical(fs::path(path).parent_path(), ec);
    struct stat status {};
    if (ec || ::stat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // The closing slash keeps a folder /a/pics from matching /a/pics2/x.jpg; the root already ends
    // in one.
    const std::string prefix = folder == "/" ? std::string("/") : folder.string() + "/";
    return target.string().starts_with(prefix);
}
