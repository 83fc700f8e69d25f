// The map of a copy that did not end complete; the copy task marks it "!_".
#include "engine/incomplete_copy.h"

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

void SaveIncompleteMap(RunWorker& w, FileRecord& rec, const std::string& copy) {
  FileLayer& files = w.Files();
  const std::string map = MapPathFor(copy);
  if (!w.Settings().rescue_map || files.Exists(map)) return;
  const std::string source = NormalisePath(rec.SourcePath);
  // Stopped (a pause, a cancel): what was read is copied, once it is on the
  // disk. Failed (a write, a flush or the verify): nothing of it is vouched
  // for, all of it is to be read again.
  int64_t held = 0;
  if (rec.Status.load() != FileStatus::Error) {
    held = std::min(rec.ResumeOffset.load(), files.FileSize(copy));
    int err = 0;
    std::unique_ptr<DestFile> f = files.OpenDest(copy, DestOpen::OpenExisting, &err);
    if (!f || !f->Flush(&err) || !f->Sync(&err)) held = 0;
    if (f) f->Close(&err);
  }
  RescueMap m(std::max(rec.Size, files.FileSize(source)));
  m.source = source;
  m.sectorSize = files.SectorSize(source);
  if (held > 0) m.Mark(0, held, RescueMap::kGood);
  m.currentPos = held;
  m.currentStatus = RescueMap::kUntried;
  int err = 0;
  if (!SaveRescueMap(w.SideFiles(), map, m, &err)) w.LogMessage(FormatText(msg::MapSaveFailed, map, ErrnoText(err)));
}

std::string MarkCopyLeftInARead(FileLayer& files, const FileRecord& rec, bool mark, bool keepMap) {
  const std::shared_ptr<const CopyMade> made = rec.Copy();
  if (!mark || !made || made->finished || made->path.empty() || !files.IsRegularFile(made->path)) return {};
  const std::string& copy = made->path;
  const size_t slash = copy.rfind('/');
  const std::string folder = copy.substr(0, slash + 1), name = copy.substr(slash + 1);
  if (name.rfind("!_", 0) == 0) return {};
  const std::string marked = folder + "!_" + name;
  if (files.EntryExists(marked)) return {};  // the worker's own mark would number it; left as it is
  const std::string map = MapPathFor(copy);
  if (keepMap && !files.EntryExists(map)) {
    const std::string source = NormalisePath(rec.SourcePath);
    RescueMap m(std::max<int64_t>(rec.Size, 0));
    m.source = source;
    m.sectorSize = files.SectorSize(source);
    m.currentPos = 0;
    m.currentStatus = RescueMap::kUntried;
    int err = 0;
    SaveRescueMap(files, map, m, &err);
  }
  if (!files.Rename(copy, marked)) return {};
  if (files.EntryExists(map)) files.Rename(map, MapPathFor(marked));
  return marked;
}

}  // namespace gleaner
