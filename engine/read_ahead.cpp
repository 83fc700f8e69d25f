#include "engine/read_ahead.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace gleaner {

ReadAhead::ReadAhead(int fd, std::size_t align, std::size_t chunk)
    : fd_(fd),
      align_(align < 4096 ? 4096 : align),
      chunk_(static_cast<int64_t>((chunk + align_ - 1) / align_ * align_)) {}

bool ReadAhead::Fill(int64_t offset) {
  if (!data_) {
    data_ = std::unique_ptr<char, void (*)(void*)>(
        static_cast<char*>(std::aligned_alloc(align_, static_cast<size_t>(chunk_))), std::free);
    if (!data_) return false;
  }
  start_ = offset;
  got_ = 0;
  while (got_ < chunk_) {
    ssize_t r = ::pread(fd_, data_.get() + got_, static_cast<size_t>(chunk_ - got_), static_cast<off_t>(offset + got_));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      start_ = -1;
      got_ = 0;
      return false;
    }
    if (r == 0) break;
    got_ += r;
    if (got_ % static_cast<int64_t>(align_) != 0) break;  // a partial sector: the end of the file
  }
  return true;
}

bool ReadAhead::Read(int64_t offset, void* buf, int64_t len, int64_t* n) {
  if (stopped_ || len <= 0 || offset < 0) return false;
  char* out = static_cast<char*>(buf);
  int64_t delivered = 0;
  while (delivered < len) {
    const int64_t at = offset + delivered;
    if (start_ < 0 || at < start_ || at >= start_ + chunk_) {
      // The first read of a request must start where a direct read could.
      if (at % static_cast<int64_t>(align_) != 0) return delivered == 0 ? false : (*n = delivered, true);
      if (!Fill(at)) {
        // Let the caller read the range itself, and every range after it.
        stopped_ = true;
        return false;
      }
    }
    const int64_t avail = start_ + got_ - at;
    if (avail <= 0) break;  // the end of the file
    const int64_t take = avail < len - delivered ? avail : len - delivered;
    std::memcpy(out + delivered, data_.get() + (at - start_), static_cast<size_t>(take));
    delivered += take;
    if (got_ < chunk_ && at + take >= start_ + got_) break;  // short read: the end of the file
  }
  *n = delivered;
  return true;
}

}  // namespace gleaner
