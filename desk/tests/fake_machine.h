// The facts of a made-up machine for the machine identifier: disks with serial numbers and network adapters
// with addresses, laid out as the system's device folders show them.
#pragma once

#include "cvplatform/machine_id.h"
#include "cvtest/support.h"

#include <filesystem>
#include <string>

namespace desktest {

struct FakeMachine {
    cvtest::TempDir dir{"cvdesk_machine"};
    cvplat::MachineFactsSources sources;
    FakeMachine() {
        sources.sysRoot = dir / "sys";
        sources.udevData = dir / "udev";
        sources.machineIdFile = dir / "machine-id";
        std::filesystem::create_directories(sources.sysRoot / "block");
        std::filesystem::create_directories(sources.sysRoot / "class" / "net");
        cvtest::WriteFile(sources.machineIdFile, "0123456789abcdef0123456789abcdef\n");
    }
    void Disk(const std::string &name, const std::string &serial) {
        const std::filesystem::path disk = sources.sysRoot / "block" / name;
        std::filesystem::create_directories(disk / "device");
        cvtest::WriteFile(disk / "dev", "8:0\n");
        cvtest::WriteFile(disk / "device" / "serial", serial + "\n");
    }
    void Adapter(const std::string &name, const std::string &address) {
        const std::filesystem::path adapter = sources.sysRoot / "class" / "net" / name;
        std::filesystem::create_directories(adapter / "device");
        cvtest::WriteFile(adapter / "type", "1\n");
        cvtest::WriteFile(adapter / "address", address + "\n");
    }
};

} // namespace desktest
