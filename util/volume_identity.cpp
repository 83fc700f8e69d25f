#include "util/volume_identity.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#ifndef FS_IOC_GETFSUUID
// Linux 6.5 and later: the file system's UUID, asked of any file on it.
struct fsuuid2 {
  __u8 len;
  __u8 uuid[16];
};
#define FS_IOC_GETFSUUID _IOR(0x15, 0, struct fsuuid2)
#endif

namespace gleaner {

namespace {

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The kernel knows the UUID of most local file systems (ext4, xfs, btrfs)
// without reading the device.
std::string UuidFromKernel(const std::string& mountPoint) {
  const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  fsuuid2 u{};
  u.len = sizeof u.uuid;
  std::string out;
  if (::ioctl(fd, FS_IOC_GETFSUUID, &u) == 0 && u.len == 16) {
    bool zero = true;
    for (unsigned char c : u.uuid) zero &= c == 0;
    if (!zero) {
      char text[37];
      std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                    u.uuid[0], u.uuid[1], u.uuid[2], u.uuid[3], u.uuid[4], u.uuid[5], u.uuid[6], u.uuid[7],
                    u.uuid[8], u.uuid[9], u.uuid[10], u.uuid[11], u.uuid[12], u.uuid[13], u.uuid[14], u.uuid[15]);
      out = text;
    }
  }
  ::close(fd);
  return out;
}

// udev's links name each device by its UUID, readable without privileges.
std::string UuidFromUdev(const std::string& device) {
  const std::string real = RealPath(device);
  DIR* dir = ::opendir("/dev/disk/by-uuid");
  if (!dir) return {};
  std::string out;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    if (RealPath(std::string("/dev/disk/by-uuid/") + e->d_name) == real) {
      out = e->d_name;
      break;
    }
  }
  ::closedir(dir);
  return out;
}

// The superblock itself (needs read access to the device).
std::string UuidFromDevice(const std::string& device) {
  blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
  if (!probe) return {};
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID);
  std::string out;
  const char* value = nullptr;
  if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value)
    out = value;
  blkid_free_probe(probe);
  return out;
}

}  // namespace

VolumeIdentity IdentifyMount(const MountEntry& mount) {
  VolumeIdentity v;
  v.device = mount.source;
  v.fsType = mount.fsType;
  v.mountPoint = mount.mountPoint;
  v.uuid = UuidFromKernel(mount.mountPoint);
  if (v.uuid.empty() && mount.source.rfind("/dev/", 0) == 0) {
    v.uuid = UuidFromUdev(mount.source);
    if (v.uuid.empty()) v.uuid = UuidFromDevice(mount.source);
  }
  return v;
}

VolumeIdentity IdentifyVolume(const std::string& path) {
  const std::vector<MountEntry> table = ReadMountTable();
  const MountEntry* m = FindMountHolding(table, path);
  return m ? IdentifyMount(*m) : VolumeIdentity{};
}

bool SameVolume(const VolumeIdentity& a, const VolumeIdentity& b) {
  if (!a.uuid.empty() && !b.uuid.empty()) return a.uuid == b.uuid;
  // One side's UUID could not be had (no udev link, no right to read the
  // device): the device and its type then, which a reboot rarely changes.
  return a.device == b.device && a.fsType == b.fsType;
}

std::vector<std::string> FindVolume(const VolumeIdentity& wanted, const std::string& except) {
  std::vector<std::string> found;
  const std::vector<MountEntry> table = ReadMountTable();
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    if (it->mountPoint == except) continue;
    // Only mounts that can be the same volume are asked for their UUID: a
    // UUID lives on a device (asking a network share could block).
    if (wanted.uuid.empty() ? it->fsType != wanted.fsType : it->source.rfind("/dev/", 0) != 0) continue;
    if (FindMountAt(table, it->mountPoint) != &*it) continue;  // covered by another mount
    if (SameVolume(wanted, IdentifyMount(*it))) found.push_back(it->mountPoint);
  }
  return found;
}

std::string DescribeVolume(const VolumeIdentity& v) {
  std::string text = v.uuid.empty() ? std::string() : "UUID " + v.uuid + ", ";
  text += v.device.empty() ? std::string("?") : v.device;
  if (!v.fsType.empty()) text += " (" + v.fsType + ")";
  return text;
}

}  // namespace gleaner
