#pragma once
// The rescue map of one damaged copy: which byte ranges of the source were
// copied ('+'), given up ('-': a read of that sector alone failed), failed
// as part of a larger read and not trimmed yet ('*'), trimmed but not scraped
// yet ('/'), or not tried yet ('?'). Stored beside the copy
// as "<copy name>.map" in the plain mapfile format that disk-imaging rescue
// tools read ("0xPOS 0xSIZE STATUS" lines after one status line), with
// comment lines naming the source and its sector size.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/file_layer.h"

namespace gleaner {

struct MapRange {
  int64_t pos = 0;
  int64_t size = 0;
  char status = '?';
  bool operator==(const MapRange&) const = default;
};

class RescueMap {
 public:
  static constexpr char kGood = '+';
  static constexpr char kBad = '-';
  static constexpr char kUntried = '?';
  static constexpr char kNotTrimmed = '*';
  static constexpr char kNotScraped = '/';

  RescueMap() = default;
  // A map of `size` bytes, all untried.
  explicit RescueMap(int64_t size) { Reset(size); }
  void Reset(int64_t size);

  // Gives [pos, pos + len) the status (clipped to the map's size).
  void Mark(int64_t pos, int64_t len, char status);
  int64_t Size() const { return size_; }
  // The whole map as contiguous ranges from 0 to Size(), neighbours of the
  // same status joined.
  std::vector<MapRange> Ranges() const;
  std::vector<MapRange> RangesWith(char status) const;
  int64_t BytesWith(char status) const;
  // Offset of the first untried byte (Size() when none).
  int64_t FirstUntried() const;
  // Offset of the first byte that is neither copied nor given up ('?', '*'
  // or '/'; Size() when none): where a copy that knows no more goes on.
  int64_t FirstUnfinished() const;
  // The first area at or after `from` whose bytes all have one of the
  // statuses (neighbouring runs of those statuses joined; an area holding
  // `from` starts there). False when there is none.
  bool NextArea(int64_t from, const char* statuses, MapRange* out) const;
  // The length of the copied head: the first byte that is not '+'.
  int64_t GoodPrefix() const;
  // The status of the byte at pos ('?' outside the map).
  char StatusAt(int64_t pos) const;

  std::string source;       // source path, as read
  // The file system the source lay on when the copy was made (its UUID, type
  // and device; all empty when not known), in a comment line.
  std::string volumeUuid, volumeType, volumeDevice;
  int64_t sectorSize = 512;
  int64_t currentPos = 0;   // where reading stood at the save
  char currentStatus = '?'; // '?' while copying, '-' while retrying, '+' when finished

  // The file text.
  std::string Text() const;
  // Reads a map file's text; false with *error naming the line.
  static bool Parse(const std::string& text, RescueMap* out, std::string* error);

 private:
  int64_t size_ = 0;
  std::map<int64_t, char> starts_;  // start of each run -> its status; a run ends at the next start
};

// "<copy>.map".
std::string MapPathFor(const std::string& copyPath);

// Writes the map atomically (a temporary beside it, flushed to disk, renamed
// over the old one). false with *err (errno) when it could not be written.
bool SaveRescueMap(FileLayer& files, const std::string& path, const RescueMap& map, int* err);
// Reads a map; false with *error when it is missing or does not parse.
bool LoadRescueMap(FileLayer& files, const std::string& path, RescueMap* map, std::string* error);

}  // namespace gleaner
