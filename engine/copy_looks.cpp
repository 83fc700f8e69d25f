#include "engine/copy_looks.h"

#include "engine/file_error.h"
#include "engine/job_model.h"
#include "engine/worker.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace gleaner {

void RecordLooks::LookAt(FileLayer& files, const std::string& path) {
  dest = path;
  entry = {};
  int err = 0;
  destErr = files.Inspect(path, &entry, &err) ? 0 : (err != 0 ? err : ENOENT);
  // A link counts by what it points to, as for every other look at a destination.
  destExists = destErr == 0 && (entry.kind != EntryInfo::Kind::Link || files.Exists(path));
}

bool DestinationIsSource(FileLayer& files, const RecordLooks& l, const std::string& source) {
  if (l.destErr == ENOENT) return false;
  uint64_t device = 0, inode = 0;
  if (l.destErr == 0 && l.entry.kind != EntryInfo::Kind::Link && l.source && l.source->Identity(&device, &inode) &&
      inode != 0)
    return l.entry.device == device && l.entry.inode == inode;
  // A link, a look that failed, or a source whose numbers prove nothing: both asked.
  return files.SameFile(source, l.dest);
}

void LookAtSource(RunWorker& w, int record, FileRecord& rec, const std::string& source, RecordLooks& l) {
  RunState& s = w.State();
  const bool waiting = rec.Status.load() == FileStatus::Waiting;
  int err = 0;
  if (waiting) {
    l.source = w.Files().OpenSource(source, /*bypassCache=*/true, &err);
    // Not opened for another reason than its absence: a look tells whether it is there.
    if (!l.source && err != ENOENT) err = w.Files().Examine(source);
  } else {
    err = w.Files().Examine(source);
  }
  if (err != 0) {
    // Every file is named: gone since the list was made, or a look that
    // failed (an I/O error is no "no such file").
    if (waiting) {
      s.SourcesNotExamined += 1;
      w.MarkFileError(record, err == ENOENT ? FormatText(msg::SourceVanished, source)
                                            : FormatText(msg::SourceUnexaminable, source, ErrnoText(err)));
    } else {
      w.MarkFileError(record, std::string());  // said in the walk that met it
    }
    return;
  }
  if (waiting && DestinationIsSource(w.Files(), l, source)) {
    w.MarkFileError(record, FormatText(msg::ErrSameFile, source));
    l.source.reset();
  }
}

}  // namespace gleaner
