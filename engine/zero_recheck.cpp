#include "engine/zero_recheck.h"

#include <algorithm>
#include <cstring>

#include "engine/aligned_buffer.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

namespace {

constexpr int64_t kPage = ZeroPages::kPage;
const unsigned char kZeros[kPage] = {};

int64_t AlignDown(int64_t v, int64_t a) { return v / a * a; }
int64_t AlignUp(int64_t v, int64_t a) { return (v + a - 1) / a * a; }

bool IsZero(const unsigned char* p, int64_t n) { return std::memcmp(p, kZeros, static_cast<std::size_t>(n)) == 0; }

}  // namespace

void ZeroPages::Note(int64_t pos, const unsigned char* data, int64_t n) {
  // The ranges are sorted and disjoint, so those a fresh read touches lie at the end.
  std::vector<std::pair<int64_t, int64_t>> after;
  while (!ranges_.empty() && ranges_.back().second > pos) {
    const auto r = ranges_.back();
    ranges_.pop_back();
    if (r.second > pos + n) after.push_back({std::max(r.first, pos + n), r.second});
    if (r.first < pos) {
      ranges_.push_back({r.first, pos});
      break;
    }
  }
  // The zero run the previous read ended in goes on here only when this
  // read follows it.
  const int64_t carried = tailEnd_ == pos && tailStart_ >= 0 ? tailStart_ : -1;
  auto word = [&](int64_t i) {
    uint64_t w = 0;
    std::memcpy(&w, data + i, sizeof w);
    return w;
  };
  // A run of a page of zeros holds whole zero words: those are looked for,
  // and each found is widened to its run's bytes.
  int64_t i = 0;
  while (i + 8 <= n) {
    if (word(i) != 0) {
      i += 8;
      continue;
    }
    int64_t start = i, end = i + 8;
    while (start > 0 && data[start - 1] == 0) --start;
    while (end + 8 <= n && word(end) == 0) end += 8;
    while (end < n && data[end] == 0) ++end;
    const int64_t runStart = start == 0 && carried >= 0 ? carried : pos + start;
    // The part before this read was noted by it already when long enough
    // (and may be read again by now): only the rest is added then.
    const bool notedBefore = runStart == carried && pos - carried >= kPage;
    if (pos + end - runStart >= kPage) Add(notedBefore ? pos : runStart, pos + end);
    i = end + 1;
  }
  // Where the zeros at this read's end begin, for the next read.
  int64_t t = n;
  while (t > 0 && data[t - 1] == 0) --t;
  tailStart_ = t == 0 && carried >= 0 ? carried : pos + t;
  tailEnd_ = pos + n;
  if (n == 0) tailStart_ = -1;
  ranges_.insert(ranges_.end(), after.rbegin(), after.rend());
}

void ZeroPages::Add(int64_t start, int64_t end) {
  // Read in order: a run lies at the end, or touches the last one noted.
  if (!ranges_.empty() && ranges_.back().first <= start && start <= ranges_.back().second) {
    ranges_.back().second = std::max(ranges_.back().second, end);
    return;
  }
  while (!ranges_.empty() && ranges_.back().first >= start) {
    end = std::max(end, ranges_.back().second);
    ranges_.pop_back();
  }
  if (!ranges_.empty() && ranges_.back().second >= start) {
    ranges_.back().second = std::max(ranges_.back().second, end);
    return;
  }
  ranges_.push_back({start, end});
}

ZeroRecheck::ZeroRecheck(ZeroRecheckEnv env, ZeroPages& pages, int64_t start)
    : env_(std::move(env)), pages_(pages), pauseMs_(env_.wait ? kPauseMs : 0) {
  Noted(start);
}

ZeroRecheck::~ZeroRecheck() {
  // What was found differing is said, unless the copy was stopped: a
  // cancelled run writes no further line.
  if (!env_.stop || !env_.stop()) FlushLog();
  PutBackAll();
}

void ZeroRecheck::Noted(int64_t end) {
  if (pauseMs_ <= 0) {
    matured_ = std::max(matured_, end);
    return;
  }
  notes_.push_back({env_.nowMs(), end});
}

void ZeroRecheck::Mature(int64_t now) {
  while (!notes_.empty() && notes_.front().first + pauseMs_ <= now) {
    matured_ = std::max(matured_, notes_.front().second);
    notes_.pop_front();
  }
}

bool ZeroRecheck::StartNext(std::size_t maxInFlight) {
  if (inFlight_.size() >= maxInFlight) return false;
  auto& ranges = pages_.ranges_;
  // Only whole pages that have waited out their pause.
  const int64_t ripe = AlignDown(matured_, kPage);
  if (ranges.empty() || ranges.front().first >= ripe) return false;
  const int64_t align = static_cast<int64_t>(env_.alignment);
  Read rd;
  rd.at = AlignDown(ranges.front().first, align);
  const int64_t limit = rd.at + std::max(kReadMax, align);
  while (!ranges.empty()) {
    auto& f = ranges.front();
    if (f.first >= ripe || f.first >= limit) break;
    if (!rd.pieces.empty() && f.first - rd.pieces.back().end > kJoinGap) break;
    const int64_t end = std::min({f.second, ripe, limit});
    rd.pieces.push_back({f.first, end});
    if (end < f.second) {
      f.first = end;
      break;
    }
    ranges.pop_front();
  }
  rd.len = AlignUp(rd.pieces.back().end, align) - rd.at;
  if (!spare_.empty()) {
    rd.buffer = std::move(spare_.back());
    spare_.pop_back();
  } else {
    rd.buffer = std::make_shared<AlignedBuffer>(static_cast<std::size_t>(std::max(kReadMax, align) + align),
                                                env_.alignment);
  }
  rd.outcome = std::make_shared<Outcome>();
  // What the call touches is shared with it: abandoned, it ends on its own.
  rd.call = std::make_unique<PendingCall>(
      [src = env_.source, buf = rd.buffer, out = rd.outcome, at = rd.at, len = rd.len] {
        out->n = src->ReadUncached(at, buf->data(), len, &out->err);
      });
  inFlight_.push_back(std::move(rd));
  return true;
}

