#include "engine/link_copy.h"

#include "engine/file_error.h"
#include "engine/network_copy.h"
#include "engine/worker.h"
#include "util/utils.h"

namespace gleaner {

bool CopyLinkRecord(RunWorker& w, int record, FileRecord& rec, std::string dest) {
  RunState& s = w.State();
  FileLayer& files = w.Files();
  const RunMode mode = w.Mode();
  const std::string& source = rec.SourcePath;
  const std::string name = RunWorker::FileNameOf(source);
  w.Publish({.what = ev::FileWorking{}, .record = record});

  auto fail = [&](int err) {
    w.MarkFileError(record, FormatText(msg::LinkError, source, ErrnoText(err)));
    return true;
  };
  if (dest == source) return fail(EEXIST);
  std::string target;
  int err = 0;
  if (!files.ReadLink(source, &target, &err)) return fail(err);

  if (files.EntryExists(dest)) {
    ConflictAnswer answer = w.LastAnswer();
    if (answer != ConflictAnswer::SkipAll && answer != ConflictAnswer::OverwriteAll) {
      w.AskConflict(dest, source);
      if (w.Cancelled()) return false;
      answer = w.LastAnswer();
    }
    if (answer == ConflictAnswer::Skip || answer == ConflictAnswer::SkipAll) {
      w.LogMessage(FormatText(mode == RunMode::Network ? msg::LanSkippingFile : msg::SkippingFile, name));
      w.Books().Skip(record, rec);
      return true;
    }
    if (answer == ConflictAnswer::Rename) {
      dest = s.CurrentDestination();
    } else if (!files.Remove(dest)) {
      // Overwrite (and Append, which a link cannot take) replace what is
      // there; a folder is never removed for a link.
      return fail(files.EntryExists(dest) ? EEXIST : 0);
    }
  }
  w.LogMessage(FormatText(msg::LinkCopied, name, target, RunWorker::FolderOf(source), RunWorker::FolderOf(dest)));
  if (!files.MakeLink(target, dest, &err)) return fail(err);

  w.Books().Complete(record, rec, false);
  return true;
}

}  // namespace gleaner
