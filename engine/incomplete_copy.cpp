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

void SaveIncompleteMap(RunWorker& w, FileRecord& rec, const std::string& copy, IncompleteMapFrom from) {
  FileLayer& files = w.Files();
  const std::string map = MapPathFor(copy);
  if (!w.Settings().rescue_map || (!from.replace && files.Exists(map))) return;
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
  RescueMap m(from.lookAtSource ? std::max(rec.Size, files.FileSize(source)) : std::max(rec.Size, held));
  m.source = source;
  m.sectorSize = from.lookAtSource ? files.SectorSize(source) : 512;
  if (held > 0) m.Mark(0, held, RescueMap::kGood);
  m.currentPos = held;
  m.currentStatus = RescueMap::kUntried;
  int err = 0;
  if (!SaveRescueMap(w.SideFiles(), map, m, &err)) w.LogMessage(FormatText(msg::MapSaveFailed, map, ErrnoText(err)));
}

std::string MarkCopyName(RunWorker& w, const std::string& copy, const std::string& sourceName) {
  const std::string folder = w.FolderOf(copy);
  const std::string name = w.FileNameOf(copy);
  std::string marked = folder + "!_" + name;
  // A name is taken by anything there, a link to nothing included: a link
  // planted in a shared folder is neither replaced nor a reason to stay unmarked.
  if (w.Files().EntryExists(marked)) {
    // Never left unmarked: the next free marked name ("!_name (2).ext").
    std::size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos) dot = name.size();
    const std::string stem = "!_" + name.substr(0, dot), ext = name.substr(dot);
    for (int n = 2;; ++n) {
      std::string candidate = folder + stem + " (" + std::to_string(n) + ")" + ext;
      if (!w.Files().EntryExists(candidate)) {
        w.LogMessage(FormatText(msg::MarkedAs, "!_" + name, sourceName, w.FileNameOf(candidate)));
        marked = candidate;
        break;
      }
    }
  }
  if (!w.Files().Rename(copy, marked)) {
    w.LogMessage(FormatText(msg::MarkFailed, copy, w.FileNameOf(marked)));
    return copy;
  }
  CopyMapKeeper::FollowRename(w.SideFiles(), copy, marked);  // the map follows the marked copy
  return marked;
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
