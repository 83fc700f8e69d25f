#include "engine/read_ahead.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace gleaner {

ReadAhead::ReadAhead(int fd, std::size_t align, std::size_t chunk, int depth)
    : fd_(fd),
      align_(align < 4096 ? 4096 : align),
      chunk_(static_cast<int64_t>((chunk + align_ - 1) / align_ * align_)),
      depth_(depth < 1 ? 1 : static_cast<std::size_t>(depth)) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    cv_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

bool ReadAhead::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void ReadAhead::StopLocked() {
  stopped_ = true;
  chunks_.clear();
  ++epoch_;
  cv_.notify_all();
}

void ReadAhead::RestartLocked(int64_t offset) {
  chunks_.clear();
  next_ = offset;
  eof_ = false;
  ++epoch_;
  cv_.notify_all();
}

bool ReadAhead::Read(int64_t offset, void* buf, int64_t len, int64_t* n) {
  std::unique_lock lock(mutex_);
  if (stopped_ || len <= 0 || offset < 0) return false;
  if (!thread_.joinable()) {
    if (offset % static_cast<int64_t>(align_) != 0) return false;
    RestartLocked(offset);
    thread_ = std::thread([this] { Run(); });
  }
  // A request outside the window (a jump backwards or far ahead) starts the
  // read-ahead there.
  DropBeforeLocked(offset);
  int64_t windowStart = chunks_.empty() ? next_ : chunks_.front()->offset;
  int64_t windowEnd = windowStart + chunk_ * static_cast<int64_t>(depth_);
  if (offset < windowStart || offset >= windowEnd) {
    if (offset % static_cast<int64_t>(align_) != 0) return false;
    RestartLocked(offset);
  }
  char* out = static_cast<char*>(buf);
  int64_t delivered = 0;
  while (delivered < len) {
    const int64_t at = offset + delivered;
    // The chunk holding `at`, waiting for it to be read.
    Chunk* c = nullptr;
    for (;;) {
      if (stopped_) return false;
      DropBeforeLocked(at);
      c = nullptr;
      for (auto& ch : chunks_) {
        if (at >= ch->offset && at < ch->offset + chunk_) {
          c = ch.get();
          break;
        }
      }
      if (c && c->done) break;
      if (!c && eof_) break;  // nothing more will come: the end of the file
      cv_.wait(lock);
    }
    if (!c) break;
    if (c->err != 0) {
      // Let the caller read the range itself, and every range after it.
      StopLocked();
      return false;
    }
    const int64_t avail = c->offset + c->got - at;
    if (avail <= 0) break;  // the end of the file lies in this chunk
    const int64_t take = avail < len - delivered ? avail : len - delivered;
    std::memcpy(out + delivered, c->data.get() + (at - c->offset), static_cast<size_t>(take));
    delivered += take;
    if (c->got < chunk_) break;  // short chunk: the end of the file
  }
  *n = delivered;
  return true;
}

void ReadAhead::DropBeforeLocked(int64_t offset) {
  while (!chunks_.empty()) {
    const Chunk& f = *chunks_.front();
    if (!f.done || f.err != 0 || f.got != chunk_ || f.offset + chunk_ > offset) break;
    chunks_.pop_front();
    cv_.notify_all();
  }
}

void ReadAhead::Run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (stopped_ || eof_ || chunks_.size() >= depth_) {
      cv_.wait(lock);
      continue;
    }
    auto chunk = std::make_shared<Chunk>();
    chunk->offset = next_;
    chunk->data = std::unique_ptr<char, void (*)(void*)>(
        static_cast<char*>(std::aligned_alloc(align_, static_cast<size_t>(chunk_))), std::free);
    if (!chunk->data) {
      StopLocked();
      continue;
    }
    std::shared_ptr<Chunk> c = chunk;
    chunks_.push_back(std::move(chunk));
    next_ += chunk_;
    const uint64_t epoch = epoch_;
    const int64_t offset = c->offset;
    char* data = c->data.get();
    lock.unlock();
    int64_t got = 0;
    int err = 0;
    while (got < chunk_) {
      ssize_t r = ::pread(fd_, data + got, static_cast<size_t>(chunk_ - got), static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        err = errno;
        break;
      }
      if (r == 0) break;
      got += r;
      if (got % static_cast<int64_t>(align_) != 0) break;  // a partial sector: the end of the file
    }
    lock.lock();
    if (epoch != epoch_) continue;  // restarted meanwhile: the chunk is gone
    c->got = got;
    c->err = err;
    c->done = true;
    if (err == 0 && got < chunk_) eof_ = true;
    cv_.notify_all();
  }
}

}  // namespace gleaner
