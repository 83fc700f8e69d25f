// The merge's per-byte rule, kept alone in this file so it can be built with
// loop vectorisation (see CMakeLists.txt): it runs over every byte of every copy.
#include <algorithm>
#include <cstring>

#include "engine/merge_copy.h"

namespace gleaner {

int64_t MergeBlock(unsigned char* __restrict out, int64_t o, const unsigned char* __restrict copy, int64_t c) {
  const int64_t both = std::min(o, c);
  // Counted per block in 32 bits (a block is < 2^32 bytes), which keeps the
  // loop free of branches and of 64-bit widening, so it vectorises.
  uint32_t taken = 0;
  for (int64_t i = 0; i < both; ++i) {
    const unsigned char ob = out[i];
    const unsigned char cb = copy[i];
    const unsigned char take = static_cast<unsigned char>((ob == 0) & (cb != 0));
    out[i] = static_cast<unsigned char>(ob | (cb & static_cast<unsigned char>(-take)));
    taken += take;
  }
  if (c > o) {
    std::memcpy(out + o, copy + o, static_cast<std::size_t>(c - o));
    taken += static_cast<uint32_t>(c - o);
  }
  return taken;
}

}  // namespace gleaner
