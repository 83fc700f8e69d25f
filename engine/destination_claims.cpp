/*
 * Keeps, for each destination path, the first record that claimed it and the first that wrote it,
 * in a linear-probing hash table. Claim and NoteProduced go through Find, which adds a missing
 * slot; ProducedByAnother uses Lookup, which changes nothing. A slot has room for one record
 * number, so a writer other than the claimer goes to otherWriter_, whose digest key stays good
 * across a Rehash. Slots are never removed, so a probe may stop at the first empty one.
 */
#include "engine/destination_claims.h"

#include <functional>

namespace gleaner {

namespace {

std::pair<uint64_t, uint64_t> DigestOf(std::string_view path) {
  uint64_t a = std::hash<std::string_view>{}(path);
  uint64_t b = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : path) b = (b ^ c) * 1099511628211ull;
  if (a == 0) a = 1;  // 0 marks an empty slot
  return {a, b};
}

}  // namespace

namespace {
// A slot's first place: the hash scaled to the table's size (any size, not
// only powers of two, so a table made for a given list wastes no room).
std::size_t Home(uint64_t a, std::size_t slots) {
  // The high half of the 128-bit product is always below slots: a = 2^63 with 100 slots gives 50.
  return static_cast<std::size_t>((static_cast<unsigned __int128>(a) * slots) >> 64);
}
}  // namespace

void DestinationClaims::Reserve(std::size_t names) {
  const std::size_t slots = names + names / 4 + 64;  // at most 80 % full
  if (slots > slots_.size()) Rehash(slots);
}

const DestinationClaims::Slot* DestinationClaims::Lookup(std::string_view path) const {
  if (slots_.empty()) return nullptr;
  const auto [a, h] = DigestOf(path);
  const uint32_t b = static_cast<uint32_t>(h) & kDigest;
  const std::size_t n = slots_.size();
  for (std::size_t i = Home(a, n);; i = i + 1 == n ? 0 : i + 1) {
    const Slot& s = slots_[i];
    if (s.a == 0) return nullptr;
    if (s.a == a && (s.b & kDigest) == b) return &s;
  }
}

DestinationClaims::Slot& DestinationClaims::Find(std::string_view path) {
  // Growing comes before probing, so the reference returned points into the final table; it holds
  // until the next Find or Reserve. With 64 slots, the call made when 51 are used doubles the
  // table (520 > 512).
  if ((used_ + 1) * 10 > slots_.size() * 8) Rehash(slots_.empty() ? 64 : slots_.size() * 2);
  const auto [a, h] = DigestOf(path);
  const uint32_t b = static_cast<uint32_t>(h) & kDigest;
  const std::size_t n = slots_.size();
  for (std::size_t i = Home(a, n);; i = i + 1 == n ? 0 : i + 1) {
    Slot& s = slots_[i];
    if (s.a == a && (s.b & kDigest) == b) return s;
    if (s.a == 0) {
      s.a = a;
      s.b = b;
      ++used_;
      return s;
    }
  }
}

void DestinationClaims::Rehash(std::size_t slots) {
  std::vector<Slot> old(slots, Slot{});
  old.swap(slots_);
  const std::size_t n = slots_.size();
  for (const Slot& s : old) {
    if (s.a == 0) continue;
    std::size_t i = Home(s.a, n);  // where Find and Lookup start looking
    while (slots_[i].a != 0) i = i + 1 == n ? 0 : i + 1;
    slots_[i] = s;
  }
}

bool DestinationClaims::Claim(std::string_view path, int record) {
  Slot& s = Find(path);
  if (s.b & kClaimed) return s.record != record;
  // The writer's number is saved before the claimer's takes its place in the slot.
  if ((s.b & kProduced) && s.record != record) otherWriter_[{s.a, s.b & kDigest}] = s.record;
  s.record = record;
  s.b |= kClaimed;
  return false;
}

bool DestinationClaims::ProducedByAnother(std::string_view path, int record) const {
  const Slot* s = Lookup(path);
  if (!s || !(s->b & kProduced)) return false;
  int32_t writer = s->record;
  // Without an entry in otherWriter_, the claimer wrote the file itself.
  if (s->b & kClaimed)
    if (auto it = otherWriter_.find({s->a, s->b & kDigest}); it != otherWriter_.end()) writer = it->second;
  return writer != record;
}

void DestinationClaims::NoteProduced(std::string_view path, int record) {
  Slot& s = Find(path);
  if (s.b & kProduced) return;
  s.b |= kProduced;
  if (!(s.b & kClaimed)) s.record = record;
  else if (s.record != record) otherWriter_[{s.a, s.b & kDigest}] = record;
}

}  // namespace gleaner
