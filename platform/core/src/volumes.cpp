// The volume map: mounted volumes with lasting drive letters, and notices of media arriving and leaving.
#include "cvplatform/volumes.h"

#include "cvplatform/file_replace.h"
#include "cvplatform/registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace cvplat {
namespace {

namespace fs = std::filesystem;

// Keeps a list of mounted volumes, each with a drive letter, built from the mount table. A refresh
// scans the table, sorts out which mounts count as drives, gives them stable ids and letters, and
// compares the result with the previous list to report arrivals and removals through a callback.
// Letters are remembered by volume id in a file, which is loaded before the first scan so that
// known volumes get theirs back. One mutex guards the list, the letters and the callback, as an
// optional watcher thread refreshes alongside the callers' queries.
constexpr char kRootLetter = 'C';
// Letters handed out after C, in this order; A stays free as it always was.
constexpr const char *kLetterOrder = "DEFGHIJKLMNOPQRSTUVWXYZB";
// The mount table is also read this often, for changes the kernel does not signal (and for fake tables).
constexpr int kPollMs = 2000;

struct MountEntry {
    std::string majorMinor;
    std::string root;
    fs::path mountPoint;
    std::string fsType;
    std::string source;
};

bool Octal(char c) {
    return c >= '0' && c <= '7';
}

// Mount table fields escape blanks, tabs, line ends and backslashes as \ooo.
std::string Unescape(const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Three octal digits make one byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A
        // backslash without three octal digits after it is kept as it is.
        if (s[i] == '\\' && i + 3 < s.size() && Octal(s[i + 1]) && Octal(s[i + 2]) && Octal(s[i + 3])) {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<MountEntry> ReadMountInfo(const fs::path &file) {
    std::vector<MountEntry> entries;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majmin, root, point, options, field;
        if (!(fields >> id >> parent >> majmin >> root >> point >> options))
            continue;
        // Optional fields end with a lone "-".
        while (fields >> field && field != "-") {
        }
        MountEntry e;
        if (field != "-" || !(fields >> e.fsType >> e.source))
            continue;
        e.majorMinor = majmin;
        // Unescaping waits until the line has been split, as a blank restored earlier would break
        // a path into two fields.
        e.root = Unescape(root);
        e.mountPoint = Unescape(point);
        e.source = Unescape(e.source);
        entries.push_back(std::move(e));
    }
    return entries;
}

// The added slash keeps the match to whole path components: "/dev/shm" is under "/dev", but
// "/devices" is not.
bool Under(const fs::path &p, const char *base) {
    const std::string s = p.string();
    const std::string b = base;
    return s == b || s.starts_with(b + "/");
}

// A file that cannot be read gives an empty string, which callers comparing with "1" take as not
// set.
std::string ReadFirstLine(const fs::path &p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

} // namespace

struct VolumeMap::Impl {
    Options options;
    mutable std::mutex mutex;
    std::vector<Volume> volumes;
    std::map<std::string, char> letters; // volume id -> letter, including volumes not mounted now
    Callback callback;
    std::thread thread;
    int wake = -1;
    std::atomic<bool> stopping{false};

    void LoadLetters() {
        if (options.letterFile.empty())
            return;
        std::ifstream in(options.letterFile);
        std::string line;
        while (std::getline(in, line)) {
            // Each line is an id, a tab and one letter. Searching from the end lets the id itself
            // hold tabs, and tab + 2 must equal the length so that exactly one character follows.
            const auto tab = line.rfind('\t');
            if (tab == std::string::npos || tab + 2 != line.size())
                continue;
            const char letter = line[tab + 1];
            // C is refused because it belongs to the volume mounted at "/", and A because it is
            // never handed out.
            if (letter >= 'B' && letter <= 'Z' && letter != kRootLetter)
                letters[line.substr(0, tab)] = letter;
        }
    }

    // Failures are ignored: the letters stay valid in memory and are written again the next time a
    // new one is assigned.
    void SaveLetters() const {
        if (options.letterFile.empty())
            return;
        std::string text;
        for (const auto &[id, letter] : letters)
            text += id + '\t' + letter + '\n';
        std::error_code ec;
        fs::create_directories(options.letterFile.parent_path(), ec);
        ReplaceFileContents(options.letterFile, text, ec);
    }

    // Maps device names relative to devRoot to their UUIDs, the form in which Scan looks them up.
    // A link to "../../sda1" in disk/by-uuid is joined to that folder and normalised to
    // devRoot/sda1, giving the key "sda1". An unreadable link is skipped; an error in the listing
    // ends it with what was found so far.
    std::map<std::string, std::string> UuidsByDevice() const {
        std::map<std::string, std::string> uuids;
        std::error_code ec;
        const fs::path folder = options.devRoot / "disk" / "by-uuid";
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code lec;
            const fs::path target = fs::read_symlink(it->path(), lec);
            if (lec)
                continue;
            const fs::path device = (folder / target).lexically_normal();
            uuids[device.lexically_relative(options.devRoot).string()] = it->path().filename().string();
        }
        return uuids;
    }

    bool Removable(const std::string &majorMinor) const {
        const fs::path dev = options.sysRoot / "dev" / "block" / majorMinor;
        std::error_code ec;
        if (fs::exists(dev / "removable", ec))
            return ReadFirstLine(dev / "removable") == "1";
        // A partition: the flag belongs to its disk.
        const fs::path real = fs::canonical(dev, ec);
        // The path must be resolved first, since dev/block holds links: the parent of the real
        // partition folder is its disk, while the parent of the link is just the block folder.
        return !ec && fs::exists(real / "partition", ec) && ReadFirstLine(real.parent_path() / "removable") == "1";
    }

    // Which mounts count as drives, and of which type; DRIVE_UNKNOWN for those that do not.
    UINT TypeOf(const MountEntry &e) const {
        static const char *const kSystemAreas[] = {"/proc", "/sys", "/dev", "/boot", "/snap", "/efi"};
        static const char *const kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "davfs"};
        const fs::path &mp = e.mountPoint;
        // This comes before the test of e.root, so the system volume counts even when it is
        // mounted from a subfolder of its file system.
        if (mp == "/")
            return DRIVE_FIXED;
        if (e.root != "/")
            return DRIVE_UNKNOWN; // a bind mount of a part of another volume (or of a single file)
        for (const char *area : kSystemAreas)
            if (Under(mp, area))
                return DRIVE_UNKNOWN;
        const bool mediaArea = Under(mp, "/media") || Under(mp, "/run/media");
        // /run as a whole belongs to the system, but /run/media is where user media appear, so
        // that part is let through.
        if (Under(mp, "/run") && !mediaArea)
            return DRIVE_UNKNOWN;
        if (std::find(std::begin(kRemote), std::end(kRemote), e.fsType) != std::end(kRemote))
            return DRIVE_REMOTE;
        if (e.source.starts_with("/dev/")) {
            if (e.fsType == "swap" || e.fsType == "squashfs")
                return DRIVE_UNKNOWN;
            if (e.fsType == "iso9660" || e.fsType == "udf")
                return DRIVE_CDROM;
            // A disk mounted in a media area counts as removable whatever its hardware flag says;
            // elsewhere the flag decides.
            return mediaArea || Removable(e.majorMinor) ? DRIVE_REMOVABLE : DRIVE_FIXED;
        }
        if (e.fsType == "tmpfs" || e.fsType == "ramfs") {
            // Only memory volumes mounted where a user mounts volumes, not the system's own.
            const fs::path parent = mp.parent_path();
            if (parent == "/media" || parent == "/mnt" || parent.parent_path() == "/run/media")
                return DRIVE_RAMDISK;
        }
        return DRIVE_UNKNOWN;
    }

