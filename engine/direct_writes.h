#pragma once
// Large aligned writes of a destination on a local disk file system go
// around the page cache: the copy's bytes reach the disk straight from the
// buffer they were read into, and no page of the cache is taken, filled and
// written back for them (on a virtual machine taking a page can cost more
// than filling it). Everything else is written and read through the cache
// as before; a file system that refuses them is written through the cache.
#include <cstdint>

namespace gleaner {

class DirectWrites {
 public:
  // Writes around the cache only in pieces of this many bytes at least, at
  // offsets, addresses and lengths aligned to kAlign.
  static constexpr int64_t kFrom = int64_t{1} << 20;
  static constexpr int64_t kAlign = 4096;

  // fd: the destination's descriptor; its file system is looked at once,
  // at the first write large enough to go around the cache (a small file's
  // copy never asks).
  explicit DirectWrites(int fd);

  // Writes the aligned head of [p, p + len) at offset around the cache when
  // it can. Returns the bytes written so (0: none, the caller writes them
  // through the cache), or -1 with *err set.
  int64_t Write(int fd, int64_t offset, const char* p, int64_t len, int* err);
  // Back to writes and reads through the cache (before any other use of fd).
  void Off(int fd);

 private:
  bool Set(int fd, bool on);
  bool usable_ = false;
  bool checked_ = false;  // the file system was looked at
  bool on_ = false;
};

}  // namespace gleaner
