#include "engine/direct_writes.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace gleaner {

namespace {

// The local disk file systems whose writes around the cache are known to
// keep the file as written through it (a network or user-space file system
// may take them slower, or not at all).
bool LocalDiskFileSystem(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
      return true;
    default:
      return false;
  }
}

bool Aligned(int64_t v) { return v % DirectWrites::kAlign == 0; }

}  // namespace

DirectWrites::DirectWrites(int fd) : usable_(fd >= 0) {}

bool DirectWrites::Set(int fd, bool on) {
  if (on_ == on) return true;
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, on ? fl | O_DIRECT : fl & ~O_DIRECT) != 0) return false;
  on_ = on;
  return true;
}

void DirectWrites::Off(int fd) {
  if (on_ && !Set(fd, false)) usable_ = false;  // cannot happen; nothing is written around the cache again
}

int64_t DirectWrites::Write(int fd, int64_t offset, const char* p, int64_t len, int* err) {
  const int64_t head = len / kAlign * kAlign;
  if (!usable_ || head < kFrom || !Aligned(offset) || reinterpret_cast<uintptr_t>(p) % kAlign != 0) return 0;
  if (!checked_) {
    checked_ = true;
    usable_ = LocalDiskFileSystem(fd);
    if (!usable_) return 0;
  }
  if (!Set(fd, true)) {
    usable_ = false;
    return 0;
  }
  int64_t done = 0;
  while (done < head) {
    const ssize_t n = ::pwrite(fd, p + done, static_cast<size_t>(head - done), static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL) {
      // The file system wants another alignment, or none of this: the rest,
      // and every write from now on, through the cache.
      Off(fd);
      usable_ = false;
      break;
    }
    if (n <= 0) {
      if (err) *err = n == 0 ? ENOSPC : errno;
      return -1;
    }
    done += n;
    if (!Aligned(done)) break;  // a short write off the alignment: the rest through the cache
  }
  if (err) *err = 0;
  return done;
}

}  // namespace gleaner
