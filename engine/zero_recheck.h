#pragma once
// Whole pages of zeros that a network read delivered are read again, around
// the caches, after a short pause, before the file is called complete: a
// share client can answer a request its link lost with a full count of
// zeros, and when the link is back at once no attempt fails to show it.
//
// The pages are read again while the copy goes on (each once the pause has
// passed since it arrived), in large reads with a few in flight, so a file
// with many zero pages costs little more than one without.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/abandonable.h"
#include "engine/file_layer.h"

namespace gleaner {

class AlignedBuffer;

// Zero pages not yet read again, [start, end), sorted and disjoint; kept
// across the attempts of one file.
class ZeroPages {
 public:
  static constexpr int64_t kPage = 4096;
  // Notes the runs of zeros of `n` bytes read at `pos` that are a page long
  // or more, wherever they start (a share's zeros for a lost request need
  // not begin at a page; a run the previous read ended in counts with its
  // start there). A fresh read of a range supersedes what earlier reads
  // noted there (a continued attempt reads its overlap window again).
  void Note(int64_t pos, const unsigned char* data, int64_t n);
  bool Empty() const { return ranges_.empty(); }
  std::size_t Count() const { return ranges_.size(); }

  // Over all attempts: zero bytes read again, and those that then differed.
  int64_t reread = 0;
  int64_t repaired = 0;

 private:
  friend class ZeroRecheck;
  void Add(int64_t start, int64_t end);
  std::deque<std::pair<int64_t, int64_t>> ranges_;
  int64_t tailStart_ = -1;  // the zero run the last read ended in: its start ...
  int64_t tailEnd_ = -1;    // ... and that read's end
};

struct ZeroRecheckEnv {
  std::shared_ptr<SourceFile> source;
  DestFile& dest;
  std::size_t alignment;  // of the source's reads
  int64_t readTimeoutMs;  // a re-read that takes longer is abandoned (<= 0: no limit)
  std::function<bool()> stop;
  // Waits ms (ends early on cancel); false when cancelled. No pause when empty.
  std::function<bool(int64_t)> wait;
  std::function<int64_t()> nowMs;  // a steady clock
  std::function<void(const std::string&)> logDetail;
};

// The re-reads of one attempt. What is still in flight when it ends goes
// back to the pages, for a later attempt.
class ZeroRecheck {
 public:
  static constexpr int64_t kPauseMs = 50;
  // A re-read takes up to this much; zero ranges closer than kJoinGap are
  // read in one request (the bytes between are not looked at).
  static constexpr int64_t kReadMax = 1 << 20;
  static constexpr int64_t kJoinGap = 64 << 10;
  static constexpr std::size_t kInFlightDuringCopy = 2;
  static constexpr std::size_t kInFlightAtEnd = 4;

  enum class Result { Ok, SourceFailed, DestFailed, Cancelled, TimedOut };

  // Pages noted before now (by earlier attempts) up to `start` count as
  // having arrived now.
  ZeroRecheck(ZeroRecheckEnv env, ZeroPages& pages, int64_t start);
  ~ZeroRecheck();
  ZeroRecheck(const ZeroRecheck&) = delete;
  ZeroRecheck& operator=(const ZeroRecheck&) = delete;

  // The copy has noted the pages of its reads up to `end` (now).
  void Noted(int64_t end);
  // Never waits: takes the re-reads that have come back, in order, and
  // starts those whose pause has passed.
  Result Step();
  // Waits out the pause of the newest zero pages before `upTo` and reads
  // every one of them again.
  Result Finish(int64_t upTo);

  // No zero page left to read again, none in flight.
  bool Idle() const { return inFlight_.empty() && pages_.Empty(); }
  // The reason of the last SourceFailed or DestFailed.
  int Errno() const { return err_; }

 private:
  struct Piece {
    int64_t start, end;
  };
  struct Outcome {
    int64_t n = 0;
    int err = 0;
  };
  struct Read {
    int64_t at = 0, len = 0;
    std::vector<Piece> pieces;
    std::shared_ptr<AlignedBuffer> buffer;
    std::shared_ptr<Outcome> outcome;
    std::unique_ptr<PendingCall> call;
  };

  void Mature(int64_t now);
  bool StartNext(std::size_t maxInFlight);
  Result TakeFront(CallOutcome how);
  void PutBack(const std::vector<Piece>& pieces);
  void PutBackAll();
  void FlushLog();

  ZeroRecheckEnv env_;
  ZeroPages& pages_;
  int64_t pauseMs_;
  int64_t matured_ = 0;  // pages before this have waited out their pause
  std::deque<std::pair<int64_t, int64_t>> notes_;  // (time, end) of reads not yet matured
  std::deque<Read> inFlight_;
  std::vector<std::shared_ptr<AlignedBuffer>> spare_;
  int err_ = 0;
  // The zero range being reported: contiguous pieces are one range.
  int64_t logStart_ = -1, logEnd_ = -1, logDiffering_ = 0;
};

}  // namespace gleaner
