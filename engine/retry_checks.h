#pragma once
// What a retry checks before it writes a byte into an earlier copy: that the
// copy's rescue map is the map of this copy, and the source the source of
// both. A map that covers less than the copy gets the rest as not tried
// ('?'), and what it calls copied past the copy's end is not tried either;
// the source must have the map's size, and a few of the sectors the map
// calls copied must read the same from the source and from the copy.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/file_layer.h"
#include "engine/rescue_map.h"

namespace gleaner {

// The map made to cover exactly copySize bytes of the copy (see above).
void TileMapToCopy(RescueMap& map, int64_t copySize);

// How many '+' sectors are compared at most.
inline constexpr int kRetrySampleSectors = 8;

// Tiles map to the copy and compares it with the source; the reason the
// retry is refused, or nothing.
std::optional<std::string> CheckRetryInput(SourceFile& source, const std::string& sourcePath, DestFile& copy,
                                           const std::string& copyPath, RescueMap& map);

}  // namespace gleaner