    // Builds the list afresh, without letters. The id has to survive a remount, as letters are
    // remembered by it, so a UUID is preferred, then the source, and for memory volumes the file
    // system type with the mount point.
    std::vector<Volume> Scan() {
        std::vector<Volume> found;
        const auto uuids = UuidsByDevice();
        for (const auto &e : ReadMountInfo(options.mountInfo)) {
            const UINT type = TypeOf(e);
            if (type == DRIVE_UNKNOWN)
                continue;
            Volume v;
            v.mountPoint = e.mountPoint;
            v.source = e.source;
            v.fsType = e.fsType;
            v.driveType = type;
            // The source is taken relative to "/dev" and not to devRoot, because the mount table
            // names real device paths; both sides then meet on a plain name such as "sda1".
            const std::string device =
                e.source.starts_with("/dev/") ? fs::path(e.source).lexically_relative("/dev").string() : "";
            if (auto it = uuids.find(device); !device.empty() && it != uuids.end())
                v.id = "uuid:" + it->second;
            else if (!device.empty() || type == DRIVE_REMOTE)
                v.id = "source:" + e.source;
            else
                v.id = "mount:" + e.fsType + ":" + e.mountPoint.string();
            // A later mount on the same point hides the earlier one.
            found.erase(std::remove_if(found.begin(), found.end(),
                                       [&](const Volume &o) { return o.mountPoint == v.mountPoint; }),
                        found.end());
            found.push_back(std::move(v));
        }
        // The same volume mounted twice: the second mount is a volume of its own.
        std::map<std::string, int> seen;
        for (auto &v : found)
            if (seen[v.id]++)
                v.id += "@" + v.mountPoint.string();
        return found;
    }

