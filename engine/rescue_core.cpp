// The read core: the step and the passes over the file's map.
#include "engine/rescue_core.h"

#include "engine/aligned_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace gleaner {

namespace {

int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The size of a source is asked after a failed read at most once per this
// many bytes (it costs a round trip on FUSE and network file systems).
constexpr int64_t kSizeCheckEvery = 1 << 20;
// The first pass's skip after a failed read, and its largest.
constexpr int64_t kFirstSkip = 64 << 10;
constexpr int64_t kMaxSkip = 1ll << 30;
// A failed read of the first pass right after data that read is read again
// in pieces this large, up to the first that fails: most of it reads.
constexpr int64_t kPiece = 16 << 10;
// Sectors failing through the file system and from the medium directly, in
// a row, after which the medium is not asked directly until a read succeeds.
constexpr int kDeviceFailsInRow = 8;
// A read counts as far too slow below a tenth of the measured rate, once
// enough was measured and when it took long enough not to be noise.
constexpr int64_t kRateFactor = 10;
constexpr int64_t kRateMinBytes = 4 << 20;
constexpr int64_t kSlowMinMicros = 50000;

}  // namespace

bool ReadRate::Slow(int64_t n, int64_t us) const {
  if (bytes < kRateMinBytes || us < kSlowMinMicros || micros <= 0) return false;
  // n / us < bytes / micros / factor, without the divisions.
  return static_cast<double>(n) * static_cast<double>(micros) * kRateFactor <
         static_cast<double>(bytes) * static_cast<double>(us);
}

RescueCore::RescueCore(SourceFile& src, DestFile& dst, RescueMap& map, const RescueRules& rules, RescueHost& host,
                       char* buffer, int64_t bufferBytes)
    : src_(src), dst_(dst), map_(map), rules_(rules), host_(host), buffer_(buffer), bufferBytes_(bufferBytes),
      micros_(SteadyMicros) {
  if (rules_.sector <= 0) rules_.sector = 512;
  if (rules_.block < rules_.sector) rules_.block = rules_.sector;
  if (rules_.attempts < 1) rules_.attempts = 1;
}

int64_t RescueCore::Step(int64_t pos, int64_t len, int64_t ask) {
  int rerr = 0;
  ask = std::min(ask, bufferBytes_);
  int64_t n = rules_.exactReads ? src_.ReadUncached(pos, buffer_, ask, &rerr) : src_.ReadAt(pos, buffer_, ask, &rerr);
  // A read can block for minutes on a failing medium: a cancel that came
  // meanwhile is honoured before anything is written or counted.
  if (host_.Cancelled()) return kCancelled;
  // Never past the map's size: a source that delivers more is looked at when the copy ends.
  if (n > len && pos + len >= map_.Size()) deliveredMore_ = true;
  n = std::clamp<int64_t>(n, 0, len);
  if (n > 0) {
    deviceFailsInRow_ = 0;
    const bool fresh = map_.StatusAt(pos) == RescueMap::kUntried;
    if (!dst_.WriteAt(pos, buffer_, n, &writeErr_)) return kWriteFailed;
    map_.Mark(pos, n, RescueMap::kGood);
    host_.Passed(pos, buffer_, n, fresh);
    return n;
  }
  // A read past the end delivers nothing without an error: the source may
  // have shrunk since the list was made. After a read error the size is
  // asked only now and then.
  if (shrunkTo_ < 0 && (rerr == 0 || pos >= nextSizeCheck_)) {
    nextSizeCheck_ = pos + kSizeCheckEvery;
    int serr = 0;
    const int64_t now = src_.Size(&serr);
    if (now >= 0 && now <= pos) {
      shrunkTo_ = now;
      host_.Shrunk(now, pos);
    }
  }
  return 0;
}

bool RescueCore::GiveUp(int64_t pos, int64_t len, char status) {
  if (len <= 0) return true;
  const bool fresh = map_.StatusAt(pos) == RescueMap::kUntried;
  if (rules_.copyAsIs) {
    // Allocated zero bytes, where zero-fill leaves a gap.
    const int64_t chunk = std::min(len, bufferBytes_);
    std::memset(buffer_, 0, static_cast<std::size_t>(chunk));
    for (int64_t at = 0; at < len; at += chunk)
      if (!dst_.WriteAt(pos + at, buffer_, std::min(chunk, len - at), &writeErr_)) return false;
  }
  map_.Mark(pos, len, status);
  host_.Passed(pos, nullptr, len, fresh);
  return true;
}

