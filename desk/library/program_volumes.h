// The program's one volume map: drive letters and types of the mounted volumes, as the path object and
// the folder trees show them.
#pragma once

#include "cvplatform/volumes.h"

#include <memory>

namespace cvdesk {

// Made from the system's tables on first use.
cvplat::VolumeMap &ProgramVolumes();
// Replaces the map (tests give one over a fake mount table); null goes back to the system's.
void SetProgramVolumes(std::unique_ptr<cvplat::VolumeMap> volumes);
// The catalogue key of the description a source list shows for a drive of the type ("Removable Drive");
// null for fixed, network and rootless drives, which are never sources.
const char *DriveDescriptionKey(UINT driveType);

} // namespace cvdesk
