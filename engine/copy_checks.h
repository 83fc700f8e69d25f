#pragma once
// Checks of a finished copy: the hash of what was read from the source, and
// the copy read back around the cache and compared with it (the SHA-256 then
// goes into the folder's list: engine/checksum_list.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_layer.h"
#include "util/hash_pipe.h"

namespace gleaner {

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
  // several passes): nothing is compared; with verify on, the copy is still
  // read back for its SHA-256.
  void Unordered() { from_ = INT64_MAX; }
  // After the copy is closed at `size` bytes. Returns an error message (the
  // copy differs or cannot be read back); *sum gets the copy's SHA-256 when
  // one was wanted and is known (a continued copy's only when it was read back).
  std::optional<std::string> Finish(int64_t size, std::string* sum);

 private:
  FileLayer& files_;
  bool verify_, wantSum_;
  std::string path_;
  int64_t from_;
  HashPipe hash_;  // of what went into the copy, hashed beside the copy
};

}  // namespace gleaner
