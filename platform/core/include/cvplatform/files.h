// Files and the user's folders: the Win32 calls the programs make on files, over POSIX, and the helper
// that makes names from outside safe to use as file names.
#pragma once

#include "cvplatform/types.h"

#include <filesystem>
#include <string>
#include <string_view>

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

constexpr DWORD COPY_FILE_FAIL_IF_EXISTS = 0x1;

constexpr DWORD ERROR_REQUEST_ABORTED = 1235;

constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr int CSIDL_PERSONAL = 5;
constexpr int CSIDL_MYMUSIC = 13;
constexpr int CSIDL_MYVIDEO = 14;
constexpr int CSIDL_APPDATA = 26;
constexpr int CSIDL_MYPICTURES = 39;

extern "C" {
// Renames `lpExistingFileName`; without MOVEFILE_REPLACE_EXISTING an existing target is kept and the
// result is ERROR_ALREADY_EXISTS. Across volumes only with MOVEFILE_COPY_ALLOWED (a copy, then the
// source is removed). FALSE with the thread's last error on failure.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
// Copies into a temporary file beside the target and renames it into place, so the target is never seen
// half-written; the copy keeps the source's permissions and modification time. A set *pbCancel (read
// atomically between chunks, so another thread may set it, itself through std::atomic_ref) ends the copy
// with ERROR_REQUEST_ABORTED and leaves the target as it was. No progress routine is supported:
// lpProgressRoutine must be null.
BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, void *lpProgressRoutine, void *lpData,
                 BOOL *pbCancel, DWORD dwCopyFlags);
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
BOOL CreateHardLinkW(LPCWSTR lpFileName, LPCWSTR lpExistingFileName, void *lpSecurityAttributes);
// The user's folder for documents, pictures, music, videos, the desktop or application data, written into
// `pszPath` (MAX_PATH characters); with `fCreate` it is made when missing.
BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR pszPath, int csidl, BOOL fCreate);
}

namespace cvplat {

// Exclusive use of a file among the programs of this system, as a share mode of 0 gives it: an open
// that holds an exclusive lock on its open file. A second gate on the same file, in this process or
// another, fails with ERROR_SHARING_VIOLATION until the first is closed. The lock is advisory: it binds
// our programs, not others.
class FileGate {
public:
    FileGate() = default;
    FileGate(FileGate &&other) noexcept;
    FileGate &operator=(FileGate &&other) noexcept;
    FileGate(const FileGate &) = delete;
    FileGate &operator=(const FileGate &) = delete;
    ~FileGate();

    // `flags` as for open(2) (O_CLOEXEC is added). False with the thread's last error set: 32 when the
    // file is in use, else the open's own error.
    bool Open(const std::filesystem::path &path, int flags, unsigned mode = 0666);
    int Descriptor() const { return fd_; }
    void Close();

    // For tests: the next `count` opens of `path` fail with `error` (32 or 33) as if another program held
    // it. A count of 0 ends the simulation.
    static void SimulateInUse(const std::filesystem::path &path, int count, DWORD error);

private:
    int fd_ = -1;
};

// Whether the file can be opened with `flags` while no program of ours holds its gate: Linux has no share
// modes, so a writer of ours holding the gate tells that the file is still being written. The file is
// closed again at once, and nothing is created. False with the thread's last error set (32 while held).
bool FileGateIsFree(const std::filesystem::path &path, int flags);

// The folder for a CSIDL value: the XDG user folders ($XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents,
// ~/Pictures, ...), and the APPDATA folder. Empty for a value we do not know.
std::filesystem::path UserFolder(int csidl);

// A name from outside (a vocabulary, a server, a memory card) made safe as one file name: '/', NUL and
// control characters are dropped, and a name that is then empty, "." or ".." becomes "_".
std::string SafeFileName(std::string_view name);

} // namespace cvplat
