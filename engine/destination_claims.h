#pragma once
// The destinations of one run: which record first mapped to a name, and which
// record wrote a file, so a second source with the same destination is a
// conflict and a file of this run is never taken for an earlier run's mark.
// Kept by a 128-bit digest of the path (two independent 64-bit hashes) in an
// open-addressed table: 24 bytes a name instead of a map node and the whole
// path, so a run of millions of files stays small. Two different paths with
// one digest are as likely as a random 128-bit match (never, in practice).
#include <cstdint>
#include <string_view>
#include <vector>

namespace gleaner {

class DestinationClaims {
 public:
  // True when another record claimed path first; the first claim wins.
  bool Claim(std::string_view path, int record);
  // Another record of this run wrote path.
  bool ProducedByAnother(std::string_view path, int record) const;
  // record wrote path (the first writer is kept).
  void NoteProduced(std::string_view path, int record);

 private:
  struct Slot {
    uint64_t a = 0, b = 0;  // a == 0: empty
    int32_t claimed = -1;
    int32_t produced = -1;
  };
  Slot& Find(std::string_view path);  // adds an empty-valued slot when missing
  const Slot* Lookup(std::string_view path) const;
  void Grow();

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace gleaner