bool RescueCore::GiveUpPastEnd(int64_t pos, int64_t to) {
  if (!GiveUp(pos, to - pos, RescueMap::kBad)) return false;
  host_.GaveUp(pos, to - pos);
  return true;
}

RescueCore::End RescueCore::AfterStep(int64_t pos) {
  switch (host_.Stepped(pos)) {
    case RescueHost::Go::On: return End::Done;
    case RescueHost::Go::Paused: return End::Paused;
    case RescueHost::Go::Cancelled: return End::Cancelled;
  }
  return End::Cancelled;
}

int64_t RescueCore::SkipUnmapped(int64_t pos, int64_t to, const SectorRules* sector) {
  if (!rules_.mapChecks || pos >= to) return pos;
  const int err = src_.BlockMapError(pos);
  if (err == 0) return pos;
  const int64_t S = rules_.sector;
  // A file system maps a file in stretches (one block of its map covers
  // one): the end of this one lies past the last offset that does not map
  // and at or before the first that does. Each ask that fails costs one
  // failing read of the medium, so the end is found by doubling the step,
  // then halving the gap, never by asking every sector.
  int64_t lo = SectorStart(pos), hi = to;
  for (int64_t step = std::max(S, int64_t{4096} / S * S);; step *= 2) {
    const int64_t q = lo + step;
    if (q >= to) break;
    if (src_.BlockMapError(q) == 0) {
      hi = q;
      break;
    }
    lo = q;
  }
  while (hi - lo > S) {
    const int64_t mid = lo + std::max(S, (hi - lo) / 2 / S * S);
    if (src_.BlockMapError(mid) == 0)
      hi = mid;
    else
      lo = mid;
  }
  if (!GiveUp(pos, hi - pos, RescueMap::kBad)) return kWriteFailed;
  host_.Unmapped(pos, hi - pos, err);
  if (!sector) host_.GaveUp(pos, hi - pos);  // the sector passes tell no give-ups
  return hi;
}

RescueCore::End RescueCore::Skim(int64_t from, int64_t to, ReadRate* rate) {
  const int64_t S = rules_.sector;
  const int64_t large = SkimRead(rules_.block, S, bufferBytes_);
  const int64_t firstSkip = std::max(S, kFirstSkip / S * S);
  const int64_t maxSkip = std::max(16 * firstSkip, std::min(kMaxSkip, map_.Size() / 100 / S * S));
  const int64_t piece = std::max(S, kPiece / S * S);
  MapRange area;
  for (int64_t at = from; at < to && map_.NextArea(at, "?", &area) && area.pos < to;) {
    const int64_t end = std::min(to, area.pos + area.size);
    int64_t skip = 0;  // the skip after the next failure; doubles while reads go on failing
    int64_t failedTo = -1;  // the end of the last piece that failed
    for (int64_t pos = area.pos; pos < end && !PastShrunkEnd(pos);) {
      const int64_t len = std::min(large, end - pos);
      const int64_t t0 = micros_();
      const int64_t n = Step(pos, len, Ask(pos, len, large));
      const int64_t us = micros_() - t0;
      if (n < 0) return n == kCancelled ? End::Cancelled : End::WriteFailed;
      const bool slow = n > 0 && rate && rate->Slow(n, us);
      // A stretch its file system cannot map fails every read however it is
      // skipped through: given up at once, reading goes on behind it.
      const int64_t past = n == 0 && !PastShrunkEnd(pos) ? SkipUnmapped(pos, end) : pos;
      if (past < 0) return End::WriteFailed;
      if (past != pos) {
        pos = past;
        skip = 0;
      } else if (n > 0 && !slow) {
        if (rate) rate->Add(n, us);
        pos += n;
        skip = 0;
      } else if (n == 0 && skip == 0 && len > piece) {
        // A failure after data that read (a lone bad sector, or the edge of
        // a bad area): left whole, all of this read would wait for the later
        // passes. Only the piece that fails waits and reading goes on right
        // behind it; a piece failing right behind a failed one is a bad
        // area, skipped as ever.
        int64_t at = pos;
        if (End e = ReadUpToFailure(pos, pos + len, piece, &at); e != End::Done) return e;
        if (at >= pos + len) {
          pos = at;  // it all read now
        } else if (at != failedTo) {
          pos = failedTo = std::min(end, at + piece);
        } else {
          skip = firstSkip;
          pos = std::min(end, at + piece + skip);
        }
      } else {
        // What failed or crawled and what follows it stay untried for the later passes.
        pos += n > 0 ? n : len;
        skip = skip == 0 ? firstSkip : std::min(skip * 2, maxSkip);
        pos = std::min(end, pos + skip);
      }
      if (End e = AfterStep(pos); e != End::Done) return e;
    }
    at = end;
  }
  return End::Done;
}

