/*
 * Splits paths into parts and joins them again as text, asking the system only for the working
 * folder; DestinationFor runs source and mount point through NormalisePath first, so its prefix
 * test compares like with like.
 */
#include "engine/paths.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace gleaner {

std::string NormalisePath(const std::string& path, const std::string& cwd) {
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    std::string base = cwd;
    if (base.empty()) {
      char buf[PATH_MAX];
      // If the working folder cannot be read, the path is taken from the root.
      base = ::getcwd(buf, sizeof buf) ? buf : "/";
    }
    abs = base + "/" + abs;
  }
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < abs.size()) {
    std::size_t j = abs.find('/', i);
    if (j == std::string::npos) j = abs.size();
    std::string part = abs.substr(i, j - i);
    if (part == "..") {
      // A ".." at the root has nothing to drop, so "/../a" gives "/a".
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

std::string DestinationFor(const std::string& source, const std::string& folder, bool keep,
                           const std::string& mountPoint) {
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string src = NormalisePath(source);
  std::string tail;
  if (keep) {
    const std::string mount = NormalisePath(mountPoint.empty() ? "/" : mountPoint);
    // The size test comes first, so src[mount.size()] stays in range.
    const bool inside = mount == "/" || (src.size() > mount.size() && src.compare(0, mount.size(), mount) == 0 &&
                                         src[mount.size()] == '/');
    // The tail keeps its leading "/": "/mnt/a/d/f" below "/mnt/a" gives "/d/f".
    tail = inside && mount != "/" ? src.substr(mount.size()) : src;
  } else {
    tail = src.substr(src.rfind('/'));
  }
  // Joining would start the result with "//".
  if (base == "/") return tail;
  return base + tail;
}

}  // namespace gleaner
