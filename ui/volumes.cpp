/*
 * Answers questions about mounted and unmounted volumes from the mount entries it is given and
 * from what the kernel and udev publish under /sys and /dev. Failed lookups yield an empty result,
 * or ok left false for the space, and do not throw errors of their own.
 */
#include "ui/volumes.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace gleaner {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// When the path cannot be resolved it comes back unchanged, so sources that are not files, such as
// a network share, still compare as plain text.
std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf)) return buf;
  return p;
}

bool IsDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool IsOpticalMount(const MountEntry& m) {
  return StartsWith(m.source, "/dev/sr") || m.fsType == "iso9660" || m.fsType == "udf";
}

bool IsNetworkMount(const MountEntry& m) {
  static const char* kinds[] = {"cifs", "smb3", "smbfs", "nfs", "nfs4", "9p", "afs", "ncpfs",
                                "fuse.sshfs", "fuse.rclone", "fuse.curlftpfs", "fuse.smbnetfs",
                                "fuse.davfs", "davfs", "fuse.gvfsd-fuse", "fuse.s3fs", "ceph",
                                "glusterfs", "fuse.glusterfs"};
  // The whole type must match: "fuse.sshfs" counts as a network mount, plain "fuse" does not.
  for (const char* k : kinds)
    if (m.fsType == k) return true;
  return false;
}

std::vector<std::string> UnmountedOpticalDrives(const std::vector<MountEntry>& mounts) {
  std::vector<std::string> out;
  DIR* d = ::opendir("/sys/block");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!StartsWith(name, "sr")) continue;
    std::string dev = "/dev/" + name;
    bool mounted = false;
    // The mount table may name the drive through a link, so a source that resolves to /dev/sr0
    // also marks that drive as mounted.
    for (const auto& m : mounts)
      if (m.source == dev || RealPath(m.source) == dev) mounted = true;
    if (!mounted) out.push_back(dev);
  }
  ::closedir(d);
  // readdir gives no fixed order. The sort is by text, so /dev/sr10 comes before /dev/sr2.
  std::sort(out.begin(), out.end());
  return out;
}

std::string VolumeLabel(const std::string& device) {
  const std::string target = RealPath(device);
  std::string label;
  DIR* d = ::opendir("/dev/disk/by-label");
  if (!d) return label;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (RealPath("/dev/disk/by-label/" + name) == target) {
      // udev escapes unsafe characters as \xNN.
      std::string out;
      for (size_t i = 0; i < name.size(); ++i) {
        // In "My\x20Disc" the backslash is at 2 and the digits at 4 and 5: a space is added, i
        // becomes 5, and the loop goes on at 6 with "D". The bound makes sure both digits exist.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
          out += static_cast<char>(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16));
          i += 3;
        } else {
          out += name[i];
        }
      }
      label = out;
      break;
    }
  }
  ::closedir(d);
  return label;
}

VolumeSpace SpaceOf(const std::string& mountPoint) {
  VolumeSpace s;
  struct statvfs v {};
  if (::statvfs(mountPoint.c_str(), &v) == 0) {
    // Both factors are widened to 64 bits before they are multiplied.
    s.total = static_cast<int64_t>(v.f_blocks) * static_cast<int64_t>(v.f_frsize);
    s.free = static_cast<int64_t>(v.f_bfree) * static_cast<int64_t>(v.f_frsize);
    s.ok = true;
  }
  return s;
}

std::string GvfsFolder() {
  std::string p = "/run/user/" + std::to_string(::getuid()) + "/gvfs";
  return IsDir(p) ? p : std::string();
}

std::vector<std::string> UserMountFolders() {
  std::vector<std::string> out;
  const char* user = std::getenv("USER");
  std::string u = user ? user : "";
  std::vector<std::string> candidates;
  // Without USER the per-user folders are left out, as their paths would be incomplete.
  if (!u.empty()) {
    candidates.push_back("/media/" + u);
    candidates.push_back("/run/media/" + u);
  }
  candidates.push_back("/media");
  candidates.push_back("/mnt");
  for (const auto& c : candidates)
    if (IsDir(c)) out.push_back(c);
  return out;
}

}  // namespace gleaner