    // Works in three passes: C for the root volume, then remembered letters, then new ones. A
    // letter of 0 means none yet, and used collects what is taken in this scan. The root's C is
    // never stored in the letters map. Call with the mutex held, as the map is read and changed
    // here.
    void AssignLetters(std::vector<Volume> &found) {
        bool changed = false;
        std::string used;
        for (auto &v : found) {
            if (v.mountPoint == "/") {
                v.letter = kRootLetter;
                used += kRootLetter;
            }
        }
        // Volumes that had a letter get it back first, so a newcomer cannot take it.
        for (auto &v : found) {
            if (v.letter)
                continue;
            auto it = letters.find(v.id);
            // Two ids can share a letter if the file says so; the first one in the scan gets it,
            // and the other goes on to the next pass for a new one.
            if (it != letters.end() && used.find(it->second) == std::string::npos) {
                v.letter = it->second;
                used += v.letter;
            }
        }
        for (auto &v : found) {
            if (v.letter)
                continue;
            auto takenByAny = [&](char c) {
                return std::any_of(letters.begin(), letters.end(), [&](const auto &kv) { return kv.second == c; });
            };
            char pick = 0;
            // Letters remembered for absent volumes are passed over at first. If D belongs to a
            // stick that is unplugged, a new volume gets E, and the stick finds D free on its
            // return.
            for (const char *c = kLetterOrder; *c && !pick; ++c)
                if (used.find(*c) == std::string::npos && !takenByAny(*c))
                    pick = *c;
            // Every letter was handed out once: reuse one of a volume that is not mounted now.
            for (const char *c = kLetterOrder; *c && !pick; ++c)
                if (used.find(*c) == std::string::npos)
                    pick = *c;
            if (!pick)
                continue; // more volumes than letters: this one gets none
            // The former owner loses its entry, so the reused letter is not remembered for two
            // volumes; when it comes back it is treated as a newcomer.
            for (auto it = letters.begin(); it != letters.end();)
                it = it->second == pick ? letters.erase(it) : std::next(it);
            letters[v.id] = pick;
            v.letter = pick;
            used += pick;
            changed = true;
        }
        // Volumes left without a letter are dropped from the list, so the letters in it run from B
        // to Z and can be used directly as bit positions.
        found.erase(std::remove_if(found.begin(), found.end(), [](const Volume &v) { return v.letter == 0; }),
                    found.end());
        std::sort(found.begin(), found.end(), [](const Volume &a, const Volume &b) { return a.letter < b.letter; });
        // Only new assignments change the map, so an ordinary poll writes nothing to disk.
        if (changed)
            SaveLetters();
    }

