// The machine facts behind the machine identifier, answered as the document asks for them: one disk
// serial or one adapter address at a time, by index.
#include "shell/cv_utils.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kSerialBytes = 40;
// The adapter list is walked no further than this.
constexpr int kMaxAdaptersWalked = 9;
constexpr UINT kAdapterIndexLimit = 8;

} // namespace

int QueryDiskSerial(int index, char *buffer, std::size_t size, const cvplat::MachineFactsSources &sources) {
    if (!buffer || index < 0)
        return 0;
    const std::vector<std::string> serials = cvplat::DiskSerials(sources);
    if (static_cast<std::size_t>(index) >= serials.size())
        return 0;
    if (size > 0)
        buffer[0] = '\0';
    const std::string &serial = serials[static_cast<std::size_t>(index)];
    if (serial.empty() || size <= kSerialBytes)
        return 0;
    const std::size_t n = std::min(serial.size(), kSerialBytes);
    std::memcpy(buffer, serial.data(), n);
    buffer[n] = '\0';
    return 1;
}

int GetAdapterAddress(UINT index, BYTE *buffer, const cvplat::MachineFactsSources &sources) {
    if (index >= kAdapterIndexLimit || !buffer)
        return 0;
    const auto addresses = cvplat::AdapterAddresses(sources);
    const int walked = std::min(static_cast<int>(addresses.size()), kMaxAdaptersWalked);
    if (static_cast<int>(index) < walked)
        std::memcpy(buffer, addresses[index].data(), addresses[index].size());
    return walked;
}
