/*
 * Answers which mount holds a path, what sector size its device has and whether its file system
 * runs in user space. The free functions work from a mount table given to them or read on the
 * spot; VolumeFacts keeps one table and caches answers per device number. Its public lookups take
 * mutex_ and then call Table(), which reads the table on first use and starts a thread that reads
 * it again when the kernel reports a mount change. Each new reading empties both caches.
 */
#include "engine/posix_paths.h"

#include "engine/paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace gleaner {

namespace {

int ReadIntFile(const std::string& path) {
  std::ifstream in(path);
  long v = 0;
  // Zero stands for no usable value: an unreadable file, a number that is not positive, or one
  // above 1048576.
  if (!(in >> v) || v <= 0 || v > (1 << 20)) return 0;
  return static_cast<int>(v);
}

// logical_block_size of a block device, walking from a partition to its disk.
int BlockSizeOfDevice(unsigned major, unsigned minor) {
  std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  char real[PATH_MAX];
  if (!::realpath(link.c_str(), real)) return 0;
  std::string dir = real;
  // A partition's folder has no queue entry of its own, so a path ending in sda/sda1 fails on the
  // first pass and is answered from sda on the second.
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
  // With only /a existing, /a/b/c is cut to /a/b and then /a, so a destination not made yet is
  // judged by the folder it will land in.
  while (!p.empty() && ::stat(p.c_str(), &st) != 0) {
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
  return p.empty() ? "/" : p;
}

}  // namespace

std::string MountPointFor(const std::string& path) { return MountPointFor(path, ReadMountTable()); }

std::string MountPointFor(const std::string& path, const std::vector<MountEntry>& mounts) {
  const MountEntry* m = FindMountHolding(mounts, NormalisePath(path));
  return m ? m->mountPoint : "/";
}

int SectorSizeOf(const std::string& path) { return SectorSizeOf(path, ReadMountTable()); }

int SectorSizeOf(const std::string& path, const std::vector<MountEntry>& mounts) {
  std::string p = ExistingAncestor(NormalisePath(path));
  int size = 0;
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) size = BlockSizeOfDevice(major(st.st_dev), minor(st.st_dev));
  const MountEntry* m = FindMountHolding(mounts, p);
  if (size == 0 && m && m->source.rfind("/dev/", 0) == 0) {
    // File systems with anonymous device numbers (btrfs): ask the device named by the mount.
    struct stat dev;
    // st_rdev is the device the node stands for; st_dev would name the file system holding the
    // node.
    if (::stat(m->source.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode))
      size = BlockSizeOfDevice(major(dev.st_rdev), minor(dev.st_rdev));
  }
  // A floor, not a fixed value: 512 or an unknown 0 becomes 2048, while 4096 stays.
  if (m && (m->fsType == "iso9660" || m->fsType == "udf") && size < 2048) size = 2048;
  return size > 0 ? size : 512;
}

VolumeFacts::~VolumeFacts() {
  if (watcher_.joinable()) {
    const uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
      // An eventfd write fails only on overflow, which one write cannot make.
    }
    // The thread polls both descriptors, so it must have ended before they are closed.
    watcher_.join();
  }
  if (wake_ >= 0) ::close(wake_);
  if (fd_ >= 0) ::close(fd_);
}

// The caller holds mutex_. A read error falls back to ReadMountTable and returns false, leaving
// read_ unset.
bool VolumeFacts::ReadTableLocked() {
  std::string text;
  char buf[16384];
  ssize_t n;
  off_t at = 0;
  // Reading it from the start clears the kernel's flag.
  while ((n = ::pread(fd_, buf, sizeof buf, at)) > 0) {
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  table_ = n == 0 ? ParseMountInfo(text) : ReadMountTable();
  read_ = n == 0;
  sectorSizes_.clear();  // a device number may now stand for another device
  userSpace_.clear();
  return read_;
}

void VolumeFacts::Watch() {
  for (;;) {
    pollfd pfd[2] = {{fd_, POLLPRI, 0}, {wake_, POLLIN, 0}};
    // Waits without mutex_, so lookups go on between mount changes.
    const int r = ::poll(pfd, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (pfd[1].revents & POLLIN)) return;
    if (pfd[0].revents & (POLLPRI | POLLERR)) {
      std::lock_guard lock(mutex_);
      if (!ReadTableLocked()) read_ = false;  // asked again, the table is read then
    }
  }
}

// Call with mutex_ held, and use the returned reference only under that lock: the watcher replaces
// the table.
const std::vector<MountEntry>& VolumeFacts::Table() {
  if (fd_ < 0 && !read_) {
    fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 && ReadTableLocked()) {
      wake_ = ::eventfd(0, EFD_CLOEXEC);
      if (wake_ >= 0) watcher_ = std::thread([this] { Watch(); });
    }
  }
  if (!watcher_.joinable()) {
    // No way to learn of changes (or to wait for them): read it every time.
    if (fd_ >= 0) {
      ReadTableLocked();
    } else {
      table_ = ReadMountTable();
      sectorSizes_.clear();
      userSpace_.clear();
    }
    return table_;
  }
  if (!read_) ReadTableLocked();
  return table_;
}

std::string VolumeFacts::MountPointOf(const std::string& path) {
  std::lock_guard lock(mutex_);
  return MountPointFor(path, Table());
}

int VolumeFacts::SectorSizeOf(dev_t device, const std::string& path) {
  std::lock_guard lock(mutex_);
  // Must precede try_emplace: Table() may clear the map, which would invalidate the iterator.
  const std::vector<MountEntry>& table = Table();
  auto [it, fresh] = sectorSizes_.try_emplace(device, 0);
  // The path counts only for a device's first lookup; the qualifier reaches the free function that
  // this member hides.
  if (fresh) it->second = gleaner::SectorSizeOf(path, table);
  return it->second;
}

bool VolumeFacts::UserSpace(dev_t device, int fd) {
  std::lock_guard lock(mutex_);
  const std::vector<MountEntry>& table = Table();
  auto [it, fresh] = userSpace_.try_emplace(device, false);
  if (!fresh) return it->second;
  auto isFuse = [](const std::string& type) {
    // The dot in the prefix admits types such as fuse.sshfs but not fusectl.
    return type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0 || type.rfind("fuseblk.", 0) == 0;
  };
  const auto m = std::find_if(table.begin(), table.end(), [&](const MountEntry& e) { return e.device == device; });
  if (m != table.end()) {
    it->second = isFuse(m->fsType);
  } else {
    constexpr long kFuseMagic = 0x65735546;
    struct statfs fs;
    // A device number absent from the table is settled by the open descriptor; a failed fstatfs
    // counts as not user space.
    it->second = ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kFuseMagic;
  }
  return it->second;
}

}  // namespace gleaner
