#include "engine/posix_paths.h"

#include "engine/paths.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

namespace gleaner {

namespace {

int ReadIntFile(const std::string& path) {
  std::ifstream in(path);
  long v = 0;
  if (!(in >> v) || v <= 0 || v > (1 << 20)) return 0;
  return static_cast<int>(v);
}

// logical_block_size of a block device, walking from a partition to its disk.
int BlockSizeOfDevice(unsigned major, unsigned minor) {
  std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  char real[PATH_MAX];
  if (!::realpath(link.c_str(), real)) return 0;
  std::string dir = real;
  for (int depth = 0; depth < 2 && dir.size() > 1; ++depth) {
    int v = ReadIntFile(dir + "/queue/logical_block_size");
    if (v > 0) return v;
    dir = dir.substr(0, dir.rfind('/'));
  }
  return 0;
}

// The nearest existing folder or file of path (the path itself if it exists).
std::string ExistingAncestor(std::string p) {
  struct stat st;
  while (!p.empty() && ::stat(p.c_str(), &st) != 0) {
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
  return p.empty() ? "/" : p;
}

}  // namespace

std::string MountPointFor(const std::string& path) {
  auto mounts = ReadMountTable();
  const MountEntry* m = FindMountHolding(mounts, NormalisePath(path));
  return m ? m->mountPoint : "/";
}

int SectorSizeOf(const std::string& path) {
  std::string p = ExistingAncestor(NormalisePath(path));
  int size = 0;
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) size = BlockSizeOfDevice(major(st.st_dev), minor(st.st_dev));
  auto mounts = ReadMountTable();
  const MountEntry* m = FindMountHolding(mounts, p);
  if (size == 0 && m && m->source.rfind("/dev/", 0) == 0) {
    // File systems with anonymous device numbers (btrfs): ask the device named by the mount.
    struct stat dev;
    if (::stat(m->source.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode))
      size = BlockSizeOfDevice(major(dev.st_rdev), minor(dev.st_rdev));
  }
  if (m && (m->fsType == "iso9660" || m->fsType == "udf") && size < 2048) size = 2048;
  return size > 0 ? size : 512;
}

}  // namespace gleaner
