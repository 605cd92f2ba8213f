/*
 * Checks the SHA-1 code and the disk and adapter lookups. A FakeMachine builds a small directory
 * tree under /tmp, and its paths are passed in place of the system's own, so those results don't
 * depend on the host. The last test reads the real machine and checks only that something is
 * found.
 */
#include "cvplatform/machine_id.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

#include "cvtest/support.h"
#include <unistd.h>

using namespace cvplat;
namespace fs = std::filesystem;

namespace {

// Owns its directory tree: the destructor deletes it, so a copy that goes away would remove the
// files the original still points at.
struct FakeMachine {
    fs::path root;
    MachineFactsSources sources;
    FakeMachine() {
        char tmpl[] = "/tmp/cv_machine_XXXXXX";
        // mkdtemp writes the final name into its argument, hence the writable array; root keeps
        // its own copy of the result.
        root = mkdtemp(tmpl);
        sources.sysRoot = root / "sys";
        sources.udevData = root / "udev";
        sources.machineIdFile = root / "machine-id";
        fs::create_directories(sources.sysRoot / "block");
        fs::create_directories(sources.sysRoot / "class" / "net");
        fs::create_directories(sources.udevData);
        Put(sources.machineIdFile, "0123456789abcdef0123456789abcdef\n");
    }
    ~FakeMachine() { fs::remove_all(root); }
    static void Put(const fs::path &p, const std::string &text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // dev is the major:minor pair, which also names the disk's file in the udev data: 8:0 leads to
    // b8:0. A disk without a device directory counts as virtual.
    void Disk(const std::string &name, const std::string &dev, bool hardware) {
        Put(sources.sysRoot / "block" / name / "dev", dev + "\n");
        if (hardware)
            fs::create_directories(sources.sysRoot / "block" / name / "device");
    }
    void Adapter(const std::string &name, const std::string &address, const std::string &type, bool hardware) {
        const auto dir = sources.sysRoot / "class" / "net" / name;
        Put(dir / "address", address + "\n");
        Put(dir / "type", type + "\n");
        if (hardware)
            fs::create_directories(dir / "device");
    }
};

// SHA-1 as the system's own tool computes it.
std::string ToolSha1(const std::string &data) {
    cvtest::TempDir dir("cv_sha1");
    cvtest::WriteFile(dir / "data", data);
    return cvtest::Run({"sha1sum", (dir / "data").string()}).out.substr(0, 40);
}

} // namespace

TEST(MachineFacts, Sha1MatchesKnownVectorsAndTheSystemTool) {
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // SHA-1 pads with one byte and an 8-byte length to 64-byte blocks: 55 + 1 + 8 fills one block
    // exactly, while 56 spills into a second.
    for (std::size_t size : {55u, 56u, 63u, 64u, 65u, 1000u}) {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            data[i] = char(i * 7 + 1);
        EXPECT_EQ(Sha1Hex(data), ToolSha1(data)) << size;
    }
}

// Results follow the disk names: nvme0n1, sda, vda. sdb has no serial anywhere and is left out,
// and loop0 is skipped despite its serial file because it has no device directory.
TEST(MachineFacts, DiskSerialsFromDeviceDatabaseThenKernel) {
    FakeMachine m;
    m.Disk("loop0", "7:0", false);
    m.Disk("nvme0n1", "259:0", true);
    m.Disk("sda", "8:0", true);
    m.Disk("sdb", "8:16", true);
    m.Disk("vda", "254:0", true);
    FakeMachine::Put(m.sources.udevData / "b8:0",
                     "S:disk/by-id/x\nE:ID_SERIAL=Maker_Disk_WD-123\nE:ID_SERIAL_SHORT=WD-123\n");
    FakeMachine::Put(m.sources.sysRoot / "block" / "nvme0n1" / "device" / "serial", "  S4EVNX0 \n");
    FakeMachine::Put(m.sources.sysRoot / "block" / "vda" / "serial", "1026634119931488");
    FakeMachine::Put(m.sources.sysRoot / "block" / "loop0" / "serial", "never");
    EXPECT_EQ(DiskSerials(m.sources), (std::vector<std::string>{"S4EVNX0", "WD-123", "1026634119931488"}));
}

TEST(MachineFacts, StandInsWhenTheMachineReportsNothing) {
    FakeMachine m;
    m.Disk("loop0", "7:0", false);
    m.Adapter("veth1", "02:42:ac:11:00:02", "1", false);
    m.Adapter("lo", "00:00:00:00:00:00", "772", false);
    const auto serials = DiskSerials(m.sources);
    ASSERT_EQ(serials.size(), 1u);
    EXPECT_EQ(serials[0], ToolSha1("Corvane disk serial\n0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(serials[0].find("0123456789abcdef"), std::string::npos);
    const auto addresses = AdapterAddresses(m.sources);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0][0] & 0x03, 0x02); // locally administered unicast
    EXPECT_EQ(addresses[0][6], 0);
    EXPECT_EQ(addresses[0][7], 0);
    EXPECT_EQ(AdapterAddresses(m.sources), addresses); // stable

    FakeMachine::Put(m.sources.machineIdFile, "fedcba9876543210fedcba9876543210\n");
    EXPECT_NE(DiskSerials(m.sources), serials);
    fs::remove(m.sources.machineIdFile);
    EXPECT_EQ(DiskSerials(m.sources)[0].size(), 40u);
}

// Only eth0 and wlan0 pass: docker0 has no device directory, ib0 is not type 1, eth1 is all zero
// and eth2 does not parse. eth0 comes first although wlan0 was added first.
TEST(MachineFacts, AdapterAddressesOfPhysicalEthernetInNameOrder) {
    FakeMachine m;
    m.Adapter("wlan0", "a4:5e:60:01:02:03", "1", true);
    m.Adapter("eth0", "52:54:00:AB:CD:EF", "1", true);
    m.Adapter("docker0", "02:42:00:00:00:01", "1", false);
    m.Adapter("ib0", "80:00:00:48:fe:80", "32", true);
    m.Adapter("eth1", "00:00:00:00:00:00", "1", true);
    m.Adapter("eth2", "garbage", "1", true);
    const auto addresses = AdapterAddresses(m.sources);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0], (std::array<BYTE, 8>{0x52, 0x54, 0x00, 0xAB, 0xCD, 0xEF, 0, 0}));
    EXPECT_EQ(addresses[1], (std::array<BYTE, 8>{0xa4, 0x5e, 0x60, 0x01, 0x02, 0x03, 0, 0}));
}

TEST(MachineFacts, ThisMachineGivesFacts) {
    EXPECT_FALSE(DiskSerials().empty());
    EXPECT_FALSE(AdapterAddresses().empty());
}
