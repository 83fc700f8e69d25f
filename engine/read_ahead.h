#pragma once
// Sequential read-ahead for a source read around the page cache: a request
// that misses is answered from one large aligned read that also holds the
// requests that follow, so a clean medium streams in large reads instead of
// one small read per block. Every request is answered with exactly the bytes
// a direct read of that range would deliver. As soon as a large read fails,
// the read-ahead stops for good and every request is read on its own, so
// failing ranges are seen exactly as without it, and a failing disk gets no
// further extra reads.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace gleaner {

class ReadAhead {
 public:
  // fd: the source's direct descriptor; align: its alignment; chunk: the
  // length of the large reads (the memory held).
  ReadAhead(int fd, std::size_t align, std::size_t chunk = 1 << 20);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Serves [offset, offset+len) from read-ahead data. Returns true with *n set
  // when it could; false when the caller must read the range itself (the
  // read-ahead has stopped, or the offset is not aligned).
  bool Read(int64_t offset, void* buf, int64_t len, int64_t* n);
  bool Stopped() const { return stopped_; }

 private:
  bool Fill(int64_t offset);

  int fd_;
  std::size_t align_;
  int64_t chunk_;
  std::unique_ptr<char, void (*)(void*)> data_{nullptr, nullptr};
  int64_t start_ = -1;  // file offset of data_[0]; -1 while empty
  int64_t got_ = 0;     // bytes held
  bool stopped_ = false;
};

}  // namespace gleaner
