// A retry's checks of its inputs.
#include "engine/retry_checks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/file_error.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

namespace {

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

// The sectors to compare: the first and the last of '+' ranges spread over
// the file, at most kRetrySampleSectors.
std::vector<int64_t> SampleSectors(const RescueMap& map, int64_t S) {
  const std::vector<MapRange> good = map.RangesWith(RescueMap::kGood);
  std::vector<int64_t> at;
  if (good.empty()) return at;
  const size_t ranges = std::min<size_t>(good.size(), kRetrySampleSectors / 2);
  for (size_t k = 0; k < ranges; ++k) {
    // Two sectors per range allow four ranges, spread evenly from first to last: 10 ranges give 0,
    // 3, 6 and 9. A single range takes index 0, since ranges - 1 would be a zero divisor.
    const MapRange& r = good[ranges == 1 ? 0 : k * (good.size() - 1) / (ranges - 1)];
    // Sectors must lie wholly inside the range: with S 512, a range from 1000 to 3000 gives 1024
    // and 2048. One whole sector is listed once, a shorter range gives nothing.
    const int64_t first = (r.pos + S - 1) / S * S;
    const int64_t last = (r.pos + r.size) / S * S - S;
    if (first + S <= r.pos + r.size) at.push_back(first);
    if (last > first) at.push_back(last);
  }
  return at;
}

}  // namespace

void TileMapToCopy(RescueMap& map, int64_t copySize) {
  if (copySize > map.Size()) {
    // The new map starts as all '?', so the tail past the old size stays untried.
    RescueMap tiled(copySize);
    for (const MapRange& r : map.Ranges())
      if (r.status != RescueMap::kUntried) tiled.Mark(r.pos, r.size, r.status);
    tiled.source = map.source;
    tiled.sectorSize = map.sectorSize;
    tiled.currentPos = map.currentPos;
    tiled.currentStatus = map.currentStatus;
    map = std::move(tiled);
  } else if (copySize < map.Size()) {
    // The copy does not hold what the map says it copied there.
    for (const MapRange& r : map.RangesWith(RescueMap::kGood)) {
      // A range crossing the end loses only its tail: '+' over 0 to 4096 with a copy of 3000 bytes
      // turns '?' from 3000. The map keeps its size.
      const int64_t from = std::max(r.pos, copySize);
      if (from < r.pos + r.size) map.Mark(from, r.pos + r.size - from, RescueMap::kUntried);
    }
  }
}

std::optional<std::string> CheckRetryInput(SourceFile& source, const std::string& sourcePath, DestFile& copy,
                                           const std::string& copyPath, RescueMap& map) {
  int err = 0;
  const int64_t copySize = copy.Size(&err);
  if (copySize < 0) return ErrnoText(err);
  TileMapToCopy(map, copySize);
  const int64_t sourceSize = source.Size(&err);
  // Compared after the tiling, so a copy longer than the source is refused too: the map has grown
  // to the copy's size.
  if (sourceSize != map.Size())
    return FormatText(msg::RetrySizeDiffers, sourcePath, FormatSize(sourceSize < 0 ? 0 : sourceSize), copyPath,
                      FormatSize(map.Size()));
  const int64_t S = map.sectorSize > 0 ? map.sectorSize : 512;
  const int64_t align = std::max<int64_t>(static_cast<int64_t>(source.ReadAlignment()), 8);
  // Room for a sector that crosses an alignment boundary, in whole units of align: S 512 and align
  // 4096 give 8192.
  const int64_t span = (S + 2 * align - 1) / align * align;
  std::unique_ptr<char, AlignedFree> a(static_cast<char*>(std::aligned_alloc(static_cast<size_t>(align), static_cast<size_t>(span))));
  std::vector<char> b(static_cast<size_t>(S));
  if (!a) return ErrnoText(ENOMEM);
  for (const int64_t pos : SampleSectors(map, S)) {
    // With align 4096, the sector at 4608 is read as 4096 bytes from 4096 and sits 512 bytes into
    // the buffer.
    const int64_t from = pos / align * align;
    const int64_t len = std::min<int64_t>(span, (pos + S - from + align - 1) / align * align);
    int rerr = 0;
    const int64_t n = source.ReadUncached(from, a.get(), len, &rerr);
    // A read that ends inside the sector leaves fewer than S bytes to compare.
    const int64_t have = std::min<int64_t>(S, n - (pos - from));
    if (have <= 0) continue;  // does not read now: says nothing either way
    int derr = 0;
    if (copy.ReadAt(pos, b.data(), have, &derr) < have) continue;
    if (std::memcmp(a.get() + (pos - from), b.data(), static_cast<size_t>(have)) != 0)
      return FormatText(msg::RetrySampleDiffers, copyPath, sourcePath, std::to_string(pos));
  }
  return std::nullopt;
}

}  // namespace gleaner
