/*
 * Turns a range of a file into a place on the block device beneath it and reads the bytes there.
 * For checks the volume once and opens its device, or gives nullptr; Read then asks Locate about
 * each range before its pread. Locate uses FIEMAP, or FIBMAP block by block, and refuses a range
 * that is not in one piece. The file's descriptor is borrowed and must stay open as long as the
 * object is used, while the device's is closed with it.
 */
#include "engine/device_reads.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/mounts.h"

namespace gleaner {

namespace {

// File systems whose answer to where a byte lies is an offset on the device
// they are mounted from.
bool PlacesOnDevice(long type, const std::string& mountType) {
  constexpr long kExt = 0xEF53, kXfs = 0x58465342, kNtfs3 = 0x7366746e, kFat = 0x4d44, kExfat = 0x2011BAB0,
                 kFuse = 0x65735546;
  if (type == kFuse) return mountType == "fuseblk";  // a user-space file system on a block device (ntfs-3g)
  return type == kExt || type == kXfs || type == kNtfs3 || type == kFat || type == kExfat;
}

// Where the answer is no simple place of the file's own bytes on the device.
constexpr uint32_t kNotInPlace = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_ENCODED |
                                 FIEMAP_EXTENT_DATA_ENCRYPTED | FIEMAP_EXTENT_NOT_ALIGNED |
                                 FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL | FIEMAP_EXTENT_UNWRITTEN;

}  // namespace

bool DeviceReads::ReadsThroughItsCache(int fd) {
  constexpr long kFuse = 0x65735546;
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kFuse;
}

std::unique_ptr<DeviceReads> DeviceReads::For(int fd, const std::string& path) {
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) != 0 || !(vfs.f_flag & ST_RDONLY)) return nullptr;
  struct statfs fs {};
  struct stat st {};
  if (::fstatfs(fd, &fs) != 0 || ::fstat(fd, &st) != 0) return nullptr;
  const std::vector<MountEntry> table = ReadMountTable();
  const MountEntry* mount = nullptr;
  // The last entry with the file's device number wins; the path decides only when no entry has it.
  for (const MountEntry& m : table)
    if (m.device == st.st_dev) mount = &m;
  if (!mount) mount = FindMountHolding(table, path);
  if (!mount || !PlacesOnDevice(static_cast<long>(fs.f_type), mount->fsType)) return nullptr;
  struct stat dev {};
  if (mount->source.rfind("/dev/", 0) != 0 || ::stat(mount->source.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode))
    return nullptr;
  const int device = ::open(mount->source.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY);
  if (device < 0) return nullptr;
  return std::unique_ptr<DeviceReads>(new DeviceReads(fd, device, mount->fsType == "fuseblk"));
}

DeviceReads::DeviceReads(int file, int device, bool blockMapOnly)
    : file_(file), device_(device), blockMapOnly_(blockMapOnly) {}

DeviceReads::~DeviceReads() { ::close(device_); }

int64_t DeviceReads::Locate(int64_t offset, int64_t len) {
  if (offset < 0 || len <= 0) return -1;
  if (!blockMapOnly_) {
    // Room for the header and one extent, which is enough because a range that needs a second one
    // is refused.
    alignas(fiemap) char space[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
    auto* fm = reinterpret_cast<fiemap*>(space);
    fm->fm_start = static_cast<uint64_t>(offset);
    fm->fm_length = static_cast<uint64_t>(len);
    fm->fm_extent_count = 1;
    if (::ioctl(file_, FS_IOC_FIEMAP, fm) == 0) {
      if (fm->fm_mapped_extents < 1) return -1;  // a hole
      const fiemap_extent& e = fm->fm_extents[0];
      const auto logical = static_cast<int64_t>(e.fe_logical), length = static_cast<int64_t>(e.fe_length);
      // The extent must cover the whole range. One at logical 8192, length 16384, physical 1048576
      // puts offset 12288 at 1048576 + 4096 = 1052672.
      if ((e.fe_flags & kNotInPlace) || logical > offset || offset + len > logical + length) return -1;
      return static_cast<int64_t>(e.fe_physical) + (offset - logical);
    }
    // Only an answer that FIEMAP is not supported leads to FIBMAP, and it is remembered for later
    // calls; another error refuses just this range.
    if (errno != EOPNOTSUPP && errno != ENOTTY) return -1;
    blockMapOnly_ = true;
  }
  int bs = 0;
  if (::ioctl(file_, FIGETBSZ, &bs) != 0 || bs <= 0) return -1;
  int64_t place = -1;
  // Every block of the range, each right behind the one before on the device.
  for (int64_t b = offset / bs; b <= (offset + len - 1) / bs; ++b) {
    int block = static_cast<int>(b);
    // FIBMAP takes the file's block number and returns the device's in the same int, so a number
    // too large for an int is refused first.
    if (block != b || ::ioctl(file_, FIBMAP, &block) != 0 || block <= 0) return -1;  // 0: a hole
    // With 4096-byte blocks, offset 6144 and len 4096 touch blocks 1 and 2. If block 1 is device
    // block 100, place is 409600 + 2048 = 411648, and block 2 must then be at 413696, device block
    // 101.
    const int64_t at = static_cast<int64_t>(block) * bs;
    if (place < 0)
      place = at + offset % bs;
    else if (at != place - offset % bs + (b - offset / bs) * bs)
      return -1;
  }
  return place;
}

int64_t DeviceReads::Read(int64_t offset, void* buf, int64_t len, int* err) {
  const int64_t place = Locate(offset, len);
  if (place < 0) return -1;
  const ssize_t n = ::pread(device_, buf, static_cast<size_t>(len), place);
  // A failed read and the device's end both return 0; only *err tells them apart.
  if (n < 0) {
    if (err) *err = errno;
    return 0;
  }
  if (err) *err = 0;
  return n;
}

}  // namespace gleaner