RescueCore::End RescueCore::ReadUpToFailure(int64_t pos, int64_t stop, int64_t piece, int64_t* at) {
  for (*at = pos; *at < stop && !PastShrunkEnd(*at);) {
    const int64_t len = std::min(piece, stop - *at);
    const int64_t n = Step(*at, len, Ask(*at, len, piece));
    if (n < 0) return n == kCancelled ? End::Cancelled : End::WriteFailed;
    if (n == 0) return End::Done;
    *at += n;
    if (End e = AfterStep(*at); e != End::Done) return e;
  }
  return End::Done;
}

RescueCore::End RescueCore::Sweep(int64_t from, int64_t to) {
  const int64_t S = rules_.sector, B = rules_.block;
  const int64_t sectorsPerBlock = B / S;
  enum class Unit { Blocks, Sectors } unit = Unit::Blocks;
  int64_t failsHere = 0;       // failed reads of the sector (or block, in fast mode) at pos
  bool afterBadRange = false;  // a bad range was given up and no read has failed since
  // Sector steps after a bad range before reading returns to blocks.
  int64_t sectorsLeft = sectorsPerBlock - 1;
  for (int64_t pos = from; pos < to;) {
    if (PastShrunkEnd(pos)) return GiveUpPastEnd(pos, to) ? End::Done : End::WriteFailed;
    const int64_t unitLen = unit == Unit::Blocks ? B : S;
    const int64_t len = std::min(unitLen, to - pos);
    const int64_t n = Step(pos, len, Ask(pos, len, unitLen));
    if (n < 0) return n == kCancelled ? End::Cancelled : End::WriteFailed;
    if (n > 0) {
      pos += n;
      failsHere = 0;
    } else {
      if (PastShrunkEnd(pos)) return GiveUpPastEnd(pos, to) ? End::Done : End::WriteFailed;
      if (const int64_t past = SkipUnmapped(pos, to); past != pos) {
        if (past < 0) return End::WriteFailed;
        // Reading goes on behind it as behind any bad range.
        pos = past;
        failsHere = 0;
        afterBadRange = false;
        unit = Unit::Blocks;
        sectorsLeft = sectorsPerBlock - 1;
        if (End e = AfterStep(pos); e != End::Done) return e;
        continue;
      }
      afterBadRange = false;
      // A failed block read is no attempt at any one of its sectors: each
      // gets reads of its own (the attempts, each with its pause) before it
      // can be given up. In fast mode the block itself is what is attempted.
      const bool attempt = unit == Unit::Sectors || rules_.wholeBlocks;
      if (attempt) failsHere += 1;
      if (!rules_.wholeBlocks) unit = Unit::Sectors;
      // A sector the file system failed for good, read from the medium directly.
      const int64_t direct = failsHere == rules_.attempts && unit == Unit::Sectors ? DeviceSector(pos, len) : 0;
      if (direct < 0) return direct == kCancelled ? End::Cancelled : End::WriteFailed;
      if (direct > 0) {
        pos += direct;
        failsHere = 0;
      } else if (failsHere == rules_.attempts) {
        // A sector read on its own failed for good; a block in fast mode is
        // given up whole, its sectors not tried one by one.
        if (!GiveUp(pos, len, unit == Unit::Sectors ? RescueMap::kBad : RescueMap::kNotTrimmed))
          return End::WriteFailed;
        host_.GaveUp(pos, len);
        pos += len;
        failsHere = 0;
        afterBadRange = true;
      }
      if (attempt) host_.Pause();
    }
    if (unit == Unit::Sectors && afterBadRange) sectorsLeft -= 1;
    if (sectorsLeft <= 0) {
      sectorsLeft = sectorsPerBlock - 1;
      unit = Unit::Blocks;
    }
    if (End e = AfterStep(pos); e != End::Done) return e;
  }
  return End::Done;
}

RescueCore::End RescueCore::SweepAreas(int64_t from, int64_t to) {
  MapRange area;
  for (int64_t at = from; at < to && map_.NextArea(at, "?", &area) && area.pos < to;) {
    const int64_t end = std::min(to, area.pos + area.size);
    if (End e = Sweep(area.pos, end); e != End::Done) return e;
    at = end;
  }
  return End::Done;
}

