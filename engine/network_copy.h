#pragma once
// One attempt to bring one network file to its destination. An attempt never
// waits and never retries: the network walk calls it again after its interval
// until it reports Done.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/abandonable.h"
#include "engine/file_copy_context.h"
#include "engine/file_error.h"
#include "engine/file_layer.h"
#include "engine/job_model.h"
#include "engine/read_ahead.h"
#include "engine/run_books.h"
#include "engine/services.h"
#include "engine/zero_recheck.h"

namespace gleaner {

enum class AttemptResult {
  Done,           // completed, already complete, paused or cancelled
  FailedAttempt,  // the source could not be opened or read to its end; already counted
  Error,          // destination side failure or a refused file: ends this file (ErrorText())
};

// How an attempt reads (beside what its file-copy context gives).
struct NetworkRules {
  // Read the source around the page cache (a share client's cache can hand
  // out zeros for reads that failed); off only to measure the difference.
  bool bypassCache = true;
  // A source open or read that has not returned after this long is a failed
  // attempt (<= 0: no limit). Either way the wait ends at once on a pause or
  // cancel: the blocked call is abandoned and its late result dropped.
  int64_t readTimeoutMs = 60000;
  // Milliseconds of a steady clock (when zero pages may be read again); the
  // system's when empty.
  std::function<int64_t()> clockMs = nullptr;
  // With a journal kept: at most this long between points where the copy is
  // forced to its disk; only then does the record's position (the journal's
  // "pos") advance, so a power cut never leaves it vouching for bytes the
  // disk lost. <= 0: the position follows every write (nothing vouches).
  int64_t durableEveryMs = 0;
};

class NetworkCopy {
 public:
  static constexpr int64_t kTransferUnit = 49152;
  // Bytes before the resume point that every continued attempt reads again
  // and compares: a share client can deliver zeros for the reads in flight
  // when the link breaks, so the tail of what arrived is not trusted.
  static constexpr int64_t kOverlapWindow = 1 << 20;
  // Source reads take up to 6 transfer units at once, and kReadsInFlight
  // of them are outstanding while a chunk is compared and written: a read
  // that bypasses the cache gets no read-ahead from the system, and one read
  // at a time leaves the link idle a round trip per read. All reads in
  // flight together stay within the overlap window, so all a broken link may
  // have spoiled is checked again. (A wider window than the link stays up
  // for would read the same window again after every break, never getting
  // further.) Each is large enough to reach the share at once, beside the
  // others, not through the layer's own read-ahead.
  static constexpr int64_t kReadChunk = 6 * kTransferUnit;
  static constexpr int kReadsInFlight = 3;
  // The network task's durable points while a journal is kept (durableEveryMs):
  // what a power cut can make a resume read again is this long of the link.
  static constexpr int64_t kDurableEveryMs = 2000;
  static_assert(kReadChunk - 4096 >= kReadAheadDirectFrom);
  static_assert(kReadChunk * kReadsInFlight <= kOverlapWindow);

  // Copies the context's record as row `row`: its files, cancel and wait
  // (no pause when it has none), detail lines, and the network task's books.
  NetworkCopy(const FileCopyContext& c, NetworkRules rules, int row);

  AttemptResult Attempt(const std::string& source, const std::string& destination);

  // Whole pages of zeros are read again, around the caches, after a short
  // pause, before the file is called complete (see ZeroRecheck).
  static constexpr int64_t kPage = ZeroPages::kPage;
  static constexpr int64_t kZeroRecheckPauseMs = ZeroRecheck::kPauseMs;
  static constexpr std::size_t kMaxZeroRanges = 1 << 16;  // checked early beyond this

  // The last Error result: what failed, and the reason for the file's log line.
  const FileError& Error() const { return error_; }
  std::string ErrorText() const { return error_.Reason(); }
  // Figures over all attempts of this object (benchmarks, tests).
  int64_t BytesReread() const { return reread_; }
  int64_t BytesRepaired() const { return repaired_ + zeroPages_.repaired; }
  int64_t TimedOutCalls() const { return timedOut_; }
  // How far this object's attempts wrote the copy (in this process: what the
  // copy holds, whether or not it reached the disk yet).
  int64_t Written() const { return written_; }
  int64_t ZeroBytesReread() const { return zeroPages_.reread; }

 private:
  void Publish(RunEvent e);  // of this file's row, in network mode
  AttemptResult CountFailedAttempt();
  AttemptResult TimedOutAttempt();  // a call that did not return in time: a failed attempt
  AttemptResult Fail(std::string reason);  // refused, with the engine's reason
  AttemptResult Fail(FileStep step, int err);  // a step on the destination failed
  bool Stopped() const;  // paused or cancelled
  bool Wait(int64_t ms) const;  // false when cancelled
  const FileCopyContext& c_;
  NetworkRules rules_;
  FileRecord& record_;
  int row_;
  RunBooks& books_;
  FileError error_;
  std::string destination_;  // of the current attempt
  int64_t reread_ = 0;
  int64_t repaired_ = 0;
  int64_t timedOut_ = 0;
  int64_t written_ = 0;
  int64_t lastDurableMs_ = -1;
  ZeroPages zeroPages_;
};

// Percentage as a truncated 64-bit division; 100 when the divisor is 0.
int64_t PercentOf(int64_t part, int64_t whole);
// A last-write time carried over at two-second resolution (seconds rounded
// down to an even number).
std::time_t EvenSecondTime(std::time_t t);

}  // namespace gleaner
