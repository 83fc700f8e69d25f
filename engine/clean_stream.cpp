// The clean stretch of a copy, straight out of the read-ahead's buffers.
#include "engine/clean_stream.h"

#include <algorithm>
#include <deque>

namespace gleaner {

namespace {

class Stream {
 public:
  Stream(DestFile& dst, RescueMap& map, StreamHost& host, int64_t from) : dst_(dst), map_(map), host_(host) {
    out_.pos = from;
  }
  StreamEnd& Out() { return out_; }
  // A piece lent from `Lent()` on.
  int64_t Lent() const { return lentTo_ < 0 ? out_.pos : lentTo_; }
  void Add(LentBytes piece) {
    lentTo_ = Lent() + piece.len;
    pending_.push_back(std::move(piece));
  }
  // What is pending up to upTo goes into the copy, the map and the checks.
  bool PassUpTo(int64_t upTo) {
    if (upTo <= out_.pos) return true;
    while (out_.pos < upTo) {
      LentBytes& p = pending_.front();
      const int64_t take = std::min(p.len, upTo - out_.pos);
      const bool fresh = map_.StatusAt(out_.pos) == RescueMap::kUntried;
      if (!dst_.WriteAt(out_.pos, p.data, take, &out_.writeError)) {
        out_.end = RescueCore::End::WriteFailed;
        return false;
      }
      map_.Mark(out_.pos, take, RescueMap::kGood);
      if (take == p.len) {
        host_.PassedLent(out_.pos, p, fresh);
        pending_.pop_front();
      } else {
        LentBytes head = p;
        head.len = take;
        host_.PassedLent(out_.pos, head, fresh);
        p.data += take;
        p.len -= take;
      }
      out_.pos += take;
    }
    switch (host_.Stepped(out_.pos)) {
      case RescueHost::Go::On: return true;
      case RescueHost::Go::Paused: out_.end = RescueCore::End::Paused; return false;
      case RescueHost::Go::Cancelled: out_.end = RescueCore::End::Cancelled; return false;
    }
    return false;
  }

 private:
  DestFile& dst_;
  RescueMap& map_;
  StreamHost& host_;
  StreamEnd out_;
  std::deque<LentBytes> pending_;  // lent from out_.pos on, not passed yet
  int64_t lentTo_ = -1;
};

}  // namespace

StreamEnd StreamClean(SourceFile& src, DestFile& dst, RescueMap& map, StreamHost& host, int64_t from, int64_t to,
                      int64_t grid, ReadRate* rate) {
  Stream s(dst, map, host, from);
  grid = std::max<int64_t>(grid, 1);
  while (s.Lent() < to) {
    const int64_t at = s.Lent();
    LentBytes piece;
    if (!src.Lend(at, to - at, &piece)) break;
    // A read can block for minutes on a failing medium: a cancel that came
    // meanwhile is honoured before anything is written or counted.
    if (host.Cancelled()) {
      s.Out().end = RescueCore::End::Cancelled;
      return s.Out();
    }
    if (piece.len <= 0) break;  // shorter than listed: the read core finds out why
    if (rate && piece.readBytes > 0) {
      if (rate->Slow(piece.readBytes, piece.readMicros)) break;
      rate->Add(piece.readBytes, piece.readMicros);
    }
    piece.len = std::min(piece.len, to - at);
    if (at + piece.len == to && piece.more) s.Out().deliveredMore = true;
    s.Add(std::move(piece));
    const int64_t lent = s.Lent();
    if (!s.PassUpTo(lent == to ? to : from + (lent - from) / grid * grid)) return s.Out();
  }
  return s.Out();
}

}  // namespace gleaner
