#pragma once
// Volume facts of the POSIX file layer: the mount table, the mount point of a
// path and the sector size of the device under it.
#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mountPoint;  // unescaped
  std::string fsType;
  std::string source;
};

// Parses the text of /proc/self/mountinfo (octal escapes such as \040 undone).
std::vector<MountEntry> ParseMountInfo(std::string_view text);
std::vector<MountEntry> ReadMountInfo();

// The mount whose mount point is the longest leading part of the absolute,
// normalised path (whole components only); nullptr when the list is empty.
const MountEntry* MountFor(const std::vector<MountEntry>& mounts, const std::string& path);
// Mount point of the volume holding path ("/" at worst).
std::string MountPointFor(const std::string& path);

// Logical block size of the device holding path: at least 2048 on
// iso9660/udf, 512 when unknown; never 0.
int SectorSizeOf(const std::string& path);

// The path made absolute against the working folder, with no "." or ".."
// parts and no repeated or trailing "/" (symbolic links are not followed).
std::string LexicallyNormal(const std::string& path);

}  // namespace gleaner
