#pragma once
// The mounted volumes of this process, as the kernel lists them.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

struct MountEntry {
  std::string mountPoint;  // absolute, without escapes
  std::string source;      // device or share ("/dev/sr0", "//host/share", "proc")
  std::string fsType;      // "ext4", "iso9660", "cifs", "fuse.sshfs", ...
  dev_t device = 0;        // st_dev of the files on the volume
};

// Parses the text of /proc/self/mountinfo; lines it cannot read are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// The current mount table; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable();

// The volume mounted at exactly `mountPoint` (the topmost one when several are
// stacked there), or nullptr.
const MountEntry* FindMountAt(const std::vector<MountEntry>& table, std::string_view mountPoint);
// The volume holding the absolute, normalised `path`: the entry with the
// longest mount point that is `path` or one of its parents; nullptr when none.
const MountEntry* FindMountHolding(const std::vector<MountEntry>& table, std::string_view path);

}  // namespace gleaner
