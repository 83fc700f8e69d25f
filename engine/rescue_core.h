#pragma once
// The read core of the damaged-media copy and of the retry. One step reads a
// range of the source into the copy and records the outcome in the file's
// map; one method per pass walks the map. The map is the one truth of every
// byte: '?' not tried, '*' given up as a whole block (not trimmed), '/'
// trimmed (not scraped), '-' failed a read of its own sector, '+' read.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "engine/file_layer.h"
#include "engine/rescue_map.h"

namespace gleaner {

// What the core needs of the run around it.
class RescueHost {
 public:
  enum class Go { On, Paused, Cancelled };
  virtual ~RescueHost() = default;
  // Right after a read (which may have blocked long): the run was cancelled.
  virtual bool Cancelled() = 0;
  // The pause after a failed read.
  virtual void Pause() = 0;
  // [pos, pos + len) is passed: read (data) or given up (data null: zero
  // bytes). fresh: it was untried before (else it was given up before and is
  // read again, or given up for good).
  virtual void Passed(int64_t pos, const char* data, int64_t len, bool fresh) = 0;
  // [pos, pos + len) is given up by the loop (a sector, or a whole block in
  // fast mode) or lies past a source that shrank. The sector passes (trim,
  // scrape) tell none: the map holds what they give up.
  virtual void GaveUp(int64_t pos, int64_t len) = 0;
  // [pos, pos + len), failed before in this or an earlier run, read now.
  virtual void Recovered(int64_t pos, int64_t len) = 0;
  // The source is only `now` bytes long; reading stood at pos.
  virtual void Shrunk(int64_t now, int64_t pos) = 0;
  // After every step, reading standing at pos: whether to go on.
  virtual Go Stepped(int64_t pos) = 0;
  // [pos, pos + len) is given up without reading it all: the file system's
  // map of those blocks does not read (err), so no read of them can succeed.
  // GaveUp follows for the same range.
  virtual void Unmapped(int64_t pos, int64_t len, int err) {
    (void)pos;
    (void)len;
    (void)err;
  }
  // The sectors the file system fails to read are read from the medium
  // directly from now on (trusted: a sector read so matched what the file
  // system delivered), or not (it did not match).
  virtual void DeviceReads(bool trusted) { (void)trusted; }
};

struct RescueRules {
  int64_t sector = 512;     // S
  int64_t block = 5120;     // B, a multiple of S
  int64_t attempts = 1;     // reads of one sector on its own before it is given up
  bool wholeBlocks = true;  // fast mode: a failing block is given up whole, no sector steps
  bool copyAsIs = true;     // a range given up is written as zero bytes (else left a gap)
  bool exactReads = false;  // every read around the caches: only what is asked is read
  // The passes ask, after a failed read, whether the file system can
  // still map the byte; a stretch it cannot map is given up at once (its
  // every read would fail, and each costs the medium a failing read of the
  // same block of the file system's map).
  bool mapChecks = false;
  // A sector the sector passes give up is read once more from the medium
  // directly, around the file system (where the source can), once that way
  // of reading proved to deliver the file's own bytes.
  bool deviceReads = false;
};

// The read rate of the medium as the first pass measures it, over the files
// of a task: a read far slower than it counts as failing.
struct ReadRate {
  int64_t bytes = 0;
  int64_t micros = 0;
  bool Slow(int64_t n, int64_t us) const;
  void Add(int64_t n, int64_t us) {
    bytes += n;
    micros += us;
  }
};

class RescueCore {
 public:
  enum class End { Done, Paused, Cancelled, WriteFailed };
  // How the sector passes (trim, scrape) treat one sector.
  struct SectorRules {
    int64_t attempts = 1;
    bool pause = false;       // the pause after each failed read
  };

  // buffer: aligned for the source, bufferBytes >= the block; reused by every read.
  RescueCore(SourceFile& src, DestFile& dst, RescueMap& map, const RescueRules& rules, RescueHost& host,
             char* buffer, int64_t bufferBytes);

  // Pass 1 over the untried areas of [from, to): reads as large as the
  // buffer, a failing or far too slow read skips ahead at once (the skip
  // grows while reads go on failing); no sector steps, retries or pauses.
  End Skim(int64_t from, int64_t to, ReadRate* rate);
  // The length of Skim's reads, for a block, sector and buffer.
  static int64_t SkimRead(int64_t block, int64_t sector, int64_t bufferBytes) {
    return std::max(block, bufferBytes / sector * sector);
  }
  // The loop of blocks, sector steps after a failure, attempts and pauses,
  // over [from, to) as one untried range.
  End Sweep(int64_t from, int64_t to);
  // Sweep over every area of [from, to) that is untried or not trimmed.
  End SweepAreas(int64_t from, int64_t to);
  // Every block of the areas given up whole in [from, to) read once more
  // whole; what reads is '+', the rest stays not trimmed.
  End Reread(int64_t from, int64_t to);
  // Every area of [from, to) with one of the statuses, sector by sector
  // from both edges; what lies between the first failures stays to scrape.
  End Trim(int64_t from, int64_t to, const char* statuses, const SectorRules& r);
  // Every sector of the areas to scrape in [from, to).
  End Scrape(int64_t from, int64_t to, const SectorRules& r);

