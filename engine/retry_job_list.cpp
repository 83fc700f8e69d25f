#include "engine/retry_job_list.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "engine/rescue_map.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/volume_identity.h"

namespace gleaner {

namespace {

// A regular file itself (not a link to one) that this process can read; *info
// gets what it is.
bool IsReadableFile(FileLayer& files, const std::string& path, EntryInfo* info) {
  return files.Inspect(path, info) && info->kind == EntryInfo::Kind::File && ::access(path.c_str(), R_OK) == 0;
}

// A file the kernel makes up as it is read (/proc, /sys): no medium's data,
// and what it holds (an environment, a key) is not for a copy.
bool MadeUpByTheKernel(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case SECURITYFS_MAGIC:
    case TRACEFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string RetryCopyCheck::Text() const {
  switch (refusal) {
    case RetryRefusal::None: return {};
    case RetryRefusal::CopyNotAFile: return FormatText(msg::CliCopyNotFile, copy);
    case RetryRefusal::NoMap: return FormatText(msg::CliNoMap, copy);
    case RetryRefusal::MapBroken: return FormatText(msg::CliMapBroken, mapPath, why);
    case RetryRefusal::MapNamesNoSource: return FormatText(msg::CliMapNoSource, mapPath);
    case RetryRefusal::SourceMissing: return FormatText(msg::CliSourceMissing, source);
    case RetryRefusal::SourceIsCopy: return FormatText(msg::CliDestIsSource, source);
    case RetryRefusal::NotOwned: return FormatText(msg::CliRetryNotOwned, copy);
    case RetryRefusal::SourceNotAFile: return FormatText(msg::CliRetrySourceNotAFile, source);
    case RetryRefusal::SourceElsewhere: return why;
  }
  return {};
}

RetryCopyCheck CheckRetryCopy(FileLayer& files, const RetryCopy& copy) {
  RetryCopyCheck c;
  c.copy = copy.copy;
  c.mapPath = MapPathFor(copy.copy);
  auto refuse = [&c](RetryRefusal r) {
    c.refusal = r;
    return c;
  };
  EntryInfo copyInfo, mapInfo;
  if (!IsReadableFile(files, copy.copy, &copyInfo)) return refuse(RetryRefusal::CopyNotAFile);
  if (!files.EntryExists(c.mapPath)) return refuse(RetryRefusal::NoMap);
  if (!IsReadableFile(files, c.mapPath, &mapInfo)) {
    c.why = "not a regular file";
    return refuse(RetryRefusal::MapBroken);
  }
  RescueMap map;
  if (!LoadRescueMap(files, c.mapPath, &map, &c.why)) return refuse(RetryRefusal::MapBroken);
  // A map that covers less than its copy leaves the rest to be read.
  c.size = std::max(map.Size(), files.FileSize(copy.copy));
  c.mapHasSource = !map.source.empty();
  c.source = copy.source.empty() ? map.source : copy.source;
  if (c.source.empty()) return refuse(RetryRefusal::MapNamesNoSource);
  const uint32_t me = files.RunningUser();
  if (copy.source.empty() && (copyInfo.owner != me || mapInfo.owner != me)) return refuse(RetryRefusal::NotOwned);
  // The map's source read from another file system (its drive not mounted,
  // an empty mount point, another disk there) is not the copy's source.
  if (copy.source.empty() && (!map.volumeUuid.empty() || !map.volumeDevice.empty())) {
    const VolumeIdentity was{map.volumeUuid, map.volumeDevice, map.volumeType, {}};
    if (const VolumeIdentity now = IdentifyVolume(c.source); !SameVolume(was, now)) {
      c.why = FormatText(msg::RetryOtherVolume, c.source, DescribeVolume(was), DescribeVolume(now));
      if (const std::vector<std::string> at = FindVolume(was); !at.empty())
        c.why += " " + FormatText(msg::RetryVolumeAt, at.front());
      return refuse(RetryRefusal::SourceElsewhere);
    }
  }
  EntryInfo sourceInfo;
  if (!files.EntryExists(c.source)) return refuse(RetryRefusal::SourceMissing);
  if (!IsReadableFile(files, c.source, &sourceInfo) || MadeUpByTheKernel(c.source))
    return refuse(RetryRefusal::SourceNotAFile);
  if (files.SameFile(c.source, copy.copy)) return refuse(RetryRefusal::SourceIsCopy);
  c.sourceDevice = sourceInfo.device;
  c.sourceInode = sourceInfo.inode;
  return c;
}

RetryCopyCheck BuildRetryJobList(FileLayer& files, const std::vector<RetryCopy>& copies, JobList& jobs) {
  for (const RetryCopy& copy : copies) {
    RetryCopyCheck c = CheckRetryCopy(files, copy);
    if (c.refusal != RetryRefusal::None) return c;
    auto rec = std::make_unique<FileRecord>();
    rec->SourcePath = c.source;
    rec->CopyPath = c.copy;
    rec->Size = c.size;
    // The retry reads only the file checked here.
    rec->SourceDevice = c.sourceDevice;
    rec->SourceInode = c.sourceInode;
    jobs.Append(std::move(rec));
  }
  return {};
}

}  // namespace gleaner
