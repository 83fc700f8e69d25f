#pragma once
// The SHA-256 of a stream, computed on a thread of its own once the stream is
// longer than one chunk, so a copy goes on reading and writing while what it
// wrote before is hashed. A short stream is hashed where it is given (no
// thread for a small file).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/sha256.h"

namespace gleaner {

class HashPipe {
 public:
  HashPipe() = default;
  ~HashPipe();  // waits at most for the chunk being hashed
  HashPipe(const HashPipe&) = delete;
  HashPipe& operator=(const HashPipe&) = delete;

  void Update(const void* data, std::size_t len);
  // The same, without a copy: the bytes stay where they are, and keep is
  // held until they are hashed (a large piece goes to the thread as it is).
  void UpdateHeld(std::shared_ptr<const void> keep, const void* data, std::size_t len);
  void UpdateZeroes(int64_t n);
  // Lower-case hex digest of everything given so far; the pipe starts afresh.
  std::string HexFinal();

  static constexpr std::size_t kChunk = std::size_t{1} << 20;

 private:
  bool Direct(std::size_t len);  // true when len bytes are hashed at once
  void Submit();                 // hands the filled chunk to the thread
  void Queue(std::unique_lock<std::mutex>& lock);  // starts the thread, waits for room
  void Run();

  std::vector<char> fill_;  // the chunk being filled (kChunk bytes once used)
  std::size_t used_ = 0;
  std::size_t direct_ = 0;  // bytes hashed where they were given
  std::mutex m_;
  std::condition_variable cv_;
  struct Chunk {
    std::vector<char> bytes;
    std::size_t len;  // kChunk but for the last one
    // A piece held where it was given (bytes empty): hashed from there.
    std::shared_ptr<const void> keep;
    const char* held = nullptr;
  };
  std::deque<Chunk> queue_;  // in order
  std::vector<std::vector<char>> spare_;
  bool busy_ = false;
  bool stop_ = false;
  Sha256 hash_;  // the thread's while it runs and is busy
  std::thread thread_;
};

}  // namespace gleaner
