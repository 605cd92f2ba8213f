// The program's volume map.
#include "library/program_volumes.h"

#include <mutex>

namespace cvdesk {
namespace {

std::mutex g_mutex;
std::unique_ptr<cvplat::VolumeMap> g_volumes;

} // namespace

cvplat::VolumeMap &ProgramVolumes() {
    std::lock_guard lock(g_mutex);
    if (!g_volumes)
        g_volumes = std::make_unique<cvplat::VolumeMap>();
    return *g_volumes;
}

void SetProgramVolumes(std::unique_ptr<cvplat::VolumeMap> volumes) {
    std::lock_guard lock(g_mutex);
    g_volumes = std::move(volumes);
}

} // namespace cvdesk
