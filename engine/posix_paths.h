#pragma once
// Volume facts of the POSIX file layer: the mount point of a path and the
// sector size of the device under it.
#include <string>

#include "util/mounts.h"

namespace gleaner {

// Mount point of the volume holding path ("/" at worst).
std::string MountPointFor(const std::string& path);

// Logical block size of the device holding path: at least 2048 on
// iso9660/udf, 512 when unknown; never 0.
int SectorSizeOf(const std::string& path);

}  // namespace gleaner