RescueCore::End RescueCore::Reread(int64_t from, int64_t to) {
  MapRange area;
  for (int64_t at = from; at < to && map_.NextArea(at, "*", &area) && area.pos < to;) {
    const int64_t end = std::min(to, area.pos + area.size);
    for (int64_t pos = area.pos; pos < end && !PastShrunkEnd(pos);) {
      const int64_t len = std::min(rules_.block, end - pos);
      const int64_t n = Step(pos, len, Ask(pos, len, rules_.block));
      if (n < 0) return n == kCancelled ? End::Cancelled : End::WriteFailed;
      if (n > 0) host_.Recovered(pos, n);
      pos += n > 0 ? n : len;
      if (End e = AfterStep(pos); e != End::Done) return e;
    }
    at = end;
  }
  return End::Done;
}

int64_t RescueCore::ReadSector(int64_t pos, int64_t len, const SectorRules& r) {
  for (int64_t attempt = 0; attempt < r.attempts; ++attempt) {
    const int64_t n = Step(pos, len, Ask(pos, len, SectorEnd(pos) - pos));
    if (n != 0 || PastShrunkEnd(pos)) return n;
    if (r.pause) host_.Pause();
  }
  return DeviceSector(pos, len);
}

int RescueCore::DeviceMatches(int64_t pos) {
  const int64_t S = rules_.sector;
  if (S > bufferBytes_) return 0;
  // The whole sectors nearest to pos that the copy holds as read, before and
  // after it; where it holds none yet, sectors further on, read through the
  // file system now.
  struct Near {
    int64_t at;
    bool held;
  };
  std::vector<Near> near;
  MapRange a;
  int64_t before = -1;
  for (int64_t at = 0; map_.NextArea(at, "+", &a); at = a.pos + a.size) {
    const int64_t first = (a.pos + S - 1) / S * S, last = (a.pos + a.size) / S * S - S;
    if (last < first) continue;
    if (a.pos + a.size <= pos) {
      before = last;
    } else {
      near.push_back({std::max(first, std::min(last, SectorStart(pos))), true});
      break;
    }
  }
  if (before >= 0) near.insert(near.begin(), {before, true});
  for (int64_t k = 1; near.empty() && k <= 3; ++k)
    if (const int64_t at = SectorStart(pos) + k * 8192; at + S <= map_.Size()) near.push_back({at, false});
  if (near.empty()) return 0;
  int flushErr = 0;
  if (near.front().held && !dst_.Flush(&flushErr)) return 0;  // writes may still be gathered in memory
  AlignedBuffer known(static_cast<std::size_t>(S), src_.ReadAlignment());
  char* k = reinterpret_cast<char*>(known.data());
  for (const Near& n : near) {
    int err = 0;
    if ((n.held ? dst_.ReadAt(n.at, k, S, &err) : src_.ReadAt(n.at, k, S, &err)) != S) continue;
    // A sector of one byte repeated proves no place (zeros lie everywhere).
    if (std::all_of(k, k + S, [&](char c) { return c == k[0]; })) continue;
    if (src_.ReadFromDevice(n.at, buffer_, S, &err) != S) continue;
    return std::memcmp(buffer_, k, static_cast<std::size_t>(S)) == 0 ? 1 : -1;
  }
  return 0;
}

int64_t RescueCore::DeviceSector(int64_t pos, int64_t len) {
  const int64_t S = rules_.sector;
  if (!rules_.deviceReads || deviceState_ < 0 || pos % S != 0 || S > bufferBytes_) return 0;
  // Inside a bad area the medium fails too: after a page's worth of sectors
  // failing both ways, this way waits until a read succeeds again.
  if (deviceFailsInRow_ >= kDeviceFailsInRow) return 0;
  if (deviceState_ == 0) {
    // Not proved yet: asked again at the next sector given up, a few times.
    const int proof = DeviceMatches(pos);
    if (proof == 0 && ++deviceProofs_ < 3) return 0;
    deviceState_ = proof > 0 ? 1 : -1;
    if (proof != 0) host_.DeviceReads(proof > 0);
    if (proof <= 0) return 0;
  }
  int err = 0;
  const int64_t n = src_.ReadFromDevice(pos, buffer_, S, &err);
  if (host_.Cancelled()) return kCancelled;
  if (n < len) {
    deviceFailsInRow_ += 1;
    return 0;
  }
  deviceFailsInRow_ = 0;
  const bool fresh = map_.StatusAt(pos) == RescueMap::kUntried;
  if (!dst_.WriteAt(pos, buffer_, len, &writeErr_)) return kWriteFailed;
  map_.Mark(pos, len, RescueMap::kGood);
  host_.Passed(pos, buffer_, len, fresh);
  return len;
}

