// Checks of a finished copy.
#include "engine/copy_checks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>

#include "engine/file_error.h"
#include "engine/rescue_map.h"
#include "i18n/catalogue.h"
#include "util/sha256.h"
#include "i18n/translate.h"

namespace gleaner {

namespace {

// The read-back buffer comes from std::aligned_alloc, so it must go back through std::free, not
// delete.
struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

// ---- what the passes wrote ----

WrittenPieces::WrittenPieces() = default;
WrittenPieces::~WrittenPieces() = default;
WrittenPieces::WrittenPieces(WrittenPieces&&) noexcept = default;
WrittenPieces& WrittenPieces::operator=(WrittenPieces&&) noexcept = default;

// Bytes that start where the open run ends extend it; a jump closes it and opens another. Pieces
// of 4096 at 0 and at 4096 form one run of 8192 bytes, and a piece at 20000 then starts a second.
void WrittenPieces::Data(int64_t pos, const void* p, int64_t n) {
  if (n <= 0) return;
  if (pos != openEnd_) {
    Close();
    // One hasher serves run after run, which relies on Final() leaving it ready for new input.
    if (!open_) open_ = std::make_unique<Sha256>();
    openPos_ = openEnd_ = pos;
  }
  open_->Update(p, static_cast<std::size_t>(n));
  openEnd_ += n;
}

void WrittenPieces::Zeroes(int64_t pos, int64_t n) {
  if (n <= 0) return;
  if (!zeroes_.empty() && zeroes_.back().second == pos) zeroes_.back().second += n;
  else zeroes_.emplace_back(pos, pos + n);
}

// Resetting openEnd_ as well makes the next Data() open a new run even at the old end.
void WrittenPieces::Close() {
  if (openPos_ < 0) return;
  runs_.push_back({openPos_, openEnd_ - openPos_, open_->Final()});
  openPos_ = openEnd_ = -1;
}

// Closes the last run and sorts both lists, since Feed only moves forward through them. No piece
// may be recorded once a check has begun.
WrittenPieces::Check::Check(WrittenPieces& w, const RescueMap& map) : w_(w), map_(map), hash_(std::make_unique<Sha256>()) {
  w_.Close();
  std::sort(w_.runs_.begin(), w_.runs_.end(), [](const Run& a, const Run& b) { return a.pos < b.pos; });
  std::sort(w_.zeroes_.begin(), w_.zeroes_.end());
}

WrittenPieces::Check::~Check() = default;

// Pieces must arrive in ascending order without gaps, as a run's hash is carried from one call to
// the next. With a run at 1000 to 3000 and pieces of 2048, the first call hashes 1048 bytes and
// the second 952, then compares the digest.
void WrittenPieces::Check::Feed(int64_t pos, const char* p, int64_t n) {
  const int64_t end = pos + n;
  while (run_ < w_.runs_.size() && w_.runs_[run_].pos < end) {
    const Run& r = w_.runs_[run_];
    const int64_t a = std::max(pos, r.pos), b = std::min(end, r.pos + r.len);
    if (a < b) hash_->Update(p + (a - pos), static_cast<std::size_t>(b - a));
    if (r.pos + r.len > end) break;
    differs_ |= hash_->Final() != r.digest;
    ++run_;
  }
  FeedZeroes(pos, p, n);
}

void WrittenPieces::Check::FeedZeroes(int64_t pos, const char* p, int64_t n) {
  const int64_t end = pos + n;
  while (zero_ < w_.zeroes_.size() && w_.zeroes_[zero_].first < end) {
    const auto [zpos, zend] = w_.zeroes_[zero_];
    // Only where the map does not call the bytes read (a later pass may have).
    MapRange area;
    for (int64_t at = std::max(pos, zpos); at < std::min(end, zend) && map_.NextArea(at, "-*/?", &area);
         at = area.pos + area.size) {
      const int64_t a = std::max(area.pos, at), b = std::min({end, zend, area.pos + area.size});
      if (a < b && std::any_of(p + (a - pos), p + (b - pos), [](char c) { return c != 0; })) differs_ = true;
    }
    if (zend > end) break;
    ++zero_;
  }
}

// A run not reached to its end counts as a mismatch, so a copy fed short of its data fails.
bool WrittenPieces::Check::Matched() { return !differs_ && run_ == w_.runs_.size(); }

std::optional<std::string> CopyChecks::Finish(int64_t size, std::string* sum) {
  if (!Active()) return std::nullopt;
  const std::string read = from_ == 0 ? hash_.HexFinal() : std::string();
  if (!verify_ && from_ == 0) {
    *sum = read;
    return std::nullopt;
  }
  // A continued copy's head was not read from the source in this run (it
  // was checked as the run's own or compared with it): its line is the
  // SHA-256 of the copy read back, what the file holds.
  // Read the copy back around the cache: the tail this run wrote for the
  // comparison, the whole file for the list.
  int err = 0;
  std::unique_ptr<SourceFile> f = files_.OpenSource(path_, /*bypassCache=*/true, &err);
  auto failed = [&](int e) {
    return FormatText(msg::VerifyFailed, path_, ErrnoText(e));
  };
  if (!f) return failed(err);
  constexpr int64_t kChunk = 1 << 20;
  const std::size_t align = f->ReadAlignment();
  std::unique_ptr<char, AlignedFree> buf(static_cast<char*>(std::aligned_alloc(align, kChunk)));
  if (!buf) return failed(ENOMEM);
  Sha256 tail, whole;
  std::optional<WrittenPieces::Check> pieces;
  if (verify_ && pieces_ && map_) pieces.emplace(*pieces_, *map_);
  for (int64_t pos = 0; pos < size;) {
    const int64_t want = size - pos < kChunk ? size - pos : kChunk;
    // The length asked for is rounded up to the alignment: 5000 wanted at 4096 asks for 8192.
    // Bytes past `want` are cut off below, before any hash sees them.
    int64_t n = f->ReadAt(pos, buf.get(), (want + static_cast<int64_t>(align) - 1) / static_cast<int64_t>(align) *
                                              static_cast<int64_t>(align), &err);
    if (n <= 0) return failed(err);
    if (n > want) n = want;
    whole.Update(buf.get(), static_cast<std::size_t>(n));
    if (pieces) pieces->Feed(pos, buf.get(), n);
    if (pos + n > from_) {
      // Only bytes from from_ on enter the tail hash. With from_ 1500000, the chunk at 1048576
      // skips 451424 bytes. Out of order, from_ is INT64_MAX and the tail stays empty.
      const int64_t skip = pos >= from_ ? 0 : from_ - pos;
      tail.Update(buf.get() + skip, static_cast<std::size_t>(n - skip));
    }
    pos += n;
  }
  const std::string wholeHex = whole.HexFinal();
  if (pieces && !pieces->Matched()) return FormatText(msg::VerifyMismatch, path_);
  // For out-of-order writes there is no in-order hash to compare, so the pieces checked above
  // decide.
  if (verify_ && from_ != INT64_MAX) {
    const std::string expected = from_ == 0 ? read : hash_.HexFinal();
    const std::string got = from_ == 0 ? wholeHex : tail.HexFinal();
    if (got != expected) return FormatText(msg::VerifyMismatch, path_);
  }
  *sum = wholeHex;
  return std::nullopt;
}

}  // namespace gleaner
