// The machine facts behind the machine identifier: disk serial numbers and a network adapter address.
#include "cvplatform/machine_id.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace cvplat {
namespace {

namespace fs = std::filesystem;

// Collects disk serial numbers and network adapter addresses from device folders and udev records
// below the paths in the sources. Entries are visited in sorted name order, so the same devices
// give the same list each time, and a file that cannot be read counts as empty. A device without a
// usable value is left out. If a list would end up empty, it gets one value derived from the
// machine id file, so callers receive at least one element.
std::string ReadLine(const fs::path &p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

std::string Trim(std::string s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Directory iteration has no defined order, hence the sort. Errors go into ec instead of being
// thrown: a missing folder gives an empty list, and an error midway keeps the names read so far.
std::vector<std::string> SortedEntries(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const fs::path &p) {
    std::error_code ec;
    // Looks at the link itself without following it, so a link whose target is gone still counts
    // as present.
    return fs::exists(fs::symlink_status(p, ec));
}

// The stand-in facts hash the machine id with a purpose of their own, so the id cannot be read back.
std::string StandIn(const MachineFactsSources &sources, std::string_view purpose) {
    std::string id = Trim(ReadLine(sources.machineIdFile));
    if (id.empty())
        id = "no machine id";
    return Sha1Hex(std::string("Corvane ") + std::string(purpose) + "\n" + id);
}

// The record is named after the device number: "8:0" from the disk's dev file leads to "b8:0". The
// first line with the key decides, even if its value is blank.
std::string UdevSerial(const MachineFactsSources &sources, const std::string &majorMinor) {
    std::ifstream in(sources.udevData / ("b" + majorMinor));
    std::string line;
    const std::string key = "E:ID_SERIAL_SHORT=";
    while (std::getline(in, line))
        if (line.starts_with(key))
            return Trim(line.substr(key.size()));
    return {};
}

} // namespace

std::string Sha1Hex(std::string_view data) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // High half first, so the byte 0xAF becomes "af" and the 20-byte digest becomes 40
        // characters.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::vector<std::string> DiskSerials(const MachineFactsSources &sources) {
    std::vector<std::string> serials;
    const fs::path block = sources.sysRoot / "block";
    for (const auto &name : SortedEntries(block)) {
        const fs::path disk = block / name;
        // Loop, RAM and mapper devices have no hardware device behind them.
        if (!Exists(disk / "device"))
            continue;
        // The sources are tried in turn, udev first, then the two serial files, and the first
        // value that is not blank wins. Changing this order could change the serial reported for
        // the same disk.
        std::string serial = UdevSerial(sources, Trim(ReadLine(disk / "dev")));
        if (serial.empty())
            serial = Trim(ReadLine(disk / "device" / "serial"));
        if (serial.empty())
            serial = Trim(ReadLine(disk / "serial"));
        if (!serial.empty())
            serials.push_back(serial);
    }
    if (serials.empty())
        serials.push_back(StandIn(sources, "disk serial"));
    return serials;
}

std::vector<std::array<BYTE, 8>> AdapterAddresses(const MachineFactsSources &sources) {
    std::vector<std::array<BYTE, 8>> addresses;
    const fs::path net = sources.sysRoot / "class" / "net";
    for (const auto &name : SortedEntries(net)) {
        const fs::path adapter = net / name;
        // Virtual adapters (bridges, tunnels, container pairs) change their addresses at will.
        if (!Exists(adapter / "device") || Trim(ReadLine(adapter / "type")) != "1")
            continue;
        const std::string text = Trim(ReadLine(adapter / "address"));
        // Only the first six bytes are filled; the last two stay zero.
        std::array<BYTE, 8> field{};
        unsigned v[6];
        // Six digit pairs and five colons make 17 characters. The length check is needed because
        // the scan alone would accept single digits or trailing text.
        if (text.size() != 17 ||
            std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
            continue;
        for (int i = 0; i < 6; ++i)
            field[i] = static_cast<BYTE>(v[i]);
        if (std::all_of(field.begin(), field.begin() + 6, [](BYTE b) { return b == 0; }))
            continue;
        addresses.push_back(field);
    }
    if (addresses.empty()) {
        const std::string digest = StandIn(sources, "adapter address");
        std::array<BYTE, 8> field{};
        // Each byte takes two hex digits from the start of the digest, so byte 1 comes from
        // characters 2 and 3.
        for (int i = 0; i < 6; ++i)
            field[i] = static_cast<BYTE>(std::stoi(digest.substr(2 * i, 2), nullptr, 16));
        // For example, 0x35 becomes 0x37 and then 0x36.
        field[0] = static_cast<BYTE>((field[0] | 0x02) & ~0x01); // locally administered, unicast
        addresses.push_back(field);
    }
    return addresses;
}

} // namespace cvplat
