#pragma once
// Volume facts of the POSIX file layer: the mount point of a path and the
// sector size of the device under it.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "util/mounts.h"

namespace gleaner {

// Mount point of the volume holding path ("/" at worst).
std::string MountPointFor(const std::string& path);
std::string MountPointFor(const std::string& path, const std::vector<MountEntry>& table);

// Logical block size of the device holding path: at least 2048 on
// iso9660/udf, 512 when unknown; never 0.
int SectorSizeOf(const std::string& path);
int SectorSizeOf(const std::string& path, const std::vector<MountEntry>& table);

// The same answers for a run that asks once per file of a large tree: the
// mount table is read again only when the kernel reports it changed, and a
// device's sector size is probed once. A thread of its own waits for the
// kernel's word (POLLPRI on /proc/self/mountinfo) and reads the table again,
// so a question costs no system call.
class VolumeFacts {
 public:
  VolumeFacts() = default;
  ~VolumeFacts();
  VolumeFacts(const VolumeFacts&) = delete;
  VolumeFacts& operator=(const VolumeFacts&) = delete;

  std::string MountPointOf(const std::string& path);
  // device: st_dev of the file (or of its nearest existing folder).
  int SectorSizeOf(dev_t device, const std::string& path);
  // Whether the volume of device is a user-space file system (FUSE: it
  // numbers its files itself), from the mount table; a device the table
  // does not name is asked once through fd (fstatfs).
  bool UserSpace(dev_t device, int fd);

 private:
  const std::vector<MountEntry>& Table();  // with mutex_ held
  void Watch();  // the watcher thread
  bool ReadTableLocked();  // from fd_; false when it could not be read

  std::mutex mutex_;
  int fd_ = -1;
  int wake_ = -1;  // eventfd that ends the watcher
  std::thread watcher_;
  bool read_ = false;
  std::vector<MountEntry> table_;
  std::unordered_map<dev_t, int> sectorSizes_;
  std::unordered_map<dev_t, bool> userSpace_;
};

}  // namespace gleaner