    std::optional<Volume> ByLetter(char letter) const {
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
        std::lock_guard lock(mutex);
        for (const auto &v : volumes)
            if (v.letter == letter)
                return v;
        return std::nullopt;
    }

    // Body of the watcher thread. It sleeps until the mount table signals a change, the wake
    // descriptor is written or kPollMs has passed, then refreshes. If the table cannot be opened,
    // only the wake descriptor and the timeout remain.
    void Watch() {
        const int fd = ::open(options.mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
        while (!stopping) {
            pollfd fds[2] = {{wake, POLLIN, 0}, {fd, POLLPRI, 0}};
            const int n = ::poll(fds, fd >= 0 ? 2 : 1, kPollMs);
            // Checked again after the wait, so a wake-up from StopWatching ends the loop without
            // another scan.
            if (stopping)
                break;
            if (n < 0 && errno != EINTR)
                break;
            if (fd >= 0 && (fds[1].revents & (POLLPRI | POLLERR)))
                ::lseek(fd, 0, SEEK_SET); // re-arms the change signal
            Refresh();
        }
        if (fd >= 0)
            ::close(fd);
    }

    // Scanning and swapping the list happen under one lock, so concurrent refreshes cannot both
    // report the same change. Removals are reported before arrivals, each in letter order. Returns
    // whether anything changed.
    bool Refresh() {
        std::vector<VolumeChange> changes;
        Callback cb;
        {
            std::lock_guard lock(mutex);
            auto found = Scan();
            AssignLetters(found);
            auto same = [](const Volume &a, const Volume &b) {
                // A volume that moves to another mount point or letter counts as a different one,
                // so it is reported as removed and then as added.
                return a.id == b.id && a.mountPoint == b.mountPoint && a.letter == b.letter;
            };
            for (const auto &old : volumes)
                if (std::none_of(found.begin(), found.end(), [&](const Volume &v) { return same(v, old); }))
                    changes.push_back(
                        {old.driveType == DRIVE_REMOVABLE ? SHCNE_MEDIAREMOVED : SHCNE_DRIVEREMOVED, old});
            for (const auto &v : found)
                if (std::none_of(volumes.begin(), volumes.end(), [&](const Volume &old) { return same(v, old); }))
                    changes.push_back({v.driveType == DRIVE_REMOVABLE ? SHCNE_MEDIAINSERTED : SHCNE_DRIVEADD, v});
            volumes = std::move(found);
            cb = callback;
        }
        // The callback runs on the thread that called Refresh, after the lock is released, so it
        // may query this map without deadlock. It is a copy: a callback set meanwhile takes effect
        // from the next refresh.
        if (cb)
            for (const auto &c : changes)
                cb(c);
        return !changes.empty();
    }
};

VolumeMap::Options VolumeMap::SystemOptions() {
    Options options;
    options.letterFile = DefaultRegistryLocations().userFolder / "drive-letters";
    return options;
}

VolumeMap::VolumeMap() : VolumeMap(SystemOptions()) {}

VolumeMap::VolumeMap(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->LoadLetters();
    // No callback can be set yet, so volumes mounted at construction are not announced; they are
    // read through Volumes().
    impl_->Refresh();
}

VolumeMap::~VolumeMap() {
    StopWatching();
}

bool VolumeMap::Refresh() {
    return impl_->Refresh();
}

std::vector<Volume> VolumeMap::Volumes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->volumes;
}

