#include "util/hash_pipe.h"

#include <algorithm>
#include <cstring>

namespace gleaner {

namespace {
constexpr std::size_t kDepth = 4;  // chunks waiting at most: bounded memory
}

HashPipe::~HashPipe() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void HashPipe::Update(const void* data, std::size_t len) {
  const char* p = static_cast<const char*>(data);
  if (Direct(len)) {
    hash_.Update(p, len);
    return;
  }
  while (len > 0) {
    if (fill_.empty()) fill_.resize(kChunk);
    const std::size_t take = std::min(len, kChunk - used_);
    std::memcpy(fill_.data() + used_, p, take);
    used_ += take;
    p += take;
    len -= take;
    if (used_ == kChunk) Submit();
  }
}

void HashPipe::UpdateHeld(std::shared_ptr<const void> keep, const void* data, std::size_t len) {
  // A small piece costs less copied than a queue entry and a wake-up of its own.
  if (len < kChunk / 4) {
    Update(data, len);
    return;
  }
  if (Direct(len)) {
    hash_.Update(data, len);
    return;
  }
  if (used_ > 0) Submit();  // what was gathered before it goes first
  std::unique_lock lock(m_);
  Queue(lock);
  queue_.push_back({{}, len, std::move(keep), static_cast<const char*>(data)});
  cv_.notify_all();
}

void HashPipe::UpdateZeroes(int64_t n) {
  if (n > 0 && Direct(static_cast<std::size_t>(n))) {
    hash_.UpdateZeroes(n);
    return;
  }
  while (n > 0) {
    if (fill_.empty()) fill_.resize(kChunk);
    const std::size_t take = std::min(static_cast<std::size_t>(std::min<int64_t>(n, kChunk)), kChunk - used_);
    std::memset(fill_.data() + used_, 0, take);
    used_ += take;
    n -= static_cast<int64_t>(take);
    if (used_ == kChunk) Submit();
  }
}

// The first chunk's worth of a stream is hashed where it is given: most
// files are small, and a thread and a chunk buffer each would cost them more
// than the hash.
bool HashPipe::Direct(std::size_t len) {
  // Once bytes are buffered or the thread exists, hashing here would overtake them. With 1,048,000
  // bytes done, 1,000 more exceed 1,048,576 and are buffered, and so is whatever follows.
  if (thread_.joinable() || used_ > 0 || direct_ + len > kChunk) return false;
  direct_ += len;
  return true;
}

void HashPipe::Queue(std::unique_lock<std::mutex>& lock) {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  cv_.wait(lock, [&] { return queue_.size() < kDepth; });
}

void HashPipe::Submit() {
  std::unique_lock lock(m_);
  Queue(lock);
  queue_.push_back({std::move(fill_), used_, nullptr, nullptr});
  fill_.clear();
  if (!spare_.empty()) {
    fill_ = std::move(spare_.back());
    spare_.pop_back();
  }
  used_ = 0;
  cv_.notify_all();
}

void HashPipe::Run() {
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Chunk chunk = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    hash_.Update(chunk.held ? chunk.held : chunk.bytes.data(), chunk.len);
    chunk.keep.reset();  // the lender may use its buffer again
    lock.lock();
    busy_ = false;
    if (!chunk.held && spare_.size() < kDepth) spare_.push_back(std::move(chunk.bytes));
    cv_.notify_all();
  }
}

std::string HashPipe::HexFinal() {
  if (thread_.joinable()) {
    if (used_ > 0) Submit();
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return queue_.empty() && !busy_; });
  } else if (used_ > 0) {
    hash_.Update(fill_.data(), used_);
  }
  used_ = 0;
  direct_ = 0;
  return hash_.HexFinal();
}

}  // namespace gleaner