void RescueCore::NoteRead(int64_t pos, int64_t len) {
  if (readFrom_ >= 0 && readTo_ == pos) {
    readTo_ += len;
  } else if (readFrom_ >= 0 && pos + len == readFrom_) {
    readFrom_ = pos;  // the trailing edge is trimmed backwards
  } else {
    if (readFrom_ >= 0) host_.Recovered(readFrom_, readTo_ - readFrom_);
    readFrom_ = pos;
    readTo_ = pos + len;
  }
}

void RescueCore::FlushNotes() {
  if (readFrom_ >= 0) host_.Recovered(readFrom_, readTo_ - readFrom_);
  readFrom_ = readTo_ = -1;
}

RescueCore::End RescueCore::TrimArea(int64_t a, int64_t e, const SectorRules& r) {
  int64_t lo = a, hi = e;
  // Leading edge: forward up to the first sector that fails.
  for (bool failed = false; lo < hi && !failed;) {
    if (PastShrunkEnd(lo)) return GiveUpPastEnd(lo, hi) ? End::Done : End::WriteFailed;
    const int64_t len = std::min(SectorEnd(lo), hi) - lo;
    const int64_t n = ReadSector(lo, len, r);
    if (n < 0) return n == kCancelled ? End::Cancelled : End::WriteFailed;
    if (n == 0) {
      // A stretch the file system cannot map is no edge: trimming goes on behind it.
      const int64_t past = SkipUnmapped(lo, hi, &r);
      if (past < 0) return End::WriteFailed;
      if (past != lo) {
        lo = past;
        if (End end = AfterStep(lo); end != End::Done) return end;
        continue;
      }
    }
    failed = n == 0;
    if (failed && !GiveUp(lo, len, RescueMap::kBad)) return End::WriteFailed;
    if (!failed) NoteRead(lo, n);
    lo += failed ? len : n;
    if (End end = AfterStep(lo); end != End::Done) return end;
  }
  // Trailing edge: backwards up to the first sector that fails.
  for (bool failed = false; lo < hi && !failed;) {
    if (PastShrunkEnd(lo)) return GiveUpPastEnd(lo, hi) ? End::Done : End::WriteFailed;
    const int64_t start = std::max(lo, SectorStart(hi - 1));
    const int64_t n = ReadSector(start, hi - start, r);
    if (n < 0) return n == kCancelled ? End::Cancelled : End::WriteFailed;
    if (n > 0) NoteRead(start, n);
    failed = n < hi - start;  // a short read leaves the sector's tail failing
    if (failed && !GiveUp(start + n, hi - start - n, RescueMap::kBad)) return End::WriteFailed;
    hi = start;
    if (End end = AfterStep(hi); end != End::Done) return end;
  }
  // Between the failures: each sector to be read on its own.
  if (lo < hi) map_.Mark(lo, hi - lo, RescueMap::kNotScraped);
  return End::Done;
}

RescueCore::End RescueCore::Trim(int64_t from, int64_t to, const char* statuses, const SectorRules& r) {
  MapRange area;
  for (int64_t at = from; at < to && map_.NextArea(at, statuses, &area) && area.pos < to;) {
    const int64_t end = std::min(to, area.pos + area.size);
    const End e = TrimArea(area.pos, end, r);
    FlushNotes();
    if (e != End::Done) return e;
    at = end;
  }
  return End::Done;
}

RescueCore::End RescueCore::Scrape(int64_t from, int64_t to, const SectorRules& r) {
  MapRange area;
  for (int64_t at = from; at < to && map_.NextArea(at, "/", &area) && area.pos < to;) {
    const int64_t end = std::min(to, area.pos + area.size);
    for (int64_t pos = area.pos; pos < end;) {
      if (PastShrunkEnd(pos)) {
        FlushNotes();
        if (!GiveUpPastEnd(pos, end)) return End::WriteFailed;
        break;
      }
      const int64_t len = std::min(SectorEnd(pos), end) - pos;
      const int64_t n = ReadSector(pos, len, r);
      if (n < 0) {
        FlushNotes();
        return n == kCancelled ? End::Cancelled : End::WriteFailed;
      }
      const int64_t past = n == 0 ? SkipUnmapped(pos, end, &r) : pos;
      if (past < 0) {
        FlushNotes();
        return End::WriteFailed;
      }
      if (past != pos) {
        pos = past;
      } else {
        if (n == 0 && !GiveUp(pos, len, RescueMap::kBad)) return End::WriteFailed;
        if (n > 0) NoteRead(pos, n);
        pos += n == 0 ? len : n;
      }
      if (End e = AfterStep(pos); e != End::Done) {
        FlushNotes();
        return e;
      }
    }
    FlushNotes();
    at = end;
  }
  return End::Done;
}

}  // namespace gleaner
