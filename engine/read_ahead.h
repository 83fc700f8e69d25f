#pragma once
// Sequential read-ahead for a source read around the page cache: a thread of
// its own keeps several large reads ahead of the copy, so the device streams
// while the copy writes. Every request is answered with exactly the bytes a
// direct read of that range would deliver; as soon as a read-ahead fails, the
// read-ahead stops for good and every request is read on its own, so failing
// ranges are seen exactly as without it (and a failing disk gets no extra
// reads).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace gleaner {

class ReadAhead {
 public:
  // fd: the source's direct descriptor; align: its alignment; chunk and depth
  // set the memory held (chunk * depth bytes).
  ReadAhead(int fd, std::size_t align, std::size_t chunk = 1 << 20, int depth = 8);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Serves [offset, offset+len) from read-ahead data. Returns true with *n set
  // when it could; false when the caller must read the range itself (the
  // read-ahead has stopped, or the data is not there).
  bool Read(int64_t offset, void* buf, int64_t len, int64_t* n);
  bool Stopped() const;

 private:
  struct Chunk {
    int64_t offset = 0;
    int64_t got = 0;   // bytes delivered
    int err = 0;       // errno of a failed read
    bool done = false;
    std::unique_ptr<char, void (*)(void*)> data{nullptr, nullptr};
  };
  void Run();
  void RestartLocked(int64_t offset);
  void DropBeforeLocked(int64_t offset);
  void StopLocked();

  int fd_;
  std::size_t align_;
  int64_t chunk_;
  std::size_t depth_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  // In file order, from the oldest still needed; shared with the thread while
  // it reads into one, so a restart never frees a buffer under a read.
  std::deque<std::shared_ptr<Chunk>> chunks_;
  int64_t next_ = -1;    // offset of the next chunk to read; -1 until the first request
  uint64_t epoch_ = 0;   // bumped on a restart, so a read in flight for an old position is dropped
  bool eof_ = false;     // a chunk met the end of the file
  bool stopped_ = false; // a read-ahead failed: requests are read on their own
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace gleaner
