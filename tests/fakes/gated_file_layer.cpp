/*
 * Wraps the sources of one path so that their reads are counted and a chosen one stops at a gate.
 * Each read goes to the real source first; the chosen one then sits in Block until Open is called.
 * The counters live in the layer, so they run on when the file is opened again.
 */
#include "fakes/gated_file_layer.h"

#include <chrono>

namespace gleaner::fakes {

void ReadGate::Block() {
  std::unique_lock lock(m_);
  arrived_ = true;
  cv_.notify_all();
  // The gate stays open once opened, so an Open() that comes before the reader is not lost.
  cv_.wait(lock, [&] { return open_; });
  ++released_;
}

bool ReadGate::WaitArrived() {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_; });
}

void ReadGate::Open() {
  std::lock_guard lock(m_);
  open_ = true;
  cv_.notify_all();
}

bool ReadGate::Arrived() const {
  std::lock_guard lock(m_);
  return arrived_;
}

class GatedSource : public SourceFile {
 public:
  GatedSource(std::unique_ptr<SourceFile> real, GatedFileLayer& layer) : real_(std::move(real)), layer_(layer) {}
  int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) override {
    const int64_t n = real_->ReadAt(offset, buf, len, err);
    // The data is in the buffer, but the read has not returned yet.
    if (layer_.reads_++ == layer_.readIndex_) layer_.gate_.Block();
    else if (n > 0) layer_.delivered_ += n;
    return n;
  }
  int64_t Size(int* err) override { return real_->Size(err); }
  std::size_t ReadAlignment() const override { return real_->ReadAlignment(); }

 private:
  std::unique_ptr<SourceFile> real_;
  GatedFileLayer& layer_;
};

std::unique_ptr<SourceFile> GatedFileLayer::OpenSource(const std::string& path, bool bypassCache, int* err) {
  auto src = real_->OpenSource(path, bypassCache, err);
  // Paths are compared as text, so another spelling of the same file is not gated.
  if (!src || path != path_) return src;
  return std::make_unique<GatedSource>(std::move(src), *this);
}

}  // namespace gleaner::fakes
