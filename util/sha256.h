#pragma once
// SHA-256, for the checksum list and the read-back check of copies. Served by
// libcrypto, which uses the processor's SHA instructions where it has them: a
// portable loop hashes ~250 MB/s, slower than the disks it checks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace gleaner {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Reset();
  void Update(const void* data, std::size_t len);
  // Feeds n zero bytes (a zero-filled range that was never written).
  void UpdateZeroes(int64_t n);
  // The digest; the object starts afresh afterwards.
  std::array<uint8_t, 32> Final();
  // Lower-case hex of Final().
  std::string HexFinal();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

}  // namespace gleaner
