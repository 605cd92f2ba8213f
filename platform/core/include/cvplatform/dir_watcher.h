// Watching folders for changes of their files and subfolders. One thread serves every watched folder of a
// watcher; each watched folder has its own kernel queue, with one watch per folder of its tree.
#pragma once

#include "cvplatform/types.h"

#include <filesystem>
#include <functional>
#include <memory>

constexpr DWORD FILE_ACTION_ADDED = 1;
constexpr DWORD FILE_ACTION_REMOVED = 2;
constexpr DWORD FILE_ACTION_MODIFIED = 3;
constexpr DWORD FILE_ACTION_RENAMED_OLD_NAME = 4;
constexpr DWORD FILE_ACTION_RENAMED_NEW_NAME = 5;

constexpr DWORD FILE_NOTIFY_CHANGE_FILE_NAME = 0x001;
constexpr DWORD FILE_NOTIFY_CHANGE_DIR_NAME = 0x002;
constexpr DWORD FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x004;
constexpr DWORD FILE_NOTIFY_CHANGE_SIZE = 0x008;
constexpr DWORD FILE_NOTIFY_CHANGE_LAST_WRITE = 0x010;
constexpr DWORD FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x020;
constexpr DWORD FILE_NOTIFY_CHANGE_CREATION = 0x040;
constexpr DWORD FILE_NOTIFY_CHANGE_SECURITY = 0x100;

namespace cvplat {

enum class DirNoticeKind {
    Change, // `action` happened to `name`
    Rescan, // changes were lost (the kernel queue overflowed): list the folder again
    Error,  // `error` stopped part of the watch; with `watchEnded` the whole watch is gone
};

struct DirNotice {
    DirNoticeKind kind = DirNoticeKind::Change;
    std::filesystem::path folder; // the watched folder as given to Watch
    DWORD action = 0;             // FILE_ACTION_*
    std::filesystem::path name;   // relative to the watched folder
    bool directory = false;
    DWORD error = 0; // Win32 code
    bool watchEnded = false;
};

class DirWatcher {
public:
    // Runs on the watcher's thread, holding the watcher's lock (so that Unwatch can wait for it). It may
    // call Watch and Unwatch, but must not destroy the watcher nor wait for a thread that calls it.
    using Callback = std::function<void(const DirNotice &)>;

    DirWatcher();
    ~DirWatcher();
    DirWatcher(const DirWatcher &) = delete;
    DirWatcher &operator=(const DirWatcher &) = delete;

    // Starts watching `folder` (replacing an earlier watch of it) for the FILE_NOTIFY_CHANGE_* kinds in
    // `filter`. A rename inside the watched tree gives FILE_ACTION_RENAMED_OLD_NAME directly followed by
    // FILE_ACTION_RENAMED_NEW_NAME; a move out of the tree counts as removed, a move into it as added.
    // Writes are reported once the writer closes the file. Symbolic links are never followed. A folder
    // created inside the tree is watched first and then listed, so files made in it at once are reported.
    // Answers 0 or a Win32 error code (also set as the thread's last error).
    DWORD Watch(const std::filesystem::path &folder, DWORD filter, bool subtree, Callback callback);
    // True when a watch was found and stopped. Once it returns, no notice of that watch is delivered.
    bool Unwatch(const std::filesystem::path &folder);
    bool IsWatching(const std::filesystem::path &folder) const;
    // Stops every watch and the thread; false when nothing was watched.
    bool UnwatchAll();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cvplat
