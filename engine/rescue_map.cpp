// The rescue map of one damaged copy and its file format.
#include "engine/rescue_map.h"

#include "engine/file_error.h"
#include "engine/temp_file.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>

namespace gleaner {

namespace {

// Text writes these tags and Parse looks for them at the very start of a line, so changing one
// makes Parse skip that line in maps saved before. They begin with '#', so Parse must test for
// them ahead of its general skipping of comment lines.
constexpr const char* kSourceTag = "# Source: ";
constexpr const char* kSectorTag = "# Sector size: ";
constexpr const char* kVolumeTag = "# Source volume: ";

// A path in a comment line: a newline must not end the comment early, so
// control bytes and the backslash are written as escapes.
std::string EscapePath(const std::string& s) {
  std::string out;
  // The byte is taken unsigned so that UTF-8 bytes from 0x80 up compare above 0x20 and pass
  // through unchanged; as negative chars they would count as control bytes.
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      // Backslash, 'x', two digits and the terminator: a newline becomes \x0a.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses EscapePath. Both characters of a doubled backslash are consumed together, so a name
// that really holds \x0a (written \\x0a) comes back as those four characters and not as a newline.
// A backslash that begins neither form is kept as it stands.
std::string UnescapePath(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && HexDigit(s[i + 2]) >= 0 &&
               HexDigit(s[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A number as the format writes it (0x hex) or plain decimal.
bool ParseNumber(const std::string& t, int64_t* v) {
  if (t.empty()) return false;
  // strtoll reports overflow through errno and leaves it alone on success, so an older error must
  // be cleared first. The end pointer then rejects trailing characters, as in "12k".
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(t.c_str(), &end, 0);
  if (errno != 0 || end != t.c_str() + t.size() || n < 0) return false;
  *v = n;
  return true;
}

// strchr finds the terminator too: a NUL byte is no status.
bool StatusChar(const std::string& t, const char* allowed) {
  return t.size() == 1 && t[0] != '\0' && std::strchr(allowed, t[0]) != nullptr;
}

// Sector sizes real media have; a retry reads in steps of it.
constexpr int64_t kMaxSectorSize = int64_t{1} << 20;

}  // namespace

// A map with a size above zero has a run starting at 0 from here on; Mark and StatusAt rely on it
// when they step back from upper_bound. An empty map holds no runs at all.
void RescueMap::Reset(int64_t size) {
  size_ = size < 0 ? 0 : size;
  starts_.clear();
  if (size_ > 0) starts_[0] = kUntried;
}

// Sets a range to one status, clipped to the map, and keeps the runs minimal. With size 100 all
// untried, marking 20..50 '+' gives starts 0 '?', 20 '+', 50 '?'; marking 50..60 '+' next adds a
// start at 60 and drops the one at 50, which joins the run from 20.
void RescueMap::Mark(int64_t pos, int64_t len, char status) {
  if (pos < 0) {
    len += pos;
    pos = 0;
  }
  if (pos + len > size_) len = size_ - pos;
  if (len <= 0) return;
  const int64_t end = pos + len;
  // The status that continues after the range.
  if (end < size_) {
    // The tail status must be saved before the erase below, which may remove the very run that
    // reaches past the end.
    auto after = starts_.upper_bound(end);
    --after;  // run holding `end` (there is always one at 0)
    const char tail = after->second;
    starts_[end] = tail;
  }
  // Drops the starts strictly between pos and end. The one at end was just written for the tail
  // and must survive; one at pos is overwritten next.
  starts_.erase(starts_.upper_bound(pos), starts_.lower_bound(end));
  starts_[pos] = status;
  // Join neighbours of the same status.
  auto it = starts_.find(pos);
  if (it != starts_.begin() && std::prev(it)->second == status) it = starts_.erase(it), --it;
  auto next = std::next(it);
  if (next != starts_.end() && next->second == it->second) starts_.erase(next);
}

// Runs store only their start, so each length comes from the next start, or from the map's size
// for the last run. The result is contiguous and covers the whole map, as Parse demands of a file.
std::vector<MapRange> RescueMap::Ranges() const {
  std::vector<MapRange> out;
  for (auto it = starts_.begin(); it != starts_.end(); ++it) {
    auto next = std::next(it);
    const int64_t end = next == starts_.end() ? size_ : next->first;
    out.push_back({it->first, end - it->first, it->second});
  }
  return out;
}

std::vector<MapRange> RescueMap::RangesWith(char status) const {
  std::vector<MapRange> out;
  for (const MapRange& r : Ranges())
    if (r.status == status) out.push_back(r);
  return out;
}

int64_t RescueMap::BytesWith(char status) const {
  int64_t n = 0;
  for (const MapRange& r : Ranges())
    if (r.status == status) n += r.size;
  return n;
}

int64_t RescueMap::FirstUntried() const {
  for (const auto& [start, st] : starts_)
    if (st == kUntried) return start;
  return size_;
}

// Bad counts as finished here, so a map of only good and bad runs returns its size.
int64_t RescueMap::FirstUnfinished() const {
  for (const auto& [start, st] : starts_)
    if (st != kGood && st != kBad) return start;
  return size_;
}

// Finds the first stretch at or after from whose runs all have one of the statuses, joining
// neighbours of different statuses. With '+' from 0, '/' from 20, '-' from 30 and '+' from 50,
// asking for "/-" from 25 gives 25..50. The status returned is only that of its first byte, here
// '/'.
bool RescueMap::NextArea(int64_t from, const char* statuses, MapRange* out) const {
  if (from < 0) from = 0;
  if (from >= size_ || starts_.empty()) return false;
  auto in = [statuses](char c) { return std::strchr(statuses, c) != nullptr; };
  auto it = std::prev(starts_.upper_bound(from));
  while (it != starts_.end() && !in(it->second)) ++it;
  if (it == starts_.end()) return false;
  const int64_t start = std::max(from, it->first);
  while (it != starts_.end() && in(it->second)) ++it;
  const int64_t end = it == starts_.end() ? size_ : it->first;
  *out = {start, end - start, StatusAt(start)};
  return true;
}

int64_t RescueMap::GoodPrefix() const {
  // The first run that is not good starts just where the good prefix ends; this is 0 when the
  // first byte is not good.
  for (const auto& [start, st] : starts_)
    if (st != kGood) return start;
  return size_;
}

char RescueMap::StatusAt(int64_t pos) const {
  // A position outside the map reads as untried, which also keeps the lookup below from stepping
  // back in an empty map.
  if (pos < 0 || pos >= size_) return kUntried;
  return std::prev(starts_.upper_bound(pos))->second;
}

std::string RescueMap::Text() const {
  std::string t;
  t += "# Rescue map of a damaged copy, written by Gleaner\n";
  t += kSourceTag + EscapePath(source) + "\n";
  if (!volumeUuid.empty() || !volumeDevice.empty()) {
    // "UUID TYPE DEVICE" ("-" for a field not known); the device last, as it may hold spaces.
    auto field = [](const std::string& s) { return s.empty() || s.find_first_of(" \t") != std::string::npos ? std::string("-") : EscapePath(s); };
    t += kVolumeTag + field(volumeUuid) + " " + field(volumeType) + " " + (volumeDevice.empty() ? "-" : EscapePath(volumeDevice)) + "\n";
  }
  t += kSectorTag + std::to_string(sectorSize) + "\n";
  t += "# current_pos  current_status  current_pass\n";
  char line[96];
  std::snprintf(line, sizeof line, "0x%08" PRIX64 "     %c               1\n", static_cast<uint64_t>(currentPos),
                currentStatus);
  t += line;
  t += "#      pos        size  status\n";
  for (const MapRange& r : Ranges()) {
    std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", static_cast<uint64_t>(r.pos),
                  static_cast<uint64_t>(r.size), r.status);
    t += line;
  }
  return t;
}

// Builds into a local map and hands it over only at the end, so a failure leaves *out as it was.
// Tag lines are accepted anywhere; of the other lines, the first that is not a comment must be the
// status line, and the rest are ranges.
bool RescueMap::Parse(const std::string& text, RescueMap* out, std::string* error) {
  RescueMap m;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  bool sawStatus = false;
  int64_t expected = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  std::vector<MapRange> ranges;
  while (std::getline(in, line)) {
    ++lineNo;
    // Without this, a file with CRLF line ends would give a source path ending in a carriage
    // return. A path that truly ends in one is written as \x0d and is not touched.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(kSourceTag, 0) == 0) {
      m.source = UnescapePath(line.substr(std::strlen(kSourceTag)));
      // A path ends at its first NUL for the system: another file than it names.
      if (m.source.find('\0') != std::string::npos) return fail("the source path holds a NUL byte");
      continue;
    }
    if (line.rfind(kVolumeTag, 0) == 0) {
      std::istringstream fields(line.substr(std::strlen(kVolumeTag)));
      std::string uuid, type, device;
      fields >> uuid >> type;
      std::getline(fields >> std::ws, device);
      auto known = [](const std::string& s) { return s == "-" ? std::string() : UnescapePath(s); };
      m.volumeUuid = known(uuid);
      m.volumeType = known(type);
      m.volumeDevice = known(device);
      continue;
    }
    if (line.rfind(kSectorTag, 0) == 0) {
      int64_t s = 0;
      // A value that is no number, or zero, is passed over and the default stays.
      if (ParseNumber(line.substr(std::strlen(kSectorTag)), &s) && s > 0) {
        // A power of two shares no bit with the number below it: 512 & 511 is 0, while 768 & 767
        // is 512 and is refused.
        if (s > kMaxSectorSize || (s & (s - 1)) != 0) return fail("not a sector size");
        m.sectorSize = s;
      }
      continue;
    }
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    std::string a, b, c, extra;
    fields >> a >> b;
    if (!sawStatus) {
      // current_pos current_status [current_pass]
      if (!ParseNumber(a, &m.currentPos) || !StatusChar(b, "?*/-FG+")) return fail("not a status line");
      m.currentStatus = b[0];
      sawStatus = true;
      continue;
    }
    fields >> c;
    int64_t pos = 0, size = 0;
    if (!ParseNumber(a, &pos) || !ParseNumber(b, &size) || size <= 0 || !StatusChar(c, "?*/-+") ||
        (fields >> extra))
      return fail("not a \"pos size status\" line");
    // Each range must begin where the last one ended, the first at 0, so gaps, overlaps and a
    // wrong order are all refused.
    if (pos != expected) return fail("ranges are not contiguous");
    // Compared by subtraction, since pos + size itself could overflow.
    if (size > INT64_MAX - pos) return fail("range too large");
    expected = pos + size;
    ranges.push_back({pos, size, c[0]});
  }
  if (!sawStatus) return fail("no status line");
  // The size is known only after the last range, and Mark clips to it, which is why the ranges
  // were collected first. Reset leaves the source, volume and sector fields read above alone, and
  // its untried fill makes marking '?' ranges needless.
  m.Reset(expected);
  for (const MapRange& r : ranges)
    if (r.status != kUntried) m.Mark(r.pos, r.size, r.status);
  *out = std::move(m);
  return true;
}

std::string MapPathFor(const std::string& copyPath) { return copyPath + ".map"; }

bool SaveRescueMap(FileLayer& files, const std::string& path, const RescueMap& map, int* err) {
  return ReplaceFileWith(files, path, map.Text(), err);
}

bool LoadRescueMap(FileLayer& files, const std::string& path, RescueMap* map, std::string* error) {
  int e = 0;
  std::unique_ptr<SourceFile> f = files.OpenSource(path, false, &e);
  if (!f) {
    if (error) *error = ErrnoText(e ? e : ENOENT);
    return false;
  }
  std::string text;
  // A map is small text; the cap keeps a wrong file from filling memory.
  constexpr int64_t kMax = 256ll << 20;
  std::string chunk(1 << 16, '\0');
  for (int64_t off = 0;;) {
    int64_t n = f->ReadAt(off, chunk.data(), static_cast<int64_t>(chunk.size()), &e);
    // Zero bytes with an error set is a failure, not the end of the file; taken as the end, it
    // would pass a cut-off map on to Parse.
    if (n < 0 || (n == 0 && e != 0)) {
      if (error) *error = ErrnoText(e);
      return false;
    }
    if (n == 0) break;
    text.append(chunk.data(), static_cast<size_t>(n));
    // A read may deliver less than the chunk, so the offset moves by what actually came.
    off += n;
    if (off > kMax) {
      if (error) *error = "too large for a rescue map";
      return false;
    }
  }
  return RescueMap::Parse(text, map, error);
}

}  // namespace gleaner
