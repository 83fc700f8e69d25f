#pragma once
// A file's bytes read from its medium directly, around its file system.
// Some file systems lose more than a bad sector when they read: ntfs-3g
// reads its device in 4 KiB pages, so one bad sector fails the seven good
// ones beside it. Where the file system tells where a byte lies (FIEMAP, or
// FIBMAP for a user-space file system on a block device), the sector can be
// read from the device itself. Only on a volume mounted read-only (nothing
// moves the file's blocks meanwhile), of a kind whose answer is a place on
// that device (not btrfs: its answers are addresses of its own), and only
// reading: the device is opened read-only, around every cache.
#include <cstdint>
#include <memory>
#include <string>

namespace gleaner {

class DeviceReads {
 public:
  // For the open file fd found at path; nullptr where its volume is not
  // fit for it or its device cannot be opened.
  static std::unique_ptr<DeviceReads> For(int fd, const std::string& path);
  // Whether the file system of fd reads its device through a cache of its
  // own even for a read around the page cache (a user-space one).
  static bool ReadsThroughItsCache(int fd);
  ~DeviceReads();
  DeviceReads(const DeviceReads&) = delete;
  DeviceReads& operator=(const DeviceReads&) = delete;

  // [offset, offset + len) of the file read from the device into buf
  // (aligned for the device, len a multiple of its sector): the bytes read,
  // 0 with *err when the read failed, -1 where the file system does not say
  // where all of them lie in one piece (a hole, data kept inline, packed or
  // not written yet).
  int64_t Read(int64_t offset, void* buf, int64_t len, int* err);

 private:
  DeviceReads(int file, int device, bool blockMapOnly);
  // The device offset of the file's byte at offset when [offset, offset + len)
  // lies in one piece there, else -1.
  int64_t Locate(int64_t offset, int64_t len);

  int file_;    // the open file (not owned)
  int device_;  // the volume's device, read-only and direct
  bool blockMapOnly_;  // the file system answers FIBMAP only
};

}  // namespace gleaner
