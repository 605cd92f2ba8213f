// The two machine facts the machine identifier is built from: the serial numbers of the disks and the
// hardware addresses of the network adapters. Where the machine reports none (virtual machines,
// containers), a stand-in derived from the system's machine id by a one-way hash keeps the identifier
// stable without revealing that id. These facts identify a machine; they are no secret and no key.
#pragma once

#include "cvplatform/types.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cvplat {

struct MachineFactsSources {
    std::filesystem::path sysRoot = "/sys";
    std::filesystem::path udevData = "/run/udev/data";
    std::filesystem::path machineIdFile = "/etc/machine-id";
};

// Serial numbers of the physical disks in device-name order (the device database's short serial, else
// the kernel's); never empty: without any, one 40-digit hexadecimal stand-in.
std::vector<std::string> DiskSerials(const MachineFactsSources &sources = {});

// Hardware addresses of the physical Ethernet adapters in name order, each in an 8-byte field (the
// address in the first 6, zeros after); never empty: without any, one locally administered stand-in.
std::vector<std::array<BYTE, 8>> AdapterAddresses(const MachineFactsSources &sources = {});

// SHA-1 of `data` as 40 lower-case hexadecimal digits.
std::string Sha1Hex(std::string_view data);

} // namespace cvplat
