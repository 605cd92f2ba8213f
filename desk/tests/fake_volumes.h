// A volume map over a mount table written by the test: C: the root file system, D: a fixed folder, E: and
// F: two removable card folders, a third volume that the letter file gives B:, G: a network share and H: a
// CD. F:'s folder is not there until a test writes into it: a card reader without a card. The map becomes
// the program's one volume map for the life of the object.
#pragma once

#include "cvtest/support.h"
#include "library/program_volumes.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace desktest {

class FakeVolumes {
public:
    FakeVolumes() : dir_("cvdesk_volumes") {
        namespace fs = std::filesystem;
        for (const char *name : {"D", "E", "B", "H"})
            fs::create_directories(dir_ / name);
        cvplat::VolumeMap::Options options;
        options.mountInfo = dir_ / "mountinfo";
        options.sysRoot = dir_ / "sys";
        options.devRoot = dir_ / "dev";
        options.letterFile = dir_ / "letters";
        fs::create_directories(options.sysRoot / "dev" / "block" / "8:17");
        std::ofstream(options.sysRoot / "dev" / "block" / "8:17" / "removable") << "1\n";
        fs::create_directories(options.sysRoot / "dev" / "block" / "8:49");
        std::ofstream(options.sysRoot / "dev" / "block" / "8:49" / "removable") << "1\n";
        std::ofstream(options.letterFile) << "source:/dev/sdc1\tB\n";
        lines_ = {"27 1 254:0 / / rw,relatime - ext4 /dev/vda rw",
                  "50 27 8:1 / " + D().string() + " rw - ext4 /dev/sda1 rw",
                  "51 27 8:17 / " + E().string() + " rw - vfat /dev/sdb1 rw",
                  "52 27 8:33 / " + B().string() + " rw - ext4 /dev/sdc1 rw",
                  "53 27 8:49 / " + F().string() + " rw - vfat /dev/sdd1 rw",
                  "54 27 0:60 / " + G().string() + " rw - nfs server:/export rw",
                  "55 27 11:0 / " + H().string() + " ro - iso9660 /dev/sr0 ro"};
        WriteTable();
        cvdesk::SetProgramVolumes(std::make_unique<cvplat::VolumeMap>(options));
    }
    ~FakeVolumes() { cvdesk::SetProgramVolumes(nullptr); }

    std::filesystem::path D() const { return dir_ / "D"; }
    std::filesystem::path E() const { return dir_ / "E"; }
    std::filesystem::path B() const { return dir_ / "B"; }
    std::filesystem::path F() const { return dir_ / "F"; }
    std::filesystem::path G() const { return dir_ / "G"; }
    std::filesystem::path H() const { return dir_ / "H"; }

    // Takes the volume at the mount point out of the mount table, or puts it back, as unmounting and
    // mounting it do; its letter stays its own.
    void SetMounted(const std::filesystem::path &mountPoint, bool mounted) {
        if (mounted)
            unmounted_.erase(mountPoint.string());
        else
            unmounted_.insert(mountPoint.string());
        WriteTable();
    }

private:
    void WriteTable() {
        std::ofstream table(dir_ / "mountinfo");
        for (const std::string &line : lines_) {
            const std::size_t at = line.find(" / ", line.find(':')) + 3;
            if (!unmounted_.count(line.substr(at, line.find(' ', at) - at)))
                table << line << "\n";
        }
    }

    cvtest::TempDir dir_;
    std::vector<std::string> lines_;
    std::set<std::string> unmounted_;
};

} // namespace desktest
