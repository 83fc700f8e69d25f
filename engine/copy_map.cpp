// The rescue map of the file being copied.
#include "engine/copy_map.h"

#include <algorithm>
#include <cerrno>

#include "engine/file_error.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/volume_identity.h"

namespace gleaner {

CopyMapKeeper::CopyMapKeeper(FileLayer& files, bool enabled, const std::string& source, const std::string& copyPath,
                             int64_t size, int64_t sectorSize, std::function<void(const std::string&)> warn)
    : files_(files), enabled_(enabled), path_(MapPathFor(copyPath)), warn_(std::move(warn)), map_(size) {
  map_.source = source;
  map_.sectorSize = sectorSize;
}

int64_t CopyMapKeeper::Begin(int64_t resume, std::vector<MapRange>* carried, bool wholeMap) {
  if (!enabled_) {
    map_.Mark(0, resume, RescueMap::kGood);
    return resume;
  }
  if (resume <= 0) {
    // A map beside a copy that is written anew describes an older copy.
    RemoveStale();
    return resume;
  }
  RescueMap old;
  const bool there = files_.Exists(path_);
  onDisk_ = there ? OnDisk::Yes : OnDisk::No;
  if (!there || !LoadRescueMap(files_, path_, &old, nullptr)) {
    // No map: the copy had no bad range before it stopped.
    map_.Mark(0, resume, RescueMap::kGood);
    return resume;
  }
  for (const MapRange& r : old.Ranges()) map_.Mark(r.pos, r.size, r.status);
  saved_ = true;  // the map beside the copy tells a resume what it knows
  if (wholeMap) {
    // What was written after the last save is untried in the map: read again.
    carried->clear();
    for (const MapRange& r : map_.Ranges())
      if (r.status == RescueMap::kBad || r.status == RescueMap::kNotTrimmed) carried->push_back(r);
    badSeen_ = !carried->empty();
    return resume;
  }
  // What was written after the last save is not known: read it again.
  if (old.FirstUnfinished() < resume) resume = old.FirstUnfinished();
  Rewind(resume, carried);
  return resume;
}

void CopyMapKeeper::Rewind(int64_t pos, std::vector<MapRange>* carried) {
  map_.Mark(pos, map_.Size() - pos, RescueMap::kUntried);
  carried->clear();
  badSeen_ = false;
  for (const MapRange& r : map_.Ranges()) {
    if (r.pos >= pos) break;
    if (r.status != RescueMap::kBad && r.status != RescueMap::kNotTrimmed) continue;
    carried->push_back({r.pos, std::min(r.size, pos - r.pos), r.status});
    badSeen_ = true;
  }
}

void CopyMapKeeper::Adopt(const RescueMap& map) {
  const std::string source = map_.source;
  const int64_t sector = map_.sectorSize;
  map_ = map;
  map_.source = source;
  map_.sectorSize = sector;
  badSeen_ = map_.BytesWith(RescueMap::kBad) + map_.BytesWith(RescueMap::kNotTrimmed) > 0;
  // Saved when the pass before left the file (a map is beside the copy).
  saved_ = enabled_ && files_.Exists(path_);
  onDisk_ = saved_ ? OnDisk::Yes : OnDisk::No;
  nextSave_ = Clock::now() + std::chrono::milliseconds(kSaveIntervalMs);
}

void CopyMapKeeper::Bad(int64_t pos) {
  if (!enabled_) return;
  const bool first = !badSeen_;
  badSeen_ = true;
  if (first || Clock::now() >= nextSave_) Save(pos, RescueMap::kUntried);
}

void CopyMapKeeper::Stop(int64_t pos) {
  if (live_) ShowLive(pos);
  if (Worth(pos)) Save(pos, RescueMap::kUntried);
}

void CopyMapKeeper::ShowLive(int64_t pos) {
  shownLive_ = true;
  nextLive_ = Clock::now() + std::chrono::milliseconds(kLiveIntervalMs);
  auto m = std::make_shared<LiveMap>();
  m->ranges = map_.Ranges();
  m->size = map_.Size();
  m->position = pos;
  live_(std::move(m));
}

void CopyMapKeeper::End() {
  // A clean file read in one go was never shown and needs no picture.
  if (live_ && (shownLive_ || map_.BytesWith(RescueMap::kGood) != map_.Size())) ShowLive(-1);
  if (!enabled_) return;
  if (map_.BytesWith(RescueMap::kGood) == map_.Size()) {
    RemoveStale();
    return;
  }
  Save(map_.Size(), RescueMap::kGood);
}

void CopyMapKeeper::Save(int64_t pos, char status) {
  if (flush_) flush_();
  if (!volumeLooked_) {
    // A retry reads the source the map names: on this file system only.
    volumeLooked_ = true;
    const VolumeIdentity v = IdentifyVolume(map_.source);
    volumeUuid_ = v.uuid;
    volumeType_ = v.fsType;
    volumeDevice_ = v.device;
  }
  map_.volumeUuid = volumeUuid_;
  map_.volumeType = volumeType_;
  map_.volumeDevice = volumeDevice_;
  map_.currentPos = pos;
  map_.currentStatus = status;
  int err = 0;
  const bool saved = SaveRescueMap(files_, path_, map_, &err);
  saved_ = saved_ || saved;
  onDisk_ = saved ? OnDisk::Yes : OnDisk::Unknown;  // a failed save may leave a part behind
  if (!saved && !warned_ && warn_) {
    warned_ = true;
    warn_(FormatText(msg::MapSaveFailed, path_, ErrnoText(err)));
  }
  nextSave_ = Clock::now() + std::chrono::milliseconds(kSaveIntervalMs);
}

void CopyMapKeeper::RemoveStale() {
  if (onDisk_ != OnDisk::No && files_.Exists(path_) && !files_.Remove(path_)) {
    onDisk_ = OnDisk::Unknown;
    return;
  }
  onDisk_ = OnDisk::No;
}

void CopyMapKeeper::FollowRename(FileLayer& files, const std::string& from, const std::string& to) {
  const std::string map = MapPathFor(from);
  if (files.Exists(map)) files.Rename(map, MapPathFor(to));
}

}  // namespace gleaner
