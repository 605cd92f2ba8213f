// The volume map: the mounted volumes a user would call drives, each with a drive letter that stays the
// same for the same volume (by its file-system UUID, else its device or mount), so that code written
// around drive roots, drive masks and drive types keeps working. The root file system is always C.
#pragma once

#include "cvplatform/types.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// Shell change events that the volume map reports.
constexpr LONG SHCNE_MEDIAINSERTED = 0x20;
constexpr LONG SHCNE_MEDIAREMOVED = 0x40;
constexpr LONG SHCNE_DRIVEREMOVED = 0x80;
constexpr LONG SHCNE_DRIVEADD = 0x100;

namespace cvplat {

struct Volume {
    char letter = 0;
    std::filesystem::path mountPoint;
    std::string source; // device or server share
    std::string fsType;
    std::string id; // what the letter is kept for
    UINT driveType = DRIVE_UNKNOWN;
};

struct VolumeChange {
    LONG event = 0; // SHCNE_*: media events for removable volumes, drive events for the others
    Volume volume;
};

class VolumeMap {
public:
    struct Options {
        std::filesystem::path mountInfo = "/proc/self/mountinfo";
        std::filesystem::path sysRoot = "/sys"; // block devices' "removable" flags
        std::filesystem::path devRoot = "/dev"; // disk/by-uuid links
        std::filesystem::path letterFile;       // where the letters are kept; empty: this process only
    };
    // The system's tables, with the letters kept in drive-letters of the registry's user folder, so that
    // every program of the user sees the same letters.
    static Options SystemOptions();
    using Callback = std::function<void(const VolumeChange &)>;

    VolumeMap(); // SystemOptions()
    explicit VolumeMap(Options options);
    ~VolumeMap();
    VolumeMap(const VolumeMap &) = delete;
    VolumeMap &operator=(const VolumeMap &) = delete;

    // Reads the mount table again; reports each volume that came or went to the callback, and answers
    // whether anything changed.
    bool Refresh();
    std::vector<Volume> Volumes() const;

    // Bit n set for drive letter 'A' + n.
    DWORD GetLogicalDrives() const;
    UINT GetDriveType(char letter) const;
    std::optional<Volume> VolumeOf(char letter) const;
    // The volume holding `path`: the one with the longest mount point above it.
    std::optional<Volume> VolumeOfPath(const std::filesystem::path &path) const;
    // True when the volume's root can be asked for its file-system figures (media present).
    bool IsVolumeReady(char letter) const;
    // GetDiskFreeSpaceEx: bytes free to the caller, total bytes, bytes free in all.
    bool GetDiskFreeSpace(const std::filesystem::path &path, ULONGLONG &freeToCaller, ULONGLONG &total,
                          ULONGLONG &totalFree) const;

    // Changes are reported on a thread of the map, which polls the mount table, until StopWatching.
    void SetCallback(Callback callback);
    bool StartWatching();
    void StopWatching();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cvplat