// Bit 0 stands for A: with C and D present the mask is (1 << 2) | (1 << 3) = 0xC.
DWORD VolumeMap::GetLogicalDrives() const {
    std::lock_guard lock(impl_->mutex);
    DWORD mask = 0;
    for (const auto &v : impl_->volumes)
        mask |= 1u << (v.letter - 'A');
    return mask;
}

UINT VolumeMap::GetDriveType(char letter) const {
    const auto v = impl_->ByLetter(letter);
    return v ? v->driveType : DRIVE_NO_ROOT_DIR;
}

std::optional<Volume> VolumeMap::VolumeOf(char letter) const {
    return impl_->ByLetter(letter);
}

// Picks the volume with the longest mount point containing the path, since "/" contains every
// absolute path. The test is on the text alone: links are not followed, and a relative path finds
// no volume.
std::optional<Volume> VolumeMap::VolumeOfPath(const std::filesystem::path &path) const {
    const auto p = path.lexically_normal();
    std::lock_guard lock(impl_->mutex);
    const Volume *best = nullptr;
    for (const auto &v : impl_->volumes) {
        const auto rel = p.lexically_relative(v.mountPoint);
        // For the mount point "/media/usb", the path "/media/usb2/a" becomes "../usb2/a" and is
        // outside, while the mount point itself becomes "." and is inside.
        const bool inside = !rel.empty() && *rel.begin() != "..";
        if (inside && (!best || v.mountPoint.string().size() > best->mountPoint.string().size()))
            best = &v;
    }
    return best ? std::optional<Volume>(*best) : std::nullopt;
}

bool VolumeMap::IsVolumeReady(char letter) const {
    const auto v = impl_->ByLetter(letter);
    struct statvfs st {};
    return v && ::statvfs(v->mountPoint.c_str(), &st) == 0;
}

bool VolumeMap::GetDiskFreeSpace(const std::filesystem::path &path, ULONGLONG &freeToCaller, ULONGLONG &total,
                                 ULONGLONG &totalFree) const {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0)
        return false;
    // The cast comes before the multiplication so that it is done in 64 bits: 2,000,000 blocks of
    // 4096 bytes are 8,192,000,000. f_bavail leaves out blocks reserved for privileged users,
    // which f_bfree includes. On failure the outputs are left untouched.
    freeToCaller = ULONGLONG(st.f_bavail) * st.f_frsize;
    total = ULONGLONG(st.f_blocks) * st.f_frsize;
    totalFree = ULONGLONG(st.f_bfree) * st.f_frsize;
    return true;
}

void VolumeMap::SetCallback(Callback callback) {
    std::lock_guard lock(impl_->mutex);
    impl_->callback = std::move(callback);
}

// Does nothing if a watcher was already started. The thread handle and the wake descriptor are not
// covered by the mutex, so starting and stopping must not run at the same time.
bool VolumeMap::StartWatching() {
    if (impl_->thread.joinable())
        return true;
    impl_->wake = ::eventfd(0, EFD_CLOEXEC);
    if (impl_->wake < 0)
        return false;
    // An earlier stop leaves the flag set, and a new thread would then end at once, so it is
    // cleared before the thread starts.
    impl_->stopping = false;
    impl_->thread = std::thread([this] { impl_->Watch(); });
    return true;
}

void VolumeMap::StopWatching() {
    if (!impl_->thread.joinable())
        return;
    // The flag is set before the wake-up, so the woken thread is sure to see it. The descriptor is
    // closed only after the join, as the thread may still be polling it, and the join also waits
    // for a refresh and its callbacks to finish.
    impl_->stopping = true;
    const uint64_t one = 1;
    if (::write(impl_->wake, &one, sizeof one) < 0) {
        // The thread still ends at its next look at the table.
    }
    impl_->thread.join();
    ::close(impl_->wake);
    impl_->wake = -1;
}

} // namespace cvplat