  // The clock the first pass times its reads with (microseconds; a steady
  // clock unless a test gives its own).
  void UseClock(std::function<int64_t()> micros) { micros_ = std::move(micros); }

  int WriteError() const { return writeErr_; }
  // A read at the end delivered more than the map's size.
  bool DeliveredMore() const { return deliveredMore_; }
  // Bytes of the source when it turned out shorter than the map (else -1).
  int64_t ShrunkTo() const { return shrunkTo_; }

 private:
  static constexpr int64_t kWriteFailed = -1, kCancelled = -2;
  // The step: reads [pos, pos + len) once. What reads goes into the copy and
  // is '+'; a failed read changes nothing in the map (what follows decides).
  // ask (>= len) is what the read asks for: a whole unit at the file's end.
  // Returns the bytes read, or kWriteFailed / kCancelled.
  int64_t Step(int64_t pos, int64_t len, int64_t ask);
  // What a read of [pos, pos + len) asks for: a whole `unit` at the file's end.
  int64_t Ask(int64_t pos, int64_t len, int64_t unit) const { return pos + len >= map_.Size() ? std::max(len, unit) : len; }
  // [pos, pos + len) given up: zero bytes written ("as is") or a gap.
  bool GiveUp(int64_t pos, int64_t len, char status);
  // One sector on its own, up to the attempts: bytes read (0: it failed).
  int64_t ReadSector(int64_t pos, int64_t len, const SectorRules& r);
  End TrimArea(int64_t a, int64_t e, const SectorRules& r);
  // A sector given up read from the medium directly: bytes read (0: it
  // failed too, or this way is not open), or kWriteFailed / kCancelled.
  int64_t DeviceSector(int64_t pos, int64_t len);
  // Whether a sector the copy holds, read near pos through the file system,
  // reads the same from the medium directly.
  // 1 yes, -1 no, 0 cannot tell (no such sector reads either way).
  int DeviceMatches(int64_t pos);
  // A sector read in the sector passes: told joined with its neighbours.
  void NoteRead(int64_t pos, int64_t len);
  void FlushNotes();
  // A source that shrank since: [pos, to) is one bad range at once.
  bool PastShrunkEnd(int64_t pos) const { return shrunkTo_ >= 0 && pos >= shrunkTo_; }
  bool GiveUpPastEnd(int64_t pos, int64_t to);
  End AfterStep(int64_t pos);
  // The first pass's pieces: [pos, stop) read in pieces up to the first
  // that fails (*at: where it begins, or where reading stopped).
  End ReadUpToFailure(int64_t pos, int64_t stop, int64_t piece, int64_t* at);
  // After a failed read at pos, below to: where the file system cannot map
  // pos, the stretch it cannot map from pos on (found by doubling, then
  // halving, its end) is given up as bad. Returns where reading goes on
  // (pos when pos maps), or kWriteFailed.
  // sector: the sector passes' rules (they tell no give-ups: the map holds
  // them), else the stretch is told as one bad range.
  int64_t SkipUnmapped(int64_t pos, int64_t to, const SectorRules* sector = nullptr);
  int64_t SectorEnd(int64_t pos) const { return (pos / rules_.sector + 1) * rules_.sector; }
  int64_t SectorStart(int64_t pos) const { return pos / rules_.sector * rules_.sector; }

  SourceFile& src_;
  DestFile& dst_;
  RescueMap& map_;
  RescueRules rules_;
  RescueHost& host_;
  char* buffer_;
  int64_t bufferBytes_;
  std::function<int64_t()> micros_;
  int writeErr_ = 0;
  int64_t shrunkTo_ = -1;
  bool deliveredMore_ = false;
  int64_t nextSizeCheck_ = 0;
  int deviceState_ = 0;  // reading from the medium directly: 0 not tried yet, 1 trusted, -1 not
  int deviceFailsInRow_ = 0;
  int deviceProofs_ = 0;  // proofs that could not tell
  // Sectors read in the sector passes, told joined: a run not told yet.
  int64_t readFrom_ = -1, readTo_ = -1;
};

}  // namespace gleaner
