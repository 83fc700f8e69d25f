#pragma once
// The source reads of one network attempt, a few outstanding at once: one
// synchronous read at a time leaves a share's link idle for a round trip
// after every read, while two or more in flight keep it busy. The reads are
// taken in file order; a read that was made at another place than the one
// asked for (the reads after a short one) is dropped, never waited for.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/abandonable.h"
#include "engine/file_layer.h"

namespace gleaner {

class AlignedBuffer;

class NetworkReads {
 public:
  // Reads of up to `chunk` bytes (each up to the next aligned end, so a read
  // after a short one lines up again), at most `depth` outstanding.
  NetworkReads(std::shared_ptr<SourceFile> source, std::size_t alignment, int64_t chunk, int depth);
  ~NetworkReads();
  NetworkReads(const NetworkReads&) = delete;
  NetworkReads& operator=(const NetworkReads&) = delete;

  struct Got {
    CallOutcome outcome = CallOutcome::Done;
    int64_t asked = 0;  // the read's length
    int64_t n = 0;      // what it delivered (when Done)
    int err = 0;
    const unsigned char* data = nullptr;  // valid until the next Take or Drop
  };
  // The read at `pos`: the one in flight there, else made now (every read
  // in flight at other places is dropped). Waited for with
  // CallAbandonable's rules (timeout counted from the read's start).
  Got Take(int64_t pos, int64_t timeoutMs, const std::function<bool()>& stop);
  // More reads after the last one asked, until `depth` are outstanding; none
  // at or past `limit`.
  void Ahead(int64_t limit);
  // Every read in flight is abandoned (its late bytes go to its own buffer,
  // never reused while it may still fill it).
  void Drop();
  std::size_t InFlight() const { return reads_.size(); }

 private:
  struct Result {
    int64_t n = 0;
    int err = 0;
  };
  struct Read {
    int64_t at = 0, len = 0;
    std::shared_ptr<AlignedBuffer> buffer;
    std::shared_ptr<Result> result;
    std::unique_ptr<PendingCall> call;
  };
  void Start(int64_t at);
  std::shared_ptr<AlignedBuffer> FreeBuffer();

  std::shared_ptr<SourceFile> source_;
  std::size_t alignment_;
  int64_t chunk_;
  std::size_t depth_;
  std::deque<Read> reads_;
  int64_t end_ = -1;  // where the last read started ends
  // Every buffer made; one is reused only while nothing else holds it (an
  // abandoned read's helper may still be writing into it).
  std::vector<std::shared_ptr<AlignedBuffer>> buffers_;
  std::shared_ptr<AlignedBuffer> taken_;  // the last read taken: its bytes are being written
};

}  // namespace gleaner
