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

void DestinationClaims::Reserve(std::size_t names) {
  std::size_t slots = 64;
  while (slots * 7 < names * 10) slots *= 2;
  if (slots > slots_.size()) Rehash(slots);
}

const DestinationClaims::Slot* DestinationClaims::Lookup(std::string_view path) const {
  if (slots_.empty()) return nullptr;
  const auto [a, h] = DigestOf(path);
  const uint32_t b = static_cast<uint32_t>(h) & kDigest;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = a & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.a == 0) return nullptr;
    if (s.a == a && (s.b & kDigest) == b) return &s;
  }
}

DestinationClaims::Slot& DestinationClaims::Find(std::string_view path) {
  if ((used_ + 1) * 10 > slots_.size() * 7) Rehash(slots_.empty() ? 64 : slots_.size() * 2);
  const auto [a, h] = DigestOf(path);
  const uint32_t b = static_cast<uint32_t>(h) & kDigest;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = a & mask;; i = (i + 1) & mask) {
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
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.a == 0) continue;
    std::size_t i = s.a & mask;  // where Find and Lookup start looking
    while (slots_[i].a != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

bool DestinationClaims::Claim(std::string_view path, int record) {
  Slot& s = Find(path);
  if (s.b & kClaimed) return s.record != record;
  if ((s.b & kProduced) && s.record != record) otherWriter_[{s.a, s.b & kDigest}] = s.record;
  s.record = record;
  s.b |= kClaimed;
  return false;
}

bool DestinationClaims::ProducedByAnother(std::string_view path, int record) const {
  const Slot* s = Lookup(path);
  if (!s || !(s->b & kProduced)) return false;
  int32_t writer = s->record;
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
