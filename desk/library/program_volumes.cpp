// The program's volume map.
#include "library/program_volumes.h"

#include <mutex>

namespace cvdesk {
namespace {

// One lazily made map serves the whole program, and the mutex guards its creation and replacement.
// The lock ends when ProgramVolumes returns, so it does not cover use of the map.
// SetProgramVolumes destroys the old map, so no reference to it may be kept across that call.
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

const char *DriveDescriptionKey(UINT driveType) {
    switch (driveType) {
    case DRIVE_REMOVABLE:
        return "Messages/Dialogs/Folder/Source List/Device Descriptions/Removable Drive";
    case DRIVE_CDROM:
        return "Messages/Dialogs/Folder/Source List/Device Descriptions/CD or DVD";
    case DRIVE_RAMDISK:
        return "Messages/Dialogs/Folder/Source List/Device Descriptions/RAM Disk";
    case DRIVE_UNKNOWN:
        return "Messages/Dialogs/Folder/Source List/Device Descriptions/Unknown Device";
    default:
        // Callers must handle null, which also answers type values not listed above.
        return nullptr;
    }
}

} // namespace cvdesk
