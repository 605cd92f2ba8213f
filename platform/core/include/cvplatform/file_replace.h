// Replacing a file safely: write a temporary file beside the target, flush it to disk, rename it over
// the target and flush the folder. Until Commit() succeeds the target is untouched; an abandoned or
// failed writer removes its temporary file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace cvplat {

class ReplacingFileWriter {
public:
    explicit ReplacingFileWriter(std::filesystem::path target);
    ~ReplacingFileWriter();
    ReplacingFileWriter(const ReplacingFileWriter &) = delete;
    ReplacingFileWriter &operator=(const ReplacingFileWriter &) = delete;

    // Creates the temporary file (exclusively, in the target's folder).
    bool Open(std::error_code &ec);
    // As Open, but the temporary file has no name until RenameOver, which names it and renames it over the
    // target at once: a process killed while writing leaves nothing beside the target. File systems without
    // unnamed files get a named one, as Open makes. TemporaryPath() stays empty until then.
    bool OpenUnnamed(std::error_code &ec);
    bool Write(const void *data, std::size_t size, std::error_code &ec);
    // The temporary file's descriptor, for writers that need a FILE* (fdopen a dup of it).
    int Descriptor() const { return fd_; }
    // Gives the temporary file the target's permissions (and owner where allowed), syncs it and renames
    // it over the target, then syncs the folder. True once the rename is done, even when the folder sync
    // then fails (that failure goes to stderr).
    bool Commit(std::error_code &ec);
    // Commit in two halves, for files saved together (SealAll): Seal gives the temporary file the target's
    // permissions, syncs and closes it; RenameOver then renames a sealed file over the target and leaves
    // the folder's sync to the caller. A failed half abandons the temporary file.
    bool Seal(std::error_code &ec);
    bool RenameOver(std::error_code &ec);
    bool IsSealed() const { return sealed_; }
    // Drops the temporary file; the target stays as it was.
    void Abandon();

    const std::filesystem::path &TemporaryPath() const { return temp_; }
    const std::filesystem::path &Target() const { return target_; }

private:
    friend void SealAll(std::span<ReplacingFileWriter *const>, std::span<std::error_code>, int);
    // Seal's steps: the target's permissions given to an open, unfailed temporary file; its data synced;
    // the file closed once its data is on disk. A failed step abandons the temporary file.
    bool Prepare(std::error_code &ec);
    bool SyncAndClose(std::error_code &ec);
    bool CloseSynced(std::error_code &ec);
    // Gives an unnamed temporary file a name in the target's folder and closes it.
    bool NameAndClose(std::error_code &ec);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool failed_ = false;
    bool sealed_ = false;
    bool unnamed_ = false;
};

// Seals every writer; errors[i] receives writer i's failure (errors holds one entry a writer). Files on a
// local disk file system share one sync of that file system; the others are synced one by one, up to
// `threads` of them at once so that their waits on the disk overlap.
void SealAll(std::span<ReplacingFileWriter *const> writers, std::span<std::error_code> errors, int threads);

// Runs work(0) ... work(count - 1), up to `threads` of them at once (this thread among them), for work that
// mostly waits on the disk. Returns when all are done.
void ForEachOnThreads(std::size_t count, int threads, const std::function<void(std::size_t)> &work);

// Replaces (or creates) `target` with `contents` through a ReplacingFileWriter.
bool ReplaceFileContents(const std::filesystem::path &target, std::string_view contents, std::error_code &ec);

// Renames from to to; without replace an existing target is never touched and the result is EEXIST. A
// file system that refuses the no-replace rename (EINVAL) gets a hard link and the source's removal
// instead, which is just as atomic. 0, or the errno value of the failure.
int RenameFile(const std::filesystem::path &from, const std::filesystem::path &to, bool replace);

// fsync of a folder, so that a rename inside it is durable.
bool SyncFolder(const std::filesystem::path &folder, std::error_code &ec);

// Tells an observer each durable step as it is done: "filesystem" (one sync of a whole file system, the path
// of a temporary file on it), "sync" (a temporary file's data, its path), "rename" (the target's path) and
// "folder" (the folder's path). For tests that check the order; null
// (the default) for none. The observer may be called from several threads at once.
using ReplaceObserver = void (*)(const char *step, const std::filesystem::path &path);
void SetReplaceObserver(ReplaceObserver observer);

} // namespace cvplat
