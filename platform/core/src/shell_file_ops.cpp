// The shell's file operations (move, copy, delete, rename) over path lists, deletion through the trash.
#include "cvplatform/shell_file_ops.h"

#include "cvplatform/file_replace.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/utf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace cvplat {
namespace {

namespace fs = std::filesystem;

// Carries out one shell request over lists of paths and answers with a Win32 code, zero for
// success. The entry point checks the record, then Run splits the lists, expands wildcards and
// either deletes the sources or pairs each with a target. Transfer settles what happens when a
// target exists and passes the pair to CopyItem or MoveItem, which falls back on copying when a
// rename cannot do the job. The first failure or refusal ends the run, and items already handled
// stay as they are.
std::mutex g_confirmMutex;
// Guarded by g_confirmMutex, as it may be replaced while operations run. Empty means that no
// question is asked.
ShellConfirmation g_confirmation;

bool Confirm(UINT operation, const fs::path &item, FILEOP_FLAGS flags) {
    if (flags & FOF_NOCONFIRMATION)
        return true;
    ShellConfirmation ask;
    {
        // The callback is copied under the lock and called outside it, so it may take its time or
        // install another callback without a deadlock.
        std::lock_guard lock(g_confirmMutex);
        ask = g_confirmation;
    }
    return !ask || ask(operation, item);
}

// A NUL-separated list ended by an empty entry.
std::vector<fs::path> PathList(LPCWSTR list) {
    std::vector<fs::path> out;
    // Each step skips the text and its NUL: "a\0b\0\0" gives a and b. The list must end in a
    // second NUL, or the loop reads past it; a null list gives no paths.
    for (const char16_t *p = list; p && *p; p += U16Length(p) + 1)
        out.emplace_back(Utf16ToUtf8(p));
    return out;
}

bool Exists(const fs::path &p) {
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing and
    // is not overwritten unnoticed.
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool IsDir(const fs::path &p) {
    struct stat st {};
    // A link to a folder is not a folder here, which keeps the recursive copy from walking through
    // links.
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HasWildcard(const fs::path &p) {
    const auto name = p.filename().string();
    return name.find_first_of("*?") != std::string::npos;
}

// The sources with wildcards in their last component expanded, sorted per pattern.
bool Expand(const std::vector<fs::path> &sources, FILEOP_FLAGS flags, std::vector<fs::path> &out) {
    for (const auto &src : sources) {
        if (!HasWildcard(src)) {
            // A plain path that is missing fails the whole request before anything is touched,
            // while a pattern without matches simply adds nothing.
            if (!Exists(src))
                return false;
            out.push_back(src);
            continue;
        }
        const fs::path folder = src.parent_path().empty() ? fs::path(".") : src.parent_path();
        // As in the shell, "*.*" is every name, with or without a dot, and wildcards match hidden names.
        std::string pattern = src.filename().string();
        if (pattern == "*.*")
            pattern = "*";
        std::vector<fs::path> matches;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0)
                continue;
            if ((flags & FOF_FILESONLY) && IsDir(it->path()))
                continue;
            // Built from the given parent, not from `folder`, so a bare "*.txt" gives "a.txt" and
            // not "./a.txt".
            matches.push_back(src.parent_path() / name);
        }
        std::sort(matches.begin(), matches.end());
        out.insert(out.end(), matches.begin(), matches.end());
    }
    return true;
}

// "name (2).ext", "name (3).ext", ... : the first that does not exist; a name that already ends in a
// number counts on from its base name.
fs::path FreeName(const fs::path &target) {
    std::string stem = target.stem().string();
    const std::string ext = target.extension().string();
    const auto open = stem.rfind(" (");
    // Cuts the suffix only when there is at least one digit and nothing else between the brackets.
    // "photo (7).jpg" becomes "photo" and tries "photo (2).jpg" first; "photo ().jpg" and "photo
    // (new).jpg" keep their whole stem.
    if (open != std::string::npos && stem.size() > open + 3 && stem.back() == ')' &&
        std::all_of(stem.begin() + open + 2, stem.end() - 1, [](char c) { return c >= '0' && c <= '9'; }))
        stem.resize(open);
    for (int n = 2;; ++n) {
        fs::path candidate = target.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
        if (!Exists(candidate))
            return candidate;
    }
}

DWORD FromEc(const std::error_code &ec) {
    return ErrnoToWin32(ec.value());
}

DWORD CopyItem(const fs::path &from, const fs::path &to, bool replace) {
    std::error_code ec;
    if (IsDir(from)) {
        // create_directory can return false without an error, for instance when `to` is a link to
        // a folder, so that case needs a code of its own instead of zero.
        if (!IsDir(to) && !fs::create_directory(to, ec))
            return ec ? FromEc(ec) : ERROR_ALREADY_EXISTS;
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
            if (const DWORD rc = CopyItem(it->path(), to / it->path().filename(), replace))
                return rc;
        }
        return ec ? FromEc(ec) : ERROR_SUCCESS;
    }
    // Links are copied as links, before copy_file, which would follow them and copy the contents.
    if (fs::is_symlink(fs::symlink_status(from, ec))) {
        if (Exists(to)) {
            if (!replace)
                return ERROR_ALREADY_EXISTS;
            fs::remove(to, ec);
        }
        fs::copy_symlink(from, to, ec);
        return ec ? FromEc(ec) : ERROR_SUCCESS;
    }
    fs::copy_file(from, to, replace ? fs::copy_options::overwrite_existing : fs::copy_options::none, ec);
    return ec ? FromEc(ec) : ERROR_SUCCESS;
}

