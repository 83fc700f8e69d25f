// A copy that did not end complete never keeps the clean name: it is marked
// "!_" like a damaged one, with a rescue map that says what it holds.
#include <algorithm>
#include <memory>

#include "engine/copy_map.h"
#include "engine/paths.h"
#include "engine/rescue_map.h"
#include "engine/run_files.h"
#include "engine/worker.h"
#include "util/utils.h"

namespace gleaner {

bool RunWorker::WroteCopy(int record, const std::string& path) const {
  return runFiles_ && runFiles_->CopyOf(record) == path;
}

std::string RunWorker::MarkIncompleteCopy(FileRecord& rec, const std::string& copy, const std::string& sourceName) {
  if (!settings_.mark || !Files().IsRegularFile(copy)) return copy;
  const std::string source = NormalisePath(rec.SourcePath);
  const std::string map = MapPathFor(copy);
  // A map the copy kept (it has bad ranges) says what it holds already.
  if (settings_.rescue_map && !Files().Exists(map)) {
    // Stopped (a pause, a cancel): what was read is copied, once it is on
    // the disk. Failed (a write, a flush or the verify): nothing of it is
    // vouched for, all of it is to be read again.
    int64_t held = 0;
    if (rec.Status.load() != FileStatus::Error) {
      held = std::min(rec.ResumeOffset.load(), Files().FileSize(copy));
      int err = 0;
      std::unique_ptr<DestFile> f = Files().OpenDest(copy, DestOpen::OpenExisting, &err);
      if (!f || !f->Flush(&err) || !f->Sync(&err)) held = 0;
      if (f) f->Close(&err);
    }
    // A source that grew is to be read to its end.
    RescueMap m(std::max(rec.Size, Files().FileSize(source)));
    m.source = source;
    m.sectorSize = Files().SectorSize(source);
    if (held > 0) m.Mark(0, held, RescueMap::kGood);
    m.currentPos = held;
    m.currentStatus = RescueMap::kUntried;
    int err = 0;
    if (!SaveRescueMap(SideFiles(), map, m, &err)) LogMessage(FormatText(msg::MapSaveFailed, map, ErrnoText(err)));
  }
  if (FileNameOf(copy).rfind("!_", 0) == 0) return copy;
  const std::string marked = MarkDamagedCopy(copy, sourceName);
  // A resume, or the same task after a pause, goes on in the marked copy.
  if (marked != copy) rec.SetCopy(std::make_shared<const CopyMade>(CopyMade{.path = marked}));
  return marked;
}

}  // namespace gleaner
