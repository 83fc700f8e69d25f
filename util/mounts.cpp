/*
 * Turns the kernel's mount list into owned MountEntry records and searches them by path.
 * ReadMountTable loads the text and ParseMountInfo splits it by line and blank, unescaping names
 * only after the split. Both lookups walk the table backwards, so the later of two mounts at one
 * place wins. They return pointers into the caller's table, which hold only while that table is
 * alive and unchanged.
 */
#include "util/mounts.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace gleaner {

namespace {

// The kernel writes blanks, tabs, newlines and backslashes in names as \ooo.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      // A first digit of at most 3 keeps the value within one byte: \040 gives 0 * 64 + 4 * 8 + 0
      // = 32, a blank. Other backslashes are copied as they stand.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> f;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) f.push_back(line.substr(i, j - i));
    i = j;
  }
  return f;
}

bool ParseDevice(std::string_view s, dev_t& dev) {
  auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= s.size()) return false;
  unsigned long long major = 0, minor = 0;
  for (char c : s.substr(0, colon)) {
    // Testing the size before multiplying keeps the 64-bit value from wrapping, however many
    // digits follow.
    if (c < '0' || c > '9' || major > 0xFFFFFFFFull) return false;
    major = major * 10 + static_cast<unsigned>(c - '0');
  }
  for (char c : s.substr(colon + 1)) {
    if (c < '0' || c > '9' || minor > 0xFFFFFFFFull) return false;
    minor = minor * 10 + static_cast<unsigned>(c - '0');
  }
  dev = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
  return true;
}

bool IsParentOrSame(std::string_view mountPoint, std::string_view path) {
  // The root needs its own case, since the character after its slash is not another slash.
  if (mountPoint == "/") return !path.empty() && path[0] == '/';
  if (path.size() < mountPoint.size() || path.substr(0, mountPoint.size()) != mountPoint) return false;
  // The match must end at a path boundary, so "/media/a" does not hold "/media/ab".
  return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> table;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto f = Fields(text.substr(start, end - start));
    start = end + 1;
    // id parent maj:min root mountpoint options [optional...] - fstype source superoptions
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // Optional fields vary in number, so the type and source are found from the dash. In "36 35
    // 98:0 / /mnt rw shared:1 - ext4 /dev/sda1 rw" the dash is field 7, the type 8 and the source
    // 9.
    if (f.size() < 7 || dash + 2 >= f.size()) continue;
    MountEntry e;
    if (!ParseDevice(f[2], e.device)) continue;
    e.mountPoint = Unescape(f[4]);
    e.fsType = Unescape(f[dash + 1]);
    e.source = Unescape(f[dash + 2]);
    if (e.mountPoint.empty() || e.mountPoint[0] != '/') continue;
    table.push_back(std::move(e));
  }
  return table;
}

std::vector<MountEntry> ReadMountTable() {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  // The temporary string may go afterwards, because the entries hold copies, not views.
  return ParseMountInfo(text.str());
}

const MountEntry* FindMountAt(const std::vector<MountEntry>& table, std::string_view mountPoint) {
  // Later lines are mounted on top of earlier ones at the same place.
  for (auto it = table.rbegin(); it != table.rend(); ++it)
    if (it->mountPoint == mountPoint) return &*it;
  return nullptr;
}

const MountEntry* FindMountHolding(const std::vector<MountEntry>& table, std::string_view path) {
  const MountEntry* best = nullptr;
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    if (!IsParentOrSame(it->mountPoint, path)) continue;
    // Only a strictly longer mount point replaces the best, so among equals the first one met, the
    // topmost, stays.
    if (!best || it->mountPoint.size() > best->mountPoint.size()) best = &*it;
  }
  return best;
}

}  // namespace gleaner