DWORD MoveItem(const fs::path &from, const fs::path &to, bool replace) {
    const int err = RenameFile(from, to, replace);
    if (err == 0)
        return ERROR_SUCCESS;
    // Without `replace`, a full folder in the way is a plain collision. With it, ENOTEMPTY goes on
    // to the merge below.
    if (err == EEXIST || (err == ENOTEMPTY && !replace))
        return ERROR_ALREADY_EXISTS;
    if (err != EXDEV && !(err == ENOTEMPTY && IsDir(from)) && !(err == EISDIR))
        return ErrnoToWin32(err);
    // Another volume, or a folder merged into an existing one: copy, then remove the source.
    if (const DWORD rc = CopyItem(from, to, replace))
        return rc;
    std::error_code ec;
    // Reached only after the whole copy succeeded, so a copy that fails halfway leaves the source
    // in place.
    fs::remove_all(from, ec);
    return ec ? FromEc(ec) : ERROR_SUCCESS;
}

DWORD Transfer(UINT op, const fs::path &from, fs::path to, FILEOP_FLAGS flags, SHFILEOPSTRUCTW &rec) {
    if (to.lexically_normal() == from.lexically_normal() && op != FO_RENAME) {
        if (!(flags & FOF_RENAMEONCOLLISION))
            return ERROR_ALREADY_EXISTS;
    }
    bool replace = false;
    if (Exists(to)) {
        // Comes before the question and the rename check, so with this flag nothing is replaced: a
        // taken "a.txt" turns into "a (2).txt".
        if (flags & FOF_RENAMEONCOLLISION) {
            to = FreeName(to);
        } else if (op == FO_RENAME) {
            return ERROR_ALREADY_EXISTS;
        } else if (!(IsDir(from) && IsDir(to))) {
            if (!Confirm(op, to, flags)) {
                rec.fAnyOperationsAborted = TRUE;
                return ERROR_CANCELLED;
            }
            replace = true;
        } else {
            // No question is asked for the folders, and the flag passes down to the files inside,
            // so those with equal names are overwritten.
            replace = true; // folders merge
        }
    }
    if (op == FO_COPY)
        return CopyItem(from, to, replace);
    return MoveItem(from, to, replace);
}

int Run(SHFILEOPSTRUCTW &rec) {
    const FILEOP_FLAGS flags = rec.fFlags;
    const auto given = PathList(rec.pFrom);
    // Noted before the expansion, because a pattern that matches a single file must still treat
    // the target as a folder.
    const bool wildcards = std::any_of(given.begin(), given.end(), HasWildcard);
    std::vector<fs::path> sources;
    if (!Expand(given, flags, sources))
        return ERROR_FILE_NOT_FOUND;
    if (rec.wFunc == FO_DELETE) {
        for (const auto &src : sources) {
            if (!Confirm(FO_DELETE, src, flags)) {
                rec.fAnyOperationsAborted = TRUE;
                return ERROR_CANCELLED;
            }
            std::error_code ec;
            if (flags & FOF_ALLOWUNDO) {
                if (!MoveToTrash(src, nullptr, ec))
                    return static_cast<int>(FromEc(ec));
            } else {
                fs::remove_all(src, ec);
                if (ec)
                    return static_cast<int>(FromEc(ec));
            }
        }
        return ERROR_SUCCESS;
    }
    const auto targets = PathList(rec.pTo);
    if (targets.empty())
        return ERROR_INVALID_PARAMETER;
    if (rec.wFunc == FO_RENAME) {
        if (sources.size() != 1 || targets.size() != 1)
            return ERROR_INVALID_PARAMETER;
        fs::path to = targets[0];
        // A bare new name stays beside its source: /d/a.txt renamed to "b.txt" becomes /d/b.txt.
        if (!to.has_parent_path())
            to = sources[0].parent_path() / to;
        return static_cast<int>(Transfer(FO_RENAME, sources[0], to, flags, rec));
    }
    const bool multi = flags & FOF_MULTIDESTFILES;
    if (multi && targets.size() != sources.size())
        return ERROR_INVALID_PARAMETER;
    // One plain source with a target that is not a folder uses the target as the full new path.
    // Several sources, or a pattern, need a folder to land in, which is created below when
    // missing.
    const bool intoFolder = !multi && (IsDir(targets[0]) || sources.size() > 1 || wildcards);
    if (intoFolder && !IsDir(targets[0])) {
        std::error_code ec;
        fs::create_directories(targets[0], ec);
        if (ec)
            return static_cast<int>(FromEc(ec));
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // With FOF_MULTIDESTFILES the lists pair up by position, hence the equal sizes demanded
        // above. Otherwise only the first target counts.
        const fs::path to = multi ? targets[i] : intoFolder ? targets[0] / sources[i].filename() : targets[0];
        if (const DWORD rc = Transfer(rec.wFunc, sources[i], to, flags, rec))
            return static_cast<int>(rc);
    }
    return ERROR_SUCCESS;
}

} // namespace

void SetShellConfirmation(ShellConfirmation confirmation) {
    std::lock_guard lock(g_confirmMutex);
    g_confirmation = std::move(confirmation);
}

} // namespace cvplat

extern "C" int SHFileOperationW(SHFILEOPSTRUCTW *lpFileOp) {
    // The range check relies on the four operation codes being consecutive, from FO_MOVE to
    // FO_RENAME.
    if (!lpFileOp || !lpFileOp->pFrom || lpFileOp->wFunc < FO_MOVE || lpFileOp->wFunc > FO_RENAME)
        return ERROR_INVALID_PARAMETER;
    // Cleared first, so that a TRUE afterwards means a refused confirmation in this call and not a
    // leftover in the caller's record.
    lpFileOp->fAnyOperationsAborted = FALSE;
    return cvplat::Run(*lpFileOp);
}
