// Feeds arbitrary bytes to the rescue-map parser. Beyond the sanitizers: a
// map the parser takes is one the program can write, and what it writes
// reads back as the same map (a NUL status byte once broke that).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/rescue_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  gleaner::RescueMap map;
  std::string error;
  if (!gleaner::RescueMap::Parse(text, &map, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (map.source.find('\0') != std::string::npos) std::abort();
  if (map.sectorSize <= 0 || (map.sectorSize & (map.sectorSize - 1)) != 0) std::abort();
  int64_t at = 0;
  for (const gleaner::MapRange& r : map.Ranges()) {
    if (r.pos != at || r.size <= 0 || !std::strchr("?*/-+", r.status) || r.status == '\0') std::abort();
    at += r.size;
  }
  if (at != map.Size()) std::abort();
  const std::string written = map.Text();
  gleaner::RescueMap back;
  if (!gleaner::RescueMap::Parse(written, &back, &error)) std::abort();
  if (back.Ranges() != map.Ranges() || back.source != map.source || back.sectorSize != map.sectorSize ||
      back.currentPos != map.currentPos || back.currentStatus != map.currentStatus)
    std::abort();
  if (back.Text() != written) std::abort();
  return 0;
}
