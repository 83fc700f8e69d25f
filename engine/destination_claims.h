#pragma once
// The destinations of one run: which record first mapped to a name, and which
// record wrote a file, so a second source with the same destination is a
// conflict and a file of this run is never taken for an earlier run's mark.
// Kept by a 94-bit digest of the path (two independent hashes) in an
// open-addressed table made for the whole job list at the start: 16 bytes a
// name (at most 80 % of the slots used) instead of a map node and the whole
// path, and no growth while the run goes. Two different paths with one
// digest are as likely as a random 94-bit match (about 1e-17 for a million
// names).
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace gleaner {

class DestinationClaims {
 public:
  // Makes room for about `names` names at once.
  void Reserve(std::size_t names);
  // True when another record claimed path first; the first claim wins.
  bool Claim(std::string_view path, int record);
  // Another record of this run wrote path.
  bool ProducedByAnother(std::string_view path, int record) const;
  // record wrote path (the first writer is kept).
  void NoteProduced(std::string_view path, int record);

 private:
  static constexpr uint32_t kClaimed = 1u << 31, kProduced = 1u << 30, kDigest = kProduced - 1;
  struct Slot {
    uint64_t a = 0;      // 0: empty
    uint32_t b = 0;      // 30 bits of the second hash and the two flags
    int32_t record = -1;  // the claimer when claimed, else the writer
  };
  using Key = std::pair<uint64_t, uint32_t>;
  Slot& Find(std::string_view path);  // adds a slot without flags when missing
  const Slot* Lookup(std::string_view path) const;
  void Rehash(std::size_t slots);

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  // The writer of a claimed name that another record wrote (rare: collisions).
  std::map<Key, int32_t> otherWriter_;
};

}  // namespace gleaner
