#pragma once
// The mounted volumes the source page offers: optical discs (a loop-mounted
// disc image counts) and network shares, read from the mount table.
#include <cstdint>
#include <string>
#include <vector>

#include "util/mounts.h"

namespace gleaner {

// The mounts of this process, in mount order.
inline std::vector<MountEntry> ReadMounts() { return ReadMountTable(); }

bool IsOpticalMount(const MountEntry& m);
bool IsNetworkMount(const MountEntry& m);

// Optical drives known to the kernel that have no mounted medium (/dev/sr*).
std::vector<std::string> UnmountedOpticalDrives(const std::vector<MountEntry>& mounts);

// Label of the volume on device (from /dev/disk/by-label), empty when unknown.
std::string VolumeLabel(const std::string& device);

struct VolumeSpace {
  int64_t total = 0;
  int64_t free = 0;
  bool ok = false;
};
VolumeSpace SpaceOf(const std::string& mountPoint);

// Where the user's removable drives and network shares appear
// (/media/$USER, /run/media/$USER, /mnt, the GVFS folder), those that exist.
std::vector<std::string> UserMountFolders();
std::string GvfsFolder();  // "" when the user has none

}  // namespace gleaner
