#include "engine/destination_claims.h"

#include <functional>

namespace gleaner {

namespace {

struct Digest {
  uint64_t a, b;
};

Digest DigestOf(std::string_view path) {
  uint64_t a = std::hash<std::string_view>{}(path);
  uint64_t b = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : path) b = (b ^ c) * 1099511628211ull;
  if (a == 0) a = 1;  // 0 marks an empty slot
  return {a, b};
}

}  // namespace

const DestinationClaims::Slot* DestinationClaims::Lookup(std::string_view path) const {
  if (slots_.empty()) return nullptr;
  const Digest d = DigestOf(path);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = d.b & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.a == 0) return nullptr;
    if (s.a == d.a && s.b == d.b) return &s;
  }
}

DestinationClaims::Slot& DestinationClaims::Find(std::string_view path) {
  if ((used_ + 1) * 10 > slots_.size() * 7) Grow();
  const Digest d = DigestOf(path);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = d.b & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.a == d.a && s.b == d.b) return s;
    if (s.a == 0) {
      s.a = d.a;
      s.b = d.b;
      ++used_;
      return s;
    }
  }
}

void DestinationClaims::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.a == 0) continue;
    std::size_t i = s.b & mask;
    while (slots_[i].a != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

bool DestinationClaims::Claim(std::string_view path, int record) {
  Slot& s = Find(path);
  if (s.claimed < 0) s.claimed = record;
  return s.claimed != record;
}

bool DestinationClaims::ProducedByAnother(std::string_view path, int record) const {
  const Slot* s = Lookup(path);
  return s && s->produced >= 0 && s->produced != record;
}

void DestinationClaims::NoteProduced(std::string_view path, int record) {
  Slot& s = Find(path);
  if (s.produced < 0) s.produced = record;
}

}  // namespace gleaner
