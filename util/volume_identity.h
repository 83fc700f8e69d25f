#pragma once
// Which file system a path lies on, in a form that survives a reboot or the
// drive coming back as another device: the file system's UUID where one can
// be had (the kernel's answer, the udev links, or the device's superblock),
// and the device and type of the mount. A resume compares it with what the
// interrupted run saw; a run whose drive went away looks for it among the
// mounts.
#include <string>
#include <vector>

#include "util/mounts.h"

namespace gleaner {

struct VolumeIdentity {
  std::string uuid;        // empty when none could be found (network shares, pseudo file systems)
  std::string device;      // the mount's source ("/dev/sdb1", "//host/share")
  std::string fsType;
  std::string mountPoint;  // where it is mounted now
  bool operator==(const VolumeIdentity&) const = default;
};

// The identity of the volume holding the absolute, normalised path; empty
// fields when the mount table cannot be read.
VolumeIdentity IdentifyVolume(const std::string& path);
VolumeIdentity IdentifyMount(const MountEntry& mount);

// True when both name the same file system: by UUID where both have one,
// else by device and type.
bool SameVolume(const VolumeIdentity& a, const VolumeIdentity& b);

// The mount points of the file systems that are `wanted` now (the same UUID;
// without one, the same device and type), topmost first; never the mount
// point `except`.
std::vector<std::string> FindVolume(const VolumeIdentity& wanted, const std::string& except = {});

// "UUID 1234-..., /dev/sdb1 (ext4)", for messages.
std::string DescribeVolume(const VolumeIdentity& v);

}  // namespace gleaner
