#pragma once
// A buffer with the alignment reads that bypass the page cache need.
#include <cstddef>
#include <new>

namespace gleaner {

class AlignedBuffer {
 public:
  AlignedBuffer(std::size_t size, std::size_t alignment)
      : alignment_(alignment),
        data_(static_cast<unsigned char*>(
            ::operator new((size + alignment - 1) / alignment * alignment, std::align_val_t(alignment)))) {}
  ~AlignedBuffer() { ::operator delete(data_, std::align_val_t(alignment_)); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  unsigned char* data() { return data_; }

 private:
  std::size_t alignment_;
  unsigned char* data_;
};

}  // namespace gleaner
