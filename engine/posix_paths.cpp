#include "engine/posix_paths.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace gleaner {

namespace {

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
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

int ReadIntFile(const std::string& path) {
  std::ifstream in(path);
  long v = 0;
  if (!(in >> v) || v <= 0 || v > (1 << 20)) return 0;
  return static_cast<int>(v);
}

// logical_block_size of a block device, walking from a partition to its disk.
int BlockSizeOfDevice(unsigned major, unsigned minor) {
  std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  char real[PATH_MAX];
  if (!::realpath(link.c_str(), real)) return 0;
  std::string dir = real;
  for (int depth = 0; depth < 2 && dir.size() > 1; ++depth) {
    int v = ReadIntFile(dir + "/queue/logical_block_size");
    if (v > 0) return v;
    dir = dir.substr(0, dir.rfind('/'));
  }
  return 0;
}

// The nearest existing folder or file of path (the path itself if it exists).
std::string ExistingAncestor(std::string p) {
  struct stat st;
  while (!p.empty() && ::stat(p.c_str(), &st) != 0) {
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
  return p.empty() ? "/" : p;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    auto f = Fields(line);
    // id parent maj:min root mountpoint options [optional...] - fstype source superopts
    if (f.size() < 7) continue;
    MountEntry e;
    std::string_view dev = f[2];
    std::size_t colon = dev.find(':');
    if (colon != std::string_view::npos) {
      e.major = static_cast<unsigned>(std::strtoul(std::string(dev.substr(0, colon)).c_str(), nullptr, 10));
      e.minor = static_cast<unsigned>(std::strtoul(std::string(dev.substr(colon + 1)).c_str(), nullptr, 10));
    }
    e.mountPoint = Unescape(f[4]);
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 1 < f.size()) e.fsType = std::string(f[dash + 1]);
    if (dash + 2 < f.size()) e.source = Unescape(f[dash + 2]);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<MountEntry> ReadMountInfo() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream ss;
  ss << in.rdbuf();
  return ParseMountInfo(ss.str());
}

const MountEntry* MountFor(const std::vector<MountEntry>& mounts, const std::string& path) {
  const MountEntry* best = nullptr;
  std::size_t bestLen = 0;
  for (const auto& m : mounts) {
    const std::string& mp = m.mountPoint;
    bool match = mp == "/" || path == mp ||
                 (path.size() > mp.size() && path.compare(0, mp.size(), mp) == 0 && path[mp.size()] == '/');
    // Later entries of the same mount point are mounted over earlier ones.
    if (match && (!best || mp.size() >= bestLen)) {
      best = &m;
      bestLen = mp.size();
    }
  }
  return best;
}

std::string MountPointFor(const std::string& path) {
  auto mounts = ReadMountInfo();
  const MountEntry* m = MountFor(mounts, LexicallyNormal(path));
  return m ? m->mountPoint : "/";
}

int SectorSizeOf(const std::string& path) {
  std::string p = ExistingAncestor(LexicallyNormal(path));
  int size = 0;
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) size = BlockSizeOfDevice(major(st.st_dev), minor(st.st_dev));
  auto mounts = ReadMountInfo();
  const MountEntry* m = MountFor(mounts, p);
  if (size == 0 && m && m->source.rfind("/dev/", 0) == 0) {
    // File systems with anonymous device numbers (btrfs): ask the device named by the mount.
    struct stat dev;
    if (::stat(m->source.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode))
      size = BlockSizeOfDevice(major(dev.st_rdev), minor(dev.st_rdev));
  }
  if (m && (m->fsType == "iso9660" || m->fsType == "udf") && size < 2048) size = 2048;
  return size > 0 ? size : 512;
}

std::string LexicallyNormal(const std::string& path) {
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    char cwd[PATH_MAX];
    std::string base = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    abs = base + "/" + abs;
  }
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < abs.size()) {
    std::size_t j = abs.find('/', i);
    if (j == std::string::npos) j = abs.size();
    std::string part = abs.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace gleaner
