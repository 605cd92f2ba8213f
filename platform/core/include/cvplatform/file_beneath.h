// Files from outside the computer (a memory card's): names resolved below an open root folder with no link
// followed, a rename between two such names that never replaces, and copies that never read or write
// through a link and take a std::atomic<int> cancel word that another thread sets.
#pragma once

#include "cvplatform/fd_io.h"
#include "cvplatform/files.h"
#include "cvplatform/types.h"

#include <atomic>
#include <cstddef>
#include <filesystem>

constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921; // a link where none may be followed

// The form for files from outside (a memory card's): the cancel word is a std::atomic<int> that another
// thread sets, and the source is opened without following a link, so a link in its place fails with
// ERROR_CANT_RESOLVE_FILENAME rather than copying what it names. Otherwise as the form of files.h.
BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, void *lpProgressRoutine, void *lpData,
                 std::atomic<int> *pCancel, DWORD dwCopyFlags);
// Without a cancel word: the form of files.h, which follows links as the system's copy does.
inline BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, void *lpProgressRoutine, void *lpData,
                        std::nullptr_t, DWORD dwCopyFlags) {
    return CopyFileExW(lpExistingFileName, lpNewFileName, lpProgressRoutine, lpData, static_cast<BOOL *>(nullptr),
                       dwCopyFlags);
}

namespace cvplat {

// A folder held open, below which names that come from outside (a memory card's files) are resolved with
// no link followed and never above it: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or, where the
// kernel refuses that call, a walk that opens each component with O_NOFOLLOW.
class RootFolder {
public:
    // Opens the root itself; its own path is the caller's and may pass links. False with errno set.
    bool Open(const std::filesystem::path &root);
    bool IsOpen() const { return fd_.IsOpen(); }
    int Descriptor() const { return fd_.Get(); }
    // open(2) of a relative name below the root (empty: the root). An absolute name or one that holds
    // ".." fails with EXDEV, one that passes a link (its last component included) with ELOOP. -1 with
    // errno set.
    int OpenBelow(const std::filesystem::path &name, int flags, unsigned mode = 0) const;
    // Renames between two names below the root, never replacing: EEXIST when `to` is taken, even by a
    // dangling link. The folders of both names are resolved as OpenBelow resolves. 0, or the errno value.
    int RenameBelow(const std::filesystem::path &from, const std::filesystem::path &to) const;
    // For tests: resolve by the component walk even where openat2 works.
    static void UseComponentWalk(bool on);

private:
    UniqueFd fd_;
};

// Copies `from` (opened as that CopyFileExW form opens it) to `to`, a name below `root` resolved with no link
// followed: the data goes into a temporary file made exclusively in the target's folder, which is then
// renamed to `to` without replacing anything (ERROR_FILE_EXISTS when taken). A set *cancel ends the copy
// with ERROR_REQUEST_ABORTED; the temporary file is removed on every failure.
BOOL CopyFileBelow(LPCWSTR from, const RootFolder &root, const std::filesystem::path &to, std::atomic<int> *cancel);

} // namespace cvplat
