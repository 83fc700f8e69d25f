#pragma once
// Checks of a finished copy: the hash of what was read from the source, and
// the copy read back around the cache and compared with it (the SHA-256 then
// goes into the folder's list: engine/checksum_list.h).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_layer.h"
#include "util/hash_pipe.h"
#include "util/sha256.h"

namespace gleaner {

class RescueMap;

// What a task's passes wrote into a copy out of order (good data first): the
// runs of data read, each with the SHA-256 of its bytes (neighbouring pieces
// written one after the other form one run), and the ranges given up as
// zero bytes. Data is written once only (the passes never read what they
// read before); a zero range may be read back later.
class WrittenPieces {
 public:
  WrittenPieces();
  ~WrittenPieces();
  WrittenPieces(WrittenPieces&&) noexcept;
  WrittenPieces& operator=(WrittenPieces&&) noexcept;
  void Data(int64_t pos, const void* p, int64_t n);
  void Zeroes(int64_t pos, int64_t n);

  // The copy read back in order, piece by piece: each data run must hash as
  // written, each zero range the map does not call read must be zero bytes.
  class Check {
   public:
    Check(WrittenPieces& w, const RescueMap& map);
    ~Check();
    void Feed(int64_t pos, const char* p, int64_t n);
    // After the whole copy was fed: whether everything matched.
    bool Matched();

   private:
    void FeedZeroes(int64_t pos, const char* p, int64_t n);
    WrittenPieces& w_;
    const RescueMap& map_;
    std::size_t run_ = 0, zero_ = 0;
    std::unique_ptr<Sha256> hash_;
    bool differs_ = false;
  };

 private:
  struct Run {
    int64_t pos, len;
    std::array<uint8_t, 32> digest;
  };
  void Close();
  std::vector<Run> runs_;
  std::vector<std::pair<int64_t, int64_t>> zeroes_;  // (pos, end), neighbours joined
  int64_t openPos_ = -1, openEnd_ = -1;
  std::unique_ptr<Sha256> open_;
};

class CopyChecks {
 public:
  // from: the first offset this run writes (a continued copy starts later).
  CopyChecks(FileLayer& files, bool verify, bool wantSum, std::string copyPath, int64_t from)
      : files_(files), verify_(verify), wantSum_(wantSum), path_(std::move(copyPath)), from_(from) {}
  bool Active() const { return verify_ || wantSum_; }
  // What goes into the copy, in order from `from`.
  void Data(const void* p, int64_t n) {
    if (Active()) hash_.Update(p, static_cast<std::size_t>(n));
  }
  // The same bytes, held by keep: hashed where they are, without a copy.
  void DataHeld(std::shared_ptr<const void> keep, const void* p, int64_t n) {
    if (Active()) hash_.UpdateHeld(std::move(keep), p, static_cast<std::size_t>(n));
  }
  void Zeroes(int64_t n) {
    if (Active()) hash_.UpdateZeroes(n);
  }
  // What goes into the copy no longer comes in order (a copy read in
  // several passes): with verify on, the copy is still read back for its
  // SHA-256, and compared with what the passes wrote when CompareWith says.
  void Unordered() { from_ = INT64_MAX; }
  // The passes wrote `pieces` (out of order); the map tells which zero
  // ranges were read back since. Both outlive Finish.
  void CompareWith(WrittenPieces* pieces, const RescueMap* map) {
    Unordered();
    pieces_ = pieces;
    map_ = map;
  }
  // After the copy is closed at `size` bytes. Returns an error message (the
  // copy differs or cannot be read back); *sum gets the copy's SHA-256 when
  // one was wanted and is known (a continued copy's only when it was read back).
  std::optional<std::string> Finish(int64_t size, std::string* sum);

 private:
  FileLayer& files_;
  bool verify_, wantSum_;
  std::string path_;
  int64_t from_;
  WrittenPieces* pieces_ = nullptr;
  const RescueMap* map_ = nullptr;
  HashPipe hash_;  // of what went into the copy, hashed beside the copy
};

}  // namespace gleaner
