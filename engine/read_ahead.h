#pragma once
// Sequential read-ahead for a source: the reads the copy asks for (blocks,
// sectors) are answered from large aligned physical reads, made one ahead on
// a thread of their own while the copy works on the one before. Every request
// is answered with exactly the bytes a read of that range on its own would
// deliver, or left to the caller to read itself.
//
// The physical read length adapts to the medium: it is sized so that one read
// takes about targetUs at the speed measured so far (large on a fast disk,
// small on a slow or failing one), so a pause or cancel never waits long for a
// read in flight. It starts at minChunk and at most doubles from one read to
// the next.
//
// A large read that fails is never repeated: the requests that touch the
// range it could not deliver are left to the caller (who reads them exactly
// as without read-ahead), and large reads start again, at minChunk, with the
// first request past that range. Under dense damage they back off: each
// further large read that fails with no good one between moves the next
// large read further past it (minChunk, then doubling, up to maxBackoff), so
// a medium with a bad sector every few kilobytes is not asked for a failing
// large read besides every one of its failing sectors.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/file_layer.h"

namespace gleaner {

struct ReadAheadTuning {
  int64_t minChunk = 64 << 10;
  int64_t maxChunk = 8 << 20;
  int64_t targetUs = 60000;  // wanted duration of one physical read
  int64_t maxBackoff = 8 << 20;  // the longest distance read without large reads after failures
};

// One physical read: bytes delivered (0 at the end), or -1 with *err set.
using PhysicalRead = std::function<int64_t(int64_t offset, void* buf, int64_t len, int* err)>;
// Microseconds of a monotonic clock (injectable so tests can fake the medium's speed).
using MicroClock = std::function<int64_t()>;

class ReadAhead {
 public:
  // read is called on the read-ahead's own thread (and at first on the
  // caller's); it must stay usable until the ReadAhead is destroyed, and
  // beyond that while a read of it is still in flight (it is shared here).
  ReadAhead(PhysicalRead read, std::size_t align, ReadAheadTuning tuning = {}, MicroClock clock = {});
  ~ReadAhead();  // never waits for a physical read that does not come back
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Serves [offset, offset+len). True with *n set (short only at the end of
  // the file); false when the caller must read the range itself.
  bool Read(int64_t offset, void* buf, int64_t len, int64_t* n);
  // Lends the bytes from offset on out of the buffer they were read into,
  // without a copy: as many as that buffer holds, at most maxLen (none at
  // the end of the file). The buffer is never read into again while
  // out->keep is held. False when the caller must read the range itself.
  bool Lend(int64_t offset, int64_t maxLen, LentBytes* out);

  // Figures for tests and benchmarks.
  int64_t PhysicalReads() const;
  int64_t FailedReads() const;
  int64_t NextChunk() const;  // length of the next physical read

  struct Shared;

 private:
  bool Hold(std::unique_lock<std::mutex>& lk, int64_t offset, int64_t* end);
  void UsedUpTo(int64_t end);

  std::shared_ptr<Shared> sh_;
  std::thread thread_;  // started when a second physical read is needed
};

// Reads of this length or more are served straight from `inner`, never from
// the read-ahead, and may be made from several threads at once.
inline constexpr int64_t kReadAheadDirectFrom = 256 << 10;

// A source whose reads are served by a ReadAhead over `inner` (which makes
// the physical reads and the reads the read-ahead leaves to the caller).
std::unique_ptr<SourceFile> WithReadAhead(std::unique_ptr<SourceFile> inner, ReadAheadTuning tuning = {});

}  // namespace gleaner
