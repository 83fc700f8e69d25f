#pragma once
// SHA-256 (FIPS 180-4), for the checksum list and the read-back check of copies.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gleaner {

class Sha256 {
 public:
  Sha256() { Reset(); }
  void Reset();
  void Update(const void* data, std::size_t len);
  // Feeds n zero bytes (a zero-filled range that was never written).
  void UpdateZeroes(int64_t n);
  std::array<uint8_t, 32> Final();
  // Lower-case hex of Final().
  std::string HexFinal();

 private:
  void Block(const uint8_t* p);
  uint32_t h_[8];
  uint8_t buf_[64];
  std::size_t used_ = 0;
  uint64_t bits_ = 0;
};

}  // namespace gleaner