void ZeroRecheck::PutBack(const std::vector<Piece>& pieces) {
  auto& ranges = pages_.ranges_;
  for (const Piece& piece : pieces) {
    // Usually at the front; kept sorted and joined with what it touches.
    auto it = std::lower_bound(ranges.begin(), ranges.end(), piece.start,
                               [](const auto& r, int64_t v) { return r.first < v; });
    if (it != ranges.begin() && std::prev(it)->second == piece.start) {
      --it;
      it->second = piece.end;
    } else {
      it = ranges.insert(it, {piece.start, piece.end});
    }
    if (auto next = std::next(it); next != ranges.end() && next->first == it->second) {
      it->second = next->second;
      ranges.erase(next);
    }
  }
}

void ZeroRecheck::PutBackAll() {
  // Later reads cover later pages: put back last first, each before the rest.
  while (!inFlight_.empty()) {
    PutBack(inFlight_.back().pieces);
    inFlight_.pop_back();  // a call still running is abandoned
  }
}

void ZeroRecheck::FlushLog() {
  if (logDiffering_ > 0) {
    pages_.repaired += logDiffering_;
    if (env_.logDetail)
      env_.logDetail(FormatText(msg::LanZeroPages, FormatSize(logDiffering_), std::to_string(logStart_)));
  }
  logDiffering_ = 0;
  logStart_ = logEnd_ = -1;
}

ZeroRecheck::Result ZeroRecheck::TakeFront(CallOutcome how) {
  if (how != CallOutcome::Done) {
    PutBackAll();
    return how == CallOutcome::Stopped ? Result::Cancelled : Result::TimedOut;
  }
  Read rd = std::move(inFlight_.front());
  inFlight_.pop_front();
  if (rd.outcome->err != 0) {
    err_ = rd.outcome->err;
    inFlight_.push_front(std::move(rd));
    PutBackAll();  // read again by a later attempt
    return Result::SourceFailed;
  }
  const int64_t got = std::max<int64_t>(0, rd.outcome->n);
  std::vector<Piece> rest;
  for (const Piece& piece : rd.pieces) {
    // A read of 0 means the source ends earlier now: nothing is left to check there.
    const int64_t end = std::min(piece.end, rd.at + got);
    if (got > 0 && end < piece.end) rest.push_back({std::max(piece.start, end), piece.end});
    if (end <= piece.start) continue;
    int64_t differing = 0;
    for (int64_t p = piece.start; p < end;) {
      const int64_t len = std::min(kPage, end - p);
      const unsigned char* data = rd.buffer->data() + (p - rd.at);
      if (IsZero(data, len)) {
        p += len;
        continue;
      }
      // The pages that differ in a row are written in one go.
      int64_t q = p + len;
      while (q < end && !IsZero(rd.buffer->data() + (q - rd.at), std::min(kPage, end - q)))
        q += std::min(kPage, end - q);
      if (!env_.dest.WriteAt(p, data, q - p, &err_)) {
        PutBackAll();
        return Result::DestFailed;
      }
      differing += q - p;
      p = q;
    }
    pages_.reread += end - piece.start;
    if (piece.start != logEnd_) {
      FlushLog();
      logStart_ = piece.start;
    }
    logEnd_ = end;
    logDiffering_ += differing;
  }
  // A short read: what it did not reach is read again.
  PutBack(rest);
  spare_.push_back(std::move(rd.buffer));
  return Result::Ok;
}

ZeroRecheck::Result ZeroRecheck::Step() {
  if (pauseMs_ > 0) Mature(env_.nowMs());
  while (!inFlight_.empty() && inFlight_.front().call->Done()) {
    const Result r = TakeFront(inFlight_.front().call->Wait(env_.readTimeoutMs, env_.stop));
    if (r != Result::Ok) return r;
  }
  while (StartNext(kInFlightDuringCopy)) {
  }
  return Result::Ok;
}

ZeroRecheck::Result ZeroRecheck::Finish(int64_t upTo) {
  auto& ranges = pages_.ranges_;
  if (pauseMs_ > 0) {
    const int64_t now = env_.nowMs();
    Mature(now);
    // The newest zero page to read now: its pause is waited out (and with
    // it that of every page before it).
    int64_t last = -1;
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
      if (it->first < upTo) {
        last = std::min(it->second, upTo);
        break;
      }
    if (last > AlignDown(matured_, kPage) && !notes_.empty()) {
      auto note = std::find_if(notes_.begin(), notes_.end(), [last](const auto& n) { return n.second >= last; });
      if (note == notes_.end()) note = std::prev(notes_.end());
      const int64_t left = note->first + pauseMs_ - now;
      if (left > 0 && !env_.wait(left)) return Result::Cancelled;
      Mature(note->first + pauseMs_);
    }
  }
  const int64_t before = matured_;
  matured_ = std::max(matured_, upTo);
  Result r = Result::Ok;
  for (;;) {
    while (StartNext(kInFlightAtEnd)) {
    }
    if (inFlight_.empty()) break;
    r = TakeFront(inFlight_.front().call->Wait(env_.readTimeoutMs, env_.stop));
    if (r != Result::Ok) break;
  }
  // Pages noted from here on wait their own pause again.
  matured_ = std::max(before, std::min(upTo, matured_));
  if (r == Result::Ok) FlushLog();
  return r;
}

}  // namespace gleaner
